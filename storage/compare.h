// COMPARE: key comparison by index type. Numeric keys compare as numbers,
// all others by the locale comparison of the platform; the exact forms
// break ties by record number.
#pragma once

#include "storage/storerec.h"

enum COMPARERS { LESS_THAN = 10, EQUAL = 11, GREATER_THAN = 12 };

COMPARERS Compare(const char* lpcszKey1, const char* lpcszKey2, IndexTypes IndexType);
COMPARERS CompareExact(const char* lpcszKey1, const unsigned long dwNumber1, const char* lpcszKey2,
                       const unsigned long dwNumber2, IndexTypes IndexType);
COMPARERS CharCompare(const char* lpcszKey1, const char* lpcszKey2);
COMPARERS RealCompare(const char* lpcszKey1, const char* lpcszKey2);
COMPARERS CharCompareExact(const char* lpcszKey1, const unsigned long dwNumber1, const char* lpcszKey2,
                           const unsigned long dwNumber2);
COMPARERS RealCompareExact(const char* lpcszKey1, const unsigned long dwNumber1, const char* lpcszKey2,
                           const unsigned long dwNumber2);
// Equal, or the sign of the 32-bit difference taken as signed.
COMPARERS CompareDWORDS(const unsigned long dwNumber1, const unsigned long dwNumber2);
