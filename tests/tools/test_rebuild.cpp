// Tests of the index rebuild as a user meets it: 'ledgerly reindex' on a
// table written byte by byte (as another program writes it) builds indexes
// that hold exactly what single Adds of the same keys give, in the same
// order, that 'ledgerly check' passes, and that later edits keep in step;
// whether the keys are sorted in memory or in parts on disk, in one walk of
// the table or in turns. A pack copies the live records as they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "data/stdfile.h"
#include "storage/btree.h"
#include "toolrun.h"

using testutil::TempDir;
using tooltest::Result;
using tooltest::RunTool;

namespace {

using Items = std::vector<std::pair<std::string, unsigned long>>;

struct Index {
  const char* field;
  unsigned number;  // field number: the index file's extension
  unsigned width;
  IndexTypes type;
};
const Index kIndexes[] = {{"NUMBER", 1, 6, NUMERIC_INDEX}, {"NAME", 2, 12, CHAR_INDEX}, {"TRADE_DT", 3, 8, NUMERIC_INDEX}};

// Numbers with duplicates, negatives and blanks; names with equal prefixes,
// letter cases and accents; dates, some blank.
std::vector<dbf::Record> Funds(int n) {
  const char* names[] = {"Smith", "SMITH", "smith", "Smith Ann", "Smith Anne", "Smithers", "Sm\xE9th", "Adams",
                         "",      "Zeta",  "zeta",  "Smith  A",  "\xC9mile",   "Emile",    "emile",  "Smith Ann"};
  std::vector<dbf::Record> out;
  for (int i = 0; i < n; ++i) {
    std::string number = i % 23 == 0 ? "" : std::to_string((i * 7919) % 1201 - 600);
    std::string date = i % 17 == 0 ? "" : std::to_string(19900101 + (i * 31) % 360000 / 1000 * 10000 + (i % 12) * 100 + i % 28 + 1);
    std::string name = names[i % 16];
    if (i % 5 == 0) name += std::to_string(i % 9);
    out.push_back({{number, name, date}, i % 11 == 0});
  }
  return out;
}

Items WalkFile(const std::string& path, const Index& ix) {
  BPlusTree t(path.c_str(), ix.width, ix.type, 1, 0, 1);
  EXPECT_EQ(0u, t.GetError()) << path;
  Items out;
  char key[64];
  unsigned long n = 0;
  for (int ok = t.FirstItem(key, n); ok; ok = t.NextItem(key, n)) out.push_back({key, n});
  return out;
}

// The trees single Adds give: every live record's key, in record order, as
// the engine reads the field.
std::vector<Items> ByAdds(const TempDir& dir, const std::string& table) {
  std::vector<Items> out;
  testutil::ScriptedSession s({});
  TSTDFILE t("MXB.DLL", table.c_str(), 0, -1);
  for (const Index& ix : kIndexes) {
    std::string path = dir / ("REF." + std::to_string(ix.number));
    std::remove(path.c_str());
    {
      BPlusTree ref(path.c_str(), ix.width, ix.type, 1, 1, 0);
      if (t.FirstRecord()) {
        do {
          char value[64] = {0};
          t.GetFieldData(ix.field, value);
          EXPECT_EQ(1, ref.Add(value, t.GetRecordNumber()));
        } while (t.NextRecord());
      }
    }
    out.push_back(WalkFile(path, ix));
  }
  return out;
}

void ExpectIndexesAsByAdds(const TempDir& dir) {
  Result r = RunTool(dir, {"check", "FUNDS.DBF"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  std::vector<Items> want = ByAdds(dir, dir / "FUNDS.DBF");
  for (std::size_t i = 0; i < std::size(kIndexes); ++i) {
    Items got = WalkFile(dir / ("FUNDS." + std::to_string(kIndexes[i].number)), kIndexes[i]);
    EXPECT_GT(got.size(), 1000u) << kIndexes[i].field;
    EXPECT_EQ(want[i], got) << kIndexes[i].field;
  }
}

class Rebuild : public ::testing::TestWithParam<const char*> {};

TEST_P(Rebuild, IndexesHoldWhatSingleAddsGiveAndStayInStepWithEdits) {
  TempDir dir;
  const std::string table = dir / "FUNDS.DBF";
  dbf::Write(table, {{"NUMBER", 'N', 6, 0, true}, {"NAME", 'C', 12, 0, true}, {"TRADE_DT", 'D', 8, 0, true}},
             Funds(3000));
  // The budget of the rebuild's keys: the default (all in memory, one walk),
  // or so small that every index has a walk of its own and is sorted in parts.
  const char* budget = GetParam();
  if (*budget) setenv("LEDGERLY_REBUILD_BUDGET", budget, 1);
  Result r = RunTool(dir, {"reindex", "FUNDS.DBF"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  ExpectIndexesAsByAdds(dir);
  {
    // Edits through the engine after the rebuild: new keys among the loaded
    // ones, records deleted from them.
    testutil::ScriptedSession s({});
    TSTDFILE t("MXB.DLL", table.c_str(), 1, -1);
    t.SetIndexMode(NATURAL);
    for (int i = 0; i < 300; ++i) {
      t.ClearRecord();
      t.SetFieldData("NUMBER", std::to_string(i % 40 - 20).c_str());
      t.SetFieldData("NAME", i % 2 ? "Smith Ann" : "smithers");
      t.SetFieldData("TRADE_DT", "20261221");
      ASSERT_TRUE(t.AddRecord());
    }
    for (unsigned long rec = 2; rec < 3000; rec += 9) {
      if ((rec - 1) % 11 == 0) continue;  // deleted already
      ASSERT_TRUE(t.AlignRecord(rec));
      ASSERT_TRUE(t.DeleteRecord());
    }
  }
  ExpectIndexesAsByAdds(dir);
  unsetenv("LEDGERLY_REBUILD_BUDGET");
}

INSTANTIATE_TEST_SUITE_P(Budgets, Rebuild, ::testing::Values("", "20000"));

// 'ledgerly pack' of a table without memos copies the live records in blocks:
// the packed table holds them byte for byte as single appends store them (a
// zero byte in a field made blank), in their order, over several blocks and
// a part of one, and its indexes are rebuilt in step.
TEST(Pack, LiveRecordsCopiedInBlocksAsSingleAppendsStoreThem) {
  TempDir dir;
  const std::string table = dir / "FUNDS.DBF";
  const std::vector<dbf::Field> fields = {
      {"NUMBER", 'N', 6, 0, true}, {"NAME", 'C', 12, 0, true}, {"TRADE_DT", 'D', 8, 0, true}};
  std::vector<dbf::Record> records = Funds(1300), live;
  records[5].values[1] = std::string("Ze\0ta", 5);
  records[5].deleted = false;
  for (dbf::Record r : records) {
    if (r.deleted) continue;
    for (char& c : r.values[1])
      if (c == 0) c = ' ';
    live.push_back(r);
  }
  dbf::Write(table, fields, records);
  Result r = RunTool(dir, {"pack", "FUNDS.DBF"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::string want = dbf::Table(fields, live), got = testutil::ReadFile(table);
  const std::size_t header = 33 + 32 * fields.size() + 1;
  ASSERT_EQ(want.size(), got.size());
  EXPECT_EQ(want.substr(4, 4), got.substr(4, 4));  // the count
  EXPECT_EQ(want.substr(header), got.substr(header));
  ExpectIndexesAsByAdds(dir);
}

}  // namespace
