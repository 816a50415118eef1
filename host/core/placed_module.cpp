/*
 * Places a module's two halves on their hosts and carries changes from the editor's side to the
 * audio side. The constructor makes the halves, learns and finds the pins, sets the first curve,
 * then opens the audio half before the editor starts. From then on a change on the editor's host
 * arrives in heard, goes to the crossing, and comes back through applyCurve or applyPin to be
 * written on the audio host. process takes a path of its own: it lends the caller's buffers to the
 * audio pins, one block at a time.
 */
#include "host/core/placed_module.h"

#include <algorithm>

namespace kerrow::host {

namespace {

// The index of the first pin, in list order, that passes the test, or -1 if none does.
int32_t firstPin(const AudioHost& audio, bool (*fits)(const AudioHost::Pin&)) {
    const auto& pins = audio.pins();
    const auto found = std::find_if(pins.begin(), pins.end(), fits);
    return found != pins.end() ? static_cast<int32_t>(found - pins.begin()) : -1;
}

bool isTextInput(const AudioHost::Pin& pin) {
    return pin.isInput() && pin.hasType(PinDatatype::Text);
}

} // namespace

void CurveCrossing::carryPin(PlacedModule& module, int32_t pin) {
    module.applyPin(pin);
}

void CrossAtOnce::carryCurve(PlacedModule& module, const std::string& text) {
    module.applyCurve(text);
}

// Until the last line crossing_ points at the module's own atOnce_, whose address may be taken
// before it is constructed because nothing calls it until the body runs. A block size of 0 or less
// becomes 1, without which the loop in process would never advance.
PlacedModule::PlacedModule(const ModuleLibrary& library, AudioHost& audio, EditorHost* editor,
                           CurveCrossing& crossing, const Setup& setup)
    : audio_(audio), editor_(editor), crossing_(&atOnce_),
      blockSize_(std::max(setup.blockSize, int32_t{1})) {
    make(library, setup);
    if (setup.sampleRate) {
        audio_.dispatch(AudioOpcode::SetSampleRate, 0, 0, nullptr, *setup.sampleRate);
    }
    // findPins searches the list that learnPins fills, and the curve below needs the shape pin's
    // index, so these steps keep this order.
    audio_.learnPins();
    findPins(library);
    if (!setup.curve.empty()) {
        audio_.holdText(shapePin_, setup.curve);
        if (editor_ != nullptr) {
            editor_->holdText(shapePin_, setup.curve);
        }
    }
    audio_.openLearnt(blockSize_);
    if (editor_ != nullptr) {
        // Set before initialise, so that a default curve written there is heard and crosses to the
        // audio half, which is already open.
        editor_->pinChangeNotice = [this](int32_t pin) { heard(pin); };
        editor_->initialise();
    }
    // Only now does the program's own crossing take over; earlier it would have been handed a
    // module still under construction.
    crossing_ = &crossing;
}

PlacedModule::~PlacedModule() {
    if (editor_ != nullptr) {
        // The notice holds this pointer, so it goes first: a change reported during close must not
        // reach a module that is being destroyed.
        editor_->pinChangeNotice = nullptr;
        editor_->close();
    }
    audio_.close();
}

void PlacedModule::make(const ModuleLibrary& library, const Setup& setup) {
    audio_.attach(static_cast<PlugRecord*>(
        library.makeModule(0, ModuleKind::Audio, setup.callback, audio_.handle())));
    if (audio_.record() == nullptr) {
        throw PlacingError(library.path() + " makes no audio-side object");
    }
    if (editor_ == nullptr) {
        return;
    }
    editor_->attach(static_cast<GuiPlugRecord*>(
        library.makeModule(0, ModuleKind::Editor, setup.callback, editor_->handle())));
    if (editor_->record() == nullptr) {
        throw PlacingError(library.path() + " makes no editor-side object");
    }
}

// The name alone is not enough for the shape pin. With pins audio in, audio out, a float called
// "shape" and a text input, pinIndex gives 2, the type test rejects it and firstPin gives 3. All
// three indices are checked here, so later code uses them without testing for -1.
void PlacedModule::findPins(const ModuleLibrary& library) {
    shapePin_ = pinIndex("shape");
    if (shapePin_ < 0 || !isTextInput(audio_.pin(shapePin_))) {
        shapePin_ = firstPin(audio_, &isTextInput);
    }
    signalIn_ =
        firstPin(audio_, [](const AudioHost::Pin& p) { return p.isAudio() && p.isInput(); });
    signalOut_ =
        firstPin(audio_, [](const AudioHost::Pin& p) { return p.isAudio() && !p.isInput(); });
    if (shapePin_ < 0) {
        throw PlacingError(library.path() + "'s module has no text input for \"shape\"");
    }
    if (signalIn_ < 0 || signalOut_ < 0) {
        throw PlacingError(library.path() + "'s module has no audio input and output");
    }
}

int32_t PlacedModule::pinIndex(std::string_view name) const {
    const auto& pins = audio_.pins();
    const auto found = std::find_if(pins.begin(), pins.end(),
                                    [&](const AudioHost::Pin& p) { return p.name == name; });
    return found != pins.end() ? static_cast<int32_t>(found - pins.begin()) : -1;
}

void PlacedModule::setPinText(int32_t pin, const std::string& text) {
    if (editor_ != nullptr) {
        editor_->setPinText(pin, text);
    } else {
        audio_.setPinText(pin, text);
    }
}

void PlacedModule::setPinValue(int32_t pin, int32_t value) {
    if (editor_ != nullptr) {
        editor_->setPinInt(pin, value);
    } else {
        audio_.setPinValue(pin, value);
    }
}

const std::string& PlacedModule::pinText(int32_t pin) const {
    return editor_ != nullptr ? editor_->pinText(pin) : audio_.pin(pin).text;
}

// Installed as a notice only when there is an editor, so editor_ is not null here. The curve
// crosses as text, any other pin as its index alone.
void PlacedModule::heard(int32_t pin) {
    if (pin == shapePin_) {
        crossing_->carryCurve(*this, editor_->pinText(pin));
    } else {
        crossing_->carryPin(*this, pin);
    }
}

// Reads the value from the editor's host when it runs, not when the change was heard, so a
// crossing that delays it delivers the newest value. Indices outside the audio half's list are
// ignored, as are outputs and audio pins, which are not the editor's side to set.
void PlacedModule::applyPin(int32_t pin) {
    if (editor_ == nullptr || pin < 0 || static_cast<size_t>(pin) >= audio_.pins().size()) {
        return;
    }
    const AudioHost::Pin& target = audio_.pin(pin);
    if (!target.isInput() || target.isAudio()) {
        return;
    }
    switch (static_cast<PinDatatype>(target.description.datatype)) {
    case PinDatatype::Text:
        audio_.setPinText(pin, editor_->pinText(pin));
        break;
    case PinDatatype::Float32:
        audio_.setPinValue(pin, editor_->pinFloat(pin));
        break;
    // Every datatype other than text and float is read from the editor's side as an integer.
    default:
        audio_.setPinValue(pin, editor_->pinInt(pin));
        break;
    }
}

void PlacedModule::process(std::span<const float> input, std::span<float> output) {
    // Blocks are cut by the input's size but also written to the output, so unequal sizes are
    // refused before any buffer is lent.
    if (input.size() != output.size()) {
        throw std::invalid_argument("input and output differ in size");
    }
    const auto block = static_cast<size_t>(blockSize_);
    // The host's input variable is a plain float pointer; the module never writes through it.
    float* const in = const_cast<float*>(input.data());
    // With a block size of 1024, an input of 2500 runs as 1024, 1024 and 452; an empty input runs
    // no block.
    for (size_t done = 0; done < input.size();) {
        const size_t count = std::min(block, input.size() - done);
        float* const out = output.data() + done;
        // While the module sleeps nothing is lent, and the caller gets a copy of what the output
        // pin's buffer on the host holds.
        if (audio_.sleeping()) {
            audio_.processBlock(static_cast<int32_t>(count));
            std::copy_n(audio_.buffer(signalOut_, count).begin(), count, out);
        } else {
            audio_.lendBuffer(signalIn_, in + done);
            audio_.lendBuffer(signalOut_, out);
            audio_.processBlock(static_cast<int32_t>(count));
            // True when the module fell asleep in this very block. Its output went straight to the
            // caller's memory, so it is copied to the host's buffer, from which the sleeping
            // branch serves the following blocks.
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
void PlacedModule::lendNothing() {
    audio_.lendBuffer(signalIn_, nullptr);
    audio_.lendBuffer(signalOut_, nullptr);
}

} // namespace kerrow::host
