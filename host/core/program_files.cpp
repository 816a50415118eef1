/*
 * Finds files from the running program's own location, trying the installed layout first and the
 * program's folder second.
 */
#include "host/core/program_files.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace kerrow::host {

std::filesystem::path programDirectory() {
#if defined(_WIN32)
    char name[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, name, sizeof name);
    // A result as long as the buffer means the path was cut short, so it counts as a failure too.
    if (length == 0 || length >= sizeof name) {
        return {};
    }
    return std::filesystem::path(std::string(name, length)).parent_path();
#else
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
#endif
}

std::filesystem::path programFile(const std::string& name) {
    const std::filesystem::path directory = programDirectory();
    // The bare name is then looked up from the working directory.
    if (directory.empty()) {
        return name;
    }
    const std::filesystem::path installed = directory / ".." / "lib" / "kerrow" / name;
    std::error_code ignored;
    if (std::filesystem::exists(installed, ignored)) {
        // Turns /opt/bin/../lib/kerrow/x into /opt/lib/kerrow/x.
        return installed.lexically_normal();
    }
    return directory / name;
}

} // namespace kerrow::host
