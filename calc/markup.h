// The markup calculators: markup on cost (oncost) and markup on price
// (onprice), one dialog procedure with the two libraries' differences as a
// table of parameters.
//
// The person types the price (edit 101) and the cost (edit 102) and presses
// Compute (105); the markup appears in edit 103. Return (104) and the close
// box end the dialog, Help (135) opens the library's help topic. The price,
// cost and markup are module values that outlive the dialog: a price left
// empty keeps the one of the previous computation, an empty cost is 0.
//
// A field must hold one number and nothing else (blanks around it aside): an
// optional sign, digits with the thousands separator of the regional
// settings (intl sThousand, "," unless set) between groups of three, the
// decimal point (intl sDecimal, "." unless set) and decimals, and an
// optional exponent. Anything else ("abc", "$150", "12,50" with "," between
// thousands, "inf", "nan", values beyond the range of a real) is unreadable:
// Compute then leaves the result field empty and keeps the module values.
#pragma once

#include "platform/dialog.h"

namespace calc {

struct MarkupVariant {
  const char* lpszDescription;   // module description
  const char* lpszTemplate;      // dialog template name
  const char* lpszCaption;
  const char* lpszResultLabel;   // text of static 202
  bool bOnPrice;                 // divide by the price (else by the cost)
  DWORD dwHelpContext;
  const platform::DialogTemplate* pTemplate;
};

extern const MarkupVariant kOnCost;
extern const MarkupVariant kOnPrice;

// The module values (`new` is spelled newv: it is a C++ keyword).
struct MarkupState {
  double old = 0;   // the price read
  double newv = 0;  // the cost read
  double ans = 0;   // the markup
  char instring[32] = {};
};

// The markup of price over cost, or 0 when the divisor is 0.
double Markup(const MarkupVariant& v, double price, double cost);
// Reads a number as described above; false leaves *pValue unchanged. An
// empty text (blanks only) is unreadable here; Compute tells it apart.
bool ScanNumber(const char* text, double* pValue, char cThousand = ',', char cDecimal = '.');

BOOL MarkupDialogProc(const MarkupVariant& v, MarkupState& s, HWND hDlg, UINT uMsg, WPARAM wParam,
                      LPARAM lParam);

}  // namespace calc
