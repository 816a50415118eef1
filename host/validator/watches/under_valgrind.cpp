/*
 * Asks valgrind's own macro when its header was present at compile time, and otherwise always
 * answers no.
 */
#include "host/validator/watches/under_valgrind.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define KERROW_HAVE_VALGRIND 1
#endif

namespace kerrow::validator {

bool underValgrind() {
#if defined(KERROW_HAVE_VALGRIND)
    return RUNNING_ON_VALGRIND != 0;
#else
    return false;
#endif
}

} // namespace kerrow::validator
