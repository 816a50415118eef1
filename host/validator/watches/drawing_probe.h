#pragma once
// What a paint leaves behind: pens the library made and never deleted, and the host's pen
// not put back into the device context. Natively our drawing library counts every pen in the
// process; on Windows the pen functions the library imports are redirected to counting
// stand-ins, as its allocator is (the system's own GDI counters answer 0 under Wine).

#include "host/core/editor_canvas.h"
#include "host/core/editor_host.h"

#include <cstddef>
#include <string>

namespace kerrow::validator {

// Starts counting the pens of the library holding `codeAddress`. False, with a reason in
// `why`, when this build cannot count them.
bool watchPensOf(const void* codeAddress, const char** why);
// Pens the watched library made and has not deleted.
std::size_t livePens();

// Paints the editor into a canvas that holds a pen of the host's; empty when the paint left
// everything as it found it, else what it left wrong.
std::string paintLeftovers(host::EditorHost& editor, const host::Canvas& canvas);

} // namespace kerrow::validator
