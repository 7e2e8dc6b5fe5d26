// Device contexts over cairo surfaces; text measured and drawn with Pango.
#include "gdi.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <cairo-ft.h>

#include "ansi.h"
#include "gdiimpl.h"
#include "bitmap.h"
#include "pdfwriter.h"
#include "windowimpl.h"

namespace {

// Handles of the device contexts that exist now. CreateSurfaceDC and CreatePdfDC add to it,
// DeleteDC removes, and Dc consults it before a handle is followed. The function-local static is
// built on first use, so the order in which other statics are initialised does not matter.
std::set<HDC>& LiveDCs() {
  static std::set<HDC> s;
  return s;
}
// Fonts made by CreateFont and not yet deleted. The system font is static and is not entered here,
// so SelectObject tests for it separately and DeleteObject does not free it as a font.
std::set<HFONT>& LiveFonts() {
  static std::set<HFONT> s;
  return s;
}
// Brushes made by CreateSolidBrush; the stock brushes are static and stay out of it.
std::set<HBRUSH>& LiveBrushes() {
  static std::set<HBRUSH> s;
  return s;
}

// Looks the pointer up by value without following it, so a null or already deleted handle yields
// nullptr instead of a read of freed memory.
HDC__* Dc(HDC hdc) { return (hdc && LiveDCs().count(hdc)) ? hdc : nullptr; }

// One shared static font, which also stands in wherever a device has no font selected. Its
// deviceFixed flag makes Realize size it from the resolution alone, whatever the mapping mode.
HFONT SystemFont() {
  static HFONT__ f = [] {
    HFONT__ x;
    x.face = "System";
    x.weight = FW_BOLD;
    x.stock = true;
    x.deviceFixed = true;
    return x;
  }();
  return &f;
}

HBRUSH StockBrush(int which) {
  static HBRUSH__ white{RGB(255, 255, 255), true};
  static HBRUSH__ black{RGB(0, 0, 0), true};
  return which == BLACK_BRUSH ? &black : &white;
}

// Small handle values are not pointers but a system colour index plus one: the value 6 means
// colour index 5. This test has to come before a brush is dereferenced.
bool IsSysColourBrush(HBRUSH hbr) { return reinterpret_cast<std::uintptr_t>(hbr) < 0x100; }

COLORREF BrushColour(HBRUSH hbr) {
  if (IsSysColourBrush(hbr)) return GetSysColor(static_cast<int>(reinterpret_cast<std::uintptr_t>(hbr)) - 1);
  return hbr->colour;
}

// cairo takes each channel as 0.0 to 1.0, so 255 becomes 1.0.
void SetSource(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// Device units per logical unit along x and y (signed).
void Scale(const HDC__* d, double* sx, double* sy) {
  *sx = static_cast<double>(d->vex) / (d->wex ? d->wex : 1);
  *sy = static_cast<double>(d->vey) / (d->wey ? d->wey : 1);
}

// Logical to device x, left unrounded. In MM_TWIPS at 96 dpi with both origins at zero, 720 gives
// 720 * 96 / 1440 = 48.
double MapX(const HDC__* d, double x) {
  return (x - d->wox) * d->vex / (d->wex ? d->wex : 1) + d->vox;
}
// As MapX. The metric, English and twips modes have a negative viewport extent, so y grows upwards
// there: in MM_TWIPS at 96 dpi, -1440 gives 96, one inch below the origin.
double MapY(const HDC__* d, double y) {
  return (y - d->woy) * d->vey / (d->wey ? d->wey : 1) + d->voy;
}

// Drops the realised fonts of a device. It must run after every change of the extents, since em
// and xscale are computed from them. The descriptions belong to the map entries and are freed
// here; the scaled fonts stay in Load's cache. References obtained from Realize are dangling
// afterwards.
void ForgetFonts(HDC__* d) {
  for (auto& [h, rf] : d->fonts) {
    if (rf.desc) pango_font_description_free(rf.desc);
  }
  d->fonts.clear();
}

// Replaces common Windows face names, compared without regard to case, by a family to ask Pango
// for. An empty name counts as the sans serif one; an unlisted name passes through unchanged.
std::string FamilyFor(const std::string& face) {
  const char* f = face.c_str();
  if (!*f || strcasecmp(f, "Arial") == 0 || strcasecmp(f, "Helvetica") == 0 || strcasecmp(f, "System") == 0 ||
      strcasecmp(f, "MS Sans Serif") == 0)
    return "Liberation Sans";
  if (strcasecmp(f, "Times New Roman") == 0 || strcasecmp(f, "Times") == 0 || strcasecmp(f, "Tms Rmn") == 0)
    return "Liberation Serif";
  if (strcasecmp(f, "Courier New") == 0 || strcasecmp(f, "Courier") == 0) return "Liberation Mono";
  return face;
}

// Proportions of a face per em, measured once.
struct FaceShape {
  // Each value is a fraction of the em, so multiplying by a size in device units gives the metric
  // at that size.
  double ascent, descent, avg, max, lineGap;
};

// One context shared by all measuring. Hinting is off for metrics and outlines, so that widths
// grow in proportion to the size; ShapeOf relies on this when it measures at one size for all of
// them.
PangoContext* MeasureContext() {
  static PangoContext* ctx = [] {
    PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(c, o);
    cairo_font_options_destroy(o);
    return c;
  }();
  return ctx;
}

// Builds a description without a size, which the caller sets; the caller also owns the result and
// frees it or stores it. A weight of zero or less counts as normal, and others are held to 100 to
// 1000.
PangoFontDescription* Describe(const HFONT__* f) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, FamilyFor(f->face).c_str());
  int weight = f->weight > 0 ? f->weight : FW_NORMAL;
  if (strcasecmp(f->face.c_str(), "System") == 0) weight = std::max(weight, static_cast<int>(FW_BOLD));
  pango_font_description_set_weight(desc, static_cast<PangoWeight>(std::clamp(weight, 100, 1000)));
  pango_font_description_set_style(desc, f->italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return desc;
}

// Measures a face at an em of 1000 and keeps the proportions for the whole run. The returned
// reference stays valid, because map nodes do not move and no entry is erased.
const FaceShape& ShapeOf(const HFONT__* f) {
  static std::map<std::string, FaceShape> cache;
  // Family alone would not do as key: System and Arial share a family, but Describe makes System
  // at least bold, so it gets a suffix of its own.
  std::string key = FamilyFor(f->face) + "|" + std::to_string(f->weight) + "|" + (f->italic ? "i" : "r") +
                    (strcasecmp(f->face.c_str(), "System") == 0 ? "|s" : "");
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  const double kEm = 1000.0;
  PangoFontDescription* desc = Describe(f);
  // Pango counts in units of 1/PANGO_SCALE. The results below are therefore divided by PANGO_SCALE
  // and then by kEm to become fractions of the em.
  pango_font_description_set_absolute_size(desc, kEm * PANGO_SCALE);
  PangoFontMetrics* m = pango_context_get_metrics(MeasureContext(), desc, nullptr);
  FaceShape s{};
  s.ascent = pango_font_metrics_get_ascent(m) / double(PANGO_SCALE) / kEm;
  s.descent = pango_font_metrics_get_descent(m) / double(PANGO_SCALE) / kEm;
  s.avg = pango_font_metrics_get_approximate_char_width(m) / double(PANGO_SCALE) / kEm;
  double height = pango_font_metrics_get_height(m) / double(PANGO_SCALE) / kEm;
  // The line height contains ascent and descent; only what exceeds them is gap, and a smaller
  // reported height counts as no gap.
  s.lineGap = std::max(0.0, height - s.ascent - s.descent);
  // The widest glyph of the printable range stands for the maximum width.
  PangoLayout* lay = pango_layout_new(MeasureContext());
  pango_layout_set_font_description(lay, desc);
  double mx = 0;
  for (char c = 'A'; c <= 'Z'; ++c) {
    char t[2] = {c, 0};
    pango_layout_set_text(lay, t, 1);
    PangoRectangle r;
    pango_layout_get_extents(lay, nullptr, &r);
    mx = std::max(mx, r.width / double(PANGO_SCALE) / kEm);
  }
  s.max = mx;
  g_object_unref(lay);
  pango_font_metrics_unref(m);
  pango_font_description_free(desc);
  // Without usable metrics the sum would be zero, and Realize divides by it; plausible proportions
  // take over.
  if (s.ascent + s.descent <= 0) s = FaceShape{0.9, 0.2, 0.5, 1.0, 0.0};
  return cache.emplace(key, s).first->second;
}

// Turns the selected font into sizes in device units for this device's present mapping, once per
// font until ForgetFonts. The reference holds until the device's fonts are forgotten or the font
// is deleted.
RealizedFont& Realize(HDC__* d) {
  HFONT f = d->font ? d->font : SystemFont();
  auto it = d->fonts.find(f);
  if (it != d->fonts.end()) return it->second;
  const FaceShape& s = ShapeOf(f);
  double sx, sy;
  Scale(d, &sx, &sy);
  // The sign of a scale only tells the direction of an axis; sizes need its magnitude.
  sx = std::fabs(sx);
  sy = std::fabs(sy);
  double pix = d->dpi / 96.0;
  double em;
  double wantAvg = 0;
  if (f->deviceFixed) {
    // A cell 16 pixels high and 7 wide on average at 96 dpi, growing with the resolution: 32 and
    // 14 at 192 dpi.
    em = 16.0 * pix / (s.ascent + s.descent);
    wantAvg = 7.0 * pix;
  } else if (f->height < 0) {
    // A negative height asks for the em itself: -240 in MM_TWIPS at 96 dpi gives 240 * 96 / 1440 =
    // 16.
    em = -f->height * sy;
  } else if (f->height > 0) {
    // A positive height asks for the whole cell, ascent plus descent, so the em comes out smaller:
    // with a cell of 1.1 em, 240 twips at 96 dpi give 16 / 1.1, about 14.5.
    em = f->height * sy / (s.ascent + s.descent);
  } else {
    em = 16.0 * pix / (s.ascent + s.descent);
  }
  if (!f->deviceFixed && f->width != 0) wantAvg = std::abs(f->width) * sx;
  RealizedFont rf;
  rf.em = em;
  // Horizontal stretch that brings the average width to the one asked for. With em 16 and an
  // average of 0.5 em the natural width is 8; asking for 10 gives 1.25. With no width asked for,
  // or nothing to divide by, it stays 1.
  rf.xscale = (wantAvg > 0 && s.avg > 0 && em > 0) ? wantAvg / (s.avg * em) : 1.0;
  rf.desc = Describe(f);
  // The floor keeps the size handed to Pango above zero when the height rounds away to nothing;
  // rf.em keeps the value as computed.
  pango_font_description_set_absolute_size(rf.desc, std::max(em, 0.01) * PANGO_SCALE);
  rf.ascent = s.ascent * em;
  rf.descent = s.descent * em;
  rf.lineGap = s.lineGap * em;
  rf.avgWidth = s.avg * em * rf.xscale;
  rf.maxWidth = s.max * em * rf.xscale;
  // The copy in the map takes over the description pointer, so it is not freed here.
  return d->fonts.emplace(f, rf).first->second;
}

// The scaled font behind a realised font: the face Pango picks for its
// description, at its size in device units, without hinting. Text is measured
// and drawn with it directly: the advances of the glyphs, as a Windows device
// context measures text (no kerning), and one call per text run, several
// times faster than laying the text out.
const LoadedFont* Load(const RealizedFont& rf) {
  // The entry is shared by all devices and outlives their realised fonts: it is keyed by the
  // description with its size, and is not erased, so the stored pointer stays good.
  if (rf.loaded) return rf.loaded;
  static std::map<std::string, LoadedFont> loaded;  // a handful of faces and sizes per run
  char* name = pango_font_description_to_string(rf.desc);
  std::string key = name;
  g_free(name);
  auto it = loaded.find(key);
  if (it == loaded.end()) {
    it = loaded.emplace(key, LoadedFont{}).first;
    LoadedFont* lf = &it->second;
    if (PangoFont* pf = pango_context_load_font(MeasureContext(), rf.desc)) {
      // The scaled font is only borrowed from the Pango font, so a reference of its own is taken
      // before that font is released.
      if (cairo_scaled_font_t* sf = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(pf)))
        lf->scaled = cairo_scaled_font_reference(sf);
      g_object_unref(pf);
    }
    if (lf->scaled) {
      // Tabulates all bytes but 0 in advance, so that measuring text is table lookup and addition,
      // without a call to cairo per string.
      for (int c = 1; c < 256; ++c) {
        char ch = static_cast<char>(c);
        std::string utf8 = platform::Cp1252ToUtf8(std::string_view(&ch, 1));
        cairo_text_extents_t e;
        cairo_scaled_font_text_extents(lf->scaled, utf8.c_str(), &e);
        lf->adv[c] = e.x_advance;
        // A blank such as the space has an advance but no ink; its box stays empty and MeasureBox
        // skips it.
        if (e.width > 0 && e.height > 0) {
          lf->x0[c] = e.x_bearing;
          lf->x1[c] = e.x_bearing + e.width;
          lf->y0[c] = e.y_bearing;
          lf->y1[c] = e.y_bearing + e.height;
        }
      }
    }
  }
  // Only remembers the lookup, which changes nothing a caller sees; hence the const reference is
  // written through.
  const_cast<RealizedFont&>(rf).loaded = &it->second;
  return &it->second;
}

cairo_scaled_font_t* ScaledFont(const RealizedFont& rf) { return Load(rf)->scaled; }

// A line's advance and the box of its ink, in device units from the start of its baseline.
struct TextBox {
  // Distances are positive to the right and downwards, so ink above the baseline has a negative y.
  double advance = 0;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // ink; empty when x0 >= x1
};

// Measures Windows-1252 text as the font's glyphs lie one after the other (no kerning).
TextBox MeasureBox(const RealizedFont& rf, std::string_view cp1252) {
  // Two glyphs that advance by 10 with ink from 1 to 9 give an advance of 20 and ink from 1 to 19;
  // an xscale of 1.25 makes that 25 and 1.25 to 23.75. Heights are not stretched. A font that
  // could not be loaded measures as empty.
  TextBox b;
  const LoadedFont* lf = Load(rf);
  if (lf->scaled == nullptr) return b;
  double pen = 0;
  bool ink = false;
  for (char ch : cp1252) {
    auto c = static_cast<unsigned char>(ch);
    if (lf->x1[c] > lf->x0[c]) {
      double gx0 = pen + lf->x0[c], gx1 = pen + lf->x1[c];
      // The first inked glyph sets the box outright; merging it with the initial zeros would
      // stretch the ink to the origin.
      if (!ink) {
        b.x0 = gx0, b.x1 = gx1, b.y0 = lf->y0[c], b.y1 = lf->y1[c];
        ink = true;
      } else {
        b.x0 = std::min(b.x0, gx0), b.x1 = std::max(b.x1, gx1);
        b.y0 = std::min(b.y0, lf->y0[c]), b.y1 = std::max(b.y1, lf->y1[c]);
      }
    }
    pen += lf->adv[c];
  }
  b.advance = pen * rf.xscale;
  b.x0 *= rf.xscale;
  b.x1 *= rf.xscale;
  return b;
}

// Width of a line in device units.
double Measure(const RealizedFont& rf, std::string_view cp1252) { return MeasureBox(rf, cp1252).advance; }

// The face behind a scaled font as a PDF writer names and describes it: its
// PostScript name (family without spaces, then "-" and the style unless
// Regular), metrics in thousandths of the em cut to whole numbers as a
// subset font's tables give them, and the advance of every character.
bool DescribeFace(cairo_scaled_font_t* sf, double em, platform::PdfWriter::Face* face) {
  // Only a FreeType face carries the names and tables read below. No return lies between the lock
  // and the unlock, and the widths are measured after the unlock.
  if (cairo_scaled_font_get_type(sf) != CAIRO_FONT_TYPE_FT) return false;
  FT_Face ft = cairo_ft_scaled_font_lock_face(sf);
  if (ft == nullptr) return false;
  std::string name;
  for (const char* p = ft->family_name ? ft->family_name : "Font"; *p; ++p)
    if (*p != ' ') name.push_back(*p);
  std::string style = ft->style_name ? ft->style_name : "";
  style.erase(std::remove(style.begin(), style.end(), ' '), style.end());
  if (!style.empty() && style != "Regular") name += "-" + style;
  face->name = name;
  double units = ft->units_per_EM > 0 ? ft->units_per_EM : 1000;
  // Font units to thousandths, cut towards zero: with 2048 units per em, 1854 becomes 905 and -434
  // becomes -211.
  auto k = [&](long v) { return static_cast<int>(v * 1000.0 / units); };
  face->ascent = k(ft->ascender);
  face->descent = k(ft->descender);
  face->bbox[0] = k(ft->bbox.xMin);
  face->bbox[1] = k(ft->bbox.yMin);
  face->bbox[2] = k(ft->bbox.xMax);
  face->bbox[3] = k(ft->bbox.yMax);
  face->capHeight = face->bbox[3];
  bool italic = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  // The fixed-width and italic bits are added to a constant base, so a fixed-width italic face
  // gives 32 + 1 + 64 = 97.
  face->flags = 32 | (FT_IS_FIXED_WIDTH(ft) ? 1 : 0) | (italic ? 64 : 0);
  face->italicAngle = italic ? -12 : 0;
  cairo_ft_scaled_font_unlock_face(sf);
  for (int c = 1; c < 256; ++c) {
    char ch = static_cast<char>(c);
    std::string utf8 = platform::Cp1252ToUtf8(std::string_view(&ch, 1));
    cairo_text_extents_t e;
    cairo_scaled_font_text_extents(sf, utf8.c_str(), &e);
    // Dividing by the em can leave a whole width a hair short; the small addition keeps
    // 499.9999999 from being cut to 499. The table starts at character 1, hence c - 1.
    face->widths[c - 1] = static_cast<int>(e.x_advance / em * 1000.0 + 1e-6);
  }
  return true;
}

// The realised font's number in the device's PDF writer, its face
// registered on first use; -1 when it has none.
int PdfFont(HDC__* d, RealizedFont& rf) {
  if (rf.pdfFont >= 0) return rf.pdfFont;
  // This call also fills rf.loaded, which is the key used below, so it has to come first.
  cairo_scaled_font_t* sf = ScaledFont(rf);
  if (sf == nullptr || rf.em <= 0) return -1;
  // Described once per loaded face and size (devices forget their fonts at every page).
  static std::map<const LoadedFont*, std::optional<platform::PdfWriter::Face>> described;
  // A face that could not be described is remembered as an empty optional, and so is not tried
  // again.
  auto it = described.find(rf.loaded);
  if (it == described.end()) {
    platform::PdfWriter::Face face;
    it = described.emplace(rf.loaded, DescribeFace(sf, rf.em, &face) ? std::optional(face) : std::nullopt).first;
  }
  if (!it->second) return -1;
  rf.pdfFont = d->pdf->Font(*it->second);
  return rf.pdfFont;
}

// Draws a line at device point (x, top): its baseline lies the font's ascent
// below top. On a PDF writer's device an opaque white background is left out
// where the page is still bare paper there: it would change nothing.
void DrawMeasured(HDC__* d, const RealizedFont& rf, const std::string& cp1252, const TextBox& box, double x,
                  double top) {
  double width = box.advance;
  if (d->pdf) {
    platform::PdfWriter& pdf = *d->pdf;
    double cell = rf.ascent + rf.descent;
    // The background covers the full cell, ascent plus descent over the line's advance, and has to
    // go down before the glyphs.
    if (d->bkMode == OPAQUE && width > 0) {
      if ((d->bk & 0xFFFFFF) == 0xFFFFFF && pdf.IsPaper(x, top, width, cell)) pdf.NoteDrawn();
      else pdf.FillRect(x, top, width, cell, d->bk);
    }
    int font = PdfFont(d, const_cast<RealizedFont&>(rf));
    pdf.Text(font, rf.em, rf.xscale, d->text, x, top + rf.ascent, cp1252.data(), cp1252.size());
    if (box.x1 > box.x0) {
      double base = top + rf.ascent;
      // The ink box is relative to the baseline start, so it is moved to its place and grown by
      // one unit on each side: ink from 2 to 12 is marked from 1 to 13.
      pdf.MarkInk(x + box.x0 - 1, base + box.y0 - 1, box.x1 - box.x0 + 2, box.y1 - box.y0 + 2);
    }
    return;
  }
  cairo_t* cr = d->cr;
  if (d->bkMode == OPAQUE && width > 0) {
    SetSource(cr, d->bk);
    cairo_rectangle(cr, x, top, width, rf.ascent + rf.descent);
    cairo_fill(cr);
  }
  cairo_scaled_font_t* sf = ScaledFont(rf);
  // An opaque background is already painted by now; with no font or no text, only the glyphs are
  // left out.
  if (sf == nullptr || cp1252.empty()) return;
  std::string utf8 = platform::Cp1252ToUtf8(cp1252);
  cairo_glyph_t* glyphs = nullptr;
  int count = 0;
  // Glyphs are laid out from (0, 0) and moved into place by the matrix below. cairo allocates the
  // array, which is freed at the end.
  if (cairo_scaled_font_text_to_glyphs(sf, 0, 0, utf8.data(), static_cast<int>(utf8.size()), &glyphs, &count, nullptr,
                                       nullptr, nullptr) != CAIRO_STATUS_SUCCESS)
    return;
  SetSource(cr, d->text);
  cairo_save(cr);
  // Translate before scale: the other way round the start position would be stretched too. Scaling
  // positions and outlines together gives the same advance as MeasureBox computes.
  cairo_translate(cr, x, top + rf.ascent);
  cairo_scale(cr, rf.xscale, 1.0);
  cairo_set_scaled_font(cr, sf);
  cairo_show_glyphs(cr, glyphs, count);
  cairo_restore(cr);
  cairo_glyph_free(glyphs);
}

// A disabled device draws nothing, yet can still be measured with; functions that only measure do
// not ask this.
bool CanDraw(const HDC__* d) { return d && (d->cr || d->pdf) && !d->disabled; }

void Drawn(HDC__* d) {
  d->drawnOnPage = true;
  if (d->hwnd) platform::NoteWindowDrawn(d->hwnd);
}

// Starts with one line, so empty text gives one empty line. A CR LF pair counts as one break:
// "a\r\nb" gives "a" and "b". In single mode the break characters are dropped and the result is
// "ab".
std::vector<std::string> SplitLines(const char* s, int n, bool single) {
  std::vector<std::string> lines(1);
  for (int i = 0; i < n; ++i) {
    char c = s[i];
    if (c == '\r' || c == '\n') {
      if (single) continue;
      if (c == '\r' && i + 1 < n && s[i + 1] == '\n') ++i;
      lines.emplace_back();
      continue;
    }
    lines.back().push_back(c);
  }
  return lines;
}

// Greedy word wrap of one line to a device width.
std::vector<std::string> WrapLine(const RealizedFont& rf, const std::string& line, double width) {
  // With room for five characters of equal width, "aa bb cc" gives "aa bb" and "cc"; the spaces at
  // the break belong to neither line. An empty line still yields one empty entry, so blank lines
  // keep their height.
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < line.size() || out.empty()) {
    size_t end = pos, lastFit = std::string::npos;
    while (end <= line.size()) {
      size_t next = line.find(' ', end);
      if (next == std::string::npos) next = line.size();
      std::string cand = line.substr(pos, next - pos);
      // The first word is accepted even when too wide. That guarantees progress: an overlong word
      // gets a line of its own and is not split.
      if (Measure(rf, cand) <= width || lastFit == std::string::npos) lastFit = next;
      else break;
      if (next >= line.size()) break;
      end = next + 1;
    }
    out.push_back(line.substr(pos, lastFit - pos));
    pos = lastFit;
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) break;
  }
  return out;
}

}  // namespace

namespace platform {

// Wraps a surface in a new device context, which the caller ends with DeleteDC. A resolution or
// scale that is not positive falls back to 96 or 1. Only an image surface tells its size; for
// other kinds the size is not set here.
HDC CreateSurfaceDC(void* pCairoSurface, int iDpi, double dUserScale, HWND hwnd) {
  auto* surface = static_cast<cairo_surface_t*>(pCairoSurface);
  if (!surface) return nullptr;
  auto* d = new HDC__;
  d->dpi = iDpi > 0 ? iDpi : 96;
  d->userScale = dUserScale > 0 ? dUserScale : 1.0;
  d->hwnd = hwnd;
  if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
    d->devWidth = cairo_image_surface_get_width(surface);
    d->devHeight = cairo_image_surface_get_height(surface);
  }
  LiveDCs().insert(d);
  detail::BindDC(d, surface);
  return d;
}

// A device that writes PDF has no cairo context, so this is null for it as well as for an invalid
// handle.
void* DCCairo(HDC hdc) {
  HDC__* d = Dc(hdc);
  return d ? d->cr : nullptr;
}

// Asks only whether there is something to draw on; unlike CanDraw it stays true after
// DisableDCDrawing.
bool IsDrawableDC(HDC hdc) {
  HDC__* d = Dc(hdc);
  return d && (d->cr || d->pdf);
}

void DisableDCDrawing(HDC hdc) {
  if (HDC__* d = Dc(hdc)) d->disabled = true;
}

// The flag is kept on the top-level window, so drawing in a child counts for the window that
// contains it.
void NoteWindowDrawn(HWND hwnd) {
  if (HWND__* w = detail::Live(detail::TopLevel(hwnd))) w->drawnSinceShown = true;
}

// SetMapMode resets the extents to one to one and drops the fonts, but leaves the origins, which
// are cleared here.
void ResetDCMapping(HDC hdc) {
  if (HDC__* d = Dc(hdc)) {
    SetMapMode(d, MM_TEXT);
    d->wox = d->woy = d->vox = d->voy = 0;
  }
}

}  // namespace platform

namespace platform::detail {

// A device without surface or cairo context: drawing goes to the writer, and the caller supplies
// the size. The writer is not owned and must outlive drawing on the device, as DeleteDC does not
// delete it.
HDC CreatePdfDC(PdfWriter* writer, int iDpi, int devWidth, int devHeight) {
  if (!writer) return nullptr;
  auto* d = new HDC__;
  d->dpi = iDpi > 0 ? iDpi : 96;
  d->pdf = writer;
  d->devWidth = devWidth;
  d->devHeight = devHeight;
  LiveDCs().insert(d);
  return d;
}

// Points a device at another surface, or at none, in which case CanDraw refuses it unless it has a
// PDF writer. Colours, mapping and realised fonts survive, as they do not depend on the surface.
// cairo_create holds its own reference to it.
void BindDC(HDC hdc, cairo_surface_t* surface) {
  HDC__* d = hdc;
  if (d->layout) g_object_unref(d->layout);
  if (d->cr) cairo_destroy(d->cr);
  d->layout = nullptr;
  d->cr = nullptr;
  d->surface = surface;
  if (!surface) return;
  if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
    d->devWidth = cairo_image_surface_get_width(surface);
    d->devHeight = cairo_image_surface_get_height(surface);
  }
  d->cr = cairo_create(surface);
  // Applies on top of the logical mapping: with a scale of 2, one device unit covers two units of
  // the surface, while text is still measured in unscaled device units.
  cairo_scale(d->cr, d->userScale, d->userScale);
  d->layout = pango_cairo_create_layout(d->cr);
  PangoContext* ctx = pango_layout_get_context(d->layout);
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(ctx, o);
  cairo_font_options_destroy(o);
  // Changing the options of a layout's context does not reach the layout by itself; it has to be
  // told.
  pango_layout_context_changed(d->layout);
  pango_layout_set_single_paragraph_mode(d->layout, TRUE);
}

// To be called with a top-level window when its surface has been replaced, since devices hold on
// to the old one. Devices of its children are included; if the window is no longer live, they are
// left without a surface.
void RebindWindowDCs(HWND hwnd) {
  HWND__* w = Live(hwnd);
  for (HDC d : LiveDCs())
    if (d->hwnd && TopLevel(d->hwnd) == hwnd) BindDC(d, w ? w->surface : nullptr);
}

// For a window that goes away: its devices, and those of the windows inside it, stay valid handles
// but lose their surface and window, so a later DeleteDC still works. BindDC does not alter the
// set being walked.
void DetachWindowDCs(HWND hwnd) {
  for (HDC d : LiveDCs())
    if (d->hwnd == hwnd || (d->hwnd && TopLevel(d->hwnd) == hwnd)) {
      BindDC(d, nullptr);
      d->hwnd = nullptr;
    }
}

}  // namespace platform::detail

// Makes a new device for each call, drawing straight on the top-level window's surface. Null when
// that window is not live or has no surface yet.
HDC GetDC(HWND hwnd) {
  HWND top = platform::detail::TopLevel(hwnd);
  HWND__* w = platform::detail::Live(top);
  if (!w || !w->surface) return nullptr;
  HDC d = platform::CreateSurfaceDC(w->surface, 96, 1.0, hwnd);
  // A child window draws in its own client area: origin at its place in the
  // top-level window, clipped to its size.
  HWND__* c = platform::detail::Live(hwnd);
  if (d && d->cr && c && c != w) {
    int ox = 0, oy = 0;
    // Adds up positions to the top-level window: a child at (10, 20) inside a child at (5, 5) has
    // its origin at (15, 25).
    for (HWND__* p = c; p && p != w && (p->style & WS_CHILD); p = platform::detail::Live(p->parent)) {
      ox += p->x;
      oy += p->y;
    }
    // The translation comes first, so that the clip rectangle is in the child's own coordinates.
    cairo_translate(d->cr, ox, oy);
    cairo_rectangle(d->cr, 0, 0, c->cx, c->cy);
    cairo_clip(d->cr);
  }
  return d;
}

// Since GetDC creates a device each time, releasing destroys it; fonts, colours and mapping set on
// it are lost.
int ReleaseDC(HWND, HDC hdc) { return DeleteDC(hdc) ? 1 : 0; }

// The callback is moved out and cleared before it runs, so a nested DeleteDC cannot run it twice.
// It runs first, while the device is still registered and bound and can be used through the public
// functions.
BOOL DeleteDC(HDC hdc) {
  HDC__* d = Dc(hdc);
  if (!d) return FALSE;
  if (d->onDelete) {
    auto fn = std::move(d->onDelete);
    d->onDelete = nullptr;
    fn(d);
  }
  ForgetFonts(d);
  platform::detail::BindDC(d, nullptr);
  LiveDCs().erase(d);
  delete d;
  return TRUE;
}

// Returns the previous mode, or 0 for a bad handle or mode, which changes nothing. Origins are
// kept.
int SetMapMode(HDC hdc, int fnMapMode) {
  HDC__* d = Dc(hdc);
  if (!d || fnMapMode < MM_TEXT || fnMapMode > MM_ANISOTROPIC) return 0;
  int old = d->mapMode;
  d->mapMode = fnMapMode;
  int dpi = d->dpi;
  switch (fnMapMode) {
    case MM_TEXT: d->wex = d->wey = d->vex = d->vey = 1; break;
    // In the metric, English and twips modes the window extent is the number of logical units in
    // an inch (254 tenths of a millimetre here) and the viewport extent the pixels in an inch. The
    // negative y extent makes y grow upwards.
    case MM_LOMETRIC: d->wex = d->wey = 254; d->vex = dpi; d->vey = -dpi; break;
    case MM_HIMETRIC: d->wex = d->wey = 2540; d->vex = dpi; d->vey = -dpi; break;
    case MM_LOENGLISH: d->wex = d->wey = 100; d->vex = dpi; d->vey = -dpi; break;
    case MM_HIENGLISH: d->wex = d->wey = 1000; d->vex = dpi; d->vey = -dpi; break;
    case MM_TWIPS: d->wex = d->wey = 1440; d->vex = dpi; d->vey = -dpi; break;
    default: break;  // the isotropic and anisotropic modes keep the extents they find
  }
  ForgetFonts(d);
  return old;
}

int GetMapMode(HDC hdc) {
  HDC__* d = Dc(hdc);
  return d ? d->mapMode : 0;
}

// x in the low word and y in the high word, 16 bits each: (3, -1) packs to 0xFFFF0003.
static DWORD Pack(int x, int y) { return MAKELONG(static_cast<WORD>(x), static_cast<WORD>(y)); }

// Only the two modes with free extents accept a change; in others the call just reports the
// present extents. Zero is refused, as the extents are divisors in the mapping.
DWORD SetWindowExt(HDC hdc, int nXExtent, int nYExtent) {
  HDC__* d = Dc(hdc);
  if (!d) return 0;
  DWORD old = Pack(d->wex, d->wey);
  if ((d->mapMode == MM_ANISOTROPIC || d->mapMode == MM_ISOTROPIC) && nXExtent && nYExtent) {
    d->wex = nXExtent;
    d->wey = nYExtent;
    ForgetFonts(d);
  }
  return old;
}

// The counterpart of SetWindowExt, with the same conditions. Zero would make the scale zero, by
// which the text functions and DPtoLP divide.
DWORD SetViewportExt(HDC hdc, int nXExtent, int nYExtent) {
  HDC__* d = Dc(hdc);
  if (!d) return 0;
  DWORD old = Pack(d->vex, d->vey);
  if ((d->mapMode == MM_ANISOTROPIC || d->mapMode == MM_ISOTROPIC) && nXExtent && nYExtent) {
    d->vex = nXExtent;
    d->vey = nYExtent;
    ForgetFonts(d);
  }
  return old;
}

// Origins may be set in every mode. They shift positions but not sizes, so the realised fonts stay
// valid.
DWORD SetWindowOrg(HDC hdc, int nX, int nY) {
  HDC__* d = Dc(hdc);
  if (!d) return 0;
  DWORD old = Pack(d->wox, d->woy);
  d->wox = nX;
  d->woy = nY;
  return old;
}

DWORD SetViewportOrg(HDC hdc, int nX, int nY) {
  HDC__* d = Dc(hdc);
  if (!d) return 0;
  DWORD old = Pack(d->vox, d->voy);
  d->vox = nX;
  d->voy = nY;
  return old;
}

// Converts in place and rounds to the nearest unit, halves away from zero.
BOOL LPtoDP(HDC hdc, POINT* lpPoints, int nCount) {
  HDC__* d = Dc(hdc);
  if (!d || !lpPoints) return FALSE;
  for (int i = 0; i < nCount; ++i) {
    lpPoints[i].x = static_cast<int>(std::lround(MapX(d, lpPoints[i].x)));
    lpPoints[i].y = static_cast<int>(std::lround(MapY(d, lpPoints[i].y)));
  }
  return TRUE;
}

// The inverse of MapX and MapY, undoing the viewport origin first. Because both directions round,
// a round trip may not return the start value: in MM_TWIPS at 96 dpi, 100 becomes 7 pixels and
// comes back as 105.
BOOL DPtoLP(HDC hdc, POINT* lpPoints, int nCount) {
  HDC__* d = Dc(hdc);
  if (!d || !lpPoints) return FALSE;
  for (int i = 0; i < nCount; ++i) {
    double x = (lpPoints[i].x - d->vox) * static_cast<double>(d->wex) / d->vex + d->wox;
    double y = (lpPoints[i].y - d->voy) * static_cast<double>(d->wey) / d->vey + d->woy;
    lpPoints[i].x = static_cast<int>(std::lround(x));
    lpPoints[i].y = static_cast<int>(std::lround(y));
  }
  return TRUE;
}

int GetDeviceCaps(HDC hdc, int nIndex) {
  HDC__* d = Dc(hdc);
  if (!d) return 0;
  switch (nIndex) {
    case HORZRES: return d->devWidth;
    case VERTRES: return d->devHeight;
    case LOGPIXELSX:
    case LOGPIXELSY: return d->dpi;
    // Millimetres from pixels: 816 at 96 dpi are 8.5 inches, 215.9 mm, reported as 216.
    case HORZSIZE: return static_cast<int>(std::lround(d->devWidth * 25.4 / d->dpi));
    case VERTSIZE: return static_cast<int>(std::lround(d->devHeight * 25.4 / d->dpi));
    default: return 0;
  }
}

// Only records the request; nothing is looked up until Realize meets the font on a device. The
// unnamed parameters are ignored. A null face becomes an empty name, which FamilyFor maps to the
// sans serif family. The caller ends the font with DeleteObject.
HFONT CreateFont(int nHeight, int nWidth, int, int, int fnWeight, BYTE fbItalic, BYTE, BYTE, BYTE, BYTE, BYTE,
                 BYTE, BYTE, LPCSTR lpszFace) {
  auto* f = new HFONT__;
  f->height = nHeight;
  f->width = nWidth;
  f->weight = fnWeight;
  f->italic = fbItalic != 0;
  f->face = lpszFace ? lpszFace : "";
  LiveFonts().insert(f);
  return f;
}

HGDIOBJ GetStockObject(int fnObject) {
  switch (fnObject) {
    case SYSTEM_FONT: return SystemFont();
    case WHITE_BRUSH:
    case BLACK_BRUSH: return StockBrush(fnObject);
    default: return nullptr;
  }
}

// The kind of object is found by looking the handle up, not by reading it. The previous font is
// returned, with the system font standing for none, so a caller can select it again to restore the
// state.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ hgdiobj) {
  HDC__* d = Dc(hdc);
  if (!d || !hgdiobj) return nullptr;
  auto f = static_cast<HFONT>(hgdiobj);
  if (f == SystemFont() || LiveFonts().count(f)) {
    HFONT old = d->font ? d->font : SystemFont();
    d->font = f;
    return old;
  }
  return platform::detail::SelectBitmapObject(d, hgdiobj);  // brushes are given to FillRect directly
}

BOOL DeleteObject(HGDIOBJ hgdiobj) {
  if (!hgdiobj) return FALSE;
  auto f = static_cast<HFONT>(hgdiobj);
  if (LiveFonts().count(f)) {
    // Every device must drop its realisation before the memory is freed: the map is keyed by
    // address, and a new font at the same address would otherwise get the old one's sizes. Devices
    // that had the font selected fall back to the system font.
    for (HDC d : LiveDCs()) {
      auto it = d->fonts.find(f);
      if (it != d->fonts.end()) {
        if (it->second.desc) pango_font_description_free(it->second.desc);
        d->fonts.erase(it);
      }
      if (d->font == f) d->font = nullptr;
    }
    LiveFonts().erase(f);
    delete f;
    return TRUE;
  }
  auto b = static_cast<HBRUSH>(hgdiobj);
  if (LiveBrushes().count(b)) {
    LiveBrushes().erase(b);
    delete b;
    return TRUE;
  }
  return platform::detail::DeleteBitmapObject(hgdiobj);
}

HBRUSH CreateSolidBrush(COLORREF crColor) {
  auto* b = new HBRUSH__{crColor, false};
  LiveBrushes().insert(b);
  return b;
}

// A negative extent can put right before left or bottom before top in device units, so corner and
// size are taken from the smaller coordinate and the absolute difference.
int FillRect(HDC hdc, const RECT* lprc, HBRUSH hbr) {
  HDC__* d = Dc(hdc);
  if (!CanDraw(d) || !lprc || !hbr) return 0;
  double x0 = MapX(d, lprc->left), x1 = MapX(d, lprc->right);
  double y0 = MapY(d, lprc->top), y1 = MapY(d, lprc->bottom);
  if (d->pdf) {
    d->pdf->FillRect(std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0), BrushColour(hbr));
    Drawn(d);
    return 1;
  }
  SetSource(d->cr, BrushColour(hbr));
  cairo_rectangle(d->cr, std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0));
  cairo_fill(d->cr);
  Drawn(d);
  return 1;
}

COLORREF SetTextColor(HDC hdc, COLORREF crColor) {
  HDC__* d = Dc(hdc);
  if (!d) return 0;
  COLORREF old = d->text;
  // Only the three colour bytes are kept; flags in the top byte are dropped.
  d->text = crColor & 0xFFFFFF;
  return old;
}

COLORREF GetTextColor(HDC hdc) {
  HDC__* d = Dc(hdc);
  return d ? d->text : 0;
}

COLORREF SetBkColor(HDC hdc, COLORREF crColor) {
  HDC__* d = Dc(hdc);
  if (!d) return 0;
  COLORREF old = d->bk;
  d->bk = crColor & 0xFFFFFF;
  return old;
}

int SetBkMode(HDC hdc, int fnBkMode) {
  HDC__* d = Dc(hdc);
  if (!d || (fnBkMode != OPAQUE && fnBkMode != TRANSPARENT)) return 0;
  int old = d->bkMode;
  d->bkMode = fnBkMode;
  return old;
}

// Lays the text out as lines, then either reports the size (DT_CALCRECT) or places all lines first
// and draws them afterwards. Placing first tells whether a clip is needed at all.
int DrawText(HDC hdc, LPCSTR lpsz, int cbString, RECT* lprc, UINT uFormat) {
  HDC__* d = Dc(hdc);
  if (!d || !lpsz || !lprc) return 0;
  int n = cbString < 0 ? static_cast<int>(std::strlen(lpsz)) : cbString;
  const RealizedFont& rf = Realize(d);
  double sx, sy;
  Scale(d, &sx, &sy);
  double cellDev = rf.ascent + rf.descent;
  // Logical height per line for the returned sizes. Drawing advances by the unrounded cell, so the
  // two can differ slightly: three lines of 18.4 at scale 1 span 55.2 but report 54.
  int cellLog = static_cast<int>(std::lround(cellDev / std::fabs(sy)));
  double x0 = MapX(d, lprc->left), x1 = MapX(d, lprc->right);
  double y0 = MapY(d, lprc->top), y1 = MapY(d, lprc->bottom);
  // After the swap x0, y0 is the upper left corner on the device, whichever way the axes run.
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  bool single = (uFormat & DT_SINGLELINE) != 0;
  std::vector<std::string> lines;
  for (auto& l : SplitLines(lpsz, n, single)) {
    if ((uFormat & DT_WORDBREAK) && !single) {
      for (auto& w : WrapLine(rf, l, x1 - x0)) lines.push_back(w);
    } else {
      lines.push_back(l);
    }
  }
  int height = static_cast<int>(lines.size()) * cellLog;
  // Comes before the CanDraw test, so measuring works on a disabled device as well.
  if (uFormat & DT_CALCRECT) {
    double widest = 0;
    for (auto& l : lines) widest = std::max(widest, Measure(rf, l));
    lprc->right = lprc->left + static_cast<int>(std::lround(widest / std::fabs(sx)));
    // The top stays and the bottom moves down the page, which means a smaller y where y grows
    // upwards.
    lprc->bottom = lprc->top + (sy < 0 ? -height : height);
    return height;
  }
  if (!CanDraw(d)) return 0;
  double top = y0;
  int offset = 0;
  // Vertical placement counts for single-line text only. In a rectangle 100 high with a cell of
  // 20, centring starts 40 below its top, and at scale 1 the call returns 40 + 20 = 60.
  if (single && (uFormat & DT_VCENTER)) top = y0 + ((y1 - y0) - cellDev) / 2;
  else if (single && (uFormat & DT_BOTTOM)) top = y1 - cellDev;
  if (top != y0) offset = static_cast<int>(std::lround((top - y0) / std::fabs(sy)));
  // Each line measured once: its place, its ink and its background cell.
  struct Placed {
    // Points into the lines vector, which must therefore not change until the drawing loop is
    // done.
    const std::string* cp1252;
    TextBox box;
    double x, top;
  };
  std::vector<Placed> placed;
  placed.reserve(lines.size());
  bool fits = true;  // everything the lines would put on the page lies inside the rectangle
  for (auto& l : lines) {
    Placed p{&l, MeasureBox(rf, l), x0, top};
    double w = p.box.advance;
    // Right alignment wins when both flags are given. A line wider than the rectangle starts left
    // of it and then fails the fit test below.
    if (uFormat & DT_RIGHT) p.x = x1 - w;
    else if (uFormat & DT_CENTER) p.x = x0 + ((x1 - x0) - w) / 2;
    // Background and ink are tested separately: slanted or overhanging glyphs can reach beyond the
    // advance, while the background ends with it.
    if (d->bkMode == OPAQUE && w > 0 && (p.x < x0 || p.x + w > x1 || top < y0 || top + cellDev > y1)) fits = false;
    double base = top + rf.ascent;
    if (p.box.x1 > p.box.x0 &&
        (p.x + p.box.x0 < x0 || p.x + p.box.x1 > x1 || base + p.box.y0 < y0 || base + p.box.y1 > y1))
      fits = false;
    placed.push_back(p);
    top += cellDev;
  }
  // A clip that could cut nothing is left out.
  bool clip = !(uFormat & DT_NOCLIP) && !fits;
  if (clip) {
    if (d->pdf) {
      d->pdf->PushClip(x0, y0, x1 - x0, y1 - y0);
    } else {
      cairo_save(d->cr);
      cairo_rectangle(d->cr, x0, y0, x1 - x0, y1 - y0);
      cairo_clip(d->cr);
    }
  }
  // From here to the clip's removal no path returns, so each clip pushed or saved is undone.
  for (auto& p : placed) {
    DrawMeasured(d, rf, *p.cp1252, p.box, p.x, p.top);
    if (d->hwnd && !d->printer) platform::detail::NoteWindowText(d->hwnd, p.x, p.top, cellDev, *p.cp1252);
  }
  if (clip) {
    if (d->pdf) d->pdf->PopClip();
    else cairo_restore(d->cr);
  }
  Drawn(d);
  // Measured in logical units from the rectangle's top, so the space above a centred or
  // bottom-aligned line is included.
  return offset + height;
}

// The point is the upper left corner of the first character's cell, not the baseline. The text is
// drawn as one line, unclipped; a negative count means it ends at its null character.
BOOL TextOut(HDC hdc, int nXStart, int nYStart, LPCSTR lpszString, int cbString) {
  HDC__* d = Dc(hdc);
  if (!CanDraw(d) || !lpszString) return FALSE;
  int n = cbString < 0 ? static_cast<int>(std::strlen(lpszString)) : cbString;
  const RealizedFont& rf = Realize(d);
  std::string cp1252(lpszString, n);
  DrawMeasured(d, rf, cp1252, MeasureBox(rf, cp1252), MapX(d, nXStart), MapY(d, nYStart));
  Drawn(d);
  if (d->hwnd && !d->printer)
    platform::detail::NoteWindowText(d->hwnd, MapX(d, nXStart), MapY(d, nYStart),
                                     (rf.ascent + rf.descent), std::string(lpszString, n));
  return TRUE;
}

DWORD GetTextExtent(HDC hdc, LPCSTR lpszString, int cbString) {
  HDC__* d = Dc(hdc);
  if (!d || !lpszString) return 0;
  int n = cbString < 0 ? static_cast<int>(std::strlen(lpszString)) : cbString;
  const RealizedFont& rf = Realize(d);
  double sx, sy;
  Scale(d, &sx, &sy);
  double w = Measure(rf, std::string_view(lpszString, n));
  // Device units become logical ones by dividing by the scale: 48 pixels in MM_TWIPS at 96 dpi are
  // 720.
  auto cx = static_cast<long>(std::lround(w / std::fabs(sx)));
  auto cy = static_cast<long>(std::lround((rf.ascent + rf.descent) / std::fabs(sy)));
  // Each half holds 16 bits, so a larger extent is reported as 65535 instead of wrapping round:
  // 70000 would otherwise read as 4464.
  return MAKELONG(static_cast<WORD>(std::clamp(cx, 0L, 65535L)), static_cast<WORD>(std::clamp(cy, 0L, 65535L)));
}

// Reports the realised font in logical units, vertical values by the y scale and widths by the x
// scale. Fields not assigned below stay zero.
BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* lptm) {
  HDC__* d = Dc(hdc);
  if (!d || !lptm) return FALSE;
  const RealizedFont& rf = Realize(d);
  HFONT f = d->font ? d->font : SystemFont();
  double sx, sy;
  Scale(d, &sx, &sy);
  sx = std::fabs(sx);
  sy = std::fabs(sy);
  auto L = [](double v, double s) { return static_cast<int>(std::lround(v / s)); };
  std::memset(lptm, 0, sizeof *lptm);
  lptm->tmAscent = L(rf.ascent, sy);
  lptm->tmDescent = L(rf.descent, sy);
  // Rounded from the sum, so it can differ by one from the two parts: 14.4 and 3.4 give 14 and 3,
  // but a height of 18.
  lptm->tmHeight = L(rf.ascent + rf.descent, sy);
  // The part of the cell beyond the em; rounding or a compact face could make it negative, hence
  // the floor at zero.
  lptm->tmInternalLeading = std::max(0, lptm->tmHeight - L(rf.em, sy));
  lptm->tmExternalLeading = L(rf.lineGap, sy);
  lptm->tmAveCharWidth = L(rf.avgWidth, sx);
  lptm->tmMaxCharWidth = L(rf.maxWidth, sx);
  lptm->tmWeight = f->weight ? f->weight : FW_NORMAL;
  // Mirrors Describe, so the reported weight is the one the text is drawn with.
  if (strcasecmp(f->face.c_str(), "System") == 0) lptm->tmWeight = std::max(lptm->tmWeight, static_cast<int>(FW_BOLD));
  lptm->tmItalic = f->italic ? 1 : 0;
  lptm->tmFirstChar = 0x20;
  lptm->tmLastChar = 0xFF;
  lptm->tmDefaultChar = '?';
  lptm->tmBreakChar = ' ';
  lptm->tmDigitizedAspectX = lptm->tmDigitizedAspectY = d->dpi;
  return TRUE;
}

// Fontconfig, Pango, GLib and GTK keep process-wide caches until exit by design;
// the leak checker of the sanitizer build is told to ignore them (this object
// is linked into every program that draws text).
extern "C" const char* __lsan_default_suppressions() {
  // The sanitizer runtime finds this function by its unmangled name and reads one pattern per
  // line; a leak whose stack passes through a matching library is not reported. In a build without
  // the sanitizer it is an ordinary function.
  return "leak:libfontconfig.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\nleak:libpangocairo-1.0.so\n"
         "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libharfbuzz.so\nleak:libcairo.so\nleak:libfreetype.so\n"
         // GTK and its accessibility bridge keep theirs too (desktop backend).
         "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libgio-2.0.so\nleak:libdbus-1.so\nleak:libatk-bridge-2.0.so\n"
         "leak:libatspi.so\nleak:libX11.so\n";
}
