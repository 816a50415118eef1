#pragma once
// Whether the program runs under valgrind. Its emulated processor rounds every SSE
// conversion to nearest whatever the control register says, so a library that floors
// through the rounding mode computes other values there: only memory is checked then.

namespace kerrow::validator {

bool underValgrind();

} // namespace kerrow::validator
