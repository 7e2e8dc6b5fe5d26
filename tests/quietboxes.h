// A test environment for tests that drive the engine without a person: the
// terminal backend, and every message box answered harmlessly, so a box the
// engine shows on a failure never waits for a key.
#pragma once

#include <gtest/gtest.h>

#include "platform/boxanswer.h"
#include "platform/msgbox.h"
#include "platform/ui.h"

namespace testutil {

class QuietBoxes : public ::testing::Environment {
 public:
  void SetUp() override {
    ui::Settings s;
    s.backend = ui::Backend::Terminal;
    ui::Configure(s);
    platform::SetMessageBoxAnswerer(platform::AnswerHarmlessly);
  }
  void TearDown() override {
    platform::SetMessageBoxAnswerer(nullptr);
    ui::ResetFromEnvironment();
  }
};

}  // namespace testutil
