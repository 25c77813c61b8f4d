// The surface kinds of GPU resources on the simulated device: which kinds
// swap the dimensions they hand to the device, what each kind's release of
// its device buffer does, imports, views and the external-handle rule.
#include "core/resources/GpuResource.h"

#include "memory/ResourceInfoAccessors.h"
#include "tests/hw/HardwareHalfOnKernel.h"

#include <gtest/gtest.h>

namespace qa::resources {
namespace {

// Drives surface allocation, import, view and release against a simulated kernel and checks the
// fields that each step leaves behind. Tests that create buffers end by comparing the kernel's
// live object count with objectsAtStart, so a buffer left over shows up as a mismatch. The shared
// format record is passed to the allocations, and port to the release and dispose calls.
class SurfaceResourceOnKernel : public test::HardwareHalfOnKernel {
protected:
  SurfaceFormatRecord format{32, 0};
};

TEST_F(SurfaceResourceOnKernel, KindsOneAndThreeSwapTheDimensions) {
  struct Case {
    int32_t kind;
    uint32_t width, height;
  } cases[] = {{0, 64, 32}, {1, 32, 64}, {2, 64, 32}, {3, 32, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    // A fresh resource per case keeps one kind's state out of the next. The request stays 64 x 32
    // throughout, so kind 1 must report 32 x 64 and kind 2 must report 64 x 32.
    ImageResource resource;
    ASSERT_TRUE(allocate(resource, *Device, nullptr, 0, 64, 32, c.kind, 0, 1, &format));
    ASSERT_NE(resource.kernelBuffer, nullptr);
    EXPECT_EQ(getBaseWidth64(*resource.kernelBuffer->resourceInfo), c.width);
    EXPECT_EQ(getBaseHeight(*resource.kernelBuffer->resourceInfo), c.height);
    EXPECT_EQ(resource.kind, c.kind);
    // False is the answer when there was a buffer to release; an already empty resource answers
    // true.
    EXPECT_FALSE(resource.releaseDeviceBuffer(port));
    EXPECT_EQ(resource.kernelBuffer, nullptr);
  }
  EXPECT_EQ(kernel().liveObjectCount(), objectsAtStart);
}

TEST_F(SurfaceResourceOnKernel, ExternalHandleKindsDecideAllocateOrImport) {
  struct Case {
    uint32_t handleKind;
    int64_t handle;
    // What counts as absent depends on the handle kind: 0 means none for kind 0, but is a valid
    // handle for kind 1, where -1 means none.
    bool present;
  } cases[] = {{0, 0, false}, {0, 7, true}, {1, -1, false}, {1, 0, true}, {1, 5, true}, {2, -3, false}};
  for (const Case& c : cases)
    EXPECT_EQ(externalHandlePresent(c.handleKind, c.handle), c.present)
        << "kind " << c.handleKind << " handle " << c.handle;
}

TEST_F(SurfaceResourceOnKernel, ReleaseAndDisposeByKind) {
  // A render surface without allocation client leaves its buffer to its
  // owner; disposing of it clears the holder and keeps the object.
  RenderSurfaceResource borrowed;
  ASSERT_TRUE(allocate(borrowed, *Device, nullptr, 0, 16, 16, 0, 0, 1, &format));
  // Saved first because dispose nulls the field, and the test still has to destroy this buffer
  // itself.
  KernelBuffer* buffer = borrowed.kernelBuffer;
  GpuResource* holder = &borrowed;
  borrowed.dispose(port, holder);
  EXPECT_EQ(holder, nullptr);
  EXPECT_EQ(borrowed.kernelBuffer, nullptr) << "the field is cleared either way";
  EXPECT_EQ(kernel().liveObjectCount(), objectsAtStart + 1) << "the owner still holds the buffer";
  destroyBuffer(*Device, nullptr, buffer);

  // An auxiliary surface destroys its buffer.
  AuxSurfaceResource* aux = new AuxSurfaceResource;
  ASSERT_TRUE(allocateAuxSurface(*aux, *Device, nullptr, 0, 16, 16, &format));
  GpuResource* auxHolder = aux;
  aux->dispose(port, auxHolder);
  EXPECT_EQ(auxHolder, nullptr);

  // An empty image resource has nothing to release.
  ImageResource empty;
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_TRUE(empty.releaseDeviceBuffer(port));
  // Holds only if both the explicit destroyBuffer and the auxiliary surface's dispose gave their
  // buffers back.
  EXPECT_EQ(kernel().liveObjectCount(), objectsAtStart);
}

TEST_F(SurfaceResourceOnKernel, ImportsAndViewsShareAKernelBuffer) {
  ImageResource source;
  ASSERT_TRUE(allocate(source, *Device, nullptr, 0, 32, 8, 0, 0, 1, &format));
  ImageResource wrapped;
  ASSERT_TRUE(importSurface(wrapped, *Device, nullptr, 32, 8, 32, 0, false, source.kernelBuffer));
  EXPECT_NE(wrapped.kernelBuffer, source.kernelBuffer);
  EXPECT_EQ(wrapped.kernelBuffer->bo, source.kernelBuffer->bo) << "the same kernel object";

  // The second import route passes a global name and no source buffer.
  uint32_t name = 0;
  ASSERT_TRUE(getBufferFlinkName(*Device, *source.kernelBuffer, name));
  ImageResource opened;
  ASSERT_TRUE(importSurface(opened, *Device, nullptr, 32, 8, 32, name, false, nullptr));
  EXPECT_EQ(getBufferSize(*opened.kernelBuffer), getBufferSize(*source.kernelBuffer));
  ImageResource unknown;
  EXPECT_FALSE(importSurface(unknown, *Device, nullptr, 32, 8, 32, name + 1000, false, nullptr));
  // A failed import must leave no half-made buffer behind.
  EXPECT_EQ(unknown.kernelBuffer, nullptr);

  source.offset = 64;
  RenderSurfaceResource view;
  // Any non-null address will do; it makes the reset by initView visible.
  view.mappedAddress = &view;
  EXPECT_TRUE(initView(view, source, 256));
  EXPECT_EQ(view.kernelBuffer, source.kernelBuffer);
  // The view's offset adds to the source's: 64 + 256 = 320.
  EXPECT_EQ(view.offset, 320u);
  EXPECT_EQ(view.mappedAddress, nullptr);
  // The view holds the source's own pointer, so it is detached here and the buffer is released
  // once, through source.
  view.kernelBuffer = nullptr;

  EXPECT_FALSE(opened.releaseDeviceBuffer(port));
  EXPECT_FALSE(wrapped.releaseDeviceBuffer(port));
  EXPECT_FALSE(source.releaseDeviceBuffer(port));
  EXPECT_EQ(kernel().liveObjectCount(), objectsAtStart);
}

} // namespace
} // namespace qa::resources
