// Code pages of the tables the ledgerly tool reads and writes. A table's text
// is kept in the bytes its code page gives it; the tool converts only where
// text leaves it (everything it prints is UTF-8) and where text enters a
// table (import, query values). Which code page a table has: --encoding when
// given, else a NAME.cpg file beside the table (as GDAL and shapelib write
// it), else the language-driver byte of an xBase header (byte 29), else
// Windows-1252, the code page of the tables the engine writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ledgerly {

class CodePage {
 public:
  enum class Kind { SingleByte, Utf8 };
  constexpr CodePage(const char* name, std::uint8_t driver, const char16_t* upper)
      : name_(name), driver_(driver), upper_(upper), kind_(upper ? Kind::SingleByte : Kind::Utf8) {}

  // "Windows-1251", "CP866", "UTF-8", ...
  const char* Name() const { return name_; }
  // The language-driver byte that says this code page (0 when there is none).
  std::uint8_t LanguageDriver() const { return driver_; }
  bool IsUtf8() const { return kind_ == Kind::Utf8; }

  // Stored bytes as UTF-8; undefined bytes and broken UTF-8 become U+FFFD.
  std::string ToUtf8(std::string_view stored) const;
  // The same text appended to *pOut.
  void AppendUtf8(std::string_view stored, std::string* pOut) const;
  // UTF-8 text (valid: see Utf8Valid) as stored bytes. A character the code
  // page lacks is counted in *pUnmappable and, when replace is set, stored as
  // '?'; false when one is met and replace is not set.
  bool FromUtf8(std::string_view utf8, bool replace, std::string* pStored, std::size_t* pUnmappable) const;

  // The code page of a name as people and .cpg files write it: "1251",
  // "CP1251", "Windows-1251", "ANSI 1251", "OEM 866", "IBM866", "UTF-8",
  // "ISO-8859-1", "LATIN1" (any letter case); null for one not known.
  static const CodePage* ByName(std::string_view name);
  // The code page a language-driver byte names; null for 0 (not stated) and
  // for values not known.
  static const CodePage* ByLanguageDriver(std::uint8_t id);
  // Windows-1252.
  static const CodePage& Default();
  // The names --encoding takes, for messages.
  static const char* KnownNames();

 private:
  const char* name_;
  std::uint8_t driver_;
  const char16_t* upper_;  // bytes 0x80 to 0xFF
  Kind kind_;
};

// Bytes 0x80 to 0xFF of each code page as Unicode code points (U+FFFD where
// the code page defines none), from codepagetables.cpp.
namespace codepagetables {
extern const char16_t kCp437[128], kCp850[128], kCp852[128], kCp866[128], kCp1250[128], kCp1251[128],
    kCp1252[128], kCp1253[128], kLatin1[128];
}

// Whether text is well-formed UTF-8 (no overlong forms, surrogates or code
// points above U+10FFFF); *pAt gets the offset of the first bad byte.
bool Utf8Valid(std::string_view text, std::size_t* pAt = nullptr);

// At most the first 60 characters of a UTF-8 value, for messages, with
// "..." when cut.
std::string Quoted(std::string_view utf8);

// The code page of one table and where it came from.
struct TableCodePage {
  const CodePage* page = nullptr;
  std::string source;  // "--encoding", "NAME.cpg", "header byte 29 (0xC9)", "not stated"
};

// Decides the code page of a table: encoding (an --encoding value, "" when
// none), else NAME.cpg beside the table, else the language-driver byte
// (xBase tables; native tables pass -1). False with *pError for an
// --encoding or .cpg naming no known code page.
bool ResolveCodePage(const std::string& table, const std::string& encoding, int languageDriver,
                     TableCodePage* pOut, std::string* pError);

// NAME.cpg beside the table when there is one (any letter case), else "".
std::string CpgFileName(const std::string& table);

}  // namespace ledgerly
