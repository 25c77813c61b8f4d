//===- tests/support/BlitRecords.h - What an internal blit points at -------===//
//
// An internal blit's pipeline sits in the batch, but most of what it sets
// lives in the heaps its pointer commands name: the viewports, the
// scissor, the sampler, the blend and colour-calculator records and the
// pixel stage's constants in the dynamic-state heap, the operands' SurfaceStates in the surface-state
// heap, the vertices in the internal vertex buffer. decodeBlits finds each
// blit of a submitted batch (from its statistics-off command to its
// rectangle-list primitive) and reads those records back through the
// simulated kernel, with the pipe controls sent between the blit's
// primitive and the next blit's start.
//
//===----------------------------------------------------------------------===//
#ifndef QA_TESTS_SUPPORT_BLITRECORDS_H
#define QA_TESTS_SUPPORT_BLITRECORDS_H

#include "tests/support/BatchDecoder.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qa::test {

/// One internal blit as the kernel received it.
struct DecodedBlit {
  /// The command names from the statistics-off command to the primitive.
  std::vector<std::string> names;
  /// Dword 1 of each pipe control between the previous blit's primitive
  /// (or the batch start) and this blit's statistics-off command.
  std::vector<uint32_t> flushesBefore;
  std::vector<uint32_t> clipViewport;   // 16 dwords
  std::vector<uint32_t> depthRange;     // 2 dwords
  std::vector<uint32_t> scissor;        // 2 dwords; empty without a scissor
  std::vector<uint32_t> sampler;        // 4 dwords
  std::vector<uint32_t> blend;          // 3 dwords: header and entry 0
  std::vector<uint32_t> colourCalc;     // 6 dwords
  std::vector<uint32_t> raster;         // the command's dwords
  std::vector<uint32_t> pixelBlend;
  std::vector<uint32_t> depthStencil;
  /// The pixel stage's constant command and the block it reads: through
  /// buffer 0 (an offset in the dynamic-state heap) or, when buffer 0
  /// reads nothing, through buffer 3's relocated address; read lengths in
  /// 32-byte units. Empty when the blit sends no constants.
  std::vector<uint32_t> constantCommand;
  std::vector<uint32_t> constants;
  /// Binding-table index -> the SurfaceState it names, from the pixel
  /// stage's binding-table edit (hardware binding tables).
  std::map<uint32_t, std::vector<uint32_t>> surfaces;
  std::vector<float> vertices;  // 18 floats
  /// The pass is a colour aux operation (its pixel stage has the fast-clear
  /// bit or a resolve type), not a blit of texels.
  bool auxOperation = false;
};

namespace detail {

inline std::vector<uint32_t> blitHeapWords(uint64_t heap, uint32_t offset, uint32_t dwords) {
  std::vector<uint32_t> words(dwords);
  if (!heap || !sim::simulatedKernel().readGpuMemory(heap + offset, words.data(), words.size() * 4))
    return {};
  return words;
}

inline uint64_t blitRelocatedAddress(const sim::SubmittedBatch& batch, const DecodedCommand& c, uint32_t dword) {
  const sim::SubmittedRelocation* at = relocationAt(batch, c.byteOffset(dword));
  return at ? at->TargetAddress + at->Delta : 0;
}

} // namespace detail

/// Every internal blit of \p batch, in order.
inline std::vector<DecodedBlit> decodeBlits(const sim::SubmittedBatch& batch) {
  constexpr uint32_t kRectangleList = 0x0F;
  constexpr uint32_t kStatisticsEnable = 1;
  constexpr uint32_t kFastClearBit = 1u << 8, kResolveShift = 6;
  std::vector<DecodedBlit> blits;
  uint64_t dynamicHeap = 0, surfaceHeap = 0;
  DecodedBlit current;
  std::vector<uint32_t> flushes;
  bool inBlit = false, rectangle = false;
  for (const DecodedCommand& c : decodeBatch(batch.Dwords).Commands) {
    const std::string name = c.name();
    if (name == "STATE_BASE_ADDRESS") {
      // The address's low 12 bits carry the cache control and modify bits.
      if (const uint64_t surface = detail::blitRelocatedAddress(batch, c, 4))
        surfaceHeap = surface & ~0xFFFull;
      if (const uint64_t dynamic = detail::blitRelocatedAddress(batch, c, 6))
        dynamicHeap = dynamic & ~0xFFFull;
    }
    if (!inBlit) {
      if (name == "PIPE_CONTROL")
        flushes.push_back(c.dword(1));
      if (name != "VF_STATISTICS" || (c.dword(0) & kStatisticsEnable))
        continue;
      inBlit = true;
      rectangle = false;
      current = DecodedBlit{};
      current.flushesBefore = flushes;
      flushes.clear();
    }
    current.names.push_back(name);
    if (name == "CLIP_VIEWPORT_POINTERS")
      current.clipViewport = detail::blitHeapWords(dynamicHeap, c.dword(1) & ~63u, 16);
    else if (name == "DEPTH_RANGE_VIEWPORT_POINTERS")
      current.depthRange = detail::blitHeapWords(dynamicHeap, c.dword(1) & ~31u, 2);
    else if (name == "SCISSOR_POINTERS")
      current.scissor = detail::blitHeapWords(dynamicHeap, c.dword(1) & ~31u, 2);
    else if (name == "SAMPLER_STATE_POINTERS_PS")
      current.sampler = detail::blitHeapWords(dynamicHeap, c.dword(1) & ~31u, 4);
    else if (name == "BLEND_STATE_POINTERS")
      current.blend = detail::blitHeapWords(dynamicHeap, c.dword(1) & ~63u, 3);
    else if (name == "COLOR_CALC_STATE_POINTERS")
      current.colourCalc = detail::blitHeapWords(dynamicHeap, c.dword(1) & ~63u, 6);
    else if (name == "RASTER")
      current.raster = c.Dwords;
    else if (name == "PIXEL_BLEND")
      current.pixelBlend = c.Dwords;
    else if (name == "DEPTH_STENCIL")
      current.depthStencil = c.Dwords;
    else if (name == "PIXEL_SHADER" && c.Dwords.size() > 6)
      current.auxOperation = (c.dword(6) & kFastClearBit) != 0 || (c.dword(6) >> kResolveShift & 3u) != 0;
    else if (name == "PUSH_CONSTANTS_PS") {
      current.constantCommand = c.Dwords;
      const uint32_t buffer0Units = c.dword(1) & 0xFFFF, buffer3Units = c.dword(2) >> 16;
      if (buffer0Units)
        current.constants = detail::blitHeapWords(dynamicHeap, c.dword(3) & ~31u, buffer0Units * 8);
      else if (const uint64_t at = buffer3Units ? detail::blitRelocatedAddress(batch, c, 9) : 0)
        current.constants = detail::blitHeapWords(at, 0, buffer3Units * 8);
    }
    else if (name == "BINDING_TABLE_EDIT_PS")
      for (uint32_t i = 2; i < c.Dwords.size(); ++i)
        if (const uint32_t offset = (c.dword(i) & 0xFFFF) * 64)
          current.surfaces[c.dword(i) >> 16 & 0xFF] = detail::blitHeapWords(surfaceHeap, offset, 16);
    if (name == "VERTEX_BUFFERS" && c.Dwords.size() == 5)
      if (const uint64_t at = detail::blitRelocatedAddress(batch, c, 2)) {
        current.vertices.assign(18, 0.0f);
        sim::simulatedKernel().readGpuMemory(at, current.vertices.data(), 72);
      }
    if (name == "PRIMITIVE_TOPOLOGY")
      rectangle = (c.dword(1) & 0x3F) == kRectangleList;
    if (name == "PRIMITIVE") {
      if (rectangle)
        blits.push_back(current);
      inBlit = false;
    }
  }
  return blits;
}

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_BLITRECORDS_H
