/*
 * Runs tasks from one queue on a fixed set of threads. post adds a task and wakes a worker, which
 * takes it out under the lock and runs it without the lock. mutex_ guards the queue, the running
 * count and the stop flag, which together decide when workers sleep or exit and when wait_idle
 * returns.
 */
#include "bridge/worker_pool.h"

#include <algorithm>
#include <utility>

namespace ostrel::bridge {

std::size_t WorkerPool::default_threads() {
  // Two cores give 4, sixteen give 8, and an unknown count, reported as 0, gives 4.
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 4, 8);
}

WorkerPool::WorkerPool(std::size_t threads) {
  threads = std::max<std::size_t>(threads, 1);
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i)
    threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Sent after the lock is released; joining while holding it would deadlock, as workers need it
  // to wake and exit.
  wake_.notify_all();
  for (std::thread& thread : threads_)
    thread.join();
}

void WorkerPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkerPool::wait_idle() {
  std::unique_lock lock(mutex_);
  // An empty queue is not enough, since the last task may still be running.
  idle_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    // The condition is checked before sleeping, so a task posted while no worker was waiting is
    // not missed.
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty())
      return;  // stopping, and nothing left to run
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    // Counted under the same lock as the removal, so wait_idle can't see an empty queue and a zero
    // count while a task is in hand.
    ++running_;
    lock.unlock();
    task();
    task = nullptr;  // release what the task holds before reporting idle
    lock.lock();
    --running_;
    if (queue_.empty() && running_ == 0)
      idle_.notify_all();
  }
}

}  // namespace ostrel::bridge
