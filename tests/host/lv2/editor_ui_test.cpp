// The plug-in's editor window, loaded as a host loads it into a parent window of a virtual
// display: what it shows against the editor painted by our host core, a port the host moves,
// and a drag delivered as X events becoming port writes.

#include "host/core/editor_canvas.h"
#include "host/core/editor_host.h"
#include "host/core/module_library.h"
#include "host/lv2/chain_ports.h"
#include "host/lv2/curve_ports.h"

// GoogleTest before Xlib, whose macros (None, Bool) would clash with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <lv2/ui/ui.h>

#include <dlfcn.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace kerrow::lv2_test {
namespace {

constexpr uint32_t kBackground = 0x1E2126;
constexpr int kView = 200;

// The editor with this curve, painted by our host core into a canvas of the view's size.
std::vector<uint32_t> paintedByOurHost(const std::string& text) {
    std::string error;
    auto library = host::ModuleLibrary::load(KERROW_LIBRARY_PATH, error);
    host::EditorHost editor;
    editor.setPinText(0, text);
    editor.attach(static_cast<GuiPlugRecord*>(
        library->makeModule(0, ModuleKind::Editor, &host::hostCallback, editor.handle())));
    editor.initialise();
    editor.setViewSize({kView, kView});
    const host::Canvas canvas(kView, kView, kBackground);
    editor.paint(canvas);
    return canvas.pixels();
}

class EditorWindow : public testing::Test {
protected:
    void SetUp() override {
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "the test needs a display";
        parent_ =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 300, 300, 0, 0, 0);
        XMapWindow(display_, parent_);
        XSync(display_, False);
        library_ = dlopen(KERROW_LV2_UI_BINARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        auto entry =
            reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library_, "lv2ui_descriptor"));
        descriptor_ = entry(0);
        LV2_Feature parent{LV2_UI__parent, reinterpret_cast<void*>(parent_)};
        const LV2_Feature* features[] = {&parent, nullptr};
        LV2UI_Widget widget = nullptr;
        ui_ = descriptor_->instantiate(descriptor_, lv2::kPluginUri, KERROW_LV2_BUNDLE, &write,
                                       this, &widget, features);
        ASSERT_NE(ui_, nullptr);
        window_ = static_cast<Window>(reinterpret_cast<uintptr_t>(widget));
        idle_ = static_cast<const LV2UI_Idle_Interface*>(
            descriptor_->extension_data(LV2_UI__idleInterface));
        ASSERT_NE(idle_, nullptr);
    }

    void TearDown() override {
        if (ui_ != nullptr) {
            descriptor_->cleanup(ui_);
        }
        if (library_ != nullptr) {
            dlclose(library_);
        }
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }

    static void write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format,
                      const void* buffer) {
        ASSERT_EQ(format, 0u);
        ASSERT_EQ(size, sizeof(float));
        static_cast<EditorWindow*>(controller)
            ->writes_.emplace_back(port, *static_cast<const float*>(buffer));
    }

    std::vector<uint32_t> shown() {
        XImage* image = XGetImage(display_, window_, 0, 0, kView, kView, AllPlanes, ZPixmap);
        std::vector<uint32_t> pixels;
        for (int y = 0; y < kView; ++y) {
            for (int x = 0; x < kView; ++x) {
                pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
            }
        }
        XDestroyImage(image);
        return pixels;
    }

    // Lets the window handle what the server sent it until it shows `expected`; the events
    // travel on the window's own connection, so they may take a moment to arrive.
    bool showsInTime(const std::vector<uint32_t>& expected) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            XSync(display_, False);
            idle_->idle(ui_);
            if (shown() == expected) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    void portEvent(uint32_t port, float value) {
        descriptor_->port_event(ui_, port, sizeof value, 0, &value);
    }

    // Delivered to the window as the server would deliver the pointer's events to it.
    void sendMouse(int type, int x, int y) {
        XEvent event{};
        XButtonEvent& button = event.xbutton; // MotionNotify's fields up to `state` match
        button.type = type;
        button.send_event = True;
        button.display = display_;
        button.window = window_;
        button.root = DefaultRootWindow(display_);
        button.x = x;
        button.y = y;
        button.same_screen = True;
        if (type == MotionNotify) {
            event.xmotion.state = Button1Mask;
        } else {
            button.button = Button1;
        }
        XSendEvent(display_, window_, False, NoEventMask, &event);
    }

    Display* display_ = nullptr;
    Window parent_ = 0;
    Window window_ = 0;
    void* library_ = nullptr;
    const LV2UI_Descriptor* descriptor_ = nullptr;
    LV2UI_Handle ui_ = nullptr;
    const LV2UI_Idle_Interface* idle_ = nullptr;
    std::vector<std::pair<uint32_t, float>> writes_;
};

uint32_t portOf(const char* symbol) {
    for (const lv2::CurvePort& port : lv2::curvePorts()) {
        if (port.symbol() == symbol) {
            return port.index;
        }
    }
    return 0;
}

TEST_F(EditorWindow, ShowsTheEditorAsOurHostPaintsItAndFollowsTheHostsPorts) {
    lv2::CurveVolts volts = lv2::defaultVolts();
    EXPECT_TRUE(showsInTime(paintedByOurHost(lv2::curveText(volts))));

    portEvent(portOf("y5"), 2.0f);
    portEvent(portOf("x3"), -2.6f);
    volts[portOf("y5") - lv2::kFirstCurvePort] = 2.0f;
    volts[portOf("x3") - lv2::kFirstCurvePort] = -2.6f;
    EXPECT_TRUE(showsInTime(paintedByOurHost(lv2::curveText(volts))));
    EXPECT_TRUE(writes_.empty()) << "the host's own change went back to it";
}

// The input level the host relays from the plug-in puts a dot where the input sits on the
// curve: a held 0 V on point 5 moved to +2 V, then 3 V on the straight stretch above it.
TEST_F(EditorWindow, ShowsWhereTheInputSitsOnTheCurve) {
    constexpr uint32_t kDot = 0xFFA030;
    lv2::CurveVolts volts = lv2::defaultVolts();
    volts[portOf("y5") - lv2::kFirstCurvePort] = 2.0f;
    portEvent(portOf("y5"), 2.0f);
    const std::vector<uint32_t> editor = paintedByOurHost(lv2::curveText(volts));
    ASSERT_TRUE(showsInTime(editor));
    struct Held {
        float volts;
        int x, y; // where the dot's centre belongs in the 200 x 200 view
    };
    for (const Held held : {Held{0.0f, 100, 60}, Held{3.0f, 159, 40}}) {
        portEvent(lv2::chainPortIndex(lv2::ChainPortId::InLevel), held.volts);
        std::vector<uint32_t> expected = editor;
        for (int dy = -3; dy <= 3; ++dy) {
            for (int dx = -3; dx <= 3; ++dx) {
                if (dx * dx + dy * dy <= 9) {
                    expected[static_cast<std::size_t>((held.y + dy) * kView + held.x + dx)] = kDot;
                }
            }
        }
        EXPECT_TRUE(showsInTime(expected)) << held.volts << " V";
    }
}

TEST_F(EditorWindow, ADragWritesTheMovedPointsPortOnly) {
    ASSERT_TRUE(showsInTime(paintedByOurHost(defaultCurveText)));
    // The middle point at the view's centre, dragged 20 pixels down: 10 units, -1 V.
    sendMouse(ButtonPress, 100, 100);
    sendMouse(MotionNotify, 100, 110);
    sendMouse(MotionNotify, 100, 120);
    sendMouse(ButtonRelease, 100, 120);
    lv2::CurveVolts volts = lv2::defaultVolts();
    volts[portOf("y5") - lv2::kFirstCurvePort] = -1.0f;
    EXPECT_TRUE(showsInTime(paintedByOurHost(lv2::curveText(volts))));
    ASSERT_FALSE(writes_.empty());
    for (const auto& [port, value] : writes_) {
        EXPECT_EQ(port, portOf("y5"));
    }
    EXPECT_FLOAT_EQ(writes_.back().second, -1.0f);
}

} // namespace
} // namespace kerrow::lv2_test
