// MXB: the xBase table driver. Reads and writes the header and field
// descriptors of a .DBF data file, its fixed-length records, converts field
// values between their stored form and text, and keeps memo texts in the .DBT
// memo file beside it. The driver never opens or closes files: every
// operation gets an open handle and works at explicit positions.
//
// Data file (numbers least significant byte first):
//   header, 32 bytes
//     0   1  0x8B with a memo field, else 0x03 (0x83: dBase III with memo)
//     1   3  date of last change: year - 1900, month, day
//     4   4  number of records
//     8   2  header size = 33 + 32 x fields
//    10   2  record size = 1 + sum of the widths (larger is accepted; the
//            extra bytes at the end of a record are kept as they are)
//    12   2  0
//    14   1  1 while the header is being written, 0 after
//    15  15  0
//    30   2  56 x fields + 33
//   descriptors, 32 bytes each, from offset 32
//     0  11  name, upper case, zero padded (byte 10 always 0)
//    11   1  type letter C N L D M (F and T also read, either case)
//    12   4  0
//    16   1  width
//    17   1  decimal places
//    18  13  0
//    31   1  1 when the field is indexed
//   0x0D after the last descriptor (then 0x1A when the table has no records)
//   records at the header size: byte 0 is "*" (deleted) or a space, then the
//   fields in order, each padded with blanks (numbers right-aligned); a 0x1A
//   follows the last record.
//
// Memo file (.DBT), blocks of 512 bytes unless bytes 20-21 say otherwise:
//   block 0: 0 4 first free run (1 in a new file), 4 4 0, 8 8 name (7 chars,
//            zero padded), 16 2 0, 18 1 2, 19 1 1, 20 2 block size (512)
//   memo: FF FF 08 00, length (text + 8) as 32 bits, the text, padding to the
//         end of its last block; consecutive blocks.
//   free run: next free run (32 bits), blocks in the run (32 bits), at the
//         start of its first block. Runs are chained from block 0 in
//         strictly increasing order; the last one names the block at which
//         the file ends.
//   dBase III memo files (table byte 0 = 0x83) hold text up to the first
//   0x1A from the pointed block on; they are read, never written.
//
// FoxPro tables (byte 0 = 0x30, 0x31, 0x32 Visual FoxPro; 0xF5 FoxPro 2 with
// memo; 0xFB FoxBASE) keep their memos in NAME.FPT (fptmemo.cpp); they are
// read, never written. Visual FoxPro puts a 263-byte backlink after the 0x0D
// (the header size says where the records start) and stores a memo pointer
// as a 4-byte binary block number (field width 4); the others store it as 10
// characters of decimal text. Types other than C N F D L M are refused.
//   FPT header, 512 bytes: 0 4 next free block (big-endian), 4 2 0,
//            6 2 block size (big-endian), the rest unused
//   memo block: type (4 bytes big-endian, 1 = text), length of the data
//            (4 bytes big-endian), the data; consecutive blocks from the
//            pointed one, numbered from the start of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fileio.h"
#include "platform/wintypes.h"
#include "storage/storerec.h"
#include "storage/tabledriver.h"

// Extra driver messages (besides 20000-20020 of the storage string table).
enum : unsigned {
  IDS_MXB_COUNT_TOO_LARGE = 20021,
  IDS_MXB_MEMO_READ_ONLY = 20022,
  IDS_MXB_MEMO_CUT = 20023,
  IDS_MXB_MEMO_TOO_LARGE = 20024,
  IDS_MXB_FOXPRO_READ_ONLY = 20025,
  IDS_MXB_FOXPRO_TYPE = 20026,
  IDS_MXB_FOXPRO_MEMO_MISSING = 20027,
};

// Today's date as the header stores it.
void M_GetDate(unsigned char* year, unsigned char* month, unsigned char* day);

class MXB : public TableDriver {
 public:
  std::uint32_t dwRecordSize = 0;
  std::uint32_t dwHeaderSize = 0;
  OFSTRUCT& OfsDataFile;
  HWND hWnd;

  MXB(HWND hWnd, OFSTRUCT& OfsDataFile);
  MXB(const MXB&) = delete;
  MXB& operator=(const MXB&) = delete;

  int GetFileCaps(TFILECAPS* aFileCaps) override;
  int GetNumberofRecords(int aFileHandle, unsigned long* aNumberofRecords) override;
  int ReadHeader(int aFileHandle, TFLE** aFieldPointer, unsigned long* aRecordSize, unsigned long* NumRecords);
  int WriteHeader(int aFileHandle, TFLE** aFieldPointer, unsigned long* aRecordSize, unsigned long* NumRecords);
  int ReadRecord(int aFileHandle, unsigned long* aRecordNumber, void* aRecordBuffer, unsigned long* NumRecords,
                 int* aDeleteFlag);
  // Reads up to *pdwCount consecutive records from dwFirst on into aBuffer
  // (*pdwCount x dwRecordSize bytes) with one count read for the whole block;
  // *pdwCount becomes the number read. 0 at the end of the table.
  int ReadRecords(int aFileHandle, unsigned long dwFirst, unsigned long* pdwCount, void* aBuffer,
                  unsigned long* NumRecords) override;
  int WriteRecord(int aFileHandle, unsigned long* aRecordNumber, void* aRecordBuffer, unsigned long* NumRecords,
                  int* aDeleteFlag) override;
  // Appends dwCount records (dwRecordSize bytes each, one after the other,
  // made as WriteRecord makes them: a blank deletion byte unless '*', zero
  // bytes in the fields blank) after the last record, with one count read
  // and two writes for the whole block. *NumRecords becomes the new count.
  int AppendRecords(int aFileHandle, void* aRecords, unsigned long dwCount, unsigned long* NumRecords) override;
  int DeleteRecord(int aFileHandle, unsigned long* aRecordNumber, unsigned long* NumRecords, int* aDeleteFlag);
  int UndeleteRecord(int aFileHandle, unsigned long* aRecordNumber, unsigned long* NumRecords, int* aDeleteFlag) override;

  // Field conversions. The in-place forms need aLength + 1 bytes at aField.
  static char* ProcessFieldRead(char* aField, unsigned aLength, unsigned long dwFieldType);
  static char* ProcessFieldRead(char* aField, const char* lpcszData, unsigned aLength, unsigned long dwFieldType);
  static char* ProcessFieldWrite(char* aField, unsigned aLength, unsigned long dwFieldType);
  static char* ProcessFieldWrite(char* aField, const char* lpcszData, unsigned aLength, unsigned long dwFieldType);

  // Memos. aMemoBuffer holds cbBuffer bytes (MAX_MEMO for the engine's memo
  // buffers); a read stores at most cbBuffer - 1 bytes of text and a zero
  // byte. MemoDataIndexStr holds bMemoPtrLength + 1 (11) bytes: WriteMemo
  // leaves there the new block number right-aligned in 10 blanks, or ten
  // zeros when the memo is now empty.
  // A text longer than the buffer is cut; the cut is shown in a message box
  // unless bReportCut is 0 (MemoWasCut tells it either way).
  int ReadMemo(int aFileHandle, void* aMemoBuffer, char* MemoDataIndexStr, unsigned long cbBuffer = MAX_MEMO,
               int bReportCut = 1);
  // The whole text of a memo, whatever its length (up to kMaxWholeMemo).
  int ReadWholeMemo(int aFileHandle, char* MemoDataIndexStr, std::string& rText);
  // cbText: the text's length; by default the text ends at its first zero
  // byte or after MAX_MEMO characters.
  int WriteMemo(int aFileHandle, void* aMemoBuffer, char* MemoDataIndexStr, unsigned long cbText = kTextToMaxMemo);
  static constexpr unsigned long kTextToMaxMemo = ~0ul;
  static constexpr unsigned long kMaxWholeMemo = 1ul << 28;
  int MemoFileReadHeader(int aFileHandle, char* Filename) override;
  int MemoFileWriteHeader(int aFileHandle, char* Filename) override;
  // FUND.DBF gives FUND.DBT (the last character becomes "T").
  static void GetMemoFileName(char* aFileName);

  // Whether the last ReadMemo cut its text to fit the buffer, and the length
  // of that memo's text as stored.
  int MemoWasCut() const { return bMemoCut; }
  unsigned long LastMemoLength() const { return dwLastMemoLength; }
  // Byte 0 of the header last read (0 before any ReadHeader).
  std::uint8_t Version() const { return byVersion; }

  // FoxPro tables: read only, memos in NAME.FPT.
  static bool IsFoxProVersion(std::uint8_t byVersion);
  static bool IsVisualFoxProVersion(std::uint8_t byVersion);
  bool IsFoxPro() const { return IsFoxProVersion(byVersion); }
  // NAME.DBF gives NAME.FPT (name.dbf gives name.fpt); a name without an
  // extension gets one. cbName: the room at aFileName; 0 when it is too small.
  static int GetFoxProMemoFileName(char* aFileName, std::size_t cbName);
  // The memo pointer of a Visual FoxPro memo field (4 bytes, binary) as the
  // decimal text the memo operations take, in pszText (11 bytes). 0 when the
  // field is not such a pointer (the text form is used as it is).
  int BinaryMemoPointerText(const char* pField, unsigned wWidth, char* pszText) const override;
  // Shows why a FoxPro table is not written and gives 0.
  int RefuseFoxProWrite();
  // Shows that the FoxPro memo file lpcszMemoFile is missing and gives 0.
  int FoxProMemoMissing(const char* lpcszMemoFile);

  // The table driver interface (storage/tabledriver.cpp).
  int ReadTableHeader(int aFileHandle, char* lpszFileName, TFLE** aFieldPointer, unsigned long* aRecordSize,
                      unsigned long* NumRecords) override;
  int WriteTableHeader(int aFileHandle, char* lpszFileName, TFLE** aFieldPointer, unsigned long* aRecordSize,
                       unsigned long* NumRecords) override;
  bool ReadOnly() const override { return IsFoxPro(); }
  int RefuseWrite() override { return RefuseFoxProWrite(); }
  void RecordRegion(unsigned long n, std::int64_t* pOffset, std::int64_t* pLength) const override;
  SlotRead ReadSlot(int aFileHandle, unsigned long* aRecordNumber, void* aRecordBuffer, unsigned long* NumRecords,
                    int* aDeleteFlag) override;
  int RemoveRecord(int aFileHandle, unsigned long* aRecordNumber, void* aRecordBuffer, unsigned long* NumRecords,
                   int* aDeleteFlag) override;
  void FieldRead(char* lpszDest, const char* lpcStored, const TFIELDDEF* pDef) const override;
  void FieldReadInPlace(char* lpszField, unsigned wLength, unsigned long dwType) const override;
  void FieldWriteInPlace(char* lpszField, unsigned wLength, unsigned long dwType) const override;
  void StoreField(char* lpDest, const char* lpcszText, const TFIELDDEF* pDef, unsigned cbExtra) const override;
  int MakeMemoFileName(char* lpszName, std::size_t cbName) const override;
  int ReadMemoText(int aFileHandle, TMEMO* m, char* MemoDataIndexStr) override;
  int WriteMemoText(int aFileHandle, TMEMO* m, char* MemoDataIndexStr) override;
  int MemoFileMissing(const char* lpcszMemoFile) override;
  // Within a step the block size, block 0's header bytes and the file's
  // length are read once and then followed through the step's own writes.
  void BeginMemoStep(int aFileHandle, bool bUnchanged) override;
  void EndMemoStep() override;

 private:
  int AppendField(TFLE** ppList, const std::uint8_t* pDescriptor, std::uint32_t dwOffset, int* pbMemo,
                  int* pbIndexed);
  int VerifyFieldFormat(const std::uint8_t* pDescriptor);
  long RecordNumberToByteOffset(unsigned long dwRecordNumber) const;
  void ErrorMessage();
  void Message(int iMsg);
  // Reads the stored count and limits it to the records the file holds.
  int ReadCount(int aFileHandle, std::uint32_t* pdwStored, std::uint32_t* pdwHeld);
  int WriteDate(int aFileHandle);
  unsigned AdjustForParadox(int aFileHandle);
  int ReadMemoDBase3(int aFileHandle, char* pOut, unsigned long dwBlock, unsigned long cbBuffer, int bReportCut);
  int ReadMemoFoxPro(int aFileHandle, char* pOut, std::uint64_t qwBlock, unsigned long cbBuffer, int bReportCut);
  void MessageWith(int iMsg, const std::string& detail);
  int WriteNewSegments(int aFileHandle, std::uint32_t dwBlock, const char* pText, std::uint32_t dwTextLen,
                       unsigned wBlockSize, bool bPad);
  int WriteIndexWithSameSpace(int aFileHandle, std::uint32_t dwBlock, const char* pText, std::uint32_t dwTextLen,
                              unsigned wBlockSize);
  int WriteBlankIfEmpty(int aFileHandle, unsigned wBlockSize);
  int WalkChain(int aFileHandle, unsigned wBlockSize, std::uint32_t dwFileBlocks, const char* pText,
                std::uint32_t dwTextLen, std::uint32_t dwNewBlocks, std::uint32_t dwOld, std::uint32_t dwOldBlocks,
                std::uint32_t* pdwNewBlock);
  int ReadChain(int aFileHandle, std::uint32_t dwBlock, unsigned wBlockSize, std::uint32_t* pNext,
                std::uint32_t* pCount, bool* pbEnd);
  int WriteChain(int aFileHandle, std::uint32_t dwBlock, unsigned wBlockSize, std::uint32_t dwNext,
                 std::uint32_t dwCount);
  int WriteChainNext(int aFileHandle, std::uint32_t dwBlock, unsigned wBlockSize, std::uint32_t dwNext);

  std::uint8_t byVersion = 0;          // header byte 0 as read
  bool bMemoDBase3 = false;            // the memo file last adjusted for is dBase III
  std::uint32_t dwFieldBytes = 0;      // 1 + sum of the stored widths
  std::uint32_t dwKnownHeld = 0;       // records the file was last seen to hold
  int bMemoCut = 0;
  unsigned long dwLastMemoLength = 0;
  std::vector<char> vScratch;          // memo block images
  // Within one WriteMemo: block 0's chain record as read with the header
  // (the first step of the walk that places the text), and the file's length
  // before anything is written (-1: not known).
  std::uint8_t abBlock0[8] = {0};
  bool bBlock0Known = false;
  long lLengthKnown = -1;
  std::vector<char> vRecord;           // an appended record and its end byte
  // The memo step in progress (hMemoStep, -1: none) and what is known of the
  // file of hMemoKnown: its block size (0: not known) for the table version
  // byKnownVersion, and for writes the first 22 header bytes and the length
  // (bKnownHead). Kept after the step for a next one on an unchanged file.
  int hMemoStep = -1;
  int hMemoKnown = -1;
  std::uint8_t byKnownVersion = 0;
  unsigned wKnownSize = 0;
  bool bKnownDBase3 = false;
  bool bKnownHead = false;
  std::uint8_t abKnownHead[22] = {0};
  long lKnownLength = -1;
  bool StepKnows(int aFileHandle) const {
    return hMemoStep == aFileHandle && hMemoKnown == aFileHandle && byKnownVersion == byVersion;
  }
  // The memo file's bytes read ahead within steps: qwWindowPos on, dwWindowLen
  // of them (0: none), bWindowAtEnd when the file ended there.
  std::vector<char> vWindow;
  std::uint64_t qwWindowPos = 0;
  UINT dwWindowLen = 0;
  bool bWindowAtEnd = false;
  // cbWant bytes of the memo file from qwPos on, fewer (and *pbEnd) where the
  // file ends first; nullptr when the read fails.
  const char* MemoBytes(int aFileHandle, std::uint64_t qwPos, UINT cbWant, UINT* pGot, bool* pbEnd);
  void ForgetMemoFile();
  // A write of the memo file: what the step knows follows it.
  UINT MemoWriteAt(int aFileHandle, long lPos, const void* p, UINT n);
  int WriteMemoInStep(int aFileHandle, void* aMemoBuffer, char* MemoDataIndexStr, unsigned long cbText);
};
