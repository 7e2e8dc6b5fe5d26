// Point queries (EQ on an indexed field, then the matched records read) while
// other programs change the table between them: the querying program keeps
// its handles (table and index) between queries, and the next query still
// sees every key another program added, changed away or rebuilt. The other
// programs are processes of their own: ledgerly (append, reindex) and the
// data engine in a forked process (a key changed), on both drivers.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "toolrun.h"

using testutil::TempDir;
using tooltest::RunTool;

namespace {

constexpr int kRecords = 300;  // keys on more than one level of index pages

class EqChange : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    table_ = native() ? "FUNDS.DAT" : "FUNDS.DBF";
    if (native()) {
      ASSERT_TRUE(tooltest::CreateNative(Path(), {{"NAME", FT_CHAR, 20, "20X", true},
                                                 {"SHARES", FT_NUMERIC, 8, "8#", false}}));
    } else {
      dbf::Write(Path(), {{"NAME", 'C', 20, 0, true}, {"SHARES", 'N', 8, 2}}, {});
    }
    std::vector<std::vector<std::pair<std::string, std::string>>> recs;
    for (int i = 1; i <= kRecords; ++i) recs.push_back({{"NAME", "Fund " + std::to_string(i)}, {"SHARES", std::to_string(i)}});
    ASSERT_TRUE(tooltest::AddRecords(Dll(), Path(), recs));
  }
  bool native() const { return GetParam(); }
  const char* Dll() const { return native() ? "LYC3.DLL" : "MXB.DLL"; }
  std::string Path() const { return dir_ / table_; }

  // The data engine in a process of its own; its exit status, 0 = done.
  int InOtherProcess(const std::function<int(TSTDFILE&)>& fn) const {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      int ok = 0;
      {
        TSTDFILE w(Dll(), Path().c_str(), 1, -1);
        ok = fn(w);
      }
      _exit(ok ? 0 : 1);
    }
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

  TempDir dir_;
  std::string table_;
};

// The SHARES of every record whose NAME equals key, in the query's order.
std::vector<int> Eq(TSTDFILE& t, const char* key) {
  std::vector<int> out;
  TQI q(1, key, EQ, nullptr);
  unsigned long n = t.Query(&q, "SHARES", 0);
  if (n == 0) return out;
  char buf[64];
  do {
    buf[0] = 0;
    t.GetFieldData("SHARES", buf);
    out.push_back(std::atoi(buf));
  } while (t.NextRecord());
  EXPECT_EQ(n, out.size());
  return out;
}

using V = std::vector<int>;

TEST_P(EqChange, TheNextQuerySeesWhatAnotherProgramWrote) {
  testutil::ScriptedSession s({});
  TSTDFILE t(Dll(), Path().c_str(), 1, -1);
  ASSERT_EQ(V{150}, Eq(t, "Fund 150"));
  ASSERT_EQ(V{150}, Eq(t, "Fund 150"));  // again, nothing changed
  EXPECT_EQ(V{}, Eq(t, "Fund 150a"));

  // ledgerly appends a second Fund 150 and a key next to it.
  testutil::WriteFile(dir_ / "more.csv", "NAME,SHARES\r\nFund 150,7\r\nFund 150a,8\r\n");
  auto r = RunTool(dir_, {"append", table_, "more.csv"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ((V{7, 150}), Eq(t, "Fund 150"));
  EXPECT_EQ(V{8}, Eq(t, "Fund 150a"));

  // The engine in another process changes record 150's key away.
  ASSERT_EQ(0, InOtherProcess([](TSTDFILE& w) {
              return w.AlignRecord(150) && w.SetFieldData("NAME", "Moved") && w.WriteRecord(0);
            }));
  EXPECT_EQ(V{7}, Eq(t, "Fund 150"));
  EXPECT_EQ(V{150}, Eq(t, "Moved"));

  // ledgerly rebuilds the indexes, then appends once more.
  r = RunTool(dir_, {"reindex", table_});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(V{7}, Eq(t, "Fund 150"));
  testutil::WriteFile(dir_ / "last.csv", "NAME,SHARES\r\nFund 150,9\r\n");
  r = RunTool(dir_, {"append", table_, "last.csv"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ((V{7, 9}), Eq(t, "Fund 150"));
  EXPECT_EQ(V{150}, Eq(t, "Moved"));
  EXPECT_EQ(V{151}, Eq(t, "Fund 151"));
}

INSTANTIATE_TEST_SUITE_P(Drivers, EqChange, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Native" : "XBase"; });

}  // namespace
