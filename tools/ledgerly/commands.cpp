// The reading commands of the ledgerly tool (info, dump, query, check) and
// the helpers every command shares: messages, argument parsing and opening a
// table through the data engine.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/stdfile.h"
#include "data/stdquery.h"
#include "storage/compare.h"
#include "storage/mxb.h"
#include "platform/ansi.h"
#include "storage/storerec.h"
#include "tools/ledgerly/check.h"
#include "tools/ledgerly/cli.h"
#include "tools/ledgerly/codepage.h"
#include "tools/ledgerly/csv.h"
#include "tools/ledgerly/output.h"

namespace ledgerly {

int FileError(const std::string& file, const std::string& what) {
  // The file name as the bytes it is; a text quoting a table's own bytes
  // (a damaged header's field name) read as Windows-1252.
  const std::string text = Utf8Valid(what) ? what : CodePage::Default().ToUtf8(what);
  std::fprintf(stderr, "ledgerly: %s: %s\n", file.c_str(), text.c_str());
  return kExitProblem;
}

int UsageError(const std::string& command, const std::string& what) {
  std::fprintf(stderr, "ledgerly %s: %s\nTry 'ledgerly %s --help'.\n", command.c_str(), what.c_str(), command.c_str());
  return kExitUsage;
}

void Out(const std::string& utf8) { OutUtf8(utf8); }
void OutUtf8(const std::string& utf8) {
  // A short write (a full disk, a closed pipe) is noticed at the end: main
  // then reports it and fails.
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

bool CommandLine::Has(const std::string& name) const {
  for (auto& [n, v] : options)
    if (n == name) return true;
  return false;
}

// Each match overwrites the one before, so the last wins. An absent option and one given an empty
// value both yield "", and only Has tells them apart.
std::string CommandLine::Value(const std::string& name) const {
  std::string out;
  for (auto& [n, v] : options)
    if (n == name) out = v;
  return out;
}

// Keeps every occurrence, in the order of the command line.
std::vector<std::string> CommandLine::Values(const std::string& name) const {
  std::vector<std::string> out;
  for (auto& [n, v] : options)
    if (n == name) out.push_back(v);
  return out;
}

bool ParseCommandLine(const std::string& command, const std::vector<std::string>& args,
                      const std::vector<std::string>& flags, const std::vector<std::string>& withValue,
                      CommandLine* pOut, int* pExit) {
  *pOut = CommandLine();
  // After a bare "--" each argument is a word, even one that looks like an option.
  bool endOfOptions = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Only "--..." and "-h" count as options. A lone "-" and a value such as "-5" stay words,
    // which lets query compare with negative numbers.
    if (endOfOptions || a.size() < 2 || a[0] != '-' || (a[1] != '-' && a != "-h")) {
      pOut->words.push_back(a);
      continue;
    }
    if (a == "--") {
      endOfOptions = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      // Parsing goes on after --help, so an unknown option on the same line still ends in a usage
      // error instead of the help text.
      pOut->help = true;
      continue;
    }
    std::string name = a, value;
    bool inlineValue = false;
    // The split is at the first '=', so "--order=A=B" has the value "A=B".
    if (std::size_t eq = a.find('='); eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      inlineValue = true;
    }
    // A flag written with "=value" fails this test and, not being listed in withValue, is refused
    // as unknown.
    if (std::find(flags.begin(), flags.end(), name) != flags.end() && !inlineValue) {
      pOut->options.emplace_back(name, "");
    } else if (std::find(withValue.begin(), withValue.end(), name) != withValue.end()) {
      if (!inlineValue) {
        if (i + 1 >= args.size()) {
          *pExit = UsageError(command, "option " + name + " needs a value");
          return false;
        }
        // The next argument is taken whatever it looks like: in "--index --csv" the value is
        // "--csv", and the flag is not set.
        value = args[++i];
      }
      pOut->options.emplace_back(name, value);
    } else {
      *pExit = UsageError(command, "unknown option " + a);
      return false;
    }
  }
  return true;
}

// Defined here because cli.h only declares TSTDFILE, and unique_ptr needs the complete type to
// delete it.
OpenedTable::~OpenedTable() = default;

bool OpenTable(const std::string& path, bool bUseIndexes, OpenedTable* pOut) {
  std::string error;
  // The layout is filled before the engine is involved, so a caller finds it in *pOut even when
  // the engine then fails.
  if (!ReadLayout(path, &pOut->layout, &error)) {
    FileError(path, error == "no such file" ? error : "cannot be read as a table: " + error);
    return false;
  }
  pOut->table = std::make_unique<TSTDFILE>(DriverDll(pOut->layout.driver), path.c_str(), bUseIndexes ? 1 : 0, -1L);
  // The constructor returns no status; a table without fields is taken to mean that the engine
  // could not read the header.
  if (pOut->table->GetNumberofFields() == 0) {
    FileError(path, "the data engine cannot read the table's header");
    pOut->table.reset();
    return false;
  }
  return true;
}

// The result points into t.fields and is good only while that vector lives unchanged. CmdQuery
// also relies on this to work out the field's number.
const FieldLayout* FindField(const TableLayout& t, const std::string& name) {
  for (const FieldLayout& f : t.fields)
    if (strcasecmp(f.name.c_str(), name.c_str()) == 0) return &f;
  return nullptr;
}

namespace {

// Callback for EnumRecords: p must be a std::vector<unsigned long>, which receives the record
// numbers in the order they are reported.
void Collect(unsigned long dwRecord, void* p) { static_cast<std::vector<unsigned long>*>(p)->push_back(dwRecord); }

std::string TypeName(const FieldLayout& f) {
  switch (f.letter) {
    case 'C': return "C text";
    case 'N': case 'F': return std::string(1, f.letter) + " number";
    case 'D': return "D date";
    case 'L': return "L logical";
    case 'M': return "M memo";
    case 'T': return "T time";
    default: return std::string(1, f.letter);
  }
}

}  // namespace

// ---- info ---------------------------------------------------------------

int CmdInfo(const std::vector<std::string>& args) {
  CommandLine cl;
  int exit = 0;
  if (!ParseCommandLine("info", args, {}, {"--encoding"}, &cl, &exit)) return exit;
  if (cl.help) return std::fputs(CommandHelp("info").c_str(), stdout), kExitOk;
  if (cl.words.size() != 1) return UsageError("info", "give one table");
  const std::string& path = cl.words[0];
  OpenedTable ot;
  // Indexes are not asked for: the index lines printed below come from the layout and a test
  // whether each file is there.
  if (!OpenTable(path, false, &ot)) return kExitProblem;
  TSTDFILE& t = *ot.table;
  const TableLayout& l = ot.layout;
  TableCodePage cp;
  if (!ReadCodePageOption("info", cl, l, &cp, &exit)) return exit;

  std::vector<unsigned long> live, deleted;
  // The index mode selects what EnumRecords reports, so it has to be set before each pass. It is
  // put back to NATURAL before the fields are read.
  t.SetIndexMode(NATURAL);
  t.EnumRecords(Collect, &live);
  t.SetIndexMode(DELETED);
  t.EnumRecords(Collect, &deleted);
  t.SetIndexMode(NATURAL);

  std::string s;
  s += "table:     " + path + "\n";
  s += std::string("driver:    ") + DriverName(l.driver) + " (" + DriverDll(l.driver) + ")\n";
  if (l.driver == Driver::Native) s += "header:    " + HeaderFileName(path) + "\n";
  if (l.driver == Driver::XBase && MXB::IsFoxProVersion(l.version))
    s += std::string("format:    ") + (MXB::IsVisualFoxProVersion(l.version) ? "Visual FoxPro" : "FoxPro") +
         ", read only\n";
  s += std::string("code page: ") + cp.page->Name() + " (" + cp.source + ")\n";
  s += "records:   " + std::to_string(live.size()) + "\n";
  // A native table's deleted slots are deleted records and freed memo chunks alike.
  s += "deleted:   " + std::to_string(deleted.size()) +
       (l.driver == Driver::Native ? " slots (deleted records and freed memo chunks)\n" : "\n");
  if (!l.hasMemo) s += "memo file: none\n";
  else if (l.driver == Driver::Native) s += "memo file: " + path + " (memos live in the table file)\n";
  else s += "memo file: " + MemoFileName(path, l.version) + "\n";

  // Fields as the engine reads them; the type letter from the header.
  std::size_t wName = 4, wPic = 7;
  struct Row {
    std::string name, type, picture;
    unsigned width, decimals;
    bool indexed;
  };
  std::vector<Row> rows;
  // i pairs the engine's field cursor with l.fields, so both must list the fields in the same
  // order. Past the end of the layout the type shows as "?" and the width comes from the engine.
  std::size_t i = 0;
  if (t.FirstField()) do {
      char name[256] = {0}, pic[256] = {0};
      t.GetFieldName(name);
      t.GetFieldPicture(pic, sizeof pic);
      Row r{cp.page->ToUtf8(name), i < l.fields.size() ? TypeName(l.fields[i]) : "?", pic,
            i < l.fields.size() ? l.fields[i].width : t.GetFieldLength(), t.GetFieldDecimalPlaces(),
            i < l.fields.size() && l.fields[i].indexed};
      // The widths start at 4 and 7, the lengths of the headings NAME and PICTURE, so a column is
      // never narrower than its heading.
      wName = std::max(wName, r.name.size());
      wPic = std::max(wPic, r.picture.size());
      rows.push_back(r);
      ++i;
    } while (t.NextField());
  char line[600];
  s += "fields:    " + std::to_string(rows.size()) + "\n";
  std::snprintf(line, sizeof line, "  %-*s  %-9s  %5s  %8s  %-*s  %s\n", static_cast<int>(wName), "NAME", "TYPE",
                "WIDTH", "DECIMALS", static_cast<int>(wPic), "PICTURE", "INDEXED");
  s += line;
  for (const Row& r : rows) {
    std::snprintf(line, sizeof line, "  %-*s  %-9s  %5u  %8u  %-*s  %s\n", static_cast<int>(wName), r.name.c_str(),
                  r.type.c_str(), r.width, r.decimals, static_cast<int>(wPic), r.picture.c_str(),
                  r.indexed ? "yes" : "no");
    s += line;
  }
  // Gathered first because the heading depends on whether there are any.
  std::string indexes;
  for (const FieldLayout& f : l.fields)
    if (f.indexed)
      indexes += "  " + f.indexFile + " (" + cp.page->ToUtf8(f.name) + (FileThere(f.indexFile) ? ")\n" : ", missing)\n");
  s += indexes.empty() ? "index files: none\n" : "index files:\n" + indexes;
  Out(s);
  return kExitOk;
}

// ---- dump ---------------------------------------------------------------

int CmdDump(const std::vector<std::string>& args) {
  CommandLine cl;
  int exit = 0;
  if (!ParseCommandLine("dump", args, {"--csv", "--json", "--deleted"}, {"--index", "--fields", "--limit", "--encoding"},
                        &cl, &exit))
    return exit;
  if (cl.help) return std::fputs(CommandHelp("dump").c_str(), stdout), kExitOk;
  if (cl.words.size() != 1) return UsageError("dump", "give one table");
  const bool withDeleted = cl.Has("--deleted"), byIndex = cl.Has("--index");
  if (withDeleted && byIndex) return UsageError("dump", "--deleted cannot be used with --index (deleted records have no keys)");
  const std::string& path = cl.words[0];
  OpenedTable ot;
  std::string error;
  if (byIndex) {
    // Check the field before the engine opens (and perhaps rebuilds) the indexes.
    TableLayout l;
    // A layout that cannot be read is not reported here; OpenTable reads it again and gives the
    // message.
    if (ReadLayout(path, &l, &error)) {
      const FieldLayout* f = FindField(l, cl.Value("--index"));
      if (!f) return UsageError("dump", path + " has no field named " + cl.Value("--index"));
      if (!f->indexed) return UsageError("dump", "field " + f->name + " of " + path + " is not indexed");
    }
  }
  if (!OpenTable(path, byIndex, &ot)) return kExitProblem;
  OutputOptions out;
  // The options are read only now because they are checked against the layout that OpenTable
  // filled.
  if (!ReadOutputOptions("dump", cl, ot.layout, &out, &exit)) return exit;
  out.markDeleted = withDeleted;
  TSTDFILE& t = *ot.table;
  std::vector<unsigned long> numbers;
  if (byIndex) {
    const FieldLayout* f = FindField(ot.layout, cl.Value("--index"));
    // The name comes from the layout and not from the command line, so the engine gets the
    // header's own spelling whatever letter case the user typed.
    if (!t.AssignCurrentIndex(f->name.c_str()) || !t.SetIndexMode(INDEX))
      return FileError(path, "the index of field " + f->name + " is missing or needs rebuilding (dump writes nothing; run 'ledgerly reindex')");
    t.EnumRecords(Collect, &numbers);
  } else {
    t.SetIndexMode(NATURAL);
    t.EnumRecords(Collect, &numbers);
    // The deleted records arrive as a second batch and sorting puts them in their places: live 1,
    // 3, 4 and deleted 2 are collected as 1, 3, 4, 2 and written as 1, 2, 3, 4.
    if (withDeleted) {
      t.SetIndexMode(DELETED);
      t.EnumRecords(Collect, &numbers);
      t.SetIndexMode(NATURAL);
      std::sort(numbers.begin(), numbers.end());
    }
  }
  return WriteRecords(ot, path, numbers, out);
}

// ---- query ---------------------------------------------------------------

namespace {

// True for an empty text too. Only spaces count as blank, not tabs.
bool IsBlank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// Eight digits YYYYMMDD naming a day of the calendar, blanks around them aside.
bool IsDateText(const std::string& text) {
  // The text must hold something other than spaces, else both finds give npos and substr throws.
  // CmdQuery tests IsBlank first for this reason.
  std::size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
  std::string s = text.substr(b, e - b + 1);
  // Length and digits are settled before std::stoi, which therefore has no bad input to throw on.
  if (s.size() != 8 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  int y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(4, 2)), d = std::stoi(s.substr(6, 2));
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  // 20000229 passes because 2000 divides by 400; 19000229 fails, as 1900 divides by 100 but not by
  // 400 and its February keeps 28 days.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

}  // namespace

// Checks the whole command line against the layout before the engine opens the table, so a usage
// error costs no index work. The conditions then become a linked list for the engine's Query,
// whose matches are collected, put in order and handed to WriteRecords.
int CmdQuery(const std::vector<std::string>& args) {
  CommandLine cl;
  int exit = 0;
  if (!ParseCommandLine("query", args, {"--csv", "--json"}, {"--order", "--fields", "--limit", "--encoding"}, &cl, &exit))
    return exit;
  if (cl.help) return std::fputs(CommandHelp("query").c_str(), stdout), kExitOk;
  // One table plus triples makes 4, 7, 10 and so on words; with 7, (7 - 1) % 3 is 0 and there are
  // two conditions.
  if (cl.words.size() < 4 || (cl.words.size() - 1) % 3 != 0)
    return UsageError("query", "give a table and one or more conditions FIELD OP VALUE");
  const std::string& path = cl.words[0];
  TableLayout l;
  std::string error;
  if (!ReadLayout(path, &l, &error))
    return FileError(path, error == "no such file" ? error : "cannot be read as a table: " + error);
  OutputOptions out;
  if (!ReadOutputOptions("query", cl, l, &out, &exit)) return exit;
  const CodePage& page = *out.codePage.page;

  static const std::pair<const char*, TCOMP> kOps[] = {{"EQ", EQ}, {"NE", NE}, {"LT", LT}, {"GT", GT},
                                                       {"LE", LE}, {"GE", GE}, {"CT", CT}, {"NC", NC}};
  struct Cond {
    unsigned field;
    TCOMP op;
    std::string value;
  };
  std::vector<Cond> conds;
  for (std::size_t i = 1; i < cl.words.size(); i += 3) {
    const FieldLayout* f = FindField(l, cl.words[i]);
    if (!f) return UsageError("query", path + " has no field named " + cl.words[i]);
    bool found = false;
    // Field numbers count from 1: the third entry of l.fields has offset 2 and number 3. EQ only
    // fills the place until the operator is looked up below.
    Cond c{static_cast<unsigned>(f - l.fields.data()) + 1, EQ, ""};
    // The value travels on through c_str(), which would end at a NUL. With replace off, a
    // character the code page lacks is refused, since a '?' in its place would search for a
    // different text.
    if (!Utf8Valid(cl.words[i + 2]) || cl.words[i + 2].find('\0') != std::string::npos ||
        !page.FromUtf8(cl.words[i + 2], false, &c.value, nullptr))
      return UsageError("query", "the value " + Quoted(page.ToUtf8(cl.words[i + 2])) + " has characters that the code page " +
                                     page.Name() + " of " + path + " lacks");
    for (auto& [name, op] : kOps)
      if (strcasecmp(name, cl.words[i + 1].c_str()) == 0) c.op = op, found = true;
    if (!found) return UsageError("query", "unknown comparison " + cl.words[i + 1] + " (EQ NE LT GT LE GE CT NC)");
    // Numbers and dates compare by value: a constant that is none is refused
    // rather than read as 0. Containment compares the texts and takes any.
    if ((f->type & FT_NUMERIC_KEY_MASK) && c.op != CT && c.op != NC && !IsBlank(c.value)) {
      // A blank constant never gets here, so an empty date or number can be asked for.
      if ((f->type & FT_DATE) && !IsDateText(c.value))
        return UsageError("query", "'" + cl.words[i + 2] + "' is not a date (YYYYMMDD) for the date field " + f->name);
      if (!(f->type & FT_DATE) && !IsNumberText(c.value.c_str()))
        return UsageError("query", "'" + cl.words[i + 2] + "' is not a number for the numeric field " + f->name);
    }
    conds.push_back(c);
  }
  // Without --order the first condition's field is used; its number counts from 1, hence the - 1.
  std::string order = l.fields[conds[0].field - 1].name;
  if (cl.Has("--order")) {
    const FieldLayout* f = FindField(l, cl.Value("--order"));
    if (!f) return UsageError("query", path + " has no field named " + cl.Value("--order"));
    order = f->name;
  }

  OpenedTable ot;
  if (!OpenTable(path, true, &ot)) return kExitProblem;
  TSTDFILE& t = *ot.table;
  // The engine owns nothing of the list; it is freed here.
  TQI* first = nullptr;
  // Built from the last condition to the first, each new node linking to the one before, so the
  // head is the first condition typed. For A and B, B is made with a null link and then A pointing
  // to B.
  for (std::size_t i = conds.size(); i-- > 0;)
    first = new TQI(static_cast<unsigned char>(conds[i].field), conds[i].value.c_str(), conds[i].op, first);
  // A sequential search follows the current order: record order unless --order names an index.
  t.SetIndexMode(NATURAL);
  std::vector<unsigned long> numbers;
  unsigned long matches = t.Query(first, order.c_str(), 0);
  // Read straight after Query, before further engine calls: a failed run and a run without matches
  // are told apart by this state and not by the count.
  const bool ran = t.GetErrorState() != DF_QUERY_INDEX_FAILED;
  // The matches must be collected while the query is still set. ClearQuery comes next, and only
  // then is the list freed, so the engine is done with the nodes before they go.
  if (matches > 0) t.EnumRecords(Collect, &numbers);
  t.ClearQuery();
  DestroyCompleteQuery(first);
  if (!ran) {
    // An empty TMPDIR is treated like an unset one in naming the directory.
    const char* tmp = std::getenv("TMPDIR");
    return FileError(path, std::string("the query could not run: its temporary index cannot be created in ") +
                               (tmp && *tmp ? tmp : "/tmp"));
  }
  // The engine's order is kept only when --order asked for it; otherwise the records come out by
  // number.
  if (!cl.Has("--order")) std::sort(numbers.begin(), numbers.end());
  return WriteRecords(ot, path, numbers, out);
}

// ---- check ---------------------------------------------------------------

int CmdCheck(const std::vector<std::string>& args) {
  CommandLine cl;
  int exit = 0;
  if (!ParseCommandLine("check", args, {}, {}, &cl, &exit)) return exit;
  if (cl.help) return std::fputs(CommandHelp("check").c_str(), stdout), kExitOk;
  if (cl.words.size() != 1) return UsageError("check", "give one table");
  const std::string& path = cl.words[0];
  // A missing file is an error on standard error and not a finding of the check.
  if (!FileThere(path)) return FileError(path, "no such file");
  // OpenTable is not used here, so a table the engine would refuse can still be examined.
  CheckResult r = CheckTable(path);
  std::string s;
  // Keys and memo text quoted in the findings are the table's own bytes,
  // file names the bytes they are.
  auto printable = [](const std::string& t) { return Utf8Valid(t) ? t : CodePage::Default().ToUtf8(t); };
  for (const std::string& p : r.problems) s += printable(p) + "\n";
  for (const std::string& n : r.notes) s += "note: " + printable(n) + "\n";
  if (r.problems.empty()) s += path + ": no problems found\n";
  else s += path + ": " + std::to_string(r.problems.size()) + (r.problems.size() == 1 ? " problem" : " problems") + " found\n";
  Out(s);
  // Only problems decide the exit status; a table with nothing but notes still counts as a
  // success.
  return r.problems.empty() ? kExitOk : kExitProblem;
}

}  // namespace ledgerly
