// Bitmaps: device-independent bitmaps registered as resources, loaded into
// memory, selected into memory device contexts and copied or stretched onto
// another device context.
//
// A bitmap resource is the bytes of a device-independent bitmap, with or
// without the 14-byte file header ("BM", file size, 0, offset of the bits):
//   BITMAPINFOHEADER (40 bytes): size 40, width, height (> 0: rows bottom-up,
//   < 0: top-down), planes 1, bits per pixel 1/4/8/24, compression 0,
//   image size, two resolutions, colours used (0: all), colours important;
//   then the colour table (blue, green, red, 0 per entry, for 1 to 8 bits),
//   then the rows, each padded to a multiple of 4 bytes.
// All numbers least significant byte first. Anything else is refused when
// the resource is registered (RegisterBitmapResource returns false).
//
// Bitmaps are freed with DeleteObject (gdi.h); a bitmap stays usable by a
// device context it is selected into until that context is deleted.
#pragma once

#include <cstddef>

#include "gdi.h"
#include "wintypes.h"

struct BITMAP {
  int bmType;
  int bmWidth;
  int bmHeight;
  int bmWidthBytes;
  BYTE bmPlanes;
  BYTE bmBitsPixel;
  void* bmBits;
};

// Raster operation of BitBlt and StretchBlt (the only one supported).
constexpr DWORD SRCCOPY = 0x00CC0020;

namespace platform {

// Registers bitmap lpszName (case-blind) with a module (null: the program's).
// The bytes are decoded at once; false for a damaged or unsupported bitmap.
bool RegisterBitmapResource(HINSTANCE hInst, LPCSTR lpszName, const BYTE* pBytes, std::size_t cbBytes);
// Whether the module has such a bitmap.
bool HasBitmapResource(HINSTANCE hInst, LPCSTR lpszName);
// The colour of a pixel of a bitmap (tests); 0xFFFFFFFF outside it.
COLORREF GetBitmapPixel(HBITMAP hbm, int x, int y);

}  // namespace platform

// Null when the module has no bitmap of that name.
HBITMAP LoadBitmap(HINSTANCE hInstance, LPCSTR lpszBitmap);
// A memory device context; a bitmap selected into it (SelectObject) is its surface.
HDC CreateCompatibleDC(HDC hdc);
// Copies a rectangle (SRCCOPY) from hdcSrc to hdcDest, in logical units of each.
BOOL BitBlt(HDC hdcDest, int nXDest, int nYDest, int nWidth, int nHeight, HDC hdcSrc, int nXSrc, int nYSrc,
            DWORD dwRop);
BOOL StretchBlt(HDC hdcDest, int nXDest, int nYDest, int nWidthDest, int nHeightDest, HDC hdcSrc, int nXSrc,
                int nYSrc, int nWidthSrc, int nHeightSrc, DWORD dwRop);
// For a bitmap fills a BITMAP (cbBuffer at least its size); returns the bytes filled, 0 otherwise.
int GetObject(HGDIOBJ hgdiobj, int cbBuffer, void* lpvObject);

namespace platform::detail {
// SelectObject and DeleteObject (gdi.cpp) hand bitmaps to these: the previous
// bitmap of the context, or null when hgdiobj is not a bitmap; TRUE when a bitmap was freed.
HGDIOBJ SelectBitmapObject(HDC hdc, HGDIOBJ hgdiobj);
BOOL DeleteBitmapObject(HGDIOBJ hgdiobj);
}  // namespace platform::detail
