//===- core/glsl/RecordFields.h - Little-endian record fields -------------===//
//
// The integer fields of the shader-variant records, moved through the
// binary streams in little-endian order whatever the host's byte order.
// Reads of a short stream leave the stream's error set and yield 0.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_RECORDFIELDS_H
#define QA_CORE_GLSL_RECORDFIELDS_H

#include "core/glsl_fe/base/BinaryStream.h"

#include <cstdint>

namespace qa {
namespace record {

template <typename T> inline void put(BinaryWriteStream &stream, T value) {
  uint8_t bytes[sizeof(T)];
  for (unsigned i = 0; i < sizeof(T); ++i)
    bytes[i] = uint8_t(uint64_t(value) >> (8 * i));
  stream.write(bytes, sizeof(T));
}

template <typename T> inline T get(BinaryReadStream &stream) {
  uint8_t bytes[sizeof(T)] = {};
  stream.read(bytes, sizeof(T));
  if (!stream.ok())
    return T(0);
  uint64_t value = 0;
  for (unsigned i = 0; i < sizeof(T); ++i)
    value |= uint64_t(bytes[i]) << (8 * i);
  return T(value);
}

} // namespace record
} // namespace qa

#endif // QA_CORE_GLSL_RECORDFIELDS_H
