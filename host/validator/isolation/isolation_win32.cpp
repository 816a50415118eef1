/*
 * Runs one validator task in a second process of the same program, so that a crash or hang there
 * does not end the validator. The parent half, runInChild, starts the program with a flag and the
 * decimal value of a pipe handle, writes the encoded task to the child's standard input and
 * collects the answer until the process ends or its time is up. The child half, runStepProcess,
 * decodes the task into gTask and runs it on a thread whose lines leave through gChannel. The exit
 * code tells the parent how the step ended.
 */
#include "host/validator/isolation/isolation.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace kerrow::validator {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kStepFlag = "--isolated-step";

HANDLE gChannel = nullptr;

// Adds no line end of its own. The write waits while the pipe is full, until the parent's next
// drain makes room.
void sendLine(const std::string& line) {
    DWORD written = 0;
    WriteFile(gChannel, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// Picks the hardware faults that end the process. Other codes, such as a C++ throw (0xE06D7363) or
// a breakpoint, are not listed, so a library that throws and catches internally runs on
// undisturbed.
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

// A fault ends the step's process at once with its code, before any handler of the
// library's or the system's debugger.
LONG CALLBACK onException(EXCEPTION_POINTERS* info) {
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    if (!isFatal(code)) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    // The exception code becomes the exit code, which runInChild reads back. No destructors or
    // exit handlers run on the way, so damaged state is not touched again.
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_CONTINUE_SEARCH;
}

// Filled by runStepProcess before the thread that reads it starts, so it needs no lock.
detail::Task gTask;

DWORD WINAPI work(void*) {
    detail::performTask(gTask, &sendLine);
    return 0;
}

// 0xC0000005 gives "exception 0xC0000005", while 2 gives "exit status 2".
std::string describeEnd(DWORD code) {
    char text[64];
    if (code >= 0xC0000000u) {
        std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
    } else {
        std::snprintf(text, sizeof text, "exit status %lu", static_cast<unsigned long>(code));
    }
    return text;
}

HANDLE inheritable(HANDLE handle) {
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
    return copy;
}

// Takes what the pipe holds now and never waits for more: ReadFile alone would block on an empty
// pipe, so the loop asks for the available count first. A pipe whose writers are gone ends it too.
void drain(HANDLE pipe, std::string& received) {
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) {
            return;
        }
        std::string chunk(available, '\0');
        DWORD got = 0;
        if (!ReadFile(pipe, chunk.data(), available, &got, nullptr) || got == 0) {
            return;
        }
        received.append(chunk.data(), got);
    }
}

} // namespace

namespace detail {

// The validator program again, in a job of its own: the job ends every process the step
// started when it is closed.
Ran runInChild(const detail::Task& task, double limitSeconds) {
    // Taken before the process is made, so the limit and the reported seconds include its
    // start-up.
    const Clock::time_point started = Clock::now();
    Ran ran;
    std::fflush(nullptr);
    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE resultRead = nullptr;
    HANDLE resultWrite = nullptr;
    HANDLE taskRead = nullptr;
    HANDLE taskWrite = nullptr;
    if (length == 0 || length >= sizeof program ||
        !CreatePipe(&resultRead, &resultWrite, &inherit, 1u << 20) ||
        !CreatePipe(&taskRead, &taskWrite, &inherit, 1u << 16)) {
        ran.end.how = "no pipe could be made for it";
        return ran;
    }
    // The parent's own ends must not reach the child. If the child held a copy of taskWrite, its
    // reading of standard input would never come to an end.
    SetHandleInformation(resultRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(taskWrite, HANDLE_FLAG_INHERIT, 0);
    // The child inherits only what it is given: the report on stdout stays the validator's.
    for (DWORD standard : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        SetHandleInformation(GetStdHandle(standard), HANDLE_FLAG_INHERIT, 0);
    }
    // The loop above has just made the standard error handle private, so the child gets an
    // inheritable duplicate, which serves as both its stdout and its stderr.
    HANDLE errors = inheritable(GetStdHandle(STD_ERROR_HANDLE));

    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Closing the last job handle kills its processes, which also covers the validator itself
    // ending early. The second flag lets an unhandled exception end a process without an error
    // dialog.
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (job != nullptr) {
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }

    char handleText[32];
    std::snprintf(handleText, sizeof handleText, "%lu",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(resultWrite)));
    // The quotes keep a path with spaces in one piece, so the child sees exactly the three
    // arguments runStepProcess asks for. An inherited handle has the same value in the child, so
    // its number is enough.
    std::string command = std::string("\"") + program + "\" " + kStepFlag + " " + handleText;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = taskRead;
    startup.hStdOutput = errors;
    startup.hStdError = errors;
    PROCESS_INFORMATION process{};
    const BOOL made = CreateProcessA(program, command.data(), nullptr, nullptr, TRUE,
                                     CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
    // With the parent's copies closed, the child holds the remaining ends, and each side can
    // notice when the other is gone.
    CloseHandle(taskRead);
    CloseHandle(resultWrite);
    if (errors != nullptr) {
        CloseHandle(errors);
    }
    if (!made) {
        CloseHandle(taskWrite);
        CloseHandle(resultRead);
        if (job != nullptr) {
            CloseHandle(job);
        }
        ran.end.how = "its process could not be started";
        return ran;
    }
    if (job != nullptr) {
        AssignProcessToJobObject(job, process.hProcess);
    }
    // The process was created suspended so that it joins the job before it runs; anything it
    // starts afterwards then belongs to the job too.
    ResumeThread(process.hThread);
    const std::string text = detail::encodeTask(task);
    DWORD written = 0;
    WriteFile(taskWrite, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(taskWrite);

    const Clock::time_point deadline =
        started + std::chrono::milliseconds(static_cast<int64_t>(limitSeconds * 1000.0));
    for (;;) {
        drain(resultRead, ran.received);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            ran.end.timedOut = true;
            break;
        }
        // Waits at most 20 ms at a time, so the pipe is emptied regularly and a talkative step is
        // not held up by a full one.
        if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(left < 20 ? left : 20)) ==
            WAIT_OBJECT_0) {
            break;
        }
    }
    if (ran.end.timedOut) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 5000);
    } else {
        // Lines written between the last drain and the end of the process are still in the pipe.
        drain(resultRead, ran.received);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        ran.end.clean = code == 0;
        ran.end.crashed = code >= 0xC0000000u;
        ran.end.how = describeEnd(code);
    }
    if (job != nullptr) {
        // Ends processes the step left running, even when the step itself finished normally.
        TerminateJobObject(job, 1);
        CloseHandle(job);
    }
    CloseHandle(resultRead);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ran.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return ran;
}

} // namespace detail

void adoptOrphans() {}

// False means an ordinary command line, with status left alone. True means this process was a step
// and status holds its exit code: 2 when the task could not be decoded or its thread not made, 0
// once it has run, whatever the results sent.
bool runStepProcess(int argc, char** argv, int& status) {
    if (argc != 3 || std::strcmp(argv[1], kStepFlag) != 0) {
        return false;
    }
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    AddVectoredExceptionHandler(1, &onException);
    gChannel = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoul(argv[2], nullptr, 10)));
    std::string text;
    char chunk[4096];
    DWORD got = 0;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    // The task has no length prefix; it ends when the parent closes its end of the pipe.
    while (ReadFile(input, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        text.append(chunk, got);
    }
    if (!detail::decodeTask(text, gTask)) {
        status = 2;
        return true;
    }
    // The checks were written for a thread with room: some libraries recurse deeply.
    HANDLE thread = CreateThread(nullptr, 16u << 20, &work, nullptr, 0, nullptr);
    if (thread == nullptr) {
        status = 2;
        return true;
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(gChannel);
    status = 0;
    return true;
}

} // namespace kerrow::validator
