// Tests of the index files: RecordFile (header, free list, record count of an
// existing file), pages on disk, the page cache, BPlusTree (insertion, splits,
// deletion with borrowing and merging, cursor, modes, open marker, damaged
// files) and the key comparison functions.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "platform/filewatch.h"
#include "storage/btree.h"
#include "storage/compare.h"
#include "testutil.h"

namespace {

std::int32_t I32(const std::string& s, std::size_t off) {
  return static_cast<std::int32_t>(byteorder::Get32(s.data() + off));
}
void Put32(std::string& s, std::size_t off, std::uint32_t v) { byteorder::Put32(s.data() + off, v); }

// ---- RecordFile and pages ----------------------------------------------------

TEST(RecordFileTest, NewFileHeaderInBothModes) {
  testutil::TempDir dir;
  {
    RecordFile f((dir / "A.IDX").c_str(), BtRecordSize(10), OF_CREATE | OF_READWRITE);
    EXPECT_EQ(689, f.lItemSize);
    f.Close();
  }
  std::string b = testutil::ReadFile(dir / "A.IDX");
  ASSERT_EQ(689u, b.size());
  EXPECT_EQ(-1, I32(b, 0));
  EXPECT_EQ(0, I32(b, 4));
  EXPECT_EQ(0, I32(b, 8));
  EXPECT_EQ(1, I32(b, 12));
  EXPECT_EQ(689, I32(b, 16));
  // Our own part of the header: the magic and the key-order version, a
  // table stamp that is all zero (the new file has matched no table yet),
  // then a change count that is not 0 (0: a file of an older build).
  EXPECT_EQ("LYIX", b.substr(20, 4));
  EXPECT_EQ(static_cast<std::int32_t>(kKeyOrderVersion), I32(b, 24));
  EXPECT_EQ(std::string(24, '\0'), b.substr(28, 24));
  EXPECT_NE(0, I32(b, 52));
  EXPECT_EQ(std::string(633, '\0'), b.substr(56));
  {
    BPlusTree t((dir / "B.IDX").c_str(), 10, CHAR_INDEX, 1, 1, 0);
    ASSERT_EQ(0u, t.GetError());
    EXPECT_EQ("QOTH", testutil::ReadFile(dir / "B.IDX").substr(0, 4));
  }
  EXPECT_EQ(-1, I32(testutil::ReadFile(dir / "B.IDX"), 0));  // a clean close restores it
}

TEST(RecordFileTest, FreeListIsLastInFirstOut) {
  testutil::TempDir dir;
  RecordFile f((dir / "A.IDX").c_str(), BtRecordSize(4), OF_CREATE | OF_READWRITE);
  f.iFlushHeader = 0;
  std::vector<char> rec(static_cast<std::size_t>(f.lItemSize), 'x');
  for (long n = 1; n <= 9; ++n) {
    long got = 0;
    ASSERT_EQ(1, f.NewRecord(got));
    EXPECT_EQ(n, got);
    ASSERT_EQ(1, f.PutRecord(got, rec.data()));
  }
  ASSERT_EQ(1, f.DeleteRecord(7));
  ASSERT_EQ(1, f.DeleteRecord(3));
  EXPECT_EQ(3, f.lFirstFree);
  EXPECT_EQ(2, f.lNumberFree);
  std::string b = testutil::ReadFile(dir / "A.IDX");
  EXPECT_EQ(7, I32(b, 3 * f.lItemSize));
  EXPECT_EQ(std::string(static_cast<std::size_t>(f.lItemSize) - 4, '\0'), b.substr(3 * f.lItemSize + 4, f.lItemSize - 4));
  long a = 0, c = 0, d = 0;
  f.NewRecord(a);
  f.NewRecord(c);
  f.NewRecord(d);
  EXPECT_EQ(3, a);
  EXPECT_EQ(7, c);
  EXPECT_EQ(10, d);
  f.Close();
}

TEST(RecordFileTest, ExistingFileCountsItsRecordsFromItsLength) {
  testutil::TempDir dir;
  {
    RecordFile f((dir / "A.IDX").c_str(), BtRecordSize(4), OF_CREATE | OF_READWRITE);
    std::vector<char> rec(static_cast<std::size_t>(f.lItemSize), 'x');
    for (int i = 0; i < 5; ++i) {
      long n;
      f.NewRecord(n);
      f.PutRecord(n, rec.data());
    }
    f.Close();
  }
  RecordFile g((dir / "A.IDX").c_str(), BtRecordSize(4), OF_READWRITE);
  EXPECT_EQ(6, g.lNumberOfRecords);
  long n = 0;
  g.NewRecord(n);
  EXPECT_EQ(6, n);
  g.Close();
}

TEST(PageTest, FiveItemsWrittenAndReadBack) {
  testutil::TempDir dir;
  RecordFile f((dir / "A.IDX").c_str(), BtRecordSize(10), OF_CREATE | OF_READWRITE);
  btpage p;
  p.itemsonpage = 5;
  p.bckwpageref = 77;
  for (int i = 0; i < 5; ++i) {
    p.itemarray[i].dwNumber = 100 + i;
    p.itemarray[i].pageref = 200 + i;
    std::snprintf(p.itemarray[i].lpszKey, sizeof p.itemarray[i].lpszKey, "KEY%d      ", i);
  }
  p.itemarray[7].dwNumber = 9;  // beyond the count: not stored
  ASSERT_EQ(1, f.WritePage(p, 1));
  std::string b = testutil::ReadFile(dir / "A.IDX").substr(689);
  EXPECT_EQ(5, b[0]);
  EXPECT_EQ(77, I32(b, 1));
  EXPECT_EQ(101, I32(b, 5 + 19));
  EXPECT_EQ(201, I32(b, 5 + 19 + 4));
  EXPECT_EQ(std::string("KEY1      \0", 11), b.substr(5 + 19 + 8, 11));
  EXPECT_EQ(std::string(19 * 31, '\0'), b.substr(5 + 19 * 5));
  btpage q;
  q.itemarray[30].dwNumber = 5;
  ASSERT_EQ(1, f.ReadPage(1, &q));
  EXPECT_EQ(5, q.itemsonpage);
  EXPECT_EQ(77, q.bckwpageref);
  EXPECT_STREQ("KEY4      ", q.itemarray[4].lpszKey);
  EXPECT_EQ(0u, q.itemarray[5].dwNumber);
  EXPECT_EQ(0u, q.itemarray[30].dwNumber);
  f.Close();
}

// ---- page cache --------------------------------------------------------------

TEST(CacheTest, SlotsFillFromTheTopAndUpdatedSlotsAreNeverTaken) {
  StackRecArray c(0);
  for (int i = 0; i < BT_CACHE_PAGES; ++i) {
    int slot = c.Top(100 + i);
    EXPECT_EQ(BT_CACHE_PAGES - 1 - i, slot);
    c.btpagestk[slot].page.pageref = 100 + i;
    c.btpagestk[slot].updated = 1;
  }
  EXPECT_EQ(-1, c.Top(500));
  for (int i = 0; i < BT_CACHE_PAGES; ++i) ASSERT_NE(nullptr, c.FindPageViaPageRef(100 + i));
  EXPECT_EQ(nullptr, c.FindPageViaPageRef(99));
  EXPECT_EQ(nullptr, c.FindPageViaPageRef(500));
  // Pinned pages survive a flush; all others go.
  c.btpagestk[3].page.bInUse = 1;
  c.FlushUnusedPages();
  EXPECT_NE(nullptr, c.FindPageViaPageRef(c.btpagestk[3].page.pageref));
  EXPECT_EQ(nullptr, c.FindPageViaPageRef(100));
  EXPECT_GE(c.Top(500), 0);
}

// With every slot changed, the tree writes back the changed page used least
// (never a pinned one) rather than every page.
TEST(CacheTest, LeastUsedChangedSlotIsTheOneWrittenBack) {
  StackRecArray c(0);
  EXPECT_EQ(-1, c.LeastUsedChanged());  // nothing cached
  for (int i = 0; i < BT_CACHE_PAGES; ++i) {
    int slot = c.Top(i + 1);
    c.btpagestk[slot].page.pageref = i + 1;
    c.btpagestk[slot].updated = 1;
  }
  for (int i = 1; i <= BT_CACHE_PAGES; ++i) c.FindPageViaPageRef(i);
  for (int i = 1; i <= BT_CACHE_PAGES; ++i)
    if (i != 7 && i != 9) c.FindPageViaPageRef(i);  // pages 7 and 9 have one hit, the others two
  const int s7 = BT_CACHE_PAGES - 7, s9 = BT_CACHE_PAGES - 9;  // page i sits in slot 32 - i
  EXPECT_EQ(s9, c.LeastUsedChanged());                         // the lower slot of the two
  c.btpagestk[s9].page.bInUse = 1;
  EXPECT_EQ(s7, c.LeastUsedChanged());
  c.btpagestk[s7].updated = 0;  // written back: Top takes it
  EXPECT_EQ(s7, c.Top(500));
  for (auto& r : c.btpagestk) r.page.bInUse = 1;
  EXPECT_EQ(-1, c.LeastUsedChanged());
}

TEST(CacheTest, LeastUsedUnchangedSlotIsReplacedLowerSlotOnTies) {
  StackRecArray c(0);
  for (int i = 0; i < BT_CACHE_PAGES; ++i) {
    int slot = c.Top(i + 1);
    c.btpagestk[slot].page.pageref = i + 1;
  }
  for (int i = 1; i <= BT_CACHE_PAGES; ++i) c.FindPageViaPageRef(i);  // one hit each
  c.FindPageViaPageRef(5);
  int slot = c.Top(1000);
  EXPECT_EQ(0, slot);  // page 32 sat in slot 0
  EXPECT_EQ(nullptr, c.FindPageViaPageRef(32));
  c.btpagestk[slot].page.pageref = 1000;
  EXPECT_EQ(&c.btpagestk[slot], c.FindPageViaPageRef(1000));
  c.Delete(1000);
  EXPECT_EQ(nullptr, c.FindPageViaPageRef(1000));
  EXPECT_EQ(0, c.btpagestk[slot].page.pageref);
  // The directory stays sorted: every cached page is still found.
  for (int i = 1; i < BT_CACHE_PAGES; ++i) EXPECT_NE(nullptr, c.FindPageViaPageRef(i)) << i;
}

// ---- the tree ------------------------------------------------------------------

std::string Key(std::mt19937& g, int len) {
  std::string s(static_cast<std::size_t>(len), ' ');
  for (auto& c : s) c = static_cast<char>('A' + g() % 26);
  return s;
}

std::vector<std::pair<std::string, unsigned long>> Walk(BPlusTree& t) {
  std::vector<std::pair<std::string, unsigned long>> out;
  char key[64];
  unsigned long n;
  for (int ok = t.FirstItem(key, n); ok; ok = t.NextItem(key, n)) out.push_back({key, n});
  return out;
}

TEST(BPlusTreeTest, FirstAddMakesRootPageOneAndThe37thSplits) {
  testutil::TempDir dir;
  BPlusTree t((dir / "T.IDX").c_str(), 5, CHAR_INDEX, 1, 1, 0);
  ASSERT_EQ(0u, t.GetError());
  ASSERT_EQ(1, t.Add("K00", 1));
  EXPECT_EQ(1, t.RootPage());
  for (int i = 1; i < 37; ++i) {
    char k[8];
    std::snprintf(k, sizeof k, "K%02d", i);
    ASSERT_EQ(1, t.Add(k, static_cast<unsigned long>(i + 1)));
  }
  EXPECT_EQ(3, t.RootPage());
  t.SetMultiUser(1);  // writes everything
  RecordFile f((dir / "T.IDX").c_str(), BtRecordSize(5), OF_READWRITE);
  btpage root, left, right;
  ASSERT_EQ(1, f.ReadPage(3, &root));
  EXPECT_EQ(1, root.itemsonpage);
  EXPECT_STREQ("K18  ", root.itemarray[0].lpszKey);
  ASSERT_EQ(1, f.ReadPage(root.bckwpageref, &left));
  ASSERT_EQ(1, f.ReadPage(root.itemarray[0].pageref, &right));
  EXPECT_EQ(18, left.itemsonpage);
  EXPECT_EQ(18, right.itemsonpage);
  EXPECT_STREQ("K00  ", left.itemarray[0].lpszKey);
  EXPECT_STREQ("K19  ", right.itemarray[0].lpszKey);
  f.Close();
}

TEST(BPlusTreeTest, EqualKeysOrderByRecordNumber) {
  testutil::TempDir dir;
  BPlusTree t((dir / "T.IDX").c_str(), 4, CHAR_INDEX, 1, 1, 0);
  t.Add("B", 5);
  t.Add("A", 5);
  t.Add("A", 3);
  EXPECT_EQ((std::vector<std::pair<std::string, unsigned long>>{{"A", 3}, {"A", 5}, {"B", 5}}), Walk(t));
  unsigned long n = 0;
  ASSERT_EQ(1, t.Search("A", n));
  EXPECT_EQ(3u, n);
  EXPECT_EQ(0, t.Search("C", n));
  EXPECT_EQ(1, t.SearchExact("A", 5));
  EXPECT_EQ(0, t.SearchExact("A", 4));
  char key[8];
  ASSERT_EQ(1, t.SearchExact("A", 3));
  ASSERT_EQ(1, t.NextItem(key, n));
  EXPECT_EQ(5u, n);
  ASSERT_EQ(1, t.PreviousItem(key, n));
  EXPECT_EQ(3u, n);
  EXPECT_EQ(0, t.PreviousItem(key, n));  // before the first: stays on it
  ASSERT_EQ(1, t.NextItem(key, n));
  EXPECT_EQ(5u, n);  // the second item
  ASSERT_EQ(1, t.LastItem(key, n));
  EXPECT_STREQ("B", key);
  EXPECT_EQ(0, t.NextItem(key, n));
  ASSERT_EQ(1, t.CurrentItem(key, n));
  EXPECT_STREQ("B", key);
}

TEST(BPlusTreeTest, NumericKeysAreRightAlignedAndDeletedInTheirOwnOrder) {
  testutil::TempDir dir;
  BPlusTree t((dir / "N.IDX").c_str(), 5, NUMERIC_INDEX, 1, 1, 0);
  std::vector<std::string> keys = {"7", "-5", "3", "-12", "100", "0", "-0.5", "42"};
  for (std::size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(1, t.Add(keys[i].c_str(), i + 1));
  auto w = Walk(t);
  ASSERT_EQ(keys.size(), w.size());
  std::set<std::string> handedBack;
  for (auto& [k, n] : w) handedBack.insert(k);
  EXPECT_TRUE(handedBack.count("7"));
  EXPECT_TRUE(handedBack.count("-5"));
  // Every key is found and removed again, negative numbers included.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    unsigned long n = 0;
    ASSERT_EQ(1, t.Search(keys[i].c_str(), n)) << keys[i];
    EXPECT_EQ(i + 1, n);
    ASSERT_EQ(1, t.Remove(keys[i].c_str(), i + 1)) << keys[i];
  }
  EXPECT_EQ(0, t.RootPage());
  char key[8];
  unsigned long n;
  EXPECT_EQ(0, t.FirstItem(key, n));
  t.SetMultiUser(1);
  RecordFile f((dir / "N.IDX").c_str(), BtRecordSize(5), OF_READWRITE);
  EXPECT_EQ(0, f.int1);
  f.Close();
}

using Items = std::vector<std::pair<std::string, unsigned long>>;

// Text keys order case-blind first, then by case (lower first), then by
// record number; Search stands on the first case-blind match whatever the
// case asked for, and trailing blanks do not count.
TEST(BPlusTreeTest, TextKeysOrderCaseBlindFirstAndSearchFindsTheFirstCaseBlindMatch) {
  testutil::TempDir dir;
  BPlusTree t((dir / "T.IDX").c_str(), 6, CHAR_INDEX, 1, 1, 0);
  const Items keys = {{"SMITH", 1}, {"Smith", 2}, {"smith", 3}, {"adams", 4}, {"Young", 5}, {"ab", 6}, {"ab c", 7},
                      {"smith", 8}, {"\xe9t\xe9", 9}, {"ete", 10}, {"", 11}};
  for (const auto& [k, n] : keys) ASSERT_EQ(1, t.Add(k.c_str(), n));
  EXPECT_EQ((Items{{"", 11}, {"ab", 6}, {"ab c", 7}, {"adams", 4}, {"ete", 10}, {"\xe9t\xe9", 9}, {"smith", 3},
                   {"smith", 8}, {"Smith", 2}, {"SMITH", 1}, {"Young", 5}}),
            Walk(t));
  struct {
    const char* key;
    int found;
    unsigned long number;  // found: the first match; else the key the cursor stands on
  } cases[] = {{"smith", 1, 3}, {"Smith", 1, 3}, {"SMITH", 1, 3}, {"sMiTh", 1, 3}, {"ab ", 1, 6}, {"\xc9T\xc9", 1, 9},
               {"ETE", 1, 10}, {"b", 0, 10}, {"", 1, 11}, {"smit", 0, 3}, {"YOUNG", 1, 5}};
  for (const auto& c : cases) {
    unsigned long n = 0;
    EXPECT_EQ(c.found, t.Search(c.key, n)) << c.key;
    char key[8];
    unsigned long here = 0;
    ASSERT_EQ(1, t.CurrentItem(key, here)) << c.key;
    EXPECT_EQ(c.number, here) << c.key;
  }
  EXPECT_EQ(0, t.CompareKeys("smith", "SMITH", 1));
  EXPECT_EQ(-1, t.CompareKeys("smith", "SMITH", 0));
  EXPECT_EQ(0, t.CompareKeys("ab", "ab  ", 0));
}

// With a decoder the tree walks in exactly the reverse order of the decoded keys.
TEST(BPlusTreeTest, KeyDecoderReversesTheOrder) {
  testutil::TempDir dir;
  BPlusTree t((dir / "R.IDX").c_str(), 12, NUMERIC_INDEX, 1, 1, 0);
  auto nines = [](char* k) {
    for (; *k; ++k)
      if (*k >= '0' && *k <= '9') *k = static_cast<char>('9' - (*k - '0'));
  };
  t.SetKeyDecoder(nines);
  const std::vector<std::string> values = {"5", "-6", "4294967301", "0", "12.5", "-12.75", "3000000000", "9"};
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::string k = values[i];
    nines(k.data());
    ASSERT_EQ(1, t.Add(k.c_str(), i + 1));
  }
  std::vector<std::string> walked;
  for (const auto& [k, n] : Walk(t)) {
    std::string v = k;
    nines(v.data());
    walked.push_back(v);
  }
  EXPECT_EQ((std::vector<std::string>{"4294967301", "3000000000", "12.5", "9", "5", "0", "-6", "-12.75"}), walked);
  std::string k = "12.50";
  nines(k.data());
  unsigned long n = 0;
  ASSERT_EQ(1, t.Search(k.c_str(), n));
  EXPECT_EQ(5u, n);
}

// After an Add or Remove the cursor goes on from the item it last gave, also
// when that item itself was removed.
TEST(BPlusTreeTest, CursorGoesOnFromItsItemAfterChanges) {
  testutil::TempDir dir;
  BPlusTree t((dir / "C.IDX").c_str(), 4, CHAR_INDEX, 1, 1, 0);
  for (unsigned long i = 1; i <= 60; ++i) ASSERT_EQ(1, t.Add(std::to_string(1000 + i).c_str(), i));  // several pages
  char key[8];
  unsigned long n = 0;
  ASSERT_EQ(1, t.FirstItem(key, n));
  for (int i = 0; i < 20; ++i) ASSERT_EQ(1, t.NextItem(key, n));
  ASSERT_EQ(21u, n);
  ASSERT_EQ(1, t.Remove(key, n));  // the current item goes
  ASSERT_EQ(1, t.Remove("1023", 23));
  ASSERT_EQ(1, t.Add("1000", 61));  // before the cursor
  EXPECT_EQ(0, t.CurrentItem(key, n));
  ASSERT_EQ(1, t.NextItem(key, n));
  EXPECT_EQ(22u, n);
  ASSERT_EQ(1, t.NextItem(key, n));
  EXPECT_EQ(24u, n);
  ASSERT_EQ(1, t.Remove("1024", 24));
  ASSERT_EQ(1, t.PreviousItem(key, n));
  EXPECT_EQ(22u, n);
  ASSERT_EQ(1, t.Add("1099", 62));
  ASSERT_EQ(1, t.CurrentItem(key, n));
  EXPECT_EQ(22u, n);
  ASSERT_EQ(1, t.PreviousItem(key, n));
  EXPECT_EQ(20u, n);
  // Removing everything before it leaves nothing before.
  for (unsigned long i = 1; i <= 20; ++i) ASSERT_EQ(1, t.Remove(std::to_string(1000 + i).c_str(), i));
  ASSERT_EQ(1, t.Remove("1000", 61));
  ASSERT_EQ(1, t.Remove("1022", 22));
  EXPECT_EQ(0, t.PreviousItem(key, n));
  ASSERT_EQ(1, t.CurrentItem(key, n));  // on the first item
  EXPECT_EQ(25u, n);
}

void RandomWorkout(int bMulti, unsigned seed) {
  testutil::TempDir dir;
  std::mt19937 g(seed);
  std::multiset<std::pair<std::string, unsigned long>> model;
  std::string path = dir / "R.IDX";
  auto t = std::make_unique<BPlusTree>(path.c_str(), 8, CHAR_INDEX, 1, 1, bMulti);
  ASSERT_EQ(0u, t->GetError());
  std::vector<std::pair<std::string, unsigned long>> live;
  for (int step = 0; step < 6000; ++step) {
    if (live.empty() || g() % 3 != 0) {
      std::string k = Key(g, 1 + static_cast<int>(g() % 3));  // many equal keys
      unsigned long n = 1 + g() % 100000;
      if (model.count({k, n})) continue;
      ASSERT_EQ(1, t->Add(k.c_str(), n));
      model.insert({k, n});
      live.push_back({k, n});
    } else {
      std::size_t i = g() % live.size();
      auto [k, n] = live[i];
      ASSERT_EQ(1, t->Remove(k.c_str(), n));
      model.erase(model.find({k, n}));
      live[i] = live.back();
      live.pop_back();
    }
    if (step % 1000 == 999) {
      ASSERT_EQ(1, t->Verify()) << step;  // the walk made at open finds nothing
    }
    if (step == 3000) {  // close and open again half-way
      t.reset();
      t = std::make_unique<BPlusTree>(path.c_str(), 8, CHAR_INDEX, 1, 0, bMulti);
      ASSERT_EQ(0u, t->GetError());
    }
  }
  std::vector<std::pair<std::string, unsigned long>> want(model.begin(), model.end());
  EXPECT_EQ(want, Walk(*t));
  // Walking backwards gives the same items in reverse.
  std::vector<std::pair<std::string, unsigned long>> back;
  char key[16];
  unsigned long n;
  for (int ok = t->LastItem(key, n); ok; ok = t->PreviousItem(key, n)) back.push_back({key, n});
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(want, back);
  for (auto& [k, num] : live) {
    unsigned long found = 0;
    ASSERT_EQ(1, t->Search(k.c_str(), found));
    EXPECT_EQ(model.lower_bound({k, 0})->second, found);
  }
  EXPECT_EQ(0u, t->GetError());
  // Remove everything: the tree is empty and its pages are on the free list.
  for (auto& [k, num] : live) ASSERT_EQ(1, t->Remove(k.c_str(), num));
  EXPECT_EQ(0, t->RootPage());
  EXPECT_EQ(0, t->FirstItem(key, n));
  EXPECT_EQ(1, t->Verify());  // the free list, every page on it once
  // Reopened, the file passes the walk too.
  t.reset();
  t = std::make_unique<BPlusTree>(path.c_str(), 8, CHAR_INDEX, 1, 0, bMulti);
  EXPECT_EQ(1, t->Verify());
}

TEST(BPlusTreeTest, RandomAddsAndRemovesMatchAModelSingleUser) { RandomWorkout(0, 11); }
TEST(BPlusTreeTest, RandomAddsAndRemovesMatchAModelMultiUser) { RandomWorkout(1, 12); }

// ---- loading ------------------------------------------------------------------

using Items = std::vector<std::pair<std::string, unsigned long>>;

// The items in the tree's order, as Load takes them.
Items InTreeOrder(const BPlusTree& t, Items items) {
  std::sort(items.begin(), items.end(), [&](const auto& a, const auto& b) {
    char ka[MaxKeyLen + 1], kb[MaxKeyLen + 1];
    t.FormatStoredKey(a.first.c_str(), ka);
    t.FormatStoredKey(b.first.c_str(), kb);
    return t.CompareStored(ka, static_cast<std::uint32_t>(a.second), kb, static_cast<std::uint32_t>(b.second)) < 0;
  });
  return items;
}

int LoadItems(BPlusTree& t, const Items& sorted) {
  std::size_t i = 0;
  return t.Load(sorted.size(), [&](char* k, std::uint32_t& n) {
    if (i >= sorted.size()) return 0;
    t.FormatStoredKey(sorted[i].first.c_str(), k);
    n = static_cast<std::uint32_t>(sorted[i].second);
    ++i;
    return 1;
  });
}

// The item counts of the pages reached from the root, the root's first.
std::vector<int> PageFills(const std::string& b, unsigned wKeySize) {
  std::vector<int> out;
  const std::size_t lSize = BtRecordSize(wKeySize);
  std::vector<long> todo;
  if (I32(b, 8) != 0) todo.push_back(I32(b, 8));
  while (!todo.empty()) {
    long p = todo.front();
    todo.erase(todo.begin());
    const std::size_t at = static_cast<std::size_t>(p) * lSize;
    if (at + lSize > b.size()) break;
    const int items = static_cast<std::uint8_t>(b[at]);
    out.push_back(items);
    if (I32(b, at + 1) != 0) todo.push_back(I32(b, at + 1));
    for (int i = 0; i < items; ++i) {
      long child = I32(b, at + 5 + static_cast<std::size_t>(i) * (wKeySize + 9) + 4);
      if (child != 0) todo.push_back(child);
    }
  }
  return out;
}

// A loaded tree holds what single Adds of the same items give, in pages of 18
// to 36 items (nearly full), and takes Adds and Removes like any other tree.
TEST(BPlusTreeTest, LoadedTreeWalksAsTheTreeOfSingleAddsAndTakesChanges) {
  struct Case {
    IndexTypes type;
    unsigned width;
    std::size_t count;
    int bMulti = 0;
  } cases[] = {{CHAR_INDEX, 6, 0},       {CHAR_INDEX, 6, 1},      {CHAR_INDEX, 6, 36},    {CHAR_INDEX, 6, 37},
               {CHAR_INDEX, 6, 1368},    {CHAR_INDEX, 6, 1369},   {CHAR_INDEX, 6, 4000},  {NUMERIC_INDEX, 7, 3000},
               {NUMERIC_INDEX, 7, 50},   {CHAR_INDEX, 6, 4000, 1}, {NUMERIC_INDEX, 7, 0, 1}};
  const char* numbers[] = {"-5", "", "  ", "3.50", "3.5", "-0", "12", "-12.25", "7", "0.001", "1000000", "-999999"};
  std::mt19937 g(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.count) + " " + std::to_string(c.bMulti));
    testutil::TempDir dir;
    Items items;
    for (std::size_t i = 0; i < c.count; ++i) {
      std::string k = c.type == CHAR_INDEX ? Key(g, 1 + static_cast<int>(g() % 3)) : numbers[g() % 12];
      if (c.type == CHAR_INDEX && g() % 4 == 0) k[0] = static_cast<char>(k[0] + 32);  // lower case too
      items.push_back({k, 1 + i * 7 % 100003});
    }
    BPlusTree added((dir / "A.IDX").c_str(), c.width, c.type, 1, 1, 0);
    for (const auto& [k, n] : items) ASSERT_EQ(1, added.Add(k.c_str(), n));
    auto loaded = std::make_unique<BPlusTree>((dir / "L.IDX").c_str(), c.width, c.type, 1, 1, c.bMulti);
    ASSERT_EQ(1, LoadItems(*loaded, InTreeOrder(*loaded, items)));
    const Items want = Walk(added);
    EXPECT_EQ(want, Walk(*loaded));
    EXPECT_EQ(1, loaded->Verify());
    loaded.reset();  // closed: the true header on disk
    std::vector<int> fills = PageFills(testutil::ReadFile(dir / "L.IDX"), c.width);
    ASSERT_EQ(c.count == 0, fills.empty());
    for (std::size_t i = 1; i < fills.size(); ++i) {
      EXPECT_GE(fills[i], 18);
      EXPECT_LE(fills[i], 36);
    }
    std::size_t total = 0;
    for (int f : fills) total += static_cast<std::size_t>(f);
    EXPECT_EQ(c.count, total);
    if (c.count >= 1369) {  // three levels: the pages below the root are nearly full
      EXPECT_GE(static_cast<double>(total - static_cast<std::size_t>(fills[0])) / static_cast<double>(fills.size() - 1),
                33.0);
    }
    // Opened again: changes go on from the loaded pages.
    loaded = std::make_unique<BPlusTree>((dir / "L.IDX").c_str(), c.width, c.type, 1, 0, c.bMulti);
    ASSERT_EQ(0u, loaded->GetError());
    std::multiset<std::pair<std::string, unsigned long>> model;
    Items live = items;
    for (int step = 0; step < 600; ++step) {
      if (live.empty() || step % 2 == 0) {
        std::string k = c.type == CHAR_INDEX ? Key(g, 2) : numbers[g() % 12];
        unsigned long n = 200000 + static_cast<unsigned long>(step);
        ASSERT_EQ(1, loaded->Add(k.c_str(), n));
        ASSERT_EQ(1, added.Add(k.c_str(), n));
        live.push_back({k, n});
      } else {
        std::size_t i = g() % live.size();
        ASSERT_EQ(1, loaded->Remove(live[i].first.c_str(), live[i].second));
        ASSERT_EQ(1, added.Remove(live[i].first.c_str(), live[i].second));
        live[i] = live.back();
        live.pop_back();
      }
    }
    EXPECT_EQ(Walk(added), Walk(*loaded));
    EXPECT_EQ(live.size(), Walk(*loaded).size());
    EXPECT_EQ(1, loaded->Verify());
  }
}

// Items out of order, a feed that stops early or a tree that is not empty:
// Load refuses, and the tree stays usable (empty, or as it was).
TEST(BPlusTreeTest, LoadRefusesWhatWouldBreakTheTree) {
  testutil::TempDir dir;
  BPlusTree t((dir / "T.IDX").c_str(), 4, CHAR_INDEX, 1, 1, 0);
  Items twice = {{"B", 1}, {"A", 2}};
  EXPECT_EQ(0, LoadItems(t, twice));
  EXPECT_EQ(BT_INVALID_INDEX, t.GetError());
  EXPECT_EQ(0, t.RootPage());
  t.SetError(0);
  Items same = {{"A", 2}, {"A", 2}};
  EXPECT_EQ(0, LoadItems(t, same));
  EXPECT_EQ(0, t.RootPage());
  t.SetError(0);
  std::size_t given = 0;
  EXPECT_EQ(0, t.Load(100, [&](char* k, std::uint32_t& n) {
    if (given == 50) return 0;
    t.FormatStoredKey(std::to_string(1000 + given).c_str(), k);
    n = static_cast<std::uint32_t>(++given);
    return 1;
  }));
  EXPECT_EQ(0, t.RootPage());
  t.SetError(0);
  ASSERT_EQ(1, t.Add("C", 3));
  EXPECT_EQ(0, LoadItems(t, {{"D", 4}}));  // not empty: left as it is
  EXPECT_EQ((Items{{"C", 3}}), Walk(t));
  EXPECT_EQ(1, t.Verify());
}

// The pages of an index file as found on disk: those the tree reaches from its
// root, and those its free list names (empty when the list is broken).
struct DiskPages {
  std::set<long> tree, free;
  bool bFreeListSound = true;
};
DiskPages ReadDiskPages(const std::string& b, unsigned wKeySize) {
  DiskPages d;
  const long lSize = static_cast<long>(BtRecordSize(wKeySize));
  const long lRecords = static_cast<long>(b.size()) / lSize;
  std::vector<long> todo;
  if (I32(b, 8) != 0) todo.push_back(I32(b, 8));
  while (!todo.empty()) {
    long p = todo.back();
    todo.pop_back();
    if (p <= 0 || p >= lRecords || !d.tree.insert(p).second) continue;
    const std::size_t at = static_cast<std::size_t>(p * lSize);
    const int items = static_cast<std::uint8_t>(b[at]);
    if (I32(b, at + 1) != 0) todo.push_back(I32(b, at + 1));
    for (int i = 0; i < items; ++i) {
      long child = I32(b, at + 5 + static_cast<std::size_t>(i) * (wKeySize + 9) + 4);
      if (child != 0) todo.push_back(child);
    }
  }
  long p = I32(b, 0);
  for (long n = 0; p != -1; ++n) {
    if (p <= 0 || p >= lRecords || n > lRecords || !d.free.insert(p).second) {
      d.bFreeListSound = false;
      break;
    }
    p = I32(b, static_cast<std::size_t>(p * lSize));
  }
  if (d.bFreeListSound && static_cast<long>(d.free.size()) != I32(b, 4)) d.bFreeListSound = false;
  return d;
}

TEST(BPlusTreeTest, FreePagesReusedInSingleUserModeLeaveATrueFreeListAtClose) {
  testutil::TempDir dir;
  std::string path = dir / "F.IDX";
  std::mt19937 g(5);
  std::vector<std::pair<std::string, unsigned long>> live;
  {
    BPlusTree t(path.c_str(), 8, CHAR_INDEX, 1, 1, 0);
    ASSERT_EQ(0u, t.GetError());
    for (unsigned long n = 1; n <= 3000; ++n) {
      std::string k = Key(g, 8);
      ASSERT_EQ(1, t.Add(k.c_str(), n));
      live.push_back({k, n});
    }
    // Most keys go: whole pages reach the free list; then some come back into them.
    for (std::size_t i = 0; i < 2500; ++i) ASSERT_EQ(1, t.Remove(live[i].first.c_str(), live[i].second));
    live.erase(live.begin(), live.begin() + 2500);
    for (unsigned long n = 3001; n <= 3300; ++n) {
      std::string k = Key(g, 8);
      ASSERT_EQ(1, t.Add(k.c_str(), n));
      live.push_back({k, n});
    }
  }
  DiskPages d = ReadDiskPages(testutil::ReadFile(path), 8);
  EXPECT_TRUE(d.bFreeListSound) << "the free list loops, leaves the file or miscounts";
  for (long p : d.free) EXPECT_EQ(0u, d.tree.count(p)) << "the free list names page " << p << ", a page of the tree";
  BPlusTree t(path.c_str(), 8, CHAR_INDEX, 1, 0, 0);
  ASSERT_EQ(0u, t.GetError());
  std::sort(live.begin(), live.end());
  EXPECT_EQ(live, Walk(t));
}

TEST(BPlusTreeTest, OpenMarkerGivesErrorAndIsLeftAlone) {
  testutil::TempDir dir;
  std::string path = dir / "M.IDX";
  { BPlusTree t(path.c_str(), 6, CHAR_INDEX, 1, 1, 0); t.Add("ABC", 1); }
  // A copy taken while the file is open shows the marker.
  std::string snapshot;
  {
    BPlusTree t(path.c_str(), 6, CHAR_INDEX, 1, 0, 0);
    ASSERT_EQ(0u, t.GetError());
    snapshot = testutil::ReadFile(path);
  }
  EXPECT_EQ("QOTH", snapshot.substr(0, 4));
  testutil::WriteFile(path, snapshot);
  {
    BPlusTree t(path.c_str(), 6, CHAR_INDEX, 1, 0, 0);
    EXPECT_EQ(7018u, t.GetError());
    unsigned long n;
    EXPECT_EQ(0, t.Add("X", 2));
    EXPECT_EQ(0, t.Search("ABC", n));
  }
  EXPECT_EQ(snapshot, testutil::ReadFile(path));
}

TEST(BPlusTreeTest, ReadingInMultiUserModeWritesNothing) {
  testutil::TempDir dir;
  std::string path = dir / "W.IDX";
  BPlusTree t(path.c_str(), 6, CHAR_INDEX, 1, 1, 1);
  std::mt19937 g(3);
  for (int i = 0; i < 500; ++i) t.Add(Key(g, 5).c_str(), static_cast<unsigned long>(i + 1));
  unsigned long writes = t.GetRecordFile().dwPageWrites;
  std::string before = testutil::ReadFile(path);
  char key[8];
  unsigned long n;
  for (int ok = t.FirstItem(key, n); ok; ok = t.NextItem(key, n)) t.Search(key, n);
  t.LastItem(key, n);
  t.PreviousItem(key, n);
  EXPECT_EQ(writes, t.GetRecordFile().dwPageWrites);
  EXPECT_EQ(before, testutil::ReadFile(path));
}

TEST(BPlusTreeTest, DamagedFilesReportAnErrorAndNeverRunAway) {
  testutil::TempDir dir;
  std::string path = dir / "D.IDX";
  {
    BPlusTree t(path.c_str(), 4, CHAR_INDEX, 1, 1, 0);
    for (int i = 0; i < 200; ++i) t.Add(std::to_string(i).c_str(), static_cast<unsigned long>(i + 1));
  }
  const std::string good = testutil::ReadFile(path);
  const std::size_t rs = BtRecordSize(4);
  long root = I32(good, 8);
  struct Case {
    const char* what;
    std::string bytes;
    bool atOpen;
  };
  std::string outside = good;
  Put32(outside, static_cast<std::size_t>(root) * rs + 1, 999999);  // first child beyond the file
  std::string loop = good;
  Put32(loop, static_cast<std::size_t>(root) * rs + 1, static_cast<std::uint32_t>(root));  // the root is its own child
  std::string tooMany = good;
  tooMany[static_cast<std::size_t>(root) * rs] = 40;
  std::string badRoot = good;
  Put32(badRoot, 8, 5000);
  std::string badSize = good;
  Put32(badSize, 16, 999);
  std::vector<Case> cases = {{"child outside the file", outside, false},
                             {"page is its own child", loop, false},
                             {"more than 36 items", tooMany, false},
                             {"root outside the file", badRoot, true},
                             {"record size does not fit the key size", badSize, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int multi = 0; multi <= 1; ++multi) {
      testutil::WriteFile(path, c.bytes);
      BPlusTree t(path.c_str(), 4, CHAR_INDEX, 1, 0, multi);
      if (c.atOpen) {
        EXPECT_EQ(7019u, t.GetError());
        continue;
      }
      EXPECT_EQ(0u, t.GetError());
      char key[8];
      unsigned long n = 0;
      int items = 0;
      for (int ok = t.FirstItem(key, n); ok && items < 1000; ok = t.NextItem(key, n)) ++items;
      EXPECT_LT(items, 1000);
      t.Search("150", n);
      t.Add("XYZ", 9999);
      EXPECT_EQ(7019u, t.GetError());
    }
  }
}

TEST(BPlusTreeTest, ClearIndexFileEmptiesTheTree) {
  testutil::TempDir dir;
  std::string path = dir / "C.IDX";
  BPlusTree t(path.c_str(), 4, CHAR_INDEX, 1, 1, 0);
  for (int i = 0; i < 100; ++i) t.Add(std::to_string(i).c_str(), static_cast<unsigned long>(i + 1));
  ASSERT_EQ(1, t.ClearIndexFile());
  EXPECT_EQ(0, t.RootPage());
  char key[8];
  unsigned long n;
  EXPECT_EQ(0, t.FirstItem(key, n));
  EXPECT_EQ(static_cast<std::size_t>(BtRecordSize(4)), testutil::ReadFile(path).size());
  ASSERT_EQ(1, t.Add("Z", 1));
  ASSERT_EQ(1, t.FirstItem(key, n));
  EXPECT_STREQ("Z", key);
}

TEST(BPlusTreeTest, RemovingAMissingPairShowsTheCheckAndChangesNothing) {
  testutil::TempDir dir;
  BPlusTree t((dir / "X.IDX").c_str(), 4, CHAR_INDEX, 1, 1, 1);
  t.Add("A", 1);
  std::string before = testutil::ReadFile(dir / "X.IDX");
  testutil::ScriptedSession session({});
  EXPECT_EQ(1, t.Remove("B", 1));
  auto tr = session.Transcript();
  ASSERT_EQ(1u, tr.size());
  EXPECT_NE(std::string::npos, tr[0].find("ASSERT(prpgref!= 0) failed"));
  EXPECT_EQ(0, t.Remove("A", 0));
  EXPECT_EQ((std::vector<std::pair<std::string, unsigned long>>{{"A", 1}}), Walk(t));
}

// ---- comparison --------------------------------------------------------------

TEST(CompareTest, Table) {
  EXPECT_EQ(LESS_THAN, CharCompare("abc", "abd"));
  EXPECT_EQ(EQUAL, CharCompare("abc", "abc"));
  EXPECT_EQ(GREATER_THAN, CharCompare("b", "a"));
  EXPECT_EQ(EQUAL, RealCompare("  12.50", "12.5"));
  EXPECT_EQ(LESS_THAN, RealCompare("-3", "2"));
  EXPECT_EQ(EQUAL, RealCompare("abc", "0"));
  EXPECT_EQ(LESS_THAN, CompareDWORDS(3, 5));
  EXPECT_EQ(GREATER_THAN, CompareDWORDS(5, 3));
  EXPECT_EQ(EQUAL, CompareDWORDS(5, 5));
  EXPECT_EQ(GREATER_THAN, CompareDWORDS(1, 0xFFFFFFFFul));  // signed difference
  EXPECT_EQ(LESS_THAN, Compare("  9", "10", NUMERIC_INDEX));
  EXPECT_EQ(GREATER_THAN, Compare("9", "10", CHAR_INDEX));
  EXPECT_EQ(LESS_THAN, CompareExact("A", 3, "A", 5, CHAR_INDEX));
  EXPECT_EQ(GREATER_THAN, CompareExact("7", 1, "7.0", 0, NUMERIC_INDEX));
  EXPECT_EQ(LESS_THAN, RealCompareExact("1", 9, "2", 1));
  EXPECT_EQ(EQUAL, CharCompareExact("x", 2, "x", 2));
}

// Numbers compare exactly as the decimal numbers they spell.
TEST(CompareTest, NumberTexts) {
  struct {
    const char* a;
    const char* b;
    int result;
  } cases[] = {
      {"3000000000", "0", 1},           {"4294967301", "5", 1},   {"-4294967301", "-5", -1},
      {"12345678901234567890", "12345678901234567891", -1},        {"99999999999999999.5", "99999999999999999", 1},
      {"-0", "0", 0},                   {"1.50", "1.5", 0},       {"-1.5", "-1.49", -1},
      {"", "0", 0},                     {"abc", "0", 0},          {"12abc", "12", 0},
      {"   7", "7", 0},                 {".5", "0.5", 0},         {"-.5", "0", -1},
      {"007", "7", 0},                  {"+3", "3", 0},           {"10", "9", 1},
      {"-10", "-9", -1},                {"0.001", "0.0009", 1},   {"-", "0", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result, CompareNumberText(c.a, c.b)) << c.a << " " << c.b;
    EXPECT_EQ(-c.result, CompareNumberText(c.b, c.a)) << c.b << " " << c.a;
  }
  for (const char* yes : {"5", "-5", "+5", " 12.50 ", ".5", "5.", "4294967301", "-0"})
    EXPECT_TRUE(IsNumberText(yes)) << yes;
  for (const char* no : {"", " ", "abc", "12x", "1.2.3", "-", ".", "1 2", "--1", "1e5"})
    EXPECT_FALSE(IsNumberText(no)) << no;
}

// The comparison of stored keys agrees with CompareIndexKeys on every kind of
// key, and a smaller prefix always means a smaller key.
void ReverseBytes(char* k) {
  for (char* c = k; *c; ++c) *c = static_cast<char>(255 - static_cast<unsigned char>(*c));
}

TEST(CompareTest, StoredKeysAndPrefixesFollowTheIndexOrder) {
  std::mt19937 g(77);
  const std::string alphabet = std::string("  \t-+.0123456789AaBbEeZz!~", 27) + "\xC9\xE9\xDF\x8A\x9A\xFF\x80\xA0";
  auto draw = [&](unsigned width, IndexTypes type) {
    std::string s;
    std::size_t n = g() % (width + 1);
    for (std::size_t i = 0; i < n; ++i) s += g() % 20 == 0 ? static_cast<char>(1 + g() % 255) : alphabet[g() % alphabet.size()];
    if (g() % 30 == 0 && !s.empty()) s[g() % s.size()] = 0;  // a zero byte ends a key early
    std::string k(width, ' ');
    if (type == NUMERIC_INDEX) k.replace(width - s.size(), s.size(), s);
    else k.replace(0, s.size(), s);
    return k;
  };
  for (IndexTypes type : {CHAR_INDEX, NUMERIC_INDEX}) {
    for (KEYDECODE dec : {static_cast<KEYDECODE>(nullptr), &ReverseBytes}) {
      for (unsigned width : {1u, 8u, 12u, 40u}) {
        std::vector<std::string> keys;
        for (int i = 0; i < 300; ++i) keys.push_back(draw(width, type));
        keys.push_back(std::string(width, ' '));
        for (const auto& a : keys)
          for (std::size_t j = 0; j < keys.size(); j += 7) {
            const auto& b = keys[j];
            std::string ta(a.c_str()), tb(b.c_str());  // what the tree's old comparison read
            for (int blind = 0; blind < 2; ++blind)
              ASSERT_EQ(CompareIndexKeys(ta.c_str(), tb.c_str(), type, dec, blind),
                        CompareStoredKeys(a.data(), b.data(), width, type, dec, blind))
                  << type << " [" << a << "] [" << b << "] " << blind;
            int c = CompareIndexKeys(ta.c_str(), tb.c_str(), type, dec, 0);
            std::uint64_t pa = StoredKeyPrefix(a.data(), width, type, dec), pb = StoredKeyPrefix(b.data(), width, type, dec);
            if (pa < pb) {
              ASSERT_LT(c, 0) << type << " [" << a << "] [" << b << "]";
            }
            if (pa > pb) {
              ASSERT_GT(c, 0) << type << " [" << a << "] [" << b << "]";
            }
          }
      }
    }
  }
  // Numbers by value: the prefixes alone tell these apart.
  const char* ascending[] = {"-1000", "-999.5", "-12", "-0.5", "0", "0.001", "0.5", "3", "3.25", "12", "999.5", "1000"};
  for (std::size_t i = 1; i < std::size(ascending); ++i)
    EXPECT_LT(StoredKeyPrefix(ascending[i - 1], 8, NUMERIC_INDEX, nullptr), StoredKeyPrefix(ascending[i], 8, NUMERIC_INDEX, nullptr))
        << ascending[i];
  EXPECT_EQ(StoredKeyPrefix("  -0", 4, NUMERIC_INDEX, nullptr), StoredKeyPrefix("    ", 4, NUMERIC_INDEX, nullptr));
}

}  // namespace

// ---- a multi-user tree kept open while another process writes ---------------

namespace kept {

std::string K(int i) {
  char k[8];
  std::snprintf(k, sizeof k, "K%03d", i);
  return k;
}

// fn in a process of its own, on its own handles; its exit status, 0 = done.
int InOtherProcess(const std::function<int()>& fn) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(fn() ? 0 : 1);
  int st = 0;
  if (waitpid(pid, &st, 0) != pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The header of a file last written by a build without a change count.
int ClearCount(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR);
  const char zero[4] = {0, 0, 0, 0};
  int ok = fd >= 0 && pwrite(fd, zero, 4, 52) == 4;
  if (fd >= 0) close(fd);
  return ok;
}

int AddIn(const std::string& path, const char* key, unsigned long n, bool bOlderBuild) {
  BPlusTree w(path.c_str(), 6, CHAR_INDEX, 1, 0, 1);
  return w.Add(key, n) && (!bOlderBuild || ClearCount(path));
}

// A file of keys N000 .. N199 made beside the index, then put in its place by a
// rename (a rebuild), or the index made again in place.
int Rebuild(const std::string& path, bool bInPlace) {
  std::string target = bInPlace ? path : path + ".new";
  {
    BPlusTree w(target.c_str(), 6, CHAR_INDEX, 1, 1, 1);
    for (int i = 0; i < 200; ++i)
      if (!w.Add(("N" + K(i).substr(1)).c_str(), static_cast<unsigned long>(i + 1))) return 0;
  }
  return bInPlace || std::rename(target.c_str(), path.c_str()) == 0;
}

}  // namespace kept

// A multi-user tree keeps its handle and pages between operations (a search
// that nothing changed since reads no page), and another process's add,
// removal, header write by an older build (no change count, twice over, so
// that the count it leaves is the same both times) or rebuild (renamed into
// place, or made again in place) shows at the very next operation.
TEST(BPlusTreeTest, KeptTreeSeesEveryChangeAnotherProcessMakes) {
  using kept::K;
  struct Case {
    const char* what;
    std::function<int(const std::string&)> change;
    const char* lpszGone;   // a key the next search no longer finds, or null
    const char* lpszAdded;  // a key the next search finds
  };
  const std::vector<Case> cases = {
      {"add", [](const std::string& p) { return kept::AddIn(p, "K100a", 900, false); }, nullptr, "K100a"},
      {"remove",
       [](const std::string& p) {
         BPlusTree w(p.c_str(), 6, CHAR_INDEX, 1, 0, 1);
         return w.Remove("K100", 101);
       },
       "K100", "K101"},
      {"older build", [](const std::string& p) { return kept::AddIn(p, "K100a", 900, true); }, nullptr, "K100a"},
      {"rebuild renamed into place", [](const std::string& p) { return kept::Rebuild(p, false); }, "K100", "N100"},
      {"rebuild in place", [](const std::string& p) { return kept::Rebuild(p, true); }, "K100", "N100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir dir;
    const std::string path = dir / "K.IDX";
    {
      BPlusTree w(path.c_str(), 6, CHAR_INDEX, 1, 1, 1);
      for (int i = 0; i < 200; ++i) ASSERT_EQ(1, w.Add(K(i).c_str(), static_cast<unsigned long>(i + 1)));
    }
    BPlusTree t(path.c_str(), 6, CHAR_INDEX, 1, 0, 1);
    unsigned long n = 0;
    ASSERT_EQ(1, t.Search("K100", n));
    EXPECT_EQ(101u, n);
    const unsigned long reads = t.GetRecordFile().dwPageReads;
    ASSERT_EQ(1, t.Search("K100", n));
    ASSERT_EQ(0, t.Search("K100a", n));
    EXPECT_EQ(reads, t.GetRecordFile().dwPageReads);  // served from the kept pages

    ASSERT_EQ(0, kept::InOtherProcess([&] { return c.change(path); }));
    if (c.lpszGone) {
      EXPECT_EQ(0, t.Search(c.lpszGone, n));
    }
    EXPECT_EQ(1, t.Search(c.lpszAdded, n));
    EXPECT_EQ(0u, t.GetError());
    if (std::string(c.what) == "older build") {
      // The same count (none) again after another change: still a change.
      ASSERT_EQ(0, kept::InOtherProcess([&] { return kept::AddIn(path, "K100b", 901, true); }));
      EXPECT_EQ(1, t.Search("K100b", n));
      EXPECT_EQ(901u, n);
    }
  }
}

// Searches keep the pages they read beyond the 32-page cache: a second round
// of searches over a tree of some hundred pages reads none, whether a watch
// lets them go without the lock or not; the tree's own adds and removals (and
// another process's) drop them, so searches after them find what the tree
// holds then.
TEST(BPlusTreeTest, PagesKeptForSearchesFollowEveryWrite) {
  for (bool bWatched : {true, false}) {
    SCOPED_TRACE(bWatched ? "watched" : "not watched");
    platform::FileWatch::SetEnabled(bWatched);
    testutil::TempDir dir;
    const std::string path = dir / "P.IDX";
    constexpr int kKeys = 3000;
    auto key = [](int i) {
      char k[8];
      std::snprintf(k, sizeof k, "P%04d", i);
      return std::string(k);
    };
    {
      BPlusTree w(path.c_str(), 6, CHAR_INDEX, 1, 1, 1);
      for (int i = 0; i < kKeys; ++i) ASSERT_EQ(1, w.Add(key(i).c_str(), static_cast<unsigned long>(i + 1)));
    }
    BPlusTree t(path.c_str(), 6, CHAR_INDEX, 1, 0, 1);
    unsigned long n = 0;
    for (int i = 0; i < kKeys; i += 7) ASSERT_EQ(1, t.Search(key(i).c_str(), n));
    const unsigned long reads = t.GetRecordFile().dwPageReads;
    ASSERT_GT(reads, 100u);  // more pages than the page cache holds
    const unsigned long quiet = t.GetQuietOperations();
    for (int i = 0; i < kKeys; i += 7) {
      ASSERT_EQ(1, t.Search(key(i).c_str(), n));
      EXPECT_EQ(static_cast<unsigned long>(i + 1), n);
    }
    EXPECT_EQ(reads, t.GetRecordFile().dwPageReads);
    EXPECT_EQ(bWatched ? quiet + (kKeys + 6) / 7 : 0ul, t.GetQuietOperations());
    // The tree's own writes: every seventh key goes, a key after each comes.
    for (int i = 0; i < kKeys; i += 7) {
      ASSERT_EQ(1, t.Remove(key(i).c_str(), static_cast<unsigned long>(i + 1)));
      ASSERT_EQ(1, t.Add((key(i) + "a").c_str(), static_cast<unsigned long>(kKeys + i)));
    }
    for (int i = 0; i < kKeys; i += 7) {
      SCOPED_TRACE(key(i));
      EXPECT_EQ(0, t.Search(key(i).c_str(), n));
      ASSERT_EQ(1, t.Search((key(i) + "a").c_str(), n));
      EXPECT_EQ(static_cast<unsigned long>(kKeys + i), n);
      ASSERT_EQ(1, t.Search(key(i + 1).c_str(), n));
      EXPECT_EQ(static_cast<unsigned long>(i + 2), n);
    }
    // Another process's.
    ASSERT_EQ(0, kept::InOtherProcess([&] {
      BPlusTree w(path.c_str(), 6, CHAR_INDEX, 1, 0, 1);
      for (int i = 1; i < kKeys; i += 7)
        if (!w.Remove(key(i).c_str(), static_cast<unsigned long>(i + 1))) return 0;
      return 1;
    }));
    for (int i = 1; i < kKeys; i += 7) {
      EXPECT_EQ(0, t.Search(key(i).c_str(), n));
      ASSERT_EQ(1, t.Search(key(i + 1).c_str(), n));
      EXPECT_EQ(static_cast<unsigned long>(i + 2), n);
    }
    EXPECT_EQ(0u, t.GetError());
    platform::FileWatch::SetEnabled(true);
  }
}

// The cursor of a kept tree goes on from the item it last gave when another
// process adds a key before it or removes the key after it.
TEST(BPlusTreeTest, KeptCursorGoesOnAfterAnotherProcessChangesTheTree) {
  using kept::K;
  testutil::TempDir dir;
  const std::string path = dir / "C.IDX";
  {
    BPlusTree w(path.c_str(), 6, CHAR_INDEX, 1, 1, 1);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(1, w.Add(K(i).c_str(), static_cast<unsigned long>(i + 1)));
  }
  BPlusTree t(path.c_str(), 6, CHAR_INDEX, 1, 0, 1);
  char key[8];
  unsigned long n = 0;
  ASSERT_EQ(1, t.FirstItem(key, n));
  for (int i = 1; i <= 50; ++i) ASSERT_EQ(1, t.NextItem(key, n));
  EXPECT_STREQ("K050", key);
  // Keys before the cursor: enough of them that pages split under it.
  ASSERT_EQ(0, kept::InOtherProcess([&] {
    BPlusTree w(path.c_str(), 6, CHAR_INDEX, 1, 0, 1);
    for (int i = 0; i < 40; ++i)
      if (!w.Add(("K0" + std::to_string(10 + i) + "a").c_str(), static_cast<unsigned long>(500 + i))) return 0;
    return 1;
  }));
  ASSERT_EQ(1, t.NextItem(key, n));
  EXPECT_STREQ("K051", key);
  ASSERT_EQ(0, kept::InOtherProcess([&] {
    BPlusTree w(path.c_str(), 6, CHAR_INDEX, 1, 0, 1);
    return w.Remove("K052", 53);
  }));
  ASSERT_EQ(1, t.NextItem(key, n));
  EXPECT_STREQ("K053", key);
  ASSERT_EQ(1, t.PreviousItem(key, n));
  EXPECT_STREQ("K051", key);
  ASSERT_EQ(1, t.CurrentItem(key, n));
  EXPECT_STREQ("K051", key);
}
