#include "desktop/command_notifications.h"

#include <gio/gio.h>

namespace ostrel::desktop {
namespace {

constexpr const char* kShowCommand = "show-command";

using ShowCommand = std::function<void(const std::string&)>;

void on_show_command_cb(GSimpleAction* /*action*/, GVariant* parameter, gpointer data) {
  (*static_cast<ShowCommand*>(data))(g_variant_get_string(parameter, nullptr));
}

void free_show_command(gpointer data, GClosure* /*closure*/) {
  delete static_cast<ShowCommand*>(data);
}

}  // namespace

void notify_command(GApplication* app, const std::string& title, const std::string& body,
                    const std::string& command_id) {
  g_autoptr(GNotification) notification = g_notification_new(title.c_str());
  if (!body.empty())
    g_notification_set_body(notification, body.c_str());
  g_notification_set_default_action_and_target(
      notification, (std::string("app.") + kShowCommand).c_str(), "s", command_id.c_str());
  g_application_send_notification(app, ("command-" + command_id).c_str(), notification);
}

void add_show_command_action(GApplication* app, std::function<void(const std::string&)> show) {
  g_autoptr(GSimpleAction) action = g_simple_action_new(kShowCommand, G_VARIANT_TYPE_STRING);
  g_signal_connect_data(action, "activate", G_CALLBACK(on_show_command_cb),
                        new ShowCommand(std::move(show)), free_show_command, GConnectFlags{});
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
}

}  // namespace ostrel::desktop
