// Printing through a real CUPS queue: a cupsd of the test's own (its own
// configuration, socket, spool and output directories; the machine's CUPS is
// not touched) with a cups-pdf queue on A4 paper. The job must arrive with
// the copies, page range and title chosen, on the queue's paper, and the
// page's left edge must be on the paper.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "runprog.h"

extern char** environ;

namespace {

using testrun::Has;

bool Executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

std::string Output(const std::string& cmd) {
  std::string out;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

std::vector<std::string> Files(const std::string& dir, const std::string& suffix) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
        out.push_back(dir + "/" + n);
    }
    closedir(d);
  }
  return out;
}

// A private cupsd with one cups-pdf queue "LYA4" whose paper is A4.
class PrivateCups {
 public:
  PrivateCups() {
    char templ[] = "/tmp/ledgerly-cups-XXXXXX";
    if (!mkdtemp(templ)) return;
    dir_ = templ;
    chmod(dir_.c_str(), 0755);  // the filters run as the lp user
    for (const char* d : {"etc", "bin", "bin/backend", "spool", "cache", "state", "log", "out", "pdfspool", "pdfetc",
                          "home"})
      mkdir((dir_ + "/" + d).c_str(), 0755);
    mkdir((dir_ + "/tmp").c_str(), 01777);
    chmod((dir_ + "/tmp").c_str(), 01777);
    chmod((dir_ + "/out").c_str(), 0777);
    // The server's programs are the system's, except cups-pdf, which runs in
    // a mount namespace of its own where /etc/cups is this test's directory,
    // so that it reads this test's cups-pdf.conf.
    for (const char* d : {"filter", "cgi-bin", "daemon", "monitor", "notifier", "driver"}) {
      std::string from = std::string("/usr/lib/cups/") + d;
      if (access(from.c_str(), F_OK) == 0) symlink(from.c_str(), (dir_ + "/bin/" + d).c_str());
    }
    if (DIR* d = opendir("/usr/lib/cups/backend")) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == ".." || n == "cups-pdf") continue;
        symlink(("/usr/lib/cups/backend/" + n).c_str(), (dir_ + "/bin/backend/" + n).c_str());
      }
      closedir(d);
    }
    testutil::WriteFile(dir_ + "/bin/backend/cups-pdf",
                        "#!/bin/sh\nexec unshare -m sh -c 'mount --bind \"$0\" /etc/cups && exec "
                        "/usr/lib/cups/backend/cups-pdf \"$@\"' '" +
                            dir_ + "/pdfetc' \"$@\"\n");
    chmod((dir_ + "/bin/backend/cups-pdf").c_str(), 0700);
    testutil::WriteFile(dir_ + "/pdfetc/cups-pdf.conf", "Out " + dir_ + "/out\nAnonDirName " + dir_ +
                                                            "/out\nSpool " + dir_ + "/pdfspool\nGrp root\nLabel 0\n");
    testutil::WriteFile(dir_ + "/etc/cupsd.conf", "Listen " + Socket() +
                                                      "\nLogLevel info\nWebInterface No\nBrowsing Off\n"
                                                      "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n");
    testutil::WriteFile(dir_ + "/etc/cups-files.conf",
                        "ServerRoot " + dir_ + "/etc\nServerBin " + dir_ + "/bin\nRequestRoot " + dir_ +
                            "/spool\nTempDir " + dir_ + "/tmp\nCacheDir " + dir_ + "/cache\nStateDir " + dir_ +
                            "/state\nErrorLog " + dir_ + "/log/error_log\nAccessLog " + dir_ +
                            "/log/access_log\nPageLog " + dir_ + "/log/page_log\nFileDevice No\n");
    std::string conf = dir_ + "/etc/cupsd.conf", files = dir_ + "/etc/cups-files.conf";
    std::vector<std::string> args = {"/usr/sbin/cupsd", "-f", "-c", conf, "-s", files};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
      return;
    }
    for (int i = 0; i < 100 && !Has(Run("lpstat -r"), "scheduler is running"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Run("lpadmin -p LYA4 -E -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd -o PageSize=A4"
        " -o media-default=iso_a4_210x297mm");
    ready_ = Has(Run("lpstat -p LYA4"), "LYA4");
  }
  ~PrivateCups() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int st;
      waitpid(pid_, &st, 0);
    }
    if (!dir_.empty()) testutil::RemoveTree(dir_);
  }
  bool Ready() const { return ready_; }
  const std::string& Dir() const { return dir_; }
  std::string Socket() const { return dir_ + "/cups.sock"; }
  // The client settings of this server: its socket, and a home without the user's lpoptions.
  std::string Env() const { return "CUPS_SERVER='" + Socket() + "' HOME='" + dir_ + "/home'"; }
  std::string Run(const std::string& cmd) const { return Output(Env() + " " + cmd + " 2>&1"); }
  // Waits for the queue's PDF output (cups-pdf writes it when the job is done).
  std::vector<std::string> WaitForOutput() const {
    for (int i = 0; i < 300; ++i) {
      auto f = Files(dir_ + "/out", ".pdf");
      if (!f.empty() && Has(testutil::ReadFile(dir_ + "/log/page_log"), "LYA4")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the file is complete once the job is
        return Files(dir_ + "/out", ".pdf");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
  }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// The leftmost column with ink on page 1 of a PDF rendered at 72 dots per inch (points), or -1.
int LeftmostInk(const std::string& pdf, int* pWidth) {
  std::string pgm = Output("pdftoppm -r 72 -f 1 -l 1 -gray '" + pdf + "' 2>/dev/null");
  // P5 width height 255 then bytes.
  int w = 0, h = 0, maxv = 0, consumed = 0;
  if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &w, &h, &maxv, &consumed) != 3 || w <= 0 || h <= 0) return -1;
  const std::size_t start = static_cast<std::size_t>(consumed) + 1;
  if (pgm.size() < start + static_cast<std::size_t>(w) * h) return -1;
  *pWidth = w;
  int left = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w && (left < 0 || x < left); ++x)
      if (static_cast<unsigned char>(pgm[start + static_cast<std::size_t>(y) * w + x]) < 128) {
        left = x;
        break;
      }
  return left;
}

TEST(Printing, A4QueueGetsTheCopiesPagesTitleAndPaperChosen) {
  for (const char* tool : {"/usr/sbin/cupsd", "/usr/lib/cups/backend/cups-pdf", "/usr/bin/lp", "/usr/bin/unshare",
                           "/usr/bin/pdftoppm"})
    if (!Executable(tool)) GTEST_SKIP() << tool << " is not installed";
  if (geteuid() != 0) GTEST_SKIP() << "cups-pdf runs only as root";
  PrivateCups cups;
  ASSERT_TRUE(cups.Ready()) << testutil::ReadFile(cups.Dir() + "/log/error_log");

  testrun::Session s;
  std::string funds = testrun::FundFields();
  for (int i = 1; i <= 40; ++i)
    funds += std::to_string(i) + " | Fidelity Contra " + std::to_string(i) +
             " | 10.000 | 90.00 | 9.00 | 8.50 | 1.00 | 0.00 | 0.00 | 2024-01-31\n";
  ASSERT_TRUE(s.Table(funds));
  testutil::WriteFile(s.Path("script.txt"),
                      "dialog DEFAULT click 100\ndialog DEFAULT click 1\nprint printer LYA4 copies=2 pages=1\n"
                      "msgbox ok\n");
  std::string cmd = "cd '" + s.Dir().path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u LEDGERLY_PRINTER " +
                    cups.Env() + " LEDGERLY_UI=terminal LEDGERLY_SCRIPT=script.txt LEDGERLY_WINDIR=win" +
                    " LEDGERLY_TRANSCRIPT=t.jsonl '" + testrun::Program("valuation") +
                    "' </dev/null >out.txt 2>&1";
  int st = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << testutil::ReadFile(s.Path("out.txt"));
  std::string transcript = testutil::ReadFile(s.Path("t.jsonl"));
  EXPECT_TRUE(Has(transcript, R"({"kind":"print","target":"printer LYA4","paper":"A4","copies":2,"pages":"1"})"))
      << transcript;
  EXPECT_TRUE(Has(transcript, "Done Report."));

  auto pdfs = cups.WaitForOutput();
  ASSERT_EQ(1u, pdfs.size()) << testutil::ReadFile(cups.Dir() + "/log/error_log");
  // The job: titled with the report's name, 1 page in 2 copies, on A4.
  std::string pages = testutil::ReadFile(cups.Dir() + "/log/page_log");
  EXPECT_TRUE(Has(pages, "LYA4 root ")) << pages;
  EXPECT_TRUE(Has(pages, " total 2 ")) << pages;
  EXPECT_TRUE(Has(pages, " valuation.rep A4 ")) << pages;
  std::string info = Output("pdfinfo '" + pdfs[0] + "'");
  EXPECT_TRUE(Has(info, "Title:           (valuation.rep)") || Has(info, "Title:           valuation.rep")) << info;
  EXPECT_TRUE(Has(info, "Pages:           1\n")) << info;  // the page range: page 1 of 3
  EXPECT_TRUE(Has(info, "595 x 842 pts (A4)")) << info;
  // The left edge: the fund names begin at the origin, a third of an inch (24 points) in from the paper's edge.
  int width = 0;
  int left = LeftmostInk(pdfs[0], &width);
  EXPECT_EQ(595, width);
  EXPECT_GE(left, 23) << "the left edge is off the paper";
  EXPECT_LE(left, 26);
}

// A virtual display of its own (Xvfb) with a window manager (openbox), for the desktop print dialog.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    // Another server may take the same display number at the same moment: try again then.
    for (int attempt = 0; attempt < 5 && display_.empty(); ++attempt) {
      int fds[2];
      if (pipe(fds) != 0) return;
      std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                       "1024x768x24", "-nolisten", "tcp"};
      xvfb_ = Spawn(args, fds[0]);
      close(fds[1]);
      char buf[32] = {0};
      ssize_t n = xvfb_ > 0 ? read(fds[0], buf, sizeof buf - 1) : -1;
      close(fds[0]);
      std::string name = ":" + std::to_string(std::atoi(buf));
      // On a loaded machine the server may answer only after a while.
      bool bAnswers = false;
      for (int i = 0; n > 0 && i < 50 && !bAnswers; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        bAnswers = std::system(("DISPLAY=" + name + " xdotool getdisplaygeometry >/dev/null 2>&1").c_str()) == 0;
      }
      if (bAnswers) {
        display_ = name;
      } else if (xvfb_ > 0) {
        kill(xvfb_, SIGTERM);
        waitpid(xvfb_, nullptr, 0);
        xvfb_ = -1;
      }
    }
    if (display_.empty()) return;
    setenv("DISPLAY", display_.c_str(), 1);
    openbox_ = Spawn({"/usr/bin/openbox", "--sm-disable"}, -1);
    unsetenv("DISPLAY");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  ~VirtualDisplay() {
    for (pid_t p : {openbox_, xvfb_})
      if (p > 0) {
        kill(p, SIGTERM);
        waitpid(p, nullptr, 0);
      }
  }
  bool Ready() const { return !display_.empty() && openbox_ > 0; }
  const std::string& Name() const { return display_; }
  // Real key presses on the display (to the window that has the focus).
  void Keys(const std::vector<std::string>& keys) const {
    for (const auto& k : keys) {
      std::system(("DISPLAY=" + display_ + " xdotool key " + k + " 2>/dev/null").c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
  }
  // Waits until a window with this exact title is shown.
  bool WaitForWindow(const std::string& title) const {
    for (int i = 0; i < 200; ++i) {
      if (!Output("DISPLAY=" + display_ + " xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null").empty())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  static pid_t Spawn(const std::vector<std::string>& args, int closeFd) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (closeFd >= 0) posix_spawn_file_actions_addclose(&fa, closeFd);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
  }
  std::string display_;
  pid_t xvfb_ = -1, openbox_ = -1;
};

// The same job chosen by a person in the desktop backend's print dialog
// (GTK's, listing the queues of this CUPS server): the queue, page 1 and two
// copies typed in, the paper left at the queue's A4.
TEST(Printing, DesktopPrintDialogChoicesReachTheQueue) {
  for (const char* tool : {"/usr/sbin/cupsd", "/usr/lib/cups/backend/cups-pdf", "/usr/bin/lp", "/usr/bin/unshare",
                           "/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xdotool"})
    if (!Executable(tool)) GTEST_SKIP() << tool << " is not installed";
  if (geteuid() != 0) GTEST_SKIP() << "cups-pdf runs only as root";
  PrivateCups cups;
  ASSERT_TRUE(cups.Ready()) << testutil::ReadFile(cups.Dir() + "/log/error_log");
  VirtualDisplay display;
  ASSERT_TRUE(display.Ready()) << display.Name();

  testrun::Session s;
  std::string funds = testrun::FundFields();
  for (int i = 1; i <= 40; ++i)
    funds += std::to_string(i) + " | Fund " + std::to_string(i) + " | 10.000 | 90.00 | 9.00 | 8.50 | 1.00 | 0.00 | 0.00 | 2024-01-31\n";
  ASSERT_TRUE(s.Table(funds));
  std::string cmd = "cd '" + s.Dir().path() + "' && env -u LEDGERLY_PRINTER -u LEDGERLY_SCRIPT DISPLAY=" +
                    display.Name() + " " + cups.Env() + " LEDGERLY_UI=desktop LEDGERLY_WINDIR=win" +
                    " LEDGERLY_TRANSCRIPT=t.jsonl '" + testrun::Program("valuation") +
                    "' </dev/null >out.txt 2>&1; echo $? >rc.txt";
  std::thread run([&] { std::system(cmd.c_str()); });
  bool device = display.WaitForWindow("Output Device");
  if (device) display.Keys({"shift+Tab", "shift+Tab", "Down", "Return"});  // Printer, then OK
  bool dialog = device && display.WaitForWindow("Print");
  if (dialog) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the queues are listed
    // The queue (second in the list, after "Print to File"), Pages: 1, Copies: 2, Print.
    display.Keys({"Tab", "Down", "Down"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the queue's options are read
    // Choosing Pages puts the focus into its entry.
    display.Keys({"alt+e", "1", "alt+s", "ctrl+a", "2", "Tab", "alt+p"});
  }
  // "Done Report." follows once the job is out (the transcript has its print
  // record); it is answered with Return and the program ends.
  for (int i = 0; i < 100 && !testutil::Exists(s.Path("rc.txt")); ++i) {
    if (dialog && Has(testutil::ReadFile(s.Path("t.jsonl")), R"("kind":"print")") && i % 5 == 4)
      display.Keys({"Return"});
    if (!dialog && i % 10 == 9) display.Keys({"Escape"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (!testutil::Exists(s.Path("rc.txt"))) display.Keys({"Escape", "Escape", "Return"});
  run.join();
  ASSERT_TRUE(device && dialog) << testutil::ReadFile(s.Path("out.txt"));
  EXPECT_EQ("0\n", testutil::ReadFile(s.Path("rc.txt"))) << testutil::ReadFile(s.Path("out.txt"));
  std::string transcript = testutil::ReadFile(s.Path("t.jsonl"));
  EXPECT_TRUE(Has(transcript, R"({"kind":"print","target":"printer LYA4","paper":"A4","copies":2,"pages":"1"})"))
      << transcript;
  auto pdfs = cups.WaitForOutput();
  ASSERT_EQ(1u, pdfs.size()) << testutil::ReadFile(cups.Dir() + "/log/error_log");
  std::string pages = testutil::ReadFile(cups.Dir() + "/log/page_log");
  EXPECT_TRUE(Has(pages, " total 2 ")) << pages;
  EXPECT_TRUE(Has(pages, " valuation.rep A4 ")) << pages;
  std::string info = Output("pdfinfo '" + pdfs[0] + "'");
  EXPECT_TRUE(Has(info, "Pages:           1\n")) << info;
  EXPECT_TRUE(Has(info, "595 x 842 pts (A4)")) << info;
}

}  // namespace
