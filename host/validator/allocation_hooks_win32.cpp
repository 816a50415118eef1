// On Windows the module library links its own C++ runtime, whose operator new calls the
// system C runtime's malloc through the library's import table. The entries of that table
// for the allocation functions are pointed at counting stand-ins that call the originals.

#include "host/validator/allocation_counter.h"

#include <windows.h>

#include <cstring>

namespace kerrow::validator {

namespace {

using Malloc = void*(__cdecl*)(size_t);
using Calloc = void*(__cdecl*)(size_t, size_t);
using Realloc = void*(__cdecl*)(void*, size_t);
using Strdup = char*(__cdecl*)(const char*);
using HeapAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using HeapReAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T);

// Each holds the address found in the import slot. patchImports stores it before redirecting the
// slot, so that a call arriving at once through the new entry finds its original.
Malloc realMalloc = nullptr;
Calloc realCalloc = nullptr;
Realloc realRealloc = nullptr;
Strdup realStrdup = nullptr;
HeapAllocFn realHeapAlloc = nullptr;
HeapReAllocFn realHeapReAlloc = nullptr;

// Only the watched module's import table is changed, so a HeapAlloc that the C runtime makes
// inside this malloc goes through the runtime's own table and is not counted a second time.
void* __cdecl countedMalloc(size_t size) {
    detail::noteAllocation();
    return realMalloc(size);
}
void* __cdecl countedCalloc(size_t count, size_t size) {
    detail::noteAllocation();
    return realCalloc(count, size);
}
void* __cdecl countedRealloc(void* memory, size_t size) {
    detail::noteAllocation();
    return realRealloc(memory, size);
}
char* __cdecl countedStrdup(const char* text) {
    detail::noteAllocation();
    return realStrdup(text);
}
// The calling convention must match the real function's: on 32-bit x86 a WINAPI callee clears the
// stack itself, unlike a __cdecl one.
LPVOID WINAPI countedHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size) {
    detail::noteAllocation();
    return realHeapAlloc(heap, flags, size);
}
LPVOID WINAPI countedHeapReAlloc(HANDLE heap, DWORD flags, LPVOID memory, SIZE_T size) {
    detail::noteAllocation();
    return realHeapReAlloc(heap, flags, memory, size);
}

struct Hook {
    const char* name;
    void* counted;
    // Points at the variable for the original, so that one loop can fill them all whatever their
    // function type.
    void** real;
};

const Hook kHooks[] = {
    {"malloc", reinterpret_cast<void*>(&countedMalloc), reinterpret_cast<void**>(&realMalloc)},
    {"calloc", reinterpret_cast<void*>(&countedCalloc), reinterpret_cast<void**>(&realCalloc)},
    {"realloc", reinterpret_cast<void*>(&countedRealloc), reinterpret_cast<void**>(&realRealloc)},
    {"_strdup", reinterpret_cast<void*>(&countedStrdup), reinterpret_cast<void**>(&realStrdup)},
    {"HeapAlloc", reinterpret_cast<void*>(&countedHeapAlloc),
     reinterpret_cast<void**>(&realHeapAlloc)},
    {"HeapReAlloc", reinterpret_cast<void*>(&countedHeapReAlloc),
     reinterpret_cast<void**>(&realHeapReAlloc)},
};

void redirect(void** slot, void* to) {
    DWORD protection = 0;
    // Import slots usually lie in read-only pages once the loader is done, where a plain write
    // would fault.
    if (VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &protection)) {
        *slot = to;
        // VirtualProtect fails when given nowhere to store the old protection, so the variable is
        // passed again though its new value is not used.
        VirtualProtect(slot, sizeof(void*), protection, &protection);
    }
}

// Walks the module's import descriptors and redirects every imported allocation function.
int patchImports(HMODULE module) {
    // A module handle is the address the module is mapped at, and the offsets in its headers count
    // from there.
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
        // The two arrays run in parallel: names still leads to the imported names, while the
        // loader has overwritten slots with the functions' addresses. They must advance together.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imports->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imports->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            for (const Hook& hook : kHooks) {
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), hook.name) != 0) {
                    continue;
                }
                auto** slot = reinterpret_cast<void**>(&slots->u1.Function);
                if (*slot != hook.counted) {
                    *hook.real = *slot;
                    redirect(slot, hook.counted);
                }
                // Counts matches, not changes, so watching the same module again still succeeds.
                ++patched;
            }
        }
    }
    return patched;
}

} // namespace

bool watchAllocationsOf(const void* codeAddress, const char** why) {
    HMODULE module = nullptr;
    // The first flag makes the call take its name argument as an address inside the module. The
    // second adds no reference, so no FreeLibrary is owed, and the caller must keep the library
    // loaded.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(codeAddress), &module)) {
        *why = "the library's module is not found";
        return false;
    }
    if (patchImports(module) == 0) {
        *why = "the library imports no allocation function this validator knows";
        return false;
    }
    *why = nullptr;
    return true;
}

} // namespace kerrow::validator
