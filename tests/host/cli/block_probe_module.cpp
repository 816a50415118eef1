// A library of the module interface that shows how it is called: the real module, except
// that every sample of a call's output holds the call's sample count. Shaping a file with it
// shows the blocks the host cut, one run of equal numbers per call.

#include "shaper/module.h"
#include "tests/host/cli/probe_library.h"

namespace {

class BlockProbe final : public kerrow::Module {
public:
    using Module::Module;

    void open() override {
        Module::open();
        setProcessRoutine(routineOf<BlockProbe, &BlockProbe::process>());
    }

    void onPinStatusChange(kerrow::QMPin& pin) override {
        Module::onPinStatusChange(pin);
        setProcessRoutine(routineOf<BlockProbe, &BlockProbe::process>());
    }

private:
    void process(int32_t offset, int32_t count) {
        float* out = *static_cast<float**>(getPin(kSignalOutPin)->getVariable());
        for (int32_t i = 0; i < count; ++i) {
            out[offset + i] = static_cast<float>(count);
        }
    }
};

} // namespace

KERROW_PROBE_LIBRARY(BlockProbe,
                     (kerrow::cli_test::ProbeName{
                         "Kerrow, block probe", "tz_kerrow_block_probe",
                         "Writes each call's sample count, for the command-line tests"}))
