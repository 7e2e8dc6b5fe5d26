// Record output of dump and query: text blocks, CSV rows and JSON Lines.
#include "tools/ledgerly/output.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "data/stdfile.h"
#include "platform/ui.h"
#include "storage/storerec.h"
#include "tools/ledgerly/csv.h"

namespace ledgerly {

std::string JsonString(const std::string& utf8) { return ui::JsonQuote(utf8); }

// Turns "20240305" into "2024-03-05". Anything but eight digits gives an empty string, which
// JsonValue takes as the sign to show the stored text instead. Whether month and day exist is not
// checked.
std::string IsoDate(const std::string& d) {
  if (d.size() != 8 || !std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; })) return "";
  return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
}

// Rewrites a stored number in the form JSON accepts, character by character and without floating
// point, so no digit of the fraction is lost. " -007.50" becomes "-7.50", "+.5" becomes "0.5" and
// "5." becomes "5"; a second dot, an inner blank or a letter gives an empty string.
std::string NumberText(const std::string& stored) {
  std::size_t b = stored.find_first_not_of(' '), e = stored.find_last_not_of(' ');
  if (b == std::string::npos) return "";
  std::string s = stored.substr(b, e - b + 1);
  std::string sign;
  std::size_t i = 0;
  // The comma operator sets i = 1 for either sign; a plus is dropped, as JSON allows none in front
  // of a number.
  if (s[0] == '-' || s[0] == '+') sign = s[0] == '-' ? "-" : "", i = 1;
  std::string whole, fraction;
  bool dot = false;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') (dot ? fraction : whole) += s[i];
    else if (s[i] == '.' && !dot) dot = true;
    else return "";
  }
  if (whole.empty() && fraction.empty()) return "";
  // JSON allows no leading zeros. For "000" the search returns npos, which min cuts to the length,
  // so all is erased and the next line puts one zero back.
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  if (whole.empty()) whole = "0";
  std::string out = sign + whole;
  if (!fraction.empty()) out += "." + fraction;
  // Takes the minus off a zero: "-0.00" becomes "0.00".
  if (out == "-0" || (sign == "-" && out.find_first_not_of("-0.") == std::string::npos)) out = out.substr(1);
  return out;
}

// Blank numbers and dates become null. A number or date that cannot be read is given as a string
// of the stored text, so the line stays valid JSON and the content can still be seen.
std::string JsonValue(const FieldLayout& f, const std::string& stored, const CodePage& page) {
  switch (f.type) {
    case FT_NUMERIC: {
      if (stored.find_first_not_of(' ') == std::string::npos) return "null";
      std::string n = NumberText(stored);
      return n.empty() ? JsonString(page.ToUtf8(stored)) : n;
    }
    case FT_DATE: {
      if (stored.find_first_not_of(' ') == std::string::npos) return "null";
      std::string iso = IsoDate(stored);
      return iso.empty() ? JsonString(page.ToUtf8(stored)) : JsonString(iso);
    }
    case FT_LOGICAL:
      if (!stored.empty() && std::strchr("TtYy", stored[0])) return "true";
      if (!stored.empty() && std::strchr("FfNn", stored[0])) return "false";
      return "null";
    default:
      return JsonString(page.ToUtf8(stored));
  }
}

// On false the error has been reported and *pExit holds the exit code. The error is laid on the
// command line if --encoding was given, otherwise on the table.
bool ReadCodePageOption(const std::string& command, const CommandLine& cl, const TableLayout& layout,
                        TableCodePage* pOut, int* pExit) {
  std::string error;
  const int driverByte = layout.driver == Driver::XBase ? layout.languageDriver : -1;
  if (ResolveCodePage(layout.path, cl.Value("--encoding"), driverByte, pOut, &error)) return true;
  *pExit = cl.Has("--encoding") ? UsageError(command, error) : FileError(layout.path, error);
  return false;
}

// On false the error has been reported and *pExit is set. The fields of *pOut are positions in
// layout.fields, in the order the user named them.
bool ReadOutputOptions(const std::string& command, const CommandLine& cl, const TableLayout& layout,
                       OutputOptions* pOut, int* pExit) {
  *pOut = OutputOptions();
  if (cl.Has("--csv") && cl.Has("--json")) return *pExit = UsageError(command, "give --csv or --json, not both"), false;
  pOut->format = cl.Has("--json") ? OutputFormat::Json : cl.Has("--csv") ? OutputFormat::Csv : OutputFormat::Text;
  if (cl.Has("--limit")) {
    const std::string n = cl.Value("--limit");
    // Eighteen digits at most fit a 64-bit unsigned long, so stoul below stays in range.
    if (n.empty() || n.size() > 18 || n.find_first_not_of("0123456789") != std::string::npos)
      return *pExit = UsageError(command, "--limit needs a number of records, not \"" + n + "\""), false;
    pOut->limited = true;
    pOut->limit = std::stoul(n);
  }
  if (cl.Has("--fields")) {
    const std::string list = cl.Value("--fields");
    // The test is <= so that an empty name at the end is still seen: for "A," the second round
    // starts at 2, the size, finds an empty name and refuses it. For "A,B" the second round sets
    // at to 4, which ends the loop.
    for (std::size_t at = 0; at <= list.size();) {
      std::size_t comma = std::min(list.find(',', at), list.size());
      std::string name = list.substr(at, comma - at);
      const FieldLayout* f = name.empty() ? nullptr : FindField(layout, name);
      if (!f) return *pExit = UsageError(command, layout.path + " has no field named \"" + name + "\""), false;
      std::size_t pos = static_cast<std::size_t>(f - layout.fields.data());
      if (std::find(pOut->fields.begin(), pOut->fields.end(), pos) != pOut->fields.end())
        return *pExit = UsageError(command, "field " + f->name + " is named twice in --fields"), false;
      pOut->fields.push_back(pos);
      at = comma + 1;
    }
  } else {
    for (std::size_t i = 0; i < layout.fields.size(); ++i) pOut->fields.push_back(i);
  }
  return ReadCodePageOption(command, cl, layout, &pOut->codePage, pExit);
}

namespace {

// Writes the record the table stands on; the caller moves the table, then calls Record. References
// to the table, layout and options are kept, so these must outlive the writer, and the code page
// must be resolved before it is made.
class RecordWriter {
 public:
  RecordWriter(TSTDFILE& t, const TableLayout& layout, const OutputOptions& o)
      : t_(t), layout_(layout), o_(o), page_(*o.codePage.page), buf_(MAX_MEMO + 2, 0) {
    for (std::size_t i : o_.fields) {
      names_.push_back(page_.ToUtf8(layout_.fields[i].name));
      width_ = std::max(width_, names_.back().size());
      // The table's own number of the field, found by name once rather than for every record.
      unsigned char number = 0;
      // The number stays 0 for a field that is not found, and Value tests for that.
      if (t_.FindFieldName(layout_.fields[i].name.c_str())) number = t_.GetFieldNumber();
      numbers_.push_back(number);
    }
  }

  void Header() {
    if (o_.format != OutputFormat::Csv) return;
    std::vector<std::string> names;
    if (o_.markDeleted) names.push_back("DELETED");
    names.insert(names.end(), names_.begin(), names_.end());
    Put(CsvRecord(names));
  }

  void Record() {
    ++count_;
    if (o_.format == OutputFormat::Csv) return CsvLine();
    std::vector<std::string> values;
    for (std::size_t k = 0; k < o_.fields.size(); ++k) {
      const std::size_t i = o_.fields[k];
      if (layout_.fields[i].type == FT_MEMO) {
        std::string memo;  // whole, however long
        t_.GetWholeMemo(layout_.fields[i].name.c_str(), memo);
        values.push_back(std::move(memo));
        continue;
      }
      // The text is copied at once, as the view points into buf_, which the next call of Value
      // overwrites.
      values.emplace_back(Value(k));
    }
    const bool deleted = t_.RecordDeleted() != 0;
    if (o_.format == OutputFormat::Json) {
      std::string line = "{";
      if (o_.markDeleted) line += std::string("\"_deleted\":") + (deleted ? "true" : "false");
      for (std::size_t k = 0; k < values.size(); ++k) {
        // More than "{" in the line means a member is already there, with or without _deleted, so
        // a comma is due.
        if (line.size() > 1) line += ",";
        line += JsonString(names_[k]) + ":" + JsonValue(layout_.fields[o_.fields[k]], values[k], page_);
      }
      Put(line + "}\n");
      return;
    }
    std::string block = count_ > 1 ? "\n" : "";
    block += "record " + std::to_string(t_.GetRecordNumber()) + (deleted ? " (deleted)" : "") + "\n";
    for (std::size_t k = 0; k < values.size(); ++k) {
      const std::string& name = names_[k];
      // Two blanks, the name, the colon and this padding add up to width_ + 4, the indent that
      // continuation lines use below.
      block += "  " + name + ":" + std::string(width_ - name.size() + 1, ' ');
      // Line breaks of memos continue under the value.
      const std::string v = page_.ToUtf8(values[k]);
      // With <= an empty value still makes one round and gets its line end.
      for (std::size_t at = 0; at <= v.size();) {
        std::size_t end = v.find('\n', at);
        std::string part = v.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!part.empty() && part.back() == '\r') part.pop_back();
        if (at > 0) block += std::string(width_ + 4, ' ');
        block += part + "\n";
        if (end == std::string::npos) break;
        at = end + 1;
      }
    }
    Put(block);
  }

 // Writes out what is still held.
  void Flush() {
    if (!out_.empty()) std::fwrite(out_.data(), 1, out_.size(), stdout);
    out_.clear();
  }
  ~RecordWriter() { Flush(); }

 private:
  // Output is gathered and written in large pieces.
  void Put(std::string_view utf8) {
    out_.append(utf8);
    if (out_.size() >= kOutputChunk) Flush();
  }

  // A field's stored value without the blanks that pad it (no part of its
  // value). The driver ends every value it gives with a zero; an unknown
  // field gives an empty one.
  std::string_view Value(std::size_t k) {
    buf_[0] = 0;
    if (numbers_[k] != 0) t_.GetFieldData(numbers_[k], buf_.data());
    std::size_t n = std::strlen(buf_.data());
    while (n > 0 && buf_[n - 1] == ' ') --n;
    return std::string_view(buf_.data(), n);
  }

  // One CSV record, each value turned into UTF-8 and quoted where needed
  // straight into the output.
  void CsvLine() {
    const std::size_t start = out_.size();
    std::size_t fields = 0;
    auto field = [&](std::string_view utf8) {
      if (fields++) out_ += ',';
      AppendCsvField(utf8, &out_);
    };
    if (o_.markDeleted) field(t_.RecordDeleted() != 0 ? "*" : "");
    for (std::size_t k = 0; k < o_.fields.size(); ++k) {
      const std::size_t i = o_.fields[k];
      utf8_.clear();
      if (layout_.fields[i].type == FT_MEMO) {
        std::string memo;  // whole, however long
        t_.GetWholeMemo(layout_.fields[i].name.c_str(), memo);
        page_.AppendUtf8(memo, &utf8_);
      } else {
        page_.AppendUtf8(Value(k), &utf8_);
      }
      field(utf8_);
    }
    // A record of one empty field is written "" so that it is no empty line.
    if (fields == 1 && out_.size() == start) out_ += "\"\"";
    out_ += "\r\n";
    // CsvLine appends to out_ without Put, so it has to test the size itself.
    if (out_.size() >= kOutputChunk) Flush();
  }

  static constexpr std::size_t kOutputChunk = 1 << 16;
  TSTDFILE& t_;
  const TableLayout& layout_;
  const OutputOptions& o_;
  const CodePage& page_;
  std::vector<char> buf_;
  std::vector<std::string> names_;
  // Parallel to names_ and o_.fields: index these by k, the place in the output, not by i, the
  // place in the layout.
  std::vector<unsigned char> numbers_;
  std::string out_;
  std::string utf8_;
  std::size_t width_ = 0;
  unsigned long count_ = 0;
};

}  // namespace

// The limit cuts the list before reading, so with a limit of 10 and 2 unreadable records among
// them, 8 are written. An unreadable record does not stop the others; it is counted and reported
// as an error at the end.
int WriteRecords(OpenedTable& ot, const std::string& path, const std::vector<unsigned long>& all,
                 const OutputOptions& o) {
  TSTDFILE& t = *ot.table;
  std::vector<unsigned long> numbers = all;
  if (o.limited && numbers.size() > o.limit) numbers.resize(o.limit);
  RecordWriter w(t, ot.layout, o);
  w.Header();
  w.Flush();
  if (numbers.empty()) return std::fflush(stdout), kExitOk;
  if (!t.ReOpenDataFile(OF_READ)) return FileError(path, "cannot be opened for reading");
  unsigned failed = 0;
  for (unsigned long n : numbers) {
    if (t.DataFile::AlignRecord(n)) w.Record();
    else ++failed;
  }
  t.CloseDataFile();
  // The writer's text goes to stdout first and stdout is flushed next, so the records are out
  // before the error message.
  w.Flush();
  std::fflush(stdout);
  if (failed) return FileError(path, std::to_string(failed) + " records could not be read (see 'ledgerly check')");
  return kExitOk;
}

}  // namespace ledgerly
