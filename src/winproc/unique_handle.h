// UniqueHandle: sole owner of one Win32 kernel handle, closed when the owner goes.
//
// Both null and INVALID_HANDLE_VALUE mean "no handle" (the API uses either, depending on the
// call). Closing keeps GetLastError() as it was, so a failure path may close what it opened
// before it reads the error.
#pragma once

#include <windows.h>

#include <utility>

namespace ostrel::winproc {

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  explicit operator bool() const { return valid(); }

  // Gives the handle up without closing it.
  [[nodiscard]] HANDLE release() { return std::exchange(handle_, nullptr); }

  // Closes the current handle (if any) and owns `handle` instead. Safe to call repeatedly.
  void reset(HANDLE handle = nullptr) {
    if (valid()) {
      const DWORD error = GetLastError();
      CloseHandle(handle_);
      SetLastError(error);
    }
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace ostrel::winproc
