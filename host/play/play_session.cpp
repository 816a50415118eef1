#include "host/play/play_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace kerrow::play {

namespace {

int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A peak that only grows until the reader takes it; the reader's reset may lose one block.
void raise(std::atomic<float>& peak, float value) {
    float seen = peak.load(std::memory_order_relaxed);
    while (value > seen && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

float peakOf(std::span<const float> samples) {
    float peak = 0.0f;
    for (const float s : samples) {
        peak = std::max(peak, std::fabs(s));
    }
    return peak;
}

} // namespace

intptr_t PlaySession::Editor::answer(const host::Request& request) {
    if (request.opcode == static_cast<int32_t>(GuiRequest::Redraw)) {
        redrawWanted = true;
    }
    return EditorHost::answer(request);
}

intptr_t PlaySession::Audio::answer(const host::Request& request) {
    const intptr_t result = AudioHost::answer(request);
    if (request.opcode == static_cast<int32_t>(AudioRequest::CreateSharedTable) && result != 0) {
        std::memcpy(&table, reinterpret_cast<void*>(request.index), sizeof table);
    }
    return result;
}

PlaySession::PlaySession(const host::ModuleLibrary& library, Setup setup)
    : view_(setup.view), blockSize_(std::max(setup.blockSize, int32_t{1})),
      loop_(std::move(setup.loop)), fade_(setup.crossfade), played_(setup.recordCapacity) {
    if (loop_.empty()) {
        throw std::invalid_argument("nothing to play");
    }
    editor_.keepRecord = false;
    audio_.keepRecord = false;
    audio_.attach(static_cast<PlugRecord*>(
        library.makeModule(0, ModuleKind::Audio, &host::hostCallback, audio_.handle())));
    if (audio_.record() == nullptr) {
        throw std::runtime_error(library.path() + " makes no audio-side object");
    }
    editor_.attach(static_cast<GuiPlugRecord*>(
        library.makeModule(0, ModuleKind::Editor, &host::hostCallback, editor_.handle())));
    if (editor_.record() == nullptr) {
        throw std::runtime_error(library.path() + " makes no editor-side object");
    }
    audio_.start(blockSize_);
    signalIn_ = audioPin(true);
    signalOut_ = audioPin(false);
    if (signalIn_ < 0 || signalOut_ < 0 || audio_.table == nullptr) {
        throw std::runtime_error(library.path() + "'s module has no audio input, output or table");
    }
    const auto& pins = audio_.pins();
    const auto shape = std::ranges::find(pins, "shape", &host::AudioHost::Pin::name);
    shapePin_ = shape != pins.end() ? static_cast<int32_t>(shape - pins.begin()) : 0;
    // Sized now, so that the audio thread never grows a buffer or a text.
    audio_.buffer(signalIn_, static_cast<size_t>(blockSize_));
    audio_.buffer(signalOut_, static_cast<size_t>(blockSize_));
    audio_.reserveText(shapePin_, kMaxHandedText);
    handedText_.reserve(kMaxHandedText);
    audio_.setPinStream(signalIn_, PinStatus::Streaming);

    editor_.setViewSize(view_);
    editor_.initialise();
    if (!setup.curveText.empty()) {
        editor_.setPinText(shapePin_, setup.curveText);
    }
    // The start's curve goes straight in, whatever its length; later ones are handed over.
    audio_.setPinText(shapePin_, editor_.pinText(shapePin_));
    reportHeard(0, 0);
    editor_.pinChangeNotice = [this](int32_t pin) {
        if (pin == shapePin_) {
            handOver(editor_.pinText(pin));
        }
    };
}

PlaySession::~PlaySession() {
    editor_.pinChangeNotice = nullptr;
}

int32_t PlaySession::audioPin(bool input) const {
    const auto& pins = audio_.pins();
    const auto found = std::ranges::find_if(
        pins, [&](const host::AudioHost::Pin& p) { return p.isAudio() && p.isInput() == input; });
    return found != pins.end() ? static_cast<int32_t>(found - pins.begin()) : -1;
}

void PlaySession::paint(intptr_t drawingContext) {
    ViewSize view = view_;
    editor_.dispatch(GuiOpcode::Paint, drawingContext, 0, &view);
}

void PlaySession::mouseDown(int32_t x, int32_t y) {
    editor_.mouseDown(x, y);
}

void PlaySession::mouseMove(int32_t x, int32_t y) {
    editor_.mouseMove(x, y);
}

void PlaySession::mouseUp(int32_t x, int32_t y) {
    editor_.mouseUp(x, y);
}

bool PlaySession::takeRedraw() {
    return std::exchange(editor_.redrawWanted, false);
}

const std::string& PlaySession::curveText() const {
    return editor_.pinText(shapePin_);
}

const PlaySession::Heard* PlaySession::takeHeard() {
    return heard_.refresh() ? &heard_.front() : nullptr;
}

PlaySession::Levels PlaySession::takeLevels() {
    return {peakIn_.exchange(0.0f, std::memory_order_relaxed),
            peakOut_.exchange(0.0f, std::memory_order_relaxed)};
}

void PlaySession::handOver(const std::string& text) {
    if (text.size() > kMaxHandedText) {
        ++refused_;
        return;
    }
    HandedText& slot = texts_.back();
    slot.generation = ++generation_;
    slot.length = static_cast<uint32_t>(text.size());
    std::copy(text.begin(), text.end(), slot.text.begin());
    texts_.publish();
}

void PlaySession::applyHanded() {
    if (!texts_.refresh()) {
        return;
    }
    const HandedText& slot = texts_.front();
    handedText_.assign(slot.text.data(), slot.length);
    // The module rebuilds the table in place as it hears the text: what is heard now is kept
    // first, for the blend into the new curve.
    fade_.keep(audio_.table);
    audio_.setPinText(shapePin_, handedText_);
    appliedGeneration_ = slot.generation;
    unreported_ = true;
}

void PlaySession::reportHeard(uint64_t generation, uint64_t sample) {
    Heard& heard = heard_.back();
    heard.generation = generation;
    heard.heardNs = steadyNowNs();
    heard.sample = sample;
    const std::string& text = audio_.pin(shapePin_).text;
    heard.textLength = static_cast<uint32_t>(std::min(text.size(), kMaxHandedText));
    std::copy_n(text.begin(), heard.textLength, heard.text.begin());
    std::copy_n(audio_.table, kCurveEntries, heard.curve.begin());
    heard_.publish();
}

void PlaySession::render(std::span<float> out) {
    applyHanded();
    const uint64_t firstSample = samplesOut_;
    float* in = audio_.buffer(signalIn_).data();
    const float* shaped = audio_.buffer(signalOut_).data();
    for (size_t done = 0; done < out.size();) {
        const size_t count = std::min(out.size() - done, static_cast<size_t>(blockSize_));
        for (size_t i = 0; i < count; ++i) {
            in[i] = loop_[loopAt_];
            loopAt_ = loopAt_ + 1 < loop_.size() ? loopAt_ + 1 : 0;
        }
        raise(peakIn_, peakOf({in, count}));
        audio_.processBlock(static_cast<int32_t>(count));
        const std::span<float> block = out.subspan(done, count);
        std::copy_n(shaped, count, block.begin());
        fade_.blend({in, count}, block);
        done += count;
    }
    raise(peakOut_, peakOf(out));
    played_.push(out);
    samplesOut_ += out.size();
    if (unreported_) {
        unreported_ = false;
        reportHeard(appliedGeneration_, firstSample);
    }
}

} // namespace kerrow::play
