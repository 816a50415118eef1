#pragma once
// Off Windows: the drawing and hit-test functions the editor calls, under the system's names
// and with its types, served by our own shared library. Every handle is checked against the
// library's one table in the process: an unknown or wrong kind of handle makes a call fail
// (FALSE or null), never crash.

#include <cstdint>

#if defined(KERROW_GDI_BUILDING)
#define KERROW_GDI_API __attribute__((visibility("default")))
#else
#define KERROW_GDI_API
#endif

extern "C" {

typedef int BOOL;
typedef uint32_t COLORREF; // 0x00BBGGRR
typedef void* HGDIOBJ;
typedef struct KerrowPenHandle* HPEN;
typedef struct KerrowDcHandle* HDC;

struct POINT {
    int32_t x;
    int32_t y;
};

struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Only the 1-pixel solid pen exists here (width 0 or 1); any other pen fails to be made.
KERROW_GDI_API HPEN CreatePen(int style, int width, COLORREF colour);
// Answers the object the DC held before, or null when either handle is not known.
KERROW_GDI_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Fails for a pen still selected into a DC; a DC's default pen is never deleted (TRUE).
KERROW_GDI_API BOOL DeleteObject(HGDIOBJ object);
KERROW_GDI_API BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
// From the current position to (x, y), the end not drawn; the end becomes the position.
KERROW_GDI_API BOOL LineTo(HDC dc, int x, int y);
// Segment after segment, the last point not drawn; the current position is left alone.
KERROW_GDI_API BOOL Polyline(HDC dc, const POINT* points, int count);
// Right and bottom edges lie outside the rectangle.
KERROW_GDI_API BOOL PtInRect(const RECT* rect, POINT point);

} // extern "C"

inline constexpr int PS_SOLID = 0;

constexpr COLORREF RGB(int red, int green, int blue) {
    return static_cast<COLORREF>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}
