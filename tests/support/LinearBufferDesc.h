// The description of a plain linear buffer, shared by the device tests and
// benchmarks that create kernel buffers.
#ifndef QA_TESTS_SUPPORT_LINEARBUFFERDESC_H
#define QA_TESTS_SUPPORT_LINEARBUFFERDESC_H

#include "device/KernelBuffer.h"

#include <cstdint>

namespace qa::test {

/// A linear, CPU-mappable buffer of \p Size bytes.
inline HvqResourceDesc linearDesc(uint64_t Size) {
  HvqResourceDesc Desc = {};
  Desc.type = ResourceBuffer;
  Desc.format = 341;
  Desc.width = Size;
  Desc.height = 1;
  Desc.depth = 1;
  Desc.arraySize = 1;
  Desc.usage = 60;
  Desc.flags.bytes[3] = 0x10;
  Desc.flags.bytes[8] = 0x02;
  Desc.flags.bytes[10] = 0x08;
  return Desc;
}

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_LINEARBUFFERDESC_H
