// The printer's PDF writer (see pdfwriter.h for the subset it writes).
#include "pdfwriter.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// Writes a PDF to a file descriptor while the pages are still being drawn, so a long document need
// not be held in memory. Drawing calls append operators to the page buffer, and EndPage hands that
// buffer to one worker thread for compression. Finished objects and pages wait in a queue of
// segments that Drain writes in order, noting each object's file offset on the way. Finish adds
// the fonts, shared resources, page tree and the offset table, so it must be called before
// destruction for a complete file. Only the job queue, the stop flag and each job's completion are
// shared with the worker, under one mutex.
constexpr std::size_t kFlushAt = 1 << 20;

// to_chars ignores the locale, so no digit grouping can get into the file. The longest 64-bit
// value needs 20 characters, which fits the buffer.
void AppendInt(std::string& s, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  s.append(buf, r.ptr);
}

// A PDF literal string: parentheses and backslashes escaped, line ends written as escapes
// (a reader would otherwise turn a bare carriage return into a line feed).
void AppendString(std::string& s, const char* text, std::size_t n) {
  s.push_back('(');
  for (std::size_t i = 0; i < n; ++i) {
    char c = text[i];
    switch (c) {
      case '(':
      case ')':
      case '\\': s.push_back('\\'); s.push_back(c); break;
      case '\r': s.append("\\r"); break;
      case '\n': s.append("\\n"); break;
      default: s.push_back(c);
    }
  }
  s.push_back(')');
}

}  // namespace

PdfWriter::PdfWriter(int fd, double pageWidthPt, double pageHeightPt, double pointsPerUnit)
    : fd_(fd), pageWidthPt_(pageWidthPt), pageHeightPt_(pageHeightPt), ptPerUnit_(pointsPerUnit) {
  // The scale is a divisor just below, so zero or a negative value is replaced by 1.
  if (ptPerUnit_ <= 0) ptPerUnit_ = 1;
  pageHeightUnits_ = pageHeightPt_ / ptPerUnit_;
  // The extra cell gives a place to a coordinate lying exactly on the far edge: a page exactly 10
  // cells wide has its right edge at index 10, which needs 11 columns.
  cellsX_ = static_cast<int>(std::ceil(pageWidthPt_ / ptPerUnit_ / kCell)) + 1;
  cellsY_ = static_cast<int>(std::ceil(pageHeightUnits_ / kCell)) + 1;
  ink_.assign(static_cast<std::size_t>(cellsX_) * cellsY_, 0);
  state_.clip = Box{0, 0, pageWidthPt_ / ptPerUnit_, pageHeightUnits_};
  // The catalog has to be the first object made, because Finish writes it and the trailer's root
  // reference with the fixed number 1.
  NewObject();  // 1: catalog
  pagesObject_ = NewObject();
  resourcesObject_ = NewObject();
  out_ = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  page_.reserve(1 << 16);
}

// Only reserves a number, counted from 1; the offset stays 0 until Drain writes the object. This
// lets objects refer to others that come later in the file.
int PdfWriter::NewObject() {
  objectOffsets_.push_back(0);
  return static_cast<int>(objectOffsets_.size());
}

// Records where the object starts within out_, not within the file. Earlier segments may still be
// waiting for compression, so the file position is known only when Drain adds offset_.
void PdfWriter::BeginObject(int object) {
  rawStarts_.emplace_back(object, out_.size());
  AppendInt(out_, object);
  out_ += " 0 obj\n";
}

// The pending bytes become a segment of the file, after the pages queued before them.
void PdfWriter::PushRaw() {
  if (out_.empty() && rawStarts_.empty()) return;
  Segment seg;
  seg.bytes.swap(out_);
  seg.starts.swap(rawStarts_);
  pending_.push_back(std::move(seg));
}

// Waits for all queued pages to be compressed and written, so the pending bytes reach the file in
// their proper place.
void PdfWriter::Flush() {
  PushRaw();
  Drain(true);
}

void PdfWriter::WriteBytes(const std::string& data) {
  const char* p = data.data();
  std::size_t n = data.size();
  while (ok_ && n > 0) {
    ssize_t w = ::write(fd_, p, n);
    if (w < 0) {
      // An interrupted write is retried, and a short write continues with the remaining bytes.
      if (errno == EINTR) continue;
      ok_ = false;
      error_ = errno;
      break;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  // The offset advances by the full size even after a failure; ok_ then stops further writing, and
  // Finish reports the failure.
  offset_ += data.size();
}

// Writes the segments in order: all of them, or those ready while few are queued.
void PdfWriter::Drain(bool all) {
  while (!pending_.empty()) {
    Segment& seg = pending_.front();
    if (seg.job) {
      std::unique_lock<std::mutex> lock(mutex_);
      // A page that is still being compressed is left for later unless everything must go out or
      // more than kMaxPending segments are queued. Waiting in that case limits the memory used
      // when drawing outruns compression.
      if (!seg.job->done && !all && pending_.size() <= kMaxPending) return;
      done_.wait(lock, [&] { return seg.job->done; });
      lock.unlock();
      if (seg.job->failed) ok_ = false;
      std::string head;
      AppendInt(head, seg.contentObject);
      head += " 0 obj\n<< /Filter /FlateDecode /Length ";
      AppendInt(head, static_cast<std::int64_t>(seg.job->packed.size()));
      head += " >>\nstream\n";
      objectOffsets_[seg.contentObject - 1] = offset_;
      WriteBytes(head);
      WriteBytes(seg.job->packed);
      // The page object starts right after the stream's closing text. That text is 18 bytes long,
      // so with offset_ at 5000 the page object is at 5018.
      objectOffsets_[seg.bytesObject - 1] = offset_ + std::strlen("\nendstream\nendobj\n");
      WriteBytes("\nendstream\nendobj\n" + seg.bytes);
      // The larger buffer is kept for a coming page, which saves growing a new one from nothing.
      if (seg.job->content.capacity() > spare_.capacity()) spare_.swap(seg.job->content);
    } else {
      for (auto& [object, at] : seg.starts) objectOffsets_[object - 1] = offset_ + at;
      WriteBytes(seg.bytes);
    }
    pending_.pop_front();
  }
}

// The worker compresses queued page contents, oldest first.
void PdfWriter::Compress() {
  z_stream z{};
  bool ready = deflateInit(&z, Z_BEST_SPEED) == Z_OK;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // The lock is held only to take a job and to mark it done, so the main thread can queue pages
    // during compression.
    work_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
    if (jobs_.empty()) break;  // stopping with nothing left
    std::shared_ptr<Job> job = jobs_.front();
    jobs_.pop_front();
    lock.unlock();
    // A page that cannot be compressed fails the document (ok_ is only the main thread's).
    job->failed = !ready;
    if (ready) {
      deflateReset(&z);
      // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can
      // complete the page. Any other result than Z_STREAM_END marks the job as failed.
      job->packed.resize(deflateBound(&z, job->content.size()));
      z.next_in = reinterpret_cast<Bytef*>(job->content.data());
      z.avail_in = static_cast<uInt>(job->content.size());
      z.next_out = reinterpret_cast<Bytef*>(job->packed.data());
      z.avail_out = static_cast<uInt>(job->packed.size());
      job->failed = deflate(&z, Z_FINISH) != Z_STREAM_END;
      job->packed.resize(z.total_out);
    }
    lock.lock();
    // done is set under the mutex and after packed is complete, so once Drain has seen it, the
    // result can be read without the lock.
    job->done = true;
    done_.notify_all();
  }
  lock.unlock();
  if (ready) deflateEnd(&z);
}

// Jobs not yet started are dropped and the one in progress is completed before the join. Nothing
// is written here, so pages still queued at this point do not reach the file.
PdfWriter::~PdfWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    jobs_.clear();
  }
  work_.notify_all();
  if (worker_.joinable()) worker_.join();
}

// Takes hundredths and prints no needless zeros: 150 gives "1.5", 200 gives "2" and -5 gives
// "-0.05". The sign is written first because -5 / 100 is 0 and would lose it.
void PdfWriter::Fixed(std::int64_t h) {
  if (h < 0) {
    page_.push_back('-');
    h = -h;
  }
  AppendInt(page_, h / 100);
  int frac = static_cast<int>(h % 100);
  if (frac != 0) {
    page_.push_back('.');
    page_.push_back(static_cast<char>('0' + frac / 10));
    if (frac % 10) page_.push_back(static_cast<char>('0' + frac % 10));
  }
}

void PdfWriter::Num(double v) { Fixed(std::llround(v * 100.0)); }

void PdfWriter::NumPrecise(double v) { Fixed4(std::llround(v * 10000.0)); }

// The same for ten-thousandths: 12500 leaves a fraction of 2500, which is cut to "25" and gives
// "1.25".
void PdfWriter::Fixed4(std::int64_t t) {
  if (t < 0) {
    page_.push_back('-');
    t = -t;
  }
  AppendInt(page_, t / 10000);
  int frac = static_cast<int>(t % 10000);
  if (frac != 0) {
    char d[5] = {static_cast<char>('0' + frac / 1000), static_cast<char>('0' + frac / 100 % 10),
                 static_cast<char>('0' + frac / 10 % 10), static_cast<char>('0' + frac % 10), 0};
    int len = 4;
    while (len > 0 && d[len - 1] == '0') --len;
    page_.push_back('.');
    page_.append(d, len);
  }
}

// A rectangle's operands in points, each edge on the 1/256-point grid (the
// precision a rasteriser's fixed-point path keeps), written to thousandths.
void PdfWriter::Rect(double x, double y, double w, double h) {
  auto snap = [&](double v) { return std::round(v * ptPerUnit_ * 256.0) / 256.0; };
  // Edges are snapped rather than sizes, and the width is the difference of two snapped edges, so
  // rectangles that share an edge meet without a gap. At 0.24 points per unit, x = 1 becomes
  // 61/256 and is written as 0.238.
  double x0 = snap(x), x1 = snap(x + w), top = snap(y), bottom = snap(y + h);
  auto put = [&](double v) { Fixed3(std::llround(v * 1000.0)); };
  put(x0);
  page_.push_back(' ');
  // PDF measures y upwards from the page's bottom, so the lower edge supplies the origin: on a
  // 792-point page a bottom at 150 is written as 642.
  put(pageHeightPt_ - bottom);
  page_.push_back(' ');
  put(x1 - x0);
  page_.push_back(' ');
  put(bottom - top);
}

void PdfWriter::Fixed3(std::int64_t t) {
  if (t < 0) {
    page_.push_back('-');
    t = -t;
  }
  AppendInt(page_, t / 1000);
  int frac = static_cast<int>(t % 1000);
  if (frac != 0) {
    char d[3] = {static_cast<char>('0' + frac / 100), static_cast<char>('0' + frac / 10 % 10),
                 static_cast<char>('0' + frac % 10)};
    int len = 3;
    while (len > 0 && d[len - 1] == '0') --len;
    page_.push_back('.');
    page_.append(d, len);
  }
}

// Returns a zero-based index for use with Text. Faces are told apart by name alone, so a second
// face of the same name uses the first one's widths and metrics. Both object numbers are reserved
// now, but the objects are written in Finish.
int PdfWriter::Font(const Face& face) {
  int n = FontNumber(face.name);
  if (n >= 0) return n;
  int object = NewObject();
  fonts_.push_back(FontRecord{face, object, NewObject()});
  return static_cast<int>(fonts_.size() - 1);
}

bool PdfWriter::HasFont(const std::string& baseFont) const { return FontNumber(baseFont) >= 0; }

int PdfWriter::FontNumber(const std::string& baseFont) const {
  for (std::size_t i = 0; i < fonts_.size(); ++i)
    if (fonts_[i].face.name == baseFont) return static_cast<int>(i);
  return -1;
}

// Path, clip and image operators are not allowed inside a text object, so the drawing methods call
// this before they add any. Consecutive Text calls share one object.
void PdfWriter::EndText() {
  if (!inText_) return;
  page_ += "ET\n";
  inText_ = false;
}

void PdfWriter::SetFill(COLORREF c) {
  c &= 0xFFFFFF;
  // A colour already in force is not written again. This works only while state_ mirrors what a
  // reader would hold at this point, which is why PopClip and EndPage reset it.
  if (c == state_.fill) return;
  state_.fill = c;
  // Equal components need only the one-number grey operator: 128, 128, 128 becomes "0.502 g".
  if (GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c)) {
    NumPrecise(GetRValue(c) / 255.0);
    page_ += " g\n";
    return;
  }
  NumPrecise(GetRValue(c) / 255.0);
  page_.push_back(' ');
  NumPrecise(GetGValue(c) / 255.0);
  page_.push_back(' ');
  NumPrecise(GetBValue(c) / 255.0);
  page_ += " rg\n";
}

// Position and size are in device units and hscale is a ratio with 1 as normal width. Font, size,
// scaling and colour are written only when they differ from state_. Text does not mark ink cells,
// so it has no effect on IsPaper.
void PdfWriter::Text(int font, double size, double hscale, COLORREF colour, double x, double baseline,
                     const char* text, std::size_t n) {
  // Set before the checks, so even a string that is clipped away makes Finish keep the page.
  drawn_ = true;
  if (n == 0 || font < 0 || font >= static_cast<int>(fonts_.size())) return;
  // Glyphs far outside the clip are left out: from the first to the last whose origin lies within it.
  const std::array<int, 255>& widths = fonts_[font].face.widths;
  const Box& c = state_.clip;
  // The margin is ten times the font size, widened for stretched text, because a glyph may reach
  // into the clip from an origin outside it.
  double margin = 10.0 * size * std::max(1.0, hscale) * ptPerUnit_;
  double left = std::floor(c.x0 * ptPerUnit_) - margin, right = std::ceil(c.x1 * ptPerUnit_) + margin;
  double top = std::floor(c.y0 * ptPerUnit_) - margin, bottom = std::ceil(c.y1 * ptPerUnit_) + margin;
  double basePt = baseline * ptPerUnit_;
  if (basePt < top || basePt > bottom) return;
  double unit = size * hscale / 1000.0;  // device units per thousandth of the em
  // first == n stands for no visible glyph found yet. The loop still adds up the widths of skipped
  // characters, so firstX is the true origin of the first one kept.
  std::size_t first = n, last = 0;
  double firstX = x, origin = x;
  for (std::size_t i = 0; i < n; ++i) {
    double pt = origin * ptPerUnit_;
    if (pt >= left && pt <= right) {
      if (first == n) first = i, firstX = origin;
      last = i + 1;
    }
    auto b = static_cast<unsigned char>(text[i]);
    // The width table starts at character 1, hence b - 1; a zero byte has no entry and does not
    // advance the origin.
    origin += (b >= 1 ? widths[b - 1] : 0) * unit;
  }
  if (first == n) return;
  if (!inText_) {
    page_ += "BT\n";
    inText_ = true;
    lineX_ = lineY_ = 0;  // a text object starts with the identity text matrix
  }
  SetFill(colour);
  std::int64_t sz = std::llround(size * ptPerUnit_ * 10000.0);
  if (font != state_.font || sz != state_.size) {
    state_.font = font;
    state_.size = sz;
    page_ += "/F";
    AppendInt(page_, font + 1);
    page_.push_back(' ');
    Fixed4(sz);
    page_ += " Tf\n";
  }
  // A ratio of 1.0 becomes 1000000, which Fixed4 prints as "100", the percentage that Tz expects.
  std::int64_t hs = std::llround(hscale * 1000000.0);  // percent, ten-thousandths
  if (hs != state_.hscale) {
    state_.hscale = hs;
    Fixed4(hs);
    page_ += " Tz\n";
  }
  std::int64_t px = std::llround(firstX * ptPerUnit_ * 10000.0);
  std::int64_t py = std::llround((pageHeightPt_ - baseline * ptPerUnit_) * 10000.0);
  // Td moves relative to the start of the previous line, so the difference is written. Keeping
  // both positions as whole ten-thousandths stops rounding errors from adding up: baselines 100
  // and then 112 at one point per unit give "0 -12 Td".
  Fixed4(px - lineX_);
  page_.push_back(' ');
  Fixed4(py - lineY_);
  page_ += " Td";
  lineX_ = px;
  lineY_ = py;
  AppendString(page_, text + first, last - first);
  page_ += "Tj\n";
}

void PdfWriter::FillRect(double x, double y, double w, double h, COLORREF colour) {
  drawn_ = true;
  EndText();
  SetFill(colour);
  Rect(x, y, w, h);
  page_ += " re f\n";
  // White is the paper's own colour, so it marks nothing; it also does not clear cells marked
  // earlier.
  if ((colour & 0xFFFFFF) != 0xFFFFFF) MarkInk(x, y, w, h);
}

void PdfWriter::PushClip(double x, double y, double w, double h) {
  EndText();
  // Saved before the clip is narrowed, since the matching Q brings back the reader's fill, font
  // and scaling together with the clip. Without the copy, later calls could skip an operator that
  // is needed again.
  saved_.push_back(state_);
  Box& c = state_.clip;
  // Clips nest by intersection. Two that do not overlap give an inverted box, which Cells treats
  // as covering nothing.
  c = Box{std::max(c.x0, x), std::max(c.y0, y), std::min(c.x1, x + w), std::min(c.y1, y + h)};
  page_ += "q ";
  Rect(x, y, w, h);
  page_ += " re W n\n";
}

// A call without a matching PushClip is ignored, so no stray Q is written.
void PdfWriter::PopClip() {
  if (saved_.empty()) return;
  EndText();
  page_ += "Q\n";
  state_ = saved_.back();
  saved_.pop_back();
}

void PdfWriter::Image(double x, double y, double w, double h, int width, int height, const unsigned char* pixels,
                      int stride, bool clip) {
  drawn_ = true;
  if (width <= 0 || height <= 0 || !pixels) return;
  EndText();
  // The image becomes an object of its own in out_ at once, while the page only refers to it by
  // number. Each call adds a new one, even for the same pixels.
  int object = NewObject();
  images_.push_back(object);
  std::size_t length = static_cast<std::size_t>(width) * height * 3;
  BeginObject(object);
  out_ += "<< /Type /XObject /Subtype /Image /Width ";
  AppendInt(out_, width);
  out_ += " /Height ";
  AppendInt(out_, height);
  out_ += " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length ";
  AppendInt(out_, static_cast<std::int64_t>(length));
  out_ += " >>\nstream\n";
  for (int row = 0; row < height; ++row) {
    // Stride is in bytes and the product is signed, so a negative stride reads rows upwards in
    // memory from the given first row.
    const unsigned char* p = pixels + static_cast<std::ptrdiff_t>(row) * stride;
    for (int col = 0; col < width; ++col) {
      std::uint32_t v;
      // memcpy reads the four bytes without needing alignment. The low 24 bits hold red, green and
      // blue from high to low, so 0x00112233 is written as 11 22 33, and the top byte is dropped.
      std::memcpy(&v, p + 4 * col, 4);
      out_.push_back(static_cast<char>((v >> 16) & 0xFF));
      out_.push_back(static_cast<char>((v >> 8) & 0xFF));
      out_.push_back(static_cast<char>(v & 0xFF));
    }
  }
  out_ += "\nendstream\nendobj\n";
  // Once 1 MiB has collected it is written out, so a document with many pictures does not pile up
  // in memory.
  if (out_.size() >= kFlushAt) Flush();
  // The unit square's top edge holds the first row: it maps to the rectangle's top.
  // Its edges on the 1/256-point grid, as rectangles' are.
  auto snap = [&](double v) { return std::round(v * ptPerUnit_ * 256.0) / 256.0; };
  auto put = [&](double v) { Fixed3(std::llround(v * 1000.0)); };
  double x0 = snap(x), x1 = snap(x + w), top = snap(y), bottom = snap(y + h);
  // A part of a larger picture is clipped to its rectangle (a reader paints an
  // image's edge pixels more generously than a clip's, as it does for the whole picture).
  page_ += "q ";
  if (clip) {
    Rect(std::min(x, x + w), std::min(y, y + h), std::fabs(w), std::fabs(h));
    page_ += " re W n ";
  }
  // A negative width or height survives as a negative scale and mirrors the picture. The clip and
  // the ink marks use the normalised rectangle instead.
  put(x1 - x0);
  page_ += " 0 0 ";
  put(bottom - top);
  page_.push_back(' ');
  put(x0);
  page_.push_back(' ');
  put(pageHeightPt_ - bottom);
  page_ += " cm /Im";
  // The name is the position in images_ counted from 1, and Finish must list the images under the
  // same numbers.
  AppendInt(page_, static_cast<std::int64_t>(images_.size()));
  page_ += " Do Q\n";
  MarkInk(std::min(x, x + w), std::min(y, y + h), std::fabs(w), std::fabs(h));
}

// Cells of the page a rectangle covers inside the clip; false when it covers none.
bool PdfWriter::Cells(double x, double y, double w, double h, int* c0, int* c1, int* r0, int* r1) const {
  const Box& c = state_.clip;
  double x0 = std::max(x, c.x0), x1 = std::min(x + w, c.x1), y0 = std::max(y, c.y0), y1 = std::min(y + h, c.y1);
  // Written as negated comparisons so that a NaN coordinate is also rejected. The ranges stored
  // below include both ends.
  if (!(x1 > x0) || !(y1 > y0)) return false;
  *c0 = std::clamp(static_cast<int>(std::floor(x0 / kCell)), 0, cellsX_ - 1);
  *c1 = std::clamp(static_cast<int>(std::floor(x1 / kCell)), 0, cellsX_ - 1);
  *r0 = std::clamp(static_cast<int>(std::floor(y0 / kCell)), 0, cellsY_ - 1);
  *r1 = std::clamp(static_cast<int>(std::floor(y1 / kCell)), 0, cellsY_ - 1);
  return true;
}

void PdfWriter::MarkInk(double x, double y, double w, double h) {
  int c0, c1, r0, r1;
  if (!Cells(x, y, w, h, &c0, &c1, &r0, &r1)) return;
  for (int r = r0; r <= r1; ++r) std::memset(&ink_[static_cast<std::size_t>(r) * cellsX_ + c0], 1, c1 - c0 + 1);
}

// The answer is coarse on the careful side: a mark anywhere in a touched cell gives false, even if
// the rectangle itself is clear. Only non-white rectangles and images marked in this file's
// drawing calls count.
bool PdfWriter::IsPaper(double x, double y, double w, double h) const {
  int c0, c1, r0, r1;
  if (!Cells(x, y, w, h, &c0, &c1, &r0, &r1)) return true;  // nothing of it can be seen
  for (int r = r0; r <= r1; ++r) {
    const std::uint8_t* row = &ink_[static_cast<std::size_t>(r) * cellsX_];
    for (int c = c0; c <= c1; ++c)
      if (row[c]) return false;
  }
  return true;
}

void PdfWriter::EndPage() {
  if (finished_) return;
  // Text and open clips are closed first, since a page's content must have balanced operators.
  EndText();
  while (!saved_.empty()) PopClip();
  int content = NewObject();
  int page = NewObject();
  // The content goes to the worker to be compressed; the page object follows it in the file.
  auto job = std::make_shared<Job>();
  job->content.swap(page_);
  page_.swap(spare_);  // the content buffer of a page already written, capacity kept
  page_.clear();
  std::string dict;
  AppendInt(dict, page);
  dict += " 0 obj\n<< /Type /Page /Parent ";
  AppendInt(dict, pagesObject_);
  dict += " 0 R /Resources ";
  AppendInt(dict, resourcesObject_);
  dict += " 0 R /MediaBox [0 0 ";
  // page_ serves here as scratch space because Num can only write there. It must already have been
  // swapped into the job, or these numbers would end up in the page's content.
  Num(pageWidthPt_);
  page_.push_back(' ');
  Num(pageHeightPt_);
  dict += page_;
  dict += "] /Contents ";
  AppendInt(dict, content);
  dict += " 0 R >>\nendobj\n";
  // Bytes collected so far, such as this page's images, must be queued first; otherwise they would
  // land behind the page and out of the order in which Drain counts offsets.
  PushRaw();
  Segment seg;
  seg.job = job;
  seg.contentObject = content;
  seg.bytesObject = page;
  seg.bytes = std::move(dict);
  pending_.push_back(std::move(seg));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(job);
  }
  // The thread is started with the first page and serves all later ones.
  if (!worker_.joinable()) worker_ = std::thread([this] { Compress(); });
  work_.notify_one();
  pageObjects_.push_back(page);
  page_.clear();
  // A new page starts with a reader's default graphics state, so the remembered font, colour and
  // scaling no longer hold and are reset with the clip.
  state_ = State{};
  state_.clip = Box{0, 0, pageWidthPt_ / ptPerUnit_, pageHeightUnits_};
  drawn_ = false;
  std::fill(ink_.begin(), ink_.end(), 0);
  Drain(false);
}

// A second call only returns the earlier result. A last page with nothing drawn is left out, but a
// document without pages gets one blank page. EndPage must run before finished_ is set, as it does
// nothing afterwards.
bool PdfWriter::Finish() {
  if (finished_) return ok_;
  if (drawn_ || pageObjects_.empty()) EndPage();
  finished_ = true;
  for (const FontRecord& f : fonts_) {
    const Face& face = f.face;
    BeginObject(f.object);
    out_ += "<< /Type /Font /Subtype /TrueType /BaseFont /";
    out_ += face.name;
    out_ += " /Encoding /WinAnsiEncoding /FirstChar 1 /LastChar 255 /FontDescriptor ";
    AppendInt(out_, f.descriptor);
    out_ += " 0 R /Widths [";
    // The 255 widths match FirstChar 1 and LastChar 255, with a line break after every sixteenth.
    for (std::size_t i = 0; i < face.widths.size(); ++i) {
      AppendInt(out_, face.widths[i]);
      out_.push_back(i % 16 == 15 ? '\n' : ' ');
    }
    out_ += "] >>\nendobj\n";
    BeginObject(f.descriptor);
    out_ += "<< /Type /FontDescriptor /FontName /";
    out_ += face.name;
    out_ += " /Flags ";
    AppendInt(out_, face.flags);
    out_ += " /FontBBox [";
    for (int i = 0; i < 4; ++i) {
      AppendInt(out_, face.bbox[i]);
      out_.push_back(i < 3 ? ' ' : ']');
    }
    out_ += " /ItalicAngle ";
    AppendInt(out_, face.italicAngle);
    out_ += " /Ascent ";
    AppendInt(out_, face.ascent);
    out_ += " /Descent ";
    AppendInt(out_, face.descent);
    out_ += " /CapHeight ";
    AppendInt(out_, face.capHeight);
    out_ += " /StemV ";
    AppendInt(out_, face.stemV);
    out_ += " >>\nendobj\n";
  }
  page_.clear();
  // All pages share this one dictionary, so it can be written only now that every font and image
  // is known. The names must agree with those Text and Image have used: index 0 is /F1 or /Im1.
  BeginObject(resourcesObject_);
  out_ += "<< /ProcSet [/PDF /Text /ImageC] /Font <<";
  for (std::size_t i = 0; i < fonts_.size(); ++i) {
    out_ += " /F";
    AppendInt(out_, static_cast<std::int64_t>(i + 1));
    out_.push_back(' ');
    AppendInt(out_, fonts_[i].object);
    out_ += " 0 R";
  }
  out_ += " >> /XObject <<";
  for (std::size_t i = 0; i < images_.size(); ++i) {
    out_ += " /Im";
    AppendInt(out_, static_cast<std::int64_t>(i + 1));
    out_.push_back(' ');
    AppendInt(out_, images_[i]);
    out_ += " 0 R";
  }
  out_ += " >> >>\nendobj\n";
  BeginObject(pagesObject_);
  out_ += "<< /Type /Pages /Count ";
  AppendInt(out_, static_cast<std::int64_t>(pageObjects_.size()));
  out_ += " /Kids [";
  for (std::size_t i = 0; i < pageObjects_.size(); ++i) {
    AppendInt(out_, pageObjects_[i]);
    out_ += i % 10 == 9 ? " 0 R\n" : " 0 R ";
    // Flushing in the middle of an object does no harm, since its start was recorded by
    // BeginObject.
    if (out_.size() >= kFlushAt) Flush();
  }
  out_ += "] >>\nendobj\n";
  BeginObject(1);
  out_ += "<< /Type /Catalog /Pages ";
  AppendInt(out_, pagesObject_);
  out_ += " 0 R >>\nendobj\n";
  int info = NewObject();
  BeginObject(info);
  out_ += "<< /Producer (Ledgerly)";
  if (!title_.empty()) {
    out_ += " /Title ";
    AppendString(out_, title_.data(), title_.size());
  }
  out_ += " >>\nendobj\n";
  Flush();  // every object's place is known from here on
  // Taken before the table is begun, because startxref must point at the word xref and the loop
  // below may flush and move offset_.
  std::uint64_t xref = offset_ + out_.size();
  out_ += "xref\n0 ";
  // One more than the number of objects, for the free entry 0 that heads the table.
  AppendInt(out_, static_cast<std::int64_t>(objectOffsets_.size() + 1));
  out_ += "\n0000000000 65535 f \n";
  for (std::uint64_t off : objectOffsets_) {
    char line[21];
    // Readers find entries by position, so each must be exactly 20 bytes: ten digits, five digits,
    // the letter and the separators. Offset 1234 becomes "0000001234 00000 n" plus a space and a
    // line feed; the 21st byte of the buffer is for snprintf's terminator.
    std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(off));
    out_.append(line, 20);
    if (out_.size() >= kFlushAt) Flush();
  }
  out_ += "trailer\n<< /Size ";
  AppendInt(out_, static_cast<std::int64_t>(objectOffsets_.size() + 1));
  out_ += " /Root 1 0 R /Info ";
  AppendInt(out_, info);
  out_ += " 0 R >>\nstartxref\n";
  AppendInt(out_, static_cast<std::int64_t>(xref));
  out_ += "\n%%EOF\n";
  Flush();
  // False when any write or page compression failed, even if that happened many pages earlier.
  return ok_;
}

}  // namespace platform
