// The help engine: help files of topics, WinHelp in the terminal and the
// transcript, and the calculators' own help file.
#include <gtest/gtest.h>

#include <fstream>

#include "calc/session.h"
#include "platform/help.h"

using calctest::Session;

// Writes small help files into a session's directory and checks how they are parsed into topics,
// found by name and shown through WinHelp, with the session's records as evidence. The directory
// has to be added before a file can be looked up by its bare name. The last test reads the
// calculators' built help file instead.
TEST(Help, ReadsTopics) {
  Session s("");
  std::ofstream(s.Dir() + "/Test.HLP") << "; comment\n[7] Seven\nline one\n\nline two\n\n\n[12]   Twelve\nbody\n";
  std::vector<platform::HelpTopic> topics;
  std::string err;
  ASSERT_TRUE(platform::LoadHelpFile(s.Dir() + "/Test.HLP", topics, &err)) << err;
  ASSERT_EQ(topics.size(), 2u);
  EXPECT_EQ(topics[0].dwContext, 7u);
  EXPECT_EQ(topics[0].title, "Seven");
  // Blank lines between text lines belong to the body; those before the next heading are dropped.
  EXPECT_EQ(topics[0].body, "line one\n\nline two");
  EXPECT_EQ(topics[1].title, "Twelve");
  // Found case-blind, in a directory added for it.
  platform::AddHelpDirectory(s.Dir());
  EXPECT_EQ(platform::FindHelpFile("test.hlp"), s.Dir() + "/Test.HLP");
  EXPECT_EQ(WinHelp(nullptr, "test.hlp", HELP_CONTEXT, 12), TRUE);
  EXPECT_EQ(WinHelp(nullptr, "test.hlp", HELP_CONTEXT, 13), FALSE);
  EXPECT_EQ(WinHelp(nullptr, "missing.hlp", HELP_CONTEXT, 1), FALSE);
  auto help = s.Records("help");
  // Failed calls are recorded too: the missing topic and the missing file as well as the hit.
  ASSERT_EQ(help.size(), 3u);
  EXPECT_EQ(help[0]["file"], "test.hlp");
  EXPECT_EQ(help[0]["command"], "HELP_CONTEXT");
  EXPECT_EQ(help[0]["context"], "12");
  EXPECT_EQ(help[2]["file"], "missing.hlp");
}

TEST(Help, DamagedFilesAreRefused) {
  Session s("");
  // One fault in each: a number that is not numeric, an unclosed bracket, a repeated number and an
  // empty one.
  for (const char* text : {"[x] Bad\n", "[5 Unclosed\n", "[5] A\n[5] Again\n", "[] Empty\n"}) {
    std::ofstream(s.Dir() + "/bad.hlp") << text;
    std::vector<platform::HelpTopic> topics;
    std::string err;
    EXPECT_FALSE(platform::LoadHelpFile(s.Dir() + "/bad.hlp", topics, &err)) << text;
    EXPECT_NE(err.find("bad.hlp line"), std::string::npos) << err;
    // Even the valid first topic of the repeated-number file must not be handed back.
    EXPECT_TRUE(topics.empty());
  }
  std::vector<platform::HelpTopic> topics;
  std::string err;
  EXPECT_FALSE(platform::LoadHelpFile(s.Dir() + "/none.hlp", topics, &err));
  EXPECT_NE(err.find("cannot open"), std::string::npos);
}

TEST(Help, CalculatorsHelpFileHasTheirTopics) {
  std::vector<platform::HelpTopic> topics;
  std::string err;
  ASSERT_TRUE(platform::LoadHelpFile(std::string(LEDGERLY_BINARY_DIR) + "/calc/sumtool.hlp", topics, &err)) << err;
  for (DWORD context : {205u, 206u, 222u}) {
    bool found = false;
    for (const auto& t : topics)
      if (t.dwContext == context) {
        found = true;
        EXPECT_FALSE(t.title.empty());
        EXPECT_GT(t.body.size(), 100u);
      }
    EXPECT_TRUE(found) << context;
  }
}
