// Benchmark: the funds valuation layout printed to PDF over N generated
// records (the peers' funds-record generator), through the whole report
// engine: link tree, file object, eight formatted data fields, the totaled
// column, headers, footer with the grand total, page breaks and the PDF
// device. The table is generated in memory, so the figures are the report
// engine's and the PDF device's own.
//
//   bench_report [N ...]   (default 10000 100000)
// Prints per N: seconds, records/s, pages, pages/s, peak resident memory (MB).
#include <strings.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include "gen.h"
}

#include "platform/msgloop.h"
#include "platform/ui.h"
#include "platform/window.h"
#include "report/fieldobj.h"
#include "report/globals.h"
#include "report/linkmgr.h"
#include "report/printman.h"
#include "report/reportobj.h"
#include "storage/storerec.h"

namespace {

// Prints a funds report from a table that exists only as a generator, and times it once per
// requested size. The engine reaches FundsTable through the opener that main registers; InitReport
// builds the layout objects and hangs the file object into FileTree, and TraverseFiles then drives
// the printing. The running total lives in Total14, which the footer's calculation reads through
// the file object. The order in main matters: the opener and printer path are set first, then
// PrintControl is created, and only then can InitReport use it. This count is set in the child
// before any record is asked for.
long g_records = 0;

// The funds table, record i made on demand.
class FundsTable : public ReportTable {
 public:
  int FirstRecord() override { return Go(0); }
  int NextRecord() override { return Go(pos + 1); }
  // Positions start at 0, so with three records this is true at position 2.
  int isLastRecord() override { return pos + 1 == g_records; }
  int SetCurrentIndexField(const char*) override { return 1; }
  // The criteria are ignored: linking just rewinds to the first record, and yields 0 if the table
  // is empty.
  int SetLinkCriteria(unsigned char, const char*) override { return FirstRecord(); }
  int FindFieldName(const char* name) override {
    // The comma expression selects the field and returns 1. When no name matches, the earlier
    // selection stays in force.
    for (int i = 0; i < NFIELDS; ++i)
      if (strcasecmp(F_NAME[i], name) == 0) return current = i + 1, 1;
    return 0;
  }
  int FindFieldNumber(unsigned char n) override { return n >= 1 && n <= NFIELDS ? (current = n, 1) : 0; }
  unsigned char GetFieldNumber() const override { return static_cast<unsigned char>(current); }
  WORD GetFieldLength() const override { return current ? static_cast<WORD>(F_LEN[current - 1]) : 0; }
  int GetFieldData(char* out) override {
    // With no field selected, or past the last record, the caller gets an empty string along with
    // the 0.
    if (!current || pos >= g_records) return out[0] = 0, 0;
    std::strcpy(out, text[current - 1].c_str());
    return 1;
  }
  int SetFieldData(const char*) override { return 0; }
  // The extra one leaves room for the terminator that GetFieldPicture copies.
  int GetFieldPictureLength() const override { return static_cast<int>(Picture().size()) + 1; }
  int GetFieldPicture(char* out) const override { return std::strcpy(out, Picture().c_str()), 1; }

 private:
  std::string Picture() const {
    if (!current) return "";
    int i = current - 1;
    if (F_TYPE[i] == 'C') return std::string(F_LEN[i], 'X');
    if (F_TYPE[i] == 'D') return "99/99/9999";
    int dec = F_DEC[i];
    // The decimals and the point are taken off the field length: length 12 with 2 decimals gives
    // "9#.2#", and length 8 without decimals gives "8#".
    return std::to_string(F_LEN[i] - (dec ? dec + 1 : 0)) + "#" + (dec ? "." + std::to_string(dec) + "#" : "");
  }
  int Go(long i) {
    // The position moves even when it runs past the end, which is how GetFieldData knows that the
    // cached text no longer belongs to a record.
    pos = i;
    if (pos >= g_records) return 0;
    fund_rec r;
    gen_rec(pos, &r);
    int64_t v[NFIELDS];
    rec_scaled(&r, v);
    char buf[64];
    // All fields are turned into text at once, so later GetFieldData calls for this record only
    // copy.
    for (int f = 0; f < NFIELDS; ++f) {
      if (F_TYPE[f] == 'C') text[f] = r.name;
      else if (F_TYPE[f] == 'D') text[f] = r.date;
      else {
        fmt_fixed(buf, v[f], F_DEC[f]);
        text[f] = buf;
      }
    }
    return 1;
  }
  long pos = 0;
  int current = 0;
  std::string text[NFIELDS];
};

// Both arguments are ignored, and every call makes a new table with its own position and field
// selection.
ReportTable* OpenFunds(const char*, const char*) { return new FundsTable; }

char** Lines(std::initializer_list<const char*> l) {
  auto** a = new char*[l.size()];
  int i = 0;
  for (const char* s : l) a[i++] = strdup(s);
  return a;
}

Calculation* VALUE = nullptr;
FileObject* FUND_DBF = nullptr;
tagTotalRec Total14 = {"TOT_VAL", 1, 0.0};
// Runs as the callback of VALUE, so VALUE and FUND_DBF must be set by then. The result of Total is
// dereferenced unchecked and relies on the TOT_VAL entry in TotalArray.
void Calc3() { VALUE->cString = *FUND_DBF->Total("TOT_VAL"); }

std::vector<char**> g_arrays;
Text* T(int x, int y, int w, int h, std::initializer_list<const char*> l, UINT flags = 0, HFONT f = nullptr) {
  // The vector keeps a pointer to each line array, which is also handed to the Text object.
  g_arrays.push_back(Lines(l));
  return new Text(x, y, w, h, nullptr, nullptr, 0, f ? f : hFontDefault, flags, nullptr, static_cast<int>(l.size()),
                  g_arrays.back());
}

void InitReport() {
  PrintControl->SetMargins(1.0, 1.0, 1.0, 1.0, 8.5, 11.0);
  // Has to precede the first T call, since T falls back on hFontDefault at the moment it is
  // called.
  hFontDefault = CreateFont(48, 21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "System");
  HFONT hFontText12 = CreateFont(-81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  Header* footer = new Header(nullptr, nullptr, 3, 0);
  footer->FieldList[0] = T(381, 17, 91, 19, {"--------------------"});
  footer->FieldList[1] = T(18, 38, 101, 25, {"TOTAL VALUE"});
  VALUE = new Calculation(381, 40, 92, 25, nullptr, Calc3, 0, hFontDefault, 0, nullptr, "12#.2#", FT_NUMERIC);
  footer->FieldList[2] = VALUE;
  Header* header = new Header(nullptr, nullptr, 8, 0);
  // Slot order is not column order; x places each heading over its data, such as "Current Value"
  // at 392 above TOT_VAL at 393.
  header->FieldList[0] = T(278, 27, 62, 44, {"Revalue", "Price"});
  header->FieldList[1] = T(392, 28, 65, 43, {"Current", "Value"});
  header->FieldList[2] = T(343, 28, 44, 43, {"Last ", "Price"});
  header->FieldList[3] = T(553, 28, 85, 43, {"Gain/Loss", "Percent"});
  header->FieldList[4] = T(463, 29, 85, 42, {"Gain/Loss", "Dollars"});
  header->FieldList[5] = T(191, 45, 84, 26, {"Book Cost"});
  header->FieldList[6] = T(17, 46, 47, 25, {"Name"});
  header->FieldList[7] = T(132, 46, 56, 25, {"Shares"});
  REPORT_HEADER = new Header(nullptr, nullptr, 1, 0);
  REPORT_HEADER->FieldList[0] = T(122, 34, 405, 50, {"Current Value of All Funds"}, 1, hFontText12);
  // The 8 and the 1 match the eight FieldList entries and the single TotalArray slot filled below.
  FUND_DBF = new FileObject(nullptr, nullptr, header, footer, 8, "FUND.DBF", 1);
  FileTree.AddFile("FUND.DBF", "MXB.DLL", nullptr, "ROOT", nullptr, nullptr, nullptr, nullptr, FUND_DBF);
  FUND_DBF->TotalArray[0] = &Total14;
  struct F {
    const char* name;
    int x, y, w, h;
    std::uint32_t type;
    // Set for TOT_VAL alone; that name must agree with the one in Total14 and in Calc3.
    int totaled;
  } fields[] = {{"GAIN_PER", 563, 22, 84, 25, FT_NUMERIC, 0}, {"LST_AMT", 340, 22, 52, 26, FT_NUMERIC, 0},
                {"CUR_VAL", 282, 22, 56, 26, FT_NUMERIC, 0},  {"GAIN_DOL", 476, 22, 82, 25, FT_NUMERIC, 0},
                {"TOT_VAL", 393, 22, 79, 26, FT_NUMERIC, 1},  {"BOOK_VAL", 200, 22, 80, 26, FT_NUMERIC, 0},
                {"SHARES", 127, 22, 69, 26, FT_NUMERIC, 0},   {"NAME", 0, 22, 126, 25, FT_CHAR, 0}};
  for (int i = 0; i < 8; ++i)
    FUND_DBF->FieldList[i] = new DataField(fields[i].x, fields[i].y, fields[i].w, fields[i].h, nullptr, nullptr, 0,
                                           hFontDefault, 0, FUND_DBF, fields[i].name, fields[i].totaled,
                                           fields[i].type);
}

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

double PeakMb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  // Linux reports ru_maxrss in kilobytes, so 2048 becomes 2.0 MB.
  return ru.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
  if (sizes.empty()) sizes = {10000, 100000};
  for (long n : sizes) {
    // Each size in a child process, so its peak memory is its own.
    pid_t pid = fork();
    if (pid == 0) {
      g_records = n;
      // The process number keeps the output files of different runs apart.
      std::string pdf = "/tmp/ledgerly-bench-report-" + std::to_string(getpid()) + ".pdf";
      setenv("LEDGERLY_PRINTER", pdf.c_str(), 1);
      ui::Settings s;
      s.backend = ui::Backend::Terminal;
      ui::Configure(s);
      SetReportTableOpener(OpenFunds);
      WNDCLASS wc{};
      wc.lpfnWndProc = Proc;
      wc.lpszClassName = "ReportWindow";
      RegisterClass(&wc);
      HWND hwnd = CreateWindow("ReportWindow", "valuation.rep", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                               CW_USEDEFAULT, 0, nullptr, nullptr, nullptr, nullptr);
      double t0 = now_s();
      PrintControl = new PrintMan(hwnd);
      InitReport();
      if (!PrintControl->InitPrint(ID_PRINTER)) return 1;
      REPORT_HEADER->Display();
      FileTree.TraverseFiles();
      // Read before PrintControl is deleted. The delete itself stays inside the timed stretch, so
      // the work of its destructor is counted.
      int pages = PrintControl->iPageN;
      delete PrintControl;
      PrintControl = nullptr;
      double t = now_s() - t0;
      // Total14 is a global, so it outlives PrintControl. Each child starts with it at 0.0,
      // because the parent never prints a report.
      std::printf("N=%ld  %.2f s  %.0f records/s  %d pages  %.1f pages/s  peak %.1f MB  total %.2f\n", n, t, n / t,
                  pages, pages / t, PeakMb(), Total14.dTotal);
      unlink(pdf.c_str());
      // _exit does not flush stdio, so without this the result line could be lost when output goes
      // to a pipe or file.
      std::fflush(stdout);
      _exit(0);
    }
    int status = 0;
    // Waiting here runs the sizes one after another, so they do not compete for the machine.
    waitpid(pid, &status, 0);
  }
  return 0;
}
