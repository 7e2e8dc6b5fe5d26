// btpage: conversion between a page in memory and a record of the index file
// (layout in btreepage.h).
#include "storage/btreepage.h"

#include <cstring>
#include <vector>

#include "platform/byteorder.h"
#include "platform/fileat.h"

namespace {
using byteorder::Get32;
using byteorder::Put32;
// One buffer per thread for page images (the largest record is 1,805 bytes).
std::uint8_t* PageBuffer() {
  thread_local std::uint8_t buf[PageOverhead + BT_PAGE_ITEMS * (MaxKeyLen + 1 + ItemOverhead)];
  return buf;
}
}  // namespace

void btpage::Clear() {
  itemsonpage = 0;
  bckwpageref = 0;
  for (auto& it : itemarray) {
    it.dwNumber = 0;
    it.pageref = 0;
    std::memset(it.lpszKey, 0, sizeof it.lpszKey);
  }
}

int btpage::Read(const int hfFile, const long lPageNumber, const unsigned wRecordSize) {
  unsigned wKey = BtKeySize(wRecordSize);
  if (wRecordSize != BtRecordSize(wKey) || wKey > MaxKeyLen || lPageNumber < 0) return 0;
  std::uint8_t* b = PageBuffer();
  long lOffset = lPageNumber * static_cast<long>(wRecordSize);
  if (_lreadat(hfFile, lOffset, b, wRecordSize) != wRecordSize) return 0;
  if (b[0] > BT_PAGE_ITEMS) return -1;  // not a page: damaged
  Clear();
  itemsonpage = b[0];
  bckwpageref = static_cast<std::int32_t>(Get32(b + 1));
  const std::uint8_t* p = b + PageOverhead;
  for (int i = 0; i < itemsonpage; ++i, p += wKey + ItemOverhead) {
    itemarray[i].dwNumber = Get32(p);
    itemarray[i].pageref = static_cast<std::int32_t>(Get32(p + 4));
    std::memcpy(itemarray[i].lpszKey, p + 8, wKey);  // the stored zero byte is not needed
    itemarray[i].lpszKey[wKey] = 0;
  }
  return 1;
}

int btpage::Write(const int hfFile, const long lRecordNumber, const unsigned wRecordSize) const {
  unsigned wKey = BtKeySize(wRecordSize);
  if (wRecordSize != BtRecordSize(wKey) || wKey > MaxKeyLen || lRecordNumber < 0) return 0;
  std::uint8_t* b = PageBuffer();
  std::memset(b, 0, wRecordSize);
  b[0] = itemsonpage;
  Put32(b + 1, static_cast<std::uint32_t>(bckwpageref));
  std::uint8_t* p = b + PageOverhead;
  int n = itemsonpage > BT_PAGE_ITEMS ? BT_PAGE_ITEMS : itemsonpage;
  for (int i = 0; i < n; ++i, p += wKey + ItemOverhead) {
    Put32(p, itemarray[i].dwNumber);
    Put32(p + 4, static_cast<std::uint32_t>(itemarray[i].pageref));
    std::size_t len = strnlen(itemarray[i].lpszKey, wKey);
    std::memcpy(p + 8, itemarray[i].lpszKey, len);
  }
  long lOffset = lRecordNumber * static_cast<long>(wRecordSize);
  return _lwriteat(hfFile, lOffset, b, wRecordSize) == wRecordSize ? 1 : 0;
}
