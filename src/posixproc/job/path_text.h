// A file path (or any short text) built in place, for the job helper, which does without
// std::string. Text that would not fit marks the path as too long instead of cutting it. Sized
// for what it holds: every byte of the stack a helper once touches stays with it.
#pragma once

#include <limits.h>
#include <string.h>

namespace ostrel::posixproc::job {

template <size_t Size>
class BoundedText {
 public:
  BoundedText() { text_[0] = '\0'; }
  explicit BoundedText(const char* text) : BoundedText() { add(text); }

  BoundedText& add(const char* text) { return add(text, ::strlen(text)); }
  BoundedText& add(const char* text, size_t length) {
    if (length >= sizeof text_ - size_) {
      too_long_ = true;
      return *this;
    }
    ::memcpy(text_ + size_, text, length);
    size_ += length;
    text_[size_] = '\0';
    return *this;
  }
  BoundedText& add_number(long long value) {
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
  char text_[Size];
  size_t size_ = 0;
  bool too_long_ = false;
};

// Any path, such as a cgroup's files or a program on the PATH.
using PathText = BoundedText<PATH_MAX>;
// /proc/<pid>/task/<tid>/children and shorter.
using ProcPath = BoundedText<64>;

}  // namespace ostrel::posixproc::job
