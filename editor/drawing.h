#pragma once
// The drawing and hit-test functions under their system names and types: the system's own
// on Windows, our stand-in library elsewhere. Nothing else of the platform reaches the editor.

#if defined(_WIN32)
#include <windows.h>
#else
#include "platform/gdi.h"
#endif
