//===- core/glsl_fe/link/SlotTable.cpp - Slot records by register id -----===//
//
// The buckets of SlotTable.h.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/SlotTable.h"

namespace qa {

// The list is circular, so the walk ends on coming back to head, which is a member of the bucket
// and not a separately allocated node. Released nodes hang on the spare chain, which ends in null
// and is freed apart.
SlotTable::Bucket::~Bucket() {
  for (Node *node = head.next; node != &head;) {
    Node *next = node->next;
    delete node;
    node = next;
  }
  while (spare) {
    Node *next = spare->next;
    delete spare;
    spare = next;
  }
}

SlotTable::~SlotTable() {
  for (uint32_t i = 0; i < buckets.count(); ++i)
    delete buckets[i];
}

// Until this succeeds the count is not 53, so insert, find and remove answer false instead of
// indexing a null array.
bool SlotTable::initialize() {
  // The array is sized once: its capacity first, then the buckets in use.
  return buckets.resize(kBucketCapacity) && buckets.resize(kBucketCount);
}

SlotTable::Node *SlotTable::findIn(const Bucket &bucket, uint32_t id) {
  for (Node *node = bucket.head.next; node != &bucket.head; node = node->next)
    if (node->key[0] == id && node->key[1] == id)
      return node;
  return nullptr;
}

bool SlotTable::insert(uint32_t id, uint32_t slotIndex) {
  if (buckets.count() != kBucketCount)
    return false;
  // Id 110 goes to bucket 110 % 53 = 4, as do 4 and 57; findIn tells them apart by key.
  const uint32_t index = id % kBucketCount;
  Bucket *bucket = buckets[index];
  if (!bucket) {
    bucket = new (std::nothrow) Bucket;
    if (!bucket)
      return false;
    buckets[index] = bucket;
  }
  Node *node = bucket->spare;
  if (node) {
    bucket->spare = node->next;
    --bucket->spareCount;
  } else {
    node = new (std::nothrow) Node;
    if (!node)
      return false;
  }
  // No search is made for an entry with the same id. A second one goes in at the tail, so find and
  // remove meet the older one first.
  node->key[0] = node->key[1] = id;
  node->slotIndex = slotIndex;
  node->previous = bucket->head.previous;
  node->next = &bucket->head;
  bucket->head.previous->next = node;
  bucket->head.previous = node;
  ++entries;
  if (index + 1 > highestBucket)
    highestBucket = index + 1;
  return true;
}

bool SlotTable::find(uint32_t id, uint32_t &slotIndex) const {
  if (buckets.count() != kBucketCount)
    return false;
  const Bucket *bucket = buckets[id % kBucketCount];
  const Node *node = bucket ? findIn(*bucket, id) : nullptr;
  if (!node)
    return false;
  slotIndex = node->slotIndex;
  return true;
}

bool SlotTable::remove(uint32_t id) {
  if (buckets.count() != kBucketCount)
    return false;
  const uint32_t index = id % kBucketCount;
  Bucket *bucket = buckets[index];
  Node *node = bucket ? findIn(*bucket, id) : nullptr;
  if (!node)
    return false;
  node->previous->next = node->next;
  node->next->previous = node->previous;
  --entries;
  // The test comes before the count is raised, so a bucket holding 32 spares still takes one more.
  if (bucket->spareCount <= kSpareLimit) {
    node->next = bucket->spare;
    bucket->spare = node;
    ++bucket->spareCount;
  } else {
    delete node;
  }
  // Deleting the empty bucket frees its spare nodes too, so spares are reused only while another
  // entry keeps the bucket alive. highestBucket is not lowered.
  if (bucket->head.next == &bucket->head) {
    delete bucket;
    buckets[index] = nullptr;
  }
  return true;
}

uint32_t SlotTable::spareNodes(uint32_t bucket) const {
  return bucket < buckets.count() && buckets[bucket] ? buckets[bucket]->spareCount : 0;
}

} // namespace qa
