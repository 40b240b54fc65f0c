// Runs a callable when the scope ends, unless dismissed: the guard for partial failures
// (close what was opened so far; dismiss once everything succeeded).
#pragma once

#include <utility>

namespace ostrel::base {

template <typename F>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() {
    if (active_)
      f_();
  }
  void dismiss() { active_ = false; }

 private:
  F f_;
  bool active_ = true;
};

}  // namespace ostrel::base
