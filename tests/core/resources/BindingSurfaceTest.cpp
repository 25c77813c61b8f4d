// The buffer surface states of the numbered binding points: each builder
// writes the surface type, format, pitch and element count of a range and
// keeps every other field of its template.
#include "hw/BufferSurfaceStates.h"
#include "hw/CommandTemplates.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qa {
namespace {

struct Fields {
  uint32_t type, format, width, height, depth, pitch;
};

Fields fieldsOf(const uint32_t (&s)[kSurfaceStateDwords], uint32_t depthBits) {
  return {s[0] >> 29,         (s[0] >> 18) & 0x3FF, s[2] & 0x7F, (s[2] >> 16) & 0x3FFF,
          (s[3] >> 21) & ((1u << depthBits) - 1), s[3] & 0x3FFFF};
}

using Builder = void (*)(uint32_t (&)[kSurfaceStateDwords], uint32_t);

TEST(BufferSurfaceStates, ElementCountsSplitOverWidthHeightAndDepth) {
  struct Case {
    const char* what;
    Builder build;
    TemplateId base;
    uint32_t depthBits;
    uint32_t size;
    Fields expected;
  } cases[] = {
      {"100-byte uniform buffer: 7 elements", fillUniformBufferSurfaceState,
       TemplateId::SurfaceStateUniformBuffer, 10, 100, {4, 0, 6, 0, 0, 15}},
      {"uniform buffer of one element", fillUniformBufferSurfaceState,
       TemplateId::SurfaceStateUniformBuffer, 10, 16, {4, 0, 0, 0, 0, 15}},
      {"1 GiB storage buffer", fillRawBufferSurfaceStateWide, TemplateId::SurfaceStateWideRawBuffer,
       10, 1u << 30, {4, 0x1FF, 0x7F, 0x3FFF, 0x1FF, 0}},
      {"2^27-byte atomic-counter buffer fills the 6-bit Depth", fillRawBufferSurfaceState,
       TemplateId::SurfaceStateRawBuffer, 6, 1u << 27, {4, 0x1FF, 0x7F, 0x3FFF, 0x3F, 0}},
      {"129-byte raw buffer", fillRawBufferSurfaceState, TemplateId::SurfaceStateRawBuffer, 6, 129,
       {4, 0x1FF, 0, 1, 0, 0}},
      // No element can be expressed: shaders read a null surface instead.
      {"empty uniform range", fillUniformBufferSurfaceState, TemplateId::SurfaceStateUniformBuffer,
       10, 0, {7, 0, 0, 0, 0, 15}},
      {"empty storage range", fillRawBufferSurfaceStateWide, TemplateId::SurfaceStateWideRawBuffer,
       10, 0, {7, 0x1FF, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t state[kSurfaceStateDwords];
    for (uint32_t& dword : state)
      dword = 0xA5A5A5A5u;
    c.build(state, c.size);
    const Fields f = fieldsOf(state, c.depthBits);
    EXPECT_EQ(f.type, c.expected.type);
    EXPECT_EQ(f.format, c.expected.format);
    EXPECT_EQ(f.width, c.expected.width);
    EXPECT_EQ(f.height, c.expected.height);
    EXPECT_EQ(f.depth, c.expected.depth);
    EXPECT_EQ(f.pitch, c.expected.pitch);
    // Everything else is the template's: dword 0 bit 28 and 17:0, dword 2
    // bits 15:7 and 31:30, dword 3 bits 20:18 and above the Depth, and the
    // other dwords whole.
    const uint32_t* base = commandTemplate(c.base);
    const uint32_t depthEnd = 21 + c.depthBits;
    const uint32_t kept[kSurfaceStateDwords] = {
        0x1003FFFFu, ~0u, 0xC000FF80u, 0x001C0000u | ~((1u << depthEnd) - 1u), ~0u, ~0u, ~0u, ~0u,
        ~0u,         ~0u, ~0u,         ~0u,                                    ~0u, ~0u, ~0u, ~0u};
    for (uint32_t i = 0; i < kSurfaceStateDwords; ++i)
      EXPECT_EQ(state[i] & kept[i], base[i] & kept[i]) << "dword " << i;
  }
}

} // namespace
} // namespace qa
