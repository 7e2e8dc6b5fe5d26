// The pack survives being killed at any moment: a table of 20,000 records
// with memos and an index is packed in a child process that is killed
// (SIGKILL) at a random moment; reopened, the table holds every record that
// was not deleted, with its memo, and its index agrees with it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "data/stdfile.h"
#include "platform/boxanswer.h"
#include "platform/msgbox.h"
#include "testutil.h"

using testutil::ScriptedSession;
using testutil::TempDir;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kRounds = 6;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kRounds = 6;
#else
constexpr int kRounds = 24;
#endif
#else
constexpr int kRounds = 24;
#endif
constexpr int kRecords = 20000;

std::string Memo(int i) { return "memo of fund " + std::to_string(i) + std::string(i % 40, '.'); }

std::string Field(TSTDFILE& t, const char* name) {
  std::vector<char> buf(MAX_MEMO + 1, 0);
  t.GetFieldData(name, buf.data());
  return buf.data();
}

TFIELDDEF Def(const char* name, std::uint32_t type, unsigned len, const char* picture, int indexed) {
  TFIELDDEF d;
  d.SetName(name);
  d.SetPicture(picture);
  d.dwType = type;
  d.wLength = static_cast<std::uint16_t>(len);
  d.bIndexed = static_cast<std::int16_t>(indexed);
  return d;
}

// FUND.DBF with NUMBER 1..n (indexed) and a memo each; every seventh deleted.
void MakeTable(const std::string& dir) {
  const std::string path = dir + "/FUND.DBF";
  {
    TSTDFILE t("MXB.DLL", path.c_str(), 0, -1);
    TFIELDDEF number = Def("NUMBER", FT_NUMERIC, 6, "######", 1);
    TFIELDDEF note = Def("NOTE", FT_MEMO, 10, "X", 0);
    t.AddField(&number);
    t.AddField(&note);
    ASSERT_TRUE(t.WriteHeader());
  }
  {
    TSTDFILE t("MXB.DLL", path.c_str(), 0, -1);
    ASSERT_TRUE(t.ReOpenDataFile(OF_READWRITE));
    for (int i = 1; i <= kRecords; ++i) {
      t.ClearRecord();
      t.SetFieldData("NUMBER", std::to_string(i).c_str());
      t.SetFieldData("NOTE", Memo(i).c_str());
      ASSERT_TRUE(t.QuickAddRecord());
    }
    t.CloseDataFile();
  }
  // The deletion marks, straight into the file; the index is then built from it.
  std::string bytes = testutil::ReadFile(path);
  unsigned header = static_cast<unsigned char>(bytes[8]) | (static_cast<unsigned char>(bytes[9]) << 8);
  unsigned size = static_cast<unsigned char>(bytes[10]) | (static_cast<unsigned char>(bytes[11]) << 8);
  for (int i = 7; i <= kRecords; i += 7) bytes[header + (i - 1) * size] = '*';
  testutil::WriteFile(path, bytes);
  TSTDFILE t("MXB.DLL", path.c_str(), 1, -1);
  ASSERT_TRUE(testutil::Exists(dir + "/FUND.1"));
}

void CopyDir(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  fs::remove_all(to);
  fs::create_directory(to);
  for (const auto& e : fs::directory_iterator(from)) fs::copy_file(e.path(), to + "/" + e.path().filename().string());
}

// Packs the table in a child; kills it after dwDelayUs unless it ends first. True when it ran to its end.
bool PackInChild(const std::string& path, long delayUs) {
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    TSTDFILE t("MXB.DLL", path.c_str(), 1, -1);
    int ok = t.PackDatafile(0);
    _exit(ok ? 0 : 1);
  }
  if (delayUs >= 0) {
    usleep(static_cast<useconds_t>(delayUs));
    kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A kill while an index file was being made anew can leave it empty; the
// reopen then says it rebuilds it. Any other message is a failure.
int AcceptRebuildNotice(HWND, LPCSTR lpText, LPCSTR, UINT) {
  if (std::strcmp(lpText, "Detected an invalid index header. Indexes will be rebuilt.") != 0)
    ADD_FAILURE() << "message box: " << lpText;
  return IDOK;
}

struct RebuildNoticesAnswered {
  RebuildNoticesAnswered() { platform::SetMessageBoxAnswerer(AcceptRebuildNotice); }
  ~RebuildNoticesAnswered() { platform::SetMessageBoxAnswerer(nullptr); }
};

// Reopens the table and checks it against what it held before the pack.
void Check(const std::string& dir, int round) {
  SCOPED_TRACE("round " + std::to_string(round));
  const std::string path = dir + "/FUND.DBF";
  RebuildNoticesAnswered answered;
  TSTDFILE t("MXB.DLL", path.c_str(), 1, -1);
  unsigned long count = t.GetNumberofRecords();
  const unsigned long kept = kRecords - kRecords / 7;
  EXPECT_TRUE(count == static_cast<unsigned long>(kRecords) || count == kept) << count;
  // Natural order: every record not deleted, in order, with its memo.
  t.SetIndexMode(NATURAL);
  int expect = 1;
  unsigned long seen = 0;
  bool ok = t.FirstRecord();
  while (ok) {
    if (expect % 7 == 0) ++expect;
    std::string number = Field(t, "NUMBER");
    if (number != std::to_string(expect) || Field(t, "NOTE") != Memo(expect)) {
      ADD_FAILURE() << "record " << t.GetRecordNumber() << ": " << number << " expected " << expect;
      return;
    }
    ++seen;
    ++expect;
    ok = t.NextRecord();
  }
  EXPECT_EQ(seen, kept);
  // The index has exactly those keys, in order.
  t.SetIndexMode(INDEX);
  ASSERT_TRUE(t.AssignCurrentIndex("NUMBER"));
  unsigned long keys = 0;
  long last = 0;
  ok = t.FirstRecord();
  while (ok) {
    long n = std::stol(Field(t, "NUMBER"));
    EXPECT_GT(n, last);
    EXPECT_NE(n % 7, 0);
    last = n;
    ++keys;
    ok = t.NextRecord();
  }
  EXPECT_EQ(keys, kept);
  // No copy and no journal is left behind (a kill right after the copy's
  // name was reserved may leave that empty name).
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (n.rfind("CP", 0) == 0) {
      EXPECT_EQ(n.find('.'), std::string::npos) << n;
      EXPECT_EQ(std::filesystem::file_size(e.path()), 0u) << n;
    }
    EXPECT_EQ(n.find(".PK"), std::string::npos) << n;
  }
}

}  // namespace

TEST(PackKill, EveryRecordSurvivesAKillAtAnyMoment) {
  ScriptedSession s({});
  TempDir dir;
  const std::string base = dir / "template";
  std::filesystem::create_directory(base);
  MakeTable(base);
  if (HasFatalFailure()) return;

  // How long a whole pack takes here.
  const std::string work = dir / "work";
  CopyDir(base, work);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(PackInChild(work + "/FUND.DBF", -1));
  long full = static_cast<long>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
  Check(work, 0);

  std::random_device rd;
  unsigned seed = rd();
  std::mt19937 rng(seed);
  std::uniform_int_distribution<long> when(0, full + full / 10);
  SCOPED_TRACE("seed " + std::to_string(seed) + ", full pack " + std::to_string(full) + " us");
  int finished = 0;
  for (int round = 1; round <= kRounds; ++round) {
    CopyDir(base, work);
    finished += PackInChild(work + "/FUND.DBF", when(rng));
    Check(work, round);
    if (HasFailure()) break;
  }
  EXPECT_LT(finished, kRounds);  // most rounds were really interrupted
}
