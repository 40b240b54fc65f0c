/*
 * Carries out the catalogue's file operations with Win32 calls. A save writes the temporary file,
 * flushes it and closes it, and only then renames it over the target, first by path and, if access
 * is denied, through an open handle. Failures that reach the caller pass through io_failure, which
 * separates a missing file from other errors; the loader relies on that to treat a first start as
 * an empty list.
 */
#include <windows.h>

#include <cstring>
#include <vector>

#include "base/scope_exit.h"
#include "base/system_error.h"
#include "catalogue/catalogue_file.h"

namespace ostrel::catalogue::detail {
namespace {

// Flags of FILE_RENAME_INFO (Windows 10 1607 and later); older headers lack them.
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;
constexpr FILE_INFO_BY_HANDLE_CLASS kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

std::unexpected<base::Error> io_failure(DWORD error) {
  // A missing folder counts as a missing file, so loading from a data directory that does not
  // exist yet is silent too.
  bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  return base::fail(missing ? base::ErrorCode::not_found : base::ErrorCode::io,
                    base::system_error_text(static_cast<int>(error)));
}

// Renames through an open handle, replacing the target with POSIX semantics: succeeds where
// MoveFileExW is refused because the target is open in another process without delete sharing.
bool rename_by_handle(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Renaming through a handle needs DELETE access to the source file.
  HANDLE file = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  base::ScopeExit close_file([file] { CloseHandle(file); });
  std::wstring name = to.wstring();
  // FileNameLength is counted in bytes, not characters: a path of 20 wchar_t, two bytes each on
  // Windows, gives 40.
  std::size_t name_bytes = name.size() * sizeof(wchar_t);
  // The structure already includes the first element of FileName, so there is room beyond the
  // name, and the vector's zero fill leaves a terminator after it.
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  // The first member is a union of the old BOOLEAN ReplaceIfExists and the newer DWORD Flags.
  DWORD flags = kRenameReplaceIfExists | kRenamePosixSemantics;
  std::memcpy(buffer.data(), &flags, sizeof flags);
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, name.data(), name_bytes);
  return SetFileInformationByHandle(file, kFileRenameInfoEx, info,
                                    static_cast<DWORD>(buffer.size())) != 0;
}

}  // namespace

base::Result<std::string> read_file(const std::filesystem::path& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return io_failure(GetLastError());
  base::ScopeExit close_file([file] { CloseHandle(file); });
  std::string content;
  char buffer[16384];
  while (true) {
    DWORD n = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr))
      return io_failure(GetLastError());
    // A successful read of zero bytes marks the end of the file; an empty file gets here on the
    // first pass and yields an empty string.
    if (n == 0)
      return content;
    content.append(buffer, n);
  }
}

base::Result<void> write_and_replace(const std::filesystem::path& target,
                                     const std::filesystem::path& temp, std::string_view content) {
  {
    // The enclosing block matters: the handle shares nothing, so the rename below would be refused
    // while it is open. CREATE_ALWAYS empties a temporary file left by an earlier save.
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      return io_failure(GetLastError());
    base::ScopeExit close_file([file] { CloseHandle(file); });
    std::size_t written = 0;
    while (written < content.size()) {
      // WriteFile takes a 32-bit length, and the cap keeps the cast from cutting off a larger
      // size. With full writes, 2,500,000 bytes go out as 1,048,576, 1,048,576 and 402,848.
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - written, 1 << 20));
      DWORD n = 0;
      if (!WriteFile(file, content.data() + written, chunk, &n, nullptr))
        return io_failure(GetLastError());
      written += n;
    }
    // On the disk before the rename, so that a crash cannot leave the new name on empty content.
    if (!FlushFileBuffers(file))
      return io_failure(GetLastError());
  }
  // Write-through holds the call until the move is on the disk. As MOVEFILE_COPY_ALLOWED is not
  // given, a move to another volume fails instead of becoming a copy.
  if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return {};
  // Kept before the fallback, whose own calls can overwrite the last error; if both ways fail, the
  // caller gets the reason of the first.
  DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED && rename_by_handle(temp, target))
    return {};
  return io_failure(error);
}

base::Result<void> copy_replacing(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
  // Flags of 0 leave out COPY_FILE_FAIL_IF_EXISTS, so an older copy is overwritten.
  if (!CopyFileExW(from.c_str(), to.c_str(), nullptr, nullptr, nullptr, 0))
    return io_failure(GetLastError());
  return {};
}

base::Result<void> move_replacing(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
  // There is no second attempt through a handle here; on failure the loader reports the file as
  // not kept.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
    return io_failure(GetLastError());
  return {};
}

}  // namespace ostrel::catalogue::detail
