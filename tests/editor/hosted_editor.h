/*
 * Sets up a curve editor with a recording host on the other side, so that tests can drive it
 * through the host and then look at its points and at the requests it made. HostedEditor presets
 * the shape pin, makes the editor and attaches its record, in that order; started() then
 * initialises it and clears the record. The free functions supply the other half of a comparison:
 * curve texts to feed in, requests turned into readable lines, and checks on points.
 */
#pragma once
// The curve editor made as the factory makes it and served by our editor host.

#include "editor/gui_module.h"
#include "host/core/recording_hosts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace kerrow::testing {

using Delivery = host::EditorHost::NoticeDelivery;

// The default curve's text with some of its groups replaced, by point index.
inline std::string shapeWith(std::initializer_list<std::pair<int, const char*>> groups) {
    std::vector<std::string> parts;
    for (int k = 0; k < 11; ++k) {
        char group[32];
        // Point k gets k - 5 on both axes, so the groups run from "(-5.0,-5.0)" to "(5.0,5.0)", at
        // most 11 characters and well within the buffer.
        std::snprintf(group, sizeof group, "(%.1f,%.1f)", k - 5.0, k - 5.0);
        parts.emplace_back(group);
    }
    for (const auto& [index, group] : groups) {
        // The index must be 0 to 10, as it is not checked. The group goes in as it stands, so a
        // test can pass damaged text, and the later of two entries for one index wins.
        parts[static_cast<size_t>(index)] = group;
    }
    std::string text;
    for (const std::string& part : parts) {
        text += part;
    }
    return text;
}

// The requests as "Name pin" lines; texts lent with SetPinText are gone once it returns.
inline std::vector<std::string> describe(const std::vector<host::Request>& requests) {
    std::vector<std::string> out;
    for (const host::Request& r : requests) {
        const std::string pin = " " + std::to_string(r.index);
        switch (static_cast<GuiRequest>(r.opcode)) {
        case GuiRequest::Redraw:
            out.push_back("Redraw");
            break;
        case GuiRequest::SetSize:
            // A size travels in the two number fields, the width as the index and the height as
            // the value, so both are printed.
            out.push_back("SetSize " + std::to_string(r.index) + " " + std::to_string(r.value));
            break;
        case GuiRequest::GuiRequest4:
            out.push_back("GuiRequest4 " + std::to_string(r.index) + " " + std::to_string(r.value));
            break;
        case GuiRequest::GuiRequest9:
            out.push_back("GuiRequest9");
            break;
        case GuiRequest::SetPinText:
            out.push_back("SetPinText" + pin);
            break;
        case GuiRequest::GetPinText:
            out.push_back("GetPinText" + pin);
            break;
        case GuiRequest::GetPinValue:
            out.push_back("GetPinValue" + pin);
            break;
        default:
            // A request not listed above still yields a line, so an unexpected one makes the
            // comparison fail instead of vanishing.
            out.push_back("request " + std::to_string(r.opcode));
            break;
        }
    }
    return out;
}

struct HostedEditor {
    host::RecordingEditorHost host;
    GuiModule* editor = nullptr;

    explicit HostedEditor(const std::string& shapeText = defaultCurveText,
                          Delivery delivery = Delivery::InsideRequest) {
        // The delivery mode is set before the first pin write, so it already governs the notice of
        // that write.
        host.delivery = delivery;
        host.setPinText(GuiModule::kShapePin, shapeText);
        host.deliverNotices(); // of the preset, to no editor yet
        // The constructor sends its requests through the callback and the handle, so the host
        // records them before it is attached to the editor's record.
        editor = new GuiModule(&host::hostCallback, host.handle());
        host.attach(editor->record());
    }

    // Initialised, with the requests so far forgotten.
    HostedEditor& started() {
        host.initialise();
        host.clearRequests();
        return *this;
    }

    std::vector<std::string> requests() const { return describe(host.requests()); }
    // A reference to the live points; copy it to keep an earlier state.
    const Curve& points() const { return editor->points(); }
};

inline void expectPoint(const CurvePoint& p, float x, float y) {
    // The comparison is exact, without a tolerance, so expected values have to be ones that single
    // precision gives exactly.
    EXPECT_EQ(p.x, x);
    EXPECT_EQ(p.y, y);
}

inline Curve defaultCurve() {
    // Starts from zeroed points because parseCurve leaves those its text does not reach untouched.
    Curve curve{};
    parseCurve(curve, defaultCurveText);
    return curve;
}

inline void expectCurve(const Curve& actual, const Curve& expected) {
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].x, expected[i].x) << "point " << i;
        EXPECT_EQ(actual[i].y, expected[i].y) << "point " << i;
    }
}

} // namespace kerrow::testing
