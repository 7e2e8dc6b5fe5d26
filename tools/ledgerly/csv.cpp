// CSV writing and reading (RFC 4180).
#include "tools/ledgerly/csv.h"

namespace ledgerly {

// Turns fields into CSV text and CSV text back into records. On the way out CsvRecord joins fields
// that pass through AppendCsvField, which adds quotes just where the content calls for them: a"b
// becomes "a""b". On the way in ParseCsv walks the text once, moving characters into a field,
// fields into a record and finished records into *pRecords; on failure the records finished before
// the error stay there.
void AppendCsvField(std::string_view s, std::string* pOut) {
  bool quote = s.find_first_of(",\"\r\n") != std::string_view::npos ||
               (!s.empty() && (s.front() == ' ' || s.back() == ' '));
  if (!quote) {
    pOut->append(s);
    return;
  }
  *pOut += '"';
  for (char c : s) {
    if (c == '"') *pOut += '"';
    *pOut += c;
  }
  *pOut += '"';
}

std::string CsvField(const std::string& s) {
  std::string out;
  AppendCsvField(s, &out);
  return out;
}

std::string CsvRecord(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += CsvField(fields[i]);
  }
  // A record of one empty field is written "" so that it is no empty line.
  if (fields.size() == 1 && fields[0].empty()) out = "\"\"";
  out += "\r\n";
  return out;
}

bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>* pRecords, std::string* pError) {
  pRecords->clear();
  std::vector<std::string> record;
  std::string field;
  std::size_t i = 0, n = text.size();
  unsigned line = 1;
  bool any = false;  // the current record has begun
  if (n >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;  // a byte-order mark
  while (i < n) {
    char c = text[i];
    // A quote opens a quoted field only while the field is still empty; in ab"c it is an ordinary
    // character.
    if (c == '"' && field.empty()) {
      unsigned start = line;
      ++i;
      for (;;) {
        if (i >= n) {
          *pError = "line " + std::to_string(start) + ": a quoted field is never closed";
          return false;
        }
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        if (text[i] == '\n') ++line;
        field += text[i++];
      }
      any = true;
      // Only a comma, a line break or the end may follow, so the outer loop ends this field next
      // and cannot add to it.
      if (i < n && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
        *pError = "line " + std::to_string(line) + ": text follows a closing quote";
        return false;
      }
      continue;
    }
    if (c == ',') {
      record.push_back(field);
      field.clear();
      any = true;
      ++i;
      continue;
    }
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      ++i;
      ++line;
      // An empty line gives no record, while a line holding just "" sets any and gives a record of
      // one empty field.
      if (any || !field.empty()) {
        record.push_back(field);
        pRecords->push_back(record);
      }
      record.clear();
      field.clear();
      any = false;
      continue;
    }
    field += c;
    any = true;
    ++i;
  }
  // The last record may lack its line break.
  if (any || !field.empty()) {
    record.push_back(field);
    pRecords->push_back(record);
  }
  return true;
}

}  // namespace ledgerly
