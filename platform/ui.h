// The user-interface session: which backend runs, the script that answers
// interactions, and the transcript that records them.
//
// LEDGERLY_UI      desktop | terminal (default: desktop when a display is
//                  available and the desktop backend is built, else terminal)
// LEDGERLY_SCRIPT  a file of answers, one a line (see below)
// LEDGERLY_TRANSCRIPT  a JSON Lines file; every interaction is appended to it
//
// Script lines (UTF-8; blank lines and lines starting with '#' are skipped):
//   msgbox ok|cancel|yes|no|abort|retry|ignore
//   dialog NAME text ID VALUE | dialog NAME click ID | dialog NAME close | dialog NAME key K
//   key NAME            (Return, Escape or a letter, at a report page end)
//   print FILE | print printer NAME | print cancel
// An interaction the script does not answer stops the program with a message
// that names the interaction and the script line found instead (exit status 4).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ui {

enum class Backend { Terminal, Desktop };

Backend CurrentBackend();

// One line of the script, split into words; rest(n) is the text after word n.
struct ScriptLine {
  int iLineNumber = 0;
  std::string text;
  std::vector<std::string> words;
  std::string Rest(std::size_t nWords) const;
};

bool ScriptActive();
// The next unanswered script line, if any (not consumed).
std::optional<ScriptLine> PeekScript();
void ConsumeScript();
// Stops the program: "<what>: <why>" on standard error, exit status 4.
[[noreturn]] void ScriptFailure(const std::string& what, const std::string& why);

// Reads one answer line from standard input for the terminal backend, as typed
// (UTF-8, without its line end). Returns nothing at the end of input.
std::optional<std::string> ReadTerminalLine();
// Stops the program because standard input ended at an unanswered prompt (exit status 4).
[[noreturn]] void EndOfInput(const std::string& prompt);
// Text for the person at the terminal (converted from Windows-1252), written to
// standard error so that a program's own output on standard output stays clean.
void TerminalPrint(const std::string& cp1252Text);

// Progress meters stay silent in the terminal: LEDGERLY_QUIET=1 (which the
// programs' --quiet option sets).
bool Quiet();

// The desktop backend registers itself here when it is linked in and a display is there.
void SetDesktopAvailable(bool bAvailable);

// A transcript record under construction: kind first, then the fields in order.
// Strings given as Windows-1252 are converted to UTF-8.
class TranscriptRecord {
 public:
  explicit TranscriptRecord(const std::string& kind);
  TranscriptRecord& Add(const std::string& key, const std::string& cp1252Value);
  TranscriptRecord& Add(const std::string& key, const char* cp1252Value);
  TranscriptRecord& Add(const std::string& key, long value);
  TranscriptRecord& Add(const std::string& key, int value) { return Add(key, static_cast<long>(value)); }
  TranscriptRecord& AddBool(const std::string& key, bool value);
  TranscriptRecord& AddObject(const std::string& key, const std::vector<std::pair<std::string, std::string>>& members);
  TranscriptRecord& AddList(const std::string& key, const std::vector<std::string>& items);
  std::string Json() const;
  // Appends the record to the transcript, when one is kept.
  void Write() const;

 private:
  std::string body_;
};

bool TranscriptActive();

// Test and tool hook: use these settings instead of the environment. Empty
// strings mean "none". Resets the script position.
struct Settings {
  std::optional<Backend> backend;
  std::string scriptPath;
  std::string transcriptPath;
};
void Configure(const Settings& settings);
// Re-reads the environment on next use.
void ResetFromEnvironment();

// JSON string quoting (input already UTF-8).
std::string JsonQuote(const std::string& utf8);

}  // namespace ui
