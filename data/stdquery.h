// Query items: the comparisons TCOMP, the item TQI and its list utilities,
// and the comparison of one field value with one constant.
//
// A query is a chain of items linked by next; whoever builds the chain owns
// every item and frees them together with DestroyCompleteQuery.
#pragma once

#include <cstdint>

struct TINDEXREC;

enum TCOMP : std::int16_t { EQ = 0, NE = 1, LT = 2, GT = 3, LE = 4, GE = 5, CT = 6, NC = 7 };

enum FindResult : std::int16_t { NO_RECORDS = 10, ONE_MATCH = 11, MANY_MATCHES = 12 };

struct TQI {
  std::uint8_t byFieldNumber = 255;
  char* Constant = nullptr;
  TCOMP Comparison = EQ;
  TQI* next = nullptr;
  char* lpszKeyValue = nullptr;  // the constant through the field's key filter (41 bytes)
  TINDEXREC* Index = nullptr;    // the index whose filter lpszKeyValue came from; not owned

  TQI() = default;
  TQI(unsigned char FieldNumber, const char* lpszConstant, TCOMP eComp, TQI* Next);
  // Copies field, constant and comparison; next, key value and index start empty.
  TQI(const TQI& tqOriginal);
  TQI& operator=(const TQI&) = delete;
  ~TQI();
};

void MoveToFront(TQI** pQueryList, TQI* pElement);
void Append(const TQI* pQueryList, const TQI* pNewItem);
void Prepend(TQI** ppQueryList, const TQI* pNewItem);
TQI* CopyQuery(const TQI* pQueryList);
void DestroyCompleteQuery(TQI* Query);

// Whether lpcszData stands in the relation Operator to the constant lpcszS2.
int CharCompare(const char* lpcszData, const char* lpcszS2, const TCOMP Operator);
int NumericCompare(const char* lpcszData, const char* lpcszS2, const TCOMP Operator);
int RealCompare(const char* lpcszData, const char* lpcszS2, const TCOMP Operator);
