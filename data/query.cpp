// Queries of the standard file: the query index (one key per match, under
// the match's record number: in memory while the matches are few, past that
// a B+tree in a temporary file), the choice of a driving item that can use an
// index, the searches (by index for EQ, LT/LE and GT/GE, sequential
// otherwise), DoFind, EnumRecords, and the key filters and segmented keys
// attached to indexes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "data/keyfilt.h"
#include "data/querykeys.h"
#include "data/stdfile.h"
#include "platform/ansi.h"
#include "platform/assertbox.h"
#include "platform/msgbox.h"
#include "platform/timer.h"
#include "meter/meter.h"
#include "storage/btree.h"

namespace {
constexpr const char* kModule = "STDQUERY.CPP";

// The "Please Wait" meter of an indexed search. It appears once the search
// has run for a quarter of a second, so that the many searches that end at
// once neither flash a dialog nor pay for one.
class SearchActivity {
 public:
  void Pump() {
    if (!meter_ && GetTickCount() - start_ >= kDelayMs) {
      meter_.emplace("Please Wait");
      INITMETER(*meter_, nullptr, 0);
    }
    DontBeAPig();
  }

 private:
  static constexpr DWORD kDelayMs = 250;
  DWORD start_ = GetTickCount();
  std::optional<QueryMeter> meter_;
};

SearchActivity* g_activity = nullptr;

// Lets messages through during an indexed search (and shows its meter when it is slow).
void PumpSearch() {
  if (g_activity) g_activity->Pump();
  else DontBeAPig();
}

// Callers pass a window as a 16-bit number, which cannot name one of this
// platform's windows: the meters are owned by no window.
HWND MeterOwner(unsigned) { return nullptr; }
}

// ---- key filters ----

int TSTDFILE::AssignKeyFunc(const char* lpcszField, KEYFILT ufFunction) {
  TINDEX* keep = myCurrentIndex;
  TINDEX* idx = FindFieldIndex(lpcszField);
  if (idx != nullptr) {
    idx->IndexRec.KeyFunc = ufFunction;
    // A reversing filter's index orders its keys by the values they encode, reversed.
    if (idx->IndexRec.pxIndex != nullptr) idx->IndexRec.pxIndex->SetKeyDecoder(ReversedKeyDecoder(ufFunction));
  }
  myCurrentIndex = keep;
  return idx != nullptr;
}

int TSTDFILE::AssignSegmentedKey(const char* lpcszField, SegmentArray* Segments) {
  TINDEX* keep = myCurrentIndex;
  TINDEX* idx = FindFieldIndex(lpcszField);
  int ok = 0;
  if (idx != nullptr) {
    myCurrentIndex = idx;
    if (LY_ASSERT(NULL == myCurrentIndex->IndexRec.pSegmentArray, kModule)) {
      idx->IndexRec.pSegmentArray = Segments;
      ok = 1;
    }
  }
  myCurrentIndex = keep;
  return ok;
}

void TSTDFILE::KfSegmentedKey(const TINDEXREC* IndexRec, char* lpKey) {
  lpKey[0] = 0;
  const SegmentArray* segs = IndexRec->pSegmentArray;
  if (segs == nullptr) return;
  TFLE* keep = myCurrentField;
  const std::size_t keyLength = IndexRec->KeyLength;
  for (int i = 0; i < segs->iSegments; ++i) {
    char value[MAXFIELDLENGTH + 1] = {0};
    if (FindFieldName(segs->Array[i].szFieldName)) {
      if (bUseOldData) GetOldFieldData(value, MAXFIELDLENGTH);
      else GetFieldData(value, MAXFIELDLENGTH);
    }
    std::size_t have = std::strlen(lpKey);
    long amount = segs->Array[i].iSize;
    if (have + static_cast<std::size_t>(amount > 0 ? amount : 0) > keyLength)
      amount = static_cast<long>(keyLength) - static_cast<long>(have);
    if (amount > 0) std::strncat(lpKey, value, static_cast<std::size_t>(amount));
  }
  myCurrentField = keep;
}

// ---- the query index ----

void TSTDFILE::CloseQueryIndex() {
  if (myQueryIndex == nullptr) return;
  myQueryIndex->DropMemoryKeys();
  if (myQueryIndex->pxIndex == nullptr) return;
  myQueryIndex->CloseTree();
  OFSTRUCT ofs;
  if (myQueryIndex->FileName[0]) OpenFile(myQueryIndex->FileName, &ofs, OF_DELETE);
  myQueryIndex->FileName[0] = 0;
}

int TSTDFILE::BuildTempIndex(TINDEXREC& pTempIndex, const char* lpcszFieldName) {
  if (lpcszFieldName == nullptr || !FindFieldName(lpcszFieldName)) return 0;
  pTempIndex.byFieldNumber = GetFieldNumber();
  return BuildTempIndex(pTempIndex, GetFieldType(), GetFieldLength() + 1);
}

// The query index starts in memory: its file is made only once the matches
// pass the limit (AddQueryKey), so a query of few matches makes none.
int TSTDFILE::BuildTempIndex(TINDEXREC& pTempIndex, std::uint32_t dwType, unsigned bSize) {
  if (&pTempIndex == myQueryIndex) CloseQueryIndex();
  pTempIndex.itIndexType = (dwType & FT_NUMERIC_KEY_MASK) ? NUMERIC_INDEX : CHAR_INDEX;
  if (bSize > MaxKeySize) bSize = MaxKeySize;  // longer order-by values are ordered by their first characters
  pTempIndex.KeyLength = static_cast<std::uint8_t>(bSize);
  bQueryIndexFailed = 0;
  if (&pTempIndex == myQueryIndex && myQueryMemoryLimit > 0) {
    pTempIndex.DropMemoryKeys();
    pTempIndex.pMemory = new QueryKeys(bSize, pTempIndex.itIndexType);
    return 1;
  }
  return CreateQueryIndexFile(pTempIndex);
}

int TSTDFILE::CreateQueryIndexFile(TINDEXREC& pTempIndex) {
  const unsigned bSize = pTempIndex.KeyLength;
  if (GetTempFileName(0, "", 0, pTempIndex.FileName, sizeof pTempIndex.FileName) == 0) {
    MessageBox(nullptr, "UNABLE To CREATE QueryIndex", "", MB_SYSTEMMODAL | MB_OK);
    myErrorCode = DF_QUERY_INDEX_FAILED;
    return 0;
  }
  pTempIndex.pxIndex = new (std::nothrow) BPlusTree(pTempIndex.FileName, bSize, pTempIndex.itIndexType, 1, 1, 0);
  if (pTempIndex.pxIndex == nullptr) {
    MessageBox(nullptr, "UNABLE To CREATE QueryIndex", "", MB_SYSTEMMODAL | MB_OK);
    myErrorCode = DF_QUERY_INDEX_FAILED;
    return 0;
  }
  if (unsigned err = pTempIndex.pxIndex->GetError()) {
    HandleError(static_cast<int>(err));
    pTempIndex.pxIndex->SetError(0);
    myErrorCode = DF_QUERY_INDEX_FAILED;
    return 0;
  }
  return 1;
}

int TSTDFILE::AddQueryKey(const char* lpcszKey, unsigned long dwNumber) {
  if (bQueryIndexFailed) return 0;
  TINDEXREC& rec = *myQueryIndex;
  if (rec.pxIndex == nullptr && rec.pMemory != nullptr) {
    if (rec.pMemory->Size() < myQueryMemoryLimit) {
      char key[KEY_BUFFER_SIZE];
      ExecuteAnyKeyFilter(rec, key, lpcszKey);
      rec.pMemory->Add(key, dwNumber);
      return 1;
    }
    // Past the limit: the keys so far move into a tree in a file.
    QueryKeys* held = rec.pMemory;
    rec.pMemory = nullptr;
    int ok = CreateQueryIndexFile(rec);
    char key[KEY_BUFFER_SIZE];
    for (std::size_t i = 0; ok && i < held->Size(); ++i) {
      unsigned long number = 0;
      held->Item(i, key, number);
      rec.pxIndex->Add(key, number);
    }
    delete held;
    if (!ok) {
      bQueryIndexFailed = 1;
      return 0;
    }
  }
  if (rec.pxIndex == nullptr) return 0;
  AddKey(rec, lpcszKey, dwNumber);
  return 1;
}

int TSTDFILE::AddOrderByKey(const char* lpcszOrderBy) {
  TFLE* keep = myCurrentField;
  char value[MAXFIELDLENGTH + 2] = {0};
  std::vector<char> large;  // a memo's text, or a field longer than the usual
  char* p = value;
  if (FindFieldName(lpcszOrderBy)) {
    if ((GetFieldType() & FT_MEMO) || GetFieldLength() + 2u > sizeof value) {
      large.assign(MAX_MEMO + 1, 0);
      p = large.data();
    }
    GetFieldData(p);
  }
  int ok = AddQueryKey(p, myRecordNumber);
  myCurrentField = keep;
  return ok;
}

int TSTDFILE::ReadForQuery() {
  if (myRecordNumber != 0 && myRecordNumber == myQueryRecordRead) return 1;
  myQueryRecordRead = 0;
  bQueryIndexFailed = 0;
  if (!QuickReadRecord()) return 0;
  myQueryRecordRead = myRecordNumber;
  return 1;
}

// ---- choosing the order of the items ----

namespace {
// in (null: nothing) into out of cb bytes, cut to fit, always ended.
void CopyText(char* out, std::size_t cb, const char* in) {
  const std::size_t n = in ? strnlen(in, cb - 1) : 0;
  if (n) std::memcpy(out, in, n);
  out[n] = 0;
}

bool FieldIsIndexed(TSTDFILE& t, const TQI* q) {
  return q->byFieldNumber >= 1 && q->byFieldNumber <= t.GetNumberofFields() && t.FindFieldNumber(q->byFieldNumber) &&
         t.FieldIndexed();
}
}  // namespace

TQI* TSTDFILE::LookForIndexedEQ(TQI* pList) {
  for (TQI* q = pList; q != nullptr; q = q->next)
    if (q->Comparison == EQ && FieldIsIndexed(*this, q)) return q;
  return nullptr;
}

TQI* TSTDFILE::LookForIndexedLTLE(TQI* pList) {
  for (TQI* q = pList; q != nullptr; q = q->next)
    if ((q->Comparison == LT || q->Comparison == LE) && FieldIsIndexed(*this, q)) return q;
  return nullptr;
}

TQI* TSTDFILE::LookForIndexedGTGE(TQI* pList) {
  for (TQI* q = pList; q != nullptr; q = q->next)
    if ((q->Comparison == GT || q->Comparison == GE) && FieldIsIndexed(*this, q)) return q;
  return nullptr;
}

TQI* TSTDFILE::OptimizeQueryOrder(TQI* FirstQueryItem, TQI* pValidation) {
  TQI* list = CopyQuery(FirstQueryItem);
  TQI* criterion = pValidation ? new TQI(*pValidation) : nullptr;
  TQI* driving = LookForIndexedEQ(list);
  if (driving == nullptr) driving = LookForIndexedLTLE(list);
  if (driving == nullptr) driving = LookForIndexedGTGE(list);
  if (driving != nullptr) {
    MoveToFront(&list, driving);
    if (criterion) Append(list, criterion);
  } else if (criterion) {
    Prepend(&list, criterion);
  }
  return list;
}

void TSTDFILE::AdjustComparisonForKeyFilter(TQI* pItem) {
  if (pItem->Index == nullptr || !IsReversingKeyFilter(pItem->Index->KeyFunc)) return;
  switch (pItem->Comparison) {
    case LT: pItem->Comparison = GT; break;
    case GT: pItem->Comparison = LT; break;
    case LE: pItem->Comparison = GE; break;
    case GE: pItem->Comparison = LE; break;
    default: break;
  }
}

void TSTDFILE::AddIndexInfoToQuery(TQI* pFirstQueryItem) {
  if (!LY_ASSERT(pFirstQueryItem, kModule)) return;
  for (TQI* q = pFirstQueryItem; q != nullptr; q = q->next) {
    if (!FieldIsIndexed(*this, q)) continue;
    TINDEX* idx = FindFieldIndex(q->byFieldNumber);
    if (idx == nullptr || idx->IndexRec.KeyFunc == nullptr) continue;
    q->Index = &idx->IndexRec;
    delete[] q->lpszKeyValue;
    q->lpszKeyValue = new char[KEY_BUFFER_SIZE]();
    ExecuteAnyKeyFilter(idx->IndexRec, q->lpszKeyValue, q->Constant ? q->Constant : "");
    AdjustComparisonForKeyFilter(q);
  }
}

// ---- running a query ----

unsigned long TSTDFILE::Query(TQI* FirstQueryItem, const char* lpcszFieldName, unsigned hWnd) {
  bool ok = LY_ASSERT(FirstQueryItem != NULL, kModule);
  ok = LY_ASSERT(lpcszFieldName, kModule) && ok;
  if (!ok || myQueryIndex == nullptr) return 0;
  // Quietly first (no lock, nothing read but the pages and records it needs)
  // while nothing was written since the last query; when something was, the
  // query again as it began, the whole way.
  const IndexModes mode = imIndexMode;
  TINDEX* index = myCurrentIndex;
  const unsigned long record = myRecordNumber;
  bool redo = false;
  unsigned long count = QueryStep(FirstQueryItem, lpcszFieldName, hWnd, true, &redo);
  if (!redo) return count;
  imIndexMode = mode;
  myCurrentIndex = index;
  myRecordNumber = record;
  CloseQueryIndex();
  myTableActive = 0;
  return QueryStep(FirstQueryItem, lpcszFieldName, hWnd, false, &redo);
}

unsigned long TSTDFILE::QueryStep(TQI* FirstQueryItem, const char* lpcszFieldName, unsigned hWnd, bool bQuiet,
                                  bool* pRedo) {
  *pRedo = false;
  // The table is opened once for the whole query.
  iQuietWanted = bQuiet ? 2 : 1;
  const int opened = ReOpenDataFile(OF_READ);
  iQuietWanted = 0;
  const bool quiet = opened && InQuietStep();
  // The count as the file has it now (a quiet step knows it unchanged).
  if (opened && !quiet && myNumberofFields != 0) DataFile::GetNumberofRecords();
  if (myNumberofRecords == 0) {
    if (opened) CloseDataFile();
    *pRedo = quiet && !QuietStepHeld();
    return 0;
  }
  myQueryRecordRead = 0;

  bSequentialSearch = 0;
  IndexModes mode = imIndexMode;
  TINDEX* index = myCurrentIndex;
  if (imIndexMode == TABLE) mode = NATURAL;
  imIndexMode = mode;
  CloseQueryIndex();
  myTableActive = 0;

  TQI* run = OptimizeQueryOrder(FirstQueryItem, myRecordValidation);
  AddIndexInfoToQuery(run);
  // Without an order-by field an ordered search orders by the field it searches.
  char orderBy[64];
  CopyText(orderBy, sizeof orderBy, lpcszFieldName);
  if (orderBy[0] == 0 && run != nullptr && run->byFieldNumber >= 1 && run->byFieldNumber <= myNumberofFields &&
      FieldIsIndexed(*this, run))
    CopyText(orderBy, sizeof orderBy, FieldArray[run->byFieldNumber - 1]->FieldDef->lpszName);
  lpcszFieldName = orderBy;
  unsigned long remembered = myRecordNumber;
  if (!opened) {
    DestroyCompleteQuery(run);
    return 0;
  }
  unsigned long count = ParseAndRunQuery(run, lpcszFieldName, hWnd);
  if (quiet && bQuietBroken) {
    // A part of the quiet step could not be done quietly: it runs again.
    CloseDataFile();
    DestroyCompleteQuery(run);
    *pRedo = true;
    return 0;
  }
  if (bQueryIndexFailed) {  // its file could not be made: the query finds nothing
    count = 0;
    CloseQueryIndex();
  }
  if (count > 0) {
    imIndexMode = TABLE;
    myTableActive = 1;
    // The first match is often the record the search read last: it is not read again.
    int read = FirstKey(*myQueryIndex, nullptr);
    if (read) read = myRecordNumber == myQueryRecordRead ? FinishReadRecord() : DataFile::ReadRecord();
    if (!read) myRecordNumber = 0;
  } else {
    imIndexMode = mode;
    myCurrentIndex = index;
    if (remembered != 0) DataFile::AlignRecord(remembered);
    else myRecordNumber = 0;
  }
  myQueryRecordRead = 0;
  CloseDataFile();
  DestroyCompleteQuery(run);
  *pRedo = quiet && !QuietStepHeld();
  return count;
}

unsigned long TSTDFILE::ParseAndRunQuery(TQI* BestQuery, const char* lpcszFieldName, unsigned hWndDefault) {
  if (!FieldIsIndexed(*this, BestQuery)) return SequentialSearch(BestQuery, lpcszFieldName, 0);
  TINDEX* idx = FindFieldIndex(BestQuery->byFieldNumber);
  if (idx == nullptr) return SequentialSearch(BestQuery, lpcszFieldName, 0);
  myCurrentIndex = idx;
  imIndexMode = INDEX;
  if (BestQuery->Comparison == NE || BestQuery->Comparison == CT || BestQuery->Comparison == NC)
    return SequentialSearch(BestQuery, lpcszFieldName, 0);
  (void)hWndDefault;  // the meter has no owner window (see MeterOwner)
  SearchActivity activity;
  g_activity = &activity;
  unsigned long count;
  switch (BestQuery->Comparison) {
    case EQ: count = EQOrderedSearch(BestQuery, lpcszFieldName); break;
    case LT:
    case LE: count = LTLEOrderedSearch(BestQuery, lpcszFieldName); break;
    default: count = GTGEOrderedSearch(BestQuery, lpcszFieldName); break;
  }
  g_activity = nullptr;
  return count;
}

unsigned long TSTDFILE::SequentialSearch(TQI* FirstQueryItem, const char* lpcszOrderBy, unsigned hWndDefault) {
  const bool orderBy = lpcszOrderBy != nullptr && *lpcszOrderBy != 0 && FindFieldIndex(lpcszOrderBy) != nullptr;
  if (orderBy) {
    myCurrentIndex = FindFieldIndex(lpcszOrderBy);
    imIndexMode = INDEX;
  }
  // Keys of record numbers would walk the matches in record order whatever
  // the walk: with an order-by field its values are the keys, so the query
  // table follows that field as an ordered search's does.
  TINDEX* walk = myCurrentIndex;
  bool byValue = lpcszOrderBy != nullptr && *lpcszOrderBy != 0 && FindFieldName(lpcszOrderBy);
  if (byValue ? !BuildTempIndex(*myQueryIndex, lpcszOrderBy) : !BuildTempIndex(*myQueryIndex, FT_NUMERIC, 11))
    return 0;
  myCurrentIndex = walk;
  bSequentialSearch = byValue ? 0 : 1;
  unsigned long count = 0;
  Meter meter(MeterModule(), hWndDefault ? MeterOwner(hWndDefault) : nullptr, myNumberofRecords, "Searching DataFile");
  if (DataFile::FirstRecord()) {
    do {
      meter.AnotherPartDone();  // lets messages through; a Cancel does not stop the search
      if (ValidRecord(FirstQueryItem)) {
        ++count;
        int added;
        if (byValue) {
          added = AddOrderByKey(lpcszOrderBy);
        } else {
          char number[16];
          std::snprintf(number, sizeof number, "%lu", myRecordNumber);
          added = AddQueryKey(number, myRecordNumber);
        }
        if (!added) return 0;
      }
    } while (DataFile::QuickNextRecord());
  }
  return count;
}

namespace {
using ItemMove = int (BPlusTree::*)(char*, unsigned long&);

// One move of the index's cursor that hands back the key text.
int Step(const TINDEXREC& rec, ItemMove move, char* lpszKey, unsigned long& recno) {
  if (rec.pxIndex == nullptr) return 0;
  unsigned long n = 0;
  if (!(rec.pxIndex->*move)(lpszKey, n)) return 0;
  recno = n;
  return 1;
}

TCOMP Mirrored(TCOMP op) {
  switch (op) {
    case LT: return GT;
    case GT: return LT;
    case LE: return GE;
    case GE: return LE;
    default: return op;
  }
}
}  // namespace

// The comparison as the caller gave it: items on a reversing filter's index
// carry it mirrored (AdjustComparisonForKeyFilter), for the direction of the walk.
TCOMP TSTDFILE::RawComparison(const TQI& QueryItem) {
  if (QueryItem.Index != nullptr && IsReversingKeyFilter(QueryItem.Index->KeyFunc))
    return Mirrored(QueryItem.Comparison);
  return QueryItem.Comparison;
}

// Whether the record of a key just taken from the driving field's index
// matches the item. The answer is always that of the comparison of the
// field's value with the constant; the key gives it without reading the
// record when it stands for the value: the index has no filter, a case filter
// or a reversing one (decoded), and the key is not empty (an empty key may be
// a blank value, which reads as one blank).
int TSTDFILE::FinishRecordMatches(TQI& QueryItem, const char* lpcszKey) {
  const TCOMP op = RawComparison(QueryItem);
  const char* constant = QueryItem.Constant ? QueryItem.Constant : "";
  const TINDEXREC& current = myCurrentIndex->IndexRec;
  if (lpcszKey != nullptr && lpcszKey[0] != 0 && current.byFieldNumber == QueryItem.byFieldNumber &&
      current.pSegmentArray == nullptr && KeyStandsForValue(current.KeyFunc) &&
      (current.KeyFunc == nullptr || (op != CT && op != NC)) && FindFieldNumber(QueryItem.byFieldNumber) &&
      myCurrentField->FieldDef->wLength <= current.KeyLength) {
    char value[KEY_BUFFER_SIZE];
    CopyText(value, sizeof value, lpcszKey);
    if (KEYDECODE decode = ReversedKeyDecoder(current.KeyFunc)) decode(value);
    return ValuesMatch(constant, op, value);
  }
  if (!ReadForQuery()) return 0;
  FindFieldNumber(QueryItem.byFieldNumber);
  return RecordMatches(constant, op);
}

int TSTDFILE::FirstIndexedRecordMatches(TQI& QueryItem) {
  char key[KEY_BUFFER_SIZE];
  if (!FirstKey(myCurrentIndex->IndexRec, key)) return 0;
  return FinishRecordMatches(QueryItem, key);
}

int TSTDFILE::NextIndexedRecordMatches(TQI& QueryItem, char* lpszKey) {
  if (!NextKey(myCurrentIndex->IndexRec, lpszKey)) return 0;
  return FinishRecordMatches(QueryItem, lpszKey);
}

// Standing on a key of the driving field's index (lpszKey, myRecordNumber),
// walks forwards (or backwards) while the keys match and adds every match that
// meets the other items to the query index. The keys that match the item form
// one run of the index order, so the walk ends at the first that does not.
unsigned long TSTDFILE::WalkMatches(TQI* FirstQueryItem, const char* lpcszOrderBy, char* lpszKey, int bBackwards) {
  unsigned long count = 0;
  const TINDEXREC& rec = myCurrentIndex->IndexRec;
  while (FinishRecordMatches(*FirstQueryItem, lpszKey)) {
    PumpSearch();
    if (ReadForQuery() && (FirstQueryItem->next == nullptr || ValidRecord(FirstQueryItem->next))) {
      ++count;
      if (!AddOrderByKey(lpcszOrderBy)) return 0;
    }
    if (!Step(rec, bBackwards ? &BPlusTree::PreviousItem : &BPlusTree::NextItem, lpszKey, myRecordNumber)) break;
  }
  return count;
}

unsigned long TSTDFILE::IndexedOrderedSearch(TQI* FirstQueryItem, const char* lpcszOrderBy) {
  char key[KEY_BUFFER_SIZE];
  if (!Step(myCurrentIndex->IndexRec, &BPlusTree::CurrentItem, key, myRecordNumber)) return 0;
  return WalkMatches(FirstQueryItem, lpcszOrderBy, key, 0);
}

unsigned long TSTDFILE::EQOrderedSearch(TQI* FirstQueryItem, const char* lpcszOrderBy) {
  bool ok = LY_ASSERT(FirstQueryItem->Comparison == EQ, kModule);
  ok = LY_ASSERT(lpcszOrderBy != NULL, kModule) && ok;
  ok = ok && LY_ASSERT(lstrlen ( lpcszOrderBy ), kModule);
  if (!ok) return 0;
  // Stand on the first key equal to the constant (letter case aside); the
  // walk decides each key by the comparison itself.
  if (!Search(FirstQueryItem->byFieldNumber, FirstQueryItem->Constant ? FirstQueryItem->Constant : "",
              &myRecordNumber))
    return 0;
  // The search left the field's index current; the query index must not disturb it.
  TINDEX* driving = myCurrentIndex;
  if (!BuildTempIndex(*myQueryIndex, lpcszOrderBy)) return 0;
  myCurrentIndex = driving;
  // The search stands on the first key and gave its record number: the
  // record decides that first match (it is read for the walk anyway), so
  // the index is not asked for the key again.
  char key[KEY_BUFFER_SIZE] = {0};
  return WalkMatches(FirstQueryItem, lpcszOrderBy, key, 0);
}

// Keys less than the constant form the beginning of the index (the end of a
// reversing filter's index, whose item carries the mirrored comparison).
unsigned long TSTDFILE::LTLEOrderedSearch(TQI* FirstQueryItem, const char* lpcszOrderBy) {
  FindFieldNumber(FirstQueryItem->byFieldNumber);
  TINDEX* driving = myCurrentIndex;
  if (!FirstIndexedRecordMatches(*FirstQueryItem)) return 0;
  if (!BuildTempIndex(*myQueryIndex, lpcszOrderBy)) return 0;
  myCurrentIndex = driving;
  char key[KEY_BUFFER_SIZE];
  if (!Step(driving->IndexRec, &BPlusTree::FirstItem, key, myRecordNumber)) return 0;
  return WalkMatches(FirstQueryItem, lpcszOrderBy, key, 0);
}

// Keys greater than the constant form the end of the index: the search
// stands on its last key and tells whether it matches.
int TSTDFILE::StartGTGESearch(TQI* FirstQueryItem) {
  FindFieldNumber(FirstQueryItem->byFieldNumber);
  char key[KEY_BUFFER_SIZE];
  if (!Step(myCurrentIndex->IndexRec, &BPlusTree::LastItem, key, myRecordNumber)) return 0;
  return FinishRecordMatches(*FirstQueryItem, key);
}

// From the last key backwards while the keys match: the matches are found
// from the end, and the query index puts them in order.
unsigned long TSTDFILE::GTGEOrderedSearch(TQI* FirstQueryItem, const char* lpcszOrderBy) {
  if (!StartGTGESearch(FirstQueryItem)) return 0;
  TINDEX* driving = myCurrentIndex;
  if (!BuildTempIndex(*myQueryIndex, lpcszOrderBy)) return 0;
  myCurrentIndex = driving;
  char key[KEY_BUFFER_SIZE];
  if (!Step(driving->IndexRec, &BPlusTree::LastItem, key, myRecordNumber)) return 0;
  return WalkMatches(FirstQueryItem, lpcszOrderBy, key, 1);
}

void TSTDFILE::ClearQuery() {
  if (myFirstIndex != nullptr) {
    imIndexMode = INDEX;
    AlignRecord(myRecordNumber);
  } else {
    imIndexMode = NATURAL;
  }
}

// ---- finding and enumerating ----

FindResult TSTDFILE::DoFind(const char* lpcszFieldName, const char* lpcszData, unsigned long* pdwFirstMatch) {
  unsigned long first = 0;
  if (!FindFieldName(lpcszFieldName) || !FieldIndexed()) return NO_RECORDS;
  if (!Search(GetFieldNumber(), lpcszData, &first)) return NO_RECORDS;
  if (pdwFirstMatch) *pdwFirstMatch = first;
  char next[KEY_BUFFER_SIZE];
  if (!myCurrentIndex->IndexRec.bUnique && NextKey(myCurrentIndex->IndexRec, next)) {
    char filtered[KEY_BUFFER_SIZE];
    ExecuteAnyKeyFilter(myCurrentIndex->IndexRec, filtered, lpcszData);
    // Equal as Search finds keys equal: letter case aside.
    FindResult r = myCurrentIndex->IndexRec.pxIndex->CompareKeys(filtered, next, 1) == 0 ? MANY_MATCHES : ONE_MATCH;
    AlignRecord(first);
    return r;
  }
  myRecordNumber = first;
  if (ReOpenDataFile(OF_READ)) {
    DataFile::ReadRecord();
    CloseDataFile();
  }
  return ONE_MATCH;
}

unsigned long TSTDFILE::DoEnum(TINDEXREC& Rec, void (*lpfnEnumFunc)(unsigned long, void*), void* lpObject) {
  unsigned long count = 0;
  if (!Rec.HasKeys()) return 0;
  if (FirstKey(Rec, nullptr)) {
    do {
      lpfnEnumFunc(myRecordNumber, lpObject);
      ++count;
    } while (NextKey(Rec, nullptr));
  }
  return count;
}

unsigned long TSTDFILE::DoValidationEnum(void (*lpfnEnumFunc)(unsigned long, void*), void* lpObject) {
  const TQI* c = myRecordValidation;
  if (c->Constant == nullptr || c->Constant[0] == 0) return 0;
  unsigned long count = 0;
  if (!Search(c->byFieldNumber, c->Constant, &myRecordNumber)) return 0;
  lpfnEnumFunc(myRecordNumber, lpObject);
  ++count;
  if (!myCurrentIndex->IndexRec.bUnique) {
    char filtered[KEY_BUFFER_SIZE];
    ExecuteAnyKeyFilter(myCurrentIndex->IndexRec, filtered, c->Constant);
    char key[KEY_BUFFER_SIZE];
    while (NextKey(myCurrentIndex->IndexRec, key) && myCurrentIndex->IndexRec.pxIndex->CompareKeys(key, filtered, 1) == 0) {
      lpfnEnumFunc(myRecordNumber, lpObject);
      ++count;
    }
  }
  return count;
}

unsigned long TSTDFILE::EnumRecords(void (*lpfnEnumFunc)(unsigned long dwRecordNumber, void* lpObject),
                                    void* lpObject) {
  const unsigned long remembered = myRecordNumber;
  unsigned long count = 0;
  switch (imIndexMode) {
    case NATURAL:
    case DELETED: {
      if (!ReOpenDataFile(OF_READ)) return 0;
      if (myNumberofFields != 0) DataFile::GetNumberofRecords();
      myRecordNumber = 0;
      while (imIndexMode == NATURAL ? NextNaturalRecord() : NextDeletedRecord()) {
        lpfnEnumFunc(myRecordNumber, lpObject);
        ++count;
      }
      if (remembered != 0) DataFile::AlignRecord(remembered);
      else myRecordNumber = 0;
      CloseDataFile();
      return count;
    }
    case INDEX:
      if (myRecordValidation != nullptr) count = DoValidationEnum(lpfnEnumFunc, lpObject);
      else if (myCurrentIndex != nullptr) count = DoEnum(myCurrentIndex->IndexRec, lpfnEnumFunc, lpObject);
      break;
    case TABLE:
      if (myQueryIndex != nullptr) count = DoEnum(*myQueryIndex, lpfnEnumFunc, lpObject);
      break;
    default: LY_ASSERT_ALWAYS(kModule); return 0;
  }
  myRecordNumber = remembered;
  AlignIndex();
  return count;
}
