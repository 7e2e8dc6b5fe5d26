// Tests of the field formatters: MakeField, character and memo fields, and
// numbers with currency sign, grouping, decimals and negative-currency forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "format/datetime.h"
#include "format/fieldcls.h"
#include "storage/storerec.h"
#include "testutil.h"

namespace {

// Settings come from a WIN.INI in a private temporary directory, which LEDGERLY_WINDIR names while
// a test runs. A test that needs a negative-currency form calls Intl first and builds the field
// afterwards with Numeric. Show and ToFile then run one conversion each way, stored text to
// display and typed text to stored, and fold success or failure into a single string, so that a
// table of cases can be checked with one comparison.
class FieldTest : public ::testing::Test {
 protected:
  // dir_ is a member, so it exists before SetUp and outlives TearDown; the variable is not left
  // pointing at a directory that is gone.
  void SetUp() override { setenv("LEDGERLY_WINDIR", dir_.path().c_str(), 1); }
  void TearDown() override { unsetenv("LEDGERLY_WINDIR"); }
  // The body must bring its own CRLF line ends; just the section header is supplied here.
  void Intl(const std::string& body) { testutil::WriteFile(dir_ / "WIN.INI", "[intl]\r\n" + body); }

  std::unique_ptr<NumericField> Numeric(const char* picture) {
    auto f = std::make_unique<NumericField>();
    f->ExpandAndSetPicture(picture);
    return f;
  }

  // The display form, or "<unchanged>" + the text when formatting failed.
  static std::string Show(Field& f, const char* stored, std::size_t cch = 64) {
    char buf[128] = {};
    std::strcpy(buf, stored);
    char* r = f.FormatFromFile(buf, cch);
    return r != nullptr ? std::string(r) : "<unchanged>" + std::string(buf);
  }
  // The full buffer size is passed here, so a "<fail>" in these short cases comes from the text
  // itself and not from lack of room. The text after the mark shows that the input was left as
  // typed.
  static std::string ToFile(Field& f, const char* shown) {
    char buf[128] = {};
    std::strcpy(buf, shown);
    char* r = f.FormatToFile(buf, sizeof buf);
    return r != nullptr ? std::string(r) : "<fail>" + std::string(buf);
  }

  testutil::TempDir dir_;
};

}  // namespace

TEST_F(FieldTest, MakeFieldKinds) {
  struct Case {
    std::uint32_t type;
    const char* kind;
  } cases[] = {{FT_CHAR, "char"},  {FT_NUMERIC, "num"}, {FT_LOGICAL, "num"},
               {FT_DATE, "date"},  {FT_TIME, "time"},   {FT_MEMO, "memo"}};
  // The first cast that succeeds names the kind. A dynamic_cast also succeeds for a derived class,
  // so the order of the chain would decide between related classes; CharacterField is asked last.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    std::unique_ptr<Field> f(MakeField(c.type));
    ASSERT_NE(nullptr, f);
    std::string kind = dynamic_cast<NumericField*>(f.get())     ? "num"
                       : dynamic_cast<DateField*>(f.get())      ? "date"
                       : dynamic_cast<TimeField*>(f.get())      ? "time"
                       : dynamic_cast<MemoField*>(f.get())      ? "memo"
                       : dynamic_cast<CharacterField*>(f.get()) ? "char"
                                                                : "?";
    EXPECT_EQ(c.kind, kind);
  }
  // The session has to exist before the call that fails, because the report is read from its
  // transcript. A type outside the table gives a null pointer plus exactly one reported line.
  testutil::ScriptedSession session({});
  EXPECT_EQ(nullptr, MakeField(0x20));
  auto lines = session.Transcript();
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("ASSERT_ALWAYS"));
  EXPECT_NE(std::string::npos, lines[0].find("FIELDCLS.CPP"));
}

TEST_F(FieldTest, CharacterField) {
  CharacterField f;
  // A count repeats the character after it, so 3# becomes ### and the literals stay single: 5
  // characters for (###), 3 for ###, 1 for the dash and 4 for ####, 13 in total.
  f.ExpandAndSetPicture("(3#)3#-4#");
  EXPECT_STREQ("(###)###-####", f.GetPicture());
  EXPECT_EQ(13, f.GetPictureLength());
  EXPECT_EQ(0, f.IsPassword());
  EXPECT_EQ("(555)123-4567", Show(f, "5551234567"));
  // Formatting stops when the value runs out. The closing parenthesis appears here because a
  // fourth digit follows it; no dash is added after the last digit.
  EXPECT_EQ("(555)12", Show(f, "55512"));
  EXPECT_EQ("5551234567", ToFile(f, "(555)123-4567"));
  EXPECT_EQ(1, f.HasValidChars("5551234567"));
  EXPECT_EQ(0, f.HasValidChars("555123456a"));
  // The picture has ten digit positions, so an eleventh digit is refused although it is a digit.
  // The display form below is held to the same limit.
  EXPECT_EQ(0, f.HasValidChars("55512345678"));
  EXPECT_EQ(1, f.IsValid("(555)123-4567"));
  EXPECT_EQ(0, f.IsValid("(555)123-45678"));
  // The position is passed by reference and also returned, so both are checked. Bare position 3
  // moves to 4 to step over the opening parenthesis; display position 6, after "(555)1", drops to
  // 4 because two literals come before it.
  int pos = 3;
  EXPECT_EQ(4, f.AdjustCursorToFormat("", pos));
  EXPECT_EQ(4, pos);
  pos = 6;
  EXPECT_EQ(4, f.AdjustCursorToUnformat("", pos));

  CharacterField name;
  name.ExpandAndSetPicture("20S");
  EXPECT_EQ("Mary Ann Smith-Jones", Show(name, "mary ann smith-jones"));
  EXPECT_EQ("Ann", Show(name, "ann   "));  // trailing blanks go in the display direction

  CharacterField secret;
  secret.ExpandAndSetPicture("8B");
  EXPECT_EQ(1, secret.IsPassword());
  // A password field still formats to readable, upper-cased text, so the formatter does no
  // masking; whoever displays it must ask IsPassword.
  EXPECT_EQ("ABC", Show(secret, "abc"));

  name.SetField("CUSTOMER");
  char out[16];
  EXPECT_STREQ("CUSTOMER", name.GetField(out, sizeof out));
  EXPECT_EQ(8, name.GetFieldNameSize());
  // Four bytes hold neither the eight-letter name nor the twenty-character picture. Both getters
  // answer with null instead of a shortened text.
  char small[4];
  EXPECT_EQ(nullptr, name.GetField(small, sizeof small));
  EXPECT_EQ(nullptr, name.GetPicture(small, sizeof small));
}

TEST_F(FieldTest, BufferTooSmallKeepsTheText) {
  CharacterField f;
  f.ExpandAndSetPicture("(3#)3#-4#");
  // Eleven bytes are enough for the ten stored digits and their terminator, but the display form
  // needs 13 + 1 = 14. The size has to be judged by the result, before the text is touched.
  EXPECT_EQ("<unchanged>5551234567", Show(f, "5551234567", 11));
  EXPECT_EQ("(555)123-4567", Show(f, "5551234567", 14));
  auto money = Numeric("$###,###.##");
  Intl("iNegCurr=0\r\n");
  // The setting is written before this field is built. With iNegCurr=0 the parentheses add two
  // characters, so ($1,234.50) is 11 long and needs 12 bytes.
  money = Numeric("$###,###.##");
  EXPECT_EQ("<unchanged>-1234.5", Show(*money, "-1234.5", 11));
  EXPECT_EQ("($1,234.50)", Show(*money, "-1234.5", 12));
}

// The last literal, which occurs once, is the decimal character; the comma is the delimiter. The
// position counts leave out the currency sign, the comma and the point, hence 6 and 2 for a
// picture of 11 characters.
TEST_F(FieldTest, CurrencyPictureMembers) {
  auto f = Numeric("$###,###.##");
  EXPECT_EQ('$', f->GetPrefixChar());
  EXPECT_EQ(1, f->IsCurrency());
  EXPECT_EQ(',', f->GetDelimChar());
  EXPECT_EQ(3, f->GetDelimDistance());
  EXPECT_EQ('.', f->GetAlignChar());
  EXPECT_EQ(6, f->GetCharsBeforeDecimal());
  EXPECT_EQ(2, f->GetCharsAfterDecimal());
  EXPECT_EQ(0, f->IsBlankIfZero());
}

// Currency amounts are padded to the picture's decimals, so 7 becomes $7.00, and surplus decimals
// are cut, so 1234.567 ends in .56. Seven whole digits do not fit six positions, and the stored
// text is then left alone.
TEST_F(FieldTest, CurrencyDisplayBothNegativeSettings) {
  struct Case {
    const char* stored;
    const char* negCurr0;
    const char* negCurr1;
  } cases[] = {
      {"1234.5", "$1,234.50", "$1,234.50"},
      {"-1234.5", "($1,234.50)", "-$1,234.50"},
      {"0", "$0.00", "$0.00"},
      {"1234567", "<unchanged>1234567", "<unchanged>1234567"},
      {"1234.567", "$1,234.56", "$1,234.56"},
      {"123456", "$123,456.00", "$123,456.00"},
      {"-123456", "<unchanged>-123456", "<unchanged>-123456"},  // the minus takes a position
      {"0.5", "$0.50", "$0.50"},
      {"7", "$7.00", "$7.00"},
  };
  // WIN.INI is rewritten before the field is built in each round, so that the field under test
  // carries the setting of that round.
  for (int setting : {0, 1}) {
    Intl("iNegCurr=" + std::to_string(setting) + "\r\n");
    auto f = Numeric("$###,###.##");
    EXPECT_EQ(setting, f->GetCurrencyType());
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.stored) + " iNegCurr=" + std::to_string(setting));
      EXPECT_EQ(setting == 0 ? c.negCurr0 : c.negCurr1, Show(*f, c.stored));
    }
  }
}

// Without a currency sign nothing is padded: 1234.5 keeps one decimal, "5." keeps its bare point
// and empty text stays empty. Cutting gives -12.99 for -12.999, where rounding would give -13.00.
// Thirteen whole digits exceed the twelve positions and are refused.
TEST_F(FieldTest, PlainNumbersAreCutNotRounded) {
  auto f = Numeric("12#.2#");
  EXPECT_EQ(12, f->GetCharsBeforeDecimal());
  EXPECT_EQ(2, f->GetCharsAfterDecimal());
  EXPECT_EQ(0, f->IsCurrency());
  struct Case {
    const char* stored;
    const char* shown;
  } cases[] = {
      {"1234.5", "1234.5"},   {"1234.567", "1234.56"}, {"5.", "5."},  {"0", "0"},
      {"-12.999", "-12.99"},  {"", ""},                {"12", "12"},
      {"1234567890123", "<unchanged>1234567890123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(c.shown, Show(*f, c.stored));
  }
}

// Z positions set the blank-if-zero flag for both fields, but the display obeys it just for the
// currency one. The flag alone does not tell a caller whether a zero will be hidden.
TEST_F(FieldTest, ZeroBlankingOnlyForCurrency) {
  auto plain = Numeric("ZZZ.ZZ");
  EXPECT_EQ(1, plain->IsBlankIfZero());
  EXPECT_EQ("0", Show(*plain, "0"));
  auto money = Numeric("$ZZZ.ZZ");
  EXPECT_EQ("", Show(*money, "0"));
  EXPECT_EQ("", Show(*money, "0.00"));
  EXPECT_EQ("$1.50", Show(*money, "1.5"));
}

TEST_F(FieldTest, CommaOnlyPictureAndGroupingPictures) {
  // A single comma is taken as the decimal character, not as a delimiter. The stored point is
  // shown as a comma, and 1.2345 is cut to three decimals, so "1,234" here means a little over
  // one.
  auto comma = Numeric("###,###");
  EXPECT_EQ(',', comma->GetAlignChar());
  EXPECT_EQ(3, comma->GetCharsBeforeDecimal());
  EXPECT_EQ(3, comma->GetCharsAfterDecimal());
  EXPECT_EQ(0, comma->GetDelimChar());
  EXPECT_EQ("12,5", Show(*comma, "12.5"));
  EXPECT_EQ("1,234", Show(*comma, "1.2345"));

  // A literal that repeats groups digits and is no decimal character.
  auto grouped = Numeric("#,###,###");
  EXPECT_EQ(0, grouped->GetAlignChar());
  EXPECT_EQ(',', grouped->GetDelimChar());
  EXPECT_EQ(3, grouped->GetDelimDistance());
  EXPECT_EQ(7, grouped->GetCharsBeforeDecimal());
  EXPECT_EQ("1,234,567", Show(*grouped, "1234567"));
  EXPECT_EQ("12,345", Show(*grouped, "12345"));
  EXPECT_EQ("12", Show(*grouped, "12.75"));  // no decimals in the picture: the fraction is cut
}

// Typed text loses its currency sign and grouping, gets its minus from parentheses or a sign, and
// is filled to two decimals. Leading zeros go as well: $001,234 is stored as 1234.00. Misplaced
// commas, letters, a double minus and an unmatched parenthesis make the conversion fail.
TEST_F(FieldTest, NumericUnformatAndToFile) {
  Intl("iNegCurr=0\r\n");
  auto f = Numeric("$###,###.##");
  struct Case {
    const char* typed;
    const char* stored;
  } cases[] = {
      {"$1,234.50", "1234.50"},  {"1234.5", "1234.50"},   {"($1,234.50)", "-1234.50"},
      {"-$1,234.5", "-1234.50"}, {"0", "0.00"},           {"$0.00", "0.00"},
      {"$001,234", "1234.00"},   {"", ""},                {"1,2,34", "<fail>1,2,34"},
      {"12a", "<fail>12a"},      {"--5", "<fail>--5"},    {"1(2", "<fail>1(2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(c.stored, ToFile(*f, c.typed));
  }
  // Unformat works in the caller's buffer and just strips the display characters, so the
  // terminated result replaces the typed text.
  char buf[32] = "$1,234.50";
  ASSERT_NE(nullptr, f->Unformat(buf, sizeof buf));
  EXPECT_STREQ("1234.50", buf);
  auto plain = Numeric("5#");
  std::strcpy(buf, "(12)");
  ASSERT_NE(nullptr, plain->Unformat(buf, sizeof buf));
  EXPECT_STREQ("(12)", buf);  // parentheses stay outside currency fields
}

// A minus may stand at either end but not between digits. It also uses up a position: -1234 fits,
// while -123456 would need seven of the six. Parentheses count when they enclose the whole number.
TEST_F(FieldTest, NumericValidation) {
  auto f = Numeric("$###,###.##");
  struct Case {
    const char* text;
    int valid;
  } cases[] = {
      {"", 1},        {"1234.50", 1},   {"$1,234.50", 1}, {"-1234", 1}, {"1234-", 1},
      {"12-34", 0},   {"1.2.3", 0},     {"1234567", 0},   {"-123456", 0}, {"12x", 0},
      {"(1234)", 1},  {"1(234", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.valid, f->IsValid(c.text));
  }
  EXPECT_EQ(1, f->HasValidChars("-1234"));
  EXPECT_EQ(0, f->HasValidChars("12-3"));
}

// Cursor positions are counted in the shown text, where the sign and the comma take room. Bare
// position 0 maps to 1, behind the currency sign, so typing cannot start in front of it; bare 2
// maps to 4, after "$1,2".
TEST_F(FieldTest, NumericCursorMapping) {
  auto f = Numeric("$###,###.##");
  int pos = 6;  // "$1,234|.50" -> "1234|.50"
  EXPECT_EQ(4, f->AdjustCursorToUnformat("$1,234.50", pos));
  pos = 4;
  EXPECT_EQ(6, f->AdjustCursorToFormat("$1,234.50", pos));
  pos = 0;
  EXPECT_EQ(1, f->AdjustCursorToFormat("$1,234.50", pos));
  pos = 2;
  EXPECT_EQ(4, f->AdjustCursorToFormat("$1,234.50", pos));
}

TEST_F(FieldTest, ModuleFunctions) {
  int i = 0, d = 0;
  // The first text is a picture and is counted with the last argument 1; the plain numbers below
  // use 0. Both counters are overwritten by each call, so they need no reset in between.
  CountDigits("$###,###.##", '.', i, d, 1);
  EXPECT_EQ(6, i);
  EXPECT_EQ(2, d);
  CountDigits("-12.345", '.', i, d, 0);
  EXPECT_EQ(2, i);
  EXPECT_EQ(3, d);
  // With 0 as the decimal character there is nothing to split at, and the digits count as whole
  // ones.
  CountDigits("123", 0, i, d, 0);
  EXPECT_EQ(3, i);
  EXPECT_EQ(0, d);
  // Counting stops at 1000, so a very long text yields a capped number and not its true length.
  std::string many(1500, '9');
  CountDigits(many.c_str(), '.', i, d, 0);
  EXPECT_EQ(1000, i);

  // A text is zero unless it holds a digit other than 0. That makes empty text, blanks, letters
  // and a null pointer zero too, so the answer does not say that the text is a number.
  struct Zero {
    const char* text;
    int zero;
  } zeros[] = {{"", 1}, {"   ", 1}, {"0.00", 1}, {"$0", 1}, {"-0", 1}, {"abc", 1}, {"0.01", 0}, {"10", 0}};
  for (const Zero& z : zeros) {
    SCOPED_TRACE(z.text);
    EXPECT_EQ(z.zero, IsZeroValue(z.text));
  }
  EXPECT_EQ(1, IsZeroValue(nullptr));
  EXPECT_TRUE(IsParen('('));
  EXPECT_TRUE(IsParen(')'));
  EXPECT_FALSE(IsParen('['));
  EXPECT_EQ(2, Min(2, 5));
}

TEST_F(FieldTest, NegativeCurrencyCheckAndMemo) {
  // This field has no currency sign, which breaks the precondition of FormatNegativeCurrency. The
  // breach is reported once in the transcript, yet the call goes on and returns a non-null
  // pointer.
  auto plain = Numeric("5#");
  testutil::ScriptedSession session({});
  char buf[16] = "-5";
  ASSERT_NE(nullptr, plain->FormatNegativeCurrency(buf, sizeof buf));
  auto lines = session.Transcript();
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("ASSERT(bIsCurrency) failed"));

  // A memo ignores its picture: a one-position X accepts a whole sentence and even a control
  // character. Trailing blanks survive as well, unlike in a character field.
  MemoField memo;
  memo.ExpandAndSetPicture("X");
  char text[] = "any   text  ";
  EXPECT_STREQ("any   text  ", memo.FormatFromFile(text, sizeof text));
  EXPECT_EQ(1, memo.IsValid("whatever is typed"));
  EXPECT_EQ(1, memo.HasValidChars("\x01"));
}
