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
#pragma once

#include "data/indexrec.h"
#include "platform/fileio.h"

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
