// Programs sharing one table at the same time, as separate processes: four
// appenders (ledgerly append), one program deleting and rewriting records,
// and a reader printing the table over and over (valuation for an xBase
// table, ledgerly info for a native one). Afterwards the table holds exactly
// the records reported written, each index one key per record (ledgerly
// check), and every memo reads back. The same with a writer killed at a
// random moment: what it reported written is there, the rest intact, and the
// next open brings the indexes up to date.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quietboxes.h"
#include "data/stdfile.h"
#include "platform/boxanswer.h"
#include "platform/ui.h"
#include "testutil.h"
#include "tools/ledgerly/csv.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testutil::QuietBoxes);

constexpr int kAppenders = 4;
// Rows each appender adds: 60 in the suite; LEDGERLY_SHARING_ROWS asks for
// more (a full-size run: 5000).
const int kRowsEach = std::getenv("LEDGERLY_SHARING_ROWS") ? std::max(1, std::atoi(std::getenv("LEDGERLY_SHARING_ROWS"))) : 60;
constexpr int kStride = 100000;  // appender w adds w*kStride + 1 ..
constexpr int kChurnOps = 40;

std::string Ledgerly() { return std::string(LEDGERLY_BINARY_DIR) + "/tools/ledgerly"; }
std::string Valuation() { return std::string(LEDGERLY_BINARY_DIR) + "/reports/valuation"; }

std::string Q(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Starts a shell command as a process of its own (the shell execs the program).
pid_t Spawn(const std::string& cmd) {
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", ("exec " + cmd).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int st = 0;
  if (waitpid(pid, &st, 0) != pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int RunCmd(const std::string& cmd, std::string* pOut = nullptr, const std::string& scratch = "") {
  std::string full = cmd;
  if (pOut) full += " >" + Q(scratch) + " 2>&1";
  else full += " >/dev/null 2>&1";
  int st = std::system(full.c_str());
  if (pOut) *pOut = testutil::ReadFile(scratch);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string Note(int number) {
  // Lengths vary so that memos take one, two or three blocks.
  std::string tail(static_cast<std::size_t>(number % 7) * 150, 'n');
  return "note of " + std::to_string(number) + (tail.empty() ? "" : " " + tail);
}

// The table's fields: those of FUND.DBF (so that valuation prints it) for an
// xBase table, a smaller set for a native one; NUMBER and NAME indexed, a memo.
std::vector<std::string> FieldArgs(bool native) {
  if (native)
    return {"--native", "--field", "NUMBER:N:6:indexed", "--field", "NAME:C:30:indexed", "--field",
            "SHARES:N:12:3", "--field", "NOTE:M:10"};
  return {"--field", "NUMBER:N:6:indexed", "--field", "NAME:C:30:indexed", "--field", "SHARES:N:12:3",
          "--field", "BOOK_VAL:N:12:2", "--field", "CUR_VAL:N:10:2", "--field", "LST_AMT:N:10:2",
          "--field", "TOT_VAL:N:14:2", "--field", "GAIN_DOL:N:14:2", "--field", "GAIN_PER:N:8:2",
          "--field", "TRADE_DT:D:8", "--field", "NOTE:M:10"};
}

std::string Name(int number) { return "Fund " + std::to_string(number); }

// A memo write killed between its steps can leave the memo file's free chain
// naming the block the memo went to (a known gap of the memo file, not of the
// locks): the only memo-file problem a kill may leave.
bool KilledMemoWrite(const std::string& line) {
  return line.find(".DBT: the free-block chain names block") != std::string::npos &&
         line.find("which holds a memo") != std::string::npos;
}

bool RecordNumberIs(TSTDFILE& t, int number) {
  char value[32] = {0};
  t.GetFieldData("NUMBER", value);
  return std::atoi(value) == number;
}

struct Param {
  bool native;
  bool tmpfs;
  long lOffset;  // -1 single-user indexes asked for, 0 multi-user
};

std::string ParamName(const ::testing::TestParamInfo<Param>& i) {
  return std::string(i.param.native ? "Native" : "XBase") + (i.param.tmpfs ? "OnTmpfs" : "") +
         (i.param.lOffset == -1 ? "SingleUserAsked" : "MultiUser");
}

bool TmpfsUsable() {
  struct stat st {};
  return stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0;
}

class Sharing : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    if (GetParam().tmpfs && !TmpfsUsable()) GTEST_SKIP() << "/dev/shm is not usable";
    std::string tmpl = std::string(GetParam().tmpfs ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp")) +
                       "/ledgerly-share-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    ASSERT_NE(nullptr, mkdtemp(buf.data()));
    dir_ = buf.data();
    table_ = dir_ + (GetParam().native ? "/FUND.DAT" : "/FUND.DBF");
    testutil::WriteFile(dir_ + "/empty.csv", "NUMBER,NAME\r\n");
    std::string cmd = Q(Ledgerly()) + " import " + Q(dir_ + "/empty.csv") + " " + Q(table_);
    for (const std::string& a : FieldArgs(GetParam().native)) cmd += " " + Q(a);
    std::string out;
    ASSERT_EQ(0, RunCmd(cmd, &out, dir_ + "/import.out")) << out;
    mkdir((dir_ + "/win").c_str(), 0700);
  }
  void TearDown() override {
    if (!dir_.empty() && !getenv("KEEP")) testutil::RemoveTree(dir_);
  }

  // An appender's CSV: rows of numbers w*kStride + 1 .. w*kStride + kRowsEach.
  std::string WriteRows(int w, int n) const {
    std::vector<std::vector<std::string>> rows = {{"NUMBER", "NAME", "SHARES", "NOTE"}};
    std::string text = ledgerly::CsvRecord(rows[0]);
    for (int i = 1; i <= n; ++i) {
      int number = w * kStride + i;
      text += ledgerly::CsvRecord({std::to_string(number), Name(number), std::to_string(i), Note(number)});
    }
    std::string path = dir_ + "/rows" + std::to_string(w) + ".csv";
    testutil::WriteFile(path, text);
    return path;
  }

  // A reader in a loop until the stop file appears (valuation walks the NUMBER
// index; info reads every record in record order); each run's exit status
  // goes to a line of the status file.
  pid_t StartReader() const {
    std::string run = GetParam().native
                          ? Q(Ledgerly()) + " info " + Q(table_) + " >/dev/null 2>>" + Q(dir_ + "/reader.err")
                          : "cd " + Q(dir_) + " && env -u DISPLAY -u WAYLAND_DISPLAY LEDGERLY_UI=terminal LEDGERLY_WINDIR=" +
                                Q(dir_ + "/win") + " " + Q(Valuation()) + " --tables " + Q(dir_) +
                                " --printer out.pdf </dev/null >/dev/null 2>&1";
    std::string loop = "while [ ! -e " + Q(dir_ + "/stop") + " ]; do ( " + run + " ); echo $? >> " +
                       Q(dir_ + "/reader.status") + "; done";
    return Spawn("/bin/sh -c " + Q(loop));
  }

  // Deletes and rewrites records through the engine, in a process of its
  // own; every change that reports success goes to the log.
  pid_t StartChurner(unsigned seed) const {
    pid_t pid = fork();
    if (pid != 0) return pid;
    FILE* log = std::fopen((dir_ + "/churn.log").c_str(), "w");
    std::mt19937 g(seed);
    {
      TSTDFILE t(GetParam().native ? "LYC3.DLL" : "MXB.DLL", table_.c_str(), 1, GetParam().lOffset);
      t.SetIndexMode(NATURAL);
      int iWaits = 0;
      // kChurnOps changes that took (slots that hold no live record, a
      // native table's memo chunks say, are tried again), within a bound.
      int done = 0;
      for (int attempt = 0; done < kChurnOps && attempt < 50 * kChurnOps; ++attempt) {
        unsigned long count = t.GetNumberofRecords();
        if (count == 0) {
          if (++iWaits > 500) break;  // nothing was ever appended: the test says so
          usleep(10000);
          continue;
        }
        unsigned long n = 1 + g() % count;
        if (!t.AlignRecord(n) || t.RecordDeleted()) continue;
        char number[32] = {0};
        t.GetFieldData("NUMBER", number);
        int num = std::atoi(number);
        if (num == 0) continue;
        if (g() % 2 == 0) {
          // A delete that took but found no record to move to after it
          // reports 0 without an error code (only this process changes
          // existing records, so "changed elsewhere" cannot be the reason);
          // what counts is that the record is deleted now.
          t.ClearError();
          if (t.DeleteRecord() || t.GetErrorState() == 0 ||
              (t.AlignRecord(n) && t.RecordDeleted() && RecordNumberIs(t, num))) {
            std::fprintf(log, "D %d\n", num);
            ++done;
          } else
            std::fprintf(log, "d %d %u\n", num, t.GetErrorState());
        } else {
          // Ends in a mark: a native memo reads back without trailing blanks.
          std::string note = "rewritten " + std::to_string(num) + " " + std::string(g() % 700, 'r') + ".";
          t.SetFieldData("NAME", (Name(num) + " r").c_str());
          t.SetFieldData("NOTE", note.c_str());
          if (t.WriteRecord(0)) {
            std::fprintf(log, "U %d %zu\n", num, note.size());
            ++done;
          } else {
            std::fprintf(log, "u %d %u\n", num, t.GetErrorState());
          }
        }
        std::fflush(log);
      }
    }
    std::fclose(log);
    _exit(0);
  }

  // Appends rows through the engine one by one, logging each number once
  // the write has reported success (the writer that is killed).
  pid_t StartLoggedAppender(int w) const {
    pid_t pid = fork();
    if (pid != 0) return pid;
    int fd = open((dir_ + "/logged.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    TSTDFILE t(GetParam().native ? "LYC3.DLL" : "MXB.DLL", table_.c_str(), 1, GetParam().lOffset);
    for (int i = 1; i <= 9999; ++i) {
      int number = w * 10000 + i;
      t.ClearRecord();
      t.SetFieldData("NUMBER", std::to_string(number).c_str());
      t.SetFieldData("NAME", Name(number).c_str());
      t.SetFieldData("NOTE", Note(number).c_str());
      if (!t.WriteRecord(1)) continue;
      std::string line = std::to_string(number) + "\n";
      if (write(fd, line.data(), line.size()) < 0) break;
    }
    _exit(0);
  }

  // The table's live records as dump --csv gives them: NUMBER to (NAME, NOTE).
  std::map<int, std::pair<std::string, std::string>> Dump() const {
    int st = std::system((Q(Ledgerly()) + " dump " + Q(table_) + " --csv >" + Q(dir_ + "/dump.csv") + " 2>" +
                          Q(dir_ + "/dump.err"))
                             .c_str());
    EXPECT_EQ(0, WIFEXITED(st) ? WEXITSTATUS(st) : -1) << testutil::ReadFile(dir_ + "/dump.err");
    std::string out = testutil::ReadFile(dir_ + "/dump.csv");
    std::vector<std::vector<std::string>> rows;
    std::string error;
    EXPECT_TRUE(ledgerly::ParseCsv(out, &rows, &error)) << error;
    std::map<int, std::pair<std::string, std::string>> live;
    if (rows.empty()) return live;
    int cNumber = -1, cName = -1, cNote = -1;
    for (std::size_t c = 0; c < rows[0].size(); ++c) {
      if (rows[0][c] == "NUMBER") cNumber = static_cast<int>(c);
      if (rows[0][c] == "NAME") cName = static_cast<int>(c);
      if (rows[0][c] == "NOTE") cNote = static_cast<int>(c);
    }
    for (std::size_t r = 1; r < rows.size(); ++r) {
      int num = std::atoi(rows[r][static_cast<std::size_t>(cNumber)].c_str());
      EXPECT_EQ(0u, live.count(num)) << "record " << num << " is there twice";
      live[num] = {rows[r][static_cast<std::size_t>(cName)], rows[r][static_cast<std::size_t>(cNote)]};
    }
    return live;
  }

  void ExpectCheckClean() const {
    std::string out;
    EXPECT_EQ(0, RunCmd(Q(Ledgerly()) + " check " + Q(table_), &out, dir_ + "/check.out")) << out;
  }

  // What the churner did: deleted numbers, and the note length of the last rewrite of each number.
  void ReadChurnLog(std::set<int>* pDeleted, std::map<int, std::size_t>* pRewritten) const {
    std::istringstream in(testutil::ReadFile(dir_ + "/churn.log"));
    std::string kind;
    int num = 0;
    while (in >> kind >> num) {
      if (kind == "D") {
        pDeleted->insert(num);
      } else if (kind != "U") {
        unsigned code = 0;
        in >> code;  // a change reported failed (and so not made)
      } else {
        std::size_t len = 0;
        in >> len;
        (*pRewritten)[num] = len;
      }
    }
  }

  // The churner's log lines about one number, for a failure message.
  std::string ChurnLines(int num) const {
    std::istringstream in(testutil::ReadFile(dir_ + "/churn.log"));
    std::string line, out = "churn log of " + std::to_string(num) + ":";
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string kind;
      int n = 0;
      if (words >> kind >> n && n == num) out += " [" + line + "]";
    }
    return out;
  }

  void ExpectRecords(const std::map<int, std::pair<std::string, std::string>>& live, const std::set<int>& written,
                     const std::set<int>& deleted, const std::map<int, std::size_t>& rewritten) const {
    for (int num : written) {
      auto it = live.find(num);
      if (deleted.count(num)) {
        EXPECT_TRUE(it == live.end()) << "deleted record " << num << " is still there";
        continue;
      }
      ASSERT_TRUE(it != live.end()) << "record " << num << " was reported written and is missing";
      auto rw = rewritten.find(num);
      if (rw == rewritten.end()) {
        EXPECT_EQ(Name(num), it->second.first) << ChurnLines(num);
        EXPECT_EQ(Note(num), it->second.second) << "memo of " << num;
      } else {
        EXPECT_EQ(Name(num) + " r", it->second.first);
        EXPECT_EQ(rw->second, it->second.second.size()) << "rewritten memo of " << num;
        EXPECT_EQ(0u, it->second.second.rfind("rewritten " + std::to_string(num) + " ", 0)) << it->second.second;
      }
    }
  }

  std::string dir_;
  std::string table_;
};

TEST_P(Sharing, FourAppendersAChurnerAndAReaderLoseNothing) {
  pid_t reader = getenv("NOREADER") ? Spawn("true") : StartReader();
  std::vector<pid_t> appenders;
  for (int w = 1; w <= kAppenders; ++w) {
    std::string csv = WriteRows(w, kRowsEach);
    appenders.push_back(Spawn(Q(Ledgerly()) + " append " + Q(table_) + " " + Q(csv) + " >" +
                              Q(dir_ + "/append" + std::to_string(w) + ".out") + " 2>&1"));
  }
  pid_t churner = getenv("NOCHURN") ? Spawn("true") : StartChurner(7);
  std::set<int> written;
  for (int w = 1; w <= kAppenders; ++w) {
    EXPECT_EQ(0, Wait(appenders[static_cast<std::size_t>(w - 1)]))
        << testutil::ReadFile(dir_ + "/append" + std::to_string(w) + ".out");
    EXPECT_NE(std::string::npos, testutil::ReadFile(dir_ + "/append" + std::to_string(w) + ".out")
                                     .find(std::to_string(kRowsEach) + " records appended"));
    for (int i = 1; i <= kRowsEach; ++i) written.insert(w * kStride + i);
  }
  EXPECT_EQ(0, Wait(churner));
  testutil::WriteFile(dir_ + "/stop", "");
  EXPECT_EQ(0, Wait(reader));

  std::string statuses = testutil::ReadFile(dir_ + "/reader.status");
  EXPECT_FALSE(statuses.empty()) << "the reader never ran";
  std::istringstream in(statuses);
  for (int st; in >> st;) EXPECT_EQ(0, st) << "a reader run failed: " << testutil::ReadFile(dir_ + "/reader.err");

  std::set<int> deleted;
  std::map<int, std::size_t> rewritten;
  ReadChurnLog(&deleted, &rewritten);
  EXPECT_FALSE(deleted.empty() && rewritten.empty()) << "the churner changed nothing";
  auto live = Dump();
  EXPECT_EQ(written.size() - deleted.size(), live.size());
  ExpectRecords(live, written, deleted, rewritten);
  ExpectCheckClean();
}

TEST_P(Sharing, AWriterKilledAtARandomMomentLosesOnlyWhatWasNotReported) {
  std::random_device rd;
  const unsigned seed = rd();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 g(seed);
  std::vector<pid_t> appenders;
  for (int w = 1; w <= 2; ++w) {
    std::string csv = WriteRows(w, kRowsEach);
    appenders.push_back(Spawn(Q(Ledgerly()) + " append " + Q(table_) + " " + Q(csv) + " >" +
                              Q(dir_ + "/append" + std::to_string(w) + ".out") + " 2>&1"));
  }
  pid_t victim = StartLoggedAppender(9);
  pid_t churner = StartChurner(seed);
  std::this_thread::sleep_for(std::chrono::milliseconds(100 + g() % 400));
  kill(victim, SIGKILL);
  Wait(victim);
  std::set<int> written;
  for (int w = 1; w <= 2; ++w) {
    // A kill inside an index change leaves that index marked open; until an
    // open rebuilds it, an append that needs it is refused, and the tool says
    // how many of its rows went in before (in order). Those must all be there.
    const int status = Wait(appenders[static_cast<std::size_t>(w - 1)]);
    const std::string out = testutil::ReadFile(dir_ + "/append" + std::to_string(w) + ".out");
    int appended = kRowsEach;
    if (status != 0) {
      EXPECT_NE(std::string::npos, out.find("cannot be added (error 7018)")) << out;
      const std::size_t at = out.find(" appended\n");  // "TABLE: 35 records appended", "...: 1 record appended"
      const std::size_t colon = at == std::string::npos ? at : out.rfind(": ", at);
      appended = colon == std::string::npos ? 0 : std::atoi(out.c_str() + colon + 2);
    }
    for (int i = 1; i <= appended; ++i) written.insert(w * kStride + i);
  }
  EXPECT_EQ(0, Wait(churner));
  std::set<int> logged;
  {
    std::istringstream in(testutil::ReadFile(dir_ + "/logged.log"));
    for (int n; in >> n;) logged.insert(n);
  }
  written.insert(logged.begin(), logged.end());

  // The next open brings the indexes up to date (a marker left by the kill
  // has them rebuilt); then every check holds.
  { TSTDFILE t(GetParam().native ? "LYC3.DLL" : "MXB.DLL", table_.c_str(), 1, GetParam().lOffset); }
  std::set<int> deleted;
  std::map<int, std::size_t> rewritten;
  ReadChurnLog(&deleted, &rewritten);
  auto live = Dump();
  ExpectRecords(live, written, deleted, rewritten);
  // Besides what was reported, at most the one record in flight at the kill.
  int extra = 0;
  for (const auto& [num, rec] : live)
    if (!written.count(num)) {
      ++extra;
      EXPECT_EQ(9, num / 10000) << "record " << num << " came from nowhere";
    }
  EXPECT_LE(extra, 1);
  // What a kill may leave: bytes past the count, or a memo write cut short;
  // nothing else may be wrong. A reindex then makes every check hold.
  std::string out;
  if (RunCmd(Q(Ledgerly()) + " check " + Q(table_), &out, dir_ + "/check.out") != 0) {
    std::istringstream lines(out);
    std::set<std::string> records;
    for (std::string l; std::getline(lines, l);) {
      if (l.find("problem found") != std::string::npos || l.find("problems found") != std::string::npos) continue;
      std::size_t r = l.find(": record ");
      if (r != std::string::npos && l.find("is missing") != std::string::npos) {
        records.insert(l.substr(r + 9, l.find(':', r + 9) - (r + 9)));
        continue;
      }
      EXPECT_TRUE(l.find("holds 1 more record") != std::string::npos ||
                  l.find(" slots, more than the ") != std::string::npos || KilledMemoWrite(l))
          << "a problem the kill cannot explain: " << l;
    }
    // The index stamps see the record the kill left behind its keys: the
    // open above rebuilt the indexes, and no key is missing.
    EXPECT_EQ(0u, records.size()) << out;
  }
  EXPECT_EQ(0, RunCmd(Q(Ledgerly()) + " reindex " + Q(table_), &out, dir_ + "/reindex.out")) << out;
  auto again = Dump();
  EXPECT_EQ(live.size(), again.size());
  // After the reindex only bytes written past the count may remain (the next
  // append writes over them).
  RunCmd(Q(Ledgerly()) + " check " + Q(table_), &out, dir_ + "/check.out");
  std::istringstream after(out);
  for (std::string l; std::getline(after, l);)
    EXPECT_TRUE(l.find("no problems found") != std::string::npos || l.find("problem found") != std::string::npos ||
                l.find("holds 1 more record") != std::string::npos || l.find(" slots, more than the ") != std::string::npos ||
                KilledMemoWrite(l))
        << l;
}

INSTANTIATE_TEST_SUITE_P(Tables, Sharing,
                         ::testing::Values(Param{false, false, -1}, Param{false, false, 0}, Param{true, false, -1},
                                           Param{false, true, -1}),
                         ParamName);

}  // namespace
