// Fuzz target: the date and time parsers. The input is the regional settings
// (iDate, sDate, iTime, sTime, s1159, s2359, written into WIN.INI), a value
// (zero-terminated), a buffer size and a cursor position. Date and time
// formatters read the settings, then validate, complete, format and unformat
// the value; SplitTimeString takes it apart.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "format/datetime.h"
#include "fuzzutil.h"

namespace {

std::vector<char> Buffer(const std::string& value, std::size_t cch) {
  std::vector<char> b(cch, 0);
  std::memcpy(b.data(), value.data(), std::min(value.size(), cch - 1));
  return b;
}

std::string Setting(fuzz::Input& in) {
  std::string s = in.Text();
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

void Exercise(Field& f, const std::string& value, std::size_t cch, int pos) {
  f.IsValid(value.c_str());
  f.HasValidChars(value.c_str());
  auto b = Buffer(value, cch);
  f.Format(b.data(), cch, 0);
  f.Unformat(b.data(), cch);
  b = Buffer(value, cch);
  f.Unformat(b.data(), cch);
  f.Format(b.data(), cch, 1);
  b = Buffer(value, cch);
  f.FormatFromFile(b.data(), cch);
  b = Buffer(value, cch);
  f.FormatToFile(b.data(), cch);
  b = Buffer(value, cch);
  f.UnformatForEdit(b.data(), cch);
  int p = pos;
  f.AdjustCursorToUnformat(value.c_str(), p);
  p = pos;
  f.AdjustCursorToFormat(value.c_str(), p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietSession();
  fuzz::Input in(data, size);
  std::string ini = "[intl]\r\n";
  static const char* kKeys[] = {"iDate", "sDate", "iTime", "sTime", "s1159", "s2359"};
  for (const char* k : kKeys) ini += std::string(k) + "=" + Setting(in) + "\r\n";
  if (!fuzz::WriteWhole(fuzz::ScratchPath("WIN.INI"), reinterpret_cast<const std::uint8_t*>(ini.data()), ini.size()))
    return 0;
  std::string picture = in.Text();
  std::string value = in.Text();
  std::size_t cch = 1 + in.U16() % 256;
  int pos = static_cast<int>(static_cast<std::int16_t>(in.U16()));

  DateField date;
  date.ExpandAndSetPicture(picture.c_str());
  Exercise(date, value, cch, pos);
  auto b = Buffer(value, cch);
  date.FormatBeforeAndAfter(b.data(), cch);

  TimeField time;
  time.ExpandAndSetPicture(picture.c_str());
  Exercise(time, value, cch, pos);

  std::vector<char> text(value.begin(), value.end());
  text.push_back(0);
  char ampm[7];
  SplitTimeString(text.data(), ampm, time.GetSeparator() ? time.GetSeparator() : ':');
  return 0;
}
