// The resource containers: small intrusive containers with virtual
// destruction. A growable array of pointer slots, a doubly linked list
// that keeps a cache of spare nodes, and a hash map of fixed bucket count
// built from the two. The performance-query manager keeps one map from
// handle to object, so that delete and teardown reach an object without
// the name table.
//
// Every allocation of these containers goes through allocTracked and
// every release through freeTracked, with the source "core/resources/i_res"
// and the lines below. Allocation failures are results, never exceptions:
// a failed operation leaves its container as it was (see each operation).
#pragma once

#include <cstdint>
#include <new>
#include <utility>

namespace qa {

constexpr const char* kResSource = "core/resources/i_res";
constexpr int kResAllocLine = 527;
constexpr int kResReleaseLine = 539;

/// The common head: destruction first, then destruction that also frees
/// the object's own memory (objects made by resNew only).
class ResObject {
public:
  virtual ~ResObject() = default;
  virtual void destroyAndFree();
};

/// Allocates and constructs a T through allocTracked; null on failure.
void* resAllocate(uint64_t size);
template <class T, class... Args> T* resNew(Args&&... args) {
  void* memory = resAllocate(sizeof(T));
  return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}

/// A growable array of pointer slots. Slots beyond the size keep what the
/// last growth left there (zero).
class ResArray : public ResObject {
public:
  ResArray() = default;
  ResArray(const ResArray&) = delete;
  ResArray& operator=(const ResArray&) = delete;
  ~ResArray() override;
  /// Makes the size n: 0 changes nothing; within the capacity no storage
  /// moves; beyond it the capacity doubles, or becomes the smallest
  /// multiple of 32 not below n (at least 32) when doubling is too little,
  /// and the new slots are zero. A failed growth changes nothing.
  virtual void setSize(uint32_t n);

  void** slots = nullptr;
  uint32_t size = 0;
  uint32_t capacity = 0;
};

class ResList;

/// A ResArray whose slots point to objects it does not own. The list it
/// may own is emptied and destroyed with it; no user here sets one.
class ResPtrArray : public ResArray {
public:
  ~ResPtrArray() override;

  ResList* ownedList = nullptr;
};

/// A node of a ResList. A node in no list points to itself both ways and
/// carries no payload; the payload is never owned by the node.
class ResListNode : public ResObject {
public:
  ResListNode() : next(this), previous(this) {}

  void* payload = nullptr;
  ResListNode* next;
  ResListNode* previous;
};

/// A circular list of live nodes headed by a sentinel, with a second list
/// of spare nodes that unlinked nodes go to, at most kResSpareNodes of them.
class ResList : public ResObject {
public:
  ResList() = default;
  ResList(const ResList&) = delete;
  ResList& operator=(const ResList&) = delete;
  /// Moves every live node to the spare cache (or deletes it when the
  /// cache is full), then deletes every spare node. Payloads stay.
  ~ResList() override;

  /// Links \p node at the head of the live list.
  void pushFront(ResListNode* node);
  /// Takes \p node out of the live list into the spare cache, or deletes
  /// it when the cache already holds kResSpareNodes.
  void unlink(ResListNode* node);
  /// The first spare node, taken out of the cache; null when it is empty.
  ResListNode* takeSpare();

  ResListNode live;
  uint32_t liveCount = 0;
  ResListNode spare;
  uint32_t spareCount = 0;
};

constexpr uint32_t kResSpareNodes = 33;

/// A map key: an identifier and the identifier the bucket is chosen by.
class ResKey : public ResObject {
public:
  ResKey(uint32_t identifier, uint32_t hash) : id(identifier), hashId(hash) {}

  uint32_t id;
  uint32_t hashId;
};

/// A map entry: a copy of its key and a value the entry does not own.
class ResEntry : public ResObject {
public:
  ResEntry(const ResKey& entryKey, void* entryValue) : key(entryKey), value(entryValue) {}

  ResKey key;
  void* value;
};

/// A hash map of buckets that are ResLists of ResEntry payloads. The bucket
/// count is the bucket array's size, set once by the owner before the
/// first insertion and never rehashed; a bucket exists only while it holds
/// an entry.
class ResMap {
public:
  ResMap() = default;
  ResMap(const ResMap&) = delete;
  ResMap& operator=(const ResMap&) = delete;
  /// Releases every bucket with its entries, then the bucket array.
  ~ResMap();

  /// Adds an entry at the head of the key's bucket without looking for
  /// one with the same key. False, with the entry count unchanged, when
  /// the map has no buckets or an allocation fails.
  bool insert(const ResKey& key, void* value);
  /// Removes the newest entry whose identifier and hash identifier are
  /// both \p handle; releases its bucket when that was the last entry.
  void remove(uint32_t handle);
  /// Calls visit(value) for every entry: buckets in index order, each from
  /// its head.
  template <class Visit> void forEach(Visit&& visit) const;

  /// The bucket of slot \p index, or null.
  ResList* bucket(uint32_t index) const {
    return index < buckets.size ? static_cast<ResList*>(buckets.slots[index]) : nullptr;
  }

  ResPtrArray buckets;
  /// The highest bucket index ever set, plus one; it never decreases.
  uint32_t bucketBound = 0;
  uint32_t entryCount = 0;
};

template <class Visit> void ResMap::forEach(Visit&& visit) const {
  for (uint32_t index = 0; index < buckets.size; ++index) {
    const ResList* list = bucket(index);
    if (!list)
      continue;
    for (const ResListNode* node = list->live.next; node != &list->live; node = node->next)
      visit(static_cast<const ResEntry*>(node->payload)->value);
  }
}

} // namespace qa
