// QueryKeys: the keys of a query table held in memory. A query whose matches
// are few keeps them here instead of in a B+tree in a temporary file; past a
// size they move into such a tree (TSTDFILE's query code decides when).
//
// It gives the same items in the same order as the tree would: keys padded as
// the tree pads them (numeric keys right-aligned, others left-aligned, to the
// key size), compared by the index type's comparison, equal keys by record
// number. Its cursor moves as the tree's does: a move past the last item
// fails and leaves the cursor on the last, one before the first fails and
// leaves it on the first; removing the item under the cursor leaves it before
// that item's place (Next gives the item that followed, Previous the one
// before, Current fails).
//
// Items are appended as a search finds them and put in order once, at the
// first move or removal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "storage/btreepage.h"
#include "storage/storerec.h"

class BPlusTree;

class QueryKeys {
 public:
  QueryKeys(unsigned wKeySize, IndexTypes Type);

  void Add(const char* lpcszKey, unsigned long dwNumber);
  // Removes the item with this key and record number; 0 when there is none.
  int Remove(const char* lpcszKey, unsigned long dwNumber);

  // The cursor moves of BPlusTree (FirstItem and the others).
  int FirstItem(char* lpszKey, unsigned long& dwNumber);
  int NextItem(char* lpszKey, unsigned long& dwNumber);
  int LastItem(char* lpszKey, unsigned long& dwNumber);
  int PreviousItem(char* lpszKey, unsigned long& dwNumber);
  int CurrentItem(char* lpszKey, unsigned long& dwNumber);
  // The move that BPlusTree's member function names, on these keys.
  int Move(int (BPlusTree::*move)(char*, unsigned long&), char* lpszKey, unsigned long& dwNumber);

  std::size_t Size() const { return items_.size(); }
  // Where the cursor stands, to put it back after a move.
  struct Place {
    long cur = -1;
    bool gone = false;
  };
  Place GetPlace() const { return {cur_, gone_}; }
  void SetPlace(const Place& place) {
    cur_ = place.cur;
    gone_ = place.gone;
  }
  // Item i as the tree would be given it (the key without its padding).
  void Item(std::size_t i, char* lpszKey, unsigned long& dwNumber) const;

 private:
  struct Entry {
    char key[MaxKeyLen + 1];
    std::uint32_t number;
  };
  int Less(const Entry& a, const Entry& b) const;
  void Sort();
  int Give(std::size_t i, char* lpszKey, unsigned long& dwNumber);
  void Format(const char* lpcszKey, char* lpszOut) const;

  unsigned wKeySize_;
  IndexTypes type_;
  std::vector<Entry> items_;
  bool sorted_ = true;
  // The item the cursor stands on; -1: none (before the first item).
  long cur_ = -1;
  // The item under the cursor was removed: the cursor stands before its place.
  bool gone_ = false;
};
