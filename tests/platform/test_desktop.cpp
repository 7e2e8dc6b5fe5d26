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
#include "platform/help.h"
#include "platform/msgbox.h"
#include "platform/msgloop.h"
#include "platform/resources.h"
#include "platform/ui.h"
#include "platform/window.h"
#include "testutil.h"

// X11 last: its macros (None, Status) would clash with the headers above.
#include <gdk/gdkx.h>
#undef None
#undef Status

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

// Starts a program with its standard error to /dev/null; 0 when it cannot be started.
pid_t Spawn(const std::vector<std::string>& args, int keepFd = -1) {
  std::vector<std::string> a = args;
  std::vector<char*> argv;
  for (auto& x : a) argv.push_back(x.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (keepFd != 1) posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, a[0].c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : 0;
}

// The window manager's mark on the root window: it runs and manages windows.
bool WindowManagerRuns() {
  GdkAtom type;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  gboolean got = gdk_property_get(gdk_get_default_root_window(), gdk_atom_intern("_NET_SUPPORTING_WM_CHECK", FALSE),
                                  GDK_NONE, 0, 1, FALSE, &type, &format, &length, &data);
  g_free(data);
  return got && length > 0;
}

// One virtual display for the whole test program, with a window manager
// (openbox) on it as every user has: stacking, focus and frames as they are.
class Display {
 public:
  static Display& Get() {
    static Display d;
    return d;
  }
  // Why the desktop tests cannot run: a tool is missing (they skip) ...
  const std::string& missing() const { return missing_; }
  // ... or the display, the window manager or our GTK start-up failed (they fail).
  const std::string& broken() const { return broken_; }
  ~Display() {
    for (pid_t p : {wm_, pid_})
      if (p > 0) {
        kill(p, SIGTERM);
        waitpid(p, nullptr, 0);
      }
  }

 private:
  Display() {
    std::string xvfb = FindProgram("Xvfb"), openbox = FindProgram("openbox");
    for (const char* tool : {"Xvfb", "openbox", "xdotool"})
      if (FindProgram(tool).empty()) {
        missing_ = std::string(tool) + " is not installed (make deps installs it); desktop tests skipped";
        return;
      }
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> args = {xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                                     "-nolisten", "tcp"};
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
      broken_ = "Xvfb could not be started";
      close(fds[0]);
      return;
    }
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    char c;
    while (poll(&pfd, 1, 15000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      broken_ = "Xvfb gave no display number";
      return;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    // openbox keeps its cache and settings in a directory of this run.
    setenv("XDG_CACHE_HOME", cache_.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", cache_.path().c_str(), 1);
    wm_ = Spawn({openbox, "--sm-disable"});
    if (!desk::EnsureGtk()) {
      broken_ = "our GTK start-up failed on the display :" + number;
      return;
    }
    for (int i = 0; i < 500 && !WindowManagerRuns(); ++i) usleep(10000);
    if (!WindowManagerRuns()) broken_ = "openbox did not take the display :" + number;
  }
  pid_t pid_ = 0, wm_ = 0;
  testutil::TempDir cache_;
  std::string missing_, broken_;
};

#define REQUIRE_DISPLAY()                                                   \
  do {                                                                      \
    if (!Display::Get().missing().empty()) GTEST_SKIP() << Display::Get().missing(); \
    ASSERT_TRUE(Display::Get().broken().empty()) << Display::Get().broken(); \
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

// What a shell command prints, without its last line end.
std::string Output(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Gives an X window the keyboard focus, as a click on it would, through the
// window manager; waits until it has it.
bool Activate(const std::string& xid) {
  for (int i = 0; i < 3; ++i) {
    std::system(("xdotool windowactivate --sync " + xid + " >/dev/null 2>&1").c_str());
    for (int j = 0; j < 100; ++j) {
      if (Output("xdotool getwindowfocus 2>/dev/null") == xid) return true;
      usleep(10000);
    }
  }
  return false;
}

// Real key presses through the X server's test extension (xdotool, no
// --window): they go to the window with the keyboard focus, which is first
// given to the window named. Keys are xdotool names: "Return", "shift+Tab".
void Press(GtkWidget* window, const std::string& keys) {
  GdkWindow* g = gtk_widget_get_window(window);
  gdk_display_sync(gdk_window_get_display(g));
  std::string xid = std::to_string(gdk_x11_window_get_xid(g));
  EXPECT_TRUE(Activate(xid)) << "window " << xid << " did not get the focus";
  std::string cmd = "xdotool key --delay 20 " + keys;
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

int RunTestDialog(std::vector<std::function<bool()>> steps, const platform::DialogTemplate& dlg = kTemplate) {
  platform::RegisterDialogTemplate(nullptr, dlg);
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

// Labels whose text is wider than their one-line box (templates sized for
// another system's font): set in the narrow face when that fits, so the text
// stays on the box's one line; a text too long even for that wraps as before;
// a text that fits keeps the dialogs' face.
TEST_F(DesktopTest, LabelsTooWideForTheirBoxAreSetNarrowWhenThatFits) {
  const platform::DialogItemTemplate items[] = {
      {ControlKind::Static, 201, "Effective Interest Rate, Balloon Note", 8, 8, 107, 9, kChild},
      {ControlKind::Static, 202, "Maturity Date (Monthly Pay)", 8, 24, 46, 8, kChild},
      {ControlKind::Static, 203, "Amount", 8, 40, 50, 8, kChild},
      {ControlKind::DefPushButton, IDOK, "&OK", 20, 70, 40, 14, kChild | WS_TABSTOP},
  };
  const platform::DialogTemplate dlg = {"TESTDLG", "Test Dialog", WS_POPUP | WS_CAPTION | DS_MODALFRAME, 10, 10, 160,
                                        90, nullptr, 0, items, sizeof items / sizeof items[0]};
  auto lines = [](int id) {
    return pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(desk::ControlWidget(GetDlgItem(g_dlg, id)))));
  };
  auto inkWidth = [](int id) {
    int cx = 0, cy = 0;
    pango_layout_get_pixel_size(gtk_label_get_layout(GTK_LABEL(desk::ControlWidget(GetDlgItem(g_dlg, id)))), &cx,
                                &cy);
    return cx;
  };
  auto narrow = [](int id) {
    return gtk_label_get_attributes(GTK_LABEL(desk::ControlWidget(GetDlgItem(g_dlg, id)))) != nullptr;
  };
  int r = RunTestDialog({[&] { return Viewable(desk::WindowWidget(g_dlg)); },
                         [&] {
                           EXPECT_TRUE(narrow(201));
                           EXPECT_EQ(1, lines(201));
                           EXPECT_LE(inkWidth(201), Alloc(201).width);
                           EXPECT_FALSE(narrow(202));
                           EXPECT_EQ(2, lines(202));
                           EXPECT_FALSE(narrow(203));
                           EXPECT_EQ(1, lines(203));
                           EndDialog(g_dlg, IDOK);
                           return true;
                         }},
                        dlg);
  EXPECT_EQ(r, IDOK);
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

const platform::DialogItemTemplate kShowItems[] = {
    {ControlKind::Static, 200, "Total", 8, 8, 50, 8, kChild},
    {ControlKind::Edit, 101, "12.50", 60, 6, 60, 12, kChild | WS_BORDER | WS_DISABLED | WS_TABSTOP},
};
const platform::DialogTemplate kShowTemplate = {"SHOWDLG", "Display Only", WS_POPUP | WS_CAPTION, 10, 10, 130, 30,
                                                nullptr, 0, kShowItems, 2};

TEST_F(DesktopTest, KeysReachTheProcedureAsGetDlgCodeWhileNoControlHasTheFocus) {
  platform::RegisterDialogTemplate(nullptr, kShowTemplate);
  g_dlg = nullptr;
  g_heard.clear();
  GtkWidget* window = nullptr;
  Steps s({
      [&] { return Viewable(window = desk::WindowWidget(g_dlg)); },
      [&] {
        EXPECT_EQ(GetFocus(), nullptr);
        Press(window, "F1");
        return true;
      },
      [&] { return !g_heard.empty(); },
      [&] {
        Press(window, "Escape");
        return true;
      },
  });
  guint guard = g_timeout_add(15000, Guard, nullptr);
  int r = DialogBox(nullptr, "SHOWDLG", nullptr, TestProc);
  if (r != -99) g_source_remove(guard);
  EXPECT_EQ(r, IDCANCEL);
  ASSERT_EQ(g_heard.size(), 3u);
  EXPECT_EQ(g_heard[0], std::make_pair(WM_GETDLGCODE, VK_F1));
  EXPECT_EQ(g_heard[1], std::make_pair(WM_GETDLGCODE, VK_ESCAPE));
  EXPECT_EQ(g_heard[2].first, WM_COMMAND);
}

GtkWidget* OpenMessageBox() {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* i = all; i; i = i->next)
    if (GTK_IS_MESSAGE_DIALOG(i->data) && Viewable(GTK_WIDGET(i->data))) found = GTK_WIDGET(i->data);
  g_list_free(all);
  return found;
}

int g_guardAnswer = 0;
gboolean AnswerBox(gpointer) {
  if (GtkWidget* b = OpenMessageBox()) gtk_dialog_response(GTK_DIALOG(b), g_guardAnswer);
  return G_SOURCE_CONTINUE;
}

// Shows a box and answers it with keys; a guard answers g_guardAnswer if the keys do not.
int BoxAnsweredBy(const char* keys, LPCSTR text, LPCSTR caption, UINT type, std::string* pTitle,
                  GtkMessageType* pType, int guardAnswer) {
  GtkWidget* box = nullptr;
  Steps s({
      [&] { return (box = OpenMessageBox()) != nullptr; },
      [&] {
        *pTitle = gtk_window_get_title(GTK_WINDOW(box));
        g_object_get(box, "message-type", pType, nullptr);
        Press(box, keys);
        return true;
      },
  });
  g_guardAnswer = guardAnswer;
  guint guard = g_timeout_add(15000, AnswerBox, nullptr);
  int r = MessageBox(nullptr, text, caption, type);
  g_source_remove(guard);
  return r;
}

TEST_F(DesktopTest, MessageBoxesAreAnsweredByKeyPresses) {
  std::string title;
  GtkMessageType type = GTK_MESSAGE_OTHER;
  int r = BoxAnsweredBy("Return", "Replace the file?", "Save", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, &title,
                        &type, IDYES);
  EXPECT_EQ(r, IDNO);  // Return presses the default, second button
  EXPECT_EQ(title, "Save");
  EXPECT_EQ(type, GTK_MESSAGE_QUESTION);
  r = BoxAnsweredBy("Escape", "The table is damaged.", "Report", MB_OKCANCEL | MB_ICONSTOP, &title, &type, IDOK);
  EXPECT_EQ(r, IDCANCEL);
  EXPECT_EQ(type, GTK_MESSAGE_ERROR);
  r = BoxAnsweredBy("alt+y", "Go on?", "Report", MB_YESNO, &title, &type, IDNO);
  EXPECT_EQ(r, IDYES);  // the accelerator of "Yes"
  std::string t = Transcript();
  EXPECT_NE(t.find("\"caption\":\"Save\",\"text\":\"Replace the file?\",\"icon\":\"question\",\"buttons\":[\"yes\","
                   "\"no\"],\"answer\":\"no\""),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("\"icon\":\"stop\",\"buttons\":[\"ok\",\"cancel\"],\"answer\":\"cancel\""), std::string::npos) << t;
}

guint32 PixelAt(GdkPixbuf* pb, int x, int y);

// The actions the window manager offers for a window (_NET_WM_ALLOWED_ACTIONS), once it manages it.
std::vector<std::string> AllowedActions(GtkWidget* window) {
  std::vector<std::string> names;
  for (int i = 0; i < 200 && names.empty(); ++i) {
    GdkAtom type;
    gint format = 0, length = 0;
    guchar* data = nullptr;
    if (gdk_property_get(gtk_widget_get_window(window), gdk_atom_intern("_NET_WM_ALLOWED_ACTIONS", FALSE),
                         gdk_atom_intern("ATOM", FALSE), 0, 64, FALSE, &type, &format, &length, &data) &&
        data) {
      auto* atoms = reinterpret_cast<GdkAtom*>(data);
      for (gint n = 0; n < length / static_cast<gint>(sizeof(GdkAtom)); ++n) {
        gchar* name = gdk_atom_name(atoms[n]);
        names.push_back(name);
        g_free(name);
      }
    }
    g_free(data);
    if (names.empty()) {
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
      usleep(10000);
    }
  }
  return names;
}

// The buttons the window manager shows in the right half of a window's
// title bar: the viewable square windows, of a button's size, in the top
// strip of the frame that holds the window (openbox maps one window for each
// button it shows, a disabled one included, and unmaps the others).
int TitleBarButtonsOnTheRight(GtkWidget* window) {
  GdkWindow* g = gtk_widget_get_window(window);
  ::Display* dpy = GDK_WINDOW_XDISPLAY(g);
  gdk_display_sync(gdk_window_get_display(g));
  Window frame = GDK_WINDOW_XID(g), root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  for (;;) {  // up to the child of the root that holds the window
    if (!XQueryTree(dpy, frame, &root, &parent, &kids, &n)) return -1;
    if (kids) XFree(kids);
    if (parent == root) break;
    frame = parent;
  }
  XWindowAttributes fa;
  if (!XGetWindowAttributes(dpy, frame, &fa)) return -1;
  int count = 0;
  std::function<void(Window, int, int)> walk = [&](Window w, int x0, int y0) {
    Window r = 0, p = 0, *children = nullptr;
    unsigned m = 0;
    if (!XQueryTree(dpy, w, &r, &p, &children, &m)) return;
    for (unsigned i = 0; i < m; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
      const int x = x0 + a.x, y = y0 + a.y;
      if (a.width == a.height && a.width >= 8 && a.width <= 32 && y + a.height <= 40 && 2 * x > fa.width) ++count;
      walk(children[i], x, y);
    }
    if (children) XFree(children);
  };
  walk(frame, 0, 0);
  return count;
}

bool Offers(const std::vector<std::string>& actions, const std::string& action) {
  for (const std::string& a : actions)
    if (a == "_NET_WM_ACTION_" + action) return true;
  return false;
}

// The title bar shows the close button alone: openbox keeps a maximize button
// (drawn as disabled, inert) while the iconify button beside it is shown.
TEST_F(DesktopTest, FixedSizeDialogsOfferNoMaximize) {
  std::vector<std::string> actions;
  int buttons = -1;
  int r = RunTestDialog({
      [&] { return Viewable(desk::WindowWidget(g_dlg)); },
      [&] {
        actions = AllowedActions(desk::WindowWidget(g_dlg));
        buttons = TitleBarButtonsOnTheRight(desk::WindowWidget(g_dlg));
        EndDialog(g_dlg, IDOK);
        return true;
      },
  });
  EXPECT_EQ(r, IDOK);
  ASSERT_FALSE(actions.empty());
  EXPECT_TRUE(Offers(actions, "CLOSE"));
  EXPECT_TRUE(Offers(actions, "MOVE"));
  EXPECT_FALSE(Offers(actions, "MAXIMIZE_HORZ"));
  EXPECT_FALSE(Offers(actions, "MAXIMIZE_VERT"));
  EXPECT_FALSE(Offers(actions, "MINIMIZE"));
  EXPECT_FALSE(Offers(actions, "RESIZE"));
  EXPECT_EQ(1, buttons) << "buttons right of the title";
}

// A message box shows its whole caption and the icon its style names (what
// the X server shows at the icon's centre), and offers no maximize either.
TEST_F(DesktopTest, MessageBoxesFitTheirCaptionAndShowTheirIcon) {
  struct Case {
    UINT icon;
    guint32 centre;  // the icon's colour where its sign leaves it
    double dx, dy;   // that point, from the centre, in the icon's radii
  };
  const Case cases[] = {{MB_ICONSTOP, 0xD90D0D, 0.0, -0.6},
                        {MB_ICONQUESTION, 0x1A4DD9, 0.6, 0.0},
                        {MB_ICONEXCLAMATION, 0xFFD900, 0.5, 0.6},
                        {MB_ICONINFORMATION, 0x1A4DD9, 0.6, 0.0}};
  const std::string caption = "valuation.rep - Current Value of All Funds";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.icon);
    GtkWidget* box = nullptr;
    int width = 0;
    guint32 pixel = 0;
    bool iconShown = false;
    std::vector<std::string> actions;
    int buttons = -1;
    int tries = 0;
    auto near = [&](guint32 p) {
      for (int shift : {16, 8, 0})
        if (std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((c.centre >> shift) & 0xFF)) > 3)
          return false;
      return true;
    };
    Steps s({
        [&] { return (box = OpenMessageBox()) != nullptr; },
        [&] {
          actions = AllowedActions(box);
          buttons = TitleBarButtonsOnTheRight(box);
          width = gtk_widget_get_allocated_width(box);
          GtkWidget* icon = nullptr;
          std::function<void(GtkWidget*)> find = [&](GtkWidget* w) {
            if (std::string(gtk_widget_get_name(w)) == "ledgerly-box-icon") icon = w;
            if (GTK_IS_CONTAINER(w))
              gtk_container_forall(GTK_CONTAINER(w), [](GtkWidget* child, gpointer f) {
                (*static_cast<std::function<void(GtkWidget*)>*>(f))(child);
              }, &find);
          };
          find(box);
          iconShown = icon && Viewable(icon);
          if (iconShown) {
            GtkAllocation a;
            gtk_widget_get_allocation(icon, &a);
            int x = 0, y = 0;
            gtk_widget_translate_coordinates(icon, box, 0, 0, &x, &y);
            GdkPixbuf* pb = gdk_pixbuf_get_from_window(gtk_widget_get_window(box), x, y, a.width, a.height);
            if (pb) {
              double r = std::min(a.width, a.height) / 2.0 - 1;
              pixel = PixelAt(pb, static_cast<int>(a.width / 2.0 + c.dx * r), static_cast<int>(a.height / 2.0 + c.dy * r));
              g_object_unref(pb);
            }
          }
          // A loaded machine may not have drawn the box or framed it yet:
          // look again for up to 5 s before the checks below.
          if (!(iconShown && near(pixel) && buttons >= 1) && ++tries < 80) return false;
          Press(box, "Return");
          return true;
        },
    });
    g_guardAnswer = IDOK;
    guint guard = g_timeout_add(15000, AnswerBox, nullptr);
    EXPECT_EQ(MessageBox(nullptr, "Done Report.", caption.c_str(), MB_OK | MB_TASKMODAL | c.icon), IDOK);
    g_source_remove(guard);
    EXPECT_TRUE(iconShown);
    for (int shift : {16, 8, 0})
      EXPECT_NEAR(static_cast<int>((pixel >> shift) & 0xFF), static_cast<int>((c.centre >> shift) & 0xFF), 3)
          << std::hex << pixel;
    // The caption in a bold title font, and room for the title bar's buttons.
    PangoFontMap* fm = pango_cairo_font_map_get_default();
    PangoContext* pc = pango_font_map_create_context(fm);
    PangoLayout* layout = pango_layout_new(pc);
    pango_layout_set_text(layout, caption.c_str(), -1);
    PangoFontDescription* font = pango_font_description_from_string("Sans Bold 10");
    pango_layout_set_font_description(layout, font);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    pango_font_description_free(font);
    g_object_unref(layout);
    g_object_unref(pc);
    EXPECT_GE(width, tw + 100) << "caption " << tw << " pixels wide";
    ASSERT_FALSE(actions.empty());
    EXPECT_TRUE(Offers(actions, "CLOSE"));
    EXPECT_FALSE(Offers(actions, "MAXIMIZE_HORZ"));
    EXPECT_EQ(1, buttons) << "buttons right of the title";
  }
}

std::vector<std::pair<int, int>> g_sizes;
LRESULT ReportProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_SIZE) g_sizes.emplace_back(LOWORD(l), HIWORD(l));
  return DefWindowProc(h, m, w, l);
}

// Pumps the desktop until done() or about three seconds have passed.
bool PumpUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 300; ++i) {
    if (done()) return true;
    desk::WaitForInput();
  }
  return done();
}

guint32 PixelAt(GdkPixbuf* pb, int x, int y) {
  const guchar* p = gdk_pixbuf_get_pixels(pb) + y * gdk_pixbuf_get_rowstride(pb) + x * gdk_pixbuf_get_n_channels(pb);
  return (static_cast<guint32>(p[0]) << 16) | (p[1] << 8) | p[2];
}

TEST_F(DesktopTest, ReportWindowShowsItsBackingSurfaceAndFollowsSizeChanges) {
  platform::ResetWindows();
  g_sizes.clear();
  WNDCLASS wc{};
  wc.lpfnWndProc = ReportProc;
  wc.lpszClassName = "DeskReport";
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND h = CreateWindow("DeskReport", "VALUATION", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  ShowWindow(h, SW_SHOWMAXIMIZED);
  ASSERT_FALSE(g_sizes.empty());
  // Framed and maximized by the window manager before ShowWindow returns: the
  // whole width, the height less the title bar and the status line.
  ASSERT_FALSE(g_sizes.empty());
  const auto maximized = g_sizes.back();
  EXPECT_EQ(maximized.first, 1024);
  EXPECT_LT(maximized.second, 768 - 30);
  EXPECT_GE(maximized.second, 680);
  HDC dc = GetDC(h);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT rc{20, 20, 120, 80};
  FillRect(dc, &rc, red);
  ReleaseDC(h, dc);
  DeleteObject(red);

  GtkWidget* win = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return Viewable(win = desk::WindowWidget(h)); }));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(win)), "VALUATION");
  PumpUntil([] { return false; });  // it stays so
  EXPECT_EQ(g_sizes.back(), maximized);
  gtk_window_unmaximize(GTK_WINDOW(win));
  gtk_window_resize(GTK_WINDOW(win), 500, 400);
  // The client area is the window less its status line.
  GtkWidget* status = nullptr;
  std::function<void(GtkWidget*)> find = [&](GtkWidget* w) {
    if (std::string(gtk_widget_get_name(w)) == "ledgerly-status") status = w;
    if (GTK_IS_CONTAINER(w))
      gtk_container_forall(GTK_CONTAINER(w), [](GtkWidget* c, gpointer f) {
        (*static_cast<std::function<void(GtkWidget*)>*>(f))(c);
      }, &find);
  };
  find(win);
  ASSERT_NE(status, nullptr);
  ASSERT_TRUE(PumpUntil([&] {
    return g_sizes.back().first == 500 && g_sizes.back().second > 350 && g_sizes.back().second < 390 &&
           gtk_widget_get_allocated_height(win) == 400;
  }));
  const int clientHeight = g_sizes.back().second;
  RECT client;
  GetClientRect(h, &client);
  EXPECT_EQ(client.right, 500);
  EXPECT_EQ(client.bottom, clientHeight);
  // What the window waits for shows in the status line, below the drawing, and
  // the client area keeps its size.
  platform::SetWindowPrompt(h, "Press any key to continue.");
  ASSERT_TRUE(PumpUntil([&] { return std::string(gtk_label_get_text(GTK_LABEL(status))) == "Press any key to continue."; }));
  int sx = 0, sy = 0;
  ASSERT_TRUE(gtk_widget_translate_coordinates(status, win, 0, 0, &sx, &sy));
  EXPECT_GE(sy, clientHeight);
  EXPECT_TRUE(Viewable(status));
  EXPECT_EQ(g_sizes.back().second, clientHeight);
  platform::SetWindowPrompt(h, "");
  // What the X server shows: the drawing kept through the size change, white elsewhere.
  GdkPixbuf* pb = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    if (pb) g_object_unref(pb);
    pb = gdk_pixbuf_get_from_window(gtk_widget_get_window(win), 0, 0, 500, clientHeight);
    return pb && PixelAt(pb, 60, 50) == 0xFF0000u;
  }));
  EXPECT_EQ(PixelAt(pb, 300, 300), 0xFFFFFFu);
  if (const char* shots = std::getenv("LEDGERLY_TEST_SHOTS"))
    gdk_pixbuf_save(pb, (std::string(shots) + "/report.png").c_str(), "png", nullptr, nullptr);
  g_object_unref(pb);

  // The page-end pause takes a key press of the window.
  Press(win, "Escape");
  MSG msg{};
  ASSERT_TRUE(GetMessage(&msg, h, WM_KEYDOWN, WM_KEYDOWN));
  EXPECT_EQ(msg.hwnd, h);
  EXPECT_EQ(msg.wParam, VK_ESCAPE);
  DestroyWindow(h);
  EXPECT_EQ(desk::WindowWidget(h), nullptr);
  platform::ResetWindows();
}

// Runs calchost on the sample loan with one backend; returns the transcript.
// The leak checker's suppressions for GTK and the libraries below it, which
// keep their caches to the end (for calchost under the sanitizers).
std::string WriteLsanSuppressions(const std::string& dir) {
  std::string supp = dir + "/lsan.supp";
  testutil::WriteFile(supp,
                      "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
                      "leak:libgio-2.0.so\nleak:libfontconfig.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\n"
                      "leak:libpangocairo-1.0.so\nleak:libharfbuzz.so\nleak:libcairo.so\nleak:libfreetype.so\n"
                      "leak:libatk-1.0.so\nleak:libatk-bridge-2.0.so\nleak:libatspi.so\nleak:libdbus-1.so\n"
                      "leak:libX11.so\nleak:libxcb.so\nleak:libepoxy.so\nleak:libgdk_pixbuf-2.0.so\n");
  return supp;
}

std::string RunCalchost(const std::string& backend, const std::string& dir, std::string* pErr) {
  std::string supp = WriteLsanSuppressions(dir);
  std::string t = dir + "/" + backend + ".jsonl";
  std::string cmd = "LSAN_OPTIONS=suppressions=" + supp + " LEDGERLY_DESKTOP_SNAPSHOTS=" + dir + " " +
                    std::string(LEDGERLY_BINARY_DIR) + "/tools/calchost --ui " + backend + " --script " +
                    std::string(LEDGERLY_SOURCE_DIR) + "/calc/sample-loan.script --transcript " + t +
                    " amortize amt=100000 apr=12 numpay=360 freq=12 fduedt=01152000 </dev/null >" + dir +
                    "/out 2>" + dir + "/" + backend + ".err";
  int st = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << cmd << "\n" << testutil::ReadFile(dir + "/" + backend + ".err");
  *pErr = testutil::ReadFile(dir + "/" + backend + ".err");
  return testutil::ReadFile(t);
}

TEST_F(DesktopTest, LoanDialogThroughCalchostRecordsWhatTheTerminalRecords) {
  testutil::TempDir d;
  std::string errDesk, errTerm;
  std::string desktop = RunCalchost("desktop", d.path(), &errDesk);
  std::string terminal = RunCalchost("terminal", d.path(), &errTerm);
  ASSERT_NE(terminal.find("\"name\":\"STLOANBL\""), std::string::npos) << terminal;
  EXPECT_EQ(desktop, terminal);
  // The desktop run showed the dialog in a window, not in the terminal.
  EXPECT_TRUE(testutil::Exists(d / "STLOANBL.png"));
  EXPECT_TRUE(testutil::Exists(d / "help.png"));
  EXPECT_EQ(errDesk.find("+-- Loan Payout Analysis"), std::string::npos) << errDesk;
  EXPECT_NE(errTerm.find("+-- Loan Payout Analysis"), std::string::npos) << errTerm;
}

}  // namespace

namespace {

// The visible X windows whose title matches the regular expression, as xdotool finds them.
std::vector<std::string> WindowsNamed(const std::string& regex) {
  std::string out = Output("xdotool search --onlyvisible --name '" + regex + "' 2>/dev/null");
  std::vector<std::string> ids;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    if (end > at) ids.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return ids;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Waits up to about ten seconds for done().
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    usleep(10000);
  }
  return done();
}

// Waits up to about ten seconds for the process to end; its exit status, or -1 (and it is killed).
int WaitExit(pid_t pid) {
  int st = 0;
  for (int i = 0; i < 1000; ++i) {
    if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &st, 0);
  return -1;
}

void Keys(const std::string& keys) {
  std::string cmd = "xdotool key --delay 30 " + keys;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

struct CalcCase {
  std::vector<std::string> args;  // the library and its terms
  std::string caption;            // of its dialog
  std::string keys;               // typed into the dialog
  std::size_t helpCalls;          // the help requests those keys make
  std::string shown;              // a text the dialog shows when it ends
};

// Every loan and markup dialog in calchost, typed into by real key presses
// (they go where the window manager put the focus): however many keys ask
// for help, one help window shows; closed and asked again, one opens again.
TEST_F(DesktopTest, TypingIntoEveryCalculatorDialogKeepsOneHelpWindow) {
  const std::vector<CalcCase> cases = {
      {{"amortize", "amt=100000", "apr=12", "numpay=360", "freq=12", "fduedt=01152000"},
       "Loan Payout Analysis", "Tab 1 5 0 0 0 0 Escape Escape Escape", 10, "360"},
      {{"lumpsum", "amt=100000", "apr=9", "numpay=360", "freq=12", "blpay=60", "fduedt=06012001"},
       "Balloon Payout Analysis", "Tab 1 5 0 Escape F1", 0, "60"},
      {{"oncost"}, "Markup Over Cost", "1 5 0 Tab 1 0 0 Tab space shift+Tab space space", 2, "50.00"},
      {{"onprice"}, "Markup Over Price", "1 5 0 Tab 1 0 0 Tab space shift+Tab space space", 2, "33.33"},
  };
  testutil::TempDir supp;
  setenv("LSAN_OPTIONS", ("suppressions=" + WriteLsanSuppressions(supp.path())).c_str(), 1);
  for (const CalcCase& c : cases) {
    SCOPED_TRACE(c.args[0]);
    testutil::TempDir d;
    const std::string transcript = d / "t.jsonl";
    std::vector<std::string> argv = {std::string(LEDGERLY_BINARY_DIR) + "/tools/calchost", "--ui", "desktop",
                                     "--transcript", transcript};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    pid_t pid = Spawn(argv);
    ASSERT_GT(pid, 0);
    std::vector<std::string> dialog;
    ASSERT_TRUE(WaitFor([&] { return (dialog = WindowsNamed("^" + c.caption + "$")).size() == 1; }));
    ASSERT_TRUE(Activate(dialog[0]));
    Keys(c.keys);
    auto helpCalls = [&] { return Count(testutil::ReadFile(transcript), "\"kind\":\"help\""); };
    EXPECT_TRUE(WaitFor([&] { return helpCalls() == c.helpCalls; })) << helpCalls();
    usleep(300000);  // time for windows that should not be there to show
    std::vector<std::string> help = WindowsNamed("sumtool\\.hlp");
    EXPECT_EQ(help.size(), c.helpCalls ? 1u : 0u);
    if (c.helpCalls && help.size() == 1) {
      // The dialog kept the keyboard: the help window did not take it.
      EXPECT_EQ(Output("xdotool getwindowfocus"), dialog[0]);
      ASSERT_TRUE(Activate(help[0]));
      Keys("alt+c");  // its Close button
      EXPECT_TRUE(WaitFor([&] { return WindowsNamed("sumtool\\.hlp").empty(); }));
      ASSERT_TRUE(Activate(dialog[0]));
      Keys(c.args[0] == "amortize" ? "x" : "space");
      EXPECT_TRUE(WaitFor([&] { return helpCalls() == c.helpCalls + 1; }));
      EXPECT_TRUE(WaitFor([&] { return WindowsNamed("sumtool\\.hlp").size() == 1; }));
      usleep(200000);
      EXPECT_EQ(WindowsNamed("sumtool\\.hlp").size(), 1u);
    }
    ASSERT_TRUE(Activate(dialog[0]));
    Keys("alt+F4");  // the window manager's close: the dialog's close box
    EXPECT_EQ(WaitExit(pid), 0);
    std::string t = testutil::ReadFile(transcript);
    EXPECT_NE(t.find("\"kind\":\"dialog\""), std::string::npos) << t;
    EXPECT_NE(t.find(c.shown), std::string::npos) << t;
    EXPECT_NE(t.find("\"result\":1"), std::string::npos) << t;
  }
  unsetenv("LSAN_OPTIONS");
}

}  // namespace

namespace {

GtkWidget* FindWidget(GtkWidget* w, GType type) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(w, type)) return w;
  GtkWidget* found = nullptr;
  if (GTK_IS_CONTAINER(w)) {
    GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* i = kids; i && !found; i = i->next) found = FindWidget(GTK_WIDGET(i->data), type);
    g_list_free(kids);
  }
  return found;
}

// Help topics keep the lines they were written in: the window is wide enough
// for the longest line and wraps none of them again; later topics of the
// file replace the topic in the same window.
TEST_F(DesktopTest, HelpShowsTopicsInOneWindowWithTheirOwnLines) {
  const std::string line(74, 'w');
  testutil::WriteFile(dir_ / "tool.hlp", "[1] First\n" + line + "\nshort\n[2] Second\nother text\n");
  const std::string path = dir_ / "tool.hlp";
  ASSERT_TRUE(WinHelp(nullptr, path.c_str(), HELP_CONTEXT, 1));
  ASSERT_TRUE(WinHelp(nullptr, path.c_str(), HELP_CONTEXT, 2));
  ASSERT_TRUE(WinHelp(nullptr, path.c_str(), HELP_CONTEXT, 1));
  EXPECT_EQ(desk::HelpWindowCount(), 1);
  GtkWidget* help = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    GList* all = gtk_window_list_toplevels();
    for (GList* i = all; i; i = i->next)
      if (std::string(gtk_window_get_title(GTK_WINDOW(i->data)) ?: "").find("tool.hlp") != std::string::npos &&
          Viewable(GTK_WIDGET(i->data)))
        help = GTK_WIDGET(i->data);
    g_list_free(all);
    return help != nullptr;
  }));
  EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(help))), "First - " + path);
  GtkWidget* text = FindWidget(help, GTK_TYPE_TEXT_VIEW);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(gtk_text_view_get_wrap_mode(GTK_TEXT_VIEW(text)), GTK_WRAP_NONE);
  // Every written line is one line on the screen, and all of it is in view.
  GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
  EXPECT_EQ(gtk_text_buffer_get_line_count(b), 2);
  GtkAdjustment* h = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(text));
  EXPECT_LE(gtk_adjustment_get_upper(h), gtk_adjustment_get_page_size(h) + 0.5);
  GdkRectangle first, last;
  GtkTextIter it;
  gtk_text_buffer_get_start_iter(b, &it);
  gtk_text_view_get_iter_location(GTK_TEXT_VIEW(text), &it, &first);
  gtk_text_iter_forward_to_line_end(&it);
  gtk_text_view_get_iter_location(GTK_TEXT_VIEW(text), &it, &last);
  EXPECT_EQ(first.y, last.y) << "the long line was wrapped";
  ASSERT_TRUE(WinHelp(nullptr, path.c_str(), HELP_QUIT, 0));
  EXPECT_EQ(desk::HelpWindowCount(), 0);
}

}  // namespace
