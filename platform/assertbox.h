// The consistency-check box of every module: "Abort Program?".
//
// Assert(message, line, file) shows "<message>\n\n<file> line <line>" (at most
// 119 characters) in a system-modal box with the stop icon and Yes/No, without
// an owner. Yes ends the program at once without clean-up (exit status 3);
// No returns and the caller carries on. A script that does not answer the box
// answers No; the transcript records the box either way.
#pragma once

void Assert(const char* lpcszMessage, unsigned uLine, const char* lpcszFile);

// Checks a condition and shows the box with "ASSERT(<cond>) failed" when it is false.
// Evaluates to the condition, so callers can also branch on it.
#define LY_ASSERT(cond, file) \
  ((cond) ? true : (Assert("ASSERT(" #cond ") failed", __LINE__, (file)), false))
#define LY_ASSERT_ALWAYS(file) Assert("ASSERT_ALWAYS", __LINE__, (file))
