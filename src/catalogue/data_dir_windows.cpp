#include <windows.h>
// Must follow windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include "base/system_error.h"
#include "catalogue/data_dir.h"

namespace ostrel::catalogue {

base::Result<std::filesystem::path> user_data_root() {
  PWSTR folder = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
  if (FAILED(hr)) {
    CoTaskMemFree(folder);
    return base::fail(base::ErrorCode::not_found,
                      "Could not find the application data folder: " +
                          base::system_error_text(static_cast<int>(hr)));
  }
  std::filesystem::path root(folder);
  CoTaskMemFree(folder);
  return root;
}

base::Result<void> create_data_dir(const std::filesystem::path& dir) {
  // The per-user application-data folder is the user's own; new folders inherit its access.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec)
    return base::fail(base::ErrorCode::io, base::system_error_text(ec.value()));
  return {};
}

}  // namespace ostrel::catalogue
