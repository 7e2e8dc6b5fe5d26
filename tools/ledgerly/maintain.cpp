// The commands of the ledgerly tool that change tables: import (create a
// table and fill it from CSV), reindex and pack.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "data/stdfile.h"
#include "platform/ansi.h"
#include "platform/fileio.h"
#include "platform/resources.h"
#include "storage/m3cfile.h"
#include "storage/storerec.h"
#include "tools/ledgerly/cli.h"
#include "tools/ledgerly/csv.h"

namespace ledgerly {
namespace {

// ": " and the engine's reason for its last failure, when it kept one.
std::string EngineReason(const TSTDFILE& t) {
  unsigned code = t.GetErrorState();
  if (code == 0) return "";
  if (const char* why = LYC3ErrorText(code)) return std::string(": ") + why;
  char text[120] = {0};
  if (LoadString(nullptr, code, text, sizeof text) > 0) return std::string(": ") + text;
  return ": error " + std::to_string(code);
}

void Collect(unsigned long, void* p) { ++*static_cast<unsigned long*>(p); }

unsigned long Count(TSTDFILE& t, IndexModes mode) {
  unsigned long n = 0;
  IndexModes keep = t.GetIndexMode();
  t.SetIndexMode(mode);
  t.EnumRecords(Collect, &n);
  t.SetIndexMode(keep);
  return n;
}

struct NewField {
  std::string name;
  char letter = 'C';
  std::uint32_t type = FT_CHAR;
  unsigned width = 0;
  unsigned decimals = 0;
  bool indexed = false;
  std::string picture;
};

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// NAME:TYPE:WIDTH[:DECIMALS][:indexed]; false with *pWhy.
bool ParseField(const std::string& fieldText, bool native, NewField* f, std::string* pWhy) {
  std::vector<std::string> parts;
  std::stringstream in(fieldText);
  for (std::string p; std::getline(in, p, ':');) parts.push_back(p);
  if (parts.size() < 3 || parts.size() > 5) {
    *pWhy = "field \"" + fieldText + "\" is not NAME:TYPE:WIDTH[:DECIMALS][:indexed]";
    return false;
  }
  f->name = parts[0];
  for (char& c : f->name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::size_t maxName = native ? 20 : 10;
  bool nameOk = !f->name.empty() && f->name.size() <= maxName && std::isalpha(static_cast<unsigned char>(f->name[0]));
  for (char c : f->name) nameOk = nameOk && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  if (!nameOk) {
    *pWhy = "field name \"" + parts[0] + "\" must be 1 to " + std::to_string(maxName) +
            " letters, digits or _ starting with a letter";
    return false;
  }
  if (parts[1].size() != 1 || !std::strchr("CNDLMcndlm", parts[1][0])) {
    *pWhy = "field " + f->name + ": type \"" + parts[1] + "\" is not one of C N D L M";
    return false;
  }
  f->letter = static_cast<char>(std::toupper(static_cast<unsigned char>(parts[1][0])));
  if (!AllDigits(parts[2]) || parts[2].size() > 3) {
    *pWhy = "field " + f->name + ": width \"" + parts[2] + "\" is not a number";
    return false;
  }
  f->width = static_cast<unsigned>(std::stoul(parts[2]));
  std::size_t next = 3;
  if (parts.size() > next && AllDigits(parts[next]) && parts[next].size() <= 2) f->decimals = static_cast<unsigned>(std::stoul(parts[next++]));
  if (parts.size() > next) {
    if (strcasecmp(parts[next].c_str(), "indexed") != 0) {
      *pWhy = "field " + f->name + ": \"" + parts[next] + "\" is neither a number of decimals nor \"indexed\"";
      return false;
    }
    f->indexed = true;
    ++next;
  }
  if (parts.size() > next) {
    *pWhy = "field \"" + fieldText + "\" has too many parts";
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

// Whether a CSV value fits its field; *pWhy when not.
bool ValueFits(const NewField& f, const std::string& v, std::string* pWhy) {
  if (v.empty()) return true;
  if (f.type == FT_MEMO) {
    if (v.size() >= MAX_MEMO - 1) *pWhy = "is longer than a memo holds (" + std::to_string(MAX_MEMO - 2) + " characters)";
    return pWhy->empty();
  }
  if (v.size() > f.width) {
    *pWhy = "is " + std::to_string(v.size()) + " characters long, the field only " + std::to_string(f.width);
    return false;
  }
  if (f.type == FT_NUMERIC) {
    std::size_t i = (v[0] == '-' || v[0] == '+') ? 1 : 0;
    bool digits = false, dot = false, ok = i < v.size();
    unsigned after = 0;
    for (; i < v.size() && ok; ++i) {
      if (v[i] >= '0' && v[i] <= '9') digits = true, after += dot;
      else if (v[i] == '.' && !dot) dot = true;
      else ok = false;
    }
    if (!ok || !digits) *pWhy = "is not a number";
    else if (after > f.decimals) *pWhy = "has more than " + std::to_string(f.decimals) + " decimals";
  } else if (f.type == FT_DATE) {
    if (!AllDigits(v) || v.size() != 8) *pWhy = "is not a date YYYYMMDD";
  } else if (f.type == FT_LOGICAL) {
    if (!std::strchr("TtFfYyNn?", v[0])) *pWhy = "is not a logical value (T, F, Y, N or ?)";
  }
  return pWhy->empty();
}

void RemoveIfThere(const std::string& path) {
  OFSTRUCT ofs;
  if (!path.empty()) OpenFile(path.c_str(), &ofs, OF_DELETE);
}

}  // namespace

// ---- import ---------------------------------------------------------------

int CmdImport(const std::vector<std::string>& args) {
  CommandLine cl;
  int exit = 0;
  if (!ParseCommandLine("import", args, {"--native"}, {"--field"}, &cl, &exit)) return exit;
  if (cl.help) return std::fputs(CommandHelp("import").c_str(), stdout), kExitOk;
  if (cl.words.size() != 2) return UsageError("import", "give a CSV file and a table");
  const bool native = cl.Has("--native");
  const std::string& csvPath = cl.words[0];
  const std::string& table = cl.words[1];
  std::vector<NewField> fields;
  for (const std::string& fieldText : cl.Values("--field")) {
    NewField f;
    std::string why;
    if (!ParseField(fieldText, native, &f, &why)) return UsageError("import", why);
    for (const NewField& g : fields)
      if (g.name == f.name) return UsageError("import", "field " + f.name + " is given twice");
    fields.push_back(f);
  }
  if (fields.empty()) return UsageError("import", "give the table's fields with --field NAME:TYPE:WIDTH");

  // Nothing of the new table may be there yet: the engine would take it up.
  std::vector<std::string> companions = {table, native ? HeaderFileName(table) : MemoFileName(table)};
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].indexed) companions.push_back(IndexFileName(table, Driver::XBase, fields[i].name, static_cast<unsigned>(i + 1)));
  for (const std::string& c : companions)
    if (FileThere(c)) return FileError(c, "already exists; import creates a new table and changed nothing");

  std::ifstream in(csvPath, std::ios::binary);
  if (!in) return FileError(csvPath, "cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::vector<std::string>> rows;
  std::string error;
  if (!ParseCsv(text.str(), &rows, &error)) return FileError(csvPath, error);
  if (rows.empty()) return FileError(csvPath, "has no header row naming the columns");

  // Columns to fields by name; every value checked before anything is created.
  std::vector<int> column(rows[0].size(), -1);
  for (std::size_t c = 0; c < rows[0].size(); ++c) {
    std::string name = platform::Utf8ToCp1252(rows[0][c]);
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (strcasecmp(fields[i].name.c_str(), name.c_str()) == 0) column[c] = static_cast<int>(i);
    if (column[c] < 0) return FileError(csvPath, "column \"" + name + "\" names no field of the new table");
  }
  std::vector<std::vector<std::string>> values;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    if (rows[r].size() != rows[0].size())
      return FileError(csvPath, "row " + std::to_string(r + 1) + " has " + std::to_string(rows[r].size()) +
                                    " columns, the header " + std::to_string(rows[0].size()));
    std::vector<std::string> v(fields.size());
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      std::string value = platform::Utf8ToCp1252(rows[r][c]);
      const NewField& f = fields[static_cast<std::size_t>(column[c])];
      if (f.type != FT_MEMO && f.type != FT_CHAR)
        while (!value.empty() && value.back() == ' ') value.pop_back();
      std::string why;
      if (!ValueFits(f, value, &why))
        return FileError(csvPath, "row " + std::to_string(r + 1) + ", column " + f.name + ": \"" +
                                      platform::Cp1252ToUtf8(value) + "\" " + why);
      v[static_cast<std::size_t>(column[c])] = value;
    }
    values.push_back(std::move(v));
  }

  auto fail = [&](const std::string& what) {
    for (const std::string& c : companions) RemoveIfThere(c);
    return FileError(table, what + "; nothing was left behind");
  };
  const char* dll = native ? "LYC3.DLL" : "MXB.DLL";
  {
    TSTDFILE t(dll, table.c_str(), 0, -1L);
    for (const NewField& f : fields) {
      TFIELDDEF def;
      def.SetName(f.name.c_str());
      def.SetPicture(f.picture.c_str());
      def.dwType = f.type;
      def.wLength = static_cast<std::uint16_t>(f.width);
      def.bDecimalPlaces = static_cast<std::uint8_t>(f.decimals);
      def.bIndexed = f.indexed ? 1 : 0;
      if (!t.AddField(&def)) return fail("field " + f.name + " cannot be added");
    }
    if (!t.WriteHeader()) return fail("the table's header cannot be written");
  }
  TSTDFILE t(dll, table.c_str(), 1, -1L);
  if (t.GetNumberofFields() != fields.size()) return fail("the new table cannot be opened");
  for (std::size_t r = 0; r < values.size(); ++r) {
    t.ClearRecord();
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (!values[r][i].empty() && !t.SetFieldData(fields[i].name.c_str(), values[r][i].c_str()))
        return fail("row " + std::to_string(r + 2) + ": field " + fields[i].name + " cannot be set");
    if (!t.AddRecord()) return fail("row " + std::to_string(r + 2) + " cannot be added" + EngineReason(t));
  }
  Out(table + ": " + std::to_string(values.size()) + (values.size() == 1 ? " record" : " records") +
      " imported\n");
  return kExitOk;
}

// ---- reindex ---------------------------------------------------------------

int CmdReindex(const std::vector<std::string>& args) {
  CommandLine cl;
  int exit = 0;
  if (!ParseCommandLine("reindex", args, {}, {}, &cl, &exit)) return exit;
  if (cl.help) return std::fputs(CommandHelp("reindex").c_str(), stdout), kExitOk;
  if (cl.words.size() != 1) return UsageError("reindex", "give one table");
  const std::string& path = cl.words[0];
  OpenedTable ot;
  if (!OpenTable(path, true, &ot)) return kExitProblem;
  TSTDFILE& t = *ot.table;
  unsigned n = t.GetNumberofIndexes();
  if (n == 0) {
    Out(path + ": no indexed field, nothing to rebuild\n");
    return kExitOk;
  }
  unsigned long records = Count(t, NATURAL);
  if (records > 0 && !t.Reindex(0)) return FileError(path, "the indexes could not be rebuilt" + EngineReason(t));
  Out(path + ": " + std::to_string(n) + (n == 1 ? " index" : " indexes") + " rebuilt from " +
      std::to_string(records) + (records == 1 ? " record\n" : " records\n"));
  return kExitOk;
}

// ---- pack ---------------------------------------------------------------

int CmdPack(const std::vector<std::string>& args) {
  CommandLine cl;
  int exit = 0;
  if (!ParseCommandLine("pack", args, {}, {}, &cl, &exit)) return exit;
  if (cl.help) return std::fputs(CommandHelp("pack").c_str(), stdout), kExitOk;
  if (cl.words.size() != 1) return UsageError("pack", "give one table");
  const std::string& path = cl.words[0];
  unsigned long live = 0, deleted = 0;
  {
    OpenedTable ot;
    if (!OpenTable(path, true, &ot)) return kExitProblem;
    TSTDFILE& t = *ot.table;
    live = Count(t, NATURAL);
    deleted = Count(t, DELETED);
    const int ok = t.PackDatafile(0u);
    if (!ok && t.GetErrorState() == DF_INDEX_NOT_REBUILT)
      return FileError(path, "the table was packed, but its indexes could not be rebuilt" + EngineReason(t) +
                                 "; they are rebuilt when the table is next opened");
    if (!ok) return FileError(path, "the pack did not finish; the table is as it was" + EngineReason(t));
  }
  const bool native = DriverFor(path) == Driver::Native;
  Out(path + ": " + std::to_string(deleted) + " deleted " + (native ? "slot" : "record") + (deleted == 1 ? "" : "s") +
      " removed, " + std::to_string(live) + (live == 1 ? " record" : " records") + " kept\n");
  return kExitOk;
}

// ---- append ---------------------------------------------------------------

int CmdAppend(const std::vector<std::string>& args) {
  CommandLine cl;
  int exit = 0;
  if (!ParseCommandLine("append", args, {}, {}, &cl, &exit)) return exit;
  if (cl.help) return std::fputs(CommandHelp("append").c_str(), stdout), kExitOk;
  if (cl.words.size() != 2) return UsageError("append", "give a table and a CSV file");
  const std::string& table = cl.words[0];
  const std::string& csvPath = cl.words[1];

  std::ifstream in(csvPath, std::ios::binary);
  if (!in) return FileError(csvPath, "cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::vector<std::string>> rows;
  std::string error;
  if (!ParseCsv(text.str(), &rows, &error)) return FileError(csvPath, error);
  if (rows.empty()) return FileError(csvPath, "has no header row naming the columns");

  OpenedTable ot;
  if (!OpenTable(table, true, &ot)) return kExitProblem;
  TSTDFILE& t = *ot.table;
  const TableLayout& l = ot.layout;

  // Columns to fields by name, as dump --csv names them.
  std::vector<const FieldLayout*> column(rows[0].size(), nullptr);
  for (std::size_t c = 0; c < rows[0].size(); ++c) {
    std::string name = platform::Utf8ToCp1252(rows[0][c]);
    if (strcasecmp(name.c_str(), "DELETED") == 0)
      return FileError(csvPath, "has a DELETED column: append adds live records only (dump --csv without --deleted)");
    column[c] = FindField(l, name);
    if (!column[c]) return FileError(csvPath, "column \"" + name + "\" names no field of " + table);
    for (std::size_t d = 0; d < c; ++d)
      if (column[d] == column[c]) return FileError(csvPath, "column \"" + name + "\" is given twice");
  }

  unsigned long added = 0;
  auto report = [&] {
    Out(table + ": " + std::to_string(added) + (added == 1 ? " record" : " records") + " appended\n");
    std::fflush(stdout);
  };
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const std::string row = "row " + std::to_string(r + 1);
    auto failRow = [&](const std::string& what) {
      report();
      return FileError(csvPath, row + ": " + what + "; the rows before it were appended, this one and the rest not");
    };
    if (rows[r].size() != rows[0].size())
      return failRow("has " + std::to_string(rows[r].size()) + " columns, the header " +
                     std::to_string(rows[0].size()));
    t.ClearRecord();
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const FieldLayout& f = *column[c];
      std::string value = platform::Utf8ToCp1252(rows[r][c]);
      NewField nf;
      nf.name = f.name;
      nf.type = f.type;
      nf.width = f.length;
      nf.decimals = f.decimals;
      if (nf.type != FT_MEMO && nf.type != FT_CHAR)
        while (!value.empty() && value.back() == ' ') value.pop_back();
      if (nf.type == FT_NUMERIC)
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      std::string why;
      if (!ValueFits(nf, value, &why))
        return failRow("column " + f.name + ": \"" + platform::Cp1252ToUtf8(value) + "\" " + why);
      if (!value.empty() && !t.SetFieldData(f.name.c_str(), value.c_str()))
        return failRow("field " + f.name + " cannot be set");
    }
    if (!t.WriteRecord(1)) {
      unsigned code = t.GetErrorState();
      return failRow("cannot be added (error " + std::to_string(code) + ")");
    }
    ++added;
  }
  report();
  return kExitOk;
}

}  // namespace ledgerly
