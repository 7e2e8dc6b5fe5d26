// String, the dynamic text of the report engine (gstring.h binds one to a
// table's field).
//
// Buffer policy (len characters before the terminator; alloc bytes, always
// more than len):
//   - assigning a text of length n reallocates to n + 16 bytes when n >= alloc,
//     else reuses the buffer; assigning a String that does not fit takes its alloc;
//   - appending m characters reallocates to alloc + m + 15 bytes when
//     len + m >= alloc;
//   - reSize(c) makes the capacity max(c, len), reallocating only when that
//     capacity + 1 differs from alloc.
// len and alloc are 16-bit, so a text is at most kMaxLength (65534)
// characters: longer results are cut there rather than overflowing the counts.
//
// Numbers travel as their decimal text: int and long print in base 10, double
// with "%f". The arithmetic operators read both texts as numbers (ReadNumber)
// and produce the "%f" text of the result; & concatenates.
#pragma once

#include <cstdint>

#include "platform/wintypes.h"

class String {
 public:
  static constexpr std::uint16_t kMaxLength = 65534;

  String();
  explicit String(unsigned extra);
  String(char c, unsigned l, unsigned extra);
  String(const char* text);
  String(const char* text, unsigned extra);
  String(const String& s);
  String(const String& s, unsigned extra);
  String(int i);
  String(long l);
  String(unsigned long ul);
  String(double d);
  ~String();

  virtual String& operator=(const String& s);
  virtual String& operator=(const char* text);
  virtual String& operator=(int i);
  virtual String& operator=(long l);
  virtual String& operator=(double d);
  virtual String& operator+=(const String& s);
  virtual String& operator+=(const char* text);
  virtual void toLower();
  virtual void toUpper();
  virtual unsigned capacity() const;
  virtual unsigned size() const;

  unsigned reSize(unsigned new_capacity);
  unsigned length() const { return len; }
  // The character at i; the terminator (0) for a position at or beyond the end.
  char at(unsigned i) const { return i < len ? p[i] : '\0'; }
  char operator[](unsigned i) const { return at(i); }
  const char* c_str() const { return p; }

  friend String operator&(const String& s, const String& t);
  friend String operator&(const String& s, const char* t);
  friend String operator&(const char* s, const String& t);

 protected:
  // Replaces the text (the assignment policy above).
  void Assign(const char* text, unsigned n);
  // Appends n characters (the append policy above).
  void Append(const char* text, unsigned n);

  char* p;
  std::uint16_t len;
  std::uint16_t alloc;

 private:
  void Init(const char* text, unsigned n, unsigned allocBytes);
};

String operator+(const String& s1, const String& s2);
String operator-(const String& s1, const String& s2);
String operator*(const String& s1, const String& s2);

// Character-for-character comparison; the ordering ones are byte order.
bool operator==(const String& s, const String& t);
bool operator==(const String& s, const char* t);
bool operator!=(const String& s, const String& t);
bool operator!=(const String& s, const char* t);
bool operator<(const String& s, const String& t);
bool operator>(const String& s, const String& t);
bool operator<=(const String& s, const String& t);
bool operator>=(const String& s, const String& t);

// Reads a decimal number: leading blanks skipped, an optional sign, digits with
// an optional decimal point and an optional exponent; reading stops at the
// first character that cannot continue the number; no number reads as 0.
// Independent of the C locale.
double ReadNumber(const char* lpcszText);
