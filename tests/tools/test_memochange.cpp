// Memos read on the memo file's kept handle while another program changes
// them: the reader holds the .DBT open between its reads (and what it read of
// the file's header), and the next read still shows the memos as they are
// now. The other programs are processes of their own: the data engine in a
// forked process (a longer text, a text in the same blocks), Perl's XBase
// module (no locks; also a text longer than the memo buffer) and a program that puts
// another memo file in place by a rename; for FoxPro tables (whose .FPT file
// the engine only reads) `cp` puts rebuilt files over the old ones. Each case runs with the file
// watched, without a watch (as on a network file system) and with the
// notifications blocked in the reading thread.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "foxpro.h"
#include "quietboxes.h"
#include "platform/boxanswer.h"
#include "platform/filewatch.h"
#include "platform/ui.h"
#include "toolrun.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testutil::QuietBoxes);

constexpr int kRecords = 5;
constexpr unsigned long kStandAt = 2;  // the record whose memo the other program changes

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

// Memo n: unique, of several blocks for some records.
std::string Memo(int n) { return "Memo of record " + std::to_string(n) + " " + std::string(150 * n, 'a' + n); }

// The data engine in a process of its own: fn on the table, exit status 0 when it succeeded.
int InOtherProcess(const std::string& table, const std::function<int(TSTDFILE&)>& fn) {
  pid_t pid = fork();
  if (pid == 0) {
    int ok = 0;
    {
      TSTDFILE t("MXB.DLL", table.c_str(), 0, 0);
      ok = fn(t);
    }
    _exit(ok ? 0 : 1);
  }
  int st = 0;
  if (waitpid(pid, &st, 0) != pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int EngineSetsMemo(const std::string& table, const std::string& text) {
  return InOtherProcess(table, [text](TSTDFILE& t) {
    return t.AlignRecord(kStandAt) && t.SetFieldData("NOTES", text.c_str()) && t.WriteRecord(0);
  });
}

std::string WholeMemo(TSTDFILE& t) {
  std::string s;
  t.GetWholeMemo("NOTES", s);
  return s;
}

enum class Watch { On, Off, SignalBlocked };

class MemoChange : public ::testing::TestWithParam<Watch> {
 protected:
  void SetUp() override {
    platform::FileWatch::SetEnabled(GetParam() != Watch::Off);
    if (GetParam() == Watch::SignalBlocked) {
      sigset_t io;
      sigemptyset(&io);
      sigaddset(&io, SIGIO);
      pthread_sigmask(SIG_BLOCK, &io, &saved_);
    }
  }
  void TearDown() override {
    platform::FileWatch::SetEnabled(true);
    if (GetParam() == Watch::SignalBlocked) pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  // FUND.DBF with NAME and NOTES, kRecords records with a memo each.
  std::string MakeTable(const std::string& name) {
    std::string table = dir_ / name;
    dbf::Write(table, {{"NAME", 'C', 20}, {"NOTES", 'M', 10}}, {});
    std::vector<std::vector<std::pair<std::string, std::string>>> recs;
    for (int i = 1; i <= kRecords; ++i) recs.push_back({{"NAME", "Fund " + std::to_string(i)}, {"NOTES", Memo(i)}});
    EXPECT_TRUE(tooltest::AddRecords("MXB.DLL", table, recs));
    return table;
  }

  sigset_t saved_{};
  testutil::TempDir dir_;
};

struct Case {
  const char* what;
  const char* tool;  // a program the case needs, or null
  std::function<int(const std::string& table, const std::string& memoFile)> write;  // exit status, 0 = done
  std::string expected;  // record kStandAt's memo after the write
  bool bOthersAsBefore = true;  // the other records' memos read as before
};

TEST_P(MemoChange, TheNextReadSeesTheMemoAnotherProgramWrote) {
  const std::string kLong = "Long " + std::string(3 * MAX_MEMO, 'L') + " end";
  const std::string kSame(Memo(kStandAt).size(), 'R');
  const Case cases[] = {
      {"the engine in another process writes a longer text (new blocks)", nullptr,
       [](const std::string& table, const std::string&) { return EngineSetsMemo(table, "Longer " + Memo(9)); },
       "Longer " + Memo(9)},
      {"the engine in another process writes a text of the same blocks (in place)", nullptr,
       [](const std::string& table, const std::string&) { return EngineSetsMemo(table, "Same " + Memo(kStandAt)); },
       "Same " + Memo(kStandAt)},
      {"Perl's XBase writes a text longer than the memo buffer, without locks", "perl",
       [](const std::string& table, const std::string&) {
         return Shell("perl -MXBase -e " +
                      Q("my $t = XBase->new(shift) or die; $t->update_record_hash(" + std::to_string(kStandAt - 1) +
                        ", NOTES => 'Long ' . ('L' x " + std::to_string(3 * MAX_MEMO) +
                        ") . ' end') or die; $t->close;") +
                      " " + Q(table));
       },
       kLong},
      {"Perl's XBase writes the memo, without locks", "perl",
       [](const std::string& table, const std::string&) {
         return Shell("perl -MXBase -e " +
                      Q("my $t = XBase->new(shift) or die; $t->update_record_hash(" + std::to_string(kStandAt - 1) +
                        ", NOTES => 'Written by Perl') or die; $t->close;") +
                      " " + Q(table));
       },
       "Written by Perl"},
      {"a program puts another memo file in place by a rename", "perl",
       [kSame](const std::string&, const std::string& memo) {
         // The same blocks, another text at record kStandAt's memo.
         const std::string copy = memo + ".new";
         return Shell("cp " + Q(memo) + " " + Q(copy) + " && perl -0777 -pi -e " +
                      Q("s/\\Q" + Memo(kStandAt) + "\\E/" + kSame + "/") + " " + Q(copy) + " && mv " + Q(copy) +
                      " " + Q(memo));
       },
       kSame},
      // Blocks of 1024 bytes: record 2's pointer (block 2) now names byte
      // 2048, where memo 4 starts (blocks 4 and 5 of 512).
      {"a program changes the memo file's block size to 1024 (bytes 20-21)", "perl",
       [](const std::string&, const std::string& memo) {
         return Shell("perl -e " + Q("open(F, '+<', shift) or die; seek(F, 20, 0); print F pack('v', 1024); close F;") +
                      " " + Q(memo));
       },
       Memo(4), false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.tool && !Have(c.tool)) {
      ADD_FAILURE() << c.tool << " is not installed";
      continue;
    }
    const std::string table = MakeTable("FUND" + std::to_string(++n) + ".DBF");
    const std::string memo = table.substr(0, table.size() - 1) + "T";
    TSTDFILE t("MXB.DLL", table.c_str(), 0, 0);
    ASSERT_TRUE(t.FirstRecord());
    EXPECT_EQ(Memo(1), WholeMemo(t));
    ASSERT_TRUE(t.NextRecord());
    EXPECT_EQ(Memo(kStandAt), WholeMemo(t));
    ASSERT_EQ(0, c.write(table, memo));
    ASSERT_TRUE(t.AlignRecord(kStandAt));
    EXPECT_EQ(c.expected, WholeMemo(t));
    if (!c.bOthersAsBefore) continue;
    // The other memos are as they were, read on the same handle.
    ASSERT_TRUE(t.NextRecord());
    EXPECT_EQ(Memo(kStandAt + 1), WholeMemo(t));
    ASSERT_TRUE(t.PrevRecord());
    EXPECT_EQ(c.expected, WholeMemo(t));
    ASSERT_TRUE(t.FirstRecord());
    EXPECT_EQ(Memo(1), WholeMemo(t));
  }
}

// Reads on the kept handle after this program's own writes through other
// handles (its write steps open the memo file to write): every text as last
// written.
TEST_P(MemoChange, ReadsAfterWritesOfTheSameProgramSeeTheirTexts) {
  const std::string table = MakeTable("OWN.DBF");
  TSTDFILE t("MXB.DLL", table.c_str(), 0, 0);
  for (int round = 0; round < 3; ++round) {
    for (unsigned long r = 1; r <= kRecords; ++r) {
      ASSERT_TRUE(t.AlignRecord(r));
      ASSERT_EQ(round == 0 ? Memo(static_cast<int>(r)) : "Round " + std::to_string(round) + " " + std::to_string(r),
                WholeMemo(t));
    }
    for (unsigned long r = 1; r <= kRecords; ++r) {
      ASSERT_TRUE(t.AlignRecord(r));
      ASSERT_TRUE(t.SetFieldData("NOTES", ("Round " + std::to_string(round + 1) + " " + std::to_string(r)).c_str()));
      ASSERT_TRUE(t.WriteRecord(0));
    }
  }
}

// A FoxPro table read on the kept memo handle (the step keeps the .FPT file's
// length, block size and the bytes it read ahead) while `cp` writes rebuilt
// files over both of its files: a text changed in place, a longer text
// appended at the end with its pointer moved, a new block size. Every memo
// reads as it is now.
TEST_P(MemoChange, FoxProMemosReadAsAnotherProgramLeftThem) {
  struct FoxCase {
    const char* what;
    unsigned blockSize;
    std::vector<std::string> memos;  // record by record
  };
  std::vector<std::string> before;
  for (int i = 1; i <= kRecords; ++i) before.push_back(Memo(i));
  auto with = [&](int at, const std::string& text) {
    std::vector<std::string> m = before;
    m[static_cast<std::size_t>(at - 1)] = text;
    return m;
  };
  const FoxCase cases[] = {
      {"a text of the same length, in place", 64, with(kStandAt, std::string(Memo(kStandAt).size(), 'R'))},
      {"a longer text: the file grows and the later memos move", 64, with(kStandAt, "Longer " + Memo(9))},
      {"the memo file rebuilt with blocks of 512 bytes", 512, before},
  };
  int n = 0;
  for (std::uint8_t version : {std::uint8_t{0xF5}, std::uint8_t{0x30}}) {
    auto build = [version](unsigned blockSize, const std::vector<std::string>& memos) {
      std::vector<foxpro::Record> recs;
      for (int i = 1; i <= kRecords; ++i)
        recs.push_back({{"Fund " + std::to_string(i), memos[static_cast<std::size_t>(i - 1)]}, {}});
      return foxpro::Build(version, blockSize, {{"NAME", 'C', 20}, {"NOTES", 'M', foxpro::Visual(version) ? 4 : 10}},
                           recs);
    };
    for (const FoxCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (foxpro::Visual(version) ? ", Visual FoxPro" : ", FoxPro 2"));
      const std::string stem = dir_ / ("FOX" + std::to_string(++n));
      const foxpro::Files old = build(64, before), now = build(c.blockSize, c.memos);
      testutil::WriteFile(stem + ".DBF", old.dbf);
      testutil::WriteFile(stem + ".FPT", old.fpt);
      testutil::WriteFile(stem + ".dbf.new", now.dbf);
      testutil::WriteFile(stem + ".fpt.new", now.fpt);
      TSTDFILE t("MXB.DLL", (stem + ".DBF").c_str(), 0, 0);
      ASSERT_TRUE(t.FirstRecord());
      EXPECT_EQ(before[0], WholeMemo(t));
      ASSERT_TRUE(t.NextRecord());
      EXPECT_EQ(before[kStandAt - 1], WholeMemo(t));
      ASSERT_EQ(0, Shell("cp " + Q(stem + ".fpt.new") + " " + Q(stem + ".FPT") + " && cp " + Q(stem + ".dbf.new") +
                         " " + Q(stem + ".DBF")));
      for (unsigned long r = 1; r <= kRecords; ++r) {
        ASSERT_TRUE(t.AlignRecord(r)) << r;
        EXPECT_EQ(c.memos[r - 1], WholeMemo(t)) << "record " << r;
      }
      // Backwards over the same handle, from the bytes read ahead.
      for (unsigned long r = kRecords; r >= 1; --r) {
        ASSERT_TRUE(t.AlignRecord(r)) << r;
        EXPECT_EQ(c.memos[r - 1], WholeMemo(t)) << "record " << r;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, MemoChange, ::testing::Values(Watch::On, Watch::Off, Watch::SignalBlocked),
                         [](const ::testing::TestParamInfo<Watch>& i) {
                           return i.param == Watch::On ? "Watched" : i.param == Watch::Off ? "NotWatched"
                                                                                             : "SignalBlocked";
                         });

}  // namespace
