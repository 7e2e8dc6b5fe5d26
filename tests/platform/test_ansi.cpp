// Tests of Windows-1252 case mapping, collation and UTF-8 conversion.
#include <gtest/gtest.h>

#include <string>

#include "platform/ansi.h"

TEST(Ansi, CaseMapping) {
  char text[] = "abc xyz \xe9\xe8\xe0\xf1\xff\x9a\x9c\x9e \xdf\xf7\xb5 123";
  AnsiUpper(text);
  EXPECT_STREQ("ABC XYZ \xc9\xc8\xc0\xd1\x9f\x8a\x8c\x8e \xdf\xf7\xb5 123", text);
  AnsiLower(text);
  EXPECT_STREQ("abc xyz \xe9\xe8\xe0\xf1\xff\x9a\x9c\x9e \xdf\xf7\xb5 123", text);
  EXPECT_EQ('\xd7', AnsiLowerChar('\xd7'));  // multiplication sign has no case
  EXPECT_TRUE(IsCharAlpha('\xe9'));
  EXPECT_FALSE(IsCharAlpha('1'));
  EXPECT_TRUE(IsCharUpper('\xc9'));
}

TEST(Ansi, Collation) {
  struct {
    const char* a;
    const char* b;
    int cmp;   // lstrcmp
    int cmpi;  // lstrcmpi
  } cases[] = {
      {"apple", "apple", 0, 0},
      {"apple", "APPLE", -1, 0},           // lower case first, only when all else is equal
      {"Apple", "banana", -1, -1},         // letters before case
      {"abc", "abcd", -1, -1},
      {"caf\xe9", "cafe", 1, 1},           // unaccented first
      {"caf\xe9", "cafz", -1, -1},         // accents do not change the letter
      {"\xc9t\xe9", "ete", 1, 1},
      {"1abc", "abc", -1, -1},             // digits before letters
      {" z", "a", -1, -1},                 // blanks and punctuation first
      {"", "a", -1, -1},
      {"Zebra", "apple", 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.cmp, lstrcmp(c.a, c.b)) << c.a << " / " << c.b;
    EXPECT_EQ(-c.cmp, lstrcmp(c.b, c.a)) << c.b << " / " << c.a;
    EXPECT_EQ(c.cmpi, lstrcmpi(c.a, c.b)) << c.a << " / " << c.b;
  }
}

TEST(Ansi, Utf8Conversion) {
  EXPECT_EQ("caf\xc3\xa9 \xe2\x82\xac 5", platform::Cp1252ToUtf8("caf\xe9 \x80 5"));
  EXPECT_EQ("\xef\xbf\xbd", platform::Cp1252ToUtf8("\x81"));
  std::string all;
  for (int c = 1; c < 256; ++c)
    if (c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D) all += static_cast<char>(c);
  EXPECT_EQ(all, platform::Utf8ToCp1252(platform::Cp1252ToUtf8(all)));
  EXPECT_EQ("?", platform::Utf8ToCp1252("\xe4\xb8\xad"));  // a character the code page lacks
  EXPECT_EQ("a?", platform::Utf8ToCp1252("a\xc3"));       // cut sequence
}
