// Key filters and the auxiliary file that attaches them.
#include "data/keyfilt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/stdfile.h"
#include "platform/ansi.h"
#include "platform/assertbox.h"
#include "platform/msgbox.h"
#include "platform/resources.h"
#include "storage/dllutil.h"
#include "storage/fileutil.h"

namespace {

// Turns field values into index keys in place and attaches these filters to a table's indexes from
// an auxiliary text file. AddKeyFilters reads that file line by line and hands each pair of field
// and filter name to AssignKeyFilter, which attaches a function or lets HandleSegmentedKey read
// the lines that follow. All of them read through one file handle, so its position is shared state
// and each step must consume exactly its own lines. The reversing filters are built on two
// complements that also serve as their decoders.
constexpr const char* kModule = "KEYFILT.CPP";

// AssignKeyFilter pairs this table with kFunctions by position, so both must keep the same order
// and length.
const StringResource kFilterNames[] = {
    {401, "KfAlphaRev"},  {402, "KfDateRev"},  {403, "KfLowerCase"},    {404, "KfLowerCaseRev"},
    {406, "KfNumericRev"}, {407, "KfUpperCase"}, {408, "KfUpperCaseRev"}, {409, "KfSegmentedKey"},
};

void EnsureFilterNames() {
  static bool done = false;
  if (done) return;
  done = true;
  HINSTANCE program = platform::GetProgramInstance();
  // Only missing ids are added, so a string the program already has under an id stays and is the
  // name compared.
  for (const StringResource& r : kFilterNames)
    if (platform::FindString(program, r.uId) == nullptr) platform::AddStringTable(program, &r, 1);
}

}  // namespace

namespace {

// 255 - c, with the blank, 0xDF (its partner) and 0xFF (whose partner is the
// terminating zero) kept: an involution of the bytes 1 to 255.
void ComplementBytes(char* lpKey) {
  // 'A' (65) becomes 190, and 190 becomes 65 again. Complementing 0xFF would give zero and cut the
  // key short.
  for (unsigned char* p = reinterpret_cast<unsigned char*>(lpKey); *p; ++p)
    if (*p != ' ' && *p != 0xDF && *p != 0xFF) *p = static_cast<unsigned char>(255 - *p);
}

// Every digit d becomes 9 - d: an involution that keeps the width.
void ComplementDigits(char* lpKey) {
  // "-12.50" becomes "-87.49": sign, point and length stay.
  for (char* p = lpKey; *p; ++p)
    if (*p >= '0' && *p <= '9') *p = static_cast<char>('9' - (*p - '0'));
}

}  // namespace

void KfAlphaRev(const TINDEXREC*, char* lpKey) { ComplementBytes(lpKey); }

void KfNumericRev(const TINDEXREC*, char* lpKey) { ComplementDigits(lpKey); }

void KfDateRev(const TINDEXREC* IndexRec, char* lpKey) { KfNumericRev(IndexRec, lpKey); }
void KfLowerCase(const TINDEXREC*, char* lpKey) { AnsiLower(lpKey); }
void KfUpperCase(const TINDEXREC*, char* lpKey) { AnsiUpper(lpKey); }

void KfLowerCaseRev(const TINDEXREC* IndexRec, char* lpKey) {
  // Folding must come first: after the complement the letters are other bytes, and decoding would
  // no longer give the folded value.
  KfLowerCase(IndexRec, lpKey);
  KfAlphaRev(IndexRec, lpKey);
}

void KfUpperCaseRev(const TINDEXREC* IndexRec, char* lpKey) {
  KfUpperCase(IndexRec, lpKey);
  KfAlphaRev(IndexRec, lpKey);
}

bool IsReversingKeyFilter(KEYFILT f) {
  return f == KfAlphaRev || f == KfDateRev || f == KfLowerCaseRev || f == KfNumericRev || f == KfUpperCaseRev;
}

KEYDECODE ReversedKeyDecoder(KEYFILT f) {
  // Each complement undoes itself, so the encoding function is returned as the decoder; folded
  // case is not restored.
  if (f == KfAlphaRev || f == KfLowerCaseRev || f == KfUpperCaseRev) return ComplementBytes;
  if (f == KfNumericRev || f == KfDateRev) return ComplementDigits;
  return nullptr;
}

bool KeyStandsForValue(KEYFILT f) {
  return f == nullptr || f == KfLowerCase || f == KfUpperCase || IsReversingKeyFilter(f);
}

AuxInfo::AuxInfo(const char* lpcszDataFile) {
  szFileName[0] = 0;
  if (!LY_ASSERT(strlen(lpcszDataFile), kModule)) return;
  char name[DF_AUX_NAME_SIZE];
  RemoveExt(name, sizeof name, lpcszDataFile);
  AppendExt(name, sizeof name, "TEST.AUX");
  std::snprintf(szFileName, sizeof szFileName, "%s", name);
}

// Returns 0 when ReadLine does. An overlong line does not end the search: the loop goes on to the
// following line, which then takes its place.
int AuxInfo::NextLine(int hfFile, char* lpBuffer, unsigned uMax) {
  for (;;) {
    bool tooLong = false;
    int ok = ReadLine(hfFile, lpBuffer, uMax, &tooLong);
    if (!ok) return 0;
    if (!tooLong) return 1;
    char text[DF_AUX_NAME_SIZE + 100];
    std::snprintf(text, sizeof text, "A line of the key-filter file %s is longer than %u characters and is skipped.",
                  szFileName, uMax - 1);
    MessageBox(nullptr, text, "", MB_ICONEXCLAMATION | MB_OK);
  }
}

int AuxInfo::AddKeyFilters(TSTDFILE& StdFile) {
  // The auxiliary file is optional: without one the table simply gets no filters, which counts as
  // success.
  if (szFileName[0] == 0 || !FileExists(szFileName)) return 1;
  EnsureFilterNames();
  OFSTRUCT ofs;
  HFILE h = OpenFile(szFileName, &ofs, OF_READ);
  if (h == HFILE_ERROR) {
    LY_ASSERT_ALWAYS(kModule);
    return 0;
  }
  char line[160];
  while (NextLine(h, line, sizeof line)) {
    char field[160], filter[160];
    // A line with fewer than two words is passed over. The widths leave room for the zero in the
    // 160-byte arrays.
    if (std::sscanf(line, "%159s%159s", field, filter) == 2) AssignKeyFilter(StdFile, field, filter, h);
  }
  _lclose(h);
  return 1;
}

int AuxInfo::AssignKeyFilter(TSTDFILE& StdFile, const char* szField, const char* szFilter, int hfFile) {
  static const KEYFILT kFunctions[] = {KfAlphaRev,  KfDateRev,   KfLowerCase,    KfLowerCaseRev,
                                       KfNumericRev, KfUpperCase, KfUpperCaseRev, nullptr};
  for (std::size_t i = 0; i < sizeof kFilterNames / sizeof kFilterNames[0]; ++i) {
    char name[200];
    LoadString(nullptr, kFilterNames[i].uId, name, sizeof name);
    if (std::strcmp(szFilter, name) != 0) continue;
    // The null entry, paired with id 409, marks the segmented key, which needs more lines from the
    // file instead of a function.
    if (kFunctions[i] == nullptr) {
      HandleSegmentedKey(StdFile, szField, hfFile);
      return 1;
    }
    StdFile.AssignKeyFunc(szField, kFunctions[i]);
    return 1;
  }
  LY_ASSERT_ALWAYS(kModule);
  return 0;
}

int AuxInfo::HandleSegmentedKey(TSTDFILE& StdFile, const char* lpcszField, int hfFile) {
  char line[160];
  // A limit of 10 leaves nine characters for the number; no line or no number gives 0.
  int iNumFields = NextLine(hfFile, line, 10) ? std::atoi(line) : 0;
  if (!LY_ASSERT(iNumFields > 0, kModule)) return 0;
  if (iNumFields > static_cast<int>(MaxKeySize)) iNumFields = static_cast<int>(MaxKeySize);  // more segments than key characters cannot add anything
  auto* segments = new SegmentArray(iNumFields);
  for (int i = 0; i < iNumFields; ++i) {
    char name[50] = {0};
    if (!NextLine(hfFile, name, sizeof name)) name[0] = 0;
    int size = NextLine(hfFile, line, 10) ? std::atoi(line) : 0;
    segments->Add(i, name, size);
  }
  // Set only when the single segment names the indexed field itself, compared without regard to
  // case.
  segments->bUsedAsKeySize = iNumFields == 1 && lstrcmpi(segments->Array[0].szFieldName, lpcszField) == 0;
  // Consumes the closing line, so that AddKeyFilters goes on at the next field and filter pair.
  NextLine(hfFile, line, sizeof line);
  // The array is freed here only when the assignment is refused; otherwise it is left to the
  // table.
  if (!StdFile.AssignSegmentedKey(lpcszField, segments)) delete segments;
  return 1;
}
