/*
 * Takes the default library path from the running executable's own location, so it does not depend
 * on the working directory.
 */
#include "host/cli/library_option.h"

#include <filesystem>

namespace kerrow::cli {

namespace {

std::string besideProgram(const std::string& name) {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // If the link cannot be read, the bare name is used.
    return error ? name : (program.parent_path() / name).string();
}

} // namespace

void addLibraryOption(CLI::App& command, std::string& path) {
    path = besideProgram("kerrow.so");
    command.add_option("--library", path, "library to load")->capture_default_str();
}

} // namespace kerrow::cli
