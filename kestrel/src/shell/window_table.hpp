#pragma once
// The shell's windows: each under the label pages know it by and the id the
// window system gave it. Backend events name the id, pages the label; the
// two indexes change together so neither can name a window the other lost.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/platform.hpp"
#include "shell/page_recovery.hpp"

namespace kestrel {

// A window of the shell's and the one web view it holds, under one label.
struct WindowRecord {
  WindowId id = 0;
  std::string label;
  std::function<void(PageMessage)> on_message;  // the message route's handler
  std::shared_ptr<PageRecovery> recovery;
};

class WindowTable {
 public:
  // Adds `record`; refused (nullptr) when its label or its id is in use.
  WindowRecord* insert(WindowRecord record);
  // Removes window `id`; its label, if there was such a window.
  std::optional<std::string> erase(WindowId id);

  WindowRecord* by_id(WindowId id);
  const WindowRecord* by_label(std::string_view label) const;
  std::optional<WindowId> id_of(std::string_view label) const;

  // In label order.
  std::vector<std::string> labels() const;
  std::vector<std::shared_ptr<PageRecovery>> recoveries() const;
  bool empty() const { return records_.empty(); }

 private:
  std::map<std::string, WindowRecord, std::less<>> records_;  // by label
  std::map<WindowId, std::string> labels_by_id_;
};

}  // namespace kestrel
