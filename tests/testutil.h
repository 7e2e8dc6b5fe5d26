// Helpers shared by the test programs: scratch directories, whole-file reads
// and writes, and a UI session answered by a script with a transcript.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace testutil {

inline void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") RemoveTree(path + "/" + n);
      }
      closedir(d);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// A fresh directory under the system's temporary directory, removed at the end.
class TempDir {
 public:
  TempDir() {
    const char* t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/ledgerly-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    path_ = mkdtemp(buf.data()) ? buf.data() : "";
  }
  ~TempDir() { RemoveTree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Runs the UI from a script (the given lines) with a transcript; restores the
// environment-driven session at the end.
class ScriptedSession {
 public:
  explicit ScriptedSession(const std::vector<std::string>& lines) {
    std::string body;
    for (const std::string& l : lines) body += l + "\n";
    WriteFile(dir_ / "script.txt", body);
    ui::Settings s;
    s.backend = ui::Backend::Terminal;
    s.scriptPath = dir_ / "script.txt";
    s.transcriptPath = dir_ / "transcript.jsonl";
    ui::Configure(s);
  }
  ~ScriptedSession() { ui::ResetFromEnvironment(); }
  std::vector<std::string> Transcript() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(dir_ / "transcript.jsonl"));
    std::string l;
    while (std::getline(in, l)) lines.push_back(l);
    return lines;
  }
  // The next script line not yet taken, or "" when all were used.
  std::string NextUnused() const {
    auto l = ui::PeekScript();
    return l ? l->text : "";
  }

 private:
  TempDir dir_;
};

}  // namespace testutil
