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

// Starts the tool and picks the command. main passes the arguments to Run, which takes out
// --quiet, answers version and help requests itself, and otherwise sets up the session and calls
// the function for the first word with the words after it. The exit status travels back through
// Run to main, which may still turn a success into a problem if standard output could not be
// written. The help texts are kept here as plain strings, and the commands fetch theirs through
// CommandHelp, so a change to a command's options has to be made in its text as well.
std::string ToolHelp() {
  return "usage: ledgerly [--quiet] COMMAND [arguments]\n"
         "\n"
         "Works on xBase tables (.DBF with a .DBT memo file) and native tables (a\n"
         "data file with a .M3C header file beside it; the header file decides).\n"
         "\n"
         "commands:\n"
         "  info TABLE               driver, code page, fields, record counts, index and memo files\n"
         "  dump TABLE               every record (--csv, --json, --fields, --limit, --deleted, --index)\n"
         "  query TABLE FIELD OP VALUE ...   the records that meet every condition\n"
         "  import CSV TABLE [--field NAME:TYPE:WIDTH[:DECIMALS][:indexed] ...]\n"
         "                           create a table and fill it from a CSV file\n"
         "  schema TABLE             the fields as SQL CREATE TABLE (--json: as JSON)\n"
         "  export TABLE DB.sqlite   the live records into a SQLite database\n"
         "  reindex TABLE            rebuild every index from the records\n"
         "  pack TABLE               remove the deleted records for good\n"
         "  check TABLE              look for damage, without changing anything\n"
         "  append TABLE CSV         add the rows of a CSV file as records\n"
         "\n"
         "--quiet (anywhere, or LEDGERLY_QUIET=1) silences the progress meters, which\n"
         "otherwise show on standard error for jobs that last over a quarter second.\n"
         "\n"
         "Text is printed as UTF-8 from the table's code page: --encoding NAME, else\n"
         "a NAME.cpg file beside the table, else the header's language-driver byte,\n"
         "else Windows-1252 (the code page of the tables ledgerly writes).\n"
         "\n"
         "'ledgerly COMMAND --help' describes a command; 'ledgerly --version' the version.\n"
         "Exit status: 0 all is well, 1 a problem was found, 2 bad usage.\n";
}

// Gives the help for one command, or an empty string for a name it does not know; Run relies on
// that empty string to refuse 'help' with a wrong name. A command added to Run therefore needs a
// branch here too, or 'ledgerly help' will deny that it exists.
std::string CommandHelp(const std::string& c) {
  if (c == "info")
    return "usage: ledgerly info TABLE [--encoding NAME]\n"
           "\n"
           "Shows the table's driver, its code page, its fields (name, type, width, decimals,\n"
           "picture, whether indexed), the number of records and of deleted\n"
           "records, its index files and its memo file.\n";
  if (c == "dump")
    return "usage: ledgerly dump TABLE [--csv | --json] [--fields A,B,C] [--limit N] [--deleted] [--index FIELD]\n"
           "\n"
           "Writes every record in its stored text form, in record order, or in the\n"
           "order of FIELD's index with --index.\n"
           "  --csv        CSV (RFC 4180, UTF-8) with a header row; memos included;\n"
           "               values in their stored forms, which import reads back\n"
           "  --json       JSON Lines: one object a record, field names as keys,\n"
           "               numbers as numbers, dates as YYYY-MM-DD, logical values\n"
           "               as true/false/null, memos as strings\n"
           "  --fields A,B,C  only these fields, in this order\n"
           "  --limit N    at most N records\n"
           "  --deleted    include deleted records (marked; in CSV a first column\n"
           "               DELETED holds * for them, in JSON \"_deleted\"); not with --index\n"
           "  --index FIELD  the order of that indexed field\n"
           "  --encoding NAME  the table's code page (1250-1253, 437, 850, 852, 866,\n"
           "               ISO-8859-1, UTF-8) instead of its .cpg file or header\n";
  if (c == "query")
    return "usage: ledgerly query TABLE FIELD OP VALUE [FIELD OP VALUE ...] [--order FIELD]\n"
           "                      [--csv | --json] [--fields A,B,C] [--limit N] [--encoding NAME]\n"
           "\n"
           "Writes the records that meet every condition. OP is one of\n"
           "  EQ NE LT GT LE GE   equal, not equal, less, greater, less or equal,\n"
           "                      greater or equal (text ignores letter case,\n"
           "                      numbers and dates compare as numbers)\n"
           "  CT NC               contains, does not contain (letter case counts)\n"
           "A VALUE for a numeric field must be a number, for a date field a date\n"
           "YYYYMMDD (blank is 0); anything else is refused with exit status 2.\n"
           "Matches come in record order, or in FIELD's order with --order.\n"
           "  --csv, --json, --fields, --limit, --encoding  as for dump\n";
  // By this syntax CITY:C:20:indexed is an indexed text field of width 20, and PRICE:N:8:2 a
  // number with two decimals; the decimals may be left out even when indexed follows.
  if (c == "import")
    return "usage: ledgerly import CSV TABLE [--field NAME:TYPE:WIDTH[:DECIMALS][:indexed] ...]\n"
           "                       [--native] [--replace-unmappable]\n"
           "\n"
           "Creates TABLE (it must not exist yet) with the fields given, in order,\n"
           "and adds one record per data row of the CSV file (RFC 4180, UTF-8; the\n"
           "first row names the columns, which are matched to fields by name).\n"
           "TYPE is C (text), N (number), D (date, YYYYMMDD or YYYY-MM-DD), L (logical:\n"
           "T, F, Y, N, true, false, yes, no or ?) or M (memo). Without --field the\n"
           "fields follow the columns: numbers as N with their widths and decimals,\n"
           "dates (YYYY-MM-DD, or YYYYMMDD of the years 1800 to 2199) as D, other\n"
           "text as C as wide as its longest value (M beyond 254); the list\n"
           "chosen is printed.\n"
           "The table holds Windows-1252 text. A value the field cannot hold (a\n"
           "character the code page lacks, a NUL byte, text that is not UTF-8, no\n"
           "calendar day, a number too wide for the width and decimals, a logical\n"
           "value that is none) stops the import with its row and column named.\n"
           "  --native     create a native table (.M3C header file) instead of xBase\n"
           "  --replace-unmappable  store characters the code page lacks as ? (counted)\n"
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
  // The options named here are the ones CmdSchema hands to ParseCommandLine, so the two lists have
  // to change together. The promise that export uses the same statement rests on both commands
  // calling CreateStatements.
  if (c == "schema")
    return "usage: ledgerly schema TABLE [--json] [--table NAME] [--encoding NAME]\n"
           "\n"
           "Writes the table's fields as the SQL CREATE TABLE statement that export\n"
           "uses (with a CREATE INDEX for each indexed field), or as one JSON object\n"
           "with --json. The SQL table is named after the file unless --table is given.\n";
  // CmdExport keeps the promises made here: the whole run lies between BEGIN IMMEDIATE and COMMIT,
  // and a failure is rolled back. The INTEGER or REAL choice is the one SqlType makes from the
  // letter and the decimals.
  if (c == "export")
    return "usage: ledgerly export TABLE DB.sqlite [--table NAME] [--encoding NAME]\n"
           "\n"
           "Writes the table's live records (not the deleted ones) into a new table of\n"
           "a SQLite database (created when missing), in one transaction: numbers as\n"
           "INTEGER or REAL by their decimals, text and memos as UTF-8 TEXT, dates as\n"
           "YYYY-MM-DD, logical values as 1, 0 or NULL, and an index for each indexed\n"
           "field. The SQL table is named after the file unless --table is given; one\n"
           "of that name must not be there yet. A failed export changes nothing.\n";
  return "";
}

}  // namespace ledgerly

namespace {

// The engine's boxes go to standard error and an OK box takes OK: the tool
// never waits for an answer. A transcript asked for in the environment is kept.
void SetUpSession() {
  // This has to run before a command does, since the first engine message may come as soon as a
  // table is opened. Without the environment variable the transcript path keeps its default.
  ui::Settings s;
  s.backend = ui::Backend::Terminal;
  if (const char* t = std::getenv("LEDGERLY_TRANSCRIPT")) s.transcriptPath = t;
  ui::Configure(s);
  // Standard input is replaced by /dev/null, so anything that tries to read an answer gets end of
  // file at once instead of waiting. If the tool was started with standard input closed, open may
  // itself return 0; dup2 then changes nothing, and closing fd would undo the replacement. If
  // /dev/null cannot be opened, the input stays as it was.
  int fd = open("/dev/null", O_RDONLY);
  if (fd >= 0) {
    dup2(fd, 0);
    if (fd != 0) close(fd);
  }
}

}  // namespace

namespace {

// Returns the exit status and leaves the final check of the output to main. Version and help are
// answered before SetUpSession, so they leave standard input alone and need no table.
int Run(int argc, char** argv) {
  using namespace ledgerly;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    // The word is dropped wherever it stands, so 'dump T --quiet' and '--quiet dump T' leave the
    // same arguments and args[0] is still the command. The setting travels through the
    // environment, where the last argument 1 lets it replace a value already there.
    if (std::string(argv[i]) == "--quiet") setenv("LEDGERLY_QUIET", "1", 1);
    else args.push_back(argv[i]);
  }
  if (args.empty()) {
    // Without a command the help is an error message, so it goes to standard error with the usage
    // status; when asked for below, the same text goes to standard output with success.
    std::fputs(ToolHelp().c_str(), stderr);
    return kExitUsage;
  }
  const std::string command = args[0];
  if (command == "--version") {
    std::printf("ledgerly %s\n", LEDGERLY_VERSION);
    return kExitOk;
  }
  if (command == "--help" || command == "-h" || command == "help") {
    // Only the word help takes a command name after it; 'ledgerly --help dump' prints the general
    // text. Words after the name are ignored.
    if (command == "help" && args.size() > 1) {
      std::string h = CommandHelp(args[1]);
      if (h.empty()) return UsageError(args[1], "no such command (see 'ledgerly --help')");
      std::fputs(h.c_str(), stdout);
      return kExitOk;
    }
    std::fputs(ToolHelp().c_str(), stdout);
    return kExitOk;
  }
  // The commands expect only their own arguments, without their name in front.
  args.erase(args.begin());
  SetUpSession();
  // The commands that only look write nothing, not even an index (data/datafile.h).
  if (command == "info" || command == "dump" || command == "query" || command == "check") DataFile::SetLookOnly(true);
  // From here on each command's return value becomes the exit status. Schema and export are not
  // among the look-only commands above, and a new command that must not write has to be added to
  // that condition.
  if (command == "info") return CmdInfo(args);
  if (command == "dump") return CmdDump(args);
  if (command == "query") return CmdQuery(args);
  if (command == "import") return CmdImport(args);
  if (command == "reindex") return CmdReindex(args);
  if (command == "pack") return CmdPack(args);
  if (command == "check") return CmdCheck(args);
  if (command == "append") return CmdAppend(args);
  if (command == "schema") return CmdSchema(args);
  if (command == "export") return CmdExport(args);
  // Reached only when no name matched. The spelling must be exact, as the comparisons mind letter
  // case.
  std::fprintf(stderr, "ledgerly: unknown command '%s' (see 'ledgerly --help')\n", command.c_str());
  return kExitUsage;
}

}  // namespace

// Standard output is buffered, so a full disk may show only when the buffer is flushed. The flush
// therefore comes after Run and before the status is returned; left to the normal end of the
// program, its failure would go unseen and a cut-off dump would count as complete.
int main(int argc, char** argv) {
  int rc = Run(argc, argv);
  // Output that did not all reach its file is a failure, whatever the command thought.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "ledgerly: the output could not be written: %s\n", std::strerror(errno));
    // Only a success is changed to 1; a command that already failed keeps its own status, so bad
    // usage still ends with 2.
    if (rc == ledgerly::kExitOk) rc = ledgerly::kExitProblem;
  }
  return rc;
}
