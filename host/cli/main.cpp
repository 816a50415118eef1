// kerrow: the command-line host. It loads the wave-shaper library through its two exports
// and drives both halves of the module as a host does.

#include "host/cli/commands.h"
#include "host/extensions/extension.h"
#include "host/program/program_error.h"
#include "host/program/program_options.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

namespace {

using namespace kerrow;
using namespace kerrow::cli;

// One rule for every command: 2 for anything wrong on the command line, found before any
// file is read or written; 1 for work that could not be done.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr const char* kExitStatus =
    "Exit status: 0 done; 1 the command could not do its work (a file could not be read or "
    "written, the library could not be used, validation found a fault, standard output was "
    "lost); 2 the command line "
    "is wrong (an unknown subcommand or option, a value missing, malformed or out of range, "
    "options that exclude each other), found before anything is read or written.";

// Short help for a command line that names no subcommand: one aligned line for each, cut from its
// full description.
void printUsage(std::ostream& out, CLI::App& program) {
    out << "Usage: kerrow [-q | -V] [--no-clobber] SUBCOMMAND [OPTIONS]\n"
        << program.get_description() << "\n\nSubcommands:\n";
    // The empty filter asks for all subcommands; called without an argument, get_subcommands
    // returns only those that were parsed.
    const std::vector<CLI::App*> subcommands = program.get_subcommands({});
    size_t width = 0;
    for (const CLI::App* command : subcommands) {
        width = std::max(width, command->get_name().size());
    }
    for (const CLI::App* command : subcommands) {
        std::string name = command->get_name();
        // Pads each name to the longest plus two spaces, so the summaries line up.
        name.resize(width + 2, ' ');
        std::string summary = command->get_description();
        // Keeps the text before the first colon or comma: generate's description becomes "Write a
        // test signal to shape". With neither present, substr takes the whole text.
        summary = summary.substr(0, summary.find_first_of(":,"));
        out << "  " << name << summary << '\n';
    }
    out << "\n`kerrow --help` lists the options and exit statuses, `kerrow SUBCOMMAND --help` "
           "a subcommand's.\n";
}

// The parser lists every word it could not place, last first; one named is clearer.
std::string describeExtras(CLI::App& program) {
    // Passing true also collects the words left over inside the subcommands.
    const std::vector<std::string> extras = program.remaining(true);
    // A misspelt option often leaves its value unplaced as well, so the option is the word to
    // name. A lone "-" counts as an ordinary argument.
    const auto option = std::ranges::find_if(
        extras, [](const std::string& word) { return word.size() > 1 && word[0] == '-'; });
    if (option == extras.end()) {
        return extras.empty() ? "unexpected arguments"
                              : "unexpected argument '" + extras.front() + "'";
    }
    std::string where = "kerrow";
    CLI::App* context = &program;
    // Once a subcommand has been parsed, the suggestion and the help hint come from it rather than
    // from the program.
    if (const std::vector<CLI::App*> parsed = program.get_subcommands(); !parsed.empty()) {
        context = parsed.front();
        where += " " + context->get_name();
    }
    std::string message = "unknown option '" + *option + "'";
    for (const CLI::Option* known : context->get_options()) {
        for (const std::string& name : known->get_lnames()) {
            // Matches only when the typed word is the beginning of a long name: "--chan" suggests
            // --channels, while "--chanels" suggests nothing. The first match in the list wins.
            if (("--" + name).starts_with(*option)) {
                message += " (did you mean --" + name + "?)";
                return message;
            }
        }
    }
    return message + " (`" + where + " --help` lists them)";
}

} // namespace

int main(int argc, char** argv) {
    CLI::App program{"Kerrow wave shaper: bends audio through an eleven-point curve, and shows "
                     "and edits the curve.",
                     "kerrow"};
    // Set before the subcommands are added, so that each takes them over: the program's
    // options may come after the subcommand, and every --help ends with the exit statuses.
    program.fallthrough();
    program.footer(kExitStatus);
    // Exactly one subcommand has to be given, so the loop that runs commands finds no more than
    // one parsed.
    program.require_subcommand(1);
    program.set_version_flag("--version", "kerrow " KERROW_VERSION);
    program::ProgramOptions options;
    bool quiet = false;
    bool verbose = false;
    program.add_flag("-q,--quiet", quiet, "only errors on stderr: no warnings, notes or progress")
        ->excludes(
            program.add_flag("-V,--verbose", verbose,
                             "also say on stderr what was done: the library loaded, the settings"));
    program.add_flag("--no-clobber", options.noClobber,
                     "never replace a file that exists: stop before writing anything");

    // Each entry pairs a parser node with the function to run. Extensions can add to this list,
    // which therefore has to be complete before the name check and the parse.
    std::vector<extensions::Command> commands{
        addShapeCommand(program),
        addPresetsCommand(program),
        addGenerateCommand(program),
        addValidateCommand(program),
    };
    try {
        extensions::addExtensionCommands(program, commands, argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "kerrow: " << error.what() << '\n';
        // An extension that cannot be added is no mistake on the command line, hence 1 and not 2.
        return kFailed;
    }

    const std::string_view named = extensions::namedCommand(argc, argv);
    // Looked up before parsing, so a mistyped subcommand is reported by name instead of through
    // the parser's own error.
    if (!named.empty() && std::ranges::none_of(commands, [&](const extensions::Command& c) {
            return c.app->check_name(std::string(named));
        })) {
        std::cerr << "kerrow: unknown subcommand '" << named << "' (kerrow --help lists them)\n";
        return kUsage;
    }
    // The order of the handlers matters: the help and version requests and ExtrasError all derive
    // from ParseError, so its handler has to come last. For help and version, exit prints the text
    // and returns 0.
    try {
        program.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return program.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return program.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return program.exit(version);
    } catch (const CLI::ExtrasError&) {
        std::cerr << "kerrow: " << describeExtras(program) << '\n';
        return kUsage;
    } catch (const CLI::ParseError& error) {
        // Without a subcommand the short usage helps more than the parser's message.
        if (named.empty()) {
            printUsage(std::cerr, program);
        } else {
            std::cerr << "kerrow: " << error.what() << '\n';
        }
        return kUsage;
    }
    // Read only after the parse has set the flags. The two exclude each other, so the order of the
    // tests decides nothing.
    options.verbosity = quiet     ? program::Verbosity::Quiet
                        : verbose ? program::Verbosity::Verbose
                                  : program::Verbosity::Normal;

    try {
        for (const extensions::Command& command : commands) {
            if (command.app->parsed()) {
                command.run(options);
            }
        }
    } catch (const program::UsageError& error) {
        // Caught ahead of std::exception so that a usage mistake found by the command itself, such
        // as a bad --size, exits with 2.
        std::cerr << "kerrow: " << error.what() << '\n';
        return kUsage;
    } catch (const std::exception& error) {
        std::cerr << "kerrow: " << error.what() << '\n';
        return kFailed;
    }
    // What went to standard output is the command's result: lost, the command failed.
    errno = 0;
    // Pushes out what is still buffered while the exit status can still change; a full disk may
    // show only here.
    std::cout.flush();
    if (!std::cout) {
        // The reason is added only when this flush set errno. If the stream had already failed
        // earlier, flush does nothing and the message stands without one.
        std::cerr << "kerrow: cannot write standard output"
                  << (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string())
                  << '\n';
        return kFailed;
    }
    return 0;
}
