// Change tracking for wireless stations: the change log of a table (format
// in wireless.h), the station number in LYWIRE.INI and the dialog
// "WIRELESSID" that asks for it.
#include "data/wireless.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/stdfile.h"
#include "platform/ansi.h"
#include "platform/assertbox.h"
#include "platform/byteorder.h"
#include "platform/dialog.h"
#include "platform/fileio.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "platform/resources.h"
#include "storage/fileutil.h"
#include "storage/tabledriver.h"

// Records each change to a table as a record appended to a second table, the change log, and finds
// the station number to stamp on it. EnableWireless gets the number and opens the log; if the
// log's field count does not fit, it builds the log anew and writes its first record. The write,
// delete and undelete methods first make sure the log is there, then fill its record buffer from
// the table's and finish in AppendLogRecord. They share pWirelessChanges, uWirelessId and
// uCreator, and a change whose uCreator equals uWirelessId is not logged.
const char* const lpcWirelessField = "WRLESS";
const char* const lpcszWirelessId = "WRLSSID";

namespace {

constexpr const char* kModule = "TRACKING.CPP";
constexpr const char* kSettingsFile = "LYWIRE.INI";
constexpr const char* kSection = "LEDGERLYWIRELESS";
constexpr const char* kKey = "ID";

// A station number as text: digits with blanks around them, 1 to 65000; else 0.
unsigned ParseStation(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  if (!std::isdigit(static_cast<unsigned char>(*s))) return 0;
  unsigned long v = 0;
  while (std::isdigit(static_cast<unsigned char>(*s))) {
    v = v * 10 + static_cast<unsigned>(*s++ - '0');
    // Tested after each digit, so v is at most 65000 before the next multiplication and cannot
    // overflow. "65001" is refused at its fifth digit, and a longer number no later than its sixth
    // significant one.
    if (v > WIRELESS_MAX_ID) return 0;
  }
  while (*s == ' ' || *s == '\t') ++s;
  // Anything after the trailing blanks spoils the number: " 12 " gives 12, "12 a" gives 0. A typed
  // 0 also gives 0, so callers need only one test for "no station".
  return *s == 0 ? static_cast<unsigned>(v) : 0;
}

// The ids 1 and 2 of the buttons are the values WIRELESSDIALOGPROC switches on and passes to
// EndDialog.
const platform::DialogItemTemplate kWirelessItems[] = {
    {platform::ControlKind::Static, -1, "&ID", 16, 6, 46, 8, WS_VISIBLE | SS_LEFT},
    {platform::ControlKind::Edit, IDC_WIRELESS_ID, "", 16, 18, 74, 12, WS_VISIBLE | WS_BORDER | WS_TABSTOP},
    {platform::ControlKind::DefPushButton, 1, "&OK", 16, 50, 34, 14, WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP},
    {platform::ControlKind::PushButton, 2, "&Cancel", 76, 50, 34, 14, WS_VISIBLE | BS_PUSHBUTTON | WS_TABSTOP},
};

}  // namespace

bool MakeWirelessNames(const char* lpDataFileName, char* lpChangesName, std::size_t cchChangesName) {
  if (cchChangesName == 0) return false;
  lpChangesName[0] = 0;
  if (lpDataFileName == nullptr || *lpDataFileName == 0) return false;
  // The log lies beside its table: the table's name with the extension ".WLS".
  std::string n = lpDataFileName;
  std::size_t start = n.find_last_of("/\\:");
  start = start == std::string::npos ? 0 : start + 1;
  std::size_t dot = n.rfind('.');
  // A dot counts only after the last separator. In "/a.b/table" the name starts at 5 and the dot
  // is at 2, so nothing is cut and the result is "/a.b/table.WLS".
  if (dot != std::string::npos && dot >= start) n.erase(dot);
  n += ".WLS";
  // Equality fails too, because the terminating zero needs one more byte. The caller's buffer then
  // still holds the empty name set above.
  if (n.size() >= cchChangesName) return false;
  std::memcpy(lpChangesName, n.c_str(), n.size() + 1);
  return true;
}

int IsWirelessFile(const char* lpcFileName) {
  char ext[16];
  if (!lpcFileName || !GetExtension(ext, sizeof ext, lpcFileName)) return 0;
  return strcasecmp(ext, ".WLS") == 0;
}

int GetIdCode(unsigned& uCode) {
  uCode = 0;
  char text[20];
  // The default "0" makes a missing key parse like a station that was never set.
  GetPrivateProfileString(kSection, kKey, "0", text, sizeof text, kSettingsFile);
  if (text[0] != 0) uCode = ParseStation(text);
  return uCode != 0;
}

int WriteIDCode(unsigned uNewCode) {
  char text[20];
  // Writes the number without a range check; the dialog procedure passes only what ParseStation
  // has accepted.
  std::snprintf(text, sizeof text, "%u", uNewCode);
  return WritePrivateProfileString(kSection, kKey, text, kSettingsFile) ? 1 : 0;
}

void RegisterWirelessDialog() {
  platform::DialogTemplate t{"WIRELESSID",
                             "Wireless Station Id",
                             WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                             125,
                             71,
                             129,
                             76,
                             nullptr,
                             0,
                             kWirelessItems,
                             sizeof kWirelessItems / sizeof kWirelessItems[0]};
  platform::RegisterDialogTemplate(nullptr, t);
}

int GetWirelessId(unsigned& uCode) {
  if (GetIdCode(uCode)) return 1;
  RegisterWirelessDialog();
  int result = DialogBox(nullptr, "WIRELESSID", nullptr, WIRELESSDIALOGPROC);
  if (result != 1) return 0;
  // The dialog returns only which button ended it. The number travels through the settings, where
  // the OK branch has stored it, so it is read back from there.
  return GetIdCode(uCode);
}

BOOL WIRELESSDIALOGPROC(HWND hdlg, UINT uMsg, WPARAM wParam, LPARAM) {
  if (uMsg != WM_COMMAND) return 0;
  if (HIWORD(static_cast<DWORD>(wParam)) != 0) return 1;  // a change in the edit field
  switch (LOWORD(static_cast<DWORD>(wParam))) {
    case 1: {
      char text[32];
      GetDlgItemText(hdlg, IDC_WIRELESS_ID, text, sizeof text);
      unsigned v = ParseStation(text);
      // The dialog ends with 1 only after the number is stored, since GetWirelessId reads it from
      // the settings next. Otherwise it stays open for another try.
      if (v != 0 && WriteIDCode(v)) {
        EndDialog(hdlg, 1);
      } else {
        MessageBox(hdlg, "Please Enter a Value Between 1 and 65000", "", MB_OK);
      }
      return 1;
    }
    case 2:
      EndDialog(hdlg, 2);
      return 1;
    default:
      return 0;
  }
}

// ---- TSTDFILE: the change log ----

int TSTDFILE::EnableWireless() {
  // An open log must not be replaced here; MakepWirelessValid deletes it and clears the pointer
  // before it calls this method.
  if (pWirelessChanges != nullptr) {
    LY_ASSERT_ALWAYS(kModule);
    return 0;
  }
  if (!GetWirelessId(uWirelessId))
    MessageBox(nullptr, "Can't Find WirelessId", "", MB_ICONSTOP | MB_OK);  // tracking runs all the same
  MakeAllIndexesMultiUser();
  if (!MakeWirelessNames(lpDataFileName, lpChangesName, sizeof lpChangesName)) return 0;
  char key[sizeof szPrimaryKey];
  GetPrimaryKeyName(key);  // an edit record always carries the key
  const char* driver = pDriver->DLLName();
  pWirelessChanges = new TSTDFILE(driver, lpChangesName, 0, -1);
  // The field count alone decides whether an existing log is kept with its records. A table of 8
  // fields accepts a log of 10; with another count the log is emptied and laid out again.
  if (pWirelessChanges->myNumberofFields == myNumberofFields + NumExtraWirelessFields) return 1;
  int ok = CreateWirelessHeader();
  delete pWirelessChanges;
  pWirelessChanges = new TSTDFILE(driver, lpChangesName, 0, -1);  // record buffers of the new size
  return ok && AddPrimaryKeyAsFirstRecord();
}

// Empties the log's field list, then adds the table's fields followed by the code and the station.
// This order must stay: the offset methods take the last two fields by position, and the copying
// methods pair the fields of both tables by number.
int TSTDFILE::CreateWirelessHeader() {
  if (pWirelessChanges == nullptr) {
    LY_ASSERT_ALWAYS(kModule);
    return 0;
  }
  TSTDFILE& log = *pWirelessChanges;
  while (log.myFirstField != nullptr) {
    log.myCurrentField = log.myFirstField;
    TFIELDDEF name;
    name.SetName(log.myFirstField->FieldDef->lpszName);
    // Without the break, a field that cannot be deleted would stay first and the loop would never
    // end.
    if (!log.DeleteField(&name)) break;
  }
  log.myCurrentField = nullptr;
  for (TFLE* p = myFirstField; p != nullptr;) {
    TFIELDDEF def(*p->FieldDef);
    // def is a copy, so the table's own field keeps its index flag.
    def.bIndexed = 0;
    log.AddField(&def);
    p = p->next;
    // The walk ends at a null link or on coming back to the first field, so it works for an open
    // and for a circular list.
    if (p == myFirstField) break;
  }
  TFIELDDEF code;
  code.SetName(lpcWirelessField);
  code.SetPicture("#");
  code.dwType = FT_NUMERIC;
  code.wLength = 1;
  log.AddField(&code);
  TFIELDDEF station;
  station.SetName(lpcszWirelessId);
  station.SetPicture("##");
  station.dwType = FT_NUMERIC;
  station.wLength = 2;
  log.AddField(&station);
  // A fresh file: records of another layout cannot be read with this header.
  return log.ClearFile();
}

// The offset is taken from the second last field of the log rather than computed, because a driver
// may put extra bytes after each field. The table's record size serves only while the log has
// fewer than two fields.
unsigned long TSTDFILE::WirelessCodeOffset() const {
  const TSTDFILE& log = *pWirelessChanges;
  return log.myNumberofFields >= 2 ? log.FieldArray[log.myNumberofFields - 2]->lpOffset : myRecordSize;
}

unsigned long TSTDFILE::WirelessStationOffset() const {
  const TSTDFILE& log = *pWirelessChanges;
  return log.myNumberofFields >= 2 ? log.FieldArray[log.myNumberofFields - 1]->lpOffset : myRecordSize + 1;
}

int TSTDFILE::AddPrimaryKeyAsFirstRecord() {
  if (pWirelessChanges == nullptr || !LogShapeOk()) return 0;
  TSTDFILE& log = *pWirelessChanges;
  LY_ASSERT(strlen(szPrimaryKey), kModule);
  unsigned char number = 0;  // no primary key: 0
  // The key is looked up in the log, but the number also holds for the table, because the log
  // repeats the table's fields in the same order.
  if (szPrimaryKey[0] != 0 && log.FindFieldName(szPrimaryKey)) number = log.GetFieldNumber();
  log.ClearRecord();
  log.lpRecordBuffer[WirelessCodeOffset()] = static_cast<char>(number);
  log.lpRecordBuffer[WirelessStationOffset()] = 0;
  log.lpRecordBuffer[WirelessStationOffset() + 1] = 0;
  return AppendLogRecord();
}

// Run before a log record is filled, because the copying methods index the log's fields by the
// table's numbers and write at offsets beyond the table's record size.
int TSTDFILE::LogShapeOk() {
  if (pWirelessChanges == nullptr) return 0;
  // The two extra fields: 3 bytes, and the driver's terminating byte after each field.
  const unsigned extra = 2u * myFileCaps->byFieldExtraBytes;
  bool size = extra == 0 ? LY_ASSERT(pWirelessChanges->myRecordSize == ( myRecordSize + 3 ), kModule)
                         : LY_ASSERT(pWirelessChanges->myRecordSize == ( myRecordSize + 3 + extra ), kModule);
  bool buffer = LY_ASSERT(pWirelessChanges->lpRecordBuffer != NULL, kModule);
  return size && buffer && pWirelessChanges->myNumberofFields == myNumberofFields + NumExtraWirelessFields;
}

// Succeeds when a log object exists, even if EnableWireless reported a failure; LogShapeOk still
// decides before each record whether that log can be used.
int TSTDFILE::MakepWirelessValid() {
  if (pWirelessChanges != nullptr && FileExists(lpChangesName)) return 1;
  // The old object goes first, since EnableWireless refuses to run while the pointer is set.
  delete pWirelessChanges;
  pWirelessChanges = nullptr;
  EnableWireless();  // a deleted log is made again, header and first record
  return pWirelessChanges != nullptr;
}

int TSTDFILE::WriteWirelessRecord(const int bNewRecord) {
  if (!MakepWirelessValid()) return 0;
  // Skipping counts as success, so the caller cannot tell it from a logged change.
  if (uCreator == uWirelessId) return 1;  // this machine's own change
  // A new record is logged with all its values; a changed one goes through WirelessUpdate, which
  // marks the fields that stayed the same.
  return bNewRecord ? WirelessWrite(WIRELESS_APPEND) : WirelessUpdate(szPrimaryKey);
}

int TSTDFILE::DeleteWirelessRecord() {
  if (!MakepWirelessValid()) return 0;
  if (uCreator == uWirelessId) return 1;
  return WirelessWrite(WIRELESS_DELETE);
}

int TSTDFILE::UndeleteWirelessRecord() {
  if (!MakepWirelessValid()) return 0;
  if (uCreator == uWirelessId) return 1;
  return WirelessWrite(WIRELESS_UNDELETE);
}

namespace {
void PutStation(char* lpRecord, unsigned long ulOffset, unsigned uStation) {
  byteorder::Put16(lpRecord + ulOffset, uStation);
}
}  // namespace

// The xBase driver blanks every zero byte of a record it writes (a text
// field holds none); the code and station bytes are raw numbers, so they are
// put back into the record just appended, found at the end of the file.
int TSTDFILE::AppendLogRecord() {
  TSTDFILE& log = *pWirelessChanges;
  const unsigned long code = WirelessCodeOffset(), station = WirelessStationOffset();
  // Taken before the write: these bytes decide whether a repair is needed and are what it puts
  // back.
  char raw[3] = {log.lpRecordBuffer[code], log.lpRecordBuffer[station], log.lpRecordBuffer[station + 1]};
  if (!log.WriteRecord(1)) return 0;
  // Only zero bytes are blanked. Code 'A' with station 258 (bytes 2 and 1) is already right on
  // disk, while station 5 (bytes 5 and 0) needs its high byte restored.
  if (!log.pDriver->Traits().bBlanksZeroBytes || (raw[0] != 0 && raw[1] != 0 && raw[2] != 0)) return 1;
  OFSTRUCT ofs;
  HFILE h = OpenFile(lpChangesName, &ofs, OF_READWRITE);
  if (h == HFILE_ERROR) return 0;
  int ok = 0;
  long length = _filelength(h);
  // In a file of 1000 bytes with records of 43, the last record starts at 956 and fills 956 to
  // 998; byte 999 is the end-of-file byte.
  long start = length - 1 - static_cast<long>(log.myRecordSize);  // the record, then the end-of-file byte
  std::vector<char> stored(log.myRecordSize);
  // The bytes between the status byte and the code must equal the record just written. If they
  // differ, for instance because another program appended meanwhile, nothing is patched and the
  // result is 0.
  if (start > 0 && _llseek(h, start, FILE_BEGIN) == start &&
      _lread(h, stored.data(), static_cast<UINT>(stored.size())) == stored.size() &&
      std::memcmp(stored.data() + 1, log.lpRecordBuffer + 1, code - 1) == 0) {
    auto put = [&](unsigned long at, char c) {
      return _llseek(h, start + static_cast<long>(at), FILE_BEGIN) == start + static_cast<long>(at) && _lwrite(h, &c, 1) == 1;
    };
    ok = put(code, raw[0]) && put(station, raw[1]) && put(station + 1, raw[2]);
  }
  _lclose(h);
  std::memcpy(log.lpRecordBufferCopy + code, raw, 1);
  return ok;
}

// Logs the whole current record under the given code. It serves appends, deletes and undeletes;
// edits go through WirelessUpdate.
int TSTDFILE::WirelessWrite(WirelessTypes wtType) {
  if (!LogShapeOk()) return 0;
  TSTDFILE& log = *pWirelessChanges;
  char* out = log.lpRecordBuffer;
  out[WirelessCodeOffset()] = static_cast<char>(wtType);
  // With memos the fields are copied one by one, because a memo's text has to go through the memo
  // objects: the pointer in the table's record means nothing in the log, which writes its own.
  if (bMemosUsed) {
    for (unsigned n = 1; n <= myNumberofFields; ++n) {
      TFLE* p = FieldArray[n - 1];
      TFLE* q = log.FieldArray[n - 1];
      if ((p->FieldDef->dwType & FT_MEMO) && FindMemoPointer(p->FieldDef->lpszName) &&
          log.FindMemoPointer(p->FieldDef->lpszName)) {
        CopyMemoText(log.myCurrentMemo, myCurrentMemo);
      } else {
        std::memcpy(out + q->lpOffset, lpRecordBuffer + p->lpOffset, p->FieldDef->wLength);
      }
    }
  } else if (myRecordSize > 1) {
    // A record of 40 bytes copies bytes 1 to 39. That is enough because the log's leading fields
    // lie at the same offsets as the table's, and it leaves the code set above untouched.
    std::memcpy(out + 1, lpRecordBuffer + 1, myRecordSize - 1);  // not the status byte
  }
  // A non-zero uCreator names the station the change is credited to; with 0 it is this machine's
  // own number.
  PutStation(out, WirelessStationOffset(), uCreator != 0 ? uCreator : uWirelessId);
  if (!AppendLogRecord()) {
    LY_ASSERT_ALWAYS(kModule);
    return 0;
  }
  return 1;
}

// Tells whether the current field is unchanged by comparing the record buffer with its copy. The
// copy must therefore still hold the values from before the edit when the change is logged.
int TSTDFILE::CopyAndFieldMatch() {
  const TFIELDDEF* def = myCurrentField->FieldDef;
  if (def->dwType & FT_MEMO) {
    if (!FindMemoPointer(def->lpszName)) {
      LY_ASSERT_ALWAYS(kModule);
      // A memo that cannot be found counts as unchanged, so WirelessUpdate marks it instead of
      // copying it.
      return 1;
    }
    return std::strcmp(myCurrentMemo->MemoBuffer, myCurrentMemo->lpszBufferCopy) == 0;
  }
  return std::memcmp(lpRecordBufferCopy + myCurrentField->lpOffset, lpRecordBuffer + myCurrentField->lpOffset,
                     def->wLength) == 0;
}

void TSTDFILE::SetWirelessData() {
  TSTDFILE& log = *pWirelessChanges;
  const TFIELDDEF* def = myCurrentField->FieldDef;
  // Field numbers start at 1 and the array at 0. The same index fits both tables because the log
  // begins with the table's fields.
  TFLE* q = log.FieldArray[def->dwNumber - 1];
  if ((def->dwType & FT_MEMO) && FindMemoPointer(def->lpszName)) {
    if (log.FindMemoPointer(def->lpszName)) {
      CopyMemoText(log.myCurrentMemo, myCurrentMemo);
    }
    return;
  }
  std::memcpy(log.lpRecordBuffer + q->lpOffset, lpRecordBuffer + myCurrentField->lpOffset, def->wLength);
}

void TSTDFILE::SetWirelessDataToNULL() {
  TSTDFILE& log = *pWirelessChanges;
  const TFIELDDEF* def = myCurrentField->FieldDef;
  TFLE* q = log.FieldArray[def->dwNumber - 1];
  // Only the first byte carries the mark, so whoever reads the log must test it before using the
  // rest of the field.
  log.lpRecordBuffer[q->lpOffset] = 1;
  // A memo's pointer is written by the log itself: its text carries the mark.
  if ((def->dwType & FT_MEMO) && log.FindMemoPointer(def->lpszName)) {
    log.myCurrentMemo->MemoBuffer[0] = 1;
    log.myCurrentMemo->MemoBuffer[1] = 0;
    log.myCurrentMemo->FullText.clear();
  }
}

// Logs an edit. It steps myCurrentField through all the fields, because the methods that compare,
// copy and mark work on the current field, and puts the caller's field back afterwards.
int TSTDFILE::WirelessUpdate(const char* lpcszWirelessKey) {
  if (!LogShapeOk()) return 0;
  TSTDFILE& log = *pWirelessChanges;
  TFLE* keep = myCurrentField;
  const char* key = lpcszWirelessKey ? lpcszWirelessKey : "";
  for (unsigned n = 1; n <= myNumberofFields; ++n) {
    myCurrentField = FieldArray[n - 1];
    const char* name = myCurrentField->FieldDef->lpszName;
    // With key field ID and only CITY changed, ID and CITY are logged with their values and NAME
    // gets the mark. The key is logged even when unchanged, so that the reader can tell which
    // record was edited.
    if (std::strcmp(name, key) != 0 && std::strcmp(name, lpcszWirelessId) != 0 && CopyAndFieldMatch())
      SetWirelessDataToNULL();
    else
      SetWirelessData();
  }
  myCurrentField = keep;
  char* out = log.lpRecordBuffer;
  out[WirelessCodeOffset()] = static_cast<char>(WIRELESS_EDIT);
  PutStation(out, WirelessStationOffset(), uCreator != 0 ? uCreator : uWirelessId);
  if (!AppendLogRecord()) {
    LY_ASSERT_ALWAYS(kModule);
    return 0;
  }
  return 1;
}

unsigned TSTDFILE::GetWirelessFieldNumber() {
  // FindFieldName moves the current field, so a mere query has to save and restore it. The result
  // 0 means that there is no such field.
  TFLE* keep = myCurrentField;
  unsigned n = myFirstField != nullptr && FindFieldName(lpcWirelessField) ? GetFieldNumber() : 0;
  myCurrentField = keep;
  return n;
}

unsigned TSTDFILE::GetWirelessIDFieldNumber() {
  TFLE* keep = myCurrentField;
  unsigned n = myFirstField != nullptr && FindFieldName(lpcszWirelessId) ? GetFieldNumber() : 0;
  myCurrentField = keep;
  return n;
}

// Reads this object's own record buffer, so it is called on the log, not on the tracked table. It
// is meant for change records: record 1 holds a field number here, and a 3, for example, matches
// no case and ends in the assertion.
WirelessTypes TSTDFILE::GetWirelessType() {
  TFLE* keep = myCurrentField;
  WirelessTypes t = WIRELESS_INVALID;
  if (myFirstField != nullptr && lpRecordBuffer != nullptr && FindFieldName(lpcWirelessField)) {
    switch (lpRecordBuffer[myCurrentField->lpOffset]) {  // the raw code byte
      case 'A': t = WIRELESS_APPEND; break;
      case 'D': t = WIRELESS_DELETE; break;
      case 'E': t = WIRELESS_EDIT; break;
      case 'U': t = WIRELESS_UNDELETE; break;
      default: break;
    }
  }
  myCurrentField = keep;
  if (t == WIRELESS_INVALID) LY_ASSERT_ALWAYS(kModule);
  return t;
}
