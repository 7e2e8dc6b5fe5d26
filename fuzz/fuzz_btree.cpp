// Fuzz target: the B+tree on a fuzzed index file. The input is the key size,
// the index type, the duplicates and multi-user switches, the index file (a
// part with its length before it) and a list of operations: search, exact
// search, walks forwards and backwards, add and remove. With switch 8 the
// index starts new and empty instead; its order is then ours, so a key added
// and reported stored must be found again, and the whole tree must pass the
// page walk made when an index is opened.
#include <cstdint>
#include <cstring>
#include <string>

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
        if (tree.Add(k.c_str(), num) && bNew) {
          tree.SetError(0);
          if (!tree.SearchExact(k.c_str(), num) && tree.GetError() == 0) __builtin_trap();  // added, not found
        }
        break;
      case 6: tree.Remove(k.c_str(), num); break;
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
