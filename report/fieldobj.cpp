// DataField and Calculation: values formatted through field formatters.
#include "report/fieldobj.h"

#include <algorithm>
#include <cstring>

#include "platform/assertbox.h"
#include "report/linkmgr.h"
#include "report/globals.h"
#include "report/printman.h"
#include "storage/storerec.h"

namespace {

char* CopyText(const char* s) {
  std::size_t n = s ? std::strlen(s) : 0;
  char* p = new char[n + 1];
  if (n) std::memcpy(p, s, n);
  p[n] = 0;
  return p;
}

// A number never shows with digits missing: when the formatter could not
// format it, or its text is wider than the box by a character or more, the
// box shows the overflow mark instead, '*' as many times as fit the box. A
// number that overhangs its box by less than one character is shown whole,
// drawn past the box's edge (the result is true: draw it without a clip).
bool MarkOverflow(char* lpszText, std::size_t cchText, bool bFormatted, int iWidth, HFONT hFont) {
  HDC hdc = PrintControl ? PrintControl->hDC : nullptr;
  const int iBox = (PrintControl ? PrintControl->iK : 3) * iWidth;
  if (bFormatted) {
    if (!hdc) return false;
    PrintControl->SetFont(hFont);
    int cx = LOWORD(GetTextExtent(hdc, lpszText, static_cast<int>(std::strlen(lpszText))));
    if (cx <= iBox) return false;
    int digit = LOWORD(GetTextExtent(hdc, "0", 1));
    if (cx < iBox + digit) return true;
  }
  std::size_t n = 0;
  if (hdc) {
    PrintControl->SetFont(hFont);
    int star = LOWORD(GetTextExtent(hdc, "*", 1));
    n = star > 0 ? static_cast<std::size_t>(iBox / star) : 0;
  } else {
    n = std::strlen(lpszText);
  }
  if (n < 1) n = 1;
  n = std::min(n, cchText - 1);
  std::memset(lpszText, '*', n);
  lpszText[n] = 0;
  return false;
}

bool IsNumeric(const Field* pField) { return dynamic_cast<const NumericField*>(pField) != nullptr; }

}  // namespace

DataField::DataField(int X, int Y, int W, int H, CONDITION lpfnConditional, STATEMENT lpfnExecute,
                     COLORREF TextColor, HFONT Font, UINT Flags, FileObject* pFO, const char* FieldName, int Totaled,
                     std::uint32_t dwType)
    : DisplayObject(X, Y, W, H, lpfnConditional, lpfnExecute, TextColor, Font, Flags, pFO),
      lpszFieldName(CopyText(FieldName)),
      pField(MakeField(dwType)),
      bTotaled(Totaled),
      pStdFile(nullptr) {
  LY_ASSERT(pField != NULL, "APP.CPP");
}

DataField::~DataField() {
  delete[] lpszFieldName;
  delete pField;
}

void DataField::Display() {
  if (!Continue()) return;
  if (!pStdFile) {
    // First use: the table, the field's picture and a buffer for its text.
    pStdFile = pFO ? pFO->Table() : nullptr;
    if (!pStdFile) return;
    pStdFile->FindFieldName(lpszFieldName);
    int picLen = pStdFile->GetFieldPictureLength();
    char* picture = new char[static_cast<std::size_t>(picLen > 0 ? picLen : 0) + 1]();
    pStdFile->GetFieldPicture(picture);
    if (pField) pField->ExpandAndSetPicture(picture);
    delete[] picture;
    cchFormated = std::size_t{pStdFile->GetFieldLength()} + 20;
    delete[] lpszFormated;
    lpszFormated = new char[cchFormated]();
  }
  pStdFile->FindFieldName(lpszFieldName);
  // The field selected may be longer than the one the buffer was made for
  // (a name the table does not have leaves another field current).
  std::size_t need = std::size_t{pStdFile->GetFieldLength()} + 20;
  if (need > cchFormated) {
    delete[] lpszFormated;
    cchFormated = need;
    lpszFormated = new char[cchFormated]();
  }
  std::memset(lpszFormated, 0, cchFormated);
  pStdFile->GetFieldData(lpszFormated);
  lpszFormated[cchFormated - 1] = 0;
  if (bTotaled && pFO) pFO->AddToTotal(lpszFieldName, lpszFormated);
  if (pField) {
    bool ok = pField->FormatFromFile(lpszFormated, cchFormated) != nullptr;
    if (IsNumeric(pField) && MarkOverflow(lpszFormated, cchFormated, ok, iWidth, hFont)) {
      DisplayUnclipped();
      return;
    }
  }
  DisplayObject::Display();
}

Calculation::Calculation(int X, int Y, int W, int H, CONDITION lpfnConditional, STATEMENT lpfnExecute,
                         COLORREF TextColor, HFONT Font, UINT Flags, FileObject* pFO, const char* Picture,
                         std::uint32_t dwType)
    : DisplayObject(X, Y, W, H, lpfnConditional, lpfnExecute, TextColor, Font, Flags, pFO),
      pField(MakeField(dwType)) {
  LY_ASSERT(pField != NULL, "APP.CPP");
  if (pField && dwType == FT_NUMERIC) static_cast<NumericField*>(pField)->SetAlignChar('.');
  if (pField) pField->ExpandAndSetPicture(Picture ? Picture : "");
  cchFormated = (Picture ? std::strlen(Picture) : 0) + 20;
  lpszFormated = new char[cchFormated]();
}

Calculation::~Calculation() { delete pField; }

void Calculation::Display() {
  if (!Continue()) return;
  std::size_t n = std::min(std::strlen(cString.c_str()), cchFormated - 1);
  std::memcpy(lpszFormated, cString.c_str(), n);
  lpszFormated[n] = 0;
  if (pField) {
    bool ok = pField->FormatFromFile(lpszFormated, cchFormated) != nullptr;
    // The value may be longer than the buffer took: that cannot be shown whole either.
    if (n < std::strlen(cString.c_str())) ok = false;
    if (IsNumeric(pField) && MarkOverflow(lpszFormated, cchFormated, ok, iWidth, hFont)) {
      DisplayUnclipped();
      return;
    }
  }
  DisplayObject::Display();
}
