// Args: the arguments object of one bridge call, read key by key with the bridge's messages.
//
// Only the keys a command asks for are read ("id", "ids", "def"); others are ignored. A key that
// is absent gives "invalid args `{key}` for command `{command}`: command {command} missing
// required key {key}", a value of the wrong shape "invalid args `{key}` for command `{command}`: "
// followed by the reader's message (without a place), e.g. "invalid type: integer `5`, expected a
// string". When a key is given twice the last value counts.
//
// Thread safety: immutable after parse; reads may run on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_reader.h"
#include "base/result.h"
#include "catalogue/command_def.h"

namespace ostrel::bridge {

class Args {
 public:
  // Splits the arguments object `json` of a call to `command` into its members. Fails when the
  // text is not one JSON object.
  static base::Result<Args> parse(std::string command, std::string json);

  // Arguments that could not be read: commands without arguments never notice; reading any key
  // fails with "invalid args `{key}` for command `{command}`: " and `error`'s message.
  static Args unreadable(std::string command, base::Error error);

  // No arguments at all (the object {}).
  explicit Args(std::string command);

  const std::string& command() const { return command_; }

  // The value of `key` read by `read(JsonReader&)`, with the bridge's messages on failure.
  template <typename T, typename F>
  base::Result<T> read(std::string_view key, F&& read) const {
    if (unreadable_)
      return invalid(key, *unreadable_);
    std::optional<std::string_view> value = find(key);
    if (!value)
      return missing(key);
    Result<T> out = base::read_json<T>(*value, base::JsonPlace::omit, std::forward<F>(read));
    if (!out)
      return invalid(key, out.error());
    return out;
  }

  base::Result<std::string> string(std::string_view key) const;                    // "id"
  base::Result<std::vector<std::string>> string_list(std::string_view key) const;  // "ids"
  base::Result<catalogue::CommandDef> command_def(std::string_view key) const;     // "def"

 private:
  template <typename T>
  using Result = base::Result<T>;

  // The text of the last value given for `key`.
  std::optional<std::string_view> find(std::string_view key) const;
  std::unexpected<base::Error> missing(std::string_view key) const;
  std::unexpected<base::Error> invalid(std::string_view key, const base::Error& error) const;

  std::string command_;
  std::string json_;
  struct Member {
    std::string key;
    std::size_t offset;  // of the value's text in json_ (offsets survive moving json_)
    std::size_t length;
  };
  std::vector<Member> members_;
  std::optional<base::Error> unreadable_;
};

}  // namespace ostrel::bridge
