// The plug-in's user interface: the library's editor in an X11 window inside the host's,
// served by our editor host. Every curve the editor writes goes to the plug-in through the
// curve ports; a port the host changes comes back as curve text on "shape", which the editor
// reads as it reads any change. Only lv2ui_descriptor leaves this file.

#include "host/core/editor_canvas.h"
#include "host/core/editor_host.h"
#include "host/core/module_library.h"
#include "host/lv2/bundled_library.h"
#include "host/lv2/chain_ports.h"
#include "host/lv2/curve_ports.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <lv2/core/lv2_util.h>
#include <lv2/ui/ui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kerrow::lv2 {

namespace {

// "shape" comes first in the module's pin list, for both halves.
constexpr int32_t kShapePin = 0;
// The view our hosts give the editor unless the window is resized; it draws at that scale.
constexpr int kViewWidth = 200;
constexpr int kViewHeight = 200;
// Where the input sits on the curve, in a colour the editor never paints.
constexpr uint32_t kDotColour = 0xFFA030;
constexpr int kDotRadius = 3;

// The host's dark grey under the editor's white lines, as `kerrow view` paints it.
constexpr uint32_t kBackground = 0x1E2126;

struct UiFeatures {
    Window parent = 0;
    const LV2UI_Resize* resize = nullptr;
};

// Every feature is optional (the turtle says so): without a parent the window is top-level.
UiFeatures findFeatures(const LV2_Feature* const* features) {
    void* parent = nullptr;
    void* resize = nullptr;
    lv2_features_query(features, LV2_UI__parent, &parent, false, LV2_UI__resize, &resize, false,
                       nullptr);
    return {static_cast<Window>(reinterpret_cast<uintptr_t>(parent)),
            static_cast<const LV2UI_Resize*>(resize)};
}

class EditorWindow {
public:
    EditorWindow(const char* bundlePath, const UiFeatures& features, LV2UI_Write_Function write,
                 LV2UI_Controller controller)
        : write_(write), controller_(controller), volts_(defaultVolts()),
          library_(loadBundledLibrary(bundlePath)) {
        // The curve is on "shape" before the editor exists, as a placed module's would be.
        editor_.setPinText(kShapePin, curveText(volts_));
        editor_.attach(static_cast<GuiPlugRecord*>(
            library_->makeModule(0, ModuleKind::Editor, &host::hostCallback, editor_.handle())));
        if (editor_.record() == nullptr) {
            throw std::runtime_error("no editor-side object");
        }
        editor_.pinChangeNotice = [this](int32_t pin) {
            if (pin == kShapePin) {
                sendCurve();
            }
        };
        editor_.initialise();
        editor_.setViewSize(ViewSize{kViewWidth, kViewHeight});
        openWindow(features);
    }

    ~EditorWindow() {
        if (display_ != nullptr) {
            XDestroyWindow(display_, window_);
            XFreeGC(display_, gc_);
            XCloseDisplay(display_);
        }
    }

    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    Window window() const { return window_; }

    // A curve port the host changed: the editor sees it as a new text on "shape". The input
    // level moves the dot.
    void portChanged(uint32_t port, float value) {
        if (port == chainPortIndex(ChainPortId::InLevel)) {
            if (!level_ || *level_ != value) {
                level_ = value;
                dotMoved_ = true;
            }
            return;
        }
        if (port < kFirstCurvePort || port >= kPortCount) {
            return;
        }
        const std::size_t i = port - kFirstCurvePort;
        const float kept = keepInRange(curvePorts()[i], value);
        if (kept != volts_[i]) {
            volts_[i] = kept;
            editor_.setPinText(kShapePin, curveText(volts_));
        }
    }

    // The window's events, then a paint if the editor asked for one.
    int idle() {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            handle(event);
        }
        if (editor_.redrawCount() != paintedAt_ || dotMoved_) {
            paint();
        }
        return 0;
    }

private:
    void openWindow(const UiFeatures& features) {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) {
            throw std::runtime_error("no X display");
        }
        const int screen = DefaultScreen(display_);
        if (DefaultDepth(display_, screen) != 24) {
            XCloseDisplay(display_);
            display_ = nullptr;
            throw std::runtime_error("the editor paints 24-bit colour only");
        }
        // The screen's own visual, whatever the parent's: the canvas's pixels are 0x00RRGGBB.
        XSetWindowAttributes attributes{};
        attributes.colormap = DefaultColormap(display_, screen);
        attributes.border_pixel = 0;
        attributes.background_pixel = kBackground;
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask |
                                PointerMotionMask | StructureNotifyMask;
        const Window parent = features.parent != 0 ? features.parent : RootWindow(display_, screen);
        window_ =
            XCreateWindow(display_, parent, 0, 0, kViewWidth, kViewHeight, 0, 24, InputOutput,
                          DefaultVisual(display_, screen),
                          CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &attributes);
        XStoreName(display_, window_, "Kerrow editor");
        gc_ = XCreateGC(display_, window_, 0, nullptr);
        XMapWindow(display_, window_);
        // The host embeds the window by its id on its own connection: it must exist by then.
        XSync(display_, False);
        if (features.resize != nullptr) {
            features.resize->ui_resize(features.resize->handle, kViewWidth, kViewHeight);
        }
    }

    void handle(const XEvent& event) {
        switch (event.type) {
        case Expose:
            if (event.xexpose.count == 0) {
                paint();
            }
            break;
        case ButtonPress:
            if (event.xbutton.button == Button1) {
                editor_.mouseDown(event.xbutton.x, event.xbutton.y);
            }
            break;
        case MotionNotify:
            editor_.mouseMove(event.xmotion.x, event.xmotion.y);
            break;
        case ButtonRelease:
            if (event.xbutton.button == Button1) {
                editor_.mouseUp(event.xbutton.x, event.xbutton.y);
            }
            break;
        case ConfigureNotify: {
            const ViewSize size{event.xconfigure.width, event.xconfigure.height};
            if (size.width != editor_.viewSize().width ||
                size.height != editor_.viewSize().height) {
                editor_.setViewSize(size);
                paint();
            }
            break;
        }
        default:
            break;
        }
    }

    void paint() {
        paintedAt_ = editor_.redrawCount();
        const ViewSize size = editor_.viewSize();
        if (size.width < 1 || size.height < 1) {
            return;
        }
        const host::Canvas canvas(size.width, size.height, kBackground);
        editor_.paint(canvas);
        std::vector<uint32_t> pixels = canvas.pixels();
        dotMoved_ = false;
        if (level_) {
            drawDot(pixels, size, *level_);
        }
        XImage* image =
            XCreateImage(display_, DefaultVisual(display_, DefaultScreen(display_)), 24, ZPixmap, 0,
                         reinterpret_cast<char*>(pixels.data()), static_cast<unsigned>(size.width),
                         static_cast<unsigned>(size.height), 32, 0);
        if (image == nullptr) {
            return;
        }
        XPutImage(display_, window_, gc_, image, 0, 0, 0, 0, static_cast<unsigned>(size.width),
                  static_cast<unsigned>(size.height));
        image->data = nullptr; // the pixels are ours
        XDestroyImage(image);
        XFlush(display_);
    }

    // Where the input sits on the curve: the curve's value at the input level, on the first
    // stretch between two points that holds it, as the editor draws the points.
    void drawDot(std::vector<uint32_t>& pixels, ViewSize size, float level) const {
        std::array<float, 11> x{};
        std::array<float, 11> y{};
        x[0] = -5.0f;
        x[10] = 5.0f;
        for (std::size_t i = 0; i < kCurvePortCount; ++i) {
            const CurvePort& port = curvePorts()[i];
            (port.isX ? x : y)[static_cast<std::size_t>(port.point)] = volts_[i];
        }
        const float in = std::clamp(level, -5.0f, 5.0f);
        float out = in <= x[0] ? y[0] : y[10];
        for (std::size_t i = 0; i + 1 < x.size(); ++i) {
            if (x[i] <= in && in <= x[i + 1] && x[i] < x[i + 1]) {
                out = y[i] + (y[i + 1] - y[i]) * (in - x[i]) / (x[i + 1] - x[i]);
                break;
            }
        }
        const int cx = static_cast<int>(std::lround((in + 5.0f) / 10.0f * (size.width - 1)));
        const int cy = static_cast<int>(std::lround((5.0f - out) / 10.0f * (size.height - 1)));
        for (int dy = -kDotRadius; dy <= kDotRadius; ++dy) {
            for (int dx = -kDotRadius; dx <= kDotRadius; ++dx) {
                const int px = cx + dx;
                const int py = cy + dy;
                if (dx * dx + dy * dy <= kDotRadius * kDotRadius && px >= 0 && py >= 0 &&
                    px < size.width && py < size.height) {
                    pixels[static_cast<std::size_t>(py * size.width + px)] = kDotColour;
                }
            }
        }
    }

    // The editor wrote "shape": every coordinate that changed goes to its port.
    void sendCurve() {
        const CurveVolts now = curveVolts(editor_.pinText(kShapePin));
        for (std::size_t i = 0; i < kCurvePortCount; ++i) {
            if (now[i] != volts_[i]) {
                volts_[i] = now[i];
                write_(controller_, curvePorts()[i].index, sizeof(float), 0, &volts_[i]);
            }
        }
    }

    LV2UI_Write_Function write_;
    LV2UI_Controller controller_;
    CurveVolts volts_; // what the host holds on the curve ports, as far as we know
    std::unique_ptr<host::ModuleLibrary> library_;
    host::EditorHost editor_; // after the library: closed before it is unloaded
    Display* display_ = nullptr;
    Window window_ = 0;
    GC gc_ = nullptr;
    size_t paintedAt_ = static_cast<size_t>(-1);
    std::optional<float> level_; // the input level in volts, once the host has told it
    bool dotMoved_ = false;
};

EditorWindow* editorWindow(LV2UI_Handle handle) {
    return static_cast<EditorWindow*>(handle);
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char* bundlePath,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
    try {
        auto* window = new EditorWindow(bundlePath, findFeatures(features), write, controller);
        *widget = reinterpret_cast<LV2UI_Widget>(static_cast<uintptr_t>(window->window()));
        return window;
    } catch (const std::exception&) {
        return nullptr;
    }
}

const LV2UI_Idle_Interface kIdle{[](LV2UI_Handle handle) { return editorWindow(handle)->idle(); }};

const LV2UI_Descriptor kDescriptor{
    kUiUri, instantiate, [](LV2UI_Handle handle) { delete editorWindow(handle); },
    [](LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
        if (format == 0 && size == sizeof(float)) {
            float value = 0.0f;
            std::memcpy(&value, buffer, sizeof value);
            editorWindow(handle)->portChanged(port, value);
        }
    },
    [](const char* uri) -> const void* {
        return std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &kIdle : nullptr;
    }};

} // namespace

} // namespace kerrow::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index == 0 ? &kerrow::lv2::kDescriptor : nullptr;
}
