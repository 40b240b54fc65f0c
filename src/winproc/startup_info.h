// StartupInfo: the STARTUPINFOEXW of one CreateProcessW call.
//
// Handles are inherited only from an explicit list: the child gets exactly its three standard
// handles, never another inheritable handle that happens to be open in this process (such as
// another run's pipe, whose reader would then never see end of stream).
//
// Not copyable or movable: the attribute list points into this object's storage until it is
// destroyed, which must not happen before CreateProcessW has returned.
#pragma once

#include <windows.h>

#include <vector>

namespace ostrel::winproc {

class StartupInfo {
 public:
  StartupInfo();
  StartupInfo(const StartupInfo&) = delete;
  StartupInfo& operator=(const StartupInfo&) = delete;
  ~StartupInfo();

  // Redirects the standard handles (each must be inheritable) and lists them, once each, as the
  // only handles the child inherits. False, with GetLastError() set, when the list cannot be
  // built.
  bool set_standard_handles(HANDLE input, HANDLE output, HANDLE error);

  STARTUPINFOW* get() { return &info_.StartupInfo; }
  // EXTENDED_STARTUPINFO_PRESENT once a handle list is set, else 0.
  DWORD creation_flags() const;
  // The bInheritHandles argument: true only with a handle list.
  BOOL inherit_handles() const { return info_.lpAttributeList != nullptr; }

 private:
  STARTUPINFOEXW info_{};
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> attributes_;
};

}  // namespace ostrel::winproc
