// IndexFileCheck: the structural check of one index file, page by page, as
// the data engine makes it when it opens an index and as `ledgerly check`
// makes it when it walks one. It reads the file through a function it is
// given and never writes.
//
// What is checked (file layout in recfile.h and btreepage.h):
//   - the file's length is a whole number of records;
//   - the root and every child reference name a record inside the file;
//   - each page holds at most 36 items, and at least one unless it is the root;
//   - every key ends within its key length;
//   - the items of a page are in the tree's order (CompareIndexKeys with the
//     tree's key decoder, then the record numbers),
//     and each lies within the bounds its parent's items give it;
//   - a page has children for all its items or for none; every leaf lies on
//     the same level; no page lies deeper than BT_MAX_HEIGHT levels;
//   - no page is reached twice (the pages form neither a loop nor a shared
//     child), and the free list names records outside the tree, each once,
//     and ends.
// Damaged input never makes the check read outside the file or loop: every
// page is visited at most once and the free list is followed at most once
// per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/compare.h"
#include "storage/storerec.h"

class IndexFileCheck {
 public:
  // Reads n bytes at offset; false when they cannot all be read.
  using ReadFn = std::function<bool(std::uint64_t offset, void* buffer, std::size_t n)>;
  // One problem found: its kind ("page", "order", "free list", "header") and a sentence.
  using ProblemFn = std::function<void(const char* kind, const std::string& text)>;
  // One item of the tree: its formatted key (wKeySize characters) and record number.
  using ItemFn = std::function<void(const std::string& key, std::uint32_t number)>;

  // pfnDecode: the decoder of an order-reversing key filter (null: plain order).
  IndexFileCheck(unsigned wKeySize, IndexTypes type, ReadFn read, ProblemFn problem, ItemFn item = nullptr,
                 KEYDECODE pfnDecode = nullptr);

  // Walks the tree from root (0: an empty tree) and, when bFreeList, the free
  // list from lFirstFree (-1: none), in a file of qwLength bytes. Returns the
  // number of problems found.
  unsigned Run(std::uint64_t qwLength, std::int32_t lRoot, std::int32_t lFirstFree, bool bFreeList);

 private:
  struct Item {
    std::string key;  // formatted
    std::uint32_t number;
  };
  int Cmp(const Item& a, const Item& b) const;
  void Problem(const char* kind, const std::string& text);
  void Walk(std::int32_t page, unsigned depth, const Item* low, const Item* high);
  void FreeList(std::int32_t first);

  unsigned wKeySize_;
  IndexTypes type_;
  ReadFn read_;
  ProblemFn problem_;
  ItemFn item_;
  KEYDECODE decode_;
  unsigned size_ = 0;
  std::uint64_t pages_ = 0;
  std::vector<std::uint8_t> seen_;
  unsigned leafDepth_ = 0;
  unsigned problems_ = 0;
};
