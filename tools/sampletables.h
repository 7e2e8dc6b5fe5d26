// Sample tables from readable source text: the parser of the source notation
// and the writer that makes an xBase table from it through the xBase driver
// (header) and the data engine's standard file (records), so the bundled
// samples are made the way the programs' own engine writes tables.
//
// Source notation (UTF-8, one statement a line; blank lines and lines
// starting with "#" are skipped):
//   table NAME.DBF
//   field NAME TYPE WIDTH [DECIMALS] [indexed]    TYPE: C N D L
//   VALUE | VALUE | ...                           one record, fields in order
// Values are trimmed. Text is stored in Windows-1252; dates are written
// YYYY-MM-DD and stored YYYYMMDD; numbers are stored as given (they must fit
// the width and carry the field's decimals); L is T or F.
#pragma once

#include <string>
#include <vector>

namespace samples {

struct SampleField {
  std::string name;
  char type = 'C';
  unsigned width = 0;
  unsigned decimals = 0;
  bool indexed = false;
};

struct SampleTable {
  std::string name;  // the table's file name, e.g. FUND.DBF
  std::vector<SampleField> fields;
  std::vector<std::vector<std::string>> records;  // stored texts (Windows-1252)
};

// Reads the source text; false with a message naming the line when it cannot be used.
bool ParseSampleSource(const std::string& text, SampleTable* pTable, std::string* pError);
// Writes the table to path (replacing a file there); false with a message on failure.
bool WriteSampleTable(const SampleTable& table, const std::string& path, std::string* pError);

}  // namespace samples
