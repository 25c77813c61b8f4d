// The bounding-box optimisation's draw cache and its key hash.
#include "core/draw/BboxDrawCache.h"
#include "hw/PrimeSize.h"

#include <cstdlib>
#include <cstring>

namespace qa {

// Keeps each cached draw in one heap node that sits in three structures at once: a hash bucket for
// lookup by key, a list ordered by last use for eviction, and a list of the nodes sharing an
// element buffer. Insertion links a node into all three and eviction unlinks it from all three
// before freeing it, so no list is left holding a dead pointer. Nodes never move while cached,
// which keeps the entry pointers handed out usable until that entry is evicted. Creation must come
// first, since lookup and insertion return null while there are no buckets.
struct BboxCacheNode {
  BboxDrawKey key;
  // Kept so that regrowing the buckets and evicting need not hash the key again.
  uint32_t hash;
  BboxDrawEntry entry;
  BboxCacheNode* olderNode;
  BboxCacheNode* newerNode;
  BboxCacheNode* bucketNext;
  /// The other entries of the same element buffer.
  BboxCacheNode* groupPrev;
  BboxCacheNode* groupNext;
};

// A group exists only while it has entries; first is null only between groupFor making it and the
// insert linking its node.
struct BboxBufferGroup {
  uint32_t name;
  BboxCacheNode* first;
};

namespace {

// Must stay equal to kKeyElementName, the slot where keyOf stores the element buffer name;
// otherwise writes to a buffer would look up the wrong group.
constexpr uint32_t kElementNameWord = 7;
constexpr uint32_t kCastagnoli = 0x82F63B78u;

struct CrcTable {
  uint32_t entries[256];
  constexpr CrcTable() : entries() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // Eight reflected steps, low bit first. For i = 128 seven shifts bring the bit down to 1,
      // and the eighth shifts it out and leaves kCastagnoli itself.
      for (int bit = 0; bit < 8; ++bit)
        c = (c >> 1) ^ ((c & 1) ? kCastagnoli : 0);
      entries[i] = c;
    }
  }
};
constexpr CrcTable kCrcTable;

uint32_t elementName(const BboxDrawKey& key) { return key.words[kElementNameWord]; }

// A bytewise compare is exact because the key is a plain array of 32-bit words with no padding.
bool sameKey(const BboxDrawKey& a, const BboxDrawKey& b) { return std::memcmp(a.words, b.words, sizeof a.words) == 0; }

// A missing neighbour means the node is at that end of the list, so the cache's own end pointer is
// updated instead.
void unlinkLru(BboxDrawCache& cache, BboxCacheNode* node) {
  (node->olderNode ? node->olderNode->newerNode : cache.oldest) = node->newerNode;
  (node->newerNode ? node->newerNode->olderNode : cache.newest) = node->olderNode;
  node->olderNode = node->newerNode = nullptr;
}

void appendLru(BboxDrawCache& cache, BboxCacheNode* node) {
  node->olderNode = cache.newest;
  node->newerNode = nullptr;
  (cache.newest ? cache.newest->newerNode : cache.oldest) = node;
  cache.newest = node;
}

void touch(BboxDrawCache& cache, BboxCacheNode* node) {
  if (cache.newest == node)
    return;
  unlinkLru(cache, node);
  appendLru(cache, node);
}

/// The group of \p name, or the place where it would go.
uint32_t groupSlot(const BboxDrawCache& cache, uint32_t name) {
  // Lower-bound search: with names 3, 7, 9, looking for 7 gives slot 1, and looking for 8 gives
  // slot 2, where inserting keeps the order. The result can equal groupCount, so callers check it
  // before reading the slot.
  uint32_t low = 0, high = cache.groupCount;
  while (low < high) {
    const uint32_t mid = (low + high) / 2;
    if (cache.groups[mid].name < name)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

BboxBufferGroup* findGroup(BboxDrawCache& cache, uint32_t name) {
  const uint32_t slot = groupSlot(cache, name);
  return slot < cache.groupCount && cache.groups[slot].name == name ? &cache.groups[slot] : nullptr;
}

/// The group of \p name, made when missing; null without memory.
BboxBufferGroup* groupFor(BboxDrawCache& cache, uint32_t name) {
  const uint32_t slot = groupSlot(cache, name);
  if (slot < cache.groupCount && cache.groups[slot].name == name)
    return &cache.groups[slot];
  if (cache.groupCount == cache.groupCapacity) {
    const uint32_t capacity = cache.groupCapacity ? cache.groupCapacity * 2 : 8;
    void* grown = std::realloc(cache.groups, capacity * sizeof(BboxBufferGroup));
    if (!grown)
      return nullptr;
    cache.groups = static_cast<BboxBufferGroup*>(grown);
    cache.groupCapacity = capacity;
  }
  // Opens a gap at the sorted position; this has to follow the growth above, which guarantees room
  // for one more element.
  std::memmove(&cache.groups[slot + 1], &cache.groups[slot], (cache.groupCount - slot) * sizeof(BboxBufferGroup));
  cache.groups[slot] = BboxBufferGroup{name, nullptr};
  ++cache.groupCount;
  return &cache.groups[slot];
}

void leaveGroup(BboxDrawCache& cache, BboxCacheNode* node) {
  BboxBufferGroup* group = findGroup(cache, elementName(node->key));
  if (!group)
    return;
  (node->groupPrev ? node->groupPrev->groupNext : group->first) = node->groupNext;
  if (node->groupNext)
    node->groupNext->groupPrev = node->groupPrev;
  if (group->first)
    return;
  // The last entry has left, so the group is removed and the array closed up over it.
  const uint32_t slot = uint32_t(group - cache.groups);
  std::memmove(&cache.groups[slot], &cache.groups[slot + 1], (cache.groupCount - slot - 1) * sizeof(BboxBufferGroup));
  --cache.groupCount;
}

/// Grows the buckets once the entries outnumber them; a failed allocation
/// keeps the old ones (the load only rises).
void growBuckets(BboxDrawCache& cache) {
  if (cache.cachedDraws <= cache.bucketCount)
    return;
  // The twelfth entry outnumbers the first 11 buckets, and nextPrime(22) makes 23.
  const uint32_t count = nextPrime(cache.bucketCount * 2);
  auto* buckets = static_cast<BboxCacheNode**>(std::calloc(count, sizeof(BboxCacheNode*)));
  if (!buckets)
    return;
  for (uint32_t i = 0; i < cache.bucketCount; ++i) {
    for (BboxCacheNode* node = cache.buckets[i]; node;) {
      BboxCacheNode* next = node->bucketNext;
      // Relinks the existing nodes by their stored hash; nothing is copied, so entry pointers
      // survive the growth.
      BboxCacheNode*& head = buckets[node->hash % count];
      node->bucketNext = head;
      head = node;
      node = next;
    }
  }
  std::free(cache.buckets);
  cache.buckets = buckets;
  cache.bucketCount = count;
}

#if defined(__x86_64__)
// Compiled for SSE4.2 regardless of the build's baseline, so it may run only after
// hasCrcInstruction has said yes. The 56-byte key takes seven 8-byte steps and leaves no tail.
__attribute__((target("sse4.2"))) uint32_t crc32cInstruction(const uint8_t* bytes, size_t size, uint32_t crc) {
  uint64_t wide = crc;
  for (; size >= 8; bytes += 8, size -= 8) {
    uint64_t word;
    // Copying through memcpy allows input of any alignment.
    std::memcpy(&word, bytes, 8);
    wide = __builtin_ia32_crc32di(wide, word);
  }
  uint32_t narrow = uint32_t(wide);
  for (; size; ++bytes, --size)
    narrow = __builtin_ia32_crc32qi(narrow, *bytes);
  return narrow;
}

bool hasCrcInstruction() {
  static const bool present = __builtin_cpu_supports("sse4.2");
  return present;
}
#endif

} // namespace

uint32_t crc32cPortable(const void* data, size_t size, uint32_t crc) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i)
    crc = (crc >> 8) ^ kCrcTable.entries[(crc ^ bytes[i]) & 0xFF];
  return crc;
}

uint32_t crc32cAccelerated(const void* data, size_t size, uint32_t crc) {
#if defined(__x86_64__)
  if (hasCrcInstruction())
    return crc32cInstruction(static_cast<const uint8_t*>(data), size, crc);
#endif
  return crc32cPortable(data, size, crc);
}

uint32_t bboxKeyHash(const BboxDrawKey& key) { return crc32cAccelerated(key.words, sizeof key.words, 0); }

// Overwrites the pointers without freeing anything, so a cache in use must be destroyed first. The
// mode, split size, minimum count and trace stream are not touched.
bool bboxCacheCreate(BboxDrawCache& cache) {
  cache.buckets = static_cast<BboxCacheNode**>(std::calloc(kBboxInitialBuckets, sizeof(BboxCacheNode*)));
  if (!cache.buckets)
    return false;
  cache.bucketCount = kBboxInitialBuckets;
  cache.oldest = cache.newest = nullptr;
  cache.groups = nullptr;
  cache.groupCount = cache.groupCapacity = 0;
  cache.cachedDraws = 0;
  cache.capacity = kBboxCacheCapacity;
  cache.thresholdCounter = 2;
  return true;
}

void bboxCacheDestroy(BboxDrawCache& cache) {
  // Eviction walks the buckets and groups, so the entries must go before those arrays are freed.
  while (cache.oldest)
    bboxCacheEvictOldest(cache);
  std::free(cache.buckets);
  std::free(cache.groups);
  cache.buckets = nullptr;
  cache.groups = nullptr;
  // A zero bucket count makes later finds and inserts return null instead of dividing by zero.
  cache.bucketCount = cache.groupCount = cache.groupCapacity = 0;
}

BboxDrawEntry* bboxCacheFind(BboxDrawCache& cache, const BboxDrawKey& key) {
  if (!cache.bucketCount)
    return nullptr;
  const uint32_t hash = bboxKeyHash(key);
  for (BboxCacheNode* node = cache.buckets[hash % cache.bucketCount]; node; node = node->bucketNext) {
    // The hash comparison rejects most bucket neighbours cheaply; the full compare is still needed
    // because different keys can share a hash.
    if (node->hash == hash && sameKey(node->key, key)) {
      touch(cache, node);
      return &node->entry;
    }
  }
  return nullptr;
}

// Does not look for an equal key, so callers insert only after a miss, as readyEntry does. On
// failure the chunk array still belongs to the caller.
BboxDrawEntry* bboxCacheInsert(BboxDrawCache& cache, const BboxDrawKey& key, const BboxDrawEntry& entry) {
  if (!cache.bucketCount)
    return nullptr;
  auto* node = static_cast<BboxCacheNode*>(std::calloc(1, sizeof(BboxCacheNode)));
  if (!node)
    return nullptr;
  // Both allocations that can fail the insert come before any linking, which is what leaves the
  // cache unchanged on failure.
  BboxBufferGroup* group = groupFor(cache, elementName(key));
  if (!group) {
    std::free(node);
    return nullptr;
  }
  node->key = key;
  node->hash = bboxKeyHash(key);
  node->entry = entry;
  // The node becomes the group's head; its groupPrev is already null from calloc.
  node->groupNext = group->first;
  if (group->first)
    group->first->groupPrev = node;
  group->first = node;
  BboxCacheNode*& head = cache.buckets[node->hash % cache.bucketCount];
  node->bucketNext = head;
  head = node;
  appendLru(cache, node);
  ++cache.cachedDraws;
  growBuckets(cache);
  // The new node is at the newest end, so with a capacity of 1000 the 1001st insert drops another
  // entry and the returned pointer stays valid.
  if (cache.cachedDraws > cache.capacity)
    bboxCacheEvictOldest(cache);
  return &node->entry;
}

void bboxCacheEvictOldest(BboxDrawCache& cache) {
  BboxCacheNode* node = cache.oldest;
  if (!node)
    return;
  // Needs the node's key to find the group, so it runs before the node is freed.
  leaveGroup(cache, node);
  for (BboxCacheNode** link = &cache.buckets[node->hash % cache.bucketCount]; *link; link = &(*link)->bucketNext) {
    if (*link == node) {
      *link = node->bucketNext;
      break;
    }
  }
  unlinkLru(cache, node);
  // The chunk array is released with free, so it must come from malloc or its relatives.
  std::free(node->entry.chunks);
  std::free(node);
  --cache.cachedDraws;
}

uint32_t bboxNextBuildThreshold(BboxDrawCache& cache) {
  const uint32_t threshold = cache.thresholdCounter;
  // Entries created one after another get different thresholds and so reach their first build on
  // different uses. With a threshold of 2, readyEntry draws the first two uses normally and may
  // build on the third.
  cache.thresholdCounter = threshold >= 5 ? 2 : threshold + 1;
  return threshold;
}

void bboxCacheForElementBuffer(BboxDrawCache& cache, uint32_t name,
                               void (*visit)(void* user, const BboxDrawKey& key, BboxDrawEntry& entry),
                               void* user) {
  BboxBufferGroup* group = findGroup(cache, name);
  for (BboxCacheNode* node = group ? group->first : nullptr; node; node = node->groupNext) {
    // Touching changes only the usage links, so the walk along groupNext is undisturbed. The
    // visitor must not insert or evict, because the next link is read from the node after it
    // returns.
    touch(cache, node);
    visit(user, node->key, node->entry);
  }
}

uint32_t bboxCacheBucketCount(const BboxDrawCache& cache) { return cache.bucketCount; }

} // namespace qa
