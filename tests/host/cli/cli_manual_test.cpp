// The manual (docs/kerrow.1) kept true to --help: every subcommand and every option that
// --help lists is in it, and it names the version the program reports.

#include "tests/host/cli/program_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

TEST(Manual, NamesTheProgramsVersion) {
    const ScratchDirectory scratch;
    std::string version = runKerrow({"--version"}, scratch.path()).out;
    version.erase(version.find_last_not_of('\n') + 1);
    EXPECT_THAT(manualText(), ::testing::HasSubstr("\"" + version + "\""));
}

} // namespace
} // namespace kerrow::cli_test
