// The consistency-check box "Abort Program?".
#include "assertbox.h"

#include <cstdio>
#include <cstdlib>

#include "msgbox.h"

void Assert(const char* lpcszMessage, unsigned uLine, const char* lpcszFile) {
  char szText[120];
  std::snprintf(szText, sizeof szText, "%s\n\n%s line %u", lpcszMessage ? lpcszMessage : "",
                lpcszFile ? lpcszFile : "", uLine);
  int answer = platform::MessageBoxScripted(nullptr, szText, "Abort Program?",
                                            MB_SYSTEMMODAL | MB_ICONSTOP | MB_YESNO, IDNO);
  if (answer == IDYES) {
    std::fflush(nullptr);
    std::_Exit(3);  // at once, without clean-up
  }
}
