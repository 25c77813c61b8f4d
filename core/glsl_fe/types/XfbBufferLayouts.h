//===- core/glsl_fe/types/XfbBufferLayouts.h - Transform-feedback buffer layouts ===//
//
// A shader that captures outputs with explicit xfb_buffer / xfb_offset /
// xfb_stride layouts gets an XfbBufferLayouts: per transform-feedback buffer
// the byte ranges already taken, the explicit stride and the size the
// captures need, and the list of captured variables by name. The front end
// fills it while it checks output declarations and reports overlaps at once;
// the linker merges the records of a program's stages, and the program
// metadata code asks for the final strides and serialises the record into
// program binaries and the disk cache (write and read below).
//
// Serialised form (little-endian, every number exactly as wide as given):
//   u32 buffer count N, then N times:
//     u32 range count R, R times { i32 first, i32 last }, u32 stride,
//     u32 size, u8 hasDouble, u8 flags
//   u32 capture count M, then M times:
//     name bytes and a NUL, i32 buffer, i32 rangeIndex, u8 flags
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_TYPES_XFBBUFFERLAYOUTS_H
#define QA_CORE_GLSL_FE_TYPES_XFBBUFFERLAYOUTS_H

#include <cstdint>
#include <string>
#include <vector>

namespace qa {

class BinaryReadStream;
class BinaryWriteStream;
class GlslType;

/// The stride value that means "no explicit xfb_stride".
constexpr uint32_t kXfbNoStride = 0xFFFF;
/// Buffers a parse context's record starts with (buffers 0 to 3).
constexpr uint32_t kXfbDefaultBufferCount = 4;
/// The most buffers a serialised record may claim; a stream with more is
/// refused (no stage or program uses more than a handful).
constexpr uint32_t kXfbMaxSerialisedBuffers = 64;

/// One taken byte range of a buffer; both ends inclusive.
struct XfbRange {
  int32_t first = 0;
  int32_t last = 0;
};

/// The captures of one transform-feedback buffer.
struct XfbBufferLayout {
  std::vector<XfbRange> ranges; ///< in the order they were added
  uint32_t stride = kXfbNoStride;
  /// The largest end offset (first byte + size) of any capture added.
  uint32_t size = 0;
  /// 1 when the latest capture (or a merged layout) contains a double.
  uint8_t hasDouble = 0;
  /// OR of the flag bytes of the captures and merged layouts.
  uint8_t flags = 0;
};

/// One captured variable.
struct XfbCapture {
  /// The variable's name; for block members "Block.member" or the member name.
  std::string name;
  int32_t buffer = 0;
  int32_t rangeIndex = 0; ///< index into the buffer's ranges
  uint8_t flags = 0;
};

/// The transform-feedback layouts of a shader or a program. Buffer numbers
/// index buffers directly; callers keep them below buffers.size().
struct XfbBufferLayouts {
  /// A heap record with \p bufferCount empty buffers; null when memory is short.
  static XfbBufferLayouts *create(uint32_t bufferCount = kXfbDefaultBufferCount);
  /// Frees a record made by create(); null is accepted.
  static void destroy(XfbBufferLayouts *layouts);

  /// Records a capture of type \p type: clears the buffer's hasDouble, sizes
  /// the type (setting hasDouble when it contains a double) and adds it.
  /// The first overlapping offset, or -1.
  int32_t addCaptureOfType(uint32_t buffer, int32_t offset, const char *name, const GlslType &type, uint8_t flags);
  /// Records a capture of \p size bytes; the first overlapping offset, or -1
  /// (the buffer's size grows even when an overlap is reported).
  int32_t addCapture(uint32_t buffer, int32_t offset, const char *name, uint32_t size, uint8_t flags);
  /// Records an explicit stride; false when another one was recorded before.
  bool setStride(uint32_t buffer, uint32_t stride, uint8_t flags);
  /// Merges buffer \p buffer of \p other; false when both have different
  /// explicit strides.
  bool mergeBuffer(uint32_t buffer, const XfbBufferLayouts &other);
  /// -1 when no capture here has the name of other's capture \p index; 0 when
  /// the first one of that name is in the same buffer at the same offset; 1
  /// otherwise.
  int32_t compareCapture(const XfbBufferLayouts &other, uint32_t index) const;
  /// True without an explicit stride or when it is not below the size.
  bool strideCoversSize(uint32_t buffer) const;
  /// True without an explicit stride or when it is a multiple of 8 (with a
  /// double) or 4.
  bool isStrideAligned(uint32_t buffer) const;
  /// The explicit stride, else the size (rounded up to 8 with a double).
  uint32_t getStride(uint32_t buffer) const;

  /// Appends the serialised record to \p stream.
  void write(BinaryWriteStream &stream) const;
  /// Replaces this record with the one serialised at the stream's position.
  /// The input is untrusted: counts are bounded by the bytes left (and the
  /// buffer count by kXfbMaxSerialisedBuffers), names must end inside the
  /// stream, and captures must name an existing buffer and range. On any
  /// failure this record is left unchanged and false is returned.
  bool read(BinaryReadStream &stream);

  std::vector<XfbBufferLayout> buffers;
  std::vector<XfbCapture> captures;
};

/// The byte size of \p type as transform feedback captures it; clears
/// \p hasDouble first and sets it when the type contains a double.
uint32_t getXfbSize(const GlslType &type, uint8_t &hasDouble);
/// The same size; only ever sets \p hasDouble. Array dimensions multiply the
/// element's size; structure and block members are packed with doubles on
/// 8-byte boundaries; sizes saturate at UINT32_MAX.
uint32_t accumulateXfbSize(const GlslType &type, uint8_t &hasDouble);

} // namespace qa

#endif // QA_CORE_GLSL_FE_TYPES_XFBBUFFERLAYOUTS_H
