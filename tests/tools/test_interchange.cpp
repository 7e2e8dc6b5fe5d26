// Tests of the ledgerly tool among other programs' tables and tools: code
// pages (header byte 29, .cpg files, --encoding) on byte-built and shapelib
// tables, what import refuses and what it infers, JSON Lines read back by a
// JSON parser, schema, and the SQLite export read back through sqlite3.
#include <dirent.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <shapefil.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "toolrun.h"
#include "tools/ledgerly/codepage.h"
#include "tools/ledgerly/csv.h"

using testutil::TempDir;
using tooltest::Quote;
using tooltest::Result;
using tooltest::RunTool;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A parse failure is recorded with the parser's message but does not stop the test, so a caller
// that goes on to index the rows needs a size check of its own.
Rows Csv(const std::string& text) {
  Rows rows;
  std::string error;
  EXPECT_TRUE(ledgerly::ParseCsv(text, &rows, &error)) << error;
  return rows;
}

// The files of a directory, without the run files (.out, .err, .script).
std::set<std::string> Listing(const TempDir& dir) {
  // A directory that cannot be opened gives an empty set, which then differs from whatever list
  // the caller expects. Skipping every name with a leading dot drops "." and ".." along with the
  // run files.
  std::set<std::string> names;
  if (DIR* d = opendir(dir.path().c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// A one-field xBase table made byte by byte, its header saying the code page.
std::string TextTable(std::uint8_t languageDriver, const std::vector<std::string>& names) {
  // The names go in as raw bytes with no conversion, so each caller gives them already encoded in
  // the page that languageDriver stands for. Byte 29 is set after the table is built, replacing
  // whatever the builder put there.
  std::vector<dbf::Record> records;
  for (const std::string& n : names) records.push_back({{n}});
  std::string bytes = dbf::Table({{"NAME", 'C', 12}}, records);
  bytes[29] = static_cast<char>(languageDriver);
  return bytes;
}

// Runs a command line in dir; standard output and the exit status.
Result Shell(const TempDir& dir, const std::string& command) {
  // The redirections bind to the last simple command in the line, so a caller that needs several
  // statements passes them inside one quoted sqlite3 argument. Input comes from /dev/null, so a
  // program that reads standard input sees its end at once instead of waiting. The output files
  // start with a dot, which keeps them out of Listing.
  std::string cmd = "cd " + Quote(dir.path()) + " && " + command + " >" + Quote(dir / ".sh.out") + " 2>" +
                    Quote(dir / ".sh.err") + " </dev/null";
  Result r;
  int rc = std::system(cmd.c_str());
  // A command ended by a signal gives -1, which can never equal a real exit status (0 to 255).
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = testutil::ReadFile(dir / ".sh.out");
  r.err = testutil::ReadFile(dir / ".sh.err");
  return r;
}

// The shell's own command -v looks the tool up on the PATH without running it; tests that need an
// optional program skip themselves when this is false.
bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// Each JSON Lines line parsed by Python's json module and written back in
// one canonical form (sorted keys, no spaces); a line that does not parse
// yields "BAD: ..." and a line that is no object "NOT AN OBJECT".
std::vector<std::string> ParsedJson(const TempDir& dir, const std::string& jsonLines) {
  testutil::WriteFile(dir / ".lines.json", jsonLines);
  // The script splits on line feeds only, so a raw carriage return stays inside its line and is
  // judged by the JSON parser. The [:-1] drops the empty piece after the last line feed, which
  // means the output has to end with one for its last record to be seen. Numbers pass through
  // Python as well: -0.50 comes back as -0.5 and 1234.00 as 1234.0, and the expected strings are
  // written that way.
  testutil::WriteFile(dir / ".canon.py",
                      "import json, sys\n"
                      "for line in open(sys.argv[1], encoding='utf-8', newline='\\n').read().split('\\n')[:-1]:\n"
                      "    try:\n"
                      "        v = json.loads(line)\n"
                      "        print(json.dumps(v, sort_keys=True, separators=(',', ':'), ensure_ascii=False)\n"
                      "              if isinstance(v, dict) else 'NOT AN OBJECT')\n"
                      "    except ValueError as e:\n"
                      "        print('BAD: ' + str(e))\n");
  Result r = Shell(dir, "python3 .canon.py .lines.json");
  EXPECT_EQ(0, r.status) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// ---- code pages ---------------------------------------------------------------

// The tables of each code page against the system's converter, byte by byte.
TEST(CodePageTables, AgreeWithTheSystemConverter) {
  // Each pair gives the name the tool looks the page up by, then the name iconv knows it by.
  const std::vector<std::pair<const char*, const char*>> pages = {
      {"437", "CP437"},   {"850", "CP850"},   {"852", "CP852"},   {"866", "CP866"},          {"1250", "CP1250"},
      {"1251", "CP1251"}, {"1252", "CP1252"}, {"1253", "CP1253"}, {"ISO-8859-1", "ISO-8859-1"}};
  for (auto& [name, iconvName] : pages) {
    const ledgerly::CodePage* page = ledgerly::CodePage::ByName(name);
    ASSERT_NE(nullptr, page) << name;
    iconv_t cd = iconv_open("UTF-8", iconvName);
    ASSERT_NE(reinterpret_cast<iconv_t>(-1), cd) << iconvName;
    unsigned compared = 0;
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
      char in[1] = {static_cast<char>(b)}, out[8] = {0};
      char *pin = in, *pout = out;
      std::size_t nin = 1, nout = sizeof out;
      // The call with null buffers puts the converter back in its initial state, so nothing left
      // from the byte before can affect this one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &pin, &nin, &pout, &nout) == static_cast<std::size_t>(-1)) continue;  // undefined there
      // iconv lowers nout by what it wrote, so the difference is the length of the character: two
      // bytes for a letter such as é leave nout at 6, and 8 - 6 = 2.
      const std::string theirs(out, sizeof out - nout);
      EXPECT_EQ(theirs, page->ToUtf8(std::string(1, static_cast<char>(b)))) << name << " byte " << b;
      // And back: the character is stored as that byte.
      std::string stored;
      std::size_t lacking = 0;
      EXPECT_TRUE(page->FromUtf8(theirs, false, &stored, &lacking)) << name << " byte " << b;
      EXPECT_EQ(std::string(1, static_cast<char>(b)), stored) << name << " byte " << b;
      ++compared;
    }
    iconv_close(cd);
    // Undefined bytes are skipped above, so a converter that refused everything would pass with no
    // comparison made. At least 100 of the 128 upper bytes must really have been compared.
    EXPECT_GE(compared, 100u) << name;
  }
}

struct DriverCase {
  // The value put in header byte 29 of the test table.
  std::uint8_t byte29;
  std::string stored;  // the name in that code page
  std::string utf8;
  // Matched as the text that follows "code page: ", not as the whole line, which is why the 0x7A
  // case can stop before its closing parenthesis.
  std::string page;    // as info names it
};

TEST(CodePages, TheHeaderByteDecidesHowTextIsRead) {
  // Pairs of cases share a text but not its bytes, such as 0xC9 and 0x65, so a reader that ignored
  // byte 29 would fail one of them. 0x00 and 0x7A both fall back to Windows-1252, but info words
  // the two differently. Some literals are split or spell "d" as \x64 because a hex escape
  // swallows every hex digit after it: "\x80" "5" written as one piece would be read as \x805.
  const std::vector<DriverCase> cases = {
      {0xC9, "\xCF\xF0\xE8\xE2\xE5\xF2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "Windows-1251"},  // Привет
      {0x65, "\x8F\xE0\xA8\xA2\xA5\xE2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "CP866"},
      {0x26, "\x8F\xE0\xA8\xA2\xA5\xE2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "CP866"},
      {0xC8, "\xA3\xF3\x64\x9F", "\xC5\x81\xC3\xB3\x64\xC5\xBA", "Windows-1250"},                             // Łódź
      {0x64, "\x9D\xA2\x64\xAB", "\xC5\x81\xC3\xB3\x64\xC5\xBA", "CP852"},
      {0xCB, "\xC1\xE8\xDE\xED\xE1", "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1", "Windows-1253"},              // Αθήνα
      {0x01, "M\x81ller", "M\xC3\xBCller", "CP437"},
      {0x02, "\x9Drsted", "\xC3\x98rsted", "CP850"},
      {0x03, "Caf\xE9 \x80" "5", "Caf\xC3\xA9 \xE2\x82\xAC" "5", "Windows-1252"},
      {0x57, "Caf\xE9", "Caf\xC3\xA9", "Windows-1252"},
      {0x00, "Caf\xE9", "Caf\xC3\xA9", "Windows-1252 (not stated)"},
      {0x7A, "Caf\xE9", "Caf\xC3\xA9", "Windows-1252 (header byte 29 (0x7A), not known"},
  };
  for (const DriverCase& c : cases) {
    // A fresh directory for each case, so no file beside an earlier table can influence how this
    // one is read.
    TempDir dir;
    const std::string bytes = TextTable(c.byte29, {c.stored, "plain"});
    testutil::WriteFile(dir / "T.DBF", bytes);
    Result d = RunTool(dir, {"dump", "--csv", "T.DBF"});
    ASSERT_EQ(0, d.status) << d.err;
    // The second record is plain ASCII, which reads the same in every page listed here, so only
    // the first line depends on byte 29.
    EXPECT_EQ("NAME\r\n" + c.utf8 + "\r\nplain\r\n", d.out) << c.page;
    Result info = RunTool(dir, {"info", "T.DBF"});
    EXPECT_NE(std::string::npos, info.out.find("code page: " + c.page)) << info.out;
    Result text = RunTool(dir, {"dump", "T.DBF"});
    EXPECT_NE(std::string::npos, text.out.find("  NAME: " + c.utf8 + "\n")) << text.out;
    // A condition is written in the table's code page.
    Result q = RunTool(dir, {"query", "--csv", "T.DBF", "NAME", "EQ", c.utf8});
    ASSERT_EQ(0, q.status) << q.err;
    // Only the matching record may come back. Had the UTF-8 argument been compared with the stored
    // bytes unconverted, a name like "Caf\xE9" would not have matched.
    EXPECT_EQ("NAME\r\n" + c.utf8 + "\r\n", q.out) << c.page;
    EXPECT_EQ(bytes, testutil::ReadFile(dir / "T.DBF"));  // the stored bytes are kept as they are
  }
}

TEST(CodePages, ACpgFileAndEncodingOverrideTheHeader) {
  const std::string privet = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  TempDir dir;
  // Code-page-866 bytes in a table whose header says 1251: the .cpg beside it is right.
  testutil::WriteFile(dir / "T.DBF", TextTable(0xC9, {"\x8F\xE0\xA8\xA2\xA5\xE2"}));
  struct Case {
    std::string cpg;  // "" for none
    std::vector<std::string> extra;
    int status;
    std::string out;  // the CSV, or a part of the message
  };
  // The cases fix the order of precedence: --encoding wins over the .cpg file, which wins over the
  // header byte. An unknown name in the .cpg file is an error only when it is needed, so KOI8-R
  // there does no harm once --encoding 866 is given. The status tells the two errors apart: 1 for
  // an unknown name in the file, 2 for one on the command line.
  const std::vector<Case> cases = {
      {"", {}, 0, ""},  // read as the header says: another text
      {"866", {}, 0, "NAME\r\n" + privet + "\r\n"},
      {"OEM 866\r\n", {}, 0, "NAME\r\n" + privet + "\r\n"},
      {"IBM866", {}, 0, "NAME\r\n" + privet + "\r\n"},
      {"1252", {"--encoding", "cp866"}, 0, "NAME\r\n" + privet + "\r\n"},
      {"", {"--encoding", "OEM 866"}, 0, "NAME\r\n" + privet + "\r\n"},
      {"KOI8-R", {}, 1, "T.cpg names the code page \"KOI8-R\", which is not known"},
      {"KOI8-R", {"--encoding", "866"}, 0, "NAME\r\n" + privet + "\r\n"},
      {"", {"--encoding", "KOI8-R"}, 2, "unknown code page \"KOI8-R\""},
  };
  for (const Case& c : cases) {
    // All cases share one directory, so the .cpg of the case before has to go first; on the first
    // round there is none and the failed removal does not matter.
    std::remove((dir / "T.cpg").c_str());
    if (!c.cpg.empty()) testutil::WriteFile(dir / "T.cpg", c.cpg);
    std::vector<std::string> args = {"dump", "--csv", "T.DBF"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Result r = RunTool(dir, args);
    EXPECT_EQ(c.status, r.status) << c.cpg << " " << r.err;
    // Only the first case has neither a .cpg nor an option, so its empty expected text is a
    // placeholder and is not compared.
    if (c.status == 0 && c.cpg.empty() && c.extra.empty()) {
      // 0x8F 0xE0 ... read as Windows-1251 is another text, but UTF-8 all the same.
      EXPECT_TRUE(ledgerly::Utf8Valid(r.out));
      // In Windows-1251 the byte 0x8F is Џ, while in code page 866 it is П, so the two readings
      // differ from the first letter on.
      EXPECT_NE(privet, Csv(r.out)[1][0]);
    } else if (c.status == 0) {
      EXPECT_EQ(c.out, r.out) << c.cpg;
    } else {
      EXPECT_NE(std::string::npos, r.err.find(c.out)) << r.err;
      // A refused code page must not leave part of a dump on standard output.
      EXPECT_TRUE(r.out.empty());
    }
  }
}

// shapelib writes the code page it is given into a .cpg file, or into byte 29 for "LDID/n".
TEST(CodePages, ShapelibTablesWithTheirCodePage) {
  struct Case {
    const char* codePage;
    std::string stored;
    std::string utf8;
    const char* cpgText;  // what shapelib wrote beside the table, null for none
  };
  const std::string privet = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  // The number after LDID/ is byte 29 in decimal: 201 is 0xC9 (Windows-1251) and 101 is 0x65
  // (CP866). In these two cases shapelib writes no .cpg, so the tool has only the header to go by.
  // The UTF-8 case adds a four-byte character that none of the single-byte pages has; its 17 bytes
  // fit the field of 24.
  const std::vector<Case> cases = {
      {"CP1251", "\xCF\xF0\xE8\xE2\xE5\xF2", privet, "CP1251"},
      {"UTF-8", privet + " \xF0\x9F\x98\x80", privet + " \xF0\x9F\x98\x80", "UTF-8"},
      {"866", "\x8F\xE0\xA8\xA2\xA5\xE2", privet, "866"},
      {"LDID/201", "\xCF\xF0\xE8\xE2\xE5\xF2", privet, nullptr},
      {"LDID/101", "\x8F\xE0\xA8\xA2\xA5\xE2", privet, nullptr},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir / "shp.dbf";
    DBFHandle h = DBFCreateEx(path.c_str(), c.codePage);
    ASSERT_NE(nullptr, h) << c.codePage;
    // DBFAddField returns the index of the new field, or -1 on failure, so 0 and 1 are the
    // successful results here. The attribute writes below use the same indexes.
    ASSERT_EQ(0, DBFAddField(h, "NAME", FTString, 24, 0));
    ASSERT_EQ(1, DBFAddField(h, "QTY", FTInteger, 5, 0));
    ASSERT_TRUE(DBFWriteStringAttribute(h, 0, 0, c.stored.c_str()));
    ASSERT_TRUE(DBFWriteIntegerAttribute(h, 0, 1, 42));
    // Closing makes shapelib write out what it still holds in memory, so it has to come before the
    // tool or the test reads the file.
    DBFClose(h);
    if (c.cpgText) EXPECT_EQ(c.cpgText, testutil::ReadFile(dir / "shp.cpg"));
    else EXPECT_FALSE(testutil::Exists(dir / "shp.cpg"));
    Result r = RunTool(dir, {"dump", "--json", "shp.dbf"});
    ASSERT_EQ(0, r.status) << r.err;
    // The name comes back without the blanks that pad it to 24, and the numeric field is written
    // without quotes.
    EXPECT_EQ("{\"NAME\":\"" + c.utf8 + "\",\"QTY\":42}\n", r.out) << c.codePage;
  }
}

TEST(CodePages, TablesTheToolWritesSayWindows1252AndPackKeepsTheByte) {
  TempDir dir;
  testutil::WriteFile(dir / "in.csv", "NAME\r\nCaf\xC3\xA9\r\n");
  ASSERT_EQ(0, RunTool(dir, {"import", "in.csv", "NEW.DBF", "--field", "NAME:C:10"}).status);
  const std::string made = testutil::ReadFile(dir / "NEW.DBF");
  // Byte 29 may be looked at only once the file is known to be longer than the fixed 32-byte start
  // of an xBase header.
  ASSERT_GT(made.size(), 32u);
  EXPECT_EQ(0x03, static_cast<unsigned char>(made[29]));
  // The blank is padding from the field of width 10. In UTF-8 the f would be followed by 0xC3, so
  // this search cannot succeed on text that was stored unconverted.
  EXPECT_NE(std::string::npos, made.find("Caf\xE9 "));  // stored as Windows-1252
  // shapelib sees the same code page.
  DBFHandle h = DBFOpen((dir / "NEW.DBF").c_str(), "rb");
  ASSERT_NE(nullptr, h);
  // shapelib reports byte 29 in the same LDID form, so this is the 0x03 checked above as another
  // reader sees it.
  EXPECT_STREQ("LDID/3", DBFGetCodePage(h));
  EXPECT_STREQ("Caf\xE9", DBFReadStringAttribute(h, 0, 0));
  DBFClose(h);

  // A Windows-1251 table keeps its byte 29 through a pack.
  std::vector<dbf::Record> records = {{{"\xCF\xF0\xE8\xE2\xE5\xF2"}}, {{"gone"}, true}, {{"\xEC\xE8\xF0"}}};
  // The middle record is marked deleted, so pack has something to drop, and the dump at the end
  // lists two names instead of three.
  std::string bytes = dbf::Table({{"NAME", 'C', 12}}, records);
  bytes[29] = static_cast<char>(0xC9);
  testutil::WriteFile(dir / "RU.DBF", bytes);
  Result p = RunTool(dir, {"pack", "RU.DBF"});
  ASSERT_EQ(0, p.status) << p.err;
  const std::string packed = testutil::ReadFile(dir / "RU.DBF");
  ASSERT_GT(packed.size(), 32u);
  EXPECT_EQ(0xC9, static_cast<unsigned char>(packed[29]));
  EXPECT_EQ("NAME\r\n\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n\xD0\xBC\xD0\xB8\xD1\x80\r\n",
            RunTool(dir, {"dump", "--csv", "RU.DBF"}).out);
}

// ---- import ---------------------------------------------------------------

struct RefusedCase {
  std::string csv;
  // One --field option for each entry; with none, import has to infer the fields, and the check
  // for a repeated column name must work there too.
  std::vector<std::string> fields;
  std::string message;  // the part after "in.csv: "
};

TEST(Import, RefusesWhatTheTableCannotHoldAndLeavesNothing) {
  const std::string longValue(5000000, 'x');
  // Rows are counted with the header as row 1, so the first data row is row 2. Many cases put a
  // value that just fits before the one that does not: in N:6:2, 999.99 takes all 6 characters,
  // while 1000.5 needs 7 once written as 1000.50; in N:6, -99999 fits and -100000 does not. The
  // NUL case passes its length of 13 explicitly, because a string built from the literal alone
  // would end at the NUL.
  const std::vector<RefusedCase> cases = {
      {"NAME\r\nok\r\n\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9F\x98\x80\r\n", {"NAME:C:20"},
       "row 3, column NAME: \"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9F\x98\x80\" has characters that "
       "the table's code page (Windows-1252) lacks"},
      {"D\r\n20240229\r\n20240230\r\n", {"D:D:8"}, "row 3, column D: \"20240230\" is no day of the calendar"},
      {"D\r\n2023-02-29\r\n", {"D:D:8"}, "row 2, column D: \"2023-02-29\" is no day of the calendar"},
      {"D\r\n31.01.2024\r\n", {"D:D:8"}, "row 2, column D: \"31.01.2024\" is not a date YYYYMMDD or YYYY-MM-DD"},
      {"N\r\n999.99\r\n1000.5\r\n", {"N:N:6:2"}, "row 3, column N: \"1000.5\" is too wide for the field (6 characters with 2 decimals)"},
      {"N\r\n-99999\r\n-100000\r\n", {"N:N:6"}, "row 3, column N: \"-100000\" is too wide for the field (6 characters)"},
      {"N\r\n1.234\r\n", {"N:N:8:2"}, "row 2, column N: \"1.234\" has more than 2 decimals"},
      {"N\r\n1e5\r\n", {"N:N:8"}, "row 2, column N: \"1e5\" is not a number"},
      {"L\r\nT\r\nmaybe\r\n", {"L:L:1"}, "row 3, column L: \"maybe\" is not a logical value"},
      {"L\r\nTrueish\r\n", {"L:L:1"}, "row 2, column L: \"Trueish\" is not a logical value"},
      {std::string("NAME\r\nab\0cd\r\n", 13), {"NAME:C:20"},
       "row 2, column NAME: \"ab\\x00cd\" holds a NUL byte, which no field can store"},
      {"NAME\r\n\"two\nlines\"\r\n", {"NAME:C:5"}, "row 2, column NAME: \"two\\x0Alines\" is 9 characters long"},
      {"NAME\r\nok\r\nbad \xC3\x28\r\n", {"NAME:C:20"}, "row 3, column 1: the text is not valid UTF-8 (byte 5 of the value)"},
      {"NAME,N,name\r\na,1,b\r\n", {"NAME:C:20", "N:N:4"}, "the header names the column \"name\" twice (columns 1 and 3)"},
      {"NAME,name\r\na,b\r\n", {}, "the header names the column \"name\" twice (columns 1 and 2)"},
      {"NAME\r\n" + longValue + "\r\n", {"NAME:C:20"},
       "row 2, column NAME: \"" + std::string(60, 'x') + "\"... is 5000000 characters long, the field only 20"},
  };
  for (const RefusedCase& c : cases) {
    TempDir dir;
    testutil::WriteFile(dir / "in.csv", c.csv);
    std::vector<std::string> args = {"import", "in.csv", "NEW.DBF"};
    for (const std::string& f : c.fields) args.insert(args.end(), {"--field", f});
    Result r = RunTool(dir, args);
    EXPECT_EQ(1, r.status) << c.message;
    // Position 0 means the message has to open with this text, not merely contain it. What follows
    // is left free, and only the start of a failing message is printed.
    EXPECT_EQ(0u, r.err.find("ledgerly: in.csv: " + c.message)) << r.err.substr(0, 400);
    EXPECT_LT(r.err.size(), 400u) << "a value is quoted with at most 60 characters";
    // Some cases fail only after a good row, so this also shows that no half-filled table stays
    // behind.
    EXPECT_EQ(std::set<std::string>{"in.csv"}, Listing(dir)) << c.message;
  }
}

struct StoredCase {
  // The field is always named N, whatever its type, because the header of every input is the
  // single column N.
  std::string field, value, stored;  // stored: as dump --csv gives it back
};

TEST(Import, StoresEachValueInTheFormOfItsField) {
  // Zeros beyond the field's decimals may be dropped, so 1.0 fits N:5 as 1 and 1.500 fits two
  // decimals as 1.50, whereas 1.234 is refused in the test above. Blanks around a number go, but
  // leading blanks in a text field stay. Logical words are kept as their capital first letter: yes
  // becomes Y and False becomes F. An empty value comes back empty for numbers, dates and
  // logicals.
  const std::vector<StoredCase> cases = {
      {"N:N:5", "1.0", "1"},           {"N:N:5", " 42 ", "42"},           {"N:N:5", "-0", "0"},
      {"N:N:6:2", "+.5", "0.50"},      {"N:N:6:2", "-12.3", "-12.30"},    {"N:N:6:2", "1.500", "1.50"},
      {"N:N:6:2", "", ""},             {"N:D:8", "2024-02-29", "20240229"}, {"N:D:8", "20000229", "20000229"},
      {"N:D:8", "", ""},               {"N:L:1", "yes", "Y"},             {"N:L:1", "False", "F"},
      {"N:L:1", "t", "T"},             {"N:L:1", "?", "?"},               {"N:L:1", "", ""},
      {"N:C:6", "  x", "  x"},         {"N:C:6", "Caf\xC3\xA9", "Caf\xC3\xA9"},
  };
  for (const StoredCase& c : cases) {
    TempDir dir;
    // A byte order mark before the header is no part of the first name.
    testutil::WriteFile(dir / "in.csv", "\xEF\xBB\xBFN\r\n\"" + c.value + "\"\r\n");
    // If the byte order mark were taken as part of the header, the column would not be called N
    // and the --field option would name a column the file does not have.
    Result r = RunTool(dir, {"import", "in.csv", "NEW.DBF", "--field", c.field});
    ASSERT_EQ(0, r.status) << c.field << " " << c.value << ": " << r.err;
    Rows rows = Csv(RunTool(dir, {"dump", "--csv", "NEW.DBF"}).out);
    // Header and one record; it must hold before rows[1] is read.
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(c.stored, rows[1][0]) << c.field << " " << c.value;
  }
}

TEST(Import, ReplaceUnmappableStoresQuestionMarksAndCounts) {
  TempDir dir;
  testutil::WriteFile(dir / "in.csv",
                      "NAME,N\r\n\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9F\x98\x80,1\r\n"
                      "Caf\xC3\xA9 \xE2\x82\xAC,2\r\n");
  Result r = RunTool(dir, {"import", "in.csv", "NEW.DBF", "--field", "NAME:C:12", "--field", "N:N:3",
                           "--replace-unmappable"});
  ASSERT_EQ(0, r.status) << r.err;
  // The count is of characters, not bytes: six Cyrillic letters and one emoji make 7, though they
  // take 16 bytes in UTF-8. The euro sign is in Windows-1252, so the second row adds nothing.
  EXPECT_EQ("NEW.DBF: 2 records imported, 7 characters the code page lacks stored as ?\n", r.out);
  EXPECT_EQ("NAME,N\r\n?????? ?,1\r\nCaf\xC3\xA9 \xE2\x82\xAC,2\r\n", RunTool(dir, {"dump", "--csv", "NEW.DBF"}).out);
}

TEST(Import, InfersTheFieldsAndSaysWhichItChose) {
  TempDir dir;
  testutil::WriteFile(dir / "in.csv",
                      "Name,Amount,Trade date,Zip,Count,Note,Name\xC3\xA9\r\n"
                      "Caf\xC3\xA9 Cr\xC3\xA8me,12.5,2024-01-31,01234,7,,x\r\n"
                      "Bo,-1003.25,2024-02-29,99999,-12,\"a, b\",y\r\n"
                      "Al,0,2023-12-01,10115,300,,z\r\n");
  Result r = RunTool(dir, {"import", "in.csv", "NEW.DBF"});
  ASSERT_EQ(0, r.status) << r.err;
  // Widths come from the longest value in characters: "Café Crème" is 10, though 12 bytes in
  // UTF-8, and -1003.25 is 8 with 2 decimals. ZIP becomes text because a number would lose the
  // leading zero of 01234. The last header's é cannot be used in a field name, which leaves NAME a
  // second time, hence NAME_2.
  EXPECT_EQ("fields: --field NAME:C:10 --field AMOUNT:N:8:2 --field TRADE_DATE:D:8 --field ZIP:C:5"
            " --field COUNT:N:3 --field NOTE:C:4 --field NAME_2:C:1\n"
            "NEW.DBF: 3 records imported\n",
            r.out);
  EXPECT_EQ("NAME,AMOUNT,TRADE_DATE,ZIP,COUNT,NOTE,NAME_2\r\n"
            "Caf\xC3\xA9 Cr\xC3\xA8me,12.50,20240131,01234,7,,x\r\n"
            "Bo,-1003.25,20240229,99999,-12,\"a, b\",y\r\n"
            "Al,0.00,20231201,10115,300,,z\r\n",
            RunTool(dir, {"dump", "--csv", "NEW.DBF"}).out);
  // What dump --csv writes, import reads back, and infers the same fields from.
  testutil::WriteFile(dir / "back.csv", RunTool(dir, {"dump", "--csv", "NEW.DBF"}).out);
  Result back = RunTool(dir, {"import", "back.csv", "BACK.DBF"});
  ASSERT_EQ(0, back.status) << back.err;
  // Only the first line is compared, since the second names the table, which differs between the
  // two imports.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), back.out.substr(0, back.out.find('\n')));
  // Names made unique within ten characters.
  testutil::WriteFile(dir / "names.csv", "Amount,amount,AMOUNT,1st,Very long name\r\n1,2,3,4,5\r\n");
  Result names = RunTool(dir, {"import", "names.csv", "NAMES.DBF"});
  // Amount, amount and AMOUNT count as one name because case is ignored; the columns are refused,
  // not renamed.
  ASSERT_EQ(1, names.status);  // the header names a column twice
  testutil::WriteFile(dir / "names.csv", "Amount,Amount!,Amount?,1st,Very long name,Very long name 2\r\n1,2,3,4,5,6\r\n");
  names = RunTool(dir, {"import", "names.csv", "NAMES.DBF"});
  ASSERT_EQ(0, names.status) << names.err;
  // Names that differ in the header but become equal as field names get a number. AMOUNT has room
  // for _2 and _3, but VERY_LONG_ already fills ten characters, so it is cut to VERY_LON before _2
  // is added. A name that starts with a digit gets an F in front.
  EXPECT_EQ(0u, names.out.find("fields: --field AMOUNT:N:1 --field AMOUNT_2:N:1 --field AMOUNT_3:N:1 --field F1ST:N:1"
                               " --field VERY_LONG_:N:1 --field VERY_LON_2:N:1\n"))
      << names.out;
  // Eight digits outside those years, or no calendar day, stay numbers.
  testutil::WriteFile(dir / "codes.csv", "A,B,C\r\n20240131,12345678,20240131\r\n19991231,20240230,30001231\r\n");
  Result codes = RunTool(dir, {"import", "codes.csv", "CODES.DBF"});
  ASSERT_EQ(0, codes.status) << codes.err;
  // The choice is made for the whole column: C holds the good date 20240131, but 30001231 below it
  // turns the column into numbers. In B neither value is a date, the second because February has
  // no 30th day.
  EXPECT_EQ(0u, codes.out.find("fields: --field A:D:8 --field B:N:8 --field C:N:8\n")) << codes.out;
  // The records must survive the round trip as well, not only the field definitions compared
  // earlier.
  EXPECT_EQ(RunTool(dir, {"dump", "--csv", "NEW.DBF"}).out, RunTool(dir, {"dump", "--csv", "BACK.DBF"}).out);
}

TEST(Import, FileNamesArePrintedAsTheirBytes) {
  TempDir dir;
  Result r = RunTool(dir, {"import", "\xC3\xBCn\xC3\xAF.csv", "NEW.DBF"});
  EXPECT_EQ(1, r.status);
  // The whole message is compared, so a name that was escaped or converted to another code page on
  // its way out would fail.
  EXPECT_EQ("ledgerly: \xC3\xBCn\xC3\xAF.csv: no such file\n", r.err);
  testutil::WriteFile(dir / "in.csv", "NAME\r\na\r\n");
  ASSERT_EQ(0, RunTool(dir, {"import", "in.csv", "\xC3\xBCn\xC3\xAF.DBF"}).status);
  Result info = RunTool(dir, {"info", "\xC3\xBCn\xC3\xAF.DBF"});
  EXPECT_NE(std::string::npos, info.out.find("table:     \xC3\xBCn\xC3\xAF.DBF\n")) << info.out;
}

// ---- JSON, fields, limit, schema ---------------------------------------------------

// A table of every field type, with blank values, in the xBase driver.
struct TypesTable {
  TempDir dir;
  TypesTable() {
    // The table starts without records and is then filled through the driver by AddRecords. The
    // true after NAME marks it as indexed, which the schema and export tests rely on.
    dbf::Write(dir / "T.DBF",
               {{"NAME", 'C', 16, 0, true}, {"QTY", 'N', 5}, {"PRICE", 'N', 8, 2}, {"DAY", 'D', 8}, {"OK", 'L', 1},
                {"NOTES", 'M', 10}},
               {});
    // EXPECT is used because a constructor cannot hold a gtest ASSERT, which returns from the
    // function. The second record sets only NAME, and its other fields supply the blank values.
    // Text is given in Windows-1252 bytes, so é is the single byte 0xE9.
    EXPECT_TRUE(tooltest::AddRecords(
        "MXB.DLL", dir / "T.DBF",
        {{{"NAME", "Caf\xE9 \"A\""}, {"QTY", "7"}, {"PRICE", "-0.50"}, {"DAY", "20240131"}, {"OK", "T"},
          {"NOTES", "two\r\nlines\ttab"}},
         {{"NAME", "Blank"}},
         {{"NAME", "Zed\\"}, {"QTY", "-12"}, {"PRICE", "1234.00"}, {"DAY", "19991231"}, {"OK", "N"}, {"NOTES", "x"}}}));
  }
};

TEST(Json, DumpAndQueryWriteOneObjectARecord) {
  TypesTable t;
  Result r = RunTool(t.dir, {"dump", "--json", "T.DBF"});
  ASSERT_EQ(0, r.status) << r.err;
  // The first memo holds a line break, so a count of exactly 3 also shows that it was escaped and
  // not written raw.
  EXPECT_EQ(3, std::count(r.out.begin(), r.out.end(), '\n'));
  // Keys are in alphabetical order and numbers in Python's form because ParsedJson rewrites each
  // line. A blank number, date or logical becomes null, while a blank memo becomes an empty
  // string.
  const std::vector<std::string> all = {
      "{\"DAY\":\"2024-01-31\",\"NAME\":\"Caf\xC3\xA9 \\\"A\\\"\",\"NOTES\":\"two\\r\\nlines\\ttab\",\"OK\":true,"
      "\"PRICE\":-0.5,\"QTY\":7}",
      "{\"DAY\":null,\"NAME\":\"Blank\",\"NOTES\":\"\",\"OK\":null,\"PRICE\":null,\"QTY\":null}",
      "{\"DAY\":\"1999-12-31\",\"NAME\":\"Zed\\\\\",\"NOTES\":\"x\",\"OK\":false,\"PRICE\":1234.0,\"QTY\":-12}",
  };
  EXPECT_EQ(all, ParsedJson(t.dir, r.out));
  // Keys in the table's field order, numbers as written in the table.
  EXPECT_EQ(0u, r.out.find("{\"NAME\":\"Caf\xC3\xA9 \\\"A\\\"\",\"QTY\":7,\"PRICE\":-0.50,\"DAY\":\"2024-01-31\""))
      << r.out;

  Result some = RunTool(t.dir, {"dump", "--json", "T.DBF", "--fields", "qty,name", "--limit", "2"});
  ASSERT_EQ(0, some.status) << some.err;
  // The keys follow the order given to --fields, not the table's, and the lower-case names are
  // found and printed as the table spells them.
  EXPECT_EQ("{\"QTY\":7,\"NAME\":\"Caf\xC3\xA9 \\\"A\\\"\"}\n{\"QTY\":null,\"NAME\":\"Blank\"}\n", some.out);
  Result csv = RunTool(t.dir, {"dump", "--csv", "T.DBF", "--fields", "PRICE,DAY,OK", "--limit", "5"});
  // A limit above the number of records simply gives all three; the blank record shows as two bare
  // commas.
  EXPECT_EQ("PRICE,DAY,OK\r\n-0.50,20240131,T\r\n,,\r\n1234.00,19991231,N\r\n", csv.out);
  EXPECT_EQ("", RunTool(t.dir, {"dump", "--json", "T.DBF", "--limit", "0"}).out);
  Result text = RunTool(t.dir, {"dump", "T.DBF", "--fields", "NAME", "--limit", "1"});
  EXPECT_EQ("record 1\n  NAME: Caf\xC3\xA9 \"A\"\n", text.out);

  Result q = RunTool(t.dir, {"query", "--json", "T.DBF", "QTY", "NE", "7", "--fields", "NAME,DAY", "--order", "NAME"});
  ASSERT_EQ(0, q.status) << q.err;
  // A blank QTY counts as not equal to 7, so the record Blank is among the matches.
  EXPECT_EQ((std::vector<std::string>{"{\"DAY\":null,\"NAME\":\"Blank\"}", "{\"DAY\":\"1999-12-31\",\"NAME\":\"Zed\\\\\"}"}),
            ParsedJson(t.dir, q.out));
  Result q1 = RunTool(t.dir, {"query", "--csv", "T.DBF", "NAME", "GE", "B", "--order", "NAME", "--limit", "1", "--fields", "NAME"});
  // The limit applies after the ordering: the é record comes first in the table and also satisfies
  // GE B, yet Blank is the one returned.
  EXPECT_EQ("NAME\r\nBlank\r\n", q1.out);
}

TEST(Schema, SqlAndJson) {
  TypesTable t;
  Result sql = RunTool(t.dir, {"schema", "T.DBF"});
  ASSERT_EQ(0, sql.status) << sql.err;
  // A number without decimals becomes INTEGER and one with decimals REAL. The table takes its name
  // from the file, and the index name joins table and field.
  EXPECT_EQ("CREATE TABLE \"T\" (\n"
            "  \"NAME\" VARCHAR(16),\n"
            "  \"QTY\" INTEGER,\n"
            "  \"PRICE\" REAL,\n"
            "  \"DAY\" DATE,\n"
            "  \"OK\" BOOLEAN,\n"
            "  \"NOTES\" TEXT\n"
            ");\n"
            "CREATE INDEX \"T_NAME\" ON \"T\" (\"NAME\");\n",
            sql.out);
  Result json = RunTool(t.dir, {"schema", "--json", "T.DBF", "--table", "Funds \"2024\""});
  ASSERT_EQ(0, json.status) << json.err;
  // --table changes only the "table" entry, while "file" still names the source. The quotes in the
  // name check that it is escaped for JSON.
  EXPECT_EQ((std::vector<std::string>{
                "{\"code_page\":\"Windows-1252\",\"driver\":\"xBase\",\"fields\":["
                "{\"decimals\":0,\"indexed\":true,\"name\":\"NAME\",\"sql\":\"VARCHAR(16)\",\"type\":\"C\",\"width\":16},"
                "{\"decimals\":0,\"indexed\":false,\"name\":\"QTY\",\"sql\":\"INTEGER\",\"type\":\"N\",\"width\":5},"
                "{\"decimals\":2,\"indexed\":false,\"name\":\"PRICE\",\"sql\":\"REAL\",\"type\":\"N\",\"width\":8},"
                "{\"decimals\":0,\"indexed\":false,\"name\":\"DAY\",\"sql\":\"DATE\",\"type\":\"D\",\"width\":8},"
                "{\"decimals\":0,\"indexed\":false,\"name\":\"OK\",\"sql\":\"BOOLEAN\",\"type\":\"L\",\"width\":1},"
                "{\"decimals\":0,\"indexed\":false,\"name\":\"NOTES\",\"sql\":\"TEXT\",\"type\":\"M\",\"width\":10}],"
                "\"file\":\"T.DBF\",\"table\":\"Funds \\\"2024\\\"\"}"}),
            ParsedJson(t.dir, json.out));
}

// ---- SQLite export ---------------------------------------------------------------

TEST(Export, SqliteHoldsTheLiveRecordsAsDumpPrintsThem) {
  if (!Have("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed";
  TypesTable t;
  {
    testutil::ScriptedSession s({});
    // The table lives in an inner block so that it is closed before the tool opens the same files
    // in another process.
    TSTDFILE table("MXB.DLL", (t.dir / "T.DBF").c_str(), 1, -1);
    unsigned long n = 0;
    // The search leaves the table on the record it found, and DeleteRecord then acts on that one.
    ASSERT_EQ(ONE_MATCH, table.DoFind("NAME", "Blank", &n));
    ASSERT_TRUE(table.DeleteRecord());
  }
  // JSON marks the deleted records when asked for them.
  EXPECT_EQ((std::vector<std::string>{"{\"NAME\":\"Caf\xC3\xA9 \\\"A\\\"\",\"_deleted\":false}",
                                      "{\"NAME\":\"Blank\",\"_deleted\":true}", "{\"NAME\":\"Zed\\\\\",\"_deleted\":false}"}),
            ParsedJson(t.dir, RunTool(t.dir, {"dump", "--json", "--deleted", "--fields", "NAME", "T.DBF"}).out));

  Result r = RunTool(t.dir, {"export", "T.DBF", "out.sqlite"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("T.DBF: 2 records exported to out.sqlite (table T)\n", r.out);

  // Ordering by rowid gives the order in which the rows were inserted, so row i can be compared
  // with record i of the dump.
  Result rows = Shell(t.dir, "sqlite3 -csv -header out.sqlite 'SELECT * FROM \"T\" ORDER BY rowid'");
  ASSERT_EQ(0, rows.status) << rows.err;
  Rows theirs = Csv(rows.out);
  Rows ours = Csv(RunTool(t.dir, {"dump", "--csv", "T.DBF"}).out);
  // The header and two records. Both size checks are ASSERTs because the loop below indexes the
  // two lists in step.
  ASSERT_EQ(3u, theirs.size()) << rows.out;  // the deleted record left out
  ASSERT_EQ(ours.size(), theirs.size());
  EXPECT_EQ(ours[0], theirs[0]);
  for (std::size_t i = 1; i < ours.size(); ++i) {
    EXPECT_EQ(ours[i][0], theirs[i][0]);                                   // text
    // Numbers are compared by value because their text differs: the dump writes -0.50 where SQLite
    // prints -0.5. std::stod throws on empty text, so this works only because the record with
    // blank numbers has been deleted.
    EXPECT_EQ(std::stod(ours[i][1]), std::stod(theirs[i][1]));             // numbers
    EXPECT_EQ(std::stod(ours[i][2]), std::stod(theirs[i][2]));
    // Takes the hyphens out of the exported date: 2024-01-31 becomes 20240131, the form used by
    // dump --csv.
    EXPECT_EQ(ours[i][3], theirs[i][3].substr(0, 4) + theirs[i][3].substr(5, 2) + theirs[i][3].substr(8, 2));  // ISO
    EXPECT_EQ(ours[i][4] == "T" ? "1" : "0", theirs[i][4]);               // logical
    EXPECT_EQ(ours[i][5], theirs[i][5]);                                   // memos
  }
  Result types = Shell(t.dir, "sqlite3 out.sqlite \"SELECT typeof(NAME), typeof(QTY), typeof(PRICE), typeof(DAY), "
                              "typeof(OK), typeof(NOTES) FROM T ORDER BY rowid LIMIT 1; "
                              "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index'; PRAGMA integrity_check\"");
  // SQLite has no storage class of its own for dates or logicals, so DAY is held as text and OK as
  // an integer. The three statements print in order: the types, the index with its table, then the
  // integrity result.
  EXPECT_EQ("text|integer|real|text|integer|text\nT_NAME|T\nok\n", types.out);

  // Another table in the same database, and none twice.
  const std::string before = testutil::ReadFile(t.dir / "out.sqlite");
  Result again = RunTool(t.dir, {"export", "T.DBF", "out.sqlite"});
  EXPECT_EQ(1, again.status);
  EXPECT_NE(std::string::npos, again.err.find("out.sqlite: the table \"T\" cannot be created: table \"T\" already exists; "
                                              "the database is as it was"))
      << again.err;
  // Comparing the whole file shows that the refused export changed nothing in it, not even parts
  // that a count of rows would miss.
  EXPECT_EQ(before, testutil::ReadFile(t.dir / "out.sqlite"));
  Result other = RunTool(t.dir, {"export", "T.DBF", "out.sqlite", "--table", "funds"});
  ASSERT_EQ(0, other.status) << other.err;
  // One count for each table: the second export added funds and left the two rows of T alone.
  EXPECT_EQ("2\n2\n", Shell(t.dir, "sqlite3 out.sqlite 'SELECT count(*) FROM T; SELECT count(*) FROM funds'").out);

  // A failed export to a new file leaves no file.
  Result bad = RunTool(t.dir, {"export", "T.DBF", "new.sqlite", "--table", "sqlite_x"});
  // SQLite reserves names that begin with sqlite_, so creating the table fails even though the
  // database file is new.
  EXPECT_EQ(1, bad.status);
  EXPECT_NE(std::string::npos, bad.err.find("nothing was left behind")) << bad.err;
  EXPECT_FALSE(testutil::Exists(t.dir / "new.sqlite"));
  // Nor does a file that is no database change.
  testutil::WriteFile(t.dir / "notes.txt", "not a database, just text that is long enough to be read as a header\n");
  Result foreign = RunTool(t.dir, {"export", "T.DBF", "notes.txt"});
  EXPECT_EQ(1, foreign.status);
  EXPECT_EQ("not a database, just text that is long enough to be read as a header\n",
            testutil::ReadFile(t.dir / "notes.txt"));
  // The full list also catches stray files, such as an SQLite journal left beside a database or a
  // leftover of the failed exports.
  EXPECT_EQ((std::set<std::string>{"T.1", "T.DBF", "T.DBT", "notes.txt", "out.sqlite"}), Listing(t.dir));
}

TEST(Export, TextLeavesInUtf8FromTheTablesCodePage) {
  if (!Have("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed";
  TempDir dir;
  // 0x65 marks the bytes as CP866. SQLite stores text as Unicode, so the export must convert the
  // name; copied as it stands, it would not be valid UTF-8.
  testutil::WriteFile(dir / "RU.DBF", TextTable(0x65, {"\x8F\xE0\xA8\xA2\xA5\xE2"}));
  ASSERT_EQ(0, RunTool(dir, {"export", "RU.DBF", "ru.sqlite"}).status);
  EXPECT_EQ("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n", Shell(dir, "sqlite3 ru.sqlite 'SELECT NAME FROM RU'").out);
}

}  // namespace
