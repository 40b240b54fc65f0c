// The arguments object of a bridge call, read as the handlers read it: "id", "ids" and "def" (and
// the definition normalised as a save does).
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/utf8.h"
#include "bridge/args.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string json(reinterpret_cast<const char*>(data), size);
  if (!ostrel::base::is_valid_utf8(json))
    return 0;  // the line was checked before the arguments were split off
  auto args = ostrel::bridge::Args::parse("save_command", json);
  if (!args)
    return 0;
  (void)args->string("id");
  (void)args->string_list("ids");
  if (auto def = args->command_def("def"))
    (void)ostrel::catalogue::normalise_for_save(*def);
  return 0;
}
