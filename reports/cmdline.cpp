// The command line of the report programs: unattended device and output
// choices, the tables' directory, --help; the instance lock; then WinMain.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/autoanswer.h"
#include "platform/instance.h"
#include "platform/resources.h"
#include "report/globals.h"
#include "report/linkmgr.h"
#include "report/printman.h"
#include "report/reportobj.h"
#include "reports/shell.h"

namespace {

void Usage(FILE* out, const char* lpszProgram, const char* lpszTables) {
  std::fprintf(out,
               "Usage: %s [--printer FILE.pdf | --screen DIR] [--tables DIR]\n"
               "\n"
               "%s prints its report from %s.\n"
               "\n"
               "Without options the program asks for the output device (dialog \"DEFAULT\": Screen or\n"
               "Printer), then for the printer or PDF file, and waits for a key at each screen page end.\n"
               "\n"
               "  --printer FILE.pdf  print to FILE.pdf without asking (no device or print dialog)\n"
               "  --screen DIR        show the report on the screen without asking; each screen page is\n"
               "                      saved as DIR/page-NNNN.png (DIR is made when missing)\n"
               "  --tables DIR        read the tables from DIR (default: the current directory); the\n"
               "                      index files the program builds are written next to them\n"
               "  --help              this text\n"
               "\n"
               "With --printer or --screen and no LEDGERLY_SCRIPT, every remaining prompt takes its\n"
               "default answer (Return at a page end, OK for \"Done Report.\"), so the run never waits.\n"
               "\n"
               "Environment:\n"
               "  LEDGERLY_UI          terminal or desktop (the backend)\n"
               "  LEDGERLY_SCRIPT      a file of answers for the dialogs, boxes, page-end keys and print\n"
               "                      dialog, one a line (e.g. \"dialog DEFAULT click 100\", \"print out.pdf\",\n"
               "                      \"key Escape\", \"msgbox ok\")\n"
               "  LEDGERLY_TRANSCRIPT  a JSON Lines file recording every box, dialog and page\n"
               "  LEDGERLY_PRINTER     the printer choice when nothing else gives one (a PDF path)\n"
               "  LEDGERLY_SCREEN_PNG  directory for the screen pages; LEDGERLY_SCREEN_SIZE WIDTHxHEIGHT\n"
               "  LEDGERLY_WINDIR      settings directory (WIN.INI for the date format; the lock file\n"
               "                      %s.lock that keeps a second copy from running)\n"
               "\n"
               "Exit status: 0 done (or cancelled), 1 a table could not be opened, 2 bad command line,\n"
               "3 ended from an \"Abort Program?\" box, 4 a prompt was left unanswered.\n",
               lpszProgram, lpszProgram, lpszTables, lpszProgram);
}

int BadUsage(const char* lpszProgram, const std::string& why) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", lpszProgram, why.c_str(), lpszProgram);
  return EXIT_USAGE;
}

// The objects the report definition built and that nothing else frees.
void FreeReportObjects() {
  delete REPORT_HEADER;
  REPORT_HEADER = nullptr;
  delete PAGE_HEADER;
  PAGE_HEADER = nullptr;
  delete PAGE_FOOTER;
  PAGE_FOOTER = nullptr;
  FileTree.Clear();
}

}  // namespace

int ReportMain(int argc, char** argv, const char* lpszProgram, const char* lpszTables) {
  namespace fs = std::filesystem;
  std::string printer, screen, tables;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) -> bool {
      if (i + 1 >= argc || argv[i + 1][0] == 0) return false;
      out = argv[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      Usage(stdout, lpszProgram, lpszTables);
      return 0;
    } else if (a == "--printer") {
      if (!value(printer)) return BadUsage(lpszProgram, "--printer needs a PDF file name");
    } else if (a == "--screen") {
      if (!value(screen)) return BadUsage(lpszProgram, "--screen needs a directory");
    } else if (a == "--tables") {
      if (!value(tables)) return BadUsage(lpszProgram, "--tables needs a directory");
    } else {
      return BadUsage(lpszProgram, "unknown argument '" + a + "'");
    }
  }
  if (!printer.empty() && !screen.empty()) return BadUsage(lpszProgram, "--printer and --screen exclude each other");

  // Paths given on the command line are taken from where the program was started.
  std::error_code ec;
  long lDevice = 0;
  if (!printer.empty()) {
    fs::path p = fs::absolute(printer, ec);
    if (ec || p.filename().empty()) return BadUsage(lpszProgram, "cannot use '" + printer + "' as the PDF file");
    if (!fs::is_directory(p.parent_path(), ec))
      return BadUsage(lpszProgram, "the directory of '" + printer + "' does not exist");
    setenv("LEDGERLY_PRINTER", p.c_str(), 1);
    lDevice = ID_PRINTER;
  }
  if (!screen.empty()) {
    fs::path p = fs::absolute(screen, ec);
    if (!ec) fs::create_directories(p, ec);
    if (ec || !fs::is_directory(p, ec)) return BadUsage(lpszProgram, "cannot make the directory '" + screen + "'");
    setenv("LEDGERLY_SCREEN_PNG", p.c_str(), 1);
    lDevice = ID_SCREEN;
  }
  if (!tables.empty()) {
    fs::current_path(tables, ec);
    if (ec) return BadUsage(lpszProgram, "cannot use the tables' directory '" + tables + "': " + ec.message());
  }
  if (lDevice != 0) {
    SetPresetDevice(lDevice);
    const char* script = std::getenv("LEDGERLY_SCRIPT");
    if (!script || !*script) ui::AnswerTerminalPromptsWithDefaults();
  }

  HINSTANCE hInstance = platform::CreateModuleInstance(lpszProgram, true);
  RegisterShellResources(hInstance);
  SetReportTableOpener(OpenReportTable);
  // Another copy holding the lock stands for the previous instance.
  HINSTANCE hPrev = platform::AcquireInstanceLock(lpszProgram) == platform::InstanceLock::HeldElsewhere
                        ? hInstance
                        : nullptr;
  char szCmdLine[] = "";
  int rc = WinMain(hInstance, hPrev, szCmdLine, SW_SHOWNORMAL);
  FreeReportObjects();
  return rc;
}
