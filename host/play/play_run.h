#pragma once
// What both builds' windows share: the session and its audio clock of last resort, the
// recording, the side panel, and every line the program says.

#include "host/core/module_library.h"
#include "host/play/play_options.h"
#include "host/play/play_session.h"
#include "host/play/recorder.h"
#include "host/play/side_panel.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kerrow::play {

// The audio device's frames per callback, and the host's block size.
inline constexpr int32_t kAudioBlock = 256;

// Calls render at the pace a device would when there is none, so that --record still
// hears what would have played.
class PacedClock {
public:
    PacedClock(PlaySession& session, int32_t sampleRate);
    ~PacedClock();
    PacedClock(const PacedClock&) = delete;
    PacedClock& operator=(const PacedClock&) = delete;

private:
    void run(PlaySession& session, int32_t sampleRate);

    std::vector<float> block_;
    // A block at a low rate lasts minutes: the clock waits on this, not out the block.
    std::mutex stopping_;
    std::condition_variable stopped_;
    bool stop_ = false;
    std::thread thread_;
};

class PlayRun {
public:
    // Throws ProgramError or std::runtime_error.
    PlayRun(const PlayOptions& options, const host::ModuleLibrary& library);
    ~PlayRun();

    PlaySession& session() { return *session_; }
    int32_t sampleRate() const { return plan_.sampleRate; }
    ViewSize view() const { return plan_.view; }
    SidePanel& panel() { return panel_; }
    // The client area: the view at the top left, the panel to its right.
    int32_t clientWidth() const { return plan_.view.width + panel_.width(); }
    int32_t clientHeight() const { return std::max(plan_.view.height, panel_.height()); }

    // Without a device: says so once and keeps time itself.
    void playWithoutDevice(const std::string& reason);
    // Once the window is shown, where the view is in screen pixels; said even when quiet.
    void reportView(int32_t x, int32_t y);
    void traceMouse(const char* what, int32_t x, int32_t y);
    // After a paint the editor asked for.
    void tracePainted();
    // Each turn of the window's loop: the curve heard, the levels, the recording. Answers
    // false once a signal (SIGINT, SIGTERM, SIGHUP) asks the window to close.
    bool tick();
    // Stops the clock, closes the recording and prints the curve when asked.
    void finish();

private:
    void say(const std::string& line) const;

    const PlayOptions& options_;
    PlayPlan plan_;
    std::unique_ptr<PlaySession> session_;
    SidePanel panel_;
    std::unique_ptr<Recorder> recorder_;
    std::vector<float> drained_;
    std::unique_ptr<PacedClock> clock_;
    uint64_t refusedSaid_ = 0;
    bool recordingStoppedSaid_ = false;
};

} // namespace kerrow::play
