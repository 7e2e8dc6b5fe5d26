// Tests of the native table driver: header file and header block layouts,
// records and the deleted list, memo chains, and damaged or refused input.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "platform/fileio.h"
#include "storage/lyc3.h"
#include "storage/m3cfile.h"
#include "testutil.h"

namespace {

// The shape of one field as a test gives it. MakeList turns a row of these into the linked list
// that the driver takes, so the order of the rows is the order of the fields in the record.
struct FieldSpec {
  const char* name;
  std::uint32_t type;
  std::uint16_t width;
  const char* picture;
  bool indexed;
};

// Builds the field list on the heap, and the caller must release it with DestroyFieldList. Fields
// are numbered from 1 in the order given. Record offsets are left unset here; the tests read them
// back after the driver has worked them out.
TFLE* MakeList(const std::vector<FieldSpec>& specs) {
  TFLE* head = nullptr;
  std::uint32_t n = 1;
  for (const FieldSpec& s : specs) {
    auto* e = new TFLE;
    e->FieldDef = new TFIELDDEF;
    e->FieldDef->SetName(s.name);
    e->FieldDef->SetPicture(s.picture);
    e->FieldDef->dwType = s.type;
    e->FieldDef->wLength = s.width;
    e->FieldDef->dwNumber = n++;
    e->FieldDef->bIndexed = s.indexed ? 1 : 0;
    AppendFieldEntry(&head, e);
  }
  return head;
}

// Reads four bytes in the byte order of the files, low byte first. The range is not checked here,
// so a test asserts the size of the file before it looks inside.
std::uint32_t U32(const std::string& bytes, std::size_t at) {
  return byteorder::Get32(bytes.data() + at);
}

// The 16-bit cells of a field's entry are signed: the damaged-header test stores a width of -1 in
// one.
std::int16_t I16(const std::string& bytes, std::size_t at) {
  return static_cast<std::int16_t>(byteorder::Get16(bytes.data() + at));
}

// Gives each test its own directory with TABLE.DAT and TABLE.M3C in it. Create must come first,
// since it opens hf_, fills list_ and gives drv_ its slot size. After that, tests change the table
// through drv_ and check the raw bytes with Data and Header, so a write and a read that are wrong
// in the same way do not hide each other.
class Lyc3Test : public ::testing::Test {
 protected:
  // Google Test runs this after a failed assertion as well, so the handle and the list are
  // released however the test ended.
  void TearDown() override {
    CloseData();
    DestroyFieldList(&list_);
  }

  // Creates the table (header file and header block), then reads it back as the data engine does.
  void Create(const std::vector<FieldSpec>& specs) {
    list_ = MakeList(specs);
    OpenData(OF_CREATE | OF_READWRITE);
    unsigned long size = 0, records = 0;
    // One driver object writes and another reads. What drv_ knows of the table therefore comes
    // from the two files and not from values that the writing left in memory.
    ASSERT_EQ(1, writer_.WriteHeader(hf_, name_.data(), &list_, &size, &records)) << writer_.GetError();
    DestroyFieldList(&list_);
    ASSERT_EQ(1, drv_.ReadHeader(hf_, name_.data(), &list_, &size, &records)) << drv_.GetError();
  }

  // Closes the handle in use first, so a test can open the table again in another mode without
  // losing track of it. OF_CREATE empties the data file; OF_READWRITE alone keeps its bytes.
  void OpenData(UINT mode) {
    CloseData();
    hf_ = OpenFile(name_.data(), &ofs_, mode);
    ASSERT_NE(HFILE_ERROR, hf_);
  }
  // Setting HFILE_ERROR afterwards makes a second call harmless, which OpenData and TearDown rely
  // on.
  void CloseData() {
    if (hf_ != HFILE_ERROR) _lclose(hf_);
    hf_ = HFILE_ERROR;
  }

  // Reads by path while hf_ may still be open, so the result shows what the driver has really
  // written out at that moment.
  std::string Data() { return testutil::ReadFile(dir_ / "TABLE.DAT"); }
  std::string Header() { return testutil::ReadFile(dir_ / "TABLE.M3C"); }

  // Adds a live record and returns its slot number. The number 0 passed to WriteRecord asks for a
  // new record. Field text goes in at byte 4, after the four status bytes, which stay zero for a
  // live record; the zero fill also ends a short text. The text must fit in the slot after those
  // four bytes.
  unsigned long Add(const std::string& fields) {
    std::vector<char> rec(drv_.RecordSize + 1, 0);
    std::memcpy(rec.data() + 4, fields.data(), fields.size());
    unsigned long n = 0, count = 0;
    // Starts at 1 so that the check below proves the driver cleared it.
    int del = 1;
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_EQ(1, drv_.WriteRecord(hf_, &n, rec.data(), &count, &del)) << drv_.GetError();
    EXPECT_EQ(0, del);
    return n;
  }

  // Declaration order matters: members are initialised from top to bottom, and nameStr_ is built
  // from dir_.
  testutil::TempDir dir_;
  std::string nameStr_ = dir_ / "TABLE.DAT";
  std::vector<char> name_;  // the terminated path, as the driver takes a char*
  OFSTRUCT ofs_;
  HFILE hf_ = HFILE_ERROR;
  TFLE* list_ = nullptr;
  LYC3 writer_;
  LYC3 drv_;

 public:
  // The + 1 takes the terminating zero along, so name_.data() can be passed as a C string.
  Lyc3Test() { name_.assign(nameStr_.c_str(), nameStr_.c_str() + nameStr_.size() + 1); }
};

}  // namespace

TEST_F(Lyc3Test, HeaderFileAndBlockLayout) {
  // The names are in lower and mixed case to show that the header file stores them in capitals.
  Create({{"name", FT_CHAR, 10, "10X", true}, {"Price", FT_NUMERIC, 5, "5#", false}});
  // Four status bytes, then each field with one zero byte after it: 4 + (10 + 1) + (5 + 1) = 21.
  EXPECT_EQ(21u, drv_.RecordSize);

  std::string h = Header();
  // The header file is the four-byte slot size followed by 128 bytes for each field.
  ASSERT_EQ(4u + 2 * 128, h.size());
  EXPECT_EQ(21u, U32(h, 0));
  const std::size_t f1 = 4, f2 = 4 + 128;
  EXPECT_EQ(0, h[f1 + 0]);
  EXPECT_STREQ("NAME", h.c_str() + f1 + 1);
  EXPECT_EQ(0, h[f1 + 22]);  // no index file name
  EXPECT_EQ('D', h[f1 + 37]);
  EXPECT_EQ(1, I16(h, f1 + 38));
  EXPECT_EQ(0, I16(h, f1 + 40));
  EXPECT_EQ(4, I16(h, f1 + 42));
  EXPECT_EQ(10, I16(h, f1 + 44));
  EXPECT_EQ('C', h[f1 + 46]);
  EXPECT_STREQ("10X", h.c_str() + f1 + 47);
  EXPECT_STREQ("PRICE", h.c_str() + f2 + 1);
  EXPECT_EQ(0, I16(h, f2 + 38));
  // The first field starts at 4 and takes 10 + 1 bytes, so the second starts at 15.
  EXPECT_EQ(15, I16(h, f2 + 42));
  EXPECT_EQ(5, I16(h, f2 + 44));
  EXPECT_EQ('N', h[f2 + 46]);

  std::string d = Data();
  ASSERT_EQ(21u, d.size());
  // All ones in the head means that the deleted list is empty.
  EXPECT_EQ(0xFFFFFFFFu, U32(d, 0));
  EXPECT_EQ(0u, U32(d, 4));
  EXPECT_EQ(0u, U32(d, 8));
  // The slot count includes the header block, which is slot 0, so a table without records has 1.
  EXPECT_EQ(1u, U32(d, 12));
  EXPECT_EQ(21u, U32(d, 16));
  // The header fields take 20 bytes and the block is filled up to one whole slot. That lets slot n
  // start at n * 21 with no extra offset.
  EXPECT_EQ(0, d[20]);

  ASSERT_NE(nullptr, list_);
  const TFLE* second = list_->next;
  // The field list is a ring: the last entry leads back to the first. A walk over it must stop
  // when it meets the head again, not at a null pointer.
  EXPECT_EQ(list_, second->next);
  EXPECT_EQ(second, list_->prev);
  EXPECT_STREQ("NAME", list_->FieldDef->lpszName);
  EXPECT_EQ(FT_CHAR, list_->FieldDef->dwType);
  EXPECT_EQ(4u, list_->lpOffset);
  EXPECT_EQ(1, list_->FieldDef->bIndexed);
  EXPECT_EQ(1u, list_->FieldDef->dwNumber);
  EXPECT_EQ(FT_NUMERIC, second->FieldDef->dwType);
  EXPECT_EQ(15u, second->lpOffset);
  EXPECT_EQ(2u, second->FieldDef->dwNumber);
  EXPECT_EQ(0, second->FieldDef->bIndexed);
  EXPECT_EQ(0, second->FieldDef->bDecimalPlaces);
}

TEST_F(Lyc3Test, NewEmptyDataFileGetsItsHeaderBlockOnRead) {
  Create({{"A", FT_CHAR, 10, "10X", false}, {"B", FT_CHAR, 5, "5X", false}});
  OpenData(OF_CREATE | OF_READWRITE);  // empties the data file, keeps the header file
  ASSERT_EQ(0u, Data().size());
  LYC3 fresh;
  TFLE* list = nullptr;
  // Starts at 7 so that the 0 expected below must come from the driver.
  unsigned long size = 0, records = 7;
  // A data file of length zero counts as new and gets a header block. A file that has bytes but
  // too few for a block is refused instead, as MissingHeaderFileAndDamagedDataHeader shows.
  ASSERT_EQ(1, fresh.ReadHeader(hf_, name_.data(), &list, &size, &records));
  DestroyFieldList(&list);
  EXPECT_EQ(21u, size);
  EXPECT_EQ(0u, records);
  std::string d = Data();
  ASSERT_EQ(21u, d.size());
  EXPECT_EQ(1u, U32(d, 12));
  EXPECT_EQ(21u, U32(d, 16));
}

TEST_F(Lyc3Test, AppendDeleteAndReuse) {
  Create({{"A", FT_CHAR, 10, "10X", false}, {"B", FT_NUMERIC, 5, "5#", false}});
  EXPECT_EQ(1u, Add("first"));
  EXPECT_EQ(2u, Add("second"));
  std::string d = Data();
  ASSERT_EQ(3u * 21, d.size());
  EXPECT_EQ(3u, U32(d, 12));
  // Slot 1 starts at byte 21. Its status is 0 for a live record, and its first field follows at 21
  // + 4 = 25.
  EXPECT_EQ(0u, U32(d, 21));
  EXPECT_EQ("first", std::string(d.data() + 25));

  std::vector<char> rec(22, 'x');
  unsigned long n = 1, count = 2;
  int del = 0;
  ASSERT_EQ(1, drv_.DeleteRecord(hf_, &n, rec.data(), &count, &del));
  EXPECT_EQ(1, del);
  d = Data();
  EXPECT_EQ(1u, U32(d, 0));   // head of the deleted list
  EXPECT_EQ(1u, U32(d, 4));   // deleted count
  EXPECT_EQ(3u, U32(d, 12));  // slot count unchanged
  // The deleted slot is rewritten as a whole: none of the 'x' bytes passed in rec remain. Its
  // first word is the link to the next deleted slot, here all ones because the list holds just
  // this one.
  std::string slot = d.substr(21, 21);
  std::string expected(21, '\0');
  byteorder::Put32(expected.data(), 0xFFFFFFFF);
  expected[8] = 1;
  expected[12] = 2;
  expected[16] = 25;
  expected[17] = 4;
  EXPECT_EQ(expected, slot);

  // Read back as deleted.
  std::vector<char> buf(22);
  n = 1;
  EXPECT_EQ(SUCCESS, drv_.ReadRecord(hf_, &n, buf.data(), &count, &del));
  EXPECT_EQ(1, del);

  // Deleting again must not link the slot in twice.
  n = 1;
  ASSERT_EQ(1, drv_.DeleteRecord(hf_, &n, rec.data(), &count, &del));
  EXPECT_EQ(1u, U32(Data(), 4));

  // A new record takes the slot at the head of the deleted list, so slot 1 comes back and the slot
  // count stays at 3. With the list empty again, the next record is appended as slot 3.
  EXPECT_EQ(1u, Add("reused"));
  d = Data();
  EXPECT_EQ(0xFFFFFFFFu, U32(d, 0));
  EXPECT_EQ(0u, U32(d, 4));
  EXPECT_EQ(3u, U32(d, 12));
  EXPECT_EQ(3u, Add("third"));
  n = 1;
  EXPECT_EQ(SUCCESS, drv_.ReadRecord(hf_, &n, buf.data(), &count, &del));
  EXPECT_EQ(0, del);
  // The count given back leaves out the header block: four slots, three records.
  EXPECT_EQ(3u, count);
  EXPECT_STREQ("reused", buf.data() + 4);
}

TEST_F(Lyc3Test, RecordNumbersOutOfRange) {
  Create({{"A", FT_CHAR, 16, "16X", false}});
  Add("one");
  std::vector<char> buf(drv_.RecordSize + 1);
  unsigned long count = 0;
  int del = 0;
  // With one record, 0 is the header block, 2 is the first number past the end and 99 is far past
  // it. ReadRecord answers with codes of its own such as SUCCESS and MEMO_RECORD, while
  // UpdateRecord and DeleteRecord answer 1 for done and 0 for refused.
  for (unsigned long bad : {0ul, 2ul, 99ul}) {
    SCOPED_TRACE(bad);
    unsigned long n = bad;
    EXPECT_EQ(1, drv_.ReadRecord(hf_, &n, buf.data(), &count, &del));
    EXPECT_EQ(0, drv_.UpdateRecord(hf_, bad, buf.data()));
    unsigned long cnt = 5;
    EXPECT_EQ(0, drv_.DeleteRecord(hf_, &n, buf.data(), &cnt, &del));
  }
  // The refused calls left the slot count and the deleted list as they were. A delete of slot 0
  // would have damaged both, since they are stored there.
  std::string d = Data();
  EXPECT_EQ(2u, U32(d, 12));
  EXPECT_EQ(0xFFFFFFFFu, U32(d, 0));
}

TEST_F(Lyc3Test, UpdateKeepsDeletedAndMemoSlots) {
  Create({{"A", FT_CHAR, 16, "16X", false}});
  Add("one");
  Add("two");
  std::vector<char> buf(drv_.RecordSize + 1, 0);
  unsigned long n = 1, count = 2;
  int del = 0;
  ASSERT_EQ(1, drv_.DeleteRecord(hf_, &n, buf.data(), &count, &del));
  std::string before = Data();
  std::memcpy(buf.data() + 4, "edited", 7);
  // Writing a live status over a slot that is still on the deleted list would break the list: its
  // link would be lost, and a later add could take the edited record's slot.
  EXPECT_EQ(0, drv_.UpdateRecord(hf_, 1, buf.data()));
  EXPECT_EQ(unsigned{LYC3_NOT_A_DATA_RECORD}, drv_.GetError());
  EXPECT_EQ(before, Data());
  ASSERT_EQ(1, drv_.UpdateRecord(hf_, 2, buf.data()));
  n = 2;
  std::vector<char> back(drv_.RecordSize + 1);
  EXPECT_EQ(SUCCESS, drv_.ReadRecord(hf_, &n, back.data(), &count, &del));
  EXPECT_STREQ("edited", back.data() + 4);
}

// A slot must be able to hold the 20 bytes of header fields. With slots of 15 bytes, slot 1 would
// begin at byte 15 and the first record would overwrite the slot size stored at byte 16.
TEST_F(Lyc3Test, ShortRecordsGetTwentyByteSlots) {
  Create({{"CODE", FT_CHAR, 10, "10X", false}});  // 4 + 11 = 15 bytes of fields
  EXPECT_EQ(20u, drv_.RecordSize);
  EXPECT_EQ(20u, U32(Header(), 0));
  std::string d = Data();
  ASSERT_EQ(20u, d.size());
  EXPECT_EQ(20u, U32(d, 16));
  EXPECT_EQ(1u, Add("ABCDEFGHIJ"));
  EXPECT_EQ(2u, Add("KLMNOPQRST"));
  d = Data();
  ASSERT_EQ(60u, d.size());
  EXPECT_EQ(3u, U32(d, 12));  // header fields intact
  EXPECT_EQ(20u, U32(d, 16));
  EXPECT_EQ("ABCDEFGHIJ", std::string(d.data() + 24, 10));
  std::vector<char> buf(21);
  unsigned long n = 2, count = 0;
  int del = 0;
  EXPECT_EQ(SUCCESS, drv_.ReadRecord(hf_, &n, buf.data(), &count, &del));
  EXPECT_EQ("KLMNOPQRST", std::string(buf.data() + 4, 10));
}

TEST_F(Lyc3Test, MemoOfHundredCharactersWithFiftyByteSlots) {
  // The slot is 4 + (40 + 1) + (4 + 1) = 50 bytes. A memo slot spends 4 on its status and 4 on the
  // link at its end, which leaves 42 for text.
  Create({{"TEXT", FT_CHAR, 40, "40X", false}, {"NOTES", FT_MEMO, 4, "4X", false}});
  ASSERT_EQ(50u, drv_.RecordSize);
  std::string text;
  for (int i = 0; i < 100; ++i) text += static_cast<char>('A' + i % 26);
  // A memo pointer is up to four decimal digits and a zero byte. An empty one means that there is
  // no old memo to remove.
  char ptr[5] = "";
  // 100 characters make chunks of 42, 42 and 16. The last chunk goes into the lowest slot and the
  // first into the highest, so the pointer names slot 3 and the chain runs downwards.
  ASSERT_EQ(1, drv_.WriteMemo(hf_, text.data(), ptr));
  EXPECT_STREQ("3", ptr);
  std::string d = Data();
  ASSERT_EQ(4u * 50, d.size());
  EXPECT_EQ(4u, U32(d, 12));
  // Slot 3: first chunk, next 2; slot 2: second chunk, next 1; slot 1: last, next 0.
  struct Slot {
    int slot;
    std::size_t from, len;
    std::uint32_t next;
  } slots[] = {{3, 0, 42, 2}, {2, 42, 42, 1}, {1, 84, 16, 0}};
  for (const Slot& s : slots) {
    SCOPED_TRACE(s.slot);
    std::string bytes = d.substr(s.slot * 50, 50);
    EXPECT_EQ(0xFFFFFFFEu, U32(bytes, 0));
    // A short last chunk is filled with spaces up to 42, and ReadMemo takes that filling off
    // again.
    std::string chunk = text.substr(s.from, s.len) + std::string(42 - s.len, ' ');
    EXPECT_EQ(chunk, bytes.substr(4, 42));
    EXPECT_EQ(s.next, U32(bytes, 46));
  }
  std::vector<char> buf(MAX_MEMO, 'z');
  ASSERT_EQ(1, drv_.ReadMemo(hf_, buf.data(), ptr));
  EXPECT_EQ(text, std::string(buf.data()));

  std::vector<char> rec(51);
  unsigned long n = 3, count = 0;
  int del = 1;
  EXPECT_EQ(MEMO_RECORD, drv_.ReadRecord(hf_, &n, rec.data(), &count, &del));
  EXPECT_EQ(0, del);
}

TEST_F(Lyc3Test, MemoOfExactlyOneChunkGetsAnEmptySecond) {
  Create({{"TEXT", FT_CHAR, 40, "40X", false}, {"NOTES", FT_MEMO, 4, "4X", false}});
  // The number of chunks is length / 42 + 1: 42 characters give 2, and an empty memo gives 1. Code
  // that works out slot numbers must count the blank chunk too.
  std::string text(42, 'q');
  char ptr[5] = "";
  ASSERT_EQ(1, drv_.WriteMemo(hf_, text.data(), ptr));
  EXPECT_STREQ("2", ptr);
  std::string d = Data();
  ASSERT_EQ(3u * 50, d.size());
  EXPECT_EQ(std::string(42, ' '), d.substr(50 + 4, 42));  // slot 1: the empty last chunk
  EXPECT_EQ(0u, U32(d, 50 + 46));
  EXPECT_EQ(1u, U32(d, 100 + 46));
  std::vector<char> buf(MAX_MEMO);
  ASSERT_EQ(1, drv_.ReadMemo(hf_, buf.data(), ptr));
  EXPECT_EQ(text, std::string(buf.data()));

  char empty[5] = "";
  ASSERT_EQ(1, drv_.WriteMemo(hf_, const_cast<char*>(""), empty));
  EXPECT_STREQ("3", empty);
  ASSERT_EQ(1, drv_.ReadMemo(hf_, buf.data(), empty));
  EXPECT_STREQ("", buf.data());
}

TEST_F(Lyc3Test, RewritingAMemoFreesTheOldChain) {
  Create({{"TEXT", FT_CHAR, 40, "40X", false}, {"NOTES", FT_MEMO, 4, "4X", false}});
  char ptr[5] = "";
  std::string first(60, 'a');
  ASSERT_EQ(1, drv_.WriteMemo(hf_, first.data(), ptr));
  EXPECT_STREQ("2", ptr);
  std::string second = "short text";
  // The new text is appended before the old chain is freed. That is why it lands in slot 3
  // although slots 1 and 2 become free in the same call.
  ASSERT_EQ(1, drv_.WriteMemo(hf_, second.data(), ptr));
  EXPECT_STREQ("3", ptr);
  std::string d = Data();
  EXPECT_EQ(4u, U32(d, 12));
  EXPECT_EQ(2u, U32(d, 4));  // slots 1 and 2 deleted
  EXPECT_EQ(1u, U32(d, 0));  // 2 was deleted first, then 1
  // The first word of slot 1 links to slot 2, the next entry of the deleted list.
  EXPECT_EQ(2u, U32(d, 50));
  std::vector<char> buf(MAX_MEMO);
  ASSERT_EQ(1, drv_.ReadMemo(hf_, buf.data(), ptr));
  EXPECT_EQ(second, std::string(buf.data()));
  // A data record reuses a freed memo slot; memos never do.
  EXPECT_EQ(1u, Add("data"));
}

TEST_F(Lyc3Test, LongMemoFillsTheBufferExactly) {
  Create({{"TEXT", FT_CHAR, 40, "40X", false}, {"NOTES", FT_MEMO, 4, "4X", false}});
  // MAX_MEMO counts the terminating zero, so this is the longest text the buffer can hold. The
  // marks at both ends show up a character lost at either side.
  std::string text(MAX_MEMO - 1, 'm');
  text[0] = 'S';
  text.back() = 'E';
  char ptr[5] = "";
  ASSERT_EQ(1, drv_.WriteMemo(hf_, text.data(), ptr));
  std::vector<char> buf(MAX_MEMO);
  ASSERT_EQ(1, drv_.ReadMemo(hf_, buf.data(), ptr));
  EXPECT_EQ(text, std::string(buf.data()));
  // A smaller buffer cannot hold it: refused, not overrun.
  std::vector<char> small(100, 'z');
  EXPECT_EQ(BAD_MEMO, drv_.ReadMemo(hf_, small.data(), ptr, small.size()));
  EXPECT_STREQ("", small.data());
}

TEST_F(Lyc3Test, MemoBeyondSlot9999IsRefused) {
  Create({{"TEXT", FT_CHAR, 40, "40X", false}, {"NOTES", FT_MEMO, 4, "4X", false}});
  // Writing the header block with a null field list sets the slot count to records + 1. The next
  // append then goes to slot 9998 without thousands of records having to be written first.
  unsigned long size = 50, records = 9997;  // slot count 9998
  ASSERT_EQ(1, drv_.WriteHeader(hf_, name_.data(), nullptr, &size, &records));
  char ptr[5] = "";
  std::string two(50, 't');  // two chunks: slots 9998 and 9999
  ASSERT_EQ(1, drv_.WriteMemo(hf_, two.data(), ptr));
  EXPECT_STREQ("9999", ptr);
  long length = _filelength(hf_);
  std::string one = "x";
  // This needs slot 10000, whose five digits do not fit a four-character pointer. The unchanged
  // file length below shows that it is refused before anything is appended.
  EXPECT_EQ(0, drv_.WriteMemo(hf_, one.data(), ptr));
  EXPECT_EQ(unsigned{LYC3_MEMO_SLOT_TOO_HIGH}, drv_.GetError());
  EXPECT_STREQ("9999", ptr);  // the old memo stays named and readable
  EXPECT_EQ(length, _filelength(hf_));
  std::vector<char> buf(MAX_MEMO);
  ASSERT_EQ(1, drv_.ReadMemo(hf_, buf.data(), ptr));
  EXPECT_EQ(two, std::string(buf.data()));
}

// Long chains are read a run of slots at a time; a chain whose slots do not
// run down one by one (another program's order) reads as well.
TEST_F(Lyc3Test, LongAndReorderedMemoChainsReadBack) {
  Create({{"TEXT", FT_CHAR, 40, "40X", false}, {"NOTES", FT_MEMO, 4, "4X", false}});
  std::string text;
  // Steps of 7 letters make neighbouring chunks differ: the first three begin with 'a', 'i' and
  // 'q'. Chunks read in the wrong order would therefore change the text.
  for (int i = 0; i < 3000; ++i) text += static_cast<char>('a' + (i * 7) % 26);
  char ptr[5] = "";
  ASSERT_EQ(1, drv_.WriteMemo(hf_, text.data(), ptr));  // 72 chunks of 42 characters
  EXPECT_STREQ("72", ptr);
  EXPECT_EQ(73u, U32(Data(), 12));
  std::vector<char> buf(MAX_MEMO);
  ASSERT_EQ(1, drv_.ReadMemo(hf_, buf.data(), ptr));
  EXPECT_EQ(text, std::string(buf.data()));

  // The first three chunks (slots 72, 71, 70) put in the order 70 -> 72 -> 71 -> 69.
  std::string d = Data();
  // Slots are cut from the copy in d, so the writes below cannot change a chunk before it has been
  // moved.
  auto slot = [&](int n) { return d.substr(static_cast<std::size_t>(n) * 50, 50); };
  std::string first = slot(72), second = slot(71), third = slot(70);
  // Gives back a copy of a slot with a new link in its last four bytes, low byte first.
  auto link = [](std::string s, std::uint32_t next) {
    for (int i = 0; i < 4; ++i) s[46 + i] = static_cast<char>((next >> (8 * i)) & 0xFF);
    return s;
  };
  // The first chunk moves to slot 70, the second to 72 and the third to 71, whose link leads on to
  // 69. From there the chain is as it was, so the pointer is the one other thing that changes.
  ASSERT_EQ(50u, lyc3::Write(hf_, 70 * 50, link(first, 72).data(), 50));
  ASSERT_EQ(50u, lyc3::Write(hf_, 72 * 50, link(second, 71).data(), 50));
  ASSERT_EQ(50u, lyc3::Write(hf_, 71 * 50, link(third, 69).data(), 50));
  char moved[5] = "70";
  ASSERT_EQ(1, drv_.ReadMemo(hf_, buf.data(), moved));
  EXPECT_EQ(text, std::string(buf.data()));
}

TEST_F(Lyc3Test, DamagedMemoChains) {
  Create({{"TEXT", FT_CHAR, 40, "40X", false}, {"NOTES", FT_MEMO, 4, "4X", false}});
  Add("a data record");  // slot 1
  char ptr[5] = "";
  std::string text(100, 'c');
  ASSERT_EQ(1, drv_.WriteMemo(hf_, text.data(), ptr));  // slots 2..4, first at 4
  EXPECT_STREQ("4", ptr);
  // The whole chain is 4, 3, 2. Each case replaces the 0 that ended it, and ReadMemo must report
  // BAD_MEMO with an empty buffer rather than hand over the part it had read.
  struct Case {
    const char* what;
    std::uint32_t next;  // written into slot 2, the last chunk
  } cases[] = {{"loops back", 4}, {"points to itself", 2}, {"beyond the file", 77}, {"into a data record", 1}};
  std::vector<char> buf(MAX_MEMO);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint8_t next[4];
    byteorder::Put32(next, c.next);
    ASSERT_EQ(4u, lyc3::Write(hf_, 2 * 50 + 46, next, 4));
    EXPECT_EQ(BAD_MEMO, drv_.ReadMemo(hf_, buf.data(), ptr));
    EXPECT_STREQ("", buf.data());
  }
  char bad[] = "77";
  EXPECT_EQ(BAD_MEMO, drv_.ReadMemo(hf_, buf.data(), bad));
  // Removing a chain that leads into a data record stops there and keeps the record.
  std::uint8_t next[4];
  // Sets the link once more, so that this part does not depend on which case ran last.
  byteorder::Put32(next, 1);
  ASSERT_EQ(4u, lyc3::Write(hf_, 2 * 50 + 46, next, 4));
  EXPECT_EQ(0, drv_.RemoveMemo(hf_, ptr));
  std::vector<char> rec(51);
  unsigned long n = 1, count = 0;
  int del = 1;
  EXPECT_EQ(SUCCESS, drv_.ReadRecord(hf_, &n, rec.data(), &count, &del));
  EXPECT_EQ(0, del);
  EXPECT_STREQ("a data record", rec.data() + 4);
}

TEST_F(Lyc3Test, LoopingChainIsRemovedWithoutEndlessLoop) {
  Create({{"TEXT", FT_CHAR, 40, "40X", false}, {"NOTES", FT_MEMO, 4, "4X", false}});
  char ptr[5] = "";
  std::string text(100, 'c');
  ASSERT_EQ(1, drv_.WriteMemo(hf_, text.data(), ptr));  // 3 -> 2 -> 1
  std::uint8_t next[4];
  byteorder::Put32(next, 3);
  ASSERT_EQ(4u, lyc3::Write(hf_, 1 * 50 + 46, next, 4));  // 1 -> 3
  // Slots 3, 2 and 1 are freed, then the link leads back to 3, which is no longer a memo slot. The
  // count of 3 shows that no slot was linked into the deleted list twice, which would have made
  // that list a loop.
  EXPECT_EQ(0, drv_.RemoveMemo(hf_, ptr));                // stops at the freed slot 3
  EXPECT_EQ(3u, U32(Data(), 4));
}

TEST_F(Lyc3Test, DatesAndTimesComeBackAsCharacterFields) {
  // The header file has no type letter for dates, times or logical values in these checks: they
  // are stored as 'C'. After reading, just the picture tells them from plain text, and for dates
  // and times the driver's own picture replaces the one given.
  Create({{"WHEN", FT_DATE, 8, "8#", false},
          {"AT", FT_TIME, 6, "6#", false},
          {"OK", FT_LOGICAL, 1, "U", false},
          {"MEMO", FT_MEMO, 4, "", false}});
  std::string h = Header();
  EXPECT_EQ('C', h[4 + 46]);
  EXPECT_STREQ("##/##/####", h.c_str() + 4 + 47);
  EXPECT_STREQ("##:##", h.c_str() + 4 + 128 + 47);
  EXPECT_EQ('C', h[4 + 256 + 46]);
  EXPECT_EQ('M', h[4 + 384 + 46]);
  const TFLE* f = list_;
  EXPECT_EQ(FT_CHAR, f->FieldDef->dwType);
  EXPECT_STREQ("##/##/####", f->FieldDef->lpszPicture);
  f = f->next;
  EXPECT_EQ(FT_CHAR, f->FieldDef->dwType);
  EXPECT_STREQ("##:##", f->FieldDef->lpszPicture);
  f = f->next;
  EXPECT_EQ(FT_CHAR, f->FieldDef->dwType);
  EXPECT_STREQ("U", f->FieldDef->lpszPicture);
  f = f->next;
  EXPECT_EQ(FT_MEMO, f->FieldDef->dwType);
}

TEST_F(Lyc3Test, RefusedListsLeaveTheOldHeaderFile) {
  Create({{"A", FT_CHAR, 16, "16X", false}});
  std::string header = Header();
  std::string data = Data();
  std::string longPicture(81, 'X');
  std::string longName(21, 'N');
  // The limits follow from the 128-byte field entry. A name has bytes 1 to 21, so 20 characters
  // and a zero; a picture has bytes 47 to 127, so 80 characters and a zero. A memo field of width
  // 3 could not hold a four-digit pointer.
  struct Case {
    FieldSpec shape;
    unsigned error;
  } cases[] = {
      {{"M", FT_MEMO, 3, "", false}, LYC3_MEMO_TOO_NARROW},
      {{"P", FT_CHAR, 10, longPicture.c_str(), false}, LYC3_PICTURE_TOO_LONG},
      {{longName.c_str(), FT_CHAR, 10, "", false}, LYC3_NAME_TOO_LONG},
      {{"W", FT_CHAR, 256, "", false}, LYC3_BAD_FIELD_WIDTH},
      {{"Z", FT_CHAR, 0, "", false}, LYC3_ZERO_FIELD_WIDTH},
      {{"", FT_CHAR, 10, "", false}, LYC3_NO_FIELD_NAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // A good field stands before the bad one. A driver that wrote fields as it checked them would
    // already have changed the header file, so the whole list has to be checked first.
    TFLE* bad = MakeList({{"B", FT_CHAR, 4, "4X", false}, c.shape});
    unsigned long size = 0, records = 0;
    LYC3 w;
    EXPECT_EQ(0, w.WriteHeader(hf_, name_.data(), &bad, &size, &records));
    EXPECT_EQ(c.error, w.GetError());
    EXPECT_NE(nullptr, LYC3ErrorText(w.GetError()));
    // BadField gives at most 20 characters of the name, or the field's number, here "#2", when the
    // name is empty.
    EXPECT_EQ(std::string(c.shape.name[0] ? c.shape.name : "#2").substr(0, 20), w.BadField());  // named, if cut
    DestroyFieldList(&bad);
    EXPECT_EQ(header, Header());
    EXPECT_EQ(data, Data());
  }
  // 80 characters fit; a date's own picture replaces a long one.
  TFLE* ok = MakeList({{"P", FT_CHAR, 10, std::string(80, 'X').c_str(), false},
                       {"D", FT_DATE, 8, longPicture.c_str(), false}});
  unsigned long size = 0, records = 0;
  EXPECT_EQ(1, writer_.WriteHeader(hf_, name_.data(), &ok, &size, &records));
  DestroyFieldList(&ok);
}

TEST_F(Lyc3Test, DamagedHeaderFilesAreRefused) {
  Create({{"A", FT_CHAR, 10, "10X", false}, {"B", FT_CHAR, 5, "5X", false}});
  const std::string good = Header();
  const std::string data = Data();
  auto withI16 = [&](std::size_t at, std::int16_t v) {
    std::string h = good;
    byteorder::Put16(h.data() + at, static_cast<std::uint16_t>(v));
    return h;
  };
  auto withU32 = [&](std::size_t at, std::uint32_t v) {
    std::string h = good;
    byteorder::Put32(h.data() + at, v);
    return h;
  };
  std::string unterminated = good;
  // Fills all 21 bytes of the name and leaves no zero, so reading it as a C string would run on
  // into the index file name.
  std::memset(unterminated.data() + 4 + 1, 'N', 21);
  std::string badType = good;
  badType[4 + 128 + 46] = 'Q';
  // Field A has offset 4 and width 10, B has offset 15 and width 5, and the slot size is 21. These
  // values must agree: a width of 11 for A would put B at 4 + 12 = 16 and not at 15.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"no fields", good.substr(0, 4)},
      {"too short for R", good.substr(0, 3)},
      {"part of a record", good.substr(0, 4 + 128 + 100)},
      {"slot size disagrees", withU32(0, 22)},
      {"offset does not follow", withI16(4 + 128 + 42, 16)},
      {"width does not add up", withI16(4 + 44, 11)},
      {"negative width", withI16(4 + 44, -1)},
      {"name not terminated", unterminated},
      {"unknown type letter", badType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::WriteFile(dir_ / "TABLE.M3C", c.bytes);
    LYC3 r;
    TFLE* list = nullptr;
    unsigned long size = 0, records = 0;
    EXPECT_EQ(0, r.ReadHeader(hf_, name_.data(), &list, &size, &records));
    // A refused header must not hand back a list that is partly built.
    EXPECT_EQ(nullptr, list);
    EXPECT_NE(0u, r.GetError());
    EXPECT_EQ(data, Data());
  }
  // The undamaged bytes are accepted again, so the refusals above come from the damage and not
  // from the way the file was replaced.
  testutil::WriteFile(dir_ / "TABLE.M3C", good);
  LYC3 r;
  TFLE* list = nullptr;
  unsigned long size = 0, records = 0;
  EXPECT_EQ(1, r.ReadHeader(hf_, name_.data(), &list, &size, &records));
  DestroyFieldList(&list);
}

TEST_F(Lyc3Test, MissingHeaderFileAndDamagedDataHeader) {
  Create({{"A", FT_CHAR, 10, "10X", false}, {"B", FT_CHAR, 5, "5X", false}});
  const std::string good = Data();
  TFLE* list = nullptr;
  unsigned long size = 0, records = 0;

  std::string other = dir_ / "OTHER.DAT";
  std::vector<char> otherName(other.c_str(), other.c_str() + other.size() + 1);
  LYC3 r;
  // The header file is looked up from the path and not from the open handle, so a path without one
  // fails although hf_ is good.
  EXPECT_EQ(0, r.ReadHeader(hf_, otherName.data(), &list, &size, &records));
  EXPECT_EQ(2u, r.GetError());  // file not found

  std::string wrongSize = good;
  // The block now says 30 while the header file says 21, and the two must agree.
  byteorder::Put32(wrongSize.data() + 16, 30);
  for (const std::string& bytes : {good.substr(0, 7), wrongSize}) {
    testutil::WriteFile(dir_ / "TABLE.DAT", bytes);
    LYC3 d;
    EXPECT_EQ(0, d.ReadHeader(hf_, name_.data(), &list, &size, &records));
    EXPECT_EQ(unsigned{LYC3_BAD_DATA_HEADER}, d.GetError());
    EXPECT_EQ(bytes, Data());  // nothing written over it
  }
}

TEST_F(Lyc3Test, DamagedDeletedListIsNotFollowed) {
  Create({{"A", FT_CHAR, 16, "16X", false}});
  Add("keep me");
  std::string d = Data();
  byteorder::Put32(d.data(), 1);  // head names a live record
  byteorder::Put32(d.data() + 4, 1);
  CloseData();
  testutil::WriteFile(dir_ / "TABLE.DAT", d);
  OpenData(OF_READWRITE);
  std::vector<char> rec(drv_.RecordSize + 1, 0);
  unsigned long n = 0;
  // No ReadHeader follows the reopening, so the driver has to take the list head from the file at
  // the time of the call. It must check that slot 1 is really deleted before using it, or the live
  // record would be overwritten.
  EXPECT_EQ(0, drv_.AddNewRecord(hf_, &n, rec.data()));
  EXPECT_EQ(unsigned{LYC3_BAD_DATA_HEADER}, drv_.GetError());
  EXPECT_EQ(d, Data());
}

TEST_F(Lyc3Test, IndexFileNameFromTheHeaderFile) {
  Create({{"NAME", FT_CHAR, 10, "10X", true}, {"CITY", FT_CHAR, 10, "10X", false}});
  std::string h = Header();
  std::memcpy(h.data() + 4 + 22, "TABLE.1", 8);
  std::memcpy(h.data() + 4 + 128 + 22, "TABLE.2", 8);  // not indexed: not given
  testutil::WriteFile(dir_ / "TABLE.M3C", h);
  char out[M3C_INDEX_NAME_SIZE];
  EXPECT_STREQ("TABLE.1", drv_.GetIndexFileName(out, name_.data(), "NAME"));
  // Field names are compared with their case, and the header file holds them in capitals.
  EXPECT_EQ(nullptr, drv_.GetIndexFileName(out, name_.data(), "name"));
  EXPECT_EQ(nullptr, drv_.GetIndexFileName(out, name_.data(), "CITY"));
  EXPECT_EQ(nullptr, drv_.GetIndexFileName(out, (dir_ / "NONE.DAT").c_str(), "NAME"));
}

TEST(Lyc3Fields, ProcessFieldReadAndWrite) {
  struct Case {
    const char* in;
    unsigned width;
    unsigned long type;
    const char* written;
    const char* read;
  } cases[] = {
      {"abc", 6, FT_CHAR, "abc   ", "abc"},
      {"", 4, FT_CHAR, "    ", " "},
      {"12.5", 7, FT_NUMERIC, "   12.5", "12.5"},
      {"7", 3, FT_NUMERIC | FT_CHAR, "  7", "7"},
      {"x", 1, FT_CHAR, "x", "x"},
  };
  // The write pads in place to the full width: text to the left, numbers to the right, and a type
  // with both flags counts as a number. The read then works on that padded result, so the two
  // calls must keep this order. An empty text reads back as one space.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    char buf[32] = {};
    std::strcpy(buf, c.in);
    EXPECT_STREQ(c.written, LYC3::ProcessFieldWrite(buf, c.width, c.type));
    EXPECT_STREQ(c.read, LYC3::ProcessFieldRead(buf, c.width, c.type));
  }
  char raw[8] = {'a', 'b', ' ', '\0', ' ', ' ', 'z', 'z'};
  EXPECT_STREQ("ab", LYC3::ProcessFieldRead(raw, 6, FT_CHAR));
  // The read puts a zero at buf[width], here over the first 'z', so a buffer needs width + 1
  // bytes.
  EXPECT_EQ('\0', raw[6]);
}

TEST(Lyc3Fields, CapsAndOffsets) {
  LYC3 d;
  TFILECAPS caps{};
  ASSERT_EQ(1, d.GetFileCaps(&caps));
  EXPECT_EQ(0x10003u, caps.dwFieldTypes);
  EXPECT_EQ(20, caps.bMaxFieldNameLength);
  EXPECT_EQ(16, caps.wMaxIndexes);
  EXPECT_EQ(4, caps.bMemoPtrLength);
  EXPECT_EQ(1, caps.byFieldExtraBytes);
  unsigned long off = 100;
  // Without a slot size there is nothing to divide by, and the answer is 0.
  EXPECT_EQ(0u, d.ByteOffsetToRecordNumber(&off));  // no slot size yet
  d.RecordSize = 21;
  off = 63;
  // The header block is slot 0, so record n starts at n * RecordSize: 63 / 21 = 3.
  EXPECT_EQ(3u, d.ByteOffsetToRecordNumber(&off));
  unsigned long n = 3;
  EXPECT_EQ(63u, d.RecordNumberToByteOffset(&n));
}

TEST(Lyc3Fields, BlocksAndStringArray) {
  FStringArray blocks(3, 4);
  lyc3::MakeBlocksFromBuffer(blocks, "abcdefghij", 4, 3);
  EXPECT_STREQ("abcd", blocks[0]);
  EXPECT_STREQ("efgh", blocks[1]);
  EXPECT_STREQ("ij", blocks[2]);
  unsigned char header[24];
  // The 0xAA filling shows how far CreateHeader writes: byte 20 keeps it, although the block is
  // longer than the 15-byte slot. The size is stored as given, and the 4 records become a slot
  // count of 5.
  std::memset(header, 0xAA, sizeof header);
  lyc3::CreateHeader(header, 15, 4);  // short slot: a 20-byte block
  EXPECT_EQ(0xFFFFFFFFu, byteorder::Get32(header));
  EXPECT_EQ(5u, byteorder::Get32(header + 12));
  EXPECT_EQ(15u, byteorder::Get32(header + 16));
  EXPECT_EQ(0xAA, header[20]);

  // The session must exist before the bad subscripts are used, because it collects the messages. A
  // subscript out of range gives a null pointer and one message and lets the program run on.
  testutil::ScriptedSession session({});
  EXPECT_EQ(nullptr, blocks[3]);
  EXPECT_EQ(nullptr, blocks[-1]);
  auto lines = session.Transcript();
  ASSERT_EQ(2u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("ASSERT(iSubScript < iStrings) failed"));
  EXPECT_NE(std::string::npos, lines[1].find("ASSERT(iSubScript >= 0) failed"));
}
