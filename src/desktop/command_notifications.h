// Desktop notifications about commands (GNotification, through the session's notification
// service). Clicking one activates the application action "show-command" with the command's id,
// which shows the window with that command's detail open.
//
// GUI thread only.
#pragma once

#include <functional>
#include <string>

typedef struct _GApplication GApplication;

namespace ostrel::desktop {

// One notification per command: a newer one replaces the one still shown for the same command.
void notify_command(GApplication* app, const std::string& title, const std::string& body,
                    const std::string& command_id);

// Adds the action "show-command" (its parameter: the command id) to `app`.
void add_show_command_action(GApplication* app, std::function<void(const std::string&)> show);

}  // namespace ostrel::desktop
