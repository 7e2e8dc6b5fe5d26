// btpage: conversion between a page in memory and a record of the index file
// (layout in btreepage.h).
#include "storage/btreepage.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/byteorder.h"
#include "platform/fileat.h"

namespace {
// One buffer per thread for page images (the largest record is 1,805 bytes).
std::uint8_t* PageBuffer() {
  thread_local std::uint8_t buf[PageOverhead + BT_PAGE_ITEMS * (MaxKeyLen + 1 + ItemOverhead)];
  return buf;
}

// 32-bit numbers of the image, least significant byte first (one move on a
// host of that order).
inline std::uint32_t Load32(const std::uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  } else {
    return byteorder::Get32(p);
  }
}
inline void Store32(std::uint8_t* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::little)
    std::memcpy(p, &v, 4);
  else
    byteorder::Put32(p, v);
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
#if defined(__SSE2__)
constexpr bool kWidePieces = true;
#else
constexpr bool kWidePieces = false;
#endif

// n bytes from src to dst, n in 8 (C - 1) + 1 .. 8 C (C from 1 to 6), as C
// pieces of 8 bytes (where the processor has 16-byte moves, from 17 bytes
// on (C + 1) / 2 pieces of 16), the last one overlapping the one before
// (C = 0: n below 8, byte by byte): no library call for the key of every
// item. Gives whether any of them is a zero byte.
template <unsigned C>
inline bool CopyKey(unsigned char* d, const unsigned char* s, unsigned n) {
  if constexpr (C == 0) {
    bool bZero = false;
    for (unsigned i = 0; i < n; ++i) {
      bZero = bZero || s[i] == 0;
      d[i] = s[i];
    }
    return bZero;
  } else if constexpr (kWidePieces && C >= 3) {
#if defined(__SSE2__)
    // Keys of 17 and more bytes: pieces of 16 bytes.
    constexpr unsigned P = (C + 1) / 2;
    const __m128i zero = _mm_setzero_si128();
    int any = 0;
    for (unsigned i = 0; i + 1 < P; ++i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * i));
      any |= _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * i), v);
    }
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16));
    any |= _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 16), v);
    return any != 0;
#endif
  } else {
    std::uint64_t any = 0, w;
    for (unsigned i = 0; i + 1 < C; ++i) {
      std::memcpy(&w, s + 8 * i, 8);
      any |= (w - kOnes) & ~w & kHighs;
      std::memcpy(d + 8 * i, &w, 8);
    }
    std::memcpy(&w, s + n - 8, 8);
    any |= (w - kOnes) & ~w & kHighs;
    std::memcpy(d + n - 8, &w, 8);
    return any != 0;
  }
}

// The items of a page image, keys of wKey characters in C pieces.
template <unsigned C>
void DecodeItems(btitem* items, int n, const std::uint8_t* p, unsigned wKey) {
  constexpr unsigned kKeyArray = sizeof items->lpszKey;
  for (int i = 0; i < n; ++i, p += wKey + ItemOverhead) {
    btitem& it = items[i];
    it.dwNumber = Load32(p);
    it.pageref = static_cast<std::int32_t>(Load32(p + 4));
    // Zero bytes after the key (the stored zero byte is not needed): only the
    // last 16 bytes of the key array when the key covers the rest of it.
    if (wKey + 16 >= kKeyArray)
      std::memset(it.lpszKey + kKeyArray - 16, 0, 16);
    else
      std::memset(it.lpszKey, 0, kKeyArray);
    CopyKey<C>(reinterpret_cast<unsigned char*>(it.lpszKey), p + 8, wKey);
  }
}

// The image of n items, each key up to its first zero byte within wKey
// characters, zero bytes after it; gives the end of the last item.
template <unsigned C>
std::uint8_t* EncodeItems(const btitem* items, int n, std::uint8_t* p, unsigned wKey) {
  for (int i = 0; i < n; ++i, p += wKey + ItemOverhead) {
    const btitem& it = items[i];
    Store32(p, it.dwNumber);
    Store32(p + 4, static_cast<std::uint32_t>(it.pageref));
    if (CopyKey<C>(p + 8, reinterpret_cast<const unsigned char*>(it.lpszKey), wKey)) {
      // The key ends early: zero bytes from its end.
      std::size_t len = strnlen(it.lpszKey, wKey);
      std::memset(p + 8 + len, 0, wKey - len);
    }
    p[8 + wKey] = 0;
  }
  return p;
}
}  // namespace

void btpage::Clear() {
  itemsonpage = 0;
  bckwpageref = 0;
  std::memset(static_cast<void*>(itemarray), 0, sizeof itemarray);
}

int btpage::Decode(const std::uint8_t* b, const unsigned wRecordSize) {
  const unsigned wKey = BtKeySize(wRecordSize);
  if (b[0] > BT_PAGE_ITEMS) return -1;  // not a page: damaged
  itemsonpage = b[0];
  bckwpageref = static_cast<std::int32_t>(Load32(b + 1));
  // Every slot is written once: the stored items, then zero slots.
  const std::uint8_t* p = b + PageOverhead;
  switch ((wKey + 7) / 8) {
    case 0: DecodeItems<0>(itemarray, itemsonpage, p, wKey); break;
    case 1: DecodeItems<1>(itemarray, itemsonpage, p, wKey); break;
    case 2: DecodeItems<2>(itemarray, itemsonpage, p, wKey); break;
    case 3: DecodeItems<3>(itemarray, itemsonpage, p, wKey); break;
    case 4: DecodeItems<4>(itemarray, itemsonpage, p, wKey); break;
    case 5: DecodeItems<5>(itemarray, itemsonpage, p, wKey); break;
    default: DecodeItems<6>(itemarray, itemsonpage, p, wKey); break;
  }
  if (itemsonpage < BT_PAGE_ITEMS)
    std::memset(static_cast<void*>(itemarray + itemsonpage), 0, sizeof(btitem) * (BT_PAGE_ITEMS - itemsonpage));
  return 1;
}

int btpage::Read(const int hfFile, const long lPageNumber, const unsigned wRecordSize) {
  unsigned wKey = BtKeySize(wRecordSize);
  if (wRecordSize != BtRecordSize(wKey) || wKey > MaxKeyLen || lPageNumber < 0) return 0;
  std::uint8_t* b = PageBuffer();
  long lOffset = lPageNumber * static_cast<long>(wRecordSize);
  if (_lreadat(hfFile, lOffset, b, wRecordSize) != wRecordSize) return 0;
  return Decode(b, wRecordSize);
}

void btpage::Encode(std::uint8_t* b, const unsigned wRecordSize) const {
  const unsigned wKey = BtKeySize(wRecordSize);
  b[0] = itemsonpage;
  Store32(b + 1, static_cast<std::uint32_t>(bckwpageref));
  std::uint8_t* p = b + PageOverhead;
  const int n = itemsonpage > BT_PAGE_ITEMS ? BT_PAGE_ITEMS : itemsonpage;
  switch ((wKey + 7) / 8) {
    case 0: p = EncodeItems<0>(itemarray, n, p, wKey); break;
    case 1: p = EncodeItems<1>(itemarray, n, p, wKey); break;
    case 2: p = EncodeItems<2>(itemarray, n, p, wKey); break;
    case 3: p = EncodeItems<3>(itemarray, n, p, wKey); break;
    case 4: p = EncodeItems<4>(itemarray, n, p, wKey); break;
    case 5: p = EncodeItems<5>(itemarray, n, p, wKey); break;
    default: p = EncodeItems<6>(itemarray, n, p, wKey); break;
  }
  std::memset(p, 0, wRecordSize - static_cast<unsigned>(p - b));
}

int btpage::Write(const int hfFile, const long lRecordNumber, const unsigned wRecordSize) const {
  unsigned wKey = BtKeySize(wRecordSize);
  if (wRecordSize != BtRecordSize(wKey) || wKey > MaxKeyLen || lRecordNumber < 0) return 0;
  std::uint8_t* b = PageBuffer();
  Encode(b, wRecordSize);
  long lOffset = lRecordNumber * static_cast<long>(wRecordSize);
  return _lwriteat(hfFile, lOffset, b, wRecordSize) == wRecordSize ? 1 : 0;
}
