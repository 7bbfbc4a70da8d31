/*
 * Keeps the window records in a map by label, with a second map from id to label. A lookup by id
 * takes two steps, id to label and label to record, while a lookup by label goes straight to the
 * record. Nothing here locks, so calls that change the table must not overlap with others.
 */
#include "shell/window_table.hpp"

namespace kestrel {

WindowRecord* WindowTable::insert(WindowRecord record) {
  if (records_.contains(record.label) || labels_by_id_.contains(record.id)) return nullptr;
  labels_by_id_.emplace(record.id, record.label);
  // The key is copied first, because the record that holds it is moved from in the same call.
  std::string label = record.label;
  return &records_.emplace(std::move(label), std::move(record)).first->second;
}

std::optional<std::string> WindowTable::erase(WindowId id) {
  auto found = labels_by_id_.find(id);
  if (found == labels_by_id_.end()) return std::nullopt;
  // Moved out before its entry is erased: the text is still needed as the key into records_ and as
  // the result.
  std::string label = std::move(found->second);
  labels_by_id_.erase(found);
  records_.erase(label);
  return label;
}

WindowRecord* WindowTable::by_id(WindowId id) {
  auto label = labels_by_id_.find(id);
  if (label == labels_by_id_.end()) return nullptr;
  auto it = records_.find(label->second);
  return it == records_.end() ? nullptr : &it->second;
}

const WindowRecord* WindowTable::by_label(std::string_view label) const {
  auto it = records_.find(label);
  return it == records_.end() ? nullptr : &it->second;
}

std::optional<WindowId> WindowTable::id_of(std::string_view label) const {
  const WindowRecord* record = by_label(label);
  if (record == nullptr) return std::nullopt;
  return record->id;
}

std::vector<std::string> WindowTable::labels() const {
  std::vector<std::string> labels;
  labels.reserve(records_.size());
  for (const auto& [label, record] : records_) labels.push_back(label);
  return labels;
}

std::vector<std::shared_ptr<PageRecovery>> WindowTable::recoveries() const {
  std::vector<std::shared_ptr<PageRecovery>> held;
  for (const auto& [label, record] : records_) {
    // Windows without a recovery are skipped, so this list can be shorter than labels() and must
    // not be matched to it by index.
    if (record.recovery) held.push_back(record.recovery);
  }
  return held;
}

}  // namespace kestrel
