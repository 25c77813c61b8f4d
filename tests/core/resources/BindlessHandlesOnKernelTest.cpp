// Bindless handles on a GL context over the simulated kernel, where a test
// can read the handle table, the texture references its records hold, the
// bindless heaps and the objects of the batches the kernel received. The
// handle operations are called directly, as the draw path and the entry
// points call them.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/BindlessHandles.h"
#include "core/resources/TextureObject.h"
#include "device/DrmLibrary.h"
#include "device/KernelBuffer.h"
#include "hw/BindlessHeaps.h"
#include "hw/GpuResource.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace qa {
namespace {

// Gives each test a current 4 x 4 core-profile context and the handle table that belongs to it.
// The helpers bridge the two views a test compares: GL names and texture objects on one side, and
// the object handles listed in a batch the kernel received on the other.
class BindlessHandlesOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    CurrentContextOnKernel::SetUp();
    // A fatal failure inside a called function only returns from that function, so the wrapper is
    // needed to stop here too. Otherwise the lines below would use a context that was never made.
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCore));
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    table = ctx->bindlessHandleTable;
    ASSERT_NE(table, nullptr);
  }

  /// A complete 4 x 4 texture, bound to GL_TEXTURE_2D.
  GLuint completeTexture() {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
    // A function that returns a value cannot use the fatal ASSERT forms, so a failure is recorded
    // here and the test goes on with the name.
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    return name;
  }

  TextureObject* textureNamed(GLuint name) {
    return static_cast<TextureObject*>(findObject(ctx->textureTable, name));
  }

  // Creation returns a key while the residency calls take a value, so a test must convert between
  // them. The encoding depends on whether the context has a separate sampler heap, which is why
  // the context is asked instead of fixing one layout.
  uint64_t valueOf(uint64_t key) { return handleValueOfKey(key, usesSeparateSamplerHeap(ctx)); }

  /// Submits the open batch with some GPU work in it; the kernel's record.
  sim::SubmittedBatch submit() {
    noteGpuWork(gpu());
    submitContextBatch(gpu(), FlushBindings{}, kFlushInternal);
    sim::SubmittedBatch batch;
    EXPECT_TRUE(kernel().lastSubmittedBatch(batch));
    return batch;
  }

  static bool hasObject(const sim::SubmittedBatch& batch, uint32_t handle) {
    return std::count(batch.ObjectHandles.begin(), batch.ObjectHandles.end(), handle) != 0;
  }

  // Gives 0 when the texture has no storage, resource or kernel buffer yet. Callers must rule out
  // 0 before searching a batch for the handle.
  static uint32_t memoryHandleOf(const TextureObject& texture) {
    const GpuResource* resource = texture.storage ? texture.storage->wholeResource() : nullptr;
    return resource && resource->kernelBuffer ? resource->kernelBuffer->bo->Handle : 0;
  }

  BindlessHandleTable* table = nullptr;
};

TEST_F(BindlessHandlesOnKernel, AnImplicitHandleKeepsADeletedTextureUntilTheSubmission) {
  GLuint name = completeTexture();
  TextureObject* texture = textureNamed(name);
  ASSERT_NE(texture, nullptr);
  const uint32_t memory = memoryHandleOf(*texture);
  ASSERT_NE(memory, 0u);
  // Closes the batch that was open while the texture was set up, so finding the memory in the next
  // batch is due to the implicit handle and not to the earlier work.
  submit();

  // What a draw does for a sampler uniform fed from a unit, then the
  // application deletes the texture before the batch is submitted.
  const uint64_t value = getTextureHandleCore(table, ctx, name);
  ASSERT_NE(value, 0u);
  EXPECT_EQ(getTextureHandleCore(table, ctx, name), value) << "an existing handle is used again";
  EXPECT_EQ(table->implicitCount, 2u);
  glDeleteTextures(1, &name);
  ASSERT_EQ(findObject(ctx->textureTable, name), nullptr);
  // Deletion drops the references of the name and of the GL_TEXTURE_2D binding. The two left match
  // the two getter calls, since the second call returned the same handle but still counted as a
  // use of its own.
  EXPECT_EQ(texture->refCount.load(), 2) << "each implicit use holds the texture";

  const sim::SubmittedBatch batch = submit();
  EXPECT_TRUE(hasObject(batch, memory)) << "the batch that samples it is told of its memory";
  EXPECT_EQ(table->implicitCount, 0u);
  // Asked by name through the table, because the submission gave up the last references and the
  // texture pointer must not be followed any more.
  EXPECT_FALSE(table->isTextureReferenced(name)) << "the texture went after the submission";
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

// Each getter call here fails for a reason that is found before a use is counted, so the implicit
// count stays at 0. No GL error may be left behind either, because the application made no handle
// call that could explain one.
TEST_F(BindlessHandlesOnKernel, ImplicitGettersGiveZeroWithoutErrors) {
  GLuint name = completeTexture();
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, grey);
  GLuint missingSampler = 77;
  EXPECT_EQ(getTextureHandleCore(table, ctx, 4242), 0u) << "a missing texture";
  EXPECT_EQ(getTextureHandleCore(table, ctx, name), 0u) << "a border colour outside the palette";
  EXPECT_EQ(getTextureSamplerHandleCore(table, ctx, name, missingSampler), 0u) << "a missing sampler";
  EXPECT_EQ(table->implicitCount, 0u);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(BindlessHandlesOnKernel, ResidentAgainWhilePendingKeepsOneRecord) {
  const GLuint name = completeTexture();
  TextureObject* texture = textureNamed(name);
  // Read before the handle exists, so the later counts of exactly one more also show that creating
  // a handle takes no reference; only residency does.
  const int32_t references = texture->refCount.load();
  const uint64_t key = createTextureHandle(ctx, *texture, nullptr);
  ASSERT_NE(key, 0u);
  const uint64_t value = valueOf(key);

  makeHandleResident(ctx, value, false);
  EXPECT_EQ(texture->refCount.load(), references + 1);
  // The reference goes back at once, but the record waits for a submission. Making the handle
  // resident again must therefore take that record out of the pending list instead of adding a
  // second one. The count runs n, n + 1, n, n + 1.
  makeHandleNonResident(ctx, value, false);
  EXPECT_EQ(texture->refCount.load(), references);
  makeHandleResident(ctx, value, false);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(table->residency.size(), 1u);
  ASSERT_NE(table->residentList, nullptr);
  EXPECT_EQ(table->residentList->next, nullptr) << "one record in the resident list";
  EXPECT_EQ(table->pendingNonResidentList, nullptr);
  EXPECT_EQ(texture->refCount.load(), references + 1) << "holding the new reference";

  submit();
  EXPECT_TRUE(isHandleResident(ctx, value, false)) << "the restart's sweep leaves it";
  makeHandleNonResident(ctx, value, false);
  // With no new resident call in between, this submission sweeps the pending record away, which
  // empties both the residency map and the resident list.
  submit();
  EXPECT_EQ(table->residency.size(), 0u);
  EXPECT_EQ(table->residentList, nullptr);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(BindlessHandlesOnKernel, ExhaustedIndexesAreOutOfMemoryNotTheNullEntry) {
  TextureObject* first = textureNamed(completeTexture());
  TextureObject* second = textureNamed(completeTexture());
  ASSERT_NE(createTextureHandle(ctx, *first, nullptr), 0u);

  // The counter holds the last index given out, so setting it to the maximum leaves none. Texture
  // and image handles both draw surface indexes from it, and both must fail with 0 and leave no
  // entry for the texture.
  table->nextSurfaceIndex = kMaxBindlessSurfaceIndex;
  EXPECT_EQ(createTextureHandle(ctx, *second, nullptr), 0u);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_FALSE(table->isTextureReferenced(second->name));
  EXPECT_EQ(createImageHandle(ctx, second->name, 0, false, 0, GL_RGBA8), 0u);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));

  // A sampler state the first handle's differs from needs an index of its
  // own, and there is none either.
  table->nextSurfaceIndex = 10;
  table->nextSamplerIndex = kMaxBindlessSamplerIndex;
  // Without a separate heap, samplers draw from the surface counter as well. One index is left
  // here while the new handle needs two, one for its surface and one for its sampler, so creation
  // still runs out.
  if (!usesSeparateSamplerHeap(ctx))
    table->nextSurfaceIndex = kMaxBindlessSurfaceIndex - 1;
  // The default minification filter uses mipmaps, so nearest makes a sampler state that cannot
  // share the index the first handle got.
  second->sampler.minFilter = FilterNearest;
  EXPECT_EQ(createTextureHandle(ctx, *second, nullptr), 0u);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
  // Running out halfway must undo the texture's entry as well, or the table would list a texture
  // that has no usable handle.
  EXPECT_FALSE(table->isTextureReferenced(second->name));
}

// The grow call writes one entry at the given index and returns its byte offset, enlarging the
// buffer first if the index lies beyond the current class.
TEST_F(BindlessHandlesOnKernel, AHeapGrowsByClassesAndKeepsItsEntries) {
  BindlessHandleHeap& heap = gpu().indirectState.bindlessSurfaceHeap;
  uint32_t entry[16];
  // Every word differs, so a copy that is shifted or cut short shows up in the comparison after
  // the heap has grown.
  for (uint32_t i = 0; i < 16; ++i)
    entry[i] = 0xA0000000u + i;
  // Index 3 lands at byte 192. Class 0 needs 100 x 64 = 6400 bytes, which rounds up to two pages,
  // or 8192.
  EXPECT_EQ(growBindlessHandleHeap(gpu(), heap, entry, sizeof(entry), 3), 3u * 64);
  ASSERT_NE(heap.buffer, nullptr);
  EXPECT_EQ(heap.currentClass, 0u);
  EXPECT_EQ(heap.buffer->bo->Size, 8192u) << "100 entries of 64 bytes, rounded to 4 KiB";

  const uint32_t other[16] = {7};
  // Index 1500 skips class 1 in a single call. 10000 x 64 = 640000 bytes is 156.25 pages, so 157
  // pages or 643072 bytes are allocated.
  EXPECT_EQ(growBindlessHandleHeap(gpu(), heap, other, sizeof(other), 1500), 1500u * 64);
  EXPECT_EQ(heap.currentClass, 2u) << "past 100 and 1000 entries";
  EXPECT_EQ(heap.buffer->bo->Size, 643072u) << "10000 entries of 64 bytes, rounded to 4 KiB";
  // The mapping is read from the heap again, since growth replaced the buffer and a pointer kept
  // from before would refer to the old one.
  EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(heap.mapping) + 3 * 64, entry, sizeof(entry)), 0)
      << "the earlier entry moved with the heap";
  // 0x100000 is one more than the 20 surface bits of a handle value can hold.
  EXPECT_EQ(growBindlessHandleHeap(gpu(), heap, other, sizeof(other), 0x100000), kNoBindlessHeapOffset)
      << "past the heap's maximum";
}

} // namespace
} // namespace qa
