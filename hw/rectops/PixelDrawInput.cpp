//===- hw/rectops/PixelDrawInput.cpp - The pixel draws' vertex input -------===//
#include "hw/rectops/PixelDrawInput.h"

#include "hw/PipeControl.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/blit/BlitEngine.h"
#include "hw/detail/HeapPlacement.h"
#include "hw/rectops/RectPipeline.h"

#include <cstddef>
#include <cstring>

namespace qa {
namespace {

// Encodes the vertex-side state of one screen-aligned rectangle as dword images and appends them
// to the open batch. The builders write only to the array they are given. The emitting functions
// run a builder on a local array and hand the result to emitDwords without checking for room.
// Offsets in the vertex-elements command come from PixelDrawVertex itself, so record and command
// change together. The clip viewport takes a further step: its state goes into the dynamic-state
// heap first, because the pointer command carries the resulting offset.
constexpr uint32_t kVertexElementsHeader = 0x78090019;
constexpr uint32_t kElementValid = 1u << 25;
constexpr uint32_t kFormatShift = 16;
constexpr uint32_t kFormatFourFloats = 0x000;
constexpr uint32_t kFormatOneFloat = 0x0D8;
constexpr uint32_t kOffsetMask = 0xFFF;

enum ComponentControl : uint32_t { kStoreNothing = 0, kStoreSource = 1, kStoreZero = 2 };
// Packs one control per nibble, component 0 in the top one: four kStoreSource give 0x11110000,
// four kStoreZero 0x22220000, and the fog coordinate's source-then-nothing 0x10000000.
constexpr uint32_t components(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
  return c0 << 28 | c1 << 24 | c2 << 20 | c3 << 16;
}

/// One element per attribute of PixelDrawVertex, after the header's.
struct AttributeElement {
  uint32_t format;
  uint32_t offset;
  uint32_t controls;
};

constexpr uint32_t kAllFromSource = components(kStoreSource, kStoreSource, kStoreSource, kStoreSource);

// Each unit takes four floats, 16 bytes. texCoord starts at byte 52 (13 floats), so unit 7 reads
// from 52 + 112 = 164 and ends at 180, the end of the record.
constexpr AttributeElement texCoordElement(uint32_t unit) {
  return {kFormatFourFloats, uint32_t(offsetof(PixelDrawVertex, texCoord)) + 16 * unit, kAllFromSource};
}

// The builder walks this table in order, two dwords per entry. With the three dwords ahead of it
// that makes 3 + 12 * 2 = 27, so an added entry needs a larger kPixelDrawVertexElementsDwords or
// the builder writes past the array.
constexpr AttributeElement kAttributeElements[12] = {
    {kFormatFourFloats, offsetof(PixelDrawVertex, position), kAllFromSource},
    {kFormatFourFloats, offsetof(PixelDrawVertex, colour), kAllFromSource},
    {kFormatFourFloats, offsetof(PixelDrawVertex, secondaryColour), kAllFromSource},
    // The fog coordinate is one float: the entry's other three components
    // are not written.
    {kFormatOneFloat, offsetof(PixelDrawVertex, fogCoordinate),
     components(kStoreSource, kStoreNothing, kStoreNothing, kStoreNothing)},
    texCoordElement(0),
    texCoordElement(1),
    texCoordElement(2),
    texCoordElement(3),
    texCoordElement(4),
    texCoordElement(5),
    texCoordElement(6),
    texCoordElement(7),
};

// URB allocation commands, vertex, hull, domain, geometry.
constexpr uint32_t kUrbHeaders[4] = {0x78300000, 0x78310000, 0x78320000, 0x78330000};
constexpr uint32_t kUrbSizeShift = 16;
constexpr uint32_t kUrbStartShift = 25;
constexpr uint32_t kUrbStartMask = 0x7F;
constexpr uint32_t kUrbCountMask = 0xFFFF;
constexpr uint32_t kUrbSizeMask = 0x1FF;
/// Entry counts that are not a multiple of 8 need entries of 8 units.
constexpr uint32_t kUrbUnalignedMinimumSize = 8;

constexpr uint32_t kClipViewportAlignment = 64;
constexpr uint32_t kPointerOffsetMask = ~0x3Fu;
/// Bits 16-19 of the first dirty word: the URB allocation of each stage.
constexpr uint64_t kUrbDirtyBits = 0xFull << 16;

// Copies the representation instead of converting the value: 1.0f gives 0x3F800000, where a cast
// would give 1.
uint32_t floatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

} // namespace

void setPixelDrawCorners(PixelDrawRect& rect, float x0, float x1, float y0, float y1, float z) {
  const float corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
  for (uint32_t k = 0; k < 4; ++k) {
    float* p = rect.vertex[k].position;
    p[0] = corners[k][0];
    p[1] = corners[k][1];
    p[2] = z;
    p[3] = 1.0f;
  }
}

void buildPixelDrawVertexElements(uint32_t (&command)[kPixelDrawVertexElementsDwords]) {
  command[0] = kVertexElementsHeader;
  command[1] = kElementValid;
  command[2] = components(kStoreZero, kStoreZero, kStoreZero, kStoreZero);
  uint32_t* element = command + 3;
  for (const AttributeElement& a : kAttributeElements) {
    // The fog coordinate lies at byte 48, so its first dword is 1 << 25 | 0xD8 << 16 | 0x30 =
    // 0x02D80030.
    element[0] = kElementValid | a.format << kFormatShift | (a.offset & kOffsetMask);
    element[1] = a.controls;
    element += 2;
  }
}

// A 640 x 480 framebuffer ends the state with 0, 639, 0, 479. A zero dimension gives the bound 0,
// since an unsigned 0 - 1 would wrap to a huge range.
void buildPixelDrawClipViewport(uint32_t (&state)[kPixelDrawClipViewportDwords], uint32_t width,
                                uint32_t height) {
  // m00, m11, m22, m30, m31, m32, two reserved, the guard band (x min,
  // x max, y min, y max), the viewport (x min, x max, y min, y max).
  const float values[kPixelDrawClipViewportDwords] = {
      0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, -1.0f, 1.0f, -1.0f, 1.0f,
      0.0f, float(width ? width - 1 : 0), 0.0f, float(height ? height - 1 : 0),
  };
  for (uint32_t i = 0; i < kPixelDrawClipViewportDwords; ++i)
    state[i] = floatBits(values[i]);
}

void buildPixelDrawUrbCommands(uint32_t (&commands)[kPixelDrawUrbDwords], const PixelDrawUrbRecord& record) {
  uint32_t size = record.entrySize;
  // With 100 entries of size 4, 100 % 8 is 4, so the size rises to 8; with 96 entries it stays 4.
  if (record.entryCount % 8 != 0 && size < kUrbUnalignedMinimumSize)
    size = kUrbUnalignedMinimumSize;
  for (uint32_t stage = 0; stage < 4; ++stage) {
    commands[2 * stage] = kUrbHeaders[stage];
    commands[2 * stage + 1] = ((stage == 0 ? record.vertexStart : record.otherStart) & kUrbStartMask)
                              << kUrbStartShift;
  }
  // This is ORed in after the loop, which assigns commands[1] and would erase it. The size is
  // stored minus one, so 8 units become 7, and a size of 0 is also stored as 0 instead of
  // wrapping.
  commands[1] |= (record.entryCount & kUrbCountMask) | ((size ? size - 1 : 0) & kUrbSizeMask) << kUrbSizeShift;
}

void emitPixelDrawFixedState(GpuContextState& gpu, const BlitVertexFetchRecord& lastDraw) {
  uint32_t elements[kPixelDrawVertexElementsDwords];
  buildPixelDrawVertexElements(elements);
  emitDwords(gpu, elements, kPixelDrawVertexElementsDwords);
  emitVertexFetchResets(gpu, lastDraw);
}

void uploadPixelDrawVertices(GpuContextState& gpu, const PixelDrawRect& rect) {
  emitRectVertexData(gpu, &rect, kPixelDrawRectBytes, kPixelDrawVertexPitch);
}

PixelDrawViewportExtent computePixelDrawViewport(GpuContextState& gpu, uint32_t width, uint32_t height) {
  uint32_t state[kPixelDrawClipViewportDwords];
  buildPixelDrawClipViewport(state, width, height);
  // The 64-byte alignment leaves the low six bits of the offset zero, so the pointer mask below
  // loses none of it and those bits can come from the template.
  const uint32_t at = heap::place(gpu.indirectState.dynamicState, state, sizeof state, kClipViewportAlignment);
  // Worked out before the heap result is looked at, so the caller gets the same extent whether or
  // not the state found a place.
  const PixelDrawViewportExtent extent{float(height ? height - 1 : 0), float(width ? width - 1 : 0)};
  // The pipeline's room check leaves space; a full heap keeps the pointer.
  if (at == UINT32_MAX)
    return extent;
  const uint32_t* pointerTemplate = commandTemplate(TemplateId::ClipViewportPointerCommand);
  const uint32_t pointer[2] = {pointerTemplate[0], (at & kPointerOffsetMask) | (pointerTemplate[1] & ~kPointerOffsetMask)};
  emitDwords(gpu, pointer, 2);
  return extent;
}

void emitPixelDrawUrbState(GpuContextState& gpu, const PixelDrawUrbRecord& record) {
  uint32_t commands[kPixelDrawUrbDwords];
  buildPixelDrawUrbCommands(commands, record);
  emitDwords(gpu, commands, kPixelDrawUrbDwords);
  gpu.hardware.dirty.pipelineDirty |= kUrbDirtyBits;
}

} // namespace qa
