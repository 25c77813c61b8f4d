// glClearTexImage, glClearTexSubImage, glInvalidateTexImage and
// glInvalidateTexSubImage through the loaded driver: every check's error as
// glGetError reports it, in one table per entry point family, and the
// texels a clear leaves in the texture's GPU memory.
#include "tests/support/FragmentBindingTables.h"
#include "tests/support/LoadedContext.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <GL/glext.h>

#include <climits>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace qa::test {
namespace {

// Runs the clear and invalidate calls at two depths. The error tables build small textures, then
// drive the calls through thin wrappers that pin the arguments a row does not vary, so a row
// differs from an accepted call in one respect. The memory tests store a texel with a clear or a
// copy, bind the texture to unit 0 and issue a draw that samples it. The batch of that draw names
// the surface's GPU address, and the bytes there are compared with the expected texel. The texture
// under test must therefore be the one bound when sampledMemory runs, and must be deleted only
// afterwards.
class TextureClearDriverTest : public LoadedContext {
protected:
  // Gives the texture immutable storage of a single level and leaves it bound to the target. The
  // depth argument counts only for 2D array and 3D targets; the others ignore it.
  static GLuint texture(GLenum target, GLenum internalFormat, GLsizei width, GLsizei height, GLsizei depth = 1) {
    GLuint name = 0;
    gl<void>("glGenTextures", GLsizei(1), &name);
    gl<void>("glBindTexture", target, name);
    // A 1D array is allocated with the 2D call, where the height is the layer count: a size of 8
    // by 5 means five layers of eight texels. A cube map also takes the 2D call and gets its six
    // faces from the target.
    if (target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_3D)
      gl<void>("glTexStorage3D", target, GLsizei(1), internalFormat, width, height, depth);
    else
      gl<void>("glTexStorage2D", target, GLsizei(1), internalFormat, width, height);
    // Reading the error here pins a failed allocation on its format and keeps it from being taken
    // for the result of the first table row.
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << std::hex << internalFormat;
    return name;
  }

  /// A name bound once, so that it has an object but no image.
  static GLuint unspecified(GLenum target) {
    GLuint name = 0;
    gl<void>("glGenTextures", GLsizei(1), &name);
    gl<void>("glBindTexture", target, name);
    return name;
  }

  static void clear(GLuint name, GLint level, GLenum format, GLenum type) {
    // Sixteen zero bytes cover the largest clear value the rows ask for, GL_RGBA with GL_FLOAT, so
    // no accepted row reads past the array.
    const uint32_t value[4] = {};
    gl<void>("glClearTexImage", name, level, format, type, static_cast<const void*>(value));
  }
  // Level, format and type are fixed to values that fit the GL_RGBA8 textures the rows pass, which
  // leaves the region as the sole reason for a refusal. One texel of that format is four bytes.
  static void clearSub(GLuint name, GLint x, GLint y, GLint z, GLsizei w, GLsizei h, GLsizei d) {
    const uint8_t value[4] = {};
    gl<void>("glClearTexSubImage", name, GLint(0), x, y, z, w, h, d, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
             static_cast<const void*>(value));
  }
  static void invalidate(GLuint name, GLint level) { gl<void>("glInvalidateTexImage", name, level); }
  static void invalidateSub(GLuint name, GLint level, GLint x, GLint y, GLint z, GLsizei w, GLsizei h,
                            GLsizei d) {
    gl<void>("glInvalidateTexSubImage", name, level, x, y, z, w, h, d);
  }
};

// The clear calls report a refusal as GL_INVALID_OPERATION, whether the name, the level, the
// format or the region is at fault. The invalidation table expects GL_INVALID_VALUE for its
// refusals, so rows cannot be moved between the two unchanged.
TEST_F(TextureClearDriverTest, ClearErrors) {
  const GLuint rgba8 = texture(GL_TEXTURE_2D, GL_RGBA8, 8, 8);
  const GLuint rgba8ui = texture(GL_TEXTURE_2D, GL_RGBA8UI, 8, 8);
  const GLuint depthStencil = texture(GL_TEXTURE_2D, GL_DEPTH24_STENCIL8, 8, 8);
  const GLuint depth = texture(GL_TEXTURE_2D, GL_DEPTH_COMPONENT24, 8, 8);
  // This name has an object but no image at level 0, which separates the missing level from the
  // missing object that name 4711 stands for.
  const GLuint empty = unspecified(GL_TEXTURE_2D);
  const GLuint layers1D = texture(GL_TEXTURE_1D_ARRAY, GL_RGBA8, 8, 5);
  const GLuint cube = texture(GL_TEXTURE_CUBE_MAP, GL_RGBA8, 8, 8);
  // Regions are judged by offset plus size. Layers of a 1D array are counted in y: 2 + 3 = 5 fits
  // five layers, 3 + 3 = 6 does not. Cube faces are counted in z: 4 + 2 = 6 fits, 5 + 2 = 7 does
  // not. INT_MAX + 2 does not fit a signed 32-bit integer, so a sum wrapped to a negative number
  // would slip under the width of 8.
  checkErrors({
      {"texture 0", [&] { clear(0, 0, GL_RGBA, GL_UNSIGNED_BYTE); }, GL_INVALID_OPERATION},
      {"a name without an object", [&] { clear(4711, 0, GL_RGBA, GL_UNSIGNED_BYTE); }, GL_INVALID_OPERATION},
      {"a level never specified", [&] { clear(empty, 0, GL_RGBA, GL_UNSIGNED_BYTE); }, GL_INVALID_OPERATION},
      {"a negative level", [&] { clear(rgba8, -1, GL_RGBA, GL_UNSIGNED_BYTE); }, GL_INVALID_OPERATION},
      {"a level past the context's levels", [&] { clear(rgba8, 40, GL_RGBA, GL_UNSIGNED_BYTE); },
       GL_INVALID_OPERATION},
      {"GL_RGBA8 with an integer format", [&] { clear(rgba8, 0, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE); },
       GL_INVALID_OPERATION},
      {"GL_RGBA8UI with GL_RGBA", [&] { clear(rgba8ui, 0, GL_RGBA, GL_UNSIGNED_BYTE); }, GL_INVALID_OPERATION},
      {"GL_RGBA8UI with GL_RGBA_INTEGER", [&] { clear(rgba8ui, 0, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE); },
       GL_NO_ERROR},
      {"colour with a depth format", [&] { clear(rgba8, 0, GL_DEPTH_COMPONENT, GL_FLOAT); },
       GL_INVALID_OPERATION},
      {"depth-stencil with GL_DEPTH_COMPONENT", [&] { clear(depthStencil, 0, GL_DEPTH_COMPONENT, GL_FLOAT); },
       GL_INVALID_OPERATION},
      {"depth-stencil with GL_DEPTH_STENCIL",
       [&] { clear(depthStencil, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8); }, GL_NO_ERROR},
      {"depth with GL_DEPTH_COMPONENT", [&] { clear(depth, 0, GL_DEPTH_COMPONENT, GL_FLOAT); }, GL_NO_ERROR},
      {"depth with GL_DEPTH_STENCIL", [&] { clear(depth, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8); },
       GL_INVALID_OPERATION},
      {"a packed type that does not fit the format", [&] { clear(rgba8, 0, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5); },
       GL_INVALID_OPERATION},
      {"the whole colour level", [&] { clear(rgba8, 0, GL_RGBA, GL_FLOAT); }, GL_NO_ERROR},
      {"1D array layers 2 to 4", [&] { clearSub(layers1D, 0, 2, 0, 8, 3, 1); }, GL_NO_ERROR},
      {"1D array layers 3 to 5", [&] { clearSub(layers1D, 0, 3, 0, 8, 3, 1); }, GL_INVALID_OPERATION},
      {"cube faces 5 and 6", [&] { clearSub(cube, 0, 0, 5, 8, 8, 2); }, GL_INVALID_OPERATION},
      {"cube faces 4 and 5", [&] { clearSub(cube, 0, 0, 4, 8, 8, 2); }, GL_NO_ERROR},
      {"an x range past INT_MAX", [&] { clearSub(rgba8, INT_MAX, 0, 0, 2, 8, 1); }, GL_INVALID_OPERATION},
      {"a negative width", [&] { clearSub(rgba8, 0, 0, 0, -1, 8, 1); }, GL_INVALID_OPERATION},
      {"a height past the image", [&] { clearSub(rgba8, 0, 4, 0, 8, 5, 1); }, GL_INVALID_OPERATION},
  });
}

TEST_F(TextureClearDriverTest, InvalidationErrors) {
  // Without any image, this texture shows that the level is held against the maximum level, 1000
  // by default, and not against the levels that exist: 1000 is accepted and 1001 refused.
  const GLuint defaults = unspecified(GL_TEXTURE_2D);
  // Rectangle textures have no mipmaps, so level 1 is out of range for them even though the same
  // maximum-level default would let it through on a 2D texture.
  const GLuint rectangle = unspecified(GL_TEXTURE_RECTANGLE);
  const GLuint cube = texture(GL_TEXTURE_CUBE_MAP, GL_RGBA8, 8, 8);
  const GLuint flat = texture(GL_TEXTURE_2D, GL_RGBA8, 8, 8);
  const GLuint layers1D = texture(GL_TEXTURE_1D_ARRAY, GL_RGBA8, 8, 5);
  // For a cube map the rows expect the face index in z to be checked but not the depth: face 5
  // with depth 100 passes, face 6 with depth 1 fails. A 2D image is one slice deep, so depth 2
  // fails, and 1 + INT_MAX in z must not wrap into range.
  checkErrors({
      {"texture 0", [&] { invalidate(0, 0); }, GL_INVALID_VALUE},
      {"a name without an object", [&] { invalidate(4711, 0); }, GL_INVALID_VALUE},
      {"level 1001 past the default maximum level", [&] { invalidate(defaults, 1001); }, GL_INVALID_VALUE},
      {"level 1000, which does not exist", [&] { invalidate(defaults, 1000); }, GL_NO_ERROR},
      {"a negative level", [&] { invalidate(defaults, -1); }, GL_INVALID_VALUE},
      {"a rectangle texture at level 1", [&] { invalidate(rectangle, 1); }, GL_INVALID_VALUE},
      {"a rectangle texture at level 0", [&] { invalidate(rectangle, 0); }, GL_NO_ERROR},
      {"sub-image of texture 0", [&] { invalidateSub(0, 0, 0, 0, 0, 1, 1, 1); }, GL_INVALID_VALUE},
      {"cube face 6", [&] { invalidateSub(cube, 0, 0, 0, 6, 8, 8, 1); }, GL_INVALID_VALUE},
      {"cube face 5 with any depth", [&] { invalidateSub(cube, 0, 0, 0, 5, 8, 8, 100); }, GL_NO_ERROR},
      {"the whole 2D image", [&] { invalidateSub(flat, 0, 0, 0, 0, 8, 8, 1); }, GL_NO_ERROR},
      {"a 2D region one texel too wide", [&] { invalidateSub(flat, 0, 1, 0, 0, 8, 8, 1); }, GL_INVALID_VALUE},
      {"a 2D region two slices deep", [&] { invalidateSub(flat, 0, 0, 0, 0, 8, 8, 2); }, GL_INVALID_VALUE},
      {"an x range past INT_MAX", [&] { invalidateSub(flat, 0, INT_MAX, 0, 0, 2, 8, 1); }, GL_INVALID_VALUE},
      {"a depth range past INT_MAX", [&] { invalidateSub(flat, 0, 0, 0, 1, 8, 8, INT_MAX); }, GL_INVALID_VALUE},
      {"1D array layers 2 to 4", [&] { invalidateSub(layers1D, 0, 0, 2, 0, 8, 3, 1); }, GL_NO_ERROR},
      {"1D array layers 3 to 5", [&] { invalidateSub(layers1D, 0, 0, 3, 0, 8, 3, 1); }, GL_INVALID_VALUE},
  });
}

/// Clears whose texels are read back from GPU memory: the texture is
/// sampled by a draw, whose fragment binding table names its memory.
class TextureClearMemoryDriverTest : public ShaderCompileContext {
protected:
  /// The first \p bytes of the memory of the texture a draw samples
  /// through \p sampler at unit 0.
  std::vector<uint8_t> sampledMemory(const char* sampler, size_t bytes) {
    // The result comes from the surface the draw names, not from its pixels, so it does not matter
    // what the three vertices cover.
    static constexpr const char* kVertex = "#version 440\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
    // The sampler type has to suit the texture's format: float, signed or unsigned. The vec4
    // constructor converts whichever vector the fetch returns, so one shader text serves all
    // three, and writing the result to the output keeps the sampler in use.
    const std::string fragment = std::string("#version 440\nlayout(binding = 0) uniform ") + sampler +
                                 " s;\nout vec4 c;\nvoid main() { c = vec4(texture(s, vec2(0.5))); }\n";
    const GLuint program = gl<GLuint>("glCreateProgram");
    gl("glAttachShader", program, compiled(GL_VERTEX_SHADER, kVertex));
    gl("glAttachShader", program, compiled(GL_FRAGMENT_SHADER, fragment.c_str()));
    linkExpectingSuccess(program);
    gl("glUseProgram", program);
    // Taken before the draw, because earlier draws of the same test have batches of their own; the
    // tables are then searched from this index on.
    const size_t first = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    // Flushing submits the recorded draw, so that its batch is there to be searched.
    gl("glFlush");
    std::vector<uint8_t> memory(bytes);
    const FragmentTables tables = fragmentTablesSince(first);
    const FragmentEntry* entry = tables.entryAt(kFragmentTextureEntryBase);
    // With no texture entry the failure is recorded and zeros of the full requested length are
    // returned, so the callers' comparison loops stay within the vector.
    if (!entry) {
      ADD_FAILURE() << "the draw names no texture";
      return memory;
    }
    const uint64_t base = decodeSurfaceState(entry->state.data()).surfaceBase;
    // An EXPECT is needed here: the ASSERT macros return without a value and do not compile in a
    // function that returns a vector.
    EXPECT_TRUE(kernel().readGpuMemory(base, memory.data(), bytes));
    return memory;
  }
};

// Copies the values as they lie in host memory, so the element type sets both width and byte
// order: on a little-endian host the 16-bit 0xB800 becomes the bytes 00 B8.
template <typename T> std::vector<uint8_t> bytesOf(std::initializer_list<T> values) {
  std::vector<uint8_t> out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.begin(), out.size());
  return out;
}

// A whole-level clear stores one texel everywhere; the first 16 bytes of
// level 0 lie in its first row whatever the tiling (16 texels of at least
// 2 bytes each), so they hold the texel repeated.
TEST_F(TextureClearMemoryDriverTest, AWholeLevelClearStoresThePackedTexel) {
  struct Case {
    const char* what;
    GLenum internalFormat;
    const char* sampler;
    GLenum format, type;
    std::vector<uint8_t> data;
    /// The texel, computed from the conversion rules, not by the packer.
    std::vector<uint8_t> texel;
  };
  // The word 0xC0FFEE42 read as BGRA from its high byte down: blue 0xC0 = 192, green 0xFF = 255,
  // red 0xEE = 238, alpha 0x42 = 66. Stored in RGBA order that is 238, 255, 192, 66, each over
  // 255.
  const float unorm238 = 238.0f / 255.0f, unorm192 = 192.0f / 255.0f, unorm66 = 66.0f / 255.0f;
  // Worked values: 0.999 x 255 = 254.7 is cut to 254, and 0.25 x 65535 = 16383.75 to 16383. The
  // largest finite half is 65504, so 70000 becomes infinity. 300 - 256 leaves 44. In the 5_9_9_9
  // word, exponent 16 scales the mantissas by 2^(16 - 15 - 9) = 1/256, giving 128/256 = 0.5,
  // 511/256 = 1.99609375 and 256/256 = 1.
  const Case cases[] = {
      {"floats into RGBA8 truncate: 0.5 gives 127", GL_RGBA8, "sampler2D", GL_RGBA, GL_FLOAT,
       bytesOf<float>({0.5f, 1.5f, -0.5f, 0.999f}), bytesOf<uint8_t>({127, 255, 0, 254})},
      {"floats into RG16", GL_RG16, "sampler2D", GL_RG, GL_FLOAT, bytesOf<float>({0.25f, 2.0f}),
       bytesOf<uint16_t>({16383, 65535})},
      {"-0.5 into R16F", GL_R16F, "sampler2D", GL_RED, GL_FLOAT, bytesOf<float>({-0.5f}),
       bytesOf<uint16_t>({0xB800})},
      {"70000.0 into R16F is infinity", GL_R16F, "sampler2D", GL_RED, GL_FLOAT, bytesOf<float>({70000.0f}),
       bytesOf<uint16_t>({0x7C00})},
      {"halves keep a denormal and infinity", GL_RGBA16F, "sampler2D", GL_RGBA, GL_HALF_FLOAT,
       bytesOf<uint16_t>({0x3C00, 0x0001, 0x7C00, 0xC000}), bytesOf<uint16_t>({0x3C00, 0x0001, 0x7C00, 0xC000})},
      {"unsigned 300 into RGBA8UI wraps to 44", GL_RGBA8UI, "usampler2D", GL_RGBA_INTEGER, GL_UNSIGNED_INT,
       bytesOf<uint32_t>({300, 1, 2, 255}), bytesOf<uint8_t>({44, 1, 2, 255})},
      {"bytes into RGBA32I are sign-extended", GL_RGBA32I, "isampler2D", GL_RGBA_INTEGER, GL_BYTE,
       bytesOf<int8_t>({-1, 2, -128, 127}), bytesOf<int32_t>({-1, 2, -128, 127})},
      {"a 16-bit red integer into R32UI", GL_R32UI, "usampler2D", GL_RED_INTEGER, GL_UNSIGNED_SHORT,
       bytesOf<uint16_t>({0xBEEF}), bytesOf<uint32_t>({0xBEEF})},
      {"BGRA 8_8_8_8 into RGBA32F: blue comes first", GL_RGBA32F, "sampler2D", GL_BGRA,
       GL_UNSIGNED_INT_8_8_8_8, bytesOf<uint32_t>({0xC0FFEE42u}),
       bytesOf<float>({unorm238, 1.0f, unorm192, unorm66})},
      {"RGB 5_9_9_9 into RGBA32F: exponent 16, alpha 1", GL_RGBA32F, "sampler2D", GL_RGB,
       GL_UNSIGNED_INT_5_9_9_9_REV, bytesOf<uint32_t>({16u << 27 | 256u << 18 | 511u << 9 | 128u}),
       bytesOf<float>({0.5f, 1.99609375f, 1.0f, 1.0f})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), c.internalFormat, GLsizei(16), GLsizei(4));
    // An integer texture is incomplete under a linear filter, which is the default for
    // magnification, and an incomplete texture is not sampled from its own memory.
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    gl("glClearTexImage", name, GLint(0), c.format, c.type, static_cast<const void*>(c.data.data()));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> memory = sampledMemory(c.sampler, 16);
    // The step is the texel size, so the 16 bytes hold eight R16F texels, four RGBA8 texels or a
    // single RGBA32F texel.
    for (size_t at = 0; at + c.texel.size() <= memory.size(); at += c.texel.size())
      EXPECT_EQ(std::vector<uint8_t>(memory.begin() + long(at), memory.begin() + long(at + c.texel.size())),
                c.texel)
          << "texel at byte " << at;
    gl("glDeleteTextures", GLsizei(1), &name);
  }
}

// A clear value whose type does not fit its format, or that is no type,
// is refused with its own error and leaves the texels of an earlier clear.
TEST_F(TextureClearMemoryDriverTest, ARefusedClearValueLeavesTheTexelsAsTheyWere) {
  GLuint name = 0;
  gl("glGenTextures", GLsizei(1), &name);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(16), GLsizei(4));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  const uint8_t kept[4] = {1, 2, 3, 4};
  gl("glClearTexImage", name, GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(kept));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // All bits set, so that any part of a refused value that did reach the texture would differ from
  // 1, 2, 3, 4.
  const uint16_t refused[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  // The 4_4_4_4 type packs four components while GL_RGB has three.
  gl("glClearTexImage", name, GLint(0), GLenum(GL_RGB), GLenum(GL_UNSIGNED_SHORT_4_4_4_4),
     static_cast<const void*>(refused));
  // The error is read between the two refused calls because GL keeps the first error until it is
  // fetched; otherwise the second one would be hidden.
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  gl("glClearTexImage", name, GLint(0), GLenum(GL_RGBA), GLenum(0x1234), static_cast<const void*>(refused));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  const std::vector<uint8_t> memory = sampledMemory("sampler2D", 16);
  for (size_t at = 0; at + 4 <= memory.size(); at += 4)
    EXPECT_EQ(std::vector<uint8_t>(memory.begin() + long(at), memory.begin() + long(at + 4)),
              std::vector<uint8_t>(kept, kept + 4))
        << "texel at byte " << at;
  gl("glDeleteTextures", GLsizei(1), &name);
}

// A texture-to-texture copy moves the bytes of the source's texels into the
// destination's memory, also between formats of one view class.
TEST_F(TextureClearMemoryDriverTest, ACopyBetweenTexturesMovesTheClearedTexels) {
  struct Case {
    const char* what;
    GLenum destinationFormat;
    const char* sampler;
  };
  // Both formats are 32 bits per texel, and the copy moves raw bits without conversion. The
  // expected bytes 1, 2, 3, 250 are thus the same for either destination.
  const Case cases[] = {{"into RGBA8", GL_RGBA8, "sampler2D"}, {"into R32UI, the same class", GL_R32UI, "usampler2D"}};
  const uint8_t sourceTexel[4] = {1, 2, 3, 250};
  // The destination starts with bytes that differ from the source in every component, so a texel
  // the copy missed shows up.
  const uint8_t destinationTexel[4] = {9, 9, 9, 9};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint names[2] = {};
    gl("glGenTextures", GLsizei(2), names);
    const GLenum formats[2] = {GL_RGBA8, c.destinationFormat};
    for (int i = 0; i < 2; ++i) {
      gl("glBindTexture", GLenum(GL_TEXTURE_2D), names[i]);
      gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), formats[i], GLsizei(16), GLsizei(4));
      gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
      gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    }
    gl("glClearTexImage", names[0], GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<const void*>(sourceTexel));
    // An integer texture accepts only integer client formats, so R32UI is cleared with one 32-bit
    // red value. Its four bytes are all 9, which matches the RGBA8 fill in any byte order.
    const GLenum destinationClientFormat = c.destinationFormat == GL_R32UI ? GL_RED_INTEGER : GL_RGBA;
    const GLenum destinationType = c.destinationFormat == GL_R32UI ? GL_UNSIGNED_INT : GL_UNSIGNED_BYTE;
    const uint32_t destinationWord = 0x09090909;
    gl("glClearTexImage", names[1], GLint(0), destinationClientFormat, destinationType,
       c.destinationFormat == GL_R32UI ? static_cast<const void*>(&destinationWord)
                                       : static_cast<const void*>(destinationTexel));
    // Clear and copy address the textures by name, so the bindings left by the setup loop play no
    // part. The region is the full 16 by 4 level, one slice deep.
    gl("glCopyImageSubData", names[0], GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLint(0), names[1],
       GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLint(0), GLsizei(16), GLsizei(4), GLsizei(1));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    // sampledMemory reads whatever is bound to unit 0, so the destination is bound explicitly and
    // the test does not lean on the order of the setup loop.
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), names[1]);
    const std::vector<uint8_t> memory = sampledMemory(c.sampler, 16);
    for (size_t at = 0; at < memory.size(); at += 4)
      EXPECT_EQ(std::vector<uint8_t>(memory.begin() + long(at), memory.begin() + long(at + 4)),
                std::vector<uint8_t>(sourceTexel, sourceTexel + 4))
          << "texel at byte " << at;
    gl("glDeleteTextures", GLsizei(2), names);
  }
}

} // namespace
} // namespace qa::test
