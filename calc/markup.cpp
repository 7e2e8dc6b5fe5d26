// The markup calculators' dialogs, formula and number reading.
#include "calc/markup.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include "calc/loandialog.h"
#include "platform/help.h"
#include "platform/profile.h"

namespace calc {
namespace {

constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD kInput = WS_CHILD | WS_VISIBLE | WS_BORDER | ES_LEFT | WS_TABSTOP;
// Disabled, so the result can be neither focused nor typed over, while SetDlgItemText still fills
// it.
constexpr DWORD kOutput = kInput | WS_DISABLED;
constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE | SS_RIGHT | WS_GROUP;

using platform::ControlKind;
constexpr ControlKind E = ControlKind::Edit;
constexpr ControlKind B = ControlKind::PushButton;
constexpr ControlKind S = ControlKind::Static;

// The ids tie the items to the code: Compute reads 101 and 102 and writes 103, and
// MarkupDialogProc answers 104, 105 and 135. Both tables must keep them, as one procedure serves
// both dialogs.
const platform::DialogItemTemplate kCostItems[] = {
    {E, 101, "", 107, 8, 66, 12, kInput},
    {E, 102, "", 107, 38, 66, 12, kInput},
    {E, 103, "", 107, 66, 66, 12, kOutput},
    {B, 105, "Compute", 13, 96, 44, 12, kButton},
    {B, 104, "Return", 78, 96, 40, 12, kButton},
    {B, 135, "Help", 141, 96, 40, 12, kButton},
    {S, 200, "Price of Item", 6, 10, 83, 12, kLabel},
    {S, 201, "Cost of Item", 6, 39, 83, 12, kLabel},
    {S, 202, "Markup % of Cost", 6, 67, 83, 12, kLabel},
};

const platform::DialogItemTemplate kPriceItems[] = {
    {E, 101, "", 109, 14, 64, 12, kInput},
    {E, 102, "", 109, 38, 64, 12, kInput},
    {E, 103, "", 109, 64, 64, 12, kOutput},
    {B, 105, "Compute", 16, 94, 40, 12, kButton},
    {B, 104, "Return", 79, 94, 40, 12, kButton},
    {B, 135, "Help", 140, 94, 40, 12, kButton},
    {S, 200, "Price of Item", 9, 14, 82, 12, kLabel},
    {S, 201, "Cost of Item", 9, 40, 82, 12, kLabel},
    {S, 202, "Markup % of Price", 9, 65, 82, 12, kLabel},
};

const platform::DialogTemplate kCostTemplate = {
    "STMKUPCO", "Markup Over Cost", kDialogStyle, 43, 48, 193, 118, nullptr, 0,
    kCostItems, sizeof kCostItems / sizeof kCostItems[0]};

const platform::DialogTemplate kPriceTemplate = {
    "STMKUPPR", "Markup Over Price", kDialogStyle, 47, 44, 195, 114, nullptr, 0,
    kPriceItems, sizeof kPriceItems / sizeof kPriceItems[0]};

// True for an empty text too: the terminator is not a space, so the loop stops on it.
bool Blank(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  return *text == 0;
}

// The separators of the regional settings.
void Separators(char* pThousand, char* pDecimal) {
  // Room for a short separator and its terminator; just the first character is used.
  char buf[4];
  GetProfileString("intl", "sThousand", ",", buf, sizeof buf);
  *pThousand = buf[0];
  GetProfileString("intl", "sDecimal", ".", buf, sizeof buf);
  *pDecimal = buf[0] ? buf[0] : '.';
  // When both settings are the same character the decimal point wins, and a thousands separator of
  // 0 turns grouping off in ScanNumber. With "," for both, "1,5" reads as 1.5.
  if (*pThousand == *pDecimal) *pThousand = 0;
}

void Compute(const MarkupVariant& v, MarkupState& s, HWND hDlg) {
  s.ans = 0;
  char cThousand, cDecimal;
  Separators(&cThousand, &cDecimal);
  // An unreadable price or cost gives no result rather than a wrong one.
  double price = s.old, cost = 0;
  GetDlgItemText(hDlg, 101, s.instring, 32);
  bool bReadable = Blank(s.instring) || ScanNumber(s.instring, &price, cThousand, cDecimal);
  GetDlgItemText(hDlg, 102, s.instring, 32);
  // The scan stands before bReadable so that the cost is read even after an unreadable price;
  // instring is reused and ends up holding the cost text.
  bReadable = (Blank(s.instring) || ScanNumber(s.instring, &cost, cThousand, cDecimal)) && bReadable;
  if (!bReadable) {
    SetDlgItemText(hDlg, 103, "");
    return;
  }
  // Stored only once both fields have been read, so a bad cost cannot leave a new price beside an
  // old cost.
  s.old = price;
  s.newv = cost;
  s.ans = Markup(v, s.old, s.newv);
  SetDlgItemText(hDlg, 103, FormatField("%7.2f", s.ans).c_str());
}

}  // namespace

// The values follow the field order of MarkupVariant; bOnPrice, the help topic and the template
// are what steer the shared code.
const MarkupVariant kOnCost = {"Markup cost DLL", "STMKUPCO", "Markup Over Cost", "Markup % of Cost",
                               false, 205, &kCostTemplate};
const MarkupVariant kOnPrice = {"Markup price DLL", "STMKUPPR", "Markup Over Price", "Markup % of Price",
                                true, 206, &kPriceTemplate};

// Price 150 and cost 100 give 50 / 100 = 50% on cost but 50 / 150 = 33.33% on price. A price below
// the cost gives a negative markup: 80 against 100 is -20% on cost.
double Markup(const MarkupVariant& v, double price, double cost) {
  double divisor = v.bOnPrice ? price : cost;
  if (divisor == 0) return 0;
  return (price - cost) / divisor * 100;
}

// Works in two steps: the loops check the grouping and copy the number into plain form, then
// from_chars converts that copy, which it does without regard to the locale. *pValue is written
// only after the last check.
bool ScanNumber(const char* text, double* pValue, char cThousand, char cDecimal) {
  if (!text) return false;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  std::string plain;  // the number with '.' for the decimal point and no separators
  if (*p == '+' || *p == '-') plain += *p++;
  int iGroup = 0;       // digits since the last separator (or the start)
  bool bGrouped = false;
  bool bDigits = false;
  // The test of cThousand against 0 matters: without it a disabled separator would match the
  // terminator and the loop would run past the end of the text.
  while (digit(*p) || (cThousand && *p == cThousand)) {
    if (*p == cThousand) {
      // Refuses a leading or doubled separator, a first group of more than three digits and a
      // later group of other than three: "1,234,567" passes, "1234,567" does not.
      if (iGroup == 0 || (bGrouped && iGroup != 3) || (!bGrouped && iGroup > 3)) return false;
      bGrouped = true;
      iGroup = 0;
    } else {
      plain += *p;
      ++iGroup;
      bDigits = true;
    }
    ++p;
  }
  // The last group has no separator after it to trigger the check in the loop, so it is tested
  // here: "12,50" ends with a group of two and is refused.
  if (bGrouped && iGroup != 3) return false;
  if (*p == cDecimal) {
    plain += '.';
    ++p;
    while (digit(*p)) plain += *p++, bDigits = true;
  }
  // Digits may stand on either side of the decimal point, so "5." and ".5" pass, but a lone sign
  // or point does not.
  if (!bDigits) return false;
  if (*p == 'e' || *p == 'E') {
    plain += 'e';
    ++p;
    if (*p == '+' || *p == '-') plain += *p++;
    if (!digit(*p)) return false;
    while (digit(*p)) plain += *p++;
  }
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (*p) return false;
  const char* b = plain.c_str();
  if (*b == '+') ++b;  // from_chars takes no plus sign
  double v = 0;
  auto r = std::from_chars(b, plain.c_str() + plain.size(), v);
  // The whole copy must have been consumed and the value must fit a double; "1e999" stops here as
  // out of range.
  if (r.ec != std::errc() || r.ptr != plain.c_str() + plain.size() || !std::isfinite(v)) return false;
  *pValue = v;
  return true;
}

BOOL MarkupDialogProc(const MarkupVariant& v, MarkupState& s, HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM) {
  switch (uMsg) {
    case WM_INITDIALOG:
      SetFocus(GetDlgItem(hDlg, 101));
      // FALSE tells the dialog manager that the focus has already been set; TRUE would let it move
      // the focus to its own default control.
      return FALSE;
    case WM_CLOSE:
      EndDialog(hDlg, 1);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(static_cast<DWORD>(wParam))) {
        case 104:
          EndDialog(hDlg, 1);
          return TRUE;
        case 105:
          Compute(v, s, hDlg);
          // Puts the person back in the price field, ready for the next computation.
          SetFocus(GetDlgItem(hDlg, 101));
          return FALSE;
        case 135:
          WinHelp(hDlg, "sumtool.hlp", HELP_CONTEXT, v.dwHelpContext);
          return FALSE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

}  // namespace calc
