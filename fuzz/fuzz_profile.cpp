// Fuzz target: settings files. The input is a settings file (a part with its
// length before it) and a list of operations with zero-terminated section,
// key and value names: read a string or a number into a buffer of a chosen
// size, list the keys of a section or every section, write, remove a key or
// a section. A value written must read back as written (as far as the file
// format can hold it).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzutil.h"
#include "platform/profile.h"

namespace {

bool Plain(const std::string& s) {
  // Text the INI format keeps as it is: no line ends, no surrounding blanks or quotes, no '=' or ';' in names.
  if (s.empty() || s.front() == ' ' || s.back() == ' ' || s.front() == '\t' || s.back() == '\t') return false;
  if (s.front() == '"' || s.front() == '\'' || s.front() == ';' || s.front() == '[') return false;
  for (char c : s)
    if (c == '\r' || c == '\n' || c == '=' || c == ']' || c == '\t' || c == '"' || c == '\'') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietSession();
  fuzz::Input in(data, size);
  std::string file = in.Part();
  const std::string path = fuzz::ScratchPath("FUZZ.INI");
  if (!fuzz::WriteWhole(path, reinterpret_cast<const std::uint8_t*>(file.data()), file.size())) return 0;
  const char* name = path.c_str();
  for (int op = 0; op < 16 && in.Left() > 0; ++op) {
    std::uint8_t code = in.Byte();
    int nSize = in.Byte();
    std::string section = in.Text(), key = in.Text();
    std::vector<char> out(static_cast<std::size_t>(nSize) + 1, '\x7F');
    switch (code % 7) {
      case 0: GetPrivateProfileString(section.c_str(), key.c_str(), "dflt", out.data(), nSize, name); break;
      case 1: GetPrivateProfileString(section.c_str(), nullptr, "", out.data(), nSize, name); break;
      case 2: GetPrivateProfileString(nullptr, nullptr, "", out.data(), nSize, name); break;
      case 3: GetPrivateProfileInt(section.c_str(), key.c_str(), -7, name); break;
      case 4: {
        std::string value = in.Text();
        if (WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), name) && Plain(section) &&
            Plain(key) && Plain(value) && key.find(';') == std::string::npos && section.find(';') == std::string::npos) {
          char back[512];
          GetPrivateProfileString(section.c_str(), key.c_str(), "", back, sizeof back, name);
          if (value.size() < sizeof back && value != back) __builtin_trap();  // written, reads otherwise
        }
        break;
      }
      case 5: WritePrivateProfileString(section.c_str(), key.c_str(), nullptr, name); break;
      default: WritePrivateProfileString(section.c_str(), nullptr, nullptr, name); break;
    }
    // Nothing may be written beyond the size given.
    if (nSize >= 0 && out[static_cast<std::size_t>(nSize)] != '\x7F') __builtin_trap();
  }
  return 0;
}
