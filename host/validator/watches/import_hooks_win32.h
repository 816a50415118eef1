#pragma once
// Redirects functions a loaded library imports, by name, through its import table: the
// library then calls the validator's stand-in, which calls the original it was given.

#include <windows.h>

#include <span>

namespace kerrow::validator {

struct ImportHook {
    const char* name;
    void* standIn;
    void** original; // where the library's own target is kept for the stand-in
};

// The number of import slots redirected in the module.
int redirectImports(HMODULE module, std::span<const ImportHook> hooks);

// The module that holds the code at `address`, or null.
HMODULE moduleAt(const void* address);

// Redirects `hooks` in the module holding `codeAddress`. False with `*why` set when there is
// no such module or it imports none of them (`*why` is then `noneImported`).
bool redirectImportsOf(const void* codeAddress, std::span<const ImportHook> hooks,
                       const char* noneImported, const char** why);

} // namespace kerrow::validator
