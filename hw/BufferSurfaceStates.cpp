//===- hw/BufferSurfaceStates.cpp - Surface states of bound buffer ranges -===//
#include "hw/BufferSurfaceStates.h"

#include "hw/CommandTemplates.h"

#include <cstring>

namespace qa {
namespace {

constexpr uint32_t kSurfaceTypeBuffer = 4;
constexpr uint32_t kSurfaceTypeNull = 7;
constexpr uint32_t kFormatFourFloats = 0;
constexpr uint32_t kFormatRaw = 0x1FF;

/// What distinguishes the builders: template, format, pitch, bytes per
/// element and the width of the Depth field.
struct BufferSurfaceShape {
  TemplateId templateId;
  uint32_t format;
  uint32_t pitch;
  uint32_t elementBytes;
  uint32_t depthBits;
};

constexpr BufferSurfaceShape kUniformShape = {TemplateId::SurfaceStateUniformBuffer, kFormatFourFloats, 15, 16, 10};
constexpr BufferSurfaceShape kRawShape = {TemplateId::SurfaceStateRawBuffer, kFormatRaw, 0, 1, 6};
constexpr BufferSurfaceShape kWideRawShape = {TemplateId::SurfaceStateWideRawBuffer, kFormatRaw, 0, 1, 10};

/// Replaces bits [low, low + width) of word with value.
void setBits(uint32_t& word, uint32_t low, uint32_t width, uint32_t value) {
  const uint32_t mask = ((width == 32 ? 0u : 1u << width) - 1u) << low;
  word = (word & ~mask) | ((value << low) & mask);
}

void fill(uint32_t (&state)[kSurfaceStateDwords], const BufferSurfaceShape& shape, uint32_t size) {
  std::memcpy(state, commandTemplate(shape.templateId), sizeof(state));
  const uint64_t elements = (uint64_t(size) + shape.elementBytes - 1) / shape.elementBytes;
  setBits(state[0], 18, 10, shape.format);
  setBits(state[3], 0, 18, shape.pitch);
  if (elements == 0) {
    setBits(state[0], 29, 3, kSurfaceTypeNull);
    setBits(state[2], 0, 7, 0);
    setBits(state[2], 16, 14, 0);
    setBits(state[3], 21, shape.depthBits, 0);
    return;
  }
  const uint32_t last = uint32_t(elements - 1);
  setBits(state[0], 29, 3, kSurfaceTypeBuffer);
  setBits(state[2], 0, 7, last);
  setBits(state[2], 16, 14, last >> 7);
  setBits(state[3], 21, shape.depthBits, last >> 21);
}

} // namespace

void fillUniformBufferSurfaceState(uint32_t (&state)[kSurfaceStateDwords], uint32_t size) {
  fill(state, kUniformShape, size);
}

void fillRawBufferSurfaceState(uint32_t (&state)[kSurfaceStateDwords], uint32_t size) {
  fill(state, kRawShape, size);
}

void fillRawBufferSurfaceStateWide(uint32_t (&state)[kSurfaceStateDwords], uint32_t size) {
  fill(state, kWideRawShape, size);
}

} // namespace qa
