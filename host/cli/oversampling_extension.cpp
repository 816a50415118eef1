// The oversampling extension: libsoxr, loaded only when `shape --oversample` asks for more
// than the file's own rate.

#include "host/chain/soxr_oversampler.h"
#include "host/extensions/extension.h"

KERROW_EXTENSION_EXPORT int kerrowExtensionAbi() {
    return kerrow::cli::kExtensionAbi;
}

KERROW_EXTENSION_EXPORT void
kerrowMakeOversampler(const kerrow::cli::OversamplerSettings& settings,
                      kerrow::cli::PlaneProcessor inner,
                      std::unique_ptr<kerrow::cli::Oversampler>& made) {
    made = kerrow::cli::makeSoxrOversampler(settings, std::move(inner));
}
