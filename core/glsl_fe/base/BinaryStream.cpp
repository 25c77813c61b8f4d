//===- core/glsl_fe/base/BinaryStream.cpp - Serialisation streams ---------===//
#include "core/glsl_fe/base/BinaryStream.h"

#include <cstdlib>
#include <cstring>

namespace qa {

BinaryWriteStream::BinaryWriteStream(void *buffer, uint64_t bufferCapacity)
    : mode(Mode::FixedBuffer), data(static_cast<uint8_t *>(buffer)), capacity(bufferCapacity) {}

BinaryWriteStream::BinaryWriteStream(bool growable) : mode(growable ? Mode::Growable : Mode::SizeCounting) {}

BinaryWriteStream::BinaryWriteStream(BinaryWriteStream *owner) : mode(Mode::Window), parent(owner) {}

BinaryWriteStream::~BinaryWriteStream() {
  if (mode == Mode::Growable)
    std::free(data);
}

bool BinaryWriteStream::reserve(uint64_t needed) {
  if (needed <= capacity)
    return true;
  uint64_t grown = capacity ? capacity : kInitialGrowableCapacity;
  while (grown < needed) {
    if (grown > UINT64_MAX / 2)
      return false;
    grown *= 2;
  }
  if (grown > SIZE_MAX)
    return false;
  void *storage = std::realloc(data, size_t(grown));
  if (!storage)
    return false;
  data = static_cast<uint8_t *>(storage);
  capacity = grown;
  return true;
}

void BinaryWriteStream::write(const void *bytes, uint64_t count) {
  if (error || count == 0)
    return;
  if (count > UINT64_MAX - size) {
    error = 2;
    return;
  }
  switch (mode) {
  case Mode::FixedBuffer:
    if (count > capacity - size) {
      error = 2;
      return;
    }
    std::memcpy(data + size, bytes, count);
    break;
  case Mode::SizeCounting:
    break;
  case Mode::Growable:
    if (!reserve(size + count)) {
      error = 1;
      return;
    }
    std::memcpy(data + size, bytes, count);
    break;
  case Mode::Window:
    parent->write(bytes, count);
    if (!parent->isGood()) {
      error = parent->getError();
      return;
    }
    break;
  }
  size += count;
}

void BinaryReadStream::read(void *destination, uint64_t count) {
  if (error || count == 0)
    return;
  if (count > length - offset) {
    error = 2;
    return;
  }
  std::memcpy(destination, base + offset, count);
  offset += count;
}

void BinaryReadStream::skip(uint64_t count) {
  if (error)
    return;
  if (count > length - offset) {
    error = 2;
    return;
  }
  offset += count;
}

} // namespace qa
