// The manual (docs/kerrow.1) kept true to --help: every subcommand and every option that
// --help lists is in it with the same ranges and choices, the subcommands that take curve
// options and the exit statuses are the same, and it names the version the program reports.

#include "tests/host/cli/program_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace kerrow::cli_test {
namespace {

// The manual as a reader sees it: roff writes a hyphen as "\-".
std::string manualText() {
    std::string text = readText(KERROW_MAN_PAGE);
    for (size_t at = 0; (at = text.find("\\-", at)) != std::string::npos;) {
        text.erase(at, 1);
    }
    return text;
}

std::set<std::string> optionsIn(const std::string& help) {
    std::set<std::string> options;
    const std::regex option("(^|[ ,])(--?[A-Za-z][A-Za-z-]*)");
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        // Only the lines that introduce an option; the descriptions may quote others.
        if (line.rfind("  -", 0) != 0) {
            continue;
        }
        const std::string names = line.substr(0, line.find_first_of(" ", 2));
        for (std::sregex_iterator it(names.begin(), names.end(), option), end; it != end; ++it) {
            options.insert((*it)[2]);
        }
    }
    return options;
}

std::vector<std::string> subcommandsIn(const std::string& help) {
    std::vector<std::string> names;
    std::istringstream lines(help);
    bool listing = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "Subcommands:") {
            listing = true;
        } else if (listing && line.rfind("  ", 0) == 0) {
            names.push_back(line.substr(2, line.find(' ', 2) - 2));
        } else {
            listing = false;
        }
    }
    return names;
}

// The manual's text from the first line that begins with `start` to the next line that
// begins with one of `ends` but not with `start`; empty when no line begins so.
std::string stretch(const std::string& text, const std::string& start,
                    const std::vector<std::string>& ends) {
    std::istringstream lines(text);
    std::string found;
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        const bool ending = std::ranges::any_of(
            ends, [&](const std::string& end) { return line.starts_with(end); });
        if (inside && ending && !line.starts_with(start)) {
            break;
        }
        inside = inside || line.starts_with(start);
        if (inside) {
            found += line + "\n";
        }
    }
    return found;
}

// A subcommand's section of the manual: from its heading (or headings) to the next.
std::string sectionOf(const std::string& manual, const std::string& command) {
    return stretch(manual, ".SS \"kerrow " + command + " ", {".SS", ".SH"});
}

// The paragraph that describes an option: from the line that names it to the next
// paragraph.
std::string paragraphOf(const std::string& section, const std::string& option) {
    std::istringstream lines(section);
    std::string found;
    bool inside = false;
    bool tag = false; // the line after .TP or .TQ names what the paragraph describes
    for (std::string line; std::getline(lines, line);) {
        const bool macro = line.starts_with(".");
        if (inside && macro &&
            (line.starts_with(".TP") || line.starts_with(".PP") || line.starts_with(".SS") ||
             line.starts_with(".SH"))) {
            break;
        }
        const std::regex names("(^|[ \"])" + option + "([ \"]|$)");
        inside = inside || (tag && macro && std::regex_search(line, names));
        tag = line.starts_with(".TP") || line.starts_with(".TQ");
        if (inside) {
            found += line + "\n";
        }
    }
    return found;
}

// What --help says an option takes: "FROM a TO b" and "{x,y,z}", as the words to find.
std::map<std::string, std::vector<std::string>> boundsIn(const std::string& help) {
    std::map<std::string, std::vector<std::string>> bounds;
    const std::regex range(":FROM (-?[0-9.]+) TO (-?[0-9.]+)");
    const std::regex choices(":\\{([^}]*)\\}");
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  -", 0) != 0) {
            continue;
        }
        std::string option = line.substr(2, line.find(' ', 2) - 2);
        option = option.substr(option.rfind(',') == std::string::npos ? 0 : option.rfind(',') + 1);
        std::smatch match;
        if (std::regex_search(line, match, range)) {
            bounds[option] = {match[1], match[2]};
        } else if (std::regex_search(line, match, choices)) {
            std::vector<std::string>& words = bounds[option];
            std::istringstream list(match[1].str());
            for (std::string word; std::getline(list, word, ',');) {
                word.erase(0, word.find_first_not_of(' '));
                words.push_back(word);
            }
        }
    }
    return bounds;
}

std::string collapsed(std::string text) {
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    return text;
}

TEST(Manual, DescribesEverySubcommandAndOptionOfTheHelp) {
    const ScratchDirectory scratch;
    const std::string manual = manualText();
    const RunResult top = runKerrow({"--help"}, scratch.path());
    ASSERT_EQ(top.status, 0);
    const std::vector<std::string> commands = subcommandsIn(top.out);
    ASSERT_GE(commands.size(), 7u) << top.out;
    for (const std::string& option : optionsIn(top.out)) {
        EXPECT_THAT(manual, ::testing::HasSubstr(option)) << "add it to docs/kerrow.1";
    }
    for (const std::string& command : commands) {
        EXPECT_THAT(manual, ::testing::HasSubstr(".SS \"kerrow " + command))
            << "add a section for it to docs/kerrow.1";
        const RunResult help = runKerrow({command, "--help"}, scratch.path());
        for (const std::string& option : optionsIn(help.out)) {
            EXPECT_THAT(manual, ::testing::HasSubstr(option))
                << command << " " << option << ": add it to docs/kerrow.1";
        }
    }
}

// A range or a list of values --help gives stands in the option's paragraph of its
// subcommand's section, number for number and word for word.
TEST(Manual, GivesTheRangesAndChoicesOfTheHelp) {
    const ScratchDirectory scratch;
    const std::string manual = manualText();
    for (const std::string& command : subcommandsIn(runKerrow({"--help"}, scratch.path()).out)) {
        const std::string section = sectionOf(manual, command);
        const RunResult help = runKerrow({command, "--help"}, scratch.path());
        for (const auto& [option, words] : boundsIn(help.out)) {
            std::string paragraph = paragraphOf(section, option);
            // "As for view": the paragraph that one points to.
            std::smatch pointer;
            if (std::regex_search(paragraph, pointer, std::regex("As for\\s+\\.BR ([a-z]+)"))) {
                paragraph = paragraphOf(sectionOf(manual, pointer[1]), option);
            }
            ASSERT_FALSE(paragraph.empty()) << command << " " << option << ": no paragraph";
            for (const std::string& word : words) {
                const std::string escaped = std::regex_replace(word, std::regex("[.]"), "\\.");
                const std::regex alone("(^|[^0-9.])" + escaped + "($|[^0-9])");
                EXPECT_TRUE(std::regex_search(paragraph, alone))
                    << command << " " << option << " takes " << word
                    << " by --help, which docs/kerrow.1 does not say:\n"
                    << paragraph;
            }
        }
    }
}

// The subcommands whose --help lists --curve are the ones the manual's curve options name.
TEST(Manual, NamesEverySubcommandThatTakesCurveOptions) {
    const ScratchDirectory scratch;
    std::set<std::string> taking;
    for (const std::string& command : subcommandsIn(runKerrow({"--help"}, scratch.path()).out)) {
        if (optionsIn(runKerrow({command, "--help"}, scratch.path()).out).contains("--curve")) {
            taking.insert(command);
        }
    }
    const std::string curveOptions = stretch(manualText(), ".SH CURVE OPTIONS", {".TP"});
    std::set<std::string> named;
    const std::regex word("[a-z]+");
    const std::string list = curveOptions.substr(curveOptions.find('\n') + 1);
    const std::string names = list.substr(0, list.find('\n'));
    for (std::sregex_iterator it(names.begin(), names.end(), word), end; it != end; ++it) {
        if (it->str() != "and" && it->str() != "BR") {
            named.insert(it->str());
        }
    }
    EXPECT_EQ(named, taking) << curveOptions;
}

// The reasons for exit statuses 1 and 2 are the same in --help and in the manual's EXIT
// STATUS, where they follow the status's first words; the manual may add a note in brackets.
TEST(Manual, GivesTheExitStatusesOfTheHelp) {
    const ScratchDirectory scratch;
    const std::string help = collapsed(runKerrow({"--help"}, scratch.path()).out);
    const std::string manual = collapsed(stretch(manualText(), ".SH EXIT STATUS", {".SH"}));
    const auto reasons = [](std::string list) {
        list = std::regex_replace(list, std::regex(" \\([^)]*\\)"), "");
        std::set<std::string> found;
        std::istringstream parts(list);
        for (std::string part; std::getline(parts, part, ',');) {
            part.erase(0, part.find_first_not_of(' '));
            if (part.starts_with("or ")) {
                part.erase(0, 3);
            }
            found.insert(part);
        }
        return found;
    };
    for (const char* status : {"1", "2"}) {
        const size_t from = help.find('(', help.find(std::string("; ") + status + " "));
        ASSERT_NE(from, std::string::npos) << help;
        const std::string inHelp = help.substr(from + 1, help.find(')', from) - from - 1);
        const size_t at = manual.find(std::string(".B ") + status + " ");
        ASSERT_NE(at, std::string::npos) << manual;
        const size_t start = manual.find(':', at) + 1;
        const std::string inManual =
            manual.substr(start, manual.find_first_of(";.", start) - start);
        EXPECT_EQ(reasons(inManual), reasons(inHelp)) << "exit status " << status;
    }
}

TEST(Manual, NamesTheProgramsVersion) {
    const ScratchDirectory scratch;
    std::string version = runKerrow({"--version"}, scratch.path()).out;
    version.erase(version.find_last_not_of('\n') + 1);
    EXPECT_THAT(manualText(), ::testing::HasSubstr("\"" + version + "\""));
}

} // namespace
} // namespace kerrow::cli_test
