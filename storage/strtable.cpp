// The storage layer's string table: MS-DOS system error texts and xBase driver messages.
#include "strtable.h"

#include <mutex>

// Texts are found by id, not by position, so the gaps in the numbering (14, 37 to 49, 73 to 79)
// need no filler entries. The ids from 20000 on must stay in step with the IDS_MXB_ constants of
// the header, since nothing ties the two lists together at compile time.
const StringResource kStorageStrings[] = {
    {1, "Invalid function"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "Access denied"},
    {6, "Invalid handle"},
    {7, "Arena trashed"},
    {8, "Not enough memory"},
    {9, "Invalid block"},
    {10, "Bad environment"},
    {11, "Bad format"},
    {12, "Invalid access"},
    {13, "Invalid data"},
    {15, "Invalid drive"},
    {16, "Current directory"},
    {17, "Not same device"},
    {18, "No more files"},
    {19, "Write protect error"},
    {20, "Bad unit"},
    {21, "Not ready"},
    {22, "Bad command"},
    {23, "CRC error"},
    {24, "Bad length"},
    {25, "Seek error"},
    {26, "Not MS-DOS disk"},
    {27, "Sector not found"},
    {28, "Out of paper"},
    {29, "Write fault"},
    {30, "Read fault"},
    {31, "General failure"},
    {32, "Sharing violation"},
    {33, "Lock violation"},
    {34, "Wrong disk"},
    {35, "File control block unavailable"},
    {36, "Sharing buffer exceeded"},
    {50, "Not supported"},
    {51, "Remote not listed"},
    {52, "Duplicate name"},
    {53, "Bad netpath"},
    {54, "Network busy"},
    {55, "Device does not exist"},
    {56, "Too many commands"},
    {57, "Adaptor hardware error"},
    {58, "Bad network response"},
    {59, "Unexpected network error"},
    {60, "Bad remote adaptor"},
    {61, "Print queue full"},
    {62, "No spool space"},
    {63, "Print canceled"},
    {64, "Netname deleted"},
    {65, "Network access denied"},
    {66, "Bad device type"},
    {67, "Bad network name"},
    {68, "Too many names"},
    {69, "Too many sessions"},
    {70, "Sharing paused"},
    {71, "Request not accepted"},
    {72, "Redirection paused"},
    {80, "File exists"},
    {81, "Duplicate file control block"},
    {82, "Cannot make"},
    {83, "Interrupt 24 failure"},
    {84, "Out of structures"},
    {85, "Already assigned"},
    {86, "Invalid password"},
    {87, "Invalid parameter"},
    {88, "Net write fault"},
    {20000, "Invalid file handle"},
    {20001, "Bad lseek parameter"},
    {20002, "Out of disk space"},
    {20003, "Field pointer is NULL"},
    {20004, "Untrapped MXB error"},
    {20005, "Field name is too short"},
    {20006, "Field name is too long"},
    {20007, "Field name does not end with a NULL."},
    {20008, "Invalid field type"},
    {20009, "Field picture is too small."},
    {20010, "Field picture is too long."},
    {20011, "Field picture is invalid."},
    {20012, "Record size is too small."},
    {20013, "Record number is too small."},
    {20014, "Invalid record number"},
    {20015, "xBase header is too small."},
    {20016, "Error accessing file"},
    {20017, "NULL memo buffer pointer"},
    {20018, "Memo file is damaged."},
    {20019, "Memo size is too small."},
    {20020, "Bad file name"},
};

// The count has to be computed here, where the array's size is known; the header declares the
// array without a bound, so sizeof would not compile on it elsewhere. New entries are counted
// without further change.
const std::size_t kStorageStringCount = sizeof kStorageStrings / sizeof kStorageStrings[0];

// Hands over the whole table in one call, without looking for ids the module already has;
// EnsureStorageStrings is the form that checks each id first.
void AddStorageStrings(HINSTANCE hInst) { platform::AddStringTable(hInst, kStorageStrings, kStorageStringCount); }

void EnsureStorageStrings() {
  static std::once_flag once;
  // Threads that arrive during the first call wait until the merge is complete, so none of them
  // goes on to search a half-filled table. If the merge throws, the flag stays unset and the next
  // call tries again.
  std::call_once(once, [] {
    HINSTANCE program = platform::GetProgramInstance();
    // A program that registered its own copy keeps it; only missing ids are added.
    for (std::size_t i = 0; i < kStorageStringCount; ++i)
      if (platform::FindString(program, kStorageStrings[i].uId) == nullptr)
        platform::AddStringTable(program, &kStorageStrings[i], 1);
  });
}

// Looks the code up in the program's merged table rather than in kStorageStrings, so a text the
// program registered under the same id is the one returned.
const char* SystemErrorText(unsigned uCode) {
  // Zero means success, and ids from 20000 on are driver messages, not system errors: 2 gives
  // "File not found", but 20003 gives null although the table holds a text for it.
  if (uCode == 0 || uCode >= 20000) return nullptr;
  // The merge must come before the search, or a program that has not yet added the storage strings
  // would find no text.
  EnsureStorageStrings();
  return platform::FindString(platform::GetProgramInstance(), uCode);
}
