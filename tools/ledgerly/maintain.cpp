// The commands of the ledgerly tool that change tables: import (create a
// table and fill it from CSV), reindex and pack.
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "data/stdfile.h"
#include "platform/ansi.h"
#include "platform/fileio.h"
#include "platform/fileops.h"
#include "platform/resources.h"
#include "storage/fileutil.h"
#include "storage/m3cfile.h"
#include "storage/storerec.h"
#include "tools/ledgerly/cli.h"
#include "tools/ledgerly/codepage.h"
#include "tools/ledgerly/csv.h"
#include "tools/ledgerly/values.h"

namespace ledgerly {
namespace {

// ": " and the engine's reason for its last failure, when it kept one.
std::string EngineReason(const TSTDFILE& t) {
  unsigned code = t.GetErrorState();
  // A code of 0 gives an empty string, so callers append the result without asking whether a
  // reason exists.
  if (code == 0) return "";
  // Three sources are tried in turn: the LYC3 text, the string resource of that number, and last
  // the bare number, so code 42 without a text becomes ": error 42".
  if (const char* why = LYC3ErrorText(code)) return std::string(": ") + why;
  char text[120] = {0};
  if (LoadString(nullptr, code, text, sizeof text) > 0) return std::string(": ") + text;
  return ": error " + std::to_string(code);
}

// Callback for EnumRecords: ignores its first argument and adds one to the counter behind p, which
// has to be an unsigned long.
void Collect(unsigned long, void* p) { ++*static_cast<unsigned long*>(p); }

// Walks the table in the given index mode with Collect as the callback, then puts the former mode
// back, so callers find the table's order unchanged.
unsigned long Count(TSTDFILE& t, IndexModes mode) {
  unsigned long n = 0;
  IndexModes keep = t.GetIndexMode();
  t.SetIndexMode(mode);
  t.EnumRecords(Collect, &n);
  t.SetIndexMode(keep);
  return n;
}

// With OF_DELETE, OpenFile deletes the file instead of opening it. The result is ignored, so
// clean-up code can pass names that were perhaps never created.
void RemoveIfThere(const std::string& path) {
  OFSTRUCT ofs;
  if (!path.empty()) OpenFile(path.c_str(), &ofs, OF_DELETE);
}

// Whether a file can be made in the table's directory (reindex, pack and
// append write there): a read-only directory is said with its path, before
// the engine meets it.
bool TableDirectoryWritable(const std::string& table, std::string* pWhy) {
  // Either slash ends the directory part, and dir keeps it: "data/led.dbf" gives "data/". A bare
  // file name gives an empty dir, passed on as a null pointer and reported as the current
  // directory.
  const std::size_t cut = table.find_last_of("/\\");
  const std::string dir = cut == std::string::npos ? std::string() : table.substr(0, cut + 1);
  char unique[OFS_MAXPATHNAME];
  // Cleared first, so that a value left by an earlier call is not reported as the reason for this
  // failure.
  errno = 0;
  if (MakeUniqueFileName(unique, sizeof unique, dir.empty() ? nullptr : dir.c_str())) {
    RemoveIfThere(unique);
    return true;
  }
  // Taken before the message is built, since the string work below may change errno.
  const int err = errno;
  *pWhy = "cannot be written: no file can be made in " + (dir.empty() ? std::string("the current directory") : dir) +
          (err != 0 ? std::string(" (") + std::strerror(err) + ")" : std::string());
  return false;
}


}  // namespace

// ---- import ---------------------------------------------------------------

int CmdImport(const std::vector<std::string>& args) {
  // Options, name clashes, the shape of the CSV and the values are checked while nothing exists on
  // disk; then the table is written under a temporary name and renamed. A new check belongs before
  // the placeholder is made, where a plain FileError is enough and there is nothing to clean up.
  CommandLine cl;
  int exit = 0;
  if (!ParseCommandLine("import", args, {"--native", "--replace-unmappable"}, {"--field"}, &cl, &exit)) return exit;
  if (cl.help) return std::fputs(CommandHelp("import").c_str(), stdout), kExitOk;
  if (cl.words.size() != 2) return UsageError("import", "give a CSV file and a table");
  const bool native = cl.Has("--native"), replace = cl.Has("--replace-unmappable");
  const std::string& csvPath = cl.words[0];
  const std::string& table = cl.words[1];
  // The tables the engine writes hold Windows-1252 text (and say so).
  const CodePage& page = CodePage::Default();
  std::vector<NewField> fields;
  for (const std::string& fieldText : cl.Values("--field")) {
    NewField f;
    std::string why;
    if (!ParseField(fieldText, native, &f, &why)) return UsageError("import", why);
    for (const NewField& g : fields)
      if (g.name == f.name) return UsageError("import", "field " + f.name + " is given twice");
    fields.push_back(f);
  }

  // Nothing of the new table may be there yet: the engine would take it up.
  std::vector<std::string> companions = {table, native ? HeaderFileName(table) : MemoFileName(table)};
  // This pass covers the names known from the command line. Index files depend on the field list,
  // which may have to be inferred from the CSV, so their names are checked in a second pass
  // further down.
  for (const std::string& c : companions)
    if (FileThere(c)) return FileError(c, "already exists; import creates a new table and changed nothing");

  std::ifstream in(csvPath, std::ios::binary);
  if (!in) return FileError(csvPath, FileThere(csvPath) ? "cannot be read" : "no such file");
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::vector<std::string>> rows;
  std::string error;
  std::string csv = text.str();
  // Left in place, the three bytes would become part of the first column's name, which would then
  // match no field.
  if (csv.compare(0, 3, "\xEF\xBB\xBF") == 0) csv.erase(0, 3);  // the byte order mark some programs write
  if (!ParseCsv(csv, &rows, &error)) return FileError(csvPath, error);
  if (rows.empty()) return FileError(csvPath, "has no header row naming the columns");

  // Every value is checked before anything is created: text first.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Rows are numbered from 1 with the header as row 1, so r = 1 is reported as row 2. Equal
    // lengths also matter later, when a position in a row serves as an index into column.
    if (rows[r].size() != rows[0].size())
      return FileError(csvPath, "row " + std::to_string(r + 1) + " has " + std::to_string(rows[r].size()) +
                                    " columns, the header " + std::to_string(rows[0].size()));
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      std::size_t at = 0;
      if (!Utf8Valid(rows[r][c], &at))
        return FileError(csvPath, "row " + std::to_string(r + 1) + ", column " + std::to_string(c + 1) +
                                      ": the text is not valid UTF-8 (byte " + std::to_string(at + 1) +
                                      " of the value)");
    }
  }
  // With --field, two such columns would write to the same field, the later one winning. For
  // "Amount,Date,AMOUNT" the clash shows at c = 2, d = 0 and is reported as columns 1 and 3.
  for (std::size_t c = 0; c < rows[0].size(); ++c)
    for (std::size_t d = 0; d < c; ++d)
      if (strcasecmp(rows[0][c].c_str(), rows[0][d].c_str()) == 0)
        return FileError(csvPath, "the header names the column " + Quoted(rows[0][c]) + " twice (columns " +
                                      std::to_string(d + 1) + " and " + std::to_string(c + 1) + ")");

  // Columns to fields: by name, or one field each as the values suggest.
  std::vector<int> column(rows[0].size(), -1);
  // Remembered here because fields is filled just below; the closing message prints the field list
  // when the user gave none.
  const bool inferred = fields.empty();
  if (inferred) {
    fields = InferFields(rows, native, page);
    if (fields.size() != rows[0].size()) return FileError(csvPath, "no field list fits its columns");
    for (std::size_t c = 0; c < column.size(); ++c) column[c] = static_cast<int>(c);
  } else {
    // column[c] becomes the position in fields of the field that CSV column c fills; -1 means no
    // match and ends the import. The reverse is allowed: a field without a column keeps an empty
    // value in all rows.
    for (std::size_t c = 0; c < rows[0].size(); ++c) {
      for (std::size_t i = 0; i < fields.size(); ++i)
        if (strcasecmp(fields[i].name.c_str(), rows[0][c].c_str()) == 0) column[c] = static_cast<int>(i);
      if (column[c] < 0) return FileError(csvPath, "column " + Quoted(rows[0][c]) + " names no field of the new table");
    }
  }

  // The order of this list matters: parts is filled in the same way below, and the renaming pairs
  // parts[i] with companions[i]. A new kind of file has to go at the same place in both.
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].indexed)
      companions.push_back(IndexFileName(table, Driver::XBase, fields[i].name, static_cast<unsigned>(i + 1)));
  for (const std::string& c : companions)
    if (FileThere(c)) return FileError(c, "already exists; import creates a new table and changed nothing");

  std::vector<std::vector<std::string>> values;
  std::size_t replaced = 0;
  // Starts at 1 to skip the header. v is in field order, the CSV in column order: with fields A, B
  // and the header "B,A", column is {1, 0}, so in the row "x,y" the "y" goes to v[0] and the "x"
  // to v[1].
  for (std::size_t r = 1; r < rows.size(); ++r) {
    std::vector<std::string> v(fields.size());
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const NewField& f = fields[static_cast<std::size_t>(column[c])];
      std::string why;
      if (!StoredValue(f, rows[r][c], page, replace, &v[static_cast<std::size_t>(column[c])], &replaced, &why))
        return FileError(csvPath, "row " + std::to_string(r + 1) + ", column " + f.name + ": " + Quoted(rows[r][c]) +
                                      " " + why + "; nothing was imported");
    }
    values.push_back(std::move(v));
  }

  // The table is built under a name of its own in the same directory and
  // renamed into place only once it is whole: a kill leaves nothing under the
  // final names. The placeholder reserves the temporary name meanwhile.
  const std::size_t cut = table.find_last_of("/\\");
  const std::string dir = cut == std::string::npos ? std::string() : table.substr(0, cut + 1);
  char unique[OFS_MAXPATHNAME];
  if (!MakeUniqueFileName(unique, sizeof unique, dir.empty() ? nullptr : dir.c_str()))
    return FileError(table, "no file can be made in its directory; nothing was imported");
  const std::string placeholder = unique;
  // A dot starts an extension only after the last separator: "data/led.dbf" gives ".dbf", but in
  // "data.d/led" the dot at 4 lies before the slash at 6 and ext stays empty. Then building is the
  // placeholder's own name.
  const std::size_t dot = table.find_last_of('.');
  const std::string ext = dot == std::string::npos || (cut != std::string::npos && dot < cut) ? "" : table.substr(dot);
  const std::string building = placeholder + ext;
  std::vector<std::string> parts = {building, native ? HeaderFileName(building) : MemoFileName(building)};
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].indexed)
      parts.push_back(IndexFileName(building, Driver::XBase, fields[i].name, static_cast<unsigned>(i + 1)));
  // The way out for failures from here on: removes whichever temporary files exist and the
  // placeholder, and gives back the exit code for the command to return.
  auto fail = [&](const std::string& what) {
    for (const std::string& c : parts) RemoveIfThere(c);
    RemoveIfThere(placeholder);
    return FileError(table, what + "; nothing was left behind");
  };
  const char* dll = native ? "LYC3.DLL" : "MXB.DLL";
  {
    // Defines the fields and writes the header. The block ends before the next one opens the same
    // name, so this object's destructor has run by the time records are added.
    TSTDFILE t(dll, building.c_str(), 0, -1L);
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
  {
    TSTDFILE t(dll, building.c_str(), 1, -1L);
    // A constructor returns nothing, so the field count tells whether the table was opened with
    // the fields just defined.
    if (t.GetNumberofFields() != fields.size()) return fail("the new table cannot be opened");
    for (std::size_t r = 0; r < values.size(); ++r) {
      // Without this, a field left empty in the CSV could keep the previous row's value, because
      // empty values are not passed to SetFieldData below.
      t.ClearRecord();
      for (std::size_t i = 0; i < fields.size(); ++i)
        if (!values[r][i].empty() && !t.SetFieldData(fields[i].name.c_str(), values[r][i].c_str()))
          return fail("row " + std::to_string(r + 2) + ": field " + fields[i].name + " cannot be set");
      // values has no entry for the header, so values[0] came from row 2 of the CSV; hence r + 2.
      if (!t.AddRecord()) return fail("row " + std::to_string(r + 2) + " cannot be added" + EngineReason(t));
    }
  }
  // Into place: the memo or header file and the indexes first, the table last,
  // so that the table's name appears only when all of it is there.
  for (const std::string& c : parts)
    if (!platform::FlushFile(c.c_str()) && FileThere(c)) return fail("the new table cannot be written to the disk");
  // The test runs before the decrement, so the body sees size - 1 down to 0. With one index the
  // order is 2 (index), 1 (memo or header file), 0 (table).
  for (std::size_t i = parts.size(); i-- > 0;) {
    if (!FileThere(parts[i])) continue;  // no memo file without memo fields
    if (!platform::ReplaceFile(parts[i].c_str(), companions[i].c_str())) {
      // Entries after i already carry their final names, which fail does not look at, so they are
      // removed here. If the table itself cannot be renamed, i is 0 and the companions from 1 on
      // go. The checks above found none of these names in use.
      for (std::size_t j = i + 1; j < parts.size(); ++j) RemoveIfThere(companions[j]);
      return fail("the new table cannot be renamed into place");
    }
  }
  RemoveIfThere(placeholder);
  // The renames changed the directory rather than the files, so it is flushed as well.
  platform::FlushDirectoryOf(table.c_str());
  std::string said;
  // The inferred list is printed as --field options, so the user can see the choice and give it
  // again with changes.
  if (inferred) {
    said = "fields:";
    for (const NewField& f : fields) said += " --field " + f.Text();
    said += "\n";
  }
  said += table + ": " + std::to_string(values.size()) + (values.size() == 1 ? " record" : " records") + " imported";
  if (replaced) said += ", " + std::to_string(replaced) + (replaced == 1 ? " character" : " characters") +
                        " the code page lacks stored as ?";
  Out(said + "\n");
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
  {
    std::string why;
    if (!TableDirectoryWritable(path, &why)) return FileError(path, why);
  }
  OpenedTable ot;
  if (!OpenTable(path, true, &ot)) return kExitProblem;
  TSTDFILE& t = *ot.table;
  unsigned n = t.GetNumberofIndexes();
  if (n == 0) {
    Out(path + ": no indexed field, nothing to rebuild\n");
    return kExitOk;
  }
  // Counted before the rebuild: the number decides whether Reindex is called at all and then goes
  // into the message.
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
    std::string why;
    if (!TableDirectoryWritable(path, &why)) return FileError(path, why);
  }
  {
    OpenedTable ot;
    if (!OpenTable(path, true, &ot)) return kExitProblem;
    TSTDFILE& t = *ot.table;
    // Both counts must come before PackDatafile, which removes the deleted entries that the
    // message reports.
    live = Count(t, NATURAL);
    deleted = Count(t, DELETED);
    const int ok = t.PackDatafile(0u);
    // PackDatafile can fail after the data was already packed. That case needs its own message,
    // since the one below tells the user that the table is unchanged.
    if (!ok && t.GetErrorState() == DF_INDEX_NOT_REBUILT)
      return FileError(path, "the table was packed, but its indexes could not be rebuilt" + EngineReason(t) +
                                 "; they are rebuilt when the table is next opened");
    if (!ok) return FileError(path, "the pack did not finish; the table is as it was" + EngineReason(t));
  }
  // The wording depends on the driver: for a native table, 3 deleted and 1 live give "3 deleted
  // slots removed, 1 record kept".
  const bool native = DriverFor(path) == Driver::Native;
  Out(path + ": " + std::to_string(deleted) + " deleted " + (native ? "slot" : "record") + (deleted == 1 ? "" : "s") +
      " removed, " + std::to_string(live) + (live == 1 ? " record" : " records") + " kept\n");
  return kExitOk;
}

// ---- append ---------------------------------------------------------------

int CmdAppend(const std::vector<std::string>& args) {
  // Works on the existing table directly and takes nothing back. Unlike import it converts a row
  // just before writing it, so a bad value in the middle ends the command with the earlier rows in
  // place.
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

  {
    std::string why;
    if (!TableDirectoryWritable(table, &why)) return FileError(table, why);
  }
  OpenedTable ot;
  if (!OpenTable(table, true, &ot)) return kExitProblem;
  TSTDFILE& t = *ot.table;
  const TableLayout& l = ot.layout;
  TableCodePage cp;
  // There is no --encoding here to override the table; tables of another driver pass -1 in place
  // of the language driver byte.
  if (!ResolveCodePage(table, "", l.driver == Driver::XBase ? l.languageDriver : -1, &cp, &error))
    return FileError(table, error);

  // Columns to fields by name, as dump --csv names them.
  std::vector<const FieldLayout*> column(rows[0].size(), nullptr);
  for (std::size_t c = 0; c < rows[0].size(); ++c) {
    std::string name = platform::Utf8ToCp1252(rows[0][c]);
    // A CSV dump that marks deleted records starts with this column. It is the record's state and
    // not a field, so it is caught before the field lookup.
    if (strcasecmp(name.c_str(), "DELETED") == 0)
      return FileError(csvPath, "has a DELETED column: append adds live records only (dump --csv without --deleted)");
    column[c] = FindField(l, name);
    if (!column[c]) return FileError(csvPath, "column \"" + name + "\" names no field of " + table);
    // Compares the fields found and not the names, so two spellings that lead to the same field
    // count as a repeat.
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
    // If row 5 is bad, r is 4 and rows 2 to 4 are written, so the report says 3 records appended
    // before the error is given.
    auto failRow = [&](const std::string& what) {
      report();
      return FileError(csvPath, row + ": " + what + "; the rows before it were appended, this one and the rest not");
    };
    if (rows[r].size() != rows[0].size())
      return failRow("has " + std::to_string(rows[r].size()) + " columns, the header " +
                     std::to_string(rows[0].size()));
    // Fields that the CSV has no column for stay as ClearRecord leaves them.
    t.ClearRecord();
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const FieldLayout& f = *column[c];
      NewField nf;
      nf.name = f.name;
      nf.type = f.type;
      nf.width = f.length;
      nf.decimals = f.decimals;
      // Stored as import stores it, in the table's own code page.
      std::string value, why;
      std::size_t replaced = 0;
      if (!StoredValue(nf, rows[r][c], *cp.page, false, &value, &replaced, &why))
        return failRow("column " + f.name + ": " + Quoted(rows[r][c]) + " " + why);
      if (!value.empty() && !t.SetFieldData(f.name.c_str(), value.c_str()))
        return failRow("field " + f.name + " cannot be set");
    }
    if (!t.WriteRecord(1)) {
      unsigned code = t.GetErrorState();
      return failRow("cannot be added (error " + std::to_string(code) + ")");
    }
    // Raised only after the write succeeded, so a failing row is not in the reported count.
    ++added;
  }
  report();
  return kExitOk;
}

}  // namespace ledgerly
