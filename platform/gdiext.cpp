// ExtTextOut: text with an opaque and/or clipping rectangle, over TextOut.
#include "gdiext.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "gdiimpl.h"
#include "pdfwriter.h"

// Lays down the rectangle first and the text over it, through cairo when the device context has a
// cairo context and through its PDF writer otherwise. A clip set here stays in force while TextOut
// runs and is undone afterwards, by cairo_restore or PopClip.
BOOL ExtTextOut(HDC hdc, int nX, int nY, UINT fuOptions, const RECT* lprc, LPCSTR lpszString, int cbString,
                const int* lpDx) {
  if (lpDx || !platform::IsDrawableDC(hdc)) return FALSE;
  auto* cr = static_cast<cairo_t*>(platform::DCCairo(hdc));
  platform::PdfWriter* pdf = cr ? nullptr : hdc->pdf;
  bool clipped = false;
  if (cr) cairo_save(cr);
  if (lprc && (fuOptions & (ETO_OPAQUE | ETO_CLIPPED))) {
    POINT p[2] = {{lprc->left, lprc->top}, {lprc->right, lprc->bottom}};
    LPtoDP(hdc, p, 2);
    // The mapping can flip an axis (y grows upwards in MM_LOENGLISH), so the converted corners
    // come in either order; min and abs restore a top left corner and a non-negative size.
    double x0 = std::min(p[0].x, p[1].x), y0 = std::min(p[0].y, p[1].y);
    double w = std::abs(p[1].x - p[0].x), h = std::abs(p[1].y - p[0].y);
    COLORREF bk = hdc->bk;
    if (pdf) {
      if (fuOptions & ETO_CLIPPED) {
        pdf->PushClip(x0, y0, w, h);
        clipped = true;
      }
      if (fuOptions & ETO_OPAQUE) {
        if ((bk & 0xFFFFFF) == 0xFFFFFF && pdf->IsPaper(x0, y0, w, h)) pdf->NoteDrawn();
        else pdf->FillRect(x0, y0, w, h, bk);
      }
    } else {
      cairo_rectangle(cr, x0, y0, w, h);
      // Clipping with preserve keeps the path for the fill below; with no fill the path is
      // discarded, so that it cannot join later drawing.
      if (fuOptions & ETO_CLIPPED) cairo_clip_preserve(cr);
      if (fuOptions & ETO_OPAQUE) {
        cairo_set_source_rgb(cr, GetRValue(bk) / 255.0, GetGValue(bk) / 255.0, GetBValue(bk) / 255.0);
        cairo_fill(cr);
      } else {
        cairo_new_path(cr);
      }
    }
  }
  BOOL ok = TRUE;
  if (lpszString && cbString != 0) {
    int mode = SetBkMode(hdc, TRANSPARENT);  // the rectangle, not the text cell, is the background
    ok = TextOut(hdc, nX, nY, lpszString, cbString);
    SetBkMode(hdc, mode);
  }
  if (cr) cairo_restore(cr);
  if (clipped) pdf->PopClip();
  if (hdc->hwnd) platform::NoteWindowDrawn(hdc->hwnd);
  return ok;
}
