// Change tracking for wireless stations: the change codes, the names of the
// two extra fields, the change log's name, the station number setting and
// the dialog that asks for it.
//
// Change log of table NAME.EXT: NAME.WLS beside the table, a table of the
// same driver holding every field of the table (same order and definitions,
// none indexed), then
//   WRLESS   numeric, width 1, picture "#"   the change code, a raw byte
//   WRLSSID  numeric, width 2, picture "##"  the station, 16 bits, low byte first
// (raw bytes, not text, although the fields are declared numeric). For an
// xBase table the log record is the table record plus 3 bytes: at R, the
// table's record size, the code; at R+1 and R+2 the station. Record 1 holds
// the number of the table's primary key field at R and station 0. Every
// other record is one change: "A" appended, "D" deleted, "U" undeleted (all
// fields hold the record's values), "E" edited (the changed fields, the
// primary key and a field named WRLSSID hold the new values; every other
// field holds the byte 1 in its first position, a memo the text "\x01").
//
// Station number: key "ID" of section "LEDGERLYWIRELESS" in "LYWIRE.INI" (the
// settings directory), 1 to 65000; 0, a missing key or anything else means
// that this machine has none.
#pragma once

#include <cstdint>

#include "platform/wintypes.h"

enum WirelessTypes : std::uint16_t {
  NO_CHANGE = 1,
  WIRELESS_EDIT = 69,      // 'E'
  WIRELESS_APPEND = 65,    // 'A'
  WIRELESS_DELETE = 68,    // 'D'
  WIRELESS_UNDELETE = 85,  // 'U'
  WIRELESS_INVALID = 86,   // 'V'
};

extern const char* const lpcWirelessField;  // "WRLESS"
extern const char* const lpcszWirelessId;   // "WRLSSID"
constexpr int NumExtraWirelessFields = 2;
constexpr unsigned WIRELESS_MAX_ID = 65000;
// Dialog "WIRELESSID": the station number's edit field.
constexpr int IDC_WIRELESS_ID = 101;

// The change log's name for a table name (cchChangesName bytes); false when it does not fit.
bool MakeWirelessNames(const char* lpDataFileName, char* lpChangesName, std::size_t cchChangesName);
// Whether the name has the extension ".WLS" (any case).
int IsWirelessFile(const char* lpcFileName);
// The station number from the settings, or asked for with the dialog
// "WIRELESSID"; non-zero when one is known.
int GetWirelessId(unsigned& uCode);
// The station number from the settings; non-zero when it is set.
int GetIdCode(unsigned& uCode);
// Stores the station number in the settings; non-zero on success.
int WriteIDCode(unsigned uNewCode);
BOOL WIRELESSDIALOGPROC(HWND hdlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
// Registers the dialog template "WIRELESSID" with the program (done by GetWirelessId).
void RegisterWirelessDialog();
