#include "host/validator/probes/probe_module.h"

#include "host/validator/probes/probe_callback.h"

namespace kerrow::validator {

ProbeEditorHost::ProbeEditorHost(const host::ModuleLibrary& library, bool callback) {
    attach(static_cast<GuiPlugRecord*>(
        library.makeModule(0, ModuleKind::Editor, callback ? &probeCallback : nullptr, handle())));
}

intptr_t ProbeEditorHost::answer(const host::Request& request) {
    if (nullTexts && request.opcode == static_cast<int32_t>(GuiRequest::GetPinText)) {
        return 0;
    }
    if (textsAtPageEnd && request.opcode == static_cast<int32_t>(GuiRequest::GetPinText)) {
        if (pageEndTexts_.size() >= 4) {
            pageEndTexts_.pop_front();
        }
        pageEndTexts_.push_back(
            std::make_unique<PageEndText>(pinText(static_cast<int32_t>(request.index))));
        return reinterpret_cast<intptr_t>(pageEndTexts_.back()->c_str());
    }
    return EditorHost::answer(request);
}

ProbeModule::ProbeModule(const host::ModuleLibrary& library, const Options& options)
    : audio_(library, options.audio), editor_(library, true) {
    editor_.delivery = options.delivery;
    editor_.reportEveryWrite = options.reportEveryWrite;
    if (!audio_.made() || !editor_.made()) {
        return;
    }
    audio_.start(options.blockSize);
    if (audio_.shapePin() < 0 || audio_.inPin() < 0 || audio_.outPin() < 0) {
        return;
    }
    editor_.pinChangeNotice = [this](int32_t pin) { carry(pin); };
    editor_.initialise();
    ready_ = true;
}

void ProbeModule::carry(int32_t pin) {
    if (pin < 0 || pin >= static_cast<int32_t>(audio_.pins().size()) ||
        !audio_.pins()[static_cast<size_t>(pin)].isInput()) {
        return;
    }
    const ProbeAudioHost::Pin& target = audio_.pins()[static_cast<size_t>(pin)];
    if (target.hasType(PinDatatype::Text)) {
        audio_.setText(pin, editor_.pinText(pin));
    } else if (!target.hasType(PinDatatype::Audio)) {
        audio_.setPinValue(pin, editor_.pinInt(pin));
    }
}

} // namespace kerrow::validator
