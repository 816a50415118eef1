// One placed module, both halves made through the loaded library file, driven by the
// fuzzer's bytes: the host's own changes of the pins and the input's stream state, the
// editor's view size, mouse and paint, and processing. The shared table keeps its guards
// and its guard entry after every step.

#include "host/core/editor_canvas.h"
#include "host/core/session.h"
#include "shaper/transfer_table.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using kerrow::PinStatus;
using Delivery = kerrow::host::EditorHost::NoticeDelivery;

// Loaded on the first input and shared by every later one, so the cost of loading is paid once per
// process. A failed load aborts, since no input could be tested without the library.
const kerrow::host::ModuleLibrary& library() {
    static const std::unique_ptr<kerrow::host::ModuleLibrary> loaded = [] {
        std::string error;
        auto file = kerrow::host::ModuleLibrary::load(KERROW_LIBRARY_PATH, error);
        if (file == nullptr) {
            std::abort();
        }
        return file;
    }();
    return *loaded;
}

void expectTableIntact(kerrow::host::SharedTables& tables) {
    char name[kerrow::kTableNameSize];
    kerrow::formatTableName(name, 0);
    kerrow::host::SharedTable* table = tables.find(name);
    // The table may not have been created yet, and then there is nothing to check.
    if (table == nullptr) {
        return;
    }
    uint32_t guardEntry = 0;
    // Compared as bits, not as a float: -0.0f equals 0 as a value, but its bits 0x80000000 would
    // be caught here.
    std::memcpy(&guardEntry, table->entries() + kerrow::kTableGuardEntry, sizeof guardEntry);
    if (!table->guardsIntact() || guardEntry != 0) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider bytes(data, size);
    // Declared before the session, so it is destroyed after it and outlives the modules that use
    // its tables.
    kerrow::host::SharedTables tables;
    kerrow::host::Session::Options options;
    // The options take their bytes first, and each step then takes its own. Changing the order or
    // the ranges gives saved inputs a different meaning.
    options.delivery = bytes.ConsumeBool() ? Delivery::InsideRequest : Delivery::AfterRequest;
    options.reportEveryWrite = bytes.ConsumeBool();
    options.blockSize = bytes.ConsumeIntegralInRange<int32_t>(1, 2048);
    kerrow::host::Session session(library(), tables, options);
    const int32_t shape = session.pinIndex("shape");
    const int32_t reset = session.pinIndex("Reset");
    kerrow::host::EditorHost& editor = session.editor();

    // Stops when the bytes run out, or after 200 steps so that one long input stays bounded.
    for (int step = 0; step < 200 && bytes.remaining_bytes() > 0; ++step) {
        switch (bytes.ConsumeIntegralInRange(0, 9)) {
        case 0:
            session.setInputStatus(bytes.PickValueInArray(
                {PinStatus::Stopped, PinStatus::OneOff, PinStatus::Streaming}));
            break;
        case 1:
            session.setPinText(shape, bytes.ConsumeRandomLengthString(300));
            break;
        case 2:
            // Reset held high with a host that reports every write feeds back without end.
            if (!options.reportEveryWrite) {
                session.setPinValue(reset, bytes.ConsumeIntegral<int32_t>());
            }
            break;
        case 3:
            editor.setViewSize(
                {bytes.ConsumeIntegral<int32_t>(), bytes.ConsumeIntegral<int32_t>()});
            break;
        case 4:
            editor.mouseDown(bytes.ConsumeIntegral<int32_t>(), bytes.ConsumeIntegral<int32_t>());
            break;
        case 5:
        // Two of the ten numbers lead to a move, making drags between a press and a release more
        // likely.
        case 6:
            editor.mouseMove(bytes.ConsumeIntegral<int32_t>(), bytes.ConsumeIntegral<int32_t>());
            break;
        case 7:
            editor.mouseUp(bytes.ConsumeIntegral<int32_t>(), bytes.ConsumeIntegral<int32_t>());
            break;
        case 8: {
            // Both sides are at least 1, so the canvas is never empty, and at most 64, which keeps
            // painting cheap.
            const kerrow::host::Canvas canvas(bytes.ConsumeIntegralInRange(1, 64),
                                              bytes.ConsumeIntegralInRange(1, 64));
            editor.paint(canvas);
            break;
        }
        // Reached by 9 alone. The sample count is drawn apart from the block size, so it may be
        // zero, shorter than a block or longer.
        default: {
            std::vector<float> samples(bytes.ConsumeIntegralInRange<size_t>(0, 600));
            for (float& s : samples) {
                s = bytes.ConsumeFloatingPoint<float>();
            }
            // The same vector serves as both arguments, so the call works on a single buffer.
            session.process(samples, samples);
            break;
        }
        }
        // Checked after each step, so a failure points to the step that caused it.
        expectTableIntact(tables);
    }
    return 0;
}
