// Further drawing calls and control messages: text drawn clipped to a
// rectangle with an opaque background (ExtTextOut), and the font messages
// every control answers.
#pragma once

#include "gdi.h"
#include "wintypes.h"

// Control font messages: WM_SETFONT wParam = font, LOWORD(lParam) = repaint;
// WM_GETFONT result = font (0: the system font).
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;

// ExtTextOut options.
constexpr UINT ETO_OPAQUE = 0x0002;   // fill the rectangle with the background colour first
constexpr UINT ETO_CLIPPED = 0x0004;  // draw only inside the rectangle

// Draws cbString characters (-1: up to the terminator) with the top left of
// the text at nX, nY; lprc (logical units) is filled and/or clips as the
// options say. lpDx (character spacing) must be null.
BOOL ExtTextOut(HDC hdc, int nX, int nY, UINT fuOptions, const RECT* lprc, LPCSTR lpszString, int cbString,
                const int* lpDx);
