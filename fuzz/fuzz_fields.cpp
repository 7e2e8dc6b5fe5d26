// Fuzz target: the field formatters. The input is a field type, a picture
// and a value (zero-terminated), a buffer size and a cursor position; the
// formatter of that type takes the picture and runs every text operation on
// the value in a buffer of exactly the given size.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "format/datetime.h"
#include "format/fieldcls.h"
#include "fuzzutil.h"
#include "storage/storerec.h"

namespace {

// The value in a buffer of cch bytes (cut to fit), ready for an in-place operation.
std::vector<char> Buffer(const std::string& value, std::size_t cch) {
  std::vector<char> b(cch, 0);
  std::memcpy(b.data(), value.data(), std::min(value.size(), cch - 1));
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietSession();
  fuzz::Input in(data, size);
  static const std::uint32_t kTypes[] = {FT_CHAR, FT_NUMERIC, FT_MEMO, FT_DATE, FT_TIME, FT_LOGICAL, FT_CHAR, FT_NUMERIC};
  std::uint32_t type = kTypes[in.Byte() & 7];
  bool bExpand = in.Byte() & 1;
  std::string picture = in.Text();
  std::string value = in.Text();
  std::size_t cch = 1 + in.U16() % 512;
  int pos = static_cast<int>(static_cast<std::int16_t>(in.U16()));

  std::unique_ptr<Field> f(MakeField(type));
  if (!f) return 0;
  if (bExpand ? f->ExpandAndSetPicture(picture.c_str()) == nullptr : f->SetPicture(picture.c_str()) == nullptr)
    return 0;
  f->IsValid(value.c_str());
  f->HasValidChars(value.c_str());
  f->GetPicLen();
  f->GetPictureLength();
  char pic[64];
  f->GetPicture(pic, sizeof pic);

  auto b = Buffer(value, cch);
  f->Format(b.data(), cch, 0);
  b = Buffer(value, cch);
  f->Format(b.data(), cch, 1);
  f->Unformat(b.data(), cch);  // the display form back
  b = Buffer(value, cch);
  f->Unformat(b.data(), cch);
  b = Buffer(value, cch);
  f->FormatFromFile(b.data(), cch);
  f->FormatToFile(b.data(), cch);
  b = Buffer(value, cch);
  f->FormatToFile(b.data(), cch);
  b = Buffer(value, cch);
  f->UnformatForEdit(b.data(), cch);
  int p = pos;
  f->AdjustCursorToUnformat(value.c_str(), p);
  p = pos;
  f->AdjustCursorToFormat(value.c_str(), p);
  if (auto* n = dynamic_cast<NumericField*>(f.get())) {
    b = Buffer(value, cch);
    n->FormatZeros(b.data(), cch);
    b = Buffer(value, cch);
    n->FormatNegativeCurrency(b.data(), cch);
    n->UnformatNegativeCurrency(b.data(), cch);
  }
  if (auto* d = dynamic_cast<DateField*>(f.get())) {
    b = Buffer(value, cch);
    d->FormatBeforeAndAfter(b.data(), cch);
  }
  return 0;
}
