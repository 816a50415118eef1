// Group "curves": every kind of text on "shape", through both halves; the table's guards
// after every step, sound texts giving finite tables, and no hang on any text.

#include "host/validator/checks/all_checks.h"
#include "host/validator/probes/curve_texts.h"
#include "host/validator/probes/probe_module.h"
#include "host/validator/probes/processing_probe.h"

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
    checks.push_back({"curves", "odd-bytes", &oddBytes, 60,
                      "texts of odd bytes leave the table's guards whole and never hang"});
    checks.push_back({"curves", "odd-numbers", &oddNumbers, 60,
                      "texts of odd numbers leave the table's guards whole and never hang"});
    checks.push_back({"curves", "enormous-texts", &enormousTexts, 120,
                      "curve texts of megabytes are read in bounded time"});
}

} // namespace kerrow::validator
