// Test helper: a UI session answered by a script and recorded in a
// transcript, both in a fresh temporary directory, and a reader for the
// transcript's flat JSON records.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace calctest {

// One transcript record: its string and number members; "controls" members
// appear as "controls.ID".
using Record = std::map<std::string, std::string>;

inline Record ParseRecord(const std::string& line) {
  Record r;
  std::size_t i = 0;
  std::string prefix;
  auto str = [&]() {
    std::string s;
    ++i;  // opening quote
    while (i < line.size() && line[i] != '"') {
      if (line[i] == '\\' && i + 1 < line.size()) {
        ++i;
        char c = line[i];
        s += c == 'n' ? '\n' : c == 't' ? '\t' : c;
      } else {
        s += line[i];
      }
      ++i;
    }
    ++i;  // closing quote
    return s;
  };
  while (i < line.size()) {
    char c = line[i];
    if (c == '"') {
      std::string key = str();
      while (i < line.size() && (line[i] == ':' || line[i] == ' ')) ++i;
      if (i < line.size() && line[i] == '"') {
        r[prefix + key] = str();
      } else if (i < line.size() && line[i] == '{') {
        prefix = key + ".";
        ++i;
      } else {
        std::size_t b = i;
        while (i < line.size() && line[i] != ',' && line[i] != '}') ++i;
        r[prefix + key] = line.substr(b, i - b);
      }
    } else {
      if (c == '}') prefix.clear();
      ++i;
    }
  }
  return r;
}

class Session {
 public:
  explicit Session(const std::string& script) {
    char tmpl[] = "/tmp/calctest-XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::ofstream(dir_ + "/script.txt") << script;
    ui::Settings s;
    s.backend = ui::Backend::Terminal;
    s.scriptPath = dir_ + "/script.txt";
    s.transcriptPath = dir_ + "/transcript.jsonl";
    ui::Configure(s);
  }
  ~Session() {
    ui::Configure(ui::Settings{});
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::vector<Record> Records(const std::string& kind = "") const {
    std::vector<Record> out;
    std::ifstream in(dir_ + "/transcript.jsonl");
    std::string line;
    while (std::getline(in, line)) {
      Record r = ParseRecord(line);
      if (kind.empty() || r["kind"] == kind) out.push_back(r);
    }
    return out;
  }
  // The record of the one dialog of the session.
  Record Dialog() const {
    auto v = Records("dialog");
    EXPECT_EQ(v.size(), 1u);
    return v.empty() ? Record{} : v.back();
  }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
};

}  // namespace calctest
