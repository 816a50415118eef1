// Group "lifecycle": both halves opened and closed many times, interleaved across objects,
// with and without a host callback.

#include "host/validator/checks/all_checks.h"
#include "host/validator/probes/curve_texts.h"
#include "host/validator/probes/probe_module.h"
#include "host/validator/probes/processing_probe.h"
#include "host/validator/watches/drawing_probe.h"
#include "host/validator/watches/heap_in_use.h"

#include <memory>

namespace kerrow::validator {

namespace {

void audioCycles(CheckContext& context) {
    // The hosts are given a pointer to these tables. Declared before the list of hosts, the tables
    // are destroyed after it, so they outlive each object that uses them, also on an early return.
    host::SharedTables tables;
    std::vector<std::unique_ptr<ProbeAudioHost>> alive;
    for (int step = 0; step < context.times(600); ++step) {
        // An empty list must make an object, and a list of 12 must not. In between it is an even
        // chance, so the number alive keeps rising and falling.
        if (alive.empty() || (alive.size() < 12 && context.rng.chance(0.5))) {
            ProbeAudioHost::Behaviour behaviour;
            behaviour.callback = context.rng.chance(0.7);
            // There are at most four handles for up to 12 objects, so as soon as five are alive
            // two of them have the same one.
            behaviour.handle = context.rng.range(0, 3); // some share a table
            auto host = std::make_unique<ProbeAudioHost>(context.library, behaviour, &tables);
            if (!host->made()) {
                context.fail("makeModule made no audio-side object");
                return;
            }
            host->start(context.rng.range(1, 4096));
            if (host->inPin() < 0 || host->outPin() < 0) {
                context.fail("the audio side describes no audio input and output");
                return;
            }
            alive.push_back(std::move(host));
            continue;
        }
        const size_t at = context.rng.below(static_cast<uint32_t>(alive.size()));
        ProbeAudioHost& host = *alive[at];
        // The text is built before the switch because closing an object changes both the size and
        // the positions. The number is a place in the list and not an identity: after object 0 is
        // closed, the former object 1 is called 0.
        const std::string where = "object " + std::to_string(at) + " of " +
                                  std::to_string(alive.size()) + ", step " + std::to_string(step);
        switch (context.rng.below(4)) {
        case 0:
            // After this the reference taken above is dangling, so nothing behind the switch may
            // use it.
            alive.erase(alive.begin() + static_cast<std::ptrdiff_t>(at)); // closes it
            break;
        case 1:
            if (host.shapePin() >= 0) {
                host.setText(host.shapePin(), soundCurveText(context.rng));
            }
            break;
        case 2:
            host.setPinStream(host.inPin(),
                              context.rng.chance(0.5) ? PinStatus::Streaming : PinStatus::Stopped);
            break;
        default:
            // The verification runs while other objects, some with the same handle, have been
            // given texts of their own, so it also shows whether one object disturbs another.
            callAndVerify(context, host, randomPlan(context.rng, 512), where);
            break;
        }
        if (context.failed()) {
            return;
        }
    }
}

// Nothing is compared here beyond the objects being made. What is tested is that editors survive
// being opened, used and closed in a random order.
void editorCycles(CheckContext& context) {
    std::vector<std::unique_ptr<ProbeEditorHost>> alive;
    for (int step = 0; step < context.times(600); ++step) {
        if (alive.empty() || (alive.size() < 12 && context.rng.chance(0.5))) {
            auto editor =
                std::make_unique<ProbeEditorHost>(context.library, context.rng.chance(0.7));
            if (!editor->made()) {
                context.fail("makeModule made no editor-side object");
                return;
            }
            editor->setViewSize(ViewSize{100, 100});
            // Both values of the argument are drawn, so editors opened either way live side by
            // side.
            editor->initialise(context.rng.chance(0.5));
            alive.push_back(std::move(editor));
            continue;
        }
        const size_t at = context.rng.below(static_cast<uint32_t>(alive.size()));
        host::EditorHost& editor = *alive[at];
        switch (context.rng.below(4)) {
        case 0:
            alive.erase(alive.begin() + static_cast<std::ptrdiff_t>(at)); // closes it
            break;
        case 1:
            // No audio half is there to name the pins, so the text simply goes to pin 0.
            editor.setPinText(0, soundCurveText(context.rng));
            break;
        case 2:
            // There is no release here; that is a draw of its own. An editor may therefore be
            // closed, or given a new text, in the middle of a drag.
            editor.mouseDown(context.rng.range(0, 100), context.rng.range(0, 100));
            editor.mouseMove(context.rng.range(0, 100), context.rng.range(0, 100));
            break;
        default:
            editor.mouseUp(0, 0);
            break;
        }
    }
}

// Both halves of many modules at once, made and closed in any order.
void interleaved(CheckContext& context) {
    host::SharedTables tables;
    std::vector<std::unique_ptr<ProbeModule>> alive;
    for (int step = 0; step < context.times(200); ++step) {
        if (alive.empty() || (alive.size() < 8 && context.rng.chance(0.5))) {
            ProbeModule::Options options;
            // Each module draws its own delivery, handle and block size, so modules with different
            // settings are alive at the same time.
            options.delivery = context.rng.chance(0.5)
                                   ? host::EditorHost::NoticeDelivery::InsideRequest
                                   : host::EditorHost::NoticeDelivery::AfterRequest;
            options.audio.handle = context.rng.range(0, 100);
            options.blockSize = context.rng.range(1, 2048);
            auto module = std::make_unique<ProbeModule>(context.library, options);
            if (!module->ready()) {
                context.fail("a module could not be placed: its halves or pins are missing");
                return;
            }
            alive.push_back(std::move(module));
            continue;
        }
        const size_t at = context.rng.below(static_cast<uint32_t>(alive.size()));
        ProbeModule& module = *alive[at];
        // About three steps in ten that reach an existing module close it, and the rest drag and
        // process it. The step ends right after closing because the reference to the module is no
        // longer valid.
        if (context.rng.chance(0.3)) {
            alive.erase(alive.begin() + static_cast<std::ptrdiff_t>(at));
            continue;
        }
        module.editor().mouseDown(context.rng.range(0, 100), context.rng.range(0, 100));
        module.editor().mouseMove(context.rng.range(0, 100), context.rng.range(0, 100));
        module.editor().mouseUp(0, 0);
        callAndVerify(context, module.audio(), randomPlan(context.rng, 256),
                      "step " + std::to_string(step));
        if (context.failed()) {
            return;
        }
    }
}

// Opcode 13 answers a record that names the routine the host is calling.
void routineInfo(CheckContext& context) {
    ProbeAudioHost host(context.library, {});
    if (!host.made()) {
        context.fail("makeModule made no audio-side object");
        return;
    }
    host.start(1024);
    // The record is asked for again after each change of status, since the routine may differ from
    // one to the next and an answer kept from before would then name the wrong one.
    for (PinStatus status : {PinStatus::Streaming, PinStatus::Stopped, PinStatus::OneOff}) {
        if (host.inPin() >= 0) {
            host.setPinStream(host.inPin(), status);
        }
        // The answer comes back as an integer that holds an address, hence the cast. The record
        // belongs to the library, so it is read here and not freed.
        const auto* info = reinterpret_cast<const ProcessRoutineInfo*>(
            host.dispatch(AudioOpcode::GetProcessRoutineInfo));
        // The tests run from left to right, so the version is read only from a record that exists,
        // and the routine is known to be there before the check below follows it.
        if (info == nullptr || info->version != 1 || info->routine == nullptr) {
            context.fail("opcode 13 answered no ProcessRoutineInfo record");
            return;
        }
        context.expect(
            info->routineRecordSize == static_cast<int32_t>(sizeof(ProcessRoutine)) &&
                info->routine->routine == host.record()->processEntry,
            [&] { return "opcode 13's record does not name the routine in processEntry"; });
    }
    // One record for the whole library: a second object's answer is the same address, now
    // naming the second object's routine.
    ProbeAudioHost other(context.library, {});
    if (!other.made()) {
        context.fail("makeModule made no second audio-side object");
        return;
    }
    other.start(1024);
    // The first object has to be asked before the second. As both answers should be one address,
    // only the second object's routine is compared afterwards; the first answer no longer speaks
    // for the first object.
    const auto* first = reinterpret_cast<const ProcessRoutineInfo*>(
        host.dispatch(AudioOpcode::GetProcessRoutineInfo));
    const auto* second = reinterpret_cast<const ProcessRoutineInfo*>(
        other.dispatch(AudioOpcode::GetProcessRoutineInfo));
    context.expect(first == second, [] {
        return std::string("opcode 13 answered two objects with two records: the library has "
                           "one for all its objects");
    });
    // Two null answers would pass the comparison above as equal, so the null test is needed here.
    context.expect(second != nullptr && second->routine != nullptr &&
                       second->routine->routine == other.record()->processEntry,
                   [] {
                       return std::string("after opcode 13 to a second object, the record does "
                                          "not name that object's routine");
                   });
}

// The host reads processEntry when it hears ProcessRoutineChanged: by then it holds the new
// routine, and no routine comes into it unannounced.
void routineAnnounced(CheckContext& context) {
    ProbeAudioHost host(context.library, {});
    if (!host.made()) {
        context.fail("makeModule made no audio-side object");
        return;
    }
    host.start(1024);
    // Opening is looked at on its own before any step, so that a fault there is not put down to
    // the first change of stream or text.
    host.checkRoutineAnnounced("at open");
    if (host.inPin() < 0 || host.shapePin() < 0) {
        context.fail("the audio side describes no audio input and text pin");
        return;
    }
    // Faults gather in the host and not in the context, so the loop watches routineFault and stops
    // at the first one. It is reported once, after the loop, with the step in which it was
    // noticed.
    for (int step = 0; step < context.times(100) && host.routineFault().empty(); ++step) {
        const std::string where = "step " + std::to_string(step);
        switch (context.rng.below(3)) {
        case 0:
            host.setPinStream(host.inPin(),
                              context.rng.pick(std::vector<PinStatus>{
                                  PinStatus::Streaming, PinStatus::Stopped, PinStatus::OneOff}));
            break;
        case 1:
            host.setText(host.shapePin(), soundCurveText(context.rng));
            break;
        default:
            callAndVerify(context, host, randomPlan(context.rng, 512), where);
            break;
        }
        host.checkRoutineAnnounced(where);
    }
    context.expect(host.routineFault().empty(), [&] { return host.routineFault(); });
}

// Closing deletes: what the library holds after 500 open/close cycles of both halves may
// exceed what it held after 50 by no more than kLeakAllowance, the room a heap's own
// bookkeeping and a library's one-time caches may take.
constexpr std::size_t kLeakAllowance = 64 * 1024;

// A text and a processed block are part of each cycle, so that memory taken in use, and not just
// at opening, also has to come back. After a failure, further calls do no cycles at all.
void cycles(CheckContext& context, int count) {
    for (int i = 0; i < count && !context.failed(); ++i) {
        ProbeModule module(context.library, {});
        if (!module.ready()) {
            context.fail("a module could not be placed: its halves or pins are missing");
            return;
        }
        module.editor().setPinText(module.audio().shapePin(), soundCurveText(context.rng));
        callAndVerify(context, module.audio(), randomPlan(context.rng, 256),
                      "cycle " + std::to_string(i));
    } // both halves closed here
}

// The counts add up: 50 cycles and then 450 more give the 500 of the second reading. The 5 before
// the start are not counted, so what is allocated once and kept does not look like growth.
void closeDeletes(CheckContext& context) {
    cycles(context, 5); // what the first objects bring in once
    const std::size_t start = heapInUse();
    cycles(context, 50);
    const std::size_t at50 = heapInUse();
    cycles(context, 450);
    const std::size_t at500 = heapInUse();
    // The sizes are unsigned, so a heap that has shrunk below the start would wrap to a huge
    // number. It counts as no growth instead.
    const auto growth = [&](std::size_t now) { return now > start ? now - start : 0; };
    // A steady loss shows in the 450 cycles between the readings. At 200 bytes a cycle the growth
    // is 10000 and then 100000, above the limit of 10000 + 65536 = 75536. Losses of 146 bytes a
    // cycle or more exceed the allowance.
    context.expect(growth(at500) <= growth(at50) + kLeakAllowance, [&] {
        return "open/close cycles keep memory: " + std::to_string(growth(at50)) +
               " bytes more after 50 cycles, " + std::to_string(growth(at500)) +
               " after 500 (allowed: the first plus " + std::to_string(kLeakAllowance) +
               "): closing does not delete the objects";
    });
    // The modules were local to the cycles and are gone by now, so this count has to be exactly
    // zero, with no allowance as for the heap.
    context.expect(livePens() == 0,
                   [] { return std::string("pens are left after every object was closed"); });
}

} // namespace

// The description of the first check repeats the cycle counts and the 64 KiB in words, so it has
// to be changed together with closeDeletes and kLeakAllowance.
void addLifecycleChecks(std::vector<Check>& checks) {
    checks.push_back({"lifecycle", "close-deletes", &closeDeletes, 60,
                      "500 open/close cycles of both halves keep no more than 50 do, plus 64 KiB: "
                      "closing deletes the objects and their pins"});
    checks.push_back({"lifecycle", "audio-open-close", &audioCycles, 60,
                      "audio-side objects opened, fed, processed and closed in random order, some "
                      "sharing a table"});
    checks.push_back(
        {"lifecycle", "editor-open-close", &editorCycles, 60,
         "editor-side objects opened, fed texts and mouse input and closed in random order"});
    checks.push_back(
        {"lifecycle", "both-halves-interleaved", &interleaved, 60,
         "whole modules, both halves, placed and closed in any order while dragged and processed"});
    checks.push_back(
        {"lifecycle", "routine-info", &routineInfo, 20,
         "opcode 13 answers one record for the library, naming the routine in the asking "
         "object's processEntry, in every stream state"});
    checks.push_back({"lifecycle", "routine-announced", &routineAnnounced, 20,
                      "ProcessRoutineChanged comes once processEntry holds the new routine, and "
                      "every change of it is announced"});
}

} // namespace kerrow::validator
