//===- core/glsl_fe/base/PoolContainers.h - Strings and vectors in a pool -===//
//
// PoolString and PoolVector: the strings and vectors of types, symbols and
// tree nodes. Both remember the pool that was current when they were made and
// grow inside it; growth abandons the old storage (the pool frees it in bulk).
// Both are created in pool memory themselves and never deleted one by one.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_BASE_POOLCONTAINERS_H
#define QA_CORE_GLSL_FE_BASE_POOLCONTAINERS_H

#include "core/glsl_fe/base/PoolAllocator.h"

#include <cstdint>
#include <cstring>

namespace qa {

/// A NUL-terminated, reference-counted text in a pool.
class PoolString {
public:
  /// A new empty string in the current pool with room for \p capacity
  /// characters; null when memory is short.
  static PoolString *create(uint32_t capacity = 0);
  /// A new string in the current pool holding a copy of \p text.
  static PoolString *create(const char *text);
  /// A new string in the current pool holding \p length bytes of \p text.
  static PoolString *create(const char *text, uint32_t length);

  /// Appends text; false (string unchanged) when memory is short.
  bool append(const char *text) { return append(text, static_cast<uint32_t>(std::strlen(text))); }
  bool append(const char *text, uint32_t count);
  bool append(const PoolString *other) { return append(other->data, other->size); }
  bool appendChar(char c) { return append(&c, 1); }
  /// Appends \p value in decimal ("%d").
  bool appendInt(int32_t value);

  const char *c_str() const { return data; }
  uint32_t length() const { return size; }
  bool empty() const { return size == 0; }
  bool equals(const char *text) const { return std::strcmp(data, text) == 0; }
  bool equals(const PoolString *other) const {
    return size == other->size && std::memcmp(data, other->data, size) == 0;
  }
  PoolAllocator *getAllocator() const { return allocator; }

  /// Reference counting of the text; the memory stays in the pool.
  void retain() { ++refCount; }
  void release() {
    if (refCount > 0)
      --refCount;
  }
  int32_t getRefCount() const { return refCount; }

private:
  bool reserve(uint32_t capacity);

  PoolAllocator *allocator = nullptr;
  char *data = nullptr;
  uint32_t size = 0;
  uint32_t capacity = 0;
  int32_t refCount = 1;
};

/// True when the two optional strings differ: when either is null, whether
/// the pointers differ; otherwise by text.
bool poolStringsDiffer(const PoolString *a, const PoolString *b);

/// A vector of trivially copyable T in pool memory.
template <typename T> class PoolVector {
public:
  /// A new empty vector in the current pool; null when memory is short.
  static PoolVector *create(uint32_t reserveCount = 0) {
    PoolVector *vector = poolNew<PoolVector>();
    if (!vector)
      return nullptr;
    vector->allocator = getCurrentPoolAllocator();
    if (reserveCount && !vector->reserve(reserveCount))
      return nullptr;
    return vector;
  }
  /// A new vector in the current pool holding a copy of \p other.
  static PoolVector *createCopy(const PoolVector &other) {
    PoolVector *vector = create(other.size());
    if (!vector)
      return nullptr;
    for (const T &item : other)
      vector->pushBack(item);
    return vector;
  }

  /// Binds an empty vector embedded in another record to the pool it grows
  /// in (the vectors made by create() are bound already).
  void bindAllocator(PoolAllocator *pool) { allocator = pool; }

  /// Appends; false (vector unchanged) when memory is short.
  bool pushBack(const T &value) {
    if (last == capacityEnd && (size() > UINT32_MAX / 2 || !reserve(size() ? size() * 2 : 4)))
      return false;
    *last++ = value;
    return true;
  }
  void popBack() {
    if (last != first)
      --last;
  }
  void clear() { last = first; }
  /// Grows or shrinks to \p count elements, new ones set to \p fill.
  bool resize(uint32_t count, const T &fill = T()) {
    if (count > capacity() && !reserve(count))
      return false;
    while (size() < count)
      *last++ = fill;
    last = first + count;
    return true;
  }
  bool reserve(uint32_t count) {
    if (count <= capacity())
      return true;
    if (!allocator)
      return false;
    T *storage = allocator->allocateArray<T>(count);
    if (!storage)
      return false;
    uint32_t used = size();
    if (used)
      std::memcpy(static_cast<void *>(storage), first, used * sizeof(T));
    first = storage;
    last = storage + used;
    capacityEnd = storage + count;
    return true;
  }

  uint32_t size() const { return static_cast<uint32_t>(last - first); }
  uint32_t capacity() const { return static_cast<uint32_t>(capacityEnd - first); }
  bool empty() const { return first == last; }
  T &operator[](uint32_t i) { return first[i]; }
  const T &operator[](uint32_t i) const { return first[i]; }
  T &back() { return last[-1]; }
  T *begin() { return first; }
  T *end() { return last; }
  const T *begin() const { return first; }
  const T *end() const { return last; }
  PoolAllocator *getAllocator() const { return allocator; }

private:
  PoolAllocator *allocator = nullptr;
  T *first = nullptr;
  T *last = nullptr;
  T *capacityEnd = nullptr;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_BASE_POOLCONTAINERS_H
