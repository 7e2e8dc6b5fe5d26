// StdFileTable: the report engine's table calls passed to TSTDFILE.
#include "report/stdtable.h"

#include "data/stdfile.h"
#include "data/stdquery.h"

StdFileTable::StdFileTable(TSTDFILE* pFile) : myFile(pFile) {}
StdFileTable::~StdFileTable() { delete myFile; }

int StdFileTable::Moved(int ok) {
  if (!ok && (myFile->MoveStoppedAtUnreadableRecord() || myFile->GetErrorState() == DF_TABLE_REPLACED))
    bWalkFailed = 1;
  return ok;
}
int StdFileTable::FirstRecord() { return Moved(myFile->FirstRecord()); }
int StdFileTable::NextRecord() { return Moved(myFile->NextRecord()); }
int StdFileTable::isLastRecord() { return myFile->isLastRecord(); }
int StdFileTable::SetCurrentIndexField(const char* lpszField) {
  // A field the report walks by must have its index. A table made by another
  // program may not mark the field as indexed: the field is then indexed for
  // this run (the index file is built as a first open builds it; the table
  // itself is not changed).
  if (lpszField && *lpszField && myFile->FindFieldName(lpszField) && !myFile->FieldIndexed()) {
    const TFLE* f = myFile->GetCurrentField();
    if (f && f->FieldDef) {
      f->FieldDef->bIndexed = 1;
      myFile->DoneIndexes();
      myFile->InitIndexes();
    }
  }
  return myFile->SetCurrentIndexField(lpszField);
}

int StdFileTable::SetLinkCriteria(unsigned char byFieldNumber, const char* lpcszValue) {
  // The table takes ownership of the one-item query.
  return myFile->SetRecordValidationCriteria(new TQI(byFieldNumber, lpcszValue ? lpcszValue : "", EQ, nullptr));
}

int StdFileTable::FindFieldName(const char* lpcszFieldName) { return myFile->FindFieldName(lpcszFieldName); }
int StdFileTable::FindFieldNumber(unsigned char byFieldNumber) { return myFile->FindFieldNumber(byFieldNumber); }
unsigned char StdFileTable::GetFieldNumber() const { return myFile->GetFieldNumber(); }
WORD StdFileTable::GetFieldLength() const { return static_cast<WORD>(myFile->GetFieldLength()); }
int StdFileTable::GetFieldData(char* lpszFieldData) { return myFile->GetFieldData(lpszFieldData); }
int StdFileTable::SetFieldData(const char* lpcszFieldData) { return myFile->SetFieldData(lpcszFieldData); }
int StdFileTable::GetFieldPictureLength() const { return static_cast<int>(myFile->GetFieldPictureLength()); }

int StdFileTable::GetFieldPicture(char* lpszFieldPicture) const {
  unsigned n = myFile->GetFieldPictureLength();
  return myFile->GetFieldPicture(lpszFieldPicture, n ? n : 1);
}

ReportTable* OpenStdFileTable(const char* lpszDLLName, const char* lpszFileName) {
  return new StdFileTable(new TSTDFILE(lpszDLLName, lpszFileName, 1, -1));
}
