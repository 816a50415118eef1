// kerrow play and kerrow-play.exe driven as a person drives them: a real window on a virtual
// display, the real pointer dragging a point, the pixels on the screen, the curve printed at
// the end and, natively, what was heard.

#include "host/core/editor_canvas.h"
#include "host/core/session.h"
#include "host/play/signal_loop.h"
#include "shaper/curve_text.h"
#include "tests/host/cli/audio_fixture.h"
#include "tests/host/cli/program_run.h"
#include "tests/host/play/window_driver.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <thread>

namespace kerrow::play_test {
namespace {

namespace fs = std::filesystem;

// The sound under test: a sine over the whole curve, 480 samples a cycle.
constexpr int32_t kRate = 48000;
// This is kRate / kFrequency without a remainder. expectLevelsInOrder cuts the recording into
// blocks of this length: each block covers one whole cycle, so under a steady curve its low, high
// and rms do not depend on where in the cycle it starts.
constexpr int32_t kPeriod = 480;
constexpr double kFrequency = 100.0;
// Long enough for dozens of whole cycles through the curve held, at the audio clock's pace.
constexpr auto kHold = std::chrono::milliseconds(300);

// One step of a drag, relative to where the step before it ended. Up on the screen is a negative
// dy.
struct Move {
    double dx = 0; // editor units
    double dy = 0;
    bool hold = false; // the curve reached here must be heard before going on
};

// One drag and what it must leave behind. Ten editor units are one volt, and a point moves on from
// where it was clamped: in AboveTheTopClampsThenComesBack the middle point goes 0, 2, 4, then 5
// instead of 6, and the 20 units back down give 3.0, not 4.0.
struct DragCase {
    const char* name;
    int32_t viewSide; // 0: the program's default view
    double pressX;    // editor units
    double pressY;
    std::vector<Move> moves;
    const char* expectedPoint; // in the printed curve
    // When false, the printed curve must equal the default text and every recorded cycle must keep
    // the starting level.
    bool changes = true;
};

// Distances in editor units: 20 units are 20 pixels in the editor's own 100 x 100 view.
const DragCase kCases[] = {
    {"MiddlePointUp", 100, 50, 50, {{0, -5}, {0, -5}, {0, -5}, {0, -5}}, "(0.0,2.0)"},
    {"AboveTheTopClampsThenComesBack",
     100,
     50,
     50,
     {{0, -20}, {0, -20}, {0, -20, true}, {0, 20}},
     "(0.0,3.0)"},
    {"EndPointKeepsItsX", 100, 1, 98, {{10, -10}, {10, -10}}, "(-5.0,-3.0)"},
    {"DefaultViewOf200", 0, 50, 50, {{0, -5}, {0, -5, true}, {0, -5}, {0, -5}}, "(0.0,2.0)"},
    {"PressOnNothingChangesNothing", 100, 30, 30, {{0, -10}, {0, -10}}, "(0.0,0.0)", false},
};

// GoogleTest finds this by argument-dependent lookup and names the case in its messages, where it
// would otherwise dump the struct's bytes.
void PrintTo(const DragCase& c, std::ostream* out) {
    *out << c.name;
}

struct Observed {
    std::string curve;              // printed at the end
    std::vector<uint32_t> view;     // the view's pixels on the screen after the drag
    std::vector<uint32_t> expected; // the editor painted into a memory canvas, same drag
    std::vector<std::string> heard; // curve texts the audio side applied, in order
    std::vector<std::string> held;  // those a hold waited for
};

// The fingerprint of one cycle of sound, by which a recorded cycle is matched with the curve that
// shaped it.
struct Level {
    float low = 0;
    float high = 0;
    double rms = 0;
};

// count must be at least 1: the first sample seeds low and high, and the sum is divided by count.
// Until the root is taken, rms holds the running sum of squares.
Level levelOf(const float* samples, size_t count) {
    Level level{samples[0], samples[0], 0.0};
    for (size_t i = 0; i < count; ++i) {
        level.low = std::min(level.low, samples[i]);
        level.high = std::max(level.high, samples[i]);
        level.rms += static_cast<double>(samples[i]) * samples[i];
    }
    level.rms = std::sqrt(level.rms / static_cast<double>(count));
    return level;
}

// The tolerance absorbs the rounding between a recorded cycle and the same cycle computed in the
// test.
bool sameLevel(const Level& a, const Level& b) {
    return std::abs(a.low - b.low) < 1e-6f && std::abs(a.high - b.high) < 1e-6f &&
           std::abs(a.rms - b.rms) < 1e-6;
}

// The line must contain ": "; what follows the first one is returned, which for a "heard " line is
// the curve text.
std::string afterColon(const std::string& line) {
    return line.substr(line.find(": ") + 2);
}

// Skips the one character after the number, so two calls on "50,45" give 50 and then 45.
int32_t number(std::istringstream& in) {
    int32_t value = 0;
    in >> value;
    in.ignore(1);
    return value;
}

class PlayWindow : public testing::TestWithParam<DragCase> {
public:
    // Empties the directory first, so that a recording or picture left by an earlier run cannot
    // satisfy a check. Everything below the given name is deleted. It is public because the plain
    // tests further down use it without the fixture.
    static fs::path scratchFor(const std::string& what) {
        const fs::path path = fs::path(KERROW_TEST_OUTPUT) / what;
        fs::remove_all(path);
        fs::create_directories(path);
        return path;
    }

protected:
    struct Replayed {
        std::string curve;
        std::vector<uint32_t> view;
    };

    // The module as the program places it, given the mouse messages the window got, and its
    // editor painted into a memory canvas.
    static Replayed replay(const std::vector<std::string>& lines, ViewSize view) {
        // Working from the traced messages rather than from the planned moves gives the editor
        // here exactly the whole-pixel positions the window received. Called in the middle of a
        // drag, it yields the curve as it stands at that moment.
        std::string error;
        const auto library = host::ModuleLibrary::load(KERROW_LIBRARY_PATH, error);
        host::SharedTables tables;
        host::Session session(*library, tables, {});
        // The size has to be set before the first mouse message, since the positions in the trace
        // are pixels of this view.
        session.editor().setViewSize(view);
        for (const std::string& line : lines) {
            if (!line.starts_with("mouse ")) {
                continue;
            }
            // The search starts after the six characters of "mouse ", so it finds the space behind
            // the verb: in "mouse move 50,45" that is index 10, and the text from index 11 on is
            // "50,45".
            std::istringstream in(line.substr(line.find(' ', 6) + 1));
            const int32_t x = number(in);
            const int32_t y = number(in);
            if (line.starts_with("mouse down")) {
                session.editor().mouseDown(x, y);
            } else if (line.starts_with("mouse move")) {
                session.editor().mouseMove(x, y);
            } else {
                // Any mouse line that is neither a press nor a move counts as the release.
                session.editor().mouseUp(x, y);
            }
        }
        const host::Canvas canvas(view.width, view.height, host::kViewBackground);
        session.editor().paint(canvas);
        return {session.pinText(session.pinIndex("shape")), canvas.pixels()};
    }

    // One run of a program through the case, on a display of its own.
    static Observed drive(const DragCase& c, std::vector<std::string> argv,
                          const std::vector<std::string>& environment, const fs::path& directory,
                          const fs::path& picture) {
        // Declared before the program, so it is destroyed after it and the window never outlives
        // its display.
        VirtualDisplay display;
        std::vector<std::string> env = environment;
        env.push_back("DISPLAY=" + display.name());
        argv.insert(argv.end(), {"--trace", "--print-curve", "-q"});
        // With viewSide 0 the option is left out altogether, which puts the program's own default
        // of 200 under test.
        if (c.viewSide != 0) {
            argv.insert(argv.end(),
                        {"--size", std::to_string(c.viewSide) + "x" + std::to_string(c.viewSide)});
        }
        WindowProgram program(argv, env, directory);
        // The pointer is moved in screen coordinates, so the view's place on the screen has to be
        // known before anything can be aimed at it.
        const std::string place = program.waitForLine("view at ");
        int32_t vx = 0, vy = 0, vw = 0, vh = 0;
        EXPECT_EQ(std::sscanf(place.c_str(), "view at %d,%d size %dx%d", &vx, &vy, &vw, &vh), 4)
            << place;
        EXPECT_EQ(vw, c.viewSide != 0 ? c.viewSide : 200);
        EXPECT_EQ(vh, vw);
        EXPECT_TRUE(display.windowNamed("Kerrow").has_value()) << "no window named Kerrow";
        // Pixels for one editor unit, the view being 100 units wide: 1 in a view of 100 pixels, 2
        // in one of 200, where a step of 5 units is 10 pixels.
        const double scale = vw * 0.01;

        // Every message is waited for before the next is sent: nothing is merged.
        auto moveTo = [&](int32_t x, int32_t y) {
            display.movePointer(vx + x, vy + y);
            program.waitForLine("mouse move " + std::to_string(x) + "," + std::to_string(y));
        };
        // The position stays fractional and is cut to whole pixels only when it is sent, so
        // rounding does not add up over the moves.
        double x = c.pressX * scale;
        double y = c.pressY * scale;
        // Goes to the pixel beside the target first. The second move then changes the position
        // wherever the pointer began, and there is a message to wait for.
        moveTo(static_cast<int32_t>(x) + 1, static_cast<int32_t>(y));
        moveTo(static_cast<int32_t>(x), static_cast<int32_t>(y));
        display.pressButton();
        program.waitForLine("mouse down");
        Observed seen;
        for (const Move& move : c.moves) {
            x += move.dx * scale;
            y += move.dy * scale;
            moveTo(static_cast<int32_t>(x), static_cast<int32_t>(y));
            if (move.hold) {
                // The replay of the messages so far tells which curve text the audio side should
                // reach. Lines for the curves passed on the way are read and skipped until that
                // one comes.
                const std::string wanted = replay(program.lines(), {vw, vh}).curve;
                while (afterColon(program.waitForLine("heard ")) != wanted) {
                }
                seen.held.push_back(wanted);
                // At 100 Hz a cycle lasts 10 ms, so 300 ms give about 30 cycles. The recording
                // then has whole blocks of kPeriod samples shaped by this curve alone, which
                // expectLevelsInOrder needs to find its level.
                std::this_thread::sleep_for(kHold);
                if (!picture.empty()) {
                    // The button is still down here, so the picture shows the editor in mid-drag.
                    const auto window = display.windowNamed("Kerrow");
                    writePicture(picture, *window, display.read(*window));
                }
            }
        }
        display.releaseButton();
        program.waitForLine("mouse up");
        // The final curve needs its own stretch of sound too, because its level is the last one
        // looked for in the recording.
        program.waitForLine("painted");
        std::this_thread::sleep_for(kHold);

        // What was painted reaches the screen in its own time: look until it is there.
        const Rect viewRect{vx, vy, vw, vh};
        // The whole drag is in the trace by now, so the expected picture is computed once and only
        // the screen is read again. If the two never agree within kPatience, the last reading
        // stays in seen.view and the caller's comparison fails on it.
        seen.expected = replay(program.lines(), {vw, vh}).view;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        do {
            seen.view = display.read(viewRect);
        } while (seen.view != seen.expected && std::chrono::steady_clock::now() < deadline);
        // Written whether or not the pixels agreed, and before Escape closes the window, so that a
        // failed comparison has a picture to look at.
        const Rect screen = display.screen();
        writePicture(directory / "screen.png", screen, display.read(screen));

        // The curve is printed as the program ends, so its output is read only after the exit.
        display.pressKey("Escape");
        EXPECT_EQ(program.waitForExit(), 0) << program.transcript();
        // One line; Windows' console ends it with "\r\n".
        seen.curve = program.out();
        while (!seen.curve.empty() && (seen.curve.back() == '\n' || seen.curve.back() == '\r')) {
            seen.curve.pop_back();
        }
        // Keeps the order of the trace: the first text is the curve play began with, and the last
        // should be the one printed.
        for (const std::string& line : program.lines()) {
            if (line.starts_with("heard ")) {
                seen.heard.push_back(afterColon(line));
            }
        }
        return seen;
    }

    // Shared by both builds so that their runs hear the same signal. It must agree with the loop
    // that expectLevelsInOrder computes: 100 is kFrequency, and a peak of 5 is the 0.5 given
    // there.
    static std::vector<std::string> signalOptions() {
        return {"--signal", "sine", "--freq", "100", "--peak", "5"};
    }

    static Observed runNative(const DragCase& c, const fs::path& directory) {
        std::vector<std::string> argv{KERROW_PROGRAM, "play", "--record", "played.wav"};
        const std::vector<std::string> options = signalOptions();
        argv.insert(argv.end(), options.begin(), options.end());
        // The variable sends the mid-drag picture of this one case to a path of the caller's
        // choice. The other cases pass an empty path, which tells drive to take none.
        const char* readme = std::getenv("KERROW_PLAY_PICTURE");
        const fs::path picture =
            std::string(c.name) == "DefaultViewOf200"
                ? fs::path(readme != nullptr ? readme : (directory / "mid-drag.png"))
                : fs::path();
        return drive(c, argv, {}, directory, picture);
    }

    // HOME is the scratch directory, so the .asoundrc written into it is the one ALSA reads for
    // this run. The prefix, by contrast, is kept and shared between the cases.
    static Observed runWin32(const DragCase& c, const fs::path& directory) {
        const fs::path prefix = KERROW_WINE_PREFIX;
        // A prefix of the window tests' own, made under a display; windows end at once there
        // with no window manager.
        const std::vector<std::string> wineEnv{
            "WINEPREFIX=" + prefix.string(), "WINEDEBUG=-all",
            "WINEDLLOVERRIDES=mscoree,mshtml=", "HOME=" + directory.string()};
        // The registry file stands for a finished prefix, so the slow setup runs only once. The
        // order matters: wineboot makes the registry that the next command changes, then the
        // server is stopped and waited for before its display goes away at the end of the block.
        if (!fs::exists(prefix / "system.reg")) {
            const VirtualDisplay display;
            std::vector<std::string> env = wineEnv;
            env.push_back("DISPLAY=" + display.name());
            runToEnd({"wineboot", "-i"}, env);
            runToEnd({"wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed",
                      "/d", "N", "/f"},
                     env);
            runToEnd({"wineserver", "-k"}, env);
            runToEnd({"wineserver", "-w"}, env);
        }
        // waveOut finds a device only with ALSA's null device as the default.
        std::ofstream(directory / ".asoundrc") << "pcm.!default { type null }\n";
        std::vector<std::string> argv{"wine", KERROW_WIN32_DIR "/kerrow-play.exe", "--record",
                                      "played.wav"};
        const std::vector<std::string> options = signalOptions();
        argv.insert(argv.end(), options.begin(), options.end());
        Observed seen = drive(c, argv, wineEnv, directory, {});
        // The wineserver belongs to this display, which is gone: the next test starts its own.
        runToEnd({"wineserver", "-k"}, wineEnv);
        runToEnd({"wineserver", "-w"}, wineEnv);
        return seen;
    }

    // Looks for proof in the recorded samples, beyond what the trace claims, that each important
    // curve was heard and in the right order. An ASSERT that fails in here leaves only this
    // function; the calling test goes on.
    static void expectLevelsInOrder(const DragCase& c, const Observed& seen,
                                    const fs::path& recording) {
        const std::vector<float> loop =
            play::makeSignalLoop(play::LoopSignal::Sine, kFrequency, 0.5, kRate);
        // A loop that ended in mid-cycle would shift the phase at each repeat, and blocks of
        // kPeriod samples would no longer be whole cycles.
        ASSERT_EQ(loop.size() % kPeriod, 0u);
        std::string error;
        const auto library = host::ModuleLibrary::load(KERROW_LIBRARY_PATH, error);
        // Sends one cycle of the loop through the module with the given curve and measures it.
        // Each call has its own tables and session, so nothing carries over from the curve before.
        auto levelThrough = [&](const std::string& curve) {
            host::SharedTables tables;
            host::Session session(*library, tables, {});
            session.setPinText(session.pinIndex("shape"), curve);
            session.setInputStatus(PinStatus::Streaming);
            std::vector<float> out(kPeriod);
            session.process({loop.data(), static_cast<size_t>(kPeriod)}, out);
            return levelOf(out.data(), out.size());
        };
        // Only the starting curve, the held ones and the final one are looked for. A curve passed
        // quickly in the drag may sound for less than a cycle and leave no block of its own level.
        std::vector<std::string> keys{seen.heard.front()};
        keys.insert(keys.end(), seen.held.begin(), seen.held.end());
        keys.push_back(seen.curve);

        const cli_test::AudioData<float> played = cli_test::readFloatAudio(recording.string());
        ASSERT_EQ(played.info.samplerate, kRate);
        // The division drops an incomplete cycle at the end of the recording.
        const size_t cycles = played.samples.size() / kPeriod;
        ASSERT_GT(cycles, 10u) << "hardly anything was played";
        size_t at = 0;
        // The position is never set back, so a level found only before the previous key's match
        // does not count. It is not moved past a match either, which lets equal neighbours share a
        // cycle, as when the press changes nothing and the first and last keys are the same curve.
        for (const std::string& key : keys) {
            const Level wanted = levelThrough(key);
            while (at < cycles &&
                   !sameLevel(levelOf(&played.samples[at * kPeriod], kPeriod), wanted)) {
                ++at;
            }
            EXPECT_LT(at, cycles) << "never heard, in order, the level of " << key;
        }
        // Finding the level once is not enough here: a passing change would go unnoticed, so each
        // cycle is compared with the start.
        if (!c.changes) {
            const Level start = levelThrough(keys.front());
            for (size_t k = 0; k < cycles; ++k) {
                ASSERT_TRUE(sameLevel(levelOf(&played.samples[k * kPeriod], kPeriod), start))
                    << "cycle " << k << " sounds different";
            }
        }
    }
};

// The native run comes first and serves as the reference for the Win32 one: same drag, same
// printed curve, same pixels.
TEST_P(PlayWindow, DragWithTheRealPointer) {
    const DragCase& c = GetParam();
    const fs::path native = scratchFor(std::string(c.name) + "/native");
    const Observed played = runNative(c, native);
    EXPECT_NE(played.curve.find(c.expectedPoint), std::string::npos) << played.curve;
    // The two sides are equal both when a changing case left the default text and when an
    // unchanging case kept it, so one line checks both kinds.
    EXPECT_EQ(played.curve == defaultCurveText, !c.changes) << played.curve;
    EXPECT_TRUE(played.view == played.expected) << "the window's view differs from the editor "
                                                   "painted into memory; see "
                                                << (native / "screen.png");
    ASSERT_FALSE(played.heard.empty());
    EXPECT_EQ(played.heard.back(), played.curve) << "the audio side did not end on the curve";
    expectLevelsInOrder(c, played, native / "played.wav");

    const fs::path exe = fs::path(KERROW_WIN32_DIR) / "kerrow-play.exe";
    // The skip leaves the test at this point, after the native checks have already been made.
    if (!fs::exists(exe)) {
        GTEST_SKIP() << exe << " is not built: build the win32 preset for the other half";
    }
    const fs::path win32 = scratchFor(std::string(c.name) + "/win32");
    const Observed hosted = runWin32(c, win32);
    EXPECT_EQ(hosted.curve, played.curve);
    EXPECT_TRUE(hosted.view == hosted.expected)
        << "kerrow.dll's paint on the Win32 window differs from memory; see "
        << (win32 / "screen.png");
    // Each view has been compared with its own replay; this compares the two programs directly.
    EXPECT_TRUE(hosted.view == played.view) << "the two builds' views differ after the same drag";
    EXPECT_FALSE(hosted.heard.empty());
    // Only the recording's presence is checked for this build; the levels are compared in the
    // native run.
    EXPECT_TRUE(fs::exists(win32 / "played.wav"));
}

// The case names become parts of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, PlayWindow, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DragCase>& param) {
                             return std::string(param.param.name);
                         });

// Without a device, play keeps time itself; an audio driver that is not there makes sure.
const std::vector<std::string> kNoDevice{"SDL_AUDIODRIVER=no-such-driver"};

// The count is of samples, not of frames per channel: a stereo file of 4800 frames takes tone(2 *
// 4800).
std::vector<float> tone(size_t frames) {
    std::vector<float> samples(frames);
    for (size_t i = 0; i < frames; ++i) {
        samples[i] = static_cast<float>(0.3 * std::sin(0.01 * static_cast<double>(i)));
    }
    return samples;
}

// The clock waits for a stop, not for a whole block: at 1 Hz a block of 256 samples lasts
// over four minutes.
TEST(PlayInput, OfOneHertzEndsSoonAfterEscape) {
    // Four samples at 1 Hz make a tiny file, yet one that a clock waiting for whole blocks would
    // hold for 256 seconds.
    const fs::path directory = PlayWindow::scratchFor("one_hertz");
    cli_test::writeFloatAudio((directory / "slow.wav").string(), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1,
                              1, tone(4));
    VirtualDisplay display;
    std::vector<std::string> env = kNoDevice;
    env.push_back("DISPLAY=" + display.name());
    WindowProgram program({KERROW_PROGRAM, "play", "--input", "slow.wav", "--record", "rec.wav"},
                          env, directory);
    program.waitForLine("view at ");
    // The time is taken before the key goes out, so the ten seconds cover its delivery and the
    // program's shutdown as well, and still lie far below the length of a block.
    const auto pressed = std::chrono::steady_clock::now();
    display.pressKey("Escape");
    EXPECT_EQ(program.waitForExit(), 0) << program.transcript();
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(10));
    EXPECT_EQ(cli_test::readFloatAudio((directory / "rec.wav").string()).info.samplerate, 1);
}

// Refused before any window: a rate the clock cannot pace, and a recording over the input.
TEST(PlayInput, ThatCannotBePlayedIsRefused) {
    const fs::path directory = PlayWindow::scratchFor("refused_inputs");
    cli_test::writeFloatAudio((directory / "fast.wav").string(), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1,
                              INT32_MAX, tone(64));
    cli_test::writeFloatAudio((directory / "a.wav").string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2,
                              48000, tone(2 * 4800));
    // The input is compared byte for byte with a copy taken before the runs, so even a rewritten
    // header would show.
    const auto bytesOf = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string a = bytesOf(directory / "a.wav");
    // The last two cases name the same file in two spellings, so comparing the option texts alone
    // would not catch the second.
    const std::vector<std::vector<std::string>> cases = {
        {"--input", "fast.wav", "--record", "rec.wav"},
        {"--input", "a.wav", "--record", "a.wav"},
        {"--input", "a.wav", "--record", "./a.wav"},
    };
    for (const std::vector<std::string>& options : cases) {
        std::vector<std::string> argv{KERROW_PROGRAM, "play"};
        argv.insert(argv.end(), options.begin(), options.end());
        // No virtual display is made for these runs, since the refusal has to come before a window
        // is needed. The exit status must be 2.
        WindowProgram program(argv, kNoDevice, directory);
        EXPECT_EQ(program.waitForExit(), 2) << program.transcript();
        EXPECT_EQ(bytesOf(directory / "a.wav"), a);
        EXPECT_FALSE(fs::exists(directory / "rec.wav"));
    }
}

// A recording is the user's work: a signal ends play as Escape does, the recording whole.
TEST(PlayRecord, IsKeptWhenASignalEndsPlay) {
    // Each signal gets a directory of its own, so a recording made under one cannot pass for
    // another's.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const fs::path directory = PlayWindow::scratchFor("record_on_signal_" + std::to_string(signal));
        VirtualDisplay display;
        std::vector<std::string> env = kNoDevice;
        env.push_back("DISPLAY=" + display.name());
        WindowProgram program({KERROW_PROGRAM, "play", "--record", "rec.wav"}, env, directory);
        program.waitForLine("view at ");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(program.pid(), signal);
        // The -1 stands for a process ended by a signal instead of by an exit status, so play has
        // to finish its file and then still die of the signal.
        EXPECT_EQ(program.waitForExit(), -1) << "ends as the signal would end it";
        const cli_test::AudioData<float> recorded =
            cli_test::readFloatAudio((directory / "rec.wav").string());
        // At 48 kHz the 300 ms pause is worth 14400 samples; asking for more than 4800, or 100 ms,
        // leaves room for a slow start.
        EXPECT_GT(recorded.samples.size(), 4800u) << signal;
    }
}

// A full disk (here a file-size limit) ends the recording, not the run, and keeps it whole.
TEST(PlayRecord, IsKeptWhenTheDiskFills) {
    const fs::path directory = PlayWindow::scratchFor("record_full_disk");
    VirtualDisplay display;
    std::vector<std::string> env = kNoDevice;
    env.push_back("DISPLAY=" + display.name());
    // A child process inherits the limit, so it is lowered just around the program's start and put
    // back at once, before the test writes anything itself. Only the soft limit changes: with the
    // hard one untouched, an ordinary user may raise it again.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = 100000;
    setrlimit(RLIMIT_FSIZE, &limited);
    WindowProgram program({KERROW_PROGRAM, "play", "--record", "rec.wav"}, env, directory);
    setrlimit(RLIMIT_FSIZE, &saved);
    program.waitForLine("view at ");
    // Waiting for the message before pressing Escape makes sure the limit was really reached, and
    // shows that play was still running afterwards.
    program.waitForLine("kerrow play: the recording stopped");
    display.pressKey("Escape");
    // Status 1 reports the cut recording, where an undisturbed run ends with 0.
    EXPECT_EQ(program.waitForExit(), 1) << program.transcript();
    const cli_test::AudioData<float> recorded =
        cli_test::readFloatAudio((directory / "rec.wav").string());
    // At four bytes a sample, 100000 bytes hold just under 25000 samples with the header, so more
    // than 20000 means that nearly all that fitted was kept and can be read back.
    EXPECT_GT(recorded.samples.size(), 20000u);
    EXPECT_LE(fs::file_size(directory / "rec.wav"), 100000u);
}

} // namespace
} // namespace kerrow::play_test
