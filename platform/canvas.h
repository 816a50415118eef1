#pragma once
// The host's side of the drawing library: device contexts that are canvases of 32-bit
// pixels (0x00RRGGBB, rows from the top), read back after drawing, and a record of the
// calls made on each, for tests and tools.

#include "platform/gdi.h"

#include <cstddef>
#include <cstdint>

extern "C" {

// Null when the size is negative or too large. Every pixel starts as `background`.
KERROW_GDI_API HDC kerrowCreateCanvas(int32_t width, int32_t height, uint32_t background);
// A pen still selected into it stays alive and can be deleted afterwards.
KERROW_GDI_API BOOL kerrowDeleteCanvas(HDC dc);
KERROW_GDI_API BOOL kerrowCanvasSize(HDC dc, int32_t* width, int32_t* height);
// Copies the width * height pixels; fails when `capacity` (in pixels) is smaller.
KERROW_GDI_API BOOL kerrowReadCanvas(HDC dc, uint32_t* pixels, size_t capacity);
// Turning it on starts an empty record of the calls that succeed on the DC.
KERROW_GDI_API BOOL kerrowRecordCalls(HDC dc, BOOL on);
// The record, one call a line ("MoveToEx 3 4", "Polyline 1,2 3,4"); answers its length and
// writes as much as fits, always terminated, when `size` is not 0.
KERROW_GDI_API size_t kerrowCanvasRecord(HDC dc, char* text, size_t size);
// Pens made and not yet deleted, in the whole process.
KERROW_GDI_API size_t kerrowLivePenCount(void);

} // extern "C"
