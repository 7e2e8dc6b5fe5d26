// Test helper: the words of a PDF with their boxes, read back with
// `pdftotext -bbox` (poppler-utils); coordinates in points from the page's top-left.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace testpdf {

// Reads a rendered PDF back for assertions by running the poppler tools through the shell.
// ReadWords parses the tool's output into a flat list in output order, which PageCount and Find
// then search; GreyPage works apart from that list and yields raw pixels. Paths are placed between
// single quotes in the commands, so a path must not contain one itself.
struct Word {
  int page;  // 1-based
  double xMin, yMin, xMax, yMax;
  std::string text;
};

inline std::string Unescape(std::string s) {
  const std::pair<const char*, const char*> ents[] = {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}};
  for (auto& [from, to] : ents)
    for (size_t p; (p = s.find(from)) != std::string::npos;) s.replace(p, std::strlen(from), to);
  return s;
}

inline std::vector<Word> ReadWords(const std::string& pdf) {
  std::vector<Word> words;
  std::string cmd = "pdftotext -bbox '" + pdf + "' - 2>/dev/null";
  FILE* f = popen(cmd.c_str(), "r");
  // A failed start gives the same empty list as a PDF without words.
  if (!f) return words;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  std::regex wordRe(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
  int page = 0;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t nextPage = out.find("<page ", pos);
    size_t nextWord = out.find("<word ", pos);
    if (nextWord == std::string::npos) break;
    // A page tag ahead of the next word moves the count on, so a word gets the number of the last
    // page opened before it, and blank pages in between still count.
    if (nextPage != std::string::npos && nextPage < nextWord) {
      ++page;
      pos = nextPage + 6;
      continue;
    }
    size_t end = out.find("</word>", nextWord);
    std::string one = out.substr(nextWord, end + 7 - nextWord);
    std::smatch m;
    if (std::regex_match(one, m, wordRe))
      words.push_back(Word{page, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), Unescape(m[5])});
    pos = end + 7;
  }
  return words;
}

// One page rendered in 8-bit grey at dpi (`pdftoppm`), row by row; empty when it cannot be rendered.
inline std::string GreyPage(const std::string& pdf, int page, int dpi, int* pWidth) {
  std::string base = pdf + ".page" + std::to_string(page);
  std::string cmd = "pdftoppm -gray -singlefile -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
                    std::to_string(page) + " '" + pdf + "' '" + base + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return "";
  std::string d;
  if (FILE* f = std::fopen((base + ".pgm").c_str(), "rb")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) d.append(buf, n);
    std::fclose(f);
  }
  std::remove((base + ".pgm").c_str());
  int w = 0, h = 0, maxval = 0, used = 0;
  // The %n stores the length of the header without adding to the result, hence 3. One whitespace
  // byte separates maxval from the pixels, which is why they start at used + 1.
  if (std::sscanf(d.c_str(), "P5 %d %d %d%n", &w, &h, &maxval, &used) != 3 || maxval != 255) return "";
  *pWidth = w;
  return d.substr(used + 1);
}

// Gives the highest page that carries a word: trailing blank pages are not counted, and no words
// give 0.
inline int PageCount(const std::vector<Word>& words) {
  int n = 0;
  for (auto& w : words) n = std::max(n, w.page);
  return n;
}

// nth counts from 0 and drops only on a text match. The result points into words, so the vector
// must outlive it.
inline const Word* Find(const std::vector<Word>& words, const std::string& text, int nth = 0) {
  for (auto& w : words)
    if (w.text == text && nth-- == 0) return &w;
  return nullptr;
}

}  // namespace testpdf
