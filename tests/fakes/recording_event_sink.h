// RecordingEventSink: keeps every event and tray-refresh request, and lets a test wait for one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/event_sink.h"

namespace ostrel::fakes {

struct RecordedEvent {
  std::string name;
  std::string payload;  // compact JSON
};

class RecordingEventSink final : public base::EventSink {
 public:
  void emit(std::string_view name, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), std::move(payload_json)});
    changed_.notify_all();
  }

  void request_tray_refresh() override {
    std::lock_guard lock(mutex_);
    ++tray_refreshes_;
    changed_.notify_all();
  }

  std::vector<RecordedEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // The payloads of the events called `name`, oldest first.
  std::vector<std::string> payloads(std::string_view name) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const RecordedEvent& e : events_) {
      if (e.name == name)
        out.push_back(e.payload);
    }
    return out;
  }

  std::size_t tray_refreshes() {
    std::lock_guard lock(mutex_);
    return tray_refreshes_;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
    tray_refreshes_ = 0;
  }

  // Waits (real time) until an event recorded from `from` on satisfies `match`; returns its index,
  // or -1 on time-out.
  long wait_for(const std::function<bool(const RecordedEvent&)>& match, std::size_t from = 0,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    long found = -1;
    changed_.wait_for(lock, timeout, [&] {
      for (std::size_t i = from; i < events_.size(); ++i) {
        if (match(events_[i])) {
          found = static_cast<long>(i);
          return true;
        }
      }
      return false;
    });
    return found;
  }

  std::size_t size() {
    std::lock_guard lock(mutex_);
    return events_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
  std::size_t tray_refreshes_ = 0;
};

}  // namespace ostrel::fakes
