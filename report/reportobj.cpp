// Report objects: file objects, bands, texts, memos, totals and the
// functions report definitions call.
#include "report/reportobj.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "report/globals.h"
#include "report/linkmgr.h"
#include "report/printman.h"
#include "storage/storerec.h"

namespace {

// Shared by the file objects: Total hands out its address when a name matches no total, so values
// sent to unknown names by SetTotal and AddToTotal meet here.
double g_fallbackTotal = 0.0;
long long (*g_clock)() = nullptr;

char* CopyText(const char* s) {
  std::size_t n = s ? std::strlen(s) : 0;
  char* p = new char[n + 1];
  if (n) std::memcpy(p, s, n);
  p[n] = 0;
  return p;
}

std::tm Now() {
  std::time_t t = g_clock ? static_cast<std::time_t>(g_clock()) : std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace

// ---- Header, PageFooter ---------------------------------------------------

Header::Header(CONDITION lpfnConditional, STATEMENT lpfnExecute, int NumFields, int Reprint)
    : FieldList(NumFields > 0 ? new DisplayObject*[NumFields]() : nullptr),
      bReprint(Reprint),
      lpfnCondition(lpfnConditional),
      lpfnStatement(lpfnExecute),
      iNumFields(NumFields > 0 ? NumFields : 0) {}

Header::~Header() {
  for (int i = 0; i < iNumFields; ++i) delete FieldList[i];
  delete[] FieldList;
}

void Header::Display() {
  // A rejected condition leaves before the statement, so its side effects do not happen and the
  // print position stays put. Otherwise the statement runs ahead of the fields, which can then
  // show what it worked out.
  if (lpfnCondition && !lpfnCondition()) return;
  if (lpfnStatement) lpfnStatement();
  for (int i = 0; i < iNumFields; ++i)
    if (FieldList[i]) FieldList[i]->Display();
  if (PrintControl) PrintControl->DoneFileObject();
}

void Header::ReDisplay() {
  if (bReprint) Display();
}

PageFooter::PageFooter(CONDITION lpfnConditional, STATEMENT lpfnExecute, int NumFields, int Height)
    : Header(lpfnConditional, lpfnExecute, NumFields, 0), iHeight(Height) {}

void PageFooter::Display() {
  Header::Display();
  // Reached even when the condition rejected the band, because Header::Display just returns early;
  // otherwise a bPrintingFooter set for this footer would stay set.
  if (PrintControl) PrintControl->DoneFooter();
}

// ---- FileObject ------------------------------------------------------------

FileObject::FileObject(CONDITION lpfnConditional, STATEMENT lpfnExecute, Header* aHeader, Header* Footer,
                       int NumFields, const char* lpszName, int iTotals)
    : FieldList(NumFields > 0 ? new DisplayObject*[NumFields]() : nullptr),
      TotalArray(iTotals > 0 ? new tagTotalRec*[iTotals]() : nullptr),
      szFileName(CopyText(lpszName)),
      iNumTotals(iTotals > 0 ? iTotals : 0),
      dwNumRecs(0),
      dwNumRecsPrinted(0),
      pStdFile(nullptr),
      pHeader(aHeader),
      pFooter(Footer),
      iNumFields(NumFields > 0 ? NumFields : 0),
      lpfnCondition(lpfnConditional),
      lpfnStatement(lpfnExecute),
      iCurrent(0),
      bHeaderPrinted(0) {}

FileObject::~FileObject() {
  for (int i = 0; i < iNumFields; ++i) delete FieldList[i];
  delete[] FieldList;
  delete[] TotalArray;
  delete[] szFileName;
  delete pHeader;
  delete pFooter;
}

ReportTable* FileObject::Table() {
  if (!pStdFile) pStdFile = FileTree.FileFromName(szFileName);
  return pStdFile;
}

void FileObject::Display() {
  Table();
  // Counted ahead of the condition: with 10 records visited and 3 rejected, dwNumRecs reads 10 and
  // dwNumRecsPrinted 7.
  ++dwNumRecs;
  if (lpfnCondition && !lpfnCondition()) return;
  ++dwNumRecsPrinted;
  if (lpfnStatement) lpfnStatement();
  // Added before the header and fields print, so a total they show already holds this record's
  // value. Entries with bVisible set are passed over because adding them here as well would count
  // the value twice.
  for (int i = 0; i < iNumTotals; ++i) {
    tagTotalRec* t = TotalArray[i];
    if (!t || t->bVisible) continue;
    gString value = GetField(t->cszName);
    AddToTotal(t->cszName, value.c_str());
  }
  if (!bHeaderPrinted) {
    if (pHeader) pHeader->Display();
    bHeaderPrinted = 1;
  }
  for (int i = 0; i < iNumFields; ++i)
    if (FieldList[i]) FieldList[i]->Display();
  bool last = pStdFile && pStdFile->isLastRecord();
  if (last) {
    if (pFooter) {
      // Moves the top of the band to the lowest edge drawn so far, so that the footer is placed
      // below the record's fields.
      if (PrintControl) PrintControl->DoneFileObject();
      pFooter->Display();
    }
    // Lets the next run of records print the file header again.
    bHeaderPrinted = 0;
  }
  if (PrintControl) PrintControl->DoneFileObject();
}

void FileObject::ReDisplayHeader() {
  if (pHeader) pHeader->ReDisplay();
}

// The result is never null, so SetTotal can write through it unchecked. A sum changed through the
// pointer is noticed by SyncExact at the next AddToTotal or TotalText.
double* FileObject::Total(const char* cszSearchName) {
  if (cszSearchName)
    for (int i = 0; i < iNumTotals; ++i)
      if (TotalArray[i] && TotalArray[i]->cszName && std::strcmp(TotalArray[i]->cszName, cszSearchName) == 0)
        return &TotalArray[i]->dTotal;
  return &g_fallbackTotal;
}

void FileObject::SetTotal(const char* cszTotalName, double dNewValue) { *Total(cszTotalName) = dNewValue; }

tagTotalRec* FileObject::FindTotal(const char* cszSearchName) {
  if (cszSearchName)
    for (int i = 0; i < iNumTotals; ++i)
      if (TotalArray[i] && TotalArray[i]->cszName && std::strcmp(TotalArray[i]->cszName, cszSearchName) == 0)
        return TotalArray[i];
  return nullptr;
}

namespace {

// A total whose dTotal was changed from outside starts its exact sum again from that value.
void SyncExact(tagTotalRec* t) {
  // Zero and minus zero compare equal, so their signs are checked apart. Example: both doubles
  // stand at 12.5 and a definition sets dTotal to 0; they differ, so the exact sum restarts at 0
  // and adding 3.25 gives 3.25, not 15.75.
  if (t->dTotal != t->dExactAsDouble || (t->dTotal == 0.0 && std::signbit(t->dTotal) != std::signbit(t->dExactAsDouble))) {
    t->exact.SetDouble(t->dTotal);
    t->dExactAsDouble = t->dTotal;
  }
}

}  // namespace

void FileObject::AddToTotal(const char* cszTotalName, const char* lpcszValue) {
  tagTotalRec* t = FindTotal(cszTotalName);
  if (!t) {
    g_fallbackTotal += ReadNumber(lpcszValue);
    return;
  }
  SyncExact(t);
  if (t->exact.Add(lpcszValue)) {
    t->dTotal = t->exact.Value();
  } else {
    // Not a decimal text (or beyond 36 digits): the double carries on alone.
    t->dTotal += ReadNumber(lpcszValue);
  }
  // Needed after both branches: without it the next SyncExact would take this addition for an
  // outside change and restart the exact sum from the rounded double.
  t->dExactAsDouble = t->dTotal;
}

std::string FileObject::TotalText(const char* cszSearchName) {
  tagTotalRec* t = FindTotal(cszSearchName);
  if (!t) return FormatDoubleNoNegativeZero(g_fallbackTotal);
  SyncExact(t);
  return t->exact.IsExact() ? t->exact.Text() : FormatDoubleNoNegativeZero(t->dTotal);
}

gString FileObject::GetField(const char* FieldName) {
  Table();
  // Ten slots are used in turn, so the first and the eleventh call share slot 0.
  gString& slot = StringPool[iCurrent % 10];
  // FindFieldName makes the named field current, and the length, data and number read below belong
  // to it, so no other field may be selected in between.
  if (pStdFile && pStdFile->FindFieldName(FieldName)) {
    // One byte beyond the field length, so that a field filling its whole length still ends in a
    // terminator: length 8 gives 9 bytes, the last one zero.
    std::size_t n = std::size_t{pStdFile->GetFieldLength()} + 1;
    char* buffer = new char[n]();
    pStdFile->GetFieldData(buffer);
    buffer[n - 1] = 0;
    slot.SetData(buffer, pStdFile, pStdFile->GetFieldNumber());
    delete[] buffer;
  }
  ++iCurrent;
  return gString(slot);
}

// ---- DisplayObject ---------------------------------------------------------

DisplayObject::DisplayObject(int X, int Y, int W, int H, CONDITION lpfnConditional, STATEMENT lpfnExecute,
                             COLORREF TextColor, HFONT Font, UINT uFlags, FileObject* Fo)
    : iYPos(Y),
      iXPos(X),
      iWidth(W),
      iHeight(H),
      lpfnCondition(lpfnConditional),
      lpfnStatement(lpfnExecute),
      lpszFormated(nullptr),
      pFO(Fo),
      hFont(Font),
      Flags(static_cast<WORD>(uFlags)),
      crTextColor(TextColor) {}

DisplayObject::~DisplayObject() {
  delete[] lpszFormated;
  if (hFont && hFont != hFontDefault) DeleteObject(hFont);
}

int DisplayObject::Continue() {
  if (lpfnCondition && !lpfnCondition()) return 0;
  if (lpfnStatement) lpfnStatement();
  return 1;
}

void DisplayObject::Display() {
  // Does not ask the condition; Text and Memo call Continue themselves before printing. A buffer
  // not yet made prints as an empty text.
  if (PrintControl)
    PrintControl->Print(lpszFormated ? lpszFormated : "", iXPos, iYPos, iWidth, iHeight, Flags, pFO, hFont,
                        crTextColor);
}

void DisplayObject::DisplayUnclipped() {
  const WORD keep = Flags;
  Flags = static_cast<WORD>(Flags | DT_NOCLIP);
  // Named with its class to bypass the virtual call: a kind that calls this from its own Display
  // would otherwise call itself without end.
  DisplayObject::Display();
  Flags = keep;
}

// ---- Text --------------------------------------------------------------------

Text::Text(int X, int Y, int W, int H, CONDITION lpfnConditional, STATEMENT lpfnExecute, COLORREF TextColor,
           HFONT Font, UINT Flags, FileObject* pFO, int NumLines, char** lplpText)
    : DisplayObject(X, Y, W, H, lpfnConditional, lpfnExecute, TextColor, Font, Flags, pFO),
      iNumLines(NumLines > 0 ? NumLines : 0),
      lplpszText(lplpText) {}

Text::~Text() {
  if (lplpszText)
    for (int i = 0; i < iNumLines; ++i) {
      std::free(lplpszText[i]);  // made with M_Strdup
      // The array is not owned and may outlive this object, so it must not keep pointers to freed
      // lines.
      lplpszText[i] = nullptr;
    }
}

void Text::Display() {
  if (!Continue()) return;
  if (PrintControl)
    PrintControl->PrintText(lplpszText, iXPos, iYPos, iWidth, iHeight, Flags, iNumLines, pFO, hFont, crTextColor);
}

// ---- Memo --------------------------------------------------------------------

Memo::Memo(int X, int Y, int W, int H, CONDITION lpfnConditional, STATEMENT lpfnExecute, COLORREF TextColor,
           HFONT Font, UINT Flags, FileObject* pFO, const char* lpcszFieldName)
    : DisplayObject(X, Y, W, H, lpfnConditional, lpfnExecute, TextColor, Font, Flags, pFO),
      lpszData(new char[MAX_MEMO + 1]()),
      Rec{X, Y, X + W, Y + H},
      pStdFile(nullptr),
      lpszFieldName(CopyText(lpcszFieldName)) {}

Memo::~Memo() {
  delete[] lpszData;
  delete[] lpszFieldName;
}

void Memo::Display() {
  if (!Continue()) return;
  if (!pStdFile && pFO) pStdFile = pFO->Table();
  // Emptied first, so that an unknown field name or a missing table prints an empty text, not the
  // memo of the previous record.
  lpszData[0] = 0;
  if (pStdFile && pStdFile->FindFieldName(lpszFieldName)) {
    pStdFile->GetFieldData(lpszData);
    lpszData[MAX_MEMO] = 0;
  }
  // Rec holds edges, not sizes: a memo at 10,20 that is 300 wide and 50 high is passed as 10, 20,
  // 310, 70.
  if (PrintControl) PrintControl->PrintMemo(lpszData, Rec, Flags, pFO, hFont, crTextColor);
}

// ---- Functions for report definitions --------------------------------------

long StdDate() {
  std::tm tm = Now();
  char buf[48];
  // Year, month and day as one number: 5 March 2024 gives 20240305, so later dates compare
  // greater.
  std::snprintf(buf, sizeof buf, "%4.4d%2.2d%2.2d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return std::strtol(buf, nullptr, 10);
}

const char* SysDate() {
  static char szDate[10];
  std::tm tm = Now();
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  // Nine characters and the terminator fill the ten bytes. The buffer is static, so the next call
  // overwrites the text that earlier callers point to.
  std::snprintf(szDate, sizeof szDate, "%.9s", buf);
  return szDate;
}

const char* SysTime() {
  static char szTime[10];
  std::tm tm = Now();
  int hour = tm.tm_hour > 12 ? tm.tm_hour - 12 : tm.tm_hour;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%2.2d%2.2d00", hour, tm.tm_min);
  std::snprintf(szTime, sizeof szTime, "%.9s", buf);
  return szTime;
}

// Includes the records that conditions rejected, which TotalNumRecsPrinted leaves out. A number
// without a file object adds nothing.
std::uint32_t TotalNumRecs() {
  std::uint32_t n = 0;
  for (std::uint16_t i = 0; i < FileTree.GetNumberofFiles(); ++i)
    if (FileObject* fo = FileTree.FileObjectByNumber(i)) n += fo->NumRecs();
  return n;
}

std::uint32_t TotalNumRecsPrinted() {
  std::uint32_t n = 0;
  for (std::uint16_t i = 0; i < FileTree.GetNumberofFiles(); ++i)
    if (FileObject* fo = FileTree.FileObjectByNumber(i)) n += fo->NumRecsPrinted();
  return n;
}

void SetReportClock(long long (*pfnNow)()) { g_clock = pfnNow; }
