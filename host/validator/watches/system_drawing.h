#pragma once
// The system's drawing calls under their own names: GDI on Windows, our drawing library
// elsewhere. The validator draws with them what the interface prescribes.

#if defined(_WIN32)
#include <windows.h>
#else
#include "platform/gdi.h"
#endif
