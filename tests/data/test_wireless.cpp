// Change tracking: the log's header and first record, the records of each
// kind of change to the byte, own-station changes, a deleted log, the
// station number setting and its dialog.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "data/stdfile.h"
#include "data/wireless.h"
#include "dbfmaker.h"
#include "platform/profile.h"
#include "testutil.h"

using testutil::ScriptedSession;
using testutil::TempDir;

namespace {

// FUND.DBF: six fields, NUMBER with a unique index (the primary key).
const std::vector<dbf::Field> kFund = {
    {"NAME", 'C', 12}, {"NUMBER", 'N', 4, 0, true}, {"SHARES", 'N', 8, 2},
    {"COST", 'N', 8, 2}, {"PRICE", 'N', 6, 2},      {"TYPE", 'C', 1},
};
// The leading 1 is the byte before the first field, so NAME starts at offset 1, NUMBER at 13,
// SHARES at 17, COST at 25, PRICE at 33 and TYPE at 39. Offset 40 is then the first byte a log
// record adds; the literal offsets in the tests follow from these widths.
constexpr unsigned kRecordSize = 1 + 12 + 4 + 8 + 8 + 6 + 1;  // 40

// Each test gets its own directory for the table and another for the settings, so the station
// number starts out unset and a test that needs one must call SetStation before it makes changes.
class Wireless : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LEDGERLY_WINDIR", settings_.path().c_str(), 1);
    dbf::Write(dir_ / "FUND.DBF", kFund,
               {{{"Growth", "10", "100.00", "5.00", "7.50", "G"}}, {{"Income", "20", "50.00", "9.00", "9.25", "I"}}});
  }
  void TearDown() override { unsetenv("LEDGERLY_WINDIR"); }
  // The assertion returns from this helper alone; the calling test is marked failed but still runs
  // on.
  void SetStation(unsigned id) { ASSERT_TRUE(WriteIDCode(id)); }
  std::unique_ptr<TSTDFILE> Open() {
    auto t = std::make_unique<TSTDFILE>("MXB.DLL", (dir_ / "FUND.DBF").c_str(), 1, -1);
    t->AssignUnique("NUMBER", 1);
    return t;
  }
  // The log's records, as bytes.
  std::vector<std::string> LogRecords() {
    // Decodes the log by hand instead of through TSTDFILE, so the layout is checked independently
    // of the class under test. Numbers are low byte first, and the casts keep bytes above 127 from
    // turning negative.
    std::string f = testutil::ReadFile(dir_ / "FUND.WLS");
    std::vector<std::string> out;
    // A log too short to hold the sizes read below gives an empty list, which the callers' size
    // assertions then catch.
    if (f.size() < 12) return out;
    unsigned count = static_cast<unsigned char>(f[4]) | (static_cast<unsigned char>(f[5]) << 8);
    unsigned header = static_cast<unsigned char>(f[8]) | (static_cast<unsigned char>(f[9]) << 8);
    unsigned size = static_cast<unsigned char>(f[10]) | (static_cast<unsigned char>(f[11]) << 8);
    // The three extra bytes are one for the kind of change and two for the station number.
    EXPECT_EQ(size, kRecordSize + 3);
    for (unsigned i = 0; i < count; ++i) out.push_back(f.substr(header + i * size, size));
    return out;
  }
  // The station follows the kind byte, low byte first: 300 is stored as 44 and 1, and 44 + 1 * 256
  // gives 300 back.
  static unsigned Station(const std::string& r) {
    return static_cast<unsigned char>(r[kRecordSize + 1]) | (static_cast<unsigned char>(r[kRecordSize + 2]) << 8);
  }
  TempDir dir_, settings_;
};

TEST_F(Wireless, EnablingCreatesTheLogWithEightFieldsAndTheKeyRecord) {
  ScriptedSession s({});
  SetStation(300);
  auto t = Open();
  ASSERT_TRUE(t->EnableWireless());
  EXPECT_TRUE(t->IsTracking());
  EXPECT_EQ(t->GetStationNumber(), 300u);
  EXPECT_EQ(std::string(t->GetChangesName()), dir_ / "FUND.WLS");
  TSTDFILE log("MXB.DLL", (dir_ / "FUND.WLS").c_str(), 0, -1);
  EXPECT_EQ(log.GetNumberofFields(), 8u);
  EXPECT_EQ(log.GetRecordSize(), kRecordSize + 3);
  EXPECT_EQ(log.GetWirelessFieldNumber(), 7u);
  EXPECT_EQ(log.GetWirelessIDFieldNumber(), 8u);
  // Zero means the field is absent, as in the table itself; the log reports 7 and 8 because its
  // two fields come after the table's six.
  EXPECT_EQ(t->GetWirelessFieldNumber(), 0u);
  ASSERT_TRUE(log.FindFieldName("WRLSSID"));
  EXPECT_EQ(log.GetFieldLength(), 2u);
  EXPECT_FALSE(log.FieldIndexed());
  auto recs = LogRecords();
  ASSERT_EQ(recs.size(), 1u);
  // In the first record the kind byte holds the number of the key field instead of a letter, and
  // the station stays zero although 300 is set.
  EXPECT_EQ(recs[0][kRecordSize], 2);  // NUMBER is field 2
  EXPECT_EQ(Station(recs[0]), 0u);
  EXPECT_TRUE(IsWirelessFile((dir_ / "fund.wls").c_str()));
  EXPECT_FALSE(IsWirelessFile((dir_ / "FUND.DBF").c_str()));

  // A log of the right shape is used as it is.
  std::string bytes = testutil::ReadFile(dir_ / "FUND.WLS");
  // Equal bytes before and after show that enabling a second time neither adds another key record
  // nor rewrites the header.
  auto again = Open();
  ASSERT_TRUE(again->EnableWireless());
  EXPECT_EQ(testutil::ReadFile(dir_ / "FUND.WLS"), bytes);
}

TEST_F(Wireless, EditLogsOnlyTheChangedFieldAndTheKey) {
  ScriptedSession s({});
  SetStation(300);
  auto t = Open();
  ASSERT_TRUE(t->EnableWireless());
  t->SetIndexMode(NATURAL);
  ASSERT_TRUE(t->FirstRecord());
  ASSERT_TRUE(t->ReadRecord(1));
  t->SetFieldData("PRICE", "8.00");
  ASSERT_TRUE(t->WriteRecord(0));
  auto recs = LogRecords();
  ASSERT_EQ(recs.size(), 2u);
  const std::string& e = recs[1];
  EXPECT_EQ(e[kRecordSize], 'E');
  EXPECT_EQ(Station(e), 300u);
  // A byte of value 1 at the start of a field marks it as unchanged, which keeps it distinct from
  // a field that was changed to blank.
  EXPECT_EQ(e[1], 1);                     // NAME unchanged
  EXPECT_EQ(e.substr(13, 4), "  10");     // NUMBER: the key
  EXPECT_EQ(e[17], 1);                    // SHARES
  EXPECT_EQ(e[25], 1);                    // COST
  EXPECT_EQ(e.substr(33, 6), "  8.00");   // PRICE: the new value
  EXPECT_EQ(e[39], 1);                    // TYPE
  TSTDFILE log("MXB.DLL", (dir_ / "FUND.WLS").c_str(), 0, -1);
  ASSERT_TRUE(log.LastRecord());
  EXPECT_EQ(log.GetWirelessType(), WIRELESS_EDIT);
}

TEST_F(Wireless, AppendDeleteUndeleteAndTheirStations) {
  ScriptedSession s({});
  SetStation(300);
  auto t = Open();
  ASSERT_TRUE(t->EnableWireless());
  t->ClearRecord();
  t->SetFieldData("NAME", "Bond");
  t->SetFieldData("NUMBER", "30");
  ASSERT_TRUE(t->AddRecord());
  // Applying a change that came from station 300 itself: not logged again.
  t->SetCreatorOfTrans(300);
  t->ClearRecord();
  t->SetFieldData("NUMBER", "40");
  ASSERT_TRUE(t->AddRecord());
  // From station 7: logged under its number.
  t->SetCreatorOfTrans(7);
  ASSERT_TRUE(t->AlignRecord(1));
  ASSERT_TRUE(t->DeleteRecord());
  // The record just deleted is reached through the DELETED index mode, and FirstRecord must make
  // it current before it can be undeleted.
  ASSERT_TRUE(t->SetIndexMode(DELETED));
  ASSERT_TRUE(t->FirstRecord());
  t->UndeleteRecord();  // no other deleted record to move on to: nothing is current afterwards
  t->SetCreatorOfTrans(0);
  auto recs = LogRecords();
  // Key record, append, delete and undelete. The append of NUMBER 40 is missing because its
  // creator equals this station.
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[1][kRecordSize], 'A');
  EXPECT_EQ(Station(recs[1]), 300u);
  EXPECT_EQ(recs[1].substr(1, 16), "Bond          30");  // all fields, as stored
  EXPECT_EQ(recs[2][kRecordSize], 'D');
  EXPECT_EQ(Station(recs[2]), 7u);
  EXPECT_EQ(recs[2].substr(1, 12), "Growth      ");
  EXPECT_EQ(recs[3][kRecordSize], 'U');
  TSTDFILE log("MXB.DLL", (dir_ / "FUND.WLS").c_str(), 0, -1);
  std::vector<WirelessTypes> kinds;
  // FirstRecord stops on the key record, and the loop moves on before it reads, so the key field
  // number is never taken for a kind of change.
  ASSERT_TRUE(log.FirstRecord());
  while (log.NextRecord()) kinds.push_back(log.GetWirelessType());
  EXPECT_EQ(kinds, (std::vector<WirelessTypes>{WIRELESS_APPEND, WIRELESS_DELETE, WIRELESS_UNDELETE}));
}

TEST_F(Wireless, ADeletedLogIsMadeAgainBeforeTheNextChange) {
  ScriptedSession s({});
  SetStation(12);
  auto t = Open();
  ASSERT_TRUE(t->EnableWireless());
  ASSERT_TRUE(t->AlignRecord(2));
  ASSERT_TRUE(t->DeleteRecord());
  ASSERT_EQ(LogRecords().size(), 2u);
  // The log disappears while the table is still tracking, so the next change has to notice this
  // for itself.
  std::remove((dir_ / "FUND.WLS").c_str());
  ASSERT_TRUE(t->AlignRecord(1));
  t->DeleteRecord();  // the last record left: nothing is current afterwards
  auto recs = LogRecords();
  // The earlier delete of Income is not recovered; the new log starts with the change that caused
  // it to be made.
  ASSERT_EQ(recs.size(), 2u);  // header, key record, then this change
  EXPECT_EQ(recs[0][kRecordSize], 2);
  EXPECT_EQ(recs[1][kRecordSize], 'D');
  EXPECT_EQ(recs[1].substr(1, 12), "Growth      ");
}

TEST_F(Wireless, NoStationMeansNothingIsLogged) {
  ScriptedSession s({"dialog WIRELESSID click 2", "msgbox ok"});
  auto t = Open();
  ASSERT_TRUE(t->EnableWireless());  // tracking is on all the same
  EXPECT_EQ(t->GetStationNumber(), 0u);
  ASSERT_TRUE(t->AlignRecord(1));
  // The delete itself succeeds; a missing station number suppresses the log entry, not the change.
  ASSERT_TRUE(t->DeleteRecord());
  EXPECT_EQ(LogRecords().size(), 1u);
  bool box = false;
  for (const auto& l : s.Transcript()) box = box || l.find("Can't Find WirelessId") != std::string::npos;
  EXPECT_TRUE(box);
  // An empty result shows that the scripted dialog and message box were both used up.
  EXPECT_EQ(s.NextUnused(), "");
}

TEST_F(Wireless, DialogRefusesOutOfRangeAndAcceptsTheTop) {
  ScriptedSession s({"dialog WIRELESSID text 101 0", "dialog WIRELESSID click 1", "msgbox ok",
                     "dialog WIRELESSID text 101 65001", "dialog WIRELESSID click 1", "msgbox ok",
                     "dialog WIRELESSID text 101 12x", "dialog WIRELESSID click 1", "msgbox ok",
                     "dialog WIRELESSID text 101 65000", "dialog WIRELESSID click 1"});
  unsigned id = 0;
  // One call takes the whole script: three refused entries, with a message box after each, and
  // then 65000, which ends it.
  ASSERT_TRUE(GetWirelessId(id));
  EXPECT_EQ(id, 65000u);
  EXPECT_EQ(s.NextUnused(), "");
  int boxes = 0;
  for (const auto& l : s.Transcript())
    boxes += l.find("Please Enter a Value Between 1 and 65000") != std::string::npos;
  EXPECT_EQ(boxes, 3);
  char text[32];
  // The accepted number is read back from the settings, which shows that the dialog path stores it
  // as well as returning it.
  GetPrivateProfileString("LEDGERLYWIRELESS", "ID", "", text, sizeof text, "LYWIRE.INI");
  EXPECT_STREQ(text, "65000");
}

TEST_F(Wireless, StationSettingIsReadStrictly) {
  struct Case {
    const char* text;
    unsigned expect;
  } cases[] = {{"1", 1}, {" 42 ", 42}, {"65000", 65000}, {"0", 0}, {"65001", 0}, {"-5", 0}, {"7x", 0}, {"", 0}};
  for (const auto& c : cases) {
    WritePrivateProfileString("LEDGERLYWIRELESS", "ID", c.text, "LYWIRE.INI");
    // Starting from 99 proves that a refused setting overwrites the result with 0 and does not
    // leave the old value in place.
    unsigned id = 99;
    EXPECT_EQ(GetIdCode(id), c.expect != 0) << c.text;
    EXPECT_EQ(id, c.expect) << c.text;
  }
  char name[64];
  ASSERT_TRUE(MakeWirelessNames("data/FUND.DBF", name, sizeof name));
  EXPECT_STREQ(name, "data/FUND.WLS");
  // FUND.WLS needs nine bytes with its terminator, so a size of five must fail.
  EXPECT_FALSE(MakeWirelessNames("FUND.DBF", name, 5));  // does not fit: refused
}

}  // namespace
