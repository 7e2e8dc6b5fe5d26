// Unattended runs: standard input replaced by an endless run of empty lines.
#include "autoanswer.h"

#include <iostream>
#include <streambuf>

namespace ui {

namespace {

// A read buffer that yields line ends forever.
class EmptyLines : public std::streambuf {
 protected:
  int_type underflow() override {
    setg(&ch_, &ch_, &ch_ + 1);
    return traits_type::to_int_type(ch_);
  }

 private:
  char ch_ = '\n';
};

}  // namespace

namespace {
bool g_unattended = false;
}  // namespace

void SetUnattended(bool bUnattended) { g_unattended = bUnattended; }
bool Unattended() { return g_unattended; }

void AnswerTerminalPromptsWithDefaults() {
  static EmptyLines lines;
  std::cin.rdbuf(&lines);
  std::cin.clear();
}

}  // namespace ui
