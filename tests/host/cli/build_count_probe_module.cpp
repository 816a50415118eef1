// A library of the module interface that shows how often its table was built: the real
// module, except that every sample of its output holds how many times the host's changes of
// "shape" made it rebuild its table so far.

#include "shaper/module.h"
#include "tests/host/cli/probe_library.h"

namespace {

class BuildCounter final : public kerrow::Module {
public:
    using Module::Module;

    void open() override {
        Module::open();
        setProcessRoutine(routineOf<BuildCounter, &BuildCounter::process>());
    }

    // The real module rebuilds its table on every status event of "shape".
    void onPinStatusChange(kerrow::QMPin& pin) override {
        if (pin.getIndex() == kShapePin) {
            ++builds_;
        }
        Module::onPinStatusChange(pin);
        setProcessRoutine(routineOf<BuildCounter, &BuildCounter::process>());
    }

private:
    void process(int32_t offset, int32_t count) {
        float* out = *static_cast<float**>(getPin(kSignalOutPin)->getVariable());
        for (int32_t i = 0; i < count; ++i) {
            out[offset + i] = static_cast<float>(builds_);
        }
    }

    int builds_ = 0;
};

} // namespace

KERROW_PROBE_LIBRARY(BuildCounter,
                     (kerrow::cli_test::ProbeName{
                         "Kerrow, build counter", "tz_kerrow_build_counter",
                         "Writes how often its table was built, for the command-line tests"}))
