// Tests of the B+tree's inner workings against plain byte-by-byte versions of
// the same rules: the page conversion to and from a record image, the page
// cache's choice of slots and its directory, and the quick answer of the key
// comparison. Each drives both with the same random input and asks for the
// same results.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "storage/btreecache.h"
#include "storage/btreepage.h"
#include "storage/compare.h"

namespace {

// ---- the page image -----------------------------------------------------------

// The conversion one field at a time: the page emptied whole, then the items.
int PlainDecode(btpage& pg, const std::uint8_t* b, unsigned wRecordSize) {
  const unsigned wKey = BtKeySize(wRecordSize);
  if (b[0] > BT_PAGE_ITEMS) return -1;
  pg.itemsonpage = 0;
  pg.bckwpageref = 0;
  for (auto& it : pg.itemarray) {
    it.dwNumber = 0;
    it.pageref = 0;
    std::memset(it.lpszKey, 0, sizeof it.lpszKey);
  }
  pg.itemsonpage = b[0];
  pg.bckwpageref = static_cast<std::int32_t>(byteorder::Get32(b + 1));
  const std::uint8_t* p = b + PageOverhead;
  for (int i = 0; i < pg.itemsonpage; ++i, p += wKey + ItemOverhead) {
    pg.itemarray[i].dwNumber = byteorder::Get32(p);
    pg.itemarray[i].pageref = static_cast<std::int32_t>(byteorder::Get32(p + 4));
    std::memcpy(pg.itemarray[i].lpszKey, p + 8, wKey);
    pg.itemarray[i].lpszKey[wKey] = 0;
  }
  return 1;
}

std::vector<std::uint8_t> PlainEncode(const btpage& pg, unsigned wRecordSize) {
  const unsigned wKey = BtKeySize(wRecordSize);
  std::vector<std::uint8_t> b(wRecordSize, 0);
  b[0] = pg.itemsonpage;
  byteorder::Put32(&b[1], static_cast<std::uint32_t>(pg.bckwpageref));
  std::uint8_t* p = &b[PageOverhead];
  int n = pg.itemsonpage > BT_PAGE_ITEMS ? BT_PAGE_ITEMS : pg.itemsonpage;
  for (int i = 0; i < n; ++i, p += wKey + ItemOverhead) {
    byteorder::Put32(p, pg.itemarray[i].dwNumber);
    byteorder::Put32(p + 4, static_cast<std::uint32_t>(pg.itemarray[i].pageref));
    std::memcpy(p + 8, pg.itemarray[i].lpszKey, strnlen(pg.itemarray[i].lpszKey, wKey));
  }
  return b;
}

// Every field of two pages, every byte of every key array.
void ExpectSamePage(const btpage& a, const btpage& b, const std::string& what) {
  ASSERT_EQ(a.itemsonpage, b.itemsonpage) << what;
  ASSERT_EQ(a.bckwpageref, b.bckwpageref) << what;
  ASSERT_EQ(a.pageref, b.pageref) << what;
  ASSERT_EQ(a.bInUse, b.bInUse) << what;
  for (int i = 0; i < BT_PAGE_ITEMS; ++i) {
    ASSERT_EQ(a.itemarray[i].dwNumber, b.itemarray[i].dwNumber) << what << " item " << i;
    ASSERT_EQ(a.itemarray[i].pageref, b.itemarray[i].pageref) << what << " item " << i;
    ASSERT_EQ(0, std::memcmp(a.itemarray[i].lpszKey, b.itemarray[i].lpszKey, sizeof a.itemarray[i].lpszKey))
        << what << " item " << i;
  }
}

// A byte of a key: mostly letters, often blanks, now and then a zero byte or
// any other byte.
char KeyByte(std::mt19937& g) {
  unsigned r = g() % 20;
  if (r == 0) return 0;
  if (r < 4) return ' ';
  if (r == 4) return static_cast<char>(g() % 256);
  return static_cast<char>('A' + g() % 26);
}

// A page in memory as the tree leaves it, or with anything in its unused
// bytes: random numbers and key arrays, random bytes after the key size.
void FillPage(btpage& pg, std::mt19937& g, unsigned wKey) {
  pg.itemsonpage = static_cast<std::uint8_t>(g() % 8 == 0 ? g() % 256 : g() % (BT_PAGE_ITEMS + 1));
  pg.bckwpageref = static_cast<std::int32_t>(g());
  pg.pageref = static_cast<std::int32_t>(g());
  pg.bInUse = static_cast<std::int16_t>(g() % 2);
  for (auto& it : pg.itemarray) {
    it.dwNumber = static_cast<std::uint32_t>(g());
    it.pageref = static_cast<std::int32_t>(g());
    for (unsigned k = 0; k < sizeof it.lpszKey; ++k)
      it.lpszKey[k] = k < wKey ? KeyByte(g) : static_cast<char>(g() % 3 == 0 ? g() % 256 : 0);
  }
}

TEST(PageImageTest, DecodeAndEncodeMatchTheFieldByFieldConversionAtEveryKeySize) {
  std::mt19937 g(2026);
  for (unsigned wKey = 0; wKey <= MaxKeyLen; ++wKey) {
    const unsigned size = BtRecordSize(wKey);
    for (int round = 0; round < 60; ++round) {
      const std::string what = "key size " + std::to_string(wKey) + " round " + std::to_string(round);
      // An image: a page written by the tree, or any bytes at all.
      btpage src;
      FillPage(src, g, wKey);
      std::vector<std::uint8_t> image = PlainEncode(src, size);
      if (round % 4 == 3)
        for (auto& c : image) c = static_cast<std::uint8_t>(KeyByte(g));
      if (round % 10 == 9) image[0] = static_cast<std::uint8_t>(BT_PAGE_ITEMS + 1 + g() % 200);
      // Decoded into slots holding another page (their old contents must go).
      btpage a, b;
      FillPage(a, g, wKey);
      b = a;
      ASSERT_EQ(PlainDecode(b, image.data(), size), a.Decode(image.data(), size)) << what;
      ExpectSamePage(a, b, what);
      // Encoded, from a page with anything after its keys and its items.
      btpage c;
      FillPage(c, g, wKey);
      std::vector<std::uint8_t> out(size, 0xEE);
      c.Encode(out.data(), size);
      ASSERT_EQ(PlainEncode(c, size), out) << what;
    }
  }
}

TEST(PageImageTest, PageReadBackIsThePageWrittenUpToEachKeysZeroByte) {
  std::mt19937 g(9);
  const unsigned wKey = 30, size = BtRecordSize(wKey);
  for (int round = 0; round < 200; ++round) {
    btpage p;
    FillPage(p, g, wKey);
    p.itemsonpage = static_cast<std::uint8_t>(g() % (BT_PAGE_ITEMS + 1));
    std::vector<std::uint8_t> image(size);
    p.Encode(image.data(), size);
    btpage q;
    ASSERT_EQ(1, q.Decode(image.data(), size));
    ASSERT_EQ(p.itemsonpage, q.itemsonpage);
    ASSERT_EQ(p.bckwpageref, q.bckwpageref);
    for (int i = 0; i < BT_PAGE_ITEMS; ++i) {
      const btitem& x = p.itemarray[i];
      const btitem& y = q.itemarray[i];
      if (i >= p.itemsonpage) {
        ASSERT_EQ(0u, y.dwNumber);
        ASSERT_EQ(std::string(sizeof y.lpszKey, '\0'), std::string(y.lpszKey, sizeof y.lpszKey));
        continue;
      }
      ASSERT_EQ(x.dwNumber, y.dwNumber);
      ASSERT_EQ(x.pageref, y.pageref);
      std::string kx(x.lpszKey, strnlen(x.lpszKey, wKey));
      kx.resize(sizeof y.lpszKey, '\0');
      ASSERT_EQ(kx, std::string(y.lpszKey, sizeof y.lpszKey)) << round << " item " << i;
    }
  }
}

// ---- the page cache -------------------------------------------------------------

// The cache as a sorted directory searched by halves and a scan of every slot
// for each choice: what StackRecArray must keep choosing.
class PlainCache {
 public:
  struct Slot {
    long lPage = 0;
    int updated = 0;
    int bInUse = 0;
    unsigned uHits = 0;
  };
  Slot slot[BT_CACHE_PAGES];
  std::vector<std::pair<long, int>> dir;  // (page, slot), ascending

  int Find(long lPage) const {
    for (const auto& d : dir)
      if (d.first == lPage) return d.second;
    return -1;
  }
  int Lookup(long lPage) {
    int s = Find(lPage);
    if (s >= 0 && slot[s].uHits < 0xFFFF) ++slot[s].uHits;
    return s;
  }
  void Enter(long lPage, int s) {
    if (Find(lPage) >= 0 || static_cast<int>(dir.size()) == BT_CACHE_PAGES) return;
    auto at = dir.begin();
    while (at != dir.end() && at->first < lPage) ++at;
    dir.insert(at, {lPage, s});
  }
  void Forget(long lPage) {
    for (auto d = dir.begin(); d != dir.end(); ++d)
      if (d->first == lPage) {
        dir.erase(d);
        return;
      }
  }
  int Top(long lPage) {
    for (int i = BT_CACHE_PAGES - 1; i >= 0; --i)
      if (slot[i].lPage == 0) {
        Enter(lPage, i);
        return i;
      }
    int best = -1;
    unsigned least = 0x10000;
    for (int i = BT_CACHE_PAGES - 1; i >= 0; --i)
      if (!slot[i].bInUse && !slot[i].updated && slot[i].uHits <= least) least = slot[i].uHits, best = i;
    if (best < 0) return -1;
    Forget(slot[best].lPage);
    slot[best].lPage = 0;
    Enter(lPage, best);
    return best;
  }
  int LeastUsedChanged() const {
    int best = -1;
    unsigned least = 0x10000;
    for (int i = BT_CACHE_PAGES - 1; i >= 0; --i)
      if (slot[i].lPage != 0 && !slot[i].bInUse && slot[i].updated && slot[i].uHits <= least)
        least = slot[i].uHits, best = i;
    return best;
  }
  void Delete(long lPage) {
    int s = Find(lPage);
    if (s < 0) return;
    Forget(lPage);
    slot[s].lPage = 0;
    slot[s].bInUse = 0;
    slot[s].updated = 0;
  }
  void FlushUnused() {
    for (auto& s : slot)
      if (!(s.lPage != 0 && s.bInUse)) s = Slot{};
    dir.clear();
    for (int i = 0; i < BT_CACHE_PAGES; ++i)
      if (slot[i].lPage != 0) Enter(slot[i].lPage, i);
  }
};

void ExpectSameSlots(const StackRecArray& c, const PlainCache& m, int step) {
  for (int i = 0; i < BT_CACHE_PAGES; ++i) {
    ASSERT_EQ(m.slot[i].lPage, c.btpagestk[i].page.pageref) << "step " << step << " slot " << i;
    ASSERT_EQ(m.slot[i].updated, c.btpagestk[i].updated) << "step " << step << " slot " << i;
    ASSERT_EQ(m.slot[i].bInUse, c.btpagestk[i].page.bInUse) << "step " << step << " slot " << i;
    ASSERT_EQ(m.slot[i].uHits, c.btpagestk[i].uNumAccesses) << "step " << step << " slot " << i;
  }
}

// The tree's use of the cache, at random: look up a page, on a miss take a
// slot (or write back the changed page used least and take its slot), pin,
// change and write back pages, drop pages, flush. Pages come from a set a
// little larger than the cache, so slots are taken over all the time.
TEST(PageCacheTest, ChoosesTheSameSlotsAsAScanOfEverySlot) {
  std::mt19937 g(31);
  for (int run = 0; run < 4; ++run) {
    StackRecArray c(0);
    PlainCache m;
    const long lPages = run % 2 == 0 ? BT_CACHE_PAGES + 8 : 3 * BT_CACHE_PAGES;
    // Runs 2 and 3 change pages as inserts do: every slot is changed again
    // and again, and a miss writes one back.
    const unsigned uChange = run < 2 ? 3 : 1, uWriteBack = run < 2 ? 12 : 2;
    int iTaken = 0, iWrittenBack = 0;
    for (int step = 0; step < 20000; ++step) {
      const long lPage = 1 + static_cast<long>(g() % static_cast<unsigned>(lPages));
      const unsigned op = g() % 100;
      if (op < 60) {
        btstackrec* p = c.FindPageViaPageRef(lPage);
        int s = m.Lookup(lPage);
        ASSERT_EQ(s, p ? static_cast<int>(p - c.btpagestk) : -1) << "step " << step;
        if (s >= 0) {
          if (g() % uChange == 0) c.btpagestk[s].updated = m.slot[s].updated = 1;
          continue;
        }
        int iChanged = -2;
        int t = c.Top(lPage, &iChanged);
        int u = m.Top(lPage);
        ASSERT_EQ(u, t) << "step " << step;
        if (t < 0) {
          ASSERT_EQ(m.LeastUsedChanged(), iChanged) << "step " << step;
          if (iChanged < 0) continue;  // every slot pinned
          // Written back: now the one slot the scan can take.
          c.btpagestk[iChanged].updated = m.slot[iChanged].updated = 0;
          t = c.Take(iChanged, lPage);
          u = m.Top(lPage);
          ASSERT_EQ(u, t) << "step " << step;
          ++iWrittenBack;
        }
        ++iTaken;
        c.btpagestk[t].page.pageref = static_cast<std::int32_t>(lPage);
        m.slot[t].lPage = lPage;
        c.btpagestk[t].updated = m.slot[t].updated = static_cast<int>(g() % (run < 2 ? 2 : 8) != 0);
      } else if (op < 80) {
        // Pin or unpin a cached page; pinned pages are few, as in the tree.
        int s = static_cast<int>(g() % BT_CACHE_PAGES);
        if (m.slot[s].lPage == 0) continue;
        int pins = 0;
        for (const auto& x : m.slot) pins += x.bInUse;
        int pin = m.slot[s].bInUse ? 0 : (pins < 4 ? 1 : 0);
        c.btpagestk[s].page.bInUse = static_cast<std::int16_t>(pin);
        m.slot[s].bInUse = pin;
      } else if (op < 80 + uWriteBack) {
        int s = static_cast<int>(g() % BT_CACHE_PAGES);
        c.btpagestk[s].updated = m.slot[s].updated = 0;  // written back
        ASSERT_EQ(m.LeastUsedChanged(), c.LeastUsedChanged()) << "step " << step;
      } else if (op < (run < 2 ? 97u : 93u)) {
        c.Delete(lPage);  // a page given back to the free list
        m.Delete(lPage);
      } else if (op < 99) {
        c.UpdatePage(lPage, 1);
        int s = m.Lookup(lPage);
        if (s >= 0) m.slot[s].updated = 1;
      } else {
        c.FlushUnusedPages();
        m.FlushUnused();
      }
      ExpectSameSlots(c, m, step);
      if (HasFatalFailure()) return;
    }
    // Every cached page is found where the directory of the scan has it.
    for (long p = 1; p <= lPages; ++p) {
      btstackrec* r = c.FindPageViaPageRef(p);
      ASSERT_EQ(m.Lookup(p), r ? static_cast<int>(r - c.btpagestk) : -1) << p;
    }
    EXPECT_GT(iTaken, 1000);
    if (run >= 2) {
      EXPECT_GT(iWrittenBack, 50);
    }
  }
}

// ---- the quick answer of the key comparison -------------------------------------

TEST(CompareTest, QuickOrderOfTextKeysAgreesWithTheFullComparison) {
  std::mt19937 g(4);
  // Letters of both cases, accented letters of the same first-level weight,
  // blanks, zero bytes, digits and signs; keys share long beginnings, so the
  // keys first differ anywhere, in every eight-byte piece and in the tail.
  const std::string alphabet = std::string("AaBbEeZz  \0-.09", 15) + "\xC9\xE9\xC8\xDF\xFF\x80\xA0\x01";
  long decided = 0, left = 0;
  for (unsigned width = 1; width <= MaxKeyLen; ++width) {
    std::vector<std::string> keys;
    std::string base(width, ' ');
    for (auto& ch : base) ch = alphabet[g() % alphabet.size()];
    for (int i = 0; i < 120; ++i) {
      std::string k = base;
      // A few changes after a shared beginning of random length.
      std::size_t from = g() % width;
      for (std::size_t j = from; j < width; ++j)
        if (g() % 3 == 0) k[j] = alphabet[g() % alphabet.size()];
      if (g() % 4 == 0) k.replace(from, width - from, width - from, ' ');  // trailing blanks
      keys.push_back(k);
    }
    for (const auto& a : keys)
      for (const auto& b : keys) {
        std::string ta(a.c_str()), tb(b.c_str());  // the keys as the old comparison read them
        int q = QuickStoredTextOrder(a.data(), b.data(), width);
        (q == 2 ? left : decided)++;
        for (int blind = 0; blind < 2; ++blind) {
          int full = CompareIndexKeys(ta.c_str(), tb.c_str(), CHAR_INDEX, nullptr, blind);
          if (q != 2) {
            ASSERT_EQ(full, q) << width << " [" << a << "] [" << b << "] " << blind;
          }
          ASSERT_EQ(full, StoredKeyOrder(a.data(), b.data(), width, CHAR_INDEX, nullptr, blind))
              << width << " [" << a << "] [" << b << "] " << blind;
        }
      }
  }
  // Both ways of answering were taken, many times.
  EXPECT_GT(decided, 100000);
  EXPECT_GT(left, 100000);
}


// Number keys: whole numbers right-aligned in blanks, as the tables store
// them, mixed with zeros in front, signs, fractions, tabs, blanks after and
// zero bytes. Wherever the quick answer decides it is the full comparison's.
TEST(CompareTest, QuickOrderOfNumberKeysAgreesWithTheFullComparison) {
  std::mt19937 g(7);
  const std::string odd = std::string("0 -+.\t\0", 7);
  long decided = 0, left = 0;
  for (unsigned width = 1; width <= MaxKeyLen; ++width) {
    std::vector<std::string> keys;
    for (int i = 0; i < 150; ++i) {
      // A whole number of random length, right-aligned; then now and then an odd character anywhere.
      std::string digits;
      const unsigned n = 1 + g() % width;
      for (unsigned j = 0; j < n; ++j) digits += static_cast<char>('0' + g() % 10);
      if (g() % 3 == 0 && digits.size() > 1) digits[0] = static_cast<char>('1' + g() % 9);
      std::string k = std::string(width - n, ' ') + digits;
      if (g() % 3 == 0) k[g() % width] = odd[g() % odd.size()];
      if (g() % 8 == 0) k = std::string(width, ' ');
      keys.push_back(k);
    }
    for (const auto& a : keys)
      for (const auto& b : keys) {
        std::string ta(a.c_str()), tb(b.c_str());
        int q = QuickStoredNumberOrder(a.data(), b.data(), width);
        (q == 2 ? left : decided)++;
        int full = CompareIndexKeys(ta.c_str(), tb.c_str(), NUMERIC_INDEX, nullptr, 0);
        if (q != 2) {
          ASSERT_EQ(full, q) << width << " [" << a << "] [" << b << "]";
        }
        ASSERT_EQ(full, StoredKeyOrder(a.data(), b.data(), width, NUMERIC_INDEX, nullptr, 0))
            << width << " [" << a << "] [" << b << "]";
        ASSERT_EQ(full, CompareStoredKeys(a.data(), b.data(), width, NUMERIC_INDEX, nullptr, 0))
            << width << " [" << a << "] [" << b << "]";
      }
  }
  EXPECT_GT(decided, 200000);
  EXPECT_GT(left, 100000);
}

}  // namespace
