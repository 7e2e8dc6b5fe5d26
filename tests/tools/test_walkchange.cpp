// A walk in record order while another program changes the table: the walker
// holds the records after the current one in the block it read, and the next
// move still shows the table as it is now. The other programs are processes
// of their own: ledgerly (append, pack), the data engine in a forked process
// (a change and a delete under the table's locks), Perl's XBase module (a
// change and a delete, no locks) and shapelib's dbfadd (an append, no locks),
// plus a truncation. Each case runs with the file watched (a local file
// system), without a watch (as on a network file system: the file's status
// tells), and with the notifications blocked in the walking thread.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "quietboxes.h"
#include "data/stdfile.h"
#include "platform/boxanswer.h"
#include "platform/filewatch.h"
#include "platform/ui.h"
#include "testutil.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testutil::QuietBoxes);

constexpr int kRecords = 300;  // more than one block of records read ahead
constexpr int kStandAt = 10;   // where the walker stands when the other program writes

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

bool Have(const char* tool) { return Shell(std::string("command -v ") + tool) == 0; }

std::string Name(int n) { return "Fund " + std::to_string(n); }

// The data engine in a process of its own: fn on the table, exit status 0 when it succeeded.
int InOtherProcess(const std::string& table, const std::function<int(TSTDFILE&)>& fn, int bUseIndexes = 0) {
  pid_t pid = fork();
  if (pid == 0) {
    int ok = 0;
    {
      TSTDFILE t("MXB.DLL", table.c_str(), bUseIndexes, 0);
      ok = fn(t);
    }
    _exit(ok ? 0 : 1);
  }
  int st = 0;
  if (waitpid(pid, &st, 0) != pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string Field(TSTDFILE& t, const char* name) {
  char v[64] = {0};
  t.GetFieldData(name, v);
  return v;
}

struct Case {
  const char* what;
  const char* tool;  // a program the case needs, or null
  // Where the walker stands when the other program writes: kStandAt or the last record.
  bool bAtEnd;
  std::function<int(const std::string& dir, const std::string& table)> write;  // exit status, 0 = done
  // What the walker finds next: the record number and NAME of the next move,
  // 0 when the move fails; for bAtEnd, whether it is still on the last record.
  unsigned long dwNext;
  const char* lpszNextName;
  unsigned uError;  // the error the failed move leaves
  bool bUnreadable;  // the failed move stopped at a record it could not read
  // isLastRecord after the write (-1: not asked): a walk that ends at the
  // next move (the table replaced, the next record unreadable) is at its
  // last record.
  int iLastAfter;
};

enum class Watch { On, Off, SignalBlocked };

class WalkChange : public ::testing::TestWithParam<Watch> {
 protected:
  void SetUp() override {
    platform::FileWatch::SetEnabled(GetParam() != Watch::Off);
    if (GetParam() == Watch::SignalBlocked) {
      sigset_t io;
      sigemptyset(&io);
      sigaddset(&io, SIGIO);
      pthread_sigmask(SIG_BLOCK, &io, &saved_);
    }
    table_ = dir_ / "FUND.DBF";
    std::string csv = "NUMBER,NAME\n";
    for (int i = 1; i <= kRecords; ++i) csv += std::to_string(i) + "," + Name(i) + "\n";
    testutil::WriteFile(dir_ / "in.csv", csv);
    ASSERT_EQ(0, Shell(Q(Ledgerly()) + " --quiet import " + Q(dir_ / "in.csv") + " " + Q(table_) +
                     " --field NUMBER:N:6 --field NAME:C:20"));
    // Without a watch a block is kept only once the file's last change lies
    // some ticks of the clock back.
    Settle();
  }
  void TearDown() override {
    platform::FileWatch::SetEnabled(true);
    if (GetParam() == Watch::SignalBlocked) pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  void Settle() const {
    if (GetParam() != Watch::On) usleep(100000);
  }

  sigset_t saved_{};
  testutil::TempDir dir_;
  std::string table_;
};

// Leaves the header (32 bytes, two fields of 32, the end mark) and kStandAt records of 27 bytes.
int CutShort(const std::string&, const std::string& table) {
  return Shell("truncate -s " + std::to_string(32 + 2 * 32 + 1 + kStandAt * 27) + " " + Q(table));
}

TEST_P(WalkChange, TheNextMoveSeesWhatAnotherProgramWrote) {
  const std::string kSetChanged = "update_record_hash(" + std::to_string(kStandAt) + ", NAME => 'Changed')";
  const Case cases[] = {
      {"the engine in another process changes the next record", nullptr, false,
       [](const std::string&, const std::string& table) {
         return InOtherProcess(table, [](TSTDFILE& t) {
           return t.AlignRecord(kStandAt + 1) && t.SetFieldData("NAME", "Changed") && t.WriteRecord(0);
         });
       },
       kStandAt + 1, "Changed", 0, false, 0},
      {"the engine in another process deletes the next record", nullptr, false,
       [](const std::string&, const std::string& table) {
         return InOtherProcess(table, [](TSTDFILE& t) {
           t.AlignRecord(kStandAt + 1);
           t.DeleteRecord();
           return t.AlignRecord(kStandAt + 1) && t.RecordDeleted();
         });
       },
       kStandAt + 2, "Fund 12", 0, false, 0},
      {"Perl's XBase changes the next record, without locks", "perl", false,
       [kSetChanged](const std::string&, const std::string& table) {
         return Shell("perl -MXBase -e " +
                    Q("my $t = XBase->new(shift) or die; $t->" + kSetChanged + " or die; $t->close;") + " " + Q(table));
       },
       kStandAt + 1, "Changed", 0, false, 0},
      {"Perl's XBase deletes the next record, without locks", "perl", false,
       [](const std::string&, const std::string& table) {
         return Shell("perl -MXBase -e " +
                    Q("my $t = XBase->new(shift) or die; $t->delete_record(" + std::to_string(kStandAt) +
                      ") or die; $t->close;") +
                    " " + Q(table));
       },
       kStandAt + 2, "Fund 12", 0, false, 0},
      // The count still says kRecords: the next record is unreadable, and
      // stops the walk; once the driver has found the file shorter (as
      // isLastRecord does, looking at the next record) it holds only the
      // records the file holds, and the walk ends there.
      {"a program cuts the table short after the current record", "truncate", false, CutShort, 0, nullptr, 0, true,
       -1},
      {"a program cuts the table short, isLastRecord asked", "truncate", false, CutShort, 0, nullptr, 0, false, 1},
      {"ledgerly packs the table (a new file under the name)", nullptr, false,
       [](const std::string&, const std::string& table) {
         // A deleted record, so that the pack has one to remove.
         if (InOtherProcess(table, [](TSTDFILE& t) {
               t.AlignRecord(kRecords);
               t.DeleteRecord();
               return t.AlignRecord(kRecords) && t.RecordDeleted();
             }) != 0)
           return -1;
         return Shell(Q(Ledgerly()) + " --quiet pack " + Q(table));
       },
       0, nullptr, DF_TABLE_REPLACED, false, 1},
      {"ledgerly appends a record after the last one", nullptr, true,
       [](const std::string& dir, const std::string& table) {
         testutil::WriteFile(dir + "/more.csv", "NUMBER,NAME\n301,Appended\n");
         return Shell(Q(Ledgerly()) + " --quiet append " + Q(table) + " " + Q(dir + "/more.csv"));
       },
       kRecords + 1, "Appended", 0, false, 0},
      {"shapelib's dbfadd appends a record after the last one, without locks", "dbfadd", true,
       [](const std::string&, const std::string& table) { return Shell("dbfadd " + Q(table) + " 301 Appended"); },
       kRecords + 1, "Appended", 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.tool && !Have(c.tool)) {
      ADD_FAILURE() << c.tool << " is not installed";
      continue;
    }
    std::string copy = dir_ / "FUND-walk.DBF";
    ASSERT_EQ(0, Shell("cp " + Q(table_) + " " + Q(copy)));
    Settle();
    {
      TSTDFILE t("MXB.DLL", copy.c_str(), 0, 0);
      ASSERT_TRUE(t.FirstRecord());
      const unsigned long stand = c.bAtEnd ? kRecords : kStandAt;
      while (t.GetRecordNumber() < stand) ASSERT_TRUE(t.NextRecord());
      EXPECT_EQ(c.bAtEnd ? 1 : 0, t.isLastRecord());
      ASSERT_EQ(0, c.write(dir_.path(), copy));
      if (c.iLastAfter >= 0) {
        EXPECT_EQ(c.iLastAfter, t.isLastRecord());
      }
      EXPECT_EQ(stand, t.GetRecordNumber()) << "isLastRecord keeps the current record";
      const int moved = t.NextRecord();
      if (c.dwNext == 0) {
        EXPECT_EQ(0, moved);
        EXPECT_EQ(c.uError, t.GetErrorState());
        EXPECT_EQ(c.bUnreadable, t.MoveStoppedAtUnreadableRecord());
      } else {
        ASSERT_EQ(1, moved);
        EXPECT_EQ(c.dwNext, t.GetRecordNumber());
        EXPECT_EQ(c.lpszNextName, Field(t, "NAME"));
        EXPECT_EQ(c.bAtEnd ? 1 : 0, t.isLastRecord());
      }
    }
    testutil::RemoveTree(copy);
  }
}

// The walk after the change goes on to the end, record by record.
TEST_P(WalkChange, AWalkReadsEveryRecordOnceWhileAnotherProgramAppends) {
  TSTDFILE t("MXB.DLL", table_.c_str(), 0, 0);
  ASSERT_TRUE(t.FirstRecord());
  int seen = 1, appended = 0;
  bool last = false;
  while (!last) {
    EXPECT_EQ(std::to_string(seen), Field(t, "NUMBER"));
    if (seen % 100 == 50 && appended < 3) {
      ++appended;
      const int n = kRecords + appended;
      testutil::WriteFile(dir_ / "more.csv", "NUMBER,NAME\n" + std::to_string(n) + "," + Name(n) + "\n");
      ASSERT_EQ(0, Shell(Q(Ledgerly()) + " --quiet append " + Q(table_) + " " + Q(dir_ / "more.csv")));
    }
    last = t.isLastRecord() != 0;
    if (!last) {
      ASSERT_TRUE(t.NextRecord()) << "after record " << seen;
      ++seen;
    }
  }
  EXPECT_EQ(3, appended);
  EXPECT_EQ(kRecords + 3, seen);
  EXPECT_EQ(0, t.NextRecord());
  EXPECT_FALSE(t.MoveStoppedAtUnreadableRecord());
}

// In the order of an index the kept handle serves each step as well: records
// another program adds and changes are where their keys put them.
TEST_P(WalkChange, AnIndexedWalkSeesAnotherProgramsAppendAndChange) {
  const std::string table = dir_ / "NAMES.DBF";
  testutil::WriteFile(dir_ / "names.csv", "NUMBER,NAME\n1,Beta\n2,Delta\n3,Alpha\n4,Gamma\n");
  ASSERT_EQ(0, Shell(Q(Ledgerly()) + " --quiet import " + Q(dir_ / "names.csv") + " " + Q(table) +
                     " --field NUMBER:N:6 --field NAME:C:20:indexed"));
  Settle();
  TSTDFILE t("MXB.DLL", table.c_str(), 1, -1);
  ASSERT_TRUE(t.SetCurrentIndexField("NAME"));
  ASSERT_TRUE(t.SetIndexMode(INDEX));
  ASSERT_TRUE(t.FirstRecord());
  EXPECT_EQ("Alpha", Field(t, "NAME"));
  ASSERT_TRUE(t.NextRecord());
  EXPECT_EQ("Beta", Field(t, "NAME"));
  // Another process appends Charlie (between Beta and Delta) and renames
  // Gamma to Cyrus (its key moves before Delta's).
  testutil::WriteFile(dir_ / "more.csv", "NUMBER,NAME\n5,Charlie\n");
  ASSERT_EQ(0, Shell(Q(Ledgerly()) + " --quiet append " + Q(table) + " " + Q(dir_ / "more.csv")));
  const auto rename = [](TSTDFILE& w) { return w.AlignRecord(4) && w.SetFieldData("NAME", "Cyrus") && w.WriteRecord(0); };
  ASSERT_EQ(0, InOtherProcess(table, rename, 1));
  std::string rest;
  while (t.NextRecord()) rest += Field(t, "NAME") + " ";
  EXPECT_EQ("Charlie Cyrus Delta ", rest);
  EXPECT_FALSE(t.MoveStoppedAtUnreadableRecord());
}

INSTANTIATE_TEST_SUITE_P(Files, WalkChange, ::testing::Values(Watch::On, Watch::Off, Watch::SignalBlocked),
                         [](const ::testing::TestParamInfo<Watch>& i) {
                           return i.param == Watch::On ? "Watched" : i.param == Watch::Off ? "NotWatched" : "SignalBlocked";
                         });

}  // namespace
