// The library's calls of what may wait or enter the system, seen through its global offset
// table: each slot that the dynamic linker filled for a watched name is pointed at a stand-in
// that notes the call and calls what the slot held. Only the watched library is touched, and
// only in the check's own process.

#include "host/validator/watches/allocation_counter.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kerrow::validator {

namespace {

// One watched function: its name, its stand-in, where the original is kept.
struct Hook {
    // Compared whole with the symbol's name in redirect, so it must be spelled exactly as the
    // library's symbol table has it.
    const char* name;
    void* standIn;
    void** original;
};

// One use defines three things: for close they are the type close_t, the pointer real_close, null
// at first, and the function standIn_close, which notes "close" and returns real_close(fd). The
// parameter and argument lists are passed in their own parentheses so that their commas do not
// split them into further macro arguments. The original runs last, so its result, and any errno it
// sets, reach the library unchanged.
#define KERROW_HOOK(ret, name, params, args)                                                       \
    using name##_t = ret(*) params;                                                                \
    name##_t real_##name = nullptr;                                                                \
    ret standIn_##name params {                                                                    \
        detail::noteCall(#name);                                                                   \
        return real_##name args;                                                                   \
    }

KERROW_HOOK(int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
KERROW_HOOK(int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))
KERROW_HOOK(int, pthread_mutex_unlock, (pthread_mutex_t * m), (m))
KERROW_HOOK(int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
KERROW_HOOK(int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
KERROW_HOOK(int, pthread_spin_lock, (pthread_spinlock_t * l), (l))
KERROW_HOOK(int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
KERROW_HOOK(int, pthread_cond_signal, (pthread_cond_t * c), (c))
KERROW_HOOK(int, pthread_cond_broadcast, (pthread_cond_t * c), (c))
KERROW_HOOK(int, sem_wait, (sem_t * s), (s))
KERROW_HOOK(int, sem_post, (sem_t * s), (s))
KERROW_HOOK(int, nanosleep, (const timespec* t, timespec* r), (t, r))
KERROW_HOOK(int, clock_nanosleep, (clockid_t c, int f, const timespec* t, timespec* r),
            (c, f, t, r))
KERROW_HOOK(int, usleep, (useconds_t u), (u))
KERROW_HOOK(unsigned, sleep, (unsigned s), (s))
KERROW_HOOK(int, sched_yield, (), ())
KERROW_HOOK(ssize_t, write, (int fd, const void* b, size_t n), (fd, b, n))
KERROW_HOOK(ssize_t, read, (int fd, void* b, size_t n), (fd, b, n))
KERROW_HOOK(int, open, (const char* p, int f, mode_t m), (p, f, m))
KERROW_HOOK(int, openat, (int d, const char* p, int f, mode_t m), (d, p, f, m))
KERROW_HOOK(int, close, (int fd), (fd))
KERROW_HOOK(FILE*, fopen, (const char* p, const char* m), (p, m))
KERROW_HOOK(size_t, fwrite, (const void* b, size_t s, size_t n, FILE* f), (b, s, n, f))
KERROW_HOOK(int, fputs, (const char* s, FILE* f), (s, f))
KERROW_HOOK(int, puts, (const char* s), (s))
KERROW_HOOK(int, fflush, (FILE * f), (f))
KERROW_HOOK(void*, mmap, (void* a, size_t l, int p, int f, int fd, off_t o), (a, l, p, f, fd, o))
KERROW_HOOK(int, munmap, (void* a, size_t l), (a, l))
KERROW_HOOK(long, syscall, (long n, long a, long b, long c, long d, long e, long f),
            (n, a, b, c, d, e, f))
KERROW_HOOK(int, raise, (int s), (s))
#undef KERROW_HOOK

#define KERROW_ENTRY(name)                                                                         \
    { #name, reinterpret_cast < void*>(&standIn_##name), reinterpret_cast < void**>(&real_##name) }
const Hook kHooks[] = {
    KERROW_ENTRY(pthread_mutex_lock),
    KERROW_ENTRY(pthread_mutex_trylock),
    KERROW_ENTRY(pthread_mutex_unlock),
    KERROW_ENTRY(pthread_rwlock_rdlock),
    KERROW_ENTRY(pthread_rwlock_wrlock),
    KERROW_ENTRY(pthread_spin_lock),
    KERROW_ENTRY(pthread_cond_wait),
    KERROW_ENTRY(pthread_cond_signal),
    KERROW_ENTRY(pthread_cond_broadcast),
    KERROW_ENTRY(sem_wait),
    KERROW_ENTRY(sem_post),
    KERROW_ENTRY(nanosleep),
    KERROW_ENTRY(clock_nanosleep),
    KERROW_ENTRY(usleep),
    KERROW_ENTRY(sleep),
    KERROW_ENTRY(sched_yield),
    KERROW_ENTRY(write),
    KERROW_ENTRY(read),
    KERROW_ENTRY(open),
    KERROW_ENTRY(openat),
    KERROW_ENTRY(close),
    KERROW_ENTRY(fopen),
    KERROW_ENTRY(fwrite),
    KERROW_ENTRY(fputs),
    KERROW_ENTRY(puts),
    KERROW_ENTRY(fflush),
    KERROW_ENTRY(mmap),
    KERROW_ENTRY(munmap),
    KERROW_ENTRY(syscall),
    KERROW_ENTRY(raise),
};
#undef KERROW_ENTRY

// Carries the question into findObject and the answer out of it: address is set by the caller, and
// the other fields mean something only once found is true.
struct Search {
    uintptr_t address;
    ElfW(Addr) base = 0;
    const ElfW(Phdr) * headers = nullptr;
    ElfW(Half) count = 0;
    bool found = false;
};

// Called by dl_iterate_phdr once per loaded object. A non-zero return ends the walk, so the object
// whose loaded segment holds the address is the last one visited.
int findObject(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<Search*>(data);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        const uintptr_t start = info->dlpi_addr + header.p_vaddr;
        // The end is exclusive: with a load base of 0x7000, a p_vaddr of 0x1000 and a p_memsz of
        // 0x500, the segment covers 0x8000 up to 0x84FF. The size in memory is used, not the size
        // in the file, so zero-filled data at the end counts as part of the object.
        if (header.p_type == PT_LOAD && search->address >= start &&
            search->address < start + header.p_memsz) {
            search->base = info->dlpi_addr;
            search->headers = info->dlpi_phdr;
            search->count = info->dlpi_phnum;
            search->found = true;
            return 1;
        }
    }
    return 0;
}

// mprotect works on whole pages, so the slot's address is rounded down to its page's start: with
// pages of 0x1000 bytes, a slot at 0x5018 gives 0x5000. The mask relies on the page size being a
// power of two.
void writeSlot(void** slot, void* value) {
    const long page = sysconf(_SC_PAGESIZE);
    auto* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(slot) &
                                          ~static_cast<uintptr_t>(page - 1));
    // Slots under full RELRO are read-only once loaded; this process is the check's own.
    mprotect(start, static_cast<size_t>(page), PROT_READ | PROT_WRITE);
    *slot = value;
}

// Finds the object's dynamic section, collects from it the symbol, string and relocation tables,
// then walks the relocations to find the slots bound to watched names. Returns how many slots it
// changed; 0 is an ordinary result for an object that links none of the names.
int redirect(const Search& object) {
    const ElfW(Dyn)* dynamic = nullptr;
    for (ElfW(Half) i = 0; i < object.count; ++i) {
        if (object.headers[i].p_type == PT_DYNAMIC) {
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(object.base + object.headers[i].p_vaddr);
        }
    }
    // An object without a dynamic section has no relocation tables to search.
    if (dynamic == nullptr) {
        return 0;
    }
    // The dynamic linker has made these addresses absolute; a few systems leave them relative.
    auto absolute = [&](ElfW(Addr) value) {
        // With a base of 0x10000, a value of 0x3C8 is below it and becomes 0x103C8, while 0x103C8
        // is taken as already absolute.
        return value < object.base ? value + object.base : value;
    };
    const ElfW(Sym)* symbols = nullptr;
    const char* names = nullptr;
    // Index 0 is the table for procedure linkage slots, index 1 the general one. Both are searched
    // because a call may go through either kind of slot, depending on how the library was built.
    const ElfW(Rela) * tables[2] = {nullptr, nullptr};
    size_t sizes[2] = {0, 0};
    // The entries may come in any order, so addresses and sizes are only gathered here and first
    // used after the loop.
    for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
        switch (entry->d_tag) {
        case DT_SYMTAB:
            symbols = reinterpret_cast<const ElfW(Sym)*>(absolute(entry->d_un.d_ptr));
            break;
        case DT_STRTAB:
            names = reinterpret_cast<const char*>(absolute(entry->d_un.d_ptr));
            break;
        case DT_JMPREL:
            tables[0] = reinterpret_cast<const ElfW(Rela)*>(absolute(entry->d_un.d_ptr));
            break;
        case DT_PLTRELSZ:
            sizes[0] = entry->d_un.d_val;
            break;
        case DT_RELA:
            tables[1] = reinterpret_cast<const ElfW(Rela)*>(absolute(entry->d_un.d_ptr));
            break;
        case DT_RELASZ:
            sizes[1] = entry->d_un.d_val;
            break;
        default:
            break;
        }
    }
    // Without both tables a relocation cannot be traced to a name, so nothing is touched.
    if (symbols == nullptr || names == nullptr) {
        return 0;
    }
    int redirected = 0;
    for (int t = 0; t < 2; ++t) {
        // The sizes are in bytes and an entry takes 24, so a size of 72 gives three relocations. A
        // table the object lacks stays null and is skipped.
        for (size_t i = 0; tables[t] != nullptr && i < sizes[t] / sizeof(ElfW(Rela)); ++i) {
            const ElfW(Rela)& relocation = tables[t][i];
            const auto type = ELF64_R_TYPE(relocation.r_info);
            // Only these two types fill a slot with nothing but a symbol's address; other
            // relocations patch data that must not be replaced by a function pointer.
            if (type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT) {
                continue;
            }
            // The relocation gives a symbol index, the symbol an offset into the string table, and
            // the name starts there. Symbol versions are kept elsewhere, so a plain comparison is
            // enough.
            const char* name = names + symbols[ELF64_R_SYM(relocation.r_info)].st_name;
            for (const Hook& hook : kHooks) {
                if (std::strcmp(name, hook.name) != 0) {
                    continue;
                }
                auto** slot = reinterpret_cast<void**>(object.base + relocation.r_offset);
                // A slot redirected by an earlier watch is left as it is and not counted again.
                if (*slot == hook.standIn) {
                    break;
                }
                if (*hook.original == nullptr) {
                    *hook.original = *slot;
                }
                writeSlot(slot, hook.standIn);
                ++redirected;
                break;
            }
        }
    }
    return redirected;
}

} // namespace

bool watchCallsOf(const void* codeAddress, const char** why) {
    // Only the address is given; the remaining fields keep their defaults until findObject fills
    // them.
    Search search{reinterpret_cast<uintptr_t>(codeAddress)};
    dl_iterate_phdr(&findObject, &search);
    if (!search.found) {
        *why = "the library's object is not found";
        return false;
    }
    // The count is dropped on purpose: zero slots is no failure, so only an object that cannot be
    // found makes this function return false.
    redirect(search);
    *why = nullptr;
    return true; // a library that links none of them calls none of them through its table
}

// Written by hand, so a hook added to or removed from kHooks has to be changed here too.
const char* watchedCalls() {
    return "the library's own links to pthread mutex, rwlock, spin, condition and semaphore "
           "calls, nanosleep, clock_nanosleep, usleep, sleep, sched_yield, read, write, open, "
           "openat, close, fopen, fwrite, fputs, puts, fflush, mmap, munmap, syscall, raise";
}

} // namespace kerrow::validator
