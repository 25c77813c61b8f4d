// The immediate-mode streams as data stores on a GL context over the
// simulated kernel: a current value written back into a stream whose store
// the draw path has given a GPU block lands in the block's fresh mapping,
// read back through the store; the store's end releases the draw path's
// upload stores with the streams.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/CompilerServices.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/draw/DrawState.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/draw/VertexFetch.h"
#include "core/resources/BufferObject.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/FragmentStageOps.h"
#include "core/glsl/KernelUpload.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/glsl/VertexStageOps.h"
#include "core/resources/BufferStore.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace qa {
namespace {

class ImmediateStoreOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    // What the driver's load installs: with no program current a draw runs
    // the context's default programs, compiled with these whatever an
    // earlier test of the process installed.
    installGlslCompilerOps();
    installShaderPlatformOps();
    installSystemKernelOps();
    installVertexStageOps();
    installFragmentStageOps();
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCompatibility));
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }

  /// Moves stream's data into a GPU block of its store, as the draw path's
  /// uploads do, and points the stream at the mapping.
  void giveGpuBlock(VertexStream& stream) {
    resources::StoreContext stores = storeContextFor(ctx);
    const uint32_t length = 64 * stream.stride;
    ASSERT_TRUE(resources::allocateBufferStore(stores, GL_STREAM_DRAW, stream.store, length, stream.data, nullptr,
                                               false, false));
    ASSERT_TRUE(stream.store.gpuBacked);
    stream.data = stream.store.cpuPointer + stream.store.dataOffset;
  }

  /// Element 0 of stream as the store reads it.
  void readElementZero(VertexStream& stream, float (&out)[4]) {
    resources::StoreContext stores = storeContextFor(ctx);
    std::memset(out, 0, sizeof out);
    ASSERT_TRUE(resources::readBufferStore(stores, stream.store, 0, stream.stride, out));
  }
};

TEST_F(ImmediateStoreOnKernel, AWrittenBackValueReachesAGpuBackedStream) {
  ImmediateVertexStore& store = immediateStore(ctx);
  struct Case {
    const char* what;
    uint32_t attribute;
    uint32_t stream;
    float value[4];
    uint32_t components;
  } cases[] = {
      {"colour", 18, 18, {0.25f, 0.5f, 0.75f, 1.0f}, 4},
      {"normal", 17, 17, {0.0f, 1.0f, 0.0f, 0.0f}, 3},
      {"position through stream 0", 16, 0, {3.0f, 4.0f, 5.0f, 1.0f}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VertexStream& stream = store.streams[c.stream];
    ASSERT_NO_FATAL_FAILURE(giveGpuBlock(stream));
    std::memcpy(store.currentValues[c.attribute], c.value, sizeof c.value);
    store.gpuStreamMask = 1u << c.attribute;
    writeBackDirtyAttributes(ctx);
    EXPECT_EQ(store.gpuStreamMask, 0u);
    ASSERT_NE(stream.data, nullptr) << "the stream points at its fresh mapping";
    EXPECT_EQ(stream.data, stream.store.cpuPointer + stream.store.dataOffset);
    float element[4];
    ASSERT_NO_FATAL_FAILURE(readElementZero(stream, element));
    for (uint32_t i = 0; i < c.components; ++i)
      EXPECT_EQ(element[i], c.value[i]) << "component " << i;
    const uint32_t pointer = c.attribute == 16 ? 16 : c.attribute;
    const uint32_t next = c.attribute == 16 ? uint32_t(store.lastWritten[kVertexCountEntry])
                                            : uint32_t(store.lastWritten[c.attribute]) + 1;
    EXPECT_EQ(store.writePointers[pointer], stream.data + size_t(stream.stride) * next)
        << "the write pointer follows the new block";
  }
}

// A client-array draw leaves the draw path's upload stores with GPU blocks;
// the end of the vertex store lets go of them.
TEST_F(ImmediateStoreOnKernel, TheStoresEndReleasesTheDrawPathsUploadStores) {
  static const float positions[3][4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
  glVertexPointer(4, GL_FLOAT, 0, positions);
  glEnableClientState(GL_VERTEX_ARRAY);
  glDrawArrays(GL_POINTS, 0, 3);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const draw::VertexFetchState* fetch = draw::drawState(ctx).vertexFetch;
  ASSERT_NE(fetch, nullptr);
  uint32_t uploaded = 0;
  for (const draw::AttributeUpload& upload : fetch->uploads)
    uploaded += upload.store.uploader ? 1 : 0;
  ASSERT_GT(uploaded, 0u) << "the client array was uploaded";
  VertexStream& colour = immediateStore(ctx).streams[18];
  ASSERT_NO_FATAL_FAILURE(giveGpuBlock(colour));

  destroyVertexStore(ctx);
  EXPECT_EQ(draw::drawState(ctx).vertexFetch, nullptr);
  EXPECT_EQ(colour.store.uploader, nullptr);
  EXPECT_EQ(colour.data, nullptr);
}

} // namespace
} // namespace qa
