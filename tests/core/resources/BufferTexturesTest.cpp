// Buffer textures on a whole context made current, where a test can see the
// attachment record, the buffers' reference counts, the texture's formats
// and the flag word, and can make allocations fail.
#include "../context/AllocationFaults.h"
#include "../context/CurrentContextFixture.h"

#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/BufferObject.h"
#include "core/resources/BufferTexture.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureParameters.h"

#include <cstdint>
#include <functional>

namespace qa {
namespace {

// These tests call GL entry points on a current context, then read the objects behind the names to
// see what each call changed. The fixture makes one buffer texture and two buffers, and the tests
// write buffer sizes straight into the objects, so gigabyte ranges need no memory. Reference
// counts are mostly compared with a value saved beforehand, because names and bindings may hold
// references too. Where the dirty flags are checked, a test first sets them to a known state.
constexpr int64_t kGiB = int64_t(1) << 30;

class BufferTexturesTest : public CurrentContextTest {
protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the context
    // without checking it.
    ctx = make({4, 4, ProfileCompatibility});
    ASSERT_NE(ctx, nullptr);
    glGenTextures(1, &textureName);
    // Generating a name only reserves it; the first bind creates the object that texture() looks
    // up and fixes its target.
    glBindTexture(GL_TEXTURE_BUFFER, textureName);
    glGenBuffers(2, buffers);
    // Binding creates each buffer object. The loop ends with buffers[1] bound, so the binding
    // holds no reference to buffers[0], which the deletion test relies on when it expects a count
    // of exactly 1.
    for (GLuint name : buffers)
      glBindBuffer(GL_TEXTURE_BUFFER, name);
    ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  }

  void TearDown() override {
    // Comes before the base teardown, so that destroying the context does not run with allocations
    // set to fail.
    disarmAllocationFaults();
    CurrentContextTest::TearDown();
  }

  // Looks the name up on each call, so it gives null once the name is deleted; a test that needs
  // the object afterwards must save the pointer first.
  BufferObject* buffer(uint32_t i) const {
    return static_cast<BufferObject*>(findObject(ctx->bufferTable, buffers[i]));
  }
  TextureObject* texture() const { return static_cast<TextureObject*>(findObject(ctx->textureTable, textureName)); }
  // Dereferences texture(), so the texture's name must still be alive. A null result means nothing
  // is attached.
  const BufferTextureAttachment* attachment() const { return bufferTextureAttachment(*texture()); }

  GlContext* ctx = nullptr;
  GLuint textureName = 0;
  GLuint buffers[2] = {};
};

TEST_F(BufferTexturesTest, RangesAreCheckedInOrderAndAFailureKeepsTheAttachment) {
  // With 17 bytes, offset 16 leaves exactly one byte: 16 + 1 fits and 16 + 2 does not. The 5 GiB
  // buffer has room for a range whose offset needs more than 32 bits.
  buffer(0)->size = 17;
  buffer(1)->size = 5 * kGiB;
  const GLuint small = buffers[0], large = buffers[1];
  // This is 2^63 - 16, a multiple of 16, so the alignment rule accepts it and the range check has
  // to refuse it. Adding 32 passes INT64_MAX; a wrapped sum would be negative and look smaller
  // than the buffer.
  const GLintptr nearTheTop = INT64_MAX - 15;
  const int32_t smallReferences = buffer(0)->refCount.load(), largeReferences = buffer(1)->refCount.load();
  // The steps share one texture and run in order, so a failing row repeats the attachment left by
  // the last successful row. Inserting or moving a step means updating the rows after it.
  struct Step {
    const char* what;
    std::function<void()> call;
    GLenum error;
    /// The attachment afterwards; buffer 0 for none.
    GLuint buffer;
    // Size 0 stands for the whole buffer, as glTexBuffer records it in the last row. It cannot be
    // confused with a range, since glTexBufferRange refuses size 0.
    int64_t offset, size;
  };
  // In the first row 8 + 4 fits in 17 bytes, so alignment is the sole reason to refuse it; the
  // direct-state row later accepts the same numbers.
  const Step steps[] = {
      {"an offset that is no multiple of 16", [&] { glTexBufferRange(GL_TEXTURE_BUFFER, GL_R8, small, 8, 4); },
       GL_INVALID_VALUE, 0, 0, 0},
      {"offset 16 and size 1 in 17 bytes", [&] { glTexBufferRange(GL_TEXTURE_BUFFER, GL_R8, small, 16, 1); },
       GL_NO_ERROR, small, 16, 1},
      {"one byte past the end", [&] { glTexBufferRange(GL_TEXTURE_BUFFER, GL_R8, small, 16, 2); }, GL_INVALID_VALUE,
       small, 16, 1},
      {"a negative offset", [&] { glTexBufferRange(GL_TEXTURE_BUFFER, GL_R8, small, -16, 1); }, GL_INVALID_VALUE,
       small, 16, 1},
      {"size 0", [&] { glTexBufferRange(GL_TEXTURE_BUFFER, GL_R8, small, 0, 0); }, GL_INVALID_VALUE, small, 16, 1},
      {"another target", [&] { glTexBufferRange(GL_TEXTURE_2D, GL_R8, small, 0, 1); }, GL_INVALID_ENUM, small, 16, 1},
      {"a format buffer textures cannot read",
       [&] { glTexBufferRange(GL_TEXTURE_BUFFER, GL_DEPTH_COMPONENT16, small, 0, 1); }, GL_INVALID_ENUM, small, 16,
       1},
      {"the direct-state form has no alignment rule",
       [&] { glTextureBufferRangeEXT(textureName, GL_TEXTURE_BUFFER, GL_R8, small, 8, 4); }, GL_NO_ERROR, small, 8,
       4},
      {"a range beyond 4 GiB keeps its 64-bit offset",
       [&] { glTexBufferRange(GL_TEXTURE_BUFFER, GL_RGBA8, large, 3 * kGiB, kGiB); }, GL_NO_ERROR, large, 3 * kGiB,
       kGiB},
      {"offset + size overflows", [&] { glTexBufferRange(GL_TEXTURE_BUFFER, GL_RGBA8, large, nearTheTop, 32); },
       GL_INVALID_VALUE, large, 3 * kGiB, kGiB},
      {"a buffer name without an object", [&] { glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA8, 4242); },
       GL_INVALID_OPERATION, large, 3 * kGiB, kGiB},
      {"glTexBuffer takes the whole buffer", [&] { glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA8, small); }, GL_NO_ERROR,
       small, 0, 0},
  };
  for (const Step& s : steps) {
    s.call();
    // The error is read after each call, so a failure is reported against the step that caused it.
    EXPECT_EQ(error(ctx), s.error) << s.what;
    const BufferTextureAttachment* a = attachment();
    if (s.buffer == 0) {
      EXPECT_EQ(a, nullptr) << s.what;
      continue;
    }
    ASSERT_NE(a, nullptr) << s.what;
    EXPECT_EQ(a->bufferName, s.buffer) << s.what;
    EXPECT_EQ(a->offset, s.offset) << s.what;
    EXPECT_EQ(a->size, s.size) << s.what;
  }
  // Three steps attached this buffer, yet the count rises by one, so each replacement must also
  // have released the reference of the record before it.
  EXPECT_EQ(buffer(0)->refCount.load(), smallReferences + 1) << "the attachment holds one reference";
  EXPECT_EQ(buffer(1)->refCount.load(), largeReferences) << "the replaced attachment let its buffer go";
}

TEST_F(BufferTexturesTest, AttachingBufferZeroDetachesAndDropsOneReference) {
  buffer(0)->size = 64;
  const int32_t references = buffer(0)->refCount.load();
  glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA8, 0);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(attachment(), nullptr) << "nothing to detach";

  glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, buffers[0]);
  ASSERT_NE(attachment(), nullptr);
  EXPECT_EQ(buffer(0)->refCount.load(), references + 1);
  EXPECT_EQ(texture()->internalFormat, GLenum(GL_RGBA32F));
  EXPECT_EQ(attachment()->bytesPerTexel, 16u);
  // The flags are cleared and the surface state marked valid by hand, so the checks below see the
  // effect of the detach and not of the attach before it.
  ctx->flags = 0;
  texture()->surfaceStateValid = 1;
  // GL_R8 differs from the attached GL_RGBA32F on purpose: if a detach applied its format
  // argument, the format check below would fail.
  glTexBuffer(GL_TEXTURE_BUFFER, GL_R8, 0);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(attachment(), nullptr);
  EXPECT_EQ(buffer(0)->refCount.load(), references);
  EXPECT_EQ(texture()->internalFormat, GLenum(GL_RGBA32F)) << "detaching keeps the formats";
  EXPECT_EQ(ctx->flags & kTextureStateDirtyBits, kTextureStateDirtyBits);
  EXPECT_EQ(texture()->surfaceStateValid, 0u);
}

TEST_F(BufferTexturesTest, TheAttachmentKeepsItsBufferAfterTheNameIsDeleted) {
  buffer(0)->size = 1000;
  glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, buffers[0]);
  // Saved while the name still resolves, because buffer(0) returns null after the deletion.
  BufferObject* held = buffer(0);
  glDeleteBuffers(1, buffers);
  ASSERT_EQ(findObject(ctx->bufferTable, buffers[0]), nullptr);
  ASSERT_NE(attachment(), nullptr);
  EXPECT_EQ(attachment()->buffer, held);
  // The name is gone and the other buffer is the bound one, so the single reference left is the
  // attachment's. Deleting the texture below gives that up, so held is not read after it.
  EXPECT_EQ(held->refCount.load(), 1);
  EXPECT_EQ(effectiveTexelCount(*attachment()), 62u) << "1000 bytes of 16-byte texels";
  glDeleteTextures(1, &textureName);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(BufferTexturesTest, EffectiveTexelCountFollowsTheBuffersCurrentSize) {
  struct Case {
    const char* what;
    int64_t bufferSize, offset, size;
    uint32_t texelBytes, texels;
  };
  // The usable bytes are the smaller of the range and what the buffer has past the offset. In the
  // shrunk case 100 - 64 leaves 36 bytes, so 9 texels of 4 bytes, not the 16 the range asked for.
  // An offset past the end gives 0, not a negative difference. In the last row 4 GiB of one-byte
  // texels would be 2^32, too many for 32 bits, but the cap gives 2^27.
  const Case cases[] = {
      {"the whole buffer", 1000, 0, 0, 16, 62},
      {"a range inside", 1000, 16, 64, 4, 16},
      {"a range the buffer shrank under", 100, 64, 64, 4, 9},
      {"an offset beyond the shrunk buffer", 32, 64, 64, 4, 0},
      {"capped at 2^27 texels", 4 * kGiB, 0, 0, 1, 134217728},
  };
  BufferObject object{};
  for (const Case& c : cases) {
    object.size = c.bufferSize;
    BufferTextureAttachment a{};
    a.buffer = &object;
    a.offset = c.offset;
    a.size = c.size;
    a.bytesPerTexel = uint8_t(c.texelBytes);
    EXPECT_EQ(effectiveTexelCount(a), c.texels) << c.what;
  }
}

TEST_F(BufferTexturesTest, AFailedRecordAllocationIsOutOfMemoryAndChangesNothing) {
  buffer(0)->size = 64;
  const int32_t references = buffer(0)->refCount.load();
  const GLenum formatBefore = texture()->internalFormat;
  const void* descriptorBefore = texture()->format;
  {
    // The braces end the faults' lifetime right after the call, before the checks run.
    ScopedAllocationFaults faults;
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, buffers[0]);
  }
  EXPECT_EQ(error(ctx), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(attachment(), nullptr);
  EXPECT_EQ(texture()->internalFormat, formatBefore);
  // Compares the pointers themselves: the texture must still refer to the same format descriptor,
  // so formats may not be written before the allocation has succeeded.
  EXPECT_EQ(static_cast<const void*>(texture()->format), descriptorBefore);
  EXPECT_EQ(buffer(0)->refCount.load(), references) << "no reference is left behind";
}

TEST_F(BufferTexturesTest, TheDirectStateFormFindsOrMakesItsTexture) {
  buffer(0)->size = 64;
  GLuint names[2] = {};
  glGenTextures(2, names);
  glBindTexture(GL_TEXTURE_2D, names[0]);
  TextureObject* flat = static_cast<TextureObject*>(findObject(ctx->textureTable, names[0]));
  ASSERT_NE(flat, nullptr);
  const int32_t references = flat->refCount.load();
  // This name already belongs to a 2D texture, so the call must refuse it and also give back any
  // reference its lookup took.
  glTextureBufferEXT(names[0], GL_TEXTURE_BUFFER, GL_RGBA8, buffers[0]);
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(flat->refCount.load(), references);
  EXPECT_EQ(flat->bufferBinding, nullptr);

  // names[1] was generated but never bound, so no object exists yet and the call has to create one
  // with the buffer target.
  glTextureBufferEXT(names[1], GL_TEXTURE_BUFFER, GL_RGBA8, buffers[0]);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  auto* made = static_cast<TextureObject*>(findObject(ctx->textureTable, names[1]));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->targetIndex, uint32_t(TextureTargetBuffer));
  ASSERT_NE(bufferTextureAttachment(*made), nullptr);
  EXPECT_EQ(bufferTextureAttachment(*made)->bufferName, buffers[0]);
  EXPECT_EQ(made->refCount.load(), 1) << "the call's own reference was dropped";
}

TEST_F(BufferTexturesTest, TheBindingCheckPassesAttachedBufferTexturesAndMarksAReplacedStore) {
  uint32_t mask = 0xABCD;
  EXPECT_FALSE(validateTextureBinding(ctx, texture(), texture()->sampler, mask)) << "no attachment";

  buffer(0)->size = 64;
  glTexBuffer(GL_TEXTURE_BUFFER, GL_R32F, buffers[0]);
  struct Case {
    const char* what;
    bool replaceStore;
    int32_t imageUnits;
    uint64_t raised;
  };
  // The first row runs straight after the attach, showing that a fresh attachment does not count
  // as a replaced store. The comparison below is with the whole flag word, so a stray extra bit
  // fails as well.
  const Case cases[] = {
      {"an unchanged store raises nothing", false, 0, 0},
      {"a replaced store marks the texture", true, 0, kTextureStateDirtyBits},
      {"and the image units that hold it", true, 1, kTextureStateDirtyBits | kImageUnitStateDirtyBits},
  };
  for (const Case& c : cases) {
    ctx->flags = 0;
    texture()->surfaceStateValid = 1;
    texture()->imageUnitBindCount = c.imageUnits;
    // Raising the generation number imitates a new store under the attachment without a call that
    // could set flags of its own.
    if (c.replaceStore)
      ++buffer(0)->store.generation;
    EXPECT_TRUE(validateTextureBinding(ctx, texture(), texture()->sampler, mask)) << c.what;
    EXPECT_EQ(ctx->flags, c.raised) << c.what;
    EXPECT_EQ(texture()->surfaceStateValid, c.raised ? 0u : 1u) << c.what;
  }
  // No image unit really holds the texture, so the count written by hand is put back before
  // teardown.
  texture()->imageUnitBindCount = 0;
  EXPECT_EQ(mask, 0xABCDu) << "buffer textures have no levels to report";

  GLuint flatName = 0;
  glGenTextures(1, &flatName);
  glBindTexture(GL_TEXTURE_2D, flatName);
  auto* flat = static_cast<TextureObject*>(findObject(ctx->textureTable, flatName));
  ASSERT_NE(flat, nullptr);
  EXPECT_FALSE(validateTextureBinding(ctx, flat, flat->sampler, mask)) << "a 2D texture without images";
  flat->immutable = 1;
  // The refused call above may have changed the mask, so a new value is set to show that the
  // immutable path leaves it alone.
  mask = 0x1234;
  ctx->flags = 0;
  EXPECT_TRUE(validateTextureBinding(ctx, flat, flat->sampler, mask)) << "immutable textures pass untouched";
  EXPECT_EQ(mask, 0x1234u);
  EXPECT_EQ(ctx->flags, 0u);
}

} // namespace
} // namespace qa
