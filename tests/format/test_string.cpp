// String and gString: buffer policy, number conversions, operators, write-back.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "format/gstring.h"
#include "format/stringcls.h"

namespace {

// Text constructors leave 15 spare characters beyond the text unless a second number gives another
// reserve: "hello" gets 5 + 15 = 20, or 5 + 4 = 9 with a reserve of 4. Capacity does not include
// the terminator. Numbers follow the same rule after conversion, so -7 has 2 + 15 = 17, and
// doubles carry six decimals.
TEST(String, ConstructorsMakeTheirBuffers) {
  struct Case {
    String s;
    const char* text;
    unsigned capacity;
  };
  String abc("abc");
  Case cases[] = {
      {String(), "", 15},
      {String(10u), "", 10},
      {String('x', 3, 2), "xxx", 5},
      {String("hello"), "hello", 20},
      {String("hello", 4), "hello", 9},
      {String(abc), "abc", 18},
      {String(abc, 1), "abc", 4},
      {String(-7), "-7", 17},
      {String(70000L), "70000", 20},
      {String(4000000000UL), "4000000000", 25},
      {String(1234.5), "1234.500000", 26},
      {String(-0.25), "-0.250000", 24},
  };
  // The cases are read by reference, so the capacity measured is the one the listed constructor
  // made and not that of a further copy.
  for (auto& c : cases) {
    EXPECT_STREQ(c.s.c_str(), c.text);
    EXPECT_EQ(c.s.size(), std::string(c.text).size()) << c.text;
    EXPECT_EQ(c.s.capacity(), c.capacity) << c.text;
  }
}

// A buffer is replaced only when the new text and its terminator do not fit. Shorter text and
// numbers leave the larger buffer in place, which is why the capacity stays 31 after "x".
TEST(String, AssignmentReusesOrGrows) {
  String s;  // capacity 15
  s = "0123456789";
  EXPECT_EQ(s.capacity(), 15u);
  s = "0123456789ABCDEF";  // 16 >= alloc 16: new buffer of 32
  EXPECT_STREQ(s.c_str(), "0123456789ABCDEF");
  EXPECT_EQ(s.capacity(), 31u);
  s = "x";
  EXPECT_EQ(s.capacity(), 31u);
  s = 12;
  EXPECT_STREQ(s.c_str(), "12");
  s = 123456789L;
  EXPECT_STREQ(s.c_str(), "123456789");
  s = 2.5;
  EXPECT_STREQ(s.c_str(), "2.500000");

  // 26 letters plus a reserve of 4 give 30, more than the 15 of the target.
  String big("abcdefghijklmnopqrstuvwxyz", 4);  // capacity 30
  String small;                                  // capacity 15
  small = big;                                   // does not fit: takes big's buffer size
  EXPECT_EQ(small, big);
  EXPECT_EQ(small.capacity(), 30u);
}

// The source may lie inside the target's own buffer. Clearing or freeing that buffer before the
// text is copied would lose it; the tail case also has source and target overlapping, with "me"
// moving from offset 5 to the front.
TEST(String, SelfAssignmentAndOverlapKeepText) {
  String s("keep me");
  String& same = s;
  s = same;
  EXPECT_STREQ(s.c_str(), "keep me");
  s = s.c_str();
  EXPECT_STREQ(s.c_str(), "keep me");
  s = s.c_str() + 5;  // a tail of its own buffer
  EXPECT_STREQ(s.c_str(), "me");
  // Appending to itself needs the length taken beforehand. A copy that ran until the terminator
  // would overwrite that terminator and find no end.
  s += s;
  EXPECT_STREQ(s.c_str(), "meme");
  s += s.c_str();
  EXPECT_STREQ(s.c_str(), "memememe");
}

TEST(String, AppendGrowsByPolicy) {
  String s;
  s += "01234567890123456789";  // 0 + 20 >= 16: 16 + 20 + 15 = 51 bytes
  EXPECT_EQ(s.capacity(), 50u);
  EXPECT_EQ(s.size(), 20u);
  // 20 + 3 characters fit the 51 bytes from the first growth, so the buffer is kept.
  s += String("abc");
  EXPECT_EQ(s.capacity(), 50u);
  EXPECT_STREQ(s.c_str(), "01234567890123456789abc");
}

// A request below the text length shrinks the buffer to the text, 10 here, and no further. The
// return value is the capacity really obtained, so callers should use it instead of the number
// they asked for.
TEST(String, ReSizeNeverCutsText) {
  String s("0123456789");
  EXPECT_EQ(s.reSize(3), 10u);
  EXPECT_EQ(s.capacity(), 10u);
  EXPECT_STREQ(s.c_str(), "0123456789");
  EXPECT_EQ(s.reSize(40), 40u);
  EXPECT_EQ(s.capacity(), 40u);
  EXPECT_STREQ(s.c_str(), "0123456789");
}

// The operators +, - and * calculate with the numbers read from both texts; joining is done with
// &. A text that does not start with a number counts as 0, so "  3abc" plus "x" is 3. Results have
// six decimals.
TEST(String, ArithmeticReadsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    const char* sum;
    const char* diff;
    const char* product;
  };
  Case cases[] = {
      {"12.5", "7", "19.500000", "5.500000", "87.500000"},
      {"7", "12.5", "19.500000", "-5.500000", "87.500000"},
      {"  3abc", "x", "3.000000", "3.000000", "0.000000"},
      {"-2", "+4", "2.000000", "-6.000000", "-8.000000"},
      {"1e2", ".5", "100.500000", "99.500000", "50.000000"},
      {"", "inf", "0.000000", "0.000000", "0.000000"},
  };
  for (auto& c : cases) {
    EXPECT_STREQ((String(c.a) + String(c.b)).c_str(), c.sum) << c.a << " + " << c.b;
    EXPECT_STREQ((String(c.a) - String(c.b)).c_str(), c.diff) << c.a << " - " << c.b;
    EXPECT_STREQ((String(c.a) * String(c.b)).c_str(), c.product) << c.a << " * " << c.b;
  }
}

// The longest valid start is used. A comma ends the number, so "1,000" reads as 1, and an exponent
// mark without digits is left out, so "3e" is 3. Hexadecimal, "nan" and a null pointer give 0.
TEST(String, ReadNumberStopsAtFirstBadCharacter) {
  EXPECT_DOUBLE_EQ(ReadNumber("  100.5"), 100.5);
  EXPECT_DOUBLE_EQ(ReadNumber("1,000"), 1.0);
  EXPECT_DOUBLE_EQ(ReadNumber("-.25x"), -0.25);
  EXPECT_DOUBLE_EQ(ReadNumber("3e"), 3.0);
  EXPECT_DOUBLE_EQ(ReadNumber("0x10"), 0.0);
  EXPECT_DOUBLE_EQ(ReadNumber("nan"), 0.0);
  EXPECT_DOUBLE_EQ(ReadNumber(nullptr), 0.0);
}

TEST(String, ConcatenationAndComparison) {
  String a("Net ");
  String b("Worth");
  String c = a & b;
  EXPECT_STREQ(c.c_str(), "Net Worth");
  EXPECT_EQ(c.capacity(), 9u + 15u);  // a copy: alloc = length + 16
  EXPECT_STREQ((a & "x").c_str(), "Net x");
  EXPECT_STREQ(("<" & b).c_str(), "<Worth");
  EXPECT_TRUE(String("abc") == String("abc"));
  EXPECT_FALSE(String("abc") == String("abd"));
  EXPECT_TRUE(String("abc") != "ab");
  EXPECT_TRUE(String("abc") < String("abd"));
  EXPECT_EQ(String("abc").at(1), 'b');
  // An index past the end reads as a terminator, so scanning code may look beyond a short text.
  EXPECT_EQ(String("abc")[7], '\0');
}

TEST(String, CaseMappingUsesCodePage) {
  // The bytes above 127 are single-byte letters. A hexadecimal escape runs on while hex digits
  // follow, so the space and the exclamation mark also serve to end the escapes.
  String s("caf\xe9 \xe6!");
  s.toUpper();
  EXPECT_STREQ(s.c_str(), "CAF\xc9 \xc6!");
  s.toLower();
  EXPECT_STREQ(s.c_str(), "caf\xe9 \xe6!");
}

// Constructing, appending, assigning, joining and resizing each stop at kMaxLength. The surplus is
// dropped without an error, so a caller who must know has to compare lengths.
TEST(String, LongTextsStopAtTheLimitInsteadOfOverflowing) {
  std::string huge(70000, 'a');
  String s(huge.c_str());
  EXPECT_EQ(s.size(), String::kMaxLength);
  EXPECT_EQ(s.capacity(), String::kMaxLength);
  s += "more";
  EXPECT_EQ(s.size(), String::kMaxLength);
  String t;
  t = huge.c_str();
  EXPECT_EQ(t.size(), String::kMaxLength);
  EXPECT_EQ(t.at(String::kMaxLength - 1), 'a');
  String u = s & s;
  EXPECT_EQ(u.size(), String::kMaxLength);
  EXPECT_EQ(s.reSize(70000), String::kMaxLength);
}

// A table of numbered text fields standing in for a data file.
class FakeFields : public FieldStore {
 public:
  // A successful search selects the field for the next SetFieldData. A failed one leaves the
  // former selection in place, so the result must be checked before writing.
  int FindFieldNumber(unsigned char n) override {
    if (n == 0 || n > 5) return 0;
    current = n;
    return 1;
  }
  int SetFieldData(const char* text) override {
    if (!current) return 0;
    fields[current] = text;
    ++writes;
    return 1;
  }
  unsigned char current = 0;
  std::map<int, std::string> fields;
  // Successful writes are counted, which lets a test tell "nothing written" from "the same text
  // written again".
  int writes = 0;
};

TEST(GString, EveryChangeIsWrittenToTheBoundField) {
  FakeFields file;
  gString g;
  g.SetData("old", &file, 3);
  EXPECT_EQ(file.writes, 0);  // binding writes nothing
  EXPECT_STREQ(g.c_str(), "old");

  g = "ABC";
  EXPECT_EQ(file.fields[3], "ABC");
  g += "DEF";
  EXPECT_EQ(file.fields[3], "ABCDEF");
  g += String("!");
  EXPECT_EQ(file.fields[3], "ABCDEF!");
  g.toLower();
  EXPECT_EQ(file.fields[3], "abcdef!");
  g.toUpper();
  EXPECT_EQ(file.fields[3], "ABCDEF!");
  g = 42;
  EXPECT_EQ(file.fields[3], "42");
  g = 7L;
  EXPECT_EQ(file.fields[3], "7");
  g = 1.5;
  EXPECT_EQ(file.fields[3], "1.500000");
  g = String("from string");
  EXPECT_EQ(file.fields[3], "from string");
  // The nine changes above give nine writes: one per assignment, append or case change, with none
  // doubled and none from the binding.
  EXPECT_EQ(file.writes, 9);

  // Through a String reference the override still runs.
  String& base = g;
  base = "virtual";
  EXPECT_EQ(file.fields[3], "virtual");
}

TEST(GString, FieldNumberUsesLowByteAndCopiesKeepBinding) {
  FakeFields file;
  gString g;
  // 0x102 is 258, whose low byte is 2.
  g.SetData("", &file, 0x102);  // only the low 8 bits select the field
  g = "X";
  EXPECT_EQ(file.fields[2], "X");

  // Copy construction takes over the store and the field number, so changing the copy writes to
  // field 2 while g itself still holds "X". Assignment differs: it moves the text and leaves the
  // target's binding alone.
  gString copy(g);
  copy = "Y";
  EXPECT_EQ(file.fields[2], "Y");

  gString other;
  other.SetData("", &file, 4);
  other = g;  // assigns the text into other's own field
  EXPECT_EQ(file.fields[4], "X");
  EXPECT_EQ(file.fields[2], "Y");
}

// The text in memory changes whether or not a field receives it. With field 9 the search fails, so
// SetFieldData must not be called and the counter stays at 0.
TEST(GString, UnboundOrMissingFieldWritesNothing) {
  gString loose;
  loose = "free";
  EXPECT_STREQ(loose.c_str(), "free");

  FakeFields file;
  gString g;
  g.SetData("", &file, 9);  // the table has no field 9
  g = "lost?";
  EXPECT_EQ(file.writes, 0);
  EXPECT_STREQ(g.c_str(), "lost?");
}

}  // namespace
