// DoneChannel: how a run's output readers tell its exit watcher that they have finished. Each
// reader holds one Sender; the channel is closed once every sender is gone.
//
// Thread safety: senders may be dropped on any thread while the watcher waits.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/clock.h"

namespace ostrel::runner {

class DoneChannel : public std::enable_shared_from_this<DoneChannel> {
 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<DoneChannel> channel) : channel_(std::move(channel)) {
      std::lock_guard lock(channel_->mutex_);
      ++channel_->senders_;
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender&&) = delete;
    Sender(const Sender&) = delete;
    ~Sender() {
      if (!channel_)
        return;
      std::lock_guard lock(channel_->mutex_);
      --channel_->senders_;
      channel_->cv_.notify_all();
    }

   private:
    std::shared_ptr<DoneChannel> channel_;
  };

  Sender sender() { return Sender(shared_from_this()); }

  // Waits until every sender is gone or `clock` reaches `deadline_ms`; true when closed.
  bool wait_closed(base::Clock& clock, std::int64_t deadline_ms) {
    std::unique_lock lock(mutex_);
    return clock.wait_until(lock, cv_, deadline_ms, [&] { return senders_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int senders_ = 0;
};

}  // namespace ostrel::runner
