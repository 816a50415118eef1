#pragma once
// Files that travel with our programs. In the build tree they sit beside the program; once
// installed, the program is in bin/ and they are in lib/kerrow/, so a copied or installed
// program finds them from where it is, not from where it was built.

#include <filesystem>
#include <string>

namespace kerrow::host {

// The folder of the running program's own file; empty if the system does not say.
std::filesystem::path programDirectory();

// `name` in ../lib/kerrow/ from the program if it is there, else beside the program.
std::filesystem::path programFile(const std::string& name);

} // namespace kerrow::host
