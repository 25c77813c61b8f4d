//===- core/glsl_fe/base/BinaryStream.cpp - Serialisation streams ---------===//
#include "core/glsl_fe/base/BinaryStream.h"

#include <cstdlib>
#include <cstring>

namespace qa {

BinaryWriteStream::~BinaryWriteStream() { release(); }

void BinaryWriteStream::release() {
  if (mode == BinaryStreamMode::Growable)
    std::free(buffer);
  buffer = nullptr;
  capacity = 0;
}

void BinaryWriteStream::init(BinaryStreamMode newMode, void *bytes, uint64_t size) {
  release();
  mode = newMode;
  position = 0;
  error = BinaryStreamError::None;
  parent = nullptr;
  windowOffset = 0;
  switch (newMode) {
  case BinaryStreamMode::Growable: {
    const uint64_t wanted = size ? size : kInitialGrowableCapacity;
    buffer = wanted <= SIZE_MAX ? static_cast<uint8_t *>(std::malloc(size_t(wanted))) : nullptr;
    if (buffer)
      capacity = wanted;
    else
      setError(BinaryStreamError::OutOfMemory);
    break;
  }
  case BinaryStreamMode::Fixed:
    buffer = static_cast<uint8_t *>(bytes);
    capacity = buffer ? size : 0;
    if (!buffer)
      setError(BinaryStreamError::Malformed);
    break;
  default:
    break;
  }
}

bool BinaryWriteStream::grow(uint64_t count) {
  if (!buffer || capacity == 0)
    return false;
  if (count <= capacity - position)
    return true;
  uint64_t grown = capacity;
  while (grown - position < count) {
    if (grown > UINT64_MAX / 2)
      return false;
    grown *= 2;
  }
  if (grown > SIZE_MAX)
    return false;
  void *block = std::realloc(buffer, size_t(grown));
  if (!block)
    return false;
  buffer = static_cast<uint8_t *>(block);
  capacity = grown;
  return true;
}

const uint8_t *BinaryWriteStream::getData() const {
  if (mode == BinaryStreamMode::Window)
    return parent && parent->buffer ? parent->buffer + windowOffset : nullptr;
  return buffer;
}

void BinaryWriteStream::writeOutOfLine(const void *bytes, uint64_t count) {
  if (count > UINT64_MAX - position) {
    setError(BinaryStreamError::Malformed);
    return;
  }
  switch (mode) {
  case BinaryStreamMode::Fixed:
    if (count > capacity - position) {
      setError(BinaryStreamError::Malformed);
      return;
    }
    if (count)
      std::memcpy(buffer + position, bytes, size_t(count));
    break;
  case BinaryStreamMode::Growable:
    if (!grow(count)) {
      setError(BinaryStreamError::OutOfMemory);
      return;
    }
    if (count)
      std::memcpy(buffer + position, bytes, size_t(count));
    break;
  case BinaryStreamMode::Window:
    // The parent may have moved its block since the window was carved.
    buffer = parent->buffer + windowOffset;
    if (count)
      std::memcpy(buffer + position, bytes, size_t(count));
    break;
  default:
    break;
  }
  position += count;
}

uint8_t *BinaryWriteStream::reserve(uint64_t count) {
  if (count > UINT64_MAX - position) {
    setError(BinaryStreamError::Malformed);
    return nullptr;
  }
  uint8_t *start = nullptr;
  switch (mode) {
  case BinaryStreamMode::Fixed:
    if (count > capacity - position) {
      setError(BinaryStreamError::Malformed);
      return nullptr;
    }
    start = buffer + position;
    break;
  case BinaryStreamMode::Growable:
    if (!grow(count)) {
      setError(BinaryStreamError::OutOfMemory);
      return nullptr;
    }
    start = buffer + position;
    break;
  case BinaryStreamMode::Window:
    buffer = parent->buffer + windowOffset;
    start = buffer + position;
    break;
  default:
    break;
  }
  position += count;
  return start;
}

void BinaryWriteStream::initWindow(BinaryWriteStream &child, BinaryWriteStream &parent, uint64_t count) {
  // The child takes the parent's mode without a block of its own.
  child.initMode(BinaryStreamMode::Counting);
  child.mode = parent.mode;
  const uint64_t offset = parent.position;
  switch (parent.mode) {
  case BinaryStreamMode::Growable:
    if (count > UINT64_MAX - offset || !parent.grow(count)) {
      parent.setError(BinaryStreamError::OutOfMemory);
      child.setError(BinaryStreamError::Malformed);
      return;
    }
    child.mode = BinaryStreamMode::Window;
    child.parent = &parent;
    child.windowOffset = offset;
    child.buffer = parent.buffer + offset;
    child.capacity = count;
    break;
  case BinaryStreamMode::Fixed:
    if (count > parent.capacity - offset) {
      parent.setError(BinaryStreamError::Malformed);
      child.setError(BinaryStreamError::Malformed);
      return;
    }
    child.buffer = parent.buffer + offset;
    child.capacity = count;
    break;
  case BinaryStreamMode::Window:
    parent.setError(BinaryStreamError::Malformed);
    child.setError(BinaryStreamError::Malformed);
    return;
  default:
    if (count > UINT64_MAX - offset) {
      parent.setError(BinaryStreamError::Malformed);
      child.setError(BinaryStreamError::Malformed);
      return;
    }
    break;
  }
  parent.position = offset + count;
}

uint64_t hashWords64(const void *bytes, uint64_t wordCount) {
  WordHash hash;
  const uint8_t *word = static_cast<const uint8_t *>(bytes);
  for (uint64_t i = 0; i < wordCount; ++i, word += 4)
    hash.add(uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 | uint32_t(word[3]) << 24);
  return hash.value();
}

uint64_t BinaryWriteStream::hashWords64() const {
  const uint8_t *bytes = mode == BinaryStreamMode::Counting ? nullptr : getData();
  return qa::hashWords64(bytes, bytes ? position / 4 : 0);
}

void BinaryReadStream::init(const void *bytes, uint64_t size) {
  mode = BinaryStreamMode::Reading;
  position = 0;
  error = BinaryStreamError::None;
  data = static_cast<const uint8_t *>(bytes);
  length = data ? size : 0;
}

void BinaryReadStream::skip(uint64_t count) {
  if (count > getRemaining()) {
    setError(BinaryStreamError::Malformed);
    return;
  }
  position += count;
}

const uint8_t *BinaryReadStream::peek(uint64_t *count) const {
  if (position >= length) {
    *count = 0;
    return nullptr;
  }
  *count = length - position;
  return data + position;
}

} // namespace qa
