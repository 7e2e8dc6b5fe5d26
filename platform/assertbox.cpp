// The consistency-check box "Abort Program?".
#include "assertbox.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "autoanswer.h"
#include "boxanswer.h"
#include "msgbox.h"
#include "print.h"
#include "ui.h"

void Assert(const char* lpcszMessage, unsigned uLine, const char* lpcszFile) {
  char szText[120];
  std::snprintf(szText, sizeof szText, "%s\n\n%s line %u", lpcszMessage ? lpcszMessage : "",
                lpcszFile ? lpcszFile : "", uLine);
  constexpr UINT uType = MB_SYSTEMMODAL | MB_ICONSTOP | MB_YESNO;
  const bool bUnattended = ui::Unattended() || ui::ScriptActive();
  int answer = IDNO;
  if (bUnattended && !ui::ScriptActive() && !platform::CurrentMessageBoxAnswerer()) {
    ui::TranscriptRecord("msgbox")
        .Add("caption", "Abort Program?")
        .Add("text", szText)
        .Add("icon", platform::IconName(uType))
        .AddList("buttons", {"yes", "no"})
        .Add("answer", "no")
        .Write();
  } else {
    answer = platform::MessageBoxScripted(nullptr, szText, "Abort Program?", uType, IDNO);
  }
  if (bUnattended) {
    // Nobody is there to read it: the box goes to standard error as well.
    std::string oneLine = szText;
    for (char& c : oneLine)
      if (c == '\n') c = ' ';
    std::fprintf(stderr, "Abort Program? %s (answered %s)\n", oneLine.c_str(), answer == IDYES ? "Yes" : "No");
    std::fflush(stderr);
  }
  if (answer == IDYES) {
    platform::DiscardPrintTemporaries();  // no half-written output is left behind
    std::fflush(nullptr);
    std::_Exit(3);  // at once, without clean-up
  }
}
