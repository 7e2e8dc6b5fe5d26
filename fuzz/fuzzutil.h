// Helpers shared by the fuzz targets: a scratch directory per process, whole
// files written from the input, an input cut into parts, and a UI session in
// which every message box is answered at once with its harmless button.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/boxanswer.h"
#include "platform/byteorder.h"
#include "platform/ui.h"

namespace fuzz {

// Removes a directory and everything in it.
inline void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") RemoveTree(path + "/" + n);
      }
      closedir(d);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// A scratch directory of this process (in /dev/shm when there is one), made
// the settings directory too, so that nothing outside it is touched.
inline const std::string& ScratchDir() {
  static std::string dir = [] {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    std::string tmpl = std::string(base) + "/ledgerly-fuzz-XXXXXX";
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s", tmpl.c_str());
    std::string d = mkdtemp(buf) ? buf : "";
    if (d.empty()) std::abort();  // nowhere to work
    setenv("LEDGERLY_WINDIR", d.c_str(), 1);
    static char removeAtExit[512];
    std::snprintf(removeAtExit, sizeof removeAtExit, "%s", d.c_str());
    std::atexit([] { RemoveTree(removeAtExit); });
    return d;
  }();
  return dir;
}

// Sets the session up once: the terminal backend without script or
// transcript, every box answered at once with its harmless button, settings
// read from the scratch directory.
inline void QuietSession() {
  static bool done = false;
  if (done) return;
  done = true;
  ScratchDir();
  ui::Settings s;
  s.backend = ui::Backend::Terminal;
  ui::Configure(s);
  platform::SetMessageBoxAnswerer(platform::AnswerHarmlessly);
}

inline std::string ScratchPath(const char* name) { return ScratchDir() + "/" + name; }

inline bool WriteWhole(const std::string& path, const std::uint8_t* data, std::size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == size;
}

// The input taken front to back: parts with a 32-bit length before them
// (cut to what is left), single numbers, and the rest.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
  std::size_t Left() const { return n_; }
  std::uint8_t Byte() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  // Low byte first; each byte taken in its own statement, as the order of
  // evaluation within one expression is not fixed.
  std::uint16_t U16() {
    const unsigned lo = Byte();
    const unsigned hi = Byte();
    return static_cast<std::uint16_t>(lo | (hi << 8));
  }
  std::uint32_t U32() {
    const std::uint32_t lo = U16();
    const std::uint32_t hi = U16();
    return lo | (hi << 16);
  }
  std::string Bytes(std::size_t cb) {
    if (cb > n_) cb = n_;
    std::string s(reinterpret_cast<const char*>(p_), cb);
    p_ += cb;
    n_ -= cb;
    return s;
  }
  std::string Part() { return Bytes(U32()); }
  // Text up to (not including) the next zero byte, which is consumed.
  std::string Text() {
    std::string s;
    while (n_ > 0) {
      char c = static_cast<char>(Byte());
      if (c == 0) break;
      s += c;
    }
    return s;
  }
  std::string Rest() { return Bytes(n_); }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
};

// Builders of seed inputs in the same shape (used by the corpus generator).
inline void PutPart(std::string& s, const std::string& part) {
  byteorder::Append32(s, static_cast<std::uint32_t>(part.size()));
  s += part;
}

}  // namespace fuzz
