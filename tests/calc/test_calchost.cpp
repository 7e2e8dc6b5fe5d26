// The libraries as a host loads them: calchost runs each library with a
// script and a transcript, and each library exports exactly its names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "calc/session.h"

using calctest::Record;

namespace {

// Runs the calchost tool as a child process and checks its exit status, its name=value lines on
// standard output, its transcript records and its standard error text. Host gives each run a fresh
// temporary directory, passes the command to Capture and gathers the results in an Outcome, which
// the tests compare with known figures. The runs share only the build directory named here, so the
// tests can go in any order. The last test starts no host: it reads the libraries' symbol tables
// with nm, and their version scripts.
const std::string kBin = LEDGERLY_BINARY_DIR;

// What one run left behind. A status of -1 means that no exit code was obtained.
struct Outcome {
  int status = -1;
  std::map<std::string, std::string> values;
  std::vector<Record> records;
  std::string err;
};

// Returns the command's standard output. If popen fails, *pStatus is not touched, so the caller
// must set it to a failing value beforehand, as the -1 in Outcome does.
std::string Capture(const std::string& cmd, int* pStatus) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  // pclose returns a wait status, not an exit code. A shell ended by a signal has no exit code and
  // is reported as -1.
  if (pStatus) *pStatus = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

// Pastes args into the shell command unquoted, so its spaces separate the host's arguments; it
// must not contain characters that are special to the shell.
Outcome Host(const std::string& args, const std::string& script) {
  char tmpl[] = "/tmp/calchost-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  // The temporary stream is closed at the end of this statement, so the script is on disk before
  // the host starts.
  std::ofstream(dir + "/script") << script;
  // popen delivers standard output only, so standard error goes to a file. Input from /dev/null
  // keeps the host from waiting at a terminal.
  std::string cmd = "LEDGERLY_UI=terminal " + kBin + "/tools/calchost --script " + dir + "/script --transcript " +
                    dir + "/t.jsonl " + args + " </dev/null 2>" + dir + "/err";
  Outcome o;
  std::istringstream out(Capture(cmd, &o.status));
  std::string line;
  while (std::getline(out, line)) {
    // Splits at the first '=', so a value may itself contain one. Lines without '=' are dropped.
    auto eq = line.find('=');
    if (eq != std::string::npos) o.values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  // If the host wrote no transcript, the stream fails to open and records stays empty.
  std::ifstream t(dir + "/t.jsonl");
  while (std::getline(t, line)) o.records.push_back(calctest::ParseRecord(line));
  std::ifstream e(dir + "/err");
  o.err.assign(std::istreambuf_iterator<char>(e), {});
  std::system(("rm -rf " + dir).c_str());
  return o;
}

// Returns a copy of the first dialog record, or an empty one. The tests read it with [], which
// yields "" for an absent field, so a missing dialog fails the comparison instead of crashing.
Record DialogOf(const Outcome& o) {
  for (const Record& r : o.records)
    if (r.at("kind") == "dialog") return r;
  return {};
}

}  // namespace

TEST(CalcHost, AmortizeSolvesThePayment) {
  Outcome o = Host("amortize amt=100000 apr=12 numpay=360 freq=12", "dialog STLOANBL close\n");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NEAR(std::stod(o.values["sch_pmt"]), 1028.6126, 1e-4);
  EXPECT_EQ(o.values["years"], "30");
  EXPECT_EQ(o.values["numpay"], "360");
  EXPECT_EQ(o.values["amt"], "100000");
  EXPECT_EQ(o.values["result"], "0");
  // The lookups above insert an empty entry for an absent name, so this count cannot vouch for
  // those names; their own comparisons do.
  EXPECT_EQ(o.values.size(), 29u);  // 28 variables and the result
  Record d = DialogOf(o);
  // 360 payments of 1028.6126 come to 370300.53. The 270300.53 above the loan is 270.30 % of
  // 100000, the next field.
  EXPECT_EQ(d["controls.113"], "370300.53");
  EXPECT_EQ(d["controls.114"], " 270.30");
  // The terminal shows the dialog's fields too.
  EXPECT_NE(o.err.find("Total Payout"), std::string::npos);
  EXPECT_NE(o.err.find("370300.53"), std::string::npos);
}

TEST(CalcHost, LumpsumHandsBackTheBalloonTerm) {
  Outcome o = Host("lumpsum amt=100000 apr=12 numpay=360 freq=12 blpay=60 fduedt=01152000",
                   "dialog STBALLOUT close\n");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.values["blpay"], "60");
  // The term follows the balloon, not the 360 payments: 60 / 12 = 5 years, from January 2000 to
  // 2005.
  EXPECT_EQ(o.values["years"], "5");
  EXPECT_EQ(o.values["mat_yr"], "2005");
  EXPECT_EQ(o.values.size(), 30u);
  EXPECT_EQ(DialogOf(o)["controls.136"], "  60.00");
}

// Sends each number in as yrlytax and expects the shortest text that reads back as the same
// double. 4.9e-324 and 5e-324 both name the smallest subnormal; doubles near 123456789012345678
// lie 16 apart, so it prints as 123456789012345680.
TEST(CalcHost, PrintsEveryRealSoThatItReadsBack) {
  struct Case {
    const char* given;
    const char* printed;
  } cases[] = {
      {"1e-300", "1e-300"},   {"4.9e-324", "5e-324"}, {"2.2250738585072014e-308", "2.2250738585072014e-308"},
      {"0.0197", "0.0197"},   {"0.00001", "0.00001"}, {"123456789012345678", "123456789012345680"},
      {"-0", "-0"},           {"1e308", "1e+308"},    {"999999999999999.9", "999999999999999.9"},
      {"1876560.1", "1876560.1"},
  };
  for (const Case& c : cases) {
    // No rate or payment count is given, so a message box comes up before the dialog and the
    // script must answer it first.
    Outcome o = Host(std::string("amortize amt=") + c.given + " yrlytax=" + c.given, "msgbox ok\ndialog STLOANBL close\n");
    ASSERT_EQ(o.status, 0) << c.given << o.err;
    EXPECT_EQ(o.values["yrlytax"], c.printed) << c.given;
    // -0 and 0 compare equal here, so only the text comparison above checks the sign.
    EXPECT_EQ(std::strtod(o.values["yrlytax"].c_str(), nullptr), std::strtod(c.given, nullptr)) << c.given;
  }
}

TEST(CalcHost, SolvesWhatUsedToRunAway) {
  // 198 payments with life insurance at 27 % on the 365-day basis: the last
  // payment now matches the scheduled one.
  Outcome o = Host("amortize amt=1876560.1 apr=27.019 freq=12 int_flg=1 yrlyotrins=286.62 initialins2=759.56 "
                   "insrate2=0.0197 insfrq2=1 insterm2=82 fduedt=10312010 numpay=198",
                   "dialog STLOANBL close\n");
  ASSERT_EQ(o.status, 0) << o.err;
  Record d = DialogOf(o);
  EXPECT_EQ(d["controls.127"], d["controls.123"]);
  // The field is rounded to cents, so it may differ from the full value by half a cent.
  EXPECT_NEAR(std::stod(o.values["sch_pmt"]), std::stod(d["controls.123"]), 0.005);
  EXPECT_EQ(o.values["numpay"], "198");
  // 198 months are 16.5 years, from October 2010 to April 2027.
  EXPECT_EQ(o.values["mat_yr"], "2027");
  EXPECT_EQ(o.err.find("Loan Input Error"), std::string::npos);
}

TEST(CalcHost, MarkupLibraries) {
  Outcome c = Host("oncost",
                   "dialog STMKUPCO text 101 150\ndialog STMKUPCO text 102 100\ndialog STMKUPCO click 105\n"
                   "dialog STMKUPCO click 135\ndialog STMKUPCO click 104\n");
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.values["result"], "0");
  // The difference of 50 is 50 % of 100 here, and 33.33 % of 150 in the second library.
  EXPECT_EQ(DialogOf(c)["controls.103"], "  50.00");
  EXPECT_NE(c.err.find("Markup Over Cost (sumtool.hlp, topic 205)"), std::string::npos) << c.err;
  Outcome p = Host("onprice",
                   "dialog STMKUPPR text 101 150\ndialog STMKUPPR text 102 100\ndialog STMKUPPR click 105\n"
                   "dialog STMKUPPR close\n");
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(DialogOf(p)["controls.103"], "  33.33");
}

// The script runs out while the dialog is still open. The host must exit with 4 and name the
// dialog that was waiting.
TEST(CalcHost, ScriptThatEndsEarlyNamesTheDialog) {
  Outcome o = Host("oncost", "dialog STMKUPCO text 101 150\n");
  EXPECT_EQ(o.status, 4);
  EXPECT_NE(o.err.find("dialog STMKUPCO (\"Markup Over Cost\")"), std::string::npos) << o.err;
}

// Status 2 is for arguments the host rejects, 3 for a library it cannot load. 40000 is above the
// 16-bit limit of 32767, and 01152000XYZ has 11 characters.
TEST(CalcHost, BadCommandLinesAreRefused) {
  struct Case {
    const char* args;
    int status;
    const char* says;
  } cases[] = {
      {"amortize amt=abc", 2, "not a real number"},
      {"amortize skpmonth=40000", 2, "16-bit integer"},
      {"amortize fduedt=01152000XYZ", 2, "longer than 10"},
      {"amortize blpay=60", 2, "no term blpay"},
      {"oncost amt=5", 2, "no term amt"},
      {"calculator", 2, "unknown library"},
      {"/nonexistent/libx.so", 3, "cannot load"},
      {"", 2, "no library"},
  };
  for (const Case& c : cases) {
    Outcome o = Host(c.args, "");
    EXPECT_EQ(o.status, c.status) << c.args;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << c.args << ": " << o.err;
  }
}

TEST(CalcLibraries, ExportExactlyTheirNames) {
  struct Case {
    const char* lib;
    std::set<std::string> names;
  } cases[] = {
      {"amortize", {"DOPAYOUTBL", "PAYOUTBL", "WEP"}},
      {"lumpsum", {"DOBALLOUT", "BALLOUT", "WEP"}},
      {"oncost", {"DOMKUPCO", "MKUPCO", "WEP"}},
      {"onprice", {"DOMKUPPR", "MKUPPR", "WEP"}},
  };
  for (const Case& c : cases) {
    int st = -1;
    std::string out = Capture("nm -D --defined-only " + kBin + "/calc/lib" + c.lib + ".so", &st);
    // With --defined-only each line has an address, a type and a name. Undefined symbols have no
    // address and would shift the three-word reads below.
    ASSERT_EQ(st, 0) << c.lib;
    std::set<std::string> exported;
    std::istringstream in(out);
    std::string addr, type, name;
    while (in >> addr >> type >> name) {
      if (type == "A") continue;  // the version node
      // Cuts off a version suffix; without an '@', find returns npos and the whole name is kept.
      exported.insert(name.substr(0, name.find('@')));
    }
    EXPECT_EQ(exported, c.names) << c.lib;
    // The ordinals are recorded in the version script in export order.
    std::ifstream map(std::string(LEDGERLY_TEST_DIR) + "/../../calc/" + c.lib + ".map");
    std::string text((std::istreambuf_iterator<char>(map)), {});
    std::size_t p1 = text.find("/* @1 */"), p2 = text.find("/* @2 */"), p3 = text.find("/* @3 */");
    // Checking p3 is enough: npos is the largest size_t, so a missing first or second marker fails
    // one of the comparisons below.
    ASSERT_NE(p3, std::string::npos) << c.lib;
    EXPECT_LT(p1, p2);
    EXPECT_LT(p2, p3);
    // rfind searches backwards from the third marker, so a WEP entry that only comes after it does
    // not count.
    EXPECT_NE(text.rfind("WEP;", p3), std::string::npos);
  }
}
