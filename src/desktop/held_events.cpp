#include "desktop/held_events.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace ostrel::desktop {

HeldEvents::HeldEvents(std::size_t lines_per_command) : lines_per_command_(lines_per_command) {}

std::vector<PageEvent> HeldEvents::arrive(std::string name, std::string payload_json,
                                          std::int64_t now_ms) {
  bool live = live_since_ms_ && now_ms - *live_since_ms_ < kLiveMs;
  if (!live) {
    if (name == "usage") {
      usage_ = std::move(payload_json);
      return {};
    }
    if (name == "logs" && hold_logs(payload_json))
      return {};
  }
  std::vector<PageEvent> out = take();
  if (name != "logs" && name != "usage")
    live_since_ms_ = now_ms;
  out.push_back({std::move(name), std::move(payload_json)});
  return out;
}

bool HeldEvents::hold_logs(const std::string& payload_json) {
  nlohmann::json batches = nlohmann::json::parse(payload_json, nullptr, false);
  if (!batches.is_array())
    return false;
  for (const auto& batch : batches) {
    if (!batch.is_object() || !batch.contains("id") || !batch["id"].is_string() ||
        !batch.contains("lines") || !batch["lines"].is_array()) {
      return false;
    }
  }
  for (const auto& batch : batches) {
    const std::string& id = batch["id"].get_ref<const std::string&>();
    auto it = std::find_if(logs_.begin(), logs_.end(), [&](const Lines& l) { return l.id == id; });
    if (it == logs_.end())
      it = logs_.insert(logs_.end(), Lines{id, {}});
    for (const auto& line : batch["lines"])
      it->lines.push_back(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    while (it->lines.size() > lines_per_command_)
      it->lines.pop_front();
  }
  return true;
}

std::vector<PageEvent> HeldEvents::take() {
  std::vector<PageEvent> out;
  if (!logs_.empty()) {
    std::string payload = "[";
    for (const Lines& held : logs_) {
      if (payload.size() > 1)
        payload += ',';
      payload += R"({"id":)" + nlohmann::json(held.id).dump() + R"(,"lines":[)";
      for (size_t i = 0; i < held.lines.size(); ++i) {
        if (i > 0)
          payload += ',';
        payload += held.lines[i];
      }
      payload += "]}";
    }
    payload += ']';
    out.push_back({"logs", std::move(payload)});
  }
  if (usage_)
    out.push_back({"usage", std::move(*usage_)});
  clear();
  return out;
}

void HeldEvents::clear() {
  logs_.clear();
  usage_.reset();
}

}  // namespace ostrel::desktop
