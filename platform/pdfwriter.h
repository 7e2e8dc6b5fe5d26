// The printer's own PDF writer: pages of text, filled rectangles, clipping
// rectangles and RGB images, written straight to a file descriptor.
//
// The subset it writes (PDF 1.4):
// - one shared resource dictionary for every page (fonts and images);
// - fonts: simple TrueType fonts named by the face they were measured with
//   (LiberationSans, LiberationSans-Bold, ...), never embedded,
//   WinAnsiEncoding (Windows-1252), with the face's glyph widths
//   (/FirstChar 1, /LastChar 255) and a font descriptor of its ascent,
//   descent, box and flags: a reader places every glyph where it was
//   measured and draws the face installed, or one it substitutes by the
//   descriptor (the Liberation faces share the metrics of Helvetica, Times
//   and Courier);
// - text drawn while a clip is in force leaves out the glyphs whose origin
//   lies more than ten ems outside the clip (rounded out to whole points);
//   the page itself counts as a clip;
// - content streams compressed (FlateDecode, zlib's fastest level, on a
//   thread of their own while the next page is drawn), in points from the
//   page's bottom left;
//   `g` and `rg` fill colours; `re f`
//   filled rectangles; `q re W n ... Q` clips; text in `BT ... ET` objects
//   with `Tf`, `Tz` (horizontal scaling), relative `Td` moves and `Tj`
//   strings (consecutive texts share one text object); `Do` for images;
// - images: 8-bit DeviceRGB XObjects, uncompressed;
// - an information dictionary with the title, a cross-reference table and a
//   trailer.
// Numbers are written by a formatter of its own: text positions and sizes to
// 1/10000 point, rectangles on the 1/256-point grid to 1/1000, colours to
// four decimals.
//
// Coordinates given to the writer are device units from the page's top
// left, y growing downwards. Output is buffered and written a page at a
// time, in order; ok() turns false on the first failed write and stays false.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gdi.h"

namespace platform {

class PdfWriter {
 public:
  // pointsPerUnit: the size of one device unit in points (72 / dots per inch).
  PdfWriter(int fd, double pageWidthPt, double pageHeightPt, double pointsPerUnit);
  ~PdfWriter();
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  void SetTitle(const std::string& cp1252Title) { title_ = cp1252Title; }

  // A face: its PostScript name, the advance of each character 1-255 and
  // its metrics in whole thousandths of the em.
  struct Face {
    std::string name;
    std::array<int, 255> widths{};
    int ascent = 0, descent = 0, capHeight = 0;  // descent below zero
    int bbox[4] = {0, 0, 0, 0};
    int flags = 32;  // nonsymbolic; 1 fixed pitch, 2 serif, 64 italic
    int italicAngle = 0;
    int stemV = 80;
  };
  // Registers a face (the same name gives the same font); its number for Text.
  int Font(const Face& face);
  bool HasFont(const std::string& baseFont) const;
  int FontNumber(const std::string& baseFont) const;

  // Draws Windows-1252 text with its baseline starting at (x, baseline):
  // size is the em in device units, hscale the horizontal scaling (1: none).
  void Text(int font, double size, double hscale, COLORREF colour, double x, double baseline, const char* text,
            std::size_t n);
  void FillRect(double x, double y, double w, double h, COLORREF colour);
  // Restricts drawing to a rectangle until the matching PopClip.
  void PushClip(double x, double y, double w, double h);
  void PopClip();
  // Draws an image of width by height pixels (rows of 0x00RRGGBB words,
  // stride in bytes) into the rectangle x, y, w, h (negative w or h mirror
  // it); clip: the image is part of a larger picture, cut at the rectangle.
  void Image(double x, double y, double w, double h, int width, int height, const unsigned char* pixels,
             int stride, bool clip);

  // Marks a rectangle as no longer the paper's (the part inside the clip):
  // IsPaper is false for it from now on in this page.
  void MarkInk(double x, double y, double w, double h);
  // True while nothing has been drawn over any part of the rectangle that the clip lets through, on this page.
  bool IsPaper(double x, double y, double w, double h) const;
  // Something was drawn on the page (even if it left the paper as it was).
  void NoteDrawn() { drawn_ = true; }

  // Ends the page (a page with nothing drawn is still a page).
  void EndPage();
  // Ends the document: the last page if something was drawn on it or no page
  // was ended before, then fonts, page tree, cross references. True when every
  // write succeeded.
  bool Finish();
  bool ok() const { return ok_; }
  int error() const { return error_; }  // errno of the failed write, 0 when none
  int pages() const { return static_cast<int>(pageObjects_.size()); }

 private:
  struct Box {
    double x0, y0, x1, y1;
  };
  struct State {
    Box clip;  // device units
    COLORREF fill = 0;
    int font = -1;
    std::int64_t size = -1;         // ten-thousandths of a point
    std::int64_t hscale = 1000000;  // percent, ten-thousandths
  };
  struct FontRecord {
    Face face;
    int object, descriptor;
  };

  // A page's content being compressed.
  struct Job {
    std::string content, packed;
    bool failed = false;
    bool done = false;  // under mutex_
  };
  // A stretch of the file in order: bytes with the objects that start in
  // them, or a page (its compressed content, then its page object in bytes).
  struct Segment {
    std::string bytes;
    std::vector<std::pair<int, std::size_t>> starts;
    std::shared_ptr<Job> job;
    int contentObject = 0, bytesObject = 0;
  };
  static constexpr std::size_t kMaxPending = 8;

  int NewObject();
  void BeginObject(int object);
  void PushRaw();
  void Flush();
  void Drain(bool all);
  void WriteBytes(const std::string& data);
  void Compress();
  void EndText();
  void SetFill(COLORREF colour);
  void Num(double v);           // two decimals
  void NumPrecise(double v);    // four decimals
  void Fixed(std::int64_t hundredths);
  void Fixed4(std::int64_t tenThousandths);
  void Fixed3(std::int64_t thousandths);
  void Rect(double x, double y, double w, double h);
  bool Cells(double x, double y, double w, double h, int* c0, int* c1, int* r0, int* r1) const;  // device rectangle, written as re operands

  int fd_;
  bool ok_ = true;
  int error_ = 0;
  std::uint64_t offset_ = 0;  // bytes written to fd_
  std::string out_;          // pending bytes of the file
  std::string page_;         // the current page's content
  std::string spare_;        // a written page's content buffer, for the next page
  std::vector<std::uint64_t> objectOffsets_;  // index object-1; 0 while not written
  std::vector<std::pair<int, std::size_t>> rawStarts_;  // objects begun in out_
  std::deque<Segment> pending_;
  std::deque<std::shared_ptr<Job>> jobs_;  // under mutex_
  std::mutex mutex_;
  std::condition_variable work_, done_;
  bool stop_ = false;  // under mutex_
  std::thread worker_;
  std::vector<int> pageObjects_;
  std::vector<FontRecord> fonts_;
  std::vector<int> images_;  // image objects, /Im1 ... in order
  std::string title_;
  double pageWidthPt_, pageHeightPt_, ptPerUnit_, pageHeightUnits_;
  int resourcesObject_, pagesObject_;
  bool inText_ = false;
  bool drawn_ = false;
  bool finished_ = false;
  std::int64_t lineX_ = 0, lineY_ = 0;  // the text line's start, ten-thousandths of a point
  State state_;
  std::vector<State> saved_;
  // The page's ink, in cells of kCell units: a cell is set once anything was drawn over part of it.
  static constexpr int kCell = 16;
  int cellsX_, cellsY_;
  std::vector<std::uint8_t> ink_;
};

}  // namespace platform
