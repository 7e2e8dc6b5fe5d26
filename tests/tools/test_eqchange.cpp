// Point queries (EQ on an indexed field, then the matched records read) while
// other programs change the table between them: the querying program keeps
// its handles (table and index) between queries, and the next query still
// sees every key another program added, changed away or rebuilt. The other
// programs are processes of their own: ledgerly (append, reindex) and the
// data engine in a forked process (a key changed), on both drivers.
//
// While nothing changed, a query runs quietly: no lock, no look at the
// table's name, no count read, index pages from those kept. The second suite
// checks that every way another program can write the table or its index
// (the engine in a forked process, ledgerly, Perl's XBase, a rename) is seen
// by the next query all the same, with the files watched, not watched (as on
// a network file system) and with the notifications blocked; and that with
// nothing changed the quiet way is the one taken.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/filewatch.h"
#include "storage/btree.h"
#include "toolrun.h"

using testutil::TempDir;
using tooltest::RunTool;

namespace {

constexpr int kRecords = 300;  // keys on more than one level of index pages

// The data engine in a process of its own, fn on the table; its exit status, 0 = done.
int EngineInOtherProcess(const char* dll, const std::string& table, const std::function<int(TSTDFILE&)>& fn) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int ok = 0;
    {
      TSTDFILE w(dll, table.c_str(), 1, -1);
      ok = fn(w);
    }
    _exit(ok ? 0 : 1);
  }
  int st = 0;
  if (waitpid(pid, &st, 0) != pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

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
  int InOtherProcess(const std::function<int(TSTDFILE&)>& fn) const { return EngineInOtherProcess(Dll(), Path(), fn); }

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

enum class Watch { On, Off, SignalBlocked };

int Shell(const std::string& cmd) {
  int st = std::system((cmd + " >/dev/null 2>&1").c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class EqQuiet : public ::testing::TestWithParam<std::tuple<bool, Watch>> {
 protected:
  void SetUp() override {
    platform::FileWatch::SetEnabled(watch() != Watch::Off);
    if (watch() == Watch::SignalBlocked) {
      sigset_t io;
      sigemptyset(&io);
      sigaddset(&io, SIGIO);
      pthread_sigmask(SIG_BLOCK, &io, &saved_);
    }
    table_ = native() ? "FUNDS.DAT" : "FUNDS.DBF";
    if (native()) {
      ASSERT_TRUE(tooltest::CreateNative(Path(), {{"NAME", FT_CHAR, 20, "20X", true},
                                                 {"SHARES", FT_NUMERIC, 8, "8#", false}}));
    } else {
      dbf::Write(Path(), {{"NAME", 'C', 20, 0, true}, {"SHARES", 'N', 8, 0}}, {});
    }
    std::vector<std::vector<std::pair<std::string, std::string>>> recs;
    for (int i = 1; i <= kRecords; ++i) recs.push_back({{"NAME", "Fund " + std::to_string(i)}, {"SHARES", std::to_string(i)}});
    ASSERT_TRUE(tooltest::AddRecords(Dll(), Path(), recs));
  }
  void TearDown() override {
    platform::FileWatch::SetEnabled(true);
    if (watch() == Watch::SignalBlocked) pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  bool native() const { return std::get<0>(GetParam()); }
  Watch watch() const { return std::get<1>(GetParam()); }
  const char* Dll() const { return native() ? "LYC3.DLL" : "MXB.DLL"; }
  std::string Path() const { return dir_ / table_; }
  std::string IndexPath() const { return dir_ / (native() ? "FUNDS.1" : "FUNDS.1"); }

  int InOtherProcess(const std::function<int(TSTDFILE&)>& fn) const { return EngineInOtherProcess(Dll(), Path(), fn); }

  sigset_t saved_{};
  testutil::TempDir dir_;
  std::string table_;
};

// A point query as a report makes it: the SHARES of every match and whether it is deleted.
struct Found {
  std::vector<int> shares;
  std::vector<int> deleted;
  bool operator==(const Found&) const = default;
};

Found Query(TSTDFILE& t, const std::string& key) {
  Found f;
  TQI q(1, key.c_str(), EQ, nullptr);
  unsigned long n = t.Query(&q, "SHARES", 0);
  if (n == 0) return f;
  char buf[64];
  do {
    buf[0] = 0;
    t.GetFieldData("SHARES", buf);
    f.shares.push_back(std::atoi(buf));
    f.deleted.push_back(t.RecordDeleted() ? 1 : 0);
  } while (t.NextRecord());
  EXPECT_EQ(n, f.shares.size());
  return f;
}

std::string Show(const Found& f) {
  std::string s;
  for (std::size_t i = 0; i < f.shares.size(); ++i) s += std::to_string(f.shares[i]) + (f.deleted[i] ? "* " : " ");
  return s;
}

TEST_P(EqQuiet, EveryWriteOfAnotherProgramShowsAtTheNextQuery) {
  testutil::ScriptedSession s({});
  const bool perl = Shell("perl -MXBase -e 1") == 0;
  if (!native()) {
    ASSERT_TRUE(perl) << "Perl's XBase module is not installed";
  }
  struct Case {
    const char* what;
    bool xbaseOnly;
    std::function<int()> write;  // 0 when done
    const char* key;             // the query after it
    // What the query finds; null: what a table object opened afterwards finds.
    std::vector<int> shares;
    std::vector<int> deleted;
  };
  const std::string dir = dir_.path();
  const std::string ledgerly = tooltest::Quote(std::string(LEDGERLY_BINARY_DIR) + "/tools/ledgerly");
  const Case cases[] = {
      {"the engine in another process changes a field of the match", false,
       [&] { return InOtherProcess([](TSTDFILE& w) { return w.AlignRecord(150) && w.SetFieldData("SHARES", "777") && w.WriteRecord(0); }); },
       "Fund 150", {777}, {0}},
      {"the engine in another process deletes the match", false,
       [&] {
         return InOtherProcess([](TSTDFILE& w) {
           return w.AlignRecord(151) && w.DeleteRecord();
         });
       },
       "Fund 151", {}, {}},
      {"ledgerly appends a record whose key matches", false,
       [&] {
         testutil::WriteFile(dir_ / "more.csv", "NAME,SHARES\r\nFund 152,9\r\n");
         return tooltest::RunTool(dir_, {"append", table_, "more.csv"}).status;
       },
       "Fund 152", {9, 152}, {0, 0}},
      {"ledgerly reindexes the table", false, [&] { return tooltest::RunTool(dir_, {"reindex", table_}).status; },
       "Fund 152", {9, 152}, {0, 0}},
      {"another program renames a copy of the index into place", false,
       [&] {
         return Shell("cp " + tooltest::Quote(IndexPath()) + " " + tooltest::Quote(IndexPath() + ".new") + " && mv " +
                      tooltest::Quote(IndexPath() + ".new") + " " + tooltest::Quote(IndexPath()));
       },
       "Fund 152", {9, 152}, {0, 0}},
      {"after that rename, the engine in another process gives a record the key", false,
       [&] { return InOtherProcess([](TSTDFILE& w) { return w.AlignRecord(153) && w.SetFieldData("NAME", "Fund 152") && w.WriteRecord(0); }); },
       "Fund 152", {9, 152, 153}, {0, 0, 0}},
      {"the engine in another process changes a field, a copy of the table taken before", false,
       [&] {
         if (Shell("cp " + tooltest::Quote(Path()) + " " + tooltest::Quote(Path() + ".old")) != 0) return -1;
         return InOtherProcess([](TSTDFILE& w) { return w.AlignRecord(160) && w.SetFieldData("SHARES", "888") && w.WriteRecord(0); });
       },
       "Fund 160", {888}, {0}},
      // Only the table file changes: the index is as it was.
      {"another program renames that copy of the table into place", false,
       [&] { return Shell("mv " + tooltest::Quote(Path() + ".old") + " " + tooltest::Quote(Path())); }, "Fund 160", {160},
       {0}},
      {"Perl's XBase changes a field of the match, without locks", true,
       [&] {
         return Shell("perl -MXBase -e " +
                      tooltest::Quote("my $t = XBase->new(shift) or die; $t->update_record_hash(153, SHARES => 555) or die; $t->close;") +
                      " " + tooltest::Quote(Path()));
       },
       "Fund 154", {555}, {0}},
      {"Perl's XBase deletes the match, without locks", true,
       [&] {
         return Shell("perl -MXBase -e " +
                      tooltest::Quote("my $t = XBase->new(shift) or die; $t->delete_record(154) or die; $t->close;") + " " +
                      tooltest::Quote(Path()));
       },
       "Fund 155", {155}, {1}},
  };
  TSTDFILE t(Dll(), Path().c_str(), 1, -1);
  for (const Case& c : cases) {
    if (c.xbaseOnly && native()) continue;
    SCOPED_TRACE(c.what);
    // The reader is settled: the same query twice, nothing changed between.
    const Found before = Query(t, c.key);
    const unsigned long quiet = t.GetQuietSteps();
    EXPECT_EQ(before, Query(t, c.key));
    if (watch() == Watch::On) {
      EXPECT_LT(quiet, t.GetQuietSteps());
    } else {
      EXPECT_EQ(0ul, t.GetQuietSteps());
    }
    ASSERT_EQ(0, c.write());
    const Found after = Query(t, c.key);
    EXPECT_EQ(c.shares, after.shares) << Show(after);
    EXPECT_EQ(c.deleted, after.deleted) << Show(after);
  }
  // ledgerly packs the table: a deleted record goes, the rest keep their keys.
  ASSERT_EQ(0, InOtherProcess([](TSTDFILE& w) {
              return w.AlignRecord(10) && w.DeleteRecord();
            }));
  EXPECT_EQ(Query(t, "Fund 20").shares, std::vector<int>{20});
  ASSERT_EQ(0, Shell(ledgerly + " --quiet pack " + tooltest::Quote(Path())));
  // The next query either tells the table was replaced or finds the new file's records.
  const Found packed = Query(t, "Fund 20");
  if (t.TakeTableReplaced() == 0 || !packed.shares.empty()) {
    EXPECT_EQ(std::vector<int>{20}, packed.shares) << Show(packed);
  }
  {
    TSTDFILE fresh(Dll(), Path().c_str(), 1, -1);
    EXPECT_EQ(Query(fresh, "Fund 20"), Query(t, "Fund 20"));
    EXPECT_EQ(Query(fresh, "Fund 11"), Query(t, "Fund 11"));
  }
}

// The SHARES of the one match of a query, read as a report reads it (no move after it).
int OneMatch(TSTDFILE& t, const char* key) {
  TQI q(1, key, EQ, nullptr);
  if (t.Query(&q, "SHARES", 0) != 1) return -1;
  char buf[64] = {0};
  t.GetFieldData("SHARES", buf);
  return std::atoi(buf);
}

// With nothing changed the quiet way is the one taken: no step lock, and the
// index pages kept (a search that finds them all takes no lock either); the
// same for moves in index order.
TEST_P(EqQuiet, NothingChangedTakesTheQuietWay) {
  testutil::ScriptedSession s({});
  TSTDFILE t(Dll(), Path().c_str(), 1, -1);
  const BPlusTree* tree = t.FindFieldIndex("NAME")->IndexRec.pxIndex;
  ASSERT_NE(nullptr, tree);
  EXPECT_EQ(7, OneMatch(t, "Fund 7"));
  const unsigned long steps = t.GetQuietSteps(), ops = tree->GetQuietOperations(),
                      locked = tree->GetQuietLockedOperations(), pages = tree->GetRecordFile().dwPageReads;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(7, OneMatch(t, "Fund 7"));
  if (watch() == Watch::On) {
    EXPECT_EQ(steps + 5, t.GetQuietSteps());
    EXPECT_LE(ops + 5, tree->GetQuietOperations());  // a search and a look at the next key each
    EXPECT_EQ(locked, tree->GetQuietLockedOperations());
    EXPECT_EQ(pages, tree->GetRecordFile().dwPageReads);
  } else {
    EXPECT_EQ(0ul, t.GetQuietSteps());
    EXPECT_EQ(0ul, tree->GetQuietOperations());
  }
  // A key whose pages are not all kept: the lock for the pages missed only.
  EXPECT_EQ(299, OneMatch(t, "Fund 299"));
  EXPECT_EQ(3, OneMatch(t, "Fund 3"));
  if (watch() == Watch::On) {
    EXPECT_EQ(steps + 7, t.GetQuietSteps());
  }
  // A walk in NAME order: Fund 1, Fund 10, Fund 100, Fund 101, ...
  t.SetCurrentIndexField("NAME");
  t.SetIndexMode(INDEX);
  ASSERT_TRUE(t.FirstRecord());
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) {
    char buf[64] = {0};
    t.GetFieldData("NAME", buf);
    names.push_back(buf);
    ASSERT_TRUE(t.NextRecord());
  }
  EXPECT_EQ("Fund 1", names[0]);
  EXPECT_EQ("Fund 10", names[1]);
  EXPECT_EQ("Fund 100", names[2]);
  EXPECT_EQ("Fund 109", names[11]);
  EXPECT_EQ("Fund 11", names[12]);
  if (watch() == Watch::On) {
    EXPECT_LE(steps + 7 + 19, t.GetQuietSteps());
  } else {
    EXPECT_EQ(0ul, t.GetQuietSteps());
  }
}

// A walk in index order, its moves quiet while nothing changes, meets a field
// changed by another process (the next move shows it) and then an older copy
// of the table renamed into place, the index left as it is: the next move
// tells that the table was replaced, as a move the whole way does.
TEST_P(EqQuiet, AWalkInIndexOrderSeesTheTableRenamedIntoPlace) {
  testutil::ScriptedSession s({});
  TSTDFILE t(Dll(), Path().c_str(), 1, -1);
  t.SetCurrentIndexField("NAME");
  t.SetIndexMode(INDEX);
  auto field = [&](const char* name) {
    char buf[64] = {0};
    t.GetFieldData(name, buf);
    return std::string(buf);
  };
  ASSERT_TRUE(t.FirstRecord());  // Fund 1
  ASSERT_TRUE(t.NextRecord());   // Fund 10
  ASSERT_TRUE(t.NextRecord());   // Fund 100
  EXPECT_EQ("Fund 100", field("NAME"));
  ASSERT_EQ(0, Shell("cp " + tooltest::Quote(Path()) + " " + tooltest::Quote(Path() + ".old")));
  ASSERT_EQ(0, InOtherProcess([](TSTDFILE& w) { return w.AlignRecord(101) && w.SetFieldData("SHARES", "4242") && w.WriteRecord(0); }));
  ASSERT_TRUE(t.NextRecord());
  EXPECT_EQ("Fund 101", field("NAME"));
  EXPECT_EQ(4242, std::atoi(field("SHARES").c_str()));
  ASSERT_TRUE(t.NextRecord());
  EXPECT_EQ("Fund 102", field("NAME"));
  const unsigned long quiet = t.GetQuietSteps();
  ASSERT_TRUE(t.NextRecord());
  EXPECT_EQ("Fund 103", field("NAME"));
  EXPECT_EQ(watch() == Watch::On ? quiet + 1 : 0ul, t.GetQuietSteps());
  ASSERT_EQ(0, Shell("mv " + tooltest::Quote(Path() + ".old") + " " + tooltest::Quote(Path())));
  EXPECT_FALSE(t.NextRecord());
  EXPECT_EQ(DF_TABLE_REPLACED, t.GetErrorState());
}

// Another program's write in the middle of a quiet step (here an older copy
// of the table renamed into place while the step reads): the step does not
// hold and runs again the whole way, which finds the table replaced.
std::function<void()> g_midStep;
void MidStep() {
  if (g_midStep) {
    auto fn = std::move(g_midStep);
    g_midStep = nullptr;
    fn();
  }
}

TEST_P(EqQuiet, AWriteInTheMiddleOfAQuietStepRedoesIt) {
  testutil::ScriptedSession s({});
  TSTDFILE t(Dll(), Path().c_str(), 1, -1);
  const std::string old = Path() + ".old";
  auto renameBack = [&] { ASSERT_EQ(0, Shell("mv " + tooltest::Quote(old) + " " + tooltest::Quote(Path()))); };
  auto change = [&](const char* shares) {
    ASSERT_EQ(0, Shell("cp " + tooltest::Quote(Path()) + " " + tooltest::Quote(old)));
    ASSERT_EQ(0, InOtherProcess([shares](TSTDFILE& w) {
                return w.AlignRecord(101) && w.SetFieldData("SHARES", shares) && w.WriteRecord(0);
              }));
  };
  DataFile::pfnQuietStepEnds = MidStep;
  // A query: the whole way again reads the table now under the name.
  change("5151");
  EXPECT_EQ(5151, OneMatch(t, "Fund 101"));
  EXPECT_EQ(5151, OneMatch(t, "Fund 101"));
  // (Without a watch no step is quiet: the rename comes before the step.)
  auto inTheMiddle = [&] {
    if (watch() == Watch::On)
      g_midStep = renameBack;
    else
      renameBack();
  };
  inTheMiddle();
  EXPECT_EQ(101, OneMatch(t, "Fund 101"));
  EXPECT_EQ(nullptr, g_midStep) << "no quiet step ran";
  // A move in index order: the table was replaced.
  t.SetCurrentIndexField("NAME");
  t.SetIndexMode(INDEX);
  ASSERT_TRUE(t.FirstRecord());
  change("6161");
  ASSERT_TRUE(t.NextRecord());
  ASSERT_TRUE(t.NextRecord());
  inTheMiddle();
  EXPECT_FALSE(t.NextRecord());
  EXPECT_EQ(DF_TABLE_REPLACED, t.GetErrorState());
  EXPECT_EQ(nullptr, g_midStep) << "no quiet step ran";
  DataFile::pfnQuietStepEnds = nullptr;
}

// A program that blocks SIGIO after its queries went quiet gets no more
// notifications: the watch finds that out within a bounded number of
// queries, and from then on they take the whole way (here: a record another
// process appended with the key is found).
TEST_P(EqQuiet, NotificationsBlockedLaterAreNoticed) {
  testutil::ScriptedSession s({});
  TSTDFILE t(Dll(), Path().c_str(), 1, -1);
  auto matches = [&] {
    TQI q(1, "Fund 7", EQ, nullptr);
    return t.Query(&q, "SHARES", 0);
  };
  EXPECT_EQ(1u, matches());
  EXPECT_EQ(1u, matches());
  sigset_t io, before;
  sigemptyset(&io);
  sigaddset(&io, SIGIO);
  pthread_sigmask(SIG_BLOCK, &io, &before);
  ASSERT_EQ(0, InOtherProcess([this](TSTDFILE&) {
              return tooltest::AddRecords(Dll(), Path(), {{{"NAME", "Fund 7"}, {"SHARES", "77"}}}) ? 1 : 0;
            }));
  unsigned long last = 0;
  for (unsigned i = 0; i <= platform::FileWatch::kDeliveryCheckEvery; ++i) last = matches();
  EXPECT_EQ(2u, last);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Files, EqQuiet,
                         ::testing::Combine(::testing::Values(false, true),
                                            ::testing::Values(Watch::On, Watch::Off, Watch::SignalBlocked)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, Watch>>& i) {
                           const Watch w = std::get<1>(i.param);
                           return std::string(std::get<0>(i.param) ? "Native" : "XBase") +
                                  (w == Watch::On ? "Watched" : w == Watch::Off ? "NotWatched" : "SignalBlocked");
                         });

}  // namespace
