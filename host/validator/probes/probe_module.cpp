/*
 * Connects the validator's two hosts to real modules, either an editor alone or both halves placed
 * together. ProbeEditorHost can distort its answers to GetPinText, and ProbeModule routes text
 * changes from the editor half to the audio half through Crossing.
 */
#include "host/validator/probes/probe_module.h"

#include "host/validator/probes/probe_callback.h"

namespace kerrow::validator {

ProbeEditorHost::ProbeEditorHost(const host::ModuleLibrary& library, bool callback) {
    attach(static_cast<GuiPlugRecord*>(
        library.makeModule(0, ModuleKind::Editor, callback ? &probeCallback : nullptr, handle())));
}

intptr_t ProbeEditorHost::answer(const host::Request& request) {
    // Tested before the page-end case, so null wins when both switches are on.
    if (nullTexts && request.opcode == static_cast<int32_t>(GuiRequest::GetPinText)) {
        return 0;
    }
    if (textsAtPageEnd && request.opcode == static_cast<int32_t>(GuiRequest::GetPinText)) {
        // Four answers are kept, so an address handed out stays readable until the fourth request
        // for a text after it.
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
    : audio_(options.audio) {
    // Set before placing, so that they already hold for whatever the editor asks while it is being
    // placed.
    editor_.delivery = options.delivery;
    editor_.reportEveryWrite = options.reportEveryWrite;
    try {
        host::PlacedModule::Setup setup;
        setup.callback = &probeCallback;
        setup.blockSize = options.blockSize;
        // If placing throws, placed_ stays empty and ready() is false; the exception goes no
        // further.
        placed_.emplace(library, audio_, &editor_, crossing_, setup);
    } catch (const host::PlacingError&) {
        // Not ready: the checks that need a placed module report that.
    }
}

void ProbeModule::Crossing::carryCurve(host::PlacedModule& module, const std::string& text) {
    audio_.setText(module.shapePin(), text);
}

void ProbeModule::Crossing::carryPin(host::PlacedModule& module, int32_t pin) {
    // Only text inputs take the probe's own path; other pins, and indexes out of range, are left
    // to the module.
    if (pin >= 0 && pin < static_cast<int32_t>(audio_.pins().size()) && audio_.pin(pin).isInput() &&
        audio_.pin(pin).hasType(PinDatatype::Text)) {
        audio_.setText(pin, module.editor()->pinText(pin));
    } else {
        module.applyPin(pin);
    }
}

} // namespace kerrow::validator
