// kerrow-play.exe: kerrow.dll's editor in a real Win32 window, painted with the system's GDI
// on BeginPaint's device context, the mouse handed on as the window gets it, and the shaped
// sound through waveOut.

#include "host/core/editor_canvas.h"
#include "host/core/program_files.h"
#include "host/play/play_window.h"
#include "host/program/program_error.h"

#include <windows.h>
#include <windowsx.h>
// After <windows.h>: the lean setting leaves the sound API out of it.
#include <mmreg.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kerrow::play {

namespace {

constexpr UINT_PTR kFrameTimer = 1;
constexpr UINT kFrameMilliseconds = 30;
// A deep queue: a shallow one underruns whenever the window thread is busy.
constexpr size_t kQueuedBlocks = 8;

// Pixels hold red in the high byte of the three and COLORREF holds it in the low one, so 0x15171B
// becomes 0x1B1715.
COLORREF colourOf(uint32_t pixel) {
    return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

// Plays the session through blocks that circulate between the device and a thread of its own.
// Eight blocks of 256 samples make 2048 queued samples, about 43 ms at 48 kHz. When the device
// does not open, no thread starts and the run keeps time instead.
class WaveOut {
public:
    explicit WaveOut(PlayRun& run) : session_(run.session()) {
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
        format.nChannels = 1;
        format.nSamplesPerSec = static_cast<DWORD>(run.sampleRate());
        format.wBitsPerSample = 32;
        format.nBlockAlign = 4;
        format.nAvgBytesPerSec = format.nSamplesPerSec * 4;
        // Resets itself after each wait and starts unsignalled; the device sets it whenever it
        // finishes a block.
        ready_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        const MMRESULT opened = waveOutOpen(&device_, WAVE_MAPPER, &format,
                                            reinterpret_cast<DWORD_PTR>(ready_), 0, CALLBACK_EVENT);
        if (opened != MMSYSERR_NOERROR) {
            // Null tells the destructor that there is no thread to join and no header to give
            // back.
            device_ = nullptr;
            // Filled beforehand so that there are still words to report if the lookup of the
            // error's text fails.
            char reason[256] = "waveOut error";
            waveOutGetErrorTextA(opened, reason, sizeof reason);
            run.playWithoutDevice(reason);
            return;
        }
        samples_.assign(kQueuedBlocks * static_cast<size_t>(kAudioBlock), 0.0f);
        headers_.resize(kQueuedBlocks);
        for (size_t i = 0; i < kQueuedBlocks; ++i) {
            WAVEHDR& header = headers_[i];
            header.lpData = reinterpret_cast<LPSTR>(samples_.data() + i * kAudioBlock);
            header.dwBufferLength = kAudioBlock * sizeof(float);
            waveOutPrepareHeader(device_, &header, sizeof header);
            // Marked as done so that the thread's first pass finds every block free and fills the
            // whole queue. The flag is added with an OR because preparing the header has set flags
            // that must stay.
            header.dwFlags |= WHDR_DONE;
        }
        // Started last, because feed uses the device, the samples and the headers at once.
        thread_ = std::thread([this] { feed(); });
    }

    ~WaveOut() {
        if (device_ != nullptr) {
            // The order matters: the flag and the event end feed without waiting out its timeout,
            // and the join makes sure nothing more is queued. The reset then hands back blocks
            // still playing, which could not be unprepared otherwise, and only then can the device
            // close.
            stop_ = true;
            SetEvent(ready_);
            thread_.join();
            waveOutReset(device_);
            for (WAVEHDR& header : headers_) {
                waveOutUnprepareHeader(device_, &header, sizeof header);
            }
            waveOutClose(device_);
        }
        CloseHandle(ready_);
    }
    WaveOut(const WaveOut&) = delete;
    WaveOut& operator=(const WaveOut&) = delete;

private:
    // The audio thread: every block the device is done with is filled again and queued.
    void feed() {
        while (!stop_.load(std::memory_order_relaxed)) {
            for (WAVEHDR& header : headers_) {
                // Blocks are rendered at the moment they are queued, so the scan may take them in
                // any order and the sound still runs on. The flag is cleared before the write,
                // which leaves it to the device to set it again.
                if ((header.dwFlags & WHDR_DONE) != 0) {
                    header.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
                    session_.render({reinterpret_cast<float*>(header.lpData),
                                     static_cast<size_t>(kAudioBlock)});
                    waveOutWrite(device_, &header, sizeof header);
                }
            }
            // Several blocks finishing together may leave just one signal, which is why each wake
            // looks at all headers. The timeout of 100 ms bounds the wait if no signal comes.
            WaitForSingleObject(ready_, 100);
        }
    }

    PlaySession& session_;
    HWAVEOUT device_ = nullptr;
    HANDLE ready_ = nullptr;
    std::vector<float> samples_;
    std::vector<WAVEHDR> headers_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Window {
    PlayRun& run;
    RECT viewRect{};
    RECT panelRect{};
    bool reported = false;
};

void paintWindow(HWND hwnd, Window& window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    // Taken before the editor paints, so that a redraw it asks for while painting is kept for the
    // next paint. Paints that Windows or the timer caused leave this false and are not traced.
    const bool asked = window.run.session().takeRedraw();
    RECT client;
    GetClientRect(hwnd, &client);
    HBRUSH panelBrush = CreateSolidBrush(RGB(0x15, 0x17, 0x1B));
    // Covers the whole client area, including what lies below the shorter of view and panel.
    // BeginPaint clips to the invalid region, so a paint for the panel alone leaves the view's
    // pixels as they are.
    FillRect(dc, &client, panelBrush);
    DeleteObject(panelBrush);
    // The host's view first, then the editor on it: it draws no background of its own.
    HBRUSH viewBrush = CreateSolidBrush(colourOf(host::kViewBackground));
    FillRect(dc, &window.viewRect, viewBrush);
    DeleteObject(viewBrush);
    window.run.session().paint(reinterpret_cast<intptr_t>(dc));

    SidePanel& panel = window.run.panel();
    const std::vector<uint32_t>& pixels = panel.draw();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = panel.width();
    // A negative height marks the rows as running from top to bottom; a positive one would show
    // the panel upside down.
    info.bmiHeader.biHeight = -panel.height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, window.panelRect.left, 0, static_cast<DWORD>(panel.width()),
                      static_cast<DWORD>(panel.height()), 0, 0, 0,
                      static_cast<UINT>(panel.height()), pixels.data(), &info, DIB_RGB_COLORS);
    EndPaint(hwnd, &paint);
    // GDI may hold drawing calls back in a batch; flushing sends them out before the paint is
    // traced.
    GdiFlush();
    if (asked) {
        window.run.tracePainted();
    }
}

void afterMouse(HWND hwnd, Window& window, const char* what, LPARAM position) {
    window.run.traceMouse(what, GET_X_LPARAM(position), GET_Y_LPARAM(position));
    // The view is repainted after each mouse message, whether or not the editor asked for it.
    // Invalidations that pile up before the next WM_PAINT are merged into one paint.
    InvalidateRect(hwnd, &window.viewRect, FALSE);
}

LRESULT CALLBACK windowProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // CreateWindowExA passes the Window pointer in this message, and it is stored for all later
    // ones. Messages that come earlier find null below and get the default handling, as does this
    // one after the store.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* window = reinterpret_cast<Window*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (window == nullptr) {
        return DefWindowProcA(hwnd, message, wparam, lparam);
    }
    PlaySession& session = window->run.session();
    switch (message) {
    case WM_PAINT:
        paintWindow(hwnd, *window);
        return 0;
    case WM_ERASEBKGND:
        // Claims the background is erased: paintWindow fills everything itself, and an erase
        // before it would flicker.
        return 1;
    case WM_LBUTTONDOWN:
        // Moves beyond the window still reach the editor during a drag.
        SetCapture(hwnd);
        session.mouseDown(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        afterMouse(hwnd, *window, "down", lparam);
        return 0;
    case WM_MOUSEMOVE:
        // These macros keep the sign, which a captured drag needs: a point 5 pixels left of the
        // window arrives as -5, not 65531.
        session.mouseMove(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        afterMouse(hwnd, *window, "move", lparam);
        return 0;
    case WM_LBUTTONUP:
        session.mouseUp(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        ReleaseCapture();
        afterMouse(hwnd, *window, "up", lparam);
        return 0;
    case WM_TIMER:
        if (!window->run.tick()) {
            PostQuitMessage(0);
        }
        // Only the panel is refreshed on the timer, for its levels.
        InvalidateRect(hwnd, &window->panelRect, FALSE);
        return 0;
    case WM_KEYDOWN:
        if (wparam == VK_ESCAPE) {
            PostQuitMessage(0);
        }
        return 0;
    case WM_CLOSE:
        // Ended without destroying the window: the process's end takes it down at once.
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wparam, lparam);
    }
}

// Why no window could be made, in words a user can act on. Under Wine the usual cause is a
// display Wine's server never had: the server outlives its programs, and one started with
// no DISPLAY serves every later program without one.
std::string noWindowReason() {
    // Read first, since the calls below may overwrite the thread's last error.
    const DWORD error = GetLastError();
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    // Wine's ntdll exports this function and the one in Windows does not.
    if (ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr) {
        return "cannot open a window: Wine has no display (set DISPLAY; if it is set, Wine's "
               "server was started without one: end it with wineserver -k and start again)";
    }
    char text[256] = "";
    // Inserts are ignored because no arguments are passed for them. If the lookup fails, text
    // stays empty and the error's number is given instead.
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                   text, sizeof text, nullptr);
    std::string reason = text;
    // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
    // is denied", which fits the one-line report.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == '.' || reason.back() == ' ')) {
        reason.pop_back();
    }
    return "cannot open a window: " + (reason.empty() ? "error " + std::to_string(error) : reason);
}

} // namespace

std::string defaultLibraryPath() {
    return host::programFile("kerrow.dll").string();
}

void runWindow(PlayRun& run) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.lpszClassName = "KerrowPlay";
    RegisterClassA(&windowClass);

    const ViewSize view = run.view();
    Window window{run};
    window.viewRect = {0, 0, view.width, view.height};
    window.panelRect = {view.width, 0, run.clientWidth(), run.panel().height()};
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT frame{0, 0, run.clientWidth(), run.clientHeight()};
    // Grows the wanted client area by caption and borders. Left and top can turn negative, so the
    // window's size is taken as differences.
    AdjustWindowRect(&frame, style, FALSE);
    HWND hwnd = CreateWindowExA(0, windowClass.lpszClassName, "Kerrow", style, CW_USEDEFAULT,
                                CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                                nullptr, nullptr, instance, &window);
    if (hwnd == nullptr) {
        throw std::runtime_error(noWindowReason());
    }
    ShowWindow(hwnd, SW_SHOW);
    // Escape must reach the window even where no window manager gives it the focus.
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    // Paints at once instead of waiting for the message loop, so the window has its content before
    // the sound starts.
    UpdateWindow(hwnd);
    // Declared after window, so it is destroyed first: the audio thread is joined before runWindow
    // returns to the run's owner.
    const WaveOut sound(run);
    SetTimer(hwnd, kFrameTimer, kFrameMilliseconds, nullptr);
    // Where the client area really is: a window manager may have moved it.
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    run.reportView(origin.x, origin.y);

    MSG message;
    // Zero means WM_QUIT and -1 an error; both end the loop.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    KillTimer(hwnd, kFrameTimer);
}

} // namespace kerrow::play

// Answers 0 after a normal end or --help, 2 for a command line that does not parse and 1 when
// playing fails.
int main(int argc, char** argv) {
    using namespace kerrow::play;
    CLI::App command{"Play the wave shaper live: drag the curve's points in the editor's window "
                     "and hear the test signal shaped at once; Escape or closing the window "
                     "ends it",
                     "kerrow-play"};
    PlayOptions options;
    options.addTo(command, defaultLibraryPath());
    try {
        command.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 reports --help as an exception too, told apart from real errors by its exit code
        // of 0.
        if (error.get_exit_code() == 0) {
            return command.exit(error); // --help
        }
        std::fprintf(stderr, "kerrow play: %s\n", error.what());
        return 2;
    }
    try {
        play(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kerrow play: %s\n", error.what());
        return 1;
    }
    return 0;
}
