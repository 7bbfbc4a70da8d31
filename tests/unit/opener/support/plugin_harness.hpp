#pragma once
// A stand-in shell and a reply catcher for running the opener plugin's
// commands without a real shell.
//
// Header-only so that any test program can include it.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "kestrel/null_platform.hpp"
#include "kestrel_opener/opener.hpp"
#include "shell/event_bus.hpp"

namespace kestrel::opener::testing {

// Keeps spawned tasks until the test starts them, each on a thread of its
// own, so that a test can tell what was answered before any task ran.
class FakeShell final : public ShellHandle {
 public:
  ~FakeShell() override { join(); }

  const AppContext& context() const override { return context_; }
  void with_permissions(const std::function<void(const PermissionTable&)>& fn) const override {
    std::lock_guard lock(mutex_);
    fn(table);
  }
  void spawn(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(task));
  }
  void post_to_ui(std::function<void()> task) override { task(); }
  Platform& platform() override { return *platform_; }
  Capabilities capabilities() const override { return platform_->capabilities(); }
  const ImageDecoder& image_decoder() const override { return decoder_; }
  std::string_view invoke_key() const override { return "test-invoke-key"; }
  std::optional<WindowId> window_id(std::string_view) const override { return std::nullopt; }
  EventHub& events() override { return events_; }
  ResourceTable& resources() override { return resources_; }

  std::size_t pending() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
  }
  void start_pending() {
    std::lock_guard lock(mutex_);
    for (auto& task : pending_) workers_.emplace_back(std::move(task));
    pending_.clear();
  }
  void join() {
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mutex_);
      workers.swap(workers_);
    }
    for (auto& w : workers) w.join();
  }

  // Changed by tests only while no task runs.
  PermissionTable table;

 private:
  AppContext context_;
  std::unique_ptr<Platform> platform_ = make_null_platform();
  ImageDecoder decoder_ = decode_image;
  // The opener neither listens nor emits; a bus without pages will do.
  EventBus events_{EventBus::Host{[](std::function<void()> task) { task(); }, [](std::string_view, std::string) {}}};
  ResourceTable resources_;
  mutable std::mutex mutex_;
  std::vector<std::function<void()>> pending_;
  std::vector<std::thread> workers_;
};

class CapturingRoute final : public ReplyRoute {
 public:
  void send(Reply reply) override {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
    thread_ = std::this_thread::get_id();
    done_.notify_all();
  }
  std::optional<Reply> now() const {
    std::lock_guard lock(mutex_);
    return reply_;
  }
  std::optional<Reply> wait() {
    std::unique_lock lock(mutex_);
    done_.wait_for(lock, std::chrono::seconds(10), [&] { return reply_.has_value(); });
    return reply_;
  }
  std::thread::id thread() const {
    std::lock_guard lock(mutex_);
    return thread_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable done_;
  std::optional<Reply> reply_;
  std::thread::id thread_;
};

}  // namespace kestrel::opener::testing
