// The oversampling extension: libsoxr, loaded only when `shape --oversample` asks for more
// than the file's own rate.

#include "host/chain/soxr_oversampler.h"
#include "host/extensions/extension.h"

KERROW_EXTENSION_EXPORT int kerrowExtensionAbi() {
    return kerrow::extensions::kExtensionAbi;
}

KERROW_EXTENSION_EXPORT void
kerrowMakeOversampler(const kerrow::chain::OversamplerSettings& settings,
                      kerrow::chain::ChainStage& inner,
                      std::unique_ptr<kerrow::chain::ChainStage>& made) {
    made = kerrow::chain::makeSoxrOversampler(settings, inner);
}
