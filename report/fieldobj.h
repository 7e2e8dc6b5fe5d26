// The report objects that format values through a field formatter: DataField
// prints a field of the current record of its file object's table (adding it
// to the total of its name when marked totaled); Calculation prints the value
// its statement leaves in cString, through a picture of its own.
#pragma once

#include "format/fieldcls.h"
#include "format/stringcls.h"
#include "report/reportobj.h"

class DataField : public DisplayObject {
 public:
  DataField(int X, int Y, int W, int H, CONDITION lpfnConditional, STATEMENT lpfnExecute, COLORREF TextColor,
            HFONT Font, UINT Flags, FileObject* pFO, const char* FieldName, int Totaled, std::uint32_t dwType);
  void Display() override;
  ~DataField() override;

  char* lpszFieldName;
  Field* pField;
  int bTotaled;
  ReportTable* pStdFile;
  std::size_t cchFormated = 0;
};

class Calculation : public DisplayObject {
 public:
  Calculation(int X, int Y, int W, int H, CONDITION lpfnConditional, STATEMENT lpfnExecute, COLORREF TextColor,
              HFONT Font, UINT Flags, FileObject* pFO, const char* Picture, std::uint32_t dwType);
  void Display() override;
  ~Calculation() override;

  String cString;
  Field* pField;
  std::size_t cchFormated = 0;
};
