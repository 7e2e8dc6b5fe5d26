// A test and fuzzing hook: every message box answered at once by a function
// instead of a person, a script or the terminal (still written to the
// transcript when one is kept). Off unless set.
#pragma once

#include "wintypes.h"

namespace platform {

using MessageBoxAnswerer = int (*)(HWND hWndParent, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

// Null turns the hook off.
void SetMessageBoxAnswerer(MessageBoxAnswerer answerer);
MessageBoxAnswerer CurrentMessageBoxAnswerer();

// Presses the button that changes nothing: No, Cancel, Abort or OK.
int AnswerHarmlessly(HWND hWndParent, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

}  // namespace platform
