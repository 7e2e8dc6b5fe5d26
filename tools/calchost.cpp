// calchost: a host for the calculator libraries. Loads a library with
// dlopen, calls its export with pointers to its own variables (set from the
// command line, unset ones 0 or empty) and prints every variable afterwards,
// one "name=value" a line, then "result=N" (the export's return value).
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Printed by --help on standard output. The term names are repeated here by hand from kLoanParams,
// which is what the command line is matched against, so a change to that table needs the same
// change here.
const char kUsage[] =
    "usage: calchost [options] LIBRARY [name=value ...]\n"
    "\n"
    "LIBRARY is amortize, lumpsum, oncost or onprice (or a path to a library).\n"
    "The loan libraries take their terms by name; every term not given is 0\n"
    "or empty:\n"
    "  amt apr numpay sch_pmt insrate1 insfrq1 insyears1 insrate2 insfrq2\n"
    "  insyears2 yrlytax freq initialins1 initialins2 insterm1 insterm2\n"
    "  yrlyhoins yrlyotrins years            (reals)\n"
    "  skpmonth int_flg orig_mth orig_day orig_yr mat_mth mat_day mat_yr\n"
    "                                        (16-bit integers)\n"
    "  fduedt                                (text MMDDYYYY, at most 10 characters)\n"
    "  blpay                                 (real, lumpsum only)\n"
    "The markup libraries take no terms.\n"
    "\n"
    "options:\n"
    "  --script FILE       answer dialogs and message boxes from FILE (LEDGERLY_SCRIPT)\n"
    "  --transcript FILE   record every interaction in FILE (LEDGERLY_TRANSCRIPT)\n"
    "  --ui terminal|desktop   the user-interface backend (LEDGERLY_UI)\n"
    "  --lib-dir DIR       look for the libraries in DIR first\n"
    "  --quiet             no progress meters in the terminal (LEDGERLY_QUIET=1)\n"
    "  --help              this text; --version the program's version\n"
    "\n"
    "Dialogs in the terminal print their caption and fields (fields you can type\n"
    "into are marked '>') and read one action a line:\n"
    "  text ID VALUE  (or ID VALUE)   type VALUE into field ID\n"
    "  click ID       (or ID)         press button ID\n"
    "  close                          close the dialog\n"
    "  key K                          press key K (Return, Escape, Tab, F1, ...)\n"
    "  ?                              list the actions\n"
    "A script uses the same actions as lines \"dialog NAME <action>\", and\n"
    "\"msgbox ok\" for message boxes. The end of input stops the program.\n"
    "Dialogs, message boxes and help topics appear on standard error; the\n"
    "variables handed back go to standard output.\n"
    "\n"
    "Example: calchost amortize amt=100000 apr=12 numpay=360 freq=12\n";

// Decides three things for a term: which member of Variables holds it, how SetValue parses it, and
// how main prints it.
enum class Kind { Real, Int16, Text };
struct Param {
  const char* name;
  Kind kind;
};

// The order is the argument order of the loan exports: entry i is argument i. Entry 11 (skpmonth)
// is a 16-bit integer, entry 12 (fduedt) the text and entry 14 (freq) a real again, which the
// casts in main's two calls must follow.
const Param kLoanParams[] = {
    {"amt", Kind::Real},         {"apr", Kind::Real},         {"numpay", Kind::Real},     {"sch_pmt", Kind::Real},
    {"insrate1", Kind::Real},    {"insfrq1", Kind::Real},     {"insyears1", Kind::Real},  {"insrate2", Kind::Real},
    {"insfrq2", Kind::Real},     {"insyears2", Kind::Real},   {"yrlytax", Kind::Real},    {"skpmonth", Kind::Int16},
    {"fduedt", Kind::Text},      {"int_flg", Kind::Int16},    {"freq", Kind::Real},       {"orig_mth", Kind::Int16},
    {"orig_day", Kind::Int16},   {"orig_yr", Kind::Int16},    {"mat_mth", Kind::Int16},   {"mat_day", Kind::Int16},
    {"mat_yr", Kind::Int16},     {"initialins1", Kind::Real}, {"initialins2", Kind::Real}, {"insterm1", Kind::Real},
    {"insterm2", Kind::Real},    {"yrlyhoins", Kind::Real},   {"yrlyotrins", Kind::Real}, {"years", Kind::Real},
    {"blpay", Kind::Real},
};
// Both loan libraries share one table: amortize takes entries 0 to 27, and lumpsum takes the same
// ones plus blpay at 28. That works only while blpay stays last.
constexpr int kLoanCount = 28;
constexpr int kBalloonCount = 29;

using D = double*;
using I = std::int16_t*;
using T = char*;
using PayoutFn = std::int16_t (*)(D, D, D, D, D, D, D, D, D, D, D, I, T, I, D, I, I, I, I, I, I, D, D, D, D, D, D,
                                  D);
using BalloonFn = std::int16_t (*)(D, D, D, D, D, D, D, D, D, D, D, I, T, I, D, I, I, I, I, I, I, D, D, D, D, D,
                                   D, D, D);
using MarkupFn = std::int16_t (*)();
using WepFn = int (*)(int);

// name is both the word given on the command line and the middle of the file name lib<name>.so.
// entry is the symbol looked up with dlsym, and nParams selects the function type that symbol is
// called through.
struct Library {
  const char* name;
  const char* entry;
  int nParams;  // 0 for the markup libraries
};
const Library kLibraries[] = {
    {"amortize", "PAYOUTBL", kLoanCount},
    {"lumpsum", "BALLOUT", kBalloonCount},
    {"oncost", "MKUPCO", 0},
    {"onprice", "MKUPPR", 0},
};

// Both arrays are indexed by position in kLoanParams, so a term uses one slot and the same slot of
// the other array stays unused. The library receives pointers into this object and writes its
// answers here, so it must outlive the call and is what main prints afterwards.
struct Variables {
  double real[kBalloonCount] = {};
  std::int16_t int16[kBalloonCount] = {};
  char text[16] = {};  // the libraries copy the first 10 bytes
  void* Ptr(int i) {
    switch (kLoanParams[i].kind) {
      case Kind::Real: return &real[i];
      case Kind::Int16: return &int16[i];
      case Kind::Text: return text;
    }
    return nullptr;
  }
};

// Ends the program with status 2, so callers carry on without a return of their own. A library
// that cannot be loaded or lacks its export ends with status 3 instead.
[[noreturn]] void Usage(const std::string& why) {
  std::fprintf(stderr, "calchost: %s\n(calchost --help lists the terms and options)\n", why.c_str());
  std::exit(2);
}

std::string ExeDir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  // readlink does not terminate the text it writes; the size passed above leaves one byte free for
  // this.
  buf[n] = 0;
  std::string s(buf);
  std::size_t slash = s.rfind('/');
  return slash == std::string::npos ? "." : s.substr(0, slash);
}

// Tests for read permission, so a file that is present but unreadable is passed over and the
// search goes on.
bool Exists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// Returns the first readable match, in this order: --lib-dir, LEDGERLY_CALC_DIR, the places
// relative to the program itself, then the build directory if one was compiled in. A library named
// by path in main does not come through here.
std::string FindLibrary(const std::string& name, const std::string& libDir) {
  std::string file = "lib" + name + ".so";
  std::vector<std::string> dirs;
  if (!libDir.empty()) dirs.push_back(libDir);
  if (const char* env = std::getenv("LEDGERLY_CALC_DIR")) dirs.emplace_back(env);
  std::string exe = ExeDir();
  dirs.push_back(exe + "/../calc");
  dirs.push_back(exe);
  dirs.push_back(exe + "/../lib/ledgerly");  // as installed
#ifdef LEDGERLY_CALC_BUILD_DIR
  dirs.emplace_back(LEDGERLY_CALC_BUILD_DIR);
#endif
  for (const std::string& d : dirs)
    if (Exists(d + "/" + file)) return d + "/" + file;
  return file;  // let the dynamic loader search its path
}

void SetValue(Variables& v, int i, const std::string& value) {
  const Param& p = kLoanParams[i];
  const char* b = value.c_str();
  char* end = nullptr;
  // strtol reports overflow through errno but never clears it, so a value left by an earlier call
  // would make a good integer look bad.
  errno = 0;
  switch (p.kind) {
    case Kind::Real: {
      double d = std::strtod(b, &end);
      // The empty test is needed because strtod on "" stops at the terminating null and looks
      // finished. *end refuses trailing text such as 12x, and isfinite refuses overflow as well as
      // a typed inf or nan.
      if (value.empty() || *end || !std::isfinite(d))  // an underflow reads as the tiny value it is
        Usage(std::string(p.name) + "=" + value + " is not a real number");
      v.real[i] = d;
      break;
    }
    case Kind::Int16: {
      long l = std::strtol(b, &end, 10);
      // errno catches numbers too large for a long; the range test catches those that fit a long
      // but not 16 bits, such as 40000.
      if (value.empty() || *end || errno || l < INT16_MIN || l > INT16_MAX)
        Usage(std::string(p.name) + "=" + value + " is not a 16-bit integer");
      v.int16[i] = static_cast<std::int16_t>(l);
      break;
    }
    case Kind::Text:
      if (value.size() > 10) Usage(std::string(p.name) + "=" + value + " is longer than 10 characters");
      // Clears what an earlier fduedt on the same command line left behind, so a shorter second
      // value does not keep the tail of the first. With at most 10 of 16 bytes filled, the text
      // stays terminated.
      std::memset(v.text, 0, sizeof v.text);
      std::memcpy(v.text, value.data(), value.size());
      break;
  }
}

// The shortest text that reads back as the same double: plain decimals for
// ordinary magnitudes, an exponent for very small and very large ones.
std::string Real(double d) {
  char buf[400];  // room for the longest plain form of any double below 1e15
  const double a = std::fabs(d);
  // 0.5 and 250000 print in plain form, 1e20 with an exponent. A nan fails both comparisons and
  // takes the general form.
  const bool bPlain = a == 0 || (a >= 1e-5 && a < 1e15);
  auto r = bPlain ? std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed)
                  : std::to_chars(buf, buf + sizeof buf, d);
  if (r.ec != std::errc()) {
    int n = std::snprintf(buf, sizeof buf, "%.17g", d);
    return std::string(buf, static_cast<std::size_t>(n > 0 ? n : 0));
  }
  // to_chars writes no terminating null, so the length has to come from r.ptr.
  return std::string(buf, r.ptr);
}

}  // namespace

int main(int argc, char** argv) {
  std::string libDir;
  int a = 1;
  // Options must come before the library name: the loop stops at the first argument that does not
  // begin with "--", and everything after the library is read as name=value.
  for (; a < argc && argv[a][0] == '-' && argv[a][1] == '-'; ++a) {
    std::string opt = argv[a];
    if (opt == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (opt == "--quiet") {
      // Settings are passed on through the environment, so they are made here, before dlopen runs
      // any code of the library.
      setenv("LEDGERLY_QUIET", "1", 1);
      continue;
    }
    if (opt == "--version") {
      std::printf("calchost %s\n", LEDGERLY_VERSION);
      return 0;
    }
    if (a + 1 >= argc) Usage(opt + " needs a value");
    // Steps onto the value; the loop's own ++a then moves past it to the next option.
    std::string val = argv[++a];
    if (opt == "--script") setenv("LEDGERLY_SCRIPT", val.c_str(), 1);
    else if (opt == "--transcript") setenv("LEDGERLY_TRANSCRIPT", val.c_str(), 1);
    else if (opt == "--ui") setenv("LEDGERLY_UI", val.c_str(), 1);
    else if (opt == "--lib-dir") libDir = val;
    else Usage("unknown option " + opt);
  }
  if (a >= argc) Usage("no library named");
  std::string libArg = argv[a++];

  const Library* lib = nullptr;
  std::string path;
  // A slash marks a path, which is used as given. lib stays null then and is worked out from the
  // exports once the library is loaded.
  if (libArg.find('/') != std::string::npos) {
    path = libArg;
  } else {
    std::string base = libArg;
    // Accepts the file name as well as the short name: libamortize.so becomes amortize.so and then
    // amortize.
    if (base.rfind("lib", 0) == 0) base = base.substr(3);
    if (base.size() > 3 && base.compare(base.size() - 3, 3, ".so") == 0) base.resize(base.size() - 3);
    for (const Library& l : kLibraries)
      if (base == l.name) lib = &l;
    if (!lib) Usage("unknown library " + libArg + " (amortize, lumpsum, oncost or onprice)");
    path = FindLibrary(lib->name, libDir);
  }

  // RTLD_NOW resolves the library's functions at once, so an unresolved one is reported here
  // instead of stopping the program in the middle of the calculation.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    std::fprintf(stderr, "calchost: cannot load %s: %s\n", path.c_str(), dlerror());
    return 3;
  }
  // For a library given by path, the export it offers tells which signature to use. If it has
  // several of them, the last match in kLibraries wins.
  if (!lib)
    for (const Library& l : kLibraries)
      if (dlsym(h, l.entry)) lib = &l;
  void* entry = lib ? dlsym(h, lib->entry) : nullptr;
  if (!entry) {
    std::fprintf(stderr, "calchost: %s exports none of PAYOUTBL, BALLOUT, MKUPCO, MKUPPR\n", path.c_str());
    return 3;
  }

  Variables v;
  // Terms are read only now because the accepted names depend on the library: blpay is refused for
  // amortize, and a markup library with nParams 0 refuses every term. A term given twice keeps its
  // last value.
  for (; a < argc; ++a) {
    std::string arg = argv[a];
    // Splits at the first '=', so any further one belongs to the value.
    std::size_t eq = arg.find('=');
    if (eq == std::string::npos) Usage("expected name=value, not " + arg);
    std::string name = arg.substr(0, eq);
    int found = -1;
    for (int i = 0; i < lib->nParams; ++i)
      if (name == kLoanParams[i].name) found = i;
    if (found < 0) Usage(std::string(lib->name) + " has no term " + name);
    SetValue(v, found, arg.substr(eq + 1));
  }

  std::fflush(stdout);
  std::int16_t result;
  if (lib->nParams == 0) {
    result = reinterpret_cast<MarkupFn>(entry)();
  } else {
    void* p[kBalloonCount];
    for (int i = 0; i < kBalloonCount; ++i) p[i] = v.Ptr(i);
// The pointers have lost their type in p, so the compiler cannot check these casts: A at the
// position of a 16-bit term would let the library read and write eight bytes there.
#define A(n) static_cast<D>(p[n])
#define B(n) static_cast<I>(p[n])
    if (lib->nParams == kLoanCount)
      result = reinterpret_cast<PayoutFn>(entry)(A(0), A(1), A(2), A(3), A(4), A(5), A(6), A(7), A(8), A(9), A(10),
                                                 B(11), v.text, B(13), A(14), B(15), B(16), B(17), B(18), B(19),
                                                 B(20), A(21), A(22), A(23), A(24), A(25), A(26), A(27));
    else
      result = reinterpret_cast<BalloonFn>(entry)(A(0), A(1), A(2), A(3), A(4), A(5), A(6), A(7), A(8), A(9),
                                                  A(10), B(11), v.text, B(13), A(14), B(15), B(16), B(17), B(18),
                                                  B(19), B(20), A(21), A(22), A(23), A(24), A(25), A(26), A(27),
                                                  A(28));
#undef A
#undef B
  }
  std::fflush(stdout);

  // Prints every term the library takes, given or not, because the call may have changed any of
  // them.
  for (int i = 0; i < lib->nParams; ++i) {
    const Param& prm = kLoanParams[i];
    switch (prm.kind) {
      case Kind::Real: std::printf("%s=%s\n", prm.name, Real(v.real[i]).c_str()); break;
      case Kind::Int16: std::printf("%s=%d\n", prm.name, v.int16[i]); break;
      case Kind::Text: std::printf("%s=%s\n", prm.name, v.text); break;
    }
  }
  std::printf("result=%d\n", result);
  // WEP is optional and is skipped if the library has no such export. It runs after the printing,
  // so it cannot alter the values shown.
  if (auto wep = reinterpret_cast<WepFn>(dlsym(h, "WEP"))) wep(0);
  std::fflush(stdout);
  // The library stays loaded until the program ends: its module-wide objects
  // live as long as the library, and unloading it first would only leave
  // them behind unreachable.
  return 0;
}
