// Query items, their list utilities and the value comparisons.
#include "stdquery.h"

#include <cstdlib>
#include <cstring>

#include "platform/ansi.h"
#include "platform/assertbox.h"
#include "storage/compare.h"

namespace {

// Links, copies and frees the items of a query chain, and decides whether a field value stands in
// a relation to a constant. The list functions relink the caller's own items; only CopyQuery makes
// new ones. A comparison reduces its two texts to a sign, which Relation tests against 0 for the
// operator, while CT and NC leave the sign aside and search the text.
constexpr const char* kModule = "STDQUERY.CPP";

char* CopyText(const char* s) {
  if (s == nullptr) s = "";
  std::size_t n = std::strlen(s) + 1;
  char* p = new char[n];
  std::memcpy(p, s, n);
  return p;
}

// Containment is an exact substring test: letter case counts.
int Contains(const char* data, const char* constant) { return std::strstr(data, constant) != nullptr; }

template <typename T>
int Relation(T a, T b, TCOMP op) {
  switch (op) {
    case EQ: return a == b;
    case NE: return a != b;
    case LT: return a < b;
    case GT: return a > b;
    case LE: return a <= b;
    case GE: return a >= b;
    default: return 0;
  }
}

// With cmp = -1, the tests against 0 make NE, LT and LE true and EQ, GT and GE false.
int Compare(int cmp, const char* data, const char* constant, TCOMP op) {
  if (op == CT) return Contains(data, constant);
  if (op == NC) return !Contains(data, constant);
  return Relation(cmp, 0, op);
}

}  // namespace

TQI::TQI(unsigned char FieldNumber, const char* lpszConstant, TCOMP eComp, TQI* Next)
    : byFieldNumber(FieldNumber), Constant(CopyText(lpszConstant)), Comparison(eComp), next(Next) {}

// The key value is left out because both destructors would otherwise delete the same buffer.
TQI::TQI(const TQI& tqOriginal)
    : byFieldNumber(tqOriginal.byFieldNumber),
      Constant(tqOriginal.Constant ? CopyText(tqOriginal.Constant) : nullptr),
      Comparison(tqOriginal.Comparison) {}

// Frees this item's texts only; next is left alone, so deleting one item does not free the chain
// behind it.
TQI::~TQI() {
  delete[] Constant;
  delete[] lpszKeyValue;
}

void MoveToFront(TQI** pQueryList, TQI* pElement) {
  if (pQueryList == nullptr || *pQueryList == nullptr || pElement == nullptr || *pQueryList == pElement) return;
  // Looks for the element's predecessor, which has to be relinked; an element that is not in the
  // list leaves the list unchanged.
  for (TQI* p = *pQueryList; p->next != nullptr; p = p->next) {
    if (p->next == pElement) {
      p->next = pElement->next;
      pElement->next = *pQueryList;
      *pQueryList = pElement;
      return;
    }
  }
}

void Append(const TQI* pQueryList, const TQI* pNewItem) {
  bool ok = LY_ASSERT(pQueryList, kModule);
  ok = LY_ASSERT(pNewItem, kModule) && ok;
  if (!ok) return;
  TQI* p = const_cast<TQI*>(pQueryList);
  while (p->next != nullptr) p = p->next;
  // The new item's own next is kept, so a whole chain can be appended at once.
  p->next = const_cast<TQI*>(pNewItem);
}

void Prepend(TQI** ppQueryList, const TQI* pNewItem) {
  bool ok = LY_ASSERT(ppQueryList, kModule);
  ok = LY_ASSERT(pNewItem, kModule) && ok;
  if (!ok) return;
  TQI* item = const_cast<TQI*>(pNewItem);
  // Overwrites the item's next, so pass a single item, not a chain. The list itself may be empty.
  item->next = *ppQueryList;
  *ppQueryList = item;
}

TQI* CopyQuery(const TQI* pQueryList) {
  if (!LY_ASSERT(pQueryList, kModule)) return nullptr;
  TQI* head = nullptr;
  TQI* tail = nullptr;
  for (const TQI* p = pQueryList; p != nullptr; p = p->next) {
    TQI* c = new TQI(*p);
    if (tail) tail->next = c;
    else head = c;
    tail = c;
  }
  return head;
}

void DestroyCompleteQuery(TQI* Query) {
  while (Query != nullptr) {
    // The link must be read before the item that holds it is deleted.
    TQI* n = Query->next;
    delete Query;
    Query = n;
  }
}

int CharCompare(const char* lpcszData, const char* lpcszS2, const TCOMP Operator) {
  return Compare(lstrcmpi(lpcszData, lpcszS2), lpcszData, lpcszS2, Operator);
}

// Numbers compare exactly as the decimal numbers they spell, at any width
// and with any decimals.
int NumericCompare(const char* lpcszData, const char* lpcszS2, const TCOMP Operator) {
  // Containment works on the digits as text: "3125" contains "12".
  if (Operator == CT || Operator == NC) return Compare(0, lpcszData, lpcszS2, Operator);
  return Relation(CompareNumberText(lpcszData, lpcszS2), 0, Operator);
}

int RealCompare(const char* lpcszData, const char* lpcszS2, const TCOMP Operator) {
  return NumericCompare(lpcszData, lpcszS2, Operator);
}
