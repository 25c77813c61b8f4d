//===- core/resources/detail/SortedTable.h - Ordered integer-keyed table --===//
//
// An ordered map from an integer key to a trivially copyable value, kept
// as one sorted malloc array: look-ups are binary searches, inserts and
// removals move the tail. Growth never throws; a failed one leaves the
// table as it was and reports false. The table owns nothing but its array
// (release frees it); values that own memory are freed by their owner
// first.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace qa::detail {

template <typename Key, typename Value> class SortedTable {
  static_assert(std::is_trivially_copyable_v<Value>, "values are moved as bytes");

public:
  struct Entry {
    Key key;
    Value value;
  };

  uint32_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  Entry* begin() { return entries_; }
  Entry* end() { return entries_ + count_; }
  const Entry* begin() const { return entries_; }
  const Entry* end() const { return entries_ + count_; }

  /// The value of \p key, or null.
  Value* find(Key key) {
    const uint32_t at = lowerBound(key);
    return at < count_ && entries_[at].key == key ? &entries_[at].value : nullptr;
  }
  const Value* find(Key key) const { return const_cast<SortedTable*>(this)->find(key); }

  /// Stores \p value at \p key (replacing an existing value); the stored
  /// value, or null when the array cannot grow.
  Value* insert(Key key, const Value& value) {
    const uint32_t at = lowerBound(key);
    if (at < count_ && entries_[at].key == key) {
      entries_[at].value = value;
      return &entries_[at].value;
    }
    if (count_ == capacity_ && !grow())
      return nullptr;
    std::memmove(entries_ + at + 1, entries_ + at, sizeof(Entry) * (count_ - at));
    entries_[at] = Entry{key, value};
    ++count_;
    return &entries_[at].value;
  }

  /// Removes \p key; false when it was not there.
  bool erase(Key key) {
    const uint32_t at = lowerBound(key);
    if (at >= count_ || entries_[at].key != key)
      return false;
    std::memmove(entries_ + at, entries_ + at + 1, sizeof(Entry) * (count_ - at - 1));
    --count_;
    return true;
  }

  void clear() { count_ = 0; }

  void release() {
    std::free(entries_);
    entries_ = nullptr;
    count_ = capacity_ = 0;
  }

private:
  uint32_t lowerBound(Key key) const {
    uint32_t low = 0, high = count_;
    while (low < high) {
      const uint32_t mid = low + (high - low) / 2;
      if (entries_[mid].key < key)
        low = mid + 1;
      else
        high = mid;
    }
    return low;
  }

  bool grow() {
    const uint32_t wanted = capacity_ ? capacity_ * 2 : 8;
    if (wanted <= capacity_)
      return false;
    void* grown = std::realloc(entries_, sizeof(Entry) * size_t(wanted));
    if (!grown)
      return false;
    entries_ = static_cast<Entry*>(grown);
    capacity_ = wanted;
    return true;
  }

  Entry* entries_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

} // namespace qa::detail
