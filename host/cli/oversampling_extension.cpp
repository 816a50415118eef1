// The oversampling extension: libsoxr, loaded only when `shape --oversample` asks for more
// than the file's own rate.

#include "host/cli/extension.h"
#include "host/cli/soxr_oversampler.h"

KERROW_EXTENSION_EXPORT int kerrowExtensionAbi() {
    return kerrow::cli::kExtensionAbi;
}

KERROW_EXTENSION_EXPORT void
kerrowMakeOversampler(const kerrow::cli::OversamplerSettings& settings,
                      kerrow::cli::PlaneProcessor inner,
                      std::unique_ptr<kerrow::cli::Oversampler>& made) {
    made = kerrow::cli::makeSoxrOversampler(settings, std::move(inner));
}
