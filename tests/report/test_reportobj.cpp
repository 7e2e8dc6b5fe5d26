// Report objects: conditions, statements, totals, headers and footers of a
// file, the field pool, and the date and time functions.
#include <gtest/gtest.h>

#include <ctime>

#include "fakes.h"

using fake::PageText;
using fake::ReportRun;

namespace {

// Runs file objects over an in-memory table and checks which records count, which bands print and
// what the totals hold, then turns to the field pool, the clock functions and single display
// objects. Conditions and clocks are plain functions without arguments, so they read globals: g_fo
// must be set before the traversal starts, and g_now before each clock call.
FileObject* g_fo = nullptr;
int g_rejectFrom = 1000;
// NumRecs already includes the record being judged: with a limit of 3, records 1 and 2 pass and
// the third fails.
int ConditionUpTo() { return static_cast<int>(g_fo->NumRecs()) < g_rejectFrom; }
int Never() { return 0; }

void Funds() {
  fake::Tables()["FUND.DBF"] = {{{"NAME", 6, "XXXXXX"}, {"TOT_VAL", 8, "99999.99"}, {"SHARES", 6, "999999"}},
                                {{"Alpha", "100.5", "1"}, {"Beta", "200", "2"}, {"Gamma", "0.25", "x"}}};
}

// A band per record (its name), a header and a footer.
FileObject* Build(CONDITION cond, int totals) {
  Header* head = new Header(nullptr, nullptr, 1, 0);
  Header* foot = new Header(nullptr, nullptr, 1, 0);
  auto* fo = new FileObject(cond, nullptr, head, foot, 1, "FUND.DBF", totals);
  head->FieldList[0] = fake::Label(0, 0, 100, 20, "HEADER");
  foot->FieldList[0] = fake::Label(0, 0, 100, 20, "FOOTER");
  fo->FieldList[0] = new fake::FieldText(0, 0, 100, 20, fo, "NAME");
  FileTree.AddFile("FUND.DBF", "MXB.DLL", nullptr, "ROOT", nullptr, nullptr, nullptr, nullptr, fo);
  return fo;
}

TEST(ReportObjects, HeaderBeforeFirstAndFooterAfterLastRecord) {
  ReportRun run(ID_PRINTER, {});
  Funds();
  g_fo = Build(nullptr, 0);
  run.Go();
  EXPECT_EQ(PageText(run.Words(), 1),
            (std::vector<std::string>{"HEADER", "Alpha", "Beta", "Gamma", "FOOTER"}));
}

TEST(ReportObjects, ConditionRejectingEveryRecordPrintsNothing) {
  ReportRun run(ID_PRINTER, {});
  Funds();
  g_fo = Build(Never, 0);
  run.Go();
  EXPECT_EQ(g_fo->NumRecs(), 3u);
  EXPECT_EQ(g_fo->NumRecsPrinted(), 0u);
  // Without an accepted record the header and footer stay out too, although all three records were
  // read.
  EXPECT_TRUE(run.Words().empty());
}

TEST(ReportObjects, RejectedLastRecordLeavesOutFooter) {
  ReportRun run(ID_PRINTER, {});
  Funds();
  g_rejectFrom = 3;  // the third record is rejected
  g_fo = Build(ConditionUpTo, 0);
  run.Go();
  // Restores the limit that lets the whole table through, since the global outlives this test.
  g_rejectFrom = 1000;
  EXPECT_EQ(g_fo->NumRecsPrinted(), 2u);
  // The footer depends on the last record being accepted, not on earlier ones having printed.
  EXPECT_EQ(PageText(run.Words(), 1), (std::vector<std::string>{"HEADER", "Alpha", "Beta"}));
}

TEST(ReportObjects, InvisibleTotalsAddUpVisibleOnesAreLeftToFields) {
  Funds();
  // No ReportRun here, so the test clears the tree and installs the opener itself, and undoes both
  // at the end.
  FileTree.Clear();
  SetReportTableOpener(fake::Open);
  tagTotalRec value{"TOT_VAL", 0, 0.0};
  tagTotalRec shares{"SHARES", 0, 10.0};  // starts where the definition says
  tagTotalRec shown{"TOT_VAL", 1, 0.0};
  auto* fo = new FileObject(nullptr, nullptr, nullptr, nullptr, 0, "FUND.DBF", 3);
  fo->TotalArray[0] = &value;
  fo->TotalArray[1] = &shares;
  fo->TotalArray[2] = &shown;
  FileTree.AddFile("FUND.DBF", "MXB.DLL", nullptr, "ROOT", nullptr, nullptr, nullptr, nullptr, fo);
  FileTree.TraverseFiles();
  EXPECT_DOUBLE_EQ(value.dTotal, 300.75);
  // 10 + 1 + 2 + 0.
  EXPECT_DOUBLE_EQ(shares.dTotal, 13.0);  // "x" reads as 0
  EXPECT_DOUBLE_EQ(shown.dTotal, 0.0);    // a visible total is not added by the file object
  EXPECT_EQ(fo->Total("TOT_VAL"), &value.dTotal);  // the first of that name
  // A name no total has: one shared fallback value.
  double* fallback = fo->Total("NONE");
  fo->SetTotal("MISSING", 5.0);
  EXPECT_EQ(fo->Total("tot_val"), fallback);  // names are exact
  EXPECT_DOUBLE_EQ(*fallback, 5.0);
  // The fallback is shared, so it goes back to 0 for whoever looks up an unknown name next.
  fo->SetTotal("MISSING", 0.0);
  FileTree.Clear();
  SetReportTableOpener(nullptr);
}

TEST(ReportObjects, FieldPoolHandsOutBoundCopies) {
  Funds();
  FileTree.Clear();
  SetReportTableOpener(fake::Open);
  auto* fo = new FileObject(nullptr, nullptr, nullptr, nullptr, 0, "FUND.DBF", 0);
  FileTree.AddFile("FUND.DBF", "MXB.DLL", nullptr, "ROOT", nullptr, nullptr, nullptr, nullptr, fo);
  // Field names match in either case, unlike the names of totals, and the first record is readable
  // without a traversal.
  gString name = fo->GetField("name");
  EXPECT_STREQ(name.c_str(), "Alpha");
  EXPECT_EQ(name.FieldNumber(), 1u);
  name = "Zeta";  // written into the record buffer
  EXPECT_STREQ(fo->GetField("NAME").c_str(), "Zeta");
  for (int i = 0; i < 12; ++i) fo->GetField("SHARES");
  // Two lookups by name plus twelve in the loop. The counter runs on without wrapping; only the
  // slot is taken modulo 10, so slots are reused by now.
  EXPECT_EQ(fo->iCurrent, 14);
  // A missing field: the slot keeps its previous value.
  gString missing = fo->GetField("NOPE");
  // This lookup raised the counter to 15, so its slot is 14 % 10 = 4.
  EXPECT_STREQ(missing.c_str(), fo->StringPool[(fo->iCurrent - 1) % 10].c_str());
  FileTree.Clear();
  SetReportTableOpener(nullptr);
}

long long g_now = 0;
long long Clock() { return g_now; }

long long Local(int y, int mo, int d, int h, int mi) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  return static_cast<long long>(std::mktime(&tm));
}

TEST(ReportObjects, DateAndTimeFunctions) {
  SetReportClock(Clock);
  struct Case {
    int y, mo, d, h, mi;
    long stdDate;
    const char* sysDate;
    const char* sysTime;
  };
  // The time is on a 12-hour clock without a marker: 14:30 gives 02 and 23:59 gives 11, while
  // midnight stays 00 and noon stays 12.
  Case cases[] = {{1995, 7, 4, 14, 30, 19950704, "19950704", "023000"},
                  {2025, 6, 24, 0, 10, 20250624, "20250624", "001000"},
                  {2000, 12, 31, 12, 5, 20001231, "20001231", "120500"},
                  {1999, 1, 1, 23, 59, 19990101, "19990101", "115900"}};
  for (auto& c : cases) {
    g_now = Local(c.y, c.mo, c.d, c.h, c.mi);
    EXPECT_EQ(StdDate(), c.stdDate);
    EXPECT_STREQ(SysDate(), c.sysDate);
    EXPECT_STREQ(SysTime(), c.sysTime);
  }
  // Goes back to the real clock, so the next check can only set a lower bound.
  SetReportClock(nullptr);
  EXPECT_GT(StdDate(), 20200101);
}

TEST(ReportObjects, DisplayObjectConditionAndStatement) {
  // Static, because lambdas passed as plain function pointers cannot capture a local variable.
  static int ran;
  ran = 0;
  DisplayObject yes(0, 0, 1, 1, nullptr, [] { ++ran; }, 0, nullptr, 0, nullptr);
  DisplayObject no(0, 0, 1, 1, [] { return 0; }, [] { ++ran; }, 0, nullptr, 0, nullptr);
  EXPECT_EQ(yes.Continue(), 1);
  EXPECT_EQ(no.Continue(), 0);
  // Only the first object ran its statement: a null condition counts as yes, and a failed one
  // skips the statement.
  EXPECT_EQ(ran, 1);
}

}  // namespace
