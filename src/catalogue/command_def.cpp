/*
 * Converts command definitions to and from JSON and checks one before it is saved. Reading turns a
 * key's index in kKeys into a member through text_field and flag_field, with the one list-valued
 * key handled apart, while to_json spells out the same keys itself, so a new key has to be added
 * on both sides. The checks belong to saving alone: read_command_def applies none of them, so a
 * loaded definition can hold values that normalise_for_save would refuse.
 */
#include "catalogue/command_def.h"

#include <array>
#include <utility>

#include "base/unicode.h"
#include "base/utf8.h"
#include "catalogue/ready_when.h"

namespace ostrel::catalogue {
namespace {

using nlohmann::ordered_json;

// Given to take_code_points as a count of code points, not bytes: a command of 60 letters yields a
// name of 40.
constexpr std::size_t kDerivedNameLength = 40;

// Keys in their fixed order; the index is the field's position in CommandDef. The keys after
// "inTerminal" are optional: written only when set, so older files stay byte for byte the same.
// clang-format off
constexpr std::array<std::string_view, 15> kKeys = {
    "id", "name", "command", "cwd", "shell", "group", "color", "env", "notes",
    "autoRestart", "runOnStartup", "inTerminal", "restartOnResume", "readyWhen", "startAfter"};
// clang-format on
constexpr std::size_t kReadyWhenKey = 13;
// Inserting or moving a key in kKeys shifts this index, the one above, the order of texts in
// text_field and the cases in flag_field; they have to change together.
constexpr std::size_t kStartAfterKey = 14;

// Places 0 to 8 in texts match the first nine keys, and readyWhen at 13 is the one text after
// them. For index 9, autoRestart, the result is null, which tells read_command_def to try another
// type. The pointer leads into def and lasts no longer than it.
std::string* text_field(CommandDef& def, std::size_t index) {
  std::array<std::string*, 9> texts = {&def.id,    &def.name,  &def.command, &def.cwd,  &def.shell,
                                       &def.group, &def.color, &def.env,     &def.notes};
  if (index == kReadyWhenKey)
    return &def.ready_when;
  return index < texts.size() ? texts[index] : nullptr;
}

bool* flag_field(CommandDef& def, std::size_t index) {
  switch (index) {
    case 9:
      return &def.auto_restart;
    case 10:
      return &def.run_on_startup;
    case 11:
      return &def.in_terminal;
    case 12:
      return &def.restart_on_resume;
    default:
      return nullptr;
  }
}

std::string dump_compact(const ordered_json& value) {
  // Our texts are valid UTF-8; `replace` keeps a stray byte from ever throwing.
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace

ordered_json to_json(const CommandDef& def) {
  ordered_json json{{"id", def.id},
                    {"name", def.name},
                    {"command", def.command},
                    {"cwd", def.cwd},
                    {"shell", def.shell},
                    {"group", def.group},
                    {"color", def.color},
                    {"env", def.env},
                    {"notes", def.notes},
                    {"autoRestart", def.auto_restart},
                    {"runOnStartup", def.run_on_startup},
                    {"inTerminal", def.in_terminal}};
  // ordered_json appends a new key at the end, so the order of these three conditions is the order
  // of the keys in the file.
  if (def.restart_on_resume)
    json["restartOnResume"] = true;
  if (!def.ready_when.empty())
    json["readyWhen"] = def.ready_when;
  if (!def.start_after.empty())
    json["startAfter"] = def.start_after;
  return json;
}

ordered_json to_json(const std::vector<CommandDef>& defs) {
  // Made an array explicitly, so that an empty list is written as []; a default-constructed value
  // would come out as null.
  ordered_json list = ordered_json::array();
  for (const CommandDef& def : defs)
    list.push_back(to_json(def));
  return list;
}

std::string to_compact_json(const CommandDef& def) {
  return dump_compact(to_json(def));
}

std::string to_compact_json(const std::vector<CommandDef>& defs) {
  return dump_compact(to_json(defs));
}

base::Result<CommandDef> read_command_def(base::JsonReader& reader) {
  // A member whose key does not turn up in the input keeps the value CommandDef starts with.
  CommandDef def;
  auto ok =
      reader.read_struct("struct CommandDef", kKeys, [&](std::size_t field) -> base::Result<void> {
        if (std::string* text = text_field(def, field)) {
          auto value = reader.read_string();
          if (!value)
            return std::unexpected(value.error());
          *text = std::move(*value);
          return {};
        }
        if (field == kStartAfterKey) {
          auto ids = reader.read_string_list();
          if (!ids)
            return std::unexpected(ids.error());
          def.start_after = std::move(*ids);
          return {};
        }
        // Of the indexes in kKeys only 9 to 12 are left here, and flag_field has a member for
        // each. A further key needs a case there or a branch above.
        auto value = reader.read_bool();
        if (!value)
          return std::unexpected(value.error());
        *flag_field(def, field) = *value;
        return {};
      });
  if (!ok)
    return std::unexpected(ok.error());
  return def;
}

base::Result<CommandDef> command_def_from_json(std::string_view text) {
  // Asks for error messages without a position, where parse_store asks for line and column.
  return base::read_json<CommandDef>(text, base::JsonPlace::omit, read_command_def);
}

base::Result<CommandDef> normalise_for_save(CommandDef def) {
  def.name = std::string(base::trim(def.name));
  def.command = std::string(base::trim(def.command));
  def.group = std::string(base::trim(def.group));
  // The id is tested but not trimmed: one made of spaces is refused, while " a " keeps its spaces
  // and so still matches a stored " a " byte for byte.
  if (base::trim(def.id).empty())
    return base::fail(base::ErrorCode::invalid_argument, "The command has no id");
  if (def.command.empty())
    return base::fail(base::ErrorCode::invalid_argument, "The command is empty");
  if (auto ok = check_no_nul(def); !ok)
    return std::unexpected(ok.error());
  if (auto ok = check_ready_when(def.ready_when); !ok)
    return std::unexpected(ok.error());
  // Comes last because it draws on the command after trimming and checking, which is known not to
  // be empty here.
  if (def.name.empty())
    def.name = std::string(base::take_code_points(def.command, kDerivedNameLength));
  return def;
}

base::Result<void> check_no_nul(const CommandDef& def) {
  struct Field {
    const std::string& text;
    const char* message;
  };
  // The order decides which message is returned when several fields are affected: command, then
  // folder, then environment.
  for (const Field& field : {Field{def.command, "The command contains a NUL character"},
                             Field{def.cwd, "The folder contains a NUL character"},
                             Field{def.env, "An environment line contains a NUL character"}}) {
    // The search is for a char on purpose: the literal "\0" would be taken as an empty C string
    // and found in every text.
    if (field.text.find('\0') != std::string::npos)
      return base::fail(base::ErrorCode::invalid_argument, field.message);
  }
  return {};
}

}  // namespace ostrel::catalogue
