// The data engine's standard file behind the report engine's ReportTable
// interface, and the opener that makes one per registered table (indexes on,
// single-user: TSTDFILE(driver, file, 1, -1)).
#pragma once

#include "report/reporttable.h"

class TSTDFILE;

class StdFileTable : public ReportTable {
 public:
  explicit StdFileTable(TSTDFILE* pFile);  // takes ownership
  ~StdFileTable() override;

  int FirstRecord() override;
  int NextRecord() override;
  int isLastRecord() override;
  int SetCurrentIndexField(const char* lpszField) override;
  int SetLinkCriteria(unsigned char byFieldNumber, const char* lpcszValue) override;
  int FindFieldName(const char* lpcszFieldName) override;
  int FindFieldNumber(unsigned char byFieldNumber) override;
  unsigned char GetFieldNumber() const override;
  WORD GetFieldLength() const override;
  int GetFieldData(char* lpszFieldData) override;
  int SetFieldData(const char* lpcszFieldData) override;
  int GetFieldPictureLength() const override;
  int GetFieldPicture(char* lpszFieldPicture) const override;

  int WalkFailed() const override { return bWalkFailed; }

  TSTDFILE* File() const { return myFile; }

 private:
  // Notes a move that stopped short of the end.
  int Moved(int ok);
  TSTDFILE* myFile;
  int bWalkFailed = 0;
};

// The opener for SetReportTableOpener.
ReportTable* OpenStdFileTable(const char* lpszDLLName, const char* lpszFileName);
