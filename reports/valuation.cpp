// valuation: the report "Current Value of All Funds" over FUND.DBF, one line
// per fund and the line "TOTAL VALUE" with the sum of the current values.
#include "format/stringcls.h"
#include "platform/gdi.h"
#include "report/fieldobj.h"
#include "report/globals.h"
#include "report/linkmgr.h"
#include "report/printman.h"
#include "report/reportobj.h"
#include "reports/shell.h"
#include "storage/dllutil.h"
#include "storage/storerec.h"

// Defines a report over one table, with a title, a column heading, a line for each fund and a
// footer with a grand total. InitReport builds the footer and header first, because the FileObject
// takes both in its constructor, and then hangs the record fields on it. The total runs through
// three places that must agree on the name TOT_VAL: the Total14 record, the field flagged for
// totalling, and Calc3, which fetches the sum as text for the footer. Control comes from the
// shell, which calls InitReport after creating PrintControl.
const char* szAppName = "valuation.rep";

namespace {

HFONT hFontText12 = nullptr;

Header* FUND_DBF_HEADER = nullptr;
Header* FUND_DBF_FOOTER = nullptr;
FileObject* FUND_DBF = nullptr;

Text* Text1 = nullptr;
Text* Text2 = nullptr;
Calculation* VALUE = nullptr;
Text* Text4 = nullptr;
Text* Text5 = nullptr;
Text* Text6 = nullptr;
Text* Text7 = nullptr;
Text* Text8 = nullptr;
Text* Text9 = nullptr;
Text* Text10 = nullptr;
Text* Text11 = nullptr;
Text* Text12 = nullptr;

DataField* FUND_DBF_GAIN_PER = nullptr;
DataField* FUND_DBF_LST_AMT = nullptr;
DataField* FUND_DBF_CUR_VAL = nullptr;
DataField* FUND_DBF_GAIN_DOL = nullptr;
DataField* FUND_DBF_TOT_VAL = nullptr;
DataField* FUND_DBF_BOOK_VAL = nullptr;
DataField* FUND_DBF_SHARES = nullptr;
DataField* FUND_DBF_NAME = nullptr;

// Kept at file level because FUND_DBF stores its address, which must stay valid during the whole
// run.
tagTotalRec Total14 = {"TOT_VAL", 1, 0.0};

// The line texts of the Text objects; each Text owns the copies, not the arrays.
char* LiteralText1[1];
char* LiteralText2[1];
char* LiteralText4[2];
char* LiteralText5[2];
char* LiteralText6[2];
char* LiteralText7[2];
char* LiteralText8[2];
char* LiteralText9[1];
char* LiteralText10[1];
char* LiteralText11[1];
char* LiteralText12[1];

// The statement of VALUE: the grand total of the current values, exact in
// the field's decimals (a running double would be a cent off on long tables).
void Calc3() { VALUE->cString = FUND_DBF->TotalText("TOT_VAL").c_str(); }

// Makes a black text tied to no table. nLines must equal the number of slots already filled in
// lines: two for headings such as "Revalue" over "Price", otherwise one.
Text* MakeText(int x, int y, int w, int h, HFONT hFont, UINT uFlags, char** lines, int nLines) {
  return new Text(x, y, w, h, nullptr, nullptr, 0, hFont, uFlags, nullptr, nLines, lines);
}

}  // namespace

void InitReport() {
  PrintControl->SetMargins(1.0, 1.0, 1.0, 1.0, 8.5, 11.0);
  // Must precede the texts and fields below, which copy this handle when they are built.
  hFontDefault = CreateFont(48, 21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "System");

  // File footer: the rule, "TOTAL VALUE" and the grand total.
  FUND_DBF_FOOTER = new Header(nullptr, nullptr, 3, 0);
  LiteralText1[0] = M_Strdup("--------------------");
  // The rule ends at x 472 (381 + 91), the same right edge as the TOT_VAL column (393 + 79), so it
  // stands over the total.
  Text1 = MakeText(381, 17, 91, 19, hFontDefault, 0, LiteralText1, 1);
  FUND_DBF_FOOTER->FieldList[0] = Text1;
  LiteralText2[0] = M_Strdup("TOTAL VALUE");
  Text2 = MakeText(18, 38, 101, 25, hFontDefault, 0, LiteralText2, 1);
  FUND_DBF_FOOTER->FieldList[1] = Text2;
  // Only the address of Calc3 is passed here. Calc3 uses both VALUE and FUND_DBF, and FUND_DBF is
  // still null at this point, so the calculation may run only after InitReport has finished.
  VALUE = new Calculation(381, 40, 92, 25, nullptr, Calc3, 0, hFontDefault, 0, nullptr, "12#.2#", FT_NUMERIC);
  FUND_DBF_FOOTER->FieldList[2] = VALUE;

  // File header: the two-row column heading.
  FUND_DBF_HEADER = new Header(nullptr, nullptr, 8, 0);
  // Both slots are filled before MakeText is told there are two lines.
  LiteralText4[0] = M_Strdup("Revalue");
  LiteralText4[1] = M_Strdup("Price");
  // All eight headings end at y 71, whatever their height: 27 + 44 here, 45 + 26 for "Book Cost",
  // 46 + 25 for "Name". Keeping y plus height at 71 keeps one-line headings level with the lower
  // row of the others.
  Text4 = MakeText(278, 27, 62, 44, hFontDefault, 0, LiteralText4, 2);
  FUND_DBF_HEADER->FieldList[0] = Text4;
  LiteralText5[0] = M_Strdup("Current");
  LiteralText5[1] = M_Strdup("Value");
  Text5 = MakeText(392, 28, 65, 43, hFontDefault, 0, LiteralText5, 2);
  FUND_DBF_HEADER->FieldList[1] = Text5;
  LiteralText6[0] = M_Strdup("Last ");
  LiteralText6[1] = M_Strdup("Price");
  Text6 = MakeText(343, 28, 44, 43, hFontDefault, 0, LiteralText6, 2);
  FUND_DBF_HEADER->FieldList[2] = Text6;
  LiteralText7[0] = M_Strdup("Gain/Loss");
  LiteralText7[1] = M_Strdup("Percent");
  Text7 = MakeText(553, 28, 85, 43, hFontDefault, 0, LiteralText7, 2);
  FUND_DBF_HEADER->FieldList[3] = Text7;
  LiteralText8[0] = M_Strdup("Gain/Loss");
  LiteralText8[1] = M_Strdup("Dollars");
  Text8 = MakeText(463, 29, 85, 42, hFontDefault, 0, LiteralText8, 2);
  FUND_DBF_HEADER->FieldList[4] = Text8;
  LiteralText9[0] = M_Strdup("Book Cost");
  Text9 = MakeText(191, 45, 84, 26, hFontDefault, 0, LiteralText9, 1);
  FUND_DBF_HEADER->FieldList[5] = Text9;
  LiteralText10[0] = M_Strdup("Name");
  Text10 = MakeText(17, 46, 47, 25, hFontDefault, 0, LiteralText10, 1);
  FUND_DBF_HEADER->FieldList[6] = Text10;
  LiteralText11[0] = M_Strdup("Shares");
  Text11 = MakeText(132, 46, 56, 25, hFontDefault, 0, LiteralText11, 1);
  FUND_DBF_HEADER->FieldList[7] = Text11;

  // Report header: the centred title.
  REPORT_HEADER = new Header(nullptr, nullptr, 1, 0);
  hFontText12 = CreateFont(-81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  LiteralText12[0] = M_Strdup("Current Value of All Funds");
  Text12 = MakeText(122, 34, 405, 50, hFontText12, 1, LiteralText12, 1);
  REPORT_HEADER->FieldList[0] = Text12;

  // The 8 is the number of record fields, indexes 0 to 7, and the final 1 matches the single entry
  // put into TotalArray below.
  FUND_DBF = new FileObject(nullptr, nullptr, FUND_DBF_HEADER, FUND_DBF_FOOTER, 8, "FUND.DBF", 1);
  FileTree.AddFile("FUND.DBF", "MXB.DLL", nullptr, "ROOT", nullptr, nullptr, nullptr, nullptr, FUND_DBF);
  FUND_DBF->TotalArray[0] = &Total14;

  // The record band: one line per fund.
  FUND_DBF_GAIN_PER =
      new DataField(563, 22, 84, 25, nullptr, nullptr, 0, hFontDefault, 0, FUND_DBF, "GAIN_PER", 0, FT_NUMERIC);
  // Index 0 is the rightmost column and index 7 the leftmost; x alone decides the position. The
  // boxes do not overlap: NAME covers 0 to 126, SHARES 127 to 196, BOOK_VAL 200 to 280, and so on
  // up to 647 here. Widening one means moving its neighbours.
  FUND_DBF->FieldList[0] = FUND_DBF_GAIN_PER;
  FUND_DBF_LST_AMT =
      new DataField(340, 22, 52, 26, nullptr, nullptr, 0, hFontDefault, 0, FUND_DBF, "LST_AMT", 0, FT_NUMERIC);
  FUND_DBF->FieldList[1] = FUND_DBF_LST_AMT;
  // Despite its name, this column stands under "Revalue Price" (x 278 to 340), not under "Current
  // Value".
  FUND_DBF_CUR_VAL =
      new DataField(282, 22, 56, 26, nullptr, nullptr, 0, hFontDefault, 0, FUND_DBF, "CUR_VAL", 0, FT_NUMERIC);
  FUND_DBF->FieldList[2] = FUND_DBF_CUR_VAL;
  FUND_DBF_GAIN_DOL =
      new DataField(476, 22, 82, 25, nullptr, nullptr, 0, hFontDefault, 0, FUND_DBF, "GAIN_DOL", 0, FT_NUMERIC);
  FUND_DBF->FieldList[3] = FUND_DBF_GAIN_DOL;
  // Stands under "Current Value". It is the only field with 1 instead of 0 before its type, which
  // pairs it with the total record of the same name.
  FUND_DBF_TOT_VAL =
      new DataField(393, 22, 79, 26, nullptr, nullptr, 0, hFontDefault, 0, FUND_DBF, "TOT_VAL", 1, FT_NUMERIC);
  FUND_DBF->FieldList[4] = FUND_DBF_TOT_VAL;
  FUND_DBF_BOOK_VAL =
      new DataField(200, 22, 80, 26, nullptr, nullptr, 0, hFontDefault, 0, FUND_DBF, "BOOK_VAL", 0, FT_NUMERIC);
  FUND_DBF->FieldList[5] = FUND_DBF_BOOK_VAL;
  FUND_DBF_SHARES =
      new DataField(127, 22, 69, 26, nullptr, nullptr, 0, hFontDefault, 0, FUND_DBF, "SHARES", 0, FT_NUMERIC);
  FUND_DBF->FieldList[6] = FUND_DBF_SHARES;
  FUND_DBF_NAME = new DataField(0, 22, 126, 25, nullptr, nullptr, 0, hFontDefault, 0, FUND_DBF, "NAME", 0, FT_CHAR);
  FUND_DBF->FieldList[7] = FUND_DBF_NAME;
}

// The last string only tells the user which table is read; the table itself is chosen by AddFile
// in InitReport.
int main(int argc, char** argv) { return ReportMain(argc, argv, "valuation", "FUND.DBF"); }
