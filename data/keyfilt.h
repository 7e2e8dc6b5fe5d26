// Key filters: functions that turn a field value into the key stored in an
// index (reversed order, folded case), and the auxiliary file that attaches
// them to a table's indexes.
//
// Auxiliary file NAME.AUX (the table's name without directory, in the
// current directory), lines ending in CR LF, at most 159 characters:
//   FIELD FILTER              attach FILTER (KfAlphaRev, KfDateRev,
//                             KfLowerCase, KfLowerCaseRev, KfNumericRev,
//                             KfUpperCase, KfUpperCaseRev) to FIELD's index
//   FIELD KfSegmentedKey      then, one a line: the number of segments n,
//   n                         n pairs of lines (segment field name, size),
//   NAME1 / SIZE1 ...         and one more line that is ignored
//
// The order-reversing filters encode keys reversibly: KfAlphaRev replaces
// every byte c by 255 - c except the blank, 0xDF and 0xFF, which stay (so a
// key keeps its trailing blanks and never holds a zero byte); KfNumericRev
// and KfDateRev replace every digit d by 9 - d and keep every other
// character, so a key keeps every digit, its decimals and its width. Their
// index decodes the keys and orders them in exactly the reverse of the plain
// order (BPlusTree::SetKeyDecoder).
#pragma once

#include "data/indexrec.h"
#include "platform/fileio.h"
#include "storage/btree.h"

class TSTDFILE;

constexpr int DF_AUX_NAME_SIZE = OFS_MAXPATHNAME;

void KfAlphaRev(const TINDEXREC* IndexRec, char* lpKey);
void KfDateRev(const TINDEXREC* IndexRec, char* lpKey);
void KfLowerCase(const TINDEXREC* IndexRec, char* lpKey);
void KfLowerCaseRev(const TINDEXREC* IndexRec, char* lpKey);
void KfNumericRev(const TINDEXREC* IndexRec, char* lpKey);
void KfUpperCase(const TINDEXREC* IndexRec, char* lpKey);
void KfUpperCaseRev(const TINDEXREC* IndexRec, char* lpKey);

// Whether a filter reverses the order of its index.
bool IsReversingKeyFilter(KEYFILT f);
// What turns a key of the filter back into the filtered value before its
// reversal (for the case filters the value in their case): null for a filter
// that does not reverse.
KEYDECODE ReversedKeyDecoder(KEYFILT f);
// Whether a key of this filter, turned back by ReversedKeyDecoder where it
// reverses, compares with a constant in every ordering comparison as the
// field value does: no filter, the case filters and the reversing ones do;
// segmented keys and other functions do not.
bool KeyStandsForValue(KEYFILT f);

class AuxInfo {
 public:
  explicit AuxInfo(const char* lpcszDataFile);
  int AddKeyFilters(TSTDFILE& StdFile);
  int AssignKeyFilter(TSTDFILE& StdFile, const char* szField, const char* szFilter, int hfFile);
  int HandleSegmentedKey(TSTDFILE& StdFile, const char* lpcszField, int hfFile);
  const char* FileName() const { return szFileName; }

 private:
  // Reads the next line that fits; a longer one is reported and skipped.
  int NextLine(int hfFile, char* lpBuffer, unsigned uMax);
  char szFileName[DF_AUX_NAME_SIZE];
};
