// Modules and their resources: string tables (and, registered by the other
// parts of the platform, dialog templates and bitmaps).
//
// Each deliverable creates its module instance at start and registers its
// resources as data. The first program module created is the program's
// instance; LoadString with a null instance looks there.
#pragma once

#include <cstddef>

#include "wintypes.h"

struct StringResource {
  UINT uId;
  const char* lpszText;  // Windows-1252
};

namespace platform {

// Creates (or finds) the module of that name. bProgram marks the program's own
// module, the one a null instance stands for.
HINSTANCE CreateModuleInstance(LPCSTR lpszName, bool bProgram = false);
// The program's module; one named "program" is made on first use.
HINSTANCE GetProgramInstance();
LPCSTR GetModuleName(HINSTANCE hInst);

// Adds a string table to a module; later entries replace earlier ones of the same id.
void AddStringTable(HINSTANCE hInst, const StringResource* pTable, std::size_t nEntries);
// The text of string uId, or null when the module has none.
LPCSTR FindString(HINSTANCE hInst, UINT uId);

}  // namespace platform

// Copies string uId into lpBuffer (at most nBufferMax - 1 characters and a
// zero). Returns the number of characters copied, 0 when there is no such string.
int LoadString(HINSTANCE hInstance, UINT uId, LPSTR lpBuffer, int nBufferMax);
