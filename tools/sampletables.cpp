// Sample tables: source parser and table writer.
#include "tools/sampletables.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "data/stdfile.h"
#include "platform/ansi.h"
#include "platform/fileio.h"
#include "storage/mxb.h"
#include "storage/storerec.h"

namespace samples {

namespace {

// Gives back an empty string for blank input. Stripping "\r" lets source with CRLF line ends parse
// the same, since getline removes only the "\n".
std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Empty pieces are kept, so "A||B" yields three values and a trailing separator adds an empty last
// one. The record check against the field count relies on this.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t p = s.find(sep, start);
    parts.push_back(Trim(s.substr(start, p == std::string::npos ? std::string::npos : p - start)));
    if (p == std::string::npos) return parts;
    start = p + 1;
  }
}

// Empty text counts as not numeric, which is how StoredValue turns down "5." and ".5". The cast is
// needed because isdigit is undefined for negative char values.
bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The stored text of one value, or an error.
bool StoredValue(const SampleField& f, const std::string& value, std::string* pOut, std::string* pWhy) {
  switch (f.type) {
    case 'C': {
      // Converting first makes the width count stored bytes: "é" takes two bytes in UTF-8 but one
      // in Windows-1252.
      std::string t = platform::Utf8ToCp1252(value);
      // The comma operator sets the message and then returns false; the same idiom serves the
      // other error returns.
      if (t.size() > f.width) return *pWhy = "longer than " + std::to_string(f.width) + " characters", false;
      *pOut = t;
      return true;
    }
    case 'D': {
      if (value.empty()) return *pOut = "", true;
      // The length test must come first, as the index and substr calls after it assume ten
      // characters.
      if (value.size() != 10 || value[4] != '-' || value[7] != '-' || !AllDigits(value.substr(0, 4)) ||
          !AllDigits(value.substr(5, 2)) || !AllDigits(value.substr(8, 2)))
        return *pWhy = "not a date YYYY-MM-DD", false;
      int month = std::atoi(value.substr(5, 2).c_str()), day = std::atoi(value.substr(8, 2).c_str());
      if (month < 1 || month > 12 || day < 1 || day > 31) return *pWhy = "not a date YYYY-MM-DD", false;
      *pOut = value.substr(0, 4) + value.substr(5, 2) + value.substr(8, 2);
      return true;
    }
    case 'L':
      if (value != "T" && value != "F" && !value.empty()) return *pWhy = "not T or F", false;
      *pOut = value;
      return true;
    default: {  // N
      if (value.empty()) return *pOut = "", true;
      // Only one leading minus is dropped, so "--5" fails the digit test.
      std::string digits = value[0] == '-' ? value.substr(1) : value;
      std::size_t dot = digits.find('.');
      std::string whole = digits.substr(0, dot);
      std::string frac = dot == std::string::npos ? "" : digits.substr(dot + 1);
      // The decimals must match exactly. With 2 decimals, "-12.50" splits into "12" and "50" and
      // passes, while "12.5" and "12" are refused.
      if (!AllDigits(whole) || (dot != std::string::npos && !AllDigits(frac)) || frac.size() != f.decimals)
        return *pWhy = "not a number with " + std::to_string(f.decimals) + " decimals", false;
      // Sign and point count towards the width, so "-12.50" needs 6.
      if (value.size() > f.width) return *pWhy = "wider than " + std::to_string(f.width), false;
      *pOut = value;
      return true;
    }
  }
}

std::uint32_t TypeCode(char c) {
  switch (c) {
    case 'N': return FT_NUMERIC;
    case 'D': return FT_DATE;
    case 'L': return FT_LOGICAL;
    default: return FT_CHAR;
  }
}

}  // namespace

// Works in one pass, checking each record against the fields declared above it. On failure pTable
// keeps whatever was read before the bad line.
bool ParseSampleSource(const std::string& text, SampleTable* pTable, std::string* pError) {
  *pTable = SampleTable{};
  std::istringstream in(text);
  std::string raw;
  // Captured by reference in fail, so a message carries the value n has when fail is called.
  int n = 0;
  auto fail = [&](const std::string& why) {
    *pError = "line " + std::to_string(n) + ": " + why;
    return false;
  };
  while (std::getline(in, raw)) {
    ++n;
    std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string first;
    words >> first;
    // The first word alone picks the branch; a line starting with neither keyword is taken as a
    // record.
    if (first == "table") {
      if (!(words >> pTable->name)) return fail("the table needs a file name");
    } else if (first == "field") {
      // A later field would leave earlier records with too few values, and WriteSampleTable
      // indexes every record by field position.
      if (!pTable->records.empty()) return fail("fields come before the records");
      SampleField f;
      std::string type, rest;
      // The size test guards type[0] and keeps multi-letter types out.
      if (!(words >> f.name >> type >> f.width) || type.size() != 1 || !std::strchr("CNDL", type[0]))
        return fail("expected: field NAME C|N|D|L WIDTH [DECIMALS] [indexed]");
      f.type = type[0];
      while (words >> rest) {
        if (rest == "indexed") f.indexed = true;
        else if (AllDigits(rest)) f.decimals = static_cast<unsigned>(std::atoi(rest.c_str()));
        else return fail("unknown word '" + rest + "'");
      }
      if (f.name.empty() || f.name.size() > 10) return fail("a field name has 1 to 10 characters");
      // The extra 2 leaves room for the point and one digit before it: 2 decimals need a width of
      // at least 4, as in "0.00".
      if (f.width == 0 || f.width > 254 || (f.decimals && f.decimals + 2 > f.width))
        return fail("width or decimals out of range");
      // Matches the eight characters of YYYYMMDD that StoredValue produces.
      if (f.type == 'D' && f.width != 8) return fail("a date field is 8 wide");
      pTable->fields.push_back(f);
    } else {
      if (pTable->fields.empty()) return fail("a record before any field");
      std::vector<std::string> values = Split(line, '|');
      if (values.size() != pTable->fields.size())
        return fail(std::to_string(values.size()) + " values for " + std::to_string(pTable->fields.size()) +
                    " fields");
      std::vector<std::string> stored(values.size());
      for (std::size_t i = 0; i < values.size(); ++i) {
        std::string why;
        if (!StoredValue(pTable->fields[i], values[i], &stored[i], &why))
          return fail(pTable->fields[i].name + " '" + values[i] + "': " + why);
      }
      // Reached only when all values passed, so no partial record is stored.
      pTable->records.push_back(std::move(stored));
    }
  }
  if (pTable->name.empty()) return n = 0, fail("no table line");
  if (pTable->fields.empty()) return n = 0, fail("no fields");
  return true;
}

// Runs in two stages: the header goes through a raw handle, which is closed before the standard
// file opens the same path to add records. A failure in the second stage leaves the file in place
// with the records added so far.
bool WriteSampleTable(const SampleTable& table, const std::string& path, std::string* pError) {
  // The header through the driver.
  OFSTRUCT ofs;
  HFILE h = OpenFile(path.c_str(), &ofs, OF_CREATE | OF_READWRITE);
  if (h == HFILE_ERROR) return *pError = path + ": cannot be created (error " + std::to_string(ofs.nErrCode) + ")", false;
  TFLE* list = nullptr;
  std::uint32_t number = 0;
  for (const SampleField& f : table.fields) {
    auto* def = new TFIELDDEF;
    def->SetName(f.name.c_str());
    // Field numbers start at 1.
    def->dwNumber = ++number;
    def->dwType = TypeCode(f.type);
    def->wLength = static_cast<std::uint16_t>(f.width);
    def->bDecimalPlaces = static_cast<std::uint8_t>(f.decimals);
    def->bIndexed = f.indexed ? 1 : 0;
    auto* entry = new TFLE;
    entry->FieldDef = def;
    AppendFieldEntry(&list, entry);
  }
  unsigned long dwRecordSize = 0, dwCount = 0;
  int ok;
  {
    MXB mxb(nullptr, ofs);
    ok = mxb.WriteHeader(h, &list, &dwRecordSize, &dwCount);
  }
  DestroyFieldList(&list);
  // _lclose stands first so that the handle is closed even when the header failed; the other order
  // would skip it.
  if (_lclose(h) != 0 || !ok) return *pError = path + ": the header cannot be written", false;

  // The records through the standard file (no index files: the programs build them).
  TSTDFILE file("MXB.DLL", path.c_str(), 0, -1);
  // Comparing the field count confirms that the engine can read the header just written before any
  // record is added.
  if (file.GetNumberofFields() != table.fields.size())
    return *pError = path + ": the table written cannot be read back", false;
  for (std::size_t r = 0; r < table.records.size(); ++r) {
    file.ClearRecord();
    // Needs as many values in each record as there are fields. ParseSampleSource ensures this; a
    // table built by hand must do so too.
    for (std::size_t i = 0; i < table.fields.size(); ++i)
      if (!file.SetFieldData(table.fields[i].name.c_str(), table.records[r][i].c_str()))
        return *pError = path + ": field " + table.fields[i].name + " cannot be set", false;
    if (!file.AddRecord()) return *pError = path + ": record " + std::to_string(r + 1) + " cannot be added", false;
  }
  return true;
}

}  // namespace samples
