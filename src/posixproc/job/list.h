// A growable array of plain values (pids, pointers, bytes) on the C heap, for the job helper,
// which is built without the C++ library: a helper per run must map as few pages as it can.
// Running out of memory aborts, as an allocation failure would in the rest of ostrel.
#pragma once

#include <stdlib.h>
#include <string.h>

namespace ostrel::posixproc::job {

template <class T>
class List {
 public:
  List() = default;
  List(List&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  List& operator=(List&& other) noexcept {
    if (this != &other) {
      ::free(data_);
      data_ = other.data_;
      size_ = other.size_;
      capacity_ = other.capacity_;
      other.data_ = nullptr;
      other.size_ = other.capacity_ = 0;
    }
    return *this;
  }
  List(const List&) = delete;
  List& operator=(const List&) = delete;
  ~List() { ::free(data_); }

  void push(T value) {
    if (size_ == capacity_)
      reserve(capacity_ == 0 ? 16 : capacity_ * 2);
    data_[size_++] = value;
  }
  void append(const T* values, size_t count) {
    if (size_ + count > capacity_)
      reserve(size_ + count > capacity_ * 2 ? size_ + count : capacity_ * 2);
    ::memcpy(data_ + size_, values, count * sizeof(T));
    size_ += count;
  }
  // Appends `value` unless the list holds it already; true when it was new.
  bool push_new(T value) {
    if (contains(value))
      return false;
    push(value);
    return true;
  }
  bool contains(T value) const {
    for (const T& item : *this)
      if (item == value)
        return true;
    return false;
  }
  void clear() { size_ = 0; }
  void truncate(size_t size) {
    if (size < size_)
      size_ = size;
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 private:
  void reserve(size_t capacity) {
    void* grown = ::realloc(data_, capacity * sizeof(T));
    if (grown == nullptr)
      ::abort();
    data_ = static_cast<T*>(grown);
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace ostrel::posixproc::job
