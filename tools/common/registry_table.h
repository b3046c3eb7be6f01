// A table that entries add themselves to from their own files during static
// initialisation, in no fixed order: the tool's commands and the demo's
// steps are each one Registry.
#pragma once

#include <algorithm>
#include <vector>

namespace zk::tool {

// `Before` is a function object ordering two entries for Sorted(); entries it
// leaves unordered keep the order they were added in.
template <typename Entry, typename Before>
class Registry {
 public:
  // The process's table of this kind. Made on first use, so that a
  // registration running before this header's users is still kept.
  static Registry &Global() {
    static Registry table;
    return table;
  }

  // Always true: the registration macros keep the result in a static flag.
  bool Add(const Entry &entry) {
    entries_.push_back(entry);
    return true;
  }

  // Every entry, in Before's order.
  std::vector<Entry> Sorted() const {
    std::vector<Entry> sorted = entries_;
    std::stable_sort(sorted.begin(), sorted.end(), Before());
    return sorted;
  }

  // The first entry added that `match` accepts, or null. The pointer stays
  // valid while nothing more is added (registration ends before main).
  template <typename Match>
  const Entry *Find(Match match) const {
    for (const Entry &entry : entries_)
      if (match(entry)) return &entry;
    return nullptr;
  }

 private:
  std::vector<Entry> entries_;
};

}  // namespace zk::tool
