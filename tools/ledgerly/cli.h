// The ledgerly command-line tool: its commands, their shared argument
// handling, messages and exit statuses.
//
// Exit statuses: 0 all went well, 1 a problem was found (a file that cannot
// be read, a damaged table, a failed operation), 2 bad usage.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/ledgerly/tablefile.h"

class TSTDFILE;

namespace ledgerly {

constexpr int kExitOk = 0;
constexpr int kExitProblem = 1;
constexpr int kExitUsage = 2;

// "ledgerly: FILE: what" on standard error; returns kExitProblem.
int FileError(const std::string& file, const std::string& what);
// "ledgerly COMMAND: what" and a hint to --help on standard error; returns kExitUsage.
int UsageError(const std::string& command, const std::string& what);
// Text for the terminal on standard output: UTF-8, file names as the bytes they are.
void Out(const std::string& utf8);
void OutUtf8(const std::string& utf8);

// The arguments of one command: words, and options with their values.
struct CommandLine {
  std::vector<std::string> words;
  std::vector<std::pair<std::string, std::string>> options;  // name (with --), value ("" for a flag)
  bool help = false;
  bool Has(const std::string& name) const;
  std::string Value(const std::string& name) const;  // the last one given
  std::vector<std::string> Values(const std::string& name) const;
};

// Splits args; options that take a value are listed in withValue. False with
// a usage message for an unknown option or a missing value.
bool ParseCommandLine(const std::string& command, const std::vector<std::string>& args,
                      const std::vector<std::string>& flags, const std::vector<std::string>& withValue,
                      CommandLine* pOut, int* pExit);

// A table opened through the data engine, with its layout read first so that
// damage is reported by the tool instead of the engine.
struct OpenedTable {
  TableLayout layout;
  std::unique_ptr<TSTDFILE> table;
  ~OpenedTable();
};
// False after reporting what is wrong with the file.
bool OpenTable(const std::string& path, bool bUseIndexes, OpenedTable* pOut);
// The field of that name (any letter case), or null.
const FieldLayout* FindField(const TableLayout& t, const std::string& name);

int CmdInfo(const std::vector<std::string>& args);
int CmdDump(const std::vector<std::string>& args);
int CmdQuery(const std::vector<std::string>& args);
int CmdImport(const std::vector<std::string>& args);
int CmdReindex(const std::vector<std::string>& args);
int CmdPack(const std::vector<std::string>& args);
int CmdCheck(const std::vector<std::string>& args);
int CmdAppend(const std::vector<std::string>& args);
int CmdSchema(const std::vector<std::string>& args);
int CmdExport(const std::vector<std::string>& args);

// The help text of a command ("" for an unknown one) and of the tool.
std::string CommandHelp(const std::string& command);
std::string ToolHelp();

}  // namespace ledgerly
