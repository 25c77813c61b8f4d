//===- core/glsl_fe/base/U32VectorStream.cpp - u32 vectors on a stream ---===//
#include "core/glsl_fe/base/U32VectorStream.h"

#include "core/glsl_fe/base/BinaryStream.h"

namespace qa {

// Writes and reads a counted list of 32-bit values, checking a count that was read against the
// bytes left before any memory is sized by it.
void writeU32Vector(const std::vector<uint32_t> &values, BinaryWriteStream &stream) {
  const uint32_t count = uint32_t(values.size());
  stream.write(&count, sizeof count);
  for (size_t i = 0; i < values.size() && stream.ok(); ++i)
    stream.write(&values[i], sizeof values[i]);
}

bool readU32VectorFromStream(BinaryReadStream &stream, std::vector<uint32_t> &values) {
  values.clear();
  uint32_t count = 0;
  stream.read(&count, sizeof count);
  if (!stream.ok())
    return false;
  // The product is taken in 64 bits: in 32 bits a count of 0x40000000 times 4 would wrap to 0 and
  // pass.
  if (uint64_t(count) * sizeof(uint32_t) > stream.getRemaining()) {
    stream.setError(BinaryStreamError::Malformed);
    return false;
  }
  values.assign(count, 0);
  for (uint32_t i = 0; i < count && stream.ok(); ++i)
    stream.read(&values[i], sizeof values[i]);
  return stream.ok();
}

} // namespace qa
