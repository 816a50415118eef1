// The library's calls of what may wait or enter the system, seen through its import table,
// as its allocations are: each watched import is pointed at a stand-in that notes the call
// and calls the original.

#include "host/validator/watches/allocation_counter.h"
#include "host/validator/watches/import_hooks_win32.h"

#include <windows.h>

#include <cstdio>
#include <string_view>

namespace kerrow::validator {

namespace {

#define KERROW_HOOK_CALLED(convention, ret, name, params, args)                                    \
    using name##_t = ret(convention*) params;                                                      \
    name##_t real_##name = nullptr;                                                                \
    ret convention standIn_##name params {                                                         \
        detail::noteCall(#name);                                                                   \
        return real_##name args;                                                                   \
    }
// The system's calls and the C runtime's differ only in how they are called.
#define KERROW_HOOK(ret, name, params, args) KERROW_HOOK_CALLED(WINAPI, ret, name, params, args)
#define KERROW_CHOOK(ret, name, params, args) KERROW_HOOK_CALLED(__cdecl, ret, name, params, args)

KERROW_HOOK(void, Sleep, (DWORD ms), (ms))
KERROW_HOOK(DWORD, SleepEx, (DWORD ms, BOOL a), (ms, a))
KERROW_HOOK(BOOL, SwitchToThread, (), ())
KERROW_HOOK(DWORD, WaitForSingleObject, (HANDLE h, DWORD ms), (h, ms))
KERROW_HOOK(DWORD, WaitForSingleObjectEx, (HANDLE h, DWORD ms, BOOL a), (h, ms, a))
KERROW_HOOK(DWORD, WaitForMultipleObjects, (DWORD n, const HANDLE* h, BOOL all, DWORD ms),
            (n, h, all, ms))
KERROW_HOOK(void, EnterCriticalSection, (LPCRITICAL_SECTION c), (c))
KERROW_HOOK(BOOL, TryEnterCriticalSection, (LPCRITICAL_SECTION c), (c))
KERROW_HOOK(void, AcquireSRWLockExclusive, (PSRWLOCK l), (l))
KERROW_HOOK(void, AcquireSRWLockShared, (PSRWLOCK l), (l))
KERROW_HOOK(BOOL, SetEvent, (HANDLE h), (h))
KERROW_HOOK(BOOL, ReleaseSemaphore, (HANDLE h, LONG n, LPLONG p), (h, n, p))
KERROW_HOOK(BOOL, WriteFile, (HANDLE h, LPCVOID b, DWORD n, LPDWORD w, LPOVERLAPPED o),
            (h, b, n, w, o))
KERROW_HOOK(BOOL, ReadFile, (HANDLE h, LPVOID b, DWORD n, LPDWORD r, LPOVERLAPPED o),
            (h, b, n, r, o))
KERROW_HOOK(HANDLE, CreateFileA,
            (LPCSTR p, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD f, HANDLE t),
            (p, a, s, sa, c, f, t))
KERROW_HOOK(HANDLE, CreateFileW,
            (LPCWSTR p, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD f, HANDLE t),
            (p, a, s, sa, c, f, t))
KERROW_HOOK(BOOL, CloseHandle, (HANDLE h), (h))
KERROW_HOOK(void, OutputDebugStringA, (LPCSTR s), (s))
KERROW_HOOK(LPVOID, VirtualAlloc, (LPVOID a, SIZE_T n, DWORD t, DWORD p), (a, n, t, p))
KERROW_HOOK(BOOL, VirtualFree, (LPVOID a, SIZE_T n, DWORD t), (a, n, t))
KERROW_CHOOK(size_t, fwrite, (const void* b, size_t s, size_t n, FILE* f), (b, s, n, f))
KERROW_CHOOK(int, fputs, (const char* s, FILE* f), (s, f))
KERROW_CHOOK(int, puts, (const char* s), (s))
KERROW_CHOOK(int, fflush, (FILE * f), (f))
KERROW_CHOOK(FILE*, fopen, (const char* p, const char* m), (p, m))
KERROW_CHOOK(int, _write, (int fd, const void* b, unsigned n), (fd, b, n))
KERROW_CHOOK(int, _read, (int fd, void* b, unsigned n), (fd, b, n))
#undef KERROW_HOOK
#undef KERROW_CHOOK

#define KERROW_ENTRY(name)                                                                         \
    ImportHook {                                                                                   \
#name, reinterpret_cast < void*>(&standIn_##name),                                         \
            reinterpret_cast < void**>(&real_##name)                                               \
    }
const ImportHook kHooks[] = {
    KERROW_ENTRY(Sleep),
    KERROW_ENTRY(SleepEx),
    KERROW_ENTRY(SwitchToThread),
    KERROW_ENTRY(WaitForSingleObject),
    KERROW_ENTRY(WaitForSingleObjectEx),
    KERROW_ENTRY(WaitForMultipleObjects),
    KERROW_ENTRY(EnterCriticalSection),
    KERROW_ENTRY(TryEnterCriticalSection),
    KERROW_ENTRY(AcquireSRWLockExclusive),
    KERROW_ENTRY(AcquireSRWLockShared),
    KERROW_ENTRY(SetEvent),
    KERROW_ENTRY(ReleaseSemaphore),
    KERROW_ENTRY(WriteFile),
    KERROW_ENTRY(ReadFile),
    KERROW_ENTRY(CreateFileA),
    KERROW_ENTRY(CreateFileW),
    KERROW_ENTRY(CloseHandle),
    KERROW_ENTRY(OutputDebugStringA),
    KERROW_ENTRY(VirtualAlloc),
    KERROW_ENTRY(VirtualFree),
    KERROW_ENTRY(fwrite),
    KERROW_ENTRY(fputs),
    KERROW_ENTRY(puts),
    KERROW_ENTRY(fflush),
    KERROW_ENTRY(fopen),
    KERROW_ENTRY(_write),
    KERROW_ENTRY(_read),
};
#undef KERROW_ENTRY

} // namespace

// Succeeds with a null reason when the library imports none of the watched names, and fails only
// when the redirecting failed for some other reason, which is then left in why for the caller.
bool watchCallsOf(const void* codeAddress, const char** why) {
    // The word "none" takes the place where the other watches pass a sentence for the user. It is
    // a marker that is read back below and cleared, so it does not reach the caller. It is
    // compared by content, not by pointer, and only after the null test, since a string_view
    // cannot be built from a null pointer. Changing the word here means changing it in the
    // comparison as well.
    if (!redirectImportsOf(codeAddress, kHooks, "none", why)) {
        // A library that imports none of them calls none of them.
        return *why != nullptr && std::string_view(*why) == "none" ? (*why = nullptr, true) : false;
    }
    return true;
}

// Kept by hand in step with kHooks; the forms in brackets or with a slash stand for two hooks
// each, so CreateFileA/W covers both CreateFileA and CreateFileW.
const char* watchedCalls() {
    return "the library's imports of Sleep, SleepEx, SwitchToThread, WaitForSingleObject(Ex), "
           "WaitForMultipleObjects, EnterCriticalSection, TryEnterCriticalSection, "
           "AcquireSRWLockExclusive/Shared, SetEvent, ReleaseSemaphore, WriteFile, ReadFile, "
           "CreateFileA/W, CloseHandle, OutputDebugStringA, VirtualAlloc, VirtualFree, fwrite, "
           "fputs, puts, fflush, fopen, _write, _read";
}

} // namespace kerrow::validator
