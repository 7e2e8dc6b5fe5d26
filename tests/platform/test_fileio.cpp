// Tests of OpenFile and the handle calls: error codes, case-blind names,
// separators, sharing, temporary names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

#include "platform/fileio.h"
#include "testutil.h"

using testutil::TempDir;

// Exercises OpenFile and the calls that work on its handles against real files in a temporary
// directory made for each test. Failures are checked twice where it matters: the call returns
// HFILE_ERROR, and the OFSTRUCT passed in carries a DOS error code translated from errno. A
// successful open leaves the resolved path in the same structure, which a later reopen can use in
// place of a name. The last test covers the creation of unique temporary files.
TEST(OpenFile, ErrorCodesOfFailedOpens) {
  TempDir dir;
  testutil::WriteFile(dir / "present.dat", "x");
  mkdir((dir / "sub").c_str(), 0777);
  // A missing name in an existing directory gives 2, while a directory part that is absent, or is
  // really a file as in present.dat/x, gives 3. Opening a directory as a file gives 5.
  struct Case {
    std::string path;
    UINT style;
    WORD code;
  } cases[] = {
      {dir / "missing.dat", OF_READ, 2},
      {dir / "nodir/missing.dat", OF_READ, 3},
      {dir / "nodir/new.dat", OF_CREATE | OF_WRITE, 3},
      {dir / "sub", OF_READ, 5},
      {dir / "present.dat/x", OF_READ, 3},
      {"", OF_READ, 2},
  };
  for (const Case& c : cases) {
    OFSTRUCT ofs;
    EXPECT_EQ(HFILE_ERROR, OpenFile(c.path.c_str(), &ofs, c.style)) << c.path;
    EXPECT_EQ(c.code, ofs.nErrCode) << c.path;
  }
  if (geteuid() != 0) {  // root reads anything, so the permission case needs a user
    testutil::WriteFile(dir / "locked.dat", "x");
    chmod((dir / "locked.dat").c_str(), 0);
    OFSTRUCT ofs;
    EXPECT_EQ(HFILE_ERROR, OpenFile((dir / "locked.dat").c_str(), &ofs, OF_READ));
    EXPECT_EQ(5, ofs.nErrCode);
  }
}

TEST(OpenFile, ErrnoMapping) {
  // ENOENT alone cannot tell a missing file from a missing directory, so the caller passes that as
  // a flag, which turns 2 into 3.
  struct {
    int err;
    bool missingDir;
    WORD code;
  } cases[] = {{ENOENT, false, 2}, {ENOENT, true, 3}, {EMFILE, false, 4}, {ENFILE, false, 4},
               {EACCES, false, 5}, {EROFS, false, 5},  {EEXIST, false, 80}, {EBADF, false, 6},
               {ENOTDIR, false, 3}, {ENOSPC, false, 29}, {EINVAL, false, 87}};
  for (const auto& c : cases) EXPECT_EQ(c.code, platform::DosErrorFromErrno(c.err, c.missingDir)) << c.err;
}

TEST(OpenFile, CaseBlindOpenOfExistingNamesAndBothSeparators) {
  TempDir dir;
  mkdir((dir / "Data").c_str(), 0777);
  testutil::WriteFile(dir / "Data/fund.dbf", "table");
  // Only the part below the temporary directory changes case and separator, so \DATA\FUND.DBF has
  // to be matched to Data/fund.dbf on disk.
  std::string winStyle = dir.path() + "\\DATA\\FUND.DBF";
  OFSTRUCT ofs;
  HFILE h = OpenFile(winStyle.c_str(), &ofs, OF_READ);
  ASSERT_NE(HFILE_ERROR, h);
  char buf[8] = {0};
  EXPECT_EQ(5u, _lread(h, buf, sizeof buf));
  EXPECT_STREQ("table", buf);
  EXPECT_EQ(0, _lclose(h));
  // The structure reports the spelling found on disk, not the one asked for.
  EXPECT_EQ(dir / "Data/fund.dbf", std::string(ofs.szPathName));

  // The existence test and reopen use the resolved full path.
  OFSTRUCT exist;
  EXPECT_NE(HFILE_ERROR, OpenFile((dir / "data/FUND.dbf").c_str(), &exist, OF_EXIST));
  // No name is given: the path comes from the structure that the OF_EXIST call filled, so that
  // call must come first.
  h = OpenFile(nullptr, &exist, OF_REOPEN | OF_READWRITE);
  ASSERT_NE(HFILE_ERROR, h);
  _lclose(h);

  // A created file takes the name as given.
  h = OpenFile((dir / "Data/NEW.DBF").c_str(), &ofs, OF_CREATE | OF_WRITE);
  ASSERT_NE(HFILE_ERROR, h);
  _lclose(h);
  EXPECT_TRUE(testutil::Exists(dir / "Data/NEW.DBF"));
  EXPECT_FALSE(testutil::Exists(dir / "Data/new.dbf"));
}

TEST(OpenFile, CreateReadWriteSeekLengthDelete) {
  TempDir dir;
  std::string p = dir / "f.bin";
  testutil::WriteFile(p, "old contents");
  OFSTRUCT ofs;
  HFILE h = OpenFile(p.c_str(), &ofs, OF_CREATE | OF_READWRITE);  // empties the file
  ASSERT_NE(HFILE_ERROR, h);
  EXPECT_EQ(0, _filelength(h));
  EXPECT_EQ(6u, _lwrite(h, "abcdef", 6));
  EXPECT_EQ(6, _filelength(h));
  // From offset 2, three bytes give "cde"; the zeroed fourth byte of buf terminates the string. At
  // the end of the file a read returns 0, which is distinct from the -1 of a bad handle.
  EXPECT_EQ(2, _llseek(h, 2, FILE_BEGIN));
  char buf[4] = {0};
  EXPECT_EQ(3u, _lread(h, buf, 3));
  EXPECT_STREQ("cde", buf);
  EXPECT_EQ(6, _llseek(h, 0, FILE_END));
  EXPECT_EQ(0u, _lread(h, buf, 3));
  EXPECT_EQ(0, _chsize(h, 3));
  EXPECT_EQ(3, _filelength(h));
  EXPECT_EQ(0, _lclose(h));
  EXPECT_EQ(HFILE_ERROR, _lclose(-1));
  EXPECT_EQ(static_cast<UINT>(-1), _lread(-1, buf, 1));

  // The result only signals success and is not a handle to close. Deleting again fails with 2, as
  // the file is gone.
  EXPECT_NE(HFILE_ERROR, OpenFile(p.c_str(), &ofs, OF_DELETE));
  EXPECT_FALSE(testutil::Exists(p));
  EXPECT_EQ(HFILE_ERROR, OpenFile(p.c_str(), &ofs, OF_DELETE));
  EXPECT_EQ(2, ofs.nErrCode);
}

TEST(OpenFile, ReadOnlyHandleRefusesWrites) {
  TempDir dir;
  testutil::WriteFile(dir / "r.bin", "data");
  OFSTRUCT ofs;
  HFILE h = OpenFile((dir / "r.bin").c_str(), &ofs, OF_READ);
  ASSERT_NE(HFILE_ERROR, h);
  // The failure value is -1 cast to UINT because the call returns an unsigned count.
  EXPECT_EQ(static_cast<UINT>(-1), _lwrite(h, "x", 1));
  _lclose(h);
  EXPECT_EQ("data", testutil::ReadFile(dir / "r.bin"));
}

// Both opens happen in one process, so the sharing check must work between handles and not just
// between processes; fcntl record locks, for instance, would not conflict here. Closing the first
// handle releases the file, and the same open then succeeds.
TEST(OpenFile, ExclusiveSharingGivesSharingViolation) {
  TempDir dir;
  testutil::WriteFile(dir / "s.bin", "x");
  OFSTRUCT a, b;
  HFILE h1 = OpenFile((dir / "s.bin").c_str(), &a, OF_READWRITE | OF_SHARE_EXCLUSIVE);
  ASSERT_NE(HFILE_ERROR, h1);
  EXPECT_EQ(HFILE_ERROR, OpenFile((dir / "s.bin").c_str(), &b, OF_READ | OF_SHARE_EXCLUSIVE));
  EXPECT_EQ(32, b.nErrCode);
  _lclose(h1);
  HFILE h2 = OpenFile((dir / "s.bin").c_str(), &b, OF_READ | OF_SHARE_EXCLUSIVE);
  EXPECT_NE(HFILE_ERROR, h2);
  _lclose(h2);
}

TEST(OpenFile, LongPathsAreKeptWhole) {
  TempDir dir;
  std::string p = dir.path();
  // Each level adds 39 characters, so six levels and the file name add 244 to the temporary path.
  // The directories are made one by one because mkdir does not create parents.
  for (int i = 0; i < 6; ++i) {
    p += "/a-directory-name-that-is-rather-long-" + std::to_string(i);
    mkdir(p.c_str(), 0777);
  }
  p += "/TABLE.DBF";
  ASSERT_GT(p.size(), 200u);
  OFSTRUCT ofs;
  HFILE h = OpenFile(p.c_str(), &ofs, OF_CREATE | OF_WRITE);
  ASSERT_NE(HFILE_ERROR, h);
  _lclose(h);
  EXPECT_EQ(p, std::string(ofs.szPathName));

  // Ten characters more than the path buffer's size cannot fit; the test asks for some error code
  // without fixing which.
  std::string tooLong(OFS_MAXPATHNAME + 10, 'x');
  EXPECT_EQ(HFILE_ERROR, OpenFile(tooLong.c_str(), &ofs, OF_READ));
  EXPECT_NE(0, ofs.nErrCode);
}

TEST(TempNames, CreatedAtomicallyAndDistinct) {
  TempDir dir;
  std::set<std::string> names;
  // The files are left in place, so each new name must avoid the earlier ones. The prefix CP stays
  // and the six X characters are replaced, which keeps the base name at eight characters.
  for (int i = 0; i < 20; ++i) {
    char name[OFS_MAXPATHNAME];
    ASSERT_EQ(1, platform::CreateUniqueFile(dir.path().c_str(), "CPXXXXXX", name, sizeof name));
    EXPECT_TRUE(testutil::Exists(name));
    std::string base = std::string(name).substr(dir.path().size() + 1);
    EXPECT_EQ(8u, base.size());
    EXPECT_EQ("CP", base.substr(0, 2));
    names.insert(name);
  }
  EXPECT_EQ(20u, names.size());

  // Eight bytes cannot hold even the base name with its terminator, so the call must return 0.
  char small[8];
  EXPECT_EQ(0, platform::CreateUniqueFile(dir.path().c_str(), "CPXXXXXX", small, sizeof small));

  // GetTempFileName has to follow TMPDIR, which is cleared at the end so that later tests are not
  // pointed at this directory.
  setenv("TMPDIR", dir.path().c_str(), 1);
  char tmp[OFS_MAXPATHNAME];
  EXPECT_NE(0u, GetTempFileName(0, "", 0, tmp, sizeof tmp));
  EXPECT_EQ(0, std::strncmp(tmp, dir.path().c_str(), dir.path().size()));
  EXPECT_TRUE(testutil::Exists(tmp));
  unsetenv("TMPDIR");
}
