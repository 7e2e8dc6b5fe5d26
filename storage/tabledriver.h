// TableDriver: what the data engine asks of a table driver. The xBase driver
// (MXB, storage/mxb.h) and the native driver (LYC3, storage/lyc3.h) implement
// it; DataFile holds one and never asks which it has.
//
// Where tables of the two kinds really behave differently (memos in a file of
// their own or in the table file, records that can be undeleted, a driver that
// shows its own failures), the driver says so through a capability query. The
// queries asked on every record are plain data fixed when the driver is made,
// so a move or a record read costs no more than a test of a flag; the record
// and field operations themselves are virtual.
//
// As with the drivers' own operations, nothing here opens or closes a file:
// every operation gets an open handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/storerec.h"

struct TableDriverTraits {
  // The name the table object was asked for ("MXB.DLL", "LYC3.DLL"); a copy of
  // the table (pack, change log) is made through the same driver.
  const char* lpcszDLLName;
  // Bytes of the fixed header at the start of the data file: what an append
  // or a header write changes, and the region of the header lock.
  std::uint32_t dwHeaderBytes;
  // Memo texts live in a file of their own (else in the table file itself).
  bool bSeparateMemoFile;
  // The fields are described in a header file beside the table (NAME.M3C).
  bool bHeaderFile;
  // ReadRecords reads blocks of consecutive records, each starting with its
  // deletion mark ('*' for a deleted record).
  bool bReadsInBlocks;
  // An update of an existing record changes nothing in the header (so it
  // needs the header lock only shared, against appends).
  bool bUpdateKeepsHeader;
  // A deleted record keeps its data and can be undeleted.
  bool bUndeletes;
  // Deleting a record frees the memo texts it points at (RemoveMemo).
  bool bFreesMemos;
  // The driver shows its failures to the user itself; otherwise GetError()
  // and BadField() say why an operation failed, for the caller to show.
  bool bShowsOwnErrors;
  // A record write turns every zero byte of the record into a blank.
  bool bBlanksZeroBytes;
  // The header keeps the table's code page (byte 29), which a copy keeps too.
  bool bKeepsCodePage;
};

class TableDriver {
 public:
  explicit TableDriver(const TableDriverTraits& traits) : myTraits(traits) {}
  virtual ~TableDriver() = default;
  TableDriver(const TableDriver&) = delete;
  TableDriver& operator=(const TableDriver&) = delete;

  const TableDriverTraits& Traits() const { return myTraits; }
  const char* DLLName() const { return myTraits.lpcszDLLName; }

  // What a slot read found.
  enum SlotRead : int { kReadFailed = 0, kRecordRead = 1, kNotARecord = 2 };

  // Header and size.
  virtual int GetFileCaps(TFILECAPS* aFileCaps) = 0;
  virtual int GetNumberofRecords(int aFileHandle, unsigned long* aNumberofRecords) = 0;
  // lpszFileName: the data file's path (the native driver reads its header file beside it).
  virtual int ReadTableHeader(int aFileHandle, char* lpszFileName, TFLE** aFieldPointer, unsigned long* aRecordSize,
                              unsigned long* NumRecords) = 0;
  virtual int WriteTableHeader(int aFileHandle, char* lpszFileName, TFLE** aFieldPointer,
                               unsigned long* aRecordSize, unsigned long* NumRecords) = 0;
  // Tables of this kind as last read are only read, never written.
  virtual bool ReadOnly() const { return false; }
  // Shows why the table is not written; 0.
  virtual int RefuseWrite() { return 0; }
  // Where record n lies in the data file (the region of its record lock).
  virtual void RecordRegion(unsigned long n, std::int64_t* pOffset, std::int64_t* pLength) const = 0;

  // Records.
  virtual SlotRead ReadSlot(int aFileHandle, unsigned long* aRecordNumber, void* aRecordBuffer,
                            unsigned long* NumRecords, int* aDeleteFlag) = 0;
  // Only where bReadsInBlocks: up to *pdwCount records from dwFirst on.
  virtual int ReadRecords(int aFileHandle, unsigned long dwFirst, unsigned long* pdwCount, void* aBuffer,
                          unsigned long* NumRecords);
  // Only where bReadsInBlocks: appends dwCount consecutive records after the
  // last one, each stored as WriteRecord stores an appended record.
  virtual int AppendRecords(int aFileHandle, void* aRecords, unsigned long dwCount, unsigned long* NumRecords);
  virtual int WriteRecord(int aFileHandle, unsigned long* aRecordNumber, void* aRecordBuffer,
                          unsigned long* NumRecords, int* aDeleteFlag) = 0;
  // aRecordBuffer: the record's buffer (the native driver leaves the deleted slot's image there).
  virtual int RemoveRecord(int aFileHandle, unsigned long* aRecordNumber, void* aRecordBuffer,
                           unsigned long* NumRecords, int* aDeleteFlag) = 0;
  // Only where bUndeletes.
  virtual int UndeleteRecord(int aFileHandle, unsigned long* aRecordNumber, unsigned long* NumRecords,
                             int* aDeleteFlag);

  // Fields. FieldRead turns a field's stored bytes into text at lpszDest
  // (wLength + 1 bytes); the in-place forms work on wLength + 1 bytes at
  // lpszField; StoreField puts text into the field's bytes of a record
  // (cbExtra: the bytes after each field the table keeps, TFILECAPS).
  virtual void FieldRead(char* lpszDest, const char* lpcStored, const TFIELDDEF* pDef) const = 0;
  virtual void FieldReadInPlace(char* lpszField, unsigned wLength, unsigned long dwType) const = 0;
  virtual void FieldWriteInPlace(char* lpszField, unsigned wLength, unsigned long dwType) const = 0;
  virtual void StoreField(char* lpDest, const char* lpcszText, const TFIELDDEF* pDef, unsigned cbExtra) const = 0;

  // Memos. MakeMemoFileName turns the table's path at lpszName (room cbName)
  // into its memo file's; 0 when it does not fit.
  virtual int MakeMemoFileName(char* lpszName, std::size_t cbName) const = 0;
  virtual int MemoFileReadHeader(int aFileHandle, char* lpszFileName);
  virtual int MemoFileWriteHeader(int aFileHandle, char* lpszFileName);
  // Reads the memo the pointer names into m.MemoBuffer (MAX_MEMO bytes) and,
  // where the text is longer, whole into m.FullText; 0 when it cannot be read.
  virtual int ReadMemoText(int aFileHandle, TMEMO* m, char* MemoDataIndexStr) = 0;
  // Writes m's text (FullText where the driver keeps long texts and it is
  // set, else MemoBuffer); the new pointer is left in MemoDataIndexStr.
  virtual int WriteMemoText(int aFileHandle, TMEMO* m, char* MemoDataIndexStr) = 0;
  // Only where bFreesMemos.
  virtual int RemoveMemo(int aFileHandle, char* MemoDataIndexStr);
  // A step of memo operations on one open memo file: from BeginMemoStep to
  // EndMemoStep the caller keeps aFileHandle open on the same file and holds
  // M on it (data/tablelock.h: shared to read, exclusive to write), so what
  // the driver read of the file's header may serve every operation of the
  // step. bUnchanged: the caller knows that the handle still names the file
  // of its last step and that nothing wrote the file since that step ended,
  // so what the driver kept from it still holds. Outside a step every
  // operation reads the header afresh.
  virtual void BeginMemoStep(int /*aFileHandle*/, bool /*bUnchanged*/) {}
  virtual void EndMemoStep() {}
  // A memo pointer stored in binary as the decimal text the memo operations
  // take (pszText: 11 bytes); 0 when the field holds its pointer as text.
  virtual int BinaryMemoPointerText(const char* pField, unsigned wWidth, char* pszText) const;
  // Shows that a memo file that is never made is missing; 1 when shown, 0
  // when the driver makes its memo files (the caller reports the open error).
  virtual int MemoFileMissing(const char* lpcszMemoFile);

  // Indexes: the driver's own name for the index of a field (nullptr where
  // indexes go by the usual name).
  virtual char* GetIndexFileName(char* lpszIndexFile, const char* lpcszDataFile, const char* lpcszField);

  // Why the last operation failed, where the driver does not show it itself.
  virtual unsigned GetError() const { return 0; }
  virtual const char* BadField() const { return ""; }

 private:
  TableDriverTraits myTraits;
};
