// The printer: the common print dialog, the printer device context and the
// printer escapes.
//
// The printer is a 300-dots-per-inch device whose pages are drawn into a PDF
// (Letter paper is 8.5 by 11 inches, 2550 by 3300 dots) by the printer's own
// writer (pdfwriter.h); with LEDGERLY_PRINT_CAIRO=1 cairo's PDF surface draws
// them instead, the same text in the same places (kept for comparison). The
// print dialog takes its choice from the script (`print FILE`,
// `print printer NAME`, `print cancel`), else from LEDGERLY_PRINTER (the same
// words without "print": a PDF path, "printer NAME" or "cancel"), else from
// the terminal. A file choice writes the PDF under a temporary name in the
// file's directory and renames it over FILE when the document ends, so a job
// that fails or is abandoned leaves an existing FILE as it was. A printer
// choice hands the finished PDF to the system's spooler (`lp -d NAME`) with
// the copies, page ranges, paper and job title chosen; the script's form is
// `print printer NAME [copies=N] [pages=1-3,5] [paper=A4|Letter]`. The PDF
// is drawn on the chosen paper (Letter unless the dialog, the script,
// SetDefaultPaper or the printer's own default says otherwise). A job that
// cannot be written or that the spooler refuses ends ENDDOC with an error
// (LastPrintFailure says why); temporary files never outlive the program.
//
// Escapes: SETABORTPROC installs the abort procedure, which is called while
// pages are being spooled (at NEWFRAME and ENDDOC); when it returns FALSE the
// job is abandoned: nothing more is drawn and no file is produced.
// NEWFRAME ends a page and, as printer drivers do, resets the mapping mode.
#pragma once

#include <string>

#include "gdi.h"
#include "wintypes.h"

using HGLOBAL = void*;

struct PRINTDLG {
  DWORD lStructSize;
  HWND hwndOwner;
  HGLOBAL hDevMode;
  HGLOBAL hDevNames;
  HDC hDC;
  DWORD Flags;
  WORD nFromPage;
  WORD nToPage;
  WORD nMinPage;
  WORD nMaxPage;
  WORD nCopies;
  HINSTANCE hInstance;
  LPARAM lCustData;
};

// The record's size in the original 16-bit layout; PrintDlg accepts it as well as sizeof(PRINTDLG).
constexpr DWORD PRINTDLG_SIZE_16 = 52;

constexpr DWORD PD_ALLPAGES = 0x00000000;
constexpr DWORD PD_SELECTION = 0x00000001;
constexpr DWORD PD_PAGENUMS = 0x00000002;
constexpr DWORD PD_NOSELECTION = 0x00000004;
constexpr DWORD PD_NOPAGENUMS = 0x00000008;
constexpr DWORD PD_PRINTTOFILE = 0x00000020;
constexpr DWORD PD_RETURNDC = 0x00000100;
constexpr DWORD PD_USEDEVMODECOPIES = 0x00040000;
constexpr DWORD PD_HIDEPRINTTOFILE = 0x00100000;

// Shows the print dialog; TRUE when the user chose a printer or file (with
// PD_RETURNDC, hDC is the printer's device context), FALSE on Cancel or error.
BOOL PrintDlg(PRINTDLG* lppd);
// 0 after a Cancel, else the error of the last PrintDlg.
DWORD CommDlgExtendedError();

constexpr int NEWFRAME = 1;
constexpr int ABORTDOC = 2;
constexpr int SETABORTPROC = 9;
constexpr int STARTDOC = 10;
constexpr int ENDDOC = 11;

constexpr int SP_ERROR = -1;
constexpr int SP_APPABORT = -2;
constexpr int SP_USERABORT = -3;
constexpr int SP_OUTOFDISK = -4;

using ABORTPROC = BOOL (*)(HDC, int);

// STARTDOC: lpInData is the document name (cbInput characters). SETABORTPROC:
// lpInData is the ABORTPROC. Returns a positive value on success, else an SP_ code.
int Escape(HDC hdc, int nEscape, int cbInput, LPCSTR lpInData, void* lpOutData);

namespace platform {
// True when hdc is a printer device context.
bool IsPrinterDC(HDC hdc);
// The paper when neither the print dialog nor the script chose one ("A4",
// "Letter"; "" : Letter for a PDF file, the printer's default for a
// printer). False for a paper not known.
bool SetDefaultPaper(const std::string& name);
// Relative PDF file names chosen in the print dialog are taken from dir.
void SetPrintBaseDirectory(const std::string& dir);
// The title of the spooler's job (default: the document name of STARTDOC).
void SetPrintJobTitle(const std::string& title);
// Why the last print dialog or job failed ("" when it did not).
const std::string& LastPrintFailure();
// Removes the temporary files of jobs that have not ended (for an exit without clean-up).
void DiscardPrintTemporaries();
}  // namespace platform
