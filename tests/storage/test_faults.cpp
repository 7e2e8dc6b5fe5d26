// Fault-injection tests of the storage drivers: every record, memo and index
// operation runs again and again with the disk failing after a growing number
// of bytes (a failing write, a short write, a full disk, a failing read).
// Whenever a fault hits, the operation must report failure; whatever it
// reports, the table must read afterwards, the untouched records and memos
// as they were, and a success must be on the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/faults.h"
#include "platform/fileio.h"
#include "platform/boxanswer.h"
#include "platform/msgbox.h"
#include "platform/ui.h"
#include "storage/btree.h"
#include "storage/lyc3.h"
#include "storage/mxb.h"
#include "testutil.h"

using platform::FileFault;

namespace {

// The drivers report failures in message boxes: these tests count them.
int g_nBoxes = 0;
int CountBox(HWND h, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  ++g_nBoxes;
  return platform::AnswerHarmlessly(h, lpText, lpCaption, uType);
}

class QuietBoxes : public ::testing::Environment {
 public:
  void SetUp() override {
    ui::Settings s;
    s.backend = ui::Backend::Terminal;
    ui::Configure(s);
    platform::SetMessageBoxAnswerer(CountBox);
  }
  void TearDown() override {
    platform::SetMessageBoxAnswerer(nullptr);
    ui::ResetFromEnvironment();
  }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new QuietBoxes);

const FileFault kKinds[] = {FileFault::FailWrite, FileFault::ShortWrite, FileFault::DiskFull, FileFault::FailRead};

const char* Name(FileFault k) {
  switch (k) {
    case FileFault::FailWrite: return "failing write";
    case FileFault::ShortWrite: return "short write";
    case FileFault::DiskFull: return "full disk";
    case FileFault::FailRead: return "failing read";
    default: return "none";
  }
}

// Runs op with every kind of fault after 0, 1, 2, ... bytes up to what op
// moves without a fault (in up to ~60 steps), on a fresh fixture each time.
// op returns whether it reported success; check looks at the files afterwards.
struct Sweep {
  std::function<void()> setup;
  std::function<bool()> op;
  std::function<void(bool bReported, bool bHit)> check;
  std::function<void()> teardown = [] {};
  // A write that has stored its new text may still fail to free the old
  // one's space; it then reports success, and check proves the text stored.
  bool bMayFinishAfterHit = false;

  void Run() {
    for (FileFault kind : kKinds) {
      // What the operation moves when nothing fails.
      setup();
      platform::SetFileFaults({kind == FileFault::FailRead ? FileFault::FailRead : FileFault::FailWrite, LONG_MAX});
      ASSERT_TRUE(op()) << "the operation fails without a fault";
      long lTotal = platform::FileFaultBytes();
      platform::ClearFileFaults();
      check(true, false);
      teardown();
      long lStep = std::max(1L, lTotal / 60);
      int nHits = 0;
      for (long n = 0; n <= lTotal; n += (n < 40 ? 1 : lStep)) {
        SCOPED_TRACE(std::string(Name(kind)) + " after " + std::to_string(n) + " of " + std::to_string(lTotal) + " bytes");
        setup();
        platform::SetFileFaults({kind, n});
        bool bOk = op();
        bool bHit = platform::FileFaultHits() > 0;
        platform::ClearFileFaults();
        nHits += bHit;
        if (bHit && !bMayFinishAfterHit) {
          EXPECT_FALSE(bOk) << "reported success although the disk failed";
        }
        check(bOk, bHit);
        teardown();
        if (::testing::Test::HasFailure()) return;
      }
      if (lTotal > 0) {
        EXPECT_GT(nHits, 0) << Name(kind) << ": the sweep never hit the operation";
      }
    }
  }
};

std::string Pad(const std::string& s, std::size_t n) {
  std::string t = s.substr(0, n);
  t.resize(n, ' ');
  return t;
}

TFLE* XbaseList() {
  TFLE* head = nullptr;
  const struct {
    const char* name;
    std::uint32_t type;
    unsigned width;
  } specs[] = {{"NAME", FT_CHAR, 20}, {"AMOUNT", FT_NUMERIC, 10}, {"NOTES", FT_MEMO, 10}};
  std::uint32_t n = 0;
  for (const auto& s : specs) {
    auto* d = new TFIELDDEF;
    d->SetName(s.name);
    d->SetPicture("X");
    d->dwNumber = ++n;
    d->dwType = s.type;
    d->wLength = static_cast<std::uint16_t>(s.width);
    auto* e = new TFLE;
    e->FieldDef = d;
    AppendFieldEntry(&head, e);
  }
  return head;
}

// ---- xBase table ------------------------------------------------------------

class XbaseFaults : public ::testing::Test {
 public:
  std::string Dbf() const { return dir_ / "T.DBF"; }
  std::string Dbt() const { return dir_ / "T.DBT"; }
  static std::string Rec(int i) { return " " + Pad("Name" + std::to_string(i), 20) + Pad(std::to_string(i * 100), 10) + Pad("", 10); }

  // A table of three records and a memo file with two memos (blocks 1 and 2..5).
  void Fresh() {
    std::remove(Dbf().c_str());
    std::remove(Dbt().c_str());
    h_ = OpenFile(Dbf().c_str(), &ofs_, OF_CREATE | OF_READWRITE);
    ASSERT_GE(h_, 0);
    TFLE* list = XbaseList();
    unsigned long rs = 0, n = 0;
    ASSERT_EQ(1, mxb_.WriteHeader(h_, &list, &rs, &n));
    DestroyFieldList(&list);
    ASSERT_EQ(1, mxb_.ReadHeader(h_, &list, &rs, &n));
    DestroyFieldList(&list);
    for (int i = 1; i <= 3; ++i) {
      std::string r = Rec(i);
      unsigned long num = 0, nr = 0;
      int del = 0;
      ASSERT_EQ(1, mxb_.WriteRecord(h_, &num, r.data(), &nr, &del));
    }
    hm_ = OpenFile(Dbt().c_str(), &ofsm_, OF_CREATE | OF_READWRITE);
    ASSERT_GE(hm_, 0);
    char name[] = "T.DBT";
    ASSERT_EQ(1, mxb_.MemoFileWriteHeader(hm_, name));
    std::strcpy(p1_, "0000000000");
    std::strcpy(p2_, "0000000000");
    ASSERT_EQ(1, mxb_.WriteMemo(hm_, const_cast<char*>(kShort), p1_));
    ASSERT_EQ(1, mxb_.WriteMemo(hm_, long_.data(), p2_));
  }
  void Close() {
    if (h_ >= 0) _lclose(h_);
    if (hm_ >= 0) _lclose(hm_);
    h_ = hm_ = HFILE_ERROR;
  }
  void TearDown() override { Close(); }

  // The table reads afresh: header, count, and records 1-3 (except one under change) as written.
  void ExpectReadable(int iChanged, unsigned long dwMinCount = 3) {
    OFSTRUCT ofs;
    HFILE h = OpenFile(Dbf().c_str(), &ofs, OF_READ);
    ASSERT_GE(h, 0);
    MXB m(nullptr, ofs);
    TFLE* list = nullptr;
    unsigned long rs = 0, n = 0;
    ASSERT_EQ(1, m.ReadHeader(h, &list, &rs, &n));
    DestroyFieldList(&list);
    unsigned long held = 0;
    ASSERT_EQ(1, m.GetNumberofRecords(h, &held));
    EXPECT_GE(held, dwMinCount);
    for (unsigned long i = 1; i <= 3; ++i) {
      if (static_cast<int>(i) == iChanged) continue;
      std::string r(m.dwRecordSize, '\0');
      unsigned long num = i, nr = 0;
      int del = 0;
      ASSERT_EQ(1, m.ReadRecord(h, &num, r.data(), &nr, &del));
      EXPECT_EQ(Rec(static_cast<int>(i)), r);
    }
    _lclose(h);
  }
  std::string Memo(const char* ptr) {
    std::vector<char> buf(MAX_MEMO);
    char p[11];
    std::memcpy(p, ptr, 11);
    MXB m(nullptr, ofsm_);
    OFSTRUCT ofs;
    HFILE h = OpenFile(Dbt().c_str(), &ofs, OF_READ);
    int ok = m.ReadMemo(h, buf.data(), p);
    _lclose(h);
    return ok ? std::string(buf.data()) : "<unreadable>";
  }

  // The memo file's length in 512-byte blocks, and the block its free chain
  // names last (the one at which the file should end).
  std::uint64_t FileBlocks() {
    long n = _filelength(hm_);
    return n < 0 ? 0 : (static_cast<std::uint64_t>(n) + 511) / 512;
  }
  std::uint64_t ChainEnd() {
    std::uint64_t cur = 0;
    for (int steps = 0; steps < 1000; ++steps) {
      std::uint8_t rec[4] = {0, 0, 0, 0};
      if (_llseek(hm_, static_cast<long>(cur * 512), FILE_BEGIN) < 0 || _lread(hm_, rec, 4) != 4) return cur;
      std::uint64_t next = rec[0] | (rec[1] << 8) | (rec[2] << 16) | (static_cast<std::uint64_t>(rec[3]) << 24);
      if (next <= cur) return ~0ull;  // a chain that does not climb
      cur = next;
    }
    return ~0ull;
  }

  testutil::TempDir dir_;
  OFSTRUCT ofs_, ofsm_;
  HFILE h_ = HFILE_ERROR, hm_ = HFILE_ERROR;
  MXB mxb_{nullptr, ofs_};
  char p1_[11], p2_[11];
  static constexpr const char* kShort = "A short memo";
  std::string long_ = std::string(1800, 'L');
};

TEST_F(XbaseFaults, HeaderOfANewTable) {
  Sweep s;
  s.setup = [&] {
    std::remove(Dbf().c_str());
    h_ = OpenFile(Dbf().c_str(), &ofs_, OF_CREATE | OF_READWRITE);
  };
  s.op = [&] {
    TFLE* list = XbaseList();
    unsigned long rs = 0, n = 0;
    int ok = mxb_.WriteHeader(h_, &list, &rs, &n);
    DestroyFieldList(&list);
    return ok == 1;
  };
  s.check = [&](bool bOk, bool) {
    if (!bOk) return;
    MXB m(nullptr, ofs_);
    TFLE* list = nullptr;
    unsigned long rs = 0, n = 0;
    EXPECT_EQ(1, m.ReadHeader(h_, &list, &rs, &n));
    EXPECT_EQ(3u, CountFieldList(list));
    DestroyFieldList(&list);
  };
  s.teardown = [&] { Close(); };
  s.Run();
}

TEST_F(XbaseFaults, AppendUpdateDeleteRecords) {
  const std::string add = " " + Pad("Added", 20) + Pad("7", 10) + Pad("", 10);
  struct Case {
    const char* what;
    int iChanged;
    std::function<bool(XbaseFaults&)> op;
    std::function<void(XbaseFaults&)> success;
  };
  const Case cases[] = {
      {"append", 0,
       [&](XbaseFaults& t) {
         std::string r = add;
         unsigned long num = 0, nr = 0;
         int del = 0;
         return t.mxb_.WriteRecord(t.h_, &num, r.data(), &nr, &del) == 1 && num == 4;
       },
       [&](XbaseFaults& t) {
         t.ExpectReadable(0, 4);
         std::string r(t.mxb_.dwRecordSize, '\0');
         unsigned long num = 4, nr = 0;
         int del = 0;
         ASSERT_EQ(1, t.mxb_.ReadRecord(t.h_, &num, r.data(), &nr, &del));
         EXPECT_EQ(add, r);
       }},
      {"update", 2,
       [&](XbaseFaults& t) {
         std::string r = add;
         unsigned long num = 2, nr = 0;
         int del = 0;
         return t.mxb_.WriteRecord(t.h_, &num, r.data(), &nr, &del) == 1;
       },
       [&](XbaseFaults& t) {
         std::string r(t.mxb_.dwRecordSize, '\0');
         unsigned long num = 2, nr = 0;
         int del = 0;
         ASSERT_EQ(1, t.mxb_.ReadRecord(t.h_, &num, r.data(), &nr, &del));
         EXPECT_EQ(add, r);
       }},
      {"delete", 2,
       [&](XbaseFaults& t) {
         unsigned long num = 2, nr = 0;
         int del = 0;
         return t.mxb_.DeleteRecord(t.h_, &num, &nr, &del) == 1 && del == 1;
       },
       [&](XbaseFaults& t) {
         std::string r(t.mxb_.dwRecordSize, '\0');
         unsigned long num = 2, nr = 0;
         int del = 0;
         ASSERT_EQ(1, t.mxb_.ReadRecord(t.h_, &num, r.data(), &nr, &del));
         EXPECT_EQ(1, del);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sweep s;
    s.setup = [&] { Fresh(); };
    s.op = [&] { return c.op(*this); };
    s.check = [&](bool bOk, bool) {
      ExpectReadable(c.iChanged);
      if (bOk) c.success(*this);
    };
    s.teardown = [&] { Close(); };
    s.Run();
  }
}

TEST_F(XbaseFaults, ReadsReportTheFailingDisk) {
  Fresh();
  std::string r(mxb_.dwRecordSize, '\0');
  unsigned long num = 2, nr = 0, count = 16;
  int del = 0;
  std::vector<char> block(mxb_.dwRecordSize * 16);
  std::vector<char> memo(MAX_MEMO, 'x');
  const int nBoxes = g_nBoxes;
  platform::SetFileFaults({FileFault::FailRead, 0});
  EXPECT_EQ(0, mxb_.ReadRecord(h_, &num, r.data(), &nr, &del));
  EXPECT_EQ(0, mxb_.ReadRecords(h_, 1, &count, block.data(), &nr));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(0, mxb_.ReadMemo(hm_, memo.data(), p2_));
  EXPECT_EQ('\0', memo[0]);
  TFLE* list = nullptr;
  unsigned long rs = 0;
  EXPECT_EQ(0, mxb_.ReadHeader(h_, &list, &rs, &nr));
  EXPECT_EQ(nullptr, list);
  platform::ClearFileFaults();
  EXPECT_GE(g_nBoxes - nBoxes, 3) << "the driver tells of the read errors";
}

TEST_F(XbaseFaults, MemoWrites) {
  const std::string grown(2600, 'G');
  struct Case {
    const char* what;
    const char* target;  // which pointer is written over: "new", "p1", "p2"
    std::string text;
  };
  const Case cases[] = {{"a new memo", "new", std::string(700, 'N')},
                        {"a memo in its own space", "p2", std::string(1500, 'S')},
                        {"a memo that grows", "p1", grown},
                        {"a released memo", "p2", ""},
                        {"a new memo after a free run", "new after free", grown}};
  // Each write also inside a memo step that knows the file from a write
  // before it: a failure leaves the step knowing nothing, and its later
  // writes find the file as the failure left it.
  for (const bool bStep : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (bStep ? ", in a memo step" : ""));
    char ptr[11];
    std::string before;
    Sweep s;
    const bool bNew = std::string(c.target).rfind("new", 0) == 0;
    s.bMayFinishAfterHit = !bNew && !c.text.empty();
    s.setup = [&] {
      Fresh();
      if (bStep) {
        mxb_.BeginMemoStep(hm_, false);
        char primer[11] = "0000000000";
        ASSERT_EQ(1, mxb_.WriteMemo(hm_, const_cast<char*>("primer"), primer));
      }
      if (std::string(c.target) == "new after free") {
        // Block 1 becomes a free run: the chain's last record is a run's, not block 0's.
        char released[11];
        std::memcpy(released, p1_, 11);
        ASSERT_EQ(1, mxb_.WriteMemo(hm_, const_cast<char*>(""), released));
      }
      if (bNew) std::strcpy(ptr, "0000000000");
      else std::memcpy(ptr, std::string(c.target) == "p1" ? p1_ : p2_, 11);
      before = std::string(c.target) == "new" ? "" : Memo(ptr);
    };
    s.op = [&] {
      std::string t = c.text;
      return mxb_.WriteMemo(hm_, t.data(), ptr) == 1;
    };
    s.check = [&](bool bOk, bool) {
      // The other memo is never touched.
      const char* other = std::string(c.target) == "p1" ? p2_ : p1_;
      if (std::string(c.target) != "new after free") {
        EXPECT_EQ(std::string(c.target) == "p1" ? long_ : std::string(kShort), Memo(other));
      }
      if (std::string(c.target) != "p2") {
        EXPECT_EQ(long_, Memo(p2_));
      }
      if (bOk) {
        EXPECT_EQ(FileBlocks(), ChainEnd()) << "the free chain does not end where the file ends";
      }
      if (bOk) {
        EXPECT_EQ(c.text, c.text.empty() ? std::string() : Memo(ptr));
        if (c.text.empty()) {
          EXPECT_STREQ("0000000000", ptr);
        }
      }
      // Later writes still work on the memo file, and a new memo goes into
      // a free run or where the file ends (not past an end the failure took back).
      char fresh[11] = "0000000000";
      const std::uint64_t qwBlocks = FileBlocks();
      EXPECT_EQ(1, mxb_.WriteMemo(hm_, const_cast<char*>("after"), fresh));
      EXPECT_EQ("after", Memo(fresh));
      EXPECT_LE(std::stoull(fresh), qwBlocks);
      // Whatever a failure left, the next write leaves a chain that ends with the file.
      EXPECT_EQ(FileBlocks(), ChainEnd()) << "the free chain does not end where the file ends";
    };
    s.teardown = [&] {
      if (bStep) mxb_.EndMemoStep();
      Close();
    };
    s.Run();
  }
}

// ---- native table -----------------------------------------------------------

class NativeFaults : public ::testing::Test {
 public:
  std::string Dat() const { return dir_ / "N.DAT"; }
  std::string Rec(int i) const {
    std::string r(drv_.RecordSize, '\0');
    std::snprintf(r.data() + 4, 11, "Name%d", i);
    std::memcpy(r.data() + 15, "   0", 4);
    return r;
  }
  void Fresh() {
    std::remove(Dat().c_str());
    h_ = OpenFile(Dat().c_str(), &ofs_, OF_CREATE | OF_READWRITE);
    ASSERT_GE(h_, 0);
    TFLE* list = nullptr;
    const struct {
      const char* name;
      std::uint32_t type;
      unsigned width;
    } specs[] = {{"NAME", FT_CHAR, 10}, {"NOTES", FT_MEMO, 4}, {"AMOUNT", FT_NUMERIC, 8}};
    std::uint32_t n = 0;
    for (const auto& s : specs) {
      auto* d = new TFIELDDEF;
      d->SetName(s.name);
      d->SetPicture("X");
      d->dwNumber = ++n;
      d->dwType = s.type;
      d->wLength = static_cast<std::uint16_t>(s.width);
      auto* e = new TFLE;
      e->FieldDef = d;
      AppendFieldEntry(&list, e);
    }
    const std::string dat = Dat();
    std::vector<char> path(dat.begin(), dat.end());
    path.push_back(0);
    unsigned long rs = 0, nr = 0;
    ASSERT_EQ(1, drv_.WriteHeader(h_, path.data(), &list, &rs, &nr));
    DestroyFieldList(&list);
    ASSERT_EQ(1, drv_.ReadHeader(h_, path.data(), &list, &rs, &nr));
    DestroyFieldList(&list);
    for (int i = 1; i <= 3; ++i) {
      std::string r = Rec(i);
      unsigned long num = 0;
      ASSERT_EQ(1, drv_.AddNewRecord(h_, &num, r.data()));
    }
    std::strcpy(memo_, "0");
    ASSERT_EQ(1, drv_.WriteMemo(h_, memoText_.data(), memo_));
  }
  void Close() {
    if (h_ >= 0) _lclose(h_);
    h_ = HFILE_ERROR;
  }
  void TearDown() override { Close(); }
  // Records 1-3 (but iChanged) read as written and the memo chain reads whole.
  void ExpectReadable(int iChanged, bool bMemo = true) {
    LYC3 d;
    OFSTRUCT ofs;
    HFILE h = OpenFile(Dat().c_str(), &ofs, OF_READ);
    const std::string dat = Dat();
    std::vector<char> path(dat.begin(), dat.end());
    path.push_back(0);
    TFLE* list = nullptr;
    unsigned long rs = 0, nr = 0;
    ASSERT_EQ(1, d.ReadHeader(h, path.data(), &list, &rs, &nr));
    DestroyFieldList(&list);
    EXPECT_GE(nr, 3u);
    for (unsigned long i = 1; i <= 3; ++i) {
      if (static_cast<int>(i) == iChanged) continue;
      std::string r(d.RecordSize, '\0');
      unsigned long num = i, n = 0;
      int del = 0;
      ASSERT_EQ(SUCCESS, d.ReadRecord(h, &num, r.data(), &n, &del));
      EXPECT_EQ(Rec(static_cast<int>(i)), r);
    }
    if (bMemo) {
      std::vector<char> buf(MAX_MEMO);
      char p[8];
      std::strcpy(p, memo_);
      EXPECT_EQ(1, d.ReadMemo(h, buf.data(), p));
      EXPECT_EQ(memoText_, buf.data());
    }
    _lclose(h);
  }

  testutil::TempDir dir_;
  OFSTRUCT ofs_;
  HFILE h_ = HFILE_ERROR;
  LYC3 drv_;
  char memo_[8];
  std::string memoText_ = std::string(90, 'm') + " end";
};

TEST_F(NativeFaults, RecordsAndMemos) {
  struct Case {
    const char* what;
    int iChanged;
    bool bMemoKept;  // false: the memo chain is replaced
    std::function<bool(NativeFaults&)> op;
    std::function<void(NativeFaults&)> success;
  };
  const Case cases[] = {
      {"add", 0, true,
       [](NativeFaults& t) {
         std::string r = t.Rec(9);
         unsigned long num = 0;
         return t.drv_.AddNewRecord(t.h_, &num, r.data()) == 1;
       },
       [](NativeFaults& t) {
         std::string r(t.drv_.RecordSize, '\0');
         unsigned long num = 0, n = 0;
         t.drv_.GetNumberofRecords(t.h_, &num);
         int del = 0;
         ASSERT_EQ(SUCCESS, t.drv_.ReadRecord(t.h_, &num, r.data(), &n, &del));
         EXPECT_EQ(t.Rec(9), r);
       }},
      {"update", 2, true,
       [](NativeFaults& t) {
         std::string r = t.Rec(9);
         return t.drv_.UpdateRecord(t.h_, 2, r.data()) == 1;
       },
       [](NativeFaults& t) {
         std::string r(t.drv_.RecordSize, '\0');
         unsigned long num = 2, n = 0;
         int del = 0;
         ASSERT_EQ(SUCCESS, t.drv_.ReadRecord(t.h_, &num, r.data(), &n, &del));
         EXPECT_EQ(t.Rec(9), r);
       }},
      {"delete", 2, true,
       [](NativeFaults& t) {
         std::string r(t.drv_.RecordSize, '\0');
         unsigned long num = 2, n = 3;
         int del = 0;
         return t.drv_.DeleteRecord(t.h_, &num, r.data(), &n, &del) == 1 && del == 1;
       },
       [](NativeFaults& t) {
         // The slot is reused by the next record added.
         std::string r = t.Rec(8);
         unsigned long num = 0;
         ASSERT_EQ(1, t.drv_.AddNewRecord(t.h_, &num, r.data()));
         EXPECT_EQ(2u, num);
       }},
      {"memo", 0, true,
       [](NativeFaults& t) {
         char p[8] = "0";
         std::string text(300, 'w');
         if (t.drv_.WriteMemo(t.h_, text.data(), p) != 1) return false;
         std::vector<char> buf(MAX_MEMO);
         return t.drv_.ReadMemo(t.h_, buf.data(), p) == 1 && text == buf.data();
       },
       [](NativeFaults&) {}},
      {"memo replaced", 0, false,
       [](NativeFaults& t) {
         // On success the record would take the new chain: so does the fixture, for the check.
         std::string text(150, 'r');
         char p[8];
         std::strcpy(p, t.memo_);
         if (t.drv_.WriteMemo(t.h_, text.data(), p) != 1) return false;
         std::strcpy(t.memo_, p);
         t.memoText_ = text;
         return true;
       },
       [](NativeFaults&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sweep s;
    s.bMayFinishAfterHit = !c.bMemoKept;
    s.setup = [&] {
      memoText_ = std::string(90, 'm') + " end";
      Fresh();
    };
    s.op = [&] { return c.op(*this); };
    s.check = [&](bool bOk, bool) {
      ExpectReadable(c.iChanged);
      if (bOk) c.success(*this);
    };
    s.teardown = [&] { Close(); };
    s.Run();
  }
}

TEST_F(NativeFaults, ReadsReportTheFailingDisk) {
  Fresh();
  std::string r(drv_.RecordSize, '\0');
  unsigned long num = 2, n = 0;
  int del = 0;
  std::vector<char> buf(MAX_MEMO, 'x');
  platform::SetFileFaults({FileFault::FailRead, 0});
  EXPECT_NE(SUCCESS, drv_.ReadRecord(h_, &num, r.data(), &n, &del));
  EXPECT_EQ(BAD_MEMO, drv_.ReadMemo(h_, buf.data(), memo_));
  EXPECT_EQ('\0', buf[0]);
  platform::ClearFileFaults();
}

// ---- index ------------------------------------------------------------------

class IndexFaults : public ::testing::Test {
 protected:
  std::string Idx() const { return dir_ / "K.IDX"; }
  static std::string Key(int i) {
    char k[16];
    std::snprintf(k, sizeof k, "K%04d", (i * 37) % 1000);
    return k;
  }
  // 40 keys: two levels, so that one more splits a leaf.
  void Fresh() {
    std::remove(Idx().c_str());
    BPlusTree t(Idx().c_str(), 8, CHAR_INDEX, 1, 1, 0);
    ASSERT_EQ(0u, t.GetError());
    for (int i = 1; i <= kKeys; ++i) ASSERT_EQ(1, t.Add(Key(i).c_str(), static_cast<unsigned long>(i)));
  }
  // Every key but the one under change is found in a new tree; or the file
  // is refused as left open, never misread. bWalkOnly: the tree need only open and walk.
  void ExpectReadable(int iChanged, bool bWalkOnly = false) {
    BPlusTree t(Idx().c_str(), 8, CHAR_INDEX, 1, 0, 0);
    if (t.GetError() != 0) {
      EXPECT_EQ(7018u, t.GetError());
      return;
    }
    if (bWalkOnly) {
      char key[MaxKeyLen + 1];
      unsigned long n = 0;
      int nItems = 0;
      for (int ok = t.FirstItem(key, n); ok && nItems < 1000; ok = t.NextItem(key, n)) ++nItems;
      EXPECT_LT(nItems, 1000);
      return;
    }
    for (int i = 1; i <= kKeys; ++i) {
      if (i != iChanged) {
        EXPECT_EQ(1, t.SearchExact(Key(i).c_str(), static_cast<unsigned long>(i))) << Key(i);
      }
    }
  }
  static constexpr int kKeys = 40;
  testutil::TempDir dir_;
};

TEST_F(IndexFaults, AddAndRemove) {
  struct Case {
    const char* what;
    bool bMulti;
    bool bAdd;
  };
  const Case cases[] = {{"add, single user", false, true},
                        {"remove, single user", false, false},
                        {"add, multi-user", true, true},
                        {"remove, multi-user", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BPlusTree* tree = nullptr;
    Sweep s;
    s.setup = [&] {
      Fresh();
      tree = new BPlusTree(Idx().c_str(), 8, CHAR_INDEX, 1, 0, c.bMulti ? 1 : 0);
      ASSERT_EQ(0u, tree->GetError());
    };
    s.op = [&] {
      int ok = 0;
      if (c.bAdd) {
        ok = 1;
        for (int i = 0; i < 20; ++i) ok = tree->Add(("A" + std::to_string(i)).c_str(), 100u + i) && ok;
        ok = tree->Add("ZZZ", 999) && ok;
      } else {
        ok = tree->Remove(Key(5).c_str(), 5);
      }
      // A single-user tree writes its pages back when it turns multi-user.
      ok = ok && tree->SetMultiUser(1);
      return ok == 1;
    };
    s.check = [&](bool bOk, bool) {
      delete tree;
      tree = nullptr;
      // A multi-user tree writes each operation's pages in place without a
      // marker: after a failed write it is only required to open and walk
      // (the failure was reported, and the engine rebuilds such an index).
      ExpectReadable(c.bAdd ? 0 : 5, c.bMulti && !bOk);
      if (bOk) {
        BPlusTree t(Idx().c_str(), 8, CHAR_INDEX, 1, 0, 0);
        ASSERT_EQ(0u, t.GetError());
        if (c.bAdd) EXPECT_EQ(1, t.SearchExact("ZZZ", 999));
        else EXPECT_EQ(0, t.SearchExact(Key(5).c_str(), 5));
      }
    };
    s.Run();
  }
}

TEST_F(IndexFaults, ReadsReportTheFailingDisk) {
  Fresh();
  BPlusTree t(Idx().c_str(), 8, CHAR_INDEX, 1, 0, 1);
  ASSERT_EQ(0u, t.GetError());
  platform::SetFileFaults({FileFault::FailRead, 0});
  unsigned long n = 0;
  char key[MaxKeyLen + 1];
  EXPECT_EQ(0, t.Search(Key(3).c_str(), n));
  EXPECT_NE(0u, t.GetError());
  t.SetError(0);
  EXPECT_EQ(0, t.FirstItem(key, n));
  EXPECT_NE(0u, t.GetError());
  t.SetError(0);
  EXPECT_EQ(0, t.Add("NEW", 77));
  platform::ClearFileFaults();
}

}  // namespace
