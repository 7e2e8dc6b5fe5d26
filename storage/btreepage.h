// B+tree pages and items: the constants of the index file, the in-memory
// item (btitem) and page (btpage), and their conversion to and from one
// record of the index file.
//
// Page on disk, one record of 36 x key size + 329 bytes (LSB first):
//   0  1   items on the page (0 to 36)
//   1  4   page of the keys below the first item (0 in a leaf)
//   5  ... 36 item slots of key size + 9 bytes: record number (4), right
//          child page (4), key text with its zero byte, zero padded;
//          slots beyond the item count are zero.
// The in-memory page also has its own record number and a pin flag; neither
// is stored.
#pragma once

#include <cstdint>

constexpr int BT_ORDER = 18;
constexpr int BT_PAGE_ITEMS = 36;
#ifdef LEDGERLY_BT_CACHE_PAGES
constexpr int BT_CACHE_PAGES = LEDGERLY_BT_CACHE_PAGES;  // measurements only
#else
constexpr int BT_CACHE_PAGES = 32;
#endif
constexpr int BT_MAX_HEIGHT = 16;
constexpr unsigned PageOverhead = 5;
constexpr unsigned ItemOverhead = 9;
constexpr unsigned MaxKeyLen = 41;
constexpr unsigned MaxKeySize = 40;
// "QOTH" read as a 32-bit number: the header of a file open in single-user mode.
constexpr std::uint32_t culInvalidHeader = 0x48544F51;

// Record size of an index file for keys of wKeySize characters.
constexpr unsigned BtRecordSize(unsigned wKeySize) { return PageOverhead + BT_PAGE_ITEMS * (wKeySize + ItemOverhead); }
// Key size of an index file with records of wRecordSize bytes.
constexpr unsigned BtKeySize(unsigned wRecordSize) { return (wRecordSize - PageOverhead) / BT_PAGE_ITEMS - ItemOverhead; }

struct btitem {
  std::uint32_t dwNumber = 0;
  std::int32_t pageref = 0;
  char lpszKey[MaxKeyLen + 1] = {0};
};

struct btpage {
  std::int16_t bInUse = 0;
  std::uint8_t itemsonpage = 0;
  std::int32_t bckwpageref = 0;
  std::int32_t pageref = 0;
  btitem itemarray[BT_PAGE_ITEMS];

  // Empties the page (no items, no children); keeps pageref and bInUse.
  void Clear();
  // Reads record lPageNumber of the file. 0 when the seek or read fails or
  // the read is short; -1 when the record is not a page (more than 36 items).
  int Read(const int hfFile, const long lPageNumber, const unsigned wRecordSize);
  int Write(const int hfFile, const long lRecordNumber, const unsigned wRecordSize) const;
  // The page from a record image of wRecordSize bytes (a valid record size,
  // see BtRecordSize): 1, or -1 when the image is not a page (more than 36
  // items; the page is then left as it was). The page ends up as Clear and
  // then the stored items would leave it: every key wKey characters and zero
  // bytes after them, every slot past the count zero; pageref and bInUse stay.
  int Decode(const std::uint8_t* image, const unsigned wRecordSize);
  // The record image of the page (wRecordSize bytes): each key up to its
  // first zero byte within the key size, every other byte zero.
  void Encode(std::uint8_t* image, const unsigned wRecordSize) const;
};
