// Device contexts, mapping modes, fonts and text drawn and measured through
// cairo and Pango.
//
// A device context draws on a cairo surface whose user space is the device's
// own units (screen pixels at 96 per inch, printer dots at 300 per inch).
// Logical coordinates become device coordinates through the mapping mode:
//   MM_TEXT        device = logical
//   MM_LOENGLISH   one logical unit is 0.01 inch, y grows upwards
//   MM_ANISOTROPIC device = (logical - window origin) * viewport extent /
//                  window extent + viewport origin
// Switching to MM_ANISOTROPIC keeps the extents of the mode before it, as the
// original system does; SetWindowExt/SetViewportExt take effect only there.
//
// Fonts: the height is in logical units (negative: the character height, the
// em; positive: the cell height, ascent plus descent); a non-zero width is the
// average character width and scales the glyphs horizontally. "Arial" is drawn
// with Liberation Sans, "Times New Roman" with Liberation Serif, "Courier New"
// with Liberation Mono (metric-compatible); "System" is a bold Liberation Sans.
// The stock SYSTEM_FONT is 16 device pixels high and 7 wide on the screen,
// whatever the mapping. Hinting of metrics is off, so measures do not depend on
// the device resolution. Text arrives as Windows-1252 and is converted to
// UTF-8 only here.
#pragma once

#include "window.h"
#include "wintypes.h"

using COLORREF = DWORD;
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
inline BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
inline BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
inline BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

struct TEXTMETRIC {
  int tmHeight;
  int tmAscent;
  int tmDescent;
  int tmInternalLeading;
  int tmExternalLeading;
  int tmAveCharWidth;
  int tmMaxCharWidth;
  int tmWeight;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
  int tmOverhang;
  int tmDigitizedAspectX;
  int tmDigitizedAspectY;
};

// Mapping modes.
constexpr int MM_TEXT = 1;
constexpr int MM_LOMETRIC = 2;
constexpr int MM_HIMETRIC = 3;
constexpr int MM_LOENGLISH = 4;
constexpr int MM_HIENGLISH = 5;
constexpr int MM_TWIPS = 6;
constexpr int MM_ISOTROPIC = 7;
constexpr int MM_ANISOTROPIC = 8;

// DrawText formats.
constexpr UINT DT_TOP = 0x0000;
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_EXPANDTABS = 0x0040;
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int BLACK_BRUSH = 4;
constexpr int SYSTEM_FONT = 13;

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Font weights.
constexpr int FW_DONTCARE = 0;
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;

// GetDeviceCaps indexes.
constexpr int HORZSIZE = 4;
constexpr int VERTSIZE = 6;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
BOOL DeleteDC(HDC hdc);

int SetMapMode(HDC hdc, int fnMapMode);
int GetMapMode(HDC hdc);
// Win16 forms: the previous value, x in the low word and y in the high word.
DWORD SetWindowExt(HDC hdc, int nXExtent, int nYExtent);
DWORD SetViewportExt(HDC hdc, int nXExtent, int nYExtent);
DWORD SetWindowOrg(HDC hdc, int nX, int nY);
DWORD SetViewportOrg(HDC hdc, int nX, int nY);
// Logical to device and back, in place.
BOOL LPtoDP(HDC hdc, POINT* lpPoints, int nCount);
BOOL DPtoLP(HDC hdc, POINT* lpPoints, int nCount);
int GetDeviceCaps(HDC hdc, int nIndex);

HFONT CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int fnWeight, BYTE fbItalic,
                 BYTE fbUnderline, BYTE fbStrikeOut, BYTE fbCharSet, BYTE fbOutputPrecision,
                 BYTE fbClipPrecision, BYTE fbQuality, BYTE fbPitchAndFamily, LPCSTR lpszFace);
HGDIOBJ GetStockObject(int fnObject);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ hgdiobj);
// Deletes a font or brush made by CreateFont/CreateSolidBrush; stock objects
// and null are refused (FALSE).
BOOL DeleteObject(HGDIOBJ hgdiobj);
HBRUSH CreateSolidBrush(COLORREF crColor);
int FillRect(HDC hdc, const RECT* lprc, HBRUSH hbr);

COLORREF SetTextColor(HDC hdc, COLORREF crColor);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF crColor);
int SetBkMode(HDC hdc, int fnBkMode);

// Draws text (cbString -1: up to the terminator) in the rectangle; returns the
// height of the text drawn in logical units (0 on failure).
int DrawText(HDC hdc, LPCSTR lpsz, int cbString, RECT* lprc, UINT uFormat);
BOOL TextOut(HDC hdc, int nXStart, int nYStart, LPCSTR lpszString, int cbString);
// Width in the low word, height in the high word, logical units.
DWORD GetTextExtent(HDC hdc, LPCSTR lpszString, int cbString);
BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* lptm);

namespace platform {

// A device context drawing on a cairo surface (cairo_surface_t*), device units
// per inch as given. The surface is referenced, not taken over. For the printer
// (print.h) and for tests.
HDC CreateSurfaceDC(void* pCairoSurface, int iDpi, double dUserScale, HWND hwnd);
// The cairo context of a device context (cairo_t*), null when none (as on
// the printer, which writes its PDF itself).
void* DCCairo(HDC hdc);
// True when hdc is a live device context that draws (through cairo or a PDF writer).
bool IsDrawableDC(HDC hdc);
// Drawing calls of this device context are ignored from now on (an abandoned print job).
void DisableDCDrawing(HDC hdc);
// Called after every drawing on a window's device context.
void NoteWindowDrawn(HWND hwnd);
// Puts the device context's mapping back to MM_TEXT with zero origins.
void ResetDCMapping(HDC hdc);

}  // namespace platform
