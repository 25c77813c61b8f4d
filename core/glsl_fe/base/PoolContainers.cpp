//===- core/glsl_fe/base/PoolContainers.cpp - Strings in a pool -----------===//
#include "core/glsl_fe/base/PoolContainers.h"

#include <cstdio>

namespace qa {

// Builds and grows NUL-terminated text inside pool memory. The sized create puts the string object
// and its first buffer in one block, and the creates that copy text call it and then append.
// Appending asks reserve for room, and reserve takes a new block from the pool the string
// remembers, whichever pool is current by then.
PoolString *PoolString::create(uint32_t initialCapacity) {
  // The string and its first text are one allocation: a compile makes a
  // string for every name and literal it meets.
  PoolAllocator *pool = getCurrentPoolAllocator();
  if (!pool || initialCapacity == UINT32_MAX)
    return nullptr;
  void *memory = pool->allocate(sizeof(PoolString) + uint64_t(initialCapacity) + 1);
  if (!memory)
    return nullptr;
  auto *string = new (memory) PoolString();
  string->allocator = pool;
  string->data = static_cast<char *>(memory) + sizeof(PoolString);
  string->capacity = initialCapacity;
  string->data[0] = '\0';
  return string;
}

PoolString *PoolString::create(const char *text) {
  return create(text, static_cast<uint32_t>(std::strlen(text)));
}

PoolString *PoolString::create(const char *text, uint32_t length) {
  PoolString *string = create(length);
  if (!string || !string->append(text, length))
    return nullptr;
  return string;
}

bool PoolString::reserve(uint32_t wanted) {
  if (data && wanted <= capacity)
    return true;
  if (!allocator || wanted == UINT32_MAX)
    return false;
  char *storage = static_cast<char *>(allocator->allocate(uint64_t(wanted) + 1));
  if (!storage)
    return false;
  // The NUL is copied too. append keeps size below UINT32_MAX, so size + 1 cannot wrap.
  if (data)
    std::memcpy(storage, data, size + 1);
  else
    storage[0] = '\0';
  data = storage;
  capacity = wanted;
  return true;
}

bool PoolString::append(const char *text, uint32_t count) {
  if (count > UINT32_MAX - 1 - size)
    return false;
  uint32_t needed = size + count;
  if (needed > capacity) {
    // Doubling keeps repeated appends cheap: a full capacity of 5 plus 3 characters needs 8 and
    // gets 10, while plus 20 it needs 25 and gets 25.
    uint32_t grown = capacity > UINT32_MAX / 2 ? needed : capacity * 2;
    if (!reserve(grown > needed ? grown : needed))
      return false;
  }
  std::memcpy(data + size, text, count);
  size = needed;
  data[size] = '\0';
  return true;
}

bool PoolString::appendInt(int32_t value) {
  // The longest value, -2147483648, takes 11 characters and a NUL.
  char buffer[16];
  int length = std::snprintf(buffer, sizeof buffer, "%d", value);
  return append(buffer, static_cast<uint32_t>(length));
}

bool poolStringsDiffer(const PoolString *a, const PoolString *b) {
  if (!a || !b)
    return a != b;
  uint32_t shorter = a->length() < b->length() ? a->length() : b->length();
  if (std::memcmp(a->c_str(), b->c_str(), shorter) != 0)
    return true;
  return a->length() != b->length();
}

} // namespace qa
