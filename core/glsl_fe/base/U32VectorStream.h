//===- core/glsl_fe/base/U32VectorStream.h - u32 vectors on a stream -----===//
//
// The serialised form of a vector of 32-bit values: a u32 count n, then n
// u32 values. Readers take it from program binaries and cache files.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_BASE_U32VECTORSTREAM_H
#define QA_CORE_GLSL_FE_BASE_U32VECTORSTREAM_H

#include <cstdint>
#include <vector>

namespace qa {

class BinaryReadStream;
class BinaryWriteStream;

/// Writes the count of \p values, then the values one by one while the
/// stream stays ok: an empty vector writes the count 0 alone.
void writeU32Vector(const std::vector<uint32_t> &values, BinaryWriteStream &stream);

/// Empties \p values, then reads a count n and n values into it while the
/// stream stays ok. A count that needs more bytes than remain puts the
/// stream in its short-data error before \p values is sized by it: the
/// vector stays empty. False on error.
bool readU32VectorFromStream(BinaryReadStream &stream, std::vector<uint32_t> &values);

} // namespace qa

#endif // QA_CORE_GLSL_FE_BASE_U32VECTORSTREAM_H
