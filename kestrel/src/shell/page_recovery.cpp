#include "shell/page_recovery.hpp"

#include <algorithm>
#include <utility>

namespace kestrel {

bool CrashHistory::record(SteadyTime now) {
  while (!ends_.empty() && now - ends_.front() >= window_) ends_.pop_front();
  ends_.push_back(now);
  return static_cast<int>(ends_.size()) < limit_;
}

std::chrono::milliseconds retry_delay(int attempt, std::chrono::milliseconds first,
                                      std::chrono::milliseconds longest) {
  auto delay = first;
  for (int i = 0; i < attempt && delay < longest; ++i) delay *= 2;
  return std::min(delay, longest);
}

bool is_remote_address(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

namespace {

std::string_view reason_text(WebProcessEndReason reason) {
  switch (reason) {
    case WebProcessEndReason::memory_limit:
      return "was ended for using too much memory";
    case WebProcessEndReason::unresponsive:
      return "stopped answering";
    case WebProcessEndReason::crashed:
      break;
  }
  return "crashed";
}

}  // namespace

PageRecovery::PageRecovery(std::string webview_label, std::string start_url, std::string failure_page,
                           RecoveryOptions options, Host host, WebProcessEndedHook hook)
    : label_(std::move(webview_label)),
      start_url_(std::move(start_url)),
      failure_page_(std::move(failure_page)),
      options_(options),
      host_(std::move(host)),
      hook_(std::move(hook)),
      crashes_(options.crash_limit, options.crash_window) {}

void PageRecovery::process_ended(const WebProcessEnd& end) {
  // Whatever the ended process was doing, the next one starts answering.
  unresponsive_ = false;
  ++hang_serial_;
  // The dead document's listeners, resources and channels go now, not at
  // the next commit: nothing may reach them meanwhile.
  host_.drop_document();
  const bool reload = crashes_.record(host_.now());
  // An end before any document was committed, or one the engine reports
  // without an address, leaves the engine nothing to reload: the shell
  // loads what it knows was showing (the failure page while it reports).
  const bool known = !end.url.empty();
  const std::string showing = known ? end.url : report_ ? failure_page_ : page_to_restore();
  std::string line = "kestrel: the web process of web view `" + label_ + "` " + std::string(reason_text(end.reason));
  if (reload) {
    line += "; reloading " + showing;
  } else {
    line += " " + std::to_string(crashes_.recent()) + " times within " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(options_.crash_window).count()) +
            " s; showing the failure page instead of reloading";
  }
  host_.log(line);
  if (reload) {
    if (known) {
      host_.reload();
    } else {
      host_.load(showing);
    }
  } else {
    // The address to go back to is the page that kept crashing, not the
    // failure page should that have been the one showing.
    std::string address = end.url;
    if (address.empty() || address == failure_page_) address = page_to_restore();
    show(FailureReport{std::nullopt, address, "", crashes_.recent(), false});
  }
  if (hook_) hook_(WebProcessEnded{label_, end.reason, showing, reload});
}

void PageRecovery::responsiveness_changed(const WebProcessResponsiveness& change) {
  if (!change.responsive && unresponsive_) return;  // the grace runs from the first report
  unresponsive_ = !change.responsive;
  ++hang_serial_;  // answering again calls off the end
  if (!unresponsive_) return;
  host_.later(options_.unresponsive_grace, [weak = weak_from_this(), serial = hang_serial_, url = change.url] {
    auto self = weak.lock();
    if (self && self->hang_serial_ == serial) self->end_unresponsive(url);
  });
}

void PageRecovery::end_unresponsive(const std::string& url) {
  // Ended as the program asking, so the engine reports no end of its own:
  // this is the one report, through the same path as a crash.
  host_.end_process();
  process_ended(WebProcessEnd{WebProcessEndReason::unresponsive, url});
}

std::string PageRecovery::page_to_restore() const {
  if (report_) return report_->address;
  return last_page_.empty() ? start_url_ : last_page_;
}

void PageRecovery::load_failed(const LoadFailure& failure) {
  if (failure.url == failure_page_) return;  // the shell's own page: showing it again would loop
  const bool first = !report_ || report_->address != failure.url;
  FailureReport report{failure.kind, failure.url, failure.message, 0, false};
  report.retrying = retries(report);
  if (first) host_.log("kestrel: could not load " + failure.url + ": " + failure.message);
  show(std::move(report));
}

void PageRecovery::committed(const std::string& url) {
  // A document committed: the process showing it answers (it may be a new
  // one, swapped in for the navigation).
  unresponsive_ = false;
  ++hang_serial_;
  if (url == failure_page_) return;
  last_page_ = url;
  report_.reset();
  attempt_ = 0;
  ++retry_serial_;  // a waiting retry has nothing left to do
}

void PageRecovery::network_back() {
  if (!report_ || !report_->retrying) return;
  // A new chance: the delays start over from the shortest.
  attempt_ = 0;
  retry();
}

void PageRecovery::show(FailureReport report) {
  report_ = std::move(report);
  ++retry_serial_;
  host_.load(failure_page_);
  if (report_->retrying) schedule_retry();
}

bool PageRecovery::retries(const FailureReport& report) const {
  return report.load && *report.load != LoadFailureKind::insecure && is_remote_address(report.address);
}

void PageRecovery::schedule_retry() {
  const auto delay = retry_delay(attempt_++, options_.first_retry, options_.longest_retry);
  host_.later(delay, [weak = weak_from_this(), serial = retry_serial_] {
    auto self = weak.lock();
    if (self && self->retry_serial_ == serial) self->retry();
  });
}

void PageRecovery::retry() {
  if (!report_) return;
  ++retry_serial_;
  // Success commits the page; another failure shows the failure page again
  // and waits longer.
  host_.load(report_->address);
}

}  // namespace kestrel
