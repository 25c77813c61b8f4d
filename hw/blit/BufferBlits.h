//===- hw/blit/BufferBlits.h - Buffer ranges as blit surfaces -------------===//
//
// Buffer copies, fills and staged writes move their bytes with the internal
// blit engine: each byte range is viewed as a small two-dimensional surface
// of raw elements, one rectangle is drawn per pass, and a follow-up makes
// the written bytes visible to the GPU's later reads. This is the hardware
// half of those operations: the pass lengths, the raw element formats, the
// staging chunk shapes, the views and rectangles, the room test before a
// pass and the follow-up after it. The operations themselves, which call
// the engine, live with the buffer stores above.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/CommandTemplates.h"
#include "hw/blit/BlitRequest.h"

#include <cstdint>

namespace qa {

struct GpuContextState;
struct KernelBuffer;

/// The most one copy or fill pass covers: with one-byte elements, the
/// widest surface the 14-bit width field holds.
constexpr uint32_t kBufferBlitPassBytes = 16384;
/// A three-component fill pass: 4,095 four-byte elements, a multiple of
/// three, so that every pass starts at the first component and the values
/// repeat in order over the whole range.
constexpr uint32_t kThreeComponentFillPassBytes = 16380;

/// The pass lengths of a copy or fill of \p length bytes in passes of at
/// most \p passBytes, in order: full passes, then the remainder. Calls
/// \p pass(offset, bytes) for each and stops at the first false; the
/// result of the last pass run, true for a zero length.
template <typename Pass>
bool forEachBufferBlitPass(uint32_t length, uint32_t passBytes, Pass&& pass) {
  for (uint32_t done = 0; done < length;) {
    const uint32_t bytes = length - done < passBytes ? length - done : passBytes;
    if (!pass(done, bytes))
      return false;
    done += bytes;
  }
  return true;
}

/// The raw hardware surface format of elements of 2^\p log2Size bytes
/// (0-4); one unsigned-integer element of that size.
uint32_t rawElementFormat(uint32_t log2Size);

/// The element size (as a power of two) of a staged write of \p length
/// bytes at \p offset: the largest power of two up to 16 that divides both.
uint32_t stagingElementShift(uint64_t offset, uint32_t length);

/// The most one staged chunk holds: the smallest internal vertex buffer
/// less one rectangle's vertices, in 32-byte units. Computed once.
uint32_t stagingChunkBytes();

/// How one staged chunk is laid out as a surface.
struct StagingChunkShape {
  /// Bytes the chunk covers (at most what was asked).
  uint32_t bytes;
  /// Width in elements, rows, and the row pitch in bytes.
  uint32_t width;
  uint32_t rows;
  uint32_t pitch;
};

/// The next chunk of a staged write with \p remaining bytes left, of
/// elements of 2^\p elementShift bytes: rows of 8,192 elements for 16,384
/// elements or more, else one row of an odd count or two rows of an even.
StagingChunkShape stagingChunkShape(uint32_t remaining, uint32_t elementShift);

/// The layout of a byte-range view.
struct ByteRangeView {
  uint32_t format;
  uint32_t width;
  uint32_t rows;
  uint32_t pitch;
  uint64_t offset;
  /// The tiling and array pitch come from the allocation; else tiling 0
  /// and the template's array pitch.
  bool fromAllocation;
};

/// A view of \p buffer through the SurfaceState template \p base: a 2D
/// single-sample surface of \p view. An allocation's array pitch is its
/// own / 4, 0 for a three-dimensional allocation.
BlitSurfaceDesc describeByteRange(TemplateId base, const KernelBuffer& buffer, const ByteRangeView& view);

/// The rectangle of a copy pass of \p length one-byte elements: positions
/// and source coordinates in pixels.
BlitTransform bufferCopyRectangle(uint32_t length);
/// The rectangle of a staged chunk, source coordinates normalised.
BlitTransform stagingRectangle(uint32_t width, uint32_t rows);
/// The rectangle of a fill pass of \p width elements; \p threeComponent
/// interpolates the element index into srcZ.
BlitTransform fillRectangle(uint32_t width, bool threeComponent);

/// The element formats of a query result written into a buffer: one
/// 32-bit unsigned channel, or two. The result record is read as texels of
/// the second, one 64-bit counter each (low word first).
constexpr uint32_t kQueryResult32BitFormat = 0x0D7;
constexpr uint32_t kQueryResult64BitFormat = 0x087;

/// The one pixel a query result is drawn as, source coordinates
/// normalised.
BlitTransform queryResultRectangle();
/// The element at \p offset of \p buffer a query result lands in: 4 bytes
/// when \p is32Bit, else 8.
BlitSurfaceDesc queryResultDestinationView(const KernelBuffer& buffer, uint64_t offset, bool is32Bit);
/// The three counters (begin, end, completion word) of a query's result
/// record at byte 0 of \p record.
BlitSurfaceDesc queryResultRecordView(const KernelBuffer& record);

/// Flushes the batch when the coming blit, with \p stagingBytes staged in
/// the internal vertex buffer before it, might not fit. The test is the
/// engine's own room test plus the staged bytes, so that the engine never
/// flushes (and rewinds the staged bytes) after they were written.
void ensureBlitHeadroom(GpuContextState& gpu, uint32_t stagingBytes);

/// The follow-up of a buffer blit: a batch flush when 4,096 bytes or fewer
/// are left, else the workaround stalls and serial writes and the read
/// caches invalidation. Returns \p result.
bool finishBufferBlit(GpuContextState& gpu, bool result);

/// Takes the next serial and writes it to the status buffer with a
/// data-cache flush, then reloads it into the serial register where the
/// platform needs it.
void serialWriteForBlit(GpuContextState& gpu);

} // namespace qa
