// TSTDFILE: the table object the rest of the system uses. It derives from
// DataFile, opens and closes the table file around each public operation,
// keeps the indexes in step with every write, refuses duplicate unique keys,
// detects records changed by another program before it overwrites or deletes
// them, and filters child tables on their link field.
//
// Invariants: between public operations no step of the table is open (except
// for the *Open* operations, whose caller holds it open): a read step's
// handle may be kept, without any lock, for the next step; lpRecordBufferCopy
// is the record as last read or written, which RecordHasChanged compares with
// the file; a child table (myRecordValidation set) only ever makes records
// current that meet its criteria in INDEX mode.
#pragma once

#include "data/datafile.h"
#include "data/stdquery.h"
#include "data/wireless.h"

class Meter;

// Error code left in myErrorCode when a unique key is already present.
constexpr unsigned DF_UNIQUE_EXISTS = 7016;
// UndeleteRecord on a record that is not deleted.
constexpr unsigned DF_NOT_DELETED = 7022;
// A rebuild (reindex, or the one that ends a pack) could not store every key.
constexpr unsigned DF_INDEX_NOT_REBUILT = 7023;
// A query could not make its temporary index (it did not run).
constexpr unsigned DF_QUERY_INDEX_FAILED = 7024;

class TSTDFILE : public DataFile {
 public:
  TSTDFILE(const char* lpcDLLName, const char* lpcFileName, const int bUseIndexes, const long lOffset);
  ~TSTDFILE() override;

  // Supplied to DataFile.
  int Reindex(unsigned hWnd) override;
  int AddKeyFilters() override;
  int ExecuteAnyKeyFilter(TINDEXREC& Rec, char* lpszFilterKey, const char* lpcszRawKey) override;
  int FindPrimaryKey() override;

  // Navigation (each opens and closes the table).
  int FirstRecord();
  int NextRecord();
  int LastRecord();
  int PrevRecord();
  int CurrentRecord();
  int FirstOpenRecord();
  int NextOpenRecord();
  int FirstIndexedRecord();
  int NextIndexedRecord();
  int LastIndexedRecord();
  int PreviousIndexedRecord();
  int AlignRecord(const unsigned long cdRecordNumber);
  int isLastRecord();
  int ReadRecord(const int bCloseAndCopy);

  // Editing.
  int SetFieldData(const char* lpcszFieldData);
  int SetFieldData(const char* lpcszFieldName, const char* lpcszFieldData);
  void ClearRecord();
  void ClearRecordNumber() { myRecordNumber = 0; }
  void RestoreRecordCopy();
  int GetRecordData(void* aRecordBuffer) const;
  int SetRecordData(const void* aRecordBuffer);
  const char* GetRecordDataPtr() const { return lpRecordBuffer; }
  int AddRecord() { return WriteRecord(1); }
  int WriteRecord(const int bNewRecord);
  int WriteOpenRecord(const int bNewRecord);
  int QuickAddRecord();
  int DeleteRecord();
  int UndeleteRecord();
  int DeleteAllRecords();
  int RecordHasChanged();

  // Uniqueness.
  int AssignUnique(const char* clpField, const int cbUnique);
  int AssignUnique(unsigned char bFieldNum, const int cbUnique);
  int IsUniqueField(const char* clpFieldName);
  int IsUnique(const char* clpField, char* lpKey, const int bAdding);
  int OkToAddKey(const char* lpcszField, const char* lpcszKey, const unsigned long dwNumber);
  int OkToAddUniqueKeys(const unsigned long dwRecordNumber);

  // Key maintenance.
  int AddIndexes();
  int DeleteIndexes();
  int AddKey(TINDEXREC& Rec, const char* lpcszKey);
  int AddKey(TINDEXREC& Rec, const char* lpcszKey, const unsigned long dwNumber);
  int RemoveKey(TINDEXREC& Rec, const char* lpcszKey);
  int RemoveKey(const char* lpcszFieldName, const char* lpcszKey);
  int SetIndexCache(int bCache);
  int MakeAllIndexesMultiUser();
  int WriteMemos();
  int DeleteMemos();

  // Child tables and criteria.
  int SetRecordValidationCriteria(TQI* aQueryItem);
  void ClearRecordValidationCriteria();
  int IsChildFile() const { return myRecordValidation != nullptr; }
  const char* GetLinkingField();
  int FillInLinkedField();
  int ValidRecord(TQI* FirstQueryItem);
  int ValuesMatch(const char* lpcszConstant, const TCOMP Operator, const char* szData);
  int RecordMatches(const char* lpcszConstant, const TCOMP Operator);
  int RecordAndKeysMatch(const TQI& QueryItem);

  // The query index record.
  int InitQueryTable();
  void DoneQueryTable();

  // Queries, searching and key filters.
  unsigned long Query(TQI* FirstQueryItem, const char* lpcszFieldName, unsigned hWnd);
  void ClearQuery();
  FindResult DoFind(const char* lpcszFieldName, const char* lpcszData, unsigned long* pdwFirstMatch);
  unsigned long EnumRecords(void (*lpfnEnumFunc)(unsigned long dwRecordNumber, void* lpObject), void* lpObject);
  int AssignKeyFunc(const char* lpcszField, KEYFILT ufFunction);
  int AssignSegmentedKey(const char* lpcszField, SegmentArray* Segments);
  void KfSegmentedKey(const TINDEXREC* IndexRec, char* lpKey);
  int IsQueryTableActive() const { return myTableActive; }
  const TINDEXREC* GetQueryIndex() const { return myQueryIndex; }
  // A query table of at most this many matches is held in memory; a larger
  // one goes into a B+tree in a temporary file (0: always a file).
  void SetQueryMemoryLimit(unsigned long dwMatches) { myQueryMemoryLimit = dwMatches; }
  unsigned long GetQueryMemoryLimit() const { return myQueryMemoryLimit; }
  static constexpr unsigned long kQueryMemoryLimit = 4096;

  // Accessors.
  unsigned GetErrorState() const { return myErrorCode; }
  void ClearError() { myErrorCode = 0; }
  int GetFileCaps(TFILECAPS* aFileCaps) const;
  int GetFileName(char* lpszFileName, std::size_t cchFileName) const;
  IndexModes GetIndexMode() const { return imIndexMode; }
  TINDEX* GetMyCurrentIndex() const { return myCurrentIndex; }
  unsigned GetNumberofIndexes() const { return myNumberofIndexes; }
  unsigned GetMaxFieldNameLength() const { return myFileCaps ? myFileCaps->bMaxFieldNameLength : 0; }
  unsigned GetMaxFieldPictureLength() const { return myFileCaps ? myFileCaps->bMaxFieldPictureLength : 0; }
  unsigned long GetMaxNumberofRecords() const { return myFileCaps ? myFileCaps->dwMaxRecordNumber : 0; }
  unsigned long GetNumberofRecords();
  unsigned GetNumberofFields() const { return myNumberofFields; }
  unsigned long GetRecordSize() const { return myRecordSize; }
  int RecordDeleted() const { return myDeleteFlag; }
  int GetCurrentIndexField(char* lpszFieldName);
  int GetFieldName(char* lpszFieldName) const;
  int GetFieldPicture(char* lpszFieldPicture, std::size_t cchPicture) const;
  unsigned GetFieldPictureLength() const;
  unsigned GetFieldDecimalPlaces() const;
  int AnyMemoFields() const { return bMemosUsed; }
  const char* GetMemoFileName() const { return myMemoFileName; }
  int GetMemoFileName(char* lpszFileName) const;
  int GetHeaderFileName(char* lpszFileName, std::size_t cchFileName) const;

 protected:
  void SetABunchOfFieldsToNULL();
  // DeleteRecord's move to a neighbour of the deleted record.
  int AlignAfterDelete(const char* lpcszOldValue);
  // The body of an indexed or query-table move: the record reached is read fully.
  int TableMove(int (DataFile::*keyMove)(const TINDEXREC&));
  // Runs a move of the current mode between an open and a close, going back to
  // the starting record when it fails.
  int GuardedMove(int (TSTDFILE::*body)());
  // A move to the next or previous record in index or query-table order run
  // as a quiet step (DataFile::InQuietStep): 1 or 0 as the move, -1 when it
  // could not be quiet or did not hold (the cursor and the record number are
  // then as they were, for the move the whole way).
  int QuietMove(int (TSTDFILE::*body)());
  int NoKeyAfterCurrent();
  int FirstBody();
  int NextBody();
  int LastBody();
  int PrevBody();
  int CurrentBody();
  // Every record reached from the current one: the keys of each go into every index.
  int DoReIndex(unsigned hWnd);
  // Whether the stored record differs from the copy, on the open file; the edits stay.
  int ChangedOnOpenFile();
  void ShowChangedElsewhere();
  // Steps of a record write on the open file, after the change check.
  int WriteBody(const int bNewRecord);
  // WriteBody under the append or record lock, on the open file.
  int LockedWrite(const int bNewRecord);

  // The steps of a query.
  TQI* OptimizeQueryOrder(TQI* FirstQueryItem, TQI* pValidation);
  TQI* LookForIndexedEQ(TQI* pList);
  TQI* LookForIndexedLTLE(TQI* pList);
  TQI* LookForIndexedGTGE(TQI* pList);
  void AddIndexInfoToQuery(TQI* pFirstQueryItem);
  void AdjustComparisonForKeyFilter(TQI* pItem);
  unsigned long ParseAndRunQuery(TQI* BestQuery, const char* lpcszFieldName, unsigned hWndDefault);
  // One query step; tried quietly (bQuiet, see DataFile::InQuietStep), it
  // sets *pRedo when it did not hold and must run again the whole way.
  unsigned long QueryStep(TQI* FirstQueryItem, const char* lpcszFieldName, unsigned hWnd, bool bQuiet, bool* pRedo);
  unsigned long SequentialSearch(TQI* FirstQueryItem, const char* lpcszOrderBy, unsigned hWndDefault);
  unsigned long EQOrderedSearch(TQI* FirstQueryItem, const char* lpcszOrderBy);
  unsigned long LTLEOrderedSearch(TQI* FirstQueryItem, const char* lpcszOrderBy);
  int StartGTGESearch(TQI* FirstQueryItem);
  unsigned long GTGEOrderedSearch(TQI* FirstQueryItem, const char* lpcszOrderBy);
  unsigned long IndexedOrderedSearch(TQI* FirstQueryItem, const char* lpcszOrderBy);
  int FirstIndexedRecordMatches(TQI& QueryItem);
  int NextIndexedRecordMatches(TQI& QueryItem, char* lpszKey);
  int FinishRecordMatches(TQI& QueryItem, const char* lpcszKey);
  unsigned long WalkMatches(TQI* FirstQueryItem, const char* lpcszOrderBy, char* lpszKey, int bBackwards);
  static TCOMP RawComparison(const TQI& QueryItem);
  int BuildTempIndex(TINDEXREC& pTempIndex, const char* lpcszFieldName);
  int BuildTempIndex(TINDEXREC& pTempIndex, std::uint32_t dwType, unsigned bSize);
  // Closes the query index's tree and deletes its temporary file.
  void CloseQueryIndex();
  // Adds the current record to the query index under its order-by value;
  // 0 when the query index could not take it (its file could not be made).
  int AddOrderByKey(const char* lpcszOrderBy);
  // Adds a key to the query index: in memory up to the limit, then in a
  // tree in a temporary file (the keys held so far move into it).
  int AddQueryKey(const char* lpcszKey, unsigned long dwNumber);
  // Makes the query index's tree in a new temporary file.
  int CreateQueryIndexFile(TINDEXREC& pTempIndex);
  // The record of myRecordNumber in the record buffer: read unless the
  // search read it last.
  int ReadForQuery();
  unsigned long DoEnum(TINDEXREC& Rec, void (*lpfnEnumFunc)(unsigned long, void*), void* lpObject);
  unsigned long DoValidationEnum(void (*lpfnEnumFunc)(unsigned long, void*), void* lpObject);

  // ---- maintenance and change tracking (stdmaint.cpp, wireless.cpp) ----
 public:
  // Field definitions. None writes the header: the caller does (WriteHeader)
  // and constructs the table object again for record buffers of the new size.
  int AddField(const TFIELDDEF* aFieldDef);
  int DeleteField(TFIELDDEF* aFieldDef);
  int WriteField(const TFIELDDEF* aFieldDef);
  // Copies the current field's definition; the name and picture go into the
  // caller's buffers (GetMaxFieldNameLength() + 1 and GetMaxFieldPictureLength() + 1 bytes).
  int GetFieldInfo(TFIELDDEF* aFieldDef) const;
  unsigned GetLongestFieldLength();
  int GetLowestFieldName(char* lpszLowestFieldName);
  int GetHighestFieldName(char* lpszHighestFieldName);
  unsigned long GetLowestFieldNumber();
  unsigned long GetHighestFieldNumber();
  // Removes the deleted records for good (see stdmaint.cpp for the steps that
  // keep it safe against a kill at any moment); non-zero on success.
  int PackDatafile(const unsigned hwnd);
  // The time of the table file's last change (seconds since 1970), 0 when it cannot be opened.
  long FileDate();
  // Finishes a pack of that table that was interrupted (by a kill or a power
  // cut): before the commit point its copies are removed, after it the packed
  // files are put in place. Returns lpcFileName; the constructor runs it
  // before the table is read.
  static const char* FinishInterruptedPack(const char* lpcFileName);

  // Change tracking.
  int EnableWireless();
  void SetCreatorOfTrans(unsigned uNewCreator) { uCreator = uNewCreator; }
  const char* GetWirelessFieldName() const { return lpcWirelessField; }
  unsigned GetWirelessFieldNumber();
  unsigned GetWirelessIDFieldNumber();
  WirelessTypes GetWirelessType();
  int WriteWirelessRecord(const int bNewRecord);
  int DeleteWirelessRecord();
  int UndeleteWirelessRecord();
  int IsTracking() const { return pWirelessChanges != nullptr; }
  const char* GetChangesName() const { return lpChangesName; }
  unsigned GetStationNumber() const { return uWirelessId; }

 protected:
  // Steps of the pack.
  int DoPack(const unsigned hwnd, HFILE& rhCopyGate);
  int CopyUnDeletedRecords(const char* sFileCopy, Meter& PackMeter);
  // Says which record (and memo) stopped the pack, and keeps the error.
  void ReportPackFailure(unsigned long dwRecord, const char* lpcszMemo);
  int CopyMemoFields(TSTDFILE& tsCopy);
  // After a pack: the indexes are rebuilt (0 when that was cancelled or failed).
  int RebuildAfterPack(unsigned hwnd);
  // At construction: a pack whose files were put in place but whose indexes
  // were not rebuilt yet has them rebuilt now (tables opened with indexes).
  void ResumePackRebuild();
  // Steps of change tracking.
  int WirelessWrite(WirelessTypes wtType);
  int WirelessUpdate(const char* lpcszWirelessKey);
  int CopyAndFieldMatch();
  void SetWirelessData();
  void SetWirelessDataToNULL();
  int CreateWirelessHeader();
  int AddPrimaryKeyAsFirstRecord();
  int MakepWirelessValid();
  // Appends the log's record; the raw code and station bytes are kept as they are.
  int AppendLogRecord();
  // Whether the log's record has the shape tracking needs (the two checks before a write).
  int LogShapeOk();
  // Where the change code and the station lie in the log record.
  unsigned long WirelessCodeOffset() const;
  unsigned long WirelessStationOffset() const;
  // ---- end of maintenance and change tracking ----

  int bSequentialSearch;
  int bReIndexing;
  unsigned uWirelessId;
  unsigned uCreator;
  int bUseOldData;
  char lpChangesName[DF_PATH_SIZE];
  TSTDFILE* pWirelessChanges;
  TQI* myRecordValidation;
  int myTableActive;
  unsigned long myQueryMemoryLimit = kQueryMemoryLimit;
  // The record a query's search read last (0: none), and whether the query
  // index failed to take a key.
  unsigned long myQueryRecordRead = 0;
  int bQueryIndexFailed = 0;
};
