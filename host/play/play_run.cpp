/*
 * Runs one play session from loaded library to finished recording. PlayRun owns the plan, the
 * session and the optional recorder; tick() moves what the session has heard and played to the
 * panel, the trace and the recording, and says whether to go on. When there is no audio device, a
 * PacedClock renders the session on its own thread at the pace of the sample rate. finish() comes
 * after the window's loop and must stop that clock before it collects the last samples.
 */
#include "host/play/play_run.h"

#include "host/play/play_window.h"
#include "host/play/stop_signals.h"
#include "host/program/library_option.h"
#include "host/program/program_error.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace kerrow::play {

// The thread starts here and uses the session by reference, so the session must outlive the clock.
PacedClock::PacedClock(PlaySession& session, int32_t sampleRate)
    : block_(static_cast<size_t>(kAudioBlock)),
      thread_([this, &session, sampleRate] { run(session, sampleRate); }) {}

PacedClock::~PacedClock() {
    {
        // Changed under the lock so that the thread cannot test stop_, miss the change and the
        // notification, and then sleep on until its block is due.
        const std::lock_guard lock(stopping_);
        stop_ = true;
    }
    stopped_.notify_all();
    thread_.join();
}

void PacedClock::run(PlaySession& session, int32_t sampleRate) {
    using Clock = std::chrono::steady_clock;
    // The time one block lasts: 512 samples at 48000 Hz would be about 10.7 ms.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(kAudioBlock) / sampleRate));
    auto due = Clock::now();
    std::unique_lock lock(stopping_);
    while (!stop_) {
        // Rendering runs unlocked, so the destructor can set stop_ meanwhile; its join then waits
        // for the current block at most.
        lock.unlock();
        session.render(block_);
        // Advanced from the last due time, not from now, so that small delays do not add up and a
        // late block is followed by a shorter wait.
        due += period;
        const auto now = Clock::now();
        // A machine that fell far behind starts afresh rather than rushing to catch up.
        if (now - due > std::chrono::milliseconds(200)) {
            due = now;
        }
        lock.lock();
        stopped_.wait_until(lock, due, [this] { return stop_; });
    }
}

// The plan comes first: it supplies the session's settings, and it has refused a recording over
// the input before the recorder is made. The crossfade is one millisecond of samples, 48 at 48000
// Hz, and at least 1 for rates below 1000.
PlayRun::PlayRun(const PlayOptions& options, const host::ModuleLibrary& library)
    : options_(options), plan_(planPlay(options)),
      session_(std::make_unique<PlaySession>(
          library, PlaySession::Setup{.curveText = plan_.curveText,
                                      .view = plan_.view,
                                      .blockSize = kAudioBlock,
                                      .loop = plan_.loop,
                                      .crossfade = std::max(plan_.sampleRate / 1000, 1),
                                      .antialias = options.antialias})),
      panel_(plan_.view.height), drained_(size_t{1} << 16) {
    if (!options.record.empty()) {
        recorder_ = std::make_unique<Recorder>(options.record, plan_.sampleRate);
    }
    tick();
}

PlayRun::~PlayRun() = default;

void PlayRun::say(const std::string& line) const {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void PlayRun::playWithoutDevice(const std::string& reason) {
    if (!options_.quiet) {
        say("kerrow play: no audio device (" + reason + "); playing nothing" +
            (recorder_ != nullptr ? ", recording still" : ""));
    }
    // The clock overwrites the same block each time; nothing here sends it to a device.
    clock_ = std::make_unique<PacedClock>(*session_, plan_.sampleRate);
}

void PlayRun::reportView(int32_t x, int32_t y) {
    say("view at " + std::to_string(x) + "," + std::to_string(y) + " size " +
        std::to_string(plan_.view.width) + "x" + std::to_string(plan_.view.height));
}

void PlayRun::traceMouse(const char* what, int32_t x, int32_t y) {
    if (options_.trace) {
        say(std::string("mouse ") + what + " " + std::to_string(x) + "," + std::to_string(y));
    }
}

void PlayRun::tracePainted() {
    if (options_.trace) {
        say("painted");
    }
}

bool PlayRun::tick() {
    if (const PlaySession::Heard* heard = session_->takeHeard()) {
        panel_.showCurve(heard->curve);
        if (options_.trace) {
            say("heard " + std::to_string(heard->generation) + " at " +
                std::to_string(heard->heardNs) + " sample " + std::to_string(heard->sample) + ": " +
                std::string(heard->textView()));
        }
    }
    panel_.showLevels(session_->takeLevels());
    // A few chunks a turn at most: a device that takes samples faster than it plays them
    // must not keep the window from its events.
    for (int chunk = 0; chunk < 8; ++chunk) {
        // Taken even without a recorder, so that played samples do not wait in the session. Eight
        // chunks of 65536 make at most 524288 samples a turn.
        const size_t got = session_->takePlayed(drained_);
        if (got == 0) {
            break;
        }
        if (recorder_ != nullptr) {
            recorder_->write({drained_.data(), got});
        }
    }
    if (recorder_ != nullptr && !recorder_->failure().empty() && !recordingStoppedSaid_) {
        recordingStoppedSaid_ = true;
        say("kerrow play: the recording stopped (" + recorder_->failure() +
            "); what was recorded until then is kept");
    }
    // Compares a count with the one last reported, so several refusals between two ticks give one
    // line.
    if (session_->refusedTexts() != refusedSaid_) {
        refusedSaid_ = session_->refusedTexts();
        say("kerrow play: a curve text too long to hand to the audio side was not applied");
    }
    return stopSignal() == 0;
}

void PlayRun::finish() {
    // Joins the clock's thread first, so it adds nothing after the last tick has drained the
    // session.
    clock_.reset();
    tick();
    if (recorder_ != nullptr) {
        if (session_->droppedPlayed() > 0) {
            say("kerrow play: the recording missed " + std::to_string(session_->droppedPlayed()) +
                " samples");
        }
        recorder_->finish();
        if (stopSignal() != 0 && !options_.quiet) {
            say("kerrow play: stopped by a signal; the recording holds what was played until it");
        }
    }
    if (options_.printCurve) {
        std::printf("%s\n", session_->curveText().c_str());
        std::fflush(stdout);
    }
    // Thrown last, so that a failed recording does not keep the curve from being printed.
    if (recorder_ != nullptr && !recorder_->failure().empty()) {
        throw program::ProgramError("the recording in '" + options_.record +
                                    "' stopped early: " + recorder_->failure());
    }
}

void play(const PlayOptions& options) {
    const auto library = program::loadLibrary(options.library);
    // Declared after the library, so it is destroyed before it. If finish() throws, endAsSignalled
    // is not reached.
    PlayRun run(options, *library);
    stopOnSignals();
    runWindow(run);
    run.finish();
    endAsSignalled();
}

} // namespace kerrow::play
