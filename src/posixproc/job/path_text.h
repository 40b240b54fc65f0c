// A file path (or any short text) built in place, for the job helper, which does without
// std::string. Text that would not fit marks the path as too long instead of cutting it.
#pragma once

#include <limits.h>
#include <string.h>

namespace ostrel::posixproc::job {

class PathText {
 public:
  PathText() { text_[0] = '\0'; }
  explicit PathText(const char* text) : PathText() { add(text); }

  PathText& add(const char* text) { return add(text, ::strlen(text)); }
  PathText& add(const char* text, size_t length) {
    if (length >= sizeof text_ - size_) {
      too_long_ = true;
      return *this;
    }
    ::memcpy(text_ + size_, text, length);
    size_ += length;
    text_[size_] = '\0';
    return *this;
  }
  PathText& add_number(long long value) {
    char digits[24];
    char* p = digits + sizeof digits;
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    do {
      *--p = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
      *--p = '-';
    return add(p, static_cast<size_t>(digits + sizeof digits - p));
  }

  const char* c_str() const { return text_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // False once something did not fit: the text must then not be used.
  bool fits() const { return !too_long_; }

 private:
  char text_[PATH_MAX];
  size_t size_ = 0;
  bool too_long_ = false;
};

}  // namespace ostrel::posixproc::job
