// LinkManager: registering tables, lookups, the depth-first traversal and
// the tree's destruction.
#include "report/linkmgr.h"

#include <strings.h>

#include <cstring>

#include "platform/assertbox.h"
#include "report/reportobj.h"

// Keeps the report's tables as a tree of nodes and drives the printing by walking it. AddFile
// opens a table and hangs its node under the table it links to, so a parent must be registered
// before its children. TraverseFiles then calls TraverseFilesRecursively once per record, which
// displays the record, ties each child table to it, walks the children and steps on. DoneIteration
// in a node and the global bAbort end these loops.
int bAbort = 0;

namespace {

constexpr char kModule[] = "REPLINK.CPP";
ReportTableOpener g_opener = nullptr;

bool Named(const char* s) { return s && *s; }

}  // namespace

// Set this before AddFile: without an opener a node gets no table and prints nothing. A table the
// opener returns belongs to its node and is deleted with it.
void SetReportTableOpener(ReportTableOpener opener) { g_opener = opener; }
ReportTableOpener GetReportTableOpener() { return g_opener; }

LinkManager::LinkManager() : LinkRoot(new LINKNODE), FileCount(0) {
  // Tables are numbered from 0 up, so the root takes the top number; looking up 65535 finds the
  // root, which has no table, and gives null.
  LinkRoot->wFileNumber = 65535;
  LinkRoot->lpszFileName = "ROOT";
  LinkRoot->LinkType = LT_ROOT;
  bAbort = 0;
}

LinkManager::~LinkManager() {
  Clear();
  delete LinkRoot;
}

// Frees from the bottom up: children first, then the file object, then its table. The names are
// only borrowed and stay.
void LinkManager::DestroyNode(LINKNODE* pNode) {
  if (!pNode) return;
  for (std::uint16_t i = 0; i < pNode->wChildrenUsed; ++i) DestroyNode(pNode->lpChildList[i]);
  delete pNode->lpFileObject;
  delete[] pNode->lpChildList;
  delete pNode->ToastedFile;
  delete pNode;
}

// Keeps LinkRoot itself, so tables can be added again afterwards, numbered from 0.
void LinkManager::Clear() {
  for (std::uint16_t i = 0; i < LinkRoot->wChildrenUsed; ++i) DestroyNode(LinkRoot->lpChildList[i]);
  delete[] LinkRoot->lpChildList;
  LinkRoot->lpChildList = nullptr;
  LinkRoot->wChildCount = LinkRoot->wChildrenUsed = 0;
  LinkRoot->DoneIteration = 0;
  for (std::uint16_t i = 0; i < wOrphans; ++i) DestroyNode(lpOrphans[i]);
  delete[] lpOrphans;
  lpOrphans = nullptr;
  wOrphans = 0;
  FileCount = 0;
  bAbort = 0;
}

// The manager takes over Object whatever the result: on -1 the node joins the orphans and is freed
// with them, so the caller must not delete it. An orphan still uses up a number, but the lookups
// do not find it.
int LinkManager::AddFile(const char* lpszFileName, const char* lpszDLLName, const char* lpszField,
                         const char* lpszLinkFile, const char* lpszLinkField, const char* lpszIndex,
                         const char* FirstKey, const char* LastKey, FileObject* Object) {
  auto* node = new LINKNODE;
  node->wFileNumber = FileCount++;
  node->lpszFileName = lpszFileName;
  node->lpszFieldLinked = lpszField;
  node->lpszFieldLinkedTo = lpszLinkField;
  node->lpszIndexField = lpszIndex;
  node->lpszFirstKey = FirstKey;
  node->lpszLastKey = LastKey;
  node->lpFileObject = Object;
  node->LinkType = LT_ONEMANY;

  node->ToastedFile = g_opener ? g_opener(lpszDLLName, lpszFileName) : nullptr;
  if (ReportTable* t = node->ToastedFile) {
    if (Named(lpszField)) t->SetCurrentIndexField(lpszField);
    // An empty table has nothing to print: its walk is over before it starts.
    node->DoneIteration = t->FirstRecord() ? 0 : 1;
  } else {
    node->DoneIteration = 1;  // a table that could not be opened prints nothing
  }
  if (lpszLinkFile && strcasecmp(lpszLinkFile, "ROOT") == 0) node->LinkType = LT_ROOT;

  LINKNODE* parent = Named(lpszLinkFile) ? FindFileByName(lpszLinkFile, LinkRoot) : nullptr;
  if (parent && parent->wChildrenUsed == 65535) parent = nullptr;
  if (!parent) {
    // Kept (and freed with the tree) but never reached by the traversal.
    auto** grown = new LINKNODE*[wOrphans + 1];
    for (std::uint16_t i = 0; i < wOrphans; ++i) grown[i] = lpOrphans[i];
    grown[wOrphans++] = node;
    delete[] lpOrphans;
    lpOrphans = grown;
    return -1;
  }
  // A full list grows by two slots: the first child makes room for 2, the third for 4.
  if (parent->wChildrenUsed == parent->wChildCount) {
    std::uint16_t capacity = static_cast<std::uint16_t>(parent->wChildCount + 2);
    auto** grown = new LINKNODE*[capacity]();
    for (std::uint16_t i = 0; i < parent->wChildrenUsed; ++i) grown[i] = parent->lpChildList[i];
    delete[] parent->lpChildList;
    parent->lpChildList = grown;
    parent->wChildCount = capacity;
  }
  parent->lpChildList[parent->wChildrenUsed++] = node;
  node->Parent = parent;
  return node->wFileNumber;
}

// Looks at a node before its children, and at these in registration order; with duplicate names
// the first match in that order wins.
LINKNODE* LinkManager::FindFileByName(const char* lpFile, LINKNODE* pNode) {
  if (!LY_ASSERT(lpFile != NULL, kModule)) return nullptr;
  if (!LY_ASSERT(strlen(lpFile) > 0, kModule)) return nullptr;
  if (!pNode) return nullptr;
  if (!LY_ASSERT(pNode->lpszFileName != NULL, kModule) || !LY_ASSERT(strlen(pNode->lpszFileName) > 0, kModule))
    return nullptr;
  if (std::strcmp(pNode->lpszFileName, lpFile) == 0) return pNode;
  for (std::uint16_t i = 0; i < pNode->wChildrenUsed; ++i) {
    if (!LY_ASSERT(pNode->lpChildList[i] != NULL, kModule)) return nullptr;
    if (LINKNODE* found = FindFileByName(lpFile, pNode->lpChildList[i])) return found;
  }
  return nullptr;
}

LINKNODE* LinkManager::FindFileByNumber(std::uint16_t wNumber, LINKNODE* pNode) {
  if (!pNode) return nullptr;
  if (pNode->wFileNumber == wNumber) return pNode;
  for (std::uint16_t i = 0; i < pNode->wChildrenUsed; ++i) {
    if (!LY_ASSERT(pNode->lpChildList[i] != NULL, kModule)) return nullptr;
    if (LINKNODE* found = FindFileByNumber(wNumber, pNode->lpChildList[i])) return found;
  }
  return nullptr;
}

ReportTable* LinkManager::FileFromName(const char* lpszFName) {
  LINKNODE* n = FindFileByName(lpszFName, LinkRoot);
  return n ? n->ToastedFile : nullptr;
}

ReportTable* LinkManager::FileFromNumber(std::uint16_t wFile) {
  LINKNODE* n = FindFileByNumber(wFile, LinkRoot);
  return n ? n->ToastedFile : nullptr;
}

FileObject* LinkManager::FileObjectByNumber(std::uint16_t FileNumber) {
  LINKNODE* n = FindFileByNumber(FileNumber, LinkRoot);
  return n ? n->lpFileObject : nullptr;
}

// A root-level table walked to its end stays done, so a second call prints nothing for it.
void LinkManager::TraverseFiles() {
  for (std::uint16_t i = 0; i < LinkRoot->wChildrenUsed; ++i)
    while (TraverseFilesRecursively(LinkRoot->lpChildList[i], 0)) {
    }
}

// Handles one record and returns nonzero while another follows. With two records, the first call
// prints record 1 and returns nonzero; the second prints record 2, sets DoneIteration and returns
// 0.
int LinkManager::TraverseFilesRecursively(LINKNODE* LinkNode, std::uint16_t wDepth) {
  if (bAbort || !LinkNode || LinkNode->DoneIteration) return 0;
  ReportTable* file = LinkNode->ToastedFile;
  if (!file) return 0;
  if (LinkNode->lpFileObject) LinkNode->lpFileObject->Display();

  for (std::uint16_t i = 0; i < LinkNode->wChildrenUsed; ++i) {
    LINKNODE* child = LinkNode->lpChildList[i];
    if (!child || !child->ToastedFile) continue;
    // The parent's value of the field the child links to.
    std::string value;
    if (Named(child->lpszFieldLinkedTo) && file->FindFieldName(child->lpszFieldLinkedTo)) {
      std::size_t n = std::size_t{file->GetFieldLength()} + 1;
      std::string buffer(n, '\0');
      file->GetFieldData(buffer.data());
      value = buffer.c_str();
    }
    unsigned char fieldNumber = 0;
    if (Named(child->lpszFieldLinked) && child->ToastedFile->FindFieldName(child->lpszFieldLinked))
      fieldNumber = child->ToastedFile->GetFieldNumber();
    // The criteria must be set before FirstRecord, whose result then tells whether a record
    // matches. This also clears the DoneIteration left from the previous parent record.
    child->ToastedFile->SetLinkCriteria(fieldNumber, value.c_str());
    child->DoneIteration = child->ToastedFile->FirstRecord() ? 0 : 1;
  }
  for (std::uint16_t i = 0; i < LinkNode->wChildrenUsed; ++i)
    while (TraverseFilesRecursively(LinkNode->lpChildList[i], static_cast<std::uint16_t>(wDepth + 1))) {
    }

  // Steps on only after the children are done, because their criteria came from the current
  // record.
  int more = file->NextRecord();
  LinkNode->DoneIteration = more ? 0 : 1;
  return more;
}
