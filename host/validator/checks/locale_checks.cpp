// Group "locale": a host whose C locale writes a decimal comma. The library must read and
// write curve texts exactly as under the "C" locale, and leave the process's locale alone.

#include "host/core/program_files.h"
#include "host/validator/checks/all_checks.h"
#include "host/validator/probes/curve_texts.h"
#include "host/validator/probes/probe_module.h"
#include "host/validator/probes/processing_probe.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <optional>
#include <string>

namespace kerrow::validator {

namespace {

bool writesComma() {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    return std::strcmp(text, "1,5") == 0;
}

const char* const kCommaLocaleNames[] = {
    "de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "German_Germany.1252", "German", "de-DE"};

// The first comma-decimal locale found, set for the whole process; empty if none.
std::string firstCommaLocale() {
    for (const char* name : kCommaLocaleNames) {
        if (const char* set = std::setlocale(LC_ALL, name); set != nullptr && writesComma()) {
            return set;
        }
    }
    std::setlocale(LC_ALL, "C");
    return {};
}

// Where the system has no comma-decimal locale, the one built and installed with the
// program stands in: glibc reads LOCPATH at every setlocale, so it is set for the check's
// length and then put back.
class CarriedLocales {
public:
    CarriedLocales() {
#if !defined(_WIN32)
        if (const char* before = std::getenv("LOCPATH")) {
            before_ = before;
        }
        setenv("LOCPATH", host::programFile("locale").string().c_str(), 1);
#endif
    }
    ~CarriedLocales() {
#if !defined(_WIN32)
        if (before_) {
            setenv("LOCPATH", before_->c_str(), 1);
        } else {
            unsetenv("LOCPATH");
        }
#endif
    }
    CarriedLocales(const CarriedLocales&) = delete;
    CarriedLocales& operator=(const CarriedLocales&) = delete;

private:
    std::optional<std::string> before_;
};

struct Transcript {
    std::vector<std::string> texts;  // "shape" after each step
    std::vector<uint32_t> tableBits; // the table after each step
};

// One scripted session, with the locale checked after every call into the library.
Transcript runScript(CheckContext& context, uint64_t seed, const std::string& expectedLocale) {
    Rng script(seed);
    Transcript transcript;
    ProbeModule module(context.library, {});
    if (!module.ready()) {
        context.fail("a module could not be placed: its halves or pins are missing");
        return transcript;
    }
    module.audio().setPinStream(module.audio().inPin(), PinStatus::Streaming);
    host::EditorHost& editor = module.editor();
    editor.setViewSize({100, 100});
    for (int step = 0; step < context.times(100) && !context.failed(); ++step) {
        switch (script.below(3)) {
        case 0:
            editor.setPinText(module.audio().shapePin(),
                              script.chance(0.7) ? soundCurveText(script) : oddNumberText(script));
            break;
        case 1:
            // A drag to positions between the tenths, which the writer must round with ".".
            editor.mouseDown(script.range(0, 100), script.range(0, 100));
            editor.setViewSize({script.range(90, 110), script.range(90, 110)});
            editor.mouseMove(script.range(0, 100), script.range(0, 100));
            editor.mouseUp(0, 0);
            editor.setViewSize({100, 100});
            break;
        default:
            callAndVerify(context, module.audio(), randomPlan(script, 256),
                          "step " + std::to_string(step));
            break;
        }
        const char* now = std::setlocale(LC_ALL, nullptr);
        context.expect(now != nullptr && expectedLocale == now, [&] {
            return "step " + std::to_string(step) +
                   ": the library changed the process's locale from \"" + expectedLocale +
                   "\" to \"" + (now ? now : "(none)") + "\"";
        });
        context.expect(std::string(std::locale().name()) == "C", [&] {
            return "step " + std::to_string(step) + ": the library changed the C++ global locale";
        });
        transcript.texts.push_back(module.shapeText());
        if (const float* table = module.audio().table()) {
            for (int e = 0; e <= ProbeAudioHost::kTableLastEntry; ++e) {
                transcript.tableBits.push_back(bitsOf(table[e]));
            }
        }
    }
    return transcript;
}

void commaLocale(CheckContext& context) {
    const uint64_t seed = context.rng.next();
    std::setlocale(LC_ALL, "C");
    const Transcript reference = runScript(context, seed, std::setlocale(LC_ALL, nullptr));
    std::string comma = firstCommaLocale();
    std::optional<CarriedLocales> carried;
    if (comma.empty()) {
        carried.emplace();
        comma = firstCommaLocale();
    }
    if (comma.empty()) {
        context.skip("no locale with a decimal comma: none on this system, and none built "
                     "with this program (" +
                     host::programFile("locale").string() + ")");
        return;
    }
    context.note("the comma-decimal locale was " + comma +
                 (carried
                      ? ", built with this program (" + host::programFile("locale").string() + ")"
                      : ", the system's own"));
    const Transcript inComma = runScript(context, seed, comma);
    std::setlocale(LC_ALL, "C");
    for (size_t i = 0; i < std::min(reference.texts.size(), inComma.texts.size()); ++i) {
        if (reference.texts[i] != inComma.texts[i]) {
            context.fail("step " + std::to_string(i) + ": under \"" + comma +
                         "\" the text on \"shape\" is \"" + inComma.texts[i].substr(0, 100) +
                         "\", under \"C\" \"" + reference.texts[i].substr(0, 100) + "\"");
            return;
        }
    }
    context.expect(reference.tableBits == inComma.tableBits, [&] {
        return "under \"" + comma + "\" the same texts built a different table than under \"C\"";
    });
}

} // namespace

void addLocaleChecks(std::vector<Check>& checks) {
    checks.push_back({"locale", "comma-decimal", &commaLocale, 60,
                      "under a comma-decimal C locale curve texts read and write as under \"C\", "
                      "and the locale is left alone"});
}

} // namespace kerrow::validator
