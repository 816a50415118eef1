// How long a drag takes to be heard: from the real pointer's move, sent through XTest, to the
// moment the first output sample shaped through the new curve has been rendered, over 100
// drags of the middle point in kerrow play. A measurement, not a test: run it on a quiet
// machine, build/native/tests/host/play/play_latency_bench.

#include "tests/host/play/window_driver.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

int main() {
    using namespace kerrow::play_test;
    constexpr int kDrags = 100;
    try {
        VirtualDisplay display;
        const std::filesystem::path directory = std::filesystem::temp_directory_path();
        WindowProgram program({KERROW_PROGRAM, "play", "--trace", "-q", "--size", "100x100"},
                              {"DISPLAY=" + display.name()}, directory);
        int32_t vx = 0, vy = 0, vw = 0, vh = 0;
        const std::string place = program.waitForLine("view at ");
        std::sscanf(place.c_str(), "view at %d,%d size %dx%d", &vx, &vy, &vw, &vh);
        std::vector<double> microseconds;
        int32_t y = 50;
        display.movePointer(vx + 51, vy + y);
        program.waitForLine("mouse move");
        display.movePointer(vx + 50, vy + y);
        program.waitForLine("mouse move 50," + std::to_string(y));
        // Each drag starts where the last one left the point and the pointer.
        for (int drag = 0; drag < kDrags; ++drag) {
            display.pressButton();
            program.waitForLine("mouse down");
            y += drag % 2 == 0 ? -5 : 5;
            const auto sent = std::chrono::steady_clock::now().time_since_epoch();
            display.movePointer(vx + 50, vy + y);
            const std::string heard = program.waitForLine("heard ");
            const long long heardNs = std::stoll(heard.substr(heard.find(" at ") + 4));
            microseconds.push_back(
                (heardNs - std::chrono::duration_cast<std::chrono::nanoseconds>(sent).count()) /
                1000.0);
            display.releaseButton();
            program.waitForLine("mouse up");
        }
        display.pressKey("Escape");
        program.waitForExit();
        std::sort(microseconds.begin(), microseconds.end());
        std::printf("move to first changed sample over %d drags: median %.0f us, 90%% %.0f us, "
                    "worst %.0f us, best %.0f us\n",
                    kDrags, microseconds[kDrags / 2], microseconds[kDrags * 9 / 10],
                    microseconds.back(), microseconds.front());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "play_latency_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
