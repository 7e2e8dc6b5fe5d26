// Timers polled by the message loop, bitmap resources, memory device
// contexts, blits, clipped text and child-window drawing.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/gdi.h"
#include "platform/gdiext.h"
#include "platform/msgloop.h"
#include "platform/print.h"
#include "platform/resources.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "report/pdfwords.h"
#include "testutil.h"

namespace {

// Exercises timers, bitmaps and drawing through the Windows calls and checks the messages posted,
// the pixels of a saved window and the printed page turned to grey. Time moves by
// AdvanceTimerClock instead of waiting, and due timers show up when PeekMessage is called. Bitmaps
// are built in memory as BMP files, registered under a module, loaded by name and selected into a
// memory context to be blitted. Windows are shared by the whole process, so the fixture resets
// them after each test.
LRESULT Plain(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

HWND MakeWindow(int cx = 200, int cy = 100) {
  WNDCLASS wc{};
  wc.lpfnWndProc = Plain;
  wc.lpszClassName = "TimerTestWindow";
  RegisterClass(&wc);
  return CreateWindow("TimerTestWindow", "", WS_OVERLAPPED, 0, 0, cx, cy, nullptr, nullptr, nullptr, nullptr);
}

// A 4-bit BMP (with file header) of w x h whose pixel (x, y) has palette index f(x, y).
template <typename F>
std::vector<BYTE> Bmp4(int w, int h, F f) {
  // Appends the low byte first, as BMP headers want it: 118 becomes 0x76, 0, 0, 0.
  auto put32 = [](std::vector<BYTE>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<BYTE>(x >> (8 * i)));
  };
  // Rows are padded to a multiple of 4 bytes: 5 pixels take 20 bits, (20 + 31) / 32 is 1, so the
  // stride is 4.
  std::uint32_t stride = ((w * 4 + 31) / 32) * 4;
  std::vector<BYTE> v = {'B', 'M'};
  // File size: 14 bytes of file header, 40 of info header, 64 of palette (16 entries of 4) and the
  // rows. A 5 x 3 bitmap has 118 + 12 = 130.
  put32(v, 14 + 40 + 64 + stride * h);
  put32(v, 0);
  put32(v, 14 + 40 + 64);
  put32(v, 40);
  put32(v, w);
  put32(v, h);
  // One plane and 4 bits a pixel, each a 16-bit number.
  v.push_back(1), v.push_back(0), v.push_back(4), v.push_back(0);
  // The last six header fields: compression, image size, two resolutions, colours used and colours
  // important. Only the last two are set; an image size of 0 is allowed when nothing is
  // compressed.
  for (int i = 0; i < 6; ++i) put32(v, i == 4 || i == 5 ? 16 : 0);
  for (int i = 0; i < 16; ++i) {  // index i: red 16 * i, green 0, blue 255 - 16 * i
    // Palette entries are stored blue, green, red, then a spare byte.
    v.push_back(static_cast<BYTE>(255 - 16 * i));
    v.push_back(0);
    v.push_back(static_cast<BYTE>(16 * i));
    v.push_back(0);
  }
  // A positive height means the bottom row is stored first.
  for (int y = h - 1; y >= 0; --y) {
    std::vector<BYTE> row(stride, 0);
    // Two pixels share a byte, the left one in the high half. The index from f must stay below 16
    // or it would spill into its neighbour.
    for (int x = 0; x < w; ++x) row[x / 2] |= static_cast<BYTE>(x % 2 ? f(x, y) : f(x, y) << 4);
    v.insert(v.end(), row.begin(), row.end());
  }
  return v;
}

// Saves the whole window to a PNG and reads one pixel back, so x and y count from the window's
// corner even for a child's drawing. They must lie inside the picture, as nothing checks them.
COLORREF Pixel(HWND hwnd, int x, int y) {
  testutil::TempDir dir;
  std::string png = dir / "w.png";
  EXPECT_TRUE(platform::SaveWindowPng(hwnd, png));
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  cairo_surface_flush(s);
  // The stride is in bytes, so the row is found on the byte pointer before it is read as 32-bit
  // pixels.
  auto* row = cairo_image_surface_get_data(s) + cairo_image_surface_get_stride(s) * y;
  std::uint32_t px = reinterpret_cast<std::uint32_t*>(row)[x];
  cairo_surface_destroy(s);
  // Cairo keeps red in bits 16 to 23, while a COLORREF has it in the low byte.
  return RGB(static_cast<BYTE>(px >> 16), static_cast<BYTE>(px >> 8), static_cast<BYTE>(px));
}

class TimerBitmapTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::ResetWindows(); }
};

TEST_F(TimerBitmapTest, TimerPostsOneMessagePerPeriodUntilKilled) {
  HWND w = MakeWindow();
  ASSERT_EQ(SetTimer(w, 7, 200, nullptr), 7u);
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));  // not due yet
  platform::AdvanceTimerClock(200);
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(m.hwnd, w);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));  // the next period started
  // 25 periods of 200 ms pass at once, but missed periods are not made up.
  platform::AdvanceTimerClock(5000);                        // far behind: still one message
  EXPECT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(KillTimer(w, 7));
  EXPECT_FALSE(KillTimer(w, 7));
  platform::AdvanceTimerClock(1000);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(TimerBitmapTest, TimerRulesAndWindowDestruction) {
  HWND w = MakeWindow();
  EXPECT_EQ(SetTimer(w, 0, 100, nullptr), 0u);        // a window's timer needs an id
  EXPECT_EQ(SetTimer(nullptr, 0, 100, nullptr), 0u);  // no window, no procedure
  // A lambda used as a plain timer procedure cannot capture, so the counter is static; it is
  // cleared because it would keep its value if the test were repeated in one process.
  static int calls = 0;
  calls = 0;
  UINT id = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT, DWORD) { ++calls; });
  ASSERT_NE(id, 0u);
  SetTimer(w, 1, 100, nullptr);
  SetTimer(w, 1, 300, nullptr);  // restarts the same timer
  int before = platform::ActiveTimerCount();
  // The 50 ms timer is two periods behind, yet its procedure has run just once by the time
  // PeekMessage returns. It posts no message of its own.
  platform::AdvanceTimerClock(100);
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));  // the window's timer now runs 300 ms
  EXPECT_EQ(calls, 1);
  DestroyWindow(w);
  // The clock is now past the 300 ms of the window's timer, so a timer that outlived its window
  // would post here.
  platform::AdvanceTimerClock(300);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(platform::ActiveTimerCount(), before - 1);  // dropped with its window
  EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST_F(TimerBitmapTest, BitmapResourcesDecodeAndRefuseDamagedData) {
  HINSTANCE mod = platform::CreateModuleInstance("bitmaptest");
  // Neighbours differ by 1 across and 3 down, so swapped half-bytes or flipped rows would change
  // colours. Pixel (4, 2) has index 10, which is RGB(160, 0, 95).
  auto bytes = Bmp4(5, 3, [](int x, int y) { return (x + 3 * y) % 16; });
  ASSERT_TRUE(platform::RegisterBitmapResource(mod, "Stripes", bytes.data(), bytes.size()));
  HBITMAP hbm = LoadBitmap(mod, "STRIPES");  // names are case-blind
  ASSERT_NE(hbm, nullptr);
  BITMAP bm{};
  ASSERT_EQ(GetObject(hbm, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 5);
  EXPECT_EQ(bm.bmHeight, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      int i = (x + 3 * y) % 16;
      EXPECT_EQ(platform::GetBitmapPixel(hbm, x, y), RGB(static_cast<BYTE>(16 * i), 0, static_cast<BYTE>(255 - 16 * i)));
    }
  // Columns run from 0 to 4; a point outside the bitmap gives this value instead of a colour.
  EXPECT_EQ(platform::GetBitmapPixel(hbm, 5, 0), 0xFFFFFFFFu);
  EXPECT_TRUE(DeleteObject(hbm));
  EXPECT_FALSE(DeleteObject(hbm));
  EXPECT_EQ(LoadBitmap(mod, "NONE"), nullptr);

  // Damaged: cut rows, a wrong header size, a compressed bitmap, 16 bits a pixel.
  std::vector<std::vector<BYTE>> bad = {std::vector<BYTE>(bytes.begin(), bytes.end() - 4),
                                        std::vector<BYTE>(bytes.begin(), bytes.begin() + 30), bytes, bytes, bytes};
  // The info header starts at byte 14, so its own offsets are added to that: 0 is its size, 16 the
  // compression and 14 the bits a pixel.
  bad[2][14] = 12;
  bad[3][14 + 16] = 2;
  bad[4][14 + 14] = 16;
  for (const auto& b : bad) EXPECT_FALSE(platform::RegisterBitmapResource(mod, "Bad", b.data(), b.size()));
  EXPECT_FALSE(platform::HasBitmapResource(mod, "Bad"));
}

TEST_F(TimerBitmapTest, StretchBltAndClippedTextOnAChildWindow) {
  HINSTANCE mod = platform::CreateModuleInstance("bitmaptest");
  // Left half index 0 (blue), right half index 15 (red-ish).
  auto bytes = Bmp4(4, 2, [](int x, int) { return x < 2 ? 0 : 15; });
  ASSERT_TRUE(platform::RegisterBitmapResource(mod, "Halves", bytes.data(), bytes.size()));
  HWND top = MakeWindow(200, 100);
  HWND child = CreateWindow("STATIC", "", WS_CHILD | WS_VISIBLE, 50, 20, 40, 30, top, nullptr, nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  HDC hdc = GetDC(child);
  HBITMAP hbm = LoadBitmap(mod, "Halves");
  HDC mem = CreateCompatibleDC(hdc);
  // The bitmap held before is kept so that it can be put back: a bitmap should not be deleted
  // while it is selected into a context.
  HGDIOBJ old = SelectObject(mem, hbm);
  ASSERT_NE(old, nullptr);
  // Each source column becomes 10 pixels wide, so blue covers x 0 to 19 of the child and the other
  // colour 20 to 39.
  EXPECT_TRUE(StretchBlt(hdc, 0, 0, 40, 30, mem, 0, 0, 4, 2, SRCCOPY));
  EXPECT_FALSE(StretchBlt(hdc, 0, 0, 40, 30, mem, 0, 0, 4, 2, 0x00EE0086));  // only copies
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(hbm);
  // The child's origin is its place in the window; nothing lands outside it.
  EXPECT_EQ(Pixel(top, 55, 25), RGB(0, 0, 255));
  // Window point (85, 45) is (35, 25) in the child, in the right half; index 15 gives red 240 and
  // blue 15.
  EXPECT_EQ(Pixel(top, 85, 45), RGB(240, 0, 15));
  EXPECT_EQ(Pixel(top, 5, 5), RGB(255, 255, 255));
  EXPECT_EQ(Pixel(top, 95, 25), RGB(255, 255, 255));

  // Opaque clipped text fills exactly its rectangle with the background colour.
  SetBkColor(hdc, RGB(0, 255, 0));
  SetTextColor(hdc, RGB(0, 0, 0));
  RECT r{0, 0, 10, 30};
  EXPECT_TRUE(ExtTextOut(hdc, 0, 0, ETO_OPAQUE | ETO_CLIPPED, &r, "WWWWWWWW", -1, nullptr));
  EXPECT_EQ(Pixel(top, 58, 48), RGB(0, 255, 0));
  // This is x 11 in the child. The rectangle ends before x 10, and the blue of the earlier blit
  // reaches to 19.
  EXPECT_EQ(Pixel(top, 61, 48), RGB(0, 0, 255));  // right of the rectangle: untouched
  ReleaseDC(child, hdc);
}

}  // namespace

namespace {

// A bitmap blitted onto the printer, through cairo and through the printer's own writer.
std::string PrintBlit(const std::string& pdf, bool cairo, HBITMAP hbm) {
  if (cairo) setenv("LEDGERLY_PRINT_CAIRO", "1", 1);
  else unsetenv("LEDGERLY_PRINT_CAIRO");
  // PrintDlg takes its printer from the environment here, so both variables are set before it and
  // removed straight after, even when it fails, to keep them from later tests.
  setenv("LEDGERLY_PRINTER", pdf.c_str(), 1);
  PRINTDLG pd{};
  pd.lStructSize = PRINTDLG_SIZE_16;
  pd.Flags = PD_RETURNDC;
  bool ok = PrintDlg(&pd) && pd.hDC;
  unsetenv("LEDGERLY_PRINTER");
  unsetenv("LEDGERLY_PRINT_CAIRO");
  if (!ok) return "";
  HDC hdc = pd.hDC;
  Escape(hdc, STARTDOC, 6, "REPORT", nullptr);
  HDC mem = CreateCompatibleDC(hdc);
  HGDIOBJ old = SelectObject(mem, hbm);
  EXPECT_TRUE(StretchBlt(hdc, 300, 300, 600, 300, mem, 0, 0, 4, 2, SRCCOPY));
  // Source columns 1 and 2 are one of each colour, so a writer that ignored the source offset
  // would print a different picture.
  EXPECT_TRUE(StretchBlt(hdc, 300, 900, 300, 300, mem, 1, 0, 2, 2, SRCCOPY));  // the middle two columns
  SelectObject(mem, old);
  DeleteDC(mem);
  Escape(hdc, NEWFRAME, 0, nullptr, nullptr);
  Escape(hdc, ENDDOC, 0, nullptr, nullptr);
  // The document is ended and the context deleted before the PDF is read back.
  DeleteDC(hdc);
  int width = 0;
  return testpdf::GreyPage(pdf, 1, 100, &width);
}

}  // namespace

TEST_F(TimerBitmapTest, BlitsReachThePrinterAsOnCairo) {
  HINSTANCE mod = platform::CreateModuleInstance("bitmaptest");
  auto bytes = Bmp4(4, 2, [](int x, int) { return x < 2 ? 0 : 15; });
  ASSERT_TRUE(platform::RegisterBitmapResource(mod, "Halves", bytes.data(), bytes.size()));
  HBITMAP hbm = LoadBitmap(mod, "Halves");
  testutil::TempDir dir;
  std::string a = PrintBlit(dir / "cairo.pdf", true, hbm), b = PrintBlit(dir / "ours.pdf", false, hbm);
  DeleteObject(hbm);
  ASSERT_FALSE(a.empty());
  // The loop below indexes both pages by the size of the first.
  ASSERT_EQ(a.size(), b.size());
  int worst = 0;
  size_t dark = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    worst = std::max(worst, std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i])));
    dark += static_cast<unsigned char>(b[i]) < 200;
  }
  EXPECT_LE(worst, 64);
  // Two blank pages would agree perfectly, so enough dark points are required too. The blits cover
  // 20,000 and 10,000 points; the smaller one alone cannot pass.
  EXPECT_GT(dark, 10000u);  // 2 by 1 inches and 1 by 1 inch of colour at 100 dots per inch
}
