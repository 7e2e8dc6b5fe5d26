// Unattended runs without a script: every prompt the terminal backend would
// read from standard input gets an empty answer instead, which is the
// default choice (Return at a report page end, the default button of a
// message box). The prompts are still printed, so the output shows what was
// answered; the transcript records the answers as usual.
#pragma once

namespace ui {

void AnswerTerminalPromptsWithDefaults();

// An unattended run (the device chosen on the command line, or a script):
// consistency-check boxes are written to standard error and the transcript
// and answered No, whatever the backend.
void SetUnattended(bool bUnattended);
bool Unattended();

}  // namespace ui
