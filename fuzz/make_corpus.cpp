// make_corpus: writes the seed corpora of the fuzz targets, one folder per
// target under the directory given, from the fixtures the tests use: the
// tables of the xBase and data-engine tests, memo files, native tables and
// index files made by the drivers themselves, the auxiliary file of the query
// tests, and the pictures, values and regional settings of the format tests.
// Usage: make_corpus DIR
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/dbfmaker.h"
#include "fuzzutil.h"
#include "platform/fileio.h"
#include "storage/btree.h"
#include "storage/lyc3.h"
#include "storage/mxb.h"
#include "testutil.h"

namespace {

// Packs hand-written and driver-made data into byte strings built from length-prefixed parts,
// zero-ended texts and operation bytes. main sets the output folder and a session in which message
// boxes answer themselves, then runs Tables and Texts. Tables lets the storage drivers create real
// files in a temporary directory and reads them back, while Texts works from literals alone. Both
// hand finished bytes to Seed, which writes them out and counts them through the two globals here.
// The order of bytes in a seed is its format, so a change of layout has to match what the target
// reads.
std::string g_out;
int g_count = 0;

// The results of mkdir are ignored because the folders normally exist from the second call on.
// mkdir makes one level only, so the parent of the output directory must be there already.
void Seed(const char* target, const std::string& name, const std::string& bytes) {
  std::string dir = g_out + "/" + target;
  mkdir(g_out.c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  testutil::WriteFile(dir + "/" + name, bytes);
  ++g_count;
}

// Builds the chain in the order of the specs and numbers the fields from 1, so in the table below
// NAME gets 1 and DUE gets 4. The entries are allocated here and belong to the caller, who frees
// them with DestroyFieldList.
TFLE* List(const std::vector<std::tuple<const char*, std::uint32_t, unsigned, const char*>>& specs) {
  TFLE* head = nullptr;
  std::uint32_t n = 0;
  for (const auto& [name, type, width, picture] : specs) {
    auto* d = new TFIELDDEF;
    d->SetName(name);
    d->SetPicture(picture);
    d->dwNumber = ++n;
    d->dwType = type;
    d->wLength = static_cast<std::uint16_t>(width);
    auto* e = new TFLE;
    e->FieldDef = d;
    AppendFieldEntry(&head, e);
  }
  return head;
}

void Tables(const testutil::TempDir& tmp) {
  const std::vector<dbf::Field> people = {
      {"LAST", 'C', 10, 0, true}, {"FIRST", 'C', 8, 0, false}, {"AGE", 'N', 3, 0, true}, {"CODE", 'C', 4, 0, false}};
  // The values order differently by rule: ages 9, 10 and 42 sort as 10, 42, 9 when taken as text,
  // and "adams" follows "Smith" when bytes are compared.
  Seed("fuzz_dbf", "people.dbf",
       dbf::Table(people, {{{"Smith", "John", "42", "9"}}, {{"adams", "Ann", "9", "10"}}, {{"Old", "Gone", "10", "ABC"}, true}}));
  // One row has a leap day and a memo number; the other has a negative amount and a blank memo
  // field.
  Seed("fuzz_dbf", "kinds.dbf",
       dbf::Table({{"NAME", 'C', 12}, {"AMOUNT", 'N', 10, 2}, {"PAID", 'L', 1}, {"DUE", 'D', 8}, {"NOTES", 'M', 10}},
                  {{{"Loan", "1234.50", "T", "20240229", "1"}}, {{"Fee", "-7.25", "F", "19991231", ""}}}));
  Seed("fuzz_dbf", "empty.dbf", dbf::Table({{"ONLY", 'C', 1}}, {}));

  // A memo file as the driver writes it: three memos, one of several blocks, and one released.
  std::string dbt = tmp / "M.DBT";
  OFSTRUCT ofs;
  HFILE h = OpenFile(dbt.c_str(), &ofs, OF_CREATE | OF_READWRITE);
  // OpenFile fills ofs, so the driver object can only be made after the file is open.
  MXB mxb(nullptr, ofs);
  char name[] = "M.DBT";
  mxb.MemoFileWriteHeader(h, name);
  // Ten-digit memo pointers as a table record would hold them, one per memo, passed to WriteMemo
  // as writable buffers.
  char p1[11] = "0000000000", p2[11] = "0000000000", p3[11] = "0000000000";
  std::string longText(1500, 'L');
  mxb.WriteMemo(h, const_cast<char*>("A short note"), p1);
  mxb.WriteMemo(h, longText.data(), p2);
  mxb.WriteMemo(h, const_cast<char*>("third"), p3);
  char empty[1] = {0};
  // Empty text written through p2, the pointer of the long memo, is the release; the short memos
  // on either side stay.
  mxb.WriteMemo(h, empty, p2);
  // Closed before the file is read back as a whole.
  _lclose(h);
  std::string memo = testutil::ReadFile(dbt);
  // The same file and operations go out three times, differing only in the first byte.
  for (std::uint8_t v : {0, 1, 2}) {
    std::string s(1, static_cast<char>(v));
    fuzz::PutPart(s, memo);
    // read block 1, write 600 bytes over block 1, read block 4, release block 1, header.
    s += std::string("\x00\x01\x00\x00\x00\xFF\x7F", 7);
    // Numbers are stored low byte first: 58 02 is 0x0258, or 600. The explicit length keeps the
    // zero bytes, and the text is a separate literal because its letters a to f would otherwise be
    // read as part of the last hex escape.
    s += std::string("\x01\x01\x00\x00\x00\x58\x02", 7) + "abcdefgh";
    s += std::string("\x00\x04\x00\x00\x00\xFF\x7F", 7);
    s += std::string("\x04\x01\x00\x00\x00", 5);
    s += std::string("\x02", 1);
    s += std::string("\x03", 1) + "         1";
    Seed("fuzz_dbt", "memo" + std::to_string(v), s);
  }

  // A native table: header file and data file with records, a memo chain and a deleted record.
  std::string dat = tmp / "N.DAT";
  h = OpenFile(dat.c_str(), &ofs, OF_CREATE | OF_READWRITE);
  LYC3 drv;
  TFLE* list = List({{"NAME", FT_CHAR, 10, "10X"}, {"AMOUNT", FT_NUMERIC, 8, "5#.2#"}, {"NOTES", FT_MEMO, 4, "4#"},
                     {"DUE", FT_DATE, 10, "##/##/####"}});
  std::vector<char> path(dat.begin(), dat.end());
  path.push_back(0);
  unsigned long rs = 0, nr = 0;
  drv.WriteHeader(h, path.data(), &list, &rs, &nr);
  // The hand-made list is freed before the same pointer goes to ReadHeader; the list held after
  // that is freed by the second call below.
  DestroyFieldList(&list);
  drv.ReadHeader(h, path.data(), &list, &rs, &nr);
  // Sized from the driver's RecordSize, so this has to come after the header calls.
  std::vector<char> rec(drv.RecordSize, 0);
  char ptr[8] = "0";
  std::string note(120, 'n');
  drv.WriteMemo(h, note.data(), ptr);
  // Texts take their width plus a zero byte: NAME starts at 4 and needs 11 bytes, AMOUNT starts at
  // 15 and needs 9, and the memo pointer follows at 24. For i = 2 the record holds "Name2" and
  // "20.50". The date stays zero, and the three records share one memo pointer. A change to the
  // field list above moves these offsets.
  for (int i = 0; i < 3; ++i) {
    std::memset(rec.data(), 0, rec.size());
    std::snprintf(rec.data() + 4, 11, "Name%d", i);
    std::snprintf(rec.data() + 15, 9, "%d.50", i * 10);
    std::memcpy(rec.data() + 24, ptr, 4);
    unsigned long num = 0;
    drv.AddNewRecord(h, &num, rec.data());
  }
  unsigned long two = 2, held = 3;
  int del = 0;
  // Deletes the middle one of the three records, so live records remain on both sides of it.
  drv.DeleteRecord(h, &two, rec.data(), &held, &del);
  DestroyFieldList(&list);
  _lclose(h);
  std::string native;
  // The header file goes first and the data file second, each with its length in front, so that
  // the two can be told apart again.
  fuzz::PutPart(native, testutil::ReadFile(tmp / "N.M3C"));
  fuzz::PutPart(native, testutil::ReadFile(dat));
  // read record 1 (and its memo), read chain 4, write 300 bytes over slot 4, add, delete 3, remove chain.
  native += std::string("\x01\x00\x04\x08", 4);
  native += std::string("\x04\x02\x2C\x01", 4) + "memotext";
  native += std::string("\x00\x04", 2) + std::string(8, 'r');
  native += std::string("\x03\x06\x04\x03", 4);
  Seed("fuzz_native", "table", native);

  // Index files of both kinds with enough keys for several levels.
  for (int kind = 0; kind < 2; ++kind) {
    std::string idx = tmp / ("T" + std::to_string(kind) + ".IDX");
    unsigned keySize = kind ? 8 : 10;
    {
      // The inner block destroys the tree before the file is read below. As 37 and 500 share no
      // factor, the 120 keys are distinct and arrive out of order: 0, 37, 74, 111 and so on,
      // wrapping at i = 14 to 18. Key number i is stored with the value i + 1.
      BPlusTree t(idx.c_str(), keySize, kind ? NUMERIC_INDEX : CHAR_INDEX, 1, 1, 0);
      for (int i = 0; i < 120; ++i) {
        char key[16];
        if (kind) std::snprintf(key, sizeof key, "%d", (i * 37) % 500);
        else std::snprintf(key, sizeof key, "K%03d", (i * 37) % 500);
        t.Add(key, static_cast<unsigned long>(i + 1));
      }
    }
    std::string s;
    // The key size is stored less one, so 10 becomes 9 and 8 becomes 7.
    s += static_cast<char>(keySize - 1);
    s += static_cast<char>(kind ? 3 : 2);
    fuzz::PutPart(s, testutil::ReadFile(idx));
    // search, exact search, walks, add, remove.
    s += std::string(1, static_cast<char>((4 << 3) | 0)) + (kind ? "1110" : "K111") + "\x01";
    s += std::string(1, static_cast<char>((4 << 3) | 1)) + (kind ? "  37" : "K037") + "\x02";
    s += std::string("\x02\x00\x03\x00", 4);
    s += std::string(1, static_cast<char>((4 << 3) | 4)) + (kind ? "9999" : "ZZZZ") + "\x09";
    s += std::string(1, static_cast<char>((4 << 3) | 6)) + (kind ? "  74" : "K074") + "\x03";
    Seed("fuzz_btree", "index" + std::to_string(kind), s);
    // The same operations on a new, empty index (switch 8), where every key added must be found.
    s[1] = static_cast<char>(s[1] | 8);
    Seed("fuzz_btree", "new" + std::to_string(kind), s);
  }
}

void Texts() {
  // The segmented key is followed by a count and then pairs of name and number: 2, then LAST with
  // 5 and FIRST with 3.
  Seed("fuzz_aux", "filters",
       "LAST KfUpperCase\r\nAGE KfNumericRev\r\nNAMEKEY KfSegmentedKey\r\n2\r\nLAST\r\n5\r\nFIRST\r\n3\r\nend\r\nFIRST "
       "KfUpperCase\r\nBORN KfDateRev\r\n");
  // An overlong first line, an unknown filter name and a segmented key with a count of 0.
  Seed("fuzz_aux", "damaged", std::string(500, 'x') + "\r\nLAST KfNoSuchFilter\r\nLAST KfLowerCaseRev\r\nAGE KfSegmentedKey\r\n0\r\n");
  // The single segment of NAMEKEY names NAMEKEY itself.
  Seed("fuzz_aux", "segments", "NAMEKEY KfSegmentedKey\r\n1\r\nNAMEKEY\r\n6\r\n\r\nLAST KfAlphaRev\r\n");

  const std::string ini = "; settings\r\n[intl]\r\niDate=1\r\nsDate=.\r\n\r\n[Report]\r\nPrinter = \"PDF\" \r\nCopies=2\r\n";
  std::string p;
  fuzz::PutPart(p, ini);
  // Each operation is two bytes and then zero-ended texts; '\0' is added as a character because a
  // zero inside a plain literal would end it. An empty text is just its zero byte.
  p += std::string("\x00\x40", 2) + "Report" + '\0' + "Printer" + '\0';
  p += std::string("\x03\x10", 2) + "report" + '\0' + "copies" + '\0';
  p += std::string("\x01\x20", 2) + "intl" + '\0' + '\0';
  p += std::string("\x02\x05", 2) + '\0' + '\0';
  p += std::string("\x04\x10", 2) + "New" + '\0' + "Key" + '\0' + "Value" + '\0';
  p += std::string("\x05\x10", 2) + "intl" + '\0' + "sDate" + '\0';
  p += std::string("\x06\x10", 2) + "Report" + '\0' + '\0';
  Seed("fuzz_profile", "settings", p);

  // The last picture has a number in front of # that does not fit in 32 bits.
  struct PicCase {
    const char* picture;
    const char* value;
  } pics[] = {{"(3#)3#-4#", "5551234567"}, {"12#.2#", "123.45"}, {"##/##/####", "12252024"}, {"20S", "o'neil-smith"},
              {"8B", "secret"},            {"$###,###.##", "1234.5"}, {"3A-2#", "ABC12"},     {"99999999999999999999#", "7"}};
  int i = 0;
  for (const PicCase& c : pics) {
    // For "8B" and "secret" this gives 3 + 7 + 4 = 14 bytes; the field seeds below put two more in
    // front, the first being the type from 0 to 4.
    std::string s = std::string(c.picture) + '\0' + c.value + '\0' + std::string("\x40\x00\x03\x00", 4);
    Seed("fuzz_picture", "pic" + std::to_string(i), s);
    for (int type = 0; type < 5; ++type) {
      std::string f = std::string(1, static_cast<char>(type)) + '\x01' + s;
      Seed("fuzz_fields", "field" + std::to_string(i) + "_" + std::to_string(type), f);
    }
    ++i;
  }
  Seed("fuzz_fields", "currency", std::string("\x01\x01", 2) + "$###,###.##" + '\0' + "($1,234.50)" + '\0' + "\x20\x00\x02\x00");
  Seed("fuzz_fields", "negative", std::string("\x01\x01", 2) + "#,###,###" + '\0' + "-1234" + '\0' + "\x0c\x00\x05\x00");

  // Among the values are a day that does not exist (29.02.2023), a date without a year and a time
  // without seconds.
  struct DateCase {
    const char* settings[6];
    const char* value;
  } dates[] = {{{"0", "/", "0", ":", "AM", "PM"}, "12/25/2024"},   {{"1", ".", "1", ".", "", ""}, "29.02.2023"},
               {{"2", "-", "0", ":", "vorm", "nachm"}, "2024-1-5"}, {{"0", "", "0", ":", "AM", "PM"}, "11:59:30 pm"},
               {{"1", "/", "1", ":", "", ""}, "23:05"},            {{"0", "/", "0", ":", "AM", "PM"}, "12/25"}};
  // i is 8 after the pictures; without the reset the names would start at date8.
  i = 0;
  for (const DateCase& c : dates) {
    std::string s;
    for (const char* v : c.settings) s += std::string(v) + '\0';
    // An empty seventh text stands between the six settings and the value.
    s += std::string("") + '\0' + c.value + '\0' + std::string("\x30\x00\x02\x00", 4);
    Seed("fuzz_datetime", "date" + std::to_string(i++), s);
  }

  // Quotes enclose a comma and a line break, a number has a leading zero, and dates come in two
  // forms.
  Seed("fuzz_import", "funds.csv",
       "Name,Amount,Trade date,Zip,Ok,Note\r\n\"Smith, Jones\",12.50,2024-01-31,01234,T,\"two\r\nlines\"\r\n"
       "Caf\xC3\xA9 \xE2\x82\xAC,-3,20240229,99999,no,\r\n");
  // The headings differ only in case. The first cell is valid UTF-8 with a four-byte character,
  // the second is not valid UTF-8, and the long number exceeds 64 bits.
  Seed("fuzz_import", "codepages.csv",
       "NAME,name\r\n\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9F\x98\x80,\xCF\xF0\xE8\r\n1e5,99999999999999999999999\r\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus DIR\n");
    return 2;
  }
  g_out = argv[1];
  // Must come before the drivers run, so that a message box raised by them cannot wait for a user.
  fuzz::QuietSession();
  testutil::TempDir tmp;
  Tables(tmp);
  Texts();
  // Counts calls of Seed; a full run makes 73.
  std::printf("%d seeds in %s\n", g_count, g_out.c_str());
  return 0;
}
