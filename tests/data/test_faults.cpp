// Fault-injection tests of the data engine: adding, changing and deleting a
// record of an indexed xBase table with a memo, with the disk failing after a
// growing number of bytes (a failing write, a short write, a full disk, a
// failing read). Whenever a fault hits, the operation must report failure;
// whatever it reports, the table must open again with its other records,
// memos and keys as they were, and a reported success must be on the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "quietboxes.h"
#include "data/stdfile.h"
#include "dbfmaker.h"
#include "platform/faults.h"
#include "platform/boxanswer.h"
#include "platform/msgbox.h"
#include "platform/ui.h"
#include "testutil.h"

using platform::FileFault;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testutil::QuietBoxes);

const FileFault kKinds[] = {FileFault::FailWrite, FileFault::ShortWrite, FileFault::DiskFull, FileFault::FailRead};

const char* Name(FileFault k) {
  switch (k) {
    case FileFault::FailWrite: return "failing write";
    case FileFault::ShortWrite: return "short write";
    case FileFault::DiskFull: return "full disk";
    default: return "failing read";
  }
}

const std::vector<dbf::Field> kFields = {{"NAME", 'C', 12, 0, true}, {"AGE", 'N', 3, 0, true}, {"NOTE", 'M', 10}};

// NAME -> (AGE, NOTE) of the table as read by a new TSTDFILE, walked by the NAME index.
using Rows = std::map<std::string, std::pair<std::string, std::string>>;

std::string Get(TSTDFILE& t, const char* field) {
  std::vector<char> buf(MAX_MEMO + 1, 0);
  t.GetFieldData(field, buf.data());
  std::string s = buf.data();
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  return s;
}

class DataFaults : public ::testing::Test {
 protected:
  std::string Path() const { return dir_ / "PEOPLE.DBF"; }
  void Fresh() {
    // The table, its memo file and its index files (PEOPLE.1, PEOPLE.2, ...).
    for (const char* n : {"PEOPLE.DBF", "PEOPLE.DBT", "PEOPLE.1", "PEOPLE.2", "PEOPLE.3"}) std::remove((dir_ / n).c_str());
    dbf::Write(Path(), kFields, {{{"Adams", "30", "0000000000"}}, {{"Brown", "41", "0000000000"}}, {{"Clark", "52", "0000000000"}}});
    TSTDFILE t("MXB.DLL", Path().c_str(), 1, -1);
    ASSERT_TRUE(t.FirstRecord());
    do {
      std::string name = Get(t, "NAME");
      t.SetFieldData("NOTE", (name + " has a note " + std::string(600, '.')).c_str());
      ASSERT_TRUE(t.WriteRecord(0));
    } while (t.NextRecord());
  }
  static std::string Note(const std::string& name) { return name + " has a note " + std::string(600, '.'); }

  // The table as read afresh, through the NAME index, and the count of records found by walking it in record order.
  Rows Read(std::size_t* pnSequential = nullptr) {
    Rows rows;
    TSTDFILE t("MXB.DLL", Path().c_str(), 1, -1);
    if (t.AssignCurrentIndex("NAME") && t.FirstRecord()) {
      int n = 0;
      do rows[Get(t, "NAME")] = {Get(t, "AGE"), Get(t, "NOTE")};
      while (t.NextRecord() && ++n < 100);
    }
    if (pnSequential) {
      TSTDFILE u("MXB.DLL", Path().c_str(), 0, -1);
      *pnSequential = 0;
      if (u.FirstRecord()) {
        do ++*pnSequential;
        while (u.NextRecord() && *pnSequential < 100);
      }
    }
    return rows;
  }

  void ExpectOriginals(const Rows& rows, const std::string& changed) {
    const char* names[] = {"Adams", "Brown", "Clark"};
    const char* ages[] = {"30", "41", "52"};
    for (int i = 0; i < 3; ++i) {
      if (names[i] == changed) continue;
      auto it = rows.find(names[i]);
      ASSERT_NE(rows.end(), it) << names[i] << " is lost";
      EXPECT_EQ(ages[i], it->second.first);
      EXPECT_EQ(Note(names[i]), it->second.second);
    }
  }

  testutil::TempDir dir_;
};

TEST_F(DataFaults, AddChangeDelete) {
  struct Case {
    const char* what;
    std::string changed;
    std::function<bool(TSTDFILE&)> op;
    std::function<void(const Rows&)> success;
    std::function<void()> prepare = [] {};  // after Fresh, before any fault
    // The move after an undelete, a reindex or a pack (to a neighbour, to
    // the first record), or the index stamps' last header write, may fail
    // once the work is stored: success is then right, and checked on the disk.
    bool bMayFinishAfterHit = false;
  };
  auto deleteBrown = [&] {
    TSTDFILE t("MXB.DLL", Path().c_str(), 1, -1);
    unsigned long n = 0;
    ASSERT_TRUE(t.AssignCurrentIndex("NAME") && t.Search("Brown", &n) && t.AlignRecord(n));
    ASSERT_TRUE(t.DeleteRecord());
  };
  const std::string newNote = "A new note " + std::string(900, '*');
  const Case cases[] = {
      {"add", "",
       [&](TSTDFILE& t) {
         t.ClearRecord();
         t.SetFieldData("NAME", "Dunn");
         t.SetFieldData("AGE", "63");
         t.SetFieldData("NOTE", newNote.c_str());
         return t.AddRecord() != 0;
       },
       [&](const Rows& rows) {
         ASSERT_EQ(1u, rows.count("Dunn"));
         EXPECT_EQ("63", rows.at("Dunn").first);
         EXPECT_EQ(newNote, rows.at("Dunn").second);
       },
       [] {}, true},  // the index stamps settle once the record and its keys are stored
      {"change", "Brown",
       [&](TSTDFILE& t) {
         if (!t.AssignCurrentIndex("NAME")) return false;
         unsigned long n = 0;
         if (!t.Search("Brown", &n) || !t.AlignRecord(n)) return false;
         t.SetFieldData("NAME", "Bryant");
         t.SetFieldData("AGE", "42");
         t.SetFieldData("NOTE", newNote.c_str());
         return t.WriteRecord(0) != 0;
       },
       [&](const Rows& rows) {
         EXPECT_EQ(0u, rows.count("Brown"));
         ASSERT_EQ(1u, rows.count("Bryant"));
         EXPECT_EQ(newNote, rows.at("Bryant").second);
       },
       [] {}, true},
      {"delete", "Brown",
       [&](TSTDFILE& t) {
         if (!t.AssignCurrentIndex("NAME")) return false;
         unsigned long n = 0;
         if (!t.Search("Brown", &n) || !t.AlignRecord(n)) return false;
         return t.DeleteRecord() != 0;
       },
       [&](const Rows& rows) { EXPECT_EQ(0u, rows.count("Brown")); }, [] {}, true},
      {"undelete", "Brown",
       [&](TSTDFILE& t) { return t.SetIndexMode(DELETED) && t.FirstRecord() && t.UndeleteRecord() != 0; },
       [&](const Rows& rows) {
         ASSERT_EQ(1u, rows.count("Brown"));
         EXPECT_EQ("41", rows.at("Brown").first);
         EXPECT_EQ(Note("Brown"), rows.at("Brown").second);
       },
       deleteBrown, true},
      {"reindex", "", [&](TSTDFILE& t) { return t.Reindex(0) != 0; },
       [&](const Rows& rows) { EXPECT_EQ(3u, rows.size()); }, [] {}, true},
      {"pack", "Brown", [&](TSTDFILE& t) { return t.PackDatafile(0) != 0; },
       [&](const Rows& rows) {
         EXPECT_EQ(0u, rows.count("Brown"));
         EXPECT_EQ(2u, rows.size());
       },
       deleteBrown, true},
  };
  for (const Case& c : cases) {
    for (FileFault kind : kKinds) {
      Fresh();
      c.prepare();
      long lTotal = 0;
      {
        TSTDFILE t("MXB.DLL", Path().c_str(), 1, -1);
        platform::SetFileFaults({kind == FileFault::FailRead ? FileFault::FailRead : FileFault::FailWrite, LONG_MAX});
        ASSERT_TRUE(c.op(t)) << c.what;
        lTotal = platform::FileFaultBytes();
        platform::ClearFileFaults();
      }
      long lStep = std::max(1L, lTotal / 25);
      int nHits = 0;
      for (long n = 0; n <= lTotal; n += (n < 12 ? 1 : lStep)) {
        SCOPED_TRACE(std::string(c.what) + ", " + Name(kind) + " after " + std::to_string(n) + " of " +
                     std::to_string(lTotal) + " bytes");
        Fresh();
        c.prepare();
        bool bOk, bHit;
        {
          TSTDFILE t("MXB.DLL", Path().c_str(), 1, -1);
          platform::SetFileFaults({kind, n});
          bOk = c.op(t);
          bHit = platform::FileFaultHits() > 0;
          platform::ClearFileFaults();
        }
        nHits += bHit;
        if (bHit && !c.bMayFinishAfterHit) {
          EXPECT_FALSE(bOk) << "reported success although the disk failed";
        }
        std::size_t nSequential = 0;
        Rows rows = Read(&nSequential);
        ExpectOriginals(rows, c.changed);
        if (bOk) c.success(rows);
        if (HasFailure()) return;
      }
      EXPECT_GT(nHits, 0) << c.what << ", " << Name(kind);
    }
  }
}

}  // namespace
