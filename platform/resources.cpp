// Module instances and their string tables.
#include "resources.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// Keeps named modules in one registry and looks up their numbered strings. The registry owns the
// modules and never drops one, so the handles given out stay valid; one mutex guards the module
// list, the program's handle and the string tables. A null handle stands for the program's module
// when strings are added or found.
struct HINSTANCE__ {
  std::string name;
  std::map<UINT, std::string> strings;
};

namespace {

struct Registry {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<HINSTANCE__>> modules;
  HINSTANCE program = nullptr;
};

Registry& R() {
  static Registry* r = new Registry;  // lives until exit: modules may be used by static destructors
  return *r;
}

}  // namespace

namespace platform {

HINSTANCE CreateModuleInstance(LPCSTR lpszName, bool bProgram) {
  Registry& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  std::string name = lpszName ? lpszName : "";
  auto& slot = r.modules[name];
  if (!slot) {
    slot = std::make_unique<HINSTANCE__>();
    slot->name = name;
  }
  if (bProgram && r.program == nullptr) r.program = slot.get();
  return slot.get();
}

HINSTANCE GetProgramInstance() {
  {
    // The inner block releases the lock before CreateModuleInstance takes it again; the mutex is
    // not recursive, so that call must not be made with it held.
    Registry& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    if (r.program != nullptr) return r.program;
  }
  return CreateModuleInstance("program", true);
}

LPCSTR GetModuleName(HINSTANCE hInst) { return hInst ? hInst->name.c_str() : ""; }

void AddStringTable(HINSTANCE hInst, const StringResource* pTable, std::size_t nEntries) {
  if (hInst == nullptr) hInst = GetProgramInstance();
  std::lock_guard<std::mutex> g(R().lock);
  for (std::size_t i = 0; i < nEntries; ++i) hInst->strings[pTable[i].uId] = pTable[i].lpszText;
}

// The pointer leads into the stored string, so it holds only until an AddStringTable call replaces
// that id.
LPCSTR FindString(HINSTANCE hInst, UINT uId) {
  if (hInst == nullptr) hInst = GetProgramInstance();
  std::lock_guard<std::mutex> g(R().lock);
  auto it = hInst->strings.find(uId);
  return it == hInst->strings.end() ? nullptr : it->second.c_str();
}

}  // namespace platform

int LoadString(HINSTANCE hInstance, UINT uId, LPSTR lpBuffer, int nBufferMax) {
  if (lpBuffer == nullptr || nBufferMax <= 0) return 0;
  LPCSTR text = platform::FindString(hInstance, uId);
  if (text == nullptr) {
    lpBuffer[0] = 0;
    return 0;
  }
  std::size_t n = std::strlen(text);
  // One place is kept for the zero: Ledger with nBufferMax 5 becomes Ledg, and 4 is returned.
  if (n > static_cast<std::size_t>(nBufferMax - 1)) n = static_cast<std::size_t>(nBufferMax - 1);
  std::memcpy(lpBuffer, text, n);
  lpBuffer[n] = 0;
  return static_cast<int>(n);
}
