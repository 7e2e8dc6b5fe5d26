// Bitmap resources decoded into cairo image surfaces, memory device
// contexts and the blits between device contexts.
#include "bitmap.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gdiimpl.h"
#include "pdfwriter.h"
#include "platform/byteorder.h"
#include "resources.h"
#include "windowimpl.h"

// Decodes registered bitmap bytes once into 32-bit cairo surfaces and lets memory device contexts
// draw on them and copy from them. A name leads to a surface in one shared table; LoadBitmap wraps
// that surface in a new handle, SelectBitmapObject binds it to a context, and StretchBlt copies
// between contexts, by cairo painting or as an image in a PDF. Lifetime rests on cairo reference
// counts: the table and each handle hold one reference, so a surface outlives whichever owner lets
// go first. Registration has to come before loading, and handles are checked against the table of
// live bitmaps before they are read.
struct HBITMAP__ {
  cairo_surface_t* surface = nullptr;
  int cx = 0, cy = 0;
  bool stock = false;
};

namespace {

using Key = std::pair<HINSTANCE, std::string>;

// The resources map owns one reference to each surface. The selected map owns nothing and merely
// remembers which handle to give back when another bitmap is selected.
struct BitmapTable {
  std::map<Key, cairo_surface_t*> resources;  // decoded once, referenced by every loaded bitmap
  std::set<HBITMAP> live;
  std::map<HDC, HBITMAP> selected;  // memory device contexts and their bitmaps
};

// Built on first use, so registrations made while other static objects are starting up already
// find a working table.
BitmapTable& Table() {
  static BitmapTable t;
  return t;
}

// The cast to unsigned char matters: toupper is undefined for the negative values that bytes from
// 0x80 up have where char is signed.
std::string Upper(const char* s) {
  std::string r = s ? s : "";
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// Registering and looking up both pass through here, so a null module and the program's own
// instance give the same key.
HINSTANCE Module(HINSTANCE h) { return h ? h : platform::GetProgramInstance(); }

// The 1 by 1 bitmap a new memory context starts with. It is not in the live set, so
// DeleteBitmapObject refuses it and it lasts for the whole run.
HBITMAP StockBitmap() {
  static HBITMAP__ b = [] {
    HBITMAP__ x;
    x.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    x.cx = x.cy = 1;
    x.stock = true;
    return x;
  }();
  return &b;
}

std::uint32_t U32(const BYTE* p) { return byteorder::Get32(p); }
std::uint16_t U16(const BYTE* p) { return byteorder::Get16(p); }

// Decodes a device-independent bitmap; null when it is damaged or unsupported.
cairo_surface_t* Decode(const BYTE* p, std::size_t n) {
  if (!p) return nullptr;
  std::size_t bitsOffset = 0;
  const BYTE* base = p;
  std::size_t size = n;
  // With a file header the offset of the bits counts from the start of the file; taking off 14
  // makes it relative to the info header, as the rest of the function expects.
  if (n >= 14 && p[0] == 'B' && p[1] == 'M') {
    bitsOffset = U32(p + 10);
    base = p + 14;
    size = n - 14;
    if (bitsOffset < 14) return nullptr;
    bitsOffset -= 14;
  }
  if (size < 40 || U32(base) != 40) return nullptr;
  auto width = static_cast<std::int32_t>(U32(base + 4));
  auto height = static_cast<std::int32_t>(U32(base + 8));
  unsigned bpp = U16(base + 14);
  if (U16(base + 12) != 1 || U32(base + 16) != 0) return nullptr;
  // The limits also keep the later arithmetic in range: negating the height cannot overflow, and
  // the row size stays small.
  if (width <= 0 || height == 0 || width > 8192 || height > 8192 || height < -8192) return nullptr;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return nullptr;
  bool topDown = height < 0;
  int rows = topDown ? -height : height;
  std::uint32_t colours = 0;
  if (bpp <= 8) {
    colours = U32(base + 32);
    // A count of zero or one too large for the depth means a full table, for example 16 entries at
    // 4 bits, so the table ends at 40 + 4 * 16 = 104.
    if (colours == 0 || colours > (1u << bpp)) colours = 1u << bpp;
  }
  std::size_t tableEnd = 40 + 4u * colours;
  if (tableEnd > size) return nullptr;
  if (bitsOffset == 0) bitsOffset = tableEnd;
  if (bitsOffset < tableEnd) return nullptr;
  // Rows are padded to whole 32-bit units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
  // units, hence 12 bytes.
  std::size_t stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
  // The offset is tested first because the unsigned subtraction would wrap otherwise. Dividing by
  // the row size instead of multiplying by the row count avoids overflow.
  if (bitsOffset > size || (size - bitsOffset) / stride < static_cast<std::size_t>(rows)) return nullptr;
  std::vector<std::uint32_t> palette(colours);
  for (std::uint32_t i = 0; i < colours; ++i) {
    const BYTE* e = base + 40 + 4 * i;
    palette[i] = (static_cast<std::uint32_t>(e[2]) << 16) | (static_cast<std::uint32_t>(e[1]) << 8) | e[0];
  }
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, rows);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  int dstride = cairo_image_surface_get_stride(s);
  for (int r = 0; r < rows; ++r) {
    // Output runs from the top down, so a bottom-up bitmap is read from its last stored row: with
    // 3 rows, output row 0 comes from stored row 2.
    const BYTE* row = base + bitsOffset + stride * static_cast<std::size_t>(topDown ? r : rows - 1 - r);
    auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(dstride) * r);
    for (int x = 0; x < width; ++x) {
      std::uint32_t px;
      if (bpp == 24) {
        const BYTE* q = row + 3 * x;
        px = (static_cast<std::uint32_t>(q[2]) << 16) | (static_cast<std::uint32_t>(q[1]) << 8) | q[0];
      } else {
        unsigned bit = static_cast<unsigned>(x) * bpp;
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 gives bit 12: byte 1
        // shifted by 8 - 4 - 4 = 0, which is the low half of that byte.
        unsigned v = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        // An index beyond a shortened colour table gives black instead of reading past the
        // palette.
        px = v < colours ? palette[v] : 0;
      }
      out[x] = px;
    }
  }
  // Cairo must be told that the pixels were written behind its back, as the flush before the loop
  // prepared it for that.
  cairo_surface_mark_dirty(s);
  return s;
}

// Compares the pointer without reading through it, so a handle that has already been freed can be
// tested too.
bool IsBitmap(HGDIOBJ h) {
  auto b = static_cast<HBITMAP>(h);
  return b == StockBitmap() || Table().live.count(b) != 0;
}

}  // namespace

namespace platform {

bool RegisterBitmapResource(HINSTANCE hInst, LPCSTR lpszName, const BYTE* pBytes, std::size_t cbBytes) {
  if (!lpszName || !*lpszName) return false;
  // Decoding comes before the table is touched, so damaged bytes leave an earlier bitmap of the
  // same name in place.
  cairo_surface_t* s = Decode(pBytes, cbBytes);
  if (!s) return false;
  Key k{Module(hInst), Upper(lpszName)};
  auto& res = Table().resources;
  // Drops just the table's reference; bitmaps loaded from the old surface keep theirs and go on
  // showing the old picture.
  if (auto it = res.find(k); it != res.end()) cairo_surface_destroy(it->second);
  res[k] = s;
  return true;
}

bool HasBitmapResource(HINSTANCE hInst, LPCSTR lpszName) {
  return Table().resources.count(Key{Module(hInst), Upper(lpszName)}) != 0;
}

COLORREF GetBitmapPixel(HBITMAP hbm, int x, int y) {
  if (!IsBitmap(hbm) || x < 0 || y < 0 || x >= hbm->cx || y >= hbm->cy) return 0xFFFFFFFF;
  cairo_surface_flush(hbm->surface);
  const unsigned char* data = cairo_image_surface_get_data(hbm->surface);
  int stride = cairo_image_surface_get_stride(hbm->surface);
  // Each pixel is one native 32-bit word 0x00RRGGBB: 0x00112233 comes back as RGB(0x11, 0x22,
  // 0x33).
  std::uint32_t px = *reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(stride) * y + 4u * x);
  return RGB(static_cast<BYTE>(px >> 16), static_cast<BYTE>(px >> 8), static_cast<BYTE>(px));
}

}  // namespace platform

HBITMAP LoadBitmap(HINSTANCE hInstance, LPCSTR lpszBitmap) {
  if (!lpszBitmap || reinterpret_cast<std::uintptr_t>(lpszBitmap) < 0x10000) return nullptr;  // numbered: none
  auto& t = Table();
  auto it = t.resources.find(Key{Module(hInstance), Upper(lpszBitmap)});
  if (it == t.resources.end()) return nullptr;
  auto* b = new HBITMAP__;
  // Handles of one resource share its pixels; the extra reference keeps them alive if the name is
  // registered again.
  b->surface = cairo_surface_reference(it->second);
  b->cx = cairo_image_surface_get_width(it->second);
  b->cy = cairo_image_surface_get_height(it->second);
  t.live.insert(b);
  return b;
}

HDC CreateCompatibleDC(HDC) {
  HDC d = platform::CreateSurfaceDC(StockBitmap()->surface, 96, 1.0, nullptr);
  if (d) Table().selected[d] = StockBitmap();
  return d;
}

namespace platform::detail {

HGDIOBJ SelectBitmapObject(HDC hdc, HGDIOBJ hgdiobj) {
  if (!hdc || !IsBitmap(hgdiobj)) return nullptr;
  auto b = static_cast<HBITMAP>(hgdiobj);
  auto& sel = Table().selected;
  HBITMAP old = StockBitmap();
  // Entries are not removed here when a context is deleted, so one may belong to an earlier
  // context at the same address. It counts only if its bitmap is live and is what the context
  // draws on; otherwise the stock bitmap is returned.
  if (auto it = sel.find(hdc); it != sel.end() && IsBitmap(it->second) && hdc->surface == it->second->surface)
    old = it->second;
  sel[hdc] = b;
  BindDC(hdc, b->surface);
  return old;
}

BOOL DeleteBitmapObject(HGDIOBJ hgdiobj) {
  auto b = static_cast<HBITMAP>(hgdiobj);
  auto& t = Table();
  if (!t.live.count(b)) return FALSE;
  t.live.erase(b);
  // Contexts forget the handle before it is freed, so a later selection cannot return a dangling
  // one.
  for (auto it = t.selected.begin(); it != t.selected.end();)
    it = it->second == b ? t.selected.erase(it) : std::next(it);
  cairo_surface_destroy(b->surface);  // a context it is selected into keeps its own reference
  delete b;
  return TRUE;
}

}  // namespace platform::detail

BOOL StretchBlt(HDC hdcDest, int nXDest, int nYDest, int nWidthDest, int nHeightDest, HDC hdcSrc, int nXSrc,
                int nYSrc, int nWidthSrc, int nHeightSrc, DWORD dwRop) {
  auto* d = static_cast<HDC__*>(platform::IsDrawableDC(hdcDest) ? hdcDest : nullptr);
  auto* s = static_cast<HDC__*>(platform::DCCairo(hdcSrc) ? hdcSrc : nullptr);
  if (!d || !s || d->disabled || !s->surface || dwRop != SRCCOPY) return FALSE;
  if (nWidthSrc == 0 || nHeightSrc == 0 || nWidthDest == 0 || nHeightDest == 0) return FALSE;
  POINT dp[2] = {{nXDest, nYDest}, {nXDest + nWidthDest, nYDest + nHeightDest}};
  POINT sp[2] = {{nXSrc, nYSrc}, {nXSrc + nWidthSrc, nYSrc + nHeightSrc}};
  // Both corners are converted, not the sizes, so each context's own mapping, flipped axes
  // included, decides the extents and their signs.
  LPtoDP(hdcDest, dp, 2);
  LPtoDP(hdcSrc, sp, 2);
  double dw = dp[1].x - dp[0].x, dh = dp[1].y - dp[0].y;
  double sw = sp[1].x - sp[0].x, sh = sp[1].y - sp[0].y;
  // Non-zero logical sizes can still round to zero device units, and the source extents are
  // divisors further down.
  if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return FALSE;
  if (d->pdf) {
    // The source's pixels that the rectangle covers, as an image of their own.
    cairo_surface_t* src = s->surface;
    cairo_surface_flush(src);
    if (cairo_surface_get_type(src) != CAIRO_SURFACE_TYPE_IMAGE) return FALSE;
    int iw = cairo_image_surface_get_width(src), ih = cairo_image_surface_get_height(src);
    int sx0 = std::max(0, static_cast<int>(std::min(sp[0].x, sp[1].x)));
    int sy0 = std::max(0, static_cast<int>(std::min(sp[0].y, sp[1].y)));
    int sx1 = std::min(iw, static_cast<int>(std::max(sp[0].x, sp[1].x)));
    int sy1 = std::min(ih, static_cast<int>(std::max(sp[0].y, sp[1].y)));
    if (sx1 <= sx0 || sy1 <= sy0) return FALSE;
    const unsigned char* data = cairo_image_surface_get_data(src);
    int stride = cairo_image_surface_get_stride(src);
    // A mirrored source (negative source extent) draws as a mirrored destination.
    double fx = sw < 0 ? -1 : 1, fy = sh < 0 ? -1 : 1;
    // A mirrored axis starts at the far edge and runs backwards: destination 100 with width 50
    // becomes start 150 and width -50.
    double x = sw < 0 ? dp[0].x + dw : dp[0].x, y = sh < 0 ? dp[0].y + dh : dp[0].y;
    // The data pointer is moved to the first covered pixel, at 4 bytes each, while the stride
    // stays that of the whole surface. The last argument is true when just a part of the surface
    // is used.
    d->pdf->Image(x, y, dw * fx, dh * fy, sx1 - sx0, sy1 - sy0,
                  data + static_cast<std::ptrdiff_t>(sy0) * stride + 4 * sx0, stride,
                  sx0 != 0 || sy0 != 0 || sx1 != iw || sy1 != ih);
    d->drawnOnPage = true;
    return TRUE;
  }
  cairo_t* cr = d->cr;
  cairo_save(cr);
  cairo_rectangle(cr, std::min<double>(dp[0].x, dp[1].x), std::min<double>(dp[0].y, dp[1].y), std::fabs(dw),
                  std::fabs(dh));
  // The paint below is unbounded, so the clip confines it to the destination rectangle; the save
  // and restore undo the clip and the scaling.
  cairo_clip(cr);
  cairo_translate(cr, dp[0].x, dp[0].y);
  cairo_scale(cr, dw / sw, dh / sh);
  // Moves the source corner to the origin before scaling. With a source 10 wide at 4 and a
  // destination 30 wide at 100, source pixel 6 lands at 100 + 3 * (6 - 4) = 106.
  cairo_set_source_surface(cr, s->surface, -sp[0].x, -sp[0].y);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
  if (d->hwnd) platform::NoteWindowDrawn(d->hwnd);
  return TRUE;
}

BOOL BitBlt(HDC hdcDest, int nXDest, int nYDest, int nWidth, int nHeight, HDC hdcSrc, int nXSrc, int nYSrc,
            DWORD dwRop) {
  return StretchBlt(hdcDest, nXDest, nYDest, nWidth, nHeight, hdcSrc, nXSrc, nYSrc, nWidth, nHeight, dwRop);
}

int GetObject(HGDIOBJ hgdiobj, int cbBuffer, void* lpvObject) {
  if (!IsBitmap(hgdiobj) || !lpvObject || cbBuffer < static_cast<int>(sizeof(BITMAP))) return 0;
  auto b = static_cast<HBITMAP>(hgdiobj);
  // Describes the decoded form, whatever depth the resource had: 32 bits a pixel, so a width of 10
  // gives 40 bytes a row, and no pointer to the bits.
  BITMAP bm{0, b->cx, b->cy, b->cx * 4, 1, 32, nullptr};
  std::memcpy(lpvObject, &bm, sizeof bm);
  return static_cast<int>(sizeof bm);
}
