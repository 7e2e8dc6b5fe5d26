// gString: a String that writes every change into its bound table field.
#include "format/gstring.h"

// Each changing operation first runs the base String version, named with String:: so the call is
// not virtual, and then pushes the complete text to the bound field through WriteBack. The base
// versions never call one another's overrides, so one change causes one write. Construction and
// SetData set text and binding without writing.
gString::gString() : pStdFile(nullptr), dwFieldNumber(0) {}
gString::gString(const gString& g) : String(g), pStdFile(g.pStdFile), dwFieldNumber(g.dwFieldNumber) {}
gString::~gString() = default;

void gString::SetData(const char* lpszData, FieldStore* pToast, DWORD dwNumber) {
  pStdFile = pToast;
  dwFieldNumber = dwNumber;
  String::operator=(lpszData);
}

void gString::WriteBack() {
  if (!pStdFile) return;
  // The field is selected before every store, and when FindFieldNumber returns 0 nothing is stored
  // although the String already holds its new text.
  if (pStdFile->FindFieldNumber(static_cast<unsigned char>(dwFieldNumber & 0xFF))) pStdFile->SetFieldData(p);
}

gString& gString::operator=(const gString& g) {
  // The cast picks the String overload; without it this operator would call itself. Just the text
  // is taken, so the target stays bound to its own field.
  gString::operator=(static_cast<const String&>(g));
  return *this;
}

String& gString::operator=(const String& s) {
  String::operator=(s);
  WriteBack();
  return *this;
}

String& gString::operator=(const char* text) {
  String::operator=(text);
  WriteBack();
  return *this;
}

String& gString::operator=(int i) {
  String::operator=(i);
  WriteBack();
  return *this;
}

String& gString::operator=(long l) {
  String::operator=(l);
  WriteBack();
  return *this;
}

String& gString::operator=(double d) {
  String::operator=(d);
  WriteBack();
  return *this;
}

String& gString::operator+=(const String& s) {
  String::operator+=(s);
  WriteBack();
  return *this;
}

String& gString::operator+=(const char* text) {
  String::operator+=(text);
  WriteBack();
  return *this;
}

void gString::toLower() {
  String::toLower();
  WriteBack();
}

void gString::toUpper() {
  String::toUpper();
  WriteBack();
}
