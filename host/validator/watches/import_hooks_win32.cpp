#include "host/validator/watches/import_hooks_win32.h"

#include <cstring>

namespace kerrow::validator {

namespace {

void redirect(void** slot, void* to) {
    DWORD protection = 0;
    // Import slots may lie in read-only memory, so the page is opened for the write and then given
    // its former protection back.
    if (VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &protection)) {
        *slot = to;
        VirtualProtect(slot, sizeof(void*), protection, &protection);
    }
}

} // namespace

int redirectImports(HMODULE module, std::span<const ImportHook> hooks) {
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) {
        return 0;
    }
    int patched = 0;
    for (auto* imports =
             reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         imports->Name != 0; ++imports) {
        if (imports->OriginalFirstThunk == 0) {
            continue; // no names to go by
        }
        // Two parallel arrays: the names stay as linked, while the loader has filled the slots
        // with addresses, so both must advance together.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imports->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imports->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal carries a number where the name's offset would be, so there is
            // no string to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            for (const ImportHook& hook : hooks) {
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), hook.name) != 0) {
                    continue;
                }
                auto** slot = reinterpret_cast<void**>(&slots->u1.Function);
                if (*slot != hook.standIn) {
                    *hook.original = *slot;
                    redirect(slot, hook.standIn);
                }
                ++patched;
            }
        }
    }
    return patched;
}

HMODULE moduleAt(const void* address) {
    HMODULE module = nullptr;
    // The reference count is left unchanged, so the handle does not keep the module loaded and
    // must not be freed.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module)) {
        return nullptr;
    }
    return module;
}

bool redirectImportsOf(const void* codeAddress, std::span<const ImportHook> hooks,
                       const char* noneImported, const char** why) {
    HMODULE module = moduleAt(codeAddress);
    if (module == nullptr) {
        *why = "the library's module is not found";
        return false;
    }
    if (redirectImports(module, hooks) == 0) {
        *why = noneImported;
        return false;
    }
    *why = nullptr;
    return true;
}

} // namespace kerrow::validator
