// The library's imports of the pen functions point at stand-ins that keep the set of pens it
// made and has not deleted.

#include "host/validator/watches/drawing_probe.h"
#include "host/validator/watches/import_hooks_win32.h"

#include <windows.h>

#include <set>

namespace kerrow::validator {

namespace {

using CreatePenFn = HPEN(WINAPI*)(int, int, COLORREF);
using CreatePenIndirectFn = HPEN(WINAPI*)(const LOGPEN*);
using ExtCreatePenFn = HPEN(WINAPI*)(DWORD, DWORD, const LOGBRUSH*, DWORD, const DWORD*);
using DeleteObjectFn = BOOL(WINAPI*)(HGDIOBJ);

CreatePenFn realCreatePen = nullptr;
CreatePenIndirectFn realCreatePenIndirect = nullptr;
ExtCreatePenFn realExtCreatePen = nullptr;
DeleteObjectFn realDeleteObject = nullptr;

// Checks run one at a time, and the library draws on the check's thread only.
std::set<HGDIOBJ> gLivePens;

HPEN noted(HPEN pen) {
    if (pen != nullptr) {
        gLivePens.insert(pen);
    }
    return pen;
}

HPEN WINAPI countedCreatePen(int style, int width, COLORREF colour) {
    return noted(realCreatePen(style, width, colour));
}
HPEN WINAPI countedCreatePenIndirect(const LOGPEN* pen) {
    return noted(realCreatePenIndirect(pen));
}
HPEN WINAPI countedExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD count,
                                const DWORD* dashes) {
    return noted(realExtCreatePen(style, width, brush, count, dashes));
}
// Deletes other GDI objects too, such as brushes, and pens made before the watch began; erasing a
// handle the set does not hold changes nothing.
BOOL WINAPI countedDeleteObject(HGDIOBJ object) {
    const BOOL deleted = realDeleteObject(object);
    // A pen whose deletion failed still exists, so it stays in the set. Erasing on success also
    // lets Windows reuse the handle value for a later pen.
    if (deleted) {
        gLivePens.erase(object);
    }
    return deleted;
}

// DeleteObject has to be watched along with the three creating functions, or the set would only
// ever grow.
const ImportHook kHooks[] = {
    {"CreatePen", reinterpret_cast<void*>(&countedCreatePen),
     reinterpret_cast<void**>(&realCreatePen)},
    {"CreatePenIndirect", reinterpret_cast<void*>(&countedCreatePenIndirect),
     reinterpret_cast<void**>(&realCreatePenIndirect)},
    {"ExtCreatePen", reinterpret_cast<void*>(&countedExtCreatePen),
     reinterpret_cast<void**>(&realExtCreatePen)},
    {"DeleteObject", reinterpret_cast<void*>(&countedDeleteObject),
     reinterpret_cast<void**>(&realDeleteObject)},
};

} // namespace

bool watchPensOf(const void* codeAddress, const char** why) {
    return redirectImportsOf(codeAddress, kHooks,
                             "the library imports no pen function this validator knows", why);
}

// The set is not emptied between checks, so pens left by an earlier paint remain in the number;
// paintLeftovers therefore compares two readings.
std::size_t livePens() {
    return gLivePens.size();
}

} // namespace kerrow::validator
