// Windows-1252 case mapping, collation and conversion to and from UTF-8.
#include "ansi.h"

#include <array>
#include <cstring>

namespace {

// Unicode code points of 0x80-0x9F; 0 marks the five undefined bytes.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Outside 0x80-0x9F a Windows-1252 byte equals its Unicode code point, so only that range needs
// the table.
char32_t ToUnicode(unsigned char c) {
  if (c >= 0x80 && c < 0xA0) return kHigh[c - 0x80] ? kHigh[c - 0x80] : 0xFFFD;
  return c;
}

// Each array is indexed by the byte value, taken as unsigned. The two case maps serve the Ansi
// functions; the three ranks serve one comparison level each.
struct Tables {
  unsigned char upper[256];
  unsigned char lower[256];
  // Collation: primary weight (base letter or symbol class), accent rank, case rank.
  unsigned short primary[256];
  unsigned char accent[256];
  unsigned char lowerFirst[256];  // 0 for lower case and caseless, 1 for capitals
};

// The unaccented base letter of an accented Windows-1252 letter, or 0.
char BaseLetter(unsigned char c) {
  // One character per code from 0xC0, so the length and order must not change. The zeros at 0xD7
  // and 0xF7 keep the multiplication and division signs from counting as letters.
  static const char* const kFold =
      // 0xC0 - 0xFF
      "AAAAAAACEEEEIIIIDNOOOOO\0OUUUUYTsaaaaaaaceeeeiiiidnooooo\0ouuuuyty";
  if (c >= 0xC0) return kFold[c - 0xC0];
  switch (c) {
    case 0x8A: return 'S';
    case 0x9A: return 's';
    case 0x8E: return 'Z';
    case 0x9E: return 'z';
    case 0x9F: return 'Y';
    case 0x8C: return 'O';  // OE sorts with O
    case 0x9C: return 'o';
    case 0x83: return 'f';
    default: return 0;
  }
}

// The case maps have to be complete before the weight loop, which reads t.lower to find accents
// and capitals.
Tables MakeTables() {
  Tables t{};
  // Every byte starts out mapped to itself, so characters without a case partner pass through
  // unchanged.
  for (int i = 0; i < 256; ++i) {
    t.upper[i] = static_cast<unsigned char>(i);
    t.lower[i] = static_cast<unsigned char>(i);
  }
  for (int c = 'a'; c <= 'z'; ++c) {
    t.upper[c] = static_cast<unsigned char>(c - 32);
    t.lower[c - 32] = static_cast<unsigned char>(c);
  }
  for (int c = 0xE0; c <= 0xFE; ++c) {
    if (c == 0xF7) continue;
    t.upper[c] = static_cast<unsigned char>(c - 32);
    t.lower[c - 32] = static_cast<unsigned char>(c);
  }
  // These pairs are not 32 codes apart as the ranges above are, so they are listed one by one.
  const unsigned char pairs[][2] = {{0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E}, {0xFF, 0x9F}};
  for (const auto& p : pairs) {
    t.upper[p[0]] = p[1];
    t.lower[p[1]] = p[0];
  }
  for (int i = 0; i < 256; ++i) {
    unsigned char c = static_cast<unsigned char>(i);
    char base = 0;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) base = static_cast<char>(c);
    else base = BaseLetter(c);
    if (base != 0) {
      unsigned char b = static_cast<unsigned char>(base);
      unsigned char up = (b >= 'a' && b <= 'z') ? static_cast<unsigned char>(b - 32) : b;
      if (c == 0xDF) up = 'S';  // sharp s sorts as s
      // Letters start at 0x300, above the digits at 0x200: 'A' gets 0x300, and 'E', 'e' and their
      // accented forms all get 0x310.
      t.primary[i] = static_cast<unsigned short>(0x300 + (up - 'A') * 4);
      // The accent rank is that of the lower-case form, so a capital and its
      // small letter (S caron 0x8A and s caron 0x9A too) carry the same accent.
      unsigned char small = t.lower[c];
      // BaseLetter gives 0 for a plain letter, which then serves as its own base and gets accent
      // rank 0.
      unsigned char smallBase = static_cast<unsigned char>(BaseLetter(small) ? BaseLetter(small) : small);
      // Adding 1 keeps accented letters above 0, even 0xE0, whose low five bits are zero. 0xE8
      // gets 9 and 0xE9 gets 10, so e grave sorts before e acute.
      t.accent[i] = (small == smallBase) ? 0 : static_cast<unsigned char>(1 + (small & 0x1F));
      t.lowerFirst[i] = (t.lower[i] != c) ? 1 : 0;
    } else if (c >= '0' && c <= '9') {
      // The symbol weights below end at 0x1BF, so they stay under the digits; only the zero byte
      // has weight 0.
      t.primary[i] = static_cast<unsigned short>(0x200 + (c - '0'));
    } else {
      // Blanks, punctuation and symbols sort before digits, in code order.
      t.primary[i] = static_cast<unsigned short>(c == 0 ? 0 : 0x100 + (c < 0x80 ? c : 0x80 + (c & 0x7F) / 2));
    }
  }
  return t;
}

// The tables are built on the first call, so they are ready even when another file's static
// initialiser compares or converts text.
const Tables& T() {
  static const Tables t = MakeTables();
  return t;
}

// With an o circumflex in the second word, "cote" < "côte" < "coter": the first pair is settled by
// the accent, the second by length at level 1, before accents are looked at.
int Collate(LPCSTR a, LPCSTR b, bool withCase) {
  // Null compares as an empty text. The unsigned view keeps bytes from 0x80 up from becoming
  // negative table indexes.
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a ? a : "");
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b ? b : "");
  const Tables& t = T();
  // Level 1: base characters over the whole text (a shorter text sorts first).
  for (std::size_t i = 0;; ++i) {
    unsigned short px = t.primary[x[i]], py = t.primary[y[i]];
    if (px != py) return px < py ? -1 : 1;
    // Only the zero byte has weight 0, so equal weights here mean both texts end together. That is
    // why the later levels may test x alone without running past y.
    if (x[i] == 0) break;
  }
  // Level 2: accents.
  for (std::size_t i = 0; x[i] != 0; ++i)
    if (t.accent[x[i]] != t.accent[y[i]]) return t.accent[x[i]] < t.accent[y[i]] ? -1 : 1;
  if (!withCase) return 0;
  // Level 3: case, lower before upper.
  for (std::size_t i = 0; x[i] != 0; ++i)
    if (t.lowerFirst[x[i]] != t.lowerFirst[y[i]]) return t.lowerFirst[x[i]] < t.lowerFirst[y[i]] ? -1 : 1;
  return 0;
}

}  // namespace

char AnsiUpperChar(char c) { return static_cast<char>(T().upper[static_cast<unsigned char>(c)]); }
char AnsiLowerChar(char c) { return static_cast<char>(T().lower[static_cast<unsigned char>(c)]); }

// Exactly cch characters are converted, zero bytes included, so lpsz must hold that many; null is
// allowed only when cch is 0.
UINT AnsiUpperBuff(LPSTR lpsz, UINT cch) {
  for (UINT i = 0; i < cch; ++i) lpsz[i] = AnsiUpperChar(lpsz[i]);
  return cch;
}

UINT AnsiLowerBuff(LPSTR lpsz, UINT cch) {
  for (UINT i = 0; i < cch; ++i) lpsz[i] = AnsiLowerChar(lpsz[i]);
  return cch;
}

LPSTR AnsiUpper(LPSTR lpsz) {
  if (lpsz != nullptr) AnsiUpperBuff(lpsz, static_cast<UINT>(std::strlen(lpsz)));
  return lpsz;
}

LPSTR AnsiLower(LPSTR lpsz) {
  if (lpsz != nullptr) AnsiLowerBuff(lpsz, static_cast<UINT>(std::strlen(lpsz)));
  return lpsz;
}

// A character is a capital when it has a different small form, so digits and symbols are neither
// upper nor lower.
BOOL IsCharUpper(char c) { return AnsiLowerChar(c) != c; }
BOOL IsCharLower(char c) { return AnsiUpperChar(c) != c || static_cast<unsigned char>(c) == 0xDF; }
// The micro sign has no case partner and is named here: it counts as a letter but is neither upper
// nor lower.
BOOL IsCharAlpha(char c) { return IsCharUpper(c) || IsCharLower(c) || static_cast<unsigned char>(c) == 0xB5; }
BOOL IsCharAlphaNumeric(char c) { return IsCharAlpha(c) || (c >= '0' && c <= '9'); }

int lstrlen(LPCSTR lpsz) { return lpsz ? static_cast<int>(std::strlen(lpsz)) : 0; }
// "abc" against "ABC" gives -1 here, since lower case ranks first, and 0 from lstrcmpi.
int lstrcmp(LPCSTR lpsz1, LPCSTR lpsz2) { return Collate(lpsz1, lpsz2, true); }
int lstrcmpi(LPCSTR lpsz1, LPCSTR lpsz2) { return Collate(lpsz1, lpsz2, false); }

namespace platform {

int CollateN(const char* a, std::size_t na, const char* b, std::size_t nb, bool withCase) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  if (x == nullptr) na = 0;
  if (y == nullptr) nb = 0;
  // A zero byte inside the given length shortens the text: five bytes "ab", zero, "cd" count as
  // two. strnlen is not called on null.
  na = x ? strnlen(a, na) : 0;
  nb = y ? strnlen(b, nb) : 0;
  const Tables& t = T();
  // As Collate, with the end of a text read as its zero byte.
  auto at = [](const unsigned char* p, std::size_t n, std::size_t i) -> unsigned char { return i < n ? p[i] : 0; };
  for (std::size_t i = 0;; ++i) {
    unsigned char cx = at(x, na, i), cy = at(y, nb, i);
    unsigned short px = t.primary[cx], py = t.primary[cy];
    if (px != py) return px < py ? -1 : 1;
    if (cx == 0) break;
  }
  // The first level ends without a result only when both texts end at the same index, so na equals
  // nb from here on.
  for (std::size_t i = 0; i < na; ++i) {
    unsigned char cx = x[i], cy = at(y, nb, i);
    if (t.accent[cx] != t.accent[cy]) return t.accent[cx] < t.accent[cy] ? -1 : 1;
  }
  if (!withCase) return 0;
  for (std::size_t i = 0; i < na; ++i) {
    unsigned char cx = x[i], cy = at(y, nb, i);
    if (t.lowerFirst[cx] != t.lowerFirst[cy]) return t.lowerFirst[cx] < t.lowerFirst[cy] ? -1 : 1;
  }
  return 0;
}

// Letters that differ only in accent or case share a weight, so equal weights do not mean equal
// characters.
unsigned CollationPrimary(unsigned char c) { return T().primary[c]; }

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    char32_t u = ToUnicode(static_cast<unsigned char>(ch));
    // Three bytes are enough, because no code point ToUnicode returns exceeds 0xFFFF. 0xE9 becomes
    // C3 A9, and the euro sign 0x80, U+20AC, becomes E2 82 AC.
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

// The lead byte gives the sequence length and the first bits of the code point; each continuation
// byte adds six more. A byte that cannot start a sequence yields one '?'.
std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t u;
    std::size_t len;
    if (c < 0x80) { u = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { u = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { u = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { u = c & 0x07; len = 4; }
    else { out += '?'; ++i; continue; }
    // A sequence cut off by the end of the text yields a single '?' for all that remains.
    if (i + len > text.size()) { out += '?'; break; }
    bool ok = true;
    for (std::size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) { ok = false; break; }
      u = (u << 6) | (cc & 0x3F);
    }
    // Only the lead byte is given up, so the byte that broke the sequence is read afresh: C3 41
    // gives "?A".
    if (!ok) { out += '?'; ++i; continue; }
    i += len;
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) { out += static_cast<char>(u); continue; }
    char mapped = '?';
    // The index found gives the byte: U+20AC is entry 0, so 0x80. The zero entries cannot match,
    // since values below 0x80 were handled above.
    for (int k = 0; k < 32; ++k)
      if (kHigh[k] == u) { mapped = static_cast<char>(0x80 + k); break; }
    out += mapped;
  }
  return out;
}

}  // namespace platform
