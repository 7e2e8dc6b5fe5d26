// FoxPro tables with an .FPT memo file, built byte by byte (foxpro.h), read
// through the ledgerly tool as a process: info, dump (text and CSV) and check
// give the memo texts and touch no file; damaged memo files give a clear
// error; writes of every kind are refused and leave both files as they were.
#include <gtest/gtest.h>

#include <dirent.h>

#include <set>
#include <string>
#include <vector>

#include "foxpro.h"
#include "toolrun.h"
#include "tools/ledgerly/csv.h"

using testutil::TempDir;
using tooltest::Result;
using tooltest::RunTool;

namespace {

// Returns the names in dir as a set, so the order in which readdir gives them does not matter when
// two listings are compared. If the directory cannot be opened the set is empty, which then fails
// a comparison with the expected names.
std::set<std::string> Names(const TempDir& dir) {
  std::set<std::string> out;
  if (DIR* d = opendir(dir.path().c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      // Leaves out "." and "..", and with them whatever else starts with a dot: a hidden file does
      // not count as a change in ExpectUntouched.
      if (n != "." && n != ".." && n[0] != '.') out.insert(n);
    }
    closedir(d);
  }
  return out;
}

// A text that does not parse is recorded as a failure but does not stop the test, so a caller that
// indexes the rows has to assert their number first.
std::vector<std::vector<std::string>> Csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::string error;
  EXPECT_TRUE(ledgerly::ParseCsv(text, &rows, &error)) << error;
  return rows;
}

// A memo of several blocks at either block size: 1500 characters of lines.
std::string LongMemo() {
  std::string s;
  for (int i = 0; s.size() < 1500; ++i) s += "line " + std::to_string(i) + " of a long note\r\n";
  return s.substr(0, 1500);
}

// The memo field holds the number of the memo's first block: 4 bytes of binary in the Visual
// tables, 10 characters of digits in the others. The damage functions below compute offsets from
// these widths, so a changed, added or moved field must be carried over to them.
const std::vector<foxpro::Field> kFields(bool vfp) {
  return {{"NAME", 'C', 12}, {"AMOUNT", 'N', 8, 2}, {"SINCE", 'D', 8}, {"ACTIVE", 'L', 1},
          {"NOTES", 'M', vfp ? 4 : 10}};
}

// Five records: a short memo, a memo of several blocks, no memo, a memo block
// with no text, and a deleted record with a memo.
std::vector<foxpro::Record> Records() {
  // One flag for each field, in the order of kFields: the fifth, NOTES, is the one left without a
  // memo. Adams uses it; Baker has the same empty text without the flag and so gets a block.
  std::vector<bool> none = {false, false, false, false, true};
  return {{{"Miller", "12.50", "20240131", "T", "bought, then held"}, {}},
          {{"Young", "40.25", "20231105", "F", LongMemo()}, {}},
          {{"Adams", "3.00", "20220701", "T", ""}, none},
          {{"Baker", "9.00", "20210315", "F", ""}, {}},
          {{"Gone", "1.00", "20200101", "F", "deleted note"}, {}, true}};
}

// The built bytes stay in files as the reference for ExpectUntouched. A test that alters files
// must call Write() again before it runs the tool, or the comparison fails against the older bytes
// on disk.
struct Table {
  TempDir dir;
  std::string dbfName, fptName;
  foxpro::Files files;
  Table(std::uint8_t version, unsigned blockSize, const std::string& dbf = "FOX.DBF",
        const std::string& fpt = "FOX.FPT")
      : dbfName(dbf), fptName(fpt) {
    files = foxpro::Build(version, blockSize, kFields(foxpro::Visual(version)), Records());
    Write();
  }
  void Write() {
    testutil::WriteFile(dir / dbfName, files.dbf);
    // An empty fptName leaves the memo file off the disk although its bytes were built; the
    // records still point into it.
    if (!fptName.empty()) testutil::WriteFile(dir / fptName, files.fpt);
  }
  // Both files exactly as built, and nothing else beside them.
  void ExpectUntouched() const {
    EXPECT_EQ(files.dbf, testutil::ReadFile(dir / dbfName));
    // The listing has to match exactly, so an index, backup or temporary file left beside the
    // table fails the test as much as a changed byte does.
    std::set<std::string> expected = {dbfName};
    if (!fptName.empty()) {
      EXPECT_EQ(files.fpt, testutil::ReadFile(dir / fptName));
      expected.insert(fptName);
    }
    EXPECT_EQ(expected, Names(dir));
  }
};

struct Kind {
  std::uint8_t version;
  unsigned blockSize;
};

class FoxProRead : public ::testing::TestWithParam<Kind> {};

TEST_P(FoxProRead, InfoDumpAndCheckReadTheMemosAndTouchNothing) {
  Table t(GetParam().version, GetParam().blockSize);
  // The long memo really spans several blocks.
  ASSERT_GE(t.files.fpt.size() / GetParam().blockSize, (512 / GetParam().blockSize) + 3u);

  Result info = RunTool(t.dir, {"info", t.dbfName});
  ASSERT_EQ(0, info.status) << info.err;
  EXPECT_NE(std::string::npos, info.out.find("memo file: FOX.FPT\n")) << info.out;
  // Five records were built and one is deleted; the count given here leaves the deleted one out.
  EXPECT_NE(std::string::npos, info.out.find("records:   4\n")) << info.out;
  EXPECT_NE(std::string::npos, info.out.find("deleted:   1\n")) << info.out;
  EXPECT_NE(std::string::npos, info.out.find(foxpro::Visual(GetParam().version) ? "format:    Visual FoxPro, read only\n"
                                                                                : "format:    FoxPro, read only\n"))
      << info.out;

  Result csv = RunTool(t.dir, {"dump", "--csv", t.dbfName});
  ASSERT_EQ(0, csv.status) << csv.err;
  auto rows = Csv(csv.out);
  // The heading and the four records not deleted.
  ASSERT_EQ(5u, rows.size()) << csv.out;
  EXPECT_EQ((std::vector<std::string>{"NAME", "AMOUNT", "SINCE", "ACTIVE", "NOTES"}), rows[0]);
  const std::vector<foxpro::Record> recs = Records();
  // Record i stands in row i + 1 because of the heading, and the match holds because the deleted
  // record is the last one built. SINCE and ACTIVE are not compared. Adams (no memo) and Baker
  // (empty memo) must both come out as an empty text.
  for (std::size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(5u, rows[i + 1].size());
    EXPECT_EQ(recs[i].values[0], rows[i + 1][0]);
    EXPECT_EQ(recs[i].values[1], rows[i + 1][1]);
    EXPECT_EQ(recs[i].values[4], rows[i + 1][4]) << "record " << i + 1;
  }

  Result text = RunTool(t.dir, {"dump", t.dbfName});
  ASSERT_EQ(0, text.status) << text.err;
  EXPECT_NE(std::string::npos, text.out.find("  NOTES:  bought, then held\n")) << text.out;
  EXPECT_NE(std::string::npos, text.out.find("line 61 of a long note")) << text.out;

  Result withDeleted = RunTool(t.dir, {"dump", "--csv", "--deleted", t.dbfName});
  ASSERT_EQ(0, withDeleted.status) << withDeleted.err;
  EXPECT_NE(std::string::npos, withDeleted.out.find("deleted note")) << withDeleted.out;

  Result check = RunTool(t.dir, {"check", t.dbfName});
  EXPECT_EQ(0, check.status) << check.out << check.err;
  t.ExpectUntouched();
}

// Two lower-case digits a byte, high half first, as Perl's unpack "H*" writes them: "A\r" becomes
// "410d". Line ends inside a memo thus cannot break the line-by-line comparison.
std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string h;
  // The bytes are taken as unsigned: a negative char would give an index outside the digits.
  for (unsigned char c : s) h += std::string{d[c >> 4], d[c & 15]};
  return h;
}

// Perl's XBase module, an independent FoxPro reader, reads the same memos
// from the built files as the tool does: the fixtures follow the format.
TEST_P(FoxProRead, PerlXBaseReadsTheSameMemos) {
  if (std::system("perl -MXBase -e 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "Perl XBase is not installed";
  Table t(GetParam().version, GetParam().blockSize);
  // get_record puts the deleted flag first, so $r[0] skips deleted records, $r[1] is NAME and
  // $r[5] is NOTES. A memo that Perl gives as undefined is printed as an empty text, the same as
  // in the tool's CSV.
  const std::string script =
      "cd " + tooltest::Quote(t.dir.path()) +
      " && perl -MXBase -e '$t = XBase->new(\"FOX.DBF\") or die XBase->errstr; "
      "for $i (0 .. $t->last_record) { my @r = $t->get_record($i); next if $r[0]; "
      "print unpack(\"H*\", $r[1]), \" \", unpack(\"H*\", defined $r[5] ? $r[5] : \"\"), \"\\n\" }'";
  FILE* p = popen(script.c_str(), "r");
  ASSERT_NE(nullptr, p);
  std::string perl;
  char buf[4096];
  // Reads to the end of the output before pclose, which waits for Perl: with the pipe full and
  // nobody reading, Perl could not finish.
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) perl.append(buf, n);
  ASSERT_EQ(0, pclose(p)) << perl;

  Result csv = RunTool(t.dir, {"dump", "--csv", t.dbfName});
  ASSERT_EQ(0, csv.status) << csv.err;
  auto rows = Csv(csv.out);
  std::string ours;
  // Starts at 1 to pass over the CSV heading, which Perl's output does not have.
  for (std::size_t i = 1; i < rows.size(); ++i) ours += Hex(rows[i][0]) + " " + Hex(rows[i][4]) + "\n";
  EXPECT_EQ(perl, ours);
  EXPECT_EQ(4u, rows.size() - 1);
  t.ExpectUntouched();
}

INSTANTIATE_TEST_SUITE_P(Kinds, FoxProRead,
                         ::testing::Values(Kind{0xF5, 64}, Kind{0xF5, 512}, Kind{0x30, 64}, Kind{0x30, 512},
                                           Kind{0xFB, 64}),
                         [](const auto& i) {
                           char n[32];
                           // Version and block size together keep the test names distinct, for
                           // example v30_block512.
                           std::snprintf(n, sizeof n, "v%02X_block%u", i.param.version, i.param.blockSize);
                           return std::string(n);
                         });

TEST(FoxPro, MemoLongerThanTheMemoBufferIsDumpedWhole) {
  TempDir dir;
  std::string big;
  // The running numbers make a lost, repeated or swapped piece show up in the comparison, and the
  // commas make the CSV quoting matter. The text ends with "8221," at exactly 40000 bytes.
  for (int i = 0; big.size() < 40000; ++i) big += std::to_string(i) + ",";
  foxpro::Files f = foxpro::Build(0x30, 64, {{"NAME", 'C', 8}, {"NOTES", 'M', 4}}, {{{"Big", big}, {}}});
  testutil::WriteFile(dir / "BIG.DBF", f.dbf);
  testutil::WriteFile(dir / "BIG.FPT", f.fpt);
  Result csv = RunTool(dir, {"dump", "--csv", "BIG.DBF"});
  ASSERT_EQ(0, csv.status) << csv.err;
  auto rows = Csv(csv.out);
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ(big, rows[1][1]);
}

TEST(FoxPro, NamesAreFoundWhateverTheirCase) {
  // The table's name is in lower case and the memo file's in upper case, so swapping the extension
  // alone does not give the name on disk.
  Table t(0x30, 64, "fox.dbf", "FOX.FPT");
  Result csv = RunTool(t.dir, {"dump", "--csv", "fox.dbf"});
  ASSERT_EQ(0, csv.status) << csv.err;
  EXPECT_NE(std::string::npos, csv.out.find("bought, then held")) << csv.out;
  t.ExpectUntouched();
}

// Damage to the memo file, each at one place; dump names it, check reports
// it, and neither changes a byte.
struct Damage {
  const char* name;
  std::uint8_t version;
  // Changes the built bytes in memory; the test writes them out afterwards. A function that edits
  // a pointer fits one pointer width, so version must be chosen to match it.
  void (*apply)(foxpro::Files&, unsigned blockSize);
  const char* checkSays;
};

// Overwrites the length, 4 bytes big-endian at offset 4 of the first memo's block, with 65536, far
// more than the whole file holds.
void LengthPastEnd(foxpro::Files& f, unsigned bs) { foxpro::PutBE(f.fpt, f.blocks[0] * bs + 4, 0x10000, 4); }
void TextPointerPastEnd(foxpro::Files& f, unsigned) {
  // Record 1's pointer, 10 characters after NAME, AMOUNT, SINCE, ACTIVE.
  std::size_t at = f.dbf.size() - 1 - 5 * (1 + 12 + 8 + 8 + 1 + 10) + 1 + 12 + 8 + 8 + 1;
  // Still ten characters, right-aligned, so the record keeps its length. Block 9999 at 64 bytes
  // would start at byte 639936.
  f.dbf.replace(at, 10, "      9999");
}
void BinaryPointerPastEnd(foxpro::Files& f, unsigned) {
  // The same count with the 4-byte pointer: records of 34 bytes, which puts the pointer 141 bytes
  // before the end of the file.
  std::size_t at = f.dbf.size() - 1 - 5 * (1 + 12 + 8 + 8 + 1 + 4) + 1 + 12 + 8 + 8 + 1;
  foxpro::PutLE(f.dbf, at, 9999, 4);
}
void PointerIntoHeader(foxpro::Files& f, unsigned) {
  std::size_t at = f.dbf.size() - 1 - 5 * (1 + 12 + 8 + 8 + 1 + 4) + 1 + 12 + 8 + 8 + 1;
  // Block 2 at 64 bytes starts at byte 128; the header takes up blocks 0 to 7, so 8 is the lowest
  // number a memo can have here.
  foxpro::PutLE(f.dbf, at, 2, 4);
}
// The header keeps the block size at offset 6, 2 bytes big-endian. Block numbers cannot be turned
// into file positions without it.
void BlockSizeZero(foxpro::Files& f, unsigned) { foxpro::PutBE(f.fpt, 6, 0, 2); }

class FoxProDamaged : public ::testing::TestWithParam<Damage> {};

TEST_P(FoxProDamaged, DumpFailsClearlyAndCheckReportsIt) {
  const Damage& d = GetParam();
  Table t(d.version, 64);
  // The damage goes into t.files and then to disk, so ExpectUntouched below compares with the
  // damaged bytes and would also catch a repair.
  d.apply(t.files, 64);
  t.Write();
  Result dump = RunTool(t.dir, {"dump", "--csv", t.dbfName});
  EXPECT_NE(0, dump.status) << dump.out;
  EXPECT_NE(std::string::npos, dump.err.find("Memo file is damaged")) << dump.err;
  Result check = RunTool(t.dir, {"check", t.dbfName});
  EXPECT_EQ(1, check.status) << check.out << check.err;
  EXPECT_NE(std::string::npos, (check.out + check.err).find(d.checkSays)) << check.out << check.err;
  t.ExpectUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FoxProDamaged,
    ::testing::Values(Damage{"LengthPastEnd", 0xF5, LengthPastEnd, "runs past the end of the memo file"},
                      Damage{"VisualLengthPastEnd", 0x30, LengthPastEnd, "runs past the end of the memo file"},
                      Damage{"TextPointerPastEnd", 0xF5, TextPointerPastEnd, "lies past the end of the memo file"},
                      Damage{"BinaryPointerPastEnd", 0x30, BinaryPointerPastEnd, "lies past the end of the memo file"},
                      Damage{"PointerIntoHeader", 0x30, PointerIntoHeader, "inside the memo file's 512-byte header"},
                      Damage{"BlockSizeZero", 0xF5, BlockSizeZero, "block size 0"}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(FoxPro, MissingMemoFileIsNotMadeAndItsMemosFail) {
  // With the empty name ExpectUntouched expects FOX.DBF alone in the directory, which is what
  // shows that no command created the memo file.
  Table t(0xF5, 64, "FOX.DBF", "");
  Result info = RunTool(t.dir, {"info", t.dbfName});
  EXPECT_EQ(0, info.status) << info.err;
  Result dump = RunTool(t.dir, {"dump", "--csv", t.dbfName});
  EXPECT_NE(0, dump.status) << dump.out;
  EXPECT_NE(std::string::npos, dump.err.find("FOX.FPT")) << dump.err;
  Result check = RunTool(t.dir, {"check", t.dbfName});
  EXPECT_EQ(1, check.status) << check.out;
  EXPECT_NE(std::string::npos, check.out.find("the memo file is missing")) << check.out;
  t.ExpectUntouched();
}

TEST(FoxPro, OtherVisualFoxProTypesAreRefusedByName) {
  TempDir dir;
  foxpro::Files f = foxpro::Build(0x30, 64, {{"NAME", 'C', 8}, {"COUNT", 'I', 4}, {"NOTES", 'M', 4}},
                                  {{{"Miller", "\x01\x00\x00\x00", "note"}, {}}});
  testutil::WriteFile(dir / "FOX.DBF", f.dbf);
  testutil::WriteFile(dir / "FOX.FPT", f.fpt);
  // Even info, which prints no records, must refuse the table, and both commands must name the
  // field and its type.
  for (const char* command : {"info", "dump"}) {
    Result r = RunTool(dir, {command, "FOX.DBF"});
    EXPECT_NE(0, r.status) << command;
    EXPECT_NE(std::string::npos, (r.out + r.err).find("COUNT")) << command << ": " << r.out << r.err;
    EXPECT_NE(std::string::npos, (r.out + r.err).find("'I'")) << command << ": " << r.out << r.err;
  }
  EXPECT_EQ(f.dbf, testutil::ReadFile(dir / "FOX.DBF"));
  EXPECT_EQ(f.fpt, testutil::ReadFile(dir / "FOX.FPT"));
  EXPECT_EQ((std::set<std::string>{"FOX.DBF", "FOX.FPT"}), Names(dir));
}

// Every way of writing is refused with the reason; both files stay as built.
class FoxProWrite : public ::testing::TestWithParam<std::uint8_t> {};

TEST_P(FoxProWrite, EngineWritesAreRefused) {
  Table t(GetParam(), 64);
  const std::string path = t.dir / t.dbfName;
  // run returns 0 when the write was refused, whether the engine refuses at SetFieldData or only
  // at the call that writes the record.
  struct Op {
    const char* name;
    int (*run)(TSTDFILE&);
  };
  const Op ops[] = {
      {"change a field", [](TSTDFILE& f) { return f.SetFieldData("NAME", "Other") ? f.WriteRecord(0) : 0; }},
      {"change a memo", [](TSTDFILE& f) { return f.SetFieldData("NOTES", "new text") ? f.WriteRecord(0) : 0; }},
      {"add a record", [](TSTDFILE& f) {
         f.ClearRecord();
         return f.SetFieldData("NAME", "New") ? f.AddRecord() : 0;
       }},
      {"delete", [](TSTDFILE& f) { return f.DeleteRecord(); }},
      {"pack", [](TSTDFILE& f) { return f.PackDatafile(0); }},
  };
  for (const Op& op : ops) {
    std::vector<std::string> lines;
    {
      // The scripted answers stand in for a user at the message boxes. Session and table are made
      // anew for each operation, so an error state left by one refusal cannot pass for the next.
      testutil::ScriptedSession s({"msgbox ok", "msgbox ok", "msgbox ok", "msgbox ok"});
      TSTDFILE f("MXB.DLL", path.c_str(), 0, -1);
      ASSERT_EQ(0, f.GetErrorState()) << op.name;
      // Moves to the first record, which the changes and the delete then act on. Reading its memo
      // shows that the table works through this same object before the write is refused.
      ASSERT_TRUE(f.FirstRecord()) << op.name;
      std::string memo;
      ASSERT_TRUE(f.GetWholeMemo("NOTES", memo));
      EXPECT_EQ("bought, then held", memo);
      EXPECT_EQ(0, op.run(f)) << op.name;
      // Taken while the session still exists; the table is closed at the end of this block, so the
      // file check below also covers what closing might write.
      lines = s.Transcript();
    }
    bool said = false;
    // One message with the reason is enough; its place among the lines and the rest of its wording
    // are left open.
    for (const std::string& l : lines) said = said || l.find("read only") != std::string::npos;
    EXPECT_TRUE(said) << op.name;
    t.ExpectUntouched();
  }
}

TEST_P(FoxProWrite, ToolPackIsRefused) {
  // Packing would drop the deleted record, so the fixture gives the tool real work to refuse.
  Table t(GetParam(), 64);
  Result r = RunTool(t.dir, {"pack", t.dbfName});
  EXPECT_NE(0, r.status);
  EXPECT_NE(std::string::npos, (r.out + r.err).find("read only")) << r.out << r.err;
  t.ExpectUntouched();
}

INSTANTIATE_TEST_SUITE_P(Versions, FoxProWrite, ::testing::Values(0xF5, 0x30),
                         [](const auto& i) { return i.param == 0x30 ? std::string("Visual") : std::string("FoxPro2"); });

}  // namespace
