// Progress meters: the percentage meter and its bar, Cancel, the class
// registration, the activity meter's frame cycle on the timer, the frames.
#include <cairo.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/bitmap.h"
#include "platform/dialog.h"
#include "platform/msgloop.h"
#include "platform/resources.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "meter/meter.h"
#include "testutil.h"

using testutil::ScriptedSession;

namespace {

// The window is saved as a PNG and read back through cairo, so the test sees what was really
// painted. The stride is in bytes and may exceed the visible width, so the row is found with it
// before the data is treated as 32-bit pixels. Red, green and blue sit at bits 16, 8 and 0. The
// value is copied out before the surface is destroyed. The coordinates are not checked and must
// lie inside the window.
COLORREF Pixel(HWND hwnd, int x, int y) {
  testutil::TempDir dir;
  std::string png = dir / "w.png";
  EXPECT_TRUE(platform::SaveWindowPng(hwnd, png));
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  cairo_surface_flush(s);
  auto* row = cairo_image_surface_get_data(s) + cairo_image_surface_get_stride(s) * y;
  std::uint32_t px = reinterpret_cast<std::uint32_t*>(row)[x];
  cairo_surface_destroy(s);
  return RGB(static_cast<BYTE>(px >> 16), static_cast<BYTE>(px >> 8), static_cast<BYTE>(px));
}

// Other kinds of records share the transcript, so they are filtered out here; the order of the
// meter records is kept.
std::vector<std::string> MeterRecords(const ScriptedSession& s) {
  std::vector<std::string> out;
  for (const auto& l : s.Transcript())
    if (l.find("\"kind\":\"meter\"") != std::string::npos) out.push_back(l);
  return out;
}

// Records are compared as whole strings, so the order of the keys matters. The title is inserted
// without escaping, so it must hold no quotes or backslashes. Activity meters write no percent key
// and cannot be checked with this helper.
std::string Rec(const std::string& title, int percent, const std::string& event) {
  return "{\"kind\":\"meter\",\"title\":\"" + title + "\",\"percent\":" + std::to_string(percent) +
         ",\"event\":\"" + event + "\"}";
}

// The bar sits at 10,9 dialog units in the dialog (7 by 16 pixel system font):
// 17,18 pixels, 183 by 24 pixels.
constexpr int kBarX = 17, kBarY = 18, kBarW = 183;

class MeterTest : public ::testing::Test {
 protected:
  // Meters local to a test body are destroyed before this runs; the reset then drops remaining
  // window state so that it does not reach the next test.
  void TearDown() override { platform::ResetWindows(); }
};

// The session comes first so that it records the start. The meter lives in an inner block because
// its destructor writes the "end" record, which has to be there before the transcript is compared.
TEST_F(MeterTest, FourPartsShowQuartersAndAFifthStaysAtHundred) {
  ScriptedSession s({});
  {
    Meter m(nullptr, nullptr, 4, "Copying", 0);
    ASSERT_NE(m.hMeterDlg, nullptr);
    char caption[40];
    GetWindowText(m.hMeterDlg, caption, sizeof caption);
    EXPECT_STREQ(caption, "Copying");
    HWND bar = GetDlgItem(m.hMeterDlg, IDC_METER_BAR);
    EXPECT_EQ(SendMessage(bar, METER_GETRANGE, 0, 0), 4);
    std::vector<int> shown = {m.PercentShown()};
    // Five steps are reported for four parts. The bar position stops at 4 and the percentage at
    // 100, while dwPartsDone goes on to 5. The fifth step changes no percentage and leaves no
    // "step" record, so there are six records in total.
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(m.AnotherPartDone(), 0);
      shown.push_back(m.PercentShown());
      if (i == 1) {
        // Half done: the left part is the bar colour, the right the window colour.
        EXPECT_EQ(Pixel(m.hMeterDlg, kBarX + 5, kBarY + 1), RGB(50, 0, 255));
        EXPECT_EQ(Pixel(m.hMeterDlg, kBarX + kBarW - 5, kBarY + 1), RGB(255, 255, 255));
      }
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 25, 50, 75, 100, 100}));
    EXPECT_EQ(SendMessage(bar, METER_GETPOS, 0, 0), 4);
    EXPECT_EQ(m.dwPartsDone, 5u);
    EXPECT_EQ(Pixel(m.hMeterDlg, kBarX + kBarW - 5, kBarY + 1), RGB(50, 0, 255));
  }
  EXPECT_EQ(MeterRecords(s), (std::vector<std::string>{Rec("Copying", 0, "start"), Rec("Copying", 25, "step"),
                                                         Rec("Copying", 50, "step"), Rec("Copying", 75, "step"),
                                                         Rec("Copying", 100, "step"), Rec("Copying", 100, "end")}));
}

// A percentage of zero parts would divide by zero. The meter shows 0 instead, stays there after a
// step, and still lets the job go on by returning 0.
TEST_F(MeterTest, ZeroPartsPaintsZeroPercentAndAnEmptyBar) {
  ScriptedSession s({});
  Meter m(nullptr, nullptr, 0, "Nothing", 0);
  EXPECT_EQ(m.PercentShown(), 0);
  EXPECT_EQ(m.AnotherPartDone(), 0);
  EXPECT_EQ(m.PercentShown(), 0);
  EXPECT_EQ(Pixel(m.hMeterDlg, kBarX + 5, kBarY + 1), RGB(255, 255, 255));
}

TEST_F(MeterTest, BarControlDefaultsAndMessages) {
  // No Meter exists here to register the class, so the test does it before creating the bar by
  // hand and removes it again at the end.
  ASSERT_TRUE(RegisterControlClass());
  HWND bar = CreateWindow("MyMeter", "", WS_POPUP, 0, 0, 100, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(SendMessage(bar, METER_GETRANGE, 0, 0), 100);
  EXPECT_EQ(SendMessage(bar, METER_GETPOS, 0, 0), 50);
  EXPECT_EQ(SendMessage(bar, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
  // The value travels in the last message argument. The range exceeds a signed 32-bit number, and
  // position times 100 would be 150000000000, too large even for an unsigned one.
  SendMessage(bar, METER_SETRANGE, 0, 3000000000LL);  // 32 bits unsigned, no overflow in the percentage
  SendMessage(bar, METER_SETPOS, 0, 1500000000LL);
  // The cast brings the returned value back to unsigned 32 bits before the comparison.
  EXPECT_EQ(static_cast<DWORD>(SendMessage(bar, METER_GETRANGE, 0, 0)), 3000000000u);
  // The window goes first, since a class cannot be unregistered while a window still uses it. A
  // class left behind would upset the test that expects it to be gone.
  DestroyWindow(bar);
  UnregisterClass("MyMeter", nullptr);
}

TEST_F(MeterTest, CancelMakesTheNextStepReportIt) {
  ScriptedSession s({});
  Meter m(nullptr, nullptr, 10, "Long job", 0);
  EXPECT_EQ(m.AnotherPartDone(), 0);
  EXPECT_EQ(m.AnotherPartDone(), 0);
  // Command 2 is the standard identifier of Cancel. Pressing it does not interrupt the job; the
  // next AnotherPartDone returns nonzero, and the job's own loop has to act on that.
  SendMessage(m.hMeterDlg, WM_COMMAND, 2, 0);
  EXPECT_NE(m.AnotherPartDone(), 0);
}

TEST_F(MeterTest, ScriptPressesCancelWhileTheJobRuns) {
  ScriptedSession s({"dialog METER_DIALOG click 2"});
  Meter m(nullptr, nullptr, 10, "Long job", 0);
  // No message is sent by the test, so this very step must let the scripted click through before
  // it answers.
  EXPECT_NE(m.AnotherPartDone(), 0);
  // An empty answer shows that the script line was used up, so the nonzero result did come with
  // the click.
  EXPECT_EQ(s.NextUnused(), "");
}

// iCount holds the number of live meters. The window class must survive while one of them remains
// and go with the last; removing it when b ends would leave a without its class.
TEST_F(MeterTest, TwoMetersRegisterTheClassOnce) {
  ScriptedSession s({});
  {
    Meter a(nullptr, nullptr, 2, "A", 0);
    {
      Meter b(nullptr, nullptr, 2, "B", 0);
      EXPECT_EQ(Meter::iCount, 2);
      EXPECT_NE(b.hMeterDlg, nullptr);
    }
    EXPECT_EQ(Meter::iCount, 1);
    HWND probe = CreateWindow("MyMeter", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(probe, nullptr);  // still registered for a
    DestroyWindow(probe);
  }
  EXPECT_EQ(Meter::iCount, 0);
  // With the last meter gone the class is unknown, and creating a window of it fails with null.
  EXPECT_EQ(CreateWindow("MyMeter", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(MeterTest, QueryMeterCyclesItsFramesOnTheTimer) {
  ScriptedSession s({});
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "MeterOwner";
  RegisterClass(&wc);
  // A real owner window is needed because the meter disables it while it runs and has to enable it
  // again.
  HWND owner = CreateWindow("MeterOwner", "", WS_OVERLAPPED, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  {
    QueryMeter q("Searching");
    // The eight frames have the consecutive numbers 1107 to 1114.
    EXPECT_EQ(q.GetFirstBitMap(), 1107u);
    EXPECT_EQ(q.GetNumBitMaps(), 8u);
    INITMETER(q, owner, 0);
    ASSERT_NE(q.hActivityMeterDlg, nullptr);
    EXPECT_FALSE(IsWindowEnabled(owner));
    char caption[40];
    GetWindowText(q.hActivityMeterDlg, caption, sizeof caption);
    EXPECT_STREQ(caption, "Searching");
    // The first frame seen is QUERY2, so the cycle passes through QUERY1 just before it starts
    // over. Eight ticks bring it back to where it began.
    std::vector<std::string> seen = {CurrentMeterBitmapName()};
    for (int i = 0; i < 8; ++i) {
      // The test clock replaces real waiting. DontBeAPig then gives the due timer message a chance
      // to run; without it the frame would not be expected to change.
      platform::AdvanceTimerClock(200);
      DontBeAPig();
      seen.push_back(CurrentMeterBitmapName());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"QUERY2", "QUERY3", "QUERY4", "QUERY5", "QUERY6", "QUERY7", "QUERY8",
                                              "QUERY1", "QUERY2"}));
    // The frame fills the dialog: its pixels are those of the bitmap, scaled.
    HBITMAP hbm = LoadBitmap(MeterModule(), "QUERY2");
    ASSERT_NE(hbm, nullptr);
    RECT rc;
    GetClientRect(q.hActivityMeterDlg, &rc);
    int hits = 0;
    // Ten points along a diagonal of the 128 by 100 bitmap are turned into dialog pixels, rounded
    // to the nearest. Each pixel is then mapped back with integer division, so the comparison uses
    // the source pixel that scaling picks, which need not be the point it started from.
    for (int k = 0; k < 10; ++k) {
      int bx = 10 + 11 * k, by = 5 + 9 * k;
      int px = (bx * rc.right + rc.right / 2) / 128, py = (by * rc.bottom + rc.bottom / 2) / 100;
      hits += Pixel(q.hActivityMeterDlg, px, py) == platform::GetBitmapPixel(hbm, px * 128 / rc.right, py * 100 / rc.bottom);
    }
    EXPECT_EQ(hits, 10);
    DeleteObject(hbm);
  }
  // Leaving the block destroys the meter, and that must undo its outside effects: the owner
  // accepts input, no frame is current and no timer is left running.
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_STREQ(CurrentMeterBitmapName(), "");
  EXPECT_EQ(platform::ActiveTimerCount(), 0);
  auto recs = MeterRecords(s);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0], "{\"kind\":\"meter\",\"title\":\"Searching\",\"event\":\"start\"}");
}

TEST_F(MeterTest, ModalActivityMeterEndsOnItsTimerTick) {
  ScriptedSession s({});
  // The meter is on the heap so that the test can choose the moment of its deletion.
  QueryMeter* q = new QueryMeter("Waiting");
  INITMETER(*q, nullptr, 1);
  HWND dlg = q->hActivityMeterDlg;
  ASSERT_NE(dlg, nullptr);
  // The clock moves past the 200 millisecond interval before the delete, so a tick is already due.
  // The test runs no messages afterwards, so the dialog has to be gone by the time delete returns.
  platform::AdvanceTimerClock(200);
  delete q;  // sets bDeleting; the next tick ends the dialog
  EXPECT_FALSE(IsWindow(dlg));
}

// Every second pixel in both directions is sampled, 64 by 50 points per frame. The samples go into
// a set, where equal pictures would fall together, so a size of 8 proves that no two sampled
// frames match.
TEST_F(MeterTest, FramesAreEightDistinctPicturesOfTheRightSize) {
  std::set<std::vector<COLORREF>> pictures;
  for (int i = 1; i <= 8; ++i) {
    std::string name = "QUERY" + std::to_string(i);
    HBITMAP hbm = LoadBitmap(MeterModule(), name.c_str());
    ASSERT_NE(hbm, nullptr) << name;
    BITMAP bm{};
    GetObject(hbm, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 128);
    EXPECT_EQ(bm.bmHeight, 100);
    std::vector<COLORREF> px;
    std::set<COLORREF> colours;
    for (int y = 0; y < 100; y += 2)
      for (int x = 0; x < 128; x += 2) {
        px.push_back(platform::GetBitmapPixel(hbm, x, y));
        colours.insert(px.back());
      }
    EXPECT_GE(colours.size(), 4u) << name;  // a picture, not a blank
    pictures.insert(px);
    DeleteObject(hbm);
  }
  EXPECT_EQ(pictures.size(), 8u);
  HBITMAP empty = LoadBitmap(MeterModule(), "LYR_EMPTYBIT");
  ASSERT_NE(empty, nullptr);
  BITMAP bm{};
  GetObject(empty, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 10);
  DeleteObject(empty);
  char name[31];
  // 1114 is the last frame number, 1107 + 7, and its string names the bitmap. The string table
  // thus links the numbers a meter counts through to the resource names it loads.
  EXPECT_GT(LoadString(MeterModule(), 1114, name, sizeof name), 0);
  EXPECT_STREQ(name, "QUERY8");
  EXPECT_GT(LoadString(MeterModule(), 1100, name, sizeof name), 0);
  EXPECT_STREQ(name, "WAIT1");
}

}  // namespace

namespace {

// A job done within a quarter of a second leaves the terminal alone; a longer
// one shows its figure (here, on a pipe, only the last); quiet silences it.
TEST(MeterTerminal, OnlyJobsLongerThanAQuarterSecondSpeakUnlessQuiet) {
  struct Case {
    const char* quiet;
    int iPauseMs;
    bool bPrinted;
  } cases[] = {{nullptr, 0, false}, {nullptr, 300, true}, {"1", 300, false}, {"0", 300, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.iPauseMs) + " ms, quiet " + (c.quiet ? c.quiet : "unset"));
    ScriptedSession s({});
    // The environment is shared by the whole process, so a null entry must actively remove the
    // variable. It is set before the meter is made. The value "0" behaves like an unset variable.
    if (c.quiet) setenv("LEDGERLY_QUIET", c.quiet, 1);
    else unsetenv("LEDGERLY_QUIET");
    testing::internal::CaptureStderr();
    {
      Meter m(nullptr, nullptr, 2, "Packing", 0);
      m.AnotherPartDone();
      // The pause sits between the two steps, so the second one comes after 300 milliseconds,
      // beyond the quarter second, or at once when the pause is 0.
      usleep(static_cast<useconds_t>(c.iPauseMs) * 1000);
      m.AnotherPartDone();
    }
    // The captured text is fetched after the inner block, so it includes whatever the meter's
    // destructor prints.
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("LEDGERLY_QUIET");
    if (c.bPrinted) EXPECT_NE(err.find("Packing: 100%\n"), std::string::npos) << err;
    else EXPECT_EQ(err.find("Packing"), std::string::npos) << err;
    // The transcript hears of every meter all the same.
    EXPECT_EQ(MeterRecords(s).size(), 4u);
    // This suite has no fixture to do the reset, so each case does it itself.
    platform::ResetWindows();
  }
}

}  // namespace
