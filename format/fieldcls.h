// Field formatters: turn a field's stored text into the text a report prints
// or an editor shows (the display form), and back, following the field's
// picture. One class per field kind, made by MakeField from the field type
// code; dates and times are in datetime.h.
//
// Stored forms: character fields are plain text; numbers are decimal text
// with an optional leading minus and '.' as decimal point, without grouping
// or currency signs.
//
// Buffers: every text operation works in place on the caller's buffer of
// cchData bytes and returns it, or null on failure. A result that would not
// fit fails like a value that cannot be formatted: the buffer keeps its text.
// A formatter needs ExpandAndSetPicture (or SetPicture) before formatting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Field {
 public:
  Field() = default;
  virtual ~Field();
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

  virtual char* Format(char* lpszData, std::size_t cchData, int bRemoveTrailingSpaces);
  virtual char* Unformat(char* lpszData, std::size_t cchData);
  virtual char* FormatFromFile(char* lpszData, std::size_t cchData);
  virtual char* FormatToFile(char* lpszData, std::size_t cchData);
  virtual char* UnformatForEdit(char* lpszData, std::size_t cchData);
  virtual int IsValid(const char* lpszData);
  virtual int HasValidChars(const char* lpszData);
  // The cursor operations update wCurPos and return it.
  virtual int AdjustCursorToUnformat(const char* lpszData, int& wCurPos);
  virtual int AdjustCursorToFormat(const char* lpszData, int& wCurPos);
  // Keep a copy of the (expanded) picture; null when memory runs out.
  virtual const char* SetPicture(const char* lpcszPicture);
  // Expand the repeat counts, then SetPicture.
  virtual const char* ExpandAndSetPicture(const char* lpcszPicture);

  // Copies the picture into lpszPicOut (cchOut bytes); null when it does not fit.
  char* GetPicture(char* lpszPicOut, std::size_t cchOut) const;
  const char* GetPicture() const { return sPicture; }
  int GetPicLen() const;
  int GetPictureLength() const;
  const char* SetField(const char* lpcszfield);
  char* GetField(char* lpszFOut, std::size_t cchOut) const;
  int GetFieldNameSize() const;
  int IsPassword() const { return bIsPassword; }
  unsigned GetErrorID() const { return wErrorID; }

 protected:
  char* sPicture = nullptr;
  int bIsPassword = 0;
  char* lpszField = nullptr;
  std::uint16_t wErrorID = 0;

  // The picture walk of Format on a text: false when the picture is missing.
  bool FormatText(std::string& s, bool bRemoveTrailingSpaces) const;
  void UnformatText(std::string& s) const;
  bool HasValidCharsText(const char* s) const;
  // Copies s into the caller's buffer when it fits.
  static char* Deliver(char* lpszData, std::size_t cchData, const std::string& s);
};

class CharacterField : public Field {};

class NumericField : public Field {
 public:
  NumericField();

  char* Format(char* lpszData, std::size_t cchData, int bRemoveTrailingSpaces) override;
  char* Unformat(char* lpszData, std::size_t cchData) override;
  char* FormatFromFile(char* lpszData, std::size_t cchData) override;
  char* FormatToFile(char* lpszData, std::size_t cchData) override;
  int IsValid(const char* lpszData) override;
  int HasValidChars(const char* lpszData) override;
  int AdjustCursorToUnformat(const char* lpszData, int& wCurPos) override;
  int AdjustCursorToFormat(const char* lpszData, int& wCurPos) override;
  const char* SetPicture(const char* lpcszPicture) override;

  void SetAlignChar(char c) {
    if (cAlignChar == 0) cAlignChar = c;
  }
  char* FormatZeros(char* lpszData, std::size_t cchData);
  char* FormatNegativeCurrency(char* lpszData, std::size_t cchData);
  char* UnformatNegativeCurrency(char* lpszData, std::size_t cchData);

  char GetDelimChar() const { return cDelimChar; }
  char GetAlignChar() const { return cAlignChar; }
  int GetDelimDistance() const { return iDelimDistance; }
  int GetCharsBeforeDecimal() const { return iCharsBeforeDecimal; }
  int GetCharsAfterDecimal() const { return iCharsAfterDecimal; }
  int IsBlankIfZero() const { return bBlankIfZero; }
  char GetPrefixChar() const { return cPrefixChar; }
  int IsCurrency() const { return bIsCurrency; }
  int GetCurrencyType() const { return iCurrencyType; }

 protected:
  char cDelimChar = 0;
  char cAlignChar = 0;
  int iDelimDistance = 0;
  int iCharsBeforeDecimal = 0;
  int iCharsAfterDecimal = 0;
  int bBlankIfZero = 0;
  char cPrefixChar = 0;
  int bIsCurrency = 0;
  int iCurrencyType = 0;

  bool FormatNumber(std::string& s, bool bRemoveTrailingSpaces) const;
  bool UnformatNumber(std::string& s) const;
  // bStored: the stored form (no prefix, no blanking, '.' as decimal point).
  void FormatZerosText(std::string& s, bool bStored) const;
  void NegativeCurrencyText(std::string& s) const;
  void UnNegativeCurrencyText(std::string& s) const;
  bool IsMarker(char c) const { return c != 0 && (c == cDelimChar || c == cPrefixChar); }
};

class MemoField : public Field {
 public:
  char* Format(char* lpszData, std::size_t cchData, int bRemoveTrailingSpaces) override;
  char* Unformat(char* lpszData, std::size_t cchData) override;
  int IsValid(const char* lpszData) override;
  int HasValidChars(const char* lpszData) override;
};

// A new formatter for the field type code (FT_*), owned by the caller (delete);
// null, after the check box, for an unknown code.
Field* MakeField(std::uint32_t dwFieldType);

void CountDigits(const char* lpcszData, char cDecimal, int& iIntegerPart, int& iDecimalPart, int bIsPicture);
int IsZeroValue(const char* lpszData);
int IsParen(char cChar);
int Min(int value1, int value2);
// A task-modal warning box with an empty caption.
void Message(const char* lpszMessage);
