// A small hash map from unsigned 32-bit keys to trivially copyable values,
// used where the context layer keys side data by GL name or message id
// (pending object labels, debug id rules).
//
// Open addressing with linear probing and backward-shift deletion; storage
// comes from malloc and every allocation is checked, so the map works in a
// driver built without exceptions. A zero-filled map is a valid empty map.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace qa {

template <typename Value>
class UInt32Map {
  static_assert(std::is_trivially_copyable<Value>::value,
                "UInt32Map moves values with plain copies");

public:
  struct Slot {
    uint32_t key;
    uint8_t used;
    Value value;
  };

  UInt32Map() = default;
  UInt32Map(const UInt32Map&) = delete;
  UInt32Map& operator=(const UInt32Map&) = delete;
  ~UInt32Map() { release(); }

  uint32_t size() const { return count; }
  bool empty() const { return count == 0; }

  /// The value of key, or null.
  Value* find(uint32_t key) const {
    if (!slots)
      return nullptr;
    for (uint32_t i = hash(key) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots[i];
      if (!slot.used)
        return nullptr;
      if (slot.key == key)
        return &slot.value;
    }
  }

  /// The value of key, inserting a value-initialised one when missing.
  /// Null when the map had to grow and could not.
  Value* findOrInsert(uint32_t key, bool* created = nullptr) {
    if (Value* value = find(key)) {
      if (created)
        *created = false;
      return value;
    }
    if ((count + 1) * 4 > capacity() * 3 && !grow())
      return nullptr;
    Slot* slot = placeNew(key);
    slot->value = Value();
    ++count;
    if (created)
      *created = true;
    return &slot->value;
  }

  /// Removes key; its value is copied to removed when given. False when
  /// the key was not present.
  bool erase(uint32_t key, Value* removed = nullptr) {
    if (!slots)
      return false;
    uint32_t i = hash(key) & mask;
    while (true) {
      if (!slots[i].used)
        return false;
      if (slots[i].key == key)
        break;
      i = (i + 1) & mask;
    }
    if (removed)
      *removed = slots[i].value;
    // Backward shift: pull later members of the probe run into the hole so
    // that lookups never need tombstones.
    uint32_t hole = i;
    for (uint32_t j = (i + 1) & mask; slots[j].used; j = (j + 1) & mask) {
      uint32_t home = hash(slots[j].key) & mask;
      if (((j - home) & mask) >= ((j - hole) & mask)) {
        slots[hole] = slots[j];
        hole = j;
      }
    }
    slots[hole].used = 0;
    --count;
    return true;
  }

  /// Calls fn(key, value) for every member.
  template <typename Fn>
  void forEach(Fn fn) const {
    for (uint32_t i = 0; slots && i <= mask; ++i)
      if (slots[i].used)
        fn(slots[i].key, slots[i].value);
  }

  /// Frees the storage; the map is empty again.
  void release() {
    std::free(slots);
    slots = nullptr;
    mask = 0;
    count = 0;
  }

private:
  static uint32_t hash(uint32_t key) { return key * 0x9E3779B1u; }
  uint32_t capacity() const { return slots ? mask + 1 : 0; }

  Slot* placeNew(uint32_t key) {
    uint32_t i = hash(key) & mask;
    while (slots[i].used)
      i = (i + 1) & mask;
    slots[i].used = 1;
    slots[i].key = key;
    return &slots[i];
  }

  bool grow() {
    uint32_t newCapacity = slots ? capacity() * 2 : 8;
    Slot* old = slots;
    uint32_t oldCapacity = capacity();
    Slot* fresh = static_cast<Slot*>(std::calloc(newCapacity, sizeof(Slot)));
    if (!fresh)
      return false;
    slots = fresh;
    mask = newCapacity - 1;
    for (uint32_t i = 0; i < oldCapacity; ++i)
      if (old[i].used)
        placeNew(old[i].key)->value = old[i].value;
    std::free(old);
    return true;
  }

  Slot* slots = nullptr;
  uint32_t mask = 0;
  uint32_t count = 0;
};

} // namespace qa
