// The fields of a table that import creates and the values it stores in
// them: field texts (NAME:TYPE:WIDTH[:DECIMALS][:indexed]), a field list
// inferred from CSV columns, and each CSV value turned into the stored form
// of its field or refused with the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/ledgerly/codepage.h"

namespace ledgerly {

struct NewField {
  std::string name;
  char letter = 'C';
  std::uint32_t type = 0;
  unsigned width = 0;
  unsigned decimals = 0;
  bool indexed = false;
  std::string picture;
  // NAME:TYPE:WIDTH[:DECIMALS][:indexed] as --field takes it.
  std::string Text() const;
};

// NAME:TYPE:WIDTH[:DECIMALS][:indexed]; false with *pWhy.
bool ParseField(const std::string& fieldText, bool native, NewField* pField, std::string* pWhy);

// A field for each CSV column, from its name and values: numbers (N, with
// the widest whole part and the most decimals seen), dates (D: YYYY-MM-DD,
// or YYYYMMDD with years 1800 to 2199, as dump --csv writes them), else
// text (C as wide as the longest value, M beyond 254 characters). Names are
// made into field names (letters, digits and _, upper case, unique).
std::vector<NewField> InferFields(const std::vector<std::vector<std::string>>& rows, bool native,
                                  const CodePage& page);

// One CSV value (UTF-8, checked) as the stored form of its field in the given
// code page: text as is, numbers with the field's decimals, dates as
// YYYYMMDD (YYYY-MM-DD is read too), logical values as T, F or ?. False with
// *pWhy (the part of a message after the value) when the field cannot hold
// it. Characters the code page lacks are refused unless replace is set; they
// are then stored as '?' and counted in *pReplaced.
bool StoredValue(const NewField& f, const std::string& utf8, const CodePage& page, bool replace, std::string* pStored,
                 std::size_t* pReplaced, std::string* pWhy);

// Whether y, m, d is a day of the Gregorian calendar (years 1 to 9999).
bool ValidDay(int y, int m, int d);

}  // namespace ledgerly
