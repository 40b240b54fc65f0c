/*
 * Maps a file for reading and ties the mapping's lifetime to the object. The mapping does not
 * depend on the descriptor, which open neither keeps nor closes.
 */
#include "updater/mapped_file.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <string>

#include "base/system_error.h"

namespace ostrel::updater {

base::Result<MappedFile> MappedFile::open(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    return base::fail(base::ErrorCode::io,
                      "Reading the download failed: " + base::last_system_error_text());
  }
  // mmap refuses a length of zero, so an empty file becomes an object without a mapping.
  if (info.st_size == 0)
    return MappedFile();
  const auto size = static_cast<std::size_t>(info.st_size);
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // mmap reports failure with MAP_FAILED, which is not a null pointer.
  if (data == MAP_FAILED) {
    return base::fail(base::ErrorCode::io,
                      "Reading the download failed: " + base::last_system_error_text());
  }
  return MappedFile(static_cast<const std::uint8_t*>(data), size);
}

MappedFile::~MappedFile() {
  // Null after a move or for an empty file, where there is nothing to unmap.
  if (data_ != nullptr)
    ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

}  // namespace ostrel::updater
