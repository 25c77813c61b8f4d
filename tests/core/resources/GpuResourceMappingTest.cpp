// CPU mapping of GPU resources on a hardware half over the simulated
// kernel: which maps submit the open batch first, the retry of a map the
// kernel refuses for memory, the empty resource, and detaching; the
// description of buffer allocations and the resource behind a texture.
#include "core/resources/GpuResourceMapping.h"

#include "core/context/Settings.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureObject.h"
#include "hw/SurfRes.h"
#include "memory/ResourceFlags.h"
#include "tests/hw/HardwareHalfOnKernel.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace qa::resources {
namespace {

class GpuResourceMapping : public test::HardwareHalfOnKernel {
protected:
  void SetUp() override {
    HardwareHalfOnKernel::SetUp();
    ASSERT_TRUE(resource.allocateInternal(*port, 4096, 0, 45));
  }
  void TearDown() override {
    detachBuffer(resource, commands);
    HardwareHalfOnKernel::TearDown();
  }
  uint64_t submitted() const { return commands->lastSubmittedSerial.load(); }

  LinearBufferResource resource;
};

TEST_F(GpuResourceMapping, SubmitsTheOpenBatchOnlyWhenTheMapWouldOvertakeIt) {
  enum Use { None, Read, Write };
  struct Case {
    const char* name;
    uint32_t flags;
    Use use;
    bool submits;
  } cases[] = {
      {"read, unused", MapRead, None, false},
      {"read after read", MapRead, Read, false},
      {"read after write", MapRead, Write, true},
      {"write after read", MapWaitGpu, Read, true},
      {"read-write after read", 0, Read, true},
      {"unsynchronised write after write", MapWaitGpu | MapUnsynchronized, Write, false},
      {"discard after write", MapDiscard, Write, false},
      {"discard write after read", MapWaitGpu | MapDiscard, Read, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.use != None)
      useInOpenBatch(resource.kernelBuffer, c.use == Write);
    const uint64_t before = submitted();
    int32_t status = -1;
    void* address = lockResource(resource, &gpu, c.flags, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(address, nullptr);
    EXPECT_EQ(resource.mappedAddress, address);
    EXPECT_EQ(submitted() != before, c.submits);
    EXPECT_TRUE(unlockResource(resource));
    EXPECT_EQ(resource.mappedAddress, nullptr);
    // The next case starts from an open batch without this one's use.
    runGpuToCompletion();
  }
}

TEST_F(GpuResourceMapping, WithoutContextNothingIsSubmitted) {
  useInOpenBatch(resource.kernelBuffer, true);
  const uint64_t before = submitted();
  EXPECT_NE(lockResource(resource, nullptr, MapWaitGpu, nullptr), nullptr);
  EXPECT_EQ(submitted(), before);
  unlockResource(resource);
}

TEST_F(GpuResourceMapping, AMapRefusedForMemorySubmitsAndMapsAgain) {
  // The open batch holds work, but none on the buffer: only the retry
  // submits it.
  noteGpuWork(gpu);
  kernel().failMappings(1);
  const uint64_t before = submitted();
  int32_t status = -1;
  EXPECT_NE(lockResource(resource, &gpu, MapWaitGpu, &status), nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_GT(submitted(), before);
  unlockResource(resource);

  // Without a context there is nothing to submit: the refusal stands.
  LinearBufferResource other;
  ASSERT_TRUE(other.allocateInternal(*port, 4096, 0, 45));
  kernel().failMappings(1);
  EXPECT_EQ(lockResource(other, nullptr, MapWaitGpu, &status), nullptr);
  EXPECT_EQ(status, 10);
  EXPECT_EQ(other.mappedAddress, nullptr);
  detachBuffer(other, commands);
}

TEST_F(GpuResourceMapping, EmptyResourceHasNothingToMap) {
  LinearBufferResource empty;
  int32_t status = -1;
  EXPECT_EQ(lockResource(empty, &gpu, MapRead, &status), nullptr);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(unlockResource(empty));
}

TEST_F(GpuResourceMapping, DetachDestroysTheBufferOnce) {
  ASSERT_NE(lockResource(resource, &gpu, MapWaitGpu, nullptr), nullptr);
  EXPECT_EQ(kernel().liveObjectCount(), objectsAtStart + 1);
  detachBuffer(resource, commands);
  EXPECT_TRUE(resource.isEmpty());
  EXPECT_EQ(resource.mappedAddress, nullptr);
  EXPECT_EQ(kernel().liveObjectCount(), objectsAtStart);
  detachBuffer(resource, commands);
  EXPECT_EQ(kernel().liveObjectCount(), objectsAtStart);
}

// The description bytes of a buffer allocation per request, written out
// from the allocation rules: byte 3 is 2 plus 16 for read maps, byte 2
// takes 16 for write maps, byte 16 takes 16 for discard and 4 for
// unsynchronised maps, byte 8 bit 3 (CPU cached) comes with usages 48 and
// 45 unless the discard workaround drops it (usage 36), and byte 8 bit 6
// marks caller memory. The layout hint's low byte is 8 for alignment
// choice 1, else 40; its second byte 8 marks no reuse.
TEST_F(GpuResourceMapping, BufferDescriptionsFollowTheRequest) {
  static uint8_t callerBytes[256];
  struct Case {
    const char* name;
    BufferAllocationRequest request;
    uint8_t byte2, byte3, byte8, byte16;
    uint32_t usage, alignment, layoutHint;
    bool mayReuse;
  } cases[] = {
      {"plain", {nullptr, 0, 60, 1, 0, false}, 0, 2, 0, 0, 60, 0, 8, true},
      {"read", {nullptr, MapRead, 60, 1, 0, false}, 0, 18, 0, 0, 60, 0, 8, true},
      {"write", {nullptr, MapWaitGpu, 60, 0, 0, false}, 16, 2, 0, 0, 60, 0, 40, true},
      {"read-write staging", {nullptr, MapRead | MapWaitGpu, 45, 1, 0, false}, 16, 18, 8, 0, 45, 0, 8, true},
      {"read-back", {nullptr, MapRead, 48, 1, 0, false}, 0, 18, 8, 0, 48, 0, 8, true},
      {"unsynchronised", {nullptr, MapWaitGpu | MapUnsynchronized, 60, 1, 0, false}, 16, 2, 0, 4, 60, 0, 8, true},
      {"discard", {nullptr, MapWaitGpu | MapDiscard, 45, 1, 0, false}, 16, 2, 8, 16, 45, 0x40000, 8, true},
      {"discard, workaround", {nullptr, MapDiscard, 48, 1, 0, true}, 0, 2, 0, 16, 36, 0x40000, 8, true},
      {"workaround without discard", {nullptr, MapRead, 48, 1, 0, true}, 0, 18, 8, 0, 48, 0, 8, true},
      {"no reuse", {nullptr, 0, 60, 0, 1, false}, 0, 2, 0, 0, 60, 0, 40 | 8 << 8, false},
      {"caller memory", {callerBytes, MapRead, 60, 1, 0, false}, 0, 18, 64, 0, 60, 0, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HvqResourceDesc desc = describeBufferAllocation(sizeof callerBytes, c.request);
    EXPECT_EQ(desc.type, ResourceBuffer);
    EXPECT_EQ(desc.format, 341);
    EXPECT_EQ(desc.width, sizeof callerBytes);
    EXPECT_EQ(desc.height, 1u);
    EXPECT_EQ(desc.depth, 1u);
    EXPECT_EQ(desc.flags.bytes[2], c.byte2);
    EXPECT_EQ(desc.flags.bytes[3], c.byte3);
    EXPECT_EQ(desc.flags.bytes[8], c.byte8);
    EXPECT_EQ(desc.flags.bytes[10], 8) << "the linear layout byte";
    EXPECT_EQ(desc.flags.bytes[16], c.byte16);
    EXPECT_EQ(desc.usage, c.usage);
    EXPECT_EQ(desc.baseAlignment, c.alignment);
    EXPECT_EQ(desc.layoutHint, c.layoutHint);
    EXPECT_EQ(desc.sysMemAddress, c.request.callerMemory ? reinterpret_cast<uintptr_t>(callerBytes) : 0u);
    EXPECT_EQ(desc.sysMemSize, c.request.callerMemory ? sizeof callerBytes : 0u);
    EXPECT_EQ(bufferAllocationMayReuse(c.request), c.mayReuse);
  }
  // Reuse also needs bit 0 of the allocation-reuse setting.
  SettingsValues& values = settings();
  const int32_t reuse = values.OGL_enableAllocationReuse;
  values.OGL_enableAllocationReuse = reuse & ~1;
  EXPECT_FALSE(bufferAllocationMayReuse(cases[0].request));
  values.OGL_enableAllocationReuse = reuse;
}

// The buffer is made on the device, maps and goes again; a device that
// refuses leaves the resource empty.
TEST_F(GpuResourceMapping, AllocateBufferMakesOneKernelObject) {
  const unsigned before = kernel().liveObjectCount();
  LinearBufferResource buffer;
  ASSERT_TRUE(allocateBuffer(buffer, *Device, commands, 8192, {nullptr, MapRead | MapWaitGpu, 45, 1, 0, false}));
  EXPECT_EQ(kernel().liveObjectCount(), before + 1);
  void* address = lockResource(buffer, &gpu, MapWaitGpu, nullptr);
  ASSERT_NE(address, nullptr);
  static_cast<uint8_t*>(address)[8191] = 0x5A;
  EXPECT_TRUE(unlockResource(buffer));
  detachBuffer(buffer, commands);
  EXPECT_EQ(kernel().liveObjectCount(), before);

  kernel().failAllocations(0, 1);
  EXPECT_FALSE(allocateBuffer(buffer, *Device, commands, 4096, {nullptr, 0, 60, 1, 1, false}));
  kernel().clearFaults();
  EXPECT_TRUE(buffer.isEmpty());
  EXPECT_EQ(kernel().liveObjectCount(), before);
}

// The resource of an unsplit storage serves every plane; a split storage
// answers the plane's binding, its alternate resource first, and plane -1
// follows the texture's format.
TEST_F(GpuResourceMapping, TextureResourcesByPlane) {
  PixelFormatDescriptor colour{}, depth{}, stencil{}, depthStencil{};
  depth.depthBits = 24;
  stencil.stencilBits = 8;
  depthStencil.depthBits = 24;
  depthStencil.stencilBits = 8;
  LinearBufferResource single, primary0, primary1, alternate1;
  SurfRes plane0, plane1;
  plane0.binding.primary = &primary0;
  plane1.binding.primary = &primary1;
  plane1.binding.alternate = &alternate1;

  auto texture = std::make_unique<TextureObject>();
  TextureStorage storage{};
  EXPECT_EQ(getTextureGpuResource(texture.get(), -1), nullptr) << "no storage";
  EXPECT_EQ(getTextureGpuResource(nullptr, 0), nullptr);
  texture->storage = &storage;
  EXPECT_EQ(getTextureGpuResource(texture.get(), 0), nullptr) << "no resource, no planes";
  storage.resource = &single;
  texture->format = &depthStencil;
  for (int32_t plane : {-1, 0, 1})
    EXPECT_EQ(getTextureGpuResource(texture.get(), plane), &single);
  storage.resource = nullptr;
  storage.planes[0] = &plane0;
  storage.planes[1] = &plane1;

  struct Case {
    const char* name;
    const PixelFormatDescriptor* format;
    uint8_t depthStencilPlane;
    int32_t plane;
    GpuResource* expected;
  } cases[] = {
      {"plane 0", &depthStencil, 1, 0, &primary0},
      {"plane 1 takes the alternate", &depthStencil, 0, 1, &alternate1},
      {"colour", &colour, 1, -1, &primary0},
      {"depth only", &depth, 1, -1, &primary0},
      {"stencil only", &stencil, 0, -1, &alternate1},
      {"depth-stencil sampling depth", &depthStencil, 0, -1, &primary0},
      {"depth-stencil sampling stencil", &depthStencil, 1, -1, &alternate1},
      {"no such plane", &colour, 0, 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    texture->format = c.format;
    texture->depthStencilPlane = c.depthStencilPlane;
    EXPECT_EQ(getTextureGpuResource(texture.get(), c.plane), c.expected);
  }
  // The levels' texels live in plane 0 whichever plane is sampled; a
  // stencil-only format's in plane 1.
  struct LevelCase {
    const char* name;
    const PixelFormatDescriptor* format;
    uint8_t depthStencilPlane;
    GpuResource* expected;
  } levelCases[] = {
      {"colour", &colour, 0, &primary0},
      {"depth only", &depth, 0, &primary0},
      {"stencil only", &stencil, 0, &alternate1},
      {"depth-stencil sampling depth", &depthStencil, 0, &primary0},
      {"depth-stencil sampling stencil", &depthStencil, 1, &primary0},
  };
  for (const LevelCase& c : levelCases) {
    SCOPED_TRACE(std::string("levels of ") + c.name);
    texture->format = c.format;
    texture->depthStencilPlane = c.depthStencilPlane;
    EXPECT_EQ(getTextureLevelResource(texture.get()), c.expected);
  }
  storage.planes[1] = nullptr;
  texture->format = &stencil;
  EXPECT_EQ(getTextureGpuResource(texture.get(), -1), nullptr) << "a plane without SurfRes";
  storage.resource = &single;
  texture->format = &depthStencil;
  EXPECT_EQ(getTextureLevelResource(texture.get()), &single) << "the storage's single resource";
}

} // namespace
} // namespace qa::resources
