// String: buffer policy, number conversions and the text operators.
#include "format/stringcls.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format/decimal.h"
#include "platform/ansi.h"

namespace {

// Text is held in a heap buffer p that is never null, with len below alloc and a terminator at
// p[len]. Constructors build it through Init, later changes go through Assign, Append or the
// String assignment, and each cuts lengths to kMaxLength before narrowing them to 16 bits. Numbers
// are turned into text first and then stored like any other text. The arithmetic operators go the
// other way, through ReadNumber, and build a new String from the result.
unsigned Clamp(std::size_t n) { return static_cast<unsigned>(std::min<std::size_t>(n, String::kMaxLength)); }

// Buffer size for a capacity, kept within the 16-bit count.
std::uint16_t AllocFor(std::size_t bytes) {
  // The lower bound of 1 leaves room for the terminator of an empty text; the upper bound, 65535,
  // is the largest value alloc can hold.
  return static_cast<std::uint16_t>(std::clamp<std::size_t>(bytes, 1, String::kMaxLength + 1));
}

std::string FormatLong(long long v) { return std::to_string(v); }

// "%f", without the sign of a zero: a sum that nets to nothing reads 0.000000.
std::string FormatDouble(double d) { return FormatDoubleNoNegativeZero(d); }

}  // namespace

double ReadNumber(const char* lpcszText) {
  if (!lpcszText) return 0.0;
  const char* s = lpcszText;
  while (*s == ' ' || *s == '\t') ++s;
  bool negative = false;
  // The sign is handled here because from_chars does not accept a leading '+'; the scan then
  // starts at the first digit or the point.
  if (*s == '+' || *s == '-') {
    negative = *s == '-';
    ++s;
  }
  const char* digits = s;
  bool any = false;
  while (*s >= '0' && *s <= '9') ++s, any = true;
  if (*s == '.') {
    ++s;
    while (*s >= '0' && *s <= '9') ++s, any = true;
  }
  // A lone sign or point has no digit and reads as 0.
  if (!any) return 0.0;
  if (*s == 'e' || *s == 'E') {
    const char* e = s + 1;
    if (*e == '+' || *e == '-') ++e;
    // The exponent counts only when a digit follows it: "12e+" reads as 12, while " -12.5e2x"
    // passes "12.5e2" to from_chars and returns -1250.
    if (*e >= '0' && *e <= '9') {
      while (*e >= '0' && *e <= '9') ++e;
      s = e;
    }
  }
  double value = 0.0;
  std::from_chars(digits, s, value, std::chars_format::general);
  return negative ? -value : value;
}

void String::Init(const char* text, unsigned n, unsigned allocBytes) {
  n = Clamp(n);
  // At least n + 1 bytes are allocated whatever the caller asked for, so the terminator fits.
  alloc = AllocFor(std::max<std::size_t>(allocBytes, n + 1));
  p = new char[alloc];
  if (n && text) std::memcpy(p, text, n);
  len = static_cast<std::uint16_t>(n);
  p[len] = '\0';
}

String::String() { Init(nullptr, 0, 16); }
String::String(unsigned extra) { Init(nullptr, 0, extra + 1u); }

String::String(char c, unsigned l, unsigned extra) {
  l = Clamp(l);
  // Init is given length 0 because there is no source text to copy; the space for the l characters
  // comes from the byte count, and the fill and len are set afterwards.
  Init(nullptr, 0, l + extra + 1u);
  std::memset(p, c, l);
  len = static_cast<std::uint16_t>(l);
  p[len] = '\0';
}

String::String(const char* text) {
  std::size_t n = text ? std::strlen(text) : 0;
  Init(text, Clamp(n), Clamp(n) + 16u);
}

String::String(const char* text, unsigned extra) {
  std::size_t n = text ? std::strlen(text) : 0;
  Init(text, Clamp(n), Clamp(n) + extra + 1u);
}

String::String(const String& s) { Init(s.p, s.len, s.len + 16u); }
String::String(const String& s, unsigned extra) { Init(s.p, s.len, s.len + extra + 1u); }

String::String(int i) {
  std::string t = FormatLong(i);
  Init(t.data(), Clamp(t.size()), Clamp(t.size()) + 16u);
}

String::String(long l) {
  std::string t = FormatLong(l);
  Init(t.data(), Clamp(t.size()), Clamp(t.size()) + 16u);
}

String::String(unsigned long ul) {
  std::string t = std::to_string(ul);
  Init(t.data(), Clamp(t.size()), Clamp(t.size()) + 16u);
}

String::String(double d) {
  std::string t = FormatDouble(d);
  Init(t.data(), Clamp(t.size()), Clamp(t.size()) + 16u);
}

String::~String() { delete[] p; }

void String::Assign(const char* text, unsigned n) {
  n = Clamp(n);
  // The test is >= because the terminator needs a byte too: with alloc 16, a text of 15 reuses the
  // buffer and one of 16 moves to 32 bytes.
  if (n >= alloc) {
    std::uint16_t bigger = AllocFor(std::size_t{n} + 16);
    char* q = new char[bigger];
    std::memcpy(q, text, n);  // copied before the old buffer goes: text may live in it
    delete[] p;
    p = q;
    alloc = bigger;
  } else if (n) {
    // memmove, since text may point into this same buffer and overlap the destination.
    std::memmove(p, text, n);
  }
  len = static_cast<std::uint16_t>(n);
  p[len] = '\0';
}

void String::Append(const char* text, unsigned n) {
  // Only the room left below kMaxLength is used, so a full String ignores further appends.
  n = std::min<unsigned>(n, kMaxLength - len);
  if (n == 0) return;
  if (std::size_t{len} + n >= alloc) {
    // Growth starts from alloc, not len: with len 10 and alloc 16, appending 8 characters gives 16
    // + 8 + 15 = 39 bytes.
    std::uint16_t bigger = AllocFor(std::size_t{alloc} + n + 15);
    char* q = new char[bigger];
    std::memcpy(q, p, len);
    std::memcpy(q + len, text, n);  // text may be our own buffer
    delete[] p;
    p = q;
    alloc = bigger;
  } else {
    std::memmove(p + len, text, n);
  }
  len = static_cast<std::uint16_t>(len + n);
  p[len] = '\0';
}

String& String::operator=(const String& s) {
  // Assigning a String to itself must stop here, as memcpy does not allow overlapping ranges.
  if (&s == this || s.p == p) return *this;
  if (s.len >= alloc) {
    // s.alloc is always more than s.len, so the terminator written below fits.
    char* q = new char[s.alloc];
    std::memcpy(q, s.p, s.len);
    delete[] p;
    p = q;
    alloc = s.alloc;
  } else {
    std::memcpy(p, s.p, s.len);
  }
  len = s.len;
  p[len] = '\0';
  return *this;
}

String& String::operator=(const char* text) {
  if (text == p) return *this;
  // A null text empties the String but keeps its buffer.
  Assign(text ? text : "", text ? Clamp(std::strlen(text)) : 0);
  return *this;
}

String& String::operator=(int i) {
  std::string t = FormatLong(i);
  Assign(t.data(), Clamp(t.size()));
  return *this;
}

String& String::operator=(long l) {
  std::string t = FormatLong(l);
  Assign(t.data(), Clamp(t.size()));
  return *this;
}

String& String::operator=(double d) {
  std::string t = FormatDouble(d);
  Assign(t.data(), Clamp(t.size()));
  return *this;
}

String& String::operator+=(const String& s) {
  Append(s.p, s.len);
  return *this;
}

String& String::operator+=(const char* text) {
  if (text) Append(text, Clamp(std::strlen(text)));
  return *this;
}

void String::toLower() { AnsiLowerBuff(p, len); }
void String::toUpper() { AnsiUpperBuff(p, len); }
unsigned String::capacity() const { return alloc - 1u; }
unsigned String::size() const { return len; }

unsigned String::reSize(unsigned new_capacity) {
  // The capacity never drops below len, so shrinking cannot cut the text: a request for 5 with len
  // 8 gives 8.
  unsigned cap = std::min<unsigned>(std::max<unsigned>(new_capacity, len), kMaxLength);
  if (cap + 1u != alloc) {
    char* q = new char[cap + 1u];
    // One byte more than len is copied, to carry the terminator along.
    std::memcpy(q, p, len + 1u);
    delete[] p;
    p = q;
    alloc = static_cast<std::uint16_t>(cap + 1u);
  }
  return cap;
}

String operator&(const String& s, const String& t) {
  // The unsigned argument selects the constructor that makes an empty String with that much room,
  // so neither append has to reallocate.
  String r(static_cast<unsigned>(std::min<unsigned>(s.len + t.len, String::kMaxLength)));
  r += s;
  r += t;
  return String(r);
}

String operator&(const String& s, const char* t) {
  std::size_t n = t ? std::strlen(t) : 0;
  String r(static_cast<unsigned>(std::min<std::size_t>(s.len + n, String::kMaxLength)));
  // A null t counts as length 0 above and is skipped by this append, so the result is a copy of s.
  r += s;
  r += t;
  return String(r);
}

String operator&(const char* s, const String& t) {
  std::size_t n = s ? std::strlen(s) : 0;
  String r(static_cast<unsigned>(std::min<std::size_t>(n + t.len, String::kMaxLength)));
  r += s;
  r += t;
  return String(r);
}

// Both texts are read as numbers, so "10" + "2.5" gives "12.500000", whereas & gives "102.5".
String operator+(const String& s1, const String& s2) { return String(ReadNumber(s1.c_str()) + ReadNumber(s2.c_str())); }
String operator-(const String& s1, const String& s2) { return String(ReadNumber(s1.c_str()) - ReadNumber(s2.c_str())); }
String operator*(const String& s1, const String& s2) { return String(ReadNumber(s1.c_str()) * ReadNumber(s2.c_str())); }

bool operator==(const String& s, const String& t) {
  // Lengths are compared first, so memcmp reads no further than either text.
  return s.size() == t.size() && std::memcmp(s.c_str(), t.c_str(), s.size()) == 0;
}
// A null pointer equals no String, not even an empty one.
bool operator==(const String& s, const char* t) { return t && std::strcmp(s.c_str(), t) == 0; }
bool operator!=(const String& s, const String& t) { return !(s == t); }
bool operator!=(const String& s, const char* t) { return !(s == t); }
bool operator<(const String& s, const String& t) { return std::strcmp(s.c_str(), t.c_str()) < 0; }
// The remaining orderings are derived from <, so a change to that comparison carries over to them.
bool operator>(const String& s, const String& t) { return t < s; }
bool operator<=(const String& s, const String& t) { return !(t < s); }
bool operator>=(const String& s, const String& t) { return !(s < t); }
