// Fuzz target: the B+tree on a fuzzed index file. The input is the key size,
// the index type, the duplicates and multi-user switches, the index file (a
// part with its length before it) and a list of operations: search, exact
// search, walks forwards and backwards, add and remove. With switch 8 the
// index starts new and empty instead; its order is then ours, so a key added
// and reported stored must be found again, and the whole tree must pass the
// page walk made when an index is opened. With switch 16 as well the new
// index is first loaded at once from fuzzed keys.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzzutil.h"
#include "storage/btree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietSession();
  fuzz::Input in(data, size);
  unsigned wKeySize = 1 + in.Byte() % MaxKeyLen;
  std::uint8_t flags = in.Byte();
  IndexTypes type = (flags & 1) ? NUMERIC_INDEX : CHAR_INDEX;
  int bDupes = (flags & 2) ? 1 : 0;
  int bMulti = (flags & 4) ? 1 : 0;
  int bNew = (flags & 8) ? 1 : 0;
  std::string file = in.Part();
  const std::string path = fuzz::ScratchPath("FUZZ.IDX");
  if (!fuzz::WriteWhole(path, reinterpret_cast<const std::uint8_t*>(file.data()), file.size())) return 0;

  BPlusTree tree(path.c_str(), wKeySize, type, bDupes, bNew, bMulti);
  if (tree.GetError() != 0) return 0;
  char key[MaxKeyLen + 1];
  unsigned long dwNumber = 0;
  // A loaded tree is deep: there, as in the engine, one pair is added once
  // (a pair added twice may lie below its equal, which the page walk reports).
  bool bDeep = false;
  // Pairs by the tree's order: "5" and "05" are one number, "A" and "A " one text.
  auto pairLess = [&tree](const std::pair<std::string, unsigned long>& a, const std::pair<std::string, unsigned long>& b) {
    char ka[MaxKeyLen + 1], kb[MaxKeyLen + 1];
    tree.FormatStoredKey(a.first.c_str(), ka);
    tree.FormatStoredKey(b.first.c_str(), kb);
    return tree.CompareStored(ka, static_cast<std::uint32_t>(a.second), kb, static_cast<std::uint32_t>(b.second)) < 0;
  };
  std::set<std::pair<std::string, unsigned long>, decltype(pairLess)> pairs(pairLess);
  if (bNew && (flags & 16)) {
    // A new tree loaded at once from fuzzed keys put in the tree's own order:
    // the load takes them (the order is a true order), and the operations
    // below work on the loaded pages.
    std::vector<std::string> items;
    for (unsigned n = in.Byte() * 4u; n > 0 && in.Left() > 0; --n) {
      std::string k = in.Bytes(1 + in.Byte() % wKeySize);
      for (char& c : k)
        if (c == 0) c = ' ';
      char stored[MaxKeyLen + 1];
      tree.FormatStoredKey(k.c_str(), stored);
      items.emplace_back(stored, wKeySize);
    }
    // Record numbers from 256 on: no operation below adds a pair loaded here.
    std::vector<std::uint32_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i + 256);
    auto keyOf = [&](std::uint32_t n) { return items[n - 256].c_str(); };
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return tree.CompareStored(keyOf(a), a, keyOf(b), b) < 0;
    });
    std::size_t at = 0;
    int bLoaded = tree.Load(order.size(), [&](char* k, std::uint32_t& n) {
      if (at >= order.size()) return 0;
      n = order[at++];
      std::memcpy(k, keyOf(n), wKeySize + 1);
      return 1;
    });
    bDeep = bLoaded != 0;
    if (!bLoaded && tree.GetError() == BT_INVALID_INDEX) __builtin_trap();  // our own order refused
  }
  for (int op = 0; op < 32 && in.Left() > 0; ++op) {
    std::uint8_t code = in.Byte();
    std::string k = in.Bytes(code >> 3);
    for (char& c : k)
      if (c == 0) c = ' ';
    unsigned long num = in.Byte();
    tree.SetError(0);
    switch (code % 8) {
      case 0: tree.Search(k.c_str(), dwNumber); break;
      case 1: tree.SearchExact(k.c_str(), num); break;
      case 2:
        if (tree.FirstItem(key, dwNumber))
          for (int i = 0; i < 64 && tree.NextItem(key, dwNumber); ++i) {
          }
        break;
      case 3:
        if (tree.LastItem(key, dwNumber))
          for (int i = 0; i < 64 && tree.PreviousItem(key, dwNumber); ++i) {
          }
        break;
      case 4:
      case 5:
        if (bDeep && !pairs.insert({k, num}).second) break;
        if (tree.Add(k.c_str(), num) && bNew) {
          tree.SetError(0);
          if (!tree.SearchExact(k.c_str(), num) && tree.GetError() == 0) __builtin_trap();  // added, not found
        }
        break;
      case 6:
        if (tree.Remove(k.c_str(), num)) pairs.erase({k, num});
        break;
      default: tree.CurrentItem(key, dwNumber); break;
    }
  }
  // The page walk never runs away on any file, and a tree that began empty
  // is in our order: it passes the walk unless a write failed.
  tree.SetError(0);
  int bSound = tree.Verify();
  if (bNew && !bSound && tree.GetError() == BT_INVALID_INDEX) __builtin_trap();
  return 0;
}
