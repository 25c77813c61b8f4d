// Bindless texture and image handles and buffer textures as an application
// reaches them: the driver loaded through the platform loader, a core 4.4
// context current on a window of a simulated GPU, calls by name through the
// platform table, errors read with glGetError and the objects of the
// batches the simulated kernel received.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using qa::test::ContextRequest;
using qa::test::LoadedContext;

/// A simulated GPU and what it offers of bindless handles.
struct Gpu {
  // Names the row in the generated test name, so it must be unique among the rows and hold only
  // letters, digits and underscores.
  const char* name;
  uint16_t deviceId;
  bool bindless;
  /// The handle value of a context's first texture handle.
  GLuint64 firstHandle;
};

// The getters return handles whose bits 11:0 are clear, so setting bit 0 makes a value no getter
// gave out. The residency test tries this bit and bit 11, the two ends of that field.
constexpr GLuint64 kLowBit = 1;

// Shared ground of the fixtures below. The helpers are static and go through the context made
// current for the test. They leave GL errors unread, unless they say otherwise, so a test must
// call glError() before its next GL call that could fail.
class BindlessDriverTest : public LoadedContext {
protected:
  // The debug flag is needed by the test that searches the driver's log for a message: GL allows a
  // context without it to produce no messages at all.
  ContextRequest request() const override { return ContextRequest::core(4, 4).debug(); }

  /// A complete 4 x 4 texture of \p format, bound to GL_TEXTURE_2D.
  static GLuint completeTexture(GLenum format = GL_RGBA8) {
    GLuint name = 0;
    gl("glGenTextures", 1, &name);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
    // Immutable storage of one level limits the mip range to that level. Built level by level, a 4
    // x 4 texture with the default mipmapping filter would need three levels (4, 2, 1) before it
    // counted as complete.
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), 1, format, 4, 4);
    return name;
  }

  /// Makes \p buffer, \p bytes long, and \p texture, a buffer texture of
  /// \p format over all of it; both stay bound to GL_TEXTURE_BUFFER.
  static void bufferTexture(GLsizeiptr bytes, GLenum format, GLuint& buffer, GLuint& texture) {
    gl("glGenBuffers", 1, &buffer);
    gl("glBindBuffer", GLenum(GL_TEXTURE_BUFFER), buffer);
    // No data is passed, so the contents are undefined; the tests look only at sizes, addresses
    // and errors.
    gl("glBufferData", GLenum(GL_TEXTURE_BUFFER), bytes, nullptr, GLenum(GL_STATIC_DRAW));
    gl("glGenTextures", 1, &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_BUFFER), texture);
    // The texture covers as many whole texels as fit: 256 bytes of GL_R32F give 64, and 1000 bytes
    // of GL_RGBA32F give 62 with 8 bytes left over.
    gl("glTexBuffer", GLenum(GL_TEXTURE_BUFFER), format, buffer);
  }

  // Returns 0 when the driver refuses, with the error left for the caller to read. A successful
  // call has a side effect: from then on the texture's parameters can no longer be changed.
  static GLuint64 textureHandle(GLuint texture) { return gl<GLuint64>("glGetTextureHandleARB", texture); }

  // Acts on whatever is bound to GL_TEXTURE_2D, so it must directly follow the completeTexture()
  // call it is meant for, and come before a handle is taken from that texture.
  static void borderColor(const float (&colour)[4]) {
    gl("glTexParameterfv", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BORDER_COLOR), colour);
  }

  /// GPU work in the open batch (a barrier is work of its own), then its
  /// submission; the batch the kernel received.
  static qa::sim::SubmittedBatch submitWork() {
    // Counted before the flush to show that exactly one batch came of it. Otherwise the last
    // submitted batch read below could be an older one, and comparisons between batches would mean
    // nothing.
    const size_t submitted = kernel().submittedBatches().size();
    gl("glMemoryBarrier", GLbitfield(GL_TEXTURE_FETCH_BARRIER_BIT));
    gl("glFlush");
    EXPECT_EQ(kernel().submittedBatches().size(), submitted + 1);
    qa::sim::SubmittedBatch batch;
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void.
    EXPECT_TRUE(kernel().lastSubmittedBatch(batch));
    return batch;
  }

  /// The objects of a batch other than the batch buffer itself, which
  /// the ring of batch buffers changes from batch to batch.
  static std::set<uint32_t> objectsOf(const qa::sim::SubmittedBatch& batch) {
    // The set also folds duplicates together. A test that wants to know whether an object is
    // listed once must go through ObjectHandles itself.
    std::set<uint32_t> objects(batch.ObjectHandles.begin(), batch.ObjectHandles.end());
    objects.erase(batch.BatchHandle);
    return objects;
  }
};

class BindlessHandlesOffered : public BindlessDriverTest, public ::testing::WithParamInterface<Gpu> {
protected:
  // Only the device id differs from the default simulated GPU. The handle values the driver gives
  // out depend on it, which is why each parameter row carries its own first handle.
  qa::sim::SimulatedGpu simulatedGpu() const override {
    qa::sim::SimulatedGpu gpu;
    gpu.DeviceId = GetParam().deviceId;
    return gpu;
  }
};

// The checks read a handle in two parts: bits 31:12 select the texture's surface entry, and the
// upper 32 bits follow the sampling state. Textures with equal sampling state therefore share the
// upper half and differ in the lower, while one texture with two samplings does the reverse.
TEST_P(BindlessHandlesOffered, TextureHandlesAreStableAndSharedByEqualDescriptors) {
  const GLuint texture = completeTexture();
  const GLuint64 first = textureHandle(texture);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The exact value holds only because this is the first handle the context is asked for. Taking
  // any other handle earlier in the test would break it.
  EXPECT_EQ(first, GetParam().firstHandle);
  EXPECT_EQ(textureHandle(texture), first) << "asking again";

  GLuint sampler = 0;
  gl("glGenSamplers", 1, &sampler);
  // Moves the sampler away from the default filter, which the texture still has. With equal
  // sampling states the pair could share the texture's own sampler entry, and the two handles
  // would not have to differ.
  gl("glSamplerParameteri", sampler, GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
  const GLuint64 withSampler = gl<GLuint64>("glGetTextureSamplerHandleARB", texture, sampler);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_NE(withSampler, 0u);
  EXPECT_NE(withSampler, first);
  EXPECT_EQ(withSampler & 0xFFFFF000u, first & 0xFFFFF000u) << "the texture's one surface entry";
  EXPECT_EQ(textureHandle(texture), first) << "the texture's own handle is unchanged";
  // The pair is remembered like the texture alone: asking again gives the same handle and no new
  // entry.
  EXPECT_EQ(gl<GLuint64>("glGetTextureSamplerHandleARB", texture, sampler), withSampler);

  // Equal sampling states share one sampler entry; each texture has its
  // own surface entry.
  const GLuint64 second = textureHandle(completeTexture());
  // Both textures keep default parameters, so the upper halves must match, although the handles
  // come from different objects.
  EXPECT_EQ(second >> 32, first >> 32);
  EXPECT_NE(second & 0xFFFFF000u, first & 0xFFFFF000u);

  // A handle freezes the parameters of its texture and sampler.
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  // The first texture had to be bound again, since completeTexture() left the second one bound.
  // The filters set here and on the sampler below are real changes from the current state, so
  // neither call could be accepted as a change to nothing.
  const GLint linear = GL_LINEAR;
  gl("glTexParameteriv", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), &linear);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  gl("glSamplerParameteri", sampler, GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
}

// A handle can be made only for a border colour of all zeros or all ones in RGB with alpha 0 or 1.
// The textures here stand on both sides of that rule, and the table also covers missing objects
// and incomplete textures.
TEST_P(BindlessHandlesOffered, GettersCheckNamesCompletenessAndBorderColours) {
  // Each borderColor() call below colours the texture made just before it, so these pairs of lines
  // must stay together.
  const GLuint grey = completeTexture();
  borderColor({0.5f, 0.5f, 0.5f, 1.0f});
  const GLuint white = completeTexture();
  borderColor({1.0f, 1.0f, 1.0f, 0.0f});
  const GLuint integer = completeTexture(GL_RGBA32UI);
  const GLuint opaqueBlack[4] = {0, 0, 0, 1};
  // The Iuiv form stores the border as unconverted integers, as an integer format needs; 1 here is
  // the integer one, not a normalised value.
  gl("glTexParameterIuiv", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BORDER_COLOR), opaqueBlack);
  GLuint incomplete = 0;
  gl("glGenTextures", 1, &incomplete);
  // Binding is what turns the generated name into a texture object. It has no storage, so it is
  // incomplete, and the table can tell that case from a name with no object: GL_INVALID_OPERATION
  // against GL_INVALID_VALUE from the texture getter.
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), incomplete);
  GLuint sampler = 0;
  // This sampler keeps its default border of four zeros. Paired with the grey texture it replaces
  // that texture's border, so the pair gets a handle although the texture alone is refused.
  gl("glGenSamplers", 1, &sampler);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas that fill it must capture nothing; what they need
    // comes in as arguments, and those without a use for the sampler ignore it.
    GLuint64 (*get)(GLuint texture, GLuint sampler);
    GLuint texture, sampler;
    GLenum error;
  };
  auto own = [](GLuint t, GLuint) { return gl<GLuint64>("glGetTextureHandleARB", t); };
  auto paired = [](GLuint t, GLuint s) { return gl<GLuint64>("glGetTextureSamplerHandleARB", t, s); };
  // Always asks for level 0 in GL_RGBA8, unlayered, so the rows use it with the white texture,
  // whose storage has that format, and with the incomplete one.
  auto image = [](GLuint t, GLuint) {
    return gl<GLuint64>("glGetImageHandleARB", t, 0, GLboolean(GL_FALSE), 0, GLenum(GL_RGBA8));
  };
  const Case cases[] = {
      {"texture 0", own, 0, 0, GL_INVALID_VALUE},
      {"a name without an object", own, 4242, 0, GL_INVALID_VALUE},
      {"border colour (0.5, 0.5, 0.5, 1)", own, grey, 0, GL_INVALID_OPERATION},
      {"border colour (1, 1, 1, 0)", own, white, 0, GL_NO_ERROR},
      {"integer border (0, 0, 0, 1) on GL_RGBA32UI", own, integer, 0, GL_NO_ERROR},
      {"an incomplete texture", own, incomplete, 0, GL_INVALID_OPERATION},
      {"sampler 0", paired, white, 0, GL_INVALID_VALUE},
      {"a sampler name without an object", paired, white, 4343, GL_INVALID_VALUE},
      {"the default sampler border on a grey texture", paired, grey, sampler, GL_NO_ERROR},
      {"an image of level 0", image, white, 0, GL_NO_ERROR},
      {"an image of an incomplete texture", image, incomplete, 0, GL_INVALID_VALUE},
  };
  for (const Case& c : cases) {
    const GLuint64 handle = c.get(c.texture, c.sampler);
    EXPECT_EQ(glError(), c.error) << c.what;
    // Zero and failure must go together: a refused call returns 0, and a successful one never
    // does.
    EXPECT_EQ(handle == 0, c.error != GL_NO_ERROR) << c.what;
    // Checked on refused rows too, where the handle is 0 and passes trivially.
    EXPECT_EQ(handle & 0xFFF, 0u) << c.what;
  }
  // completeTexture() allocates one level, so level 0 is the only one an image can name.
  const GLuint64 level1 = gl<GLuint64>("glGetImageHandleARB", white, 1, GLboolean(GL_FALSE), 0, GLenum(GL_RGBA8));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "a level the storage lacks";
  EXPECT_EQ(level1, 0u);
  gl<GLuint64>("glGetImageHandleARB", white, 0, GLboolean(GL_TRUE), 0, GLenum(GL_RGBA8));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "a layered image of a 2D texture";
}

TEST_P(BindlessHandlesOffered, ResidencyIsCheckedPerHandleAndKind) {
  const GLuint texture = completeTexture();
  const GLuint64 handle = textureHandle(texture);
  const GLuint64 imageHandle =
      gl<GLuint64>("glGetImageHandleARB", texture, 0, GLboolean(GL_FALSE), 0, GLenum(GL_RGBA8));
  ASSERT_NE(handle, 0u);
  ASSERT_NE(imageHandle, 0u);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Leaves the error state to the caller, since a false answer may mean either not resident or not
  // a texture handle.
  auto resident = [](GLuint64 h) { return gl<GLboolean>("glIsTextureHandleResidentARB", h); };

  // The rows form one sequence and depend on their order: each starts from the residency the rows
  // before it left. At the end the texture handle is non-resident and the image handle resident.
  // The refused calls in between must change neither.
  const std::vector<qa::test::ErrorCase> cases = {
      {"make resident", [&] { gl("glMakeTextureHandleResidentARB", handle); }, GL_NO_ERROR},
      {"resident twice", [&] { gl("glMakeTextureHandleResidentARB", handle); }, GL_INVALID_OPERATION},
      {"a value with bit 0 set", [&] { gl("glMakeTextureHandleResidentARB", handle | kLowBit); },
       GL_INVALID_OPERATION},
      {"a value with bit 11 set", [&] { gl("glMakeTextureHandleNonResidentARB", handle | 0x800); },
       GL_INVALID_OPERATION},
      {"an image call with a texture handle", [&] { gl("glMakeImageHandleResidentARB", handle, GLenum(GL_READ_ONLY)); },
       GL_INVALID_OPERATION},
      {"a texture call with an image handle", [&] { gl("glMakeTextureHandleResidentARB", imageHandle); },
       GL_INVALID_OPERATION},
      {"the image handle resident", [&] { gl("glMakeImageHandleResidentARB", imageHandle, GLenum(GL_READ_WRITE)); },
       GL_NO_ERROR},
      {"make non-resident", [&] { gl("glMakeTextureHandleNonResidentARB", handle); }, GL_NO_ERROR},
      {"non-resident twice", [&] { gl("glMakeTextureHandleNonResidentARB", handle); }, GL_INVALID_OPERATION},
  };
  for (const qa::test::ErrorCase& c : cases) {
    c.call();
    EXPECT_EQ(glError(), c.error) << c.what;
  }
  EXPECT_EQ(resident(handle), GLboolean(GL_FALSE)) << "non-resident at once, before the next batch";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The false answer alone proves little, because the handle is non-resident as well; the error
  // read next shows that the query was refused for its kind.
  EXPECT_EQ(gl<GLboolean>("glIsImageHandleResidentARB", handle), GLboolean(GL_FALSE));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "an image query of a texture handle";
  // The two kinds are tracked apart: making the texture handle non-resident did not touch the
  // image handle of the same texture.
  EXPECT_EQ(gl<GLboolean>("glIsImageHandleResidentARB", imageHandle), GLboolean(GL_TRUE));

  // Resident again while the earlier record waits for the restart: the
  // handle stays resident across it.
  gl("glMakeTextureHandleResidentARB", handle);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  submitWork();
  EXPECT_EQ(resident(handle), GLboolean(GL_TRUE));
  // This time nothing makes the handle resident again before the flush, so the restart really
  // drops its record. The last call then shows that the handle itself outlives that record and can
  // be used afresh.
  gl("glMakeTextureHandleNonResidentARB", handle);
  submitWork();
  EXPECT_EQ(resident(handle), GLboolean(GL_FALSE));
  gl("glMakeTextureHandleResidentARB", handle);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "after the sweep the handle can be made resident again";
}

TEST_P(BindlessHandlesOffered, AResidentHandlesTextureIsAmongTheBatchsObjects) {
  // One texture resident throughout, so that every batch compared declares
  // something; the second one's memory is what its residency adds.
  const GLuint64 other = textureHandle(completeTexture());
  const GLuint64 handle = textureHandle(completeTexture());
  ASSERT_NE(other, 0u);
  ASSERT_NE(handle, 0u);
  gl("glMakeTextureHandleResidentARB", other);
  // The batch that made the textures' storage uses them; the next does not.
  submitWork();
  // The baseline: a batch with only the first handle resident and no other use of either texture.
  // A baseline from the batch before it would already list the second texture's memory and hide
  // what residency adds.
  const std::set<uint32_t> before = objectsOf(submitWork());

  gl("glMakeTextureHandleResidentARB", handle);
  // Kept whole and not passed through objectsOf(), so that an object listed twice is counted twice
  // in the loop below.
  const qa::sim::SubmittedBatch resident = submitWork();
  std::vector<uint32_t> added;
  for (uint32_t object : resident.ObjectHandles)
    if (!before.count(object) && object != resident.BatchHandle)
      added.push_back(object);
  // Fatal on failure, because the checks after it index the first element.
  ASSERT_EQ(added.size(), 1u) << "the texture's memory, once";
  // Nothing in this batch mentions the texture, so only the lasting residency can have put its
  // memory there.
  EXPECT_EQ(objectsOf(submitWork()).count(added[0]), 1u) << "declared to every batch while resident";

  gl("glMakeTextureHandleNonResidentARB", handle);
  EXPECT_EQ(objectsOf(submitWork()).count(added[0]), 0u) << "no longer declared once non-resident";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_P(BindlessHandlesOffered, ABufferTextureWithAHandleKeepsItsBuffer) {
  GLuint buffers[2] = {}, texture = 0;
  gl("glGenBuffers", 2, buffers);
  for (GLuint b : buffers) {
    gl("glBindBuffer", GLenum(GL_TEXTURE_BUFFER), b);
    gl("glBufferData", GLenum(GL_TEXTURE_BUFFER), GLsizeiptr(256), nullptr, GLenum(GL_STATIC_DRAW));
  }
  gl("glGenTextures", 1, &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_BUFFER), texture);
  // 64 bytes from offset 16 are 16 texels of GL_R32F, well inside the 256-byte buffer. The offset
  // is a multiple of 16, as the driver requires; another test shows offset 8 refused.
  gl("glTexBufferRange", GLenum(GL_TEXTURE_BUFFER), GLenum(GL_R32F), buffers[0], GLintptr(16), GLsizeiptr(64));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const GLuint64 handle = textureHandle(texture);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_NE(handle, 0u);
  // The second buffer is valid and has the same size and format, so the refusal can only come from
  // the texture having a handle.
  gl("glTexBuffer", GLenum(GL_TEXTURE_BUFFER), GLenum(GL_R32F), buffers[1]);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));

  gl("glMakeTextureHandleResidentARB", handle);
  const std::set<uint32_t> before = objectsOf(submitWork());
  gl("glMakeTextureHandleNonResidentARB", handle);
  submitWork();
  const std::set<uint32_t> after = objectsOf(submitWork());
  std::vector<uint32_t> dropped;
  // set_difference needs both ranges sorted, which std::set provides. It yields what was declared
  // while the handle was resident and is missing afterwards.
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(dropped));
  EXPECT_EQ(dropped.size(), 1u) << "the buffer's memory went with the residency";
}

// glBufferData on the buffer-texture target is refused for a buffer that
// backs a buffer texture with a handle, whatever the names; a buffer whose
// name only equals a handled texture's is specified as usual.
TEST_P(BindlessHandlesOffered, BufferDataRefusesTheBuffersBehindHandledTexturesOnly) {
  // Buffer and texture names are counted apart: make the buffer behind the
  // handled texture carry a name no texture has.
  GLuint spare[3] = {};
  // The spare names do two jobs. They push the backing buffer's name past the texture's, and they
  // reserve the texture's name as a buffer name, since a core context refuses to bind a buffer
  // name it never generated. If both counts start at 1, the spares are 1 to 3, the backing buffer
  // is 4 and the texture is 1.
  gl("glGenBuffers", 3, spare);
  GLuint backing = 0, texture = 0;
  bufferTexture(GLsizeiptr(64), GLenum(GL_R32F), backing, texture);
  ASSERT_NE(backing, texture);
  // Taking the handle is what protects the backing buffer; residency is not needed for the
  // refusal.
  ASSERT_NE(textureHandle(texture), 0u);
  // The unrelated buffer takes the texture's own name.
  gl("glBindBuffer", GLenum(GL_TEXTURE_BUFFER), texture);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  checkErrors({
      {"the buffer behind the handled texture",
       [&] {
         // glBufferData works on the bound buffer, so each row binds its own first and does not
         // depend on what the setup left bound.
         gl("glBindBuffer", GLenum(GL_TEXTURE_BUFFER), backing);
         gl("glBufferData", GLenum(GL_TEXTURE_BUFFER), GLsizeiptr(32), nullptr, GLenum(GL_STATIC_DRAW));
       },
       GL_INVALID_OPERATION},
      {"a buffer named like the handled texture",
       [&] {
         gl("glBindBuffer", GLenum(GL_TEXTURE_BUFFER), texture);
         gl("glBufferData", GLenum(GL_TEXTURE_BUFFER), GLsizeiptr(32), nullptr, GLenum(GL_STATIC_DRAW));
       },
       GL_NO_ERROR},
  });
}

// Follows the handle the way the GPU would: from the base address in a submitted batch, through
// the index in the handle, to the surface entry in memory, whose type, size and address are then
// checked.
TEST_P(BindlessHandlesOffered, AResidentBufferTextureHandleSamplesItsBufferThroughTheHeap) {
  GLuint buffer = 0, texture = 0;
  bufferTexture(GLsizeiptr(256), GLenum(GL_R32F), buffer, texture);
  const GLuint64 handle = textureHandle(texture);
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Batches submitted before this point are skipped, so the base address found belongs to work
  // done with the handle resident. If several batches carry one, the last is used.
  const size_t first = kernel().submittedBatches().size();
  gl("glMakeTextureHandleResidentARB", handle);
  submitWork();
  submitWork();

  // The bindless base address of the batches names the heap.
  uint64_t heap = 0;
  const std::vector<qa::sim::SubmittedBatch> batches = kernel().submittedBatches();
  for (size_t b = first; b < batches.size(); ++b)
    for (const qa::test::DecodedCommand& c : qa::test::decodeBatch(batches[b].Dwords).Commands)
      if (std::string(c.name()) == "STATE_BASE_ADDRESS")
        if (const qa::sim::SubmittedRelocation* r = qa::test::relocationAt(batches[b], c.byteOffset(16)))
          heap = r->TargetAddress;
  ASSERT_NE(heap, 0u) << "a batch points at the bindless heap";
  // The index is bits 31:12 of the handle and an entry is 64 bytes, or 16 dwords. Index 1, from a
  // low half of 0x1000, therefore reads the 64 bytes at heap + 64.
  const uint64_t index = (handle >> 12) & 0xFFFFF;
  uint32_t entry[16] = {};
  ASSERT_TRUE(kernel().readGpuMemory(heap + index * 64, entry, sizeof entry));
  constexpr uint32_t kBufferSurfaceType = 4;
  EXPECT_EQ(entry[0] >> 29, kBufferSurfaceType) << "the entry is the buffer's surface, not the null one";
  // 64 four-byte texels, stored as 63 over the width, height and depth
  // fields.
  const uint32_t elements = ((entry[2] & 0x7F) | (entry[2] >> 16 & 0x3FFF) << 7 | (entry[3] >> 21) << 21) + 1;
  // The stored count is 63, which fits the 7-bit width field alone; height and depth add nothing,
  // and 63 + 1 gives 64.
  EXPECT_EQ(elements, 64u);
  uint64_t address = 0;
  // Dwords 8 and 9 together hold the 64-bit address, low half first. Copying the bytes avoids
  // reading the dword array through a pointer of another type.
  std::memcpy(&address, entry + 8, sizeof address);
  EXPECT_NE(address, 0u) << "the entry points at the buffer";
}

// Both expected handles have 0x1000 as their low half, so both use surface index 1. The upper
// halves differ: 2 << 38 gives 0x80, and 37 << 36 with 1 << 32 gives 0x251. The casts must come
// before the shifts, which go beyond 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Gpus, BindlessHandlesOffered,
    ::testing::Values(Gpu{"SharedSamplerHeap", 0x6F02, true, (GLuint64(2) << 38) | (GLuint64(1) << 12)},
                      Gpu{"SeparateSamplerHeap", 0xDEAD, true,
                          (GLuint64(37) << 36) | (GLuint64(1) << 32) | (GLuint64(1) << 12)}),
    [](const ::testing::TestParamInfo<Gpu>& info) { return std::string(info.param.name); });

/// The default simulated GPU does not offer the extension.
class BindlessHandlesNotOffered : public BindlessDriverTest {};

// The functions can still be called by name without the extension, so each must refuse by itself.
// The texture and sampler are valid objects, which leaves the missing extension as the reason for
// the error.
TEST_F(BindlessHandlesNotOffered, EveryEntryPointIsAnInvalidOperation) {
  const GLuint texture = completeTexture();
  GLuint sampler = 0;
  gl("glGenSamplers", 1, &sampler);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Well formed, with bits 11:0 clear, so the value's shape gives no separate reason to refuse it.
  const GLuint64 anyHandle = GLuint64(1) << 12;
  struct Case {
    const char* what;
    // These lambdas capture the objects, so a function pointer would not do. The calls that return
    // nothing are wrapped to give 0, which lets one loop check them all; for those rows only the
    // error is a real test.
    std::function<GLuint64()> call;
  };
  const Case cases[] = {
      {"glGetTextureHandleARB", [&] { return textureHandle(texture); }},
      {"glGetTextureSamplerHandleARB",
       [&] { return gl<GLuint64>("glGetTextureSamplerHandleARB", texture, sampler); }},
      {"glGetImageHandleARB",
       [&] { return gl<GLuint64>("glGetImageHandleARB", texture, 0, GLboolean(GL_FALSE), 0, GLenum(GL_RGBA8)); }},
      {"glIsTextureHandleResidentARB",
       [&] { return GLuint64(gl<GLboolean>("glIsTextureHandleResidentARB", anyHandle)); }},
      {"glIsImageHandleResidentARB", [&] { return GLuint64(gl<GLboolean>("glIsImageHandleResidentARB", anyHandle)); }},
      {"glMakeTextureHandleResidentARB", [&] { gl("glMakeTextureHandleResidentARB", anyHandle); return GLuint64(0); }},
      {"glMakeTextureHandleNonResidentARB",
       [&] { gl("glMakeTextureHandleNonResidentARB", anyHandle); return GLuint64(0); }},
      {"glMakeImageHandleResidentARB",
       [&] { gl("glMakeImageHandleResidentARB", anyHandle, GLenum(GL_READ_ONLY)); return GLuint64(0); }},
      {"glMakeImageHandleNonResidentARB",
       [&] { gl("glMakeImageHandleNonResidentARB", anyHandle); return GLuint64(0); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), 0u) << c.what;
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << c.what;
  }
}

/// glTexBufferRange and the direct-state forms through the platform table.
class BufferTexturesDriverTest : public BindlessDriverTest {};

TEST_F(BufferTexturesDriverTest, RangesTargetsAndTheOtherTargetMessage) {
  gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
  // Empties the log, so that the search at the end sees only messages from this test's own calls.
  drainLog();
  GLuint buffer = 0, textures[2] = {};
  gl("glGenBuffers", 1, &buffer);
  gl("glBindBuffer", GLenum(GL_TEXTURE_BUFFER), buffer);
  // 17 bytes put the limit one GL_R8 texel past offset 16: a size of 1 ends at 17 and fits, a size
  // of 2 ends at 18 and does not.
  gl("glBufferData", GLenum(GL_TEXTURE_BUFFER), GLsizeiptr(17), nullptr, GLenum(GL_STATIC_DRAW));
  gl("glGenTextures", 2, textures);
  gl("glBindTexture", GLenum(GL_TEXTURE_BUFFER), textures[0]);
  // The first bind fixes a texture's target for good. This one becomes a 2D texture, which the
  // last call then tries to use as a buffer texture; the buffer-texture binding of the other is
  // not disturbed.
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), textures[1]);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<qa::test::ErrorCase> cases = {
      {"offset 8",
       [&] { gl("glTexBufferRange", GLenum(GL_TEXTURE_BUFFER), GLenum(GL_R8), buffer, GLintptr(8), GLsizeiptr(1)); },
       GL_INVALID_VALUE},
      {"offset 16 and size 1 of 17 bytes",
       [&] { gl("glTexBufferRange", GLenum(GL_TEXTURE_BUFFER), GLenum(GL_R8), buffer, GLintptr(16), GLsizeiptr(1)); },
       GL_NO_ERROR},
      {"a range past the end",
       [&] { gl("glTexBufferRange", GLenum(GL_TEXTURE_BUFFER), GLenum(GL_R8), buffer, GLintptr(16), GLsizeiptr(2)); },
       GL_INVALID_VALUE},
      {"the direct-state range with offset 8",
       [&] {
         // Bytes 8 to 9 lie inside the buffer, so only the alignment is in question. The bound
         // form refuses this offset in the first row, while this form accepts it.
         gl("glTextureBufferRangeEXT", textures[0], GLenum(GL_TEXTURE_BUFFER), GLenum(GL_R8), buffer, GLintptr(8),
            GLsizeiptr(1));
       },
       GL_NO_ERROR},
      {"a buffer name without an object", [&] { gl("glTexBuffer", GLenum(GL_TEXTURE_BUFFER), GLenum(GL_R8), 4242u); },
       GL_INVALID_OPERATION},
      {"detach", [&] { gl("glTexBuffer", GLenum(GL_TEXTURE_BUFFER), GLenum(GL_R8), 0u); }, GL_NO_ERROR},
      {"detach again", [&] { gl("glTexBuffer", GLenum(GL_TEXTURE_BUFFER), GLenum(GL_R8), 0u); }, GL_NO_ERROR},
  };
  checkErrors(cases);
  gl("glTextureBufferEXT", textures[1], GLenum(GL_TEXTURE_BUFFER), GLenum(GL_R8), buffer);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  const std::string expected = "texture " + std::to_string(textures[1]) + ", \"\" is already bound to another target";
  // Searches for a part of the text, since the refused calls in the table may have logged messages
  // too.
  EXPECT_NE(drainLog().find(expected), std::string::npos);
}

TEST_F(BufferTexturesDriverTest, InvalidationAndImageUnitsSeeTheAttachment) {
  GLuint buffer = 0, texture = 0;
  bufferTexture(GLsizeiptr(1000), GLenum(GL_RGBA32F), buffer, texture);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The width is in texels of the attached format. 62 texels of 16 bytes end at byte 992, inside
  // the 1000 bytes; 63 would end at 1008.
  auto invalidate = [&](GLsizei width) {
    gl("glInvalidateTexSubImage", texture, 0, 0, 0, 0, width, 1, 1);
    return glError();
  };
  EXPECT_EQ(invalidate(62), GLenum(GL_NO_ERROR)) << "1000 bytes hold 62 texels of 16 bytes";
  EXPECT_EQ(invalidate(63), GLenum(GL_INVALID_VALUE));

  // This call takes no format argument: the image unit gets the format of the texture itself, so
  // what glTexBuffer attached decides whether the binding is allowed.
  gl("glBindImageTextures", 0u, 1, &texture);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "GL_RGBA32F is an image format";
  // Attaches the same buffer again to change only the format. GL_RGB32F is valid for a buffer
  // texture, so the error below belongs to the image binding.
  gl("glTexBuffer", GLenum(GL_TEXTURE_BUFFER), GLenum(GL_RGB32F), buffer);
  gl("glBindImageTextures", 0u, 1, &texture);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "GL_RGB32F is not";
}

} // namespace
