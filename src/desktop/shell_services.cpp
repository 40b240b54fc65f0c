// Answers the window and desktop requests the page posts to the "shell" handler. Each message
// becomes JSON and a heap-allocated PageReply, and run_op picks the operation by its op text.
// Confirm, pickFolder and popupMenu open something and return; the reply then stays alive until
// the user has answered, and is settled and deleted from a callback. The other operations answer
// before run_op returns.
#define G_LOG_DOMAIN "ostrel-shell"

#include "desktop/shell_services.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "base/build_info.h"
#include "desktop/autostart.h"
#include "desktop/command_notifications.h"
#include "desktop/identity.h"
#include "desktop/main_window.h"
#include "desktop/open_url.h"
#include "desktop/page_reply.h"

namespace ostrel::desktop {

namespace {

using nlohmann::json;

// A missing key and a value of another type both give an empty string, so {"okLabel": 5} still
// ends up with the label OK.
std::string string_field(const json& msg, const char* key) {
  auto it = msg.find(key);
  return it != msg.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// --- confirm ---------------------------------------------------------------------------------

void on_confirm_response_cb(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PageReply*>(data);
  pending->resolve(response == GTK_RESPONSE_OK);  // Escape and the close button answer no
  delete pending;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void confirm(MainWindow& window, const json& msg, PageReply* pending) {
  std::string ok_label = string_field(msg, "okLabel");
  if (ok_label.empty())
    ok_label = "OK";
  // The message is passed through "%s" so that a percent sign in it, as in "Delete the 50% copy?",
  // is shown and not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(
      window.visible() ? window.window() : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", string_field(msg, "message").c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), kProductName);
  // GTK no longer shows the message type's icon by itself.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-warning", GTK_ICON_SIZE_DIALOG);
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), icon);
  gtk_widget_show(icon);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancel", GTK_RESPONSE_CANCEL);
  GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), ok_label.c_str(), GTK_RESPONSE_OK);
  gtk_style_context_add_class(gtk_widget_get_style_context(ok), "destructive-action");
  // Enter must not delete: the safe answer is the default.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  // From here on the response callback owns pending; presenting the dialog returns without waiting
  // for the user.
  g_signal_connect(dialog, "response", G_CALLBACK(on_confirm_response_cb), pending);
  gtk_window_present(GTK_WINDOW(dialog));
}

// --- pickFolder ------------------------------------------------------------------------------

void on_folder_response_cb(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PageReply*>(data);
  // Null tells the page that nothing was chosen: the user cancelled, or the folder has no local
  // path.
  json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    g_autofree char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (path != nullptr)
      result = path;
  }
  pending->resolve(result);
  delete pending;
  g_object_unref(dialog);
}

void pick_folder(MainWindow& window, const json& msg, PageReply* pending) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new("Choose a folder", window.visible() ? window.window() : nullptr,
                                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Choose", "Cancel");
  std::string current = string_field(msg, "current");
  std::error_code ec;
  // The error_code form returns false where the other would throw, for example when a parent
  // folder may not be entered; GTK then picks the starting folder.
  if (!current.empty() && std::filesystem::is_directory(current, ec)) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), current.c_str());
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  g_signal_connect(chooser, "response", G_CALLBACK(on_folder_response_cb), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// --- popupMenu -------------------------------------------------------------------------------

struct MenuRequest {
  PageReply* pending;
  // Stays null when the menu closes without a choice.
  json chosen = nullptr;
};

void on_popup_item_activate_cb(GtkMenuItem* item, gpointer data) {
  auto* request = static_cast<MenuRequest*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "ostrel-id"));
  if (id != nullptr)
    request->chosen = id;
}

gboolean popup_menu_answer_cb(gpointer data) {
  auto* request = static_cast<MenuRequest*>(data);
  request->pending->resolve(request->chosen);
  return G_SOURCE_REMOVE;
}

void popup_menu_request_free(gpointer data) {
  auto* request = static_cast<MenuRequest*>(data);
  delete request->pending;
  delete request;
}

void on_popup_menu_deactivate_cb(GtkMenuShell* menu, gpointer data) {
  // The chosen item's "activate" comes after the menu closes; answer once both have run.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, popup_menu_answer_cb, data, popup_menu_request_free);
  // A second "deactivate" would queue a second answer and free the request twice. The "hide"
  // handler stays connected, because its data is null.
  g_signal_handlers_disconnect_by_data(menu, data);
}

// G_PRIORITY_LOW runs after the answer's G_PRIORITY_DEFAULT_IDLE (300 against 200, lower first).
// The source's own ref keeps the menu a valid object until then.
void on_popup_menu_hidden_cb(GtkWidget* menu, gpointer /*data*/) {
  // Destroyed from the loop, after every item has had its say.
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer m) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(m));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(menu), g_object_unref);
}

// Builds one level and calls itself for submenus. All levels share one request, so a pick at any
// depth lands in the same chosen. Items that are not an array give an empty menu, and entries that
// are not objects are left out. A separator wins over "items", and "items" over "checked".
GtkWidget* build_popup(const json& items, MenuRequest* request) {
  GtkWidget* menu = gtk_menu_new();
  if (!items.is_array())
    return menu;
  for (const json& item : items) {
    if (!item.is_object())
      continue;
    GtkWidget* mi = nullptr;
    std::string text = string_field(item, "text");
    if (item.value("separator", false)) {
      mi = gtk_separator_menu_item_new();
    } else if (auto sub = item.find("items"); sub != item.end() && sub->is_array()) {
      // A submenu's parent gets no id and no handler, so opening it is not a choice.
      mi = gtk_menu_item_new_with_label(text.c_str());
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(mi), build_popup(*sub, request));
    } else {
      if (auto checked = item.find("checked"); checked != item.end() && checked->is_boolean()) {
        mi = gtk_check_menu_item_new_with_label(text.c_str());
        // Changing the mark emits "activate", so it is set before the handler is connected below;
        // otherwise a checked item would be recorded as chosen while the menu is still being
        // built.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(mi), checked->get<bool>());
      } else {
        mi = gtk_menu_item_new_with_label(text.c_str());
      }
      std::string id = string_field(item, "id");
      // The copy belongs to the item and goes with it. An item sent without an id carries an empty
      // one, so choosing it answers "" and not null.
      g_object_set_data_full(G_OBJECT(mi), "ostrel-id", g_strdup(id.c_str()), g_free);
      g_signal_connect(mi, "activate", G_CALLBACK(on_popup_item_activate_cb), request);
    }
    auto enabled = item.find("enabled");
    // Only an explicit false greys an item out: with no "enabled", or with "enabled": "no", it
    // stays usable.
    gtk_widget_set_sensitive(
        mi, enabled == item.end() || !enabled->is_boolean() || enabled->get<bool>());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), mi);
  }
  return menu;
}

void popup_menu(MainWindow& window, const json& msg, PageReply* pending) {
  auto* request = new MenuRequest{pending};
  auto items = msg.find("items");
  GtkWidget* menu = build_popup(items != msg.end() ? *items : json(), request);
  gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(window.web_view()), nullptr);
  g_signal_connect(menu, "deactivate", G_CALLBACK(on_popup_menu_deactivate_cb), request);
  g_signal_connect(menu, "hide", G_CALLBACK(on_popup_menu_hidden_cb), nullptr);
  gtk_widget_show_all(menu);
  // At the pointer as it is now: the page may open the menu from a key as well as a click.
  GtkWidget* view = GTK_WIDGET(window.web_view());
  GdkWindow* gdk = gtk_widget_get_window(view);
  // Without a pointer the menu aims at the top left corner of the view's window. With the pointer
  // at 120, 80 the rectangle is the single pixel there, and the menu's top left corner is laid on
  // it.
  GdkRectangle at{0, 0, 1, 1};
  if (gdk != nullptr) {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
    if (GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr) {
      gdk_window_get_device_position(gdk, pointer, &at.x, &at.y, nullptr);
    }
    // The click or key that led the page here: GTK takes its grab and placement from it.
    gtk_menu_popup_at_rect(GTK_MENU(menu), gdk, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           window.last_input());
  }
  if (!gtk_widget_get_visible(menu)) {
    // No window to open it on (the window is hidden): nothing is chosen.
    g_signal_handlers_disconnect_by_data(menu, request);
    // No callback is left to do it, so the reply is settled here, before popup_menu_request_free
    // deletes it.
    pending->resolve(nullptr);
    popup_menu_request_free(request);
    gtk_widget_destroy(menu);
  }
}

// --- the rest --------------------------------------------------------------------------------

void run_op(ShellServices& shell, const json& msg, PageReply* pending) {
  MainWindow& window = shell.window();
  std::string op = string_field(msg, "op");
  if (op == "confirm")
    return confirm(window, msg, pending);
  if (op == "pickFolder")
    return pick_folder(window, msg, pending);
  if (op == "popupMenu")
    return popup_menu(window, msg, pending);

  // The operations below finish before returning, so the reply can be freed on each way out. Taken
  // any earlier, this pointer would delete the reply under a dialog or menu that is still open.
  std::unique_ptr<PageReply> reply(pending);
  if (op == "startDrag") {
    // Only while the button that started it is still down; a drag begun after the release
    // would stick the window to the pointer.
    if (GdkEvent* press = window.last_press()) {
      guint button = 0;
      gdouble x = 0, y = 0;
      gdk_event_get_button(press, &button);
      gdk_event_get_root_coords(press, &x, &y);
      gtk_window_begin_move_drag(window.window(), static_cast<gint>(button), static_cast<gint>(x),
                                 static_cast<gint>(y), gdk_event_get_time(press));
    }
    // The page gets null whether or not a drag began.
    return reply->resolve(nullptr);
  }
  if (op == "hide") {
    window.close();
    return reply->resolve(nullptr);
  }
  if (op == "minimize") {
    gtk_window_iconify(window.window());
    return reply->resolve(nullptr);
  }
  if (op == "setAlwaysOnTop") {
    gtk_window_set_keep_above(window.window(), msg.value("on", false));
    return reply->resolve(nullptr);
  }
  if (op == "setDark") {
    // Menus and dialogs follow the page's theme.
    auto dark = msg.find("dark");
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 dark != msg.end() && dark->is_boolean() && dark->get<bool>(), nullptr);
    return reply->resolve(nullptr);
  }
  if (op == "version")
    return reply->resolve(base::build::kVersion);
  if (op == "platform")
    return reply->resolve("linux");
  if (op == "notify") {
    notify_command(g_application_get_default(), string_field(msg, "title"),
                   string_field(msg, "body"), string_field(msg, "commandId"));
    return reply->resolve(nullptr);
  }
  if (op == "copyText") {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, string_field(msg, "text").c_str(), -1);
    return reply->resolve(nullptr);
  }
  if (op == "openUrl") {
    // A command's own page; open_local_url refuses every other address.
    base::Result<void> opened = open_local_url(string_field(msg, "url"));
    if (!opened)
      return reply->reject(opened.error().message);
    return reply->resolve(nullptr);
  }
  if (op == "autostart") {
    std::string action = string_field(msg, "action");
    // A query answers with the present state; enable and disable answer null or the failure's
    // message.
    if (action == "query")
      return reply->resolve(autostart_enabled());
    base::Result<void> done;
    if (action == "enable") {
      done = enable_autostart(shell.program());
    } else if (action == "disable") {
      done = disable_autostart();
    } else {
      return reply->reject("Unknown autostart action " + action);
    }
    if (!done)
      return reply->reject(done.error().message);
    return reply->resolve(nullptr);
  }
  // A message without an op, such as {}, ends here too, with an empty name.
  reply->reject("Unknown shell operation " + op);
}

gboolean on_shell_message_cb(WebKitUserContentManager* /*manager*/, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer data) {
  g_assert(JSC_IS_VALUE(value));
  g_autofree char* text = jsc_value_to_json(value, 0);
  // Text that does not parse becomes a discarded value, which is not an object, so it meets the
  // same rejection as an array or a number.
  json msg = json::parse(text != nullptr ? text : "", nullptr, /*allow_exceptions=*/false);
  auto* pending = new PageReply(reply, jsc_value_get_context(value));
  if (!msg.is_object()) {
    pending->reject("A shell call needs an op");
    delete pending;
    return TRUE;
  }
  // msg ends with this handler, so an operation that answers later must copy what it needs, as the
  // menu items do with their ids.
  run_op(*static_cast<ShellServices*>(data), msg, pending);
  return TRUE;
}

}  // namespace

void ShellServices::attach(WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "shell", nullptr);
  // The detail after the two colons must be the registered name. The handler keeps a plain pointer
  // to this object, which must outlive the connection.
  g_signal_connect(manager, "script-message-with-reply-received::shell",
                   G_CALLBACK(on_shell_message_cb), this);
}

}  // namespace ostrel::desktop
