// The disk shader cache: a process-wide persistent key-value store of
// compile results and linked programs, kept in two files per executable
// name under the real user's home directory + "/.config/zarel/gfx_cache/".
// The index file holds fixed 20-byte records, read into memory when the
// cache opens; the data file, mapped shared, holds the values longer than 5
// bytes. A key is written once: the first value stays, and stores stop
// once the data reach the size limit.
//
// The GL side reaches the cache only through the screen device's blob
// callbacks, shaderCacheLoad and shaderCacheStore, which create the cache
// on first use. Both hold the disk-cache mutex for their whole run; callers
// that hold the shader mutex took it first.
//
// The files are outside input: offsets, lengths and the data end are
// 64-bit, records claiming a value longer than the store accepts are
// skipped, and a load whose data would end at or past the mapping misses.
// Processes of one executable name share the files: a store holds an
// exclusive flock on the index file and first takes in the records other
// processes appended, and a reset of corrupt files renames fresh files
// into place instead of truncating files another process has mapped.
#pragma once

#include <pthread.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>

namespace qa {

constexpr uint32_t kShaderCacheMaxKeyLength = 9;
constexpr uint32_t kShaderCacheMaxValueLength = 0x40000;
constexpr uint32_t kShaderCacheInlineValueLength = 5;
constexpr uint32_t kShaderCacheRecordSize = 20;
constexpr uint32_t kShaderCacheHeaderSize = 6;
/// "SC1", a zero byte, "F_": the first bytes of both files.
constexpr uint8_t kShaderCacheHeader[kShaderCacheHeaderSize] = {0x53, 0x43, 0x31, 0x00, 0x46, 0x5F};
/// The size limit when "OGL_maxShaderCacheSize" is 0.
constexpr uint64_t kDefaultShaderCacheSizeLimit = 64000000;
/// The first size of a new data file when "OGL_defaultShaderCacheSize" is 0.
constexpr uint64_t kDefaultShaderCacheFileSize = 0x100000;

using ShaderCacheKey = std::array<uint8_t, kShaderCacheMaxKeyLength>;

/// One index record: key (zero-padded), key length, value length, the
/// value inline (at most 5 bytes) or its 4-byte data-file offset, check.
struct ShaderCacheRecord {
  uint8_t bytes[kShaderCacheRecordSize];

  uint8_t keyLength() const { return bytes[9]; }
  uint32_t valueLength() const;
  uint32_t dataOffset() const;
  /// 0xAA XOR bytes 0 to 18.
  uint8_t expectedCheck() const;
  bool checkHolds() const { return bytes[19] == expectedCheck(); }
  ShaderCacheKey key() const;
};

/// The record of a value: inline when valueLength is at most 5, else at
/// dataOffset; the check byte filled in.
ShaderCacheRecord makeShaderCacheRecord(const ShaderCacheKey& key, uint8_t keyLength, const void* value,
                                        uint32_t valueLength, uint32_t dataOffset);

/// The 64-bit word hash of an executable's base name: its whole 32-bit
/// little-endian words only, so the last (length mod 4) bytes are not
/// mixed in.
uint64_t executableNameHash(const char* name, uint64_t length);

/// The base name of the cache files: executableNameHash written with
/// "%llX" (at least 17 bytes).
void formatShaderCacheName(uint64_t nameHash, char* buffer, uint64_t capacity);

struct DiskShaderCache {
  uint8_t isOpen = 0;
  uint8_t storesRefused = 0;
  uint8_t* dataMap = nullptr;
  uint64_t pageSize = 0;
  uint64_t warmupStep = 0;
  /// Set while a warm-up thread runs or waits to be joined.
  bool warmupRunning = false;
  pthread_t warmupThread = {};
  FILE* indexFile = nullptr;
  int32_t dataFd = -1;
  std::map<ShaderCacheKey, ShaderCacheRecord> index;
  /// 6 plus the value lengths of every record taken from the index file.
  uint64_t dataEnd = kShaderCacheHeaderSize;
  uint64_t sizeLimit = kDefaultShaderCacheSizeLimit;
  uint64_t mappedSize = 0;
  /// The bytes of the index file this process has read or written, so a
  /// store takes in only what other processes appended since.
  uint64_t indexReadEnd = 0;
  /// The directory and base name the files were opened with (the reset
  /// writes its fresh files beside them).
  char directory[4096] = {};
  char name[32] = {};
};

/// Opens (or creates) the files of \p name in \p directory, creating the
/// missing directory levels with mode 0700: read-write, else read-only
/// (stores refused); corrupt files are replaced by empty ones and opened
/// once more. True with isOpen set; starts the warm-up thread unless
/// "OGL_disableShaderCachePreload" is set.
bool openShaderCache(DiskShaderCache& cache, const char* directory, const char* name);

/// The value's length, 0 on a miss; copies the value when capacity is at
/// least its length.
uint32_t loadShaderCacheValue(DiskShaderCache& cache, const void* key, uint64_t keyLength, void* buffer,
                              uint64_t capacity);

/// Stores the value under the key unless stores are refused, the key is
/// longer than 9 bytes or already stored, the value is longer than
/// 0x40000 bytes, or the data have reached the size limit.
void storeShaderCacheValue(DiskShaderCache& cache, const void* key, uint64_t keyLength, const void* value,
                           uint64_t valueLength);

/// Joins the warm-up thread, unmaps the data file, closes both files and
/// empties the index.
void closeShaderCache(DiskShaderCache& cache);

/// The blob load callback of the screen device: under the disk-cache mutex,
/// creating the cache on first use.
int64_t shaderCacheLoad(const void* key, int64_t keyLength, void* buffer, int64_t capacity);

/// The blob store callback of the screen device: under the disk-cache
/// mutex, creating the cache on first use.
void shaderCacheStore(const void* key, int64_t keyLength, const void* value, int64_t valueLength);

/// Creates the process-wide recursive mutex of the disk cache (at load);
/// whether it exists.
bool createDiskCacheMutex();

/// The disk cache's mutex; null before createDiskCacheMutex().
std::recursive_mutex* diskCacheMutex();

/// Tears the process-wide cache down and frees its mutex (driver unload).
void destroyShaderCache();

/// The directory the process-wide cache opens its files in instead of the
/// user's, for tests; null restores the user's home directory. Takes effect
/// at the cache's next creation.
void setShaderCacheDirectoryOverride(const char* directory);

} // namespace qa
