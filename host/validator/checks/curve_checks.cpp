// Group "curves": every kind of text on "shape", through both halves; the table's guards
// after every step, sound texts giving finite tables, and no hang on any text.

#include "host/validator/checks/all_checks.h"
#include "host/validator/probes/curve_texts.h"
#include "host/validator/probes/prescribed_view.h"
#include "host/validator/probes/probe_module.h"
#include "host/validator/probes/processing_probe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace kerrow::validator {

namespace {

std::string preview(const std::string& text) {
    std::string shown;
    for (size_t i = 0; i < text.size() && shown.size() < 60; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += text[i];
        }
    }
    return "\"" + shown +
           (text.size() > 60 ? "...\" (" + std::to_string(text.size()) + " bytes)" : "\"");
}

// Puts each text on "shape" as the host would, from the host's side, and checks the table
// and one processing call after it.
void feedTexts(CheckContext& context, int count, const std::function<std::string(Rng&)>& make,
               bool sound) {
    ProbeModule::Options options;
    options.delivery = context.rng.chance(0.5) ? host::EditorHost::NoticeDelivery::InsideRequest
                                               : host::EditorHost::NoticeDelivery::AfterRequest;
    ProbeModule module(context.library, options);
    if (!module.ready()) {
        context.fail("a module could not be placed: its halves or pins are missing");
        return;
    }
    module.audio().setPinStream(module.audio().inPin(), PinStatus::Streaming);
    for (int i = 0; i < count && !context.failed(); ++i) {
        const std::string text = make(context.rng);
        const std::string where = "after the text " + preview(text);
        module.editor().setPinText(module.audio().shapePin(), text);
        verifyTable(context, module.audio(), where);
        if (sound && module.audio().table() != nullptr) {
            const float* table = module.audio().table();
            for (int e = 0; e <= ProbeAudioHost::kTableLastEntry; ++e) {
                if (!std::isfinite(table[e])) {
                    context.fail(where + ": table entry " + std::to_string(e) +
                                 " is not finite, though every point is");
                    break;
                }
            }
        }
        CallPlan plan = randomPlan(context.rng, 256);
        callAndVerify(context, module.audio(), plan, where);
    }
}

// The editor's own points as one drag step writes them: a press on point 10's handle and a
// move of no distance, which leaves that point where it is (it keeps to x 100). Empty when the
// press took no handle there.
std::string editorCurve(ProbeModule& module, const UnitPoint& last) {
    const PixelRect at = PrescribedView(ViewSize{100, 100}).hitRect(last);
    module.editor().setViewSize(ViewSize{100, 100});
    module.editor().clearRequests();
    module.editor().mouseDown(at.left, at.top);
    module.editor().mouseMove(at.left, at.top);
    module.editor().mouseUp(at.left, at.top);
    return module.editor().countOf(GuiRequest::SetPinText) == 0 ? std::string()
                                                                : module.shapeText();
}

// Empty when the editor's points, as a drag step writes them, are those of the text wanted.
std::string editorDifference(ProbeModule& module, const std::string& wanted) {
    const UnitCurve want = readWrittenCurve(wanted).value_or(UnitCurve{});
    const std::string written = editorCurve(module, want[10]);
    if (written.empty()) {
        return "the editor's point 10 is not where " + preview(wanted) +
               " puts it: a press there took no handle";
    }
    const std::optional<UnitCurve> got = readWrittenCurve(written);
    for (int i = 0; i < kCurvePoints; ++i) {
        const auto k = static_cast<size_t>(i);
        if (!got || bitsOf((*got)[k].x) != bitsOf(want[k].x) ||
            bitsOf((*got)[k].y) != bitsOf(want[k].y)) {
            return "the editor's points are " + preview(written) + ", not " + preview(wanted);
        }
    }
    return {};
}

// The end of the k-th ")" of a text, or its length when it has fewer.
size_t afterGroups(const std::string& text, int groups) {
    size_t at = 0;
    for (int g = 0; g < groups && at < text.size(); ++g) {
        const size_t close = text.find(')', at);
        at = close == std::string::npos ? text.size() : close + 1;
    }
    return at;
}

// Groups after the eleventh are read past and stored nowhere: the table is the first eleven
// groups' alone, bit for bit, and the editor's own state is untouched, so that a mouse move
// with no press still writes nothing.
void extraGroups(CheckContext& context) {
    ProbeModule module(context.library, {});
    if (!module.ready() || module.audio().table() == nullptr) {
        context.fail("a module could not be placed with its table");
        return;
    }
    const int32_t shape = module.audio().shapePin();
    module.editor().setViewSize(ViewSize{100, 100});
    for (int round = 0; round < context.times(20) && !context.failed(); ++round) {
        const std::string eleven = soundCurveText(context.rng);
        module.editor().setPinText(shape, eleven);
        const float* table = module.audio().table();
        const std::vector<float> expected(table, table + ProbeAudioHost::kTableLastEntry + 1);
        std::string longer = eleven;
        const int extra = 1 + static_cast<int>(context.rng.below(4));
        for (int i = 0; i < extra; ++i) {
            char group[32];
            std::snprintf(group, sizeof group, "(%.1f,%.1f)",
                          static_cast<double>(context.rng.between(-5.0f, 5.0f)),
                          static_cast<double>(context.rng.between(-5.0f, 5.0f)));
            longer += group;
        }
        module.editor().setPinText(shape, longer);
        const std::string where =
            "after the text " + preview(longer) + " of " + std::to_string(11 + extra) + " groups";
        for (int32_t e = 0; e <= ProbeAudioHost::kTableLastEntry; ++e) {
            if (bitsOf(table[e]) != bitsOf(expected[static_cast<size_t>(e)])) {
                context.fail(where + ": table entry " + std::to_string(e) + " is " +
                             std::to_string(table[e]) + ", not " +
                             std::to_string(expected[static_cast<size_t>(e)]) +
                             " as the first eleven groups give it");
                break;
            }
        }
        module.editor().clearRequests();
        for (int move = 0; move < 4; ++move) {
            module.editor().mouseMove(context.rng.range(0, 100), context.rng.range(0, 100));
        }
        context.expect(module.editor().countOf(GuiRequest::SetPinText) == 0 &&
                           module.shapeText() == longer,
                       [&] { return where + ": a mouse move with no press wrote the curve"; });
        if (!context.failed()) {
            const std::string difference = editorDifference(module, eleven);
            context.expect(difference.empty(), [&] { return where + ": " + difference; });
        }
    }
}

// A text that breaks off, between groups, mid-group or mid-number: its whole groups are read,
// the unfinished one nowhere. The editor keeps its own points beyond them; the table is built
// from eleven (0, 0) points, as the whole groups followed by groups of (0, 0) give it.
// The text it breaks off from has the same inputs, so that any mix of the two rises.
void cutTexts(CheckContext& context) {
    ProbeModule module(context.library, {});
    if (!module.ready() || module.audio().table() == nullptr) {
        context.fail("a module could not be placed with its table");
        return;
    }
    const int32_t shape = module.audio().shapePin();
    for (int round = 0; round < context.times(40) && !context.failed(); ++round) {
        const std::string before = soundCurveText(context.rng);
        module.editor().setPinText(shape, before);
        const UnitCurve inputs = readWrittenCurve(before).value_or(UnitCurve{});
        std::string whole;
        for (const UnitPoint& point : inputs) {
            char group[32];
            std::snprintf(group, sizeof group, "(%.1f,%.1f)",
                          std::round(static_cast<double>(point.x)) / 10.0 - 5.0,
                          static_cast<double>(context.rng.range(-50, 50)) / 10.0);
            whole += group;
        }
        const std::string cut =
            whole.substr(0, 1 + context.rng.below(static_cast<uint32_t>(whole.size() - 1)));
        const auto groups = static_cast<int>(std::count(cut.begin(), cut.end(), ')'));
        const std::string where = "after the text " + preview(cut) + ", cut short after " +
                                  std::to_string(groups) + " whole groups";
        module.editor().setPinText(shape, cut);
        const float* table = module.audio().table();
        const std::vector<float> got(table, table + ProbeAudioHost::kTableLastEntry + 1);

        const std::string kept =
            cut.substr(0, afterGroups(cut, groups)) + before.substr(afterGroups(before, groups));
        const std::string difference = editorDifference(module, kept);
        if (!difference.empty()) {
            context.fail(where + ": " + difference);
            break;
        }
        std::string zeros = cut.substr(0, afterGroups(cut, groups));
        for (int g = groups; g < kCurvePoints; ++g) {
            zeros += "(-5.0,5.0)";
        }
        // Entries an unordered curve leaves unwritten keep the table's, so both builds start
        // from the same one.
        module.editor().setPinText(shape, before);
        module.editor().setPinText(shape, zeros);
        for (int32_t e = 0; e <= ProbeAudioHost::kTableLastEntry; ++e) {
            if (bitsOf(table[e]) != bitsOf(got[static_cast<size_t>(e)])) {
                context.fail(where + ": table entry " + std::to_string(e) + " is " +
                             std::to_string(got[static_cast<size_t>(e)]) + ", not " +
                             std::to_string(table[e]) + " as its whole groups give it");
                break;
            }
        }
    }
}

void randomTexts(CheckContext& context) {
    feedTexts(context, context.times(400), &soundCurveText, true);
}

void damagedTexts(CheckContext& context) {
    feedTexts(context, context.times(600), &damagedCurveText, false);
}

void oddBytes(CheckContext& context) {
    feedTexts(context, context.times(600), &oddByteText, false);
}

void oddNumbers(CheckContext& context) {
    feedTexts(context, context.times(600), &oddNumberText, false);
}

void enormousTexts(CheckContext& context) {
    const int level = context.level;
    feedTexts(
        context, 2 + level, [level](Rng& rng) { return enormousText(rng, level); }, false);
}

} // namespace

void addCurveChecks(std::vector<Check>& checks) {
    checks.push_back(
        {"curves", "sound-texts", &randomTexts, 60,
         "sound curve texts through both halves give finite tables and untouched table guards"});
    checks.push_back(
        {"curves", "damaged-texts", &damagedTexts, 60,
         "curve texts cut short or malformed leave the table's guards whole and never hang"});
    checks.push_back({"curves", "extra-groups", &extraGroups, 30,
                      "groups after the eleventh change neither the table nor the editor's own "
                      "state"});
    checks.push_back({"curves", "cut-texts", &cutTexts, 30,
                      "a text cut short changes the table and the editor's points by its whole "
                      "groups alone"});
    checks.push_back({"curves", "odd-bytes", &oddBytes, 60,
                      "texts of odd bytes leave the table's guards whole and never hang"});
    checks.push_back({"curves", "odd-numbers", &oddNumbers, 60,
                      "texts of odd numbers leave the table's guards whole and never hang"});
    checks.push_back({"curves", "enormous-texts", &enormousTexts, 120,
                      "curve texts of megabytes are read in bounded time"});
}

} // namespace kerrow::validator
