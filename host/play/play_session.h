#pragma once
// One placed module played live: the editor on the window thread, the audio half on the
// audio thread, each served by its own host, and nothing shared between the two threads but
// wait-free hand-overs (see docs/live-play.md). Use:
//
//   PlaySession session(library, {.curveText = text, .view = {200, 200}, .loop = signal});
//   audio thread:  session.render(out);               // KERROW_REAL_TIME
//   window thread: session.mouseDown(x, y); session.paint(dc); session.takeHeard(); ...
//
// Construction and destruction happen while no audio thread runs.

#include "frame/editor_interface.h"
#include "frame/real_time.h"
#include "host/chain/antiderivative_curve.h"
#include "host/chain/curve_crossfade.h"
#include "host/core/audio_host.h"
#include "host/core/editor_host.h"
#include "host/core/module_library.h"
#include "host/core/placed_module.h"
#include "host/play/latest_value.h"
#include "host/play/sample_ring.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kerrow::play {

// Entries 0 to 512 of the shared table: the transfer curve the audio half applies.
inline constexpr size_t kCurveEntries = 513;
// Longer than any text the editor writes; a longer one set at the start is applied there.
inline constexpr size_t kMaxHandedText = 4096;

class PlaySession {
public:
    struct Setup {
        std::string curveText; // empty: the module's default curve
        ViewSize view{200, 200};
        int32_t blockSize = 256;
        std::vector<float> loop; // the input, played round and round; not empty
        size_t recordCapacity = size_t{1} << 21;
        // Samples over which a new curve takes over from the old one (1 ms at 48 kHz).
        int32_t crossfade = chain::CurveCrossfade::kDefaultLength;
        // The samples computed from the module's table by antiderivatives (one sample later)
        // instead of by the module, which still builds the table and processes.
        bool antialias = false;
    };

    // A curve the audio half applied, and when: what the window shows and the trace reports.
    struct Heard {
        uint64_t generation = 0; // 0 for the curve of the start
        int64_t heardNs = 0;     // steady clock, once the first sample shaped through it was out
        uint64_t sample = 0;     // that sample's index in the output since the start
        uint32_t textLength = 0;
        std::array<char, kMaxHandedText> text{};
        std::array<float, kCurveEntries> curve{};
        std::string_view textView() const { return {text.data(), textLength}; }
    };

    struct Levels {
        float in = 0.0f; // peak magnitudes, in samples, since the last takeLevels
        float out = 0.0f;
    };

    // Throws std::runtime_error when the library makes no usable module.
    PlaySession(const host::ModuleLibrary& library, Setup setup);
    ~PlaySession();
    PlaySession(const PlaySession&) = delete;
    PlaySession& operator=(const PlaySession&) = delete;

    // Window thread.
    ViewSize view() const { return view_; }
    void paint(intptr_t drawingContext);
    void mouseDown(int32_t x, int32_t y);
    void mouseMove(int32_t x, int32_t y);
    void mouseUp(int32_t x, int32_t y);
    // True once after the editor asked for a redraw.
    bool takeRedraw();
    const std::string& curveText() const;
    // The latest curve the audio half applied, if it is newer than the last one taken.
    const Heard* takeHeard();
    Levels takeLevels();
    // Moves what was played since the last call into `out`; answers how many samples.
    size_t takePlayed(std::span<float> out) { return played_.pop(out); }
    uint64_t droppedPlayed() const { return played_.dropped(); }
    // Curve texts too long to hand over; the audio half keeps its curve then.
    uint64_t refusedTexts() const { return handOver_.refused(); }

    // Audio thread.
    KERROW_REAL_TIME void render(std::span<float> out);

private:
    class Editor final : public host::EditorHost {
    public:
        bool redrawWanted = false;

    private:
        intptr_t answer(const host::Request& request) override;
    };

    class Audio final : public host::AudioHost {
    public:
        const float* table = nullptr;

    private:
        KERROW_REAL_TIME intptr_t answer(const host::Request& request) override;
    };

    struct HandedText {
        uint64_t generation = 0;
        uint32_t length = 0;
        std::array<char, kMaxHandedText> text{};
    };

    // Curves from the window thread to the audio thread, the latest one only; no other pin
    // crosses.
    class HandOver final : public host::CurveCrossing {
    public:
        HandOver() { applied_.reserve(kMaxHandedText); }
        void carryCurve(host::PlacedModule& module, const std::string& text) override;
        void carryPin(host::PlacedModule&, int32_t) override {}
        // Audio thread: the latest curve handed over and its generation, if a new one came
        // since the last call; else null.
        KERROW_REAL_TIME const std::string* takeLatest(uint64_t& generation);
        uint64_t refused() const { return refused_; }

    private:
        // Window thread's.
        uint64_t generation_ = 0;
        uint64_t refused_ = 0;
        // Audio thread's: room reserved, so that assigning allocates nothing.
        std::string applied_;
        LatestValue<HandedText> texts_;
    };

    static std::vector<float> playable(std::vector<float> loop);
    KERROW_REAL_TIME void reportHeard(uint64_t generation, uint64_t sample);

    // Window thread's.
    Editor editor_;
    ViewSize view_;

    // Audio thread's once it runs.
    Audio audio_;
    int32_t blockSize_;
    std::vector<float> loop_;
    size_t loopAt_ = 0;
    uint64_t samplesOut_ = 0;
    chain::CurveCrossfade fade_;
    bool antialias_;
    chain::AntiderivativeCurve antialiased_;
    chain::AntiderivativeCurve fadingFrom_; // over the kept table, while a blend runs
    std::vector<float> oldOut_;             // what it gives, one block
    uint64_t appliedGeneration_ = 0;
    bool unreported_ = false;

    // Between the two.
    HandOver handOver_;
    host::PlacedModule module_;
    LatestValue<Heard> heard_;
    std::atomic<float> peakIn_{0.0f};
    std::atomic<float> peakOut_{0.0f};
    SampleRing played_;
};

} // namespace kerrow::play
