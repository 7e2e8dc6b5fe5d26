// Fuzz target: the picture functions. The input is a picture, a value (both
// zero-terminated), a buffer size and a cursor position. Every routine that
// writes into a buffer gets one of exactly the size it is told, so a write
// past it is caught.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "fuzzutil.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietSession();
  fuzz::Input in(data, size);
  std::string picture = in.Text();
  std::string value = in.Text();
  std::size_t cch = 1 + in.U16() % 2048;
  int pos = static_cast<int>(static_cast<std::int16_t>(in.U16()));

  std::vector<char> buf(cch);
  expandpic(buf.data(), cch, picture.c_str());
  piclen(picture.c_str());
  isvalidpic(picture.c_str());
  GetCharacterFieldLengthGivenPict(picture.c_str());
  GetNumericFieldLengthGivenPictur(picture.c_str());
  GetNumericDecimalLengthGivenPict(picture.c_str());

  char* expanded = expandstr(picture.c_str());
  if (expanded == nullptr) return 0;
  isvalidstr(value.c_str(), expanded);
  std::vector<char> out(cch);
  formatstr(out.data(), cch, value.c_str(), expanded);
  unformatstr(out.data(), cch, value.c_str(), expanded);
  // In place, as the field classes call it.
  std::vector<char> same(value.begin(), value.end());
  same.push_back(0);
  unformatstr(same.data(), same.size(), same.data(), expanded);
  adjusttopic(expanded, pos);
  adjustfrompic(expanded, pos);
  char prev = 0;
  for (std::size_t i = 0; i < value.size() && expanded[i] != 0; ++i) {
    char c = value[i];
    isvalidchar(c, expanded[i]);
    ConvertForPicture(c, expanded[i], prev);
    prev = c;
  }
  removetrailing(same.data());
  FormatDate(out.data(), cch, value.c_str());
  delete[] expanded;
  return 0;
}
