// Tests of the MXB memo file: header, block layout, rewriting in place, the
// free chain (release, merge, reuse), block sizes of foreign files, dBase III
// memo files, cut memos and damaged chains.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "platform/fileat.h"
#include "platform/fileio.h"
#include "storage/mxb.h"
#include "testutil.h"

namespace {

// There is no bounds check, so off + 4 must not pass the end of s. Chain() tests the file length
// before it reads a run for this reason.
std::uint32_t U32(const std::string& s, std::size_t off) { return byteorder::Get32(s.data() + off); }
std::string P32(std::uint32_t v) {
  std::string s;
  byteorder::Append32(s, v);
  return s;
}

// The same seed gives the same text, and a shorter text is a prefix of a longer one with that
// seed. Letters a to z keep zero bytes and the 0x1A end byte out, so a memo cannot end early.
std::string Text(std::size_t n, unsigned seed = 1) {
  std::string s(n, ' ');
  std::mt19937 g(seed);
  for (auto& c : s) c = static_cast<char>('a' + g() % 26);
  return s;
}

// SetUp opens a fresh memo file for every test, and TearDown closes it before the members are
// destroyed, so the handle is gone when dir_ goes.
class MemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h_ = OpenFile(Path().c_str(), &ofs_, OF_CREATE | OF_READWRITE);
    ASSERT_GE(h_, 0);
    char name[] = "FUND.DBT";
    // The file is still empty here. Reading the header of an empty file writes a new one, which
    // NewFileHeaderIsExact then finds as 24 bytes.
    ASSERT_EQ(1, mxb_.MemoFileReadHeader(h_, name));
  }
  void TearDown() override {
    if (h_ >= 0) _lclose(h_);
  }
  std::string Path() const { return dir_ / "FUND.DBT"; }
  std::string Bytes() const { return testutil::ReadFile(Path()); }
  // Writes text under the pointer and returns the new pointer.
  std::string Write(const std::string& text, std::string ptr = "0000000000") {
    // The zero fill ends the text, so text must stay shorter than MAX_MEMO; the copy below does
    // not check it.
    std::vector<char> buf(MAX_MEMO, 0);
    std::memcpy(buf.data(), text.data(), text.size());
    char p[11];
    std::memset(p, 0, sizeof p);
    // A pointer is ten characters and a zero byte. WriteMemo changes p in place, so callers must
    // keep the returned pointer: the memo may have moved.
    std::memcpy(p, ptr.data(), std::min<std::size_t>(ptr.size(), 10));
    EXPECT_EQ(1, mxb_.WriteMemo(h_, buf.data(), p));
    return std::string(p);
  }
  std::string Read(const std::string& ptr, int expect = 1) {
    // The fill of 'Q' makes an empty result meaningful: it has to come from a zero byte that
    // ReadMemo stored, not from a buffer left untouched.
    std::vector<char> buf(MAX_MEMO, 'Q');
    char p[11] = {0};
    std::memcpy(p, ptr.data(), std::min<std::size_t>(ptr.size(), 10));
    EXPECT_EQ(expect, mxb_.ReadMemo(h_, buf.data(), p));
    return std::string(buf.data());
  }
  // The free runs of the chain: (block, count), block 0 excluded.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Chain() {
    std::string b = Bytes();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    // Bytes 0-3 of block 0 hold the first free block. A free run starts with the number of the
    // next run, then its own block count. The offsets assume blocks of 512 bytes.
    std::uint32_t cur = U32(b, 0);
    // The last link names the end of the file, which stops the walk. With 1536 bytes and head 3, 3
    // * 512 + 8 = 1544 lies past the end, so the chain is empty. The cap ends the walk if damaged
    // links form a loop.
    while (static_cast<std::size_t>(cur) * 512 + 8 <= b.size() && runs.size() < 100000) {
      runs.push_back({cur, U32(b, cur * 512 + 4)});
      std::uint32_t next = U32(b, cur * 512);
      EXPECT_GT(next, cur);
      cur = next;
    }
    return runs;
  }

  testutil::TempDir dir_;
  OFSTRUCT ofs_;
  // mxb_ is built from ofs_, so ofs_ must stay declared before it.
  MXB mxb_{nullptr, ofs_};
  int h_ = -1;
};

TEST_F(MemoTest, NewFileHeaderIsExact) {
  std::string b = Bytes();
  ASSERT_EQ(24u, b.size());
  EXPECT_EQ(1u, U32(b, 0));
  EXPECT_EQ(0u, U32(b, 4));
  EXPECT_EQ(std::string("FUND\0\0\0\0", 8), b.substr(8, 8));
  // Bytes 20-21 hold the block size, low byte first: 00 02 is 512. The explicit length of 8 is
  // needed because the literal contains zero bytes.
  EXPECT_EQ(std::string("\0\0\x02\x01\x00\x02\0\0", 8), b.substr(16, 8));
  char empty[] = "";
  testutil::ScriptedSession session({"msgbox ok"});
  EXPECT_EQ(0, mxb_.MemoFileWriteHeader(h_, empty));
  auto t = session.Transcript();
  ASSERT_EQ(1u, t.size());
  EXPECT_NE(std::string::npos, t[0].find("Bad file name"));
  char longName[] = "C:\\DATA\\LONGTABLENAME.DBT";
  ASSERT_EQ(1, mxb_.MemoFileWriteHeader(h_, longName));
  // The name field takes the base name without path and extension, cut to seven characters so that
  // a zero byte still fits in the eight.
  EXPECT_EQ(std::string("LONGTAB\0", 8), Bytes().substr(8, 8));
}

TEST_F(MemoTest, MemoBlocksAndPointersAreExact) {
  std::string p = Write(Text(600));
  EXPECT_EQ("         1", p);
  std::string b = Bytes();
  ASSERT_EQ(3u * 512, b.size());  // block 0 padded, two blocks for 608 bytes
  EXPECT_EQ(std::string("\xFF\xFF\x08\x00", 4), b.substr(512, 4));
  // The stored length counts the 8 bytes of the block header: 600 + 8 = 608.
  EXPECT_EQ(608u, U32(b, 516));
  EXPECT_EQ(Text(600), b.substr(520, 600));
  EXPECT_EQ(3u, U32(b, 0));  // the chain names the end of the file
  EXPECT_EQ(Text(600), Read(p));
  // A pointer of zeros or of blanks means no memo; the read succeeds and gives an empty text.
  EXPECT_EQ("", Read("0000000000"));
  EXPECT_EQ("", Read("          "));
}

TEST_F(MemoTest, RewriteStaysInPlaceOrMovesAndFreesItsBlocks) {
  std::string p1 = Write(Text(600, 1));
  std::string p2 = Write(Text(100, 2));
  // The first memo takes blocks 1 and 2, so this one gets block 3 and keeps the first from growing
  // where it stands.
  EXPECT_EQ("         3", p2);
  // 1000 characters still need 2 blocks: in place.
  EXPECT_EQ(p1, Write(Text(1000, 3), p1));
  EXPECT_EQ(Text(1000, 3), Read(p1));
  // 1100 characters need 3: the 2 blocks are freed, the memo goes to the end.
  std::string p3 = Write(Text(1100, 4), p1);
  EXPECT_EQ("         4", p3);
  EXPECT_EQ((std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 2}}), Chain());
  // A memo of 2 blocks takes the freed run.
  std::string p4 = Write(Text(700, 5));
  // 700 + 8 bytes need 2 blocks, exactly the freed run, so the run leaves the chain and the file
  // does not grow.
  EXPECT_EQ("         1", p4);
  EXPECT_TRUE(Chain().empty());
  EXPECT_EQ(Text(100, 2), Read(p2));
  EXPECT_EQ(Text(1100, 4), Read(p3));
  EXPECT_EQ(Text(700, 5), Read(p4));
}

// Each 300-character memo takes one block. Block 2 is freed last so that it has a free run on both
// sides, and block 4 stays in use so that the runs do not reach the end of the file.
TEST_F(MemoTest, EmptyingFreesAndNeighbouringRunsMerge) {
  std::string a = Write(Text(300, 1));  // block 1
  std::string b = Write(Text(300, 2));  // block 2
  std::string c = Write(Text(300, 3));  // block 3
  std::string d = Write(Text(300, 4));  // block 4
  EXPECT_EQ("0000000000", Write("", a));
  EXPECT_EQ("0000000000", Write("", c));
  EXPECT_EQ((std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 1}, {3, 1}}), Chain());
  EXPECT_EQ("0000000000", Write("", b));  // merges with run 1 and absorbs run 3
  EXPECT_EQ((std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 3}}), Chain());
  std::string e = Write(Text(1200, 5));  // 3 blocks: the whole run
  EXPECT_EQ("         1", e);
  EXPECT_TRUE(Chain().empty());
  EXPECT_EQ(Text(1200, 5), Read(e));
  EXPECT_EQ(Text(300, 4), Read(d));
  // Nothing to write, nothing to free: nothing changes.
  std::string before = Bytes();
  EXPECT_EQ("0000000000", Write("", "0000000000"));
  EXPECT_EQ(before, Bytes());
}

// Forty ids are rewritten with their last pointer, which mixes growing, shrinking, emptying and
// reuse. The fixed seeds make a failure repeatable, and the text seed changes with the step, so
// stale contents show up.
TEST_F(MemoTest, RandomRewritesKeepEveryMemoAndAConsistentChain) {
  std::mt19937 g(7);
  std::map<int, std::pair<std::string, std::string>> memos;  // id -> (pointer, text)
  for (int step = 0; step < 1500; ++step) {
    int id = static_cast<int>(g() % 40);
    std::size_t len = g() % 5 == 0 ? 0 : g() % 3000;
    std::string text = Text(len, static_cast<unsigned>(step));
    auto it = memos.find(id);
    std::string ptr = it == memos.end() ? "0000000000" : it->second.first;
    memos[id] = {Write(text, ptr), text};
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> used;
  for (auto& [id, m] : memos) {
    EXPECT_EQ(m.second, Read(m.first)) << id;
    unsigned long block = std::stoul(m.first);
    // Rounds text plus 8 header bytes up to whole blocks: 504 characters give 1023 / 512 = 1,
    // while 505 give 1024 / 512 = 2. Emptied memos have pointer 0 and own no blocks.
    if (block) used.push_back({static_cast<std::uint32_t>(block), static_cast<std::uint32_t>((m.second.size() + 8 + 511) / 512)});
  }
  // Free runs and memos never overlap.
  auto runs = Chain();
  // Runs are half-open ranges, so touching is allowed: a run of 2 blocks at 1 ends at 3, where a
  // memo may begin.
  for (auto& r : runs)
    for (auto& u : used) EXPECT_TRUE(r.first + r.second <= u.first || u.first + u.second <= r.first);
}

// A memo step knows the header and the file's length from its first
// operation on: the same writes and reads inside one step and outside any
// step leave the same bytes and read the same texts, with a file of other
// block sizes too (bytes 20-21, written in the step).
TEST_F(MemoTest, WritesInAMemoStepLeaveTheSameBytes) {
  for (unsigned wSize : {512u, 64u, 1024u}) {
    SCOPED_TRACE("block size " + std::to_string(wSize));
    std::string files[2];
    for (int bStep = 0; bStep < 2; ++bStep) {
      ASSERT_EQ(0, _chsize(h_, 0));
      char name[] = "FUND.DBT";
      if (bStep) mxb_.BeginMemoStep(h_, false);
      ASSERT_EQ(1, mxb_.MemoFileWriteHeader(h_, name));
      if (wSize != 512) {
        std::uint8_t b[2] = {static_cast<std::uint8_t>(wSize & 0xFF), static_cast<std::uint8_t>(wSize >> 8)};
        ASSERT_EQ(2u, _lwriteat(h_, 20, b, 2));
        mxb_.BeginMemoStep(h_, false);  // the header changed behind the driver's back
        // The pass without a step opens one just to make the driver take up the new block size,
        // and closes it at once so that the writes below run outside any step.
        if (!bStep) mxb_.EndMemoStep();
      }
      // Both passes start from the same seed and draw numbers in the same order, so they make the
      // same writes and reads. An extra draw in one pass would make the files differ.
      std::mt19937 g(11);
      std::map<int, std::pair<std::string, std::string>> memos;
      for (int i = 0; i < 400; ++i) {
        int id = static_cast<int>(g() % 25);
        std::size_t len = g() % 6 == 0 ? 0 : g() % 2500;
        std::string text = Text(len, static_cast<unsigned>(i));
        auto it = memos.find(id);
        std::string ptr = it == memos.end() ? "0000000000" : it->second.first;
        memos[id] = {Write(text, ptr), text};
        auto other = memos.find(static_cast<int>(g() % 25));
        if (other != memos.end()) {
          ASSERT_EQ(other->second.second, Read(other->second.first));
        }
      }
      if (bStep) mxb_.EndMemoStep();
      for (auto& [id, m] : memos) EXPECT_EQ(m.second, Read(m.first)) << id;
      files[bStep] = Bytes();
    }
    // Guards the comparison below, which two empty files would pass as well.
    EXPECT_GT(files[0].size(), 30000u);
    EXPECT_TRUE(files[0] == files[1]) << "the files differ";
  }
}

TEST_F(MemoTest, ForeignBlockSizesComeFromBytes20And21) {
  for (unsigned size : {1024u, 2048u, 512u, 0u}) {
    SCOPED_TRACE(size);
    unsigned real = size ? size : 512;
    // A memo of 1500 characters takes 1508 bytes: 2 blocks of 1024, 1 of 2048 or 3 of 512. A size
    // of 0 in the header counts as 512.
    unsigned blocks = (1508 + real - 1) / real;
    // The first number is the block just past the memo, so the chain is empty. Up to here the
    // header has 4 + 4 + 8 + 4 = 20 bytes, which puts the size at bytes 20-21.
    std::string f = P32(1 + blocks) + P32(0) + std::string("FUND\0\0\0\0", 8) + std::string(4, '\0');
    byteorder::Append16(f, size);
    f.resize(real, '\0');
    std::string memo = std::string("\xFF\xFF\x08\x00", 4) + P32(8 + 1500) + Text(1500);
    memo.resize(blocks * real, '\0');
    testutil::WriteFile(Path(), f + memo);
    EXPECT_EQ(Text(1500), Read("1"));
    // Writing keeps the file's block size.
    std::string p = Write(Text(100, 9));
    EXPECT_EQ(Text(100, 9), Read(p));
    // Length 108 is 100 + 8 and tells the new memo from the old one with 1508. Its place must be
    // the pointer times the file's own block size.
    EXPECT_EQ(static_cast<std::size_t>(std::stoul(p)) * real, Bytes().find(std::string("\xFF\xFF\x08\x00", 4) + P32(108)));
  }
}

TEST_F(MemoTest, DamagedMemosAndChainsAreReportedNeverFollowed) {
  std::string good = Write(Text(600));
  std::string file = Bytes();
  struct Case {
    const char* what;
    std::string bytes;
    bool write;
    const char* message;
  };
  std::string noMarker = file;
  noMarker[512] = 'X';
  std::string shortLen = file;
  // The length includes the 8 header bytes, so 5 is impossible.
  shortLen.replace(516, 4, P32(5));
  std::string loop = file;
  loop.replace(0, 4, P32(0));  // the chain does not increase
  std::string intoMemo = file;
  intoMemo.replace(0, 4, P32(1));  // the chain points at a live memo
  std::vector<Case> cases = {
      {"block without marker", noMarker, false, "Memo file is damaged."},
      {"length below 8", shortLen, false, "Memo size is too small."},
      {"chain does not increase", loop, true, "Memo file is damaged."},
      {"chain into a memo", intoMemo, true, "Memo file is damaged."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::WriteFile(Path(), c.bytes);
    testutil::ScriptedSession session({"msgbox ok"});
    if (c.write) {
      std::vector<char> buf(MAX_MEMO, 0);
      std::memcpy(buf.data(), "new text", 8);
      char p[11] = "0000000000";
      // A new memo has to look for space through the chain, so the write meets the damage. It must
      // fail before it changes the pointer or a byte of the file.
      EXPECT_EQ(0, mxb_.WriteMemo(h_, buf.data(), p));
      EXPECT_STREQ("0000000000", p);
    } else {
      Read(good, 0);
    }
    auto t = session.Transcript();
    ASSERT_EQ(1u, t.size());
    EXPECT_NE(std::string::npos, t[0].find(c.message)) << t[0];
    EXPECT_NE(std::string::npos, t[0].find("\"icon\":\"stop\""));
    EXPECT_EQ(c.bytes, Bytes());
  }
}

TEST_F(MemoTest, MemoLongerThanTheBufferIsCutAndReported) {
  std::string body = std::string("\xFF\xFF\x08\x00", 4) + P32(8 + 40000) + Text(40000);
  std::string f = Bytes();
  f.resize(512, '\0');
  testutil::WriteFile(Path(), f + body);
  testutil::ScriptedSession session({"msgbox ok"});
  std::string got = Read("1");
  // One of the MAX_MEMO bytes is for the ending zero, so 32766 characters remain. The read still
  // returns 1; the cut shows in MemoWasCut, and LastMemoLength gives the full 40000.
  EXPECT_EQ(Text(40000).substr(0, MAX_MEMO - 1), got);
  EXPECT_EQ(1, mxb_.MemoWasCut());
  EXPECT_EQ(40000u, mxb_.LastMemoLength());
  auto t = session.Transcript();
  ASSERT_EQ(1u, t.size());
  EXPECT_NE(std::string::npos, t[0].find("Memo is longer than the memo buffer and was cut."));
  // A smaller buffer of the caller's is never overrun.
  char small[17];
  std::memset(small, 'Z', sizeof small);
  char ptr[] = "1";
  testutil::ScriptedSession again({"msgbox ok"});
  // The limit of 16 includes the ending zero, leaving 15 characters. The seventeenth byte is a
  // sentinel that must keep its 'Z'.
  EXPECT_EQ(1, mxb_.ReadMemo(h_, small, ptr, 16));
  EXPECT_EQ(Text(40000).substr(0, 15), std::string(small));
  EXPECT_EQ('Z', small[16]);
}

TEST(MemoDBase3, TextUpToTheEndByteIsReadAndWritesAreRefused) {
  testutil::TempDir dir;
  // A dBase III table with one memo field.
  std::string dbf(32, '\0');
  dbf[0] = static_cast<char>(0x83);
  // The header is 32 bytes, one field entry of 32 and the 0x0D end byte: 65. The record length of
  // 11 is the deletion flag plus a 10-character memo pointer.
  dbf[8] = 65;
  dbf[10] = 11;
  std::string d(32, '\0');
  std::memcpy(&d[0], "NOTE", 4);
  d[11] = 'M';
  d[16] = 10;
  dbf += d + "\x0D\x1A";
  testutil::WriteFile(dir / "T.DBF", dbf);
  std::string long3 = Text(1500, 3);
  // Block 1 holds the short memo. The long one needs 1502 bytes with its end bytes, so it fills
  // blocks 2 to 4, and 5 is the next free block.
  std::string dbt = P32(5) + std::string(508, '\0');
  dbt += std::string("short memo") + "\x1A\x1A";
  dbt.resize(1024, '\0');
  dbt += long3 + "\x1A\x1A";
  dbt.resize(5 * 512, '\0');
  testutil::WriteFile(dir / "T.DBT", dbt);

  OFSTRUCT ofsDbf, ofsDbt;
  int hDbf = OpenFile((dir / "T.DBF").c_str(), &ofsDbf, OF_READWRITE);
  int hDbt = OpenFile((dir / "T.DBT").c_str(), &ofsDbt, OF_READWRITE);
  ASSERT_GE(hDbf, 0);
  ASSERT_GE(hDbt, 0);
  MXB mxb(nullptr, ofsDbf);
  TFLE* list = nullptr;
  unsigned long rs = 0, n = 0;
  // The memo calls below are not told the format, so the table header must be read first for mxb
  // to treat the memo file as dBase III.
  ASSERT_EQ(1, mxb.ReadHeader(hDbf, &list, &rs, &n));
  DestroyFieldList(&list);
  std::vector<char> buf(MAX_MEMO, 0);
  char p1[] = "         1";
  ASSERT_EQ(1, mxb.ReadMemo(hDbt, buf.data(), p1));
  EXPECT_STREQ("short memo", buf.data());
  char p2[] = "2";
  ASSERT_EQ(1, mxb.ReadMemo(hDbt, buf.data(), p2));
  EXPECT_EQ(long3, std::string(buf.data()));

  testutil::ScriptedSession session({"msgbox ok"});
  std::strcpy(buf.data(), "changed");
  EXPECT_EQ(0, mxb.WriteMemo(hDbt, buf.data(), p1));
  auto t = session.Transcript();
  ASSERT_EQ(1u, t.size());
  EXPECT_NE(std::string::npos, t[0].find("dBase III format and cannot be written"));
  EXPECT_EQ(dbt, testutil::ReadFile(dir / "T.DBT"));
  _lclose(hDbf);
  _lclose(hDbt);
}

}  // namespace
