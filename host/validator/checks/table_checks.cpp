// Group "curves", the table's exact entries: the default curve's fixed entries, and every
// entry of curves whose points lie on whole and on fractional table positions, bit for bit
// as the interface's arithmetic gives them, with the event delivered in round-to-nearest.

#include "host/validator/checks/all_checks.h"
#include "host/validator/probes/curve_texts.h"
#include "host/validator/probes/prescribed_curve.h"
#include "host/validator/probes/processing_probe.h"
#include "host/validator/watches/fp_state.h"
#include "host/validator/watches/under_valgrind.h"

#include <cstdio>

namespace kerrow::validator {

namespace {

// Nine significant digits tell any two different floats apart, and the bits show what decimals may
// hide, such as the payload of a NaN.
std::string entry(float value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.9g (bits %08X)", static_cast<double>(value),
                  static_cast<unsigned>(bitsOf(value)));
    return text;
}

// Points on positions 0, 128, 256, 384 and 512, whole, and on fractional ones between.
constexpr char kWholeAndFractional[] =
    "(-5.0,2.0)(-4.1,-3.3)(-2.5,0.7)(-1.3,4.9)(-0.1,-0.2)(0.0,1.5)(0.6,-4.4)(2.5,2.5)"
    "(3.3,-0.9)(4.9,3.1)(5.0,-5.0)";

// Delivers each curve as a text event to one host, reads the module's table back and compares it
// by bits with the values computed here. The same object takes all the texts in turn, so each one
// also has to replace the table left by the one before.
void tableEntries(CheckContext& context) {
    ProbeAudioHost host(context.library, {});
    if (!host.made()) {
        context.fail("makeModule made no audio-side object");
        return;
    }
    host.start(1024);
    if (host.shapePin() < 0) {
        context.fail("the audio side describes no text pin");
        return;
    }
    if (underValgrind()) {
        context.skip("under valgrind the arithmetic is not the processor's");
        return;
    }
    // The two fixed texts come first, so they are tried whatever the seed; the rest are drawn from
    // the context's generator.
    std::vector<std::string> texts{kDefaultCurveText, kWholeAndFractional};
    for (int i = 0; i < context.times(10); ++i) {
        texts.push_back(soundCurveText(context.rng));
    }
    for (const std::string& text : texts) {
        {
            // The inner block ends this object's life right after the delivery, so
            // round-to-nearest is in force for setText and not for the comparisons below.
            const FpStateRestorer restore;
            setRounding(Rounding::Nearest);
            host.setText(host.shapePin(), text);
        }
        const float* table = host.table();
        if (table == nullptr) {
            context.fail("the module asked for no table of 514 entries");
            return;
        }
        const std::string where = "after the text \"" + text.substr(0, 40) + "...\"";
        if (text == kDefaultCurveText) {
            // The entries the interface names for the default curve.
            const std::pair<int, float> named[] = {{0, -0.5f},   {51, -0.4f},  {102, -0.3f},
                                                   {153, -0.2f}, {204, -0.1f}, {256, 0.0f},
                                                   {307, 0.1f},  {358, 0.2f},  {409, 0.3f},
                                                   {460, 0.4f},  {512, 0.5f},  {1, -0.498046875f}};
            // Neighbouring entries are 1/512 apart along the default line, so entry 1 is -0.5 +
            // 1/512 = -0.498046875 exactly. On that line entry 51 would be -0.400390625, yet -0.4f
            // is required: a point of the curve sets its entry outright.
            for (const auto& [at, value] : named) {
                context.expect(bitsOf(table[at]) == bitsOf(value), [&] {
                    return "the default curve gives table entry " + std::to_string(at) + " " +
                           entry(table[at]) + "; the interface fixes it at " + entry(value);
                });
            }
        }
        // A text that cannot be read falls back to a default UnitCurve, so the comparison still
        // has something to run against.
        const std::array<float, kTableWritten> prescribed =
            prescribedTable(readWrittenCurve(text).value_or(UnitCurve{}));
        for (int i = 0; i < kTableWritten; ++i) {
            // Comparing bits is stricter than ==, which would take -0 for 0 and call two identical
            // NaNs different.
            if (bitsOf(table[i]) != bitsOf(prescribed[static_cast<size_t>(i)])) {
                context.fail(where + ": table entry " + std::to_string(i) + " is " +
                             entry(table[i]) + " where the interface's arithmetic gives " +
                             entry(prescribed[static_cast<size_t>(i)]));
                // One wrong entry is enough for a text; the rest of its table is not reported.
                break;
            }
        }
        // Looked at once per text, after both comparisons, so a default curve with wrong named
        // entries can still report its first wrong computed entry before the check stops.
        if (context.failed()) {
            return;
        }
    }
}

// The one table a module asks for: the name with its handle in lower-case hexadecimal, no
// prefix and no leading zeros (objects of one placed module find each other's by it), 514
// entries and the option -1.
void tableRequest(CheckContext& context) {
    // The values cover one digit, the step from 9 to a, several letters, and both signs. Decimal
    // 10 must give "a" while 0x10 gives "10", which catches a name written in decimal.
    for (const int32_t handle : {0, 1, 9, 10, 0xABC, 0x7FFFFFFF, -1, INT32_MIN, 0x10}) {
        ProbeAudioHost::Behaviour behaviour;
        behaviour.handle = handle;
        // The handle is part of the behaviour given at construction, so each value needs a host of
        // its own.
        ProbeAudioHost host(context.library, behaviour);
        if (!host.made()) {
            context.fail("makeModule made no audio-side object");
            return;
        }
        host.start(1024);
        char name[48];
        // The cast makes a negative handle print as its 32-bit pattern: -1 becomes ffffffff and
        // INT32_MIN becomes 80000000.
        std::snprintf(name, sizeof name, "QM wave shaper curve %x", static_cast<unsigned>(handle));
        const std::string with = "with the handle " + std::to_string(handle);
        const auto& asked = host.tableRequests();
        if (asked.size() != 1) {
            context.fail(with + " the module asked for " + std::to_string(asked.size()) +
                         " tables at open, not one");
            // Goes on to the next handle; the comparisons below read asked[0], which needs at
            // least one request.
            continue;
        }
        context.expect(asked[0].name == name, [&] {
            return with + " the module asked for the table \"" + asked[0].name.substr(0, 64) +
                   "\", not \"" + name + "\"";
        });
        context.expect(asked[0].entries == kTableWritten + 1, [&] {
            return with + " the module asked for " + std::to_string(asked[0].entries) +
                   " entries, not " + std::to_string(kTableWritten + 1);
        });
        context.expect(asked[0].option == -1.0f, [&] {
            return with + " the module asked for its table with the option " +
                   std::to_string(asked[0].option) + ", not -1";
        });
    }
}

} // namespace

// Group and name joined by a slash, as in "curves/table-entries", are the key by which the child
// process finds the check again, so each pair has to stay unique.
void addTableChecks(std::vector<Check>& checks) {
    checks.push_back({"curves", "table-entries", &tableEntries, 30,
                      "every table entry bit for bit as the interface's arithmetic gives it"});
    checks.push_back({"curves", "table-request", &tableRequest, 20,
                      "the table asked for by its exact name (the handle in lower-case hex, no "
                      "leading zeros), with 514 entries and the option -1"});
}

} // namespace kerrow::validator
