// One input line of ostrel-bridge: read as a call, and every reply it can get is strict JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "bridge/stdio_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto call = ostrel::bridge::parse_call_line(line);
  if (!call) {
    if (!nlohmann::json::accept(ostrel::bridge::err_line("null", call.error().message)))
      std::abort();
    return 0;
  }
  if (!nlohmann::json::accept(ostrel::bridge::ok_line(call->id_json, "null")) ||
      !nlohmann::json::accept(ostrel::bridge::err_line(call->id_json, call->cmd)))
    std::abort();
  return 0;
}
