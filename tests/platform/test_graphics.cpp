// Windows, the message loop, device contexts, fonts and text through cairo,
// the screen pages and the printer's PDF.
#include <cairo.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <string>

#include "platform/gdi.h"
#include "platform/gdiext.h"
#include "platform/modeless.h"
#include "platform/msgloop.h"
#include "platform/print.h"
#include "platform/window.h"
#include "report/pdfwords.h"
#include "testutil.h"

using testutil::ScriptedSession;
using testutil::TempDir;

namespace {

// Drives the Windows calls that the platform layer provides over cairo and checks what comes out:
// mapped coordinates, dark pixels, PNG pages, PDF words and transcript lines. Window and dialog
// procedures leave what they receive in g_log, which the fixture clears along with the windows and
// environment before each test. Plain drawing goes to an ImageDC. The printer tests get a DC from
// OpenPrinter, whose target comes from a script line or the environment, draw on it, and read the
// result once the job has ended or been abandoned.
struct SizeLog {
  int calls = 0;
  int cx = 0, cy = 0;
  int keys = 0;
  WPARAM lastKey = 0;
} g_log;

LRESULT TestProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SIZE:
      ++g_log.calls;
      // The client width travels in the low word and the height in the high word: 320x240 arrives
      // as 0x00F00140.
      g_log.cx = LOWORD(static_cast<DWORD>(lParam));
      g_log.cy = HIWORD(static_cast<DWORD>(lParam));
      return 0;
    case WM_KEYDOWN:
      ++g_log.keys;
      g_log.lastKey = wParam;
      return 0;
    case WM_DESTROY:
      // The value comes back as wParam of the message for which GetMessage returns FALSE, so a
      // test can follow the quit from here to the loop.
      PostQuitMessage(7);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

HWND MakeWindow() {
  WNDCLASS wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = TestProc;
  // A class brush may be a system colour index plus one instead of a real handle; the one keeps
  // index 0 distinct from a null brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
  wc.lpszClassName = "TestWindow";
  RegisterClass(&wc);
  return CreateWindow("TestWindow", "test", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, nullptr,
                      nullptr, nullptr, nullptr);
}

class Graphics : public ::testing::Test {
 protected:
  void SetUp() override {
    // Windows and environment variables belong to the process, so a screen size set by one test
    // would otherwise still hold in the next.
    platform::ResetWindows();
    g_log = SizeLog{};
    unsetenv("LEDGERLY_SCREEN_SIZE");
    unsetenv("LEDGERLY_SCREEN_PNG");
    unsetenv("LEDGERLY_PRINTER");
  }
  void TearDown() override { platform::ResetWindows(); }
};

// A DC over an image surface at the given resolution.
struct ImageDC {
  cairo_surface_t* surface;
  HDC hdc;
  ImageDC(int w, int h, int dpi) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    // A new image surface starts as zeros, which is black; without this white coat InkColumns
    // would take the whole surface for ink.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    hdc = platform::CreateSurfaceDC(surface, dpi, 1.0, nullptr);
  }
  ~ImageDC() {
    // The DC draws on the surface, so it goes first.
    DeleteDC(hdc);
    cairo_surface_destroy(surface);
  }
  // Columns that hold a dark pixel in rows y0..y1.
  std::pair<int, int> InkColumns(int y0, int y1) {
    // Cairo may still hold back drawing; the flush must come before the pixels are read directly.
    // The result is the first and last dark column, both inclusive, or -1 and -1 when there is
    // none; row y1 itself is not read.
    cairo_surface_flush(surface);
    int w = cairo_image_surface_get_width(surface), stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int lo = -1, hi = -1;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < w; ++x) {
        // The stride counts bytes and may exceed four times the width, so rows are stepped by it
        // and not by w.
        auto px = *reinterpret_cast<uint32_t*>(data + y * stride + x * 4);
        // The low byte is blue, which is enough for black text on white: an edge pixel of 0x404040
        // counts as ink, one of 0xC0C0C0 does not.
        if ((px & 0xFF) < 128) {
          if (lo < 0 || x < lo) lo = x;
          hi = std::max(hi, x);
        }
      }
    return {lo, hi};
  }
};

TEST_F(Graphics, MappingModesMapLogicalToDevice) {
  ImageDC screen(200, 200, 96);
  // The report screen: low-English, then anisotropic 3:1.
  SetMapMode(screen.hdc, MM_LOENGLISH);
  SetMapMode(screen.hdc, MM_ANISOTROPIC);
  // Three logical units make one pixel, so 300 becomes 100, 600 becomes 200 and -3 becomes -1.
  // Both extents are positive, so y now grows downward.
  SetWindowExt(screen.hdc, 3, 3);
  SetViewportExt(screen.hdc, 1, 1);
  POINT p[2] = {{300, 600}, {-3, 0}};
  LPtoDP(screen.hdc, p, 2);
  EXPECT_EQ(p[0].x, 100);
  EXPECT_EQ(p[0].y, 200);
  EXPECT_EQ(p[1].x, -1);

  ImageDC printer(100, 100, 300);
  SetMapMode(printer.hdc, MM_LOENGLISH);
  POINT q = {100, 100};  // one inch right and one inch up
  LPtoDP(printer.hdc, &q, 1);
  // A low-English unit is a hundredth of an inch, 3 dots at 300 dpi. Its y axis points up, hence
  // the negative device y.
  EXPECT_EQ(q.x, 300);
  EXPECT_EQ(q.y, -300);
  SetMapMode(printer.hdc, MM_ANISOTROPIC);  // keeps the low-English extents ...
  POINT r = {100, 100};
  LPtoDP(printer.hdc, &r, 1);
  EXPECT_EQ(r.y, -300);
  SetWindowExt(printer.hdc, 1, 1);  // ... until they are set
  SetViewportExt(printer.hdc, 1, 1);
  // With extents of 1:1 only the origin acts: 30 + 100 = 130 and 60 + 100 = 160, and DPtoLP must
  // undo exactly that.
  SetViewportOrg(printer.hdc, 100, 100);
  POINT s = {30, 60};
  LPtoDP(printer.hdc, &s, 1);
  EXPECT_EQ(s.x, 130);
  EXPECT_EQ(s.y, 160);
  DPtoLP(printer.hdc, &s, 1);
  EXPECT_EQ(s.x, 30);
  EXPECT_EQ(s.y, 60);
  // Extents mean nothing outside the scalable modes.
  SetMapMode(printer.hdc, MM_TEXT);
  SetWindowExt(printer.hdc, 5, 5);
  POINT t = {10, 10};
  LPtoDP(printer.hdc, &t, 1);
  // The viewport origin outlives the change of mode, giving 10 + 100, while the window extent of 5
  // has no effect.
  EXPECT_EQ(t.x, 110);
}

TEST_F(Graphics, ArialMeasuresAsArial) {
  ImageDC dc(100, 100, 300);
  // A negative height asks for an em of 81 units, leaving the cell to come out taller.
  HFONT f = CreateFont(-81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  HGDIOBJ old = SelectObject(dc.hdc, f);
  // A fresh DC holds the system font. The handle returned is kept so that it can be selected again
  // before the fonts are deleted.
  EXPECT_EQ(old, GetStockObject(SYSTEM_FONT));
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(dc.hdc, &tm));
  // Arial: ascent 1854, descent 434 per 2048 units of the em.
  EXPECT_NEAR(tm.tmAscent, 81 * 1854 / 2048.0, 1.0);
  // The expected values are about 73.3 for the ascent and 17.2 for the descent; the tolerance of 1
  // leaves room for rounding to whole units.
  EXPECT_NEAR(tm.tmDescent, 81 * 434 / 2048.0, 1.0);
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  // Internal leading is the part of the cell beyond the em, here roughly 90 - 81 = 9.
  EXPECT_NEAR(tm.tmInternalLeading, tm.tmHeight - 81, 1.0);
  // "Hello": advances 1479 + 1139 + 455 + 455 + 1139 units.
  DWORD ext = GetTextExtent(dc.hdc, "Hello", 5);
  // The width is in the low word and the height in the high word; 4667 font units at this size are
  // about 184.6.
  EXPECT_NEAR(LOWORD(ext), 81 * 4667 / 2048.0, 1.5);
  EXPECT_EQ(HIWORD(ext), tm.tmHeight);
  // A positive height is the cell height.
  HFONT cell = CreateFont(90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  SelectObject(dc.hdc, cell);
  GetTextMetrics(dc.hdc, &tm);
  EXPECT_NEAR(tm.tmHeight, 90, 1.0);
  // Puts the first font back so that neither created font is still selected when it is deleted.
  SelectObject(dc.hdc, old);
  EXPECT_TRUE(DeleteObject(f));
  EXPECT_TRUE(DeleteObject(cell));
  EXPECT_FALSE(DeleteObject(GetStockObject(SYSTEM_FONT)));
  EXPECT_FALSE(DeleteObject(nullptr));
}

TEST_F(Graphics, SystemFontScalesToWidthAndStockFontIsInPixels) {
  ImageDC dc(100, 100, 96);
  SetMapMode(dc.hdc, MM_ANISOTROPIC);
  SetWindowExt(dc.hdc, 3, 3);
  SetViewportExt(dc.hdc, 1, 1);
  // At three logical units to a pixel, 48 by 21 is 16 by 7 pixels, the same cell the stock font is
  // expected to have below.
  HFONT f = CreateFont(48, 21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "System");
  SelectObject(dc.hdc, f);
  TEXTMETRIC tm;
  GetTextMetrics(dc.hdc, &tm);
  EXPECT_NEAR(tm.tmHeight, 48, 1);
  EXPECT_NEAR(tm.tmAveCharWidth, 21, 1);
  // CreateFont was given weight 0, yet the System face must report itself as bold.
  EXPECT_GE(tm.tmWeight, FW_BOLD);
  // The stock system font is 16 pixels high whatever the mapping: 48 logical units here.
  SelectObject(dc.hdc, GetStockObject(SYSTEM_FONT));
  GetTextMetrics(dc.hdc, &tm);
  EXPECT_NEAR(tm.tmHeight, 48, 1);
  EXPECT_NEAR(tm.tmAveCharWidth, 21, 1);
  DeleteObject(f);
}

TEST_F(Graphics, DrawTextAlignsClipsAndReportsHeight) {
  ImageDC dc(400, 200, 96);
  HFONT f = CreateFont(-20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  SelectObject(dc.hdc, f);
  TEXTMETRIC tm;
  GetTextMetrics(dc.hdc, &tm);
  int w = LOWORD(GetTextExtent(dc.hdc, "WWW", 3));

  struct Case {
    UINT flags;
    int top;
    int expectLeft;
  };
  // The rectangle runs from 10 to 390, 380 wide. If w were 60, the text would start at 10, 170 and
  // 330.
  Case cases[] = {{DT_LEFT, 0, 10}, {DT_CENTER, 40, 10 + (380 - w) / 2}, {DT_RIGHT, 80, 390 - w}};
  for (auto& c : cases) {
    RECT rc{10, c.top, 390, c.top + 30};
    EXPECT_EQ(DrawText(dc.hdc, "WWW", -1, &rc, c.flags), tm.tmHeight);
    auto [lo, hi] = dc.InkColumns(c.top, c.top + 30);
    // Glyphs do not fill their advance width exactly and their edges are smoothed, so ink may miss
    // the computed edge by a few pixels.
    EXPECT_NEAR(lo, c.expectLeft, 3) << c.flags;
    EXPECT_NEAR(hi, c.expectLeft + w, 3) << c.flags;
  }
  // Two lines report twice the height; clipping keeps ink inside the rectangle.
  RECT two{10, 120, 60, 130};
  // The rectangle is only 10 rows high, yet the return value counts both full lines, including
  // what is clipped away. The CR LF pair makes one line break.
  EXPECT_EQ(DrawText(dc.hdc, "W\r\nWWWWWWWW", -1, &two, DT_LEFT), 2 * tm.tmHeight);
  auto [lo, hi] = dc.InkColumns(120, 200);
  EXPECT_GE(lo, 10);
  EXPECT_LT(hi, 60);
  auto below = dc.InkColumns(131, 200);
  // -1 means no dark pixel at all: the second line must not leak out below the rectangle.
  EXPECT_EQ(below.first, -1);
  RECT calc{0, 0, 0, 0};
  // DT_CALCRECT writes the measured size into the rectangle, which therefore may start out empty.
  DrawText(dc.hdc, "WWW", 3, &calc, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(calc.right, w);
  EXPECT_EQ(calc.bottom, tm.tmHeight);
  DeleteObject(f);
}

TEST_F(Graphics, TextColourReachesPixels) {
  ImageDC dc(100, 40, 96);
  SetTextColor(dc.hdc, RGB(255, 0, 0));
  HFONT f = CreateFont(-30, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  SelectObject(dc.hdc, f);
  TextOut(dc.hdc, 5, 5, "\xc9\xc9", 2);  // Windows-1252 E acute
  cairo_surface_flush(dc.surface);
  unsigned char* data = cairo_image_surface_get_data(dc.surface);
  int stride = cairo_image_surface_get_stride(dc.surface);
  int red = 0, other = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x) {
      auto px = *reinterpret_cast<uint32_t*>(data + y * stride + x * 4);
      int r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
      // Smoothed edges blend red with white, so 0xFF8080 keeps full red and falls in neither
      // count. A grey such as 0x808080 has lost red too and counts as other, which would show the
      // wrong text colour.
      if (r > 200 && g < 60 && b < 60) ++red;
      else if (r < 200 && g < 200) ++other;
    }
  EXPECT_GT(red, 50);
  EXPECT_EQ(other, 0);
  DeleteObject(f);
}

TEST_F(Graphics, WindowSizesReachProcedureAndKeysComeFromScript) {
  TempDir pngs;
  setenv("LEDGERLY_SCREEN_SIZE", "320x240", 1);
  setenv("LEDGERLY_SCREEN_PNG", pngs.path().c_str(), 1);
  ScriptedSession s({"key Escape", "key q"});
  HWND hwnd = MakeWindow();
  ASSERT_NE(hwnd, nullptr);
  // Maximizing gives the window the whole configured screen, and its procedure learns the size
  // through WM_SIZE.
  ShowWindow(hwnd, SW_SHOWMAXIMIZED);
  EXPECT_EQ(g_log.cx, 320);
  EXPECT_EQ(g_log.cy, 240);
  MoveWindow(hwnd, 0, 0, 300, 150, TRUE);
  EXPECT_EQ(g_log.cy, 150);
  RECT rc;
  GetClientRect(hwnd, &rc);
  EXPECT_EQ(rc.bottom, 150);

  HDC hdc = GetDC(hwnd);
  TextOut(hdc, 0, 0, "page one", -1);
  MSG msg;
  // Waiting for a key is what completes a page: this wait saves the text drawn above as page 1,
  // and the next wait, with nothing drawn in between, adds none.
  ASSERT_TRUE(GetMessage(&msg, hwnd, WM_KEYDOWN, WM_KEYDOWN));
  EXPECT_EQ(msg.wParam, VK_ESCAPE);
  ReleaseDC(hwnd, hdc);
  ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));  // nothing new drawn: no second page
  // WM_KEYDOWN carries the virtual key, which for letters is the capital. TranslateMessage then
  // queues a WM_CHAR with the lower-case character, read further down.
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>('Q'));
  EXPECT_TRUE(TranslateMessage(&msg));
  DispatchMessage(&msg);
  // One and not two, because the Escape message was read but never dispatched to TestProc.
  EXPECT_EQ(g_log.keys, 1);
  ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_CHAR);
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>('q'));

  EXPECT_EQ(platform::ScreenPagesShown(), 1);
  std::string png = pngs / "page-0001.png";
  ASSERT_TRUE(testutil::Exists(png));
  cairo_surface_t* img = cairo_image_surface_create_from_png(png.c_str());
  // The page has the client size after MoveWindow, not the 320x240 of the screen.
  EXPECT_EQ(cairo_image_surface_get_width(img), 300);
  EXPECT_EQ(cairo_image_surface_get_height(img), 150);
  cairo_surface_destroy(img);
  auto t = s.Transcript();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0], R"({"kind":"page","device":"screen","number":1,"file":")" + png + "\"}");

  // TestProc leaves WM_CLOSE to DefWindowProc, which destroys the window; WM_DESTROY then posts
  // the quit that ends the loop with 7.
  SendMessage(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
  ASSERT_FALSE(GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(Graphics, EraseRepaintsBackground) {
  setenv("LEDGERLY_SCREEN_SIZE", "100x50", 1);
  HWND hwnd = MakeWindow();
  ShowWindow(hwnd, SW_SHOWMAXIMIZED);
  HDC hdc = GetDC(hwnd);
  RECT all{0, 0, 100, 50};
  // Black first, so that a white pixel afterwards can only come from the erase.
  FillRect(hdc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // TRUE asks for the background to be erased, and UpdateWindow has that done now instead of at
  // the next message.
  InvalidateRect(hwnd, nullptr, TRUE);
  UpdateWindow(hwnd);
  ReleaseDC(hwnd, hdc);
  TempDir d;
  ASSERT_TRUE(platform::SaveWindowPng(hwnd, d / "w.png"));
  cairo_surface_t* img = cairo_image_surface_create_from_png((d / "w.png").c_str());
  auto px = *reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(img));
  // The mask drops the top byte, which holds no colour.
  EXPECT_EQ(px & 0xFFFFFF, 0xFFFFFFu);
  cairo_surface_destroy(img);
}

TEST_F(Graphics, MessageLoopStopsWhenScriptHasNoKey) {
  // In this style the child process runs the test afresh from the start, so it does not inherit
  // state left by the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ScriptedSession s({"msgbox ok"});
        HWND hwnd = MakeWindow();
        MSG msg;
        GetMessage(&msg, hwnd, WM_KEYDOWN, WM_KEYDOWN);
      },
      ::testing::ExitedWithCode(4), "key at report page end.*script line 1 is \"msgbox ok\"");
}

// The printer: the dialog's choice, escapes, the PDF read back.
BOOL g_abortAnswer = TRUE;
int g_abortCalls = 0;
// The printer asks this procedure whether to go on; FALSE abandons the job. The counter lets a
// test show that it was asked.
BOOL CALLBACK_Abort(HDC, int) {
  ++g_abortCalls;
  return g_abortAnswer;
}

// Returns null when the dialog yields no printer. Otherwise the caller owns the DC and must pass
// it to DeleteDC.
HDC OpenPrinter() {
  PRINTDLG pd{};
  // PrintDlg checks this size and fails on a wrong one, as the last printer test shows with 10.
  pd.lStructSize = PRINTDLG_SIZE_16;
  pd.Flags = PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION | PD_USEDEVMODECOPIES | PD_HIDEPRINTTOFILE;
  if (!PrintDlg(&pd)) return nullptr;
  return pd.hDC;
}

void PrintTwoPages(HDC hdc) {
  Escape(hdc, SETABORTPROC, 0, reinterpret_cast<LPCSTR>(CALLBACK_Abort), nullptr);
  Escape(hdc, STARTDOC, 6, "REPORT", nullptr);
  SetMapMode(hdc, MM_LOENGLISH);
  SetMapMode(hdc, MM_ANISOTROPIC);
  SetWindowExt(hdc, 1, 1);
  SetViewportExt(hdc, 1, 1);
  // Alpha's rectangle starts at 300, 600, so with this origin it lands at dot 400, 700. Beta,
  // drawn after the reset, stays at 300, 600.
  SetViewportOrg(hdc, 100, 100);
  HFONT f = CreateFont(-39, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  SelectObject(hdc, f);
  RECT rc{300, 600, 1500, 700};
  DrawText(hdc, "Alpha", -1, &rc, DT_LEFT);
  Escape(hdc, NEWFRAME, 0, nullptr, nullptr);
  // The driver reset the mapping: a page drawn without setting it again starts at the corner.
  RECT rc2{300, 600, 1500, 700};
  DrawText(hdc, "Beta", -1, &rc2, DT_LEFT);
  Escape(hdc, NEWFRAME, 0, nullptr, nullptr);
  Escape(hdc, ENDDOC, 0, nullptr, nullptr);
  DeleteObject(f);
}

TEST_F(Graphics, PrinterPagesGoIntoPdfAt300Dpi) {
  TempDir d;
  std::string pdf = d / "out.pdf";
  ScriptedSession s({"print " + pdf});
  g_abortAnswer = TRUE;
  g_abortCalls = 0;
  HDC hdc = OpenPrinter();
  ASSERT_NE(hdc, nullptr);
  EXPECT_TRUE(platform::IsPrinterDC(hdc));
  EXPECT_EQ(GetDeviceCaps(hdc, LOGPIXELSY), 300);
  // 3300 dots at 300 dpi is a page 11 inches high.
  EXPECT_EQ(GetDeviceCaps(hdc, VERTRES), 3300);
  PrintTwoPages(hdc);
  DeleteDC(hdc);
  EXPECT_GE(g_abortCalls, 2);
  auto words = testpdf::ReadWords(pdf);
  ASSERT_EQ(testpdf::PageCount(words), 2);
  const auto* alpha = testpdf::Find(words, "Alpha");
  const auto* beta = testpdf::Find(words, "Beta");
  ASSERT_TRUE(alpha && beta);
  EXPECT_EQ(alpha->page, 1);
  EXPECT_EQ(beta->page, 2);
  // Dots to points: (100 + 300) * 72 / 300 = 96.
  EXPECT_NEAR(alpha->xMin, 96.0, 1.5);
  // Beta lacks the origin of 100 dots: 300 * 72 / 300 = 72.
  EXPECT_NEAR(beta->xMin, 72.0, 1.5);
  EXPECT_NEAR(alpha->yMin, (100 + 600) * 72 / 300.0, 3.0);
  auto t = s.Transcript();
  // One record for each page, then one for the finished job naming its target.
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0], R"({"kind":"page","device":"printer","number":1})");
  EXPECT_EQ(t[2], R"({"kind":"print","target":")" + pdf + "\"}");
}

// One page of drawings whose backgrounds and clips decide what stays
// visible: opaque text over earlier ink, over bare paper and over a filled
// rectangle, coloured backgrounds, overflowing clipped and unclipped text.
void PrintOverlaps(HDC hdc) {
  Escape(hdc, STARTDOC, 6, "REPORT", nullptr);
  HFONT f = CreateFont(-60, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  SelectObject(hdc, f);
  SetBkMode(hdc, TRANSPARENT);
  // The row of W's runs far past the right edge at 400, which puts ink under the text written at
  // 420 below.
  RECT wide{200, 200, 400, 300};
  DrawText(hdc, "WWWWWWWWWW", -1, &wide, DT_LEFT | DT_NOCLIP);  // overflows, unclipped
  SetBkMode(hdc, OPAQUE);
  SetBkColor(hdc, RGB(255, 255, 255));
  TextOut(hdc, 420, 200, "erases", 6);                         // a white cell over the W's
  TextOut(hdc, 200, 500, "on paper", 8);                        // a white cell over nothing
  RECT grey{200, 700, 1200, 900};
  HBRUSH brush = CreateSolidBrush(RGB(128, 128, 128));
  FillRect(hdc, &grey, brush);
  TextOut(hdc, 300, 750, "on grey", 7);                         // a white cell over the grey
  SetBkColor(hdc, RGB(255, 255, 0));
  RECT narrow{200, 1000, 500, 1100};
  DrawText(hdc, "clipped yellow background", -1, &narrow, DT_LEFT);
  // Right-aligned text wider than its rectangle overflows to the left, so here the clip cuts the
  // beginning of the text and not its end.
  RECT right{200, 1200, 500, 1300};
  DrawText(hdc, "right aligned and clipped", -1, &right, DT_RIGHT);
  SetBkColor(hdc, RGB(0, 0, 255));
  SetTextColor(hdc, RGB(255, 255, 255));
  RECT box{200, 1400, 700, 1480};
  // ETO_OPAQUE fills the whole box with the background colour, not just the cells behind the
  // letters, and ETO_CLIPPED cuts the text to the same box.
  ExtTextOut(hdc, 220, 1400, ETO_OPAQUE | ETO_CLIPPED, &box, "white on blue, clipped", 22, nullptr);
  Escape(hdc, NEWFRAME, 0, nullptr, nullptr);
  Escape(hdc, ENDDOC, 0, nullptr, nullptr);
  DeleteObject(brush);
  DeleteObject(f);
}

// The printer's own PDF writer draws what cairo's PDF surface draws: the same
// words in the same places and, rendered, the same pixels.
TEST_F(Graphics, PrinterWriterDrawsAsCairoDoes) {
  TempDir d;
  std::string pdfs[2] = {d / "cairo.pdf", d / "ours.pdf"};
  for (int i = 0; i < 2; ++i) {
    // The first pass prints through cairo's PDF surface and the second through the printer's own
    // writer; everything else is the same.
    if (i == 0) setenv("LEDGERLY_PRINT_CAIRO", "1", 1);
    else unsetenv("LEDGERLY_PRINT_CAIRO");
    // Each pass has its own session, since one print line answers one dialog.
    ScriptedSession s({"print " + pdfs[i]});
    HDC hdc = OpenPrinter();
    ASSERT_NE(hdc, nullptr);
    PrintOverlaps(hdc);
    DeleteDC(hdc);
  }
  unsetenv("LEDGERLY_PRINT_CAIRO");
  auto a = testpdf::ReadWords(pdfs[0]), b = testpdf::ReadWords(pdfs[1]);
  ASSERT_FALSE(a.empty());
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].text, b[i].text);
    EXPECT_NEAR(a[i].xMin, b[i].xMin, 0.01) << a[i].text;
    EXPECT_NEAR(a[i].xMax, b[i].xMax, 0.01) << a[i].text;
    EXPECT_NEAR(a[i].yMin, b[i].yMin, 0.01) << a[i].text;
    EXPECT_NEAR(a[i].yMax, b[i].yMax, 0.01) << a[i].text;
  }
  int wa = 0, wb = 0;
  std::string pa = testpdf::GreyPage(pdfs[0], 1, 100, &wa), pb = testpdf::GreyPage(pdfs[1], 1, 100, &wb);
  ASSERT_FALSE(pa.empty());
  ASSERT_EQ(pa.size(), pb.size());
  int worst = 0;
  size_t at = 0;
  for (size_t i = 0; i < pa.size(); ++i) {
    // Plain char may be signed: without the casts 0xFF and 0x00 would differ by 1 instead of 255.
    int diff = std::abs(static_cast<unsigned char>(pa[i]) - static_cast<unsigned char>(pb[i]));
    if (diff > worst) worst = diff, at = i;
  }
  // The index is turned back into column and row by the width: with a width of 850, index 1705 is
  // pixel 5,2.
  EXPECT_LE(worst, 64) << "pixel " << at % wa << "," << at / wa;
}

TEST_F(Graphics, CancelledDialogAndAbandonedJobLeaveNothing) {
  {
    ScriptedSession s({"print cancel"});
    EXPECT_EQ(OpenPrinter(), nullptr);
    // Zero tells a cancelled dialog from a failed one, for which the code is not zero.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
  }
  TempDir d;
  std::string pdf = d / "keep.pdf";
  // The target exists beforehand, so the test can show that an abandoned job does not touch it.
  testutil::WriteFile(pdf, "earlier report");
  ScriptedSession s({"print " + pdf});
  g_abortAnswer = FALSE;  // the user cancelled in the status dialog
  HDC hdc = OpenPrinter();
  ASSERT_NE(hdc, nullptr);
  PrintTwoPages(hdc);
  EXPECT_EQ(Escape(hdc, NEWFRAME, 0, nullptr, nullptr), SP_APPABORT);
  RECT rc{0, 0, 100, 100};
  // Drawing on the abandoned job reports a height of 0.
  EXPECT_EQ(DrawText(hdc, "late", -1, &rc, 0), 0);
  DeleteDC(hdc);
  // SetUp does not reset this flag, so it is put back here for whatever prints later.
  g_abortAnswer = TRUE;
  EXPECT_EQ(testutil::ReadFile(pdf), "earlier report");
  // No temporary file is left beside it.
  int entries = 0;
  // Skips the entries "." and ".." but counts longer names that begin with a dot, so a hidden
  // temporary file would be noticed. Only keep.pdf may remain.
  if (DIR* dir = opendir(d.path().c_str())) {
    while (dirent* e = readdir(dir)) entries += e->d_name[0] != '.' || std::string(e->d_name).size() > 2;
    closedir(dir);
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(Graphics, PrinterChoiceFromEnvironmentAndWrongSize) {
  TempDir d;
  std::string pdf = d / "env.pdf";
  setenv("LEDGERLY_PRINTER", pdf.c_str(), 1);
  // The script is empty, so the printer can only come from the environment variable.
  ScriptedSession s({});
  HDC hdc = OpenPrinter();
  ASSERT_NE(hdc, nullptr);
  Escape(hdc, STARTDOC, 6, "REPORT", nullptr);
  TextOut(hdc, 300, 300, "Env", 3);
  // No NEWFRAME came before this, so ENDDOC itself must put the unfinished page into the file.
  EXPECT_GT(Escape(hdc, ENDDOC, 0, nullptr, nullptr), 0);
  DeleteDC(hdc);
  EXPECT_NE(testpdf::Find(testpdf::ReadWords(pdf), "Env"), nullptr);
  PRINTDLG bad{};
  bad.lStructSize = 10;
  EXPECT_FALSE(PrintDlg(&bad));
  EXPECT_NE(CommDlgExtendedError(), 0u);
}

BOOL StatusProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND) {
    // For a button, wParam carries the control's id, here 101. The procedure destroys its own
    // dialog, as a modeless dialog has no modal loop to end.
    g_log.lastKey = wParam;
    DestroyWindow(hDlg);
    return TRUE;
  }
  return FALSE;
}

TEST_F(Graphics, ModelessDialogTakesScriptedClickWhilePeeking) {
  ScriptedSession s({"dialog STATUSBOX click 101"});
  HWND owner = MakeWindow();
  static const ModelessControl controls[] = {{"STATIC", "working", 5, 4, 4, 80, 8, SS_CENTER},
                                             {"BUTTON", "Cancel", 101, 40, 20, 32, 14, BS_DEFPUSHBUTTON}};
  ModelessTemplate t{"STATUSBOX", "REPORT", 10, 10, 140, 50, controls, 2};
  HWND dlg = platform::CreateModelessDialog(t, owner, StatusProc, 0);
  ASSERT_NE(dlg, nullptr);
  MSG msg;
  int handled = 0;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // The click destroys the dialog while the queue is still being drained, so the handle is
    // tested before each use.
    if (IsWindow(dlg) && IsDialogMessage(dlg, &msg)) ++handled;
  }
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(g_log.lastKey, 101u);
  EXPECT_FALSE(IsWindow(dlg));
  EXPECT_EQ(s.NextUnused(), "");
  auto tr = s.Transcript();
  ASSERT_EQ(tr.size(), 1u);
  // The record lists the static text under its id 5 and leaves out the button.
  EXPECT_EQ(tr[0], R"({"kind":"dialog","name":"STATUSBOX","caption":"REPORT","controls":{"5":"working"},"result":0})");
}

}  // namespace
