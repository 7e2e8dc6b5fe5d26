// Tests of the desktop backend on a virtual X display (Xvfb, started here):
// dialog layout from templates, dialog keyboard, message boxes answered by
// key presses, the report window's backing surface and size changes, and a
// calculator dialog whose transcript matches the terminal's.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/desktop.h"
#include "platform/desktop_internal.h"
#include "platform/dialog.h"
#include "platform/gdi.h"
#include "platform/msgbox.h"
#include "platform/msgloop.h"
#include "platform/resources.h"
#include "platform/ui.h"
#include "platform/window.h"
#include "testutil.h"

extern char** environ;

namespace {

namespace desk = platform::desktop;
using platform::ControlKind;

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string candidate = p.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// One virtual display for the whole test program.
class Display {
 public:
  static Display& Get() {
    static Display d;
    return d;
  }
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  ~Display() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  Display() {
    std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) {
      why_ = "Xvfb is not installed (Debian package xvfb); desktop tests skipped";
      return;
    }
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {xvfb, "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&pid_, xvfb.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
      why_ = "Xvfb could not be started";
      close(fds[0]);
      return;
    }
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    char c;
    while (poll(&pfd, 1, 15000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      why_ = "Xvfb gave no display number";
      return;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    ok_ = desk::EnsureGtk();
    if (!ok_) why_ = "GTK could not open the display :" + number;
  }
  pid_t pid_ = 0;
  bool ok_ = false;
  std::string why_;
};

#define REQUIRE_DISPLAY()                                              \
  do {                                                                 \
    if (!Display::Get().ok()) GTEST_SKIP() << Display::Get().why();    \
    if (FindProgram("xdotool").empty())                                \
      GTEST_SKIP() << "xdotool is not installed; desktop tests skipped"; \
  } while (0)

// Runs steps one after the other from the GTK main loop (inside the modal
// loops under test), a little apart so that each key press is handled before
// the next step looks; a step returning false is tried again later.
class Steps {
 public:
  explicit Steps(std::vector<std::function<bool()>> steps) : steps_(std::move(steps)) {
    source_ = g_timeout_add(60, Tick, this);
  }
  ~Steps() {
    if (source_) g_source_remove(source_);
  }
  bool done() const { return next_ >= steps_.size(); }

 private:
  static gboolean Tick(gpointer data) {
    auto* s = static_cast<Steps*>(data);
    if (s->next_ >= s->steps_.size()) {
      s->source_ = 0;
      return G_SOURCE_REMOVE;
    }
    if (s->steps_[s->next_]()) ++s->next_;
    return G_SOURCE_CONTINUE;
  }
  std::vector<std::function<bool()>> steps_;
  std::size_t next_ = 0;
  guint source_ = 0;
};

bool Viewable(GtkWidget* w) {
  return w && gtk_widget_get_mapped(w) && gdk_window_is_viewable(gtk_widget_get_window(w));
}

// A real key press through the X server's test extension (xdotool), into
// the window, which first takes the keyboard focus (no window manager gives
// it on a virtual display). Keys are xdotool names: "Return", "shift+Tab".
void Press(GtkWidget* window, const std::string& keys) {
  GdkWindow* g = gtk_widget_get_window(window);
  gdk_window_focus(g, GDK_CURRENT_TIME);
  gdk_display_sync(gdk_window_get_display(g));
  std::string cmd = "xdotool key --delay 10 " + keys;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DISPLAY();
    ui::Settings s;
    s.backend = ui::Backend::Desktop;
    s.transcriptPath = dir_ / "transcript.jsonl";
    ui::Configure(s);
  }
  void TearDown() override { ui::ResetFromEnvironment(); }
  std::string Transcript() const { return testutil::ReadFile(dir_ / "transcript.jsonl"); }
  testutil::TempDir dir_;
};

// A dialog with one control of each style we lay out.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
const platform::DialogItemTemplate kItems[] = {
    {ControlKind::GroupBox, 300, "Terms", 4, 4, 150, 60, kChild | BS_GROUPBOX},
    {ControlKind::Static, 200, "Amount", 8, 16, 50, 8, kChild | SS_RIGHT},
    {ControlKind::Edit, 101, "100", 62, 14, 60, 12, kChild | WS_BORDER | WS_TABSTOP},
    {ControlKind::Edit, 102, "computed", 62, 30, 60, 12, kChild | WS_BORDER | WS_DISABLED | WS_TABSTOP},
    {ControlKind::RadioButton, 110, "Monthly", 8, 46, 60, 10, kChild | WS_GROUP | WS_TABSTOP},
    {ControlKind::RadioButton, 111, "Yearly", 72, 46, 60, 10, kChild},
    {ControlKind::DefPushButton, IDOK, "&OK", 20, 70, 40, 14, kChild | WS_TABSTOP},
    {ControlKind::PushButton, IDCANCEL, "&Cancel", 70, 70, 40, 14, kChild | WS_TABSTOP},
};
const platform::DialogTemplate kTemplate = {"TESTDLG", "Test Dialog", WS_POPUP | WS_CAPTION | DS_MODALFRAME,
                                            10, 10, 160, 90, nullptr, 0, kItems, sizeof kItems / sizeof kItems[0]};

HWND g_dlg = nullptr;
std::vector<std::pair<UINT, WPARAM>> g_heard;

BOOL TestProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
  g_dlg = hDlg;
  if (msg == WM_GETDLGCODE) g_heard.emplace_back(msg, wParam);
  if (msg == WM_INITDIALOG) {
    CheckRadioButton(hDlg, 110, 111, 111);
    return TRUE;
  }
  if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    g_heard.emplace_back(msg, wParam);
    EndDialog(hDlg, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

// Ends a dialog that a broken step left open, so that a failing test still ends.
gboolean Guard(gpointer) {
  if (g_dlg && platform::IsDialogHandle(g_dlg)) EndDialog(g_dlg, -99);
  return G_SOURCE_REMOVE;
}

int RunTestDialog(std::vector<std::function<bool()>> steps) {
  platform::RegisterDialogTemplate(nullptr, kTemplate);
  g_dlg = nullptr;
  g_heard.clear();
  Steps s(std::move(steps));
  guint guard = g_timeout_add(15000, Guard, nullptr);
  int r = DialogBox(nullptr, "TESTDLG", nullptr, TestProc);
  if (r != -99) g_source_remove(guard);
  EXPECT_TRUE(s.done()) << "not every step ran";
  return r;
}

GtkAllocation Alloc(int id) {
  GtkAllocation a{};
  gtk_widget_get_allocation(desk::ControlWidget(GetDlgItem(g_dlg, id)), &a);
  return a;
}

TEST_F(DesktopTest, DialogIsPlacedFromItsTemplateInDialogUnits) {
  GtkWidget* window = nullptr;
  int r = RunTestDialog({
      [&] {
        window = desk::WindowWidget(g_dlg);
        return Viewable(window);
      },
      [&] {
        for (const auto& it : kItems) {
          GtkWidget* w = desk::ControlWidget(GetDlgItem(g_dlg, it.iId));
          EXPECT_NE(w, nullptr) << it.iId;
          if (!w) continue;
          GtkAllocation a = Alloc(it.iId);
          EXPECT_EQ(a.x, desk::DialogUnitsX(it.x)) << it.iId;
          EXPECT_EQ(a.y, desk::DialogUnitsY(it.y)) << it.iId;
          EXPECT_EQ(a.width, desk::DialogUnitsX(it.cx)) << it.iId;
          EXPECT_EQ(a.height, desk::DialogUnitsY(it.cy)) << it.iId;
        }
        // A dialog unit is a quarter of the system font's 7-pixel width and an eighth of its 16-pixel height.
        EXPECT_EQ(desk::DialogUnitsX(40), 70);
        EXPECT_EQ(desk::DialogUnitsY(14), 28);
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Test Dialog");
        GtkWidget* label = desk::ControlWidget(GetDlgItem(g_dlg, 200));
        EXPECT_TRUE(GTK_IS_LABEL(label));
        EXPECT_FLOAT_EQ(gtk_label_get_xalign(GTK_LABEL(label)), 1.0f);
        EXPECT_TRUE(gtk_widget_get_sensitive(desk::ControlWidget(GetDlgItem(g_dlg, 101))));
        EXPECT_FALSE(gtk_widget_get_sensitive(desk::ControlWidget(GetDlgItem(g_dlg, 102))));
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(desk::ControlWidget(GetDlgItem(g_dlg, 102)))), "computed");
        EXPECT_TRUE(GTK_IS_FRAME(desk::ControlWidget(GetDlgItem(g_dlg, 300))));
        GtkWidget* ok = desk::ControlWidget(GetDlgItem(g_dlg, IDOK));
        EXPECT_TRUE(gtk_style_context_has_class(gtk_widget_get_style_context(ok), "default"));
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(ok)), "_OK");
        GtkWidget* r0 = desk::ControlWidget(GetDlgItem(g_dlg, 110));
        GtkWidget* r1 = desk::ControlWidget(GetDlgItem(g_dlg, 111));
        EXPECT_EQ(gtk_radio_button_get_group(GTK_RADIO_BUTTON(r0)), gtk_radio_button_get_group(GTK_RADIO_BUTTON(r1)));
        EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(r0)));
        EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(r1)));
        if (const char* shots = std::getenv("LEDGERLY_TEST_SHOTS"))
          desk::SaveWidgetPng(window, std::string(shots) + "/testdlg.png");
        // A click on a radio button reaches the dialog manager's records.
        gtk_button_clicked(GTK_BUTTON(r0));
        EXPECT_EQ(IsDlgButtonChecked(g_dlg, 110), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(g_dlg, 111), BST_UNCHECKED);
        // Typing into the enabled field changes its text.
        gtk_entry_set_text(GTK_ENTRY(desk::ControlWidget(GetDlgItem(g_dlg, 101))), "250");
        char buf[16];
        GetDlgItemText(g_dlg, 101, buf, sizeof buf);
        EXPECT_STREQ(buf, "250");
        gtk_button_clicked(GTK_BUTTON(ok));
        return true;
      },
  });
  EXPECT_EQ(r, IDOK);
  std::string t = Transcript();
  EXPECT_NE(t.find("\"kind\":\"dialog\",\"name\":\"TESTDLG\",\"caption\":\"Test Dialog\""), std::string::npos) << t;
  EXPECT_NE(t.find("\"101\":\"250\""), std::string::npos) << t;
  EXPECT_NE(t.find("\"result\":1"), std::string::npos) << t;
}

TEST_F(DesktopTest, ReturnPressesTheDefaultButton) {
  GtkWidget* window = nullptr;
  int r = RunTestDialog({
      [&] { return Viewable(window = desk::WindowWidget(g_dlg)); },
      [&] {
        EXPECT_EQ(GetFocus(), GetDlgItem(g_dlg, 101));  // the first tab stop
        Press(window, "Return");
        return true;
      },
  });
  EXPECT_EQ(r, IDOK);
  ASSERT_FALSE(g_heard.empty());
  EXPECT_EQ(g_heard.back().first, WM_COMMAND);
}

TEST_F(DesktopTest, EscapeIsCancel) {
  GtkWidget* window = nullptr;
  int r = RunTestDialog({
      [&] { return Viewable(window = desk::WindowWidget(g_dlg)); },
      [&] {
        Press(window, "Escape");
        return true;
      },
  });
  EXPECT_EQ(r, IDCANCEL);
}

// A step that waits until the focus is on control id.
std::function<bool()> FocusOn(int id, int* pReached) {
  return [id, pReached] {
    if (GetFocus() != GetDlgItem(g_dlg, id)) return false;
    ++*pReached;
    return true;
  };
}

TEST_F(DesktopTest, TabFollowsTheTabStopsAndAcceleratorsPressButtons) {
  GtkWidget* window = nullptr;
  int reached = 0;
  auto press = [&](const char* keys) {
    return [&window, keys] {
      Press(window, keys);
      return true;
    };
  };
  int r = RunTestDialog({
      [&] { return Viewable(window = desk::WindowWidget(g_dlg)); },
      FocusOn(101, &reached),
      press("Tab"),  // past the disabled field to the first radio button
      FocusOn(110, &reached),
      press("Tab"),  // the second radio button is no tab stop
      FocusOn(IDOK, &reached),
      [&] {
        EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(window)), desk::ControlWidget(GetDlgItem(g_dlg, IDOK)));
        return true;
      },
      press("shift+Tab"),
      FocusOn(110, &reached),
      press("c"),  // the accelerator of "&Cancel", outside an edit field
  });
  EXPECT_EQ(r, IDCANCEL);
  EXPECT_EQ(reached, 4);
}

}  // namespace
