// The print dialog, printer device contexts over the printer's PDF writer (or a cairo PDF surface), and the
// printer escapes.
#include "print.h"

#include <cairo-pdf.h>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop.h"
#include "gdiimpl.h"
#include "pdfwriter.h"
#include "ui.h"

// Turns a print request into a PDF that either replaces a file or goes to lp. PrintDlg settles
// target and paper, opens a temporary file and ties a PrintJob to a new device context through the
// Jobs map. Escape finds the job by that context and takes it through STARTDOC, NEWFRAME and
// ENDDOC or ABORTDOC, while drawing reaches the temporary file through a PdfWriter or a cairo
// surface. Only ENDDOC delivers: it completes and closes the file, then renames or spools it, so
// the target stays untouched until then.
extern char** environ;

namespace {

// One device unit is 72 / 300 = 0.24 point. Letter therefore measures 2550 by 3300 units and A4,
// after rounding, 2480 by 3508.
constexpr int kDpi = 300;

struct Paper {
  const char* name;      // as CUPS names the size ("media" option)
  double dWidthPt, dHeightPt;
};
constexpr Paper kLetter = {"Letter", 612.0, 792.0};
constexpr Paper kA4 = {"A4", 595.2756, 841.8898};

// Both spellings of a size, in any letter case, lead to the same constant, so "iso_a4_210x297mm"
// continues as "A4". An unknown or empty name gives no value; PrintDlg then tries its next source,
// while ParseChoice rejects the words.
std::optional<Paper> PaperNamed(const std::string& name) {
  if (strcasecmp(name.c_str(), "Letter") == 0 || strcasecmp(name.c_str(), "na_letter_8.5x11in") == 0) return kLetter;
  if (strcasecmp(name.c_str(), "A4") == 0 || strcasecmp(name.c_str(), "iso_a4_210x297mm") == 0) return kA4;
  return std::nullopt;
}

std::string g_defaultPaper;  // --paper; empty: Letter for files, the printer's own for printers
std::string g_baseDir;       // relative file names are taken from here ("" : the current directory)
std::string g_jobTitle;      // the spooler's job title
std::string g_lastFailure;   // why the last job could not be printed

// PrintDlg clears this on entry, so a FALSE result with 0 here means the user cancelled and not
// that something failed.
DWORD g_lastError = 0;
constexpr DWORD CDERR_INITIALIZATION = 0x0002;
constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
constexpr DWORD PDERR_CREATEICFAILURE = 0x100A;

struct Choice {
  bool cancel = false;
  bool printer = false;
  std::string target;  // file path or printer name
  std::string paper;   // "" : the default
  int copies = 1;
  std::string pages;   // page ranges "1-3,5"; "" : all
};

// Owns the descriptor, the temporary file and either the writer or the surface; EndDocument or
// Discard releases them. It lives on the heap at a fixed address because the cairo stream keeps a
// pointer to its fd member.
struct PrintJob {
  Choice choice;
  std::string tempPath;
  int fd = -1;
  cairo_surface_t* surface = nullptr;  // LEDGERLY_PRINT_CAIRO: cairo writes the PDF
  platform::PdfWriter* writer = nullptr;  // otherwise our own writer
  HDC hdc = nullptr;
  ABORTPROC abortProc = nullptr;
  bool started = false;
  bool aborted = false;
  bool ended = false;
  int pages = 0;
  std::string docName;
  Paper paper = kLetter;
};

// Temporary files of jobs that have not ended, removed at any exit.
std::set<std::string>& Temporaries() {
  static auto* temps = new std::set<std::string>;  // never destroyed: exit handlers use it
  return *temps;
}

void RemoveTemporaries() {
  for (const std::string& t : Temporaries()) ::unlink(t.c_str());
  Temporaries().clear();
}

std::map<HDC, PrintJob*>& Jobs() {
  static std::map<HDC, PrintJob*> jobs;
  return jobs;
}

// Null for a context PrintDlg did not create; Escape answers that with SP_ERROR and IsPrinterDC
// with false.
PrintJob* JobOf(HDC hdc) {
  auto it = Jobs().find(hdc);
  return it == Jobs().end() ? nullptr : it->second;
}

// Cairo's stream callback. A write may take only part of the data: if 4096 of 10000 bytes go out,
// the loop advances and offers the remaining 5904. An interrupted call is repeated; another error
// ends the stream with a write error.
cairo_status_t WriteToFd(void* closure, const unsigned char* data, unsigned int length) {
  // The closure is the address of the job's fd, read afresh at each call, so the job must exist
  // and its descriptor stay open until the surface is finished.
  int fd = *static_cast<int*>(closure);
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    data += n;
    length -= static_cast<unsigned>(n);
  }
  return CAIRO_STATUS_SUCCESS;
}

// Reads one answer in the form shared by the script, LEDGERLY_PRINTER and the terminal. "printer
// Office copies=2 pages=1-3 paper=A4" gives a printer choice with all three options set. Blank
// input, an unknown option or a bad value gives no choice at all, never a half-filled one.
std::optional<Choice> ParseChoice(const std::string& words) {
  std::string s = words;
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::nullopt;
  s = s.substr(b);
  Choice c;
  if (strcasecmp(s.c_str(), "cancel") == 0) {
    c.cancel = true;
    return c;
  }
  // Trailing blanks are already gone, so "printer" alone is 7 characters long, fails this test and
  // is taken as a file name.
  if (s.size() > 8 && strncasecmp(s.c_str(), "printer ", 8) == 0) {
    // printer NAME [copies=N] [pages=RANGES] [paper=A4|Letter]
    c.printer = true;
    std::vector<std::string> words;
    for (size_t p = 8; p < s.size();) {
      size_t b2 = s.find_first_not_of(" \t", p);
      if (b2 == std::string::npos) break;
      size_t e = s.find_first_of(" \t", b2);
      words.push_back(s.substr(b2, e == std::string::npos ? std::string::npos : e - b2));
      p = e == std::string::npos ? s.size() : e;
    }
    if (words.empty()) return std::nullopt;
    c.target = words[0];
    for (size_t i = 1; i < words.size(); ++i) {
      const std::string& w = words[i];
      if (strncasecmp(w.c_str(), "copies=", 7) == 0) {
        char* end = nullptr;
        long n = std::strtol(w.c_str() + 7, &end, 10);
        // The whole word after "copies=" must be a number from 1 to 999. "2x" stops at the x and
        // is refused; an empty value parses as 0 and fails the range.
        if (!end || *end || n < 1 || n > 999) return std::nullopt;
        c.copies = static_cast<int>(n);
      } else if (strncasecmp(w.c_str(), "pages=", 6) == 0) {
        c.pages = w.substr(6);
        // Only the characters are checked here; the list itself goes unchanged to lp's -P option.
        if (c.pages.empty() || c.pages.find_first_not_of("0123456789,-") != std::string::npos) return std::nullopt;
      } else if (strncasecmp(w.c_str(), "paper=", 6) == 0) {
        c.paper = w.substr(6);
        if (!PaperNamed(c.paper)) return std::nullopt;
      } else {
        return std::nullopt;
      }
    }
    return c;
  }
  // Without the printer prefix the whole trimmed text is the file name, inner spaces included: "My
  // report.pdf" stays one name.
  c.target = s;
  return c;
}

// The print queues of the system, as the CUPS client lists them (none when
// it is not installed or no scheduler runs).
std::vector<std::string> SystemPrinters() {
  std::vector<std::string> names;
  // The command's error text is discarded, so a missing lpstat shows up only as an empty list.
  FILE* p = popen("lpstat -e 2>/dev/null", "r");
  if (!p) return names;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) {
    std::string n = buf;
    while (!n.empty() && (n.back() == '\n' || n.back() == '\r' || n.back() == ' ')) n.pop_back();
    if (!n.empty()) names.push_back(n);
  }
  pclose(p);
  return names;
}

// Asks the sources in a fixed order: a script's print line, LEDGERLY_PRINTER, the desktop's
// dialog, then the terminal. While a script is active the last two are never reached; if neither
// the script nor the variable gives a choice, it is a script failure.
Choice AskChoice() {
  const std::string what = "print dialog";
  if (ui::ScriptActive()) {
    auto line = ui::PeekScript();
    if (line && !line->words.empty() && strcasecmp(line->words[0].c_str(), "print") == 0) {
      auto c = ParseChoice(line->Rest(1));
      if (!c) ui::ScriptFailure(what, "script line " + std::to_string(line->iLineNumber) + " names no file");
      ui::ConsumeScript();
      // Relies on ScriptFailure not returning when c is empty, since c is dereferenced here
      // without another test.
      return *c;
    }
    const char* env = std::getenv("LEDGERLY_PRINTER");
    if (env && *env) {
      // The script line is left unconsumed here, because it was not a print line and belongs to
      // whatever reads the script next.
      if (auto c = ParseChoice(env)) return *c;
    }
    if (!line) ui::ScriptFailure(what, "the script has no more lines");
    ui::ScriptFailure(what, "script line " + std::to_string(line->iLineNumber) + " is \"" + line->text + "\"");
  }
  if (const char* env = std::getenv("LEDGERLY_PRINTER"); env && *env) {
    if (auto c = ParseChoice(env)) return *c;
  }
  if (platform::desktop::Active()) {
    platform::desktop::PrintChoice d = platform::desktop::ChoosePrinter(nullptr);
    Choice c;
    c.cancel = d.cancel;
    c.printer = d.printer;
    c.target = d.target;
    c.paper = d.paper;
    c.copies = d.copies > 0 ? d.copies : 1;
    c.pages = d.pages;
    return c;
  }
  std::vector<std::string> printers = SystemPrinters();
  std::string list;
  for (const std::string& p : printers) list += "  printer " + p + "\n";
  ui::TerminalPrint(printers.empty() ? std::string("No printers are set up here (lpstat lists none).\n")
                                     : "Printers here (lpstat):\n" + list);
  ui::TerminalPrint("Print to (a PDF file name, \"printer NAME\" or \"cancel\"): ");
  // An answer that cannot be parsed, such as an empty line, is simply read again; the prompt is
  // not repeated.
  for (;;) {
    auto answer = ui::ReadTerminalLine();
    if (!answer) ui::EndOfInput(what);
    if (auto c = ParseChoice(*answer)) return *c;
  }
}

// Opens the output under a unique temporary name: next to the file, or in
// the temporary directory for a printer.
bool OpenTemp(PrintJob* job) {
  std::string dir;
  std::string base = "ledgerly-print";
  if (!job->choice.printer) {
    const std::string& t = job->choice.target;
    size_t slash = t.find_last_of('/');
    // The temporary file shares the target's directory so that the final rename stays within one
    // file system. "out/report.pdf" gives "out/.report.pdf.XXXXXX"; a bare name uses ".", and a
    // file directly under the root keeps "/".
    dir = slash == std::string::npos ? "." : t.substr(0, slash == 0 ? 1 : slash);
    base = "." + (slash == std::string::npos ? t : t.substr(slash + 1));
  } else {
    const char* tmp = std::getenv("TMPDIR");
    dir = (tmp && *tmp) ? tmp : "/tmp";
  }
  std::string templ = dir + "/" + base + ".XXXXXX";
  // mkstemp replaces the six X characters in place, so it needs a writable, null-terminated copy;
  // the real name is read back from this buffer.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back(0);
  int fd = mkstemp(buf.data());
  if (fd < 0) {
    g_lastFailure = "cannot write " + (job->choice.printer ? templ : job->choice.target) + ": " + std::strerror(errno);
    return false;
  }
  // The static initialiser runs once, so the exit handler is registered a single time however many
  // jobs are opened.
  static bool registered = (std::atexit(RemoveTemporaries), true);
  (void)registered;
  Temporaries().insert(buf.data());
  // The PDF is created as any file is: the umask's mode, or the mode of the file it replaces.
  if (!job->choice.printer) {
    // The umask can only be read by setting it, hence the second call that puts the old value
    // back.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022 a new file gets mode 0644. mkstemp alone would leave it readable by its
    // owner only.
    mode_t mode = 0666 & ~mask;
    struct stat st;
    if (::stat(job->choice.target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    ::fchmod(fd, mode);
  }
  job->fd = fd;
  job->tempPath = buf.data();
  return true;
}

// Ends the writer's life; the device context draws nothing more.
void DropWriter(PrintJob* job) {
  // The context must lose its pointer before the writer is deleted, or later drawing would go
  // through freed memory.
  if (job->hdc && job->hdc->pdf == job->writer) job->hdc->pdf = nullptr;
  delete job->writer;
  job->writer = nullptr;
}

// Releases everything the job holds and deletes its temporary file. Each handle is reset after
// release, so a second call does nothing; that matters because DeleteJob calls this again for a
// job that was already abandoned.
void Discard(PrintJob* job) {
  DropWriter(job);
  if (job->surface) {
    // Finishing can still send bytes through WriteToFd, so it has to come before the descriptor is
    // closed.
    cairo_surface_finish(job->surface);
    cairo_surface_destroy(job->surface);
    job->surface = nullptr;
  }
  if (job->fd >= 0) {
    ::close(job->fd);
    job->fd = -1;
  }
  if (!job->tempPath.empty()) {
    ::unlink(job->tempPath.c_str());
    Temporaries().erase(job->tempPath);
    job->tempPath.clear();
  }
}

// The job stays in the Jobs map with aborted set, so later NEWFRAME and ENDDOC calls get
// SP_APPABORT. DeleteJob frees it in the end.
void Abandon(HDC hdc, PrintJob* job) {
  job->aborted = true;
  platform::DisableDCDrawing(hdc);
  Discard(job);
}

// Clearing drawnOnPage keeps EndDocument from counting the same page twice. After two NEWFRAMEs
// the total is 2, and ENDDOC makes it 3 only if something was drawn since.
void RecordPage(HDC hdc, PrintJob* job) {
  ++job->pages;
  hdc->drawnOnPage = false;
  ui::TranscriptRecord("page").Add("device", "printer").Add("number", job->pages).Write();
}

// Lets the application pump messages or cancel while the page spools.
bool KeepGoing(HDC hdc, PrintJob* job) {
  if (job->aborted) return false;
  // A zero answer from the application's procedure cancels the whole job: its temporary file is
  // gone by the time this returns false.
  if (job->abortProc && !job->abortProc(hdc, 0)) {
    Abandon(hdc, job);
    return false;
  }
  return true;
}

// Runs a program and collects what it writes (standard output and error); false when it cannot run.
bool RunTool(const std::vector<std::string>& args, int* pStatus, std::string* pOutput) {
  // argv needs pointers to writable characters, which this copy provides; it must not change until
  // the program has been started.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (::pipe(fds) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child gives up the read end, makes the write end its standard output and error, then
  // closes the spare descriptor.
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  posix_spawn_file_actions_addclose(&fa, fds[1]);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return false;
  }
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Output beyond about 64 KB is read but not kept, so that a talkative program does not block
    // on a full pipe.
    if (pOutput->size() < 65536) pOutput->append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  // Reaps the child and repeats the wait when a signal interrupts it. The status is the raw wait
  // status, so callers must test WIFEXITED before WEXITSTATUS.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  *pStatus = status;
  return true;
}

// Makes a tool's message fit on one line: "first\nsecond\n" becomes "first second".
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  for (char& c : s)
    if (c == '\n') c = ' ';
  return s;
}

// The paper the printer takes by default, if CUPS says: its "media" (or
// PageSize) default among the queue's options, else the default of its
// PageSize choice.
std::optional<Paper> PrinterPaper(const std::string& printer) {
  int status = 0;
  std::string out;
  if (RunTool({"lpoptions", "-p", printer}, &status, &out) && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    for (size_t pos = 0; pos < out.size();) {
      size_t b = out.find_first_not_of(" \t\n", pos);
      if (b == std::string::npos) break;
      size_t e = out.find_first_of(" \t\n", b);
      std::string word = out.substr(b, e == std::string::npos ? std::string::npos : e - b);
      pos = e == std::string::npos ? out.size() : e;
      for (const char* key : {"media=", "PageSize=", "media-default="}) {
        size_t n = std::strlen(key);
        // The length test skips a key with nothing after it. With "media=A4" the key takes 6
        // characters and "A4" goes to PaperNamed; an unknown size does not end the search.
        if (word.size() > n && strncasecmp(word.c_str(), key, n) == 0) {
          if (auto p = PaperNamed(word.substr(n))) return p;
        }
      }
    }
  }
  // RunTool appends to its output string, so the first query's text must go before the second one.
  out.clear();
  if (!RunTool({"lpoptions", "-p", printer, "-l"}, &status, &out) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::nullopt;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? out.size() : end + 1;
    if (strncasecmp(line.c_str(), "PageSize", 8) != 0 && strncasecmp(line.c_str(), "media", 5) != 0) continue;
    // The default choice carries a star: in "PageSize/Media Size: Letter *A4 Legal" the name runs
    // from after the star to the next blank, giving "A4".
    size_t star = line.find('*');
    if (star == std::string::npos) continue;
    size_t e = line.find_first_of(" \t", star);
    std::string name = line.substr(star + 1, e == std::string::npos ? std::string::npos : e - star - 1);
    if (auto p = PaperNamed(name)) return p;
  }
  return std::nullopt;
}

// Hands the finished PDF to lp and waits for it to exit. Two copies of pages 1-3 on A4 become: lp
// -d NAME -t TITLE -n 2 -P 1-3 -o media=A4 -- PATH. The arguments go straight to the program
// without a shell, so spaces in a title need no quoting.
bool Spool(const PrintJob& job, const std::string& path) {
  const Choice& c = job.choice;
  std::vector<std::string> args = {"lp", "-d", c.target};
  // A title set through SetPrintJobTitle wins over the document name given at STARTDOC; with
  // neither, -t is left out.
  std::string title = !g_jobTitle.empty() ? g_jobTitle : job.docName;
  if (!title.empty()) args.insert(args.end(), {"-t", title});
  if (c.copies > 1) args.insert(args.end(), {"-n", std::to_string(c.copies)});
  if (!c.pages.empty()) args.insert(args.end(), {"-P", c.pages});
  args.insert(args.end(), {"-o", std::string("media=") + job.paper.name, "--", path});
  int status = 0;
  std::string out;
  if (!RunTool(args, &status, &out)) {
    g_lastFailure = "the printing system cannot be reached (lp: " + std::string(std::strerror(errno)) + ")";
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    out = Trimmed(out);
    g_lastFailure = out.empty() ? "the printer " + c.target + " refused the job" : out;
    return false;
  }
  return true;
}

// Completes the PDF, closes it and delivers it. The order matters: the writer or surface must
// finish while the descriptor is open, and the file must be closed before it is renamed or
// spooled. Returns 1 on success, SP_APPABORT for a cancelled job, and SP_ERROR for a second ENDDOC
// or a failed spool; other failures give SP_OUTOFDISK.
int EndDocument(HDC hdc, PrintJob* job) {
  if (job->aborted) return SP_APPABORT;
  if (job->ended) return SP_ERROR;
  // The last chance to cancel, before anything reaches the target or the printer.
  if (!KeepGoing(hdc, job)) return SP_APPABORT;
  // Counts a last page that was drawn on but not closed by a NEWFRAME.
  if (hdc->drawnOnPage) RecordPage(hdc, job);
  // From here on this function releases the job's resources itself, and DeleteJob will skip
  // Discard.
  job->ended = true;
  platform::DisableDCDrawing(hdc);
  bool ok;
  cairo_status_t status = CAIRO_STATUS_SUCCESS;
  int err = 0;
  if (job->writer) {
    ok = job->writer->Finish();
    // A failure without an errno is reported as EIO, so err is nonzero whenever ok is false.
    err = ok ? 0 : (job->writer->error() ? job->writer->error() : EIO);
    DropWriter(job);
  } else {
    cairo_surface_finish(job->surface);
    status = cairo_surface_status(job->surface);
    ok = status == CAIRO_STATUS_SUCCESS;
    err = ok ? 0 : EIO;
    cairo_surface_destroy(job->surface);
    job->surface = nullptr;
  }
  // EINVAL means the descriptor does not support syncing, which is no reason to fail the job.
  if (ok && ::fsync(job->fd) != 0 && errno != EINVAL) ok = false, err = errno;
  // The descriptor is closed even after a failure, but an earlier error is kept as the one to
  // report.
  if (::close(job->fd) != 0 && ok) ok = false, err = errno;
  job->fd = -1;
  bool spoolFailed = false;
  if (!ok) {
    g_lastFailure = "cannot write " + (job->choice.printer ? job->tempPath : job->choice.target) + ": " +
                    (status == CAIRO_STATUS_WRITE_ERROR || status == CAIRO_STATUS_SUCCESS ? std::strerror(err ? err : EIO)
                                                                                         : cairo_status_to_string(status));
  } else if (job->choice.printer) {
    // Spool returns only after lp has exited, so the temporary file exists for as long as lp runs
    // and is removed below.
    ok = Spool(*job, job->tempPath);
    spoolFailed = !ok;
  } else if (::rename(job->tempPath.c_str(), job->choice.target.c_str()) != 0) {
    ok = false;
    g_lastFailure = "cannot write " + job->choice.target + ": " + std::strerror(errno);
  }
  ::unlink(job->tempPath.c_str());  // after a rename this finds nothing
  Temporaries().erase(job->tempPath);
  job->tempPath.clear();
  if (!ok) {
    ui::TranscriptRecord("print")
        .Add("target", job->choice.printer ? "printer " + job->choice.target : job->choice.target)
        .Add("error", g_lastFailure)
        .Write();
    return spoolFailed ? SP_ERROR : SP_OUTOFDISK;
  }
  // The choices beyond the target are recorded when they are not the plain ones (Letter, one copy, all pages).
  ui::TranscriptRecord rec("print");
  rec.Add("target", job->choice.printer ? "printer " + job->choice.target : job->choice.target);
  if (std::string(job->paper.name) != kLetter.name) rec.Add("paper", job->paper.name);
  if (job->choice.copies > 1) rec.Add("copies", job->choice.copies);
  if (!job->choice.pages.empty()) rec.Add("pages", job->choice.pages);
  rec.Write();
  return 1;
}

// Installed as the context's delete hook. The map entry goes before the job is freed, so JobOf
// cannot return a dangling pointer.
void DeleteJob(HDC hdc) {
  PrintJob* job = JobOf(hdc);
  if (!job) return;
  if (!job->ended) Discard(job);  // a document never ended leaves nothing behind
  Jobs().erase(hdc);
  delete job;
}

}  // namespace

// Returns TRUE once a job and its device context exist. FALSE means bad arguments, a cancelled
// choice or an output that could not be started, and CommDlgExtendedError tells these apart. The
// temporary file is opened here, so an unwritable directory is noticed before the application
// draws.
BOOL PrintDlg(PRINTDLG* lppd) {
  g_lastError = 0;
  if (!lppd) {
    g_lastError = CDERR_INITIALIZATION;
    return FALSE;
  }
  // Callers may fill in either the 16-bit structure size or the current one; another size is
  // refused before the remaining fields are touched.
  if (lppd->lStructSize != PRINTDLG_SIZE_16 && lppd->lStructSize != sizeof(PRINTDLG)) {
    g_lastError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  g_lastFailure.clear();
  Choice choice = AskChoice();
  if (choice.cancel) return FALSE;
  auto* job = new PrintJob;
  job->choice = choice;
  if (!job->choice.printer && !job->choice.target.empty() && job->choice.target[0] != '/' && !g_baseDir.empty())
    job->choice.target = g_baseDir + "/" + job->choice.target;
  // The paper: the dialog's (or script's) choice, else --paper, else the printer's own, else Letter.
  std::optional<Paper> paper = PaperNamed(job->choice.paper);
  // An earlier source wins: with --paper set to A4, the printer's default is never queried unless
  // the dialog's own choice is missing and A4 cannot be resolved.
  if (!paper && !g_defaultPaper.empty()) paper = PaperNamed(g_defaultPaper);
  if (!paper && job->choice.printer) paper = PrinterPaper(job->choice.target);
  job->paper = paper ? *paper : kLetter;
  if (!OpenTemp(job)) {
    delete job;
    g_lastError = PDERR_CREATEICFAILURE;
    return FALSE;
  }
  HDC hdc = nullptr;
  const char* useCairo = std::getenv("LEDGERLY_PRINT_CAIRO");
  if (useCairo && *useCairo && std::strcmp(useCairo, "0") != 0) {
    job->surface = cairo_pdf_surface_create_for_stream(WriteToFd, &job->fd, job->paper.dWidthPt, job->paper.dHeightPt);
    if (cairo_surface_status(job->surface) != CAIRO_STATUS_SUCCESS) {
      g_lastFailure = std::string("cannot start the PDF: ") + cairo_status_to_string(cairo_surface_status(job->surface));
      Discard(job);
      delete job;
      g_lastError = PDERR_CREATEICFAILURE;
      return FALSE;
    }
    hdc = platform::CreateSurfaceDC(job->surface, kDpi, 72.0 / kDpi, nullptr);
  } else {
    job->writer = new platform::PdfWriter(job->fd, job->paper.dWidthPt, job->paper.dHeightPt, 72.0 / kDpi);
    // The context's size is given in device units, rounded the same way as devWidth and devHeight
    // below.
    hdc = platform::detail::CreatePdfDC(job->writer, kDpi, static_cast<int>(std::lround(job->paper.dWidthPt / 72.0 * kDpi)),
                                        static_cast<int>(std::lround(job->paper.dHeightPt / 72.0 * kDpi)));
  }
  job->hdc = hdc;
  hdc->printer = true;
  hdc->devWidth = static_cast<int>(std::lround(job->paper.dWidthPt / 72.0 * kDpi));
  hdc->devHeight = static_cast<int>(std::lround(job->paper.dHeightPt / 72.0 * kDpi));
  hdc->onDelete = DeleteJob;
  Jobs()[hdc] = job;
  lppd->nCopies = static_cast<WORD>(job->choice.copies);
  // A caller that did not ask for a context gets none, so the one just made is deleted again.
  if (lppd->Flags & PD_RETURNDC) {
    lppd->hDC = hdc;
  } else {
    lppd->hDC = nullptr;
    DeleteDC(hdc);
  }
  return TRUE;
}

DWORD CommDlgExtendedError() { return g_lastError; }

// The printer escapes, acting on the job behind the context. An aborted job answers STARTDOC,
// NEWFRAME and ENDDOC with SP_APPABORT, and an ended one refuses a further NEWFRAME or ENDDOC with
// SP_ERROR.
int Escape(HDC hdc, int nEscape, int cbInput, LPCSTR lpInData, void*) {
  PrintJob* job = JobOf(hdc);
  if (!job) return SP_ERROR;
  switch (nEscape) {
    case SETABORTPROC:
      // For this escape the data pointer is the procedure itself, not text; a null one removes the
      // procedure.
      job->abortProc = reinterpret_cast<ABORTPROC>(const_cast<char*>(lpInData));
      return 1;
    case STARTDOC:
      if (job->aborted) return SP_APPABORT;
      job->started = true;
      // A positive cbInput bounds the name, which then need not be terminated; otherwise it is
      // read up to its null character.
      job->docName = lpInData ? std::string(lpInData, cbInput > 0 ? strnlen(lpInData, cbInput) : strlen(lpInData)) : "";
#if CAIRO_VERSION >= CAIRO_VERSION_ENCODE(1, 16, 0)
      if (job->surface && !job->docName.empty())
        cairo_pdf_surface_set_metadata(job->surface, CAIRO_PDF_METADATA_TITLE, job->docName.c_str());
#endif
      if (job->writer) job->writer->SetTitle(job->docName);
      return 1;
    case NEWFRAME: {
      if (job->aborted) return SP_APPABORT;
      if (job->ended) return SP_ERROR;
      if (job->writer) job->writer->EndPage();
      else cairo_show_page(static_cast<cairo_t*>(platform::DCCairo(hdc)));
      // The page is recorded once it has been ended and before the abort procedure runs, so a
      // cancel at this point still leaves it in the transcript.
      RecordPage(hdc, job);
      platform::ResetDCMapping(hdc);
      if (!KeepGoing(hdc, job)) return SP_APPABORT;
      return 1;
    }
    case ENDDOC:
      return EndDocument(hdc, job);
    case ABORTDOC:
      // After ENDDOC there is nothing left to abort: the call still returns 1 and the delivered
      // file stays.
      if (!job->ended) Abandon(hdc, job);
      return 1;
    default:
      return 0;  // escape not implemented
  }
}

namespace platform {
bool IsPrinterDC(HDC hdc) { return JobOf(hdc) != nullptr; }
// An empty name clears the default; an unknown one returns false and keeps the previous setting.
bool SetDefaultPaper(const std::string& name) {
  if (!name.empty() && !PaperNamed(name)) return false;
  g_defaultPaper = name;
  return true;
}
void SetPrintBaseDirectory(const std::string& dir) { g_baseDir = dir; }
void SetPrintJobTitle(const std::string& title) { g_jobTitle = title; }
// Holds the reason for the latest failure and is cleared when PrintDlg next starts with valid
// arguments. It is a reference to shared state, so copy it to keep the text beyond that.
const std::string& LastPrintFailure() { return g_lastFailure; }
void DiscardPrintTemporaries() { RemoveTemporaries(); }
}  // namespace platform
