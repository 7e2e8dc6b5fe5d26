// Fields of new tables and the stored forms of imported values.
#include "tools/ledgerly/values.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "storage/storerec.h"

namespace ledgerly {
namespace {

// Turns field descriptions and CSV text into what a new table stores. ParseField checks one field
// text and derives its type and picture; InferFields works out such a text for each column and
// passes it through ParseField, so inferred and typed fields obey the same limits. StoredValue
// then takes a NewField and converts one value at a time, using ReadNumber, ReadDate and Trimmed,
// which InferFields also uses to judge columns. Nothing is kept between calls: refusals come back
// as false with a reason in *pWhy.
bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A number as sign, whole digits and fraction digits; false when the text is none.
struct Number {
  bool negative = false;
  // whole loses its leading zeros, so it is empty for 0 and for 0.5; fraction keeps its trailing
  // zeros.
  std::string whole, fraction;
};
// Accepts an optional sign, digits and one point, with no blanks or exponent. -007.50 gives
// negative, 7 and 50; 5. and .5 pass, while a lone sign or point fails for want of a digit.
bool ReadNumber(const std::string& v, Number* n) {
  *n = Number();
  std::size_t i = 0;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) n->negative = v[i++] == '-';
  bool dot = false;
  for (; i < v.size(); ++i) {
    if (v[i] >= '0' && v[i] <= '9') (dot ? n->fraction : n->whole) += v[i];
    else if (v[i] == '.' && !dot) dot = true;
    else return false;
  }
  if (n->whole.empty() && n->fraction.empty()) return false;
  n->whole.erase(0, std::min(n->whole.find_first_not_of('0'), n->whole.size()));
  return true;
}

// YYYYMMDD or YYYY-MM-DD as YYYYMMDD; "" when neither or no calendar day.
std::string ReadDate(const std::string& v, bool* pShape) {
  std::string d;
  if (v.size() == 8 && AllDigits(v)) d = v;
  else if (v.size() == 10 && v[4] == '-' && v[7] == '-' && AllDigits(v.substr(0, 4)) && AllDigits(v.substr(5, 2)) &&
           AllDigits(v.substr(8, 2)))
    d = v.substr(0, 4) + v.substr(5, 2) + v.substr(8, 2);
  *pShape = !d.empty();
  // The empty test comes first, since substr(4, 2) on an empty string would throw. *pShape stays
  // true for a text such as 20230230, which lets StoredValue tell an impossible day from a text
  // that is no date.
  if (d.empty() || !ValidDay(std::stoi(d.substr(0, 4)), std::stoi(d.substr(4, 2)), std::stoi(d.substr(6, 2))))
    return "";
  return d;
}

std::string Trimmed(const std::string& v) {
  std::size_t b = v.find_first_not_of(' '), e = v.find_last_not_of(' ');
  return b == std::string::npos ? "" : v.substr(b, e - b + 1);
}

}  // namespace

bool ValidDay(int y, int m, int d) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  // Century years are leap only when divisible by 400: 29 February exists in 2000 but not in 1900.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

std::string NewField::Text() const {
  std::string s = name + ":" + letter + ":" + std::to_string(width);
  if (decimals) s += ":" + std::to_string(decimals);
  if (indexed) s += ":indexed";
  return s;
}

bool ParseField(const std::string& fieldText, bool native, NewField* f, std::string* pWhy) {
  *f = NewField();
  std::vector<std::string> parts;
  std::stringstream in(fieldText);
  // getline yields no part after a final colon, so A:C:5: splits like A:C:5, but an empty part in
  // the middle is kept and checked.
  for (std::string p; std::getline(in, p, ':');) parts.push_back(p);
  if (parts.size() < 3 || parts.size() > 5) {
    *pWhy = "field " + Quoted(fieldText) + " is not NAME:TYPE:WIDTH[:DECIMALS][:indexed]";
    return false;
  }
  f->name = parts[0];
  for (char& c : f->name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::size_t maxName = native ? 20 : 10;
  bool nameOk = !f->name.empty() && f->name.size() <= maxName && std::isalpha(static_cast<unsigned char>(f->name[0]));
  for (char c : f->name) nameOk = nameOk && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  if (!nameOk) {
    *pWhy = "field name " + Quoted(parts[0]) + " must be 1 to " + std::to_string(maxName) +
            " letters, digits or _ starting with a letter";
    return false;
  }
  if (parts[1].size() != 1 || !std::strchr("CNDLMcndlm", parts[1][0])) {
    *pWhy = "field " + f->name + ": type " + Quoted(parts[1]) + " is not one of C N D L M";
    return false;
  }
  f->letter = static_cast<char>(std::toupper(static_cast<unsigned char>(parts[1][0])));
  if (!AllDigits(parts[2]) || parts[2].size() > 3) {
    *pWhy = "field " + f->name + ": width " + Quoted(parts[2]) + " is not a number";
    return false;
  }
  f->width = static_cast<unsigned>(std::stoul(parts[2]));
  // next points at the first optional part not yet used. NAME:N:8:2:indexed takes 2 as decimals
  // and then indexed; NAME:C:5:indexed goes straight to indexed.
  std::size_t next = 3;
  if (parts.size() > next && AllDigits(parts[next]) && parts[next].size() <= 2)
    f->decimals = static_cast<unsigned>(std::stoul(parts[next++]));
  if (parts.size() > next) {
    if (strcasecmp(parts[next].c_str(), "indexed") != 0) {
      *pWhy = "field " + f->name + ": " + Quoted(parts[next]) + " is neither a number of decimals nor \"indexed\"";
      return false;
    }
    f->indexed = true;
    ++next;
  }
  if (parts.size() > next) {
    *pWhy = "field " + Quoted(fieldText) + " has too many parts";
    return false;
  }
  unsigned wMin = 1, wMax = native ? 255 : 254;
  char pic[40];
  switch (f->letter) {
    case 'C': f->type = FT_CHAR; std::snprintf(pic, sizeof pic, "%uX", f->width); break;
    case 'D': f->type = FT_DATE; wMin = wMax = 8; std::snprintf(pic, sizeof pic, "##/##/####"); break;
    case 'L': f->type = FT_LOGICAL; wMin = wMax = 1; std::snprintf(pic, sizeof pic, "L"); break;
    case 'M':
      f->type = FT_MEMO;
      wMin = native ? 4 : 10;
      wMax = native ? 255 : 10;
      std::snprintf(pic, sizeof pic, "%uM", f->width);
      break;
    default:
      f->type = FT_NUMERIC;
      // The width includes the point and at least one digit before it, so 2 decimals need 4
      // characters; width 8 with 2 decimals gets the picture 8#.2#.
      wMin = f->decimals ? f->decimals + 2 : 1;
      wMax = 20;
      if (f->decimals) std::snprintf(pic, sizeof pic, "%u#.%u#", f->width, f->decimals);
      else std::snprintf(pic, sizeof pic, "%u#", f->width);
      break;
  }
  if (native && f->letter == 'L') {
    *pWhy = "field " + f->name + ": native tables have no logical fields";
    return false;
  }
  if (f->width < wMin || f->width > wMax) {
    *pWhy = "field " + f->name + ": width " + std::to_string(f->width) + " is outside " + std::to_string(wMin) +
            " to " + std::to_string(wMax) + " for type " + f->letter;
    return false;
  }
  if (f->decimals && f->type != FT_NUMERIC) {
    *pWhy = "field " + f->name + ": only numbers have decimals";
    return false;
  }
  if (f->indexed && (f->type == FT_MEMO || f->width > 40)) {
    *pWhy = "field " + f->name + ": only fields of at most 40 characters (not memos) can be indexed";
    return false;
  }
  f->picture = pic;
  return true;
}

std::vector<NewField> InferFields(const std::vector<std::vector<std::string>>& rows, bool native,
                                  const CodePage& page) {
  std::vector<NewField> fields;
  if (rows.empty()) return fields;
  const std::size_t maxName = native ? 20 : 10;
  for (std::size_t c = 0; c < rows[0].size(); ++c) {
    // The name: letters and digits of the column name, others as _.
    std::string name;
    // Runs of other characters, including the bytes of a non-ASCII letter, become one _, and
    // leading ones are dropped: Net amount (USD) becomes NET_AMOUNT_USD.
    for (char ch : rows[0][c]) {
      const auto b = static_cast<unsigned char>(ch);
      if (b < 0x80 && std::isalnum(b)) name += static_cast<char>(std::toupper(b));
      else if (!name.empty() && name.back() != '_') name += '_';
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) name = "F" + name;
    const std::string base = name.substr(0, maxName);
    name = base;
    // The suffix replaces the end of the name when space is short, so the limit still holds: with
    // 10 characters allowed, a second NET_AMOUNT becomes NET_AMOU_2. The comparison works on names
    // already cut to length, where different headings may meet.
    for (unsigned n = 2;; ++n) {
      bool taken = false;
      for (const NewField& g : fields) taken = taken || g.name == name;
      if (!taken) break;
      std::string suffix = "_" + std::to_string(n);
      name = base.substr(0, std::min(base.size(), maxName - suffix.size())) + suffix;
    }

    bool numbers = true, dates = true, any = false;
    unsigned whole = 0, decimals = 0;
    std::size_t longest = 0;
    for (std::size_t r = 1; r < rows.size(); ++r) {
      if (c >= rows[r].size()) continue;
      const std::string& v = rows[r][c];
      std::string stored;
      std::size_t lacking = 0;
      // Replacement is on so that unmappable characters still count towards the width, which is
      // measured in stored bytes rather than UTF-8 bytes.
      page.FromUtf8(v, true, &stored, &lacking);
      longest = std::max(longest, stored.size());
      const std::string t = Trimmed(v);
      // Blank cells do not decide the type, though their length has already counted for a text
      // column.
      if (t.empty()) continue;
      any = true;
      Number n;
      // Leading zeros (codes, not amounts) keep a value text.
      const std::size_t digitsAt = (t[0] == '-' || t[0] == '+') ? 1 : 0;
      const bool leadingZero = t.size() > digitsAt + 1 && t[digitsAt] == '0' && t[digitsAt + 1] != '.';
      if (numbers && ReadNumber(t, &n) && !leadingZero) {
        // The sign takes a place in the whole part, and 0.5 counts one digit because a 0 is stored
        // before the point. Whole part and decimals may come from different rows: -12.5 and 3.25
        // give 3 and 2.
        whole = std::max<unsigned>(whole, static_cast<unsigned>(std::max<std::size_t>(n.whole.size(), 1) + n.negative));
        decimals = std::max<unsigned>(decimals, static_cast<unsigned>(n.fraction.size()));
      } else {
        numbers = false;
      }
      bool shape = false;
      // ISO dates, and the YYYYMMDD that dump --csv writes (years 1800 to 2199,
      // so that other eight-digit numbers stay numbers).
      const bool isoShape = t.size() == 10, storedShape = t.size() == 8 && AllDigits(t) &&
                                                          t.compare(0, 2, "18") >= 0 && t.compare(0, 2, "21") <= 0;
      if (dates && (!(isoShape || storedShape) || ReadDate(t, &shape).empty())) dates = false;
    }
    NewField f;
    std::string text;
    // Dates go first because YYYYMMDD values also pass as numbers. A whole part of 3 with 2
    // decimals becomes N:6:2, wide enough for -12.50. Numbers needing over 20 characters or 15
    // decimals, and columns with no values, become text or, beyond 254 bytes, memos.
    if (any && dates) text = name + ":D:8";
    else if (any && numbers && whole + (decimals ? decimals + 1 : 0) <= 20 && decimals <= 15)
      text = name + ":N:" + std::to_string(std::max(whole + (decimals ? decimals + 1 : 0), decimals ? decimals + 2 : 1)) +
             (decimals ? ":" + std::to_string(decimals) : "");
    else if (longest > 254)
      text = name + (native ? ":M:4" : ":M:10");
    else
      text = name + ":C:" + std::to_string(std::max<std::size_t>(longest, 1));
    std::string why;
    if (ParseField(text, native, &f, &why)) fields.push_back(f);
  }
  return fields;
}

bool StoredValue(const NewField& f, const std::string& utf8, const CodePage& page, bool replace, std::string* pStored,
                 std::size_t* pReplaced, std::string* pWhy) {
  // Cleared at the start, so a refused value leaves *pStored empty; *pReplaced is added to only
  // when the value is accepted.
  pStored->clear();
  if (utf8.find('\0') != std::string::npos) {
    *pWhy = "holds a NUL byte, which no field can store";
    return false;
  }
  std::size_t lacking = 0;
  std::string text;
  // Conversion precedes the length checks, so those count bytes in the table's code page.
  if (!page.FromUtf8(utf8, replace, &text, &lacking)) {
    *pWhy = std::string("has characters that the table's code page (") + page.Name() +
            ") lacks (--replace-unmappable stores them as ?)";
    return false;
  }
  if (f.type == FT_MEMO) {
    if (text.size() > MAX_MEMO - 2u) {
      *pWhy = "is longer than a memo holds (" + std::to_string(MAX_MEMO - 2) + " characters)";
      return false;
    }
    *pStored = text;
  } else if (f.type == FT_CHAR) {
    if (text.size() > f.width) {
      *pWhy = "is " + std::to_string(text.size()) + " characters long, the field only " + std::to_string(f.width);
      return false;
    }
    *pStored = text;
  } else {
    const std::string v = Trimmed(text);
    // A blank value is accepted for number, date and logical fields and stored as empty text.
    if (v.empty()) return *pReplaced += lacking, true;
    if (f.type == FT_NUMERIC) {
      Number n;
      if (!ReadNumber(v, &n)) {
        *pWhy = "is not a number";
        return false;
      }
      // Zeros past the field's decimals carry nothing.
      while (n.fraction.size() > f.decimals && n.fraction.back() == '0') n.fraction.pop_back();
      // Only digits other than trailing zeros count as too many: with 2 decimals 12.5000 was cut
      // to 12.50 above, while 12.345 is refused.
      if (n.fraction.size() > f.decimals) {
        *pWhy = "has more than " + std::to_string(f.decimals) + " decimals";
        return false;
      }
      std::string whole = n.whole.empty() ? "0" : n.whole;
      // Zero loses its sign, so -0.00 becomes 0.00 in a field with 2 decimals.
      const bool zero = n.whole.empty() && n.fraction.find_first_not_of('0') == std::string::npos;
      std::string s = (n.negative && !zero ? "-" : "") + whole;
      if (f.decimals) s += "." + n.fraction + std::string(f.decimals - n.fraction.size(), '0');
      // Measured after padding: -1234.5 with 2 decimals is -1234.50, eight characters, and does
      // not fit a width of 7.
      if (s.size() > f.width) {
        *pWhy = "is too wide for the field (" + std::to_string(f.width) + " characters" +
                (f.decimals ? " with " + std::to_string(f.decimals) + " decimals" : "") + ")";
        return false;
      }
      *pStored = s;
    } else if (f.type == FT_DATE) {
      bool shape = false;
      *pStored = ReadDate(v, &shape);
      if (pStored->empty()) {
        *pWhy = shape ? "is no day of the calendar" : "is not a date YYYYMMDD or YYYY-MM-DD";
        return false;
      }
    } else if (f.type == FT_LOGICAL) {
      static const std::pair<const char*, char> kWords[] = {{"T", 'T'},    {"Y", 'Y'},     {"TRUE", 'T'}, {"YES", 'Y'},
                                                            {"F", 'F'},    {"N", 'N'},     {"FALSE", 'F'}, {"NO", 'N'},
                                                            {"?", '?'}};
      // At most one word matches, whatever the case of the letters. YES is stored as Y and TRUE as
      // T; no match leaves *pStored empty, which the test below turns into a refusal.
      for (auto& [word, stored] : kWords)
        if (strcasecmp(word, v.c_str()) == 0) *pStored = std::string(1, stored);
      if (pStored->empty()) {
        *pWhy = "is not a logical value (T, F, Y, N, true, false, yes, no or ?)";
        return false;
      }
    }
  }
  *pReplaced += lacking;
  return true;
}

}  // namespace ledgerly
