// PrintMan: device, page geometry, page breaks, the screen's page-end pause
// and the printer job with its "REPORT" status dialog and abort procedure.
#include "report/printman.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dialog.h"
#include "platform/modeless.h"
#include "platform/msgloop.h"
#include "platform/print.h"
#include "platform/resources.h"
#include "platform/window.h"
#include "report/globals.h"
#include "report/linkmgr.h"
#include "report/reportobj.h"

// Lays out report text on a screen window or a printer page and breaks pages when an item would
// not fit. A run constructs PrintMan, sets the margins, calls InitPrint, prints, and ends the
// output in the destructor. Print and PrintText find a position with Place, let BreakIfNeeded
// start a page through NewPage, and then draw; PrintMemo wraps its text and hands each line to
// Print. They share iLastPrinted, the offset added to positions in the report body, and
// iLocalLastPrinted, the lowest edge printed so far. The status dialog and the abort procedure
// work together through bUserAbort and hDlgPrint.
int bUserAbort = 0;
HWND hDlgPrint = nullptr;
HWND hStatic = nullptr;

namespace {

PRINTDLG pd;

const StringResource kStrings[] = {
    {IDS_NOW_PRINTING, "Now printing page %d of report."},
    {IDS_PRESS_ANY_KEY, "Press any key to continue."},
};

// The strings live in the program's table; a program that does not carry them gets these.
void EnsureStrings() {
  HINSTANCE prog = platform::GetProgramInstance();
  for (const auto& s : kStrings)
    if (!platform::FindString(prog, s.uId)) platform::AddStringTable(prog, &s, 1);
}

std::string PageText(int iPage) {
  char fmt[256] = {0};
  char out[300] = {0};
  LoadString(nullptr, IDS_NOW_PRINTING, fmt, sizeof fmt);
  // The table's text has one %d; anything else in it is printed as it stands.
  const char* d = std::strstr(fmt, "%d");
  if (d) {
    // The table's text is never used as a format itself. For page 3 the 18 characters before %d
    // are copied, then 3, then " of report.".
    std::snprintf(out, sizeof out, "%.*s%d%s", static_cast<int>(d - fmt), fmt, iPage, d + 2);
  } else {
    std::snprintf(out, sizeof out, "%s", fmt);
  }
  return out;
}

// The "REPORT" dialog: a centred static text with the page being printed and Cancel.
// The end of the last printer job (ENDDOC's result), or the failure of its print dialog.
int iPrintResult = 1;

const ModelessControl kPrintDialogControls[] = {
    {"STATIC", "", -1, 41, 13, 88, 8, SS_LEFT},
    {"BUTTON", "Cancel", 101, 53, 29, 32, 20, BS_DEFPUSHBUTTON},
};
const ModelessTemplate kPrintDialog = {"PRINTDIALOGBOX", "REPORT", 108, 115, 142, 57, kPrintDialogControls, 2};

BOOL PRINTDIALOGPROC(HWND hDlg, UINT uMsg, WPARAM, LPARAM) {
  switch (uMsg) {
    case WM_INITDIALOG:
      hStatic = CreateWindow("static", PageText(1).c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER, 15, 3, 130, 39,
                             hDlg, nullptr, nullptr, nullptr);
      return TRUE;
    // Any command counts as Cancel. Clearing both handles keeps NewPage, ABORTPROC_ and the
    // destructor from using the destroyed windows.
    case WM_COMMAND:
      bUserAbort = TRUE;
      DestroyWindow(hDlg);
      hDlgPrint = nullptr;
      hStatic = nullptr;
      return TRUE;
    default:
      return FALSE;
  }
}

// Handles the messages waiting during a print job, so that the Cancel button responds. PeekMessage
// does not block, so printing goes on once the queue is empty; returning FALSE asks for the job to
// be cancelled.
BOOL ABORTPROC_(HDC, int) {
  MSG msg;
  while (!bUserAbort && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (!hDlgPrint || !IsDialogMessage(hDlgPrint, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  return !bUserAbort;
}

}  // namespace

PrintMan::PrintMan(HWND h) : hwnd(h) {
  EnsureStrings();
  RECT rc{0, 0, 0, 0};
  GetClientRect(hwnd, &rc);
  cxClient = rc.right - rc.left;
  cyClient = rc.bottom - rc.top;
}

// Call this before InitPrint: for a printer InitPrint computes iLastY again from these margins and
// the real paper size, which a later call would overwrite.
void PrintMan::SetMargins(double dLeftMargin, double dRightMargin, double dTopMargin, double dBottomMargin,
                          double dWPage, double dHPage) {
  iLeftMargin = static_cast<int>(dLeftMargin * MM);
  iRightMargin = static_cast<int>(dRightMargin * MM);
  iTopMargin = static_cast<int>(dTopMargin * MM);
  iBottomMargin = static_cast<int>(dBottomMargin * MM);
  iWPage = static_cast<int>(dWPage * MM);
  iHPage = static_cast<int>(dHPage * MM);
  iLastY = iHPage - iTopMargin - iBottomMargin;
  iLastPrinted = 0;
}

// Returns 1 when output can start, 0 when the user cancelled the print dialog and -1 when the
// printer could not be opened. A device code that is neither screen nor printer gives 1 without a
// device context.
int PrintMan::InitPrint(long lIoDevice) {
  IoDevice = lIoDevice;
  long code = lIoDevice & 0xFFFF;
  if (code == ID_SCREEN) {
    hDC = GetDC(hwnd);
    SetMapMode(hDC, MM_LOENGLISH);
    SetMapMode(hDC, MM_ANISOTROPIC);
    // Three logical units make one pixel: 300 units span 100 pixels.
    SetWindowExt(hDC, 3, 3);
    SetViewportExt(hDC, 1, 1);
    return 1;
  }
  if (code != ID_PRINTER) return 1;
  iPrintResult = 1;
  std::memset(&pd, 0, sizeof pd);
  pd.lStructSize = PRINTDLG_SIZE_16;
  pd.hwndOwner = hwnd;
  pd.hDevMode = nullptr;
  pd.Flags = PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION | PD_USEDEVMODECOPIES | PD_HIDEPRINTTOFILE;
  if (!PrintDlg(&pd)) {
    if (CommDlgExtendedError() != 0) {
      // Not a Cancel: the printer or file could not be opened; the caller reports it.
      iPrintResult = SP_ERROR;
      return -1;
    }
    PostQuitMessage(0);
    return 0;
  }
  hDC = pd.hDC;
  // Page breaks follow the height of the paper chosen; the layout keeps its place from the top left corner.
  int dpi = GetDeviceCaps(hDC, LOGPIXELSY);
  int vert = GetDeviceCaps(hDC, VERTRES);
  int horz = GetDeviceCaps(hDC, HORZRES);
  if (dpi > 0 && vert > 0 && horz > 0) {
    // Dots divided by dots per inch give inches, here scaled by MM: 3300 dots at 300 dpi make 11 *
    // MM. Multiplying first keeps the fraction that an early integer division would drop.
    iHPage = static_cast<int>(static_cast<long>(vert) * static_cast<int>(MM) / dpi);
    iWPage = static_cast<int>(static_cast<long>(horz) * static_cast<int>(MM) / dpi);
    iLastY = iHPage - iTopMargin - iBottomMargin;
  }
  // The owner stays disabled for the whole job; the destructor enables it again.
  EnableWindow(hwnd, FALSE);
  bUserAbort = FALSE;
  lpfnPrintDlgProc = MakeProcInstance(reinterpret_cast<FARPROC>(PRINTDIALOGPROC), nullptr);
  hDlgPrint = platform::CreateModelessDialog(kPrintDialog, hwnd, reinterpret_cast<DLGPROC>(lpfnPrintDlgProc), 0);
  lpfnAbortProc = MakeProcInstance(reinterpret_cast<FARPROC>(ABORTPROC_), nullptr);
  // The abort procedure is registered before STARTDOC, so it is in place when the job begins.
  Escape(hDC, SETABORTPROC, 0, reinterpret_cast<LPCSTR>(lpfnAbortProc), nullptr);
  Escape(hDC, STARTDOC, 6, "REPORT", nullptr);
  MapMode_Setup();
  return 1;
}

// Puts the origin at the corner of the left and top margins, which is why iLastY leaves out the
// margins.
void PrintMan::MapMode_Setup() {
  SetMapMode(hDC, MM_LOENGLISH);
  SetMapMode(hDC, MM_ANISOTROPIC);
  SetWindowExt(hDC, 1, 1);
  SetViewportExt(hDC, 1, 1);
  SetViewportOrg(hDC, iLeftMargin, iTopMargin);
}

// The lower limit for output in logical units: the paper height without margins on a printer, the
// client height on the screen. SetScreenSize therefore moves the page end on the screen.
int PrintMan::LastPrintableLine() const {
  return (IoDevice & 0xFFFF) == ID_PRINTER ? iK * iLastY : iK * cyClient;
}

int PrintMan::FooterHeight() const { return PAGE_FOOTER ? PAGE_FOOTER->GetHeight() : 0; }

// A null font leaves the one selected before in place.
void PrintMan::SetFont(HFONT hFont) {
  if (hDC && hFont) SelectObject(hDC, hFont);
}

void PrintMan::SetColor(COLORREF crTextColor) {
  if (hDC) SetTextColor(hDC, crTextColor);
}

void PrintMan::SetScreenSize(LPARAM lParam) {
  cxClient = LOWORD(static_cast<DWORD>(lParam));
  cyClient = HIWORD(static_cast<DWORD>(lParam));
}

// Footer items are placed from the top of the band at the page's end, and their bottom is the
// whole band's height below their top. Other items are shifted by iLastPrinted: with iK 3, iYPos
// 10, height 5 and iLastPrinted 200, the top is 230 and the bottom 245.
void PrintMan::Place(int iYPos, int iHeightRU, int* pTop, int* pBottom) const {
  if (bPrintingFooter) {
    *pTop = LastPrintableLine() - FooterHeight() + iK * iYPos;
    *pBottom = *pTop + FooterHeight();
  } else {
    *pTop = iK * iYPos + iLastPrinted;
    *pBottom = *pTop + iK * iHeightRU;
  }
}

// Returns true after starting a new page; the caller must then work out its position again, since
// iLastPrinted has changed. With a page footer, items must end above the footer's band.
bool PrintMan::BreakIfNeeded(int iYPos, int iBottom, FileObject* pFO, HFONT hFont, COLORREF crTextColor) {
  if (PAGE_FOOTER && !bPrintingFooter) {
    if (iBottom <= LastPrintableLine() - FooterHeight()) return false;
    // Must be set before the footer is displayed: its items print through the same methods, and
    // the flag places them in the band and keeps them from breaking the page again. NewPage clears
    // it.
    bPrintingFooter = 1;
    PAGE_FOOTER->Display();
  } else if (!PAGE_FOOTER) {
    if (iBottom <= LastPrintableLine()) return false;
  } else {
    return false;  // the footer itself never breaks
  }
  NewPage(iK * iYPos, pFO);
  // The footer and the headers may have selected their own font and colour.
  SetFont(hFont);
  SetColor(crTextColor);
  return true;
}

int PrintMan::Print(const char* lpszFormated, int iXPos, int iYPos, int iWidth, int iHeight, UINT wFlags,
                    FileObject* pFO, HFONT hFont, COLORREF crTextColor) {
  RECT rc;
  rc.left = iK * iXPos;
  rc.right = iK * (iXPos + iWidth);
  SetFont(hFont);
  SetColor(crTextColor);
  Place(iYPos, iHeight, &rc.top, &rc.bottom);
  if (BreakIfNeeded(iYPos, rc.bottom, pFO, hFont, crTextColor)) {
    rc.top = iK * iYPos + iLastPrinted;
    rc.bottom = rc.top + iK * iHeight;
  }
  // Keeps the lowest edge, not the latest, because items side by side can differ in height. It is
  // updated even without a device context.
  iLocalLastPrinted = std::max(iLocalLastPrinted, rc.bottom);
  if (!hDC) return 0;
  return DrawText(hDC, lpszFormated ? lpszFormated : "", -1, &rc, wFlags);
}

int PrintMan::PrintText(char** lplpszText, int iXPos, int iYPos, int iWidth, int iHeight, UINT wFlags,
                        int iNumLines, FileObject* pFO, HFONT hFont, COLORREF crTextColor) {
  SetColor(crTextColor);
  SetFont(hFont);
  RECT rc;
  rc.left = iK * iXPos;
  rc.right = iK * (iXPos + iWidth);
  int result = 0;
  int prevBottom = 0;
  for (int i = 0; i < iNumLines; ++i) {
    const char* line = (lplpszText && lplpszText[i]) ? lplpszText[i] : "";
    DWORD ext = hDC ? GetTextExtent(hDC, line, static_cast<int>(std::strlen(line))) : 0;
    int cy = HIWORD(ext);
    int top, bottom;
    if (iNumLines > 1) {
      if (i == 0) {
        Place(iYPos, iHeight, &top, &bottom);
      } else {
        // Lines are a third of a text height apart: with cy 30 and a first line from 100 to 130,
        // the second runs from 140 to 170.
        top = prevBottom + cy / 3;
      }
      bottom = top + cy;
    } else {
      Place(iYPos, iHeight, &top, &bottom);
      bottom = bPrintingFooter ? top + cy : top + iK * iHeight;
    }
    if (BreakIfNeeded(iYPos, bottom, pFO, hFont, crTextColor)) {
      // The line that did not fit goes directly under the new page's headers, and the following
      // lines continue from its bottom.
      top = iK * iYPos + iLastPrinted;
      bottom = top + cy;
    }
    iLocalLastPrinted = std::max(iLocalLastPrinted, bottom);
    prevBottom = bottom;
    rc.top = top;
    rc.bottom = bottom;
    if (hDC) result = DrawText(hDC, line, -1, &rc, wFlags);
  }
  return result;
}

// Wraps the text at word ends within Rec, which is in report units, while measured widths are in
// logical units, iK times as large. Output stops when the text ends or y reaches Rec.bottom, so
// the last line may reach below it.
int PrintMan::PrintMemo(const char* lpszText, RECT Rec, UINT uFlags, FileObject* pFO, HFONT hFont,
                        COLORREF crTextColor) {
  SetFont(hFont);
  if (!lpszText || !hDC) return 0;
  const int width = iK * (Rec.right - Rec.left);
  int y = Rec.top;
  int result = 0;
  const char* s = lpszText;
  std::size_t n = std::strlen(s);
  std::size_t pos = 0;
  auto measure = [&](std::size_t from, std::size_t count) {
    return static_cast<int>(LOWORD(GetTextExtent(hDC, s + from, static_cast<int>(count))));
  };
  while (pos < n && y < Rec.bottom) {
    while (pos < n && s[pos] == ' ') ++pos;
    if (pos >= n) break;
    std::size_t lineStart = pos;
    std::size_t lineEnd = pos;  // end of the text the line takes
    std::size_t next = pos;     // where the next line starts
    bool first = true;
    for (;;) {
      // A word runs up to and including the next space or carriage return, or to the end.
      std::size_t w = next;
      while (w < n && s[w] != ' ' && s[w] != '\r' && s[w] != '\n') ++w;
      std::size_t delim = w;
      bool atCR = w < n && s[w] == '\r';
      bool atLF = w < n && s[w] == '\n';
      // The first word of a line is taken even when it is too wide, as it would fit no better on
      // the next line.
      if (!first && measure(lineStart, delim - lineStart) >= width) {
        break;  // this word starts the next line
      }
      lineEnd = delim;
      first = false;
      if (w >= n) {
        next = n;
        break;
      }
      if (atLF) {  // a bare line feed ends the line
        next = w + 1;
        break;
      }
      if (atCR) {
        next = w + 1;
        if (next < n && s[next] == '\n') {
          ++next;
          break;
        }
        // A lone carriage return does not end the line; it is removed from the text before
        // printing.
        continue;
      }
      next = w + 1;  // past the space
      if (next < n && s[next] == '\n') {
        ++next;
        break;
      }
    }
    // Each pass must use up at least one character, or the outer loop would not end.
    if (next <= lineStart) next = lineEnd > lineStart ? lineEnd : lineStart + 1;
    std::string line(s + lineStart, lineEnd - lineStart);
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    while (!line.empty() && line.back() == ' ') line.pop_back();
    DWORD ext = GetTextExtent(hDC, line.c_str(), static_cast<int>(line.size()));
    int cx = LOWORD(ext);
    int cy = HIWORD(ext);
    int x = Rec.left;
    int boxWidth = Rec.right - Rec.left;
    // Alignment is settled here, since Print gets a box only as wide as the text, drawn from the
    // left.
    if (uFlags & DT_RIGHT) x = Rec.right - cx / iK;
    else if (uFlags & DT_CENTER) x = Rec.left + (boxWidth - cx / iK) / 2;
    // The extra unit makes up for the division: with iK 3 and cx 100, 33 units would give 99,
    // while 34 give 102.
    result = Print(line.c_str(), x, y, cx / iK + 1, cy / iK, DT_LEFT | DT_NOCLIP, pFO, hFont, crTextColor);
    y += cy / iK;
    pos = next;
  }
  return result;
}

// Ends the current page, on the screen after waiting for a key, then prints the headers of the
// next one. iOffset is the logical position of the item that caused the break.
void PrintMan::NewPage(int iOffset, FileObject* pFileObject) {
  char szKey[256] = {0};
  LoadString(nullptr, IDS_PRESS_ANY_KEY, szKey, sizeof szKey);
  bPrintingFooter = 0;
  if ((IoDevice & 0xFFFF) == ID_PRINTER) {
    ++iPageN;
    if (hStatic) SetWindowText(hStatic, PageText(iPageN).c_str());
    if (hDC) Escape(hDC, NEWFRAME, 0, nullptr, nullptr);
    MapMode_Setup();
  } else if ((IoDevice & 0xFFFF) == ID_SCREEN) {
    ++iPageN;
    // Below the page, where it covers none of the report's last row.
    platform::SetWindowPrompt(hwnd, szKey);
    MSG msg;
    // The filter lets only key presses through, but WM_QUIT still arrives and makes GetMessage
    // return 0, which ends the wait.
    while (GetMessage(&msg, hwnd, WM_KEYDOWN, WM_KEYDOWN)) {
      if (msg.message == WM_KEYDOWN) {
        // The traversal in LinkManager sees bAbort and starts no further record.
        if (msg.wParam == VK_ESCAPE) bAbort = 1;
        break;
      }
    }
    if (msg.message == WM_QUIT) PostQuitMessage(static_cast<int>(msg.wParam));  // leave it for the main loop
    platform::SetWindowPrompt(hwnd, "");
    // Erases and repaints at once, so the next page starts on an empty window.
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateWindow(hwnd);
  }
  iLocalLastPrinted = 0;
  // The headers are placed from the top of the page, so the old shift must be gone before they
  // print.
  iLastPrinted = 0;
  if (!bLastNewPageCall && PAGE_HEADER) PAGE_HEADER->Display();
  if (pFileObject) pFileObject->ReDisplayHeader();
  // Makes the waiting item land just below the headers: if they end at 90 and iOffset is 30,
  // iLastPrinted becomes 60 and the item's top is 30 + 60 = 90. Items at the same iYPos line up
  // with it.
  iLastPrinted = iLocalLastPrinted - iOffset;
}

PrintMan::~PrintMan() {
  // Keeps NewPage from printing a page header after the last page.
  bLastNewPageCall = 1;
  long code = IoDevice & 0xFFFF;
  if (code == ID_SCREEN) {
    // Pauses once more so that the last page can be read before the window is released.
    NewPage(0, nullptr);
    if (hDC) ReleaseDC(hwnd, hDC);
    hDC = nullptr;
  } else if (code == ID_PRINTER && hDC) {
    Escape(hDC, NEWFRAME, 0, nullptr, nullptr);
    // Kept outside the object so that LastPrintResult and PrintFailed can report it after the
    // PrintMan is gone.
    iPrintResult = Escape(hDC, ENDDOC, 0, nullptr, nullptr);
    if (hDlgPrint) DestroyWindow(hDlgPrint);
    hDlgPrint = nullptr;
    hStatic = nullptr;
    DeleteDC(hDC);
    hDC = nullptr;
  }
  if (lpfnAbortProc) FreeProcInstance(lpfnAbortProc);
  if (lpfnPrintDlgProc) FreeProcInstance(lpfnPrintDlgProc);
  EnableWindow(hwnd, TRUE);
  ValidateRect(hwnd, nullptr);
}

int PageNumber() { return PrintControl ? PrintControl->iPageN : 0; }

int LastPrintResult() { return iPrintResult; }

// Cancelling the print dialog is no failure: InitPrint has set the result to 1 by then and leaves
// it so.
bool PrintFailed() { return iPrintResult == SP_ERROR || iPrintResult == SP_OUTOFDISK; }
