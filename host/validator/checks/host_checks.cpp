// Group "host": what a careless host does and the library survives: events for pins that do
// not exist and events of unknown types, opcodes no one defined, an empty or missing text,
// no table, no host callback, odd counts, rates and block sizes, and a second open.

#include "host/validator/checks/all_checks.h"
#include "host/validator/probes/curve_texts.h"
#include "host/validator/probes/probe_module.h"
#include "host/validator/probes/processing_probe.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace kerrow::validator {

namespace {

// Events carry their type as a plain integer, since these checks also send types that have no
// enumerator.
constexpr int32_t kPinStatusEvent = static_cast<int32_t>(EventType::PinStatus);

// Besides reporting a module that is not ready, this sets the audio input streaming, so callers
// begin with a live input. On false the failure is already recorded and the caller has only to
// return.
bool placed(CheckContext& context, ProbeModule& module) {
    if (!module.ready()) {
        context.fail("a module could not be placed: its halves or pins are missing");
        return false;
    }
    module.audio().setPinStream(module.audio().inPin(), PinStatus::Streaming);
    return true;
}

// After the misbehaviour the module still works as it should.
void stillWorks(CheckContext& context, ProbeAudioHost& audio, const std::string& where) {
    // Three calls in a row, each with a fresh random plan, so that damage which shows only after
    // the first call is noticed as well.
    for (int i = 0; i < 3; ++i) {
        callAndVerify(context, audio, randomPlan(context.rng, 512), where);
    }
}

// Each of the 7 pins is tried with each of the 5 statuses, and the module is verified after every
// pair. A failure message therefore names the pin of the event just sent.
void unknownPins(CheckContext& context) {
    ProbeModule module(context.library, {});
    if (!placed(context, module)) {
        return;
    }
    ProbeAudioHost& audio = module.audio();
    // Pins are numbered from 0, so the count itself is the first number that does not exist: with
    // 4 pins, 4 and 5 are tried, next to the far values and the negative ones.
    const auto count = static_cast<int32_t>(audio.pins().size());
    const int32_t pins[] = {-1, count, count + 1, 1000, -1000, INT_MAX, INT_MIN};
    const int32_t statuses[] = {0, 1, 2, 7, -1};
    for (int32_t pin : pins) {
        for (int32_t status : statuses) {
            audio.sendEvent(ModuleEvent{audio.sampleClock(), kPinStatusEvent, status, 0, pin, 0});
            // The editor half hears of the same missing pin, so both halves are tested before the
            // verification.
            module.editor().dispatch(GuiOpcode::PinChanged, pin);
            stillWorks(context, audio,
                       "after a status event for pin " + std::to_string(pin) +
                           ", which does not exist");
            if (context.failed()) {
                return;
            }
        }
    }
    // Known pins with statuses no one defined.
    for (int32_t pin = 0; pin < count; ++pin) {
        // These go to each pin that exists, the audio input among them, so a status may be odd
        // although its pin is valid.
        for (int32_t status : {3, -1, INT_MAX}) {
            audio.sendEvent(ModuleEvent{audio.sampleClock(), kPinStatusEvent, status, 0, pin, 0});
        }
    }
    // The loop above has left the input with an undefined status. It is set streaming again so
    // that the verification starts from a known state.
    audio.setPinStream(audio.inPin(), PinStatus::Streaming);
    stillWorks(context, audio, "after statuses no one defined");
    for (int32_t type : {1, 2, 3, 20, 22, 99, -1, INT_MIN, INT_MAX}) {
        audio.sendEvent(ModuleEvent{audio.sampleClock(), type, context.rng.range(INT_MIN, INT_MAX),
                                    context.rng.range(INT_MIN, INT_MAX), 3, 0});
    }
    stillWorks(context, audio, "after events of unknown types");
}

void unknownOpcodes(CheckContext& context) {
    ProbeModule module(context.library, {});
    if (!placed(context, module)) {
        return;
    }
    ProbeAudioHost& audio = module.audio();
    // The lists leave out the opcodes that have a meaning for that half. On the audio side 6 is
    // missing because it asks for pin properties, which is tried separately below with a real
    // record.
    std::vector<int32_t> audioOpcodes{4, 5, 7, 8, 9, 10, 11, 12, -1, INT_MIN, INT_MAX};
    std::vector<int32_t> editorOpcodes{6, 8, 9, 10, 11, 12, -1, INT_MIN, INT_MAX};
    // Starts past 13, which on the audio side asks for the routine record. The editor list has no
    // such gap and takes 13 along.
    for (int32_t opcode = 13 + 1; opcode < 64; ++opcode) {
        audioOpcodes.push_back(opcode);
    }
    for (int32_t opcode = 13; opcode < 64; ++opcode) {
        editorOpcodes.push_back(opcode);
    }
    for (int round = 0; round < context.level; ++round) {
        for (int32_t opcode : audioOpcodes) {
            // The pointer is null while index, value and float are random, so an object that acted
            // on such an opcode and used the pointer would show it at once.
            audio.dispatchRaw(opcode, context.rng.range(-5, 5), context.rng.range(INT_MIN, INT_MAX),
                              nullptr, context.rng.between(-1e6f, 1e6f));
        }
        for (int32_t opcode : editorOpcodes) {
            module.editor().dispatchRaw(opcode, context.rng.range(-5, 5),
                                        context.rng.range(INT_MIN, INT_MAX), nullptr,
                                        context.rng.between(-1e6f, 1e6f));
        }
        // Descriptions that do not exist leave the host's record alone.
        for (int32_t index : {-1, 4 + round, 1000, INT_MIN}) {
            PinProperties record;
            // The record is filled with a known byte pattern so that a write into it shows in the
            // comparison. An object may answer something other than 0, and then the record is not
            // compared.
            std::memset(&record, 0x5A, sizeof record);
            PinProperties copy = record;
            const intptr_t answer =
                audio.dispatch(AudioOpcode::GetPinProperties, index, 0, &record);
            if (answer == 0) {
                context.expect(std::memcmp(&record, &copy, sizeof record) == 0, [&] {
                    return "opcode 6 for description " + std::to_string(index) +
                           " answered 0 but wrote into the host's record";
                });
            }
        }
    }
    stillWorks(context, audio, "after opcodes no one defined");
    // The editor got random opcodes too, and this makes sure none of them led it to blank the
    // text.
    context.expect(module.shapeText() != "", [] { return std::string("\"shape\" was emptied"); });
}

// Three ways of having no text are tried in each round: an empty one, a null one on the audio
// side, and a null one when the editor asks. A sound text goes to the audio half before the
// editor's turn.
void missingTexts(CheckContext& context) {
    ProbeModule module(context.library, {});
    if (!placed(context, module)) {
        return;
    }
    ProbeAudioHost& audio = module.audio();
    for (int round = 0; round < context.times(50) && !context.failed(); ++round) {
        audio.setText(audio.shapePin(), "");
        stillWorks(context, audio, "after an empty text on the audio side");
        audio.setNullText(audio.shapePin());
        stillWorks(context, audio, "after a text the host gave as null");
        audio.setText(audio.shapePin(), soundCurveText(context.rng));
        // The editor asks for the text and gets no address.
        module.editor().nullTexts = true;
        // The notice gives the editor a reason to ask for the text while none is given, and the
        // drag after it works on whatever curve the editor holds then.
        module.editor().dispatch(GuiOpcode::PinChanged, audio.shapePin());
        module.editor().mouseDown(50, 50);
        module.editor().mouseMove(60, 40);
        module.editor().mouseUp(60, 40);
        // This must be switched off before the empty text is sent. The last check expects the
        // editor to replace that text, so it has to be able to read the pin again.
        module.editor().nullTexts = false;
        module.editor().setPinText(audio.shapePin(), "");
        stillWorks(context, audio, "after the editor was given no text");
        context.expect(!module.shapeText().empty(),
                       [] { return std::string("the editor left \"shape\" empty"); });
    }
}

// The text changes in each round, so the audio half keeps taking new curves while the host gives
// it no table, and not just once after opening.
void noTable(CheckContext& context) {
    ProbeModule::Options options;
    options.audio.giveTable = false;
    ProbeModule module(context.library, options);
    if (!placed(context, module)) {
        return;
    }
    for (int round = 0; round < context.times(50) && !context.failed(); ++round) {
        module.editor().setPinText(module.audio().shapePin(), soundCurveText(context.rng));
        stillWorks(context, module.audio(), "without a table");
    }
}

void noCallback(CheckContext& context) {
    for (int round = 0; round < context.times(20) && !context.failed(); ++round) {
        ProbeAudioHost::Behaviour behaviour;
        // New objects are made in each round, because the lack of a callback matters from
        // construction on and not only in later calls.
        behaviour.callback = false;
        ProbeAudioHost audio(context.library, behaviour);
        if (!audio.made()) {
            context.fail("makeModule made no audio-side object without a host callback");
            return;
        }
        audio.start(context.rng.range(1, 2048));
        // A negative number means that no such pin was found. These steps are skipped then, so
        // that no text or status is sent to pin -1.
        if (audio.inPin() >= 0 && audio.outPin() >= 0) {
            if (audio.shapePin() >= 0) {
                audio.setText(audio.shapePin(), soundCurveText(context.rng));
            }
            audio.setPinStream(audio.inPin(), PinStatus::Streaming);
            stillWorks(context, audio, "without a host callback");
        }
        // The editor goes through view, initialise, paint, drag and notice without a callback.
        // Nothing is compared afterwards: getting through the sequence is what is tested.
        ProbeEditorHost editor(context.library, false);
        if (!editor.made()) {
            context.fail("makeModule made no editor-side object without a host callback");
            return;
        }
        editor.setViewSize({100, 100});
        editor.initialise();
        host::Canvas canvas(100, 100);
        editor.paint(canvas);
        editor.mouseDown(50, 50);
        editor.mouseMove(55, 45);
        editor.mouseUp(55, 45);
        editor.dispatch(GuiOpcode::PinChanged, 0);
    }
}

void oddCounts(CheckContext& context) {
    ProbeModule module(context.library, {});
    if (!placed(context, module)) {
        return;
    }
    ProbeAudioHost& audio = module.audio();
    // A count of zero or less goes with an ordinary offset, so the count is the one odd thing
    // about the call.
    for (int32_t count : {0, -1, -1000, INT_MIN}) {
        CallPlan plan;
        plan.count = count;
        plan.offset = context.rng.range(0, 64);
        callAndVerify(context, audio, plan, "a call of " + std::to_string(count) + " samples");
    }
    // Zero, negative, not a number, infinite, tiny and close to the largest float: values that
    // break a division or a conversion to an integer if they are used unchecked.
    const float rates[] = {0.0f,
                           -44100.0f,
                           std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           1e-30f,
                           3e38f};
    for (float rate : rates) {
        audio.dispatch(AudioOpcode::SetSampleRate, 0, 0, nullptr, rate);
        stillWorks(context, audio, "after an odd sample rate");
    }
    // The sample rate is not set back, so these sizes run with the last odd rate, 3e38, still in
    // force. The stream status changes at random after each size, so calls are made with the input
    // both stopped and streaming.
    for (int32_t size : {0, -1, INT_MIN, INT_MAX, 1}) {
        audio.setBlockSize(size);
        audio.setPinStream(audio.inPin(),
                           context.rng.chance(0.5) ? PinStatus::Stopped : PinStatus::Streaming);
        stillWorks(context, audio, "after the block size " + std::to_string(size));
    }
}

void openTwice(CheckContext& context) {
    ProbeModule module(context.library, {});
    if (!placed(context, module)) {
        return;
    }
    // The same module is opened again in each round, so at level 3 it gets three further opens.
    // The argument to initialise alternates, true first, so that both forms are met from level 2
    // on.
    for (int round = 0; round < context.level; ++round) {
        module.audio().dispatch(AudioOpcode::Open);
        module.editor().initialise(round % 2 == 0);
        module.editor().setPinText(module.audio().shapePin(), soundCurveText(context.rng));
        // The input is set streaming again so that the calls below do not rest on what the
        // repeated open did to the stream status.
        module.audio().setPinStream(module.audio().inPin(), PinStatus::Streaming);
        stillWorks(context, module.audio(), "after a second open");
    }
}

} // namespace

// Registers the group. Each check builds its own objects, so odd rates, statuses and sizes left
// behind by one do not reach the next.
void addMisbehaviourChecks(std::vector<Check>& checks) {
    checks.push_back({"host", "unknown-pins-and-events", &unknownPins, 30,
                      "events for pins that do not exist and of unknown types change nothing"});
    checks.push_back({"host", "unknown-opcodes", &unknownOpcodes, 30,
                      "opcodes no one defined, on both halves, are survived"});
    checks.push_back({"host", "empty-and-missing-texts", &missingTexts, 30,
                      "an empty or missing text on shape is survived"});
    checks.push_back(
        {"host", "no-table", &noTable, 30, "a host that gives no shared table is survived"});
    checks.push_back({"host", "no-callback", &noCallback, 30,
                      "objects made without a host callback are survived"});
    checks.push_back({"host", "odd-counts-rates-sizes", &oddCounts, 30,
                      "counts of 0, odd sample rates and block sizes are survived"});
    checks.push_back({"host", "open-twice", &openTwice, 30, "a second open is survived"});
}

} // namespace kerrow::validator
