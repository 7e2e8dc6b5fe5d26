// Settings files in the INI format.
//
//   ; comment
//   [Section]
//   key=value
//
// Reading parses the file on every call, so a change made by another program
// is seen at once. Writing rewrites the file through a temporary file in the
// same directory and a rename, so a reader never sees half a file; every line
// that is not the key being written stays as it was.
#include "profile.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fileio.h"

namespace platform {

// Finds, reads and rewrites INI settings files. A lookup turns the file name into a path, parses
// the whole file into a list of typed lines and scans that list, so nothing is held between calls.
// A change parses the same way, edits the list and writes the lines back from their stored text.
// The integer and WIN.INI calls are thin layers over the private-file string calls. With neither
// LEDGERLY_WINDIR nor HOME set, names without a directory are placed under /tmp/.config/ledgerly.
std::string SettingsDirectory() {
  const char* dir = std::getenv("LEDGERLY_WINDIR");
  if (dir != nullptr && *dir != 0) return dir;
  const char* home = std::getenv("HOME");
  std::string h = (home != nullptr && *home != 0) ? home : "/tmp";
  return h + "/.config/ledgerly";
}

std::string SettingsFilePath(LPCSTR lpFileName) {
  std::string name = lpFileName ? lpFileName : "";
  for (char& c : name)
    if (c == '\\') c = '/';
  if (name.find('/') == std::string::npos) name = SettingsDirectory() + "/" + name;
  char resolved[OFS_MAXPATHNAME];
  if (NativePath(name.c_str(), resolved, sizeof resolved)) return resolved;
  return name;
}

}  // namespace platform

namespace {

// One line of the file. Only text is written back, so an edit must change text; section, key and
// value serve the lookups.
struct IniLine {
  std::string text;     // the line as stored, without its end
  std::string section;  // for a section line: its name
  std::string key;      // for a key line: its name
  std::string value;    // for a key line: its value, trimmed
  enum Kind { Other, Section, Key } kind = Other;
};

std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// eol receives the line end the file uses (CR LF when its first line has one).
std::vector<IniLine> ReadIni(const std::string& path, std::string* eol = nullptr) {
  std::vector<IniLine> lines;
  if (eol) *eol = "\n";
  std::ifstream in(path, std::ios::binary);
  if (!in) return lines;
  std::string raw;
  while (std::getline(in, raw)) {
    if (!raw.empty() && raw.back() == '\r') {
      raw.pop_back();
      if (eol && lines.empty()) *eol = "\r\n";
    }
    IniLine l;
    l.text = raw;
    std::string t = Trim(raw);
    if (!t.empty() && t[0] == '[') {
      std::size_t close = t.find(']');
      l.kind = IniLine::Section;
      l.section = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    } else if (!t.empty() && t[0] != ';' && t.find('=') != std::string::npos) {
      std::size_t eq = t.find('=');
      l.kind = IniLine::Key;
      l.key = Trim(t.substr(0, eq));
      std::string v = Trim(t.substr(eq + 1));
      // The quotes go after the trimming, so blanks inside them survive: key=" a " gives a value
      // of three characters. The size check keeps a lone quote mark from counting as both ends.
      if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
        v = v.substr(1, v.size() - 2);
      l.value = v;
    }
    lines.push_back(std::move(l));
  }
  return lines;
}

bool SameName(const std::string& a, const char* b) { return b != nullptr && strcasecmp(a.c_str(), b) == 0; }

// Copies a list of names as zero-terminated texts ended by a second zero.
int CopyList(const std::vector<std::string>& names, LPSTR out, int nSize) {
  if (nSize <= 0) return 0;
  if (nSize == 1) {
    out[0] = 0;
    return 0;
  }
  int pos = 0;
  for (const std::string& n : names) {
    // The 2 counts this name's zero and the list's final zero. With nSize 8, abc and its zero fill
    // 0 to 3 and leave pos at 4; defg would need 4 + 4 + 2 = 10, so room is 2, de is copied, zeros
    // go to 6 and 7, and 6 is returned.
    if (pos + static_cast<int>(n.size()) + 2 > nSize) {
      // Cut the list where it stops fitting; it stays double-zero terminated.
      int room = nSize - 2 - pos;
      if (room > 0) {
        std::memcpy(out + pos, n.data(), static_cast<std::size_t>(room));
        pos += room;
        out[pos++] = 0;
      }
      out[pos] = 0;
      return nSize - 2;
    }
    std::memcpy(out + pos, n.c_str(), n.size() + 1);
    pos += static_cast<int>(n.size()) + 1;
  }
  out[pos] = 0;
  return pos;
}

int CopyValue(const std::string& v, LPSTR out, int nSize) {
  if (out == nullptr || nSize <= 0) return 0;
  std::size_t n = std::min(v.size(), static_cast<std::size_t>(nSize - 1));
  std::memcpy(out, v.data(), n);
  out[n] = 0;
  return static_cast<int>(n);
}

// Creates the missing parents first by calling itself on the part before the last slash, then the
// directory itself. A path that exists but is not a directory fails.
bool MakeDirectories(const std::string& dir) {
  if (dir.empty()) return true;
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeDirectories(dir.substr(0, slash))) return false;
  // Another program may create the directory after the stat above, so EEXIST counts as success.
  return mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST;
}

bool WriteIni(const std::string& path, const std::vector<IniLine>& lines, const std::string& eol) {
  std::size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  if (!MakeDirectories(dir)) return false;
  char tmp[OFS_MAXPATHNAME];
  if (!platform::CreateUniqueFile(dir.c_str(), ".iniXXXXXX", tmp, sizeof tmp)) return false;
  std::string body;
  for (const IniLine& l : lines) body += l.text + eol;
  FILE* f = std::fopen(tmp, "wb");
  bool ok = f != nullptr && std::fwrite(body.data(), 1, body.size(), f) == body.size();
  // Buffered data may be written out only at fclose, so a full disk can show up here; the rename
  // must not happen then.
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  if (ok) {
    struct stat st;
    // The rename puts the temporary file in the old one's place, permissions included, so the old
    // file's mode bits are copied over first; a new file gets 0644.
    if (stat(path.c_str(), &st) == 0) chmod(tmp, st.st_mode & 07777);
    else chmod(tmp, 0644);
    ok = std::rename(tmp, path.c_str()) == 0;
  }
  if (!ok) unlink(tmp);
  return ok;
}

// Reads the leading decimal number, so 12abc gives 12, while text without a number and negative
// values give 0. The default is for a missing entry only, not for one that cannot be read.
UINT ParseProfileInt(const char* text, bool found, int nDefault) {
  if (!found) return static_cast<UINT>(nDefault);
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || v < 0) return 0;
  return static_cast<UINT>(v);
}

}  // namespace

// Scans from the top and returns the first match. Sections that share a name are searched as one,
// since inSection is set anew at each header, and keys before the first header are never found. An
// entry with an empty value counts as found and does not give the default.
int GetPrivateProfileString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                            int nSize, LPCSTR lpFileName) {
  std::vector<IniLine> lines = ReadIni(platform::SettingsFilePath(lpFileName));
  if (lpAppName == nullptr) {
    std::vector<std::string> sections;
    for (const IniLine& l : lines)
      if (l.kind == IniLine::Section) sections.push_back(l.section);
    return CopyList(sections, lpReturnedString, nSize);
  }
  bool inSection = false;
  std::vector<std::string> keys;
  for (const IniLine& l : lines) {
    if (l.kind == IniLine::Section) {
      inSection = SameName(l.section, lpAppName);
    } else if (inSection && l.kind == IniLine::Key) {
      if (lpKeyName == nullptr) keys.push_back(l.key);
      else if (SameName(l.key, lpKeyName)) return CopyValue(l.value, lpReturnedString, nSize);
    }
  }
  if (lpKeyName == nullptr) return CopyList(keys, lpReturnedString, nSize);
  return CopyValue(Trim(lpDefault ? lpDefault : ""), lpReturnedString, nSize);
}

UINT GetPrivateProfileInt(LPCSTR lpAppName, LPCSTR lpKeyName, int nDefault, LPCSTR lpFileName) {
  // A default that can be recognised afterwards tells a missing entry from one that holds text;
  // its control characters make a clash with a real value unlikely.
  const char* kMissing = "\x01missing\x01";
  char buf[64];
  GetPrivateProfileString(lpAppName, lpKeyName, kMissing, buf, sizeof buf, lpFileName);
  return ParseProfileInt(buf, std::strcmp(buf, kMissing) != 0, nDefault);
}

BOOL WritePrivateProfileString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName) {
  if (lpAppName == nullptr) return FALSE;
  std::string path = platform::SettingsFilePath(lpFileName);
  std::string eol;
  std::vector<IniLine> lines = ReadIni(path, &eol);

  // The first section of that name: its header line and the line after its last line.
  std::size_t header = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].kind == IniLine::Section && SameName(lines[i].section, lpAppName)) {
      header = i;
      break;
    }
  std::size_t end = header;
  if (header < lines.size()) {
    end = header + 1;
    while (end < lines.size() && lines[end].kind != IniLine::Section) ++end;
  }

  if (lpKeyName == nullptr) {  // remove the section
    if (header == lines.size()) return TRUE;
    lines.erase(lines.begin() + static_cast<long>(header), lines.begin() + static_cast<long>(end));
    return WriteIni(path, lines, eol) ? TRUE : FALSE;
  }

  // keyLine equal to lines.size() means no such key. lastKey starts at the header so that a
  // section without keys gets its first one right below the header.
  std::size_t keyLine = lines.size(), lastKey = header;
  for (std::size_t i = header + 1; i < end; ++i)
    if (lines[i].kind == IniLine::Key) {
      lastKey = i;
      if (keyLine == lines.size() && SameName(lines[i].key, lpKeyName)) keyLine = i;
    }

  if (lpString == nullptr) {  // remove the key
    // Nothing to remove counts as success, and the file is not touched.
    if (keyLine == lines.size()) return TRUE;
    lines.erase(lines.begin() + static_cast<long>(keyLine));
    return WriteIni(path, lines, eol) ? TRUE : FALSE;
  }

  IniLine entry;
  entry.kind = IniLine::Key;
  entry.text = std::string(lpKeyName) + "=" + lpString;
  if (keyLine != lines.size()) {
    lines[keyLine].text = lines[keyLine].key + "=" + lpString;
  } else if (header != lines.size()) {
    lines.insert(lines.begin() + static_cast<long>(lastKey + 1), entry);
  } else {
    IniLine s;
    s.kind = IniLine::Section;
    s.text = std::string("[") + lpAppName + "]";
    lines.push_back(s);
    lines.push_back(entry);
  }
  return WriteIni(path, lines, eol) ? TRUE : FALSE;
}

int GetProfileString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString, int nSize) {
  return GetPrivateProfileString(lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize, "WIN.INI");
}

UINT GetProfileInt(LPCSTR lpAppName, LPCSTR lpKeyName, int nDefault) {
  return GetPrivateProfileInt(lpAppName, lpKeyName, nDefault, "WIN.INI");
}

BOOL WriteProfileString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString) {
  return WritePrivateProfileString(lpAppName, lpKeyName, lpString, "WIN.INI");
}
