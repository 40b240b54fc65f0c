// EventSink: how events leave the core. The desktop shell and ostrel-bridge implement it; tests
// record it.
//
// Thread safety: called from any thread (bridge workers, readers, the log pump), never while the
// caller holds a core lock.
#pragma once

#include <string>
#include <string_view>

namespace ostrel::base {

class EventSink {
 public:
  virtual ~EventSink() = default;

  // Sends the event `name` ("commands", "status", "logs", "usage") with its payload as compact
  // JSON text.
  virtual void emit(std::string_view name, std::string payload_json) = 0;

  // Asks the tray to rebuild its menu and tooltip (on its own thread, later).
  virtual void request_tray_refresh() = 0;
};

}  // namespace ostrel::base
