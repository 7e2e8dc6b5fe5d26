// tradelog: the "Fund Transaction Report", every transaction of LINEITEM.DBF
// under the name of its fund from FUND.DBF (linked by NUMBER) as a block of
// red labels and the transaction's values.
#include "platform/gdi.h"
#include "report/fieldobj.h"
#include "report/globals.h"
#include "report/linkmgr.h"
#include "report/printman.h"
#include "report/reportobj.h"
#include "reports/shell.h"
#include "storage/dllutil.h"
#include "storage/storerec.h"

// Defines the transaction report as a tree of two tables and hands control to the shell, which
// calls InitReport once its window and PrintControl exist. LINEITEM.DBF is the root that drives
// the walk, and FUND.DBF hangs below it. The visible fields of both tables sit in the FieldList of
// FUND_DBF, so a transaction is printed when its linked fund record prints. Fonts, headers and
// file objects must be made before the fields that take them.
const char* szAppName = "tradelog.rep";

namespace {

constexpr COLORREF kRed = 255;
constexpr COLORREF kGreen = 0x8000;
constexpr COLORREF kBlack = 0;

HFONT hFontText1 = nullptr;
HFONT hFontText4 = nullptr;
HFONT hFontText5 = nullptr;
HFONT hFontText6 = nullptr;
HFONT hFontFUND_DBF_NAME = nullptr;
HFONT hFontText8 = nullptr;
HFONT hFontText9 = nullptr;
HFONT hFontText10 = nullptr;
HFONT hFontText11 = nullptr;

Header* FUND_DBF_HEADER = nullptr;
Header* LINEITEM_DBF_HEADER = nullptr;
FileObject* LINEITEM_DBF = nullptr;
FileObject* FUND_DBF = nullptr;

Text* Text1 = nullptr;
Text* Text4 = nullptr;
Text* Text5 = nullptr;
Text* Text6 = nullptr;
DataField* FUND_DBF_NAME = nullptr;
Text* Text8 = nullptr;
Text* Text9 = nullptr;
Text* Text10 = nullptr;
Text* Text11 = nullptr;
DataField* LINEITEM_DBF_PRICE = nullptr;
DataField* LINEITEM_DBF_TOT_CDIV = nullptr;
DataField* LINEITEM_DBF_TOT_COM = nullptr;
DataField* LINEITEM_DBF_BOOK_VAL = nullptr;
DataField* LINEITEM_DBF_NUM_SHRS = nullptr;
DataField* LINEITEM_DBF_TYPE = nullptr;
DataField* LINEITEM_DBF_TRADE_DT = nullptr;

// The line texts of the Text objects; each Text owns the copies, not the arrays.
char* LiteralText1[1];
char* LiteralText4[1];
char* LiteralText5[1];
char* LiteralText6[1];
char* LiteralText8[1];
char* LiteralText9[1];
char* LiteralText10[1];
char* LiteralText11[1];

// A negative height asks for the character height, without internal leading. Each call makes a new
// font, so the eight objects using it hold separate handles.
HFONT Arial39() { return CreateFont(-39, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Arial"); }

// A one-line red label of the fund's block.
Text* Label(int x, int y, int w, int h, HFONT hFont, char** line, const char* text) {
  // The array slot must be filled before the Text constructor reads it; the 1 passed below is the
  // number of lines in that array.
  line[0] = M_Strdup(text);
  return new Text(x, y, w, h, nullptr, nullptr, kRed, hFont, 0, FUND_DBF, 1, line);
}

// A value of the current transaction, printed while its fund's record prints.
DataField* Value(int x, int y, int w, int h, const char* field, std::uint32_t type) {
  // Takes hFontDefault as it is at the call, so InitReport has to create that font first. The
  // record comes from LINEITEM_DBF although the field is listed under FUND_DBF.
  return new DataField(x, y, w, h, nullptr, nullptr, kBlack, hFontDefault, 0, LINEITEM_DBF, field, 0, type);
}

}  // namespace

void InitReport() {
  PrintControl->SetMargins(1.0, 1.0, 1.0, 1.0, 8.5, 11.0);
  hFontDefault = CreateFont(48, 21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "System");

  // The third argument matches the number of FieldList entries filled, here one.
  REPORT_HEADER = new Header(nullptr, nullptr, 1, 0);
  hFontText1 = CreateFont(-81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  LiteralText1[0] = M_Strdup("Fund Transaction Report");
  Text1 = new Text(132, 35, 385, 50, nullptr, nullptr, kBlack, hFontText1, 1, nullptr, 1, LiteralText1);
  REPORT_HEADER->FieldList[0] = Text1;

  FUND_DBF_HEADER = new Header(nullptr, nullptr, 0, 0);
  LINEITEM_DBF_HEADER = new Header(nullptr, nullptr, 0, 0);

  // The field count is 0: the root prints nothing itself and only supplies the current transaction
  // to the fields listed under FUND_DBF.
  LINEITEM_DBF = new FileObject(nullptr, nullptr, LINEITEM_DBF_HEADER, nullptr, 0, "LINEITEM.DBF", 0);
  // "ROOT" as parent and null link fields make this the table that is walked. It is added first
  // because the next AddFile names it as parent.
  FileTree.AddFile("LINEITEM.DBF", "MXB.DLL", nullptr, "ROOT", nullptr, nullptr, nullptr, nullptr, LINEITEM_DBF);

  // The 15 covers FieldList indexes 0 to 14: seven labels and the fund name in 0 to 7, then seven
  // transaction values in 8 to 14. Adding a field means raising this count too.
  FUND_DBF = new FileObject(nullptr, nullptr, FUND_DBF_HEADER, nullptr, 15, "FUND.DBF", 0);
  FileTree.AddFile("FUND.DBF", "MXB.DLL", "NUMBER", "LINEITEM.DBF", "NUMBER", nullptr, nullptr, nullptr, FUND_DBF);

  hFontText4 = Arial39();
  // Place on the page comes from the coordinates, not from the FieldList index. This label spans x
  // 205 to 248, and the TYPE value below it spans 212 to 240.
  Text4 = Label(205, 12, 43, 26, hFontText4, LiteralText4, "Type");
  FUND_DBF->FieldList[0] = Text4;
  hFontText5 = Arial39();
  Text5 = Label(120, 12, 84, 25, hFontText5, LiteralText5, "Trade Date");
  FUND_DBF->FieldList[1] = Text5;
  hFontText6 = Arial39();
  Text6 = Label(248, 12, 43, 25, hFontText6, LiteralText6, "Price");
  FUND_DBF->FieldList[2] = Text6;
  hFontFUND_DBF_NAME = Arial39();
  // The only field read from FUND.DBF itself. It ends at x 119, just before "Trade Date" starts at
  // 120.
  FUND_DBF_NAME =
      new DataField(0, 12, 119, 25, nullptr, nullptr, kGreen, hFontFUND_DBF_NAME, 0, FUND_DBF, "NAME", 0, FT_CHAR);
  FUND_DBF->FieldList[3] = FUND_DBF_NAME;
  hFontText8 = Arial39();
  Text8 = Label(461, 13, 102, 25, hFontText8, LiteralText8, "Commissions");
  FUND_DBF->FieldList[4] = Text8;
  hFontText9 = Arial39();
  Text9 = Label(564, 13, 85, 25, hFontText9, LiteralText9, "Book Value");
  FUND_DBF->FieldList[5] = Text9;
  hFontText10 = Arial39();
  Text10 = Label(383, 13, 78, 25, hFontText10, LiteralText10, "Dividends");
  FUND_DBF->FieldList[6] = Text10;
  hFontText11 = Arial39();
  Text11 = Label(292, 13, 89, 23, hFontText11, LiteralText11, "Traded Amt.");
  FUND_DBF->FieldList[7] = Text11;

  // The values form a second row at y 56 or 57, under the labels at y 12 or 13.
  LINEITEM_DBF_PRICE = Value(247, 56, 51, 26, "PRICE", FT_NUMERIC);
  FUND_DBF->FieldList[8] = LINEITEM_DBF_PRICE;
  LINEITEM_DBF_TOT_CDIV = Value(388, 56, 77, 26, "TOT_CDIV", FT_NUMERIC);
  FUND_DBF->FieldList[9] = LINEITEM_DBF_TOT_CDIV;
  LINEITEM_DBF_TOT_COM = Value(483, 56, 71, 25, "TOT_COM", FT_NUMERIC);
  FUND_DBF->FieldList[10] = LINEITEM_DBF_TOT_COM;
  LINEITEM_DBF_BOOK_VAL = Value(569, 56, 79, 25, "BOOK_VAL", FT_NUMERIC);
  FUND_DBF->FieldList[11] = LINEITEM_DBF_BOOK_VAL;
  // Stands under the label "Traded Amt.": x 304 to 374 within 292 to 381.
  LINEITEM_DBF_NUM_SHRS = Value(304, 56, 70, 26, "NUM_SHRS", FT_NUMERIC);
  FUND_DBF->FieldList[12] = LINEITEM_DBF_NUM_SHRS;
  LINEITEM_DBF_TYPE = Value(212, 57, 28, 25, "TYPE", FT_CHAR);
  FUND_DBF->FieldList[13] = LINEITEM_DBF_TYPE;
  LINEITEM_DBF_TRADE_DT = Value(120, 57, 85, 25, "TRADE_DT", FT_DATE);
  FUND_DBF->FieldList[14] = LINEITEM_DBF_TRADE_DT;
}

// Nothing of the report is built here; InitReport runs later, inside WM_RUNREPORT.
int main(int argc, char** argv) { return ReportMain(argc, argv, "tradelog", "LINEITEM.DBF and FUND.DBF"); }
