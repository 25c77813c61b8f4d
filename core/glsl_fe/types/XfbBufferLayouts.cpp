//===- core/glsl_fe/types/XfbBufferLayouts.cpp - Transform-feedback buffer layouts ===//
//
// The record's operations, the capture size of a type and the serialised
// form. Reading treats its input as untrusted: the stream comes from program
// binaries and cache files.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/types/XfbBufferLayouts.h"

#include "core/glsl_fe/base/BinaryStream.h"
#include "core/glsl_fe/types/GlslType.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

namespace qa {

namespace {

/// Serialised bytes of the smallest buffer record and the smallest capture.
constexpr uint64_t kMinBufferRecordBytes = 4 + 4 + 4 + 1 + 1;
// An empty name still takes its NUL byte, followed by two 32-bit numbers and the flag byte.
constexpr uint64_t kMinCaptureBytes = 1 + 4 + 4 + 1;
constexpr uint64_t kRangeBytes = 8;

uint32_t saturate(uint64_t value) { return value > UINT32_MAX ? UINT32_MAX : uint32_t(value); }

// Adding 7 and clearing the low three bits turns 12 into 16 and leaves 16 as it is.
uint64_t roundUpTo8(uint64_t value) { return (value + 7) & ~uint64_t(7); }

/// The size of one element of \p type, array dimensions not counted.
uint64_t elementXfbSize(const GlslType &type, uint8_t &hasDouble) {
  if (type.members) {
    // Member sizes are at most UINT32_MAX each, so the 64-bit sum has room; accumulateXfbSize
    // saturates it later.
    uint64_t running = 0;
    bool anyDouble = false;
    for (uint32_t i = 0; i < type.members->size(); ++i) {
      const GlslType *member = (*type.members)[i];
      if (!member)
        continue;
      // Each member gets its own flag, so that only members containing a double are aligned. For a
      // double and two floats the offsets are 0, 8 and 12 and the size is 16; a flag shared by the
      // loop would move the last float to 16.
      uint8_t memberDouble = 0;
      uint64_t size = accumulateXfbSize(*member, memberDouble);
      if (memberDouble) {
        running = roundUpTo8(running);
        anyDouble = true;
      }
      running += size;
    }
    // The padding at the end keeps the next array element on an 8-byte boundary. A float, a double
    // and a float end at 20 bytes and count as 24.
    if (anyDouble) {
      running = roundUpTo8(running);
      hasDouble = 1;
    }
    return running;
  }
  uint64_t components = uint64_t(type.rows) * type.columns;
  if (type.basicType == BasicType::Double) {
    hasDouble = 1;
    return components * 8;
  }
  return components * 4;
}

void writeU8(BinaryWriteStream &stream, uint8_t value) { stream.write(&value, 1); }

void writeU32(BinaryWriteStream &stream, uint32_t value) {
  // The bytes are taken out by shifts, so the stream is little-endian on any host: 0x12345678 is
  // written as 78 56 34 12.
  uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  stream.write(bytes, 4);
}

void writeI32(BinaryWriteStream &stream, int32_t value) { writeU32(stream, uint32_t(value)); }

bool readU8(BinaryReadStream &stream, uint8_t &value) {
  stream.read(&value, 1);
  return stream.ok();
}

bool readU32(BinaryReadStream &stream, uint32_t &value) {
  // The bytes start at zero so that value is defined even when the read stores nothing.
  uint8_t bytes[4] = {};
  stream.read(bytes, 4);
  value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  return stream.ok();
}

bool readI32(BinaryReadStream &stream, int32_t &value) {
  uint32_t raw = 0;
  bool good = readU32(stream, raw);
  value = int32_t(raw);
  return good;
}

/// A count that the bytes left can hold at \p minBytes per entry.
bool readCount(BinaryReadStream &stream, uint64_t minBytes, uint32_t cap, uint32_t &count) {
  if (!readU32(stream, count))
    return false;
  // The product is formed in 64 bits so a huge count cannot wrap. With 100 bytes left, a claim of
  // 1000 ranges needs 8000 and is refused before the caller resizes a vector to it.
  return count <= cap && uint64_t(count) * minBytes <= stream.getRemaining();
}

bool readBuffer(BinaryReadStream &stream, XfbBufferLayout &buffer) {
  uint32_t rangeCount = 0;
  if (!readCount(stream, kRangeBytes, UINT32_MAX, rangeCount))
    return false;
  // readCount has bounded the count by the bytes left, so this allocation stays in proportion to
  // the input.
  buffer.ranges.resize(rangeCount);
  for (XfbRange &range : buffer.ranges)
    if (!readI32(stream, range.first) || !readI32(stream, range.last))
      return false;
  return readU32(stream, buffer.stride) && readU32(stream, buffer.size) && readU8(stream, buffer.hasDouble) &&
         readU8(stream, buffer.flags);
}

/// A NUL-terminated name that must end before the stream does.
bool readName(BinaryReadStream &stream, std::string &name) {
  const char *text = reinterpret_cast<const char *>(stream.getPosition());
  uint64_t remaining = stream.getRemaining();
  // The search stops at the end of the stream, so a name without its NUL is refused rather than
  // read past the data. An empty name is valid: it has length 0 and skips one byte.
  const void *end = remaining ? std::memchr(text, 0, remaining) : nullptr;
  if (!end)
    return false;
  uint64_t length = uint64_t(static_cast<const char *>(end) - text);
  name.assign(text, length);
  stream.skip(length + 1);
  return stream.ok();
}

bool readCapture(BinaryReadStream &stream, const std::vector<XfbBufferLayout> &buffers, XfbCapture &capture) {
  if (!readName(stream, capture.name) || !readI32(stream, capture.buffer) || !readI32(stream, capture.rangeIndex) ||
      !readU8(stream, capture.flags))
    return false;
  // compareCapture uses both numbers as indexes without checking them, so a capture that names no
  // existing buffer or range must not get into a record.
  if (capture.buffer < 0 || uint32_t(capture.buffer) >= buffers.size())
    return false;
  const XfbBufferLayout &buffer = buffers[uint32_t(capture.buffer)];
  return capture.rangeIndex >= 0 && uint32_t(capture.rangeIndex) < buffer.ranges.size();
}

} // namespace

//===-- Capture sizes -----------------------------------------------------===//

uint32_t accumulateXfbSize(const GlslType &type, uint8_t &hasDouble) {
  // This and elementXfbSize call each other, which handles nested structures and arrays of them.
  uint64_t size = elementXfbSize(type, hasDouble);
  // Each dimension multiplies its element; an unsized one (-1) counts as
  // its unsigned value and saturates the size.
  for (uint32_t i = 0; i < type.arraySizes.count() && size; ++i) {
    // A float array of dimensions 3 and 2 gives 4 * 3 * 2 = 24. The size is held to UINT32_MAX
    // after each step, so the next product fits in 64 bits. An element of size 0 ends the loop at
    // once and stays 0 even with an unsized dimension.
    size *= uint64_t(uint32_t(type.arraySizes[i]));
    if (size > UINT32_MAX)
      return UINT32_MAX;
  }
  return saturate(size);
}

uint32_t getXfbSize(const GlslType &type, uint8_t &hasDouble) {
  hasDouble = 0;
  return accumulateXfbSize(type, hasDouble);
}

//===-- The record --------------------------------------------------------===//

XfbBufferLayouts *XfbBufferLayouts::create(uint32_t bufferCount) {
  XfbBufferLayouts *layouts = new (std::nothrow) XfbBufferLayouts;
  if (layouts)
    layouts->buffers.resize(bufferCount);
  return layouts;
}

void XfbBufferLayouts::destroy(XfbBufferLayouts *layouts) { delete layouts; }

int32_t XfbBufferLayouts::addCaptureOfType(uint32_t buffer, int32_t offset, const char *name, const GlslType &type,
                                           uint8_t flags) {
  assert(buffer < buffers.size());
  XfbBufferLayout &layout = buffers[buffer];
  layout.hasDouble = 0;
  uint32_t size = accumulateXfbSize(type, layout.hasDouble);
  return addCapture(buffer, offset, name, size, flags);
}

int32_t XfbBufferLayouts::addCapture(uint32_t buffer, int32_t offset, const char *name, uint32_t size,
                                     uint8_t flags) {
  assert(buffer < buffers.size());
  XfbBufferLayout &layout = buffers[buffer];
  // The end is computed in 64 bits because a large offset plus the size can exceed 32 bits. Offset
  // 8 with size 12 gives end 20 and last byte 19; a negative end counts as 0 for the buffer's
  // size.
  int64_t end = int64_t(offset) + size;
  layout.size = std::max(layout.size, saturate(uint64_t(std::max<int64_t>(end, 0))));
  int64_t last = end - 1;
  // Both ends are inclusive. Against a range 0 to 15, eight bytes at 12 overlap and 12 is
  // returned, while a capture at 16 does not touch it. Ranges are tried in the order they were
  // added, and an overlap returns before the range, flags or capture are recorded.
  for (const XfbRange &range : layout.ranges)
    if (last >= range.first && range.last >= offset)
      return std::max(range.first, offset);
  XfbRange added;
  added.first = offset;
  added.last = int32_t(std::min<int64_t>(last, INT32_MAX));
  layout.ranges.push_back(added);
  layout.flags |= flags;
  XfbCapture capture;
  capture.name = name ? name : "";
  capture.buffer = int32_t(buffer);
  // The range just pushed is the last one, and ranges are only appended here, so the index stays
  // valid.
  capture.rangeIndex = int32_t(layout.ranges.size() - 1);
  capture.flags = flags;
  captures.push_back(std::move(capture));
  return -1;
}

bool XfbBufferLayouts::setStride(uint32_t buffer, uint32_t stride, uint8_t flags) {
  assert(buffer < buffers.size());
  XfbBufferLayout &layout = buffers[buffer];
  // The first explicit stride stays. Repeating it succeeds without touching the flags, and a
  // different one is refused.
  if (layout.stride != kXfbNoStride)
    return layout.stride == stride;
  layout.stride = stride;
  layout.flags |= flags;
  return true;
}

bool XfbBufferLayouts::mergeBuffer(uint32_t buffer, const XfbBufferLayouts &other) {
  assert(buffer < buffers.size() && buffer < other.buffers.size());
  XfbBufferLayout &layout = buffers[buffer];
  const XfbBufferLayout &from = other.buffers[buffer];
  // The double flag is taken over before the strides are looked at, so it arrives even when they
  // conflict. The ranges, size and captures of the other record are not merged.
  if (from.hasDouble)
    layout.hasDouble = 1;
  if (from.stride == kXfbNoStride)
    return true;
  if (layout.stride != kXfbNoStride)
    return layout.stride == from.stride;
  layout.stride = from.stride;
  layout.flags |= from.flags;
  return true;
}

int32_t XfbBufferLayouts::compareCapture(const XfbBufferLayouts &other, uint32_t index) const {
  assert(index < other.captures.size());
  const XfbCapture &theirs = other.captures[index];
  for (const XfbCapture &mine : captures) {
    // The first capture of the same name decides the result. Only the buffer and the first byte
    // are compared, not the length.
    if (mine.name != theirs.name)
      continue;
    if (mine.buffer != theirs.buffer)
      return 1;
    const XfbRange &a = buffers[uint32_t(mine.buffer)].ranges[uint32_t(mine.rangeIndex)];
    const XfbRange &b = other.buffers[uint32_t(theirs.buffer)].ranges[uint32_t(theirs.rangeIndex)];
    return a.first == b.first ? 0 : 1;
  }
  return -1;
}

bool XfbBufferLayouts::strideCoversSize(uint32_t buffer) const {
  const XfbBufferLayout &layout = buffers[buffer];
  return layout.stride == kXfbNoStride || layout.stride >= layout.size;
}

bool XfbBufferLayouts::isStrideAligned(uint32_t buffer) const {
  const XfbBufferLayout &layout = buffers[buffer];
  if (layout.stride == kXfbNoStride)
    return true;
  // A stride of 12 passes without a double, but fails with one, as 12 % 8 is 4.
  return layout.stride % (layout.hasDouble ? 8 : 4) == 0;
}

uint32_t XfbBufferLayouts::getStride(uint32_t buffer) const {
  const XfbBufferLayout &layout = buffers[buffer];
  if (layout.stride != kXfbNoStride)
    return layout.stride;
  // A size of 12 becomes 16 with a double. Rounding a size close to UINT32_MAX can leave 32 bits,
  // hence the saturation.
  return layout.hasDouble ? saturate(roundUpTo8(layout.size)) : layout.size;
}

//===-- Serialised form ---------------------------------------------------===//

void XfbBufferLayouts::write(BinaryWriteStream &stream) const {
  // The order and widths here must match readBuffer, readCapture and read() exactly, since the
  // stream carries no tags to find a field by.
  writeU32(stream, uint32_t(buffers.size()));
  for (const XfbBufferLayout &buffer : buffers) {
    writeU32(stream, uint32_t(buffer.ranges.size()));
    for (const XfbRange &range : buffer.ranges) {
      writeI32(stream, range.first);
      writeI32(stream, range.last);
    }
    writeU32(stream, buffer.stride);
    writeU32(stream, buffer.size);
    writeU8(stream, buffer.hasDouble);
    writeU8(stream, buffer.flags);
  }
  writeU32(stream, uint32_t(captures.size()));
  for (const XfbCapture &capture : captures) {
    // The extra byte is the NUL that readName looks for. Names must hold no inner NUL; addCapture
    // and read() both build them from NUL-terminated text.
    stream.write(capture.name.c_str(), capture.name.size() + 1);
    writeI32(stream, capture.buffer);
    writeI32(stream, capture.rangeIndex);
    writeU8(stream, capture.flags);
  }
}

bool XfbBufferLayouts::read(BinaryReadStream &stream) {
  // Everything goes into a fresh record first, so a bad stream changes nothing.
  XfbBufferLayouts loaded;
  uint32_t bufferCount = 0;
  if (!readCount(stream, kMinBufferRecordBytes, kXfbMaxSerialisedBuffers, bufferCount))
    return false;
  loaded.buffers.resize(bufferCount);
  for (XfbBufferLayout &buffer : loaded.buffers)
    if (!readBuffer(stream, buffer))
      return false;
  uint32_t captureCount = 0;
  // Captures come after all buffers, so readCapture can check each against the loaded ranges.
  if (!readCount(stream, kMinCaptureBytes, UINT32_MAX, captureCount))
    return false;
  loaded.captures.resize(captureCount);
  for (XfbCapture &capture : loaded.captures)
    if (!readCapture(stream, loaded.buffers, capture))
      return false;
  // Swapping happens only once the whole record has been read; the old contents go away with
  // loaded. A failure before this point does not rewind the stream.
  buffers.swap(loaded.buffers);
  captures.swap(loaded.captures);
  return true;
}

} // namespace qa
