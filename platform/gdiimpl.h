// Internal: the device-context record behind HDC, shared by gdi.cpp and
// print.cpp. Not for use above platform/.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <functional>
#include <map>
#include <string>

#include "gdi.h"

namespace platform {
class PdfWriter;
}

struct HFONT__ {
  int height = 0;
  int width = 0;
  int weight = 0;
  bool italic = false;
  std::string face;
  bool stock = false;
  bool deviceFixed = false;  // the stock system font: sizes in device pixels at 96 per inch
};

struct HBRUSH__ {
  COLORREF colour = 0;
  bool stock = false;
};

// A loaded face at one size: the scaled font and each Windows-1252
// character's advance and ink, measured once for the process.
struct LoadedFont {
  cairo_scaled_font_t* scaled = nullptr;
  double adv[256] = {};
  double x0[256] = {}, y0[256] = {}, x1[256] = {}, y1[256] = {};  // ink from the glyph origin; x0 >= x1: none
};

// A font as realised on one device context at its current scale.
struct RealizedFont {
  PangoFontDescription* desc = nullptr;
  const LoadedFont* loaded = nullptr;  // the font Pango chose for desc, for measuring and drawing (shared)
  double xscale = 1.0;  // horizontal glyph scaling (width asked / natural width)
  double ascent = 0, descent = 0, avgWidth = 0, maxWidth = 0, lineGap = 0;  // device units, widths scaled
  double em = 0;
  int pdfFont = -1;      // its number in the device's PDF writer
};

struct HDC__ {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  platform::PdfWriter* pdf = nullptr;  // a device drawn by the PDF writer instead of cairo (not owned)
  PangoLayout* layout = nullptr;
  double userScale = 1.0;  // cairo user units per device unit
  int dpi = 96;
  int devWidth = 0, devHeight = 0;  // device units
  HWND hwnd = nullptr;
  bool printer = false;
  bool disabled = false;
  bool drawnOnPage = false;  // something was drawn since the page began
  int mapMode = MM_TEXT;
  int wox = 0, woy = 0, wex = 1, wey = 1;
  int vox = 0, voy = 0, vex = 1, vey = 1;
  HFONT font = nullptr;
  COLORREF text = 0;
  COLORREF bk = 0xFFFFFF;
  int bkMode = OPAQUE;
  std::map<HFONT, RealizedFont> fonts;  // realised at the current scale
  std::function<void(HDC)> onDelete;    // the printer's job clean-up
};

namespace platform::detail {
// Makes a device context's cairo context and layout for its surface.
void BindDC(HDC hdc, cairo_surface_t* surface);
// A device context drawing through a PDF writer (print.cpp keeps the writer
// until the context is deleted), device units of 1/iDpi inch, devWidth by devHeight.
HDC CreatePdfDC(PdfWriter* writer, int iDpi, int devWidth, int devHeight);
}  // namespace platform::detail
