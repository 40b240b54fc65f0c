/*
 * Builds the extended startup structure and the handle list that limits what a child inherits. The
 * list lives inside attributes_ and points at the elements of handles_, so neither vector may
 * change between a successful set_standard_handles and the CreateProcessW call. A non-null
 * lpAttributeList is the one mark of success, and the destructor, creation_flags and
 * inherit_handles all go by it.
 */
#include "winproc/startup_info.h"

#include <algorithm>

namespace ostrel::winproc {

StartupInfo::StartupInfo() {
  info_.StartupInfo.cb = sizeof info_;
}

StartupInfo::~StartupInfo() {
  if (info_.lpAttributeList != nullptr)
    DeleteProcThreadAttributeList(info_.lpAttributeList);
}

bool StartupInfo::set_standard_handles(HANDLE input, HANDLE output, HANDLE error) {
  info_.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
  info_.StartupInfo.hStdInput = input;
  info_.StartupInfo.hStdOutput = output;
  info_.StartupInfo.hStdError = error;

  // A handle listed twice makes UpdateProcThreadAttribute fail (output and error often share).
  handles_.clear();
  for (HANDLE handle : {input, output, error}) {
    if (std::ranges::find(handles_, handle) == handles_.end())
      handles_.push_back(handle);
  }

  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);  // fails by design: asks for the size
  attributes_.assign(size, 0);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
    return false;
  if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                 handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
    // The caller builds its message from the last error, which the cleanup call could overwrite,
    // so the code is carried across it.
    const DWORD failure = GetLastError();
    DeleteProcThreadAttributeList(list);
    SetLastError(failure);
    return false;
  }
  // Stored only once the list is complete, so that after a failure on a fresh object the
  // destructor does not delete the list a second time.
  info_.lpAttributeList = list;
  return true;
}

DWORD StartupInfo::creation_flags() const {
  return info_.lpAttributeList != nullptr ? EXTENDED_STARTUPINFO_PRESENT : 0;
}

}  // namespace ostrel::winproc
