// ResumeWatch: says when the machine has woken from sleep (logind's PrepareForSleep(false) on the
// system bus, from logind only) or the network has changed and is available (GNetworkMonitor),
// so that the commands marked to restart then can be restarted. Without a system bus only
// network changes are seen.
//
// GUI thread only; the callback runs on it.
#pragma once

#include <functional>

#include "runner/resume_restarts.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GNetworkMonitor GNetworkMonitor;
typedef struct _GCancellable GCancellable;
typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;

namespace ostrel::desktop {

class ResumeWatch {
 public:
  using Callback = std::function<void(runner::ResumeReason)>;

  explicit ResumeWatch(Callback on_event);
  ~ResumeWatch();
  ResumeWatch(const ResumeWatch&) = delete;
  ResumeWatch& operator=(const ResumeWatch&) = delete;

 private:
  static void on_system_bus(GObject* source, GAsyncResult* result, void* data);

  Callback on_event_;
  GCancellable* cancellable_ = nullptr;
  GDBusConnection* system_bus_ = nullptr;
  unsigned sleep_subscription_ = 0;
  GNetworkMonitor* network_ = nullptr;
  unsigned long network_handler_ = 0;
};

}  // namespace ostrel::desktop
