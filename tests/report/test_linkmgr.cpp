// The link tree: registration, lookups, the depth-first traversal order, a
// child without matches, two root-level files, Escape, and destruction.
#include <gtest/gtest.h>

#include "fakes.h"

namespace {

std::vector<std::string> g_log;
FileObject* g_parent = nullptr;
FileObject* g_child = nullptr;
FileObject* g_grand = nullptr;
FileObject* g_other = nullptr;

void LogParent() { g_log.push_back("P" + std::string(g_parent->GetField("KEY").c_str())); }
void LogChild() { g_log.push_back("C" + std::string(g_child->GetField("NAME").c_str())); }
void LogGrand() { g_log.push_back("G" + std::string(g_grand->GetField("NAME").c_str())); }
void LogOther() { g_log.push_back("O" + std::string(g_other->GetField("NAME").c_str())); }

class LinkTree : public ::testing::Test {
 protected:
  void SetUp() override {
    FileTree.Clear();
    SetReportTableOpener(fake::Open);
    g_log.clear();
    auto& t = fake::Tables();
    t.clear();
    t["PARENT.DBF"] = {{{"KEY", 2, "XX"}, {"TITLE", 5, "XXXXX"}}, {{"1", "one"}, {"2", "two"}, {"3", "three"}}};
    // Stored out of key order: the child is walked in the order of its link field's index.
    t["CHILD.DBF"] = {{{"NAME", 4, "XXXX"}, {"PKEY", 2, "XX"}}, {{"c3", "3"}, {"c1b", "1"}, {"c1a", "1"}}};
    t["GRAND.DBF"] = {{{"NAME", 4, "XXXX"}, {"CNAME", 4, "XXXX"}}, {{"g1", "c1a"}, {"g2", "c3"}}};
    t["OTHER.DBF"] = {{{"NAME", 4, "XXXX"}}, {{"o1"}, {"o2"}}};
    t["EMPTY.DBF"] = {{{"NAME", 4, "XXXX"}}, {}};
  }
  void TearDown() override {
    FileTree.Clear();
    SetReportTableOpener(nullptr);
  }
  int Add(const char* name, const char* field, const char* parent, const char* parentField, FileObject* fo) {
    return FileTree.AddFile(name, "MXB.DLL", field, parent, parentField, nullptr, nullptr, nullptr, fo);
  }
};

TEST_F(LinkTree, ParentThenItsChildrenDepthFirst) {
  g_parent = new FileObject(nullptr, LogParent, nullptr, nullptr, 0, "PARENT.DBF", 0);
  g_child = new FileObject(nullptr, LogChild, nullptr, nullptr, 0, "CHILD.DBF", 0);
  g_grand = new FileObject(nullptr, LogGrand, nullptr, nullptr, 0, "GRAND.DBF", 0);
  g_other = new FileObject(nullptr, LogOther, nullptr, nullptr, 0, "OTHER.DBF", 0);
  EXPECT_EQ(Add("PARENT.DBF", nullptr, "ROOT", nullptr, g_parent), 0);
  EXPECT_EQ(Add("CHILD.DBF", "PKEY", "PARENT.DBF", "KEY", g_child), 1);
  EXPECT_EQ(Add("OTHER.DBF", nullptr, "root", nullptr, g_other), -1);  // "root" is not the root's name
  EXPECT_EQ(Add("GRAND.DBF", "CNAME", "CHILD.DBF", "NAME", g_grand), 3);
  FileTree.TraverseFiles();
  // Children in their link index's order (ties in record order); parent 2 has none: its band alone.
  EXPECT_EQ(g_log, (std::vector<std::string>{"P1", "Cc1b", "Cc1a", "Gg1", "P2", "P3", "Cc3", "Gg2"}));
  EXPECT_EQ(g_parent->NumRecs(), 3u);
  EXPECT_EQ(g_child->NumRecs(), 3u);
  EXPECT_EQ(g_other->NumRecs(), 0u);  // registered but unreachable
  EXPECT_EQ(TotalNumRecs(), 8u);
  EXPECT_EQ(TotalNumRecsPrinted(), 8u);
  // Root-level files are walked once: a second traversal visits nothing.
  g_log.clear();
  FileTree.TraverseFiles();
  EXPECT_TRUE(g_log.empty());
}

TEST_F(LinkTree, RootLevelFilesPrintOneAfterTheOther) {
  g_other = new FileObject(nullptr, LogOther, nullptr, nullptr, 0, "OTHER.DBF", 0);
  g_parent = new FileObject(nullptr, LogParent, nullptr, nullptr, 0, "PARENT.DBF", 0);
  Add("OTHER.DBF", nullptr, "ROOT", nullptr, g_other);
  Add("EMPTY.DBF", nullptr, "ROOT", nullptr, new FileObject(nullptr, nullptr, nullptr, nullptr, 0, "EMPTY.DBF", 0));
  Add("PARENT.DBF", nullptr, "ROOT", nullptr, g_parent);
  FileTree.TraverseFiles();
  EXPECT_EQ(g_log, (std::vector<std::string>{"Oo1", "Oo2", "P1", "P2", "P3"}));
  // An empty table prints no phantom record.
  EXPECT_EQ(FileTree.FileObjectByNumber(1)->NumRecs(), 0u);
}

TEST_F(LinkTree, LookupsByNameAndNumber) {
  Add("PARENT.DBF", nullptr, "ROOT", nullptr, new FileObject(nullptr, nullptr, nullptr, nullptr, 0, "PARENT.DBF", 0));
  Add("CHILD.DBF", "PKEY", "PARENT.DBF", "KEY",
      new FileObject(nullptr, nullptr, nullptr, nullptr, 0, "CHILD.DBF", 0));
  EXPECT_EQ(FileTree.GetNumberofFiles(), 2u);
  EXPECT_NE(FileTree.FileFromName("CHILD.DBF"), nullptr);
  EXPECT_EQ(FileTree["CHILD.DBF"], FileTree.FileFromNumber(1));
  EXPECT_EQ(FileTree[std::uint16_t{0}], FileTree.FileFromName("PARENT.DBF"));
  EXPECT_EQ(FileTree.FileFromName("child.dbf"), nullptr);  // exact names
  EXPECT_EQ(FileTree.FileFromNumber(65535), nullptr);       // the root has no file
  EXPECT_EQ(FileTree.FileFromNumber(7), nullptr);
  EXPECT_EQ(FileTree.LinkRoot->lpChildList[0]->LinkType, LT_ROOT);
  EXPECT_EQ(FileTree.LinkRoot->lpChildList[0]->lpChildList[0]->LinkType, LT_ONEMANY);
  ASSERT_NE(FileTree.FileObjectByNumber(1), nullptr);
  EXPECT_STREQ(FileTree.FileObjectByNumber(1)->szFileName, "CHILD.DBF");
}

TEST_F(LinkTree, ChildListGrowsByTwo) {
  Add("PARENT.DBF", nullptr, "ROOT", nullptr, nullptr);
  for (int i = 0; i < 5; ++i) Add("OTHER.DBF", nullptr, "PARENT.DBF", nullptr, nullptr);
  LINKNODE* p = FileTree.LinkRoot->lpChildList[0];
  EXPECT_EQ(p->wChildrenUsed, 5u);
  EXPECT_EQ(p->wChildCount, 6u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p->lpChildList[i]->wFileNumber, i + 1);
}

TEST_F(LinkTree, MissingTableAndEmptyNameAreHandled) {
  // A table the opener cannot open is registered but prints nothing.
  auto* fo = new FileObject(nullptr, LogOther, nullptr, nullptr, 0, "NOPE.DBF", 0);
  EXPECT_EQ(Add("NOPE.DBF", nullptr, "ROOT", nullptr, fo), 0);
  EXPECT_EQ(FileTree.FileFromName("NOPE.DBF"), nullptr);
  FileTree.TraverseFiles();
  EXPECT_EQ(fo->NumRecs(), 0u);
  // An empty name is a consistency check (answered No by the script) and finds nothing.
  testutil::ScriptedSession s({"msgbox no"});
  EXPECT_EQ(FileTree.FileFromName(""), nullptr);
  auto t = s.Transcript();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_NE(t[0].find("ASSERT(strlen(lpFile) > 0) failed"), std::string::npos);
  EXPECT_NE(t[0].find("REPLINK.CPP"), std::string::npos);
}

TEST_F(LinkTree, AbortStopsAfterCurrentRecord) {
  static FileObject* fo;
  fo = new FileObject(nullptr, [] { bAbort = fo->NumRecs() == 2; }, nullptr, nullptr, 0, "OTHER.DBF", 0);
  fake::Tables()["OTHER.DBF"].records = {{"a"}, {"b"}, {"c"}, {"d"}};
  Add("OTHER.DBF", nullptr, "ROOT", nullptr, fo);
  FileTree.TraverseFiles();
  EXPECT_EQ(fo->NumRecs(), 2u);
  FileTree.Clear();
  EXPECT_EQ(bAbort, 0);
}

}  // namespace
