// The payout-analysis dialogs run as the libraries run them: the host's
// variables copied in, the dialog answered by a script, the fields read from
// the transcript and the solved values written back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "calc/loandialog.h"
#include "calc/session.h"
#include "platform/resources.h"

using calctest::Record;
using calctest::Session;

namespace {

// The host's variables, as a host application keeps them.
struct Host {
  // Everything starts at zero. A zero sch_pmt or numpay is the unknown that the analysis solves
  // from the other terms.
  double amt = 0, apr = 0, numpay = 0, sch_pmt = 0, insrate1 = 0, insfrq1 = 0, insyears1 = 0, insrate2 = 0,
         insfrq2 = 0, insyears2 = 0, yrlytax = 0;
  std::int16_t skpmonth = 0;
  char fduedt[16] = {};
  std::int16_t int_flg = 0;
  double freq = 0;
  std::int16_t orig_mth = 0, orig_day = 0, orig_yr = 0, mat_mth = 0, mat_day = 0, mat_yr = 0;
  double initialins1 = 0, initialins2 = 0, insterm1 = 0, insterm2 = 0, yrlyhoins = 0, yrlyotrins = 0, years = 0;
  double blpay = 0;
  // The initializer is positional and most neighbours are double pointers, so two swapped entries
  // would still compile; keep the order of LoanRefs. The pointers lead into this object, which
  // must outlive them. blpay is null for the plain loan, which has no such term.
  calc::LoanRefs Refs(bool bBalloon) {
    return calc::LoanRefs{&amt,       &apr,        &numpay,    &sch_pmt,   &insrate1,    &insfrq1,     &insyears1,
                          &insrate2,  &insfrq2,    &insyears2, &yrlytax,   &skpmonth,    fduedt,       &int_flg,
                          &freq,      &orig_mth,   &orig_day,  &orig_yr,   &mat_mth,     &mat_day,     &mat_yr,
                          &initialins1, &initialins2, &insterm1, &insterm2, &yrlyhoins, &yrlyotrins, &years,
                          bBalloon ? &blpay : nullptr};
  }
};

// Working copy of the terms, shared by both dialog procedures and Analyse. It is global because a
// dialog procedure's fixed signature has no room for it. CopyIn refills it before each dialog.
calc::LoanTerms gTerms;
BOOL LoanProc(HWND h, UINT m, WPARAM w, LPARAM l) { return calc::LoanDialogProc(gTerms, false, h, m, w, l); }
BOOL BalloonProc(HWND h, UINT m, WPARAM w, LPARAM l) { return calc::LoanDialogProc(gTerms, true, h, m, w, l); }

// Creates the module and registers both templates on the first call only; later calls in the same
// process get the same handle.
HINSTANCE Module() {
  static HINSTANCE h = [] {
    HINSTANCE i = platform::CreateModuleInstance("loantest");
    platform::RegisterDialogTemplate(i, calc::kLoanTemplate);
    platform::RegisterDialogTemplate(i, calc::kBalloonTemplate);
    return i;
  }();
  return h;
}

// What PAYOUTBL and BALLOUT do.
int Analyse(Host& host, bool bBalloon) {
  calc::LoanRefs refs = host.Refs(bBalloon);
  // The dialog works on gTerms, not on the host's variables, so the copy must come before
  // DialogBox and the write-back after it.
  calc::CopyIn(refs, gTerms);
  int r = DialogBox(Module(), bBalloon ? "STBALLOUT" : "STLOANBL", nullptr, bBalloon ? BalloonProc : LoanProc);
  // Runs whatever the dialog returned. The tests of refused loans rely on this to see which
  // variables are kept and which are cleared.
  calc::WriteBack(gTerms, refs, bBalloon);
  return r;
}

// A loan of 100000 at 1 % a month over 360 monthly payments, with the payment left at zero to be
// solved. Tests change single terms before calling Analyse.
Host Example() {
  Host h;
  h.amt = 100000;
  h.apr = 12;
  h.numpay = 360;
  h.freq = 12;
  std::strcpy(h.fduedt, "01152000");
  return h;
}

// Looks for the substrings in each value of the record, captions and labels included, so a label
// containing "inf" would fail as well.
void ExpectNoNanOrInf(const Record& r) {
  for (const auto& [k, v] : r) {
    EXPECT_EQ(v.find("nan"), std::string::npos) << k << "=" << v;
    EXPECT_EQ(v.find("inf"), std::string::npos) << k << "=" << v;
  }
}

}  // namespace

TEST(LoanDialog, SolvesThePaymentAndHandsItBack) {
  // The session must exist before Analyse runs, because its constructor points the UI at the
  // script and the transcript. Its destructor resets the UI and deletes the files.
  Session s("dialog STLOANBL close\n");
  Host h = Example();
  EXPECT_EQ(Analyse(h, false), 1);
  Record d = s.Dialog();
  EXPECT_EQ(d["caption"], "Loan Payout Analysis");
  EXPECT_EQ(d["controls.123"], "1028.61");
  EXPECT_EQ(d["controls.127"], "1028.61");
  // The total of 370300.53 less the loan of 100000.
  EXPECT_EQ(d["controls.112"], "270300.53");
  EXPECT_EQ(d["controls.124"], "100000.00");
  EXPECT_EQ(d["controls.113"], "370300.53");
  EXPECT_EQ(d["controls.114"], " 270.30");
  EXPECT_EQ(d["controls.125"], "   0.00");
  EXPECT_EQ(d["controls.126"], "   0.00");
  EXPECT_EQ(d["controls.106"], "  12.00");
  EXPECT_EQ(d["controls.133"], " 360.00");
  EXPECT_EQ(d["controls.109"], "  12.00");
  EXPECT_EQ(d["controls.131"], "1/15/2000");
  // Thirty years of 365 days are 10950 days. Eight leap days fall between 2000 and 2030, so the
  // date lands eight days before 1/15/2030.
  EXPECT_EQ(d["controls.130"], "1/7/2030");
  EXPECT_EQ(d["controls.132"], "0");
  EXPECT_EQ(d["controls.134"], "0");
  EXPECT_EQ(d["controls.200"], "Mortgage/Loan Amount");
  EXPECT_EQ(d["controls.206#4"], "Last Payment");
  EXPECT_NEAR(h.sch_pmt, 1028.6126, 1e-4);
  EXPECT_EQ(h.years, 30);
  EXPECT_EQ(h.numpay, 360);
  EXPECT_EQ(h.mat_mth, 1);
  EXPECT_EQ(h.mat_day, 7);
  EXPECT_EQ(h.mat_yr, 2030);
  EXPECT_EQ(h.orig_mth, 1);
  EXPECT_EQ(h.orig_day, 15);
  EXPECT_EQ(h.orig_yr, 2000);
  EXPECT_TRUE(s.Records("msgbox").empty());
}

TEST(LoanDialog, FieldFormats) {
  Session s("dialog STLOANBL close\n");
  Host h = Example();
  h.amt = 1234.5;
  h.apr = 7.5;
  Analyse(h, false);
  Record d = s.Dialog();
  // The format is %7.2f: 1234.50 fills the seven places exactly, while 7.50 gets three leading
  // spaces.
  EXPECT_EQ(d["controls.107"], "1234.50");
  EXPECT_EQ(d["controls.106"], "   7.50");
}

TEST(LoanDialog, LongFieldsAreShownWhole) {
  Session s("msgbox ok\ndialog STLOANBL close\n");
  Host h = Example();
  h.amt = 1e40;
  Analyse(h, false);
  auto boxes = s.Records("msgbox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0]["text"].find("Mortgage/Loan Amount\nmust be below"), std::string::npos) << boxes[0]["text"];
  Record d = s.Dialog();
  // 1e40 has 41 digits before the point, 44 characters in all, so a field cut at 31 would be
  // caught.
  EXPECT_GT(d["controls.107"].size(), 31u);
  EXPECT_EQ(d["controls.107"], calc::FormatField("%7.2f", 1e40));
  EXPECT_EQ(d["controls.107"].substr(0, 5), "10000");
  // The amount was refused, so the unsolved payment stays zero in the host.
  EXPECT_EQ(h.sch_pmt, 0);
}

TEST(LoanDialog, SolvesTheNumberOfPayments) {
  Session s("dialog STLOANBL close\n");
  Host h = Example();
  h.numpay = 0;
  h.sch_pmt = 1500;
  Analyse(h, false);
  // Interest takes 1000 of the first 1500, so the count is about ln 3 / ln 1.01, or 110.4. The
  // bounds leave room for how the solver rounds it.
  EXPECT_GT(h.numpay, 90);
  EXPECT_LT(h.numpay, 120);
  EXPECT_DOUBLE_EQ(h.years, h.numpay / 12);
  EXPECT_EQ(h.sch_pmt, 1500);
  EXPECT_EQ(s.Dialog()["controls.133"], calc::FormatField("%7.2f", h.numpay));
}

// A single payment counts as a missing number of payments even though sch_pmt is given. The dialog
// still opens after the message, with the given terms shown and the results zero.
TEST(LoanDialog, MissingDataShowsTheTermsWithZeroResults) {
  Session s("msgbox ok\ndialog STLOANBL close\n");
  Host h = Example();
  h.sch_pmt = 1000;
  h.numpay = 1;  // a payment with exactly one payment
  h.years = 4;
  h.yrlytax = 1000;
  h.mat_mth = 5, h.mat_day = 5, h.mat_yr = 2005;
  h.orig_mth = 2, h.orig_day = 3, h.orig_yr = 2001;
  Analyse(h, false);
  auto boxes = s.Records("msgbox");
  ASSERT_EQ(boxes.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this tests how the text
  // begins.
  EXPECT_EQ(boxes[0]["text"].rfind("Loan Input Error!\nNot enought data for processing.", 0), 0u);
  EXPECT_NE(boxes[0]["text"].find("2. number of payments"), std::string::npos);
  Record d = s.Dialog();
  EXPECT_EQ(d["controls.131"], "0/0/0");
  EXPECT_EQ(d["controls.130"], "0/0/0");
  EXPECT_EQ(d["controls.124"], "   0.00");
  EXPECT_EQ(d["controls.112"], "   0.00");
  EXPECT_EQ(d["controls.127"], "   0.00");
  // Four years at 1000 of yearly tax. Nothing was solved, so the 4 the host passed in is used.
  EXPECT_EQ(d["controls.126"], "4000.00");  // the host's years
  EXPECT_EQ(d["controls.123"], "1000.00");
  // Only the maturity date is cleared; the origin date, payment, count and years keep what the
  // host had.
  EXPECT_EQ(h.mat_mth, 0);
  EXPECT_EQ(h.mat_day, 0);
  EXPECT_EQ(h.mat_yr, 0);
  EXPECT_EQ(h.orig_mth, 2);
  EXPECT_EQ(h.orig_yr, 2001);
  EXPECT_EQ(h.sch_pmt, 1000);
  EXPECT_EQ(h.numpay, 1);
  EXPECT_EQ(h.years, 4);
}

TEST(LoanDialog, PaymentCountErrorClosesTheDialogAndChangesNothing) {
  Session s("msgbox ok\n");  // no line for the dialog: it never waits
  Host h = Example();
  h.numpay = 0;
  // The first month's interest is 1000, so payments of 500 never reduce the loan and no count can
  // be found.
  h.sch_pmt = 500;
  h.mat_mth = 5, h.mat_day = 6, h.mat_yr = 2007;
  h.years = 3;
  EXPECT_EQ(Analyse(h, false), 1);
  auto boxes = s.Records("msgbox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0]["text"].find("9,999"), std::string::npos);
  Record d = s.Dialog();
  // The fields are empty rather than 0.00 because the dialog closes before they are filled.
  EXPECT_EQ(d["controls.123"], "");
  EXPECT_EQ(d["controls.130"], "");
  EXPECT_EQ(h.numpay, 0);
  EXPECT_EQ(h.sch_pmt, 500);
  EXPECT_EQ(h.years, 3);
  // Unlike the missing-data case, the maturity date is left alone here too.
  EXPECT_EQ(h.mat_mth, 5);
  EXPECT_EQ(h.mat_day, 6);
  EXPECT_EQ(h.mat_yr, 2007);
}

TEST(LoanDialog, AKeyOpensHelpOnTopic222) {
  Session s("dialog STLOANBL key\ndialog STLOANBL key Return\ndialog STLOANBL close\n");
  Host h = Example();
  Analyse(h, false);
  auto help = s.Records("help");
  // The plain key line and Return each open help once, and neither closes the dialog, which is why
  // the script still needs its close line.
  ASSERT_EQ(help.size(), 2u);
  EXPECT_EQ(help[0]["file"], "sumtool.hlp");
  EXPECT_EQ(help[0]["command"], "HELP_CONTEXT");
  EXPECT_EQ(help[0]["context"], "222");
}

TEST(LoanDialog, EmptyFirstDueDateCountsFromToday) {
  Session s("dialog STLOANBL close\n");
  Host h = Example();
  // A terminator in the first byte makes the date text empty, which makes the analysis start from
  // today.
  h.fduedt[0] = 0;
  Analyse(h, false);
  calc::CalendarDate today = calc::Today();
  // The dialog shows the date the analysis started from.
  EXPECT_EQ(s.Dialog()["controls.131"], std::to_string(today.month) + "/" + std::to_string(today.day) + "/" +
                                            std::to_string(today.year));
  EXPECT_EQ(h.orig_yr, today.year);
  EXPECT_EQ(h.orig_mth, today.month);
  EXPECT_EQ(h.mat_yr, today.year + 30);
}

// Each case spoils one part of the valid example and expects a message about that part. The
// insurance cases set an initial amount and a term but leave the matching rate and frequency at
// zero.
TEST(LoanDialog, TermsTheFormulasCannotTakeGetAClearMessage) {
  struct Case {
    void (*set)(Host&);
    const char* says;
  } cases[] = {
      {[](Host& h) { h.freq = 0; }, "payments per year"},
      {[](Host& h) { h.amt = 0; }, "loan amount"},
      {[](Host& h) { h.apr = std::nan(""); }, "not a number"},
      {[](Host& h) { h.int_flg = 3; }, "interest flag"},
      {[](Host& h) { h.numpay = 20000; }, "9,999"},
      {[](Host& h) { h.initialins1 = 100, h.insterm1 = 12; }, "disability insurance"},
      {[](Host& h) { h.initialins2 = 100, h.insterm2 = 12; }, "life insurance"},
  };
  for (const Case& c : cases) {
    // A new session for each case starts a new transcript, so the count of one message box holds
    // every time.
    Session s("msgbox ok\ndialog STLOANBL close\n");
    Host h = Example();
    // A made-up old maturity year, so that the zero expected below shows it was cleared and not
    // merely never set.
    h.mat_yr = 1999;
    c.set(h);
    Host before = h;
    Analyse(h, false);
    auto boxes = s.Records("msgbox");
    ASSERT_EQ(boxes.size(), 1u) << c.says;
    EXPECT_NE(boxes[0]["text"].find(c.says), std::string::npos) << boxes[0]["text"];
    Record d = s.Dialog();
    ExpectNoNanOrInf(d);
    EXPECT_EQ(d["controls.127"], "   0.00") << c.says;
    EXPECT_EQ(h.sch_pmt, before.sch_pmt);
    EXPECT_EQ(h.mat_yr, 0);
  }
}

TEST(LoanDialog, LongLoanOnThe365DayBasisSettles) {
  Session s("dialog STLOANBL close\n");
  Host h = Example();
  h.apr = 6;
  h.numpay = 1200;
  h.int_flg = 1;
  Analyse(h, false);
  EXPECT_TRUE(s.Records("msgbox").empty());
  Record d = s.Dialog();
  ExpectNoNanOrInf(d);
  EXPECT_EQ(d["controls.123"], calc::FormatField("%7.2f", h.sch_pmt));
  // The last payment equals the scheduled one to the cent, which is what settling means here.
  EXPECT_EQ(d["controls.127"], d["controls.123"]);
  EXPECT_EQ(d["controls.124"], "100000.00");
  EXPECT_GT(h.sch_pmt, 0);
  // 1200 monthly payments / 12.
  EXPECT_EQ(h.years, 100);
}

// 9999 payments are within the permitted count, so the refusal comes from the solving itself. The
// host gets its payment, count and years back unchanged, and only the maturity date is cleared.
TEST(LoanDialog, UnsettledPaymentIsRefusedAndNotHandedBack) {
  Session s("msgbox ok\ndialog STLOANBL close\n");
  Host h = Example();
  h.numpay = 9999;
  h.int_flg = 1;
  h.years = 7;
  h.mat_yr = 1999;
  Analyse(h, false);
  auto boxes = s.Records("msgbox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0]["text"].find("No scheduled payment settles this\nloan to the cent"), std::string::npos);
  Record d = s.Dialog();
  ExpectNoNanOrInf(d);
  EXPECT_EQ(d["controls.123"], "   0.00");
  EXPECT_EQ(d["controls.127"], "   0.00");
  EXPECT_EQ(d["controls.112"], "   0.00");
  EXPECT_EQ(h.sch_pmt, 0);
  EXPECT_EQ(h.numpay, 9999);
  EXPECT_EQ(h.years, 7);
  EXPECT_EQ(h.mat_yr, 0);
}

TEST(BalloonDialog, BalloonPaymentAndTermField) {
  Session s("dialog STBALLOUT key\ndialog STBALLOUT close\n");
  Host h = Example();
  h.blpay = 60;
  Analyse(h, true);
  Record d = s.Dialog();
  EXPECT_EQ(d["caption"], "Balloon Payout Analysis");
  EXPECT_EQ(d["controls.136"], "  60.00");
  EXPECT_EQ(d["controls.203"], "Amortization Period");
  EXPECT_EQ(d["controls.123"], "1028.61");
  // Growth over the 59 ordinary payments before the balloon. The loan grown by g, less those
  // payments with their interest, is the balance then owed; one more month at 1 % makes it the
  // 60th payment.
  double g = std::pow(1.01, 59);
  double p = h.sch_pmt;
  EXPECT_EQ(d["controls.127"], calc::FormatField("%7.2f", (100000 * g - p * (g - 1) / 0.01) * 1.01));
  // Years come from the balloon term, 60 / 12, while numpay keeps the 360 payments used to work
  // out the scheduled payment.
  EXPECT_EQ(h.years, 5);
  EXPECT_EQ(h.blpay, 60);
  EXPECT_EQ(h.numpay, 360);
  // 60 monthly payments from 01/15/2000: the date of the balloon payment.
  EXPECT_EQ(h.mat_yr, 2005);
  EXPECT_TRUE(s.Records("help").empty());  // this library has no help
}

// A count of 1, a zero balloon term and a negative payment each lead to the same message, with or
// without a payment given. The balloon term is still shown and handed back as it was.
TEST(BalloonDialog, MissingData) {
  struct Case {
    double numpay, blpay, sch_pmt;
  } cases[] = {{1, 60, 0}, {1, 60, 900}, {360, 0, 0}, {360, 0, 1100}, {360, 60, -5}};
  for (const Case& c : cases) {
    Session s("msgbox ok\ndialog STBALLOUT close\n");
    Host h = Example();
    h.numpay = c.numpay, h.blpay = c.blpay, h.sch_pmt = c.sch_pmt;
    Analyse(h, true);
    auto boxes = s.Records("msgbox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0]["text"].find("3. Amortize years for balloon"), std::string::npos);
    EXPECT_EQ(s.Dialog()["controls.136"], calc::FormatField("%7.2f", c.blpay));
    EXPECT_EQ(h.blpay, c.blpay);
  }
}

// With the balloon as the first payment, the whole loan and one month's interest fall due at once:
// 100000 + 1000 = 101000. The scheduled payment is still worked out over 360 payments.
TEST(BalloonDialog, BalloonOfOnePaymentIsInEveryTotal) {
  Session s("dialog STBALLOUT close\n");
  Host h = Example();
  h.blpay = 1;
  Analyse(h, true);
  Record d = s.Dialog();
  EXPECT_EQ(d["controls.127"], "101000.00");
  EXPECT_EQ(d["controls.124"], "100000.00");
  EXPECT_EQ(d["controls.112"], "1000.00");
  EXPECT_EQ(d["controls.113"], "101000.00");
  EXPECT_EQ(d["controls.123"], "1028.61");
}

TEST(LoanRefsCopy, NullReferencesReadAsZeroAndAreNotWritten) {
  calc::LoanRefs refs{};
  calc::LoanTerms v;
  // A value other than zero, so that the check below proves CopyIn overwrote it.
  v.amt = 5;
  calc::CopyIn(refs, v);
  EXPECT_EQ(v.amt, 0);
  EXPECT_EQ(v.fduedt[0], 0);
  v.sch_pmt = 7;
  calc::WriteBack(v, refs, true);  // nothing to write through: must not crash

  char due[12] = "0115200099X";  // longer than the 10 bytes copied
  refs.fduedt = due;
  calc::CopyIn(refs, v);
  // Of the 11 characters, ten are copied and a terminator follows, so the X is dropped.
  EXPECT_STREQ(v.fduedt, "0115200099");
}
