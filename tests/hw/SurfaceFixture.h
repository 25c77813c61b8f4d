// Resources laid out by the memory library of a family-12 platform, behind
// GPU resources the encoders can read, with the built command templates (each
// cache-control field holding the usage it was written from, so that the
// template an encoding started from shows in dword 1) and a workaround table
// tests switch bits in.
#pragma once

#include "tests/memory/LayoutTestSupport.h"

#include "hw/CommandTemplates.h"
#include "hw/GpuResource.h"
#include "hw/IndirectStateManager.h"
#include "hw/SurfRes.h"
#include "hw/SurfaceStates.h"
#include "hw/TemplateCacheControl.h"
#include "memory/ResourceInfoAccessors.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

namespace qa::test {

/// A laid-out resource behind a GPU resource without device memory.
struct TestResource {
  explicit TestResource(HvqResourceDesc desc) : info(create(desc)) {
    buffer.resourceInfo = info.get();
    resource.kernelBuffer = &buffer;
  }
  bool valid() const { return info != nullptr; }
  HvqResourceInfo& layout() { return *info; }

  InfoPtr info;
  KernelBuffer buffer{};
  LinearBufferResource resource;
};

/// Descriptor fields of an 8-bit-per-channel colour format with alpha.
inline constexpr PixelFormatFields kColourFormat = {GL_RGBA, GL_UNSIGNED_NORMALIZED, 8, 8, 8, 8, 32, 0, 0,
                                                    330,     5,                      0x20};
/// The same layout without alpha (a FormatId whose alpha select is one).
inline constexpr PixelFormatFields kColourWithoutAlpha = {GL_RGB, GL_UNSIGNED_NORMALIZED, 8, 8, 8, 0, 32, 0, 0,
                                                          319,    5,                      0x20};
/// The 16-bit alpha format.
inline constexpr PixelFormatFields kAlpha16 = {GL_ALPHA, GL_UNSIGNED_NORMALIZED, 0, 0, 0, 16, 16, 0, 0,
                                               312,      275,                    275};
/// A 4x4 block-compressed format of 64-bit blocks.
inline constexpr PixelFormatFields kBlockFormat = {GL_RGBA, GL_UNSIGNED_NORMALIZED, 0, 0, 0, 0, 0, 4, 4,
                                                   340,     5,                      5};

class SurfaceFixture : public ::testing::Test {
protected:
  void SetUp() override {
    buildCommandTemplates();
    applyTemplateCacheControlsFrom([](uint32_t usage) { return usage; });
    manager.waTable = &wa;
  }
  void TearDown() override { buildCommandTemplates(); }

  static HvqResourceDesc description(HvqResourceType type, HvqFormat format, uint64_t width, uint32_t height,
                                     std::initializer_list<HvqFlagBit> flags) {
    return textureDesc(type, format, width, height, flags);
  }

  std::unique_ptr<TestResource> make(const HvqResourceDesc& desc) {
    auto resource = std::make_unique<TestResource>(desc);
    EXPECT_TRUE(resource->valid());
    return resource;
  }

  /// A 2D colour resource of width x height, tall tiles.
  std::unique_ptr<TestResource> colour2D(uint64_t width, uint32_t height, uint32_t maxLod = 0, uint32_t layers = 1) {
    HvqResourceDesc desc = description(Resource2D, fmt::R32, width, height, {HvqFlag::tiledTall});
    desc.maxLod = maxLod;
    desc.arraySize = layers;
    return make(desc);
  }

  /// The description the SurfRes of \p format gives for \p resource.
  /// (Its clear-value record is the fixture's describer's.)
  AuxSurfaceDesc describe(TestResource& resource, const PixelFormatFields& format = kColourFormat) {
    describer.format = &format;
    AuxSurfaceDesc desc;
    describer.describeAux(&resource.resource, desc);
    return desc;
  }

  DecodedSurfaceState encode(uint32_t mode, const AuxSurfaceDesc& desc, const SurfaceSubresource* sub = nullptr,
                             const SurfaceViewParams* view = nullptr, bool colourPath = true) {
    encodeSurfaceState(manager, colourPath, mode, desc, sub, view, state);
    return decodeSurfaceState(state.dwords);
  }

  void setWorkaround(uint32_t byte, uint32_t bit) { wa.set(WaBit{uint8_t(byte), uint8_t(bit)}); }

public:
  InstalledContext context{12};
  WaTable wa{};
  IndirectStateManager manager{};
  SurfRes describer;
  SurfaceState state{};
};

} // namespace qa::test
