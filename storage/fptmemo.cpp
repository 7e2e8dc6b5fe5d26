// MXB and FoxPro tables: the table kinds, the NAME.FPT memo file and the
// memo pointers of Visual FoxPro. The layout is shown in mxb.h; numbers in
// the .FPT file are stored most significant byte first, unlike every other
// number of an xBase table.
//
// A memo read checks what it is given: the block must lie after the 512-byte
// header, its 8-byte block header and its data inside the file, and the
// header's block size must not be 0; anything else is "Memo file is
// damaged.". The memo's type (1 text, 0 picture, 2 object) is not examined:
// the data is given as it is.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/byteorder.h"
#include "platform/fileat.h"
#include "storage/mxb.h"
#include "storage/strtable.h"

namespace {

constexpr unsigned kFptHeader = 512;
constexpr unsigned kFptBlockHeader = 8;

using byteorder::GetBig32;

}  // namespace

bool MXB::IsFoxProVersion(std::uint8_t v) { return IsVisualFoxProVersion(v) || v == 0xF5 || v == 0xFB; }

bool MXB::IsVisualFoxProVersion(std::uint8_t v) { return v == 0x30 || v == 0x31 || v == 0x32; }

int MXB::GetFoxProMemoFileName(char* aFileName, std::size_t cbName) {
  std::size_t n = std::strlen(aFileName);
  std::size_t dot = n;
  for (std::size_t i = n; i > 0; --i) {
    char c = aFileName[i - 1];
    if (c == '.') {
      dot = i - 1;
      break;
    }
    if (c == '/' || c == '\\' || c == ':') break;
  }
  // The case of the extension follows the name's last letter.
  char last = n > 0 ? aFileName[n - 1] : 'F';
  const char* ext = last >= 'a' && last <= 'z' ? ".fpt" : ".FPT";
  if (dot + 5 > cbName) return 0;
  std::memcpy(aFileName + dot, ext, 5);
  return 1;
}

int MXB::BinaryMemoPointerText(const char* pField, unsigned wWidth, char* pszText) const {
  if (!IsVisualFoxProVersion(byVersion) || wWidth != 4 || pField == nullptr) return 0;
  const auto* p = reinterpret_cast<const std::uint8_t*>(pField);
  std::uint32_t dwBlock = byteorder::Get32(p);
  // Blanks (a pointer never written) mean no memo, as zero does.
  if (dwBlock == 0x20202020u) dwBlock = 0;
  std::snprintf(pszText, 11, "%10u", static_cast<unsigned>(dwBlock));
  return 1;
}

int MXB::ReadMemoFoxPro(int aFileHandle, char* pOut, std::uint64_t qwBlock, unsigned long cbBuffer,
                        int bReportCut) {
  bMemoDBase3 = false;
  // The file's length and block size: within a step (and the next steps on a
  // file nobody changed) as first read; the .FPT file is never written here.
  long lLength = -1;
  unsigned wSize = 0;
  if (StepKnows(aFileHandle) && wKnownSize != 0 && lKnownLength >= 0) {
    lLength = lKnownLength;
    wSize = wKnownSize;
  } else {
    lLength = _filelength(aFileHandle);
    if (lLength < 0) return ErrorMessage(), 0;
    std::uint8_t hdr[kFptBlockHeader];
    UINT got = _lreadat(aFileHandle, 0, hdr, sizeof hdr);
    if (got == static_cast<UINT>(-1)) return ErrorMessage(), 0;
    if (got < sizeof hdr || static_cast<unsigned long>(lLength) < kFptHeader) return Message(IDS_MXB_MEMO_DAMAGED), 0;
    wSize = byteorder::GetBig16(hdr + 6);
    if (wSize == 0) return Message(IDS_MXB_MEMO_DAMAGED), 0;
    if (hMemoStep == aFileHandle) {
      if (!StepKnows(aFileHandle)) BeginMemoStep(aFileHandle, false);
      wKnownSize = wSize;
      lKnownLength = lLength;
      bKnownDBase3 = false;
    }
  }

  const std::uint64_t qwFile = static_cast<std::uint64_t>(lLength);
  const std::uint64_t qwPos = qwBlock * wSize;
  if (qwPos < kFptHeader || qwPos + kFptBlockHeader > qwFile) return Message(IDS_MXB_MEMO_DAMAGED), 0;
  // The block header and the start of the data in one read (within a step
  // from the bytes read ahead); the rest of a long memo in a second one.
  const unsigned long dwFirst = std::min<unsigned long>(cbBuffer - 1, 4096 - kFptBlockHeader);
  UINT got = 0;
  bool bEnd = false;
  const char* pBytes = MemoBytes(aFileHandle, qwPos, static_cast<UINT>(kFptBlockHeader + dwFirst), &got, &bEnd);
  if (pBytes == nullptr) return ErrorMessage(), 0;
  if (got < kFptBlockHeader) return Message(IDS_MXB_MEMO_DAMAGED), 0;
  std::uint32_t dwLength = GetBig32(reinterpret_cast<const std::uint8_t*>(pBytes) + 4);
  if (qwPos + kFptBlockHeader + dwLength > qwFile) return Message(IDS_MXB_MEMO_DAMAGED), 0;

  unsigned long dwRead = std::min<unsigned long>(dwLength, cbBuffer - 1);
  dwLastMemoLength = dwLength;
  unsigned long dwHave = std::min<unsigned long>(got - kFptBlockHeader, dwRead);
  std::memcpy(pOut, pBytes + kFptBlockHeader, dwHave);
  pOut[dwHave] = 0;
  if (dwHave < dwRead) {
    if (bEnd) return pOut[0] = 0, Message(IDS_MXB_MEMO_DAMAGED), 0;  // the file ends inside the memo
    got = _lreadat(aFileHandle, static_cast<long>(qwPos + kFptBlockHeader + dwHave), pOut + dwHave,
                   static_cast<UINT>(dwRead - dwHave));
    if (got == static_cast<UINT>(-1)) return pOut[0] = 0, ErrorMessage(), 0;
    pOut[dwHave + got] = 0;
    if (dwHave + got < dwRead) return pOut[0] = 0, Message(IDS_MXB_MEMO_DAMAGED), 0;
  }
  if (dwRead < dwLength) {
    bMemoCut = 1;
    if (bReportCut) Message(IDS_MXB_MEMO_CUT);
  }
  return 1;
}
