// The GPU blit executor on a context over the simulated kernel: the
// one-row surface of pixel maps it fills for the transfer shader, what it
// does when that surface cannot be had (no blit, nothing left allocated),
// the blits its bridge hands the internal-blit layer, the planar view of
// a read buffer on planar memory, and the two passes of a raw stage
// through a temporary.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/NeighbourServices.h"
#include "core/dispatch/Implementations.h"
#include "core/pixel/GpuBlitExecutor.h"
#include "core/pixel/PixelResourceOperand.h"
#include "core/pixel/TemporarySurfaces.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/InternalBlitRequest.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/SurfaceStorage.h"
#include "device/KernelBuffer.h"
#include "hw/GpuResource.h"
#include "memory/ResourceInfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace qa {
namespace {

class BlitOnKernelOp final : public PixelOp {
public:
  BlitOnKernelOp(GlContext* ctx, Kind kind, int32_t width, int32_t src, int32_t dst)
      : PixelOp(kind, ctx, 0, 0, 0, width, 2, 1, 0, 0, src, dst, 0, false) {}
  void checkFormatConversion(bool& conversion, bool& covered) override { conversion = covered = false; }
};

struct BridgeRecord {
  uint32_t shaderId;
  bool withMaps;
  bool withConstants;
};
std::vector<BridgeRecord> gBridged;

bool recordBridged(GlContext*, const GpuBlitCall& call) {
  gBridged.push_back({call.shaderId, call.lookupMap != nullptr, call.constants != nullptr});
  return true;
}

struct EngineRecord {
  uint32_t shaderId;
  uint32_t sourceCount;
  bool stateCallback;
  uint32_t sourceFormat, destinationFormat;
  uint32_t sourceWidth, destinationWidth;
  bool lookupMapSource;
  /// Dword 6 and the red, green and blue selects of the source state.
  uint32_t sourceDword6;
  uint32_t sourceSelects[3];
};
std::vector<EngineRecord> gEngineCalls;

bool recordEngine(GlContext*, const InternalBlitCall& call) {
  gEngineCalls.push_back({call.shaderId, call.sourceCount, call.stateCallback != nullptr, call.srcState->format(),
                          call.dstState->format(), call.srcState->widthMinusOne() + 1,
                          call.dstState->widthMinusOne() + 1, call.src2Buffer != nullptr && call.src2State,
                          call.srcState->dwords[6],
                          {call.srcState->get(SurfaceField::RedSelect), call.srcState->get(SurfaceField::GreenSelect),
                           call.srcState->get(SurfaceField::BlueSelect)}});
  return true;
}

/// A source standing for the framebuffer's surface, described as the
/// resource operand it wraps.
class FramebufferSideOperand final : public PixelOpOperand {
public:
  explicit FramebufferSideOperand(PixelResourceOperand& inner) : inner_(inner) { setFormatId(inner.getFormatId()); }
  bool isSystemMemory() const override { return false; }
  bool isFramebufferSurface() const override { return true; }
  bool describeForBlit(PixelOp& op, bool asDestination, SurfaceState& state, BlitResources& resources) override {
    return inner_.describeForBlit(op, asDestination, state, resources);
  }
  bool map(PixelOp& op, void** out, uint32_t access) override { return inner_.map(op, out, access); }
  bool unmap(PixelOp& op, bool wasSource) override { return inner_.unmap(op, wasSource); }

private:
  PixelResourceOperand& inner_;
};

constexpr int32_t kFourBytes = 322;

class GpuBlitOnKernel : public test::CompatibilityContextOnKernel {
protected:
  void SetUp() override {
    test::CompatibilityContextOnKernel::SetUp();
    gBridged.clear();
    gEngineCalls.clear();
  }
  void TearDown() override {
    setGpuBlitBridge(nullptr);
    setInternalBlitEngine(nullptr);
    test::CompatibilityContextOnKernel::TearDown();
  }

  void setMap(uint32_t index, std::vector<uint32_t> values) {
    PixelMap& map = ctx->pixelMaps.maps[index];
    std::free(map.heapEntries);
    map.size = int32_t(values.size());
    map.heapEntries = static_cast<uint32_t*>(std::malloc(values.size() * sizeof(uint32_t)));
    for (size_t i = 0; i < values.size(); ++i)
      map.heapEntries[i] = values[i];
  }

  /// The first \p words 32-bit words of the executor's map surface.
  std::vector<uint32_t> mapWords(GpuBlitExecutor& executor, size_t words) {
    int32_t status = 0;
    auto* data =
        static_cast<const uint32_t*>(resources::lockResource(*executor.lookupMapSurface, &gpu(), kMapAccessRead, &status));
    std::vector<uint32_t> out;
    if (data)
      out.assign(data, data + words);
    resources::unlockResource(*executor.lookupMapSurface);
    return out;
  }

  /// Two linear temporaries of \p width x 2 RGBA8 texels as the operands.
  struct TwoSurfaces {
    TwoSurfaces(GlContext* ctx, PixelOp& op, uint32_t width)
        : ctx(ctx), from(createTempSurface(nullptr, ctx, width, 2, pixelFormat(PixelFormatRow::Rgba8))),
          to(createTempSurface(nullptr, ctx, width, 2, pixelFormat(PixelFormatRow::Rgba8))),
          source(op, pixelFormat(PixelFormatRow::Rgba8), from), destination(op, pixelFormat(PixelFormatRow::Rgba8), to) {
      source.setFormatId(kFourBytes);
      destination.setFormatId(kFourBytes);
    }
    ~TwoSurfaces() {
      destroyTempSurface(nullptr, ctx, from);
      destroyTempSurface(nullptr, ctx, to);
    }
    GlContext* ctx;
    GpuResource* from;
    GpuResource* to;
    PixelResourceOperand source, destination;
  };
};

TEST_F(GpuBlitOnKernel, TheMapsOfTheShaderGoIntoOneRowEntryByEntry) {
  // I_TO_R of 4 and I_TO_A of 2, I_TO_G and I_TO_B of 1: four entries of
  // four words, a map's word 0 past its size.
  setMap(2, {11, 12, 13, 14});
  setMap(3, {21});
  setMap(4, {31});
  setMap(5, {41, 42});
  BlitOnKernelOp op(ctx, PixelOp::KindDrawPixels, 4, kFourBytes, kFourBytes);
  op.transferShader = 73;
  PixelResourceOperand none(op, nullptr, nullptr);
  {
    GpuBlitExecutor executor(op, none, none, 1);
    ASSERT_TRUE(executor.uploadLookupMaps());
    ASSERT_NE(executor.lookupMapSurface, nullptr);
    const std::vector<uint32_t> expected = {11, 21, 31, 41, 12, 0, 0, 42, 13, 0, 0, 0, 14, 0, 0, 0};
    EXPECT_EQ(mapWords(executor, 16), expected);
  }
  // One stencil map: its entries one word each.
  setMap(1, {5, 6, 7});
  BlitOnKernelOp stencil(ctx, PixelOp::KindDrawPixels, 4, clientLayoutId(FormatClassStencilIndex, TypeUnsignedByte),
                         kFourBytes);
  stencil.transferShader = 71;
  GpuBlitExecutor executor(stencil, none, none, 1);
  ASSERT_TRUE(executor.uploadLookupMaps());
  EXPECT_EQ(mapWords(executor, 3), (std::vector<uint32_t>{5, 6, 7}));
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(GpuBlitOnKernel, MapsThatCannotBeHadLeaveNothingAllocatedAndNoBlit) {
  setGpuBlitBridge(recordBridged);
  setMap(6, {0, 0x3F800000u});
  BlitOnKernelOp op(ctx, PixelOp::KindTexImage, 8, kFourBytes, kFourBytes);
  op.conversionClass = PixelOp::ConversionShader;
  op.usesLookupMap = true;
  op.transferShader = 79;
  TwoSurfaces surfaces(ctx, op, 8);
  ASSERT_NE(surfaces.from, nullptr);
  ASSERT_NE(surfaces.to, nullptr);
  // Freed buffers stay with the buffer manager for the next allocation of
  // their shape: a surface that is released leaves the count of kernel
  // objects where it was once its shape has been had, a leak raises it.
  const unsigned held = kernel().liveObjectCount();
  const auto runWithout = [&](bool failAllocation) {
    gBridged.clear();
    if (failAllocation)
      kernel().failAllocations();
    else
      kernel().failMappings(~0u);
    {
      GpuBlitExecutor executor(op, surfaces.source, surfaces.destination, 1);
      executor.initForTransfer();
      executor.run();
      EXPECT_EQ(executor.lookupMapSurface, nullptr);
    }
    kernel().failMappings(0);
    kernel().clearFaults();
    EXPECT_TRUE(gBridged.empty()) << "no blit without its maps";
  };
  {
    SCOPED_TRACE("the surface cannot be allocated");
    runWithout(true);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(kernel().liveObjectCount(), held);
  }
  {
    SCOPED_TRACE("the surface cannot be mapped");
    runWithout(false);
    const unsigned once = kernel().liveObjectCount();
    runWithout(false);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(kernel().liveObjectCount(), once) << "the unmapped surface was released";
  }
  // With the maps to be had: one blit with them, and the surface gone after.
  GpuBlitExecutor executor(op, surfaces.source, surfaces.destination, 1);
  executor.initForTransfer();
  executor.run();
  ASSERT_EQ(gBridged.size(), 1u);
  EXPECT_TRUE(gBridged[0].withMaps);
  EXPECT_TRUE(gBridged[0].withConstants);
  EXPECT_EQ(gBridged[0].shaderId, 86u);
  EXPECT_EQ(executor.lookupMapSurface, nullptr);
}

TEST_F(GpuBlitOnKernel, TheBridgeHandsTheInternalBlitItsShaderSourcesAndFormats) {
  setInternalBlitEngine(recordEngine);
  setMap(6, {0, 0x3F800000u});
  const struct {
    const char* what;
    int32_t conversionClass;
    bool maps;
    uint32_t shader, sources;
    bool callback;
  } cases[] = {
      {"a plain copy", PixelOp::ConversionNone, false, 5, 1, false},
      {"the transfer shader", PixelOp::ConversionShader, false, 86, 1, true},
      {"the transfer shader with maps", PixelOp::ConversionShader, true, 86, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gEngineCalls.clear();
    // 13 texels: a row of 52 bytes is not copied as 16-byte texels.
    BlitOnKernelOp op(ctx, PixelOp::KindCopyPixels, 13, kFourBytes, kFourBytes);
    op.conversionClass = c.conversionClass;
    op.usesLookupMap = c.maps;
    op.transferShader = c.maps ? 79 : 24;
    TwoSurfaces surfaces(ctx, op, 13);
    GpuBlitExecutor executor(op, surfaces.source, surfaces.destination, 3);
    executor.initForTransfer();
    executor.run();
    ASSERT_EQ(gEngineCalls.size(), 1u);
    const EngineRecord& call = gEngineCalls[0];
    EXPECT_EQ(call.shaderId, c.shader);
    EXPECT_EQ(call.sourceCount, c.sources);
    EXPECT_EQ(call.lookupMapSource, c.maps);
    EXPECT_EQ(call.stateCallback, c.callback);
    EXPECT_EQ(call.destinationWidth, 13u);
  }
}

TEST_F(GpuBlitOnKernel, ARawSourceStageCopiesSingleBytesIntoATemporaryThenTransfers) {
  // An upload of 5 four-byte texels from a buffer at an odd offset: first
  // 20 single bytes (one 8-bit unsigned-integer channel, 323) into the
  // temporary, then the copy out of it; the temporary is gone after.
  setInternalBlitEngine(recordEngine);
  BlitOnKernelOp op(ctx, PixelOp::KindTexImage, 5, kFourBytes, kFourBytes);
  TwoSurfaces surfaces(ctx, op, 20);
  blitWithRawSourceStage(op, surfaces.source, surfaces.destination);
  ASSERT_EQ(gEngineCalls.size(), 2u);
  EXPECT_EQ(gEngineCalls[0].sourceFormat, 323u);
  EXPECT_EQ(gEngineCalls[0].destinationFormat, 323u);
  EXPECT_EQ(gEngineCalls[0].sourceWidth, 20u);
  EXPECT_EQ(gEngineCalls[0].destinationWidth, 20u);
  EXPECT_EQ(gEngineCalls[1].shaderId, 5u);
  EXPECT_EQ(op.width, 5);
  // Released: the same blit again takes the temporary the first gave back.
  kernel().completeAllBatches();
  const unsigned held = kernel().liveObjectCount();
  blitWithRawSourceStage(op, surfaces.source, surfaces.destination);
  kernel().completeAllBatches();
  EXPECT_EQ(kernel().liveObjectCount(), held);

  // A temporary that cannot be allocated (a shape not had before) blits
  // nothing.
  gEngineCalls.clear();
  op.width = 900;
  kernel().failAllocations();
  blitWithRawSourceStage(op, surfaces.source, surfaces.destination);
  kernel().clearFaults();
  EXPECT_TRUE(gEngineCalls.empty());
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
}

// A read of a read buffer that lies on planar 4:2:0 memory samples it
// through the planar format, with the chroma plane's row offset in the
// source state and red, green and blue taken from green, blue and red, by
// the converting copy instead of the plain one. Other shaders keep their
// id; blits that do not read the framebuffer's surface, and read buffers
// on other memory, are left as they are.
TEST_F(GpuBlitOnKernel, AReadBufferOnPlanarMemoryIsSampledThroughItsPlanes) {
  setInternalBlitEngine(recordEngine);
  GLuint names[2] = {};
  glGenFramebuffers(1, names);
  glBindFramebuffer(GL_FRAMEBUFFER, names[0]);
  glGenRenderbuffers(1, names + 1);
  glBindRenderbuffer(GL_RENDERBUFFER, names[1]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, 16, 8);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, names[1]);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  ASSERT_NE(ctx->readFramebuffer, nullptr);
  // The read buffer: the storage-backed surface of slot 12, its memory
  // laid out as planar with the chroma plane 24 rows down.
  constexpr int32_t kReadSlot = 12;
  FramebufferState& state = ctx->readFramebuffer->state;
  const int32_t savedSlot = state.readSlot;
  state.readSlot = kReadSlot;
  RenderSurface* read = state.slots[kReadSlot];
  ASSERT_NE(read, nullptr);
  ASSERT_NE(read->storage, nullptr);
  GpuResource* memory = read->storage->getDeviceResource();
  ASSERT_TRUE(memory && memory->kernelBuffer && memory->kernelBuffer->resourceInfo);
  HvqTextureInfo& layout = memory->kernelBuffer->resourceInfo->main;
  const HvqTextureInfo saved = layout;

  const struct {
    const char* what;
    PixelOp::Kind kind;
    bool framebufferSource;
    uint32_t format;
    int32_t conversionClass;
    bool planar;
    uint32_t shader;
  } cases[] = {
      {"a read copied plainly", PixelOp::KindReadPixels, true, 365, PixelOp::ConversionNone, true, 6},
      {"a copy of pixels", PixelOp::KindCopyPixels, true, 365, PixelOp::ConversionNone, true, 6},
      {"a read through the transfer shader", PixelOp::KindReadPixels, true, 365, PixelOp::ConversionShader, true, 86},
      {"a read of other memory", PixelOp::KindReadPixels, true, 0, PixelOp::ConversionNone, false, 5},
      {"a blit from a temporary", PixelOp::KindReadPixels, false, 365, PixelOp::ConversionNone, false, 5},
      {"an upload", PixelOp::KindTexImage, true, 365, PixelOp::ConversionNone, false, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    layout.format = HvqFormat(c.format ? c.format : uint32_t(saved.format));
    layout.planeY[2] = 24;
    gEngineCalls.clear();
    BlitOnKernelOp op(ctx, c.kind, 13, kFourBytes, kFourBytes);
    op.conversionClass = c.conversionClass;
    TwoSurfaces surfaces(ctx, op, 13);
    FramebufferSideOperand framebuffer(surfaces.source);
    PixelOpOperand& source = c.framebufferSource ? static_cast<PixelOpOperand&>(framebuffer) : surfaces.source;
    GpuBlitExecutor executor(op, source, surfaces.destination, 3);
    executor.initForTransfer();
    executor.run();
    layout = saved;
    ASSERT_EQ(gEngineCalls.size(), 1u);
    const EngineRecord& call = gEngineCalls[0];
    EXPECT_EQ(call.shaderId, c.shader);
    if (c.planar) {
      EXPECT_EQ(call.sourceFormat, 0x1A5u);
      EXPECT_EQ(call.sourceDword6 & 0x3FFFu, 24u);
      EXPECT_EQ(call.sourceSelects[0], 5u) << "red from green";
      EXPECT_EQ(call.sourceSelects[1], 6u) << "green from blue";
      EXPECT_EQ(call.sourceSelects[2], 4u) << "blue from red";
    } else {
      EXPECT_NE(call.sourceFormat, 0x1A5u);
      EXPECT_EQ(call.sourceSelects[0], 4u);
      EXPECT_EQ(call.sourceSelects[1], 5u);
      EXPECT_EQ(call.sourceSelects[2], 6u);
    }
  }
  state.readSlot = savedSlot;
}

} // namespace
} // namespace qa
