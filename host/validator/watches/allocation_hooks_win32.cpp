// On Windows the module library links its own C++ runtime, whose operator new calls the
// system C runtime's malloc through the library's import table. The entries of that table
// for the allocation functions are pointed at counting stand-ins that call the originals.

#include "host/validator/watches/allocation_counter.h"
#include "host/validator/watches/import_hooks_win32.h"

#include <windows.h>

namespace kerrow::validator {

namespace {

using Malloc = void*(__cdecl*)(size_t);
using Calloc = void*(__cdecl*)(size_t, size_t);
using Realloc = void*(__cdecl*)(void*, size_t);
using Strdup = char*(__cdecl*)(const char*);
using HeapAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using HeapReAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T);

Malloc realMalloc = nullptr;
Calloc realCalloc = nullptr;
Realloc realRealloc = nullptr;
Strdup realStrdup = nullptr;
HeapAllocFn realHeapAlloc = nullptr;
HeapReAllocFn realHeapReAlloc = nullptr;

// The note comes before the original runs, so a request that then fails and returns null is
// counted too.
void* __cdecl countedMalloc(size_t size) {
    detail::noteAllocation();
    return realMalloc(size);
}
void* __cdecl countedCalloc(size_t count, size_t size) {
    detail::noteAllocation();
    return realCalloc(count, size);
}
// Calls are counted, not growth: shrinking a block or resizing it in place adds one just as a move
// does.
void* __cdecl countedRealloc(void* memory, size_t size) {
    detail::noteAllocation();
    return realRealloc(memory, size);
}
// _strdup allocates inside the C runtime, out of reach of the library's own malloc entry, so it
// needs a hook of its own.
char* __cdecl countedStrdup(const char* text) {
    detail::noteAllocation();
    return realStrdup(text);
}
LPVOID WINAPI countedHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size) {
    detail::noteAllocation();
    return realHeapAlloc(heap, flags, size);
}
LPVOID WINAPI countedHeapReAlloc(HANDLE heap, DWORD flags, LPVOID memory, SIZE_T size) {
    detail::noteAllocation();
    return realHeapReAlloc(heap, flags, memory, size);
}

const ImportHook kHooks[] = {
    {"malloc", reinterpret_cast<void*>(&countedMalloc), reinterpret_cast<void**>(&realMalloc)},
    {"calloc", reinterpret_cast<void*>(&countedCalloc), reinterpret_cast<void**>(&realCalloc)},
    {"realloc", reinterpret_cast<void*>(&countedRealloc), reinterpret_cast<void**>(&realRealloc)},
    {"_strdup", reinterpret_cast<void*>(&countedStrdup), reinterpret_cast<void**>(&realStrdup)},
    {"HeapAlloc", reinterpret_cast<void*>(&countedHeapAlloc),
     reinterpret_cast<void**>(&realHeapAlloc)},
    {"HeapReAlloc", reinterpret_cast<void*>(&countedHeapReAlloc),
     reinterpret_cast<void**>(&realHeapReAlloc)},
};

} // namespace

// Finding none of these imports is a failure here, with the sentence below as the reason;
// watchCallsOf takes the same result as success.
bool watchAllocationsOf(const void* codeAddress, const char** why) {
    return redirectImportsOf(codeAddress, kHooks,
                             "the library imports no allocation function this validator knows",
                             why);
}

} // namespace kerrow::validator
