// Group "editor", reading the host's texts: the editor reads a pin's text up to its
// terminating zero and not a byte further. Every text it is given ends right before a page
// that cannot be read, so a read past the zero faults at once.

#include "host/validator/checks/all_checks.h"
#include "host/validator/probes/curve_texts.h"
#include "host/validator/probes/probe_module.h"

namespace kerrow::validator {

namespace {

void textsAtPageEnd(CheckContext& context) {
    ProbeModule module(context.library, {});
    if (!module.ready()) {
        context.fail("a module could not be placed: its halves or pins are missing");
        return;
    }
    host::EditorHost& editor = module.editor();
    module.editor().textsAtPageEnd = true;
    const int32_t shape = module.audio().shapePin();
    const int32_t reset = module.audio().resetPin();
    editor.setViewSize({100, 100});
    for (int round = 0; round < context.times(20); ++round) {
        std::string text;
        switch (context.rng.below(5)) {
        case 0:
            text = soundCurveText(context.rng);
            break;
        case 1:
            text = damagedCurveText(context.rng).substr(0, context.rng.below(12));
            break;
        case 2: // longer than a page
            while (text.size() < 5000) {
                text += soundCurveText(context.rng);
            }
            break;
        default:
            text = damagedCurveText(context.rng);
            break;
        }
        editor.setPinText(shape, text);
        editor.initialise(true);
        editor.mouseDown(context.rng.range(0, 100), context.rng.range(0, 100));
        editor.mouseMove(context.rng.range(0, 100), context.rng.range(0, 100));
        editor.mouseUp(0, 0);
        for (int32_t pin = 0; pin < static_cast<int32_t>(module.audio().pins().size()); ++pin) {
            editor.dispatch(GuiOpcode::PinChanged, pin);
        }
        if (reset >= 0) {
            editor.setPinInt(reset, round % 3 == 0 ? 1 : 0);
        }
    }
    context.expect(!module.shapeText().empty(),
                   [] { return std::string("the editor left \"shape\" empty"); });
}

} // namespace

void addPinTextChecks(std::vector<Check>& checks) {
    checks.push_back({"editor", "texts-at-page-end", &textsAtPageEnd, 30,
                      "the editor reads a text up to its zero and not a byte further"});
}

} // namespace kerrow::validator
