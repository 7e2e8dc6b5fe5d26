// Tests of the xBase driver MXB: header and descriptors byte by byte, record
// operations, field conversions and the refusal of damaged or foreign headers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "platform/fileio.h"
#include "storage/mxb.h"
#include "testutil.h"

namespace {

// One column for MakeList. The type is an FT_ code; width is stored in 16 bits and dec in 8, so
// larger values would be cut by the casts.
struct FieldSpec {
  const char* name;
  std::uint32_t type;
  unsigned width;
  unsigned dec;
};

// Builds the field list that WriteHeader takes, numbering the fields from 1 in the order given.
// Every field gets the picture "X" whatever its type, so the header tests depend on type, width
// and decimals alone. Entries and definitions come from new, and the caller must release them with
// DestroyFieldList; the fixture does so for list_. Empty specs give a null list.
TFLE* MakeList(const std::vector<FieldSpec>& specs) {
  TFLE* head = nullptr;
  std::uint32_t n = 0;
  for (const auto& s : specs) {
    auto* d = new TFIELDDEF;
    d->SetName(s.name);
    d->SetPicture("X");
    d->dwNumber = ++n;
    d->dwType = s.type;
    d->wLength = static_cast<std::uint16_t>(s.width);
    d->bDecimalPlaces = static_cast<std::uint8_t>(s.dec);
    auto* e = new TFLE;
    e->FieldDef = d;
    AppendFieldEntry(&head, e);
  }
  return head;
}

// Needs off + 4 to lie within s, and U16 needs off + 2, so tests of fresh headers compare against
// files known to reach that far.
std::uint32_t U32(const std::string& s, std::size_t off) { return byteorder::Get32(s.data() + off); }
unsigned U16(const std::string& s, std::size_t off) { return byteorder::Get16(s.data() + off); }

// A 32-byte descriptor.
std::string Descriptor(const char* name, char type, unsigned width, unsigned dec = 0) {
  // Starting from zeros ends a short name with a NUL and leaves byte 31, the index flag, clear. At
  // most 11 name bytes are copied, which keeps the type letter at byte 11 out of reach of a long
  // name.
  std::string d(32, '\0');
  std::memcpy(&d[0], name, std::min<std::size_t>(std::strlen(name), 11));
  d[11] = type;
  d[16] = static_cast<char>(width);
  d[17] = static_cast<char>(dec);
  return d;
}

// A table file from its descriptors, header and record sizes, count and records.
std::string TableBytes(const std::vector<std::string>& descs, unsigned headerSize, unsigned recordSize,
                       std::uint32_t count, const std::string& records) {
  // The sizes and the count are stored as passed and not worked out from descs or records, which
  // lets a test declare a header that contradicts its own contents.
  std::string h(32, '\0');
  h[0] = 0x03;
  byteorder::Put32(h.data() + 4, count);
  byteorder::Put16(h.data() + 8, headerSize);
  byteorder::Put16(h.data() + 10, recordSize);
  for (const auto& d : descs) h += d;
  // 0x0D closes the descriptors, so one field needs 32 + 32 + 1 = 65 bytes. Zeros fill up to a
  // larger headerSize; with a smaller one nothing is cut, and the declared size is simply too low.
  h += '\x0D';
  while (h.size() < headerSize) h += '\0';
  return h + records + "\x1A";
}

// Holds the one open table of a test. Create or Open has to run before the MXB is built, because
// OpenFile fills the ofs_ that the driver is constructed from. TearDown also runs after a failed
// ASSERT, so handle and field list are released there and not in the test bodies.
class MxbTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_ / "TABLE.DBF"; }
  int Create() {
    h_ = OpenFile(Path().c_str(), &ofs_, OF_CREATE | OF_READWRITE);
    return h_;
  }
  int Open() {
    h_ = OpenFile(Path().c_str(), &ofs_, OF_READWRITE);
    return h_;
  }
  void TearDown() override {
    // An h_ of -1 means nothing is open. A test that closes the file itself must set h_ back to
    // -1, or the handle would be closed twice.
    if (h_ >= 0) _lclose(h_);
    DestroyFieldList(&list_);
  }
  std::string Bytes() const { return testutil::ReadFile(Path()); }

  testutil::TempDir dir_;
  OFSTRUCT ofs_;
  int h_ = -1;
  TFLE* list_ = nullptr;
};

TEST_F(MxbTest, HeaderOfOneCharacterFieldIsExact) {
  ASSERT_GE(Create(), 0);
  MXB mxb(nullptr, ofs_);
  list_ = MakeList({{"name", FT_CHAR, 10, 0}});
  unsigned long dwRecordSize = 0, dwCount = 0;
  ASSERT_EQ(1, mxb.WriteHeader(h_, &list_, &dwRecordSize, &dwCount));
  // One byte for the deletion mark plus ten for the field.
  EXPECT_EQ(11u, dwRecordSize);
  EXPECT_EQ(65u, mxb.dwHeaderSize);
  std::string b = Bytes();
  // The header's 65 bytes are followed by the end byte 0x1A even while the table is empty.
  ASSERT_EQ(66u, b.size());
  EXPECT_EQ(0x03, static_cast<unsigned char>(b[0]));
  EXPECT_EQ(0u, U32(b, 4));
  EXPECT_EQ(65u, U16(b, 8));
  EXPECT_EQ(11u, U16(b, 10));
  EXPECT_EQ(0, b[14]);
  EXPECT_EQ(56u + 33u, U16(b, 30));
  // The lower-case name given to MakeList is stored in capitals and padded with NULs to 11 bytes.
  EXPECT_EQ(std::string("NAME\0\0\0\0\0\0\0", 11), b.substr(32, 11));
  EXPECT_EQ('C', b[43]);
  EXPECT_EQ(10, b[48]);
  EXPECT_EQ(0, b[63]);
  EXPECT_EQ('\x0D', b[64]);
  EXPECT_EQ('\x1A', b[65]);
  // Offsets count from the start of the record, where byte 0 is the deletion mark, so the first
  // field starts at 1. WriteHeader fills them into the caller's list.
  EXPECT_EQ(1u, list_->lpOffset);
}

TEST_F(MxbTest, HeaderWithMemoAndIndexedFieldAndOffsets) {
  ASSERT_GE(Create(), 0);
  MXB mxb(nullptr, ofs_);
  list_ = MakeList({{"NUM", FT_NUMERIC, 8, 2}, {"NOTE", FT_MEMO, 10, 0}, {"WHEN", FT_DATE, 8, 0},
                    {"OK", FT_LOGICAL, 1, 0}, {"T", FT_TIME, 5, 0}});
  // Only the first field is marked as indexed, so the checks of descriptor byte 31 below can tell
  // a flag kept for its field from one set on all of them.
  list_->FieldDef->bIndexed = 1;
  // The count starts at 7 to show that WriteHeader resets it and does not just leave a zero alone.
  unsigned long dwRecordSize = 0, dwCount = 7;
  ASSERT_EQ(1, mxb.WriteHeader(h_, &list_, &dwRecordSize, &dwCount));
  EXPECT_EQ(0u, dwCount);  // a new file has no records
  std::string b = Bytes();
  // The memo field changes the first byte from the 0x03 of a plain table to 0x8B.
  EXPECT_EQ(0x8B, static_cast<unsigned char>(b[0]));
  EXPECT_EQ(33u + 5 * 32, U16(b, 8));
  EXPECT_EQ(1u + 8 + 10 + 8 + 1 + 5, U16(b, 10));
  EXPECT_EQ(56u * 5 + 33, U16(b, 30));
  // Time has no letter of its own when written: the FT_TIME field is stored as 'C'.
  const char letters[] = {'N', 'M', 'D', 'L', 'C'};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(letters[i], b[32 + 32 * i + 11]) << i;
  EXPECT_EQ(2, b[32 + 17]);
  EXPECT_EQ(1, b[32 + 31]);
  EXPECT_EQ(0, b[64 + 31]);
  std::vector<unsigned> offsets;
  TFLE* p = list_;
  // The list is circular, with the last entry pointing back to the head, hence the do loop that
  // stops on return to list_. The offsets are running sums after the deletion mark: 1, 1 + 8 = 9,
  // 9 + 10 = 19, 19 + 8 = 27, 27 + 1 = 28.
  do {
    offsets.push_back(p->lpOffset);
    p = p->next;
  } while (p != list_);
  EXPECT_EQ((std::vector<unsigned>{1, 9, 19, 27, 28}), offsets);
}

// The type letters 'f' and 'm' are lower case on purpose: they must be read like 'F' and 'M', with
// 'F' becoming FT_NUMERIC. The record size 43 is 1 + 10 + 8 + 5 + 1 + 8 + 10.
TEST_F(MxbTest, ReadHeaderBuildsFieldsWithPictures) {
  std::vector<std::string> d = {Descriptor("NAME", 'C', 10), Descriptor("AMOUNT", 'N', 8, 2),
                                Descriptor("QTY", 'f', 5), Descriptor("DONE", 'L', 1),
                                Descriptor("DAY", 'D', 8), Descriptor("NOTE", 'm', 10)};
  d[0][31] = 1;
  testutil::WriteFile(Path(), TableBytes(d, 33 + 32 * 6, 43, 0, ""));
  ASSERT_GE(Open(), 0);
  MXB mxb(nullptr, ofs_);
  unsigned long dwRecordSize = 0, dwCount = 0;
  ASSERT_EQ(1, mxb.ReadHeader(h_, &list_, &dwRecordSize, &dwCount));
  EXPECT_EQ(43u, dwRecordSize);
  ASSERT_EQ(6u, CountFieldList(list_));
  // Pictures are derived from type and width: a character field of 10 gives "10X", a numeric one
  // of 8 with 2 decimals "8#.2#", and one without decimals just "5#".
  struct Want {
    const char* name;
    std::uint32_t type;
    const char* picture;
    unsigned offset;
  } want[] = {{"NAME", FT_CHAR, "10X", 1},    {"AMOUNT", FT_NUMERIC, "8#.2#", 11}, {"QTY", FT_NUMERIC, "5#", 19},
              {"DONE", FT_LOGICAL, "L", 24},  {"DAY", FT_DATE, "##/##/####", 25}, {"NOTE", FT_MEMO, "10M", 33}};
  TFLE* p = list_;
  for (const auto& w : want) {
    EXPECT_STREQ(w.name, p->FieldDef->lpszName);
    EXPECT_EQ(w.type, p->FieldDef->dwType) << w.name;
    EXPECT_STREQ(w.picture, p->FieldDef->lpszPicture);
    EXPECT_EQ(w.offset, p->lpOffset) << w.name;
    p = p->next;
  }
  EXPECT_EQ(1, list_->FieldDef->bIndexed);
  EXPECT_EQ(0, list_->next->FieldDef->bIndexed);
  // After as many steps as there are fields, the walk must be back at the head.
  EXPECT_EQ(list_, p);
}

// The 'T' field takes 8 bytes in the record but is handed out as a 4-wide character field with the
// picture "##:##". The next field must still start at 1 + 8 = 9. An offset built from the reported
// width would be 5 and would read "0:0" in place of "ABC".
TEST_F(MxbTest, TimeFieldIsFourWideButLaterOffsetsFollowTheStoredWidth) {
  std::vector<std::string> d = {Descriptor("AT", 'T', 8), Descriptor("NAME", 'C', 3)};
  std::string rec = " 12:30:00ABC";
  testutil::WriteFile(Path(), TableBytes(d, 33 + 64, 12, 1, rec));
  ASSERT_GE(Open(), 0);
  MXB mxb(nullptr, ofs_);
  unsigned long dwRecordSize = 0, dwCount = 0;
  ASSERT_EQ(1, mxb.ReadHeader(h_, &list_, &dwRecordSize, &dwCount));
  EXPECT_EQ(FT_CHAR, list_->FieldDef->dwType);
  EXPECT_EQ(4u, list_->FieldDef->wLength);
  EXPECT_STREQ("##:##", list_->FieldDef->lpszPicture);
  EXPECT_EQ(9u, list_->next->lpOffset);
  char buf[16];
  unsigned long n = 1;
  int del = 0;
  ASSERT_EQ(1, mxb.ReadRecord(h_, &n, buf, &dwCount, &del));
  char out[8];
  MXB::ProcessFieldRead(out, buf + list_->next->lpOffset, 3, FT_CHAR);
  EXPECT_STREQ("ABC", out);
}

// One damaged header and the message it must raise. The deltas distort the sizes around an
// otherwise consistent table; with both at 0 the fault lies in the descriptor.
struct BadHeaderCase {
  const char* what;
  std::string descriptor;
  unsigned headerDelta;  // subtracted from the right header size
  int recordDelta;       // added to the right record size
  const char* message;
};

TEST_F(MxbTest, DamagedHeadersAndDescriptorsAreRefusedWithTheirMessage) {
  std::string longName = Descriptor("ABCDEFGHIJ", 'C', 5);
  // Ten letters would still leave byte 10 for the closing NUL; the 'K' makes the name 11 long.
  longName[10] = 'K';
  std::string notEnded = Descriptor("ABC", 'C', 5);
  // The name ends after "ABC", but the last of the 11 name bytes is not NUL, which gives a
  // different message from a name that is too long.
  notEnded[10] = 'Z';
  std::vector<BadHeaderCase> cases = {
      {"empty name", Descriptor("", 'C', 5), 0, 0, "Field name is too short"},
      {"long name", longName, 0, 0, "Field name is too long"},
      {"name not ended", notEnded, 0, 0, "Field name does not end with a NULL."},
      {"type letter", Descriptor("X", 'Q', 5), 0, 0, "Invalid field type"},
      {"date width 6", Descriptor("X", 'D', 6), 0, 0, "Field picture is too small."},
      {"numeric width 21", Descriptor("X", 'N', 21), 0, 0, "Field picture is too long."},
      {"numeric 3,2", Descriptor("X", 'N', 3, 2), 0, 0, "Field picture is too small."},
      {"decimals on character", Descriptor("X", 'C', 5, 1), 0, 0, "Field picture is invalid."},
      {"header too small", Descriptor("X", 'C', 5), 2, 0, "xBase header is too small."},
      {"record too small", Descriptor("X", 'C', 5), 0, -1, "Record size is too small."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The right sizes for one field are a header of 65 and a record of 1 + width, the width being
    // taken from descriptor byte 16. For the width 5 case with recordDelta -1 the file declares 5
    // where 6 are needed.
    testutil::WriteFile(Path(), TableBytes({c.descriptor}, 65 - c.headerDelta,
                                           static_cast<unsigned>(1 + static_cast<unsigned char>(c.descriptor[16]) +
                                                                 c.recordDelta),
                                           0, ""));
    std::string before = Bytes();
    ASSERT_GE(Open(), 0);
    // Supplies the answer to the one message box expected. It is created anew for each case so
    // that its transcript holds that case's message only.
    testutil::ScriptedSession session({"msgbox ok"});
    MXB mxb(nullptr, ofs_);
    unsigned long dwRecordSize = 0, dwCount = 0;
    EXPECT_EQ(0, mxb.ReadHeader(h_, &list_, &dwRecordSize, &dwCount));
    auto t = session.Transcript();
    ASSERT_EQ(1u, t.size());
    EXPECT_NE(std::string::npos, t[0].find(std::string("\"text\":\"") + c.message + " - ")) << t[0];
    EXPECT_NE(std::string::npos, t[0].find("TABLE.DBF")) << t[0];
    EXPECT_EQ(before, Bytes());  // nothing written
    // The next case rewrites the same path, so file and list are released here and not left to
    // TearDown.
    _lclose(h_);
    h_ = -1;
    DestroyFieldList(&list_);
  }
}

// The single field needs 6 bytes, but the header declares 9. The declared size has to govern
// reading, writing and the position of records, and the 3 bytes that belong to no field must
// survive a read, change and write.
TEST_F(MxbTest, LargerRecordSizeIsReadAndItsExtraBytesKept) {
  std::string rec = " ABCDE" + std::string("\x01\x02\x03", 3);
  testutil::WriteFile(Path(), TableBytes({Descriptor("X", 'C', 5)}, 65, 9, 1, rec));
  ASSERT_GE(Open(), 0);
  MXB mxb(nullptr, ofs_);
  unsigned long dwRecordSize = 0, dwCount = 0;
  ASSERT_EQ(1, mxb.ReadHeader(h_, &list_, &dwRecordSize, &dwCount));
  EXPECT_EQ(9u, dwRecordSize);
  char buf[9];
  unsigned long n = 1;
  int del = 0;
  ASSERT_EQ(1, mxb.ReadRecord(h_, &n, buf, &dwCount, &del));
  MXB::ProcessFieldWrite(buf + 1, "XY", 5, FT_CHAR);
  ASSERT_EQ(1, mxb.WriteRecord(h_, &n, buf, &dwCount, &del));
  EXPECT_EQ(" XY   " + std::string("\x01\x02\x03", 3), Bytes().substr(65, 9));
}

// The header claims 1000000000 records while the file holds 12 bytes of them, 2 records of 6.
// Reading works with the count the file can hold; writing is refused, both as an append and as an
// overwrite, and leaves the bytes as they were.
TEST_F(MxbTest, RecordCountBeyondTheFileReadsWhatIsThereAndRefusesWrites) {
  std::string recs = " AAAAA BBBBB";
  testutil::WriteFile(Path(), TableBytes({Descriptor("X", 'C', 5)}, 65, 6, 1000000000u, recs));
  ASSERT_GE(Open(), 0);
  MXB mxb(nullptr, ofs_);
  unsigned long dwRecordSize = 0, dwCount = 0;
  ASSERT_EQ(1, mxb.ReadHeader(h_, &list_, &dwRecordSize, &dwCount));
  EXPECT_EQ(2u, dwCount);
  unsigned long total = 0;
  ASSERT_EQ(1, mxb.GetNumberofRecords(h_, &total));
  EXPECT_EQ(2u, total);
  char buf[6];
  int del = 0;
  unsigned long n = 2;
  EXPECT_EQ(1, mxb.ReadRecord(h_, &n, buf, &dwCount, &del));
  EXPECT_EQ(0, std::memcmp(buf, " BBBBB", 6));
  n = 3;
  EXPECT_EQ(0, mxb.ReadRecord(h_, &n, buf, &dwCount, &del));  // the end, no message
  EXPECT_EQ(2u, dwCount);

  std::string before = Bytes();
  testutil::ScriptedSession session({"msgbox ok", "msgbox ok"});
  // Record number 0 asks WriteRecord to append; the 1 further down asks for an overwrite.
  n = 0;
  std::memcpy(buf, " CCCCC", 6);
  EXPECT_EQ(0, mxb.WriteRecord(h_, &n, buf, &dwCount, &del));
  n = 1;
  EXPECT_EQ(0, mxb.WriteRecord(h_, &n, buf, &dwCount, &del));
  auto t = session.Transcript();
  ASSERT_EQ(2u, t.size());
  EXPECT_NE(std::string::npos, t[0].find("Record count is larger than the file holds")) << t[0];
  EXPECT_EQ(before, Bytes());
}

TEST_F(MxbTest, AppendWritesAfterTheLastRecordWithEndByteAndCount) {
  ASSERT_GE(Create(), 0);
  MXB mxb(nullptr, ofs_);
  list_ = MakeList({{"CODE", FT_CHAR, 3, 0}, {"QTY", FT_NUMERIC, 4, 0}});
  unsigned long dwRecordSize = 0, dwCount = 0;
  ASSERT_EQ(1, mxb.WriteHeader(h_, &list_, &dwRecordSize, &dwCount));
  const unsigned hs = 33 + 64, rs = 8;
  for (unsigned i = 0; i < 4; ++i) {
    // The bytes after the blank deletion mark start as zeros, and the two field writes then fill
    // all seven of them.
    char rec[8] = {' '};
    std::string code = "C" + std::to_string(i);
    MXB::ProcessFieldWrite(rec + 1, code.c_str(), 3, FT_CHAR);
    MXB::ProcessFieldWrite(rec + 4, std::to_string(7 * i).c_str(), 4, FT_NUMERIC);
    unsigned long n = 0;
    int del = 0;
    ASSERT_EQ(1, mxb.WriteRecord(h_, &n, rec, &dwCount, &del));
    // The append puts the new record's number, counted from 1, back into n.
    EXPECT_EQ(i + 1, n);
    EXPECT_EQ(i + 1, dwCount);
    std::string b = Bytes();
    // Each append overwrites the old end byte and writes a new one, so the file grows by exactly
    // 8: 97 + 8 + 1 = 106 after the first record, 114 after the second.
    EXPECT_EQ(hs + (i + 1) * rs + 1, b.size());
    EXPECT_EQ('\x1A', b.back());
    EXPECT_EQ(i + 1, U32(b, 4));
  }
  std::string b = Bytes();
  // Text is padded on the right and numbers on the left: "C3 " followed by "  21".
  EXPECT_EQ(" C3   21", b.substr(hs + 3 * rs, rs));
  // The date of the last change is today's.
  unsigned char y, m, d;
  M_GetDate(&y, &m, &d);
  EXPECT_EQ(y, static_cast<unsigned char>(b[1]));
  EXPECT_EQ(m, static_cast<unsigned char>(b[2]));
  EXPECT_EQ(d, static_cast<unsigned char>(b[3]));
}

TEST_F(MxbTest, UnsetBytesOfANewRecordAreStoredAsBlanks) {
  ASSERT_GE(Create(), 0);
  MXB mxb(nullptr, ofs_);
  list_ = MakeList({{"NAME", FT_CHAR, 5, 0}, {"NUM", FT_NUMERIC, 4, 0}, {"OK", FT_LOGICAL, 1, 0}});
  unsigned long dwRecordSize = 0, dwCount = 0;
  ASSERT_EQ(1, mxb.WriteHeader(h_, &list_, &dwRecordSize, &dwCount));
  // Everything but "AB" stays zero, the deletion mark included. WriteRecord must turn these zeros
  // into blanks before they reach the file.
  char rec[11] = {0};
  std::memcpy(rec + 1, "AB", 2);
  unsigned long n = 0;
  int del = 0;
  ASSERT_EQ(1, mxb.WriteRecord(h_, &n, rec, &dwCount, &del));
  EXPECT_EQ(" AB         ", Bytes().substr(33 + 96, 11) + " ");
  char buf[11], out[8];
  ASSERT_EQ(1, mxb.ReadRecord(h_, &n, buf, &dwCount, &del));
  EXPECT_STREQ("AB", MXB::ProcessFieldRead(out, buf + 1, 5, FT_CHAR));
  // Blank fields read back differently by type: a numeric one as an empty string, a logical one as
  // a single blank.
  EXPECT_STREQ("", MXB::ProcessFieldRead(out, buf + 6, 4, FT_NUMERIC));
  EXPECT_STREQ(" ", MXB::ProcessFieldRead(out, buf + 10, 1, FT_LOGICAL));
}

TEST_F(MxbTest, RecordNumberChecksDeleteAndUndelete) {
  ASSERT_GE(Create(), 0);
  MXB mxb(nullptr, ofs_);
  list_ = MakeList({{"X", FT_CHAR, 2, 0}});
  unsigned long dwRecordSize = 0, dwCount = 0;
  ASSERT_EQ(1, mxb.WriteHeader(h_, &list_, &dwRecordSize, &dwCount));
  char rec[3] = {' ', 'a', 'b'};
  unsigned long n = 0;
  int del = 0;
  ASSERT_EQ(1, mxb.WriteRecord(h_, &n, rec, &dwCount, &del));

  // Four refusals, four answers. Numbers below 1 and numbers past the count have separate
  // messages. WriteRecord is tried with 2 and not 0, since 0 would append.
  testutil::ScriptedSession session({"msgbox ok", "msgbox ok", "msgbox ok", "msgbox ok"});
  unsigned long zero = 0, two = 2, one = 1;
  char buf[3];
  EXPECT_EQ(0, mxb.ReadRecord(h_, &zero, buf, &dwCount, &del));
  EXPECT_EQ(0, mxb.WriteRecord(h_, &two, rec, &dwCount, &del));
  EXPECT_EQ(0, mxb.DeleteRecord(h_, &zero, &dwCount, &del));
  EXPECT_EQ(0, mxb.UndeleteRecord(h_, &two, &dwCount, &del));
  auto t = session.Transcript();
  ASSERT_EQ(4u, t.size());
  EXPECT_NE(std::string::npos, t[0].find("Record number is too small."));
  EXPECT_NE(std::string::npos, t[1].find("Invalid record number"));
  EXPECT_NE(std::string::npos, t[2].find("Record number is too small."));
  EXPECT_NE(std::string::npos, t[3].find("Invalid record number"));

  ASSERT_EQ(1, mxb.DeleteRecord(h_, &one, &dwCount, &del));
  EXPECT_EQ(1, del);
  ASSERT_EQ(1, mxb.ReadRecord(h_, &one, buf, &dwCount, &del));
  EXPECT_EQ(1, del);
  // Deleting only sets byte 0 to '*'; the record stays in place and can still be read, with del
  // reporting the mark.
  EXPECT_EQ('*', buf[0]);
  ASSERT_EQ(1, mxb.UndeleteRecord(h_, &one, &dwCount, &del));
  ASSERT_EQ(1, mxb.ReadRecord(h_, &one, buf, &dwCount, &del));
  EXPECT_EQ(0, del);
  // Byte 0 other than "*" is written as a space.
  rec[0] = 'x';
  ASSERT_EQ(1, mxb.WriteRecord(h_, &one, rec, &dwCount, &del));
  // The header is 65 bytes long, so byte 65 is the deletion mark of record 1.
  EXPECT_EQ(' ', Bytes()[65]);
}

// stored is the field as it lies in a record, width bytes without a closing NUL of its own; text
// is the C string on the caller's side.
struct ConvCase {
  const char* stored;
  unsigned width;
  std::uint32_t type;
  const char* text;
};

// Trailing blanks and NULs are dropped and numbers lose their leading blanks, while character data
// keeps them, as in " AB". An all-blank character field gives one blank, an all-blank numeric
// field an empty string.
TEST(MxbFieldConversion, ReadTable) {
  std::vector<ConvCase> cases = {
      {"     ", 5, FT_CHAR, " "},          {"AB   ", 5, FT_CHAR, "AB"},       {"  12.50", 7, FT_NUMERIC, "12.50"},
      {"   7", 4, FT_NUMERIC, "7"},        {"    ", 4, FT_NUMERIC, ""},       {" AB\0\0", 5, FT_CHAR, " AB"},
      {"T", 1, FT_LOGICAL, "T"},           {"19991231", 8, FT_DATE, "19991231"}, {"  -3.1", 6, FT_NUMERIC, "-3.1"},
  };
  for (const auto& c : cases) {
    char out[32];
    EXPECT_STREQ(c.text, MXB::ProcessFieldRead(out, c.stored, c.width, c.type)) << c.stored;
    char inplace[32];
    std::memcpy(inplace, c.stored, c.width);
    // The 'Z' shows that the in-place form goes by width and writes its own NUL, so its buffer
    // needs up to width + 1 bytes.
    inplace[c.width] = 'Z';
    EXPECT_STREQ(c.text, MXB::ProcessFieldRead(inplace, c.width, c.type));
  }
}

TEST(MxbFieldConversion, WriteTable) {
  std::vector<ConvCase> cases = {
      {"   7", 4, FT_NUMERIC, "7"}, {"AB   ", 5, FT_CHAR, "AB"}, {"12.50", 5, FT_NUMERIC, "12.50"},
      {"T", 1, FT_LOGICAL, "T"},   {" ", 1, FT_LOGICAL, ""},     {"19991231", 8, FT_DATE, "19991231"},
  };
  for (const auto& c : cases) {
    char out[32];
    std::memset(out, '#', sizeof out);
    MXB::ProcessFieldWrite(out, c.text, c.width, c.type);
    EXPECT_EQ(std::string(c.stored, c.width), std::string(out, c.width)) << c.text;
    // Inside a record the next field starts at this byte, so a closing NUL would damage it.
    EXPECT_EQ('#', out[c.width]);  // no terminating byte
    if (c.width > 1) {
      char inplace[32];
      std::strcpy(inplace, c.text);
      MXB::ProcessFieldWrite(inplace, c.width, c.type);
      EXPECT_EQ(std::string(c.stored, c.width), std::string(inplace, c.width));
      // Unlike the form with two buffers, the in-place one does end the result with a NUL and
      // needs width + 1 bytes.
      EXPECT_EQ(0, inplace[c.width]);
    }
  }
}

TEST(MxbCaps, CapabilityRecordAndMemoFileName) {
  OFSTRUCT ofs;
  MXB mxb(nullptr, ofs);
  TFILECAPS caps;
  // Filling with 0xEE first exposes a member that GetFileCaps leaves unset, even one expected to
  // be 0.
  std::memset(&caps, 0xEE, sizeof caps);
  ASSERT_EQ(1, mxb.GetFileCaps(&caps));
  EXPECT_EQ(0x1000Fu, caps.dwFieldTypes);
  EXPECT_EQ(0xBu, caps.dwIndexTypes);
  EXPECT_EQ(4000u, caps.dwMaxRecordSize);
  EXPECT_EQ(10, caps.bMaxFieldNameLength);
  EXPECT_EQ(47, caps.wMaxIndexes);
  EXPECT_EQ(100, caps.wMaxIndexPhysicalLength);
  EXPECT_EQ(10, caps.bMemoPtrLength);
  EXPECT_EQ(0, caps.byFieldExtraBytes);
  EXPECT_EQ(254, caps.wMaxCharacterLength);
  // The name is changed in place, so it has to be a writable array and not a literal. A one-letter
  // name comes back unchanged.
  char name[] = "C:\\DATA\\FUND.DBF";
  MXB::GetMemoFileName(name);
  EXPECT_STREQ("C:\\DATA\\FUND.DBT", name);
  char one[] = "F";
  MXB::GetMemoFileName(one);
  EXPECT_STREQ("F", one);
}

}  // namespace

namespace {

// n goes in as the number of records wanted and comes out as the number read: 4 wanted from record
// 3 of 5 gives 3. They begin at (3 - 1) * 6 = 12 in recs and span 18 bytes. A start past the last
// record returns 0 and sets n to 0.
TEST_F(MxbTest, ReadRecordsReadsABlockUpToTheEnd) {
  std::string recs;
  for (int i = 0; i < 5; ++i) recs += " R" + std::to_string(i) + "   ";
  testutil::WriteFile(Path(), TableBytes({Descriptor("X", 'C', 5)}, 65, 6, 5, recs));
  ASSERT_GE(Open(), 0);
  MXB mxb(nullptr, ofs_);
  unsigned long rs = 0, count = 0;
  ASSERT_EQ(1, mxb.ReadHeader(h_, &list_, &rs, &count));
  char buf[6 * 4];
  unsigned long n = 4;
  ASSERT_EQ(1, mxb.ReadRecords(h_, 3, &n, buf, &count));
  EXPECT_EQ(3u, n);  // records 3 to 5
  EXPECT_EQ(recs.substr(12, 18), std::string(buf, 18));
  n = 4;
  EXPECT_EQ(0, mxb.ReadRecords(h_, 6, &n, buf, &count));
  EXPECT_EQ(0u, n);
}

}  // namespace
