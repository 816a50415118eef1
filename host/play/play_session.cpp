/*
 * Runs a placed module with its editor on the window thread and its audio half on the audio
 * thread. A curve text given to carryCurve waits in a latest-value slot until render takes it,
 * applies it before the first sample of that call, and publishes the result through heard_ for
 * takeHeard. Render feeds the looped input through the module block by block, blends the old curve
 * into the new one, and leaves the output in its caller's buffer and in played_. The constructor
 * must have found the shared table and sized the buffers before render first runs.
 */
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
    // A failed exchange reloads seen, so the test is made again against the newest peak. With 0.5
    // stored and 0.8 offered, a reader's reset in between makes seen 0 and the second try stores
    // 0.8.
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
    // The base class has to answer first: only after a non-zero result is the address in
    // request.index read as the place that holds the table's pointer.
    if (request.opcode == static_cast<int32_t>(AudioRequest::CreateSharedTable) && result != 0) {
        std::memcpy(&table, reinterpret_cast<void*>(request.index), sizeof table);
    }
    return result;
}

// A block size below 1 becomes 1, since a count of zero would keep render's loop from ever
// advancing. audio_ and handOver_ are declared before module_, so they exist while the module is
// being made.
PlaySession::PlaySession(const host::ModuleLibrary& library, Setup setup)
    : view_(setup.view), blockSize_(std::max(setup.blockSize, int32_t{1})),
      loop_(playable(std::move(setup.loop))), fade_(setup.crossfade), antialias_(setup.antialias),
      module_(library, audio_, &editor_, handOver_,
              {.callback = &host::hostCallback,
               .blockSize = blockSize_,
               .sampleRate = {},
               .curve = setup.curveText}),
      played_(setup.recordCapacity) {
    // Audio::answer fills the table while module_ is constructed, so null here means the request
    // never succeeded.
    if (audio_.table == nullptr) {
        throw host::PlacingError(library.path() + "'s module asks for no shared table");
    }
    // The view is the window's, whatever size the editor asked for when it was made.
    editor_.setViewSize(view_);
    // Sized now, so that the audio thread never grows a buffer or a text.
    audio_.buffer(module_.signalIn(), static_cast<size_t>(blockSize_));
    audio_.buffer(module_.signalOut(), static_cast<size_t>(blockSize_));
    audio_.reserveText(module_.shapePin(), kMaxHandedText);
    oldOut_.resize(static_cast<size_t>(blockSize_));
    module_.setInputStatus(PinStatus::Streaming);
    antialiased_.setTable(audio_.table);
    reportHeard(0, 0);
}

PlaySession::~PlaySession() = default;

std::vector<float> PlaySession::playable(std::vector<float> loop) {
    // Render reads loop_[loopAt_] before it checks the length, so an empty loop has to be stopped
    // here.
    if (loop.empty()) {
        throw std::invalid_argument("nothing to play");
    }
    return loop;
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
    return editor_.pinText(module_.shapePin());
}

const PlaySession::Heard* PlaySession::takeHeard() {
    return heard_.refresh() ? &heard_.front() : nullptr;
}

PlaySession::Levels PlaySession::takeLevels() {
    return {peakIn_.exchange(0.0f, std::memory_order_relaxed),
            peakOut_.exchange(0.0f, std::memory_order_relaxed)};
}

void PlaySession::HandOver::carryCurve(host::PlacedModule&, const std::string& text) {
    // A text of 4096 characters still fits and one of 4097 is counted and dropped, with the
    // generation unchanged and nothing published.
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

const std::string* PlaySession::HandOver::takeLatest(uint64_t& generation) {
    if (!texts_.refresh()) {
        return nullptr;
    }
    const HandedText& slot = texts_.front();
    // The slot has no terminator and may hold the tail of a longer, earlier text, so the length
    // decides where this one ends.
    applied_.assign(slot.text.data(), slot.length);
    generation = slot.generation;
    return &applied_;
}

void PlaySession::reportHeard(uint64_t generation, uint64_t sample) {
    Heard& heard = heard_.back();
    heard.generation = generation;
    heard.heardNs = steadyNowNs();
    heard.sample = sample;
    const std::string& text = audio_.pin(module_.shapePin()).text;
    heard.textLength = static_cast<uint32_t>(std::min(text.size(), kMaxHandedText));
    std::copy_n(text.begin(), heard.textLength, heard.text.begin());
    std::copy_n(audio_.table, kCurveEntries, heard.curve.begin());
    heard_.publish();
}

void PlaySession::render(std::span<float> out) {
    uint64_t generation = 0;
    if (const std::string* text = handOver_.takeLatest(generation)) {
        // The module rebuilds the table in place as it hears the text: what is heard now is
        // kept first, for the blend into the new curve.
        fade_.keep(audio_.table);
        if (antialias_) {
            fadingFrom_ = antialiased_; // the same input behind it
            fadingFrom_.setTable(fade_.kept());
        }
        module_.applyCurve(*text);
        // Set again after the rebuild: the table's entries have changed in place.
        antialiased_.setTable(audio_.table);
        appliedGeneration_ = generation;
        unreported_ = true;
    }
    // Kept before samplesOut_ grows. With 1024 samples out and a buffer of 256, a new curve is
    // reported at sample 1024, not 1280.
    const uint64_t firstSample = samplesOut_;
    float* in = audio_.buffer(module_.signalIn()).data();
    const float* shaped = audio_.buffer(module_.signalOut()).data();
    for (size_t done = 0; done < out.size();) {
        // A buffer of 600 samples with blocks of 256 is rendered as 256, 256 and 88.
        const size_t count = std::min(out.size() - done, static_cast<size_t>(blockSize_));
        for (size_t i = 0; i < count; ++i) {
            in[i] = loop_[loopAt_];
            loopAt_ = loopAt_ + 1 < loop_.size() ? loopAt_ + 1 : 0;
        }
        raise(peakIn_, peakOf({in, count}));
        audio_.processBlock(static_cast<int32_t>(count));
        const std::span<float> block = out.subspan(done, count);
        if (antialias_) {
            antialiased_.process({in, count}, block);
            if (fade_.fading()) {
                // Both curves shape the same input block, so the blend mixes outputs that belong
                // to the same samples.
                fadingFrom_.process({in, count}, {oldOut_.data(), count});
                fade_.blendOutputs({oldOut_.data(), count}, block);
            }
        } else {
            std::copy_n(shaped, count, block.begin());
            fade_.blend({in, count}, block);
        }
        done += count;
    }
    raise(peakOut_, peakOf(out));
    played_.push(out);
    samplesOut_ += out.size();
    // Reported after the whole buffer is filled, so the time taken in reportHeard is that of
    // finished output.
    if (unreported_) {
        unreported_ = false;
        reportHeard(appliedGeneration_, firstSample);
    }
}

} // namespace kerrow::play
