#include "bridge/args.h"

#include <algorithm>

namespace ostrel::bridge {

Args::Args(std::string command) : command_(std::move(command)), json_("{}") {}

base::Result<Args> Args::parse(std::string command, std::string json) {
  Args args(std::move(command));
  args.json_ = std::move(json);
  auto ok = base::read_json<void>(args.json_, base::JsonPlace::omit, [&](base::JsonReader& reader) {
    return reader.read_object("a map", [&](std::string key) -> base::Result<void> {
      auto value = reader.read_raw();
      if (!value)
        return std::unexpected(value.error());
      auto offset = static_cast<std::size_t>(value->data() - args.json_.data());
      args.members_.push_back({std::move(key), offset, value->size()});
      return {};
    });
  });
  if (!ok)
    return std::unexpected(ok.error());
  return args;
}

Args Args::unreadable(std::string command, base::Error error) {
  Args args(std::move(command));
  args.unreadable_ = std::move(error);
  return args;
}

std::optional<std::string_view> Args::find(std::string_view key) const {
  auto it = std::find_if(members_.rbegin(), members_.rend(),
                         [&](const Member& member) { return member.key == key; });
  if (it == members_.rend())
    return std::nullopt;
  return std::string_view(json_).substr(it->offset, it->length);
}

std::unexpected<base::Error> Args::missing(std::string_view key) const {
  std::string message = "invalid args `" + std::string(key) + "` for command `" + command_ +
                        "`: command " + command_ + " missing required key " + std::string(key);
  return base::fail(base::ErrorCode::invalid_argument, std::move(message));
}

std::unexpected<base::Error> Args::invalid(std::string_view key, const base::Error& error) const {
  std::string message =
      "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + error.message;
  return base::fail(base::ErrorCode::invalid_argument, std::move(message));
}

base::Result<std::string> Args::string(std::string_view key) const {
  return read<std::string>(key, [](base::JsonReader& r) { return r.read_string(); });
}

base::Result<std::vector<std::string>> Args::string_list(std::string_view key) const {
  return read<std::vector<std::string>>(key,
                                        [](base::JsonReader& r) { return r.read_string_list(); });
}

base::Result<catalogue::CommandDef> Args::command_def(std::string_view key) const {
  return read<catalogue::CommandDef>(key, catalogue::read_command_def);
}

}  // namespace ostrel::bridge
