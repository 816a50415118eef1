#pragma once
// The two ways a host delivers change notices, as test parameters with readable names.

#include "host/core/editor_host.h"

#include <gtest/gtest.h>

#include <ostream>

namespace kerrow::host {

inline const char* nameOf(EditorHost::NoticeDelivery delivery) {
    return delivery == EditorHost::NoticeDelivery::InsideRequest ? "InsideRequest" : "AfterRequest";
}

// Found by the test framework through the enum's namespace.
inline void PrintTo(EditorHost::NoticeDelivery delivery, std::ostream* out) {
    *out << nameOf(delivery);
}

} // namespace kerrow::host

namespace kerrow::testing {

using Delivery = host::EditorHost::NoticeDelivery;

inline auto bothDeliveries() {
    return ::testing::Values(Delivery::InsideRequest, Delivery::AfterRequest);
}

inline std::string deliveryName(const ::testing::TestParamInfo<Delivery>& delivery) {
    return host::nameOf(delivery.param);
}

} // namespace kerrow::testing
