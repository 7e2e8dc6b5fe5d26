// Fuzz target: the auxiliary key-filter file. The input is the whole
// CLIENT.AUX beside a small table with four indexed fields; the table is
// opened (its indexes built afresh through the filters and segmented keys the
// file names), each index walked and searched, and a record added.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "data/dbfmaker.h"
#include "data/stdfile.h"
#include "fuzzutil.h"

namespace {

const std::vector<dbf::Field> kFields = {{"LAST", 'C', 10, 0, true},
                                         {"FIRST", 'C', 8, 0, false},
                                         {"NAMEKEY", 'C', 6, 0, true},
                                         {"AGE", 'N', 3, 0, true},
                                         {"BORN", 'D', 8, 0, true}};
const std::vector<dbf::Record> kRows = {{{"smith", "John", "", "30", "19800102"}},
                                        {{"SMITH", "Al", "", "20", "19991231"}},
                                        {{"Li", "Ann", "", "40", "20240229"}},
                                        {{"Baker", "Bo", "", "10", ""}}};

// Leaves the table as first written and no index file, so that every run builds its indexes.
void FreshTable() {
  const std::string& dir = fuzz::ScratchDir();
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") unlink((dir + "/" + n).c_str());
    }
    closedir(d);
  }
  std::string t = dbf::Table(kFields, kRows);
  fuzz::WriteWhole(fuzz::ScratchPath("CLIENT.DBF"), reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietSession();
  static bool bInDir = chdir(fuzz::ScratchDir().c_str()) == 0;
  if (!bInDir) return 0;
  FreshTable();
  if (!fuzz::WriteWhole(fuzz::ScratchPath("CLIENT.AUX"), data, size)) return 0;

  TSTDFILE t("MXB.DLL", fuzz::ScratchPath("CLIENT.DBF").c_str(), 1, -1);
  static const char* kIndexed[] = {"LAST", "NAMEKEY", "AGE", "BORN"};
  unsigned long recno = 0;
  for (const char* field : kIndexed) {
    if (!t.AssignCurrentIndex(field)) continue;
    t.Search("Smith", &recno);
    if (t.FirstRecord())
      for (int i = 0; i < 8 && t.NextRecord(); ++i) {
      }
  }
  t.ClearRecord();
  t.SetFieldData("LAST", "Smith");
  t.SetFieldData("FIRST", "John");
  t.SetFieldData("AGE", "50");
  t.SetFieldData("BORN", "20010203");
  t.AddRecord();
  return 0;
}
