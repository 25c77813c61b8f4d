#include "core/pixel/RowCopy.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define QA_ROW_COPY_X86 1
#endif

namespace qa {
namespace {

void swapUnitsScalar(uint8_t* out, const uint8_t* in, uint64_t length, uint32_t unit) {
  for (uint64_t i = 0; i + unit <= length; i += unit)
    for (uint32_t b = 0; b < unit; ++b)
      out[i + b] = in[i + unit - 1 - b];
}

#ifdef QA_ROW_COPY_X86

bool hasByteShuffle() {
  static const bool shuffle = [] {
    uint32_t a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
      return false;
    return (c & (1u << 9)) != 0 || (c & (1u << 19)) != 0;
  }();
  return shuffle;
}

__attribute__((target("ssse3"))) __m128i unitReversal(uint32_t unit) {
  return unit == 2 ? _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14)
                   : _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
}

/// 16-byte chunks with unaligned loads and stores, then the tail.
__attribute__((target("ssse3"))) void swapUnaligned(uint8_t* out, const uint8_t* in, uint64_t length,
                                                   uint32_t unit) {
  const __m128i mask = unitReversal(unit);
  uint64_t i = 0;
  for (; i + 16 <= length; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_shuffle_epi8(v, mask));
  }
  swapUnitsScalar(out + i, in + i, length - i, unit);
}

/// The destination brought to a 16-byte boundary by single units, then
/// 128-byte blocks and 16-byte chunks with aligned stores, then the tail.
__attribute__((target("ssse3"))) void swapAligned(uint8_t* out, const uint8_t* in, uint64_t length,
                                                 uint32_t unit) {
  const uint64_t head = (16 - reinterpret_cast<uintptr_t>(out) % 16) % 16;
  swapUnitsScalar(out, in, head, unit);
  out += head;
  in += head;
  length -= head;
  const __m128i mask = unitReversal(unit);
  const bool sourceAligned = reinterpret_cast<uintptr_t>(in) % 16 == 0;
  uint64_t i = 0;
  for (; i + 128 <= length; i += 128)
    for (uint64_t k = 0; k < 128; k += 16) {
      const auto* from = reinterpret_cast<const __m128i*>(in + i + k);
      const __m128i v = sourceAligned ? _mm_load_si128(from) : _mm_loadu_si128(from);
      _mm_store_si128(reinterpret_cast<__m128i*>(out + i + k), _mm_shuffle_epi8(v, mask));
    }
  for (; i + 16 <= length; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_store_si128(reinterpret_cast<__m128i*>(out + i), _mm_shuffle_epi8(v, mask));
  }
  swapUnitsScalar(out + i, in + i, length - i, unit);
}

/// Whole 64-byte blocks of a 64-byte-aligned source.
__attribute__((target("sse4.1"))) void streamBlocks(uint8_t* out, const uint8_t* in, uint64_t blocks) {
  const bool outAligned = reinterpret_cast<uintptr_t>(out) % 16 == 0;
  for (uint64_t b = 0; b < blocks; ++b, in += 64, out += 64) {
    auto* from = reinterpret_cast<__m128i*>(const_cast<uint8_t*>(in));
    const __m128i v0 = _mm_stream_load_si128(from);
    const __m128i v1 = _mm_stream_load_si128(from + 1);
    const __m128i v2 = _mm_stream_load_si128(from + 2);
    const __m128i v3 = _mm_stream_load_si128(from + 3);
    auto* to = reinterpret_cast<__m128i*>(out);
    if (outAligned) {
      _mm_store_si128(to, v0);
      _mm_store_si128(to + 1, v1);
      _mm_store_si128(to + 2, v2);
      _mm_store_si128(to + 3, v3);
    } else {
      _mm_storeu_si128(to, v0);
      _mm_storeu_si128(to + 1, v1);
      _mm_storeu_si128(to + 2, v2);
      _mm_storeu_si128(to + 3, v3);
    }
  }
}

/// Whether the processor has 32-byte integer vectors (and the system
/// keeps their state), asked once per process.
bool hasWideVectors() {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide;
}

/// Four rows of \p columns whole 16-byte tall-tile columns (512 bytes
/// apart, their rows 16 bytes apart, from \p at) into four linear rows
/// \p linearPitch apart: each row of four columns is one 64-byte line of
/// the linear side, written in two 32-byte stores. Two kinds of line are
/// fetched meanwhile:
/// - the tile lines the next call reads, \p nextLine bytes on from these
///   (the columns' next four rows, or after a band's last rows the first
///   rows of the band below): the columns' lines lie 512 bytes apart, a
///   stride the processor does not run ahead of by itself, and a band's
///   first rows would otherwise start cold;
/// - the linear lines four steps on in each of the four rows, so a store
///   seldom waits for its line to arrive.
/// A fetch never faults: the lines past a surface's last band or a row's
/// end cost nothing but the fetch.
__attribute__((target("avx2"))) void readTallColumnsWide(const uint8_t* at, uint8_t* row, int64_t linearPitch,
                                                         uint64_t columns, int64_t nextLine) {
  uint64_t c = 0;
  for (; c + 4 <= columns; c += 4, at += 2048, row += 64) {
    for (int64_t j = 0; j < 4; ++j)
      _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(at) + uintptr_t(j * 512 + nextLine)),
                   _MM_HINT_T1);
    for (int64_t r = 0; r < 4; ++r)
      _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(row) + uintptr_t(r * linearPitch + 256)),
                   _MM_HINT_T0);
    for (int64_t r = 0; r < 4; ++r) {
      const uint8_t* in = at + r * 16;
      const __m256i low = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 512)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
      const __m256i high = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 1536)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 1024)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + r * linearPitch), low);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + r * linearPitch + 32), high);
    }
  }
  for (; c < columns; ++c, at += 512, row += 16)
    for (int64_t r = 0; r < 4; ++r)
      std::memcpy(row + r * linearPitch, at + r * 16, 16);
}

/// The mirror of readTallColumnsWide: four linear rows \p linearPitch
/// apart into four rows of \p columns whole 16-byte tall-tile columns from
/// \p at. Each linear row gives 64 bytes, four columns' worth, in two
/// 32-byte loads; each column's line takes its four rows together. The
/// tile lines the next call writes (\p nextLine bytes on) and the linear
/// lines four steps on are fetched meanwhile: the tile lines lie 512
/// bytes apart, a stride the processor does not run ahead of, and a store
/// to a line not yet at hand holds the next ones up.
__attribute__((target("avx2"))) void writeTallColumnsWide(uint8_t* at, const uint8_t* row, int64_t linearPitch,
                                                          uint64_t columns, int64_t nextLine) {
  uint64_t c = 0;
  for (; c + 4 <= columns; c += 4, at += 2048, row += 64) {
    for (int64_t j = 0; j < 4; ++j)
      _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(at) + uintptr_t(j * 512 + nextLine)),
                   _MM_HINT_T0);
    for (int64_t r = 0; r < 4; ++r)
      _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(row) + uintptr_t(r * linearPitch + 256)),
                   _MM_HINT_T0);
    for (int64_t r = 0; r < 4; ++r) {
      const uint8_t* in = row + r * linearPitch;
      const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
      const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32));
      uint8_t* out = at + r * 16;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(low));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 512), _mm256_extracti128_si256(low, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 1024), _mm256_castsi256_si128(high));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 1536), _mm256_extracti128_si256(high, 1));
    }
  }
  for (; c < columns; ++c, at += 512, row += 16)
    for (int64_t r = 0; r < 4; ++r)
      std::memcpy(at + r * 16, row + r * linearPitch, 16);
}

#endif

/// Copies \p bytes from byte \p byteX of a tiled row between the surface
/// and \p linear: the row is runs of Span contiguous bytes, each run
/// \p stride bytes after the one before, the first at \p rowBase. Whole
/// runs are copied with a size known at compile time.
template <int64_t Span>
void copyTiledRun(uint8_t* rowBase, int64_t stride, int64_t byteX, int64_t bytes, uint8_t* linear, bool toSurface) {
  uint8_t* run = rowBase + (byteX / Span) * stride;
  int64_t offset = byteX % Span;
  if (offset != 0 && bytes > 0) {
    const int64_t count = bytes < Span - offset ? bytes : Span - offset;
    std::memcpy(toSurface ? run + offset : linear, toSurface ? linear : run + offset, size_t(count));
    linear += count;
    bytes -= count;
    run += stride;
  }
  if (toSurface)
    for (; bytes >= Span; bytes -= Span, linear += Span, run += stride)
      std::memcpy(run, linear, size_t(Span));
  else
    for (; bytes >= Span; bytes -= Span, linear += Span, run += stride)
      std::memcpy(linear, run, size_t(Span));
  if (bytes > 0)
    std::memcpy(toSurface ? run : linear, toSurface ? linear : run, size_t(bytes));
}

/// \p count bytes between a surface run and linear memory.
template <bool ToSurface> inline void moveSpanBytes(uint8_t* surface, uint8_t* linear, size_t count) {
  if (ToSurface)
    std::memcpy(surface, linear, count);
  else
    std::memcpy(linear, surface, count);
}

/// The same \p count bytes of \p rows rows of one tile column (rows Span
/// bytes apart) and of linear rows \p linearPitch apart.
template <int64_t Span, bool ToSurface>
inline void moveColumnRows(uint8_t* at, uint8_t* row, int64_t rows, int64_t linearPitch, size_t count) {
  for (int64_t r = 0; r < rows; ++r)
    moveSpanBytes<ToSurface>(at + r * Span, row + r * linearPitch, count);
}

/// The rows [firstRow, firstRow + rowCount) of one band of tiles (rows of
/// one tile row) whose tile columns are Span bytes wide and Rows rows
/// tall, taken the rows of a cache line of a column at a time (four rows
/// of a 16-byte column, one row of a 512-byte one) across the whole span:
/// each line of the tiles is read once, and the linear side is written as
/// a few rows in step, never as many partly written rows a page apart.
template <int64_t Span, int64_t Rows, bool ToSurface>
void copyTiledBand(uint8_t* surface, int64_t pitch, int64_t firstRow, int64_t rowCount, int64_t byteX, int64_t bytes,
                   uint8_t* linear, int64_t linearPitch) {
  constexpr uint64_t kSpan = uint64_t(Span);
  constexpr int64_t kColumnBytes = Span * Rows;
  constexpr int64_t kLineRows = Span < 64 ? 64 / Span : 1;
  uint8_t* band = surface + (firstRow / Rows) * pitch * Rows + (firstRow % Rows) * Span;
  const uint64_t start = uint64_t(byteX);
  const uint64_t headBytes = start % kSpan ? std::min(uint64_t(bytes), kSpan - start % kSpan) : 0;
  const uint64_t wholeColumns = (uint64_t(bytes) - headBytes) / kSpan;
  const uint64_t tailBytes = uint64_t(bytes) - headBytes - wholeColumns * kSpan;
  for (int64_t k = 0; k < rowCount; k += kLineRows) {
    const int64_t rows = std::min(rowCount - k, kLineRows);
    uint8_t* at = band + int64_t(start / kSpan) * kColumnBytes + int64_t(start % kSpan) + k * Span;
    uint8_t* row = linear + k * linearPitch;
    if (headBytes) {
      moveColumnRows<Span, ToSurface>(at, row, rows, linearPitch, size_t(headBytes));
      at += kColumnBytes - int64_t(start % kSpan);
      row += headBytes;
    }
#ifdef QA_ROW_COPY_X86
    if constexpr (Span == 16) {
      if (rows == kLineRows && hasWideVectors()) {
        // The next pass's lines: four rows on in these columns, or the
        // band below's first rows.
        const int64_t nextLine =
            k + kLineRows < rowCount ? kLineRows * Span : pitch * Rows - (firstRow % Rows + k) * Span;
        if constexpr (ToSurface)
          writeTallColumnsWide(at, row, linearPitch, wholeColumns, nextLine);
        else
          readTallColumnsWide(at, row, linearPitch, wholeColumns, nextLine);
        at += int64_t(wholeColumns) * kColumnBytes;
        row += int64_t(wholeColumns) * Span;
        if (tailBytes)
          moveColumnRows<Span, ToSurface>(at, row, rows, linearPitch, size_t(tailBytes));
        continue;
      }
    }
#endif
    if (rows == kLineRows)
      for (uint64_t c = 0; c < wholeColumns; ++c, at += kColumnBytes, row += Span)
        moveColumnRows<Span, ToSurface>(at, row, kLineRows, linearPitch, size_t(Span));
    else
      for (uint64_t c = 0; c < wholeColumns; ++c, at += kColumnBytes, row += Span)
        moveColumnRows<Span, ToSurface>(at, row, rows, linearPitch, size_t(Span));
    if (tailBytes)
      moveColumnRows<Span, ToSurface>(at, row, rows, linearPitch, size_t(tailBytes));
  }
}

template <int64_t Span, int64_t Rows>
void copyTiledRows(uint8_t* surface, int64_t pitch, int64_t firstRow, int64_t rowCount, int64_t byteX, int64_t bytes,
                   uint8_t* linear, int64_t linearPitch, bool toSurface) {
  for (int64_t row = firstRow; row < firstRow + rowCount;) {
    const int64_t inBand = std::min(Rows - row % Rows, firstRow + rowCount - row);
    uint8_t* rows = linear + (row - firstRow) * linearPitch;
    if (toSurface)
      copyTiledBand<Span, Rows, true>(surface, pitch, row, inBand, byteX, bytes, rows, linearPitch);
    else
      copyTiledBand<Span, Rows, false>(surface, pitch, row, inBand, byteX, bytes, rows, linearPitch);
    row += inBand;
  }
}

/// The first byte of the tile column that holds byte place.byteX of row
/// \p row, in a surface of tile columns Span bytes wide and Rows rows tall
/// (a column's rows lie one after another, the columns of a band of tiles
/// one after another, the bands pitch * Rows bytes apart).
template <int64_t Span, int64_t Rows> uint8_t* tileColumnOf(const SurfacePlace& place, int64_t row) {
  return place.base + (row / Rows) * Rows * place.pitch + (place.byteX / Span) * Span * Rows;
}

/// Rows [top, top + count) of one band of tiles, \p bytes of them from
/// byte \p offset of the first tile column on, between two surfaces whose
/// columns hold those bytes at the same places. A column the rectangle
/// spans is count * Span bytes in one piece; the columns of a band it
/// covers from top to bottom are one piece together.
template <int64_t Span, int64_t Rows>
void copyTileBand(const uint8_t* in, uint8_t* out, int64_t top, int64_t count, int64_t offset, int64_t bytes) {
  constexpr int64_t kColumn = Span * Rows;
  int64_t done = 0;
  if (offset != 0) {
    done = bytes < Span - offset ? bytes : Span - offset;
    for (int64_t k = top; k < top + count; ++k)
      std::memcpy(out + k * Span + offset, in + k * Span + offset, size_t(done));
    in += kColumn;
    out += kColumn;
  }
  const int64_t whole = (bytes - done) / Span;
  if (count == Rows) {
    std::memcpy(out, in, size_t(whole * kColumn));
  } else {
    for (int64_t j = 0; j < whole; ++j)
      std::memcpy(out + j * kColumn + top * Span, in + j * kColumn + top * Span, size_t(count * Span));
  }
  in += whole * kColumn;
  out += whole * kColumn;
  done += whole * Span;
  for (int64_t k = top; bytes > done && k < top + count; ++k)
    std::memcpy(out + k * Span, in + k * Span, size_t(bytes - done));
}

/// The same band from a source whose rows run the other way: row top + j
/// of each tile column comes from row Rows - 1 - top - j of the source's.
template <int64_t Span, int64_t Rows>
void copyFlippedTileBand(const uint8_t* in, uint8_t* out, int64_t top, int64_t count, int64_t offset,
                         int64_t bytes) {
  constexpr int64_t kColumn = Span * Rows;
  for (int64_t done = 0, start = offset; done < bytes; start = 0, in += kColumn, out += kColumn) {
    const int64_t piece = bytes - done < Span - start ? bytes - done : Span - start;
    for (int64_t j = 0; j < count; ++j) {
      uint8_t* to = out + (top + j) * Span + start;
      const uint8_t* from = in + (Rows - 1 - top - j) * Span + start;
      if (piece == Span)
        std::memcpy(to, from, size_t(Span));
      else
        std::memcpy(to, from, size_t(piece));
    }
    done += piece;
  }
}

/// Whether a rectangle lies alike in the tiles of both surfaces: the same
/// byte within a tile column, and the band boundaries of the rows met
/// together (with a flipped source, the last row of a source band meeting
/// the first of a destination band).
template <int64_t Span, int64_t Rows>
bool tilesLineUp(const SurfacePlace& from, int64_t fromStep, const SurfacePlace& to) {
  if (from.byteX % Span != to.byteX % Span)
    return false;
  return fromStep > 0 ? from.row % Rows == to.row % Rows : (from.row % Rows + to.row % Rows + 1) % Rows == 0;
}

template <int64_t Span, int64_t Rows>
void copyTiledRect(const SurfacePlace& from, int64_t fromStep, const SurfacePlace& to, int64_t rowCount,
                   int64_t bytes) {
  for (int64_t k = 0; k < rowCount;) {
    const int64_t top = (to.row + k) % Rows;
    const int64_t count = Rows - top < rowCount - k ? Rows - top : rowCount - k;
    const uint8_t* in = tileColumnOf<Span, Rows>(from, from.row + k * fromStep);
    uint8_t* out = tileColumnOf<Span, Rows>(to, to.row + k);
    if (fromStep > 0)
      copyTileBand<Span, Rows>(in, out, top, count, to.byteX % Span, bytes);
    else
      copyFlippedTileBand<Span, Rows>(in, out, top, count, to.byteX % Span, bytes);
    k += count;
  }
}

} // namespace

int32_t simdLevelFromCpuid(uint32_t maxLeaf, uint32_t ecx, uint32_t edx) {
  if (maxLeaf == 0)
    return 0;
  if (ecx & (1u << 19))
    return kSimdSse41;
  if (ecx & 1u)
    return 4;
  if (edx & (1u << 26))
    return 3;
  if (edx & (1u << 25))
    return 2;
  return (edx & (1u << 23)) ? 1 : 0;
}

int32_t processorSimdLevel() {
#ifdef QA_ROW_COPY_X86
  static const int32_t level = [] {
    const uint32_t maxLeaf = __get_cpuid_max(0, nullptr);
    uint32_t a = 0, b = 0, c = 0, d = 0;
    if (maxLeaf >= 1)
      __get_cpuid(1, &a, &b, &c, &d);
    return simdLevelFromCpuid(maxLeaf, c, d);
  }();
  return level;
#else
  return 0;
#endif
}

void copyRowSwapped(void* destination, const void* source, uint64_t length, uint32_t unit) {
  auto* out = static_cast<uint8_t*>(destination);
  const auto* in = static_cast<const uint8_t*>(source);
  if (unit != 2 && unit != 4) {
    if (length)
      std::memcpy(out, in, size_t(length));
    return;
  }
#ifdef QA_ROW_COPY_X86
  if (hasByteShuffle() && length >= 16) {
    // Single units can bring only a unit-aligned destination to a 16-byte
    // boundary.
    if (length >= 128 && reinterpret_cast<uintptr_t>(out) % unit == 0)
      swapAligned(out, in, length, unit);
    else
      swapUnaligned(out, in, length, unit);
    return;
  }
#endif
  swapUnitsScalar(out, in, length, unit);
}

void copyWithStreamingLoads(void* destination, const void* source, uint64_t length, int32_t level) {
  auto* out = static_cast<uint8_t*>(destination);
  const auto* in = static_cast<const uint8_t*>(source);
#ifdef QA_ROW_COPY_X86
  if (level >= kSimdSse41 && length >= 64) {
    const uint64_t head = (64 - reinterpret_cast<uintptr_t>(in) % 64) % 64;
    std::memcpy(out, in, size_t(head));
    const uint64_t blocks = (length - head) / 64;
    streamBlocks(out + head, in + head, blocks);
    const uint64_t done = head + blocks * 64;
    std::memcpy(out + done, in + done, size_t(length - done));
    return;
  }
#endif
  if (length)
    std::memcpy(out, in, size_t(length));
}

void copySurfaceSpan(uint8_t* surface, int64_t pitch, uint8_t tiling, int64_t row, int64_t byteX, int64_t bytes,
                     uint8_t* linear, bool toSurface) {
  if (tiling == SurfaceWideTiles) {
    // A tile row of a wide-tiled row: 512 bytes, the next tile 4 KiB on.
    uint8_t* rowBase = surface + (row / 8) * (pitch / 512) * 4096 + (row % 8) * 512;
    copyTiledRun<512>(rowBase, 4096, byteX, bytes, linear, toSurface);
    return;
  }
  if (tiling == SurfaceTallTiles) {
    // The 16-byte columns of a tall tile lie 512 bytes apart, and the
    // first column of the next tile follows the last of this one by the
    // same 512 bytes: a tall-tiled row is 16-byte spans at one stride.
    uint8_t* rowBase = surface + (row / 32) * (pitch / 128) * 4096 + (row % 32) * 16;
    copyTiledRun<16>(rowBase, 512, byteX, bytes, linear, toSurface);
    return;
  }
  uint8_t* at = surface + row * pitch + byteX;
  std::memcpy(toSurface ? at : linear, toSurface ? linear : at, size_t(bytes));
}

void copySurfaceRows(uint8_t* surface, int64_t pitch, uint8_t tiling, int64_t firstRow, int64_t rowCount,
                     int64_t byteX, int64_t bytes, uint8_t* linear, int64_t linearPitch, bool toSurface) {
  if (tiling == SurfaceWideTiles) {
    copyTiledRows<512, 8>(surface, pitch, firstRow, rowCount, byteX, bytes, linear, linearPitch, toSurface);
    return;
  }
  if (tiling == SurfaceTallTiles) {
    copyTiledRows<16, 32>(surface, pitch, firstRow, rowCount, byteX, bytes, linear, linearPitch, toSurface);
    return;
  }
  // Rows that follow one another on both sides are one block: a single
  // copy of a large block streams past the caches, row copies do not.
  if (pitch == bytes && linearPitch == bytes) {
    uint8_t* at = surface + firstRow * pitch + byteX;
    std::memcpy(toSurface ? at : linear, toSurface ? linear : at, size_t(bytes * rowCount));
    return;
  }
  for (int64_t k = 0; k < rowCount; ++k) {
    uint8_t* at = surface + (firstRow + k) * pitch + byteX;
    uint8_t* row = linear + k * linearPitch;
    std::memcpy(toSurface ? at : row, toSurface ? row : at, size_t(bytes));
  }
}

bool copyBetweenSurfaces(const SurfacePlace& from, int64_t fromStep, const SurfacePlace& to, int64_t rowCount,
                         int64_t bytes) {
  if (fromStep != 1 && fromStep != -1)
    return false;
  const bool fromTiled = from.tiling == SurfaceWideTiles || from.tiling == SurfaceTallTiles;
  const bool toTiled = to.tiling == SurfaceWideTiles || to.tiling == SurfaceTallTiles;
  if (fromTiled && toTiled) {
    if (from.tiling != to.tiling)
      return false;
    if (from.tiling == SurfaceWideTiles) {
      if (!tilesLineUp<512, 8>(from, fromStep, to))
        return false;
      copyTiledRect<512, 8>(from, fromStep, to, rowCount, bytes);
    } else {
      if (!tilesLineUp<16, 32>(from, fromStep, to))
        return false;
      copyTiledRect<16, 32>(from, fromStep, to, rowCount, bytes);
    }
    return true;
  }
  // One tiled side is walked in its memory order against the other's
  // rows, which run backwards (a negative pitch from the last row) where
  // the source is flipped.
  if (fromTiled) {
    const int64_t lowest = fromStep > 0 ? from.row : from.row - (rowCount - 1);
    uint8_t* rows = to.base + (fromStep > 0 ? to.row : to.row + rowCount - 1) * to.pitch + to.byteX;
    copySurfaceRows(from.base, from.pitch, from.tiling, lowest, rowCount, from.byteX, bytes, rows,
                    fromStep * to.pitch, false);
    return true;
  }
  uint8_t* first = from.base + from.row * from.pitch + from.byteX;
  if (toTiled) {
    copySurfaceRows(to.base, to.pitch, to.tiling, to.row, rowCount, to.byteX, bytes, first, fromStep * from.pitch,
                    true);
    return true;
  }
  // A linear source is usually a write-combined mapping: streaming loads
  // read it.
  const int32_t level = processorSimdLevel();
  for (int64_t k = 0; k < rowCount; ++k)
    copyWithStreamingLoads(to.base + (to.row + k) * to.pitch + to.byteX, first + k * fromStep * from.pitch,
                           uint64_t(bytes), level);
  return true;
}

} // namespace qa
