// gString: a String bound to one field of one table. Every change made
// through it (the five assignments, the two appends, toLower, toUpper) is
// first made as String makes it and then written back: the field is selected
// by its number (the low 8 bits) and the whole new text stored in the
// table's current record buffer. A gString does not own its table and must
// not outlive it; unbound (no table) it behaves as a String.
#pragma once

#include "format/stringcls.h"

// What a gString needs of the table it is bound to: select a field by its
// number and store a text in that field of the current record buffer.
class FieldStore {
 public:
  virtual int FindFieldNumber(unsigned char byFieldNumber) = 0;
  virtual int SetFieldData(const char* lpcszFieldData) = 0;

 protected:
  ~FieldStore() = default;
};

class gString : public String {
 public:
  gString();
  gString(const gString& g);
  ~gString();

  // Binds to field dwNumber of pToast and takes lpszData as the text, writing nothing.
  void SetData(const char* lpszData, FieldStore* pToast, DWORD dwNumber);

  gString& operator=(const gString& g);
  String& operator=(const String& s) override;
  String& operator=(const char* text) override;
  String& operator=(int i) override;
  String& operator=(long l) override;
  String& operator=(double d) override;
  String& operator+=(const String& s) override;
  String& operator+=(const char* text) override;
  void toLower() override;
  void toUpper() override;

  FieldStore* File() const { return pStdFile; }
  DWORD FieldNumber() const { return dwFieldNumber; }

 private:
  // Stores the whole text in the bound field (nothing when unbound).
  void WriteBack();

  FieldStore* pStdFile;
  DWORD dwFieldNumber;
};
