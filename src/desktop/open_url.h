// The page's "openUrl" service: a chip of a command's port opens its page in the default
// browser. Only the local addresses that such a chip names are opened, so a page that has been
// tricked cannot open anything else on the user's behalf.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace ostrel::desktop {

// Exactly "http://localhost:{port}/" or "http://127.0.0.1:{port}/" with a port from 1 to
// 65535 written without leading zeros; nothing before, after or in between.
bool is_openable_url(std::string_view url);

// Opens `url` with the desktop's default handler (through the desktop portal where there is one),
// without waiting for it. Fails with "Only http://localhost:{port}/ and http://127.0.0.1:{port}/
// addresses can be opened" for any other text, and with GLib's message when nothing can open it.
base::Result<void> open_local_url(const std::string& url);

}  // namespace ostrel::desktop
