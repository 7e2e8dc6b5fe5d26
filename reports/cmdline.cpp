// The command line of the report programs: unattended device and output
// choices, the tables' directory, --help; the instance lock; then WinMain.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/autoanswer.h"
#include "platform/gdi.h"
#include "platform/instance.h"
#include "platform/print.h"
#include "platform/resources.h"
#include "report/globals.h"
#include "report/linkmgr.h"
#include "report/printman.h"
#include "report/reportobj.h"
#include "reports/shell.h"

namespace {

// The four %s take, in order, the program, the program again, the tables text and the program once
// more for the lock file's name; a change to the text must keep that order. The stream is a
// parameter, and --help passes stdout, while BadUsage writes a short hint to stderr.
void Usage(FILE* out, const char* lpszProgram, const char* lpszTables) {
  std::fprintf(out,
               "Usage: %s [--printer FILE.pdf | --screen DIR] [--tables DIR] [--paper A4|Letter] [--quiet]\n"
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
               "  --paper A4|Letter   the paper of the printed pages when the print dialog chooses none\n"
               "                      (default: Letter for a PDF file, the printer's own paper)\n"
               "  --quiet             no progress meters in the terminal (they show only for jobs\n"
               "                      that last over a quarter second anyway)\n"
               "  --help              this text; --version the program's version\n"
               "\n"
               "With --printer or --screen and no LEDGERLY_SCRIPT, every remaining prompt takes its\n"
               "default answer (Return at a page end, OK for \"Done Report.\"), so the run never waits.\n"
               "Unattended (--printer, --screen or a script), a consistency-check box (\"Abort Program?\")\n"
               "is written to standard error and the transcript and answered No. Every file or\n"
               "directory named on the command line or in the environment is taken from the\n"
               "directory the program was started in.\n"
               "\n"
               "Environment:\n"
               "  LEDGERLY_UI          terminal or desktop (the backend)\n"
               "  LEDGERLY_SCRIPT      a file of answers for the dialogs, boxes, page-end keys and print\n"
               "                      dialog, one a line (e.g. \"dialog DEFAULT click 100\", \"print out.pdf\",\n"
               "                      \"key Escape\", \"msgbox ok\")\n"
               "  LEDGERLY_TRANSCRIPT  a JSON Lines file recording every box, dialog and page\n"
               "  LEDGERLY_PRINTER     the printer choice when nothing else gives one (a PDF path)\n"
               "  LEDGERLY_SCREEN_PNG  directory for the screen pages; LEDGERLY_SCREEN_SIZE WIDTHxHEIGHT\n"
               "  LEDGERLY_QUIET      1: the same as --quiet\n"
               "  LEDGERLY_WINDIR      settings directory (WIN.INI for the date format; the lock file\n"
               "                      %s.lock that keeps a second copy from running)\n"
               "\n"
               "Exit status: 0 done (or cancelled), 1 a table could not be opened, the report could not\n"
               "be printed or written, or another copy is running, 2 bad command line, 3 ended from an\n"
               "\"Abort Program?\" box, 4 a prompt was left unanswered.\n",
               lpszProgram, lpszProgram, lpszTables, lpszProgram);
}

int BadUsage(const char* lpszProgram, const std::string& why) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", lpszProgram, why.c_str(), lpszProgram);
  return EXIT_USAGE;
}

// The objects the report definition built and that nothing else frees; also
// run at exit, so that a run ended early (a prompt left unanswered) frees
// them while the graphics objects they hold still exist.
void FreeReportObjects() {
  delete REPORT_HEADER;
  // Cleared because this function runs twice in a normal run, at the end of ReportMain and again
  // at exit; the second pass then deletes null pointers, which does nothing.
  REPORT_HEADER = nullptr;
  delete PAGE_HEADER;
  PAGE_HEADER = nullptr;
  delete PAGE_FOOTER;
  PAGE_FOOTER = nullptr;
  FileTree.Clear();
}

// Makes the path in the environment variable absolute (from the starting directory).
void AbsoluteEnv(const char* lpszName, bool bPrinterChoice = false) {
  namespace fs = std::filesystem;
  const char* v = std::getenv(lpszName);
  // Unset, empty and already absolute values stay as they are. For a program started in /work,
  // "run/answers.txt" becomes "/work/run/answers.txt"; if that conversion fails, the variable
  // keeps its old value.
  if (!v || !*v || v[0] == '/') return;
  std::string s = v;
  if (bPrinterChoice) {
    // "printer NAME" and "cancel" are not paths.
    std::string lower;
    // tolower is undefined for negative values other than EOF, so a char that may be signed is
    // converted first.
    for (char c : s) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // "cancel" must match as a whole, "printer " as a prefix with its space: "Printer Office" is
    // left alone, while "printer.pdf" is made absolute as a file.
    if (lower == "cancel" || lower.rfind("printer ", 0) == 0) return;
  }
  std::error_code ec;
  fs::path p = fs::absolute(s, ec);
  if (!ec) setenv(lpszName, p.c_str(), 1);
}

}  // namespace

// Works in a fixed order: options are read, paths made absolute, the working directory moved to
// the tables, the prompts set up, and then WinMain runs the report. Gives WinMain's result, 0
// after --help or --version, or EXIT_USAGE for a bad command line.
int ReportMain(int argc, char** argv, const char* lpszProgram, const char* lpszTables) {
  namespace fs = std::filesystem;
  // The graphics objects' registries come into being now, before the exit
  // handler below, so that they are still there when it frees the report's fonts.
  DeleteObject(CreateFont(12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "System"));
  // A static initializer, so the handler is registered once even if ReportMain is called again.
  static bool atExit = (std::atexit(FreeReportObjects), true);
  (void)atExit;
  std::string printer, screen, tables, paper;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the argument after the option and advances i, so that the loop does not read it as an
    // option itself. A missing or empty value gives false and leaves i alone.
    auto value = [&](std::string& out) -> bool {
      if (i + 1 >= argc || argv[i + 1][0] == 0) return false;
      out = argv[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      Usage(stdout, lpszProgram, lpszTables);
      return 0;
    } else if (a == "--quiet") {
      setenv("LEDGERLY_QUIET", "1", 1);
    } else if (a == "--version") {
      std::printf("%s %s\n", lpszProgram, LEDGERLY_VERSION);
      return 0;
    } else if (a == "--printer") {
      if (!value(printer)) return BadUsage(lpszProgram, "--printer needs a PDF file name");
    } else if (a == "--screen") {
      if (!value(screen)) return BadUsage(lpszProgram, "--screen needs a directory");
    } else if (a == "--tables") {
      if (!value(tables)) return BadUsage(lpszProgram, "--tables needs a directory");
    } else if (a == "--paper") {
      // The paper is set while the arguments are being read; a missing value and a name
      // SetDefaultPaper refuses end in the same message.
      if (!value(paper) || !platform::SetDefaultPaper(paper))
        return BadUsage(lpszProgram, "--paper needs A4 or Letter");
    } else {
      return BadUsage(lpszProgram, "unknown argument '" + a + "'");
    }
  }
  if (!printer.empty() && !screen.empty()) return BadUsage(lpszProgram, "--printer and --screen exclude each other");

  // Paths given on the command line or in the environment are taken from where the program was started.
  for (const char* name : {"LEDGERLY_SCRIPT", "LEDGERLY_TRANSCRIPT", "LEDGERLY_WINDIR", "LEDGERLY_SCREEN_PNG",
                           "LEDGERLY_DESKTOP_SNAPSHOTS", "LEDGERLY_HELPPATH", "TMPDIR"})
    AbsoluteEnv(name);
  AbsoluteEnv("LEDGERLY_PRINTER", true);
  std::error_code ec;
  {
    // Noted before --tables changes the working directory. If it cannot be read, no base directory
    // is set and the run goes on.
    fs::path start = fs::current_path(ec);
    if (!ec) platform::SetPrintBaseDirectory(start.string());
  }
  long lDevice = 0;
  if (!printer.empty()) {
    fs::path p = fs::absolute(printer, ec);
    // A path ending in a slash has no file name and is refused. The parent directory must already
    // exist; unlike the --screen directory it is not made here.
    if (ec || p.filename().empty()) return BadUsage(lpszProgram, "cannot use '" + printer + "' as the PDF file");
    if (!fs::is_directory(p.parent_path(), ec))
      return BadUsage(lpszProgram, "the directory of '" + printer + "' does not exist");
    setenv("LEDGERLY_PRINTER", p.c_str(), 1);
    lDevice = ID_PRINTER;
  }
  if (!screen.empty()) {
    fs::path p = fs::absolute(screen, ec);
    // A directory that already exists is no error here; ec carries a failure of either step to the
    // test below.
    if (!ec) fs::create_directories(p, ec);
    if (ec || !fs::is_directory(p, ec)) return BadUsage(lpszProgram, "cannot make the directory '" + screen + "'");
    setenv("LEDGERLY_SCREEN_PNG", p.c_str(), 1);
    lDevice = ID_SCREEN;
  }
  if (!tables.empty()) {
    // Moves the whole process, so it must follow the steps that resolve relative paths. Started in
    // /work, "--tables data --printer out.pdf" reads tables in /work/data and writes
    // /work/out.pdf; in the reverse order the PDF would land in /work/data.
    fs::current_path(tables, ec);
    if (ec) return BadUsage(lpszProgram, "cannot use the tables' directory '" + tables + "': " + ec.message());
  }
  // Read after the setenv calls above, since changing the environment may invalidate a pointer
  // getenv gave earlier.
  const char* script = std::getenv("LEDGERLY_SCRIPT");
  if (lDevice != 0) {
    SetPresetDevice(lDevice);
    // A script keeps the default answers from being installed, so that its own answers serve the
    // prompts. Without --printer or --screen no device is preset and the choice is left to the
    // device dialog.
    if (!script || !*script) ui::AnswerTerminalPromptsWithDefaults();
  }
  ui::SetUnattended(lDevice != 0 || (script && *script));

  HINSTANCE hInstance = platform::CreateModuleInstance(lpszProgram, true);
  RegisterShellResources(hInstance);
  // Must come before WinMain, because no table can be opened until an opener is installed.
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
