// CSV as RFC 4180 has it: fields separated by commas, records ended by CR LF,
// a field quoted when it holds a comma, a quote, a CR or an LF (or starts or
// ends with a blank), quotes inside doubled. Text is UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ledgerly {

// One field as written (quoted when needed).
std::string CsvField(const std::string& utf8);
// The same field appended to *pOut, which keeps its room from record to record.
void AppendCsvField(std::string_view utf8, std::string* pOut);
// A whole record with its CR LF.
std::string CsvRecord(const std::vector<std::string>& utf8Fields);

// Reads the records of a CSV text. Lines may end in CR LF or LF alone; a
// quoted field may hold line breaks (kept as they are). False with *pError
// (naming the line) for a quote that is never closed or text after a
// closing quote.
bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>* pRecords, std::string* pError);

}  // namespace ledgerly
