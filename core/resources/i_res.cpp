// The resource containers' storage, list and map operations.
#include "core/resources/i_res.h"

#include "core/context/SupportRoutines.h"

#include <cstring>

namespace qa {

void* resAllocate(uint64_t size) { return allocTracked(size_t(size), kResSource, kResAllocLine); }

void ResObject::destroyAndFree() {
  this->~ResObject();
  freeTracked(this, kResSource, kResReleaseLine);
}

ResArray::~ResArray() { freeTracked(slots, kResSource, kResReleaseLine); }

void ResArray::setSize(uint32_t n) {
  if (n == 0)
    return;
  if (n <= capacity) {
    size = n;
    return;
  }
  uint64_t grown = uint64_t(capacity) * 2;
  if (grown < n) {
    grown = (uint64_t(n) + 31) / 32 * 32;
    if (grown < 32)
      grown = 32;
  }
  if (grown > UINT32_MAX)
    grown = UINT32_MAX;
  void** storage = static_cast<void**>(resAllocate(grown * sizeof(void*)));
  if (!storage)
    return;
  std::memset(storage, 0, size_t(grown) * sizeof(void*));
  if (size != 0)
    std::memcpy(storage, slots, size_t(size) * sizeof(void*));
  freeTracked(slots, kResSource, kResReleaseLine);
  slots = storage;
  capacity = uint32_t(grown);
  size = n;
}

ResPtrArray::~ResPtrArray() {
  if (!ownedList)
    return;
  while (ownedList->liveCount != 0)
    ownedList->unlink(ownedList->live.next);
  ownedList->destroyAndFree();
  ownedList = nullptr;
}

ResList::~ResList() {
  while (liveCount != 0)
    unlink(live.next);
  while (ResListNode* node = takeSpare())
    node->destroyAndFree();
}

void ResList::pushFront(ResListNode* node) {
  node->next = live.next;
  node->previous = &live;
  live.next->previous = node;
  live.next = node;
  ++liveCount;
}

void ResList::unlink(ResListNode* node) {
  node->previous->next = node->next;
  node->next->previous = node->previous;
  node->next = node;
  node->previous = node;
  node->payload = nullptr;
  if (spareCount < kResSpareNodes) {
    node->next = spare.next;
    node->previous = &spare;
    spare.next->previous = node;
    spare.next = node;
    ++spareCount;
  } else {
    node->destroyAndFree();
  }
  --liveCount;
}

ResListNode* ResList::takeSpare() {
  if (spareCount == 0)
    return nullptr;
  ResListNode* node = spare.next;
  spare.next = node->next;
  node->next->previous = &spare;
  node->next = node;
  node->previous = node;
  --spareCount;
  return node;
}

namespace {

/// Releases every entry of \p list and then the list with its nodes.
void releaseBucket(ResList* list) {
  while (list->liveCount != 0) {
    ResListNode* node = list->live.next;
    static_cast<ResEntry*>(node->payload)->destroyAndFree();
    list->unlink(node);
  }
  list->destroyAndFree();
}

} // namespace

ResMap::~ResMap() {
  for (uint32_t index = 0; index < buckets.size; ++index) {
    if (ResList* list = bucket(index))
      releaseBucket(list);
    buckets.slots[index] = nullptr;
  }
}

bool ResMap::insert(const ResKey& key, void* value) {
  if (buckets.size == 0)
    return false;
  const uint32_t index = key.hashId % buckets.size;
  ResList* list = bucket(index);
  if (!list) {
    list = resNew<ResList>();
    if (!list)
      return false;
    if (buckets.size < index + 1)
      buckets.setSize(index + 1);
    if (!buckets.slots || buckets.size < index + 1) {
      list->destroyAndFree();
      return false;
    }
    buckets.slots[index] = list;
    if (bucketBound < index + 1)
      bucketBound = index + 1;
  }
  ResEntry* entry = resNew<ResEntry>(key, value);
  if (!entry)
    return false;
  ResListNode* node = list->takeSpare();
  if (!node)
    node = resNew<ResListNode>();
  if (!node) {
    entry->destroyAndFree();
    return false;
  }
  node->payload = entry;
  list->pushFront(node);
  ++entryCount;
  return true;
}

void ResMap::remove(uint32_t handle) {
  if (buckets.size == 0)
    return;
  const uint32_t index = handle % buckets.size;
  ResList* list = bucket(index);
  if (!list)
    return;
  ResListNode* node = list->live.next;
  while (node != &list->live) {
    const ResEntry* entry = static_cast<const ResEntry*>(node->payload);
    if (entry->key.hashId == handle && entry->key.id == handle)
      break;
    node = node->next;
  }
  if (node == &list->live)
    return;
  ResEntry* entry = static_cast<ResEntry*>(node->payload);
  list->unlink(node);
  entry->destroyAndFree();
  if (list->liveCount == 0) {
    buckets.slots[index] = nullptr;
    releaseBucket(list);
  }
  --entryCount;
}

} // namespace qa
