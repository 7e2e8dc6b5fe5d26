// Settings files in the INI format: the system settings file (WIN.INI) and
// private settings files.
//
// Files named without a directory live in the settings directory:
// $LEDGERLY_WINDIR, else ~/.config/ledgerly. Sections and keys are matched
// case-blind; values are trimmed of surrounding blanks (and one pair of
// quotes). A missing file, section or key gives the caller's default.
// Writing a key rewrites the file atomically and keeps every other line as it
// was, comments and blank lines included.
#pragma once

#include <string>

#include "wintypes.h"

int GetProfileString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                     int nSize);
UINT GetProfileInt(LPCSTR lpAppName, LPCSTR lpKeyName, int nDefault);
BOOL WriteProfileString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString);

// With lpKeyName null: every key of the section, each zero-terminated, the
// list ended by a second zero. With lpAppName null: every section name.
int GetPrivateProfileString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                            LPSTR lpReturnedString, int nSize, LPCSTR lpFileName);
UINT GetPrivateProfileInt(LPCSTR lpAppName, LPCSTR lpKeyName, int nDefault, LPCSTR lpFileName);
// lpString null removes the key; lpKeyName null removes the whole section.
BOOL WritePrivateProfileString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                               LPCSTR lpFileName);

namespace platform {
// The settings directory (created on first write).
std::string SettingsDirectory();
// Where a settings file of that name lives.
std::string SettingsFilePath(LPCSTR lpFileName);
}  // namespace platform
