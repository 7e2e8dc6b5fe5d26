// DataFile: the abstract base of every open table of the data engine.
//
// One object stands for one table file. It picks the driver (MXB for xBase
// tables, LYC3 for native ones), owns the field list, two record buffers
// (the record being worked on and the record as last read or written), the
// current record and field, the index list (one B+tree per indexed field) and
// the memo buffers.
//
// Every operation opens the table file by the kept path and closes it again
// (the record operations work on a file their caller opened: TSTDFILE does
// so around each public operation). A step that only reads keeps its handle
// for the next step instead of closing it (without any lock), together with
// the block of records it read ahead: the next step takes its lock on that
// handle and first makes sure the table's name still gives that file, and a
// move in record order is served from the block, without a lock, while the
// file shows no change since the block was read (ReadAheadStillValid).
//
// Invariants: pDriver is set (the xBase or the native driver); myFirstField heads a
// circular list of myNumberofFields entries and FieldArray[n-1] is field n;
// both record buffers hold myRecordSize + 1 bytes; myRecordNumber is 0 (no
// current record) or a record read successfully; lpRecordBufferCopy holds the
// record as this object last read it from or wrote it to the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/indexrec.h"
#include "platform/fileio.h"
#include "platform/fileops.h"
#include "platform/filewatch.h"
#include "storage/recfile.h"
#include "storage/storerec.h"

class TableDriver;

enum IndexModes : std::int16_t { NATURAL = 0, DELETED = 1, INDEX = 2, TABLE = 3 };

// Room for a table or memo path (longer paths are refused at construction).
constexpr int DF_PATH_SIZE = OFS_MAXPATHNAME;
constexpr unsigned DF_CLOSE_FAILED = 65535;
// A path too long for the object's buffers.
constexpr unsigned DF_PATH_TOO_LONG = 3;
// The table file was replaced (packed by another program) between two steps:
// record numbers and index positions held from before mean nothing now.
constexpr unsigned DF_TABLE_REPLACED = 7025;

class DataFile {
 public:
  DataFile(const char* lpcszDLLName, const char* lpcszFileName, const int bUseIndexes);
  virtual ~DataFile();
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  // Supplied by the standard file.
  virtual int Reindex(unsigned hWnd) = 0;
  virtual int AddKeyFilters() = 0;
  virtual int ExecuteAnyKeyFilter(TINDEXREC& Rec, char* lpszFilterKey, const char* lpcszRawKey) = 0;
  virtual int FindPrimaryKey() = 0;

  // Files. ReOpenDataFile also takes the step lock of the table (G shared,
  // see data/tablelock.h), waiting while another program maintains it.
  int ReOpenDataFile(const unsigned short cwRWMode);
  int CloseDataFile();
  int DataFileExists();
  int CreateDataFile();
  int ReadHeader();
  int WriteHeader();
  int WriteBackUpHeader(char* lpszBackUpFileName);
  int ClearFile();
  unsigned long GetNumberofRecords();

  // Fields.
  int FirstField();
  int NextField();
  int FindFieldNumber(const unsigned char byFieldNumber);
  int FindFieldName(const char* lpcszFieldName);
  unsigned char GetFieldNumber() const;
  std::uint32_t GetFieldType() const;
  unsigned GetFieldLength() const;
  unsigned GetCorrectFieldLength() const;
  int FieldIndexed() const;
  int RenumberFields(int BlankAllOffsets);
  void DoneFieldList();

  // Field data in text form.
  int GetFieldData(char* lpszFieldData);
  int GetFieldData(const unsigned char byFieldNumber, char* lpszFieldData);
  int GetFieldData(const char* lpcszFieldName, char* lpszFieldData);
  // A memo field's whole text, however long (GetFieldData gives at most
  // MAX_MEMO - 1 characters of it).
  int GetWholeMemo(const char* lpcszFieldName, std::string& rText);
  int GetFieldData(char* lpszFieldData, int iMaxLen);
  int GetOldFieldData(char* lpszFieldData);
  int GetOldFieldData(const char* lpcszFieldName, char* lpszFieldData);
  int GetOldFieldData(char* lpszFieldData, int iMaxLen);
  int ProcessFieldRead(char* lpszField);
  int ProcessFieldRead(char* lpszField, int iMaxLen);
  int ProcessFieldWrite(char* lpszField);

  // Records (on a file the caller opened).
  int ReadRecord();
  int QuickReadRecord();
  int FinishReadRecord();
  int FirstRecord();
  int NextRecord();
  int LastRecord();
  int PrevRecord();
  int QuickNextRecord();
  int QuickPrevRecord();
  int NextNaturalRecord();
  int NextDeletedRecord();
  int LastNaturalRecord();
  int LastDeletedRecord();
  int PreviousNaturalRecord();
  int PreviousDeletedRecord();
  int AlignRecord(const unsigned long cdRecordNumber);
  void ClearRecord();
  int SetIndexMode(const IndexModes cimIndexMode);

  // Errors.
  void HandleError(const int ciString);
  void HandleError(const int iFunction, const unsigned uErrorCode);
  int HandleAccessError(const char* lpszDLL, const unsigned uErrorCode);

  // Index list and current index.
  int InitIndexes();
  void DoneIndexes();
  int ClearIndexFiles();
  int SetCurrentIndexFileName();
  const char* GetCurrentIndexName() const;
  unsigned char GetKeyLength() const;
  TINDEX* FindFieldIndex(const unsigned char byNumber);
  TINDEX* FindFieldIndex(const char* clpField);
  int AssignCurrentIndex(unsigned char bFieldNum);
  int AssignCurrentIndex(const char* lpcszField);
  int SetCurrentIndexField(const char* lpcFieldName);
  int SetCurrentIndexField(unsigned char bFieldNum);

  // The indexes and the table they follow. Every index file records the
  // table as it was when the index last held exactly its keys (TableStamp:
  // record count, file length, time of the last data change). An index whose
  // stamp no longer fits its table was left behind by a program that wrote the
  // table without keeping our indexes, and is rebuilt when the table is opened.
  // Our own writes keep the stamp right: a write that opens the table for
  // writing notes the table as it finds it, and once the write and its key
  // updates are done each index that fitted the table before is moved to the
  // table as it is now; an index that did not fit stays behind. In
  // single-user mode the stamp lives in the header kept in memory until the
  // index is closed (an fstat a write); in multi-user mode it rides on the
  // header write of the key update that follows the record write, or costs one
  // header write of its own (deletes, undeletes).
  // For measurements only (bench/): off, writes keep no stamps and opens walk
  // no index; the indexes are then rebuilt at every open.
  static inline bool bKeepIndexStamps = true;
  static inline bool bVerifyIndexes = true;
  int ReadTableStamp(HFILE hFile, TableStamp* pStamp);
  void BeginIndexStamps(HFILE hFile);
  void AdvanceIndexStamps(HFILE hFile, int bDeferred);
  void EndIndexStamps(HFILE hFile);
  // A write whose keys may not all have followed it: no index moves on.
  void BreakIndexStamps();
  // Every index now holds exactly the keys of the table as stamp says.
  int SetIndexStamps(const TableStamp& stamp);
  // Flushes every index; 0 (and myErrorCode the first index error) when one fails.
  int FlushIndexes();

  // Keys and searching.
  int FirstKey(const TINDEXREC& Rec, char* lpszValue);
  int NextKey(const TINDEXREC& Rec, char* lpszValue);
  int LastKey(const TINDEXREC& Rec);
  int PrevKey(const TINDEXREC& Rec);
  int CurrentKey(const TINDEXREC& Rec);
  // Before a move on from the position in one of the table's indexes: the
  // tree is given the check that tells it whether another program may have
  // written the index file since its last move (IndexChangedElsewhere).
  void KeepIndexPlace(const TINDEXREC& Rec);
  // Asked under the lock of a move in tree, with its file open as hFile:
  // whether anything may have written the file since the last time asked.
  // A watch on the file answers without a system call while nothing wrote
  // it; without one (a network file system, a forked process) the file's
  // status does, trusted once its last change lies some clock ticks back.
  bool IndexChangedElsewhere(const BPlusTree* tree, int hFile);
  int FirstIndexedRecord();
  int NextIndexedRecord();
  int PreviousIndexedRecord();
  int CurrentIndexedRecord();
  int LastIndexedRecord();
  int AddIndex(TINDEXREC& Rec, const char* lpcszKey, const unsigned long dwNumber);
  int Search(const char* lpcszData, unsigned long* dwRecordNumber);
  int Search(unsigned char byFieldNumber, const char* lpcszData, unsigned long* dwNumber);
  int SearchExact(const char* lpcKey, const unsigned long dwcRecordNumber);
  int SearchAndAlign(unsigned char byFieldNumber, const char* lpcszData);
  int OpenSearchAlignAndClose(unsigned char bFieldNum, const char* lpcszData);
  int AlignIndex();
  char* GetPrimaryKeyName(char* lpszName);
  int AlignToPrimaryKeyValue(const char* lpcszValue);

  // Memos.
  int MemoUsed();
  int AllocateMemoBuffers();
  void ClearMemos();
  void DoneMemo();
  int FindMemoPointer(const char* aFieldName);
  void UpdateMyMemoPointerBuffer();
  void ZeroMemoIndexes();
  int ReadMemos();
  // Copies a memo's buffer and its whole text: FullText travels with the
  // buffer it belongs to.
  static void CopyMemoText(TMEMO* pTo, const TMEMO* pFrom);
  int MemoFileExists();
  int CreateMemoFile();
  int ReadMemoHeader();
  int WriteMemoHeader();
  // A memo step (data/tablelock.h: M shared to read, exclusive to write).
  // A read step keeps its handle of a separate memo file for the next read
  // step, without any lock: that step takes M on it, and while a watch on
  // the file saw nothing since the last step it also keeps what the driver
  // read of the file's header; else it first makes sure that the memo file's
  // name still gives that file (or opens it again) and the driver reads the
  // header afresh.
  int ReOpenMemoFile(const unsigned short cwRWMode);
  int CloseMemoFile();
  // Closes the memo file's handle kept from the last read step.
  void DropKeptMemoHandle();

  // State that tests and tools look at.
  unsigned long GetRecordNumber() const { return myRecordNumber; }
  IndexModes GetIndexMode() const { return imIndexMode; }
  unsigned GetErrorState() const { return myErrorCode; }
  bool UsesXBase() const;
  const TFLE* GetFirstField() const { return myFirstField; }
  const TFLE* GetCurrentField() const { return myCurrentField; }
  const char* GetRecordBuffer() const { return lpRecordBuffer; }
  const char* GetRecordBufferCopy() const { return lpRecordBufferCopy; }
  const TFILECAPS* GetCaps() const { return myFileCaps; }
  // Forgets the records read ahead (after any write through this object).
  void InvalidateReadAhead() { myAheadCount = 0; }
  // Whether the records read ahead are still those of the table file: the
  // watch on the file kept open from the last step saw nothing written to it
  // since the block was read (no system call: platform/filewatch.h); where
  // the file cannot be watched, the file shows no change (length, times,
  // links, identity) since the block was read, and the block was read far
  // enough after the file's last change that any later change shows
  // (platform::ViewOutlastsChanges): one fstat. No lock, no read.
  bool ReadAheadStillValid();
  // Closes the handle kept from the last read step (the next step opens the
  // table by its name again).
  void DropKeptHandle();
  // Quiet read steps (data/tablelock.h). A read step opened with the quiet
  // way asked for (iQuietWanted) runs on the kept handle without the step
  // lock, without looking at the table's name and without reading the count,
  // while a watch on the file shows no write since a read step that took the
  // whole way; its index reads are quiet too (BPlusTree::SetQuietOnly). Its
  // caller redoes the step the whole way when QuietStepHeld() answers false
  // after the close: something was written meanwhile, or a part of the step
  // could not be done quietly. Where the file cannot be watched every step
  // takes the whole way.
  bool InQuietStep() const { return bQuietStep; }
  // Whether the next read step asked to run quietly would (no system call).
  bool QuietStepPossible();
  bool QuietStepHeld() const { return bQuietHeld; }
  // Read steps that ran quietly and held (for tests and measurements).
  unsigned long GetQuietSteps() const { return dwQuietSteps; }
  // For tests: called at the close of a quiet step, after its reads and
  // before it looks whether it held (another program's write in the middle
  // of a step).
  static inline void (*pfnQuietStepEnds)() = nullptr;
  // Records read from the table file by this object so far.
  unsigned long GetRecordReads() const { return myRecordReads; }
  // Whether the last move in record order stopped at a record it could not
  // read (rather than at the end of the table).
  bool MoveStoppedAtUnreadableRecord() const { return bReadFailed; }

  // Locks (data/tablelock.h). Maintenance holds the table for itself: it
  // waits for the steps of other programs to end and keeps them out until
  // EndMaintenance; calls nest. False when the lock cannot be taken.
  int BeginMaintenance();
  void EndMaintenance();
  int InMaintenance() const { return myMaintenance > 0; }
  // Whether the table file was found replaced since the last look (and forgets it).
  int TakeTableReplaced();
  // Programs that only look at tables (the tool's info, dump, query and
  // check) set this before opening them: nothing is then written, and an
  // index that is missing, left open or damaged is not rebuilt but left out
  // (its field counts as not indexed for that table object).
  static void SetLookOnly(bool bLookOnly);
  static bool LookOnly();

 protected:
  int InitFileCaps();
  void DoneFileCaps();
  int InitRecordBuffers();
  void FreeRecordBuffers();
  void NullSomeFields();
  // Lock regions on the open data file: H (the header) and R(n) (record n),
  // waiting; R(n) exclusive, H exclusive unless bShared (an update of an
  // xBase record, which must wait for appends to finish but not for other
  // updates); the header lock counts its takers (a nested take keeps the kind).
  int LockHeader(int bShared = 0);
  void UnlockHeader();
  int LockRecord(unsigned long dwRecord);
  void UnlockRecord(unsigned long dwRecord);
  // Whether the index file's error calls for a rebuild from the table.
  static bool IndexNeedsRebuild(unsigned uError);
  // The driver's field conversions.
  void DriverFieldRead(char* lpszDest, const char* lpcRecordBytes, const TFIELDDEF* pDef);
  int DriverReadRecord();
  int DriverHeader(bool bWrite, HFILE hFile);
  // Shows why the native driver refused the table's header (file and field).
  void ReportNativeHeaderError();
  // Keeps the native driver's reason for a failed operation and shows it.
  void ReportNativeError(const char* lpcszOperation);
  int ModeMove(int (DataFile::*natural)(), int (DataFile::*deleted)(), int (DataFile::*indexed)(), bool bFromStart);
  // A move in record order (iDir 1 forwards, -1 backwards, NATURAL or
  // DELETED mode) served from the records read ahead, on no open file: the
  // caller has checked ReadAheadStillValid. Returns 0 (nothing changed) when
  // the block does not hold the record the move reaches.
  int StepInReadAhead(int iDir);
  // Reads records dwFirst.. into the read-ahead block (xBase tables, open
  // file) and notes whether the block outlasts the step (bAheadTrusted).
  int LoadReadAhead(unsigned long dwFirst);
  // On the open file: whether record dwRecord could be read (1), and its
  // deleted flag; 0 for a record that cannot be read, -1 for a slot that
  // holds no record (a native memo chunk). The current record is not changed.
  int PeekRecord(unsigned long dwRecord, int* pDeleted);
  // In NATURAL or DELETED mode: whether no record after the current one is
  // in the order (1), from the count and the records after the current one;
  // a record that cannot be read ends the order there, as it ends a walk.
  int NoRecordAfterCurrent();
  // The text of string uId of the program (or the data engine) table, at most 99 characters.
  static void LoadText(unsigned uId, char* lpszOut, int cchOut);
  // A path copied into one of the object's buffers; false when it does not fit.
  static bool CopyPath(char* lpszDest, const char* lpcszSource);

  std::uint8_t byPrimaryKey;
  int bDataFileIsOpen;
  TableDriver* pDriver;
  int myMemoFile;
  OFSTRUCT ofMemoFile;
  TINDEX* myCurrentIndex;
  TINDEX* myFirstIndex;
  std::uint8_t myNumberofIndexes;
  TFILECAPS* myFileCaps;
  unsigned myNumberofFields;
  unsigned long myNumberofRecords;
  char* myMemoPointerBuffer;
  char lpDataFileName[DF_PATH_SIZE];
  char myMemoFileName[DF_PATH_SIZE];
  int bMemosUsed;
  int bSeparateMemoFile;
  int bUsedIndexes;
  TFLE* myCurrentField;
  TFLE* myFirstField;
  TMEMO* myCurrentMemo;
  TMEMO* myFirstMemo;
  TFLE* myUnreadableMemo = nullptr;  // the first memo field the last ReadMemos could not read
  IndexModes imIndexMode;
  char* lpRecordBuffer;
  char* lpRecordBufferCopy;
  unsigned long myRecordNumber;
  unsigned long myRecordSize;
  TINDEXREC* myQueryIndex;
  int myDeleteFlag;
  HFILE hfDataFile;
  OFSTRUCT ofDataFile;
  unsigned myErrorCode;
  char szPrimaryKey[40];
  long lFileNameOffset;
  TFLE** FieldArray;
  unsigned long myRecordReads = 0;
  // Records read ahead in one block during a walk in record order on an open
  // xBase table: records myAheadFirst .. myAheadFirst + myAheadCount - 1.
  std::vector<char> myAhead;
  unsigned long myAheadFirst = 0;
  unsigned long myAheadCount = 0;
  unsigned long myLastRead = 0;
  // The last driver read found a slot that holds no data record (a native
  // memo chunk): moves step over it, where a failed read stops them.
  bool bSlotNotARecord = false;
  bool bReadFailed = false;
  // After a failed QuickReadRecord during a move: go on past a slot that is
  // no record, else note the failure and stop.
  bool StepOverSlot();
  // The table as this object last found or left it while it writes (see
  // BeginIndexStamps); bStampBracket while such a write is open.
  TableStamp myTableStamp;
  int bStampBracket = 0;
  int bMemoStampBracket = 0;
  // Locks: maintenance depth and its handle, header lock takers, the
  // identity of the table file last opened.
  int myMaintenance = 0;
  HFILE hfMaintenance = -1;
  int myHeaderLocks = 0;
  std::uint64_t myFileDevice = 0;
  std::uint64_t myFileNumber = 0;
  int bTableReplaced = 0;
  // The read handle kept between steps (-1: none) and the file as it was
  // when the step began (myOpenView, after the clock read llOpenClock) and
  // when the block was read ahead (myAheadView); bAheadTrusted when the block
  // outlasts the step; bReadStep while the open step only reads.
  HFILE hfKept = -1;
  platform::FileView myOpenView;
  platform::FileView myAheadView;
  long long llOpenClock = 0;
  bool bAheadTrusted = false;
  bool bReadStep = false;
  // The watch on the file of the read handle (hfWatched): while it holds,
  // the block read ahead is checked without a system call.
  platform::FileWatch myWatch;
  HFILE hfWatched = -1;
  bool bAheadWatched = false;
  bool bMemoHeaderLocked = false;
  // The index file whose changes IndexChangedElsewhere last looked at: its
  // tree, and the watch on it or (not watched) its status then.
  platform::FileWatch myIndexWatch;
  const BPlusTree* pIndexWatched = nullptr;
  const BPlusTree* pIndexViewed = nullptr;
  platform::FileView myIndexView;
  bool bIndexViewTrusted = false;
  // Quiet steps: asked for by the caller of the next ReOpenDataFile; the
  // watch on the kept handle's file (hfStepWatched), bStepWatchHolds while it
  // was reset in a read step that took the whole way (after its lock and its
  // look at the name, before it read anything); bQuietStep while one runs,
  // bQuietBroken when a part of it could not be done quietly, bQuietHeld
  // after its close.
  // 0: neither; 1: a read step that takes the whole way resets the watch for
  // later quiet steps; 2: also tried quietly itself.
  int iQuietWanted = 0;
  bool bQuietStep = false;
  bool bQuietBroken = false;
  bool bQuietHeld = false;
  platform::FileWatch myStepWatch;
  HFILE hfStepWatched = -1;
  bool bStepWatchHolds = false;
  unsigned long dwQuietSteps = 0;
  void ForgetStepWatch();
  void SetIndexesQuietOnly(bool bOn);
  // The memo file's read handle kept between steps (-1: none), the watch on
  // it (bMemoWatched while it holds) and whether the open memo step is a
  // read step on it.
  HFILE hfMemoKept = -1;
  platform::FileWatch myMemoWatch;
  bool bMemoWatched = false;
  bool bMemoReadStep = false;
  // A read step on the kept memo handle, when it still names the memo file.
  bool ReuseKeptMemoHandle();
};
