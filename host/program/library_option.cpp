/*
 * Binds the option to the caller's path, and turns a failed load or an empty library into a
 * ProgramError.
 */
#include "host/program/library_option.h"

#include "host/program/program_error.h"

#include "host/core/program_files.h"

namespace kerrow::program {

// The default is stored before the option is made, so that capture_default_str() can show it. The
// parser writes to `path` later, so it must outlive the parse.
void addLibraryOption(CLI::App& command, std::string& path) {
    path = host::programFile("kerrow.so").string();
    command.add_option("--library", path, "library to load")->capture_default_str();
}

std::unique_ptr<host::ModuleLibrary> loadLibrary(const std::string& path) {
    std::string error;
    std::unique_ptr<host::ModuleLibrary> library = host::ModuleLibrary::load(path, error);
    if (library == nullptr) {
        throw ProgramError("cannot load library '" + path + "': " + error);
    }
    // A host asks what the library offers before it makes anything.
    ModuleProperties properties{};
    if (library->getModuleProperties(0, &properties) == 0) {
        throw ProgramError("cannot use library '" + path + "': it offers no module");
    }
    return library;
}

} // namespace kerrow::program
