// ReportTable: what the report engine needs of a table it prints, as a narrow
// interface, so that the data engine's standard file can be plugged in by an
// adapter and tests can use small fakes.
//
// The link tree (linkmgr.h) opens every table through the opener installed
// with SetReportTableOpener: the program installs one made over the data
// engine; without one no table can be opened. Field selection follows the
// data engine's rules: FindFieldName ignores letter case and leaves the
// current field alone when no field has the name.
#pragma once

#include "format/gstring.h"
#include "platform/wintypes.h"

class ReportTable : public FieldStore {
 public:
  virtual ~ReportTable() = default;

  // Navigation in the current order (the current index, or natural order).
  virtual int FirstRecord() = 0;
  virtual int NextRecord() = 0;
  // Whether the current record is the last one in the current order; the current record does not move.
  virtual int isLastRecord() = 0;
  // Makes the named field's index current (walks follow it); 1 even when it has none.
  virtual int SetCurrentIndexField(const char* lpszField) = 0;
  // Restricts the walk to records whose field byFieldNumber equals lpcszValue
  // (a one-item query with the comparison EQ) and goes to the first of them.
  virtual int SetLinkCriteria(unsigned char byFieldNumber, const char* lpcszValue) = 0;
  // Whether a walk of this table ended at a record it could not read (or at
  // a table another program replaced meanwhile) rather than at its end.
  virtual int WalkFailed() const { return 0; }

  // The current field.
  virtual int FindFieldName(const char* lpcszFieldName) = 0;
  virtual unsigned char GetFieldNumber() const = 0;
  virtual WORD GetFieldLength() const = 0;
  // The current field's stored text (a buffer of the field length + 1; a memo's
  // text up to 32767 characters in a buffer of 32768).
  virtual int GetFieldData(char* lpszFieldData) = 0;
  // The current field's picture; its length includes the terminator (0 without a current field).
  virtual int GetFieldPictureLength() const = 0;
  virtual int GetFieldPicture(char* lpszFieldPicture) const = 0;
};

// Makes a table object for a driver name ("MXB.DLL", "LYC3.DLL") and file
// name; the caller owns it. Null when the table cannot be opened.
using ReportTableOpener = ReportTable* (*)(const char* lpszDLLName, const char* lpszFileName);
void SetReportTableOpener(ReportTableOpener opener);
ReportTableOpener GetReportTableOpener();
