#pragma once
// Bringing one web view's page back. When its web process ends unasked,
// what the shell held for the dead document is released and the page is
// reloaded, unless the process has ended too often lately: then the shell's
// failure page says so. A process that stops answering and stays so for the
// grace period is ended here and counts as such an end. When a main-frame
// load fails, the failure page shows what failed, and a remote page is
// tried again by itself, after a growing delay or at once when the network
// comes back; a TLS failure never is.
//
// Platform-free; UI thread only. Timed tasks hold it weakly, so it may go
// (its window closed) while they wait.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kestrel/app.hpp"
#include "shell/failure_page.hpp"

namespace kestrel {

using SteadyTime = std::chrono::steady_clock::time_point;

// Counts the ends of a web process within a sliding window of time.
class CrashHistory {
 public:
  CrashHistory(int limit, std::chrono::milliseconds window) : limit_(limit), window_(window) {}
  // Records an end at `now`; true while the ends within the window,
  // this one included, stay under the limit.
  bool record(SteadyTime now);
  int recent() const { return static_cast<int>(ends_.size()); }

 private:
  int limit_;
  std::chrono::milliseconds window_;
  std::deque<SteadyTime> ends_;
};

// The delay before retry number `attempt` (0 first): `first` doubled per
// attempt, never beyond `longest`.
std::chrono::milliseconds retry_delay(int attempt, std::chrono::milliseconds first,
                                      std::chrono::milliseconds longest);

class PageRecovery : public std::enable_shared_from_this<PageRecovery> {
 public:
  // What the recovery does to its web view and tells the world.
  struct Host {
    std::function<void()> drop_document;  // release the shell's tables of the page
    std::function<void()> reload;
    std::function<void()> end_process;  // end the web process, as the program asking
    std::function<void(const std::string& url)> load;
    std::function<void(std::chrono::milliseconds, std::function<void()>)> later;
    std::function<void(const std::string& line)> log;  // one line on standard error
    std::function<SteadyTime()> now;
  };

  // `start_url` is where the web view started; `failure_page` is the
  // failure page's URL for this web view.
  PageRecovery(std::string webview_label, std::string start_url, std::string failure_page, RecoveryOptions options,
               Host host, WebProcessEndedHook hook);

  void process_ended(const WebProcessEnd& end);
  void responsiveness_changed(const WebProcessResponsiveness& change);
  void load_failed(const LoadFailure& failure);
  void committed(const std::string& url);
  void network_back();

  // What the failure page shows now, if anything.
  const std::optional<FailureReport>& report() const { return report_; }

 private:
  void show(FailureReport report);
  void schedule_retry();
  void retry();
  bool retries(const FailureReport& report) const;
  // The page to bring back when the engine cannot say which one it was.
  std::string page_to_restore() const;
  void end_unresponsive(const std::string& url);

  std::string label_;
  std::string start_url_;
  std::string failure_page_;
  RecoveryOptions options_;
  Host host_;
  WebProcessEndedHook hook_;
  CrashHistory crashes_;
  std::string last_page_;  // the last document that was not the failure page
  std::optional<FailureReport> report_;
  int attempt_ = 0;
  std::uint64_t retry_serial_ = 0;  // a waiting retry runs only while this stays
  bool unresponsive_ = false;       // the process stopped answering and has not answered since
  std::uint64_t hang_serial_ = 0;   // a waiting end of a hung process runs only while this stays
};

// Whether `url` is a remote page, one that a retry may bring back.
bool is_remote_address(std::string_view url);

}  // namespace kestrel
