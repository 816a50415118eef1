#include "frame/real_time.h"
#include "host/core/editor_canvas.h"
#include "host/core/program_files.h"
#include "host/play/alsa_quiet.h"
#include "host/play/play_window.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace kerrow::play {

namespace {

// The panel's levels move at about this many frames a second.
constexpr auto kFramePeriod = std::chrono::milliseconds(30);

class SdlVideo {
public:
    SdlVideo() {
        // The click that brings the window the focus is a press on the editor like any other.
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        // Without either display SDL would try Wayland's, whose library then complains of
        // XDG_RUNTIME_DIR on stderr before SDL gives up.
        if (SDL_getenv("SDL_VIDEODRIVER") == nullptr && SDL_getenv("DISPLAY") == nullptr &&
            SDL_getenv("WAYLAND_DISPLAY") == nullptr) {
            throw std::runtime_error("cannot open a window: no display (set DISPLAY)");
        }
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
        }
        // With no display SDL falls back to drivers that show nothing: a window no one can
        // see or close would play until killed. Those stay available on request.
        const std::string driver = SDL_GetCurrentVideoDriver();
        if (SDL_getenv("SDL_VIDEODRIVER") == nullptr && driver != "x11" && driver != "wayland") {
            SDL_Quit();
            throw std::runtime_error("cannot open a window: no display (set DISPLAY)");
        }
    }
    ~SdlVideo() { SDL_Quit(); }
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;
};

class SdlAudio {
public:
    explicit SdlAudio(PlayRun& run) {
        quietAlsa();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            run.playWithoutDevice(reason());
            return;
        }
        SDL_AudioSpec want{};
        want.freq = run.sampleRate();
        want.format = AUDIO_F32SYS;
        want.channels = 1;
        want.samples = kAudioBlock;
        want.callback = &SdlAudio::callback;
        want.userdata = &run.session();
        SDL_AudioSpec have{};
        quietAlsa(); // the devices' listing said its own; the open's first word is the cause
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            run.playWithoutDevice(reason());
            return;
        }
        SDL_PauseAudioDevice(device_, 0);
    }
    ~SdlAudio() {
        if (device_ != 0) {
            SDL_CloseAudioDevice(device_);
        }
    }
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

private:
    // SDL's words for a failed open, with ALSA's own first word on it where ALSA failed.
    static std::string reason() {
        std::string said = SDL_GetError();
        const std::string alsa = firstAlsaMessage();
        if (!alsa.empty() && said.starts_with("ALSA")) {
            said = "ALSA: " + alsa;
        }
        return said;
    }

    KERROW_REAL_TIME static void SDLCALL callback(void* session, Uint8* stream, int bytes) {
        static_cast<PlaySession*>(session)->render(
            {reinterpret_cast<float*>(stream), static_cast<size_t>(bytes) / sizeof(float)});
    }

    SDL_AudioDeviceID device_ = 0;
};

void blit(SDL_Surface* target, int32_t x, int32_t y, const std::vector<uint32_t>& pixels,
          int32_t width, int32_t height) {
    auto* at = static_cast<Uint8*>(target->pixels) + static_cast<ptrdiff_t>(y) * target->pitch +
               static_cast<ptrdiff_t>(x) * target->format->BytesPerPixel;
    SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGB888, pixels.data(), width * 4,
                      target->format->format, at, target->pitch);
}

void present(SDL_Window* window, PlayRun& run, bool asked) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) {
        return;
    }
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0x15, 0x17, 0x1B));
    const ViewSize view = run.view();
    // The editor draws no background: the host's view is painted first, as in the real host.
    const host::Canvas canvas(view.width, view.height, host::kViewBackground);
    run.session().paint(canvas.drawingContext());
    SDL_LockSurface(surface);
    blit(surface, 0, 0, canvas.pixels(), view.width, view.height);
    SidePanel& panel = run.panel();
    blit(surface, view.width, 0, panel.draw(), panel.width(), panel.height());
    SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(window);
    if (asked) {
        run.tracePainted();
    }
}

} // namespace

std::string defaultLibraryPath() {
    return host::programFile("kerrow.so").string();
}

void runWindow(PlayRun& run) {
    const SdlVideo video;
    SDL_Window* window =
        SDL_CreateWindow("Kerrow", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                         run.clientWidth(), run.clientHeight(), SDL_WINDOW_SHOWN);
    if (window == nullptr) {
        throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
    }
    const SdlAudio audio(run);
    bool reported = false;
    bool running = true;
    auto nextFrame = std::chrono::steady_clock::now();
    while (running) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, 10) != 0) {
            do {
                switch (event.type) {
                case SDL_QUIT:
                    running = false;
                    break;
                case SDL_KEYDOWN:
                    running = event.key.keysym.sym != SDLK_ESCAPE;
                    break;
                case SDL_MOUSEBUTTONDOWN:
                    if (event.button.button == SDL_BUTTON_LEFT) {
                        // Moves beyond the window still reach the editor during a drag.
                        SDL_CaptureMouse(SDL_TRUE);
                        run.session().mouseDown(event.button.x, event.button.y);
                        run.traceMouse("down", event.button.x, event.button.y);
                    }
                    break;
                case SDL_MOUSEMOTION:
                    run.session().mouseMove(event.motion.x, event.motion.y);
                    run.traceMouse("move", event.motion.x, event.motion.y);
                    break;
                case SDL_MOUSEBUTTONUP:
                    if (event.button.button == SDL_BUTTON_LEFT) {
                        run.session().mouseUp(event.button.x, event.button.y);
                        SDL_CaptureMouse(SDL_FALSE);
                        run.traceMouse("up", event.button.x, event.button.y);
                    }
                    break;
                default:
                    break;
                }
            } while (running && SDL_PollEvent(&event) != 0);
        }
        running = run.tick() && running;
        const auto now = std::chrono::steady_clock::now();
        const bool asked = run.session().takeRedraw();
        if (asked || now >= nextFrame || !reported) {
            present(window, run, asked);
            nextFrame = now + kFramePeriod;
        }
        if (!reported) {
            int x = 0;
            int y = 0;
            SDL_GetWindowPosition(window, &x, &y);
            run.reportView(x, y);
            reported = true;
        }
    }
    SDL_DestroyWindow(window);
}

} // namespace kerrow::play
