// DataField and Calculation over a real xBase table (made with shapelib's
// dbfcreate/dbfadd) opened through the data engine: a funds report with a
// totaled column and the grand total in the footer, read back from the PDF.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fakes.h"
#include "report/fieldobj.h"
#include "report/stdtable.h"
#include "storage/storerec.h"

using fake::PageText;
using fake::ReportRun;

namespace {

// Runs a small report from table file to PDF, then checks how a field copes with a type it does
// not know. Calc3 takes no arguments, so it reaches the footer's Calculation and the file object
// through these two globals; both must be set before the report runs. It copies the file object's
// running total into the calculation's text.
Calculation* g_value = nullptr;
FileObject* g_fund = nullptr;
void Calc3() { g_value->cString = *g_fund->Total("TOT_VAL"); }

// The && chain makes the result false as soon as one tool fails or is not installed.
bool MakeFunds(const std::string& path) {
  std::string q = "'" + path + "'";
  std::string cmd = "dbfcreate " + q + " -s NAME 10 -n TOT_VAL 10 2 >/dev/null 2>&1 && dbfadd " + q +
                    " Alpha 100.5 && dbfadd " + q + " Beta 200 && dbfadd " + q + " Gamma 0.25";
  return std::system(cmd.c_str()) == 0;
}

TEST(FieldObjects, FundsReportTotalsThroughVisibleTotal) {
  ReportRun run(ID_PRINTER, {});
  std::string dbf = run.Dir() + "/FUND.DBF";
  ASSERT_TRUE(MakeFunds(dbf));
  SetReportTableOpener(OpenStdFileTable);
  // Static because TotalArray keeps its address beyond this function; assigned separately so a
  // repeated run starts from 0 again.
  static tagTotalRec total;
  total = {"TOT_VAL", 1, 0.0};
  Header* foot = new Header(nullptr, nullptr, 1, 0);
  g_fund = new FileObject(nullptr, nullptr, nullptr, foot, 2, dbf.c_str(), 1);
  g_fund->TotalArray[0] = &total;
  g_value = new Calculation(381, 40, 92, 25, nullptr, Calc3, 0, hFontDefault, 2, nullptr, "12#.2#", FT_NUMERIC);
  foot->FieldList[0] = g_value;
  ASSERT_EQ(FileTree.AddFile(dbf.c_str(), "MXB.DLL", nullptr, "ROOT", nullptr, nullptr, nullptr, nullptr, g_fund), 0);
  ASSERT_NE(FileTree.FileFromNumber(0), nullptr);
  g_fund->FieldList[0] = new DataField(0, 22, 126, 25, nullptr, nullptr, 0, hFontDefault, 0, g_fund, "NAME", 0, FT_CHAR);
  g_fund->FieldList[1] =
      new DataField(393, 22, 79, 26, nullptr, nullptr, 0, hFontDefault, 2, g_fund, "TOT_VAL", 1, FT_NUMERIC);
  run.Go();
  // 100.5 + 200 + 0.25.
  EXPECT_DOUBLE_EQ(total.dTotal, 300.75);
  auto text = PageText(run.Words(), 1);
  // Three records of name and value, then the grand total: 3 * 2 + 1.
  ASSERT_GE(text.size(), 7u);
  EXPECT_EQ(text[0], "Alpha");
  EXPECT_EQ(text[2], "Beta");
  EXPECT_EQ(text[4], "Gamma");
  EXPECT_EQ(text.back(), "300.75");
  EXPECT_NE(text[1].find("100.5"), std::string::npos);
}

TEST(FieldObjects, UnknownFieldTypeIsAConsistencyCheck) {
  // Two checks fire during construction, and each needs its own No to let it go on.
  testutil::ScriptedSession s({"msgbox no", "msgbox no"});
  DataField f(0, 0, 10, 10, nullptr, nullptr, 0, nullptr, 0, nullptr, "X", 0, 0x40);
  EXPECT_EQ(f.pField, nullptr);
  auto t = s.Transcript();
  ASSERT_EQ(t.size(), 2u);  // the formatter's own check, then the report object's
  EXPECT_NE(t[1].find("ASSERT(pField != NULL) failed"), std::string::npos);
  EXPECT_NE(t[1].find("APP.CPP"), std::string::npos);
}

}  // namespace
