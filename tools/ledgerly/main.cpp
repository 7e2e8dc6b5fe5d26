// ledgerly: the data engine's command-line tool. Picks the command, sets up
// the user-interface session so that the engine's own message boxes are
// printed instead of waiting for an answer, and gives the help texts.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/datafile.h"
#include "platform/ui.h"
#include "tools/ledgerly/cli.h"

namespace ledgerly {

std::string ToolHelp() {
  return "usage: ledgerly [--quiet] COMMAND [arguments]\n"
         "\n"
         "Works on xBase tables (.DBF with a .DBT memo file) and native tables (a\n"
         "data file with a .M3C header file beside it; the header file decides).\n"
         "\n"
         "commands:\n"
         "  info TABLE               driver, fields, record counts, index and memo files\n"
         "  dump TABLE               every record (--csv, --deleted, --index FIELD)\n"
         "  query TABLE FIELD OP VALUE ...   the records that meet every condition\n"
         "  import CSV TABLE --field NAME:TYPE:WIDTH[:DECIMALS][:indexed] ...\n"
         "                           create a table and fill it from a CSV file\n"
         "  reindex TABLE            rebuild every index from the records\n"
         "  pack TABLE               remove the deleted records for good\n"
         "  check TABLE              look for damage, without changing anything\n"
         "  append TABLE CSV         add the rows of a CSV file as records\n"
         "\n"
         "--quiet (anywhere, or LEDGERLY_QUIET=1) silences the progress meters, which\n"
         "otherwise show on standard error for jobs that last over a quarter second.\n"
         "'ledgerly COMMAND --help' describes a command.\n"
         "Exit status: 0 all is well, 1 a problem was found, 2 bad usage.\n";
}

std::string CommandHelp(const std::string& c) {
  if (c == "info")
    return "usage: ledgerly info TABLE\n"
           "\n"
           "Shows the table's driver, its fields (name, type, width, decimals,\n"
           "picture, whether indexed), the number of records and of deleted\n"
           "records, its index files and its memo file.\n";
  if (c == "dump")
    return "usage: ledgerly dump TABLE [--csv] [--deleted] [--index FIELD]\n"
           "\n"
           "Writes every record in its stored text form, in record order, or in the\n"
           "order of FIELD's index with --index.\n"
           "  --csv        CSV (RFC 4180, UTF-8) with a header row; memos included\n"
           "  --deleted    include deleted records (marked; in CSV a first column\n"
           "               DELETED holds * for them); not with --index\n"
           "  --index FIELD  the order of that indexed field\n";
  if (c == "query")
    return "usage: ledgerly query TABLE FIELD OP VALUE [FIELD OP VALUE ...] [--order FIELD] [--csv]\n"
           "\n"
           "Writes the records that meet every condition. OP is one of\n"
           "  EQ NE LT GT LE GE   equal, not equal, less, greater, less or equal,\n"
           "                      greater or equal (text ignores letter case,\n"
           "                      numbers and dates compare as numbers)\n"
           "  CT NC               contains, does not contain (letter case counts)\n"
           "A VALUE for a numeric field must be a number, for a date field a date\n"
           "YYYYMMDD (blank is 0); anything else is refused with exit status 2.\n"
           "Matches come in record order, or in FIELD's order with --order.\n"
           "  --csv        CSV output as for dump\n";
  if (c == "import")
    return "usage: ledgerly import CSV TABLE --field NAME:TYPE:WIDTH[:DECIMALS][:indexed] ...\n"
           "\n"
           "Creates TABLE (it must not exist yet) with the fields given, in order,\n"
           "and adds one record per data row of the CSV file (RFC 4180, UTF-8; the\n"
           "first row names the columns, which are matched to fields by name).\n"
           "TYPE is C (text), N (number), D (date, YYYYMMDD), L (logical) or M (memo).\n"
           "  --native     create a native table (.M3C header file) instead of xBase\n"
           "Nothing is left behind when the import fails.\n";
  if (c == "reindex")
    return "usage: ledgerly reindex TABLE\n"
           "\n"
           "Rebuilds every index of the table from its records (progress on the terminal).\n";
  if (c == "pack")
    return "usage: ledgerly pack TABLE\n"
           "\n"
           "Removes the deleted records for good and rebuilds the indexes; record\n"
           "numbers change (progress on the terminal).\n";
  if (c == "check")
    return "usage: ledgerly check TABLE\n"
           "\n"
           "Reads the table's files without changing them and lists every problem:\n"
           "the header against the file's length, every record's deletion mark,\n"
           "every memo pointer and memo block chain, and every index (its pages,\n"
           "and one key per live record with the record's value, nothing more).\n"
           "Exit status 0 when all is well, 1 when a problem was found.\n";
  if (c == "append")
    return "usage: ledgerly append TABLE CSV\n"
           "\n"
           "Adds each data row of the CSV file (RFC 4180, UTF-8; the first row names\n"
           "the columns, as 'dump --csv' writes them) to TABLE as one new record,\n"
           "through the data engine: its index keys and memos included, under the\n"
           "table's locks, so other programs may use the table meanwhile. Columns\n"
           "not given stay empty. Prints how many records were appended. The first\n"
           "row that cannot be added stops the command with exit status 1 and its\n"
           "row number (the header is row 1); the rows before it stay appended.\n";
  return "";
}

}  // namespace ledgerly

namespace {

// The engine's boxes go to standard error and an OK box takes OK: the tool
// never waits for an answer. A transcript asked for in the environment is kept.
void SetUpSession() {
  ui::Settings s;
  s.backend = ui::Backend::Terminal;
  if (const char* t = std::getenv("LEDGERLY_TRANSCRIPT")) s.transcriptPath = t;
  ui::Configure(s);
  int fd = open("/dev/null", O_RDONLY);
  if (fd >= 0) {
    dup2(fd, 0);
    if (fd != 0) close(fd);
  }
}

}  // namespace

namespace {

int Run(int argc, char** argv) {
  using namespace ledgerly;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--quiet") setenv("LEDGERLY_QUIET", "1", 1);
    else args.push_back(argv[i]);
  }
  if (args.empty()) {
    std::fputs(ToolHelp().c_str(), stderr);
    return kExitUsage;
  }
  const std::string command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    if (command == "help" && args.size() > 1) {
      std::string h = CommandHelp(args[1]);
      if (h.empty()) return UsageError(args[1], "no such command (see 'ledgerly --help')");
      std::fputs(h.c_str(), stdout);
      return kExitOk;
    }
    std::fputs(ToolHelp().c_str(), stdout);
    return kExitOk;
  }
  args.erase(args.begin());
  SetUpSession();
  // The commands that only look write nothing, not even an index (data/datafile.h).
  if (command == "info" || command == "dump" || command == "query" || command == "check") DataFile::SetLookOnly(true);
  if (command == "info") return CmdInfo(args);
  if (command == "dump") return CmdDump(args);
  if (command == "query") return CmdQuery(args);
  if (command == "import") return CmdImport(args);
  if (command == "reindex") return CmdReindex(args);
  if (command == "pack") return CmdPack(args);
  if (command == "check") return CmdCheck(args);
  if (command == "append") return CmdAppend(args);
  std::fprintf(stderr, "ledgerly: unknown command '%s' (see 'ledgerly --help')\n", command.c_str());
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  int rc = Run(argc, argv);
  // Output that did not all reach its file is a failure, whatever the command thought.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "ledgerly: the output could not be written: %s\n", std::strerror(errno));
    if (rc == ledgerly::kExitOk) rc = ledgerly::kExitProblem;
  }
  return rc;
}
