// The commands of the ledgerly tool that hand a table to other programs:
// schema (the fields as an SQL CREATE TABLE statement or as JSON) and export
// (a SQLite database with the live records in typed columns).
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/stdfile.h"
#include "storage/storerec.h"
#include "tools/ledgerly/cli.h"
#include "tools/ledgerly/codepage.h"
#include "tools/ledgerly/output.h"

namespace ledgerly {
namespace {

// Describes a table's fields as SQL or JSON, and copies its live records into a SQLite database.
// Both commands parse their arguments, get a layout and settle the code page before any name is
// converted to UTF-8. CreateStatements serves both, so the SQL that schema prints is the SQL that
// export runs. Export first collects the record numbers, then creates the table and inserts the
// records one by one inside a single transaction, which is committed only when every record went
// in.
std::string SqlName(const std::string& utf8) {
  std::string out = "\"";
  for (char c : utf8) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The column type of a field: its affinity in SQLite and its meaning.
std::string SqlType(const FieldLayout& f) {
  // SQLite derives a column's affinity from the words in its type: VARCHAR gives TEXT and the
  // width is not enforced, while DATE and BOOLEAN give NUMERIC. A date written as 2024-01-05 still
  // stays text there, because it does not read as a number.
  switch (f.letter) {
    case 'C': return "VARCHAR(" + std::to_string(f.width) + ")";
    case 'N': return f.decimals ? "REAL" : "INTEGER";
    case 'F': return "REAL";
    case 'D': return "DATE";
    case 'L': return "BOOLEAN";
    default: return "TEXT";  // memos, times
  }
}

// The table's name without folders and extension.
std::string BaseName(const std::string& path) {
  // Either slash counts as a separator. /data/orders.dbf gives orders, a.b.dbf gives a.b, and .dbf
  // keeps its leading dot; a path that ends in a slash gives an empty name.
  std::string s = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
  if (std::size_t dot = s.rfind('.'); dot != std::string::npos && dot > 0) s.erase(dot);
  return s;
}

// Index names must be unique in the whole SQLite database, not just within a table, so the table's
// name goes in front: an indexed CITY in orders gets "orders_CITY". There is no IF NOT EXISTS, so
// a name already taken makes the statement fail instead of adding to an older table.
std::string CreateStatements(const TableLayout& l, const CodePage& page, const std::string& name) {
  std::string s = "CREATE TABLE " + SqlName(name) + " (\n";
  for (std::size_t i = 0; i < l.fields.size(); ++i)
    s += "  " + SqlName(page.ToUtf8(l.fields[i].name)) + " " + SqlType(l.fields[i]) +
         (i + 1 < l.fields.size() ? ",\n" : "\n");
  s += ");\n";
  for (const FieldLayout& f : l.fields)
    if (f.indexed) {
      const std::string field = page.ToUtf8(f.name);
      s += "CREATE INDEX " + SqlName(name + "_" + field) + " ON " + SqlName(name) + " (" + SqlName(field) + ");\n";
    }
  return s;
}

// Callback for EnumRecords; p must point to a vector of exactly this type, as CmdExport passes it.
void Collect(unsigned long dwRecord, void* p) { static_cast<std::vector<unsigned long>*>(p)->push_back(dwRecord); }

}  // namespace

// ---- schema ---------------------------------------------------------------

int CmdSchema(const std::vector<std::string>& args) {
  CommandLine cl;
  int exit = 0;
  if (!ParseCommandLine("schema", args, {"--json"}, {"--table", "--encoding"}, &cl, &exit)) return exit;
  if (cl.help) return std::fputs(CommandHelp("schema").c_str(), stdout), kExitOk;
  if (cl.words.size() != 1) return UsageError("schema", "give one table");
  const std::string& path = cl.words[0];
  TableLayout l;
  std::string error;
  // The text "no such file" is compared word for word, so it has to match what ReadLayout reports.
  if (!ReadLayout(path, &l, &error))
    return FileError(path, error == "no such file" ? error : "cannot be read as a table: " + error);
  TableCodePage cp;
  if (!ReadCodePageOption("schema", cl, l, &cp, &exit)) return exit;
  const std::string name = cl.Has("--table") ? cl.Value("--table") : BaseName(path);
  if (!cl.Has("--json")) {
    Out(CreateStatements(l, *cp.page, name));
    return kExitOk;
  }
  std::string s = "{\"table\":" + JsonString(name) + ",\"file\":" + JsonString(cp.page->ToUtf8(path)) +
                  ",\"driver\":" + JsonString(DriverName(l.driver)) + ",\"code_page\":" + JsonString(cp.page->Name()) +
                  ",\"fields\":[";
  for (std::size_t i = 0; i < l.fields.size(); ++i) {
    const FieldLayout& f = l.fields[i];
    // The std::string around the comma makes the + join strings; two bare literals cannot be
    // added.
    s += std::string(i ? "," : "") + "{\"name\":" + JsonString(cp.page->ToUtf8(f.name)) + ",\"type\":" +
         JsonString(std::string(1, f.letter)) + ",\"width\":" + std::to_string(f.width) +
         ",\"decimals\":" + std::to_string(f.decimals) + ",\"indexed\":" + (f.indexed ? "true" : "false") +
         ",\"sql\":" + JsonString(SqlType(f)) + "}";
  }
  Out(s + "]}\n");
  return kExitOk;
}

// ---- export ---------------------------------------------------------------

int CmdExport(const std::vector<std::string>& args) {
  CommandLine cl;
  int exit = 0;
  if (!ParseCommandLine("export", args, {}, {"--table", "--encoding"}, &cl, &exit)) return exit;
  if (cl.help) return std::fputs(CommandHelp("export").c_str(), stdout), kExitOk;
  if (cl.words.size() != 2) return UsageError("export", "give a table and a SQLite database file");
  const std::string& path = cl.words[0];
  const std::string& dbPath = cl.words[1];
  const std::string name = cl.Has("--table") ? cl.Value("--table") : BaseName(path);
  if (name.empty()) return UsageError("export", "the table name is empty");

  OpenedTable ot;
  if (!OpenTable(path, false, &ot)) return kExitProblem;
  TableCodePage cp;
  if (!ReadCodePageOption("export", cl, ot.layout, &cp, &exit)) return exit;
  const CodePage& page = *cp.page;
  const TableLayout& l = ot.layout;
  TSTDFILE& t = *ot.table;
  std::vector<unsigned long> numbers;
  t.SetIndexMode(NATURAL);  // the live records, in record order
  // The numbers are complete before the database is touched, so the loop below works from a fixed
  // list.
  t.EnumRecords(Collect, &numbers);

  const bool existed = access(dbPath.c_str(), F_OK) == 0;
  sqlite3* db = nullptr;
  // The one way out for failures once the database is involved: it rolls back, closes, and removes
  // the file and its journal if this run created them. The caller builds the message first, so
  // sqlite3_errmsg is read before ROLLBACK can replace it. An open statement must be finalized
  // beforehand, or sqlite3_close refuses to close.
  auto done = [&](const std::string& what) {
    if (db) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(db);
    }
    if (!existed) {
      std::remove(dbPath.c_str());
      std::remove((dbPath + "-journal").c_str());
    }
    return FileError(dbPath, what + (existed ? "; the database is as it was" : "; nothing was left behind"));
  };
  int flags = SQLITE_OPEN_READWRITE | (existed ? 0 : SQLITE_OPEN_CREATE);
  if (sqlite3_open_v2(dbPath.c_str(), &db, flags, nullptr) != SQLITE_OK)
    return done(std::string("cannot be opened as a SQLite database: ") + (db ? sqlite3_errmsg(db) : "no memory"));
  auto exec = [&](const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; };
  // Takes the write lock at once, so a database locked by another writer is reported before any
  // work is done. SQLite also reads the file only on first use, so a file that is no database
  // shows up here rather than at the open.
  if (!exec("BEGIN IMMEDIATE")) return done(std::string("cannot be written: ") + sqlite3_errmsg(db));
  if (!exec(CreateStatements(l, page, name)))
    return done("the table " + SqlName(name) + " cannot be created: " + sqlite3_errmsg(db));

  std::string insert = "INSERT INTO " + SqlName(name) + " VALUES (";
  for (std::size_t i = 0; i < l.fields.size(); ++i) insert += i ? ",?" : "?";
  insert += ")";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, insert.c_str(), -1, &st, nullptr) != SQLITE_OK)
    return done(std::string("cannot be written: ") + sqlite3_errmsg(db));

  std::vector<char> buf(MAX_MEMO + 2, 0);
  std::string failure;
  unsigned long written = 0;
  if (!numbers.empty() && !t.ReOpenDataFile(OF_READ)) failure = "the table cannot be opened for reading";
  for (std::size_t k = 0; k < numbers.size() && failure.empty(); ++k) {
    if (!t.DataFile::AlignRecord(numbers[k])) {
      failure = "record " + std::to_string(numbers[k]) + " of " + path + " cannot be read (see 'ledgerly check')";
      break;
    }
    // A statement that has been stepped must be reset before new values can be bound to it.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    for (std::size_t i = 0; i < l.fields.size(); ++i) {
      const FieldLayout& f = l.fields[i];
      // SQLite counts parameters from 1, not 0.
      const int col = static_cast<int>(i + 1);
      std::string v;
      if (f.type == FT_MEMO) {
        t.GetWholeMemo(f.name.c_str(), v);  // whole, however long
      } else {
        // Clearing the buffer keeps the end of a longer earlier value from showing up behind a
        // shorter one.
        std::fill(buf.begin(), buf.end(), 0);
        t.GetFieldData(f.name.c_str(), buf.data());
        v = buf.data();
      }
      if (f.type != FT_MEMO)
        while (!v.empty() && v.back() == ' ') v.pop_back();
      // A blank number or date becomes NULL, but a blank text field becomes an empty string, since
      // its trailing blanks are already gone and it falls through to the last branch.
      const bool blank = v.find_first_not_of(' ') == std::string::npos;
      std::string text;
      if (f.type == FT_NUMERIC && !blank && !(text = NumberText(v)).empty()) {
        // Whole numbers as integers while they fit 64 bits, others as reals.
        errno = 0;
        char* end = nullptr;
        // With N and no decimals, 42 is bound as an integer. A 20-digit 99999999999999999999 sets
        // ERANGE and is bound as a real, as are 12.5 and every readable value of an F field.
        const bool whole = f.decimals == 0 && f.letter == 'N' && text.find('.') == std::string::npos;
        long long n = whole ? std::strtoll(text.c_str(), &end, 10) : 0;
        if (whole && *end == 0 && errno != ERANGE) sqlite3_bind_int64(st, col, n);
        else sqlite3_bind_double(st, col, std::strtod(text.c_str(), nullptr));
      } else if (f.type == FT_DATE && !blank && !(text = IsoDate(v)).empty()) {
        // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because this string is gone
        // before sqlite3_step runs.
        sqlite3_bind_text(st, col, text.c_str(), -1, SQLITE_TRANSIENT);
      } else if (f.type == FT_LOGICAL) {
        // Any other mark, such as ? or a blank, means unknown and becomes NULL.
        if (!v.empty() && std::strchr("TtYy", v[0])) sqlite3_bind_int(st, col, 1);
        else if (!v.empty() && std::strchr("FfNn", v[0])) sqlite3_bind_int(st, col, 0);
        else sqlite3_bind_null(st, col);
      } else if (blank && (f.type == FT_NUMERIC || f.type == FT_DATE)) {
        sqlite3_bind_null(st, col);
      } else {
        // Text, memos, and numbers or dates that are damaged: kept as their text.
        text = page.ToUtf8(v);
        sqlite3_bind_text(st, col, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      }
    }
    if (sqlite3_step(st) != SQLITE_DONE) failure = std::string("a record cannot be written: ") + sqlite3_errmsg(db);
    else ++written;
  }
  if (!numbers.empty()) t.CloseDataFile();
  // Finalizing comes before both done and the plain close, because either one closes the database.
  sqlite3_finalize(st);
  if (!failure.empty()) return done(failure);
  if (!exec("COMMIT")) return done(std::string("the records cannot be committed: ") + sqlite3_errmsg(db));
  sqlite3_close(db);
  Out(path + ": " + std::to_string(written) + (written == 1 ? " record" : " records") + " exported to " + dbPath +
      " (table " + name + ")\n");
  return kExitOk;
}

}  // namespace ledgerly
