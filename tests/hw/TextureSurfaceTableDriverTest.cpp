// The surface states a loaded driver's draw hands the GPU for what a
// program samples and for the levels its image units hold, read from the
// draw's fragment binding table: the shape of every texture target, the
// mip range, the channel selects of depth, stencil and three-channel
// textures, multisampled depth layouts, and an image unit's view of its
// level (format, layers, samples) as glBindImageTexture set it.
#include "tests/support/BatchDecoder.h"
#include "tests/support/FragmentBindingTables.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

constexpr const char* kTableVertex = "#version 440\nin vec4 p;\nvoid main() { gl_Position = p; }\n";

// Surface types and channel-select codes as the GPU reads them.
constexpr uint32_t kType1D = 0, kType2D = 1, kType3D = 2, kTypeCube = 3;
constexpr uint32_t kAllFaces = 0x3F;
/// A table's "leave the parameter as it is".
constexpr GLint kKeep = -1;
// The compatibility profile's depth texture mode and two of its values.
constexpr GLenum kDepthTextureMode = 0x884B;
/// GL_TEXTURE_FILTER_CONTROL, the texture environment's bias target.
constexpr GLenum kSamplerFilterControl = 0x8500;
constexpr GLint kLuminanceMode = 0x1909, kIntensityMode = 0x8049;
constexpr uint32_t kZero = 0, kOne = 1, kRed = 4, kGreen = 5, kBlue = 6, kAlpha = 7;

/// A fragment shader that reads \p sampler at \p lookup into its colour.
std::string samplingShader(const char* sampler, const char* lookup) {
  return std::string("#version 440\nlayout(binding = 0) uniform ") + sampler + " s;\nout vec4 c;\n" +
         "void main() { c = vec4(" + lookup + "); }\n";
}

class TextureSurfaceTableDriver : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }

  void useProgram(const std::string& fragment) {
    const GLuint p = gl<GLuint>("glCreateProgram");
    gl("glAttachShader", p, compiled(GL_VERTEX_SHADER, kTableVertex));
    gl("glAttachShader", p, compiled(GL_FRAGMENT_SHADER, fragment.c_str()));
    linkExpectingSuccess(p);
    gl("glUseProgram", p);
  }

  /// A new texture bound to \p target on unit 0.
  static GLuint newTexture(GLenum target) {
    GLuint t = 0;
    gl("glActiveTexture", GLenum(GL_TEXTURE0));
    gl("glGenTextures", GLsizei(1), &t);
    gl("glBindTexture", target, t);
    return t;
  }

  static void parameter(GLenum target, GLenum name, GLint value) { gl("glTexParameteri", target, name, value); }

  FragmentTables drawAndRead() {
    const size_t first = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    gl("glFlush");
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    return fragmentTablesSince(first);
  }

  /// The entry \p index of the next draw; fails the test when the draw
  /// wrote none.
  FragmentEntry drawnEntry(uint32_t index) {
    const FragmentTables tables = drawAndRead();
    const FragmentEntry* entry = tables.entryAt(index);
    EXPECT_NE(entry, nullptr) << "the draw writes entry " << index;
    return entry ? *entry : FragmentEntry{index, 0, std::vector<uint32_t>(16)};
  }

  DecodedSurfaceState drawnState(uint32_t index) { return decodeSurfaceState(drawnEntry(index).state.data()); }

  /// A program sampling unit 0 and a new one-level 8-texel-wide RGBA8
  /// texture of \p target (1D, 2D or cube) bound there.
  void useSampledTexture(GLenum target) {
    if (target == GL_TEXTURE_1D)
      useProgram(samplingShader("sampler1D", "texture(s, 0.5)"));
    else if (target == GL_TEXTURE_CUBE_MAP)
      useProgram(samplingShader("samplerCube", "texture(s, vec3(1.0, 0.0, 0.0))"));
    else
      useProgram(samplingShader("sampler2D", "texture(s, vec2(0.5))"));
    newTexture(target);
    if (target == GL_TEXTURE_1D)
      gl("glTexStorage1D", target, GLsizei(1), GLenum(GL_RGBA8), GLsizei(8));
    else
      gl("glTexStorage2D", target, GLsizei(1), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8));
  }

};

// --- Sampled textures: entry 16 of the fragment table is unit 0 ---

struct Shape {
  uint32_t type, surfaceArray, depth, faces;
};

void expectShape(const DecodedSurfaceState& state, const Shape& expected) {
  EXPECT_EQ(state.type, expected.type);
  EXPECT_EQ(state.surfaceArray, expected.surfaceArray);
  EXPECT_EQ(state.depth, expected.depth);
  EXPECT_EQ(state.cubeFaces, expected.faces);
}

TEST_F(TextureSurfaceTableDriver, EveryTargetHasItsShape) {
  struct Case {
    const char* what;
    const char* sampler;
    const char* lookup;
    std::function<void()> make;
    /// The decoded Depth is the stored field plus one.
    Shape expected;
  };
  const Case cases[] = {
      {"a 1D texture of 8 texels", "sampler1D", "texture(s, 0.5)",
       [] {
         newTexture(GL_TEXTURE_1D);
         gl("glTexStorage1D", GLenum(GL_TEXTURE_1D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(8));
       },
       {kType1D, 0, 1, 0}},
      {"a 1D texture of glTexImage1D, not the dummy", "sampler1D", "texture(s, 0.5)",
       [] {
         newTexture(GL_TEXTURE_1D);
         const std::vector<uint8_t> row(8 * 4, 0x7F);
         gl("glTexImage1D", GLenum(GL_TEXTURE_1D), GLint(0), GLint(GL_RGBA8), GLsizei(8), GLint(0), GLenum(GL_RGBA),
            GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(row.data()));
         gl("glTexParameteri", GLenum(GL_TEXTURE_1D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
       },
       {kType1D, 0, 1, 0}},
      {"a 1D array of 3", "sampler1DArray", "texture(s, vec2(0.5, 1.0))",
       [] {
         newTexture(GL_TEXTURE_1D_ARRAY);
         gl("glTexStorage2D", GLenum(GL_TEXTURE_1D_ARRAY), GLsizei(1), GLenum(GL_RGBA8), GLsizei(8), GLsizei(3));
       },
       {kType1D, 1, 3, 0}},
      {"a 2D array of 6: Depth 5", "sampler2DArray", "texture(s, vec3(0.5, 0.5, 1.0))",
       [] {
         newTexture(GL_TEXTURE_2D_ARRAY);
         gl("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(1), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8),
            GLsizei(6));
       },
       {kType2D, 1, 6, 0}},
      {"a cube: Depth 0, every face", "samplerCube", "texture(s, vec3(1.0, 0.0, 0.0))",
       [] {
         newTexture(GL_TEXTURE_CUBE_MAP);
         gl("glTexStorage2D", GLenum(GL_TEXTURE_CUBE_MAP), GLsizei(1), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8));
       },
       {kTypeCube, 0, 1, kAllFaces}},
      {"a cube array of 12 layers: Depth 1", "samplerCubeArray", "texture(s, vec4(1.0, 0.0, 0.0, 1.0))",
       [] {
         newTexture(GL_TEXTURE_CUBE_MAP_ARRAY);
         gl("glTexStorage3D", GLenum(GL_TEXTURE_CUBE_MAP_ARRAY), GLsizei(1), GLenum(GL_RGBA8), GLsizei(8),
            GLsizei(8), GLsizei(12));
       },
       {kTypeCube, 1, 2, kAllFaces}},
      {"a 3D texture of 4 slices", "sampler3D", "texture(s, vec3(0.5))",
       [] {
         newTexture(GL_TEXTURE_3D);
         gl("glTexStorage3D", GLenum(GL_TEXTURE_3D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8),
            GLsizei(4));
       },
       {kType3D, 0, 4, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useProgram(samplingShader(c.sampler, c.lookup));
    c.make();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const DecodedSurfaceState state = drawnState(kFragmentTextureEntryBase);
    expectShape(state, c.expected);
    EXPECT_EQ(state.width, 8u) << "the storage's level 0";
    EXPECT_NE(state.surfaceBase, 0u) << "relocated to the texture's storage";
  }
}

// A view reads its own layers of the storage it shares: a 2D-array view
// of layers 2-4, a cube-array view of the first two cubes of three.
TEST_F(TextureSurfaceTableDriver, AViewShowsItsLayers) {
  struct Case {
    const char* what;
    GLenum target;
    GLsizei storageLayers;
    const char* sampler;
    const char* lookup;
    GLuint firstLayer, layers;
    Shape expected;
    uint32_t firstArrayElement;
  };
  const Case cases[] = {
      // The depth reaches the view's last layer (4), counted from the
      // storage's first: the first array element is where the view starts.
      {"layers 2-4 of a 2D array of 6", GL_TEXTURE_2D_ARRAY, 6, "sampler2DArray", "texture(s, vec3(0.5, 0.5, 1.0))", 2,
       3, {kType2D, 1, 5, 0}, 2},
      {"two cubes of a cube array of three: Depth 1", GL_TEXTURE_CUBE_MAP_ARRAY, 18, "samplerCubeArray",
       "texture(s, vec4(1.0, 0.0, 0.0, 1.0))", 0, 12, {kTypeCube, 1, 2, kAllFaces}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useProgram(samplingShader(c.sampler, c.lookup));
    const GLuint original = newTexture(c.target);
    gl("glTexStorage3D", c.target, GLsizei(1), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8), c.storageLayers);
    GLuint view = 0;
    gl("glGenTextures", GLsizei(1), &view);
    gl("glTextureView", view, c.target, original, GLenum(GL_RGBA8), GLuint(0), GLuint(1), c.firstLayer, c.layers);
    gl("glBindTexture", c.target, view);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const DecodedSurfaceState state = drawnState(kFragmentTextureEntryBase);
    expectShape(state, c.expected);
    EXPECT_EQ(state.minArrayElement, c.firstArrayElement);
  }
}

// A 512 x 512 storage of 10 levels: mip count = min(levels from the base
// level - 1, max level - base level), first mip level = base level.
TEST_F(TextureSurfaceTableDriver, TheMipRangeFollowsTheBaseAndMaxLevels) {
  useProgram(samplingShader("sampler2D", "texture(s, vec2(0.5))"));
  struct Case {
    const char* what;
    GLint baseLevel, maxLevel;
    uint32_t mipCount, firstLevel;
  };
  const Case cases[] = {
      {"the default max level 1000", 0, 1000, 9, 0},
      {"max level 3", 0, 3, 3, 0},
      {"base level 1", 1, 1000, 8, 1},
      {"base level 2, max level 4", 2, 4, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    newTexture(GL_TEXTURE_2D);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(10), GLenum(GL_RGBA8), GLsizei(512), GLsizei(512));
    parameter(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, c.baseLevel);
    parameter(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, c.maxLevel);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const DecodedSurfaceState state = drawnState(kFragmentTextureEntryBase);
    EXPECT_EQ(state.mipCount, c.mipCount);
    EXPECT_EQ(state.minLod, c.firstLevel);
    EXPECT_EQ(state.width, 512u) << "the storage's level 0";
  }
}

// What red, green, blue and alpha read: a depth texture by its depth
// texture mode, a stencil-only texture as red, zero, zero, one, an RGB
// texture held in a four-channel format with alpha one, and the swizzle of
// a colour texture.
TEST_F(TextureSurfaceTableDriver, ChannelSelectsOfDepthStencilAndThreeChannelTextures) {
  struct Case {
    const char* what;
    const char* sampler;
    GLenum internalFormat;
    /// GL_DEPTH_TEXTURE_MODE, or 0 to leave it.
    GLint depthMode;
    /// A swizzle of red and alpha, or kKeep to leave them.
    GLint swizzleRed, swizzleAlpha;
    uint32_t red, green, blue, alpha;
  };
  const Case cases[] = {
      {"depth as luminance", "sampler2D", GL_DEPTH_COMPONENT24, kLuminanceMode, kKeep, kKeep, kRed, kRed, kRed, kOne},
      {"depth as alpha", "sampler2D", GL_DEPTH_COMPONENT24, GL_ALPHA, kKeep, kKeep, kZero, kZero, kZero, kRed},
      {"depth as intensity", "sampler2D", GL_DEPTH_COMPONENT24, kIntensityMode, kKeep, kKeep, kRed, kRed, kRed, kRed},
      {"depth as red", "sampler2D", GL_DEPTH_COMPONENT24, GL_RED, kKeep, kKeep, kRed, kZero, kZero, kOne},
      // A swizzle picks the row's entry for the channel it names.
      {"depth as luminance, red swizzled to alpha", "sampler2D", GL_DEPTH_COMPONENT24, kLuminanceMode, GL_ALPHA, kKeep,
       kOne, kRed, kRed, kOne},
      {"depth as alpha, alpha swizzled to red", "sampler2D", GL_DEPTH_COMPONENT24, GL_ALPHA, kKeep, GL_RED, kZero,
       kZero, kZero, kZero},
      {"stencil only", "usampler2D", GL_STENCIL_INDEX8, 0, kKeep, kKeep, kRed, kZero, kZero, kOne},
      {"RGB8 held as RGBA8", "sampler2D", GL_RGB8, 0, kKeep, kKeep, kRed, kGreen, kBlue, kOne},
      {"RGBA8", "sampler2D", GL_RGBA8, 0, kKeep, kKeep, kRed, kGreen, kBlue, kAlpha},
      {"RGBA8 with red and alpha swizzled", "sampler2D", GL_RGBA8, 0, GL_BLUE, GL_ZERO, kBlue, kGreen, kBlue,
       kZero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useProgram(samplingShader(c.sampler, "texture(s, vec2(0.5))"));
    newTexture(GL_TEXTURE_2D);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), c.internalFormat, GLsizei(8), GLsizei(8));
    parameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    parameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    if (c.depthMode)
      parameter(GL_TEXTURE_2D, kDepthTextureMode, c.depthMode);
    if (c.swizzleRed != kKeep)
      parameter(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, c.swizzleRed);
    if (c.swizzleAlpha != kKeep)
      parameter(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, c.swizzleAlpha);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const DecodedSurfaceState state = drawnState(kFragmentTextureEntryBase);
    EXPECT_EQ(state.redSelect, c.red);
    EXPECT_EQ(state.greenSelect, c.green);
    EXPECT_EQ(state.blueSelect, c.blue);
    EXPECT_EQ(state.alphaSelect, c.alpha);
  }
}

// Sample count codes 1 -> 0, 2 -> 1, 4 -> 2, 8 -> 3; multisampled depth
// is stored in the depth layout except GL_DEPTH32F_STENCIL8.
TEST_F(TextureSurfaceTableDriver, MultisampledTexturesCarryTheirSampleCountAndDepthLayout) {
  struct Case {
    const char* what;
    const char* sampler;
    GLenum internalFormat;
    GLsizei samples;
    uint32_t sampleCode, depthLayout;
  };
  const Case cases[] = {
      {"4-sample RGBA8", "sampler2DMS", GL_RGBA8, 4, 2, 0},
      {"8-sample RGBA8", "sampler2DMS", GL_RGBA8, 8, 3, 0},
      {"4-sample D24S8", "sampler2DMS", GL_DEPTH24_STENCIL8, 4, 2, 1},
      {"4-sample D32FS8", "sampler2DMS", GL_DEPTH32F_STENCIL8, 4, 2, 0},
      {"2-sample D32F", "sampler2DMS", GL_DEPTH_COMPONENT32F, 2, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useProgram(samplingShader(c.sampler, "texelFetch(s, ivec2(0), 0)"));
    newTexture(GL_TEXTURE_2D_MULTISAMPLE);
    gl("glTexStorage2DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE), c.samples, c.internalFormat, GLsizei(8),
       GLsizei(8), GLboolean(GL_TRUE));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const DecodedSurfaceState state = drawnState(kFragmentTextureEntryBase);
    EXPECT_EQ(state.type, kType2D);
    EXPECT_EQ(state.sampleCode, c.sampleCode);
    EXPECT_EQ(state.depthStencilLayout, c.depthLayout);
  }
}

// A buffer texture's element count minus one is split over the width (7
// bits), height (14 bits) and depth fields; the pitch is the element size
// minus one. 1 MiB of RGBA32F is 65536 elements: 127, 511, 0, pitch 15.
TEST_F(TextureSurfaceTableDriver, ABufferTextureSplitsItsElementCountOverTheSizeFields) {
  struct Case {
    const char* what;
    GLenum format;
    GLsizeiptr bytes;
    uint32_t widthField, heightField, depthField, pitchField;
  };
  const Case cases[] = {
      {"1 MiB of RGBA32F", GL_RGBA32F, 1 << 20, 127, 511, 0, 15},
      {"48 bytes of RGBA32F", GL_RGBA32F, 48, 2, 0, 0, 15},
      {"1 MiB of R32F", GL_R32F, 1 << 20, 127, 2047, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useProgram(samplingShader("samplerBuffer", "texelFetch(s, 0)"));
    GLuint buffer = 0;
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_TEXTURE_BUFFER), buffer);
    gl("glBufferData", GLenum(GL_TEXTURE_BUFFER), c.bytes, static_cast<const void*>(nullptr), GLenum(GL_STATIC_DRAW));
    newTexture(GL_TEXTURE_BUFFER);
    gl("glTexBuffer", GLenum(GL_TEXTURE_BUFFER), c.format, buffer);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const DecodedSurfaceState state = drawnState(kFragmentTextureEntryBase);
    EXPECT_EQ(state.type, kBufferSurfaceType);
    EXPECT_EQ(state.width - 1, c.widthField);
    EXPECT_EQ(state.height - 1, c.heightField);
    EXPECT_EQ(state.depth - 1, c.depthField);
    EXPECT_EQ(state.pitch - 1, c.pitchField);
  }
}

// Replacing the store of the buffer behind a buffer texture makes the
// next draw describe the new store, whether the texture is bound on the
// active unit or on another one: 48 bytes of RGBA32F are 3 elements,
// 1 MiB 65,536. A draw that still named the old block would read memory
// the store has given back.
TEST_F(TextureSurfaceTableDriver, AReplacedStoreBehindABufferTextureIsDescribedByTheNextDraw) {
  struct Case {
    const char* what;
    GLenum samplingUnit;
  };
  for (const Case& c : {Case{"the active unit", GL_TEXTURE0}, Case{"another unit", GL_TEXTURE1}}) {
    SCOPED_TRACE(c.what);
    const GLint unitIndex = GLint(c.samplingUnit - GL_TEXTURE0);
    useProgram(samplingShader("samplerBuffer", "texelFetch(s, 0)"));
    gl("glUniform1i", GLint(0), unitIndex);
    GLuint buffer = 0;
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_TEXTURE_BUFFER), buffer);
    gl("glBufferData", GLenum(GL_TEXTURE_BUFFER), GLsizeiptr(48), static_cast<const void*>(nullptr),
       GLenum(GL_STATIC_DRAW));
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glActiveTexture", c.samplingUnit);
    gl("glBindTexture", GLenum(GL_TEXTURE_BUFFER), texture);
    gl("glTexBuffer", GLenum(GL_TEXTURE_BUFFER), GLenum(GL_RGBA32F), buffer);
    gl("glActiveTexture", GLenum(GL_TEXTURE0));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const DecodedSurfaceState before = drawnState(kFragmentTextureEntryBase);
    EXPECT_EQ(bufferElementsOf(before), 3u);

    gl("glBufferData", GLenum(GL_TEXTURE_BUFFER), GLsizeiptr(1 << 20), static_cast<const void*>(nullptr),
       GLenum(GL_STATIC_DRAW));
    const DecodedSurfaceState after = drawnState(kFragmentTextureEntryBase);
    EXPECT_EQ(after.type, kBufferSurfaceType);
    EXPECT_EQ(bufferElementsOf(after), 65536u);
    EXPECT_NE(after.surfaceBase, before.surfaceBase) << "the new store lies elsewhere";
    gl("glActiveTexture", c.samplingUnit);
    gl("glBindTexture", GLenum(GL_TEXTURE_BUFFER), GLuint(0));
    gl("glActiveTexture", GLenum(GL_TEXTURE0));
    gl("glDeleteTextures", GLsizei(1), &texture);
    gl("glDeleteBuffers", GLsizei(1), &buffer);
  }
}

// A uniform range rebound at the same offset with only another size is a
// changed binding: the next draw writes the block's entry again with the
// new element count (16-byte elements, a partial one counted), at the same
// address. Every stage's default block keeps buffer slot 0, so the block
// is entry 1.
TEST_F(TextureSurfaceTableDriver, AUniformRangeThatOnlyChangesItsSizeIsWrittenAgain) {
  constexpr uint32_t kBlockEntry = 1;
  useProgram("#version 440\nlayout(std140, binding = 3) uniform Tint { vec4 tint[8]; };\nout vec4 c;\n"
             "void main() { c = tint[1]; }\n");
  GLuint b = 0;
  gl("glGenBuffers", GLsizei(1), &b);
  gl("glBindBuffer", GLenum(GL_UNIFORM_BUFFER), b);
  gl("glBufferData", GLenum(GL_UNIFORM_BUFFER), GLsizeiptr(1024), static_cast<const void*>(nullptr),
     GLenum(GL_DYNAMIC_DRAW));
  uint64_t base = 0;
  struct Case {
    GLsizeiptr size;
    uint32_t elements;
  };
  for (const Case& c : {Case{64, 4}, Case{128, 8}, Case{100, 7}}) {
    SCOPED_TRACE(c.size);
    gl("glBindBufferRange", GLenum(GL_UNIFORM_BUFFER), GLuint(3), b, GLintptr(256), c.size);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const DecodedSurfaceState state = drawnState(kBlockEntry);
    EXPECT_EQ(state.type, kBufferSurfaceType);
    EXPECT_EQ(bufferElementsOf(state), c.elements);
    EXPECT_EQ(state.pitch, 16u);
    if (!base)
      base = state.surfaceBase;
    EXPECT_EQ(state.surfaceBase, base) << "the same offset in the same buffer";
  }
}

// With constant gathering on (the default), a buffer the batch being
// built already reads must not change under it. Moving the block's range
// within that buffer makes the next draw wait for it in the same batch
// (the resource streamer stores the batch serial and is started again)
// or, without the streamer, submits the batch first; a range of a buffer
// no draw read yet does neither.
class BufferHazardDriver : public TextureSurfaceTableDriver, public ::testing::WithParamInterface<bool> {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_disableResourceStreamer", GetParam() ? "0" : "1"}};
  }
};

/// The streamer start commands after the first primitive of \p batch.
size_t streamerStartsAfterTheFirstPrimitive(const std::vector<uint32_t>& batch) {
  constexpr uint32_t kStreamerStart = 0x03000001;
  size_t starts = 0;
  bool drawn = false;
  for (const DecodedCommand& c : decodeBatch(batch).Commands) {
    drawn = drawn || std::string(c.name()) == "PRIMITIVE";
    if (drawn && c.dword(0) == kStreamerStart)
      ++starts;
  }
  return starts;
}

TEST_P(BufferHazardDriver, MovingARangeOfABufferTheBatchReadsWaitsOrSubmitsFirst) {
  const bool streamer = GetParam();
  useProgram("#version 440\nlayout(std140, binding = 3) uniform Tint { vec4 tint[4]; };\nout vec4 c;\n"
             "void main() { c = tint[1]; }\n");
  struct Case {
    const char* what;
    bool sameBuffer;
  };
  for (const Case& c : {Case{"another range of the buffer the first draw read", true},
                        Case{"a range of a buffer no draw read yet", false}}) {
    SCOPED_TRACE(c.what);
    GLuint buffers[2] = {};
    gl("glGenBuffers", GLsizei(2), buffers);
    for (GLuint b : buffers) {
      gl("glBindBuffer", GLenum(GL_UNIFORM_BUFFER), b);
      gl("glBufferData", GLenum(GL_UNIFORM_BUFFER), GLsizeiptr(1024), static_cast<const void*>(nullptr),
         GLenum(GL_DYNAMIC_DRAW));
    }
    gl("glBindBufferRange", GLenum(GL_UNIFORM_BUFFER), GLuint(3), buffers[0], GLintptr(0), GLsizeiptr(64));
    gl("glFlush");
    const size_t first = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    gl("glBindBufferRange", GLenum(GL_UNIFORM_BUFFER), GLuint(3), buffers[c.sameBuffer ? 0 : 1], GLintptr(256),
       GLsizeiptr(64));
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const size_t beforeTheFlush = kernel().submittedBatches().size() - first;
    gl("glFlush");
    const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
    ASSERT_GT(batches.size(), first);
    const bool hazard = c.sameBuffer;
    EXPECT_EQ(beforeTheFlush, hazard && !streamer ? 1u : 0u) << "a submission ahead of the second draw";
    EXPECT_EQ(streamerStartsAfterTheFirstPrimitive(batches[first].Dwords), hazard && streamer ? 1u : 0u)
        << "a streamer start between the draws";
    gl("glDeleteBuffers", GLsizei(2), buffers);
  }
}

INSTANTIATE_TEST_SUITE_P(Streamer, BufferHazardDriver, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "On" : "Off");
                         });

// A storage block over a whole 1 GiB buffer: a raw surface whose byte
// count minus one, 2^30 - 1, fills the width (0x7F), height (0x3FFF) and
// depth (0x1FF) fields. With no counters or images before it the block is
// the first storage entry.
TEST_F(TextureSurfaceTableDriver, AOneGibibyteStorageBlockFillsTheSizeFields) {
  constexpr GLsizeiptr kGibibyte = GLsizeiptr(1) << 30;
  useProgram("#version 440\nlayout(std430, binding = 4) buffer Data { vec4 data[]; };\nout vec4 c;\n"
             "void main() { c = data[1]; }\n");
  GLuint b = 0;
  gl("glGenBuffers", GLsizei(1), &b);
  gl("glBindBuffer", GLenum(GL_SHADER_STORAGE_BUFFER), b);
  gl("glBufferData", GLenum(GL_SHADER_STORAGE_BUFFER), kGibibyte, static_cast<const void*>(nullptr),
     GLenum(GL_DYNAMIC_DRAW));
  gl("glBindBufferBase", GLenum(GL_SHADER_STORAGE_BUFFER), GLuint(4), b);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const DecodedSurfaceState state = drawnState(kFragmentStorageEntryBase);
  EXPECT_EQ(state.type, kBufferSurfaceType);
  EXPECT_EQ(state.width - 1, 0x7Fu);
  EXPECT_EQ(state.height - 1, 0x3FFFu);
  EXPECT_EQ(state.depth - 1, 0x1FFu);
}

// --- Sampler states: the fragment sampler table's first slot is unit 0 ---

/// A field of a sampler state: dword, lowest and highest bit, and the value
/// the GPU must read there.
struct SamplerField {
  const char* name;
  uint32_t dword, low, high, value;
};

constexpr GLenum kClamp = 0x2900;

// Each case sets parameters on a one-level 8 x 8 texture (a cube for the
// seamless rows) whose filters default to GL_LINEAR both ways, then reads
// the sampler state the draw placed.
TEST_F(TextureSurfaceTableDriver, SamplerStatesCarryTheParametersAsTheGpuReadsThem) {
  struct Case {
    const char* what;
    GLenum target;
    std::function<void(GLenum target)> set;
    std::vector<SamplerField> fields;
  };
  constexpr GLenum k2D = GL_TEXTURE_2D, kCube = GL_TEXTURE_CUBE_MAP, k1D = GL_TEXTURE_1D;
  const auto bias = [](GLfloat b) {
    return [b](GLenum target) { gl("glTexParameterf", target, GLenum(GL_TEXTURE_LOD_BIAS), b); };
  };
  // The unit's own bias (the texture environment's filter control) adds
  // to the texture's; the sum is clamped to [-16, 15], and a NaN sum is 15.
  const auto unitAndTextureBias = [](GLfloat unit, GLfloat texture) {
    return [unit, texture](GLenum target) {
      gl("glTexEnvf", kSamplerFilterControl, GLenum(GL_TEXTURE_LOD_BIAS), unit);
      gl("glTexParameterf", target, GLenum(GL_TEXTURE_LOD_BIAS), texture);
    };
  };
  // The LOD range in 4.8 fixed point: minimum in dword 1 bits 31:20,
  // maximum in bits 19:8; a negative maximum gives 0 to 0, a negative
  // minimum starts at 0.
  const auto lodRange = [](GLfloat minimum, GLfloat maximum) {
    return [minimum, maximum](GLenum target) {
      gl("glTexParameterf", target, GLenum(GL_TEXTURE_MIN_LOD), minimum);
      gl("glTexParameterf", target, GLenum(GL_TEXTURE_MAX_LOD), maximum);
    };
  };
  const auto lodFields = [](uint32_t minimum, uint32_t maximum) {
    return std::vector<SamplerField>{{"minimum LOD", 1, 20, 31, minimum}, {"maximum LOD", 1, 8, 19, maximum}};
  };
  const auto anisotropy = [](GLfloat a, GLint minFilter) {
    return [a, minFilter](GLenum target) {
      gl("glTexParameteri", target, GLenum(GL_TEXTURE_MIN_FILTER), minFilter);
      gl("glTexParameterf", target, GLenum(GL_TEXTURE_MAX_ANISOTROPY), a);
    };
  };
  const auto wraps = [](GLint s, GLint t, GLint r) {
    return [s, t, r](GLenum target) {
      gl("glDisable", GLenum(GL_TEXTURE_CUBE_MAP_SEAMLESS));
      gl("glTexParameteri", target, GLenum(GL_TEXTURE_WRAP_S), s);
      gl("glTexParameteri", target, GLenum(GL_TEXTURE_WRAP_T), t);
      gl("glTexParameteri", target, GLenum(GL_TEXTURE_WRAP_R), r);
    };
  };
  const auto compare = [](GLint function) {
    return [function](GLenum target) {
      gl("glTexParameteri", target, GLenum(GL_TEXTURE_COMPARE_MODE), GLint(GL_COMPARE_REF_TO_TEXTURE));
      gl("glTexParameteri", target, GLenum(GL_TEXTURE_COMPARE_FUNC), function);
    };
  };
  // LOD bias: signed 4.8 fixed point in dword 0 bits 13:1.
  const auto biasField = [](uint32_t v) { return SamplerField{"LOD bias", 0, 1, 13, v}; };
  const auto minFilter = [](uint32_t v) { return SamplerField{"minification filter", 0, 14, 16, v}; };
  const auto magFilter = [](uint32_t v) { return SamplerField{"magnification filter", 0, 17, 19, v}; };
  const auto ratio = [](uint32_t v) { return SamplerField{"anisotropy ratio", 3, 19, 21, v}; };
  const auto address = [](uint32_t s, uint32_t t, uint32_t r) {
    return std::vector<SamplerField>{{"address s", 3, 6, 8, s}, {"address t", 3, 3, 5, t}, {"address r", 3, 0, 2, r}};
  };
  const Case cases[] = {
      {"bias -1", k2D, bias(-1.0f), {biasField(0x1F00)}},
      {"bias -16", k2D, bias(-16.0f), {biasField(0x1000)}},
      {"bias below -16 is clamped", k2D, bias(-20.0f), {biasField(0x1000)}},
      {"bias +15", k2D, bias(15.0f), {biasField(0x0F00)}},
      {"anisotropy 1.5 keeps the plain filters", k2D, anisotropy(1.5f, GL_LINEAR),
       {minFilter(1), magFilter(1), ratio(0)}},
      {"anisotropy 1.6: anisotropic 2:1", k2D, anisotropy(1.6f, GL_LINEAR), {minFilter(2), magFilter(2), ratio(0)}},
      {"anisotropy 3: 4:1", k2D, anisotropy(3.0f, GL_LINEAR), {minFilter(2), ratio(1)}},
      {"anisotropy 16: 16:1", k2D, anisotropy(16.0f, GL_LINEAR), {minFilter(2), ratio(7)}},
      {"GL_NEAREST with anisotropy 16", k2D, anisotropy(16.0f, GL_NEAREST), {minFilter(0), ratio(7)}},
      {"a 2D texture drops wrap R", k2D, wraps(GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT, GL_CLAMP_TO_BORDER),
       address(2, 1, 0)},
      {"a cube with seamless off copies wrap S", kCube, wraps(kClamp, GL_REPEAT, GL_MIRRORED_REPEAT), address(6, 6, 6)},
      {"a 1D texture drops wrap T and R", k1D, wraps(GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER),
       address(1, 0, 0)},
      {"compare GL_LESS", k2D, compare(GL_LESS), {{"compare function", 1, 1, 3, 4}}},
      {"compare GL_GEQUAL", k2D, compare(GL_GEQUAL), {{"compare function", 1, 1, 3, 5}}},
      {"unit 10 with texture 8 is 15", k2D, unitAndTextureBias(10.0f, 8.0f), {biasField(0x0F00)}},
      {"unit -10 with texture -8 is -16", k2D, unitAndTextureBias(-10.0f, -8.0f), {biasField(0x1000)}},
      {"unit 1 with texture NaN is 15", k2D, unitAndTextureBias(1.0f, std::nanf("")), {biasField(0x0F00)}},
      {"unit 0.5 with texture 0.25", k2D, unitAndTextureBias(0.5f, 0.25f), {biasField(0x00C0)}},
      {"maximum LOD -1: 0 to 0", k2D, lodRange(0.0f, -1.0f), lodFields(0, 0)},
      {"LOD -3 to 2: 0 to 2", k2D, lodRange(-3.0f, 2.0f), lodFields(0, 2 * 256)},
      {"LOD 1.5 to 3", k2D, lodRange(1.5f, 3.0f), lodFields(384, 3 * 256)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GLenum target = c.target;
    useSampledTexture(target);
    parameter(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    c.set(target);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const FragmentTables tables = drawAndRead();
    ASSERT_EQ(tables.firstSampler.size(), 4u) << "the draw points at its sampler states";
    for (const SamplerField& f : c.fields)
      EXPECT_EQ(bitsOf(tables.firstSampler[f.dword], f.low, f.high), f.value) << f.name;
  }
}

// Settings overrule the parameters: "OGL_maxAnisotropy" 8 makes every
// anisotropic ratio 8:1 and leaves isotropic sampling alone; an override
// bias of 128 (0.5 in signed 4.8) replaces every texture's own bias.
class TextureSamplerSettingsDriver : public TextureSurfaceTableDriver {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_maxAnisotropy", "8"}, {"OGL_enableOverrideLODBias", "1"}, {"OGL_overrideLODBias", "128"}};
  }
};

TEST_F(TextureSamplerSettingsDriver, TheSettingsOverruleAnisotropyAndBias) {
  struct Case {
    const char* what;
    GLfloat anisotropy, bias;
    uint32_t minFilter, magFilter, ratio;
  };
  const Case cases[] = {
      {"anisotropy 2 becomes 8:1", 2.0f, 0.0f, 2, 2, 3},
      {"anisotropy 16 becomes 8:1", 16.0f, 0.0f, 2, 2, 3},
      {"anisotropy 1 stays isotropic", 1.0f, 0.0f, 1, 1, 0},
      {"a bias of -1 is replaced", 1.0f, -1.0f, 1, 1, 0},
      {"a bias of +4 is replaced", 4.0f, 4.0f, 2, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useSampledTexture(GL_TEXTURE_2D);
    parameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAX_ANISOTROPY), c.anisotropy);
    gl("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_LOD_BIAS), c.bias);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const FragmentTables tables = drawAndRead();
    ASSERT_EQ(tables.firstSampler.size(), 4u) << "the draw points at its sampler states";
    EXPECT_EQ(bitsOf(tables.firstSampler[0], 14, 16), c.minFilter) << "minification filter";
    EXPECT_EQ(bitsOf(tables.firstSampler[0], 17, 19), c.magFilter) << "magnification filter";
    EXPECT_EQ(bitsOf(tables.firstSampler[3], 19, 21), c.ratio) << "anisotropy ratio";
    EXPECT_EQ(bitsOf(tables.firstSampler[0], 1, 13), 128u) << "LOD bias";
  }
}

// "OGL_surfResEventAlwaysActive" 1 makes every sampling of a tracked
// texture tell its tracker, which leaves the texture's surface states
// stale: the second of two draws in one batch writes the texture's entry
// again. With 0 nothing wants the events, and the second draw, which
// changes nothing, leaves the entry the first one wrote.
class SamplingEventsDriver : public TextureSurfaceTableDriver, public ::testing::WithParamInterface<bool> {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_surfResEventAlwaysActive", GetParam() ? "1" : "0"}};
  }
};

TEST_P(SamplingEventsDriver, EverySamplingTellsTheTrackerOnlyWhenEventsAreAlwaysActive) {
  useSampledTexture(GL_TEXTURE_2D);
  parameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const size_t first = kernel().submittedBatches().size();
  for (int draw = 0; draw < 2; ++draw)
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  gl("glFlush");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  const FragmentTables tables = fragmentTablesSince(first);
  const auto writes = std::count_if(tables.entries.begin(), tables.entries.end(),
                                    [](const FragmentEntry& e) { return e.index == kFragmentTextureEntryBase; });
  EXPECT_EQ(writes, GetParam() ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(AlwaysActive, SamplingEventsDriver, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

// --- Image units: the program's one image is storage entry 0 ---

/// A fragment shader that stores into (or loads from) one image declared
/// with \p qualifiers.
std::string imageShader(const char* format, const char* type, const char* coordinate, const char* value,
                        const char* memory = "writeonly") {
  std::string body = std::string("imageStore(img, ") + coordinate + ", " + value + ");";
  if (std::string(memory) == "readonly")
    body = std::string("c = vec4(imageLoad(img, ") + coordinate + "));";
  return std::string("#version 440\nlayout(binding = 3, ") + format + ") uniform " + memory + " " + type +
         " img;\nout vec4 c;\nvoid main() { c = vec4(1.0); " + body + " }\n";
}

TEST_F(TextureSurfaceTableDriver, AnImageUnitShowsItsLevelInTheImageFormat) {
  struct Case {
    const char* what;
    std::string fragment;
    std::function<GLuint()> make;
    GLint level;
    GLboolean layered;
    GLint layer;
    GLenum access, format;
    uint32_t surfaceFormat, type, surfaceArray, depth, minArrayElement, viewExtent;
  };
  const auto texture2D = [] {
    const GLuint t = newTexture(GL_TEXTURE_2D);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(3), GLenum(GL_RGBA8), GLsizei(16), GLsizei(16));
    return t;
  };
  const auto array2D = [] {
    const GLuint t = newTexture(GL_TEXTURE_2D_ARRAY);
    gl("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(1), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8),
       GLsizei(6));
    return t;
  };
  const auto cubeArray = [] {
    const GLuint t = newTexture(GL_TEXTURE_CUBE_MAP_ARRAY);
    gl("glTexStorage3D", GLenum(GL_TEXTURE_CUBE_MAP_ARRAY), GLsizei(1), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8),
       GLsizei(12));
    return t;
  };
  const auto texture3D = [] {
    const GLuint t = newTexture(GL_TEXTURE_3D);
    gl("glTexStorage3D", GLenum(GL_TEXTURE_3D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8), GLsizei(4));
    return t;
  };
  const Case cases[] = {
      {"RGBA8 level 0 as RGBA8", imageShader("rgba8", "image2D", "ivec2(0)", "vec4(1.0)"), texture2D, 0, GL_FALSE,
       0, GL_WRITE_ONLY, GL_RGBA8, 0x0C7, kType2D, 0, 1, 0, 0},
      {"RGBA8 as R32UI", imageShader("r32ui", "uimage2D", "ivec2(0)", "uvec4(1u)"), texture2D, 0, GL_FALSE, 0,
       GL_WRITE_ONLY, GL_R32UI, 0x0D7, kType2D, 0, 1, 0, 0},
      {"RGBA8 as RGBA8UI, read only", imageShader("rgba8ui", "uimage2D", "ivec2(0)", "", "readonly"), texture2D, 0,
       GL_FALSE, 0, GL_READ_ONLY, GL_RGBA8UI, 0x0CB, kType2D, 0, 1, 0, 0},
      {"RGBA8 as R32F, read and written", imageShader("r32f", "image2D", "ivec2(0)", "vec4(1.0)", "coherent"),
       texture2D, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32F, 0x0D8, kType2D, 0, 1, 0, 0},
      {"level 2 of three", imageShader("rgba8", "image2D", "ivec2(0)", "vec4(1.0)"), texture2D, 2, GL_FALSE, 0,
       GL_WRITE_ONLY, GL_RGBA8, 0x0C7, kType2D, 0, 1, 0, 0},
      {"layer 3 of a 2D array of 6", imageShader("rgba8", "image2D", "ivec2(0)", "vec4(1.0)"), array2D, 0,
       GL_FALSE, 3, GL_WRITE_ONLY, GL_RGBA8, 0x0C7, kType2D, 1, 6, 3, 5},
      {"a layered 2D array of 6", imageShader("rgba8", "image2DArray", "ivec3(0)", "vec4(1.0)"), array2D, 0,
       GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA8, 0x0C7, kType2D, 1, 6, 0, 5},
      {"a layered cube array of 2 as a 2D array: Depth 11",
       imageShader("rgba8", "imageCubeArray", "ivec3(0)", "vec4(1.0)"), cubeArray, 0, GL_TRUE, 0, GL_WRITE_ONLY,
       GL_RGBA8, 0x0C7, kType2D, 1, 12, 0, 11},
      {"face 4 of a cube array of 2", imageShader("rgba8", "image2D", "ivec2(0)", "vec4(1.0)"), cubeArray, 0,
       GL_FALSE, 4, GL_WRITE_ONLY, GL_RGBA8, 0x0C7, kType2D, 1, 12, 4, 11},
      {"face 3 of a cube: the array of its six faces",
       imageShader("rgba8", "image2D", "ivec2(0)", "vec4(1.0)"),
       [] {
         const GLuint t = newTexture(GL_TEXTURE_CUBE_MAP);
         gl("glTexStorage2D", GLenum(GL_TEXTURE_CUBE_MAP), GLsizei(1), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8));
         return t;
       },
       0, GL_FALSE, 3, GL_WRITE_ONLY, GL_RGBA8, 0x0C7, kType2D, 1, 6, 3, 5},
      {"slice 2 of a 3D texture of 4", imageShader("rgba8", "image2D", "ivec2(0)", "vec4(1.0)"), texture3D, 0,
       GL_FALSE, 2, GL_WRITE_ONLY, GL_RGBA8, 0x0C7, kType3D, 0, 4, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useProgram(c.fragment);
    const GLuint t = c.make();
    gl("glBindImageTexture", GLuint(3), t, c.level, c.layered, c.layer, c.access, c.format);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const DecodedSurfaceState state = drawnState(kFragmentStorageEntryBase);
    EXPECT_EQ(state.format, c.surfaceFormat);
    EXPECT_EQ(state.type, c.type);
    EXPECT_EQ(state.surfaceArray, c.surfaceArray);
    EXPECT_EQ(state.depth, c.depth);
    EXPECT_EQ(state.cubeFaces, 0u) << "an image has no cube faces";
    EXPECT_EQ(state.minArrayElement, c.minArrayElement);
    EXPECT_EQ(state.viewExtent, c.viewExtent);
    EXPECT_EQ(state.minLod, uint32_t(c.level)) << "the bound level is the first";
    EXPECT_EQ(state.mipCount, 0u) << "one level";
    EXPECT_EQ(std::vector<uint32_t>({state.redSelect, state.greenSelect, state.blueSelect, state.alphaSelect}),
              std::vector<uint32_t>({kRed, kGreen, kBlue, kAlpha}))
        << "identity selects";
    EXPECT_NE(state.surfaceBase, 0u) << "relocated to the level's storage";
  }
}

// Every image format through the GL: a texture of that format bound to
// image unit 3 in its own format, stored to by a program declaring it,
// gives the image entry the format's surface format.
TEST_F(TextureSurfaceTableDriver, EveryImageFormatReachesTheImageEntry) {
  /// f: floating or normalised, u: unsigned integer, i: signed integer.
  struct Row {
    GLenum format;
    const char* qualifier;
    char kind;
    uint32_t surfaceFormat;
  };
  const Row rows[] = {
      {GL_RGBA32F, "rgba32f", 'f', 0x000},         {GL_RGBA16F, "rgba16f", 'f', 0x084},
      {GL_RG32F, "rg32f", 'f', 0x085},             {GL_RG16F, "rg16f", 'f', 0x0D0},
      {GL_R11F_G11F_B10F, "r11f_g11f_b10f", 'f', 0x0D3}, {GL_R32F, "r32f", 'f', 0x0D8},
      {GL_R16F, "r16f", 'f', 0x10E},               {GL_RGBA32UI, "rgba32ui", 'u', 0x002},
      {GL_RGBA16UI, "rgba16ui", 'u', 0x083},       {GL_RGB10_A2UI, "rgb10_a2ui", 'u', 0x0C4},
      {GL_RGBA8UI, "rgba8ui", 'u', 0x0CB},         {GL_RG32UI, "rg32ui", 'u', 0x087},
      {GL_RG16UI, "rg16ui", 'u', 0x0CF},           {GL_RG8UI, "rg8ui", 'u', 0x109},
      {GL_R32UI, "r32ui", 'u', 0x0D7},             {GL_R16UI, "r16ui", 'u', 0x10D},
      {GL_R8UI, "r8ui", 'u', 0x143},               {GL_RGBA32I, "rgba32i", 'i', 0x001},
      {GL_RGBA16I, "rgba16i", 'i', 0x082},         {GL_RGBA8I, "rgba8i", 'i', 0x0CA},
      {GL_RG32I, "rg32i", 'i', 0x086},             {GL_RG16I, "rg16i", 'i', 0x0CE},
      {GL_RG8I, "rg8i", 'i', 0x108},               {GL_R32I, "r32i", 'i', 0x0D6},
      {GL_R16I, "r16i", 'i', 0x10C},               {GL_R8I, "r8i", 'i', 0x142},
      {GL_RGBA16, "rgba16", 'f', 0x080},           {GL_RGB10_A2, "rgb10_a2", 'f', 0x0C2},
      {GL_RGBA8, "rgba8", 'f', 0x0C7},             {GL_RG16, "rg16", 'f', 0x0CC},
      {GL_RG8, "rg8", 'f', 0x106},                 {GL_R16, "r16", 'f', 0x10A},
      {GL_R8, "r8", 'f', 0x140},                   {GL_RGBA16_SNORM, "rgba16_snorm", 'f', 0x081},
      {GL_RGBA8_SNORM, "rgba8_snorm", 'f', 0x0C9}, {GL_RG16_SNORM, "rg16_snorm", 'f', 0x0CD},
      {GL_RG8_SNORM, "rg8_snorm", 'f', 0x107},     {GL_R16_SNORM, "r16_snorm", 'f', 0x10B},
      {GL_R8_SNORM, "r8_snorm", 'f', 0x141},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.qualifier);
    const char* type = r.kind == 'u' ? "uimage2D" : r.kind == 'i' ? "iimage2D" : "image2D";
    const char* value = r.kind == 'u' ? "uvec4(1u)" : r.kind == 'i' ? "ivec4(1)" : "vec4(1.0)";
    useProgram(imageShader(r.qualifier, type, "ivec2(0)", value));
    const GLuint t = newTexture(GL_TEXTURE_2D);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), r.format, GLsizei(8), GLsizei(8));
    gl("glBindImageTexture", GLuint(3), t, GLint(0), GLboolean(GL_FALSE), GLint(0), GLenum(GL_WRITE_ONLY), r.format);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(drawnState(kFragmentStorageEntryBase).format, r.surfaceFormat);
  }
}

// A multisampled level is handed to the image as the layered single-sample
// view: a 2D array of layers x samples with no sample count.
TEST_F(TextureSurfaceTableDriver, AMultisampledImageIsALayerPerSample) {
  struct Case {
    const char* what;
    GLsizei samples;
    uint32_t depth;
  };
  for (const Case& c : {Case{"4 samples", 4, 4}, Case{"8 samples", 8, 8}}) {
    SCOPED_TRACE(c.what);
    useProgram(imageShader("rgba8", "image2DMS", "ivec2(0), 1", "vec4(1.0)"));
    const GLuint t = newTexture(GL_TEXTURE_2D_MULTISAMPLE);
    gl("glTexStorage2DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE), c.samples, GLenum(GL_RGBA8), GLsizei(8),
       GLsizei(8), GLboolean(GL_TRUE));
    gl("glBindImageTexture", GLuint(3), t, GLint(0), GLboolean(GL_FALSE), GLint(0), GLenum(GL_WRITE_ONLY),
       GLenum(GL_RGBA8));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const DecodedSurfaceState state = drawnState(kFragmentStorageEntryBase);
    EXPECT_EQ(state.type, kType2D);
    EXPECT_EQ(state.surfaceArray, 1u);
    EXPECT_EQ(state.depth, c.depth);
    EXPECT_EQ(state.viewExtent, c.depth - 1);
    EXPECT_EQ(state.sampleCode, 0u);
  }
}

// A unit the draw cannot use gives the image's entry the null surface: an
// image format of another texel size than the texture's, a layer past the
// level's, a unit holding nothing.
TEST_F(TextureSurfaceTableDriver, AnUnusableUnitGivesTheImageTheNullSurface) {
  struct Case {
    const char* what;
    const char* format;
    GLenum imageFormat;
    GLint layer;
    bool bindTexture;
  };
  const Case cases[] = {
      {"RGBA16F on RGBA8", "rgba16f", GL_RGBA16F, 0, true},
      {"layer 1 of a one-layer level", "rgba8", GL_RGBA8, 1, true},
      {"no texture", "rgba8", GL_RGBA8, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useProgram(imageShader(c.format, "image2D", "ivec2(0)", "vec4(1.0)"));
    const GLuint t = newTexture(GL_TEXTURE_2D);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8));
    gl("glBindImageTexture", GLuint(3), c.bindTexture ? t : 0u, GLint(0), GLboolean(GL_FALSE), c.layer,
       GLenum(GL_WRITE_ONLY), c.imageFormat);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const FragmentEntry entry = drawnEntry(kFragmentStorageEntryBase);
    EXPECT_EQ(entry.heapOffset, 0u) << "the heap's null surface";
    EXPECT_EQ(decodeSurfaceState(entry.state.data()).surfaceBase, 0u) << "no storage behind it";
  }
}

} // namespace
} // namespace qa::test
