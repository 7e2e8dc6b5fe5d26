// Windows and window classes over an off-screen surface per top-level window.
#include "window.h"

#include <cairo.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "ansi.h"
#include "desktop.h"
#include "gdi.h"
#include "msgloop.h"
#include "ui.h"
#include "windowimpl.h"

namespace {

// Keeps every window and registered class in one process-wide table and turns the window calls
// into messages for each window's procedure. CreateWindow copies what it needs from the class
// record, enters the window in the table and then sends WM_CREATE and WM_SIZE; DestroyWindow
// undoes this in reverse. Public calls check a handle against the table before using it.
// Invalidation only sets flags on the window; PaintOnePending, UpdateWindow or BeginPaint later
// turn those into erase and paint messages. Text noted while painting gathers on the top-level
// window until ShowWaitingWindow reports it as a numbered page.
struct ClassRecord {
  WNDCLASS wc;
  std::string name;
};

// Both windows and live must hold the same handles: the vector gives creation order, the set a
// quick membership test. CreateWindow adds to both and DestroyWindow removes from both. The focus
// entry is cleared when its window goes.
struct WindowTable {
  std::map<std::string, ClassRecord> classes;  // key: upper-case name
  std::vector<HWND> windows;                   // live, in creation order
  std::set<HWND> live;
  HWND focus = nullptr;
  int pagesShown = 0;
};

// Built on first use, so a call made during static initialisation of another source file still
// finds a constructed table.
WindowTable& Table() {
  static WindowTable t;
  return t;
}

// A null name becomes the empty string. The cast to unsigned char is needed because toupper is
// undefined for negative char values, which Windows-1252 letters above 127 can be.
std::string Upper(const char* s) {
  std::string r = s ? s : "";
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

LRESULT StaticProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, uMsg, wParam, lParam);
}

// Registered classes are searched first, so a program that registers its own "EDIT" or "BUTTON"
// replaces the built-in one. The returned pointer leads into the table or the static array; a
// pointer to a registered class dies when that class is unregistered.
const ClassRecord* FindClass(const char* name) {
  auto& t = Table();
  auto it = t.classes.find(Upper(name));
  if (it != t.classes.end()) return &it->second;
  static ClassRecord builtins[3];
  static bool made = false;
  if (!made) {
    for (int i = 0; i < 3; ++i) {
      std::memset(&builtins[i].wc, 0, sizeof(WNDCLASS));
      builtins[i].wc.lpfnWndProc = StaticProc;
    }
    builtins[0].name = "STATIC";
    builtins[1].name = "BUTTON";
    builtins[2].name = "EDIT";
    made = true;
  }
  std::string u = Upper(name);
  if (u == "STATIC") return &builtins[0];
  if (u == "BUTTON") return &builtins[1];
  if (u == "EDIT") return &builtins[2];
  return nullptr;
}

// Replaces the surface with one of the current size, painted white, and copies the old picture to
// the top left corner. Growing therefore leaves white at the right and bottom, and shrinking
// crops. A width or height of 0 still gets one pixel.
void MakeSurface(HWND__* w) {
  cairo_surface_t* old = w->surface;
  int cx = std::max(w->cx, 1), cy = std::max(w->cy, 1);
  w->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cx, cy);
  cairo_t* cr = cairo_create(w->surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  if (old) {
    cairo_set_source_surface(cr, old, 0, 0);
    cairo_paint(cr);
  }
  cairo_destroy(cr);
  if (old) {
    // Device contexts must move to the new surface before the old one is released, or they would
    // go on referring to the old one.
    platform::detail::RebindWindowDCs(w);
    cairo_surface_destroy(old);
  }
}

// Stores the new size, renews the surface of a top-level window and only then sends WM_SIZE, so
// the procedure can already draw at the new size. Negative sizes become 0.
void Resize(HWND__* w, int cx, int cy) {
  if (cx == w->cx && cy == w->cy && w->surface) return;
  w->cx = std::max(cx, 0);
  w->cy = std::max(cy, 0);
  if (!(w->style & WS_CHILD)) MakeSurface(w);
  if (w->classStyle & (CS_HREDRAW | CS_VREDRAW)) InvalidateRect(w, nullptr, TRUE);
  // Width goes in the low word and height in the high word: 800 by 600 gives 600 * 65536 + 800 =
  // 39322400.
  SendMessage(w, WM_SIZE, 0, static_cast<LPARAM>(MAKELONG(static_cast<WORD>(w->cx), static_cast<WORD>(w->cy))));
}


}  // namespace

namespace platform::detail {

// Looks the handle up by its address without reading through it, so a handle whose window has been
// deleted can be asked about. Returns null for such a handle and for null.
HWND__* Live(HWND hwnd) { return (hwnd && Table().live.count(hwnd)) ? hwnd : nullptr; }

// Climbs from child to parent until it meets a window without WS_CHILD. An owned dialog is its own
// top level, because ownership alone does not make it a child. The result is null if the handle or
// a parent on the way is no longer live.
HWND TopLevel(HWND hwnd) {
  HWND__* w = Live(hwnd);
  while (w && (w->style & WS_CHILD) && w->parent) w = Live(w->parent);
  return w;
}

std::vector<HWND> AllWindows() { return Table().windows; }

// Paints at most one window per call, the earliest created that is visible and marked. It returns
// straight after the paint because the window procedure may create or destroy windows, which
// changes the vector being walked.
bool PaintOnePending() {
  for (HWND h : Table().windows) {
    if (h->needsPaint && h->visible) {
      if (h->needsErase) {
        // Cleared before the messages go out, so that a BeginPaint inside WM_PAINT does not erase
        // a second time.
        h->needsErase = false;
        HDC hdc = GetDC(h);
        SendMessage(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
        PageCleared(h);
        ReleaseDC(h, hdc);
      }
      SendMessage(h, WM_PAINT, 0, 0);
      h->needsPaint = false;  // a procedure that does not validate is not asked again
      return true;
    }
  }
  return false;
}

// Called after the erase message has been handled, so whatever the erase itself drew does not
// count as page content and text from the previous picture is dropped.
void PageCleared(HWND__* w) {
  w->drawnSinceShown = false;
  w->pageText.clear();
}

namespace {

// The page's texts as lines of text: texts whose tops lie within half a line
// of each other make one row; a row's texts stand in reading order, each at
// the column of its position (7 pixels, the system font's average width, a
// column) and at least one space after the text before it.
std::string PageAsText(const HWND__& w) {
  std::vector<HWND__::PageText> texts = w.pageText;
  std::stable_sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.y < b.y; });
  std::vector<std::vector<HWND__::PageText>> rows;
  for (const auto& t : texts) {
    if (!rows.empty()) {
      const auto& first = rows.back().front();
      // The comparison is with the row's first text, not its latest, so a slowly sinking series of
      // texts cannot stretch one row without limit. With a first text of height 16 at y 100, a
      // text at 107 joins the row and one at 108 starts a new one. Heights below 2 count as 2.
      if (t.y - first.y < std::max(first.height, 2.0) / 2) {
        rows.back().push_back(t);
        continue;
      }
    }
    rows.push_back({t});
  }
  std::string out;
  for (auto& row : rows) {
    std::stable_sort(row.begin(), row.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
    std::string line;
    for (const auto& t : row) {
      // Adding 0.5 before the cut rounds to the nearest column: x = 74 gives 11.07 and so column
      // 11. Positions left of the window count as column 0. If the line is already longer than the
      // column, the text simply follows after one space.
      std::size_t column = static_cast<std::size_t>(std::max(0.0, t.x / 7.0 + 0.5));
      if (!line.empty() && line.back() != ' ') line += ' ';
      if (line.size() < column) line.append(column - line.size(), ' ');
      line += t.text;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

}  // namespace

// Reports the window's picture once: clearing drawnSinceShown means a second wait without new
// drawing adds no page. The number is taken before the picture is saved, so a page counts even if
// its file cannot be written.
void ShowWaitingWindow(HWND hwnd) {
  HWND__* w = Live(TopLevel(hwnd));
  if (!w || !w->drawnSinceShown || !w->surface) return;
  w->drawnSinceShown = false;
  int number = ++Table().pagesShown;
  ui::TranscriptRecord rec("page");
  rec.Add("device", "screen").Add("number", number);
  std::string png, lost;
  // Without a directory no picture is saved, but the transcript record and the terminal text are
  // still produced. Page 7 is saved as page-0007.png.
  if (const char* dir = std::getenv("LEDGERLY_SCREEN_PNG"); dir && *dir) {
    char name[32];
    std::snprintf(name, sizeof name, "page-%04d.png", number);
    std::string path = std::string(dir) + "/" + name;
    if (platform::SaveWindowPng(w, path)) {
      rec.Add("file", path);
      png = path;
    } else {
      lost = path;
    }
  }
  rec.Write();
  if (ui::CurrentBackend() == ui::Backend::Terminal) {
    // The page's text on standard output, the note on the picture for the person.
    std::string text = "-- screen page " + std::to_string(number) + " --\n" + PageAsText(*w);
    std::fputs(platform::Cp1252ToUtf8(text).c_str(), stdout);
    // Flushed at once so the page is out before the notes on standard error and whatever wait
    // follows.
    std::fflush(stdout);
    if (!png.empty()) ui::TerminalPrint("Screen page " + std::to_string(number) + " is saved as " + png + "\n");
    if (!lost.empty()) ui::TerminalPrint("Screen page " + std::to_string(number) + " cannot be saved as " + lost + "\n");
  }
}

// Texts drawn in a child are stored with its top-level window, since that is where
// ShowWaitingWindow reads them. The position is stored as given, with no offset added here.
void NoteWindowText(HWND hwnd, double x, double y, double height, const std::string& cp1252) {
  HWND__* w = Live(TopLevel(hwnd));
  if (!w || cp1252.empty()) return;
  w->pageText.push_back({x, y, height, cp1252});
}

// Compares names without regard to case and passes over dialogs already being destroyed. If
// several open dialogs share a name, the earliest created one is returned.
HWND FindOpenDialog(const std::string& name) {
  for (HWND h : Table().windows)
    if (h->isDialog && !h->destroying && strcasecmp(h->dialogName.c_str(), name.c_str()) == 0) return h;
  return nullptr;
}

}  // namespace platform::detail

// Returns 0 if the name or procedure is missing or the name is taken in any mix of case. The first
// class registered in an empty table gets 0xC001.
ATOM RegisterClass(const WNDCLASS* lpWndClass) {
  if (!lpWndClass || !lpWndClass->lpszClassName || !*lpWndClass->lpszClassName || !lpWndClass->lpfnWndProc)
    return 0;
  auto& t = Table();
  std::string key = Upper(lpWndClass->lpszClassName);
  if (t.classes.count(key)) return 0;  // already registered
  ClassRecord rec{*lpWndClass, lpWndClass->lpszClassName};
  // The name is kept as a string of its own, and the caller's pointers are dropped because their
  // text may not outlive this call.
  rec.wc.lpszClassName = nullptr;
  rec.wc.lpszMenuName = nullptr;
  t.classes[key] = rec;
  return static_cast<ATOM>(0xC000 + t.classes.size());
}

BOOL UnregisterClass(LPCSTR lpszClassName, HINSTANCE) {
  return Table().classes.erase(Upper(lpszClassName)) ? TRUE : FALSE;
}

// Returns null for an unknown class, for a child without a live parent, or when the procedure
// refuses WM_CREATE or destroys the window while handling it. Procedure, style and background are
// copied from the class, so later unregistering does not touch the window.
HWND CreateWindow(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, int x, int y, int nWidth,
                  int nHeight, HWND hwndParent, HMENU hMenu, HINSTANCE, void* lpvParam) {
  const ClassRecord* cls = FindClass(lpszClassName);
  if (!cls) return nullptr;
  if ((dwStyle & WS_CHILD) && !platform::detail::Live(hwndParent)) return nullptr;
  auto* w = new HWND__;
  w->className = cls->name;
  w->proc = cls->wc.lpfnWndProc;
  w->classStyle = cls->wc.style;
  w->background = cls->wc.hbrBackground;
  w->text = lpszWindowName ? lpszWindowName : "";
  w->style = dwStyle;
  w->parent = hwndParent;
  w->enabled = !(dwStyle & WS_DISABLED);
  if (dwStyle & WS_CHILD) w->id = static_cast<int>(reinterpret_cast<std::intptr_t>(hMenu));
  int sx, sy;
  platform::ScreenSize(&sx, &sy);
  w->x = x == CW_USEDEFAULT ? 0 : x;
  w->y = y == CW_USEDEFAULT ? 0 : y;
  w->cx = nWidth == CW_USEDEFAULT ? sx : std::max(nWidth, 0);
  // The width alone decides whether the default size is used: with CW_USEDEFAULT as width, the
  // height argument is ignored.
  w->cy = nWidth == CW_USEDEFAULT ? sy : std::max(nHeight, 0);
  auto& t = Table();
  // The window must be in the table before WM_CREATE is sent, because calls the procedure makes
  // with its handle are refused for windows that are not live.
  t.windows.push_back(w);
  t.live.insert(w);
  if (auto* p = platform::detail::Live(hwndParent); p && (dwStyle & WS_CHILD)) p->children.push_back(w);
  if (!(dwStyle & WS_CHILD)) MakeSurface(w);
  if (SendMessage(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(lpvParam)) == -1) {
    DestroyWindow(w);
    return nullptr;
  }
  if (!platform::detail::Live(w)) return nullptr;
  SendMessage(w, WM_SIZE, 0, static_cast<LPARAM>(MAKELONG(static_cast<WORD>(w->cx), static_cast<WORD>(w->cy))));
  if (dwStyle & WS_VISIBLE) {
    w->visible = true;
    InvalidateRect(w, nullptr, TRUE);
    if (!(dwStyle & WS_CHILD)) t.focus = w;
  }
  return w;
}

// Runs in a fixed order: owned top-level windows, WM_DESTROY, children, then the table entries and
// the surface. The handle stays live during WM_DESTROY, so the procedure can still use the window
// and its children. The destroying mark makes a nested call for the same window return FALSE.
BOOL DestroyWindow(HWND hwnd) {
  HWND__* w = platform::detail::Live(hwnd);
  if (!w || w->destroying) return FALSE;
  w->destroying = true;
  if (w->isDialog) platform::detail::RecordDialogEnd(w);
  // Owned top-level windows (dialogs) go with their owner.
  for (HWND h : platform::detail::AllWindows())
    if (h != w && !(h->style & WS_CHILD) && h->parent == w) DestroyWindow(h);
  SendMessage(w, WM_DESTROY, 0, 0);
  // A copy is walked because each child removes itself from the parent's list as it goes.
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) DestroyWindow(c);
  if (auto* p = platform::detail::Live(w->parent)) {
    auto& pc = p->children;
    pc.erase(std::remove(pc.begin(), pc.end(), w), pc.end());
  }
  auto& t = Table();
  t.live.erase(w);
  t.windows.erase(std::remove(t.windows.begin(), t.windows.end(), w), t.windows.end());
  if (t.focus == w) t.focus = nullptr;
  platform::desktop::WindowGone(w);
  // Device contexts must let go of the surface before it is destroyed.
  platform::detail::DetachWindowDCs(w);
  if (w->surface) cairo_surface_destroy(w->surface);
  delete w;
  return TRUE;
}

BOOL IsWindow(HWND hwnd) { return platform::detail::Live(hwnd) ? TRUE : FALSE; }

// Returns whether the window was visible before, not whether the call succeeded. Commands other
// than SW_HIDE make the window visible and mark it for a full repaint; only top-level windows take
// the focus.
BOOL ShowWindow(HWND hwnd, int nCmdShow) {
  HWND__* w = platform::detail::Live(hwnd);
  if (!w) return FALSE;
  BOOL was = w->visible ? TRUE : FALSE;
  if (nCmdShow == SW_HIDE) {
    w->visible = false;
    return was;
  }
  w->visible = true;
  if (!(w->style & WS_CHILD)) Table().focus = w;
  if (nCmdShow == SW_SHOWMAXIMIZED && !(w->style & WS_CHILD)) {
    int sx, sy;
    platform::ScreenSize(&sx, &sy);
    w->style |= WS_MAXIMIZE;
    Resize(w, sx, sy);
    InvalidateRect(w, nullptr, TRUE);
    if (!w->isDialog) platform::desktop::SettleMaximized(hwnd);
  }
  InvalidateRect(w, nullptr, TRUE);
  return was;
}

BOOL IsWindowVisible(HWND hwnd) {
  HWND__* w = platform::detail::Live(hwnd);
  return (w && w->visible) ? TRUE : FALSE;
}

// Paints at once instead of waiting for PaintOnePending, and does nothing if no paint is pending.
// Visibility is not checked here.
void UpdateWindow(HWND hwnd) {
  HWND__* w = platform::detail::Live(hwnd);
  if (!w || !w->needsPaint) return;
  if (w->needsErase) {
    w->needsErase = false;
    HDC hdc = GetDC(w);
    SendMessage(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
    platform::detail::PageCleared(w);
    ReleaseDC(w, hdc);
  }
  SendMessage(w, WM_PAINT, 0, 0);
  // The procedure may have destroyed the window during WM_PAINT, so the handle is checked again
  // before the flag is written.
  if (platform::detail::Live(hwnd)) w->needsPaint = false;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
  HWND__* w = platform::detail::Live(hwnd);
  if (!w) return FALSE;
  w->x = x;
  w->y = y;
  Resize(w, nWidth, nHeight);
  if (bRepaint) InvalidateRect(w, nullptr, TRUE);
  return TRUE;
}

LRESULT DefWindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  HWND__* w = platform::detail::Live(hwnd);
  if (!w) return 0;
  switch (uMsg) {
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_ERASEBKGND: {
      HDC hdc = reinterpret_cast<HDC>(wParam);
      // Without a class background nothing is filled, and the old picture stays until the
      // procedure paints over it.
      if (!hdc || !w->background) return 0;
      RECT rc;
      GetClientRect(hwnd, &rc);
      FillRect(hdc, &rc, w->background);
      return 1;
    }
    case WM_PAINT: {
      // The empty pair carries out a pending erase and clears the paint mark.
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETTEXT:
      w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      return TRUE;
    case WM_GETTEXT: {
      auto cb = static_cast<int>(wParam);
      char* out = reinterpret_cast<char*>(lParam);
      if (!out || cb <= 0) return 0;
      // One byte is kept for the terminating zero: with "Total" and a buffer of 4, "Tot" is copied
      // and 3 is returned.
      int n = std::min<int>(cb - 1, static_cast<int>(w->text.size()));
      std::memcpy(out, w->text.data(), n);
      out[n] = 0;
      return n;
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    default:
      // WM_CREATE ends here too; since 0 is not -1, creation goes on.
      return 0;
  }
}

void GetClientRect(HWND hwnd, LPRECT lpRect) {
  if (!lpRect) return;
  HWND__* w = platform::detail::Live(hwnd);
  *lpRect = RECT{0, 0, w ? w->cx : 0, w ? w->cy : 0};
}

// Returns TRUE if the window was disabled before the call. WM_ENABLE is sent only when the state
// really changes, and after it is stored, so the procedure sees the new state.
BOOL platform::WindowEnable(HWND hwnd, BOOL bEnable) {
  HWND__* w = platform::detail::Live(hwnd);
  if (!w) return FALSE;
  BOOL wasDisabled = w->enabled ? FALSE : TRUE;
  bool now = bEnable != 0;
  if (now != w->enabled) {
    w->enabled = now;
    SendMessage(hwnd, WM_ENABLE, now ? TRUE : FALSE, 0);
  }
  return wasDisabled;
}

BOOL platform::WindowIsEnabled(HWND hwnd) {
  HWND__* w = platform::detail::Live(hwnd);
  return (w && w->enabled) ? TRUE : FALSE;
}

// The rectangle is ignored and the whole window is marked. A call without bErase leaves an earlier
// erase request standing.
void InvalidateRect(HWND hwnd, const RECT*, BOOL bErase) {
  HWND__* w = platform::detail::Live(hwnd);
  if (!w) return;
  w->needsPaint = true;
  if (bErase) w->needsErase = true;
}

void ValidateRect(HWND hwnd, const RECT*) {
  HWND__* w = platform::detail::Live(hwnd);
  if (!w) return;
  w->needsPaint = false;
  w->needsErase = false;
}

// Erases first if that is still pending, then clears the paint mark. The device context obtained
// here must be given back through EndPaint.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* lpPaint) {
  HWND__* w = platform::detail::Live(hwnd);
  if (!w || !lpPaint) return nullptr;
  lpPaint->hdc = GetDC(hwnd);
  lpPaint->fErase = w->needsErase ? TRUE : FALSE;
  if (w->needsErase) {
    w->needsErase = false;
    SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(lpPaint->hdc), 0);
    platform::detail::PageCleared(w);
  }
  GetClientRect(hwnd, &lpPaint->rcPaint);
  w->needsPaint = false;
  return lpPaint->hdc;
}

void EndPaint(HWND hwnd, const PAINTSTRUCT* lpPaint) {
  if (lpPaint && lpPaint->hdc) ReleaseDC(hwnd, lpPaint->hdc);
}

// Goes through WM_SETTEXT rather than writing the field, so a window procedure can react to or
// replace the change. A null text is sent as an empty one.
BOOL platform::WindowSetText(HWND hwnd, LPCSTR lpsz) {
  if (!detail::Live(hwnd)) return FALSE;
  return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpsz ? lpsz : "")) ? TRUE : FALSE;
}

int platform::WindowGetText(HWND hwnd, LPSTR lpsz, int cbMax) {
  return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(cbMax), reinterpret_cast<LPARAM>(lpsz)));
}

int GetWindowTextLength(HWND hwnd) { return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

HWND GetParent(HWND hwnd) {
  HWND__* w = platform::detail::Live(hwnd);
  return w ? platform::detail::Live(w->parent) : nullptr;
}

// Searches direct children only; if ids repeat, the child created first is returned.
HWND platform::WindowItem(HWND hwndDlg, int idControl) {
  HWND__* w = platform::detail::Live(hwndDlg);
  if (!w) return nullptr;
  for (HWND c : w->children)
    if (c->id == idControl) return c;
  return nullptr;
}

int platform::WindowCtrlId(HWND hwnd) {
  HWND__* w = platform::detail::Live(hwnd);
  return w ? w->id : 0;
}

// A null or dead handle leaves the focus where it is; the previous focus is returned either way.
// No focus messages are sent.
HWND platform::WindowSetFocus(HWND hwnd) {
  HWND old = Table().focus;
  if (platform::detail::Live(hwnd)) Table().focus = hwnd;
  return old;
}

HWND platform::WindowGetFocus() { return platform::detail::Live(Table().focus); }
HWND GetActiveWindow() { return platform::detail::TopLevel(Table().focus); }

bool platform::IsPlatformWindow(HWND hwnd) { return detail::Live(hwnd) != nullptr; }

DWORD GetSysColor(int nIndex) {
  switch (nIndex) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_BTNFACE: return RGB(192, 192, 192);
    default: return RGB(192, 192, 192);
  }
}

HICON LoadIcon(HINSTANCE, LPCSTR) {
  // No module carries icon resources; a class registered with none shows the default.
  return nullptr;
}

HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR lpszCursor) {
  // Only the address of this variable matters: it serves as a handle that is not null.
  static int arrow;
  if (!hInstance && lpszCursor == IDC_ARROW) return reinterpret_cast<HCURSOR>(&arrow);
  return nullptr;
}


namespace platform {

std::string WindowClassName(HWND hwnd) {
  HWND__* w = detail::Live(hwnd);
  return w ? w->className : std::string();
}

// The desktop's answer comes first, then LEDGERLY_SCREEN_SIZE, then 800 by 600. A setting such as
// "1024x768" is taken only if both numbers lie between 1 and 16384; otherwise it is ignored as a
// whole. Either pointer may be null.
void ScreenSize(int* pcx, int* pcy) {
  int cx = 800, cy = 600;
  if (desktop::ScreenSize(&cx, &cy)) {
    if (pcx) *pcx = cx;
    if (pcy) *pcy = cy;
    return;
  }
  if (const char* s = std::getenv("LEDGERLY_SCREEN_SIZE"); s && *s) {
    int a = 0, b = 0;
    if (std::sscanf(s, "%dx%d", &a, &b) == 2 && a > 0 && b > 0 && a <= 16384 && b <= 16384) {
      cx = a;
      cy = b;
    }
  }
  if (pcx) *pcx = cx;
  if (pcy) *pcy = cy;
}

bool SaveWindowPng(HWND hwnd, const std::string& path) {
  HWND__* w = detail::Live(detail::TopLevel(hwnd));
  if (!w || !w->surface) return false;
  // Cairo requires pending drawing to be flushed before the surface's pixels are read elsewhere.
  cairo_surface_flush(w->surface);
  return cairo_surface_write_to_png(w->surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

int ScreenPagesShown() { return Table().pagesShown; }

void SetWindowPrompt(HWND hwnd, LPCSTR lpszText) {
  if (HWND__* w = detail::Live(detail::TopLevel(hwnd))) w->prompt = lpszText ? lpszText : "";
}

std::string WindowPrompt(HWND hwnd) {
  HWND__* w = detail::Live(detail::TopLevel(hwnd));
  return w ? w->prompt : std::string();
}

void ResetWindows() {
  auto& t = Table();
  while (!t.windows.empty()) {
    // The front is read anew each time because destroying one window can also remove its children
    // and owned windows. A refusal, as for a window already being destroyed, ends the loop, which
    // would otherwise never finish.
    HWND h = t.windows.front();
    if (!DestroyWindow(h)) break;
  }
  t.classes.clear();
  t.focus = nullptr;
  t.pagesShown = 0;
  // Comes last so that messages posted while the windows were being destroyed are dropped as well.
  ClearMessageQueue();
}

}  // namespace platform
