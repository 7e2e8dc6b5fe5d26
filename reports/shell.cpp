// The report program shell: entry, main window, device dialog and the run.
#include "reports/shell.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "data/stdfile.h"
#include "platform/dialog.h"
#include "platform/fileio.h"
#include "platform/msgbox.h"
#include "platform/msgloop.h"
#include "platform/print.h"
#include "platform/resources.h"
#include "report/globals.h"
#include "report/linkmgr.h"
#include "report/printman.h"
#include "report/reportobj.h"
#include "report/stdtable.h"
#include "storage/strtable.h"

namespace {

// Runs one report from start to exit status. WinMain makes the window, takes the device from the
// preset or the dialog, and sends WM_RUNREPORT, whose handler calls RunReport before SendMessage
// returns. RunReport builds a PrintMan, lets InitReport fill the global file tree, walks it and
// ends by sending WM_CLOSE. Failures travel through the variables here: OpenReportTable notes an
// unusable table, RunReport reads the note, and iExitCode reaches the message loop through
// WM_DESTROY. Because of that path, the exit code has to be set before WM_CLOSE is sent.
HINSTANCE hInst = nullptr;
// Zero means that no device was preset, and WinMain then asks with the dialog.
long lPresetDevice = 0;
int iExitCode = 0;
// Empty as long as no table has failed to open; RunReport tests this right after InitReport.
std::string sUnusable;
std::string sUnusableReason;

// The %s marks are found by text search, not by printf: IDS_TABLE_UNUSABLE needs two, the name
// first and the reason second, and IDS_PRINT_FAILED needs one.
const StringResource kShellStrings[] = {
    {IDS_ALREADY_RUNNING, "Application already running. Terminate before running again."},
    {IDS_NO_REGISTER, "Unable to Register Main window Class. Please free system resources and try again."},
    {IDS_DONE_REPORT, "Done Report."},
    {IDS_CLOSE_APP, "Close Application?"},
    {IDS_SELECT_DEVICE, "You Must Select An Output Device."},
    {IDS_TABLE_UNUSABLE, "Unable to open the table %s (%s). The report was not run."},
    {IDS_PRINT_FAILED, "The report could not be printed (%s)."},
    {IDS_TABLE_NOT_READ, "A table could not be read to its end (damaged, or changed by a pack in another program). The report is incomplete."},
};

// Controls of a dialog template are visible children, as resource scripts make them.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// WS_GROUP on "Screen" opens the radio group and WS_GROUP on "&OK" ends it, so the two automatic
// radio buttons clear each other and no other control joins them.
const platform::DialogItemTemplate kDefaultItems[] = {
    {platform::ControlKind::RadioButton, static_cast<int>(ID_SCREEN), "Screen", 10, 21, 43, 12,
     kChild | BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP},
    {platform::ControlKind::RadioButton, static_cast<int>(ID_PRINTER), "Printer", 10, 42, 43, 12,
     kChild | BS_AUTORADIOBUTTON | WS_TABSTOP},
    {platform::ControlKind::DefPushButton, IDOK, "&OK", 105, 12, 31, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP},
    {platform::ControlKind::PushButton, IDCANCEL, "&Cancel", 105, 36, 31, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {platform::ControlKind::Static, -1, "Select an Output Device", 6, 8, 81, 8, kChild | SS_LEFT},
};

const platform::DialogTemplate kDefaultDialog = {
    "DEFAULT", "Output Device", DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 90, 54, 142, 92,
    nullptr, 0, kDefaultItems, sizeof kDefaultItems / sizeof kDefaultItems[0]};

void ShowInfo(HWND hOwner, UINT uId, int cchMax) {
  char szText[256] = {0};
  // The count given to LoadString includes the closing zero. With cchMax 255 it is 256, exactly
  // the buffer; a larger cchMax is cut to the buffer size.
  LoadString(hInst, uId, szText, cchMax + 1 <= static_cast<int>(sizeof szText) ? cchMax + 1 : sizeof szText);
  MessageBox(hOwner, szText, szAppName, MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
}

// A table registered by InitReport could not be opened: say which, and end without a report.
void ReportUnusableTable(HWND hwnd) {
  char szFormat[256] = {0};
  LoadString(hInst, IDS_TABLE_UNUSABLE, szFormat, sizeof szFormat);
  std::string text;
  const char* first = std::strstr(szFormat, "%s");
  const char* second = first ? std::strstr(first + 2, "%s") : nullptr;
  // The text is spliced by hand, so a percent sign in a file name stays plain text. With FUND.DBF
  // and "its header cannot be read" it becomes "Unable to open the table FUND.DBF (its header
  // cannot be read). The report was not run." A text lacking either mark just gets the name
  // appended.
  if (first && second) {
    text = std::string(static_cast<const char*>(szFormat), first) + sUnusable + std::string(first + 2, second) +
           sUnusableReason + (second + 2);
  } else {
    text = std::string(szFormat) + " " + sUnusable;
  }
  MessageBox(nullptr, text.c_str(), szAppName, MB_OK | MB_ICONHAND | MB_TASKMODAL);
  iExitCode = EXIT_TABLE_UNUSABLE;
  // SendMessage returns only after the window has handled the close, and WM_DESTROY reads
  // iExitCode on the way, so the assignment must stay above this line.
  SendMessage(hwnd, WM_CLOSE, 0, 0);
}

// The printer job could not be written or was refused: say why, and end with exit status 1.
void ReportPrintFailure(HWND hwnd) {
  char szFormat[256] = {0};
  LoadString(hInst, IDS_PRINT_FAILED, szFormat, sizeof szFormat);
  std::string why = platform::LastPrintFailure();
  if (why.empty()) why = "the printer or file could not be written";
  std::string text = szFormat;
  std::size_t at = text.find("%s");
  if (at != std::string::npos)
    text.replace(at, 2, why);
  else
    text += " " + why;
  MessageBox(nullptr, text.c_str(), szAppName, MB_OK | MB_ICONHAND | MB_TASKMODAL);
  iExitCode = EXIT_PRINT_FAILED;
  SendMessage(hwnd, WM_CLOSE, 0, 0);
}

// Runs the whole report inside one message. Each way out deletes PrintControl and sets it to null
// before a message box appears, since ReportWndProc uses the pointer on WM_SIZE whenever it is not
// null.
void RunReport(HWND hwnd, LPARAM lDevice) {
  platform::SetPrintJobTitle(szAppName);
  // Must come before InitReport, which calls PrintControl->SetMargins as its first step.
  PrintControl = new PrintMan(hwnd);
  InitReport();
  // Checked before InitPrint, so an unusable table ends the run before any print dialog or output
  // is started.
  if (!sUnusable.empty()) {
    delete PrintControl;
    PrintControl = nullptr;
    ReportUnusableTable(hwnd);
    return;
  }
  int opened = PrintControl->InitPrint(static_cast<long>(lDevice));
  if (opened <= 0) {
    // 0: the print dialog was cancelled (InitPrint posted the quit message); -1: its choice cannot be written.
    delete PrintControl;
    PrintControl = nullptr;
    if (opened < 0) ReportPrintFailure(hwnd);
    return;
  }
  if (REPORT_HEADER) REPORT_HEADER->Display();
  FileTree.TraverseFiles();
  delete PrintControl;
  PrintControl = nullptr;
  // Numbers for which FileFromNumber gives null are skipped. The first table whose walk failed
  // ends the run, so one message appears even if several failed, and a print failure is then not
  // reported as well.
  for (std::uint16_t i = 0; i <= FileTree.GetNumberofFiles(); ++i) {
    ReportTable* t = FileTree.FileFromNumber(i);
    if (t && t->WalkFailed()) {
      // A table that could not be read whole: the report is not done.
      char szText[256] = {0};
      LoadString(hInst, IDS_TABLE_NOT_READ, szText, sizeof szText);
      MessageBox(nullptr, szText, szAppName, MB_OK | MB_ICONHAND | MB_TASKMODAL);
      iExitCode = EXIT_TABLE_UNUSABLE;
      SendMessage(hwnd, WM_CLOSE, 0, 0);
      return;
    }
  }
  // Only the low word of the device code is compared, so bits set in the high word do not hide a
  // printer run.
  if ((lDevice & 0xFFFF) == ID_PRINTER && PrintFailed()) {
    ReportPrintFailure(hwnd);
    return;
  }
  ShowInfo(nullptr, IDS_DONE_REPORT, 255);
  SendMessage(hwnd, WM_CLOSE, 0, 0);
}

}  // namespace

// Has to run before WinMain and with the same instance handle, because ShowInfo and DialogBox look
// up these texts and the "DEFAULT" template by that handle.
void RegisterShellResources(HINSTANCE hInstance) {
  platform::AddStringTable(hInstance, kShellStrings, sizeof kShellStrings / sizeof kShellStrings[0]);
  platform::RegisterDialogTemplate(hInstance, kDefaultDialog);
}

void SetPresetDevice(long lDevice) { lPresetDevice = lDevice; }

// Checks in three steps, from cheap to costly: the file opens, it is long enough, and its header
// yields fields. A failure at any step returns null and leaves a note for RunReport.
ReportTable* OpenReportTable(const char* lpszDLLName, const char* lpszFileName) {
  auto unusable = [&](const std::string& why) -> ReportTable* {
    // The first failure wins; later ones still return null but do not replace the name and reason
    // that will be shown.
    if (sUnusable.empty()) {
      sUnusable = lpszFileName ? lpszFileName : "";
      sUnusableReason = why;
    }
    return nullptr;
  };
  // The standard file makes a missing table anew and removes an empty one
  // when it closes: look first, so that only a usable table is opened.
  OFSTRUCT ofs;
  HFILE h = OpenFile(lpszFileName, &ofs, OF_READ);
  if (h == HFILE_ERROR) {
    const char* why = SystemErrorText(ofs.nErrCode);
    return unusable(why ? why : "cannot be read");
  }
  long lLength = _filelength(h);
  _lclose(h);
  // A file of 32 bytes is refused and one of 33 goes on to the field count. The -1 that
  // _filelength gives on error also falls below the limit.
  if (lLength < 33) return unusable("not a table: too short for a table header");
  auto* pFile = new TSTDFILE(lpszDLLName, lpszFileName, 1, -1);
  if (pFile->GetNumberofFields() == 0) {
    delete pFile;
    return unusable("its header cannot be read");
  }
  return new StdFileTable(pFile);
}

// The value passed to EndDialog becomes the result of DialogBox, and so the device code in
// WinMain: ID_PRINTER, ID_SCREEN, or 0 for no report.
BOOL DEFAULTDIALOGPROC(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM) {
  switch (uMsg) {
    case WM_INITDIALOG:
      // "Screen" is preselected, so pressing OK at once gives a screen report.
      CheckRadioButton(hDlg, static_cast<int>(ID_PRINTER), static_cast<int>(ID_SCREEN), static_cast<int>(ID_SCREEN));
      return FALSE;  // the focus stays where it is
    case WM_COMMAND:
      switch (LOWORD(static_cast<DWORD>(wParam))) {
        case IDOK:
          if (IsDlgButtonChecked(hDlg, static_cast<int>(ID_PRINTER))) {
            EndDialog(hDlg, static_cast<int>(ID_PRINTER));
          } else if (IsDlgButtonChecked(hDlg, static_cast<int>(ID_SCREEN))) {
            EndDialog(hDlg, static_cast<int>(ID_SCREEN));
          } else {
            ShowInfo(hDlg, IDS_SELECT_DEVICE, 255);
          }
          return TRUE;
        case IDCANCEL: {
          char szText[101] = {0};
          LoadString(hInst, IDS_CLOSE_APP, szText, sizeof szText);
          // Answering No leaves the dialog open with its choice unchanged.
          if (MessageBox(hDlg, szText, szAppName, MB_YESNO | MB_TASKMODAL) == IDYES) EndDialog(hDlg, 0);
          return TRUE;
        }
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

LRESULT ReportWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_SIZE:
      // Sizes also arrive while the window is being created and shown, before a PrintMan exists,
      // and after the run has deleted it.
      if (PrintControl) PrintControl->SetScreenSize(lParam);
      return 0;
    case WM_RUNREPORT:
      RunReport(hwnd, lParam);
      return 0;
    case WM_DESTROY:
      // InitReport creates this font, and the window frees it last, when the run no longer draws
      // with it.
      if (hFontDefault) DeleteObject(hFontDefault);
      hFontDefault = nullptr;
      PostQuitMessage(iExitCode);
      return 0;
    default:
      return DefWindowProc(hwnd, uMsg, wParam, lParam);
  }
}

BOOL RegisterReportWindow(HINSTANCE hInstance) {
  WNDCLASS wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = ReportWndProc;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = 0;
  wc.hInstance = hInstance;
  wc.hIcon = LoadIcon(nullptr, "MARNOCK");  // the programs carry no icon: the class has none
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  // A class brush may be a system colour index plus one; the added one keeps index 0 distinct from
  // a null brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = "ReportWindow";
  return RegisterClass(&wc) != 0;
}

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR, int) {
  hInst = hInstance;
  if (hPrevInstance) {
    // Refused: the run did not happen, which the exit status says.
    ShowInfo(nullptr, IDS_ALREADY_RUNNING, 255);
    return EXIT_ALREADY_RUNNING;
  }
  if (!RegisterReportWindow(hInstance)) {
    ShowInfo(nullptr, IDS_NO_REGISTER, 255);
    return 0;
  }
  HWND hwnd = CreateWindow("ReportWindow", szAppName, WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, hInstance, nullptr);
  ShowWindow(hwnd, SW_SHOWMAXIMIZED);
  UpdateWindow(hwnd);

  long lDevice = lPresetDevice;
  if (lDevice == 0) {
    FARPROC lpfn = MakeProcInstance(reinterpret_cast<FARPROC>(DEFAULTDIALOGPROC), hInstance);
    lDevice = DialogBox(hInstance, "DEFAULT", nullptr, reinterpret_cast<DLGPROC>(lpfn));
    FreeProcInstance(lpfn);
    // DialogBox gives -1 when it cannot show the dialog; that is treated like a cancel and closes
    // the window without a report.
    if (lDevice < 0) lDevice = 0;
  }
  if (lDevice == 0)
    SendMessage(hwnd, WM_CLOSE, 0, 0);
  else
    SendMessage(hwnd, WM_RUNREPORT, 0, lDevice);

  MSG msg;
  // Gives the exit status a defined value should the loop end without a message being stored.
  msg.wParam = 0;
  while (GetMessage(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  // A run that ended at the print dialog leaves the window: close it so its font goes too.
  if (IsWindow(hwnd)) DestroyWindow(hwnd);
  // This is the code carried by the quit message that ended the loop: 0 after "Done Report.", 1
  // after an unusable table. A quit posted by the DestroyWindow above comes too late to change it.
  return static_cast<int>(msg.wParam);
}
