// The shell's windows by label: one record per label, owned here. The
// records themselves are touched on the main loop only; whether a label is
// still open may be asked from any thread (services answering late).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pennova::shell {

template <class Record>
class WindowRegistry {
 public:
  // True when a window may be made under `label`: named and not taken.
  bool can_add(std::string_view label) const { return !label.empty() && !records_.contains(label); }

  // Takes `record` under `label`; nothing (and the record dropped) when the
  // label cannot be used.
  Record* add(const std::string& label, std::unique_ptr<Record> record) {
    if (!record || !can_add(label)) return nullptr;
    Record* raw = record.get();
    records_.emplace(label, std::move(record));
    std::lock_guard lock(live_mutex_);
    live_.insert(label);
    return raw;
  }

  Record* find(std::string_view label) const {
    const auto it = records_.find(label);
    return it == records_.end() ? nullptr : it->second.get();
  }

  // Hands the record back to the caller, which ends it; nothing for an
  // unknown label. The label is no longer live once this returns.
  std::unique_ptr<Record> remove(std::string_view label) {
    const auto it = records_.find(label);
    if (it == records_.end()) return nullptr;
    {
      std::lock_guard lock(live_mutex_);
      live_.erase(it->first);
    }
    std::unique_ptr<Record> out = std::move(it->second);
    records_.erase(it);
    return out;
  }

  // Labels in their sorted order.
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    out.reserve(records_.size());
    for (const auto& [label, _] : records_) out.push_back(label);
    return out;
  }

  // The records in label order (for walks that touch every window).
  std::vector<Record*> records() const {
    std::vector<Record*> out;
    out.reserve(records_.size());
    for (const auto& [_, record] : records_) out.push_back(record.get());
    return out;
  }

  std::size_t size() const { return records_.size(); }

  // Any thread.
  bool is_live(std::string_view label) const {
    std::lock_guard lock(live_mutex_);
    return live_.contains(label);
  }

 private:
  std::map<std::string, std::unique_ptr<Record>, std::less<>> records_;
  mutable std::mutex live_mutex_;
  std::set<std::string, std::less<>> live_;
};

}  // namespace pennova::shell
