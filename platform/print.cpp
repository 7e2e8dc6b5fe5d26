// The print dialog, printer device contexts over a cairo PDF surface, and the
// printer escapes.
#include "print.h"

#include <cairo-pdf.h>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop.h"
#include "gdiimpl.h"
#include "ui.h"

extern char** environ;

namespace {

constexpr int kDpi = 300;
constexpr double kPaperWidthIn = 8.5;
constexpr double kPaperHeightIn = 11.0;

DWORD g_lastError = 0;
constexpr DWORD CDERR_INITIALIZATION = 0x0002;
constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
constexpr DWORD PDERR_CREATEICFAILURE = 0x100A;

struct Choice {
  bool cancel = false;
  bool printer = false;
  std::string target;  // file path or printer name
};

struct PrintJob {
  Choice choice;
  std::string tempPath;
  int fd = -1;
  cairo_surface_t* surface = nullptr;
  ABORTPROC abortProc = nullptr;
  bool started = false;
  bool aborted = false;
  bool ended = false;
  int pages = 0;
  std::string docName;
};

std::map<HDC, PrintJob*>& Jobs() {
  static std::map<HDC, PrintJob*> jobs;
  return jobs;
}

PrintJob* JobOf(HDC hdc) {
  auto it = Jobs().find(hdc);
  return it == Jobs().end() ? nullptr : it->second;
}

cairo_status_t WriteToFd(void* closure, const unsigned char* data, unsigned int length) {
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
  if (s.size() > 8 && strncasecmp(s.c_str(), "printer ", 8) == 0) {
    c.printer = true;
    c.target = s.substr(s.find_first_not_of(' ', 8));
    return c;
  }
  c.target = s;
  return c;
}

Choice AskChoice() {
  const std::string what = "print dialog";
  if (ui::ScriptActive()) {
    auto line = ui::PeekScript();
    if (line && !line->words.empty() && strcasecmp(line->words[0].c_str(), "print") == 0) {
      auto c = ParseChoice(line->Rest(1));
      if (!c) ui::ScriptFailure(what, "script line " + std::to_string(line->iLineNumber) + " names no file");
      ui::ConsumeScript();
      return *c;
    }
    const char* env = std::getenv("LEDGERLY_PRINTER");
    if (env && *env) {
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
    return c;
  }
  ui::TerminalPrint("Print to (a PDF file name, \"printer NAME\" or \"cancel\"): ");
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
    dir = slash == std::string::npos ? "." : t.substr(0, slash == 0 ? 1 : slash);
    base = "." + (slash == std::string::npos ? t : t.substr(slash + 1));
  } else {
    const char* tmp = std::getenv("TMPDIR");
    dir = (tmp && *tmp) ? tmp : "/tmp";
  }
  std::string templ = dir + "/" + base + ".XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back(0);
  int fd = mkstemp(buf.data());
  if (fd < 0) return false;
  job->fd = fd;
  job->tempPath = buf.data();
  return true;
}

void Discard(PrintJob* job) {
  if (job->surface) {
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
    job->tempPath.clear();
  }
}

void Abandon(HDC hdc, PrintJob* job) {
  job->aborted = true;
  platform::DisableDCDrawing(hdc);
  Discard(job);
}

void RecordPage(HDC hdc, PrintJob* job) {
  ++job->pages;
  hdc->drawnOnPage = false;
  ui::TranscriptRecord("page").Add("device", "printer").Add("number", job->pages).Write();
}

// Lets the application pump messages or cancel while the page spools.
bool KeepGoing(HDC hdc, PrintJob* job) {
  if (job->aborted) return false;
  if (job->abortProc && !job->abortProc(hdc, 0)) {
    Abandon(hdc, job);
    return false;
  }
  return true;
}

bool Spool(const std::string& printer, const std::string& path) {
  std::vector<std::string> args = {"lp", "-s", "-d", printer, path};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "lp", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int EndDocument(HDC hdc, PrintJob* job) {
  if (job->aborted) return SP_APPABORT;
  if (job->ended) return SP_ERROR;
  if (!KeepGoing(hdc, job)) return SP_APPABORT;
  if (hdc->drawnOnPage) RecordPage(hdc, job);
  job->ended = true;
  platform::DisableDCDrawing(hdc);
  cairo_surface_finish(job->surface);
  bool ok = cairo_surface_status(job->surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(job->surface);
  job->surface = nullptr;
  ok = (::fsync(job->fd) == 0 || errno == EINVAL) && ok;
  ok = ::close(job->fd) == 0 && ok;
  job->fd = -1;
  if (ok) {
    if (job->choice.printer) {
      ok = Spool(job->choice.target, job->tempPath);
      ::unlink(job->tempPath.c_str());
    } else {
      ok = ::rename(job->tempPath.c_str(), job->choice.target.c_str()) == 0;
      if (!ok) ::unlink(job->tempPath.c_str());
    }
    job->tempPath.clear();
  } else {
    ::unlink(job->tempPath.c_str());
    job->tempPath.clear();
  }
  if (!ok) return SP_OUTOFDISK;
  ui::TranscriptRecord("print")
      .Add("target", job->choice.printer ? "printer " + job->choice.target : job->choice.target)
      .Write();
  return 1;
}

void DeleteJob(HDC hdc) {
  PrintJob* job = JobOf(hdc);
  if (!job) return;
  if (!job->ended) Discard(job);  // a document never ended leaves nothing behind
  Jobs().erase(hdc);
  delete job;
}

}  // namespace

BOOL PrintDlg(PRINTDLG* lppd) {
  g_lastError = 0;
  if (!lppd) {
    g_lastError = CDERR_INITIALIZATION;
    return FALSE;
  }
  if (lppd->lStructSize != PRINTDLG_SIZE_16 && lppd->lStructSize != sizeof(PRINTDLG)) {
    g_lastError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  Choice choice = AskChoice();
  if (choice.cancel) return FALSE;
  auto* job = new PrintJob;
  job->choice = choice;
  if (!OpenTemp(job)) {
    delete job;
    g_lastError = PDERR_CREATEICFAILURE;
    return FALSE;
  }
  job->surface = cairo_pdf_surface_create_for_stream(WriteToFd, &job->fd, kPaperWidthIn * 72.0,
                                                     kPaperHeightIn * 72.0);
  if (cairo_surface_status(job->surface) != CAIRO_STATUS_SUCCESS) {
    Discard(job);
    delete job;
    g_lastError = PDERR_CREATEICFAILURE;
    return FALSE;
  }
  HDC hdc = platform::CreateSurfaceDC(job->surface, kDpi, 72.0 / kDpi, nullptr);
  hdc->printer = true;
  hdc->devWidth = static_cast<int>(kPaperWidthIn * kDpi);
  hdc->devHeight = static_cast<int>(kPaperHeightIn * kDpi);
  hdc->onDelete = DeleteJob;
  Jobs()[hdc] = job;
  lppd->nCopies = 1;
  if (lppd->Flags & PD_RETURNDC) {
    lppd->hDC = hdc;
  } else {
    lppd->hDC = nullptr;
    DeleteDC(hdc);
  }
  return TRUE;
}

DWORD CommDlgExtendedError() { return g_lastError; }

int Escape(HDC hdc, int nEscape, int cbInput, LPCSTR lpInData, void*) {
  PrintJob* job = JobOf(hdc);
  if (!job) return SP_ERROR;
  switch (nEscape) {
    case SETABORTPROC:
      job->abortProc = reinterpret_cast<ABORTPROC>(const_cast<char*>(lpInData));
      return 1;
    case STARTDOC:
      if (job->aborted) return SP_APPABORT;
      job->started = true;
      job->docName = lpInData ? std::string(lpInData, cbInput > 0 ? strnlen(lpInData, cbInput) : strlen(lpInData)) : "";
#if CAIRO_VERSION >= CAIRO_VERSION_ENCODE(1, 16, 0)
      if (job->surface && !job->docName.empty())
        cairo_pdf_surface_set_metadata(job->surface, CAIRO_PDF_METADATA_TITLE, job->docName.c_str());
#endif
      return 1;
    case NEWFRAME: {
      if (job->aborted) return SP_APPABORT;
      if (job->ended) return SP_ERROR;
      cairo_show_page(static_cast<cairo_t*>(platform::DCCairo(hdc)));
      RecordPage(hdc, job);
      platform::ResetDCMapping(hdc);
      if (!KeepGoing(hdc, job)) return SP_APPABORT;
      return 1;
    }
    case ENDDOC:
      return EndDocument(hdc, job);
    case ABORTDOC:
      if (!job->ended) Abandon(hdc, job);
      return 1;
    default:
      return 0;  // escape not implemented
  }
}

namespace platform {
bool IsPrinterDC(HDC hdc) { return JobOf(hdc) != nullptr; }
}  // namespace platform
