// The bounding-box optimisation's per-context cache of large indexed
// draws: a least-recently-used list of keys, a hash map from the key (its
// CRC-32C) to the entry, and the entries grouped by the element buffer they
// index, so that a write into that buffer finds the boxes it makes stale.
//
// Every allocation is checked: an insert that cannot get memory leaves the
// cache as it was and the draw is drawn normally.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace qa {

constexpr uint32_t kBboxKeyWords = 14;

/// What determines a cached draw's geometry, hashed and compared whole:
/// mode, index count, index type, index size, size shift, indices offset,
/// 0, element buffer name, position buffer name, position offset (low 32
/// bits), component count, component type, binding stride, effective
/// stride.
struct BboxDrawKey {
  uint32_t words[kBboxKeyWords];
};

/// A box as its 8 corners (x, y, z, 1): corner k takes the maximum x with
/// bit 0 of k, y with bit 1, z with bit 2, the minimum otherwise.
struct BboxCorners {
  float corner[8][4];
};

struct BboxChunk {
  uint32_t indexCount;
  /// Byte offset of the chunk's first index from the draw's first index.
  uint32_t byteOffset;
  /// Every complete triangle of the chunk repeats an index.
  uint8_t allDegenerate;
  BboxCorners box;
};

struct BboxDrawEntry {
  /// The boxes are built and current.
  uint8_t valid;
  uint8_t needsBuild;
  uint32_t useCount;
  /// Uses before the first build.
  uint32_t buildThreshold;
  /// The content generations of the position and element buffers the
  /// boxes were built from.
  uint32_t positionGeneration;
  uint32_t elementGeneration;
  uint32_t chunkCount;
  /// Kept in -100..100: raised by draws that culled, lowered by draws that
  /// culled nothing.
  int32_t score;
  uint32_t frameStamp;
  /// The element buffer's last GPU use by this context when it was last
  /// written.
  uint64_t busySerial;
  BboxChunk* chunks;
  BboxCorners box;
};

struct BboxCacheNode;
struct BboxBufferGroup;

struct BboxDrawCache {
  /// OGL_bboxOptEnable resolved: 1, or 2 under OGL_nullHardware, or the
  /// value set.
  int32_t mode;
  /// OGL_bboxOptSplitSize and OGL_bboxOptMinVertexCount cut down to whole
  /// triangles.
  int32_t splitSize;
  int32_t minVertexCount;
  /// The entry count.
  uint32_t cachedDraws;
  /// The process's trace stream: "<OGL_bboxOptTraceFileName>.log" or
  /// standard output.
  FILE* trace;
  /// Least recently used first.
  BboxCacheNode* oldest;
  BboxCacheNode* newest;
  BboxCacheNode** buckets;
  uint32_t bucketCount;
  /// Sorted by element buffer name.
  BboxBufferGroup* groups;
  uint32_t groupCount;
  uint32_t groupCapacity;
  uint32_t capacity;
  /// The build threshold of the next new entry: 2, 3, 4, 5, 2, ...
  uint32_t thresholdCounter;
};

constexpr uint32_t kBboxCacheCapacity = 1000;
constexpr uint32_t kBboxInitialBuckets = 11;

/// Empties \p cache and gives it its first buckets; false without memory.
bool bboxCacheCreate(BboxDrawCache& cache);
/// Evicts every entry and frees the buckets and groups.
void bboxCacheDestroy(BboxDrawCache& cache);

/// The entry of \p key, moved to the most-recently-used end; null on a miss.
BboxDrawEntry* bboxCacheFind(BboxDrawCache& cache, const BboxDrawKey& key);
/// Adds a copy of \p key with \p entry at the most-recently-used end and
/// evicts the oldest beyond the capacity; the stored entry, or null (the
/// cache unchanged) without memory. \p entry's chunk array passes to the
/// cache.
BboxDrawEntry* bboxCacheInsert(BboxDrawCache& cache, const BboxDrawKey& key, const BboxDrawEntry& entry);
/// Drops the least recently used entry with its chunks; nothing when empty.
void bboxCacheEvictOldest(BboxDrawCache& cache);
/// The next new entry's build threshold.
uint32_t bboxNextBuildThreshold(BboxDrawCache& cache);

/// Runs \p visit on each entry whose key indexes element buffer \p name,
/// moving each to the most-recently-used end first.
void bboxCacheForElementBuffer(BboxDrawCache& cache, uint32_t name,
                               void (*visit)(void* user, const BboxDrawKey& key, BboxDrawEntry& entry),
                               void* user);

/// The current bucket count (a prime; the load stays at most 1).
uint32_t bboxCacheBucketCount(const BboxDrawCache& cache);

/// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78) of \p size bytes
/// continuing from \p crc, without inversions: the portable form and the
/// one that uses the processor's CRC instruction where it has one (the
/// portable form otherwise). Both give the same values.
uint32_t crc32cPortable(const void* data, size_t size, uint32_t crc);
uint32_t crc32cAccelerated(const void* data, size_t size, uint32_t crc);
/// The key's hash: CRC-32C of its 14 words from 0.
uint32_t bboxKeyHash(const BboxDrawKey& key);

} // namespace qa
