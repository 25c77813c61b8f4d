// A bound program's texture reaches the fragment binding table through
// the loaded driver: the draw's fragment table holds an entry at 16 + the
// program's sampler slot whose surface state describes the 2D storage of
// the unit the sampler uniform names and is relocated to it, and the
// fragment sampler table holds the sampler state with the texture's
// filters. A program that samples nothing gets no texture entry, and a
// pipeline's fragment program is read like a program's. An integer
// texture filtered linearly gives the integer dummy's entry instead; an
// external image is sampled through its clamped parameters. A
// default uniform block kept in memory is uploaded into the stage's ring
// and bound at its buffer slot from the offset it was written at; two
// contexts of one share group drawing one program, in turns and from two
// threads, each bind their own block range and the program's newest
// default block. A buffer whose data moves is bound again only where a
// stage's entries still name its old block.
#include "tests/support/FragmentBindingTables.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace qa::test {
namespace {

constexpr const char* kVertex = "#version 310 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kSampling = "#version 310 es\nprecision mediump float;\nuniform sampler2D s;\nout vec4 c;\n"
                                  "void main() { c = texture(s, vec2(0.5)); }\n";
constexpr const char* kBoundSampling = "#version 310 es\nprecision mediump float;\n"
                                      "layout(binding = 2) uniform sampler2D s;\nout vec4 c;\n"
                                      "void main() { c = texture(s, vec2(0.5)); }\n";
constexpr const char* kPlain = "#version 310 es\nprecision mediump float;\nout vec4 c;\n"
                               "void main() { c = vec4(1.0); }\n";

constexpr uint32_t kTextureEntryBase = kFragmentTextureEntryBase;
constexpr uint32_t kSamplerBytes = 16;
constexpr GLsizei kWidth = 16, kHeight = 8;
/// Surface type 1: a 2D surface.
constexpr uint32_t kSurface2D = 1;

class StageSurfaceLayoutsDriver : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(); }

  GLuint program(const char* fragment) {
    const GLuint p = gl<GLuint>("glCreateProgram");
    gl("glAttachShader", p, compiled(GL_VERTEX_SHADER, kVertex));
    gl("glAttachShader", p, compiled(GL_FRAGMENT_SHADER, fragment));
    linkExpectingSuccess(p);
    gl("glUseProgram", p);
    return p;
  }

  /// A complete 2D texture of one level on \p unit, minified to the
  /// nearest texel and magnified linearly.
  void texture(GLenum unit, GLsizei width = kWidth, GLsizei height = kHeight) {
    GLuint t = 0;
    gl("glActiveTexture", unit);
    gl("glGenTextures", GLsizei(1), &t);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), t);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), width, height);
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_LINEAR));
    gl("glActiveTexture", GLenum(GL_TEXTURE0));
  }

  /// Draws, flushes and reads the fragment tables of the draw's batch.
  FragmentTables drawAndRead() {
    const size_t first = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    gl("glFlush");
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    return fragmentTablesSince(first);
  }

  static const std::vector<uint32_t>* entryAt(const FragmentTables& tables, uint32_t index) {
    const FragmentEntry* entry = tables.entryAt(index);
    return entry ? &entry->state : nullptr;
  }

  /// A buffer of \p bytes bound to \p target's point \p index over
  /// [offset, offset + size).
  static void bufferRange(GLenum target, GLuint index, GLsizeiptr bytes, GLintptr offset, GLsizeiptr size) {
    GLuint b = 0;
    gl("glGenBuffers", GLsizei(1), &b);
    gl("glBindBuffer", target, b);
    gl("glBufferData", target, bytes, static_cast<const void*>(nullptr), GLenum(GL_DYNAMIC_DRAW));
    gl("glBindBufferRange", target, index, b, offset, size);
  }

  static uint32_t field(uint32_t word, uint32_t low, uint32_t high) { return word >> low & ((2u << (high - low)) - 1); }
};

TEST_F(StageSurfaceLayoutsDriver, ASampledTextureGetsItsSurfaceEntryAndItsSamplerState) {
  program(kSampling);
  texture(GL_TEXTURE0);
  const FragmentTables tables = drawAndRead();

  const std::vector<uint32_t>* entry = entryAt(tables, kTextureEntryBase + 0);
  ASSERT_NE(entry, nullptr) << "unit 0 is entry 16 of the fragment table";
  const DecodedSurfaceState state = decodeSurfaceState(entry->data());
  EXPECT_EQ(state.type, kSurface2D);
  EXPECT_EQ(state.width, uint32_t(kWidth));
  EXPECT_EQ(state.height, uint32_t(kHeight));
  EXPECT_EQ(state.mipCount, 0u) << "one level: mip count field 0";
  EXPECT_NE(state.surfaceBase, 0u) << "the address is relocated to the texture's storage";
  EXPECT_NE(state.surfaceBase, tables.batchAddress);
  EXPECT_EQ(state.surfaceBase % 4096, 0u) << "a storage of its own starts on a page";

  ASSERT_TRUE(tables.samplerPointerSent);
  ASSERT_EQ(tables.firstSampler.size(), kSamplerBytes / 4);
  EXPECT_EQ(field(tables.firstSampler[0], 14, 16), 0u) << "GL_NEAREST minification";
  EXPECT_EQ(field(tables.firstSampler[0], 17, 19), 1u) << "GL_LINEAR magnification";
}

TEST_F(StageSurfaceLayoutsDriver, TheTableFollowsTheProgramsSamplersNotTheBoundUnits) {
  struct Case {
    const char* what;
    const char* fragment;
    /// The unit the program's sampler reads; -1: the program samples
    /// nothing.
    GLint unit;
    /// The unit is set through glUniform1i, not by the binding.
    bool setByUniform;
    /// The sampler's slot: the next free one, or its explicit binding.
    uint32_t slot;
  };
  const Case cases[] = {
      {"a program that samples nothing", kPlain, -1, false, 0},
      {"the sampler set to unit 3", kSampling, 3, true, 0},
      {"the sampler bound to unit 2", kBoundSampling, 2, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GLuint p = program(c.fragment);
    // Unit 0 holds a texture of another size, so the entry shows which
    // unit it describes.
    texture(GL_TEXTURE0, kWidth / 2, kHeight / 2);
    if (c.unit >= 0)
      texture(GLenum(GL_TEXTURE0 + c.unit));
    if (c.setByUniform)
      gl("glUniform1i", gl<GLint>("glGetUniformLocation", p, "s"), c.unit);
    const FragmentTables tables = drawAndRead();
    // The program's one sampler has one slot, whatever unit it reads.
    for (uint32_t slot = 0; slot < 8; ++slot)
      EXPECT_EQ(entryAt(tables, kTextureEntryBase + slot) != nullptr, c.unit >= 0 && slot == c.slot) << "slot " << slot;
    if (c.unit >= 0) {
      const std::vector<uint32_t>* entry = entryAt(tables, kTextureEntryBase + c.slot);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(decodeSurfaceState(entry->data()).width, uint32_t(kWidth)) << "the unit the sampler reads";
    }
  }
}

// A program used after a draw that changed nothing gets its own slots:
// the sampler bound to unit 2 sits at slot 2, where the program before it
// had none.
TEST_F(StageSurfaceLayoutsDriver, AProgramUsedAfterADrawThatChangedNothingGetsItsOwnSlots) {
  program(kSampling);
  texture(GL_TEXTURE0, kWidth / 2, kHeight / 2);
  texture(GL_TEXTURE2);
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  program(kBoundSampling);
  const FragmentTables tables = drawAndRead();
  const std::vector<uint32_t>* entry = entryAt(tables, kTextureEntryBase + 2);
  ASSERT_NE(entry, nullptr) << "the new program's slot";
  EXPECT_EQ(decodeSurfaceState(entry->data()).width, uint32_t(kWidth)) << "unit 2's texture";
}

// The same when the arrays were re-pointed too: a draw whose arrays
// changed still publishes the slots of a program bound since the last
// draw.
TEST_F(StageSurfaceLayoutsDriver, AProgramUsedWithRepointedArraysGetsItsOwnSlots) {
  const float first[12] = {}, second[12] = {};
  const auto positions = [](const float* data) {
    gl("glVertexAttribPointer", GLuint(0), GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(0),
       static_cast<const void*>(data));
    gl("glEnableVertexAttribArray", GLuint(0));
  };
  program(kSampling);
  texture(GL_TEXTURE0, kWidth / 2, kHeight / 2);
  texture(GL_TEXTURE2);
  positions(first);
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  positions(second);
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  positions(first);
  program(kBoundSampling);
  const FragmentTables tables = drawAndRead();
  const std::vector<uint32_t>* entry = entryAt(tables, kTextureEntryBase + 2);
  ASSERT_NE(entry, nullptr) << "the new program's slot";
  EXPECT_EQ(decodeSurfaceState(entry->data()).width, uint32_t(kWidth)) << "unit 2's texture";
}

// An integer texture can be sampled with nearest filtering only: filtered
// linearly, the draw's entry describes the context's integer dummy, a
// texture of four 32-bit unsigned channels, with no GL error.
TEST_F(StageSurfaceLayoutsDriver, AnIntegerTextureFilteredLinearlyGivesTheIntegerDummysEntry) {
  program("#version 310 es\nprecision mediump float;\nuniform highp usampler2D s;\nout vec4 c;\n"
          "void main() { c = vec4(texture(s, vec2(0.5))); }\n");
  const auto integerTexture = [](GLenum format, GLsizei width, GLsizei height) {
    GLuint t = 0;
    gl("glGenTextures", GLsizei(1), &t);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), t);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), format, width, height);
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  };
  const auto sampledEntry = [this]() {
    const FragmentTables tables = drawAndRead();
    const std::vector<uint32_t>* entry = entryAt(tables, kTextureEntryBase);
    EXPECT_NE(entry, nullptr) << "the draw sends the sampler's entry";
    return entry ? decodeSurfaceState(entry->data()) : DecodedSurfaceState{};
  };
  integerTexture(GL_RGBA8UI, kWidth, kHeight);
  const DecodedSurfaceState nearest = sampledEntry();
  EXPECT_EQ(nearest.width, uint32_t(kWidth)) << "filtered to the nearest texel: the texture itself";
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_LINEAR));
  const DecodedSurfaceState linear = sampledEntry();
  EXPECT_NE(linear.width, uint32_t(kWidth)) << "filtered linearly: not the texture";
  // The format a GL_RGBA32UI texture is sampled with.
  integerTexture(GL_RGBA32UI, kWidth / 2, kHeight / 2);
  const DecodedSurfaceState wide = sampledEntry();
  EXPECT_EQ(wide.width, uint32_t(kWidth / 2));
  EXPECT_EQ(linear.format, wide.format) << "the dummy has four 32-bit unsigned channels";
  EXPECT_NE(nearest.format, wide.format);
}

// With GL_OES_EGL_image_external_essl3 on, an external texture is sampled
// only with a linear or nearest minification and clamped s and t wraps.
// The texture's own parameters refuse every other wrap and filter, so an
// EGL image bound to the external target is always sampled itself: its
// entry describes the image, also after the refused calls.
TEST_F(StageSurfaceLayoutsDriver, AnExternalImageIsSampledThroughItsClampedParameters) {
  constexpr GLenum kTextureExternal = 0x8D65;
  // GL_RGBA8's byte order: the DRI ABGR8888 code.
  constexpr int kRgbaImageFormat = 0x1004;
  constexpr GLsizei kImageWidth = 32, kImageHeight = 16;
  program("#version 310 es\n#extension GL_OES_EGL_image_external_essl3 : require\nprecision mediump float;\n"
          "uniform mediump samplerExternalOES s;\nout vec4 c;\nvoid main() { c = texture(s, vec2(0.5)); }\n");
  const DriImageExtension* images = screen_->imageExtension();
  ASSERT_NE(images, nullptr);
  DriImageHandle* image =
      images->createImage(screen_->handle(), kImageWidth, kImageHeight, kRgbaImageFormat, 0, nullptr);
  ASSERT_NE(image, nullptr);
  int registered = 0;
  screen_->registerEglImage(&registered, image);
  GLuint t = 0;
  gl("glGenTextures", GLsizei(1), &t);
  gl("glBindTexture", kTextureExternal, t);
  gl("glEGLImageTargetTexture2DOES", kTextureExternal, static_cast<GLeglImageOES>(&registered));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  struct Case {
    const char* what;
    GLenum pname;
    GLint value;
    GLenum error;
  };
  const Case cases[] = {
      {"the defaults", 0, 0, GL_NO_ERROR},
      {"a nearest minification", GL_TEXTURE_MIN_FILTER, GL_NEAREST, GL_NO_ERROR},
      {"a repeat wrap in s", GL_TEXTURE_WRAP_S, GL_REPEAT, GL_INVALID_ENUM},
      {"a mirrored wrap in t", GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT, GL_INVALID_ENUM},
      {"a mipmap minification", GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST, GL_INVALID_ENUM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.pname != 0)
      gl("glTexParameteri", kTextureExternal, c.pname, c.value);
    EXPECT_EQ(glError(), c.error);
    const FragmentTables tables = drawAndRead();
    const std::vector<uint32_t>* entry = entryAt(tables, kTextureEntryBase);
    ASSERT_NE(entry, nullptr) << "the draw sends the sampler's entry";
    const DecodedSurfaceState state = decodeSurfaceState(entry->data());
    EXPECT_EQ(state.width, uint32_t(kImageWidth));
    EXPECT_EQ(state.height, uint32_t(kImageHeight));
  }
  // A sampler object on the unit brings wraps the texture refuses: one
  // that repeats leaves the image unusable, so the draw samples the
  // dummy; a clamping one and no sampler sample the image again.
  GLuint repeating = 0, clamping = 0;
  gl("glGenSamplers", GLsizei(1), &repeating);
  gl("glGenSamplers", GLsizei(1), &clamping);
  // A sampler object's own minification is a mipmap one: both take a
  // linear one, so that only the wraps tell them apart.
  gl("glSamplerParameteri", repeating, GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_LINEAR));
  gl("glSamplerParameteri", clamping, GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_LINEAR));
  for (GLenum wrap : {GLenum(GL_TEXTURE_WRAP_S), GLenum(GL_TEXTURE_WRAP_T)}) {
    gl("glSamplerParameteri", repeating, wrap, GLint(GL_REPEAT));
    gl("glSamplerParameteri", clamping, wrap, GLint(GL_CLAMP_TO_EDGE));
  }
  struct SamplerCase {
    const char* what;
    GLuint sampler;
    bool image;
  };
  const SamplerCase samplerCases[] = {
      {"a repeating sampler object", repeating, false},
      {"a clamping sampler object", clamping, true},
      {"no sampler object", 0, true},
  };
  for (const SamplerCase& c : samplerCases) {
    SCOPED_TRACE(c.what);
    gl("glBindSampler", GLuint(0), c.sampler);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const FragmentTables tables = drawAndRead();
    const std::vector<uint32_t>* entry = entryAt(tables, kTextureEntryBase);
    ASSERT_NE(entry, nullptr) << "the draw sends the sampler's entry";
    const DecodedSurfaceState state = decodeSurfaceState(entry->data());
    EXPECT_EQ(state.width == uint32_t(kImageWidth) && state.height == uint32_t(kImageHeight), c.image)
        << "entry of " << state.width << " x " << state.height;
  }
  gl("glDeleteSamplers", GLsizei(1), &repeating);
  gl("glDeleteSamplers", GLsizei(1), &clamping);
  gl("glDeleteTextures", GLsizei(1), &t);
  images->destroyImage(image);
}

// The link places a stage's storage blocks in its storage entries from 0,
// one entry per atomic counter after them, then its images; storage entry
// j is binding-table entry 56 + j.
constexpr uint32_t kStorageEntryBase = kFragmentStorageEntryBase;
constexpr uint32_t kRawFormat = 0x1FF;
/// Every stage's default uniform block keeps buffer slot 0; the stage's
/// first uniform block takes the next.
constexpr uint32_t kFirstBlockSlot = 1;
constexpr const char* kCounterAndImage =
    "#version 310 es\nprecision mediump float;\nlayout(binding = 1) uniform atomic_uint counter;\n"
    "layout(binding = 2, rgba8) uniform writeonly highp image2D img;\nout vec4 c;\n"
    "void main() { uint n = atomicCounterIncrement(counter); imageStore(img, ivec2(0), vec4(float(n)));"
    " c = vec4(1.0); }\n";
constexpr const char* kBlockCounterAndImage =
    "#version 310 es\nprecision mediump float;\nlayout(binding = 1) uniform atomic_uint counter;\n"
    "layout(binding = 2, rgba8) uniform writeonly highp image2D img;\n"
    "layout(std430, binding = 4) buffer Data { uint words[]; };\nout vec4 c;\n"
    "void main() { uint n = atomicCounterIncrement(counter); words[n] = n;"
    " imageStore(img, ivec2(0), vec4(float(n))); c = vec4(1.0); }\n";

TEST_F(StageSurfaceLayoutsDriver, StorageCounterAndImageEntriesSitWhereTheLinkPlacedThem) {
  struct Case {
    const char* what;
    const char* fragment;
    /// Binding-table entries of the storage block (0: none), the counter
    /// buffer and the image.
    uint32_t storageEntry, counterEntry, imageEntry;
  };
  const Case cases[] = {
      {"a counter and an image", kCounterAndImage, 0, kStorageEntryBase, kStorageEntryBase + 1},
      {"a storage block, a counter and an image", kBlockCounterAndImage, kStorageEntryBase, kStorageEntryBase + 1,
       kStorageEntryBase + 2},
  };
  constexpr GLsizei kImageWidth = 8, kImageHeight = 2;
  constexpr GLsizeiptr kCounterRange = 32, kStorageRange = 128;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    program(c.fragment);
    GLuint image = 0;
    gl("glGenTextures", GLsizei(1), &image);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), image);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), kImageWidth, kImageHeight);
    gl("glBindImageTexture", GLuint(2), image, GLint(0), GLboolean(GL_FALSE), GLint(0), GLenum(GL_WRITE_ONLY),
       GLenum(GL_RGBA8));
    bufferRange(GL_ATOMIC_COUNTER_BUFFER, 1, 256, 4, kCounterRange);
    bufferRange(GL_SHADER_STORAGE_BUFFER, 4, 1024, 0, kStorageRange);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const FragmentTables tables = drawAndRead();

    std::vector<uint32_t> storageEntries;
    for (const FragmentEntry& entry : tables.entries)
      if (entry.index >= kStorageEntryBase && entry.index < kStorageEntryBase + 24)
        storageEntries.push_back(entry.index);
    std::vector<uint32_t> expected = {c.counterEntry, c.imageEntry};
    if (c.storageEntry)
      expected.insert(expected.begin(), c.storageEntry);
    EXPECT_EQ(storageEntries, expected) << "the entries the program reads and no others";

    const std::vector<uint32_t>* imageEntry = entryAt(tables, c.imageEntry);
    ASSERT_NE(imageEntry, nullptr);
    const DecodedSurfaceState imageState = decodeSurfaceState(imageEntry->data());
    EXPECT_EQ(imageState.type, kSurface2D);
    EXPECT_EQ(imageState.width, uint32_t(kImageWidth)) << "the level bound to the image's unit";
    EXPECT_EQ(imageState.height, uint32_t(kImageHeight));
    EXPECT_NE(imageState.surfaceBase, 0u) << "the address is relocated to the texture's storage";
    EXPECT_EQ(imageState.surfaceBase % 4096, 0u) << "a storage of its own starts on a page";

    const std::vector<uint32_t>* counterEntry = entryAt(tables, c.counterEntry);
    ASSERT_NE(counterEntry, nullptr);
    const DecodedSurfaceState counterState = decodeSurfaceState(counterEntry->data());
    EXPECT_EQ(counterState.type, kBufferSurfaceType);
    EXPECT_EQ(counterState.format, kRawFormat);
    EXPECT_EQ(counterState.width, uint32_t(kCounterRange)) << "raw bytes of the bound range";
    EXPECT_EQ(counterState.surfaceBase % 4096, 4u) << "from the range's offset in the counter buffer";

    if (c.storageEntry) {
      const std::vector<uint32_t>* storageEntry = entryAt(tables, c.storageEntry);
      ASSERT_NE(storageEntry, nullptr);
      const DecodedSurfaceState storageState = decodeSurfaceState(storageEntry->data());
      EXPECT_EQ(storageState.type, kBufferSurfaceType);
      EXPECT_EQ(storageState.width, uint32_t(kStorageRange));
    }
  }
}

constexpr const char* kBlockReading =
    "#version 310 es\nprecision mediump float;\nlayout(std140, binding = 3) uniform Tint { vec4 tint[4]; };\n"
    "out vec4 c;\nvoid main() { c = tint[1]; }\n";

// A uniform block bound with glBindBufferRange: the draw's fragment table
// names the bound range as a buffer of 16-byte elements at the block's
// buffer slot, from the range's offset; binding another range moves the
// next draw's entry with it.
TEST_F(StageSurfaceLayoutsDriver, ABoundUniformRangeGetsItsBufferEntry) {
  program(kBlockReading);
  GLuint b = 0;
  gl("glGenBuffers", GLsizei(1), &b);
  gl("glBindBuffer", GLenum(GL_UNIFORM_BUFFER), b);
  gl("glBufferData", GLenum(GL_UNIFORM_BUFFER), GLsizeiptr(1024), static_cast<const void*>(nullptr),
     GLenum(GL_DYNAMIC_DRAW));
  uint64_t firstBase = 0;
  struct Case {
    GLintptr offset;
    GLsizeiptr size;
    /// 16-byte elements: a range that ends inside one still reaches it.
    uint32_t elements;
  };
  for (const Case& c : {Case{256, 64, 4}, Case{512, 128, 8}, Case{768, 100, 7}}) {
    SCOPED_TRACE(c.offset);
    gl("glBindBufferRange", GLenum(GL_UNIFORM_BUFFER), GLuint(3), b, c.offset, c.size);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const FragmentTables tables = drawAndRead();
    std::vector<uint32_t> bufferEntries;
    for (const FragmentEntry& entry : tables.entries)
      if (entry.index < kTextureEntryBase)
        bufferEntries.push_back(entry.index);
    ASSERT_EQ(bufferEntries, std::vector<uint32_t>{kFirstBlockSlot}) << "the block's slot alone";
    const DecodedSurfaceState state = decodeSurfaceState(entryAt(tables, kFirstBlockSlot)->data());
    EXPECT_EQ(state.type, kBufferSurfaceType);
    EXPECT_EQ(state.format, 0u) << "four 32-bit floats an element";
    EXPECT_EQ(state.width, c.elements) << "16-byte elements of the range";
    EXPECT_EQ(state.pitch, 16u);
    if (!firstBase)
      firstBase = state.surfaceBase - uint64_t(c.offset);
    EXPECT_EQ(state.surfaceBase, firstBase + uint64_t(c.offset)) << "from the range's offset in one buffer";
    EXPECT_NE(firstBase, 0u);
  }
}

// A buffer whose data moves to a new block or place is bound again only
// where a stage's entries still name its old block. In one batch: a draw
// with nothing changed, then a draw after a buffer no stage reads (bound
// at a point no block names) moved, which sends what the unchanged draw
// sends, then a draw after the block's own buffer moved, which edits the
// block's entry to the new data. Each buffer is also bound at the generic
// point, so that all its users are searched rather than one point's.
TEST_F(StageSurfaceLayoutsDriver, AMovedBufferIsBoundAgainOnlyWhereAStageStillNamesIt) {
  program(kBlockReading);
  const auto uniformBuffer = [](GLuint point) {
    GLuint b = 0;
    gl("glGenBuffers", GLsizei(1), &b);
    gl("glBindBuffer", GLenum(GL_UNIFORM_BUFFER), b);
    gl("glBufferData", GLenum(GL_UNIFORM_BUFFER), GLsizeiptr(256), static_cast<const void*>(nullptr),
       GLenum(GL_DYNAMIC_DRAW));
    gl("glBindBufferBase", GLenum(GL_UNIFORM_BUFFER), point, b);
    return b;
  };
  const auto respecify = [](GLuint b) {
    gl("glBindBuffer", GLenum(GL_UNIFORM_BUFFER), b);
    gl("glBufferData", GLenum(GL_UNIFORM_BUFFER), GLsizeiptr(512), static_cast<const void*>(nullptr),
       GLenum(GL_DYNAMIC_DRAW));
  };
  const auto draw = [] { gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3)); };
  const GLuint read = uniformBuffer(3);
  const GLuint unread = uniformBuffer(5);
  drawAndRead();

  const size_t first = kernel().submittedBatches().size();
  draw();
  draw();
  respecify(unread);
  draw();
  respecify(read);
  draw();
  gl("glFlush");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  // The commands each draw sent before its primitive, draw by draw.
  std::vector<std::vector<std::string>> sent(1);
  std::vector<std::vector<uint32_t>> edited(1);
  for (const SubmittedCommand& c : commandsSince(first)) {
    const std::string name = c.command.name();
    if (name == "PRIMITIVE") {
      sent.emplace_back();
      edited.emplace_back();
      continue;
    }
    sent.back().push_back(name);
    if (name == "BINDING_TABLE_EDIT_PS")
      for (uint32_t i = 2; i < c.command.Dwords.size(); ++i)
        edited.back().push_back(c.command.dword(i) >> 16 & 0xFF);
  }
  ASSERT_EQ(sent.size(), 5u) << "four draws";
  EXPECT_EQ(sent[2], sent[1]) << "nothing a stage reads moved";
  EXPECT_TRUE(edited[2].empty());
  EXPECT_EQ(edited[3], std::vector<uint32_t>{kFirstBlockSlot}) << "the block's buffer moved";

  const FragmentTables tables = fragmentTablesSince(first);
  const FragmentEntry* before = nullptr;
  for (const FragmentEntry& entry : tables.entries)
    if (entry.index == kFirstBlockSlot && !before)
      before = &entry;
  ASSERT_NE(before, nullptr) << "the batch's first draw binds the block";
  const DecodedSurfaceState moved = decodeSurfaceState(tables.entryAt(kFirstBlockSlot)->state.data());
  EXPECT_NE(moved.surfaceBase, decodeSurfaceState(before->state.data()).surfaceBase) << "the entry follows the data";
  EXPECT_EQ(moved.width, 512u / 16u) << "the whole new store in 16-byte elements";
  gl("glDeleteBuffers", GLsizei(1), &read);
  gl("glDeleteBuffers", GLsizei(1), &unread);
}

// An array of samplers with an explicit binding reads the units from the
// binding on, one per element: the draw sends one texture entry per
// element, in element order, each describing its unit's texture (told
// apart by their widths), and none for the units around them.
TEST_F(StageSurfaceLayoutsDriver, ASamplerArrayBoundAtThreeReadsUnitsThreeToSix) {
  program("#version 310 es\nprecision mediump float;\nlayout(binding = 3) uniform sampler2D s[4];\n"
          "out vec4 c;\nvoid main() { c = texture(s[0], vec2(0.5)) + texture(s[1], vec2(0.5)) +"
          " texture(s[2], vec2(0.5)) + texture(s[3], vec2(0.5)); }\n");
  for (GLsizei k = 0; k < 4; ++k)
    texture(GLenum(GL_TEXTURE3 + k), 2 * (k + 1), 2);
  texture(GL_TEXTURE2, 32, 2);
  texture(GL_TEXTURE7, 64, 2);
  const FragmentTables tables = drawAndRead();
  constexpr uint32_t kTextureEntries = 32;
  std::vector<uint32_t> widths;
  for (uint32_t at = kTextureEntryBase; at < kTextureEntryBase + kTextureEntries; ++at)
    if (const std::vector<uint32_t>* entry = entryAt(tables, at))
      widths.push_back(decodeSurfaceState(entry->data()).width);
  EXPECT_EQ(widths, (std::vector<uint32_t>{2, 4, 6, 8})) << "units 3, 4, 5 and 6";
}

// A texture's swizzle becomes the channel selects of its sampled surface
// state: red 4, green 5, blue 6, alpha 7, zero 0 and one 1, each read
// from the swizzle parameter of its channel.
TEST_F(StageSurfaceLayoutsDriver, ATexturesSwizzleIsItsSurfaceStatesChannelSelects) {
  program(kSampling);
  struct Case {
    const char* what;
    GLint swizzle[4];
    uint32_t selects[4];
  };
  const Case cases[] = {
      {"the identity", {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, {4, 5, 6, 7}},
      {"blue, zero, one, alpha", {GL_BLUE, GL_ZERO, GL_ONE, GL_ALPHA}, {6, 0, 1, 7}},
      {"red everywhere", {GL_RED, GL_RED, GL_RED, GL_RED}, {4, 4, 4, 4}},
      {"alpha, blue, green, red", {GL_ALPHA, GL_BLUE, GL_GREEN, GL_RED}, {7, 6, 5, 4}},
  };
  const GLenum parameters[4] = {GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G, GL_TEXTURE_SWIZZLE_B,
                                GL_TEXTURE_SWIZZLE_A};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    texture(GL_TEXTURE0);
    for (int i = 0; i < 4; ++i)
      gl("glTexParameteri", GLenum(GL_TEXTURE_2D), parameters[i], c.swizzle[i]);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const FragmentTables tables = drawAndRead();
    const std::vector<uint32_t>* entry = entryAt(tables, kTextureEntryBase);
    ASSERT_NE(entry, nullptr);
    const DecodedSurfaceState state = decodeSurfaceState(entry->data());
    EXPECT_EQ((std::vector<uint32_t>{state.redSelect, state.greenSelect, state.blueSelect, state.alphaSelect}),
              std::vector<uint32_t>(std::begin(c.selects), std::end(c.selects)));
  }
}

TEST_F(StageSurfaceLayoutsDriver, APipelinesFragmentProgramGivesItsTextureEntry) {
  const GLuint vertex = gl<GLuint>("glCreateShaderProgramv", GLenum(GL_VERTEX_SHADER), GLsizei(1),
                                   static_cast<const GLchar* const*>(&kVertex));
  const GLuint fragment = gl<GLuint>("glCreateShaderProgramv", GLenum(GL_FRAGMENT_SHADER), GLsizei(1),
                                     static_cast<const GLchar* const*>(&kSampling));
  ASSERT_EQ(programParameter(vertex, GL_LINK_STATUS), GL_TRUE) << programInfoLog(vertex);
  ASSERT_EQ(programParameter(fragment, GL_LINK_STATUS), GL_TRUE) << programInfoLog(fragment);
  GLuint pipeline = 0;
  gl("glGenProgramPipelines", GLsizei(1), &pipeline);
  gl("glUseProgramStages", pipeline, GLbitfield(GL_VERTEX_SHADER_BIT), vertex);
  gl("glUseProgramStages", pipeline, GLbitfield(GL_FRAGMENT_SHADER_BIT), fragment);
  gl("glBindProgramPipeline", pipeline);
  texture(GL_TEXTURE0);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const FragmentTables tables = drawAndRead();
  const std::vector<uint32_t>* entry = entryAt(tables, kTextureEntryBase);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(decodeSurfaceState(entry->data()).width, uint32_t(kWidth));
}

constexpr const char* kIndexedDefaultBlock = "#version 310 es\nprecision mediump float;\nuniform vec4 big[64];\n"
                                            "uniform int k;\nout vec4 c;\nvoid main() { c = big[k]; }\n";

/// Where a draw's fragment buffer entries hold a value: the entry's
/// address and the value's byte offset in its range; a zero address when
/// no entry holds it.
struct ValueInRange {
  uint64_t base = 0;
  uint64_t at = 0;
};

/// Draws whose fragment stage reads its default block from memory.
class DefaultBlockDraws : public StageSurfaceLayoutsDriver {
protected:
  static std::vector<uint32_t> gpuWords(uint64_t address, uint32_t bytes) {
    std::vector<uint32_t> words(bytes / 4);
    EXPECT_TRUE(kernel().readGpuMemory(address, words.data(), bytes));
    return words;
  }

  /// The buffer entries below the texture entries of \p tables.
  static std::vector<DecodedSurfaceState> bufferEntries(const FragmentTables& tables) {
    std::vector<DecodedSurfaceState> found;
    for (const FragmentEntry& entry : tables.entries) {
      const DecodedSurfaceState state = decodeSurfaceState(entry.state.data());
      if (entry.index < kTextureEntryBase && state.type == kBufferSurfaceType && state.surfaceBase != 0)
        found.push_back(state);
    }
    return found;
  }

  static ValueInRange findValue(const FragmentTables& tables, const float (&value)[4]) {
    for (const DecodedSurfaceState& state : bufferEntries(tables)) {
      const std::vector<uint32_t> block = gpuWords(state.surfaceBase, bufferElementsOf(state) * 16);
      for (size_t i = 0; i + 4 <= block.size(); i += 4)
        if (std::memcmp(&block[i], value, sizeof value) == 0)
          return ValueInRange{state.surfaceBase, i * 4};
    }
    return {};
  }
};

// A fragment shader indexing a uniform array at run time reads its default
// block from memory: after each glUniform4f the draw's fragment table holds
// a buffer entry whose range carries the new value, at the same place in
// the range each time; the second block goes to another offset of the
// ring, and the range the first draw's batch read still holds the first
// value.
TEST_F(DefaultBlockDraws, TheDefaultBlockIsReadFromTheRingWhereItsEntryPoints) {
  const GLuint p = program(kIndexedDefaultBlock);
  gl("glUniform1i", gl<GLint>("glGetUniformLocation", p, "k"), GLint(7));
  const GLint element = gl<GLint>("glGetUniformLocation", p, "big[7]");
  ASSERT_GE(element, 0);
  const float values[2][4] = {{1.5f, 2.5f, 3.5f, 4.5f}, {-8.0f, 16.0f, 0.125f, 3.0f}};
  ValueInRange found[2];
  for (uint32_t v = 0; v < 2; ++v) {
    SCOPED_TRACE(testing::Message() << "value " << v);
    gl("glUniform4f", element, values[v][0], values[v][1], values[v][2], values[v][3]);
    found[v] = findValue(drawAndRead(), values[v]);
    ASSERT_NE(found[v].base, 0u) << "a buffer entry's range holds the value";
  }
  EXPECT_EQ(found[1].at, found[0].at) << "big[7] at one place in the block";
  EXPECT_NE(found[1].base, found[0].base) << "the second block at another offset";
  const std::vector<uint32_t> first = gpuWords(found[0].base + found[0].at, 16);
  EXPECT_EQ(std::memcmp(first.data(), values[0], sizeof values[0]), 0) << "the first draw's block is kept";
}

constexpr const char* kDefaultAndNamedBlocks =
    "#version 310 es\nprecision mediump float;\nuniform vec4 big[64];\nuniform int k;\n"
    "layout(std140, binding = 3) uniform Tint { vec4 tint[4]; };\nout vec4 c;\n"
    "void main() { c = big[k] + tint[1]; }\n";

/// The surface-state heap's base: dword 4 of a batch's first command.
constexpr uint64_t kSurfaceHeapByte = 16;

/// Two contexts of one share group drawing one program whose default
/// block is read from memory and whose uniform block sits at binding 3,
/// each context with its own range of one buffer at that point.
class SharedProgramStageState : public DefaultBlockDraws {
protected:
  static constexpr GLsizeiptr kTintBytes = 64;
  static constexpr GLintptr kOffsets[2] = {256, 512};

  void TearDown() override {
    if (other) {
      core_->unbindContext(other);
      EXPECT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
      core_->destroyContext(other);
    }
    DefaultBlockDraws::TearDown();
  }

  void makeCurrent(uint32_t which) {
    ASSERT_EQ(core_->bindContext(which == 0 ? Context : other, Drawable, Drawable), 1);
  }

  /// The address of the buffer entry that covers the block's 64 bytes;
  /// 0 when there is none.
  static uint64_t tintBase(const FragmentTables& tables) {
    uint64_t base = 0;
    for (const DecodedSurfaceState& state : bufferEntries(tables))
      if (bufferElementsOf(state) == uint32_t(kTintBytes / 16))
        base = state.surfaceBase;
    return base;
  }

  DriContextHandle* other = nullptr;
  GLuint tint = 0;
};

// Drawing one program in turns, each context finds its own range bound
// and the default block with the program's newest values, also when the
// other context changed them, drew last and the program was used again;
// then each context draws from a thread of its own, and the batches read
// bind their context's range and the newest values.
TEST_F(SharedProgramStageState, EachContextBindsItsOwnRangeAndTheNewestValues) {
  constexpr uint32_t kRounds = 12;
  // Every batch of the test stays in the kernel's log.
  kernel().setBatchLogLimit(16 * kRounds);
  const GLuint p = program(kDefaultAndNamedBlocks);
  gl("glUniform1i", gl<GLint>("glGetUniformLocation", p, "k"), GLint(7));
  const GLint element = gl<GLint>("glGetUniformLocation", p, "big[7]");
  ASSERT_GE(element, 0);
  gl("glGenBuffers", GLsizei(1), &tint);
  gl("glBindBuffer", GLenum(GL_UNIFORM_BUFFER), tint);
  gl("glBufferData", GLenum(GL_UNIFORM_BUFFER), GLsizeiptr(1024), static_cast<const void*>(nullptr),
     GLenum(GL_DYNAMIC_DRAW));
  gl("glBindBufferRange", GLenum(GL_UNIFORM_BUFFER), GLuint(3), tint, kOffsets[0], kTintBytes);
  other = createContext(request(), Context);
  ASSERT_NE(other, nullptr) << "error " << CreateError;
  makeCurrent(1);
  gl("glUseProgram", p);
  gl("glBindBufferRange", GLenum(GL_UNIFORM_BUFFER), GLuint(3), tint, kOffsets[1], kTintBytes);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  const float values[2][4] = {{1.5f, 2.5f, 3.5f, 4.5f}, {-8.0f, 16.0f, 0.125f, 3.0f}};
  // Uniform values are the program's: another context takes a change when
  // it makes the program current again.
  struct Turn {
    uint32_t context;
    int32_t setValue;
    bool useAgain;
    uint32_t expectedValue;
  };
  const Turn turns[] = {{0, 0, false, 0}, {1, -1, false, 0}, {1, 1, false, 1},
                        {0, -1, true, 1},  {1, -1, false, 1}, {0, -1, false, 1}};
  uint64_t bufferBase = 0;
  uint32_t hardwareContext[2] = {};
  for (const Turn& turn : turns) {
    SCOPED_TRACE(testing::Message() << "context " << turn.context << ", value " << turn.expectedValue);
    makeCurrent(turn.context);
    if (turn.useAgain)
      gl("glUseProgram", p);
    if (turn.setValue >= 0) {
      const float(&v)[4] = values[turn.setValue];
      gl("glUniform4f", element, v[0], v[1], v[2], v[3]);
    }
    const size_t first = kernel().submittedBatches().size();
    const FragmentTables tables = drawAndRead();
    hardwareContext[turn.context] = kernel().submittedBatches()[first].ContextId;
    const uint64_t base = tintBase(tables);
    ASSERT_NE(base, 0u) << "the block's range is bound";
    if (!bufferBase)
      bufferBase = base - uint64_t(kOffsets[turn.context]);
    EXPECT_EQ(base, bufferBase + uint64_t(kOffsets[turn.context])) << "this context's range";
    EXPECT_NE(findValue(tables, values[turn.expectedValue]).base, 0u) << "the newest values";
  }
  ASSERT_NE(hardwareContext[0], hardwareContext[1]);

  // Each thread's draws, then each batch read against its context's range.
  core_->unbindContext(other);
  platform::LoaderWindow& window = screen_->createWindow(WindowWidth, WindowHeight);
  DriDrawableHandle* drawable = dri2_->createNewDrawable(screen_->handle(), screen_->configs()[0], &window);
  ASSERT_NE(drawable, nullptr);
  const size_t first = kernel().submittedBatches().size();
  auto drawing = [&](DriContextHandle* context, DriDrawableHandle* on) {
    if (core_->bindContext(context, on, on) != 1) {
      ADD_FAILURE() << "bind";
      return;
    }
    for (uint32_t i = 0; i < kRounds; ++i) {
      gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
      gl("glFlush");
    }
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    core_->unbindContext(context);
  };
  std::thread one(drawing, Context, Drawable);
  std::thread two(drawing, other, drawable);
  one.join();
  two.join();
  // Surface-state heaps pass from context to context, so the tables in GPU
  // memory now are those of the last batch that used each heap: those
  // batches are read, newest first.
  const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
  std::vector<uint64_t> heapsRead;
  uint32_t drawsRead[2] = {};
  for (size_t b = batches.size(); b-- > first;) {
    const uint32_t which = batches[b].ContextId == hardwareContext[0] ? 0 : 1;
    ASSERT_EQ(batches[b].ContextId, hardwareContext[which]);
    const sim::SubmittedRelocation* heap = relocationAt(batches[b], kSurfaceHeapByte);
    ASSERT_NE(heap, nullptr);
    if (std::find(heapsRead.begin(), heapsRead.end(), heap->TargetAddress) != heapsRead.end())
      continue;
    FragmentTables tables;
    readFragmentTables(batches[b], tables);
    const uint64_t base = tintBase(tables);
    if (!base)
      continue;
    heapsRead.push_back(heap->TargetAddress);
    ++drawsRead[which];
    EXPECT_EQ(base, bufferBase + uint64_t(kOffsets[which])) << "context " << which << "'s range";
    EXPECT_NE(findValue(tables, values[1]).base, 0u) << "context " << which << " reads the newest values";
  }
  // Which context used a heap last depends on the threads' timing.
  EXPECT_GE(drawsRead[0] + drawsRead[1], 1u);
  ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
  core_->destroyDrawable(drawable);
}

} // namespace
} // namespace qa::test
