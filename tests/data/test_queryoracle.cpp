// The oracle test of queries: random queries on xBase and native tables, each
// run once through the indexes (with and without each key filter) and once on
// a copy of the table whose fields have no indexes, against a plain model of the
// comparison rules. Every run must give the model's records, in the order of
// the order-by field (equal values in record order). The walk of every index
// is checked against the model's order as well.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "data/stdfile.h"
#include "platform/ansi.h"
#include "platform/fileio.h"
#include "storage/lyc3.h"
#include "dbfmaker.h"
#include "testutil.h"

using testutil::ScriptedSession;
using testutil::TempDir;

namespace {

using Wide = __int128;
// A value of 12.34 is held as 123400. Four places are enough for AMT with its two decimals, for
// constants with up to three and for the added half (5000), so the model compares exact integers
// and never rounds.
constexpr int kScale = 4;  // model numbers are held in ten-thousandths

// A count of zero or less gives 1. NumberText divides by Pow10(kScale - decimals), so its decimals
// must not exceed kScale.
Wide Pow10(int n) {
  Wide w = 1;
  while (n-- > 0) w *= 10;
  return w;
}

// A number of the model and its text with a given number of decimals.
std::string NumberText(Wide scaled, int decimals) {
  // Digits past the wanted decimals are cut, not rounded. For -123456 with 2 decimals, whole is 12
  // and frac 3456, q becomes 34, and the text is "-12.34". The sign comes from the full value, so
  // a caller that asks for fewer decimals than the value has could get "-0"; the callers here cut
  // the value first.
  bool negative = scaled < 0;
  Wide m = negative ? -scaled : scaled;
  Wide whole = m / Pow10(kScale), frac = m % Pow10(kScale);
  std::string digits;
  // The loop body runs before the test so that a whole part of zero still gives the digit "0".
  do digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(whole % 10)));
  while ((whole /= 10) != 0);
  std::string text = (negative ? "-" : "") + digits;
  if (decimals > 0) {
    std::string f;
    Wide q = frac / Pow10(kScale - decimals);
    // The loop counts places instead of stopping when q reaches zero, which keeps leading zeros: a
    // frac of 500 with 2 decimals gives q = 5 and the text "05".
    for (int i = 0; i < decimals; ++i, q /= 10) f.insert(f.begin(), static_cast<char>('0' + static_cast<int>(q % 10)));
    text += "." + f;
  }
  return text;
}

// The kind picks the comparison rule, not the storage: the logical field and the native date are
// kText, the xBase date is kNumber.
enum Kind { kText, kNumber };

struct Column {
  const char* name;
  Kind kind;
  char dbfType;  // C N D L
  int width;
  int decimals;
};

// One value as the model holds it: the text the table gives back, and for
// numbers the exact value (blank is 0).
struct Cell {
  // A blank text, date or flag is held as " " and a blank number as "", because the test compares
  // this text directly with what the table returns.
  std::string text;
  Wide number = 0;
};

// The row at index r - 1 is record r. Deleted rows stay in the vector, as they keep their record
// numbers in the table.
struct Row {
  std::vector<Cell> cells;
  bool deleted = false;
};

// One condition of a query; a record must meet every item. The column counts from 0 here, while
// the engine's TQI gets column + 1.
struct Item {
  int column;
  TCOMP op;
  Cell constant;
};

// Takes a three-way result, below, equal to or above zero. CT and NC have no such result, so
// ModelMatches answers them before it comes here.
int Relation(int c, TCOMP op) {
  switch (op) {
    case EQ: return c == 0;
    case NE: return c != 0;
    case LT: return c < 0;
    case GT: return c > 0;
    case LE: return c <= 0;
    case GE: return c >= 0;
    default: return 0;
  }
}

// The comparison rules: text case-blind by the collation, containment exact;
// numbers (and xBase dates) by value.
bool ModelMatches(const Column& col, const Cell& data, const Item& it) {
  // Containment works on the text of numbers too, so "5" is contained in "15". An empty constant
  // is contained in every text: CT then matches all records and NC none.
  if (it.op == CT || it.op == NC) {
    bool in = std::strstr(data.text.c_str(), it.constant.text.c_str()) != nullptr;
    return it.op == CT ? in : !in;
  }
  int c;
  // The texts go to the collation unstripped, unlike in ModelOrder, so a trailing blank in the
  // constant takes part in the comparison. Numbers compare by value: a blank number counts as 0
  // and equals the constant "0".
  if (col.kind == kText) c = lstrcmpi(data.text.c_str(), it.constant.text.c_str());
  else c = data.number < it.constant.number ? -1 : (data.number > it.constant.number ? 1 : 0);
  return Relation(c, it.op);
}

std::string Stripped(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The order of the order-by field: text by the full collation without
// trailing blanks, numbers by value; equal values by record number.
int ModelOrder(const Column& col, const Cell& a, const Cell& b) {
  if (col.kind == kText) {
    // Both sides are stripped, so a blank cell, held as " ", sorts as the empty text.
    int c = lstrcmp(Stripped(a.text).c_str(), Stripped(b.text).c_str());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
}

// All random data of a test comes from one seeded engine, so a failure repeats with the same seed.
// Each draw moves the engine on: adding, removing or reordering a draw changes all the rows and
// queries that follow.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}
  // Both bounds are included, and lo must not be greater than hi.
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool Chance(int percent) { return Int(1, 100) <= percent; }

  std::string Word() {
    // The pool repeats words in several letter cases and with accented letters, so that many
    // values are equal case-blind but differ in the full collation. Literals are split after a hex
    // escape because a following c, e or a would be read as another hex digit.
    static const char* const kPool[] = {"smith", "Smith", "SMITH", "sMiTh", "adams", "Zed",    "zoe",
                                        "bob",   "Ann",   "cy",    "al",    "al2",   "\xe9" "clair",
                                        "\xc9" "clair", "eclair", "stra\xdf" "e", "Stra\xdf" "e", "z\xfcrich",
                                        "Z\xdcrich", "ab", "ab c", "\x9a" "an", "\x8a" "an", "Young", "young"};
    // The split before "09" keeps those digits out of the escape for the last accented letter.
    static const char kLetters[] = "aAbBeE\xe9\xc9zZ\xdf \xf6\xd6""09";
    if (Chance(70)) return kPool[Int(0, static_cast<int>(sizeof kPool / sizeof kPool[0]) - 1)];
    std::string s;
    int n = Int(1, 7);
    // sizeof counts the closing zero byte, so the last letter stands at sizeof - 2.
    for (int i = 0; i < n; ++i) s += kLetters[Int(0, static_cast<int>(sizeof kLetters) - 2)];
    while (!s.empty() && s.back() == ' ') s.pop_back();  // a table gives values back without trailing blanks
    // A word made of blanks alone becomes "x". Word therefore never returns an empty text, which
    // TextConstant needs when it draws a length from 1 to w.size().
    return s.empty() ? "x" : s;
  }

  // A text constant: a word, a word in another letter case, cut or
  // lengthened, with a trailing blank, or blank.
  std::string TextConstant() {
    // Cases 6 to 9 fall to the default, so four draws in ten give a plain word.
    switch (Int(0, 9)) {
      case 0: return "";
      case 1: return " ";
      case 2: return Word() + " ";
      // The ending makes constants of up to 13 characters, longer than the 8 of the NAME field, so
      // a query must cope with a constant that no stored value can equal.
      case 3: return Word() + "sonian";
      case 4: {
        std::string w = Word();
        // Each letter stays as it is half the time and otherwise becomes upper or lower case with
        // equal chance.
        for (char& c : w)
          if (Chance(50)) c = Chance(50) ? AnsiUpperChar(c) : AnsiLowerChar(c);
        return w;
      }
      case 5: {
        std::string w = Word();
        // The prefix may be as long as the word itself, in which case nothing is cut.
        return w.substr(0, static_cast<std::size_t>(Int(1, static_cast<int>(w.size()))));
      }
      default: return Word();
    }
  }

  // A model number that fits `width` characters with `decimals` decimals.
  Wide Number(int width, int decimals) {
    // Several values lie just outside the 32-bit ranges. 4294967301 is 2^32 + 5, so a key cut to
    // 32 bits would collide with the 5 of the same list.
    static const long long kSpecial[] = {0, 5, -5, 3000000000LL, 4294967301LL, -4294967301LL, 99999999999LL,
                                         2147483648LL, -2147483649LL, 10, 9, -10};
    Wide v;
    if (Chance(40)) {
      v = static_cast<Wide>(kSpecial[Int(0, static_cast<int>(sizeof kSpecial / sizeof kSpecial[0]) - 1)]) *
          Pow10(kScale);
    } else {
      // One place is left for the sign and, with decimals, one for the point: a width of 10 with 2
      // decimals allows 10 - 2 - 2 = 6 whole digits, and a width of 12 without decimals allows 11.
      int digits = Int(1, width - decimals - (decimals ? 2 : 1));
      Wide whole = 0;
      for (int i = 0; i < digits; ++i) whole = whole * 10 + Int(0, 9);
      Wide frac = 0;
      for (int i = 0; i < decimals; ++i) frac = frac * 10 + Int(0, 9);
      // The decimals are moved up to the model's scale: 34 with 2 decimals becomes 3400.
      v = whole * Pow10(kScale) + frac * Pow10(kScale - decimals);
      if (Chance(40)) v = -v;
    }
    // Keep within the field: the sign and the point take their places.
    std::string t = NumberText(v, decimals);
    // Only special values can be too long. For AMT the divisor is 10^10, which keeps six whole
    // digits: 4294967301.00 takes 13 characters and becomes 967301.00. The remainder keeps the
    // sign of v.
    if (static_cast<int>(t.size()) > width) v = v % Pow10(kScale + width - decimals - (decimals ? 2 : 1));
    return v - v % Pow10(kScale - decimals);
  }

  // The constant may have more decimals than the field, up to three, so that it can fall between
  // two stored values.
  Cell NumberConstant(int width, int decimals) {
    if (Chance(5)) return {"", 0};
    int d = Int(0, 3);
    Wide v = Number(width, std::min(decimals, d));
    // With d of 1 or more, 7 becomes 7.5: no NUM value equals it, yet GT must still find 8 and LT
    // must find 7.
    if (Chance(20)) v += Pow10(kScale - 1) * 5;  // halves between stored values
    // The cut makes the number agree with the text built from it. With d = 0 it takes the half
    // away again, so 75000 goes back to 70000.
    v -= v % Pow10(kScale - d);
    std::string t = NumberText(v, d);
    // A leading blank changes the text only; the expected value stays the same.
    if (Chance(5)) t = " " + t;
    return {t, v};
  }

  // The form is year, month, day in one number, so order by value is order by date. Days stop at
  // 28 to be valid in every month.
  int Date() { return (2023 + Int(0, 2)) * 10000 + Int(1, 12) * 100 + Int(1, 28); }

 private:
  std::mt19937 rng_;
};

// The fields of the tables, all indexed. Native tables hold dates as text
// and have no logical fields.
const std::vector<Column> kXBase = {{"NAME", kText, 'C', 8, 0},
                                    {"NUM", kNumber, 'N', 12, 0},
                                    {"AMT", kNumber, 'N', 10, 2},
                                    {"DT", kNumber, 'D', 8, 0},
                                    {"FLAG", kText, 'L', 1, 0}};
// The position of a column matters: it is the index into Row::cells and, plus one, the field
// number in a query. DT is kText here and goes through the text comparison, which for eight digits
// with the year first gives the date order.
const std::vector<Column> kNative = {{"NAME", kText, 'C', 8, 0},
                                     {"NUM", kNumber, 'N', 12, 0},
                                     {"AMT", kNumber, 'N', 10, 2},
                                     {"DT", kText, 'D', 8, 0}};

// Rows are made in record order, about 8 percent of them deleted when the driver's test wants
// that, and each cell has the same chance of being blank.
std::vector<Row> MakeRows(Generator& g, const std::vector<Column>& cols, int n, bool withDeleted) {
  static const char* const kFlags[] = {"T", "F", "Y", "N", "?", "t", "f"};
  std::vector<Row> rows;
  for (int r = 0; r < n; ++r) {
    Row row;
    row.deleted = withDeleted && g.Chance(8);
    for (const Column& c : cols) {
      Cell cell;
      bool blank = g.Chance(8);
      if (c.dbfType == 'C') {
        cell.text = blank ? " " : g.Word();
      } else if (c.dbfType == 'N') {
        if (blank) cell = {"", 0};
        else cell.number = g.Number(c.width, c.decimals), cell.text = NumberText(cell.number, c.decimals);
      } else if (c.dbfType == 'D') {
        int d = g.Date();
        if (blank) cell = {" ", 0};
        else cell = {std::to_string(d), static_cast<Wide>(d)};
      } else {
        cell.text = blank ? " " : kFlags[g.Int(0, 6)];
      }
      row.cells.push_back(cell);
    }
    rows.push_back(row);
  }
  return rows;
}

void WriteXBase(const std::string& path, const std::vector<Column>& cols, const std::vector<Row>& rows, bool indexed) {
  std::vector<dbf::Field> fields;
  for (const Column& c : cols) fields.push_back({c.name, c.dbfType, c.width, c.decimals, indexed});
  std::vector<dbf::Record> records;
  for (const Row& r : rows) {
    dbf::Record rec;
    rec.deleted = r.deleted;
    for (std::size_t i = 0; i < cols.size(); ++i) {
      std::string t = r.cells[i].text;
      // Numbers are right-aligned in their field. The subtraction is unsigned, so the text must
      // not be longer than the width; Generator::Number sees to that.
      if (cols[i].dbfType == 'N') t = std::string(static_cast<std::size_t>(cols[i].width) - t.size(), ' ') + t;
      // The model's " " stands for a blank value and is written as an empty one. A blank number
      // has already been padded to its full width and is not affected.
      if (t == " ") t = "";
      rec.values.push_back(t);
    }
    records.push_back(rec);
  }
  dbf::Write(path, fields, records);
}

// Writes a native table through the engine without its indexes.
void WriteNative(const std::string& path, const std::vector<Column>& cols, const std::vector<Row>& rows, bool indexed) {
  TFLE* list = nullptr;
  for (const Column& c : cols) {
    auto* e = new TFLE;
    e->FieldDef = new TFIELDDEF;
    e->FieldDef->SetName(c.name);
    // A numeric picture has one # for each place, twelve for NUM; the other types use a count,
    // such as "8X".
    std::string pic = c.dbfType == 'N' ? std::string(static_cast<std::size_t>(c.width), '#') : std::to_string(c.width) + "X";
    e->FieldDef->SetPicture(pic.c_str());
    e->FieldDef->dwType = c.dbfType == 'N' ? FT_NUMERIC : (c.dbfType == 'D' ? FT_DATE : FT_CHAR);
    e->FieldDef->wLength = static_cast<std::uint16_t>(c.width);
    e->FieldDef->bIndexed = indexed ? 1 : 0;
    AppendFieldEntry(&list, e);
  }
  OFSTRUCT ofs;
  HFILE h = OpenFile(path.c_str(), &ofs, OF_CREATE | OF_READWRITE);
  // A failed ASSERT leaves only this function. The test has to check HasFatalFailure afterwards,
  // or it would go on with a half-written table.
  ASSERT_NE(HFILE_ERROR, h);
  std::vector<char> name(path.begin(), path.end());
  name.push_back(0);
  unsigned long size = 0, count = 0;
  LYC3 driver;
  ASSERT_EQ(1, driver.WriteHeader(h, name.data(), &list, &size, &count)) << driver.GetError();
  // The handle is closed before the table object opens the same path.
  _lclose(h);
  DestroyFieldList(&list);
  TSTDFILE t("LYC3.DLL", path.c_str(), 0, -1);
  // Records are added in the order of the rows, so that record r again holds the row at index r -
  // 1.
  for (const Row& r : rows) {
    t.ClearRecord();
    for (std::size_t i = 0; i < cols.size(); ++i)
      t.SetFieldData(cols[i].name, r.cells[i].text == " " ? "" : r.cells[i].text.c_str());
    ASSERT_TRUE(t.AddRecord());
  }
}

// GetFieldData is not told the size of the buffer, so the buffer must be larger than any field;
// the widest here has 12 characters.
std::string Read(TSTDFILE& t, const char* field) {
  char buf[300] = {0};
  t.GetFieldData(field, buf);
  return buf;
}

std::vector<unsigned long> Walk(TSTDFILE& t) {
  std::vector<unsigned long> out;
  // The callback is a plain function with a void pointer, so the lambda captures nothing and gets
  // the vector through p.
  auto collect = [](unsigned long n, void* p) { static_cast<std::vector<unsigned long>*>(p)->push_back(n); };
  t.EnumRecords(collect, &out);
  return out;
}

// The key filters tried, one set a table: field and filter lines of the auxiliary file.
const std::vector<std::string> kFilterSets = {
    "",
    "NAME KfAlphaRev\r\nNUM KfNumericRev\r\nAMT KfNumericRev\r\nDT KfDateRev\r\nFLAG KfAlphaRev\r\n",
    "NAME KfUpperCaseRev\r\nAMT KfNumericRev\r\nDT KfNumericRev\r\nFLAG KfUpperCase\r\n",
    "NAME KfLowerCaseRev\r\nNUM KfNumericRev\r\nFLAG KfLowerCaseRev\r\n",
    "NAME KfUpperCase\r\nDT KfAlphaRev\r\n",
    "NAME KfLowerCase\r\nFLAG KfUpperCaseRev\r\n",
};

// Cuts out the field's line and looks at its ending: "DT KfDateRev" reverses, "NAME KfUpperCase"
// does not, and a field without a line has no filter. The blank after the name keeps the search
// from stopping at a longer name.
bool Reverses(const std::string& filters, const char* field) {
  std::size_t at = filters.find(std::string(field) + " ");
  if (at == std::string::npos) return false;
  std::size_t end = filters.find('\r', at);
  std::string f = filters.substr(at, end - at);
  return f.size() > 3 && f.compare(f.size() - 3, 3, "Rev") == 0;
}

// The parameters are the driver, true for native, and the position in kFilterSets.
class QueryOracle : public ::testing::TestWithParam<std::tuple<bool, int>> {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    old_ = cwd;
    // The test runs inside its own directory. TearDown changes back before the member dir_ is
    // destroyed.
    ASSERT_EQ(0, chdir(dir_.path().c_str()));
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    mkdir((dir_ / "tmp").c_str(), 0777);
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    ASSERT_EQ(0, chdir(old_.c_str()));
  }
  TempDir dir_;
  std::string old_;
};

TEST_P(QueryOracle, IndexedAndUnindexedQueriesGiveTheModelsRecords) {
  ScriptedSession s({});
  const bool native = std::get<0>(GetParam());
  const std::size_t set = static_cast<std::size_t>(std::get<1>(GetParam()));
  const std::vector<Column>& cols = native ? kNative : kXBase;
  const char* driver = native ? "LYC3.DLL" : "MXB.DLL";
  // The seed is fixed for each driver and filter set, for example 19 + 2000 = 2019 for xBase with
  // set 2, so each test can be run alone and sees the same data.
  Generator g(static_cast<unsigned>((native ? 20261221u : 19u) + 1000u * set));
  int queries = 0;
  {
    SCOPED_TRACE("filters: " + kFilterSets[set]);
    std::vector<Row> rows = MakeRows(g, cols, 70, !native);
    std::string name = "T" + std::to_string(set);
    std::string path = dir_ / (name + (native ? ".DAT" : ".DBF"));
    std::string copy = dir_ / ("U" + std::to_string(set) + (native ? ".DAT" : ".DBF"));
    // The auxiliary file shares the base name of the indexed table and must exist before that
    // table is opened. The copy has another base name, so the filters do not reach it.
    testutil::WriteFile(dir_ / (name + ".AUX"), kFilterSets[set]);
    if (native) WriteNative(path, cols, rows, true), WriteNative(copy, cols, rows, false);
    else WriteXBase(path, cols, rows, true), WriteXBase(copy, cols, rows, false);
    // Stops here if one of the writers failed, since their ASSERTs return only to this point.
    ASSERT_FALSE(HasFatalFailure());

    TSTDFILE plain(driver, copy.c_str(), 1, -1);
    TSTDFILE indexed(driver, path.c_str(), 1, -1);
    // Makes sure that the two runs really differ: one table without any index, the other with an
    // index for every field.
    ASSERT_EQ(0u, plain.GetNumberofIndexes());
    ASSERT_EQ(cols.size(), indexed.GetNumberofIndexes());
    // The table gives back the values the model holds.
    ASSERT_TRUE(plain.SetIndexMode(NATURAL));
    // Filled in natural order, so the record numbers ascend. The expected results are taken from
    // this list and inherit that order.
    std::vector<unsigned long> live;
    ASSERT_TRUE(plain.FirstRecord());
    do {
      live.push_back(plain.GetRecordNumber());
      const Row& r = rows[plain.GetRecordNumber() - 1];
      for (std::size_t i = 0; i < cols.size(); ++i)
        ASSERT_EQ(r.cells[i].text, Read(plain, cols[i].name)) << cols[i].name << " of " << plain.GetRecordNumber();
    } while (plain.NextRecord());
    std::size_t liveCount = 0;
    for (const Row& r : rows) liveCount += !r.deleted;
    ASSERT_EQ(liveCount, live.size());

    // Each index walks the model's order, or exactly its reverse under a reversing filter.
    for (std::size_t i = 0; i < cols.size(); ++i) {
      ASSERT_TRUE(indexed.AssignCurrentIndex(cols[i].name));
      ASSERT_TRUE(indexed.SetIndexMode(INDEX));
      bool reverse = Reverses(kFilterSets[set], cols[i].name);
      std::vector<unsigned long> seen;
      ASSERT_TRUE(indexed.FirstRecord());
      do seen.push_back(indexed.GetRecordNumber());
      while (indexed.NextRecord());
      // An index must hold each live record and no deleted one, so the walk has to be as long as
      // the natural one.
      ASSERT_EQ(liveCount, seen.size()) << cols[i].name;
      for (std::size_t k = 1; k < seen.size(); ++k) {
        const Cell& a = rows[seen[k - 1] - 1].cells[i];
        const Cell& b = rows[seen[k] - 1].cells[i];
        // Case-blind order always; the case level too where the keys keep their case.
        int blind = cols[i].kind == kText ? lstrcmpi(Stripped(a.text).c_str(), Stripped(b.text).c_str())
                                          : ModelOrder(cols[i], a, b);
        EXPECT_TRUE(reverse ? blind >= 0 : blind <= 0)
            << cols[i].name << ": " << a.text << " before " << b.text;
        if (blind == 0) {
          // Under a filter that folds the case, records that are equal case-blind may come in any
          // order. The finer check therefore applies to text without a filter or with KfAlphaRev.
          bool keepsCase = kFilterSets[set].find(std::string(cols[i].name) + " Kf") == std::string::npos ||
                           kFilterSets[set].find(std::string(cols[i].name) + " KfAlphaRev") != std::string::npos;
          if (cols[i].kind == kText && keepsCase) {
            int full = ModelOrder(cols[i], a, b);
            EXPECT_TRUE(reverse ? full >= 0 : full <= 0) << cols[i].name << ": " << a.text << " before " << b.text;
            if (full == 0) {
              // Equal keys follow the record number upwards, even when the filter reverses the key
              // order.
              EXPECT_LT(seen[k - 1], seen[k]);
            }
          }
        }
      }
    }

    for (int q = 0; q < 200; ++q, ++queries) {
      std::vector<Item> items;
      int n = g.Chance(30) ? 2 : 1;
      for (int k = 0; k < n; ++k) {
        Item it;
        it.column = g.Int(0, static_cast<int>(cols.size()) - 1);
        // The cast relies on the eight operators being numbered 0 to 7.
        it.op = static_cast<TCOMP>(g.Int(0, 7));
        const Column& c = cols[static_cast<std::size_t>(it.column)];
        if (c.kind == kText && c.dbfType == 'L') {
          static const char* const kFlagConstants[] = {"T", "t", "F", "f", "Y", "?", " ", "", "N"};
          it.constant.text = kFlagConstants[g.Int(0, 8)];
        } else if (c.kind == kText && c.dbfType == 'D') {
          it.constant.text = g.Chance(10) ? "" : std::to_string(g.Date());
        } else if (c.kind == kText) {
          it.constant.text = g.TextConstant();
        } else if (c.dbfType == 'D') {
          int d = g.Date();
          // A blank date has the value 0 and lies before every real date, so LT with any real date
          // also finds records with a blank one.
          it.constant = g.Chance(10) ? Cell{"", 0} : Cell{std::to_string(d), static_cast<Wide>(d)};
        } else {
          it.constant = g.NumberConstant(c.width, c.decimals);
        }
        items.push_back(it);
      }
      const int orderBy = g.Int(0, static_cast<int>(cols.size()) - 1);
      const Column& oc = cols[static_cast<std::size_t>(orderBy)];

      std::vector<unsigned long> expected;
      for (unsigned long r : live) {
        bool all = true;
        for (const Item& it : items)
          all = all && ModelMatches(cols[static_cast<std::size_t>(it.column)], rows[r - 1].cells[static_cast<std::size_t>(it.column)], it);
        if (all) expected.push_back(r);
      }
      // The sort must be stable: expected is in record order, and records with equal order-by
      // values have to keep it.
      std::stable_sort(expected.begin(), expected.end(), [&](unsigned long a, unsigned long b) {
        return ModelOrder(oc, rows[a - 1].cells[static_cast<std::size_t>(orderBy)],
                          rows[b - 1].cells[static_cast<std::size_t>(orderBy)]) < 0;
      });

      std::string what = "query";
      for (const Item& it : items)
        what += std::string(" ") + cols[static_cast<std::size_t>(it.column)].name + " " + std::to_string(it.op) +
                " [" + it.constant.text + "]";
      what += std::string(" by ") + oc.name;
      for (TSTDFILE* t : {&indexed, &plain}) {
        TQI* list = nullptr;
        // Built from the last item to the first, because each new node takes the rest of the list
        // as its tail. The unsigned k is tested before it is decremented, which ends the loop
        // after item 0.
        for (std::size_t k = items.size(); k-- > 0;)
          list = new TQI(static_cast<unsigned char>(items[k].column + 1), items[k].constant.text.c_str(), items[k].op,
                         list);
        unsigned long count = t->Query(list, oc.name, 0);
        std::vector<unsigned long> got = count ? Walk(*t) : std::vector<unsigned long>{};
        // The query is cleared and its list freed before the checks, because a failed ASSERT
        // leaves the test at once and would skip both.
        t->ClearQuery();
        DestroyCompleteQuery(list);
        // The count is compared before the records, so a failure tells a wrong number of matches
        // from a wrong order.
        ASSERT_EQ(expected.size(), count) << what << (t == &indexed ? " through the indexes" : " without indexes");
        ASSERT_EQ(expected, got) << what << (t == &indexed ? " through the indexes" : " without indexes");
      }
    }
  }
  EXPECT_EQ(200, queries);
}

// Each driver with each set of key filters: 2,400 queries in all, each run twice.
INSTANTIATE_TEST_SUITE_P(Drivers, QueryOracle,
                         ::testing::Combine(::testing::Bool(), ::testing::Range(0, static_cast<int>(kFilterSets.size()))),
                         [](const auto& info) {
                           // Test names must be unique and made of letters, digits and
                           // underscores; this gives names such as NativeFilters3.
                           return std::string(std::get<0>(info.param) ? "Native" : "XBase") + "Filters" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
