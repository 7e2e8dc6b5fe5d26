// How dump and query write records: as text blocks, as CSV rows (the stored
// forms, which import reads back) or as JSON Lines (one object a record,
// numbers as numbers, dates as ISO 8601, logical values as true, false or
// null), all of it UTF-8 from the table's code page; only the fields asked
// for, and at most so many records.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/ledgerly/cli.h"
#include "tools/ledgerly/codepage.h"

namespace ledgerly {

enum class OutputFormat { Text, Csv, Json };

struct OutputOptions {
  OutputFormat format = OutputFormat::Text;
  std::vector<std::size_t> fields;  // positions in the layout, in output order
  bool limited = false;
  unsigned long limit = 0;
  bool markDeleted = false;
  TableCodePage codePage;
};

// The options --csv, --json, --fields A,B,C, --limit N and --encoding NAME of
// a command line, checked against the table's layout. False after reporting
// bad usage (*pExit 2) or a code page that cannot be decided (*pExit 1).
bool ReadOutputOptions(const std::string& command, const CommandLine& cl, const TableLayout& layout,
                       OutputOptions* pOut, int* pExit);
// The code page of a table for the reading commands (--encoding, .cpg, byte 29);
// false after reporting what is wrong (*pExit).
bool ReadCodePageOption(const std::string& command, const CommandLine& cl, const TableLayout& layout,
                        TableCodePage* pOut, int* pExit);

// Writes the given records (read by number) as the options say.
int WriteRecords(OpenedTable& ot, const std::string& path, const std::vector<unsigned long>& numbers,
                 const OutputOptions& options);

// JSON text of a UTF-8 string, quoted and escaped.
std::string JsonString(const std::string& utf8);
// The JSON value of one stored field value (numbers, ISO dates, true/false/null).
std::string JsonValue(const FieldLayout& f, const std::string& stored, const CodePage& page);
// YYYYMMDD as YYYY-MM-DD; "" when the text is no such date.
std::string IsoDate(const std::string& yyyymmdd);
// A stored number as a JSON/SQL number ("" when the text is not a number).
std::string NumberText(const std::string& stored);

}  // namespace ledgerly
