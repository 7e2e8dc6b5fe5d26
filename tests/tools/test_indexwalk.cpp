// A walk in the order of an index while another program changes the table:
// the next move goes on from the key and record the walker stands on,
// wherever the other program's change has put the other keys. The other
// program is a process of its own (ledgerly append, the data engine forked
// into a writer); the walker goes forward and backward, on xBase and native
// tables, with the index file watched and without a watch (as on a network
// file system: the file's status tells). After the change the walk must read
// exactly the records whose (key, record number) lie beyond the position in
// the table as it is now, each once, in key order.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "quietboxes.h"
#include "data/stdfile.h"
#include "platform/boxanswer.h"
#include "platform/filewatch.h"
#include "platform/ui.h"
#include "testutil.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testutil::QuietBoxes);

std::string Ledgerly() { return std::string(LEDGERLY_BINARY_DIR) + "/tools/ledgerly"; }

std::string Q(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

int Shell(const std::string& cmd) {
  int st = std::system((cmd + " >/dev/null 2>&1").c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The table every walk starts from, record 1 first. In NAME order:
// Alpha 4, Beta 2, Charlie 6, Delta 1, Echo 8, Foxtrot 5, Golf 7, Hotel 3.
const std::vector<std::string> kNames = {"Delta", "Beta", "Hotel", "Alpha", "Foxtrot", "Charlie", "Golf", "Echo"};
constexpr int kSteps = 4;  // records read before the other program writes (forward: up to Delta, backward: Echo)

// What the walker knows of the table: NAME of record n at [n - 1], empty when deleted.
using Table = std::vector<std::string>;
using Pair = std::pair<std::string, unsigned long>;  // (key, record number); the names compare as the index does

// Every record's pair in the order of the walk.
std::vector<Pair> InOrder(const Table& t, bool bForward) {
  std::vector<Pair> v;
  for (unsigned long n = 1; n <= t.size(); ++n)
    if (!t[n - 1].empty()) v.emplace_back(t[n - 1], n);
  std::sort(v.begin(), v.end());
  if (!bForward) std::reverse(v.begin(), v.end());
  return v;
}

// A change by the other program. kCurrent: the record the walker stands on.
constexpr unsigned long kCurrent = 0;
enum class Kind { Rename, Delete, Append };
struct Change {
  const char* what;
  Kind kind;
  unsigned long dwRecord;  // Rename, Delete: which record
  const char* lpszName;    // Rename, Append: the new NAME
};

struct Param {
  bool bNative;
  bool bWatched;
};

class IndexWalk : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override { platform::FileWatch::SetEnabled(GetParam().bWatched); }
  void TearDown() override { platform::FileWatch::SetEnabled(true); }

  const char* Driver() const { return GetParam().bNative ? "LYC3.DLL" : "MXB.DLL"; }

  // A table of kNames, NAME indexed, made by ledgerly; its path.
  std::string MakeTable(const std::string& stem) const {
    const std::string table = dir_ / (stem + (GetParam().bNative ? ".DAT" : ".DBF"));
    std::string csv = "NUMBER,NAME\n";
    for (std::size_t i = 0; i < kNames.size(); ++i) csv += std::to_string(i + 1) + "," + kNames[i] + "\n";
    testutil::WriteFile(dir_ / "in.csv", csv);
    const int st = Shell(Q(Ledgerly()) + " --quiet import " + Q(dir_ / "in.csv") + " " + Q(table) +
                         (GetParam().bNative ? " --native" : "") + " --field NUMBER:N:6 --field NAME:C:20:indexed");
    EXPECT_EQ(0, st) << "import " << table;
    return table;
  }

  // The data engine in a process of its own, on the table with its indexes: 0 when fn succeeded.
  int InOtherProcess(const std::string& table, const std::function<int(TSTDFILE&)>& fn) const {
    const char* dll = Driver();
    pid_t pid = fork();
    if (pid == 0) {
      int ok = 0;
      {
        TSTDFILE t(dll, table.c_str(), 1, 0);
        ok = fn(t);
      }
      _exit(ok ? 0 : 1);
    }
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

  // Makes the change in another process; the table as the walker should now find it.
  int Apply(const std::string& table, const Change& c, unsigned long dwCurrent, Table* pTable) const {
    const unsigned long n = c.dwRecord == kCurrent ? dwCurrent : c.dwRecord;
    const std::string name = c.lpszName ? c.lpszName : "";
    switch (c.kind) {
      case Kind::Rename:
        (*pTable)[n - 1] = name;
        return InOtherProcess(table, [n, name](TSTDFILE& w) {
          return w.AlignRecord(n) && w.SetFieldData("NAME", name.c_str()) && w.WriteRecord(0);
        });
      case Kind::Delete:
        (*pTable)[n - 1].clear();
        return InOtherProcess(table, [n](TSTDFILE& w) -> int {
          if (!w.AlignRecord(n)) return 0;
          w.DeleteRecord();
          w.SetIndexMode(DELETED);
          return w.AlignRecord(n) && w.RecordDeleted();
        });
      case Kind::Append:
        pTable->push_back(name);
        testutil::WriteFile(dir_ / "more.csv", "NUMBER,NAME\n" + std::to_string(pTable->size()) + "," + name + "\n");
        return Shell(Q(Ledgerly()) + " --quiet append " + Q(table) + " " + Q(dir_ / "more.csv"));
    }
    return -1;
  }

  testutil::TempDir dir_;
};

std::string Show(const std::vector<Pair>& v) {
  std::string s;
  for (const Pair& p : v) s += p.first + "/" + std::to_string(p.second) + " ";
  return s;
}

Pair Here(TSTDFILE& t) {
  char v[64] = {0};
  t.GetFieldData("NAME", v);
  std::string name = v;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return {name, t.GetRecordNumber()};
}

TEST_P(IndexWalk, TheWalkGoesOnFromItsKeyAndRecordAfterAnotherProgramsChange) {
  const Change changes[] = {
      {"a key after the position moves before it", Kind::Rename, 7, "Aaron"},
      {"a key before the position moves after it", Kind::Rename, 2, "Zulu"},
      {"a key before the position moves, staying before it", Kind::Rename, 6, "Cyrus"},
      {"a key after the position moves, staying after it", Kind::Rename, 5, "Able"},
      {"the current record's key moves before everything", Kind::Rename, kCurrent, "Aaron"},
      {"the current record's key moves after everything", Kind::Rename, kCurrent, "Zulu"},
      {"the current record's key moves a little (the same neighbours)", Kind::Rename, kCurrent, "Dz"},
      {"the current record is deleted", Kind::Delete, kCurrent, nullptr},
      {"a record near the start is deleted", Kind::Delete, 4, nullptr},
      {"a record near the end is deleted", Kind::Delete, 3, nullptr},
      {"ledgerly appends a key before everything", Kind::Append, 0, "Aaron"},
      {"ledgerly appends a key next to the position", Kind::Append, 0, "Dora"},
      {"ledgerly appends the current record's key again", Kind::Append, 0, "Delta"},
      {"ledgerly appends a key after everything", Kind::Append, 0, "Zulu"},
  };
  int iTable = 0;
  for (const bool bForward : {true, false}) {
    for (const Change& c : changes) {
      SCOPED_TRACE(std::string(bForward ? "forward: " : "backward: ") + c.what);
      const std::string table = MakeTable("T" + std::to_string(++iTable));
      Table now(kNames);
      TSTDFILE t(Driver(), table.c_str(), 1, -1);
      ASSERT_TRUE(t.SetCurrentIndexField("NAME"));
      ASSERT_TRUE(t.SetIndexMode(INDEX));
      const auto move = [&] { return bForward ? t.NextRecord() : t.PrevRecord(); };
      std::vector<Pair> seen;
      ASSERT_TRUE(bForward ? t.FirstRecord() : t.LastRecord());
      seen.push_back(Here(t));
      while (seen.size() < kSteps) {
        ASSERT_TRUE(move());
        seen.push_back(Here(t));
      }
      const std::vector<Pair> before = InOrder(now, bForward);
      ASSERT_EQ(Show(std::vector<Pair>(before.begin(), before.begin() + kSteps)), Show(seen));
      const Pair at = seen.back();
      ASSERT_EQ(0, Apply(table, c, at.second, &now));
      // Beyond the position in the order of the walk, in the table as it is now.
      std::vector<Pair> expected;
      for (const Pair& p : InOrder(now, bForward))
        if (bForward ? p > at : p < at) expected.push_back(p);
      // Forward the walk asks isLastRecord before every move, as a report
      // does: it answers from the same position, and leaves it there.
      std::vector<Pair> rest;
      for (;;) {
        if (bForward) {
          EXPECT_EQ(rest.size() == expected.size() ? 1 : 0, t.isLastRecord()) << "after " << rest.size();
          EXPECT_EQ(rest.empty() ? at : rest.back(), Here(t));
        }
        if (rest.size() > now.size() || !move()) break;
        rest.push_back(Here(t));
      }
      EXPECT_EQ(Show(expected), Show(rest));
      EXPECT_EQ(0u, t.GetErrorState());
      EXPECT_FALSE(t.MoveStoppedAtUnreadableRecord());
    }
  }
}

// Several changes while one walk goes on, between every pair of steps: each
// step takes the next pair beyond the last one as the table is then.
TEST_P(IndexWalk, EveryStepTakesTheNextPairAsTheTableIsThen) {
  const std::string table = MakeTable("MANY");
  Table now(kNames);
  TSTDFILE t(Driver(), table.c_str(), 1, -1);
  ASSERT_TRUE(t.SetCurrentIndexField("NAME"));
  ASSERT_TRUE(t.SetIndexMode(INDEX));
  ASSERT_TRUE(t.FirstRecord());
  Pair at = Here(t);
  ASSERT_EQ(Pair("Alpha", 4), at);
  // One change before every step: a key from after the position to before
  // it, an append just beyond it, a deletion of the next record.
  const Change changes[] = {
      {"", Kind::Rename, 7, "Aardvark"}, {"", Kind::Append, 0, "Bz"},      {"", Kind::Delete, 6, nullptr},
      {"", Kind::Rename, 4, "Yankee"},   {"", Kind::Append, 0, "Dolly"},   {"", Kind::Rename, kCurrent, "Ace"},
      {"", Kind::Delete, 8, nullptr},    {"", Kind::Append, 0, "Aaaa"},
  };
  std::size_t i = 0;
  for (;;) {
    if (i < sizeof changes / sizeof changes[0]) {
      ASSERT_EQ(0, Apply(table, changes[i++], at.second, &now));
    }
    std::vector<Pair> beyond;
    for (const Pair& p : InOrder(now, true))
      if (p > at) beyond.push_back(p);
    const int moved = t.NextRecord();
    if (beyond.empty()) {
      EXPECT_EQ(0, moved) << "after " << at.first;
      break;
    }
    ASSERT_EQ(1, moved) << "after " << at.first << ", expected " << beyond.front().first;
    at = Here(t);
    ASSERT_EQ(beyond.front(), at);
  }
  EXPECT_EQ(std::size(changes), i);
  EXPECT_EQ(0u, t.GetErrorState());
}

INSTANTIATE_TEST_SUITE_P(Tables, IndexWalk,
                         ::testing::Values(Param{false, true}, Param{false, false}, Param{true, true},
                                           Param{true, false}),
                         [](const ::testing::TestParamInfo<Param>& i) {
                           return std::string(i.param.bNative ? "Native" : "XBase") +
                                  (i.param.bWatched ? "Watched" : "NotWatched");
                         });

}  // namespace
