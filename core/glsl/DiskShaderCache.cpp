// The disk shader cache: its files, index, data mapping and warm-up thread,
// and the two blob callbacks over the one process-wide instance.
#include "core/glsl/DiskShaderCache.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/base/BinaryStream.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {
namespace {

constexpr uint64_t kGrowthDoublingLimit = 0x1000000;
constexpr uint64_t kGrowthStep = 0x400000;
constexpr uint64_t kPathCapacity = 4096;
/// An open that finds its files replaced between opening and locking them
/// opens the new ones; a bound keeps a stream of resets from looping.
constexpr int kOpenRaceRetries = 4;

/// The files' open modes; corrupt files are replaced by renaming fresh
/// ones into place rather than opened truncated.
enum class ShaderCacheOpenMode : uint8_t { ReadWrite = 0, ReadOnly = 1 };

std::recursive_mutex* gDiskCacheMutex = nullptr;
DiskShaderCache* gProcessCache = nullptr;
char gDirectoryOverride[kPathCapacity];

uint32_t readWord(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void writeWord(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[i] = uint8_t(value >> (8 * i));
}

ShaderCacheKey paddedKey(const void* key, uint64_t keyLength) {
  ShaderCacheKey padded = {};
  std::memcpy(padded.data(), key, size_t(keyLength));
  return padded;
}

/// directory + name + suffix; false when it does not fit.
bool cacheFilePath(const DiskShaderCache& cache, const char* suffix, char* path, const char* extra = "") {
  const int length = std::snprintf(path, kPathCapacity, "%s%s%s%s", cache.directory, cache.name, suffix, extra);
  return length > 0 && uint64_t(length) < kPathCapacity;
}

/// Creates each missing level of the directory: the prefix before every
/// "/" after the first character. Levels get mode 0700, enough to create
/// the next level and the files in it, and no more.
bool createDirectoryLevels(const char* directory) {
  char prefix[kPathCapacity];
  const size_t length = strnlen(directory, kPathCapacity - 1);
  std::memcpy(prefix, directory, length);
  prefix[length] = '\0';
  for (size_t i = 1; i < length; ++i) {
    if (prefix[i] != '/')
      continue;
    prefix[i] = '\0';
    if (mkdir(prefix, 0700) != 0 && errno != EEXIST)
      return false;
    prefix[i] = '/';
  }
  return true;
}

void closeCacheFiles(DiskShaderCache& cache) {
  if (cache.indexFile)
    std::fclose(cache.indexFile);
  cache.indexFile = nullptr;
  if (cache.dataFd >= 0)
    close(cache.dataFd);
  cache.dataFd = -1;
}

void joinWarmup(DiskShaderCache& cache) {
  if (!cache.warmupRunning)
    return;
  pthread_join(cache.warmupThread, nullptr);
  cache.warmupRunning = false;
}

void unmapDataFile(DiskShaderCache& cache) {
  joinWarmup(cache);
  if (cache.dataMap)
    munmap(cache.dataMap, size_t(cache.mappedSize));
  cache.dataMap = nullptr;
}

/// True when the index stream still is the file its path names: a reset
/// by another process renames fresh files over it.
bool indexStillInPlace(const DiskShaderCache& cache) {
  char path[kPathCapacity];
  struct stat opened = {};
  struct stat named = {};
  return cacheFilePath(cache, ".idx", path) && fstat(fileno(cache.indexFile), &opened) == 0 &&
         stat(path, &named) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

/// Opens the index file, locks it exclusively, then opens the data file,
/// so that both belong to the same generation of the files.
bool openCacheFilesOnce(DiskShaderCache& cache, ShaderCacheOpenMode mode) {
  char indexPath[kPathCapacity];
  char dataPath[kPathCapacity];
  if (!cacheFilePath(cache, ".idx", indexPath) || !cacheFilePath(cache, ".sch", dataPath))
    return false;
  const bool readOnly = mode == ShaderCacheOpenMode::ReadOnly;
  const int indexFd =
      readOnly ? open(indexPath, O_RDONLY | O_CLOEXEC) : open(indexPath, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0660);
  if (indexFd < 0)
    return false;
  cache.indexFile = fdopen(indexFd, readOnly ? "rb" : "a+b");
  if (!cache.indexFile) {
    close(indexFd);
    return false;
  }
  if (flock(indexFd, LOCK_EX) != 0) {
    closeCacheFiles(cache);
    return false;
  }
  cache.dataFd = readOnly ? open(dataPath, O_RDONLY | O_CLOEXEC) : open(dataPath, O_RDWR | O_CREAT | O_CLOEXEC, 0660);
  if (cache.dataFd < 0) {
    closeCacheFiles(cache);
    return false;
  }
  if (readOnly)
    cache.storesRefused = 1;
  return true;
}

/// Both files open, the index locked; false when either cannot be opened.
bool openCacheFiles(DiskShaderCache& cache, ShaderCacheOpenMode mode) {
  if (!createDirectoryLevels(cache.directory))
    return false;
  for (int attempt = 0; attempt < kOpenRaceRetries; ++attempt) {
    if (!openCacheFilesOnce(cache, mode))
      return false;
    if (indexStillInPlace(cache))
      return true;
    closeCacheFiles(cache);
  }
  return false;
}

/// Replaces both files by empty ones. The fresh files are renamed into
/// place, so another process that maps the old data file keeps valid
/// pages; the data file goes first, so no open pairs the old index with
/// a fresh data file.
void resetCacheFiles(DiskShaderCache& cache) {
  char extra[32];
  std::snprintf(extra, sizeof extra, ".new%ld", long(getpid()));
  for (const char* suffix : {".sch", ".idx"}) {
    char fresh[kPathCapacity];
    char path[kPathCapacity];
    if (!cacheFilePath(cache, suffix, fresh, extra) || !cacheFilePath(cache, suffix, path))
      continue;
    const int fd = open(fresh, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
    if (fd < 0)
      continue;
    close(fd);
    if (rename(fresh, path) != 0)
      unlink(fresh);
  }
}

/// The stream appends every write at the end of the file.
bool appendToIndex(DiskShaderCache& cache, const void* bytes, size_t size) {
  return std::fwrite(bytes, 1, size, cache.indexFile) == size && std::fflush(cache.indexFile) == 0;
}

/// The header of the index file: present and equal, or written to an empty
/// file. False means corrupt.
bool checkIndexHeader(DiskShaderCache& cache) {
  uint8_t header[kShaderCacheHeaderSize];
  const ssize_t got = pread(fileno(cache.indexFile), header, sizeof header, 0);
  if (got == ssize_t(sizeof header))
    return std::memcmp(header, kShaderCacheHeader, sizeof header) == 0;
  if (got < 0 || cache.storesRefused)
    return false;
  // A file of 1 to 5 bytes gets the header after them and is found
  // corrupt at the next open.
  return appendToIndex(cache, kShaderCacheHeader, sizeof header);
}

enum class RecordUse : uint8_t { Inserted, Skipped, Corrupt };

/// Takes one record read from the index file: skipped for a key length
/// above 10 or a value longer than any store writes; a duplicate key is
/// corruption when \p duplicatesCorrupt, else skipped.
RecordUse takeRecord(DiskShaderCache& cache, const ShaderCacheRecord& record, bool duplicatesCorrupt) {
  if (!record.checkHolds())
    return RecordUse::Corrupt;
  if (record.valueLength() > kShaderCacheMaxValueLength)
    return RecordUse::Skipped;
  cache.dataEnd += record.valueLength();
  if (record.keyLength() > kShaderCacheMaxKeyLength + 1)
    return RecordUse::Skipped;
  if (!cache.index.emplace(record.key(), record).second)
    return duplicatesCorrupt ? RecordUse::Corrupt : RecordUse::Skipped;
  return RecordUse::Inserted;
}

/// Reads the whole records from indexReadEnd to the end of the index file;
/// false when one is corrupt (only with \p duplicatesCorrupt or a bad check
/// byte).
bool readIndexRecords(DiskShaderCache& cache, bool duplicatesCorrupt) {
  const int fd = fileno(cache.indexFile);
  ShaderCacheRecord record;
  while (pread(fd, record.bytes, kShaderCacheRecordSize, off_t(cache.indexReadEnd)) ==
         ssize_t(kShaderCacheRecordSize)) {
    const RecordUse use = takeRecord(cache, record, duplicatesCorrupt);
    if (use == RecordUse::Corrupt && duplicatesCorrupt)
      return false;
    cache.indexReadEnd += kShaderCacheRecordSize;
  }
  return true;
}

bool remapDataFile(DiskShaderCache& cache, uint64_t size) {
  if (size == 0 || cache.pageSize == 0 || size % cache.pageSize != 0)
    return false;
  struct stat status = {};
  if (fstat(cache.dataFd, &status) != 0)
    return false;
  // The file grows before the old mapping goes, so a failed growth keeps
  // the values that were loadable.
  if (uint64_t(status.st_size) < size && posix_fallocate(cache.dataFd, 0, off_t(size)) != 0)
    return false;
  unmapDataFile(cache);
  const int protection = cache.storesRefused ? PROT_READ : PROT_READ | PROT_WRITE;
  void* map = mmap(nullptr, size_t(size), protection, MAP_SHARED, cache.dataFd, 0);
  if (map == MAP_FAILED)
    return false;
  cache.dataMap = static_cast<uint8_t*>(map);
  cache.mappedSize = size;
  return true;
}

uint64_t newDataFileSize(uint64_t pageSize) {
  const int64_t setting = settings().OGL_defaultShaderCacheSize;
  const uint64_t rounded = setting > 0 ? uint64_t(setting) / pageSize * pageSize : 0;
  return rounded ? rounded : kDefaultShaderCacheFileSize;
}

bool mapDataFile(DiskShaderCache& cache) {
  const long pageSize = sysconf(_SC_PAGESIZE);
  cache.pageSize = cache.warmupStep = pageSize > 0 ? uint64_t(pageSize) : 4096;
  struct stat status = {};
  const uint64_t fileSize = fstat(cache.dataFd, &status) == 0 ? uint64_t(status.st_size) : 0;
  if (fileSize != 0) {
    return fileSize > kShaderCacheHeaderSize && remapDataFile(cache, fileSize) &&
           std::memcmp(cache.dataMap, kShaderCacheHeader, kShaderCacheHeaderSize) == 0;
  }
  if (cache.storesRefused || !remapDataFile(cache, newDataFileSize(cache.pageSize)))
    return false;
  std::memcpy(cache.dataMap, kShaderCacheHeader, kShaderCacheHeaderSize);
  return true;
}

struct WarmupJob {
  const uint8_t* start;
  uint64_t end;
  uint64_t step;
};

void* warmUpDataPages(void* argument) {
  const WarmupJob job = *static_cast<WarmupJob*>(argument);
  std::free(argument);
  const volatile uint8_t* bytes = job.start;
  for (uint64_t offset = 0; offset < job.end; offset += job.step)
    (void)bytes[offset];
  return nullptr;
}

void startShaderCacheWarmup(DiskShaderCache& cache) {
  auto* job = static_cast<WarmupJob*>(std::malloc(sizeof(WarmupJob)));
  if (!job)
    return;
  const uint64_t end = cache.dataEnd < cache.mappedSize ? cache.dataEnd : cache.mappedSize;
  *job = {cache.dataMap, end, cache.warmupStep};
  if (pthread_create(&cache.warmupThread, nullptr, warmUpDataPages, job) != 0) {
    std::free(job);
    return;
  }
  cache.warmupRunning = true;
}

/// One attempt over files that are open and locked: false when corrupt.
bool readCacheFiles(DiskShaderCache& cache) {
  cache.indexReadEnd = kShaderCacheHeaderSize;
  return checkIndexHeader(cache) && readIndexRecords(cache, true) && mapDataFile(cache);
}

bool writeCacheData(DiskShaderCache& cache, uint64_t offset, const void* value, uint64_t length) {
  while (offset + length >= cache.mappedSize) {
    if (cache.mappedSize == 0)
      return false;
    const uint64_t size =
        cache.mappedSize < kGrowthDoublingLimit ? cache.mappedSize * 2 : cache.mappedSize + kGrowthStep;
    if (size > cache.sizeLimit) {
      cache.storesRefused = 1;
      return false;
    }
    if (!remapDataFile(cache, size))
      return false;
  }
  if (!cache.dataMap)
    return false;
  // Written through the descriptor into the pages the mapping shares: a
  // first store into a mapped page would take a write fault, which costs
  // the file system several times the copy.
  return pwrite(cache.dataFd, value, size_t(length), off_t(offset)) == ssize_t(length);
}

/// Under the index lock: takes in the records other processes appended and
/// cuts a trailing partial record, so the next record starts on a record
/// boundary.
bool followIndexFile(DiskShaderCache& cache) {
  struct stat status = {};
  const int fd = fileno(cache.indexFile);
  if (fstat(fd, &status) != 0)
    return false;
  if (uint64_t(status.st_size) <= cache.indexReadEnd)
    return true;
  readIndexRecords(cache, false);
  return uint64_t(status.st_size) <= cache.indexReadEnd || ftruncate(fd, off_t(cache.indexReadEnd)) == 0;
}

void storeLocked(DiskShaderCache& cache, const ShaderCacheKey& key, uint8_t keyLength, const void* value,
                 uint32_t valueLength) {
  if (!followIndexFile(cache) || cache.dataEnd > cache.sizeLimit || cache.index.count(key))
    return;
  uint32_t offset = 0;
  if (valueLength > kShaderCacheInlineValueLength) {
    // The record's offset field has 32 bits; the size limit is checked
    // against the 64-bit data end before it is cut.
    if (cache.dataEnd > UINT32_MAX || !writeCacheData(cache, cache.dataEnd, value, valueLength))
      return;
    offset = uint32_t(cache.dataEnd);
  }
  const ShaderCacheRecord record = makeShaderCacheRecord(key, keyLength, value, valueLength, offset);
  if (!appendToIndex(cache, record.bytes, sizeof record.bytes))
    return;
  cache.indexReadEnd += kShaderCacheRecordSize;
  cache.index.emplace(key, record);
  cache.dataEnd += valueLength;
}

/// The user's directory for the cache files, or the test override; false
/// when the real user has no password entry.
bool userCacheDirectory(char* directory) {
  if (gDirectoryOverride[0]) {
    std::snprintf(directory, kPathCapacity, "%s", gDirectoryOverride);
    return true;
  }
  const passwd* entry = getpwuid(getuid());
  if (!entry || !entry->pw_dir)
    return false;
  const int length = std::snprintf(directory, kPathCapacity, "%s%s%s", entry->pw_dir, "/.config", "/zarel/gfx_cache/");
  return length > 0 && uint64_t(length) < kPathCapacity;
}

void shaderCacheInit(DiskShaderCache& cache) {
  char directory[kPathCapacity];
  if (!userCacheDirectory(directory))
    return;
  char baseName[kPathCapacity] = {};
  getExecutableBaseName(baseName, sizeof baseName);
  char name[32];
  formatShaderCacheName(executableNameHash(baseName, std::strlen(baseName)), name, sizeof name);
  openShaderCache(cache, directory, name);
}

void disableShaderCaches() { settings().OGL_disableShaderCache = 1; }

/// The process-wide cache, created on first use; null when it could not be
/// allocated or did not open (the caches are then switched off).
DiskShaderCache* processCache() {
  if (!gProcessCache) {
    gProcessCache = new (std::nothrow) DiskShaderCache;
    if (!gProcessCache) {
      disableShaderCaches();
      return nullptr;
    }
    shaderCacheInit(*gProcessCache);
    if (!gProcessCache->isOpen) {
      disableShaderCaches();
      return nullptr;
    }
    const int64_t limit = settings().OGL_maxShaderCacheSize;
    gProcessCache->sizeLimit = limit > 0 ? uint64_t(limit) : kDefaultShaderCacheSizeLimit;
  }
  return gProcessCache->isOpen ? gProcessCache : nullptr;
}

// A forked child has no warm-up thread: joining the parent's would wait
// for ever.
void forgetWarmupInChild() {
  if (gProcessCache)
    gProcessCache->warmupRunning = false;
}

/// Holds the disk-cache mutex, when it exists, for a scope.
class DiskCacheLock {
public:
  DiskCacheLock() : mutex(gDiskCacheMutex) {
    if (mutex)
      mutex->lock();
  }
  ~DiskCacheLock() {
    if (mutex)
      mutex->unlock();
  }
  DiskCacheLock(const DiskCacheLock&) = delete;
  DiskCacheLock& operator=(const DiskCacheLock&) = delete;

private:
  std::recursive_mutex* mutex;
};

} // namespace

uint32_t ShaderCacheRecord::valueLength() const { return readWord(bytes + 10); }
uint32_t ShaderCacheRecord::dataOffset() const { return readWord(bytes + 14); }

uint8_t ShaderCacheRecord::expectedCheck() const {
  uint8_t check = 0xAA;
  for (uint32_t i = 0; i < kShaderCacheRecordSize - 1; ++i)
    check ^= bytes[i];
  return check;
}

ShaderCacheKey ShaderCacheRecord::key() const {
  ShaderCacheKey key;
  std::memcpy(key.data(), bytes, key.size());
  return key;
}

ShaderCacheRecord makeShaderCacheRecord(const ShaderCacheKey& key, uint8_t keyLength, const void* value,
                                        uint32_t valueLength, uint32_t dataOffset) {
  ShaderCacheRecord record = {};
  std::memcpy(record.bytes, key.data(), key.size());
  record.bytes[9] = keyLength;
  writeWord(record.bytes + 10, valueLength);
  if (valueLength <= kShaderCacheInlineValueLength) {
    if (valueLength)
      std::memcpy(record.bytes + 14, value, valueLength);
  } else
    writeWord(record.bytes + 14, dataOffset);
  record.bytes[19] = record.expectedCheck();
  return record;
}

uint64_t executableNameHash(const char* name, uint64_t length) { return hashWords64(name, length / 4); }

void formatShaderCacheName(uint64_t nameHash, char* buffer, uint64_t capacity) {
  std::snprintf(buffer, size_t(capacity), "%llX", static_cast<unsigned long long>(nameHash));
}

bool openShaderCache(DiskShaderCache& cache, const char* directory, const char* name) {
  std::snprintf(cache.directory, sizeof cache.directory, "%s", directory);
  std::snprintf(cache.name, sizeof cache.name, "%s", name);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!openCacheFiles(cache, ShaderCacheOpenMode::ReadWrite) && !openCacheFiles(cache, ShaderCacheOpenMode::ReadOnly))
      return false;
    if (readCacheFiles(cache)) {
      flock(fileno(cache.indexFile), LOCK_UN);
      cache.isOpen = 1;
      if (!settings().OGL_disableShaderCachePreload)
        startShaderCacheWarmup(cache);
      return true;
    }
    // Files this process may not write are left as they are.
    if (!cache.storesRefused)
      resetCacheFiles(cache);
    unmapDataFile(cache);
    closeCacheFiles(cache);
    cache.index.clear();
    cache.dataEnd = kShaderCacheHeaderSize;
    cache.storesRefused = 0;
  }
  return false;
}

uint32_t loadShaderCacheValue(DiskShaderCache& cache, const void* key, uint64_t keyLength, void* buffer,
                              uint64_t capacity) {
  if (!cache.isOpen || !key || keyLength > kShaderCacheMaxKeyLength)
    return 0;
  const auto found = cache.index.find(paddedKey(key, keyLength));
  if (found == cache.index.end() || found->second.keyLength() != keyLength)
    return 0;
  const ShaderCacheRecord& record = found->second;
  const uint32_t length = record.valueLength();
  if (capacity < length)
    return length;
  if (length <= kShaderCacheInlineValueLength) {
    if (length)
      std::memcpy(buffer, record.bytes + 14, length);
    return length;
  }
  const uint64_t offset = record.dataOffset();
  if (!cache.dataMap || offset + length >= cache.mappedSize)
    return 0;
  std::memcpy(buffer, cache.dataMap + offset, length);
  return length;
}

void storeShaderCacheValue(DiskShaderCache& cache, const void* key, uint64_t keyLength, const void* value,
                           uint64_t valueLength) {
  if (cache.storesRefused || !cache.isOpen || !key || keyLength > kShaderCacheMaxKeyLength ||
      valueLength > kShaderCacheMaxValueLength || (valueLength && !value))
    return;
  if (cache.dataEnd > cache.sizeLimit)
    return;
  const ShaderCacheKey padded = paddedKey(key, keyLength);
  if (cache.index.count(padded))
    return;
  const int fd = fileno(cache.indexFile);
  if (flock(fd, LOCK_EX) != 0)
    return;
  storeLocked(cache, padded, uint8_t(keyLength), value, uint32_t(valueLength));
  flock(fd, LOCK_UN);
}

void closeShaderCache(DiskShaderCache& cache) {
  cache.isOpen = 0;
  cache.index.clear();
  unmapDataFile(cache);
  closeCacheFiles(cache);
}

int64_t shaderCacheLoad(const void* key, int64_t keyLength, void* buffer, int64_t capacity) {
  DiskCacheLock lock;
  DiskShaderCache* cache = processCache();
  if (!cache || keyLength < 0 || capacity < 0)
    return 0;
  return loadShaderCacheValue(*cache, key, uint64_t(keyLength), buffer, buffer ? uint64_t(capacity) : 0);
}

void shaderCacheStore(const void* key, int64_t keyLength, const void* value, int64_t valueLength) {
  DiskCacheLock lock;
  DiskShaderCache* cache = processCache();
  if (cache && keyLength >= 0 && valueLength >= 0)
    storeShaderCacheValue(*cache, key, uint64_t(keyLength), value, uint64_t(valueLength));
}

bool createDiskCacheMutex() {
  if (!gDiskCacheMutex) {
    gDiskCacheMutex = new (std::nothrow) std::recursive_mutex;
    static const bool registered = pthread_atfork(nullptr, nullptr, forgetWarmupInChild) == 0;
    (void)registered;
  }
  return gDiskCacheMutex != nullptr;
}

std::recursive_mutex* diskCacheMutex() { return gDiskCacheMutex; }

void destroyShaderCache() {
  if (gProcessCache) {
    closeShaderCache(*gProcessCache);
    delete gProcessCache;
    gProcessCache = nullptr;
  }
  delete gDiskCacheMutex;
  gDiskCacheMutex = nullptr;
}

void setShaderCacheDirectoryOverride(const char* directory) {
  std::snprintf(gDirectoryOverride, sizeof gDirectoryOverride, "%s", directory ? directory : "");
}

} // namespace qa
