// Tests of 'ledgerly check': clean tables of both drivers pass after edits,
// every kind of damage is found and reported with exit status 1, and no
// damaged file makes the check crash, hang or change a byte.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "storage/btree.h"
#include "storage/btreepage.h"
#include "toolrun.h"
#include "tools/ledgerly/check.h"

using testutil::TempDir;
using tooltest::Result;
using tooltest::RunTool;

namespace {

std::uint32_t U32(const std::string& s, std::size_t at) { return byteorder::Get32(s.data() + at); }

void Put32(std::string& s, std::size_t at, std::uint32_t v) { byteorder::Put32(s.data() + at, v); }

// FUNDS with NAME (indexed, 20), SHARES (8) and NOTES (memo) and four records.
struct Table {
  TempDir dir;
  bool native;
  std::string name;
  // Layout of the fixture: xBase header 129 bytes, records of 39; native slots of 39.
  static constexpr std::size_t kHeader = 129, kRecord = 39, kSlot = 39, kNotes = 34;

  // Starts from an empty table and adds the records through the driver under test, so that the
  // engine itself builds the index and the memos. Miller's 700-byte memo needs more than one
  // block; Young has none.
  explicit Table(bool bNative) : native(bNative), name(bNative ? "FUNDS.DAT" : "FUNDS.DBF") {
    if (native)
      EXPECT_TRUE(tooltest::CreateNative(Path(), {{"NAME", FT_CHAR, 20, "20X", true},
                                                  {"SHARES", FT_NUMERIC, 8, "8#", false},
                                                  {"NOTES", FT_MEMO, 4, "4X", false}}));
    else
      dbf::Write(Path(), {{"NAME", 'C', 20, 0, true}, {"SHARES", 'N', 8, 2}, {"NOTES", 'M', 10}}, {});
    EXPECT_TRUE(tooltest::AddRecords(Dll(), Path(),
                                     {{{"NAME", "Miller"}, {"SHARES", "12.5"}, {"NOTES", std::string(700, 'm')}},
                                      {{"NAME", "Adams"}, {"SHARES", "3"}, {"NOTES", "short"}},
                                      {{"NAME", "Young"}, {"SHARES", "40"}},
                                      {{"NAME", "Baker"}, {"SHARES", "9"}, {"NOTES", "b"}}}));
  }
  const char* Dll() const { return native ? "LYC3.DLL" : "MXB.DLL"; }
  std::string Path() const { return dir / name; }
  std::string Index() const { return dir / "FUNDS.1"; }
  std::string Memo() const { return dir / "FUNDS.DBT"; }
  std::string Bytes() const { return testutil::ReadFile(Path()); }
  void Write(const std::string& b) const { testutil::WriteFile(Path(), b); }
  // The byte offset of the record of that name (xBase: its deletion byte; native: its status word).
  std::size_t RecordAt(const std::string& who) const {
    std::string b = Bytes();
    // Native slot 0 holds the head and count of the deleted list instead of a record, so the
    // search starts at slot 1. The name follows a 4-byte status word there and a 1-byte deletion
    // mark in xBase.
    std::size_t first = native ? kSlot : kHeader, size = native ? kSlot : kRecord, skip = native ? 4 : 1;
    // Stops before a partial record at the end. In a native table only slots with status word 0
    // are compared; memo chunks take slots too, which is why records are looked up by name and not
    // by position.
    for (std::size_t at = first; at + size <= b.size(); at += size)
      if ((!native || U32(b, at) == 0) && b.compare(at + skip, who.size(), who) == 0) return at;
    ADD_FAILURE() << who << " not found";
    return first;
  }
  std::uint32_t NumberOf(const std::string& who) const {
    std::size_t at = RecordAt(who);
    // Both drivers count records from 1. In xBase, Adams lies at 129 + 39 = 168, which gives (168
    // - 129) / 39 + 1 = 2; a native number is the slot itself.
    return native ? static_cast<std::uint32_t>(at / kSlot) : static_cast<std::uint32_t>((at - kHeader) / kRecord + 1);
  }
};

// The damage must be on disk before this call, since the tool opens the files by name. Besides the
// text of the problem it wants exit status 1, a line that begins its message with the table's
// name, and a closing line ending in "found".
void ExpectProblem(const Table& t, const std::string& what) {
  Result r = RunTool(t.dir, {"check", t.name});
  EXPECT_EQ(1, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find(what)) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(t.name + ": ")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("found\n")) << r.out;
}

class CheckBoth : public ::testing::TestWithParam<bool> {};

TEST_P(CheckBoth, CleanTablesPassAfterEdits) {
  Table t(GetParam());
  Result r = RunTool(t.dir, {"check", t.name});
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ(t.name + ": no problems found\n", r.out);
  {
    testutil::ScriptedSession s({});
    // f is declared after s and so is destroyed first, at the end of the block; the check then
    // runs on files the engine has finished with.
    TSTDFILE f(t.Dll(), t.Path().c_str(), 1, -1);
    ASSERT_TRUE(f.SetIndexMode(NATURAL));
    ASSERT_TRUE(f.AlignRecord(t.NumberOf("Adams")));
    // In xBase, 1500 characters and the 8-byte block head need three blocks of 512, where "short"
    // needed one, so the memo no longer fits its old place.
    ASSERT_TRUE(f.SetFieldData("NOTES", std::string(1500, 'n').c_str()));  // a memo rewritten longer
    ASSERT_TRUE(f.SetFieldData("NAME", "Abbott"));                        // a key changed
    ASSERT_TRUE(f.WriteRecord(0));
    ASSERT_TRUE(f.AlignRecord(t.NumberOf("Young")));
    ASSERT_TRUE(f.DeleteRecord());
  }
  r = RunTool(t.dir, {"check", t.name});
  EXPECT_EQ(0, r.status) << r.out;
}

TEST_P(CheckBoth, TruncatedTable) {
  Table t(GetParam());
  std::string b = t.Bytes();
  t.Write(b.substr(0, b.size() - 20));
  ExpectProblem(t, "truncated");
}

TEST_P(CheckBoth, BadDeletionMark) {
  Table t(GetParam());
  std::string b = t.Bytes();
  std::size_t at = t.RecordAt("Adams");
  if (t.native) Put32(b, at, 0x41414141);
  else b[at] = 'X';
  t.Write(b);
  ExpectProblem(t, t.native ? "the status word 0x41414141 names neither" : "the deletion mark is 0x58");
}

TEST_P(CheckBoth, MemoPointerPastTheEnd) {
  Table t(GetParam());
  std::string b = t.Bytes();
  std::size_t at = t.RecordAt("Adams");
  // The pointer is text in both drivers. NOTES starts at 34 in a native slot, after the 4-byte
  // status word and fields of 20 + 1 and 8 + 1 bytes, and at 29 in an xBase record, after the
  // deletion mark and 20 + 8 bytes.
  if (t.native) b.replace(at + Table::kNotes, 4, "9999");
  else b.replace(at + 29, 10, "      9999");
  t.Write(b);
  ExpectProblem(t, t.native ? "names slot 9999, past the end of the table" : "lies past the end of the memo file");
}

TEST_P(CheckBoth, IndexMissingAKey) {
  Table t(GetParam());
  {
    // Opens the index without its table, so the change bypasses the driver; the block ends to
    // close it before the check runs.
    BPlusTree tree(t.Index().c_str(), 20, CHAR_INDEX, 1, 0, 0);
    ASSERT_EQ(0u, tree.GetError());
    // The key goes with its record number, as the same value may occur in several records.
    ASSERT_TRUE(tree.Remove("Adams", t.NumberOf("Adams")));
  }
  ExpectProblem(t, "its key \"Adams\" (field NAME) is missing");
}

TEST_P(CheckBoth, IndexWithAnExtraKey) {
  Table t(GetParam());
  {
    BPlusTree tree(t.Index().c_str(), 20, CHAR_INDEX, 1, 0, 0);
    // "Ghost" names a record that exists but holds another name, while the second "Adams" repeats
    // both key and number. One run must report both, so ExpectProblem, which looks for a single
    // text, is not used.
    ASSERT_TRUE(tree.Add("Ghost", t.NumberOf("Baker")));
    ASSERT_TRUE(tree.Add("Adams", t.NumberOf("Adams")));
  }
  Result r = RunTool(t.dir, {"check", t.name});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("key \"Ghost\" does not match the value of NAME")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("its key \"Adams\" is present 2 times")) << r.out;
}

// xBase only: a native deleted slot keeps no data to mark by hand.
TEST(CheckXBase, KeyOfADeletedRecord) {
  Table t(false);
  std::string b = t.Bytes();
  b[t.RecordAt("Adams")] = '*';  // deleted behind the engine's back: its key stays
  t.Write(b);
  ExpectProblem(t, "key \"Adams\" names record 2, which is deleted");
}

TEST_P(CheckBoth, DamagedIndexPages) {
  struct Case {
    const char* what;
    std::function<void(std::string&, std::size_t root)> damage;
  };
  const unsigned size = BtRecordSize(20);
  // A page starts at its number times size: the item count in byte 0, a child page number at 1,
  // and the first item at 5, with its key 8 bytes further on. The 29 bytes of 'k' overrun the 21
  // that a 20-character key and its zero take. "Zzzz" turns the first key, Adams, into "Zzzzs",
  // which sorts behind the next one. The file header has its state at 0, the root page at 8 and
  // the key size at 16.
  const std::vector<Case> cases = {
      {"holds 200 items, more than 36", [&](std::string& s, std::size_t root) { s[root * size] = static_cast<char>(200); }},
      {"the key has no end", [&](std::string& s, std::size_t root) { std::memset(&s[root * size + 5 + 8], 'k', 29); }},
      {"is out of order", [&](std::string& s, std::size_t root) { s.replace(root * size + 5 + 8, 4, "Zzzz"); }},
      {"children for some items and none for others",
       [&](std::string& s, std::size_t root) { Put32(s, root * size + 1, static_cast<std::uint32_t>(root)); }},
      {"the root page 77 lies outside the file", [&](std::string& s, std::size_t) { Put32(s, 8, 77); }},
      {"does not fit the key size", [&](std::string& s, std::size_t) { Put32(s, 16, 1000); }},
      {"was not closed properly", [&](std::string& s, std::size_t) { Put32(s, 0, culInvalidHeader); }},
  };
  for (const Case& c : cases) {
    Table t(GetParam());
    std::string s = testutil::ReadFile(t.Index());
    ASSERT_GT(s.size(), 20u);
    c.damage(s, U32(s, 8));
    testutil::WriteFile(t.Index(), s);
    ExpectProblem(t, c.what);
    EXPECT_EQ(s, testutil::ReadFile(t.Index())) << "check changed the index";
  }
}

TEST_P(CheckBoth, IndexOfAnotherKeyOrderIsNotedNotChanged) {
  Table t(GetParam());
  std::string s = testutil::ReadFile(t.Index());
  ASSERT_EQ("LYIX", s.substr(20, 4));
  // Clears the mark and the four bytes behind it but leaves the keys alone, so only a note is due,
  // and a note must not change the exit status.
  s.replace(20, 8, std::string(8, '\0'));  // the header another program of the format writes
  testutil::WriteFile(t.Index(), s);
  Result r = RunTool(t.dir, {"check", t.name});
  EXPECT_EQ(0, r.status) << r.out;  // its keys are all there, in an order this table agrees with
  EXPECT_NE(std::string::npos, r.out.find("note: FUNDS.1: not written in this engine's key order")) << r.out;
  EXPECT_EQ(s, testutil::ReadFile(t.Index())) << "check changed the index";
}

// false is xBase and true is native; the name suffix must differ for each value, or the test names
// would clash.
INSTANTIATE_TEST_SUITE_P(Drivers, CheckBoth, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Native" : "XBase"; });

TEST(CheckXBase, MemoBlocksAndFreeChain) {
  struct Case {
    const char* what;
    std::function<void(Table&)> damage;
  };
  // The memo pointer is ten characters of text at offset 29, and stoul skips its leading blanks. A
  // memo starts at block * 512 with its signature and has its length 4 bytes further on. The first
  // word of the memo file starts the free-block chain: 0 leads back to the header, 3004 lies
  // beyond the end. "   12x    " must be refused as a whole, although its leading digits would
  // read as 12.
  const std::vector<Case> cases = {
      {"does not start with the memo signature",
       [](Table& t) {
         std::string m = testutil::ReadFile(t.Memo());
         unsigned block = static_cast<unsigned>(std::stoul(t.Bytes().substr(t.RecordAt("Adams") + 29, 10)));
         m[block * 512] = 'x';
         testutil::WriteFile(t.Memo(), m);
       }},
      {"runs past the end of the memo file",
       [](Table& t) {
         std::string m = testutil::ReadFile(t.Memo());
         unsigned block = static_cast<unsigned>(std::stoul(t.Bytes().substr(t.RecordAt("Adams") + 29, 10)));
         Put32(m, block * 512 + 4, 100000);
         testutil::WriteFile(t.Memo(), m);
       }},
      {"already used by record 1",
       [](Table& t) {
         std::string b = t.Bytes();
         std::string first = b.substr(t.RecordAt("Miller") + 29, 10);
         b.replace(t.RecordAt("Baker") + 29, 10, first);
         t.Write(b);
       }},
      {"the memo pointer of NOTES is \"   12x    \"",
       [](Table& t) {
         std::string b = t.Bytes();
         b.replace(t.RecordAt("Adams") + 29, 10, "   12x    ");
         t.Write(b);
       }},
      {"the memo file is missing", [](Table& t) { std::remove(t.Memo().c_str()); }},
      {"the free-block chain goes back",
       [](Table& t) {
         std::string m = testutil::ReadFile(t.Memo());
         Put32(m, 0, 0);
         testutil::WriteFile(t.Memo(), m);
       }},
      {"the free-block chain ends at block 3004, past the end of the memo file",
       [](Table& t) {
         std::string m = testutil::ReadFile(t.Memo());
         Put32(m, 0, 3004);  // as a failed append used to leave it
         testutil::WriteFile(t.Memo(), m);
       }},
  };
  for (const Case& c : cases) {
    Table t(false);
    c.damage(t);
    ExpectProblem(t, c.what);
  }
}

TEST(CheckNative, DeletedListAndMemoChains) {
  struct Case {
    const char* what;
    std::function<void(Table&, std::string&)> damage;
  };
  // Slot 0 keeps the first deleted slot at 0 and the number of deleted slots at 4. The fixture has
  // none, so a count of 5 and a head of 2 are both wrong. Memo pointers are slot numbers in text,
  // filled up with zeros. The literal "1\x01" "2 " is in two pieces because \x012 would be read as
  // one escape.
  const std::vector<Case> cases = {
      {"counts 5 deleted slots, the file holds 0", [](Table&, std::string& b) { Put32(b, 4, 5); }},
      {"the deleted list names slot 2, which is not a deleted slot", [](Table&, std::string& b) { Put32(b, 0, 2); }},
      {"which is not a memo chunk",
       [](Table& t, std::string& b) {
         std::string slot = std::to_string(t.NumberOf("Baker"));
         b.replace(t.RecordAt("Adams") + Table::kNotes, 4, slot + std::string(4 - slot.size(), '\0'));
       }},
      {"already belongs to record",
       [](Table& t, std::string& b) {
         std::string first = b.substr(t.RecordAt("Miller") + Table::kNotes, 4);
         b.replace(t.RecordAt("Baker") + Table::kNotes, 4, first);
       }},
      {"slots, more than the", [](Table&, std::string& b) { b += std::string(Table::kSlot, '\0'); }},
      {"the memo pointer of NOTES is \"1\\x012 \", not a slot number",
       [](Table& t, std::string& b) { b.replace(t.RecordAt("Adams") + Table::kNotes, 4, std::string("1\x01" "2 ")); }},
  };
  for (const Case& c : cases) {
    Table t(true);
    std::string b = t.Bytes();
    c.damage(t, b);
    t.Write(b);
    ExpectProblem(t, c.what);
  }
}

// Header files whose fields the engine would never write: refused by the
// check and by the engine, each with the field named, never an assertion.
TEST(CheckNative, FieldsTheWriterRefuses) {
  struct Case {
    const char* what;
    std::size_t field;  // 0-based field record
    std::function<void(std::string&, std::size_t at)> damage;
  };
  // Field records of 128 bytes follow the first 4 bytes of the file, with the name in 21 bytes
  // from offset 1 and the width at 44. SHARES, field 1, thus starts at 132 and has its width at
  // 176. A field without a name is reported by its number, counted from 1.
  const std::vector<Case> cases = {
      {"field #2: A field has no name.", 1, [](std::string& h, std::size_t at) { std::memset(&h[at + 1], 0, 21); }},
      {"field SHARES: A field is 0 characters wide.", 1, [](std::string& h, std::size_t at) { h[at + 44] = 0; }},
      {"field NOTES: A memo field must be at least 4 characters wide.", 2,
       [](std::string& h, std::size_t at) { h[at + 44] = 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table t(true);
    const std::string m3c = t.dir / "FUNDS.M3C";
    std::string h = testutil::ReadFile(m3c);
    ASSERT_EQ(h.size(), 4u + 3 * 128);
    c.damage(h, 4 + 128 * c.field);
    testutil::WriteFile(m3c, h);
    ExpectProblem(t, c.what);
    // Holds the answer for the single box the engine shows when it refuses the file.
    testutil::ScriptedSession s({"msgbox ok"});
    {
      TSTDFILE f(t.Dll(), t.Path().c_str(), 0, -1);
      EXPECT_EQ(0u, f.GetNumberofFields());
      EXPECT_NE(0u, f.GetErrorState());
    }
    auto lines = s.Transcript();
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("FUNDS.M3C, " + std::string(c.what))) << lines[0];
    EXPECT_EQ(std::string::npos, lines[0].find("Abort Program?")) << lines[0];
    EXPECT_EQ(h, testutil::ReadFile(m3c)) << "the header file was changed";
  }
}

// Bytes of every file of a table spoiled in turn, and every file cut short:
// the check comes back each time (never reading out of bounds, never looping,
// never writing) and finds damage.
TEST(CheckRobustness, SpoiledBytesNeverCrashOrHang) {
  for (bool native : {false, true}) {
    Table t(native);
    testutil::ScriptedSession s({});
    std::vector<std::string> files = {t.Path(), t.Index()};
    // Native memos live in slots of the table file, so there is no separate memo file to spoil.
    if (!native) files.push_back(t.Memo());
    for (const std::string& file : files) {
      const std::string good = testutil::ReadFile(file);
      unsigned found = 0, tried = 0;
      // The first 256 bytes are tried one by one, later ones at every 37th to limit the number of
      // runs. 37 and the record size of 39 share no factor, so the step drifts through the
      // positions of a record instead of hitting the same field again.
      for (std::size_t at = 0; at < good.size(); at += (at < 256 ? 1 : 37)) {
        for (unsigned char v : {0x00, 0xFF, 0x7F}) {
          if (static_cast<unsigned char>(good[at]) == v) continue;
          std::string bad = good;
          bad[at] = static_cast<char>(v);
          testutil::WriteFile(file, bad);
          ledgerly::CheckResult r = ledgerly::CheckTable(t.Path());
          ++tried;
          found += !r.problems.empty();
          ASSERT_EQ(bad, testutil::ReadFile(file));
        }
      }
      testutil::WriteFile(file, good);
      // Memo texts and key padding may change unnoticed; structure may not.
      EXPECT_GT(found, 0u) << file << ": " << found << " of " << tried;
      // Cut short at every length in the first blocks.
      for (std::size_t n = 0; n < good.size() && n < 600; n += 7) {
        testutil::WriteFile(file, good.substr(0, n));
        (void)ledgerly::CheckTable(t.Path());
      }
      testutil::WriteFile(file, good);
    }
    EXPECT_TRUE(ledgerly::CheckTable(t.Path()).problems.empty());
  }
}

}  // namespace

namespace {

// An index under a reversing key filter holds its keys in the reverse order:
// the check follows the index's own order and finds nothing wrong.
TEST(CheckFilters, ReversingFilterIndexesAreInOrder) {
  TempDir dir;
  std::vector<dbf::Record> rows;
  // Ten names over 40 rows make each key occur four times, the empty one included. The literal
  // with \xdf is split because \xdfe would be read as one escape.
  const char* names[] = {"smith", "Smith", "adams", "Zed", "zoe", "\xe9t\xe9", "stra\xdf" "e", "ab c", "", "al"};
  // The amounts mix signs: i = 0 gives "-500.25", and i = 1 gives 7919 % 1000 - 500 = 419, hence
  // "419.25".
  for (int i = 0; i < 40; ++i)
    rows.push_back({{names[i % 10], std::to_string((i * 7919) % 1000 - 500) + ".25", std::to_string(20240101 + i)}});
  dbf::Write(dir / "REV.DBF", {{"NAME", 'C', 8, 0, true}, {"AMT", 'N', 10, 2, true}, {"DT", 'D', 8, 0, true}}, rows);
  // Must be written before the reindex, which builds the keys under the filters named here.
  testutil::WriteFile(dir / "REV.AUX", "NAME KfAlphaRev\r\nAMT KfNumericRev\r\nDT KfDateRev\r\n");
  ASSERT_EQ(0, RunTool(dir, {"reindex", "REV.DBF"}).status);
  Result r = RunTool(dir, {"check", "REV.DBF"});
  EXPECT_EQ(0, r.status) << r.out;
  // The same index files without the filters are keys out of their order.
  testutil::WriteFile(dir / "REV.AUX", "");
  Result plain = RunTool(dir, {"check", "REV.DBF"});
  EXPECT_EQ(1, plain.status) << plain.out;
}

}  // namespace
