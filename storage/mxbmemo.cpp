// MXB memo file (.DBT): reading and writing memo texts, the memo file header
// and the chain of free runs of blocks. Layout (see also mxb.h):
//
//   block 0   0 4 first free run   4 4 0   8 8 name   16 2 0   18 1 2
//             19 1 1   20 2 block size (0 means 512)
//   memo      FF FF 08 00, length = text + 8 (32 bits), text, padding to the
//             end of its last block; a memo of length L takes ceil(L / size)
//             consecutive blocks
//   free run  next free run (32 bits), blocks in this run (32 bits)
//
// The chain starts with block 0's own record and strictly increases; its last
// record names the block at which the file ends. A memo is written into the
// first free run large enough for it, or at the end of the file; a memo that
// needs as many blocks as before stays where it is. Releasing a memo merges
// its blocks with a free run right before or right after it.
//
// Walking the chain is bounded: each step must go to a higher block inside the
// file, a run must not overlap the next one, and a block that holds a memo is
// never taken for a free run; anything else is "Memo file is damaged.".
//
// dBase III memo files (table byte 0 = 0x83, or a memo header that says
// version 3) hold raw text ended by 0x1A in 512-byte blocks; they are read,
// and a write into them is refused. FoxPro tables read their .FPT memo file
// (fptmemo.cpp) and refuse every write.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/byteorder.h"
#include "platform/fileat.h"
#include "storage/mxb.h"
#include "storage/strtable.h"

namespace {

constexpr unsigned kDefaultBlock = 512;
constexpr unsigned kMemoHeader = 8;
constexpr std::uint8_t kMemoEnd3 = 0x1A;

using byteorder::Get16;
using byteorder::Get32;
using byteorder::Put32;

// The block number of a memo pointer text: decimal, leading blanks skipped.
std::uint64_t ParsePointer(const char* s) {
  if (!s) return 0;
  std::size_t i = 0;
  while (i < 10 && s[i] == ' ') ++i;
  std::uint64_t v = 0;
  for (; i < 10 && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + static_cast<unsigned>(s[i] - '0');
  return v;
}

// The pointer text the record stores: the block number right-aligned in ten
// blanks, or ten zeros for no memo.
void FormatPointer(char* s, std::uint32_t dwBlock) {
  if (dwBlock == 0)
    std::memcpy(s, "0000000000", 11);
  else
    std::snprintf(s, 11, "%10u", static_cast<unsigned>(dwBlock));
}

inline std::uint32_t BlocksFor(std::uint64_t len, unsigned s) {
  return static_cast<std::uint32_t>((len + s - 1) / s);
}

}  // namespace

namespace {
// The block size that bytes 16-21 of the memo header give (got of them were
// read), and whether the file is a dBase III one.
unsigned BlockSizeOf(std::uint8_t byVersion, const std::uint8_t* b, UINT got, bool* pbDBase3) {
  bool bDBase3 = byVersion == 0x83 || (byVersion != 0x8B && got >= 1 && b[0] == 3);
  *pbDBase3 = bDBase3;
  if (bDBase3 || got < 6) return kDefaultBlock;
  unsigned wSize = Get16(b + 4);
  // 0 (and sizes too small to hold the memo header) mean the default.
  if (wSize < 32) wSize = kDefaultBlock;
  return wSize;
}

// What a read of a memo takes in one go after its header: most memos fit.
constexpr unsigned kMemoFirstRead = 4096 - kMemoHeader;
}  // namespace

unsigned MXB::AdjustForParadox(int aFileHandle) {
  if (StepKnows(aFileHandle) && wKnownSize != 0) {
    bMemoDBase3 = bKnownDBase3;
    return wKnownSize;
  }
  // Bytes 16-21 of the memo header: version (16) and block size (20-21).
  std::uint8_t b[6] = {0, 0, 0, 0, 0, 0};
  UINT got = _lreadat(aFileHandle, 16, b, sizeof b);
  if (got == static_cast<UINT>(-1)) return 0;
  unsigned wSize = BlockSizeOf(byVersion, b, got, &bMemoDBase3);
  if (hMemoStep == aFileHandle && got == sizeof b) {  // a whole header: it holds for the step
    if (!StepKnows(aFileHandle)) BeginMemoStep(aFileHandle, false);
    wKnownSize = wSize;
    bKnownDBase3 = bMemoDBase3;
  }
  return wSize;
}

// ---- memo steps -------------------------------------------------------------

void MXB::BeginMemoStep(int aFileHandle, bool bUnchanged) {
  hMemoStep = aFileHandle;
  if (bUnchanged && hMemoKnown == aFileHandle && byKnownVersion == byVersion) return;
  ForgetMemoFile();
  hMemoKnown = aFileHandle;
  byKnownVersion = byVersion;
}

void MXB::EndMemoStep() { hMemoStep = -1; }

void MXB::ForgetMemoFile() {
  dwWindowLen = 0;
  hMemoKnown = -1;
  wKnownSize = 0;
  bKnownDBase3 = false;
  bKnownHead = false;
  lKnownLength = -1;
}

UINT MXB::MemoWriteAt(int aFileHandle, long lPos, const void* p, UINT n) {
  UINT w = _lwriteat(aFileHandle, lPos, p, n);
  if (hMemoKnown != aFileHandle) return w;
  dwWindowLen = 0;  // the bytes read ahead may be old now
  // A failed write leaves the file unknown; a header written anew may say
  // another block size.
  if (w != n || (lPos < 22 && lPos + static_cast<long>(n) > 8)) {
    ForgetMemoFile();
    return w;
  }
  if (bKnownHead) {
    if (lPos < 8) std::memcpy(abKnownHead + lPos, p, std::min<std::size_t>(n, static_cast<std::size_t>(8 - lPos)));
    lKnownLength = std::max(lKnownLength, lPos + static_cast<long>(n));
  }
  return w;
}

// ---- reading ----------------------------------------------------------------

namespace {
// What a step reads ahead once its reads go on through the file.
constexpr UINT kMemoWindow = 64 * 1024;
}  // namespace

const char* MXB::MemoBytes(int aFileHandle, std::uint64_t qwPos, UINT cbWant, UINT* pGot, bool* pbEnd) {
  if (!StepKnows(aFileHandle)) {
    vScratch.resize(cbWant);
    UINT got = _lreadat(aFileHandle, static_cast<long>(qwPos), vScratch.data(), cbWant);
    if (got == static_cast<UINT>(-1)) return nullptr;
    *pGot = got;
    *pbEnd = got < cbWant;
    return vScratch.data();
  }
  const bool bInside = dwWindowLen != 0 && qwPos >= qwWindowPos && qwPos <= qwWindowPos + dwWindowLen;
  if (!bInside || (qwPos + cbWant > qwWindowPos + dwWindowLen && !bWindowAtEnd)) {
    // A memo past the start of the last window: the reads walk the file, and
    // the next memos are most likely right behind this one.
    const UINT want = dwWindowLen != 0 && qwPos >= qwWindowPos ? std::max(cbWant, kMemoWindow) : cbWant;
    vWindow.resize(want);
    dwWindowLen = 0;
    UINT got = _lreadat(aFileHandle, static_cast<long>(qwPos), vWindow.data(), want);
    if (got == static_cast<UINT>(-1)) return nullptr;
    qwWindowPos = qwPos;
    dwWindowLen = got;
    bWindowAtEnd = got < want;
  }
  const UINT avail = static_cast<UINT>(qwWindowPos + dwWindowLen - qwPos);
  *pGot = std::min(avail, cbWant);
  *pbEnd = *pGot < cbWant;
  return vWindow.data() + (qwPos - qwWindowPos);
}

int MXB::ReadMemoDBase3(int aFileHandle, char* pOut, unsigned long dwBlock, unsigned long cbBuffer,
                        int bReportCut) {
  unsigned long dwMax = cbBuffer - 1, n = 0;
  long lPos = static_cast<long>(dwBlock * kDefaultBlock);
  bool bEnded = false;
  while (n < dwMax) {
    unsigned want = static_cast<unsigned>(std::min<unsigned long>(dwMax - n, 4096));
    UINT got = _lreadat(aFileHandle, lPos + static_cast<long>(n), pOut + n, want);
    if (got == static_cast<UINT>(-1)) return pOut[0] = 0, ErrorMessage(), 0;
    void* pEnd = std::memchr(pOut + n, kMemoEnd3, got);
    if (pEnd) {
      n = static_cast<unsigned long>(static_cast<char*>(pEnd) - pOut);
      bEnded = true;
      break;
    }
    n += got;
    if (got < want) {
      bEnded = true;  // the end of the file ends the text
      break;
    }
  }
  if (n == 0 && !bEnded) return pOut[0] = 0, 1;  // a one-byte buffer
  if (n == 0 && bEnded && _lreadat(aFileHandle, lPos, pOut, 1) != 1) {
    pOut[0] = 0;
    return Message(IDS_MXB_MEMO_DAMAGED), 0;  // the pointer lies beyond the file
  }
  pOut[n] = 0;
  dwLastMemoLength = n;
  if (!bEnded) {
    std::uint8_t c = 0;
    if (_lreadat(aFileHandle, lPos + static_cast<long>(n), &c, 1) == 1 && c != kMemoEnd3) {
      bMemoCut = 1;
      dwLastMemoLength = n + 1;  // at least
      if (bReportCut) Message(IDS_MXB_MEMO_CUT);
    }
  }
  return 1;
}

int MXB::ReadMemo(int aFileHandle, void* aMemoBuffer, char* MemoDataIndexStr, unsigned long cbBuffer,
                  int bReportCut) {
  bMemoCut = 0;
  dwLastMemoLength = 0;
  char* pOut = static_cast<char*>(aMemoBuffer);
  if (!pOut || cbBuffer == 0) return Message(IDS_MXB_NULL_MEMO), 0;
  pOut[0] = 0;  // a failed read leaves an empty text
  std::uint64_t qwBlock = ParsePointer(MemoDataIndexStr);
  if (qwBlock == 0) {
    std::memset(pOut, 0, std::min<unsigned long>(cbBuffer, 4));
    return 1;
  }
  if (IsFoxPro()) return ReadMemoFoxPro(aFileHandle, pOut, qwBlock, cbBuffer, bReportCut);
  unsigned wSize = AdjustForParadox(aFileHandle);
  if (wSize == 0) return ErrorMessage(), 0;
  if (bMemoDBase3) return ReadMemoDBase3(aFileHandle, pOut, static_cast<unsigned long>(qwBlock), cbBuffer, bReportCut);

  std::uint64_t qwPos = qwBlock * wSize;
  if (qwPos > 0x7FFFFFFFull) return Message(IDS_MXB_MEMO_DAMAGED), 0;
  // The header and the start of the text in one read; the rest of a long
  // text, if any, in a second one.
  const unsigned long dwFirst = std::min<unsigned long>(cbBuffer - 1, kMemoFirstRead);
  UINT got = 0;
  bool bEnd = false;
  const char* pBytes = MemoBytes(aFileHandle, qwPos, static_cast<UINT>(kMemoHeader + dwFirst), &got, &bEnd);
  if (pBytes == nullptr) return ErrorMessage(), 0;
  const auto* hdr = reinterpret_cast<const std::uint8_t*>(pBytes);
  if (got < kMemoHeader || hdr[0] != 0xFF || hdr[1] != 0xFF) return Message(IDS_MXB_MEMO_DAMAGED), 0;
  std::uint32_t dwLength = Get32(hdr + 4);
  if (dwLength < kMemoHeader) return Message(IDS_MXB_MEMO_SMALL), 0;

  unsigned long dwText = dwLength - kMemoHeader;
  unsigned long dwRead = std::min<unsigned long>(dwText, cbBuffer - 1);
  dwLastMemoLength = dwText;
  unsigned long dwHave = std::min<unsigned long>(got - kMemoHeader, dwRead);
  std::memcpy(pOut, pBytes + kMemoHeader, dwHave);
  pOut[dwHave] = 0;
  if (dwHave < dwRead) {
    if (bEnd) return Message(IDS_MXB_MEMO_DAMAGED), 0;  // the file ends inside the memo
    got = _lreadat(aFileHandle, static_cast<long>(qwPos + kMemoHeader + dwHave), pOut + dwHave,
                   static_cast<UINT>(dwRead - dwHave));
    if (got == static_cast<UINT>(-1)) return pOut[0] = 0, ErrorMessage(), 0;
    pOut[dwHave + got] = 0;
    if (dwHave + got < dwRead) return Message(IDS_MXB_MEMO_DAMAGED), 0;  // the file ends inside the memo
  }
  if (dwRead < dwText) {
    bMemoCut = 1;
    if (bReportCut) Message(IDS_MXB_MEMO_CUT);
  }
  return 1;
}

int MXB::ReadWholeMemo(int aFileHandle, char* MemoDataIndexStr, std::string& rText) {
  rText.clear();
  // A dBase IV memo says its length; a dBase III one is read again with twice
  // the room until its end mark fits.
  std::vector<char> buf(MAX_MEMO);
  int ok = ReadMemo(aFileHandle, buf.data(), MemoDataIndexStr, buf.size(), 0);
  while (ok && bMemoCut) {
    unsigned long want = bMemoDBase3 ? 2 * buf.size() : dwLastMemoLength + 1;
    if (want > kMaxWholeMemo + 1) return Message(IDS_MXB_MEMO_TOO_LARGE), 0;
    buf.resize(want);
    ok = ReadMemo(aFileHandle, buf.data(), MemoDataIndexStr, buf.size(), 0);
  }
  if (ok) rText.assign(buf.data());
  return ok;
}

// ---- writing ----------------------------------------------------------------

int MXB::ReadChain(int aFileHandle, std::uint32_t dwBlock, unsigned wSize, std::uint32_t* pNext,
                   std::uint32_t* pCount, bool* pbEnd) {
  *pbEnd = false;
  std::uint8_t rec[8];
  UINT got;
  if (dwBlock == 0 && bBlock0Known) {  // read with the header just before
    std::memcpy(rec, abBlock0, 8);
    got = 8;
    bBlock0Known = false;
  } else {
    got = _lreadat(aFileHandle, static_cast<long>(static_cast<std::uint64_t>(dwBlock) * wSize), rec, 8);
  }
  if (got == static_cast<UINT>(-1)) return ErrorMessage(), 0;
  if (got < 8) {
    *pbEnd = true;
    return 1;
  }
  if (dwBlock != 0 && rec[0] == 0xFF && rec[1] == 0xFF && rec[2] == 0x08 && rec[3] == 0x00)
    return Message(IDS_MXB_MEMO_DAMAGED), 0;  // a memo where a free run should be
  *pNext = Get32(rec);
  *pCount = Get32(rec + 4);
  return 1;
}

int MXB::WriteChain(int aFileHandle, std::uint32_t dwBlock, unsigned wSize, std::uint32_t dwNext,
                    std::uint32_t dwCount) {
  std::uint8_t rec[8];
  Put32(rec, dwNext);
  Put32(rec + 4, dwCount);
  if (MemoWriteAt(aFileHandle, static_cast<long>(static_cast<std::uint64_t>(dwBlock) * wSize), rec, 8) != 8)
    return ErrorMessage(), 0;
  return 1;
}

int MXB::WriteChainNext(int aFileHandle, std::uint32_t dwBlock, unsigned wSize, std::uint32_t dwNext) {
  std::uint8_t rec[4];
  Put32(rec, dwNext);
  if (MemoWriteAt(aFileHandle, static_cast<long>(static_cast<std::uint64_t>(dwBlock) * wSize), rec, 4) != 4)
    return ErrorMessage(), 0;
  return 1;
}

int MXB::WriteNewSegments(int aFileHandle, std::uint32_t dwBlock, const char* pText, std::uint32_t dwTextLen,
                          unsigned wSize, bool bPad) {
  std::uint32_t dwLen = dwTextLen + kMemoHeader;
  std::size_t nWrite = bPad ? static_cast<std::size_t>(BlocksFor(dwLen, wSize)) * wSize : dwLen;
  vScratch.resize(nWrite);
  auto* p = reinterpret_cast<std::uint8_t*>(vScratch.data());
  p[0] = 0xFF;
  p[1] = 0xFF;
  p[2] = 0x08;
  p[3] = 0x00;
  Put32(p + 4, dwLen);
  std::memcpy(p + kMemoHeader, pText, dwTextLen);
  if (nWrite > dwLen) std::memset(p + dwLen, 0, nWrite - dwLen);
  long lPos = static_cast<long>(static_cast<std::uint64_t>(dwBlock) * wSize);
  if (MemoWriteAt(aFileHandle, lPos, p, static_cast<UINT>(nWrite)) != nWrite) return ErrorMessage(), 0;
  return 1;
}

int MXB::WriteIndexWithSameSpace(int aFileHandle, std::uint32_t dwBlock, const char* pText,
                                 std::uint32_t dwTextLen, unsigned wSize) {
  return WriteNewSegments(aFileHandle, dwBlock, pText, dwTextLen, wSize, true);
}

int MXB::WriteBlankIfEmpty(int aFileHandle, unsigned wSize) {
  long lLength = _filelength(aFileHandle);
  if (lLength < 0) return ErrorMessage(), 0;
  if (lLength >= static_cast<long>(wSize)) return 1;
  std::vector<char> zeros(wSize - static_cast<unsigned>(lLength), 0);
  if (MemoWriteAt(aFileHandle, lLength, zeros.data(), static_cast<UINT>(zeros.size())) != zeros.size())
    return ErrorMessage(), 0;
  return 1;
}

// One walk along the free chain from block 0 that either places a new memo
// of NewBlocks blocks (pText given: in the first run that holds it, else at
// the end of the file) or releases the Old memo's OldBlocks blocks into the
// chain, merged with the runs beside it.
int MXB::WalkChain(int aFileHandle, unsigned S, std::uint32_t dwFileBlocks, const char* pText, std::uint32_t T,
                   std::uint32_t NewBlocks, std::uint32_t Old, std::uint32_t OldBlocks, std::uint32_t* pdwNewBlock) {
  bool bPlace = pText != nullptr, bEnd = false;
  std::uint32_t Prev = 0, Cur = 0, Next = 0, Count = 0;
  for (;;) {
    if (Cur >= dwFileBlocks) {
      bEnd = true;
      break;
    }
    if (!ReadChain(aFileHandle, Cur, S, &Next, &Count, &bEnd)) return 0;
    if (bEnd) break;
    if (Cur == 0) Count = 0;  // block 0 holds the header, never free space
    if (Next <= Cur || (Cur != 0 && (Count == 0 || Cur + static_cast<std::uint64_t>(Count) > Next)))
      return Message(IDS_MXB_MEMO_DAMAGED), 0;

    if (!bPlace && Next > Old) {
      // The old memo lies between this run and the next one: free it.
      if (Old <= Cur || (Cur != 0 && Old < Cur + Count) || Old + static_cast<std::uint64_t>(OldBlocks) > Next)
        return Message(IDS_MXB_MEMO_DAMAGED), 0;
      if (Old + OldBlocks == Next && Next < dwFileBlocks) {
        std::uint32_t NN = 0, NC = 0;
        bool bAtEnd = false;
        if (!ReadChain(aFileHandle, Next, S, &NN, &NC, &bAtEnd)) return 0;
        if (!bAtEnd) {
          if (NN <= Next || NC == 0 || Next + static_cast<std::uint64_t>(NC) > NN)
            return Message(IDS_MXB_MEMO_DAMAGED), 0;
          OldBlocks += NC;
          Next = NN;
        }
      }
      if (!WriteChain(aFileHandle, Old, S, Next, OldBlocks)) return 0;
      if (Cur != 0 && Cur + Count == Old) return WriteChain(aFileHandle, Cur, S, Next, Count + OldBlocks);
      return WriteChainNext(aFileHandle, Cur, S, Old);
    }

    if (bPlace && Cur != 0 && Count >= NewBlocks) {
      // Out of the chain first, then written: a failed write leaves the run unused, not a memo in the chain.
      if (Count > NewBlocks) {
        if (!WriteChain(aFileHandle, Cur + NewBlocks, S, Next, Count - NewBlocks)) return 0;
        if (!WriteChainNext(aFileHandle, Prev, S, Cur + NewBlocks)) return 0;
      } else {
        if (!WriteChainNext(aFileHandle, Prev, S, Next)) return 0;
      }
      if (!WriteNewSegments(aFileHandle, Cur, pText, T, S, true)) return 0;
      *pdwNewBlock = Cur;
      return 1;
    }
    Prev = Cur;
    Cur = Next;
  }
  if (!bPlace) return 1;  // the old memo lies beyond the chain's end: its blocks stay as they are
  // Append at the end of the file; the last record visited names it. A chain
  // end beyond the file (left by an older failed append) is taken back to it.
  if (Cur > dwFileBlocks) Cur = dwFileBlocks;
  if (Cur + static_cast<std::uint64_t>(NewBlocks) > 0xFFFFFFFFull) return Message(IDS_MXB_DISK_FULL), 0;
  // The text first, then the chain record that names the new end. Should
  // either write fail, the chain still names the old end, and the file is cut
  // back to it so that no unnamed memo lies beyond the chain.
  long lBefore = lLengthKnown >= 0 ? lLengthKnown : _filelength(aFileHandle);
  if (!WriteNewSegments(aFileHandle, Cur, pText, T, S, true) ||
      !WriteChainNext(aFileHandle, Prev, S, Cur + NewBlocks)) {
    if (lBefore >= 0) _chsize(aFileHandle, lBefore);
    return 0;
  }
  *pdwNewBlock = Cur;
  return 1;
}

int MXB::WriteMemo(int aFileHandle, void* aMemoBuffer, char* MemoDataIndexStr, unsigned long cbText) {
  int ok = WriteMemoInStep(aFileHandle, aMemoBuffer, MemoDataIndexStr, cbText);
  if (!ok && hMemoKnown == aFileHandle) ForgetMemoFile();  // the file is as the failure left it
  return ok;
}

int MXB::WriteMemoInStep(int aFileHandle, void* aMemoBuffer, char* MemoDataIndexStr, unsigned long cbText) {
  if (IsFoxPro()) return RefuseFoxProWrite();  // the .FPT file is never written
  if (!aMemoBuffer || !MemoDataIndexStr) return Message(IDS_MXB_NULL_MEMO), 0;
  const char* pText = static_cast<const char*>(aMemoBuffer);
  std::uint64_t qwOld = ParsePointer(MemoDataIndexStr);
  if (cbText != kTextToMaxMemo && cbText > kMaxWholeMemo) return Message(IDS_MXB_MEMO_TOO_LARGE), 0;
  std::uint32_t T = static_cast<std::uint32_t>(cbText == kTextToMaxMemo ? strnlen(pText, MAX_MEMO) : cbText);
  if (T == 0 && qwOld == 0) return 1;  // nothing to write, nothing to release

  // The header in one read: block 0's chain record (bytes 0-7), the version
  // and the block size (16-21), and the file's length; within a step both
  // once, then as the step's own writes left them.
  long lLength = -1;
  std::uint8_t head[22] = {0};
  UINT got = 0;
  if (StepKnows(aFileHandle) && bKnownHead) {
    lLength = lKnownLength;
    std::memcpy(head, abKnownHead, sizeof head);
    got = sizeof head;
  } else {
    lLength = _filelength(aFileHandle);
    if (lLength < 0) return ErrorMessage(), 0;
    got = _lreadat(aFileHandle, 0, head, sizeof head);
    if (got == static_cast<UINT>(-1)) return ErrorMessage(), 0;
  }
  unsigned S = BlockSizeOf(byVersion, head + 16, got > 16 ? got - 16 : 0, &bMemoDBase3);
  if (hMemoStep == aFileHandle && got == sizeof head && !bMemoDBase3 && lLength >= static_cast<long>(S) &&
      !(StepKnows(aFileHandle) && bKnownHead)) {
    if (!StepKnows(aFileHandle)) BeginMemoStep(aFileHandle, false);
    std::memcpy(abKnownHead, head, sizeof head);
    lKnownLength = lLength;
    bKnownHead = true;
    wKnownSize = S;
    bKnownDBase3 = false;
  }
  if (bMemoDBase3) return Message(IDS_MXB_MEMO_READ_ONLY), 0;
  if (lLength < 24) return Message(IDS_MXB_MEMO_DAMAGED), 0;  // no memo file header
  if (lLength < static_cast<long>(S)) {  // a header alone: block 0 is filled out first
    if (!WriteBlankIfEmpty(aFileHandle, S)) return 0;
    lLength = S;
  }
  std::uint32_t dwFileBlocks = BlocksFor(static_cast<std::uint64_t>(lLength), S);

  // The old memo, when the pointer names a memo block inside the file; any
  // other pointer is left alone (its blocks are neither reused nor freed).
  std::uint32_t Old = 0, OldBlocks = 0;
  if (qwOld != 0 && qwOld < dwFileBlocks) {
    std::uint8_t hdr[kMemoHeader];
    UINT got = _lreadat(aFileHandle, static_cast<long>(qwOld * S), hdr, kMemoHeader);
    if (got == static_cast<UINT>(-1)) return ErrorMessage(), 0;  // unknown, not "no memo"
    if (got == kMemoHeader && hdr[0] == 0xFF && hdr[1] == 0xFF) {
      std::uint32_t dwOldLen = Get32(hdr + 4);
      std::uint32_t dwBlocks = BlocksFor(std::max<std::uint32_t>(dwOldLen, 1), S);
      if (dwOldLen >= kMemoHeader && qwOld + dwBlocks <= dwFileBlocks) {
        Old = static_cast<std::uint32_t>(qwOld);
        OldBlocks = dwBlocks;
      }
    }
  }
  std::uint32_t NewBlocks = T ? BlocksFor(static_cast<std::uint64_t>(T) + kMemoHeader, S) : 0;

  if (T != 0 && Old != 0 && NewBlocks == OldBlocks) {
    // Same number of blocks: rewrite in place.
    if (!WriteIndexWithSameSpace(aFileHandle, Old, pText, T, S)) return 0;
    FormatPointer(MemoDataIndexStr, Old);
    return 1;
  }

  // Two walks of the free chain: the new text is placed first, and only once
  // it is stored are the old memo's blocks released. Each step leaves a chain
  // that adds up, so a write that fails midway loses at most some free
  // blocks, never the old text or the chain.
  std::uint32_t dwNewBlock = 0;
  if (T != 0) {
    std::memcpy(abBlock0, head, 8);  // block 0 is the walk's first step; nothing was written to it since
    bBlock0Known = got >= 8;
    lLengthKnown = lLength;
    int ok = WalkChain(aFileHandle, S, dwFileBlocks, pText, T, NewBlocks, 0, 0, &dwNewBlock);
    bBlock0Known = false;
    lLengthKnown = -1;
    if (!ok) return 0;
  }
  if (Old != 0) {
    long lNow = StepKnows(aFileHandle) && bKnownHead ? lKnownLength : _filelength(aFileHandle);
    if (lNow < 0) return ErrorMessage(), 0;
    std::uint32_t dwNowBlocks = BlocksFor(static_cast<std::uint64_t>(std::max<long>(lNow, S)), S);
    // The new text is stored: a failure to release the old blocks only leaves them unused.
    if (!WalkChain(aFileHandle, S, dwNowBlocks, nullptr, 0, 0, Old, OldBlocks, nullptr) && T == 0) return 0;
  }
  FormatPointer(MemoDataIndexStr, T == 0 ? 0 : dwNewBlock);
  return 1;
}

// ---- memo file header -------------------------------------------------------

int MXB::MemoFileReadHeader(int aFileHandle, char* Filename) {
  long lLength = _filelength(aFileHandle);
  if (lLength < 0) return ErrorMessage(), 0;
  std::uint8_t hdr[24];
  UINT got = _lread(aFileHandle, hdr, sizeof hdr);
  if (got == static_cast<UINT>(-1)) return ErrorMessage(), 0;
  if (IsFoxPro()) return lLength >= 512;  // an .FPT header is never written
  if (got >= sizeof hdr) return 1;
  return MemoFileWriteHeader(aFileHandle, Filename);  // a new, empty file
}

int MXB::MemoFileWriteHeader(int aFileHandle, char* Filename) {
  if (!Filename || !*Filename) return Message(IDS_MXB_BAD_NAME), 0;
  const char* pName = Filename;
  for (const char* p = Filename; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') pName = p + 1;
  std::size_t n = std::strlen(pName);
  const char* pDot = std::strrchr(pName, '.');
  if (pDot) n = static_cast<std::size_t>(pDot - pName);
  n = std::min<std::size_t>(n, 7);

  std::uint8_t hdr[24] = {0};
  Put32(hdr, 1);
  std::memcpy(hdr + 8, pName, n);
  hdr[18] = 2;
  hdr[19] = 1;
  hdr[20] = 0;
  hdr[21] = 2;
  // The header always goes to the start of the file.
  if (MemoWriteAt(aFileHandle, 0, hdr, sizeof hdr) != sizeof hdr) return ErrorMessage(), 0;
  return 1;
}
