// The data engine's string table.
#include "data/datastrings.h"

#include <mutex>

#include "storage/strtable.h"

// Pairs numeric ids with message texts and, on request, copies into the running program's string
// table the entries whose ids have no text there yet.
const StringResource kDataStrings[] = {
    {2048, "CloseFile"},
    {2049, "CloseMemoFile"},
    {2050, "CreateFile"},
    {2051, "CreateMemoFile"},
    {2052, "DeleteFile"},
    {2081, "Not Enough Memory"},
    {2082, "File Not Found"},
    {2083, "Path Not Found"},
    {2084, "Unable To Link To Task"},
    {2085, "Memory Conflict"},
    {2086, "Incorrect Windows Version"},
    {2087, "Not A Windows File or File Corrupt"},
    {2088, "Cannot Execute an OS/2 File"},
    {2089, "Cannot Execute a DOS 4.0 File"},
    {2090, "Unrecognized File Format"},
    {2091, "Cannot Run in Protected Mode"},
    {2092, "Cannot Re-open File, Already in Use"},
    {2093, "File is in use and cannot be Shared"},
    {2094, "Cannot Run in Real Mode"},
    {2095, "Undefined Error"},
    // The reopen of a memo file has no operation name of its own elsewhere.
    {2126, "OpenMemoFile"},
    {7016, "Cannot Save. Unique Field Exists"},
    {7019, "Detected an invalid index header. Indexes will be rebuilt."},
    {7022, "The record is not deleted."},
    {7023, "Some keys could not be stored."},
    {7024, "The temporary query index cannot be created."},
    {7025, "The table was packed by another program while it was being read."},
    {8197, "Untrapped error. Please contact technical support with this information"},
};

// Other files see the array only as an extern of unknown size, where sizeof cannot work, so the
// count is taken here and follows the table as rows are added.
const std::size_t kDataStringCount = sizeof kDataStrings / sizeof kDataStrings[0];

// Can be called repeatedly and from several threads: one call does the merge while concurrent
// callers wait for it to finish.
void EnsureDataStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Runs before the loop, so an id it has already put in the program's table is found below and
    // kept.
    EnsureStorageStrings();
    HINSTANCE program = platform::GetProgramInstance();
    // Entries are tested and added singly, so a program with its own 2081 keeps that text and
    // still gets 2082.
    for (std::size_t i = 0; i < kDataStringCount; ++i)
      if (platform::FindString(program, kDataStrings[i].uId) == nullptr)
        platform::AddStringTable(program, &kDataStrings[i], 1);
  });
}
