/*
 * Creates the folder if needed, then hands its URI to the desktop's default handler.
 */
#include "desktop/open_folder.h"

#include <gio/gio.h>

#include "catalogue/data_dir.h"

namespace ostrel::desktop {

base::Result<void> open_folder(const std::filesystem::path& folder) {
  if (auto made = catalogue::create_data_dir(folder); !made)
    return made;

  // Going through GFile escapes characters such as spaces in the URI.
  g_autoptr(GFile) file = g_file_new_for_path(folder.c_str());
  g_autofree char* uri = g_file_get_uri(file);
  g_autoptr(GError) error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    // GIO's "not supported" here means that no application handles folders.
    auto code = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED)
                    ? base::ErrorCode::not_found
                    : base::ErrorCode::io;
    return base::fail(code, error->message);
  }
  return {};
}

}  // namespace ostrel::desktop
