// The help engine: finds and reads help files of topics, shows a topic in
// the terminal and records each call in the transcript.
#include "help.h"

#include <dlfcn.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ansi.h"
#include "desktop.h"
#include "ui.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// Resolves a help file name to a path, parses the file into topics and shows one topic or the list
// of them. WinHelp drives this: it records the call, then goes through FindHelpFile and
// LoadHelpFile, and sends the result to the desktop when that is active, otherwise to the
// terminal. The file is read again on each call that shows help; only the directory list, kept in
// a function-local static, lasts between calls.
std::vector<std::string>& Directories() {
  static std::vector<std::string> dirs;
  return dirs;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The file in dir whose name matches name case-blind (exact match first).
std::string MatchIn(const std::string& dir, const std::string& name) {
  std::error_code ec;
  fs::path exact = fs::path(dir.empty() ? "." : dir) / name;
  if (fs::is_regular_file(exact, ec)) return exact.string();
  // A directory that is missing or unreadable sets ec, which ends the loop before its first pass,
  // so the caller gets an empty result instead of an exception.
  for (fs::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end; it.increment(ec))
    if (Lower(it->path().filename().string()) == Lower(name) && it->is_regular_file(ec))
      return it->path().string();
  return {};
}

// HELP_INDEX has the same value as HELP_CONTENTS, so it is recorded under the latter name.
const char* CommandName(UINT uCommand) {
  switch (uCommand) {
    case HELP_CONTEXT: return "HELP_CONTEXT";
    case HELP_QUIT: return "HELP_QUIT";
    case HELP_CONTENTS: return "HELP_CONTENTS";
    case HELP_HELPONHELP: return "HELP_HELPONHELP";
    default: return "UNKNOWN";
  }
}

// With a backend other than the terminal the text is dropped, so WinHelp's failure messages then
// show only as its FALSE result.
void Show(const std::string& cp1252) {
  if (ui::CurrentBackend() == ui::Backend::Terminal) ui::TerminalPrint(cp1252);
}

}  // namespace

void AddHelpDirectory(const std::string& directory) {
  // A repeated directory keeps its first place, and with it its search priority.
  for (const std::string& d : Directories())
    if (d == directory) return;
  Directories().push_back(directory);
}

void AddHelpDirectoryOfModule(const void* pAddressInModule) {
  Dl_info info{};
  if (!dladdr(pAddressInModule, &info) || !info.dli_fname || !*info.dli_fname) return;
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(info.dli_fname), ec);
  if (ec) return;
  AddHelpDirectory(p.parent_path().string());
}

std::string FindHelpFile(const std::string& nameIn) {
  std::string name = nameIn;
  for (char& c : name)
    if (c == '\\') c = '/';
  if (name.empty()) return {};
  // A name with a directory is looked for only there: "help\SUM.HLP" becomes help/SUM.HLP and
  // searches help. Case is ignored for the file name, not for the directory part.
  if (name.find('/') != std::string::npos) {
    fs::path p(name);
    return MatchIn(p.parent_path().string(), p.filename().string());
  }
  for (const std::string& d : Directories())
    if (std::string f = MatchIn(d, name); !f.empty()) return f;
  if (const char* env = std::getenv("LEDGERLY_HELPPATH")) {
    std::stringstream ss(env);
    std::string d;
    // Empty entries are skipped because MatchIn takes an empty directory as the current one;
    // "/a::/b" searches /a and then /b.
    while (std::getline(ss, d, ':'))
      if (!d.empty())
        if (std::string f = MatchIn(d, name); !f.empty()) return f;
  }
  return MatchIn(".", name);
}

bool LoadHelpFile(const std::string& path, std::vector<HelpTopic>& topics, std::string* pError) {
  topics.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (pError) *pError = "cannot open " + path;
    return false;
  }
  std::string line;
  int n = 0;
  HelpTopic* cur = nullptr;
  auto finish = [&]() {
    if (!cur) return;
    while (!cur->body.empty() && (cur->body.back() == '\n' || cur->body.back() == ' ')) cur->body.pop_back();
  };
  while (std::getline(in, line)) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // This test comes before the topic and body handling, so a ';' line inside a topic is left out
    // of its body too.
    if (!line.empty() && line[0] == ';') continue;
    if (!line.empty() && line[0] == '[') {
      std::size_t close = line.find(']');
      std::string num = close == std::string::npos ? "" : line.substr(1, close - 1);
      char* end = nullptr;
      unsigned long v = num.empty() ? 0 : std::strtoul(num.c_str(), &end, 10);
      // The empty test must come first, since end is still null then. "12a" fails on *end, and the
      // digit test refuses the sign or leading space that strtoul would accept, as in "-1". The
      // upper bound keeps the cast to DWORD from cutting the number.
      if (num.empty() || *end || !std::isdigit(static_cast<unsigned char>(num[0])) || v > 0xFFFFFFFFul) {
        if (pError) *pError = path + " line " + std::to_string(n) + ": a topic line must be \"[CONTEXT] Title\"";
        topics.clear();
        return false;
      }
      for (const HelpTopic& t : topics)
        if (t.dwContext == v) {
          if (pError) *pError = path + " line " + std::to_string(n) + ": topic " + num + " appears twice";
          topics.clear();
          return false;
        }
      // The previous body is trimmed before push_back, which may move the topics and leave cur
      // dangling.
      finish();
      topics.push_back(HelpTopic{static_cast<DWORD>(v), "", ""});
      cur = &topics.back();
      std::string title = line.substr(close + 1);
      std::size_t b = title.find_first_not_of(' ');
      cur->title = b == std::string::npos ? "" : title.substr(b);
      continue;
    }
    if (cur) cur->body += line + "\n";
  }
  finish();
  return true;
}

}  // namespace platform

using platform::CommandName;
using platform::Show;

BOOL WinHelp(HWND, LPCSTR lpszHelp, UINT uCommand, DWORD dwData) {
  std::string name = lpszHelp ? lpszHelp : "";
  ui::TranscriptRecord("help")
      .Add("file", name)
      .Add("command", CommandName(uCommand))
      .Add("context", static_cast<long>(dwData))
      .Write();
  // Closing needs no file, so it is handled before the lookup and succeeds whatever name was
  // passed.
  if (uCommand == HELP_QUIT) {
    platform::desktop::CloseHelp();
    return TRUE;
  }
  std::string path = platform::FindHelpFile(name);
  std::vector<platform::HelpTopic> topics;
  std::string err;
  if (path.empty()) {
    Show("Help: cannot find the help file " + name + ".\n");
    return FALSE;
  }
  if (!platform::LoadHelpFile(path, topics, &err)) {
    Show("Help: " + err + ".\n");
    return FALSE;
  }
  if (uCommand == HELP_CONTEXT) {
    for (const platform::HelpTopic& t : topics)
      if (t.dwContext == dwData) {
        if (platform::desktop::Active()) {
          platform::desktop::ShowHelp(name, t.title, t.body);
          return TRUE;
        }
        Show("== Help: " + t.title + " (" + name + ", topic " + std::to_string(dwData) + ") ==\n" + t.body +
             "\n== end of help ==\n");
        return TRUE;
      }
    Show("Help: " + name + " has no topic " + std::to_string(dwData) + ".\n");
    return FALSE;
  }
  // Commands other than HELP_QUIT and HELP_CONTEXT, unknown ones included, end up here and list
  // the topics.
  std::string out = "== Help: contents of " + name + " ==\n";
  for (const platform::HelpTopic& t : topics) out += "  " + std::to_string(t.dwContext) + "  " + t.title + "\n";
  if (platform::desktop::Active()) {
    std::string list;
    for (const platform::HelpTopic& t : topics) list += std::to_string(t.dwContext) + "  " + t.title + "\n";
    platform::desktop::ShowHelp(name, "Contents", list);
    return TRUE;
  }
  Show(out + "== end of help ==\n");
  return TRUE;
}
