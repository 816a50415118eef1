#include "host/core/session.h"

#include <algorithm>
#include <stdexcept>

namespace kerrow::host {

Session::Session(const ModuleLibrary& library, SharedTables& tables, const Options& options)
    : audio_(tables), blockSize_(std::max(options.blockSize, int32_t{1})) {
    audio_.answers.handle = options.handle;
    audio_.answers.reportEveryWrite = options.reportEveryWrite;
    editor_.delivery = options.delivery;
    editor_.reportEveryWrite = options.reportEveryWrite;

    // Both halves get this session as their handle; hostCallback finds it in their records.
    audio_.attach(static_cast<PlugRecord*>(
        library.makeModule(0, ModuleKind::Audio, &hostCallback, handle())));
    if (audio_.record() == nullptr) {
        throw std::runtime_error(library.path() + " makes no audio-side object");
    }
    editor_.attach(static_cast<GuiPlugRecord*>(
        library.makeModule(0, ModuleKind::Editor, &hostCallback, handle())));
    if (editor_.record() == nullptr) {
        throw std::runtime_error(library.path() + " makes no editor-side object");
    }

    audio_.start(blockSize_);
    signalIn_ = firstAudioPin(true);
    signalOut_ = firstAudioPin(false);
    if (signalIn_ < 0 || signalOut_ < 0) {
        throw std::runtime_error(library.path() + "'s module has no audio input and output");
    }

    // The editor's side holds the pins; the audio half hears of each change with the editor.
    editor_.pinChangeNotice = [this](int32_t pin) { carryToAudio(pin); };
    editor_.initialise();
}

Session::~Session() = default;

int32_t Session::pinIndex(std::string_view name) const {
    const auto& pins = audio_.pins();
    const auto found = std::find_if(pins.begin(), pins.end(),
                                    [&](const AudioHost::Pin& p) { return p.name == name; });
    return found != pins.end() ? static_cast<int32_t>(found - pins.begin()) : -1;
}

void Session::setPinText(int32_t pin, const std::string& text) {
    editor_.setPinText(pin, text);
}

void Session::setPinValue(int32_t pin, int32_t value) {
    editor_.setPinInt(pin, value);
}

void Session::setInputStatus(PinStatus status) {
    audio_.setPinStream(signalIn_, status);
}

void Session::process(std::span<const float> input, std::span<float> output) {
    if (input.size() != output.size()) {
        throw std::invalid_argument("input and output differ in size");
    }
    const auto block = static_cast<size_t>(blockSize_);
    // The host's input variable is a plain float pointer; the module never writes through it.
    float* const in = const_cast<float*>(input.data());
    for (size_t done = 0; done < input.size();) {
        const size_t count = std::min(block, input.size() - done);
        float* const out = output.data() + done;
        if (audio_.sleeping()) {
            audio_.processBlock(static_cast<int32_t>(count));
            std::copy_n(audio_.buffer(signalOut_, count).begin(), count, out);
        } else {
            audio_.lendBuffer(signalIn_, in + done);
            audio_.lendBuffer(signalOut_, out);
            audio_.processBlock(static_cast<int32_t>(count));
            if (audio_.sleeping()) {
                // What it wrote last is what a host's output buffer holds while it sleeps.
                lendNothing();
                std::copy_n(out, count, audio_.buffer(signalOut_, count).begin());
            }
        }
        done += count;
    }
    lendNothing();
}

// Later changes of other pins write the variables again: none may point at the caller's.
void Session::lendNothing() {
    audio_.lendBuffer(signalIn_, nullptr);
    audio_.lendBuffer(signalOut_, nullptr);
}

intptr_t Session::audioRequest(const Request& request) {
    return audio_.audioRequest(request);
}

intptr_t Session::editorRequest(const Request& request) {
    return editor_.editorRequest(request);
}

void Session::carryToAudio(int32_t pin) {
    if (pin < 0 || static_cast<size_t>(pin) >= audio_.pins().size()) {
        return;
    }
    const AudioHost::Pin& target = audio_.pin(pin);
    if (!target.isInput() || target.isAudio()) {
        return;
    }
    switch (static_cast<PinDatatype>(target.description.datatype)) {
    case PinDatatype::Text:
        audio_.setPinText(pin, editor_.pinText(pin));
        break;
    case PinDatatype::Float32:
        audio_.setPinValue(pin, editor_.pinFloat(pin));
        break;
    default:
        audio_.setPinValue(pin, editor_.pinInt(pin));
        break;
    }
}

int32_t Session::firstAudioPin(bool input) const {
    const auto& pins = audio_.pins();
    const auto found = std::find_if(pins.begin(), pins.end(), [&](const AudioHost::Pin& p) {
        return p.isAudio() && p.isInput() == input;
    });
    return found != pins.end() ? static_cast<int32_t>(found - pins.begin()) : -1;
}

} // namespace kerrow::host
