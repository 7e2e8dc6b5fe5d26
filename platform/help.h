// The help engine: WinHelp on our own help files.
//
// A help file is Windows-1252 text of topics, each opened by a line
// "[CONTEXT] Title" (CONTEXT a decimal context number) and followed by its
// body lines up to the next topic; lines before the first topic and lines
// starting with ';' are comments; trailing blank lines of a body are dropped.
//
//   ; sumtool.hlp
//   [205] Markup Over Cost
//   Type the price and the cost of the item and press Compute. ...
//
// A name without a directory is looked for in the directories added with
// AddHelpDirectory (in order), then in $LEDGERLY_HELPPATH (directories
// separated by ':'), then in the current directory; names match case-blind.
//
// The terminal backend prints the topic. The transcript records every call:
//   {"kind":"help","file":F,"command":"HELP_CONTEXT","context":N}
#pragma once

#include <string>
#include <vector>

#include "wintypes.h"

constexpr UINT HELP_CONTEXT    = 0x0001;
constexpr UINT HELP_QUIT       = 0x0002;
constexpr UINT HELP_INDEX      = 0x0003;
constexpr UINT HELP_CONTENTS   = 0x0003;
constexpr UINT HELP_HELPONHELP = 0x0004;

// HELP_CONTEXT shows topic dwData; HELP_CONTENTS lists the topics; HELP_QUIT
// closes help. Returns FALSE when the file cannot be found or read, or has no
// such topic (after telling the person so).
BOOL WinHelp(HWND hWndMain, LPCSTR lpszHelp, UINT uCommand, DWORD dwData);

namespace platform {

struct HelpTopic {
  DWORD dwContext = 0;
  std::string title;  // Windows-1252
  std::string body;   // lines joined by '\n'
};

void AddHelpDirectory(const std::string& directory);
// Adds the directory of the shared object or program that holds the address
// (a library calls it with the address of one of its own functions, so that
// the help file installed beside it is found).
void AddHelpDirectoryOfModule(const void* pAddressInModule);

// Finds the help file by the rules above; empty when there is none.
std::string FindHelpFile(const std::string& name);
// Reads a help file. False (with the reason in *pError) when it cannot be
// read or a topic line is malformed.
bool LoadHelpFile(const std::string& path, std::vector<HelpTopic>& topics, std::string* pError);

}  // namespace platform
