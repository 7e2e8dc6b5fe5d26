// Test helper: runs a report program (or the sample generator) as a child
// process in a scratch directory, answered by a script, with a transcript,
// a settings directory of its own and no display; reads back what it wrote.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"
#include "tools/sampletables.h"

namespace testrun {

inline std::string Program(const std::string& name) {
  std::string dir = name == "mksamples" ? "/tools/" : "/reports/";
  return std::string(LEDGERLY_BINARY_DIR) + dir + name;
}

struct Result {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
  std::vector<std::string> transcript;
};

// One run: the program in dir (its tables there), the script's lines, the
// arguments. Nothing is read from standard input (it is /dev/null).
class Session {
 public:
  Session() {
    mkdir(Win().c_str(), 0700);
  }
  const testutil::TempDir& Dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ / name; }
  std::string Win() const { return dir_ / "win"; }

  Result Run(const std::string& program, const std::vector<std::string>& script,
             const std::vector<std::string>& args = {}, bool bUseScript = true) const {
    std::string body;
    for (const auto& l : script) body += l + "\n";
    testutil::WriteFile(dir_ / "script.txt", body);
    std::remove((dir_ / "transcript.jsonl").c_str());
    std::string cmd = "cd '" + dir_.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u LEDGERLY_PRINTER" +
                      " -u LEDGERLY_SCREEN_PNG -u LEDGERLY_SCREEN_SIZE -u LEDGERLY_PRINT_CAIRO" + env_ + std::string(bUseScript ? "" : " -u LEDGERLY_SCRIPT") +
                      " LEDGERLY_UI=terminal" +
                      " LEDGERLY_WINDIR='" + Win() + "' LEDGERLY_TRANSCRIPT='" + dir_ / "transcript.jsonl" + "'";
    if (bUseScript) cmd += " LEDGERLY_SCRIPT='" + dir_ / "script.txt" + "'";
    cmd += " '" + Program(program) + "'";
    for (const auto& a : args) cmd += " '" + a + "'";
    cmd += " </dev/null >'" + dir_ / "out.txt" + "' 2>'" + dir_ / "err.txt" + "'";
    Result r;
    int st = std::system(cmd.c_str());
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = testutil::ReadFile(dir_ / "out.txt");
    r.err = testutil::ReadFile(dir_ / "err.txt");
    std::istringstream in(testutil::ReadFile(dir_ / "transcript.jsonl"));
    for (std::string l; std::getline(in, l);) r.transcript.push_back(l);
    return r;
  }

  // Sets a variable (NAME=VALUE) for the runs that follow.
  void SetEnv(const std::string& assignment) { env_ += " '" + assignment + "'"; }

  // Writes a table into the run's directory from source text (see tools/sampletables.h).
  bool Table(const std::string& source, std::string* pError = nullptr) const {
    samples::SampleTable t;
    std::string e;
    bool ok = samples::ParseSampleSource(source, &t, &e) && samples::WriteSampleTable(t, dir_ / t.name, &e);
    if (pError) *pError = e;
    return ok;
  }

 private:
  testutil::TempDir dir_;
  std::string env_;
};

// The transcript records of one kind.
inline std::vector<std::string> Records(const Result& r, const std::string& kind) {
  std::vector<std::string> out;
  for (const auto& l : r.transcript)
    if (l.find("{\"kind\":\"" + kind + "\"") == 0) out.push_back(l);
  return out;
}

inline bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The field list of the funds table the reports read, for fixtures.
inline std::string FundFields() {
  return "table FUND.DBF\n"
         "field NUMBER   N  6 0 indexed\n"
         "field NAME     C 30\n"
         "field SHARES   N 12 3\n"
         "field BOOK_VAL N 12 2\n"
         "field CUR_VAL  N 10 2\n"
         "field LST_AMT  N 10 2\n"
         "field TOT_VAL  N 14 2\n"
         "field GAIN_DOL N 14 2\n"
         "field GAIN_PER N  8 2\n"
         "field TRADE_DT D  8\n";
}

inline std::string LineItemFields() {
  return "table LINEITEM.DBF\n"
         "field NUMBER   N  6 0\n"
         "field TRADE_DT D  8\n"
         "field TYPE     C  3\n"
         "field PRICE    N 10 2\n"
         "field NUM_SHRS N 12 3\n"
         "field TOT_CDIV N 10 2\n"
         "field TOT_COM  N  8 2\n"
         "field BOOK_VAL N 12 2\n";
}

// The script lines that choose the printer and print to pdf, then close "Done Report.".
inline std::vector<std::string> PrintTo(const std::string& pdf) {
  return {"dialog DEFAULT click 100", "dialog DEFAULT click 1", "print " + pdf, "msgbox ok"};
}

}  // namespace testrun
