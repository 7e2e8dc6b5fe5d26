// Report objects: a report described as data.
//
// A FileObject stands for one table of the report: for every record the link
// tree visits it counts the record, asks its condition, runs its statement,
// adds up the totals that no displayed field adds (bVisible clear), prints its
// file header before the first record of a run of records, its objects, and
// its file footer after the file's last record. DisplayObject and its kinds
// (DataField, Calculation, Text, Memo) compute a text and hand it to the
// print manager with their position in report units; Header and PageFooter
// hold bands of them. Objects never draw themselves.
//
// Ownership: a FileObject owns its objects, its totals array (not the total
// records), its name copy, header, footer and string pool; a Header owns its
// objects; a DisplayObject owns its text buffer and its font unless the font
// is hFontDefault; a Text owns its line texts (made with M_Strdup) but not
// the array holding them.
#pragma once

#include <cstdint>

#include "format/decimal.h"
#include "format/gstring.h"
#include "format/stringcls.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "report/reporttable.h"

using CONDITION = int (*)();
using STATEMENT = void (*)();

// A total: dTotal is the running sum as a double for report definitions;
// exact keeps the same sum in the fields' own decimals (what the report
// prints), and dExactAsDouble the dTotal it last gave, so that a definition
// that sets dTotal itself is noticed and its value taken instead.
struct tagTotalRec {
  const char* cszName;
  int bVisible;
  double dTotal;
  DecimalSum exact{};
  double dExactAsDouble = 0.0;
};

class DisplayObject;

class Header {
 public:
  Header(CONDITION lpfnConditional, STATEMENT lpfnExecute, int NumFields, int Reprint);
  virtual ~Header();  // virtual: a PageFooter may be deleted as a Header
  Header(const Header&) = delete;
  Header& operator=(const Header&) = delete;

  virtual void Display();
  void ReDisplay();

  DisplayObject** FieldList;
  int bReprint;
  CONDITION lpfnCondition;
  STATEMENT lpfnStatement;
  int iNumFields;
};

class PageFooter : public Header {
 public:
  // Height: the footer area at the bottom of each page, logical units.
  PageFooter(CONDITION lpfnConditional, STATEMENT lpfnExecute, int NumFields, int Height);
  void Display() override;
  int GetHeight() const { return iHeight; }

  int iHeight;
};

class FileObject {
 public:
  FileObject(CONDITION lpfnConditional, STATEMENT lpfnExecute, Header* aHeader, Header* Footer, int NumFields,
             const char* lpszName, int iTotals);
  ~FileObject();
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;

  void Display();
  void ReDisplayHeader();
  std::uint32_t NumRecs() const { return dwNumRecs; }
  std::uint32_t NumRecsPrinted() const { return dwNumRecsPrinted; }
  // The running sum of the named total (exact name); a shared fallback value when none has it.
  double* Total(const char* cszSearchName);
  void SetTotal(const char* cszTotalName, double dNewValue);
  // Adds a stored decimal value (a field's text) to the named total, exactly.
  void AddToTotal(const char* cszTotalName, const char* lpcszValue);
  // The named total as exact decimal text ("2501739129.91", never "-0.00");
  // a total set through dTotal reads as "%f" writes it.
  std::string TotalText(const char* cszSearchName);
  tagTotalRec* FindTotal(const char* cszSearchName);
  // The named field of the current record, bound to the table and field.
  gString GetField(const char* FieldName);
  // The table, looked up in the link tree on first use.
  ReportTable* Table();

  DisplayObject** FieldList;
  tagTotalRec** TotalArray;
  char* szFileName;
  int iNumTotals;
  std::uint32_t dwNumRecs;
  std::uint32_t dwNumRecsPrinted;
  ReportTable* pStdFile;
  Header* pHeader;
  Header* pFooter;
  int iNumFields;
  CONDITION lpfnCondition;
  STATEMENT lpfnStatement;
  gString StringPool[10];
  int iCurrent;
  int bHeaderPrinted;
};

class DisplayObject {
 public:
  DisplayObject(int X, int Y, int W, int H, CONDITION lpfnConditional, STATEMENT lpfnExecute, COLORREF TextColor,
                HFONT Font, UINT uFlags, FileObject* Fo);
  virtual void Display();
  virtual ~DisplayObject();
  DisplayObject(const DisplayObject&) = delete;
  DisplayObject& operator=(const DisplayObject&) = delete;

  // 0 when a condition is set and rejects; otherwise runs the statement and gives 1.
  int Continue();
  // Display with the text allowed past the box (a number that overhangs it slightly).
  void DisplayUnclipped();

  int iYPos;
  int iXPos;
  int iWidth;
  int iHeight;
  CONDITION lpfnCondition;
  STATEMENT lpfnStatement;
  char* lpszFormated;
  FileObject* pFO;
  HFONT hFont;
  WORD Flags;
  COLORREF crTextColor;
};

class Text : public DisplayObject {
 public:
  Text(int X, int Y, int W, int H, CONDITION lpfnConditional, STATEMENT lpfnExecute, COLORREF TextColor, HFONT Font,
       UINT Flags, FileObject* pFO, int NumLines, char** lplpText);
  void Display() override;
  ~Text() override;

  int iNumLines;
  char** lplpszText;
};

class Memo : public DisplayObject {
 public:
  Memo(int X, int Y, int W, int H, CONDITION lpfnConditional, STATEMENT lpfnExecute, COLORREF TextColor, HFONT Font,
       UINT Flags, FileObject* pFO, const char* lpcszFieldName);
  void Display() override;
  ~Memo() override;

  char* lpszData;  // MAX_MEMO + 1 bytes
  RECT Rec;
  ReportTable* pStdFile;
  char* lpszFieldName;
};

// Functions for report definitions; all read the clock in local time.
long StdDate();
const char* SysDate();
const char* SysTime();
std::uint32_t TotalNumRecs();
std::uint32_t TotalNumRecsPrinted();

// Test hook: the clock the date and time functions read (null: the system clock).
void SetReportClock(long long (*pfnNow)());
