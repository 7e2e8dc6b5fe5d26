// Fuzz target: a CSV file as import reads it, and text in every code page.
// The input, read as a table's bytes in each code page, must give valid
// UTF-8, and a code page that defines every byte must give the bytes back.
// As CSV: the fields inferred from it must hold every value of their
// columns (characters the code page lacks replaced), and a value stored
// without replacement must read back as given (text) or fit its field
// (numbers, dates); quotes in messages stay valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/ledgerly/codepage.h"
#include "tools/ledgerly/csv.h"
#include "tools/ledgerly/values.h"
#include "storage/storerec.h"

using namespace ledgerly;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* name : {"437", "850", "852", "866", "1250", "1251", "1252", "1253", "ISO-8859-1", "UTF-8"}) {
    const CodePage* page = CodePage::ByName(name);
    if (!page) std::abort();
    const std::string utf8 = page->ToUtf8(text);
    if (!Utf8Valid(utf8)) std::abort();
    std::string back;
    std::size_t lacking = 0;
    page->FromUtf8(utf8, true, &back, &lacking);
    if (!page->IsUtf8() && lacking == 0 && back != text) std::abort();
  }
  if (Utf8Valid(text) && !Utf8Valid(Quoted(text))) std::abort();

  std::vector<std::vector<std::string>> rows;
  std::string error;
  if (!ParseCsv(text, &rows, &error) || rows.empty()) return 0;
  if (rows.size() > 100) rows.resize(100);
  for (const auto& row : rows)
    for (const std::string& v : row)
      if (!Utf8Valid(v)) return 0;  // import refuses such a file before it looks at fields
  const CodePage& page = CodePage::Default();
  const std::vector<NewField> fields = InferFields(rows, false, page);
  if (fields.size() != rows[0].size()) std::abort();
  for (std::size_t r = 1; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size() && c < fields.size(); ++c) {
      const std::string& v = rows[r][c];
      const NewField& f = fields[c];
      std::string stored, why;
      std::size_t replaced = 0;
      const bool fits = v.find('\0') == std::string::npos && v.size() < MAX_MEMO - 2u;
      if (fits && !StoredValue(f, v, page, true, &stored, &replaced, &why)) std::abort();
      replaced = 0;
      if (!StoredValue(f, v, page, false, &stored, &replaced, &why)) {
        if (!Utf8Valid(Quoted(v) + " " + why)) std::abort();
        continue;
      }
      if ((f.type == FT_CHAR || f.type == FT_MEMO) && page.ToUtf8(stored) != v) std::abort();
      if (f.type == FT_NUMERIC && stored.size() > f.width) std::abort();
      if (f.type == FT_DATE && !stored.empty() && stored.size() != 8) std::abort();
    }
  return 0;
}
