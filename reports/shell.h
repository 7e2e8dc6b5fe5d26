// The shell shared by the report programs valuation and tradelog: the
// program entry, the main window "ReportWindow", the output-device dialog
// "DEFAULT", the run of the report inside the message WM_RUNREPORT and the
// completion message "Done Report.".
//
// Each program supplies its name szAppName and its report definition
// InitReport(); everything else is here. The command line (ReportMain) adds
// unattended use: --printer FILE.pdf or --screen DIR choose the device and
// its output without the dialog, --tables DIR the directory of the tables.
// Without arguments the program asks for the device as usual.
#pragma once

#include "platform/window.h"
#include "report/reporttable.h"
#include "platform/wintypes.h"

// Supplied by the program: its name ("valuation.rep", "tradelog.rep") and its report definition.
extern const char* szAppName;
void InitReport();

// The run message, sent once to the main window with the device code in its long parameter.
constexpr UINT WM_RUNREPORT = 100;

// String table of the shell.
constexpr UINT IDS_ALREADY_RUNNING = 7303;  // "Application already running. ..."
constexpr UINT IDS_NO_REGISTER = 7305;      // "Unable to Register Main window Class. ..."
constexpr UINT IDS_DONE_REPORT = 7306;      // "Done Report."
constexpr UINT IDS_CLOSE_APP = 7307;        // "Close Application?"
constexpr UINT IDS_SELECT_DEVICE = 7308;    // "You Must Select An Output Device."
constexpr UINT IDS_TABLE_UNUSABLE = 7310;   // "Unable to open the table %s (%s). The report was not run."
constexpr UINT IDS_PRINT_FAILED = 7311;     // "The report could not be printed (%s)."
constexpr UINT IDS_TABLE_NOT_READ = 7312;   // "A table could not be read to its end ... The report is incomplete."

// Exit status when the report could not run because a table could not be opened.
constexpr int EXIT_TABLE_UNUSABLE = 1;
// Exit status when the printer job could not be written or the printing system refused it.
constexpr int EXIT_PRINT_FAILED = 1;
// Exit status of a second instance, which is refused.
constexpr int EXIT_ALREADY_RUNNING = 1;
// Exit status for a command line that cannot be used.
constexpr int EXIT_USAGE = 2;

// Registers the shell's string table and the dialog "DEFAULT" with the module.
void RegisterShellResources(HINSTANCE hInstance);

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpszCmdLine, int nCmdShow);
BOOL RegisterReportWindow(HINSTANCE hInstance);
LRESULT ReportWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
BOOL DEFAULTDIALOGPROC(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// The table opener of the report programs: the data engine's standard file,
// for tables that exist and have a readable header. A table that cannot be
// used is noted (the run then says which, and why) and not opened, so
// nothing is created or changed next to the tables.
ReportTable* OpenReportTable(const char* lpszDLLName, const char* lpszFileName);

// The device chosen on the command line (ID_PRINTER, ID_SCREEN), or 0 to ask with the dialog.
void SetPresetDevice(long lDevice);

// The program's entry from main(): reads the command line, takes the
// instance lock and runs WinMain. lpszProgram names the program in the
// lock file and the usage text ("valuation", "tradelog"); lpszTables the
// tables it reads, for --help.
int ReportMain(int argc, char** argv, const char* lpszProgram, const char* lpszTables);
