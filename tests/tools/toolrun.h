// Helpers of the ledgerly tool tests: run the built tool as a process and
// build small tables of both drivers.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "data/dbfmaker.h"
#include "data/stdfile.h"
#include "platform/fileio.h"
#include "storage/lyc3.h"
#include "testutil.h"

namespace tooltest {

struct Result {
  int status = -1;
  std::string out, err;
};

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs ledgerly in dir with the given arguments, never on a terminal: an empty
// script answers nothing, standard input is empty.
inline Result RunTool(const testutil::TempDir& dir, const std::vector<std::string>& args) {
  testutil::WriteFile(dir / ".script", "");
  std::string cmd = "cd " + Quote(dir.path()) + " && LEDGERLY_UI=terminal LEDGERLY_SCRIPT=" + Quote(dir / ".script") +
                    " " + Quote(std::string(LEDGERLY_BINARY_DIR) + "/tools/ledgerly");
  for (const std::string& a : args) cmd += " " + Quote(a);
  cmd += " >" + Quote(dir / ".out") + " 2>" + Quote(dir / ".err") + " </dev/null";
  Result r;
  int rc = std::system(cmd.c_str());
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = testutil::ReadFile(dir / ".out");
  r.err = testutil::ReadFile(dir / ".err");
  return r;
}

struct NativeField {
  const char* name;
  std::uint32_t type;
  std::uint16_t width;
  const char* picture;
  bool indexed;
};

// An empty native table: data file and header file.
inline bool CreateNative(const std::string& path, const std::vector<NativeField>& fields) {
  TFLE* list = nullptr;
  for (const NativeField& f : fields) {
    auto* e = new TFLE;
    e->FieldDef = new TFIELDDEF;
    e->FieldDef->SetName(f.name);
    e->FieldDef->SetPicture(f.picture);
    e->FieldDef->dwType = f.type;
    e->FieldDef->wLength = f.width;
    e->FieldDef->bIndexed = f.indexed ? 1 : 0;
    AppendFieldEntry(&list, e);
  }
  OFSTRUCT ofs;
  HFILE h = OpenFile(path.c_str(), &ofs, OF_CREATE | OF_READWRITE);
  bool ok = h != HFILE_ERROR;
  if (ok) {
    std::vector<char> name(path.begin(), path.end());
    name.push_back(0);
    unsigned long size = 0, records = 0;
    LYC3 driver;
    ok = driver.WriteHeader(h, name.data(), &list, &size, &records) == 1;
    _lclose(h);
  }
  DestroyFieldList(&list);
  return ok;
}

// Adds records (field name to value) through the data engine.
inline bool AddRecords(const char* dll, const std::string& path,
                       const std::vector<std::vector<std::pair<std::string, std::string>>>& records) {
  testutil::ScriptedSession s({});
  TSTDFILE t(dll, path.c_str(), 1, -1);
  for (const auto& r : records) {
    t.ClearRecord();
    for (const auto& [field, value] : r)
      if (!t.SetFieldData(field.c_str(), value.c_str())) return false;
    if (!t.AddRecord()) return false;
  }
  return true;
}

inline std::string Slurp(const std::string& p) { return testutil::ReadFile(p); }

}  // namespace tooltest
