#include "host/program/curve_options.h"

#include "host/core/option_checks.h"
#include "host/program/presets.h"
#include "host/program/program_error.h"
#include "shaper/curve_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

namespace kerrow::program {

namespace {

// Eleven groups take a few hundred bytes even spaced out by hand; anything longer, or with
// bytes no text has, is some other file given by mistake.
constexpr size_t kMostCurveBytes = 4096;

bool looksLikeText(const std::string& text) {
    return std::ranges::all_of(text, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || byte == '\n' || byte == '\r' || (byte >= 0x20 && byte < 0x7f);
    });
}

std::string readCurveFile(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"), std::fclose);
    std::string text;
    if (in != nullptr) {
        char chunk[4096];
        size_t got = 0;
        while (text.size() <= kMostCurveBytes &&
               (got = std::fread(chunk, 1, sizeof chunk, in.get())) > 0) {
            text.append(chunk, got);
        }
    }
    if (in == nullptr || std::ferror(in.get()) != 0) {
        throw ProgramError("cannot read curve file '" + path + "': " + std::strerror(errno));
    }
    const std::string refused = "cannot read curve file '" + path + "': ";
    if (text.size() > kMostCurveBytes) {
        throw ProgramError(refused + "it is longer than a curve text (" +
                           std::to_string(kMostCurveBytes) + " bytes at most)");
    }
    if (!looksLikeText(text) || (!text.empty() && text.find(')') == std::string::npos)) {
        throw ProgramError(refused + "it holds no curve text (eleven (X,Y) groups in volts)");
    }
    // A file saved from `kerrow presets NAME` or an editor ends in a line break.
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    return text;
}

// A placed editor holds the default curve by the time the host gives it a text, and reads
// the text over it.
void noteHowEditorReads(const ProgramOptions& program, const std::string& text) {
    Curve points{};
    parseCurve(points, defaultCurveText);
    parseCurve(points, text);
    if (const std::string readBack = formatCurve(points); readBack != text) {
        note(program, "curve read as " + readBack);
    }
}

} // namespace

void CurveOptions::addTo(CLI::App& command) {
    const std::string group = "Curve (default: identity)";
    byText_ = command.add_option("--curve", text, "curve text: eleven (X,Y) groups in volts")
                  ->group(group);
    byFile_ = command.add_option("--curve-file", file, "file holding a curve text")
                  ->group(group)
                  ->check(host::fileName());
    byPreset_ = command.add_option("--preset", preset, "named curve (`kerrow presets` lists them)")
                    ->group(group)
                    ->check(presetName());
    byText_->excludes(byFile_)->excludes(byPreset_);
    byFile_->excludes(byPreset_);
}

std::string CurveOptions::resolve(const ProgramOptions& program) const {
    std::string chosen = defaultCurveText;
    if (byPreset_->count() > 0) {
        chosen = std::string(presetNamed(preset).text);
    } else if (byFile_->count() > 0) {
        chosen = readCurveFile(file);
    } else if (byText_->count() > 0) {
        chosen = text;
    }
    noteHowEditorReads(program, chosen);
    return chosen;
}

} // namespace kerrow::program
