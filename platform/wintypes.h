// Basic types, handles and constants of the Win16-shaped platform layer.
//
// The modules above platform/ are written against these names. Widths that
// matter on disk are fixed (BYTE, WORD, DWORD); handles are opaque pointers
// (or file descriptors for HFILE) so that nothing above this layer depends on
// how the backend represents them.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE   = std::uint8_t;
using WORD   = std::uint16_t;
using DWORD  = std::uint32_t;
using UINT   = unsigned int;
using BOOL   = int;
using LONG   = std::int32_t;
using LPSTR  = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using HFILE  = int;

// Message parameters are pointer-wide so that pointers passed in lParam survive.
using WPARAM  = std::uintptr_t;
using LPARAM  = std::intptr_t;
using LRESULT = std::intptr_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Opaque handles. The backends define the structures behind them.
struct HWND__;
struct HINSTANCE__;
struct HDC__;
struct HFONT__;
struct HBITMAP__;
struct HBRUSH__;
struct HICON__;
struct HCURSOR__;
struct HMENU__;
using HWND      = HWND__*;
using HINSTANCE = HINSTANCE__*;
using HDC       = HDC__*;
using HFONT     = HFONT__*;
using HBITMAP   = HBITMAP__*;
using HBRUSH    = HBRUSH__*;
using HICON     = HICON__*;
using HCURSOR   = HCURSOR__*;
using HMENU     = HMENU__*;
using HGDIOBJ   = void*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = BOOL (*)(HWND, UINT, WPARAM, LPARAM);
using FARPROC = void (*)();

inline WORD LOWORD(DWORD l) { return static_cast<WORD>(l & 0xFFFF); }
inline WORD HIWORD(DWORD l) { return static_cast<WORD>((l >> 16) & 0xFFFF); }
inline BYTE LOBYTE(WORD w) { return static_cast<BYTE>(w & 0xFF); }
inline BYTE HIBYTE(WORD w) { return static_cast<BYTE>((w >> 8) & 0xFF); }
inline DWORD MAKELONG(WORD lo, WORD hi) { return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16); }
