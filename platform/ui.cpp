// The user-interface session: backend choice, the answer script and the transcript.
#include "ui.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "ansi.h"

namespace ui {

namespace {

// Holds the session settings that decide where answers come from and whether a transcript is kept.
// The settings are read from the environment on first need, or set by Configure, and the script
// file is read only when a script line is first asked for. Callers look at the next line with
// PeekScript and move on with ConsumeScript. A TranscriptRecord gathers its members as JSON text,
// and Write appends it to the transcript. The session is one shared object without a lock.
struct Session {
  bool loaded = false;
  Backend backend = Backend::Terminal;
  std::string scriptPath;
  std::string transcriptPath;
  std::vector<ScriptLine> script;
  std::size_t next = 0;
  bool scriptRead = false;
  bool desktopAvailable = false;
};

Session& S() {
  static Session* s = new Session;
  return *s;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void LoadScript(Session& s) {
  if (s.scriptRead) return;
  s.scriptRead = true;
  s.script.clear();
  s.next = 0;
  if (s.scriptPath.empty()) return;
  std::ifstream in(s.scriptPath, std::ios::binary);
  if (!in) ScriptFailure("script " + s.scriptPath, "cannot be read");
  std::string raw;
  int n = 0;
  while (std::getline(in, raw)) {
    // Skipped lines are counted too, so iLineNumber matches the line in the script file.
    ++n;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::size_t b = raw.find_first_not_of(" \t");
    if (b == std::string::npos || raw[b] == '#') continue;
    ScriptLine l;
    l.iLineNumber = n;
    l.text = raw.substr(b);
    std::istringstream words(l.text);
    std::string w;
    while (words >> w) l.words.push_back(w);
    s.script.push_back(std::move(l));
  }
}

// Reads the environment once and chooses the backend. Asking for the desktop is not enough:
// without desktopAvailable the terminal is used. With no known choice given, a display must be
// present as well.
Session& Loaded() {
  Session& s = S();
  if (!s.loaded) {
    s.loaded = true;
    s.scriptPath = Env("LEDGERLY_SCRIPT");
    s.transcriptPath = Env("LEDGERLY_TRANSCRIPT");
    std::string want = Env("LEDGERLY_UI");
    bool display = !Env("DISPLAY").empty() || !Env("WAYLAND_DISPLAY").empty();
    if (want == "desktop") s.backend = s.desktopAvailable ? Backend::Desktop : Backend::Terminal;
    else if (want == "terminal") s.backend = Backend::Terminal;
    else s.backend = (display && s.desktopAvailable) ? Backend::Desktop : Backend::Terminal;
    s.scriptRead = false;
  }
  return s;
}

}  // namespace

std::string ScriptLine::Rest(std::size_t nWords) const {
  // The text after the first nWords words, with its inner spacing kept.
  std::size_t pos = 0;
  for (std::size_t i = 0; i < nWords; ++i) {
    pos = text.find_first_not_of(" \t", pos);
    if (pos == std::string::npos) return "";
    pos = text.find_first_of(" \t", pos);
    if (pos == std::string::npos) return "";
  }
  if (pos < text.size()) ++pos;  // one separator belongs to the syntax
  return text.substr(pos);
}

Backend CurrentBackend() { return Loaded().backend; }

// Clearing loaded makes the next Loaded call choose the backend again. That call also reads the
// environment anew and marks the script unread, so the script starts again from its first line and
// settings from Configure are replaced.
void SetDesktopAvailable(bool bAvailable) {
  S().desktopAvailable = bAvailable;
  S().loaded = false;
}

bool ScriptActive() { return !Loaded().scriptPath.empty(); }

std::optional<ScriptLine> PeekScript() {
  Session& s = Loaded();
  LoadScript(s);
  if (s.next >= s.script.size()) return std::nullopt;
  return s.script[s.next];
}

void ConsumeScript() {
  Session& s = Loaded();
  LoadScript(s);
  if (s.next < s.script.size()) ++s.next;
}

// Does not return: LoadScript relies on the exit and has no error path of its own after the call.
// Flushing stdout first keeps earlier output ahead of the message.
void ScriptFailure(const std::string& what, const std::string& why) {
  std::fflush(stdout);
  std::cerr << "ledgerly: " << platform::Cp1252ToUtf8(what) << ": " << why << std::endl;
  std::exit(4);
}

// An empty line gives an empty string; no value means that the input has ended.
std::optional<std::string> ReadTerminalLine() {
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void EndOfInput(const std::string& prompt) {
  ScriptFailure(prompt, "standard input ended before it was answered");
}

bool Quiet() {
  const char* q = std::getenv("LEDGERLY_QUIET");
  return q && *q && std::string(q) != "0";
}

void TerminalPrint(const std::string& cp1252Text) {
  std::cerr << platform::Cp1252ToUtf8(cp1252Text) << std::flush;
}

std::string JsonQuote(const std::string& utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// kind is the first member of the record, so each later member can start with a comma. The outer
// braces are added by Json.
TranscriptRecord::TranscriptRecord(const std::string& kind) { body_ = "\"kind\":" + JsonQuote(kind); }

TranscriptRecord& TranscriptRecord::Add(const std::string& key, const std::string& cp1252Value) {
  body_ += "," + JsonQuote(key) + ":" + JsonQuote(platform::Cp1252ToUtf8(cp1252Value));
  return *this;
}

TranscriptRecord& TranscriptRecord::Add(const std::string& key, const char* cp1252Value) {
  return Add(key, std::string(cp1252Value ? cp1252Value : ""));
}

TranscriptRecord& TranscriptRecord::Add(const std::string& key, long value) {
  body_ += "," + JsonQuote(key) + ":" + std::to_string(value);
  return *this;
}

TranscriptRecord& TranscriptRecord::AddBool(const std::string& key, bool value) {
  body_ += "," + JsonQuote(key) + ":" + (value ? "true" : "false");
  return *this;
}

TranscriptRecord& TranscriptRecord::AddObject(const std::string& key,
                                              const std::vector<std::pair<std::string, std::string>>& members) {
  body_ += "," + JsonQuote(key) + ":{";
  bool first = true;
  for (const auto& m : members) {
    if (!first) body_ += ",";
    first = false;
    body_ += JsonQuote(platform::Cp1252ToUtf8(m.first)) + ":" + JsonQuote(platform::Cp1252ToUtf8(m.second));
  }
  body_ += "}";
  return *this;
}

TranscriptRecord& TranscriptRecord::AddList(const std::string& key, const std::vector<std::string>& items) {
  body_ += "," + JsonQuote(key) + ":[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) body_ += ",";
    body_ += JsonQuote(platform::Cp1252ToUtf8(items[i]));
  }
  body_ += "]";
  return *this;
}

std::string TranscriptRecord::Json() const { return "{" + body_ + "}"; }

// The file is opened for appending and closed again for each record, which adds one JSON object
// per line; line breaks inside values are escaped by JsonQuote. A file that cannot be opened is
// reported and the program goes on.
void TranscriptRecord::Write() const {
  Session& s = Loaded();
  if (s.transcriptPath.empty()) return;
  FILE* f = std::fopen(s.transcriptPath.c_str(), "a");
  if (f == nullptr) {
    std::cerr << "ledgerly: transcript " << s.transcriptPath << " cannot be written" << std::endl;
    return;
  }
  std::string line = Json() + "\n";
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}

bool TranscriptActive() { return !Loaded().transcriptPath.empty(); }

// Setting loaded keeps Loaded from reading the environment over these values. Without a backend
// the terminal is used, and the script is read afresh from its first line.
void Configure(const Settings& settings) {
  Session& s = S();
  s.loaded = true;
  s.backend = settings.backend.value_or(Backend::Terminal);
  s.scriptPath = settings.scriptPath;
  s.transcriptPath = settings.transcriptPath;
  s.scriptRead = false;
  s.script.clear();
  s.next = 0;
}

void ResetFromEnvironment() {
  S().loaded = false;
  S().scriptRead = false;
}

}  // namespace ui
