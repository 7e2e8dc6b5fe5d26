// Test helpers for the report engine: an in-memory table behind the
// ReportTable interface, and a report run on the printer (a PDF read back) or
// on the screen (PNG pages), answered by a script.
#pragma once

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/msgloop.h"
#include "platform/window.h"
#include "report/globals.h"
#include "report/linkmgr.h"
#include "report/printman.h"
#include "report/reportobj.h"
#include "report/pdfwords.h"
#include "testutil.h"

namespace fake {

// Runs the report engine on tables held in memory and reads back what it printed or showed. A test
// fills Tables(), creates a ReportRun, builds its report objects and calls Go; the engine opens
// its tables through Open, which gives each caller a Table with its own copy of the data.
// FieldText and Label are simple things to display, and Words with PageText turn the PDF into text
// to compare. The engine's state is global, so one ReportRun must be destroyed before the next is
// made.
struct FieldDef {
  std::string name;
  WORD length;
  std::string picture;
};

// A record holds one string per field, in the order of fields. Table indexes records by field
// without a check, so none may be shorter.
struct TableData {
  std::vector<FieldDef> fields;
  std::vector<std::vector<std::string>> records;
};

// Tables the opener finds by file name.
inline std::map<std::string, TableData>& Tables() {
  // Lives as long as the process, so entries stay from one test to the next until they are
  // replaced or erased.
  static std::map<std::string, TableData> t;
  return t;
}

// A cursor over a private copy of the data. order lists the records that pass the filter, in index
// order; pos is a place in order, not a record number. current is a field number from 1, with 0
// for no field chosen yet. Writes never reach Tables().
class Table : public ReportTable {
 public:
  explicit Table(const TableData& d) : data(d) { Reorder(); }

  int FirstRecord() override {
    pos = 0;
    return Valid();
  }
  int NextRecord() override {
    // Stops one past the last record, so further calls keep returning 0.
    if (pos < order.size()) ++pos;
    return Valid();
  }
  int isLastRecord() override { return !order.empty() && pos + 1 == order.size(); }
  int SetCurrentIndexField(const char* name) override {
    int f = Find(name);
    // An unknown name keeps the index in force and still returns 1. Either way the table goes back
    // to its first record.
    if (f >= 0) indexField = f;
    Reorder();
    return 1;
  }
  int SetLinkCriteria(unsigned char byField, const char* value) override {
    // Fields count from 1 here, and 0 turns the filter off. The result tells whether a record
    // matches.
    filterField = byField;
    filterValue = value ? value : "";
    Reorder();
    return FirstRecord();
  }
  int FindFieldName(const char* name) override {
    int f = Find(name);
    // A failed search leaves the field chosen before.
    if (f < 0) return 0;
    current = f + 1;
    return 1;
  }
  int FindFieldNumber(unsigned char n) override {
    if (n == 0 || n > data.fields.size()) return 0;
    current = n;
    return 1;
  }
  unsigned char GetFieldNumber() const override { return static_cast<unsigned char>(current); }
  WORD GetFieldLength() const override { return current ? data.fields[current - 1].length : 0; }
  int GetFieldData(char* out) override {
    if (!current || !Valid()) {
      out[0] = 0;
      return 0;
    }
    std::string v = data.records[order[pos]][current - 1];
    // No size is passed, so the caller's buffer must have room for the value and its null.
    std::strcpy(out, v.c_str());
    return 1;
  }
  int SetFieldData(const char* text) override {
    if (!current || !Valid()) return 0;
    // The order is not rebuilt, so a record whose index or filter field changes keeps its place
    // until the next index or link call.
    data.records[order[pos]][current - 1] = text;
    return 1;
  }
  int GetFieldPictureLength() const override {
    // Counts the closing null, so a buffer of this size is enough for GetFieldPicture.
    return current ? static_cast<int>(data.fields[current - 1].picture.size()) + 1 : 0;
  }
  int GetFieldPicture(char* out) const override {
    if (!current) return 0;
    std::strcpy(out, data.fields[current - 1].picture.c_str());
    return 1;
  }

  TableData data;
  std::vector<size_t> order;
  size_t pos = 0;
  unsigned current = 0;
  int indexField = -1;
  unsigned filterField = 0;
  std::string filterValue;
  bool filtered() const { return filterField != 0; }

 private:
  int Find(const char* name) const {
    if (!name) return -1;
    for (size_t i = 0; i < data.fields.size(); ++i)
      if (strcasecmp(data.fields[i].name.c_str(), name) == 0) return static_cast<int>(i);
    return -1;
  }
  int Valid() const { return pos < order.size() ? 1 : 0; }
  void Reorder() {
    order.clear();
    // The comparison is exact: case and trailing blanks count.
    for (size_t i = 0; i < data.records.size(); ++i)
      if (!filterField || data.records[i][filterField - 1] == filterValue) order.push_back(i);
    // Keys are compared as text, so "10" comes before "9". Records with equal keys keep the order
    // the test gave them.
    if (indexField >= 0)
      std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return data.records[a][indexField] < data.records[b][indexField];
      });
    pos = 0;
  }
};

inline ReportTable* Open(const char*, const char* name) {
  auto it = Tables().find(name ? name : "");
  if (it == Tables().end()) return nullptr;
  // Opening one name twice gives two independent positions and filters.
  return new Table(it->second);
}

// Copies a line text the way report definitions do (the Text object frees it).
inline char* Line(const char* s) { return strdup(s); }

// A report run: window, print manager, script; the definition is built by the test.
class ReportRun {
 public:
  // device: ID_PRINTER (script line "print <pdf>" is added first) or ID_SCREEN.
  ReportRun(long device, std::vector<std::string> scriptLines, const char* screenSize = "640x480")
      : device_(device) {
    setenv("LEDGERLY_SCREEN_SIZE", screenSize, 1);
    setenv("LEDGERLY_SCREEN_PNG", dir_.path().c_str(), 1);
    unsetenv("LEDGERLY_PRINTER");
    // The print prompt comes before whatever the test's own lines answer, so its line goes first.
    if (device == ID_PRINTER) scriptLines.insert(scriptLines.begin(), "print " + Pdf());
    session_ = std::make_unique<testutil::ScriptedSession>(scriptLines);
    platform::ResetWindows();
    FileTree.Clear();
    SetReportTableOpener(Open);
    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = Proc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
    wc.lpszClassName = "ReportWindow";
    RegisterClass(&wc);
    hwnd = CreateWindow("ReportWindow", "test.rep", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT, 0,
                        CW_USEDEFAULT, 0, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    UpdateWindow(hwnd);
    // Follows the window, whose handle it needs, and comes before the test builds or starts the
    // report.
    PrintControl = new PrintMan(hwnd);
    PrintControl->SetMargins(1.0, 1.0, 1.0, 1.0, 8.5, 11.0);
    // Report objects given no font take this one when they are constructed, so build them after
    // the ReportRun.
    hFontDefault = CreateFont(48, 21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "System");
  }

  ~ReportRun() {
    // Still set when the test never called Go or when Go stopped at a failed start.
    if (PrintControl) Finish();
    FileTree.Clear();
    // The headers and the footer belong to the run: tests create them with new and must not delete
    // them. The pointers are cleared below so that the next run does not find them.
    delete REPORT_HEADER;
    delete PAGE_HEADER;
    delete PAGE_FOOTER;
    REPORT_HEADER = PAGE_HEADER = nullptr;
    PAGE_FOOTER = nullptr;
    if (hFontDefault) DeleteObject(hFontDefault);
    hFontDefault = nullptr;
    platform::ResetWindows();
    SetReportTableOpener(nullptr);
  }

  int Start() { return PrintControl->InitPrint(device_); }

  // Runs the report: header, traversal, end of output.
  void Go() {
    // On failure this leaves only Go, not the test that called it; the destructor then does the
    // cleaning up.
    ASSERT_TRUE(Start());
    if (REPORT_HEADER) REPORT_HEADER->Display();
    FileTree.TraverseFiles();
    // Deleting the print manager ends the output, so Words() is read after this.
    Finish();
  }

  void Finish() {
    delete PrintControl;
    PrintControl = nullptr;
  }

  std::string Pdf() const { return dir_ / "out.pdf"; }
  std::string Dir() const { return dir_.path(); }
  std::vector<testpdf::Word> Words() const { return testpdf::ReadWords(Pdf()); }
  std::vector<std::string> Transcript() const { return session_->Transcript(); }
  std::string NextUnused() const { return session_->NextUnused(); }

  HWND hwnd = nullptr;

 private:
  static LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_SIZE) {
      // The window is shown before the print manager exists and outlives it, so a size message can
      // arrive with nobody to tell.
      if (PrintControl) PrintControl->SetScreenSize(l);
      return 0;
    }
    return DefWindowProc(h, m, w, l);
  }
  long device_;
  testutil::TempDir dir_;
  std::unique_ptr<testutil::ScriptedSession> session_;
};

// Printer placement: a logical y (dots below the top margin) in PDF points.
inline double PointsY(int logicalY) { return (logicalY + 100) * 72.0 / 300.0; }
// A report-unit x in PDF points.
inline double PointsX(int reportX) { return (3 * reportX + 100) * 72.0 / 300.0; }

}  // namespace fake

namespace fake {

// Prints the named field of its file object's current record (as a DataField
// does without a formatter).
class FieldText : public DisplayObject {
 public:
  FieldText(int x, int y, int w, int h, FileObject* fo, const char* field, HFONT font = nullptr)
      : DisplayObject(x, y, w, h, nullptr, nullptr, 0, font ? font : hFontDefault, 0, fo), name(field) {}
  void Display() override {
    if (!Continue()) return;
    gString v = pFO->GetField(name.c_str());
    // The same object is displayed for record after record, so the previous text is freed before
    // the new one is stored for the base class to draw.
    delete[] lpszFormated;
    lpszFormated = new char[v.size() + 1];
    std::strcpy(lpszFormated, v.c_str());
    DisplayObject::Display();
  }
  std::string name;
};

// A one-line Text.
inline Text* Label(int x, int y, int w, int h, const char* s, FileObject* fo = nullptr, HFONT font = nullptr) {
  static thread_local std::vector<std::unique_ptr<char*[]>> arrays;  // the definition's line arrays
  // Growing the vector moves the owning pointers but not the arrays, so the address handed to Text
  // stays good.
  arrays.emplace_back(new char*[1]{Line(s)});
  return new Text(x, y, w, h, nullptr, nullptr, 0, font ? font : hFontDefault, 0, fo, 1, arrays.back().get());
}

// Words on a page, in reading order (top to bottom, then left to right).
inline std::vector<std::string> PageText(const std::vector<testpdf::Word>& words, int page) {
  std::vector<testpdf::Word> w;
  for (auto& x : words)
    if (x.page == page) w.push_back(x);
  // Tops at most 2 points apart count as one line, ordered from the left: 100.0 and 101.5 share a
  // line, 100.0 and 103.0 do not. This keeps small differences in height from breaking up a row.
  std::stable_sort(w.begin(), w.end(), [](auto& a, auto& b) {
    return a.yMin + 2 < b.yMin || (std::abs(a.yMin - b.yMin) <= 2 && a.xMin < b.xMin);
  });
  std::vector<std::string> out;
  for (auto& x : w) out.push_back(x.text);
  return out;
}

}  // namespace fake
