// LinkManager: the tables of a report as a tree, and the traversal that
// drives the report.
//
// Under the artificial root "ROOT" hang the tables read in full; under a
// table hang the tables whose records belong to one of its records, matched
// by a link field. TraverseFiles walks depth first: for each root-level table
// every record in its order, and after each record all matching records of
// each child (each with its own children), children in registration order.
// bAbort (set by Escape at a screen page end) stops the walk after the record
// being printed. The tree owns its nodes; a node owns its table, its file
// object and its child list. Names are the definition's texts (not copied).
#pragma once

#include <cstdint>

#include "report/reporttable.h"

class FileObject;

enum LINKTYPE : std::uint16_t { LT_ONEONE = 0, LT_ONEMANY = 1, LT_ROOT = 32767 };

struct LINKNODE {
  LINKNODE* Parent = nullptr;
  std::uint16_t wFileNumber = 0;
  const char* lpszFileName = nullptr;
  const char* lpszFieldLinked = nullptr;
  const char* lpszFieldLinkedTo = nullptr;
  LINKTYPE LinkType = LT_ONEMANY;
  ReportTable* ToastedFile = nullptr;
  std::uint16_t wChildCount = 0;
  std::uint16_t wChildrenUsed = 0;
  LINKNODE** lpChildList = nullptr;
  const char* lpszFirstKey = nullptr;
  const char* lpszLastKey = nullptr;
  const char* lpszIndexField = nullptr;
  FileObject* lpFileObject = nullptr;
  int DoneIteration = 0;
};

class LinkManager {
 public:
  LinkManager();
  ~LinkManager();
  LinkManager(const LinkManager&) = delete;
  LinkManager& operator=(const LinkManager&) = delete;

  // Registers a table; its number, or -1 when the parent is not in the tree.
  int AddFile(const char* lpszFileName, const char* lpszDLLName, const char* lpszField, const char* lpszLinkFile,
              const char* lpszLinkField, const char* lpszIndex, const char* FirstKey, const char* LastKey,
              FileObject* Object);
  ReportTable* FileFromName(const char* lpszFName);
  ReportTable* operator[](const char* FileName) { return FileFromName(FileName); }
  ReportTable* FileFromNumber(std::uint16_t wFile);
  ReportTable* operator[](std::uint16_t FileNumber) { return FileFromNumber(FileNumber); }
  FileObject* FileObjectByNumber(std::uint16_t FileNumber);
  std::uint16_t GetNumberofFiles() const { return FileCount; }
  void TraverseFiles();
  // Closes every table and frees every node and file object (the destructor does it too).
  void Clear();

  LINKNODE* LinkRoot;
  std::uint16_t FileCount;

 private:
  LINKNODE* FindFileByName(const char* lpFile, LINKNODE* pNode);
  LINKNODE* FindFileByNumber(std::uint16_t wNumber, LINKNODE* pNode);
  int TraverseFilesRecursively(LINKNODE* LinkNode, std::uint16_t wDepth);
  void DestroyNode(LINKNODE* pNode);
  // Orphans: tables whose parent was not found; owned, never traversed.
  LINKNODE** lpOrphans = nullptr;
  std::uint16_t wOrphans = 0;
};

// Stops the traversal (set by Escape at a screen page end; cleared by the LinkManager constructor).
extern int bAbort;
