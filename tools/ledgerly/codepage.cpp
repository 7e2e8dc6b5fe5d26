// Code pages: conversion through the tables of codepagetables.cpp, the names
// and language-driver bytes that select them, and the choice for one table.
#include "tools/ledgerly/codepage.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/ledgerly/tablefile.h"

namespace ledgerly {

namespace {

using namespace codepagetables;

// Entry 0 is both what Default() returns and what Page() falls back to, so Windows-1252 must stay
// first. A null table is what marks an entry as UTF-8 in the constructor, and a driver byte of 0
// means that no header byte says this code page.
const CodePage kPages[] = {
    {"Windows-1252", 0x03, kCp1252}, {"Windows-1250", 0xC8, kCp1250}, {"Windows-1251", 0xC9, kCp1251},
    {"Windows-1253", 0xCB, kCp1253}, {"CP437", 0x01, kCp437},         {"CP850", 0x02, kCp850},
    {"CP852", 0x64, kCp852},         {"CP866", 0x65, kCp866},         {"ISO-8859-1", 0, kLatin1},
    {"UTF-8", 0, nullptr},
};
// The callers here pass literal names. Renaming an entry of kPages without changing those literals
// would not fail but quietly give Windows-1252.
const CodePage& Page(const char* name) {
  for (const CodePage& p : kPages)
    if (std::string_view(p.Name()) == name) return p;
  return kPages[0];
}

// The next code point of UTF-8 text at *pAt, or -1 for a bad sequence (*pAt
// then passes one byte).
long NextCodePoint(std::string_view s, std::size_t* pAt) {
  // The byte at *pAt is read without a bounds test, so callers must have *pAt < s.size().
  std::size_t i = *pAt;
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    *pAt = i + 1;
    return b0;
  }
  // n is the number of continuation bytes and min the smallest code point that needs that length.
  // Lead bytes 0x80 to 0xC1 and 0xF5 up match no case and leave n at 0.
  unsigned n = 0;
  long cp = 0, min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) n = 1, cp = b0 & 0x1F, min = 0x80;
  else if (b0 >= 0xE0 && b0 <= 0xEF) n = 2, cp = b0 & 0x0F, min = 0x800;
  else if (b0 >= 0xF0 && b0 <= 0xF4) n = 3, cp = b0 & 0x07, min = 0x10000;
  *pAt = i + 1;
  // *pAt already stands one byte on, so after any failure below decoding resumes at the very next
  // byte. i + n is the last byte needed: E2 82 at the end of a text has n = 2 and size 2, and is
  // refused as cut short.
  if (n == 0 || i + n >= s.size()) return -1;
  for (unsigned k = 1; k <= n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return -1;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC, the euro sign.
    cp = (cp << 6) | (b & 0x3F);
  }
  // The min test refuses overlong forms, as E0 80 80, which gives 0 where at least 0x800 is due.
  // F4 90 80 80 gives 0x110000 and fails the upper limit.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  *pAt = i + 1 + n;
  return cp;
}

// Appends without checking cp, so callers pass only decoded or table values. 0x416 takes the
// two-byte branch and becomes D0 96.
void PutUtf8(long cp, std::string* out) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// White space is dropped as well as case, so "ANSI 1251" and "ansi1251" compare equal in ByName.
std::string Upper(std::string_view s) {
  std::string out;
  for (char c : s)
    if (!std::isspace(static_cast<unsigned char>(c))) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string CodePage::ToUtf8(std::string_view stored) const {
  std::string out;
  out.reserve(stored.size());
  AppendUtf8(stored, &out);
  return out;
}

void CodePage::AppendUtf8(std::string_view stored, std::string* pOut) const {
  for (std::size_t i = 0; i < stored.size();) {
    // A run of ASCII goes across whole.
    std::size_t ascii = i;
    while (ascii < stored.size() && static_cast<unsigned char>(stored[ascii]) < 0x80) ++ascii;
    if (ascii > i) {
      pOut->append(stored.data() + i, ascii - i);
      i = ascii;
      continue;
    }
    const auto b = static_cast<unsigned char>(stored[i]);
    if (upper_) {
      // The ASCII run above was empty, so b is at least 0x80 and the index stays within 0 to 127.
      PutUtf8(upper_[b - 0x80], pOut);
      ++i;
    } else {
      // i moves on even for a bad sequence, which keeps the loop finite and gives one U+FFFD per
      // byte passed over.
      long cp = NextCodePoint(stored, &i);
      PutUtf8(cp < 0 ? 0xFFFD : cp, pOut);
    }
  }
}

// *pUnmappable is added to and not reset, so one counter can total many values; it may be null. On
// false, *pStored holds only the text converted before the character that failed.
bool CodePage::FromUtf8(std::string_view utf8, bool replace, std::string* pStored, std::size_t* pUnmappable) const {
  pStored->clear();
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t at = i;
    long cp = NextCodePoint(utf8, &i);
    if (cp >= 0 && cp < 0x80) {
      *pStored += static_cast<char>(cp);
      continue;
    }
    if (!upper_) {
      if (cp >= 0) {
        // A UTF-8 table takes the original bytes of each valid sequence; only broken ones reach
        // the replacement below.
        pStored->append(utf8.substr(at, i - at));
        continue;
      }
    } else if (cp >= 0 && cp != 0xFFFD) {
      int found = -1;
      for (int k = 0; k < 128 && found < 0; ++k)
        if (upper_[k] == cp) found = k;
      if (found >= 0) {
        *pStored += static_cast<char>(0x80 + found);
        continue;
      }
    }
    if (pUnmappable) ++*pUnmappable;
    if (!replace) return false;
    *pStored += '?';
  }
  return true;
}

const CodePage* CodePage::ByName(std::string_view name) {
  std::string n = Upper(name);
  // A prefix goes only when a digit follows it, and at most one is taken: "CP1251" and
  // "WINDOWS-1251" both become "1251", while "WIN-1251" stays whole and is not found.
  for (const char* prefix : {"WINDOWS-", "WINDOWS", "ANSI", "WIN", "CP-", "CP", "OEM", "IBM", "DOS-", "DOS", "MS"})
    if (n.rfind(prefix, 0) == 0 && n.size() > std::string_view(prefix).size() &&
        std::isdigit(static_cast<unsigned char>(n[std::string_view(prefix).size()]))) {
      n = n.substr(std::string_view(prefix).size());
      break;
    }
  if (n == "UTF-8" || n == "UTF8" || n == "65001") return &Page("UTF-8");
  if (n == "ISO-8859-1" || n == "ISO8859-1" || n == "ISO88591" || n == "88591" || n == "LATIN1" ||
      n == "LATIN-1" || n == "28591")
    return &Page("ISO-8859-1");
  static const std::pair<const char*, const char*> kNumbers[] = {
      {"1252", "Windows-1252"}, {"1250", "Windows-1250"}, {"1251", "Windows-1251"}, {"1253", "Windows-1253"},
      {"437", "CP437"},         {"850", "CP850"},         {"852", "CP852"},         {"866", "CP866"}};
  for (auto& [number, page] : kNumbers)
    if (n == number) return &Page(page);
  return nullptr;
}

const CodePage* CodePage::ByLanguageDriver(std::uint8_t id) {
  // Several bytes can select one code page (0x26 and 0x65 both give CP866), so a page's
  // LanguageDriver() need not be the byte a header held.
  switch (id) {
    case 0x01: return &Page("CP437");
    case 0x02: return &Page("CP850");
    case 0x03: case 0x57: case 0x58: case 0x59: return &Page("Windows-1252");
    case 0x26: case 0x65: return &Page("CP866");
    case 0x64: return &Page("CP852");
    case 0xC8: return &Page("Windows-1250");
    case 0xC9: return &Page("Windows-1251");
    case 0xCB: return &Page("Windows-1253");
    default: return nullptr;
  }
}

const CodePage& CodePage::Default() { return kPages[0]; }

const char* CodePage::KnownNames() {
  return "1250, 1251, 1252, 1253 (Windows), 437, 850, 852, 866 (DOS), ISO-8859-1, UTF-8";
}

bool Utf8Valid(std::string_view text, std::size_t* pAt) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t at = i;
    if (NextCodePoint(text, &i) < 0) {
      // *pAt is written only on failure; for valid text it keeps its old value.
      if (pAt) *pAt = at;
      return false;
    }
  }
  return true;
}

std::string Quoted(std::string_view utf8) {
  std::size_t i = 0, chars = 0;
  // Whole sequences are passed over, so the cut at i never splits a valid character. A broken byte
  // counts as one character.
  while (i < utf8.size() && chars < 60) {
    NextCodePoint(utf8, &i);
    ++chars;
  }
  // Control characters as \xNN, so that a message stays one line of text.
  std::string out = "\"";
  for (char c : utf8.substr(0, i)) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  out += "\"";
  if (i < utf8.size()) out += "...";
  return out;
}

std::string CpgFileName(const std::string& table) {
  std::size_t dot = table.size();
  for (std::size_t i = table.size(); i > 0; --i) {
    char c = table[i - 1];
    if (c == '.') {
      dot = i - 1;
      break;
    }
    // A dot in a directory name is no extension: "dir.v2/table" stops at the slash and gives
    // "dir.v2/table.cpg".
    if (c == '/' || c == '\\') break;
  }
  std::string resolved;
  for (const char* ext : {".cpg", ".CPG"})
    if (FileThere(table.substr(0, dot) + ext, &resolved)) return resolved;
  return "";
}

bool ResolveCodePage(const std::string& table, const std::string& encoding, int languageDriver,
                     TableCodePage* pOut, std::string* pError) {
  *pOut = TableCodePage();
  // The first source present decides. An unknown name here or in the .cpg file is an error and
  // does not fall through to the next source; only an unknown header byte falls back to the
  // default.
  if (!encoding.empty()) {
    pOut->page = CodePage::ByName(encoding);
    pOut->source = "--encoding";
    if (!pOut->page) *pError = "unknown code page \"" + encoding + "\" (known: " + CodePage::KnownNames() + ")";
    return pOut->page != nullptr;
  }
  if (std::string cpg = CpgFileName(table); !cpg.empty()) {
    std::ifstream in(cpg, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string name = text.str().substr(0, 100);
    // A byte order mark would keep the name from matching. An empty file leaves an empty name,
    // which ByName does not know, and so ends in the error below.
    if (name.size() >= 3 && name.compare(0, 3, "\xEF\xBB\xBF") == 0) name.erase(0, 3);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
    pOut->page = CodePage::ByName(name);
    pOut->source = cpg;
    if (!pOut->page)
      *pError = cpg + " names the code page " + Quoted(Utf8Valid(name) ? name : CodePage::Default().ToUtf8(name)) +
                ", which is not known (known: " + CodePage::KnownNames() + "); give one with --encoding";
    return pOut->page != nullptr;
  }
  // Both 0 and the -1 of native tables count as not stated.
  if (languageDriver > 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(languageDriver));
    pOut->page = CodePage::ByLanguageDriver(static_cast<std::uint8_t>(languageDriver));
    pOut->source = std::string("header byte 29 (") + hex + ")";
    if (pOut->page) return true;
    // An unknown byte is not a failure, but the source text records the assumption so that it can
    // be shown to the user.
    pOut->source += ", not known: Windows-1252 assumed";
  } else {
    pOut->source = "not stated";
  }
  pOut->page = &CodePage::Default();
  return true;
}

}  // namespace ledgerly
