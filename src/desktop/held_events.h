// The core's events while the window is not shown (hidden or minimized): the frequent ones wait,
// so that the page's process is not woken every second for a window nobody sees, and reach the
// page coalesced once the window is shown again.
//
//   HeldEvents held;
//   for (auto& e : held.arrive("logs", payload, now_ms)) deliver(e);  // usually nothing: held
//   for (auto& e : held.take()) deliver(e);                            // the window is shown
//
// Held are "logs" (every batch's lines, kept per command in arrival order and trimmed to the
// lines the page keeps) and "usage" (the latest sample only). Every other event ("status",
// "commands", anything unknown) goes out at once, after what was held, so that the page's state
// and its failure notices never wait for the window; output lines arriving within kLiveMs of
// such an event pass too, since a notice names the run's last lines.
//
// Not thread-safe: the transport uses it on the GUI thread.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::desktop {

struct PageEvent {
  std::string name;
  std::string payload_json;
  bool operator==(const PageEvent&) const = default;
};

class HeldEvents {
 public:
  static constexpr std::int64_t kLiveMs = 1000;

  explicit HeldEvents(std::size_t lines_per_command);

  // What to deliver now for an event arriving while the window is not shown.
  std::vector<PageEvent> arrive(std::string name, std::string payload_json, std::int64_t now_ms);
  // Everything held, coalesced: one "logs" event and the latest "usage"; the hold is empty after.
  std::vector<PageEvent> take();
  // Forgets what is held (a new page reads the whole state itself).
  void clear();
  bool empty() const { return logs_.empty() && !usage_; }

 private:
  // One command's held lines, each the compact JSON text of one line object.
  struct Lines {
    std::string id;
    std::deque<std::string> lines;
  };
  // False when the payload is not a list of batches; it is then delivered as it came.
  bool hold_logs(const std::string& payload_json);

  std::size_t lines_per_command_;
  std::vector<Lines> logs_;  // in the order the commands first appeared
  std::optional<std::string> usage_;
  std::optional<std::int64_t> live_since_ms_;
};

}  // namespace ostrel::desktop
