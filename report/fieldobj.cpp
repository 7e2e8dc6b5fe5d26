// DataField and Calculation: values formatted through field formatters.
#include "report/fieldobj.h"

#include <cstring>

#include "platform/assertbox.h"
#include "report/linkmgr.h"
#include "storage/storerec.h"

namespace {

char* CopyText(const char* s) {
  std::size_t n = s ? std::strlen(s) : 0;
  char* p = new char[n + 1];
  if (n) std::memcpy(p, s, n);
  p[n] = 0;
  return p;
}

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
  if (bTotaled && pFO) *pFO->Total(lpszFieldName) += ReadNumber(lpszFormated);
  if (pField) pField->FormatFromFile(lpszFormated, cchFormated);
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
  if (pField) pField->FormatFromFile(lpszFormated, cchFormated);
  DisplayObject::Display();
}
