#include "host/validator/isolation/isolation.h"

#include <windows.h>

#include <chrono>
#include <cstdio>

namespace kerrow::validator {

namespace {

// The one check running now. Checks run one at a time, so plain globals suffice.
struct Job {
    const Check* check = nullptr;
    const host::ModuleLibrary* library = nullptr;
    uint64_t seed = 0;
    int level = 1;
    Outcome outcome;
    DWORD threadId = 0;
    volatile LONG crashCode = 0;
};
Job gJob;

bool isFatal(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_STACK_CHECK:
    case STATUS_FLOAT_MULTIPLE_TRAPS:
    case STATUS_FLOAT_MULTIPLE_FAULTS:
        return true;
    default:
        return false;
    }
}

// A fault on the worker ends the worker, not the validator.
LONG CALLBACK onException(EXCEPTION_POINTERS* info) {
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    if (GetCurrentThreadId() != gJob.threadId || !isFatal(code)) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    InterlockedExchange(&gJob.crashCode, static_cast<LONG>(code));
    ExitThread(1);
}

DWORD WINAPI work(void*) {
    gJob.outcome = detail::runHere(*gJob.check, *gJob.library, gJob.seed, gJob.level);
    return 0;
}

std::string hex(DWORD code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    return text;
}

} // namespace

Outcome runIsolated(const Check& check, const host::ModuleLibrary& library, uint64_t seed,
                    int level, double limitSeconds) {
    static PVOID handler = AddVectoredExceptionHandler(1, &onException);
    (void)handler;
    const auto started = std::chrono::steady_clock::now();
    gJob.check = &check;
    gJob.library = &library;
    gJob.seed = seed;
    gJob.level = level;
    gJob.outcome = Outcome{};
    gJob.crashCode = 0;
    HANDLE thread =
        CreateThread(nullptr, 16u << 20, &work, nullptr, CREATE_SUSPENDED, &gJob.threadId);
    if (thread == nullptr) {
        return Outcome{Outcome::Status::Failed, {"cannot start the check's thread"}, 1, 0.0};
    }
    ResumeThread(thread);
    const DWORD waited = WaitForSingleObject(thread, static_cast<DWORD>(limitSeconds * 1000.0));
    Outcome outcome;
    if (waited == WAIT_TIMEOUT) {
        // The library holds the thread: nothing else can end it.
        TerminateThread(thread, 2);
        WaitForSingleObject(thread, INFINITE);
        outcome =
            Outcome{Outcome::Status::Failed,
                    {"did not finish within " + std::to_string(static_cast<int>(limitSeconds)) +
                     " s: the library hangs (or is far too slow)"},
                    1,
                    0.0};
    } else if (gJob.crashCode != 0) {
        outcome = Outcome{Outcome::Status::Failed,
                          {"the library crashed during the check: exception " +
                           hex(static_cast<DWORD>(gJob.crashCode))},
                          1,
                          0.0};
    } else {
        outcome = gJob.outcome;
    }
    CloseHandle(thread);
    gJob.threadId = 0;
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return outcome;
}

} // namespace kerrow::validator
