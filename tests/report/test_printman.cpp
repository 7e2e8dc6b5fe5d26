// The print manager on the printer (PDF read back) and the screen (PNG pages):
// geometry, page breaks, page header and footer, text spacing, memo wrap,
// reprinted file headers, the status dialog and the page-end pause.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>

#include "fakes.h"

using fake::Label;
using fake::PageText;
using fake::PointsY;
using fake::ReportRun;
using testpdf::Find;

namespace {

// Drives the print manager by direct Print calls and by whole file traversals, then checks its
// counters and the pages produced. Positions go in as report units, 100 to the inch; iK = 3 turns
// them into logical units, 300 to the inch, and the PDF checks scale those by 72/300 to points.
// Tests that print directly call Start first and Finish before reading the words; Go covers a
// whole run over FileTree. Headers, footers and the manager itself are globals, set up after the
// ReportRun is constructed.
TEST(PrintMan, MarginsOfTheReportDefinitions) {
  ReportRun run(ID_PRINTER, {});
  PrintMan& pm = *PrintControl;
  EXPECT_EQ(pm.iLeftMargin, 100);
  EXPECT_EQ(pm.iTopMargin, 100);
  EXPECT_EQ(pm.iRightMargin, 100);
  EXPECT_EQ(pm.iBottomMargin, 100);
  EXPECT_EQ(pm.iWPage, 850);
  EXPECT_EQ(pm.iHPage, 1100);
  // The printable height, 1100 - 100 - 100, rather than a position on the paper.
  EXPECT_EQ(pm.iLastY, 900);
  EXPECT_EQ(pm.iK, 3);
  EXPECT_EQ(pm.iPageN, 1);
  ASSERT_TRUE(run.Start());
  // The same 900 in logical units: 900 * 3.
  EXPECT_EQ(pm.LastPrintableLine(), 2700);
  pm.SetMargins(0.555, 0.5, 0.25, 0.75, 8.5, 14.0);  // truncated, not rounded
  EXPECT_EQ(pm.iLeftMargin, 55);
  // The third and fourth arguments are the ones taken off the height, leaving 1300; the second
  // plays no part here.
  EXPECT_EQ(pm.iLastY, 1400 - 25 - 75);
}

TEST(PrintMan, ObjectEndingOnTheBottomFitsAndBreakGoesUnderPageHeader) {
  ReportRun run(ID_PRINTER, {});
  PAGE_HEADER = new Header(nullptr, nullptr, 1, 0);
  PAGE_HEADER->FieldList[0] = Label(0, 0, 200, 20, "HEAD");
  ASSERT_TRUE(run.Start());
  PrintMan& pm = *PrintControl;
  pm.Print("FITS", 0, 0, 200, 900, 0, nullptr, hFontDefault, 0);  // bottom 2700: on the limit
  EXPECT_EQ(pm.iPageN, 1);
  // Ends the band, so the next y counts from 2700: 2700 + (5 + 10) * 3 = 2745, past the limit.
  pm.DoneFileObject();
  pm.Print("NEXT", 10, 5, 200, 10, 0, nullptr, hFontDefault, 0);  // bottom 2745: breaks
  EXPECT_EQ(pm.iPageN, 2);
  // The breaking object sits directly under the page header (60 logical units high).
  EXPECT_EQ(pm.iLocalLastPrinted, 60 + 30);
  pm.Print("AFTER", 10, 25, 200, 10, 0, nullptr, hFontDefault, 0);  // keeps its distance
  run.Finish();

  auto words = run.Words();
  ASSERT_EQ(testpdf::PageCount(words), 2);
  EXPECT_EQ(PageText(words, 1), (std::vector<std::string>{"FITS"}));  // no page header on page 1
  EXPECT_EQ(PageText(words, 2), (std::vector<std::string>{"HEAD", "NEXT", "AFTER"}));
  const auto* next = Find(words, "NEXT");
  const auto* after = Find(words, "AFTER");
  ASSERT_TRUE(next && after);
  // The object's own y of 5 is dropped at the break; otherwise it would sit at 75.
  EXPECT_NEAR(next->yMin, PointsY(60), 2.0);
  // The y values 25 and 5 differ by 20 report units, which is 60 logical units or 14.4 points.
  EXPECT_NEAR(after->yMin - next->yMin, 60 * 72.0 / 300, 1.0);
  EXPECT_NEAR(next->xMin, fake::PointsX(10), 1.5);
}

TEST(PrintMan, PageFooterOnlyAtBreaks) {
  ReportRun run(ID_PRINTER, {});
  PAGE_FOOTER = new PageFooter(nullptr, nullptr, 1, 90);
  PAGE_FOOTER->FieldList[0] = Label(0, 5, 200, 20, "FOOT");
  ASSERT_TRUE(run.Start());
  PrintMan& pm = *PrintControl;
  // Forty bands of 25 report units (75 logical) with a 90-unit footer: 34 fit on a page.
  for (int i = 0; i < 40; ++i) {
    pm.Print(("R" + std::to_string(i)).c_str(), 0, 0, 100, 25, 0, nullptr, hFontDefault, 0);
    pm.DoneFileObject();
  }
  // The footer lowers the limit to 2700 - 90 = 2610. Band 34 ends at 2550, but band 35 would end
  // at 2625.
  EXPECT_EQ(pm.iPageN, 2);
  run.Finish();
  auto words = run.Words();
  ASSERT_EQ(testpdf::PageCount(words), 2);
  auto p1 = PageText(words, 1);
  ASSERT_EQ(p1.size(), 35u);
  EXPECT_EQ(p1.front(), "R0");
  EXPECT_EQ(p1[33], "R33");
  EXPECT_EQ(p1.back(), "FOOT");
  auto p2 = PageText(words, 2);
  EXPECT_EQ(p2.front(), "R34");
  EXPECT_EQ(std::count(p2.begin(), p2.end(), "FOOT"), 0);  // the last page has no footer
  const auto* foot = Find(words, "FOOT");
  // The footer hangs from the page bottom, not from the last band: it starts at 2610, and the
  // label's y of 5 adds 15.
  EXPECT_NEAR(foot->yMin, PointsY(2700 - 90 + 15), 2.0);
}

TEST(PrintMan, TwoLineTextLeavesAThirdOfTheHeight) {
  ReportRun run(ID_PRINTER, {});
  HFONT arial = CreateFont(-39, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  ASSERT_TRUE(run.Start());
  PrintMan& pm = *PrintControl;
  char* lines[] = {fake::Line("Revalue"), fake::Line("Price")};
  Text t(278, 27, 62, 44, nullptr, nullptr, 0, arial, 0, nullptr, 2, lines);
  t.Display();
  // GetTextExtent measures with the font selected in the device context, so the text's own font
  // has to be selected again here.
  SelectObject(pm.hDC, arial);
  int cy = HIWORD(GetTextExtent(pm.hDC, "Price", 5));
  // The top is 27 * 3 = 81, followed by a line, a gap of a third of a line, and the second line.
  EXPECT_EQ(pm.iLocalLastPrinted, 81 + cy + cy / 3 + cy);
  run.Finish();
  auto words = run.Words();
  const auto* a = Find(words, "Revalue");
  const auto* b = Find(words, "Price");
  ASSERT_TRUE(a && b);
  EXPECT_NEAR(a->yMin, PointsY(81), 2.0);
  EXPECT_NEAR(b->yMin - a->yMin, (cy + cy / 3) * 72.0 / 300, 0.8);
}

TEST(PrintMan, BreakInsideMultiLineTextPutsLineUnderHeaders) {
  ReportRun run(ID_PRINTER, {});
  PAGE_HEADER = new Header(nullptr, nullptr, 1, 0);
  PAGE_HEADER->FieldList[0] = Label(0, 0, 200, 30, "TOP");
  ASSERT_TRUE(run.Start());
  PrintMan& pm = *PrintControl;
  // The lower limit is 2700, so 50 logical units remain for the first line.
  pm.iLastPrinted = 2650;  // near the bottom: the first line fits, the second does not
  char* lines[] = {fake::Line("first"), fake::Line("second")};
  Text t(0, 0, 200, 40, nullptr, nullptr, 0, hFontDefault, 0, nullptr, 2, lines);
  t.Display();
  EXPECT_EQ(pm.iPageN, 2);
  run.Finish();
  auto words = run.Words();
  EXPECT_EQ(PageText(words, 1), (std::vector<std::string>{"first"}));
  EXPECT_EQ(PageText(words, 2), (std::vector<std::string>{"TOP", "second"}));
  // The header is 30 report units high, so the line starts at 90. The gap after the first line is
  // not carried over, and the first line stays on page 1.
  EXPECT_NEAR(Find(words, "second")->yMin, PointsY(90), 2.0);
}

TEST(PrintMan, MemoWrapsWordsAndKeepsOverWideWordWhole) {
  ReportRun run(ID_PRINTER, {});
  ASSERT_TRUE(run.Start());
  PrintMan& pm = *PrintControl;
  HFONT arial = CreateFont(-39, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  SelectObject(pm.hDC, arial);
  int wide = LOWORD(GetTextExtent(pm.hDC, "Extraordinarily", 15));
  int cy = HIWORD(GetTextExtent(pm.hDC, "x", 1));
  // Dividing by 3 turns the measured logical width into report units; taking 10 off guarantees
  // that the word cannot fit.
  int width = wide / 3 - 10;  // the long word alone is wider than the rectangle
  RECT rc{20, 10, 20 + width, 10 + 1000};
  pm.PrintMemo("one two  Extraordinarily three\r\nfour", rc, 0, nullptr, arial, 0);
  run.Finish();
  auto words = run.Words();
  const auto* one = Find(words, "one");
  const auto* two = Find(words, "two");
  const auto* ext = Find(words, "Extraordinarily");
  const auto* three = Find(words, "three");
  const auto* four = Find(words, "four");
  ASSERT_TRUE(one && two && ext && three && four);
  // The line pitch is cut to whole report units before scaling: a cy of 44 would give 14 units, so
  // 42 logical units instead of 44.
  double line = (cy / 3) * 3 * 72.0 / 300;
  EXPECT_NEAR(two->yMin, one->yMin, 0.5);  // "one two" fit on one line
  EXPECT_NEAR(ext->yMin - one->yMin, line, 1.0);
  EXPECT_NEAR(three->yMin - ext->yMin, line, 1.0);
  EXPECT_NEAR(four->yMin - three->yMin, line, 1.0);  // the line break
  // The over-wide word still begins at the rectangle's left edge and runs out over the right one.
  EXPECT_NEAR(ext->xMin, fake::PointsX(20), 1.5);
  DeleteObject(arial);
}

TEST(PrintMan, MemoAlignsRightAndStopsAtRectangleBottom) {
  ReportRun run(ID_PRINTER, {});
  ASSERT_TRUE(run.Start());
  PrintMan& pm = *PrintControl;
  RECT rc{0, 0, 300, 16};  // one line of the default font: the next starts at 16, the bottom
  pm.PrintMemo("right\nhidden", rc, DT_RIGHT, nullptr, hFontDefault, 0);
  run.Finish();
  auto words = run.Words();
  const auto* r = Find(words, "right");
  ASSERT_TRUE(r);
  // A line that would start exactly on the bottom edge is already left out.
  EXPECT_EQ(Find(words, "hidden"), nullptr);
  EXPECT_NEAR(r->xMax, fake::PointsX(300), 2.5);
}

// A table whose records each print one band; the file header is reprinted.
void FillTable(int n) {
  fake::TableData t;
  t.fields = {{"NAME", 10, "XXXXXXXXXX"}};
  for (int i = 0; i < n; ++i) t.records.push_back({"N" + std::to_string(i)});
  fake::Tables()["T.DBF"] = t;
}

TEST(PrintMan, MarkedFileHeaderReprintsAfterBreaks) {
  // The value goes in as the last argument of Header: 1 repeats the file header after a break, 0
  // prints it once.
  for (int reprint : {1, 0}) {
    ReportRun run(ID_PRINTER, {});
    FillTable(45);
    PAGE_HEADER = new Header(nullptr, nullptr, 1, 0);
    PAGE_HEADER->FieldList[0] = Label(0, 0, 100, 20, "PH");
    Header* fh = new Header(nullptr, nullptr, 1, reprint);
    auto* fo = new FileObject(nullptr, nullptr, fh, nullptr, 1, "T.DBF", 0);
    fh->FieldList[0] = Label(0, 0, 100, 20, "FH", fo);
    fo->FieldList[0] = new fake::FieldText(0, 0, 100, 25, fo, "NAME");
    ASSERT_EQ(FileTree.AddFile("T.DBF", "MXB.DLL", nullptr, "ROOT", nullptr, nullptr, nullptr, nullptr, fo), 0);
    run.Go();
    auto words = run.Words();
    ASSERT_EQ(testpdf::PageCount(words), 2);
    auto p1 = PageText(words, 1);
    auto p2 = PageText(words, 2);
    EXPECT_EQ(p1.front(), "FH");
    // 60 + 35 * 75 = 2685 fits under 2700, while a 36th band would end at 2760.
    EXPECT_EQ(p1.size(), 36u);  // 60 for the header, then 35 bands of 75
    if (reprint) {
      EXPECT_EQ(std::vector<std::string>(p2.begin(), p2.begin() + 3), (std::vector<std::string>{"PH", "FH", "N35"}));
      // Page header and file header take 60 logical units each, so the first band starts at 120.
      EXPECT_NEAR(Find(words, "N35")->yMin, PointsY(120), 2.0);
    } else {
      EXPECT_EQ(std::vector<std::string>(p2.begin(), p2.begin() + 2), (std::vector<std::string>{"PH", "N35"}));
    }
  }
}

TEST(PrintMan, CancelInPrintDialogAbandonsRun) {
  ReportRun run(ID_SCREEN, {"print cancel"});
  EXPECT_EQ(PrintControl->InitPrint(ID_PRINTER), 0);
  MSG msg;
  // Takes the quit message off the queue, so that it cannot end the message loop of a later test.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 0u);
}

TEST(PrintMan, StatusDialogCountsPagesAndCancelAbandonsJob) {
  {
    ReportRun run(ID_PRINTER, {});
    ASSERT_TRUE(run.Start());
    EXPECT_FALSE(platform::WindowIsEnabled(run.hwnd));  // disabled while the job runs
    ASSERT_NE(hStatic, nullptr);
    char text[100];
    platform::WindowGetText(hStatic, text, sizeof text);
    EXPECT_STREQ(text, "Now printing page 1 of report.");
    // Breaks the page without printing anything, which is enough to move the dialog's page number
    // on.
    PrintControl->NewPage(0, nullptr);
    platform::WindowGetText(hStatic, text, sizeof text);
    EXPECT_STREQ(text, "Now printing page 2 of report.");
    run.Finish();
    EXPECT_TRUE(platform::WindowIsEnabled(run.hwnd));
    EXPECT_EQ(hDlgPrint, nullptr);
  }
  {
    ReportRun run(ID_PRINTER, {"dialog PRINTDIALOGBOX click 101"});
    // 60 bands of 75 make 4500 logical units, so the job runs over a page break.
    FillTable(60);
    auto* fo = new FileObject(nullptr, nullptr, nullptr, nullptr, 1, "T.DBF", 0);
    fo->FieldList[0] = new fake::FieldText(0, 0, 100, 25, fo, "NAME");
    FileTree.AddFile("T.DBF", "MXB.DLL", nullptr, "ROOT", nullptr, nullptr, nullptr, nullptr, fo);
    run.Go();
    EXPECT_EQ(bUserAbort, TRUE);
    EXPECT_EQ(fo->NumRecs(), 60u);  // the traversal runs to its end against the abandoned job
    EXPECT_FALSE(testutil::Exists(run.Pdf()));
    bool sawDialog = false;
    for (auto& l : run.Transcript()) sawDialog |= l.find("\"name\":\"PRINTDIALOGBOX\"") != std::string::npos;
    EXPECT_TRUE(sawDialog);
  }
}

TEST(PrintMan, ScreenPausesAtPageEndsAndFollowsWindowHeight) {
  // One key for each of the three pages: two breaks and the final pause. The "x" shows that a key
  // other than Return also continues.
  ReportRun run(ID_SCREEN, {"key Return", "key x", "key Return"}, "400x100");
  ASSERT_TRUE(run.Start());
  PrintMan& pm = *PrintControl;
  EXPECT_EQ(pm.cyClient, 100);
  // On the screen the limit is the window height times 3, with no margins taken off.
  EXPECT_EQ(pm.LastPrintableLine(), 300);
  pm.Print("one", 0, 0, 100, 60, 0, nullptr, hFontDefault, 0);
  pm.DoneFileObject();
  pm.Print("two", 0, 0, 100, 60, 0, nullptr, hFontDefault, 0);  // 120 + 60 > 100 pixels: page 2
  EXPECT_EQ(pm.iPageN, 2);
  MoveWindow(run.hwnd, 0, 0, 400, 300, TRUE);  // a taller window breaks later
  EXPECT_EQ(pm.LastPrintableLine(), 900);
  pm.DoneFileObject();
  pm.Print("three", 0, 0, 100, 60, 0, nullptr, hFontDefault, 0);
  pm.DoneFileObject();
  pm.Print("four", 0, 0, 100, 60, 0, nullptr, hFontDefault, 0);
  // After the break "two", "three" and "four" take 60 pixels each and end at 180, well inside the
  // new height of 300.
  EXPECT_EQ(pm.iPageN, 2);
  // There was no DoneFileObject after "four", so y counts from the top of that band, 120: 120 +
  // 200 + 60 = 380 is past 300.
  pm.Print("five", 0, 200, 100, 60, 0, nullptr, hFontDefault, 0);
  EXPECT_EQ(pm.iPageN, 3);
  run.Finish();  // the final pause
  EXPECT_EQ(bAbort, 0);
  // An empty result means that the run consumed every scripted key.
  EXPECT_EQ(run.NextUnused(), "");
  auto t = run.Transcript();
  ASSERT_EQ(t.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    std::string png = run.Dir() + "/page-000" + std::to_string(i + 1) + ".png";
    EXPECT_NE(t[i].find("\"device\":\"screen\",\"number\":" + std::to_string(i + 1)), std::string::npos);
    EXPECT_TRUE(testutil::Exists(png)) << png;
  }
  // The pause text goes to the window's status line, not over the page's last row.
  cairo_surface_t* img = cairo_image_surface_create_from_png((run.Dir() + "/page-0001.png").c_str());
  // The first page was finished before the window grew, so its image keeps the old height.
  ASSERT_EQ(cairo_image_surface_get_height(img), 100);
  int stride = cairo_image_surface_get_stride(img);
  unsigned char* data = cairo_image_surface_get_data(img);
  int red = 0;
  // Looks at the left part of the bottom 16 rows for strongly red pixels, which the pause text
  // would leave there.
  for (int y = 84; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      // Cairo keeps a pixel as a native-endian 32-bit value with red in bits 16 to 23 and green in
      // bits 8 to 15, so shifting works on either byte order.
      auto px = *reinterpret_cast<uint32_t*>(data + y * stride + x * 4);
      red += ((px >> 16) & 0xFF) > 200 && ((px >> 8) & 0xFF) < 80;
    }
  EXPECT_EQ(red, 0);
  EXPECT_EQ(platform::WindowPrompt(run.hwnd), "");  // cleared once the key came
  cairo_surface_destroy(img);
}

TEST(PrintMan, EscapeAtScreenPageEndStopsAfterCurrentRecord) {
  // Escape answers the page break and Return the final pause, which comes even after an abort.
  ReportRun run(ID_SCREEN, {"key Escape", "key Return"}, "400x100");
  FillTable(10);
  auto* fo = new FileObject(nullptr, nullptr, nullptr, nullptr, 2, "T.DBF", 0);
  fo->FieldList[0] = new fake::FieldText(0, 0, 100, 30, fo, "NAME");
  fo->FieldList[1] = new fake::FieldText(150, 5, 100, 30, fo, "NAME");
  FileTree.AddFile("T.DBF", "MXB.DLL", nullptr, "ROOT", nullptr, nullptr, nullptr, nullptr, fo);
  run.Go();
  // Bands of 35 pixels in a 100-pixel window: the third record breaks the page; Escape there ends the report after it.
  EXPECT_EQ(fo->NumRecs(), 3u);
  EXPECT_EQ(bAbort, 1);
  EXPECT_EQ(run.NextUnused(), "");  // the final pause still came
  // The page that was full at the break, and the one holding the third record.
  EXPECT_EQ(platform::ScreenPagesShown(), 2);
}

}  // namespace
