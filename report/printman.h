// PrintMan: the single output device of a report run.
//
// Report objects give positions in report units; every value is multiplied by
// the output factor iK = 3 to give logical units. The screen (the report
// window's device context) maps three logical units to one pixel; the printer
// maps one logical unit to one dot of its 300 per inch, with the origin moved
// to the device point (iLeftMargin, iTopMargin), so a report unit is a
// hundredth of an inch. The print manager keeps the top of the band being
// printed (iLastPrinted) and the lowest edge drawn (iLocalLastPrinted), breaks
// pages when an object would pass the printable bottom (a bottom exactly on it
// still fits), prints the page footer before a break and the page header (and
// reprinted file headers) after it. On the screen a page ends with "Press any
// key to continue." and a key; Escape sets bAbort, which stops the traversal
// after the current record. On the printer the "REPORT" dialog shows the page
// being printed and its Cancel abandons the job through the abort procedure.
#pragma once

#include "platform/gdi.h"
#include "platform/wintypes.h"

constexpr long ID_PRINTER = 100;
constexpr long ID_SCREEN = 102;
constexpr double MM = 100.0;

// String table entries of the print manager.
constexpr UINT IDS_NOW_PRINTING = 7301;  // "Now printing page %d of report."
constexpr UINT IDS_PRESS_ANY_KEY = 7302;  // "Press any key to continue."

class FileObject;

class PrintMan {
 public:
  explicit PrintMan(HWND hwnd);
  ~PrintMan();
  PrintMan(const PrintMan&) = delete;
  PrintMan& operator=(const PrintMan&) = delete;

  void SetMargins(double dLeftMargin, double dRightMargin, double dTopMargin, double dBottomMargin, double dWPage,
                  double dHPage);
  // Opens the device; 0 when the print dialog was cancelled (the quit message
  // is then posted), -1 when the printer or file chosen cannot be opened.
  int InitPrint(long lIoDevice);
  int Print(const char* lpszFormated, int iXPos, int iYPos, int iWidth, int iHeight, UINT wFlags, FileObject* pFO,
            HFONT hFont, COLORREF crTextColor);
  int PrintText(char** lplpszText, int iXPos, int iYPos, int iWidth, int iHeight, UINT wFlags, int iNumLines,
                FileObject* pFO, HFONT hFont, COLORREF crTextColor);
  int PrintMemo(const char* lpszText, RECT Rec, UINT uFlags, FileObject* pFO, HFONT hFont, COLORREF crTextColor);
  void NewPage(int iOffset, FileObject* pFileObject);
  int LastPrintableLine() const;
  void DoneFileObject() { iLastPrinted = iLocalLastPrinted; }
  void DoneFooter() { bPrintingFooter = 0; }
  void SetFont(HFONT hFont);
  void SetColor(COLORREF crTextColor);
  void SetScreenSize(LPARAM lParam);
  void MapMode_Setup();

  HWND hwnd;
  int iLeftMargin = 0;
  int iBottomMargin = 0;
  int iTopMargin = 0;
  int iRightMargin = 0;
  int iHPage = 0;
  int iWPage = 0;
  int iLastY = 0;
  int cxClient = 0;
  int cyClient = 0;
  long IoDevice = 0;
  int bPrintingFooter = 0;
  HDC hDC = nullptr;
  int iLastPrinted = 0;
  int iK = 3;
  int bLastNewPageCall = 0;
  int iLocalLastPrinted = 0;
  FARPROC lpfnAbortProc = nullptr;
  FARPROC lpfnPrintDlgProc = nullptr;
  int iPageN = 1;

 private:
  // Top and bottom of a band object (step 2 of Print), logical units.
  void Place(int iYPos, int iHeight, int* pTop, int* pBottom) const;
  // Breaks the page when the bottom passes the limit; returns true when it did.
  bool BreakIfNeeded(int iYPos, int iBottom, FileObject* pFO, HFONT hFont, COLORREF crTextColor);
  int FooterHeight() const;
};

// The current page number of PrintControl (0 when there is none).
int PageNumber();

// How the last printer output ended: ENDDOC's result (positive when the job
// went to the file or spooler; SP_APPABORT after the "REPORT" dialog's
// Cancel), or SP_ERROR when the print dialog's choice could not be opened.
int LastPrintResult();
// True when the last printer output could not be written or was refused
// (platform::LastPrintFailure says why); a Cancel is not a failure.
bool PrintFailed();

// Module state shared with the printing dialog and abort procedure.
extern int bUserAbort;
extern HWND hDlgPrint;
extern HWND hStatic;
