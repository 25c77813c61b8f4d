// glGetInternalformativ and glGetInternalformati64v through the loaded
// driver, in compatibility, core and OpenGL ES 3.1 contexts, with
// GL_ARB_internalformat_query2 on and switched off. Expected values are
// worked out from GL's format definitions and the query's rules: bytes per
// texel, the dimension limits, and the image load/store format table as
// GL publishes it.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace qa::test;

// Every output is set to this before a call, so a value still at -7 afterwards shows that the
// driver wrote nothing. It must stay a number that no query here answers. Zero would not do, since
// 0 is the normal answer for an absent feature. It also has to fit a GLint, because the 32-bit
// helpers narrow it.
constexpr GLint64 kIfqUntouched = -7;
// Typed as GLint so that it can stand in a row next to plain numbers and other enums, all of which
// widen to the GLint64 value of the row.
constexpr GLint kIfqFull = GL_FULL_SUPPORT;

/// One query and what it answers: the error, and the value both forms
/// write (the 32-bit form saturated), or kIfqUntouched when nothing is
/// written.
struct IfqRow {
  // Printed with each failed check, followed by (i64v) or (iv), so a failure names both the row
  // and the form of the query.
  const char* what;
  GLenum target;
  GLenum format;
  GLenum pname;
  // Held at 64 bits because some products pass a GLint. An expected value above 2147483647 has to
  // be computed in GLint64 from its first factor, as in GLint64(1) << 35, or the arithmetic
  // overflows before it gets here.
  GLint64 value;
  // Rows that expect success leave this out and get GL_NO_ERROR. A row that names an error gives
  // kIfqUntouched as its value, because a refused query must not write.
  GLenum error = GL_NO_ERROR;
};

// Holds the helpers that all the tests share. They are static and keep no state of their own, so a
// derived fixture only overrides the context request or the simulated device and runs the same
// checks under other conditions.
class InternalFormatQueries : public LoadedContext {
protected:
  // Value and error are returned together so that the error belongs to this one query and a later
  // call cannot be blamed for it.
  struct Answer32 {
    GLint value;
    GLenum error;
  };
  struct Answer64 {
    GLint64 value;
    GLenum error;
  };

  // There is room for exactly one value here, so bufSize must not exceed 1. A larger one would let
  // the driver write past the local variable. The tests pass 0 and -1 to reach the bufSize checks,
  // and use sampleCounts when they need a list.
  static Answer32 ask32(GLenum target, GLenum format, GLenum pname, GLsizei bufSize = 1) {
    GLint value = GLint(kIfqUntouched);
    gl("glGetInternalformativ", target, format, pname, bufSize, &value);
    // Members of a braced list are evaluated from left to right, and the error is read straight
    // after the call, before any other GL call can add one.
    return {value, glError()};
  }

  // The same contract as ask32 with a 64-bit output: one value of room, the sentinel set first,
  // and the error taken at once. Large products come back whole here, where the 32-bit form clamps
  // them.
  static Answer64 ask64(GLenum target, GLenum format, GLenum pname, GLsizei bufSize = 1) {
    GLint64 value = kIfqUntouched;
    gl("glGetInternalformati64v", target, format, pname, bufSize, &value);
    return {value, glError()};
  }

  /// OpenGL ES has only the 32-bit form: \p wide false skips the other.
  static void checkRows(const std::vector<IfqRow>& rows, bool wide = true) {
    // The checks are EXPECTs, so one wrong row is reported and the remaining rows still run.
    for (const IfqRow& row : rows) {
      if (wide) {
        const Answer64 answer = ask64(row.target, row.format, row.pname);
        EXPECT_EQ(answer.error, row.error) << row.what << " (i64v)";
        EXPECT_EQ(answer.value, row.value) << row.what << " (i64v)";
      }
      // Asked whether wide is true or not, so with wide set each row makes two separate queries
      // and both must give the same error.
      const Answer32 narrow = ask32(row.target, row.format, row.pname);
      EXPECT_EQ(narrow.error, row.error) << row.what << " (iv)";
      // The 32-bit form clamps and does not wrap. For the 2D array product, 2^35 is 34359738368,
      // so the expected value becomes 2147483647; plain truncation would have given 0. The
      // sentinel -7 lies below the limit and passes through unchanged.
      const GLint64 saturated = row.value > INT32_MAX ? INT32_MAX : row.value;
      EXPECT_EQ(GLint64(narrow.value), saturated) << row.what << " (iv)";
    }
  }

  /// GL_SAMPLES with room for six values, the unused ones left at -7.
  static std::vector<GLint> sampleCounts(GLenum target, GLenum format, GLsizei bufSize = 6) {
    // The vector has six slots whatever bufSize is, so bufSize may be at most 6. With a smaller
    // bufSize the slots behind it must still hold -7, which shows that the driver respects the
    // limit.
    std::vector<GLint> values(6, GLint(kIfqUntouched));
    // Unlike ask32 and ask64, this leaves the error unread. The caller has to fetch it with
    // glError(), or the next ask32 or ask64 will pick it up as its own.
    gl("glGetInternalformativ", target, format, GLenum(GL_SAMPLES), bufSize, values.data());
    return values;
  }
};

class InternalFormatQueriesCore : public InternalFormatQueries {
protected:
  ContextRequest request() const override { return ContextRequest::core(); }
};

// Tests on this fixture pass false for wide to checkRows, and must not call ask64.
class InternalFormatQueriesGles : public InternalFormatQueries {
protected:
  ContextRequest request() const override { return ContextRequest::gles(); }
};

/// An OpenGL ES 3.0 request: it runs on an ES 3.1 context, which has no
/// GL_ARB_internalformat_query2, but was not asked for 3.1, so the
/// parameter gate and the ES 3.0 sample rule apply. (The extension's
/// support switch is fixed: no setting turns it off.)
class InternalFormatQueriesWithoutQuery2 : public InternalFormatQueries {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, 0); }
};

class InternalFormatQueriesDebug : public InternalFormatQueries {
protected:
  ContextRequest request() const override { return ContextRequest::compat().debug(); }
};

class InternalFormatQueriesCoreDebug : public InternalFormatQueries {
protected:
  ContextRequest request() const override { return ContextRequest::core().debug(); }
};

/// A device of the product family whose formats never take 16 samples.
class InternalFormatQueriesEightSamples : public InternalFormatQueries {
protected:
  // Only the device id differs from the default simulated device. The size limits therefore stay
  // as they are, and a changed answer comes from the sample counts alone.
  qa::sim::SimulatedGpu simulatedGpu() const override {
    qa::sim::SimulatedGpu gpu;
    gpu.DeviceId = 0x7210;
    return gpu;
  }
};

// Sizes are the limit (16384, 2048 in 3D, 2048 layers) times the faces
// over the bytes of one texel; products multiply the dimensions.
TEST_F(InternalFormatQueries, DimensionsFollowTheLimitsAndTheTexelSize) {
  // Worked through for the width: R8 gives 16384 / 1 = 16384, RGBA8 gives 16384 / 4 = 4096,
  // RGBA32F gives 16384 / 16 = 1024, a cube map gives 16384 * 6 / 4 = 24576, and RGBA8 in 3D gives
  // 2048 / 4 = 512. Array layers are not divided by the texel size, so the 2D array product is
  // 4096 * 4096 * 2048 = 2^35. The cube-map product counts the faces again, on top of the widened
  // sides: 24576 * 24576 * 6 = 3623878656, which is also beyond a GLint.
  checkRows({
      {"R8 on 2D: one byte", GL_TEXTURE_2D, GL_R8, GL_MAX_WIDTH, 16384},
      {"RGBA8 on 2D: four bytes", GL_TEXTURE_2D, GL_RGBA8, GL_MAX_WIDTH, 4096},
      {"RGBA8 on a cube map: six faces", GL_TEXTURE_CUBE_MAP, GL_RGBA8, GL_MAX_WIDTH, 24576},
      {"RGBA32F on 2D: sixteen bytes", GL_TEXTURE_2D, GL_RGBA32F, GL_MAX_WIDTH, 1024},
      {"RGBA8 on 3D: 2048 over four", GL_TEXTURE_3D, GL_RGBA8, GL_MAX_WIDTH, 512},
      {"RGBA8 on 2D height", GL_TEXTURE_2D, GL_RGBA8, GL_MAX_HEIGHT, 4096},
      {"1D has no height", GL_TEXTURE_1D, GL_RGBA8, GL_MAX_HEIGHT, 0},
      {"a renderbuffer has no height", GL_RENDERBUFFER, GL_RGBA8, GL_MAX_HEIGHT, 0},
      {"3D depth is its width", GL_TEXTURE_3D, GL_RGBA8, GL_MAX_DEPTH, 512},
      {"2D array depth", GL_TEXTURE_2D_ARRAY, GL_RGBA8, GL_MAX_DEPTH, 2048},
      {"2D has no depth", GL_TEXTURE_2D, GL_RGBA8, GL_MAX_DEPTH, 0},
      {"2D array layers", GL_TEXTURE_2D_ARRAY, GL_RGBA8, GL_MAX_LAYERS, 2048},
      {"1D array layers are its height", GL_TEXTURE_1D_ARRAY, GL_RGBA8, GL_MAX_LAYERS, 4096},
      {"2D has no layers", GL_TEXTURE_2D, GL_RGBA8, GL_MAX_LAYERS, 0},
      {"2D product", GL_TEXTURE_2D, GL_RGBA8, GL_MAX_COMBINED_DIMENSIONS, 4096 * 4096},
      {"1D product", GL_TEXTURE_1D, GL_RGBA8, GL_MAX_COMBINED_DIMENSIONS, 4096},
      {"3D product", GL_TEXTURE_3D, GL_RGBA8, GL_MAX_COMBINED_DIMENSIONS, 512 * 512 * 512},
      {"1D array product", GL_TEXTURE_1D_ARRAY, GL_RGBA8, GL_MAX_COMBINED_DIMENSIONS, 4096 * 4096},
      {"2D array product: 2^35, beyond a GLint", GL_TEXTURE_2D_ARRAY, GL_RGBA8,
       GL_MAX_COMBINED_DIMENSIONS, GLint64(1) << 35},
      {"cube-map product beyond a GLint", GL_TEXTURE_CUBE_MAP, GL_RGBA8, GL_MAX_COMBINED_DIMENSIONS,
       GLint64(24576) * 24576 * 6},
      {"2D multisample product with 16 samples", GL_TEXTURE_2D_MULTISAMPLE, GL_RGBA8,
       GL_MAX_COMBINED_DIMENSIONS, GLint64(4096) * 4096 * 16},
      {"a rectangle has no product", GL_TEXTURE_RECTANGLE, GL_RGBA8, GL_MAX_COMBINED_DIMENSIONS, 0},
      {"a compressed format on a multisample target", GL_TEXTURE_2D_MULTISAMPLE,
       GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_MAX_WIDTH, 0},
  });
  // The renderbuffer limit is read from the driver and not written down, so these two checks tie
  // the query to GL_MAX_RENDERBUFFER_SIZE whatever its value. The division by texel size is the
  // same as for textures: the full limit for one byte, a quarter of it for four.
  GLint limit = 0;
  gl("glGetIntegerv", GLenum(GL_MAX_RENDERBUFFER_SIZE), &limit);
  EXPECT_EQ(ask64(GL_RENDERBUFFER, GL_R8, GL_MAX_WIDTH).value, limit) << "one byte per texel";
  EXPECT_EQ(ask64(GL_RENDERBUFFER, GL_RGBA8, GL_MAX_WIDTH).value, limit / 4);
}

// A channel or property that the format lacks answers 0 without an error, for example the green
// type of R32F or the depth type of RGBA8. Sizes are in bits and types are GL enums, while the
// component and renderable questions answer 1 or 0. The preferred format comes back exactly as it
// was asked, even when it is unsized.
TEST_F(InternalFormatQueries, ChannelsComponentsAndBlocksDescribeTheFormat) {
  checkRows({
      {"RGBA8 red bits", GL_TEXTURE_2D, GL_RGBA8, GL_INTERNALFORMAT_RED_SIZE, 8},
      {"RGB10_A2 alpha bits", GL_TEXTURE_2D, GL_RGB10_A2, GL_INTERNALFORMAT_ALPHA_SIZE, 2},
      {"RGB10_A2 blue bits", GL_TEXTURE_2D, GL_RGB10_A2, GL_INTERNALFORMAT_BLUE_SIZE, 10},
      {"D24S8 depth bits", GL_TEXTURE_2D, GL_DEPTH24_STENCIL8, GL_INTERNALFORMAT_DEPTH_SIZE, 24},
      {"D24S8 stencil bits", GL_TEXTURE_2D, GL_DEPTH24_STENCIL8, GL_INTERNALFORMAT_STENCIL_SIZE, 8},
      {"RGB9_E5 shared exponent", GL_TEXTURE_2D, GL_RGB9_E5, GL_INTERNALFORMAT_SHARED_SIZE, 5},
      {"R32F red type", GL_TEXTURE_2D, GL_R32F, GL_INTERNALFORMAT_RED_TYPE, GL_FLOAT},
      {"R32F has no green", GL_TEXTURE_2D, GL_R32F, GL_INTERNALFORMAT_GREEN_TYPE, 0},
      {"RGBA8I red type", GL_TEXTURE_2D, GL_RGBA8I, GL_INTERNALFORMAT_RED_TYPE, GL_INT},
      {"RGBA8UI alpha type", GL_TEXTURE_2D, GL_RGBA8UI, GL_INTERNALFORMAT_ALPHA_TYPE,
       GL_UNSIGNED_INT},
      {"RGBA8 has no depth type", GL_TEXTURE_2D, GL_RGBA8, GL_INTERNALFORMAT_DEPTH_TYPE, 0},
      {"D16 depth type", GL_TEXTURE_2D, GL_DEPTH_COMPONENT16, GL_INTERNALFORMAT_DEPTH_TYPE,
       GL_UNSIGNED_NORMALIZED},
      {"RGBA8 has colour", GL_TEXTURE_2D, GL_RGBA8, GL_COLOR_COMPONENTS, 1},
      {"D16 has no colour", GL_TEXTURE_2D, GL_DEPTH_COMPONENT16, GL_COLOR_COMPONENTS, 0},
      {"D16 has depth", GL_TEXTURE_2D, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENTS, 1},
      {"D16 is depth-renderable", GL_TEXTURE_2D, GL_DEPTH_COMPONENT16, GL_DEPTH_RENDERABLE, 1},
      {"RGBA8 has no stencil", GL_TEXTURE_2D, GL_RGBA8, GL_STENCIL_COMPONENTS, 0},
      {"D24S8 is stencil-renderable", GL_TEXTURE_2D, GL_DEPTH24_STENCIL8, GL_STENCIL_RENDERABLE, 1},
      {"DXT1 block width", GL_TEXTURE_2D, GL_COMPRESSED_RGB_S3TC_DXT1_EXT,
       GL_TEXTURE_COMPRESSED_BLOCK_WIDTH, 4},
      {"DXT1 block height", GL_TEXTURE_2D, GL_COMPRESSED_RGB_S3TC_DXT1_EXT,
       GL_TEXTURE_COMPRESSED_BLOCK_HEIGHT, 4},
      {"DXT1: 16 texels in 8 bytes", GL_TEXTURE_2D, GL_COMPRESSED_RGB_S3TC_DXT1_EXT,
       GL_TEXTURE_COMPRESSED_BLOCK_SIZE, 16},
      {"BPTC: 16 texels in 16 bytes", GL_TEXTURE_2D, GL_COMPRESSED_RGBA_BPTC_UNORM,
       GL_TEXTURE_COMPRESSED_BLOCK_SIZE, 16},
      {"RGBA8 has no block", GL_TEXTURE_2D, GL_RGBA8, GL_TEXTURE_COMPRESSED_BLOCK_SIZE, 0},
      {"DXT1 is compressed", GL_TEXTURE_2D, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_TEXTURE_COMPRESSED, 1},
      {"RGBA8 is not", GL_TEXTURE_2D, GL_RGBA8, GL_TEXTURE_COMPRESSED, 0},
      {"supported", GL_TEXTURE_2D, GL_RGBA8, GL_INTERNALFORMAT_SUPPORTED, 1},
      {"the preferred format is the one asked about", GL_TEXTURE_2D, GL_RGBA8,
       GL_INTERNALFORMAT_PREFERRED, GL_RGBA8},
      {"an unsized format is preferred as it is", GL_TEXTURE_2D, GL_RGBA, GL_INTERNALFORMAT_PREFERRED,
       GL_RGBA},
  });
}

// Many rows come in pairs that differ only in target or only in format, so that a pair shows which
// of the two decides the answer. sRGB decode, for instance, is full on GL_TEXTURE_2D and 0 on a
// rectangle for the same format. The kinds of answer are mixed: support levels use
// GL_FULL_SUPPORT, GL_MIPMAP answers 1, and others return an enum. In all of them 0 means no,
// because GL_NONE and GL_FALSE are both 0.
TEST_F(InternalFormatQueries, SupportAnswersFollowTargetFormatAndExtensions) {
  checkRows({
      {"sRGB encoding", GL_TEXTURE_2D, GL_SRGB8_ALPHA8, GL_COLOR_ENCODING, GL_SRGB},
      {"linear encoding", GL_TEXTURE_2D, GL_RGBA8, GL_COLOR_ENCODING, GL_LINEAR},
      {"depth has no encoding", GL_TEXTURE_2D, GL_DEPTH_COMPONENT24, GL_COLOR_ENCODING, 0},
      {"sRGB reads", GL_TEXTURE_2D, GL_SRGB8_ALPHA8, GL_SRGB_READ, kIfqFull},
      {"RGBA8 has no sRGB read", GL_TEXTURE_2D, GL_RGBA8, GL_SRGB_READ, 0},
      {"sRGB writes", GL_TEXTURE_2D, GL_SRGB8_ALPHA8, GL_SRGB_WRITE, kIfqFull},
      {"sRGB decode on a mipmapped target", GL_TEXTURE_2D, GL_SRGB8_ALPHA8, GL_SRGB_DECODE_ARB,
       kIfqFull},
      {"no sRGB decode on a rectangle", GL_TEXTURE_RECTANGLE, GL_SRGB8_ALPHA8, GL_SRGB_DECODE_ARB, 0},
      {"D32F_S8 is a shadow format", GL_TEXTURE_2D, GL_DEPTH32F_STENCIL8, GL_TEXTURE_SHADOW, kIfqFull},
      {"D24S8 is a shadow format", GL_TEXTURE_2D, GL_DEPTH24_STENCIL8, GL_TEXTURE_SHADOW, kIfqFull},
      {"D16 is not", GL_TEXTURE_2D, GL_DEPTH_COMPONENT16, GL_TEXTURE_SHADOW, 0},
      {"gather on 2D", GL_TEXTURE_2D, GL_RGBA8, GL_TEXTURE_GATHER, kIfqFull},
      {"no gather on 3D", GL_TEXTURE_3D, GL_RGBA8, GL_TEXTURE_GATHER, 0},
      {"shadow gather of D32F", GL_TEXTURE_2D, GL_DEPTH_COMPONENT32F, GL_TEXTURE_GATHER_SHADOW,
       kIfqFull},
      {"no shadow gather of RGBA8", GL_TEXTURE_2D, GL_RGBA8, GL_TEXTURE_GATHER_SHADOW, 0},
      {"no filtering of integers", GL_TEXTURE_2D, GL_RGBA8UI, GL_FILTER, 0},
      {"RGBA8 filters", GL_TEXTURE_2D, GL_RGBA8, GL_FILTER, kIfqFull},
      {"vertex sampling", GL_TEXTURE_2D, GL_RGBA8, GL_VERTEX_TEXTURE, kIfqFull},
      {"no sampling of a renderbuffer", GL_RENDERBUFFER, GL_RGBA8, GL_FRAGMENT_TEXTURE, 0},
      {"tessellation sampling", GL_TEXTURE_2D, GL_RGBA8, GL_TESS_EVALUATION_TEXTURE, kIfqFull},
      {"compute sampling", GL_TEXTURE_2D, GL_RGBA8, GL_COMPUTE_TEXTURE, kIfqFull},
      {"no compute sampling of a renderbuffer", GL_RENDERBUFFER, GL_RGBA8, GL_COMPUTE_TEXTURE, 0},
      {"mipmaps on 2D", GL_TEXTURE_2D, GL_RGBA8, GL_MIPMAP, 1},
      {"mipmaps on a cube-map array", GL_TEXTURE_CUBE_MAP_ARRAY, GL_RGBA8, GL_MIPMAP, 1},
      {"no mipmaps on a rectangle", GL_TEXTURE_RECTANGLE, GL_RGBA8, GL_MIPMAP, 0},
      {"no mipmaps on 2D multisample", GL_TEXTURE_2D_MULTISAMPLE, GL_RGBA8, GL_MIPMAP, 0},
      {"manual generation on 2D", GL_TEXTURE_2D, GL_RGBA8, GL_MANUAL_GENERATE_MIPMAP, kIfqFull},
      {"no manual generation on a buffer", GL_TEXTURE_BUFFER, GL_RGBA8, GL_MANUAL_GENERATE_MIPMAP, 0},
      {"framebuffer-renderable", GL_TEXTURE_2D, GL_RGBA8, GL_FRAMEBUFFER_RENDERABLE, kIfqFull},
      {"layered on a 2D array", GL_TEXTURE_2D_ARRAY, GL_RGBA8, GL_FRAMEBUFFER_RENDERABLE_LAYERED,
       kIfqFull},
      {"not layered on 2D", GL_TEXTURE_2D, GL_RGBA8, GL_FRAMEBUFFER_RENDERABLE_LAYERED, 0},
      {"RGBA8 blends", GL_TEXTURE_2D, GL_RGBA8, GL_FRAMEBUFFER_BLEND, kIfqFull},
      {"pixels read", GL_TEXTURE_2D, GL_RGBA8, GL_READ_PIXELS, kIfqFull},
      {"R32F reads as red", GL_TEXTURE_2D, GL_R32F, GL_READ_PIXELS_FORMAT, GL_RED},
      {"RGBA8UI reads as integers", GL_TEXTURE_2D, GL_RGBA8UI, GL_READ_PIXELS_FORMAT,
       GL_RGBA_INTEGER},
      {"D16 reads as depth", GL_TEXTURE_2D, GL_DEPTH_COMPONENT16, GL_READ_PIXELS_FORMAT,
       GL_DEPTH_COMPONENT},
      {"R32F read type: its component type", GL_TEXTURE_2D, GL_R32F, GL_READ_PIXELS_TYPE, GL_FLOAT},
      {"R32F image format", GL_TEXTURE_2D, GL_R32F, GL_TEXTURE_IMAGE_FORMAT, GL_RED},
      {"a renderbuffer has no image format", GL_RENDERBUFFER, GL_R32F, GL_TEXTURE_IMAGE_FORMAT, 0},
      {"R32F image type", GL_TEXTURE_2D, GL_R32F, GL_TEXTURE_IMAGE_TYPE, GL_FLOAT},
      {"R32F read-back format", GL_TEXTURE_2D, GL_R32F, GL_GET_TEXTURE_IMAGE_FORMAT, GL_RED},
      {"R32F read-back type", GL_TEXTURE_2D, GL_R32F, GL_GET_TEXTURE_IMAGE_TYPE, GL_FLOAT},
      {"no read-back of a renderbuffer", GL_RENDERBUFFER, GL_R32F, GL_GET_TEXTURE_IMAGE_TYPE, 0},
      {"depth test while sampled", GL_TEXTURE_2D, GL_DEPTH_COMPONENT16,
       GL_SIMULTANEOUS_TEXTURE_AND_DEPTH_TEST, kIfqFull},
      {"no depth test of a renderbuffer", GL_RENDERBUFFER, GL_DEPTH_COMPONENT16,
       GL_SIMULTANEOUS_TEXTURE_AND_DEPTH_TEST, 0},
      {"stencil test while sampled", GL_TEXTURE_2D, GL_DEPTH24_STENCIL8,
       GL_SIMULTANEOUS_TEXTURE_AND_STENCIL_TEST, kIfqFull},
      {"depth write of D24S8", GL_TEXTURE_2D, GL_DEPTH24_STENCIL8,
       GL_SIMULTANEOUS_TEXTURE_AND_DEPTH_WRITE, kIfqFull},
      {"no depth write of D16", GL_TEXTURE_2D, GL_DEPTH_COMPONENT16,
       GL_SIMULTANEOUS_TEXTURE_AND_DEPTH_WRITE, 0},
      {"stencil write of D32F_S8", GL_TEXTURE_2D, GL_DEPTH32F_STENCIL8,
       GL_SIMULTANEOUS_TEXTURE_AND_STENCIL_WRITE, kIfqFull},
      {"buffer clears of a buffer texture", GL_TEXTURE_BUFFER, GL_RGBA8, GL_CLEAR_BUFFER, kIfqFull},
      {"no buffer clears on 2D", GL_TEXTURE_2D, GL_RGBA8, GL_CLEAR_BUFFER, 0},
      {"no buffer clears of a renderbuffer", GL_RENDERBUFFER, GL_RGBA8, GL_CLEAR_BUFFER, 0},
      {"texture clears", GL_TEXTURE_2D, GL_RGBA8, GL_CLEAR_TEXTURE, kIfqFull},
      {"S3TC clears", GL_TEXTURE_2D, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_CLEAR_TEXTURE, kIfqFull},
      {"no BPTC clears", GL_TEXTURE_2D, GL_COMPRESSED_RGBA_BPTC_UNORM, GL_CLEAR_TEXTURE, 0},
      {"no generic compressed clears", GL_TEXTURE_2D, GL_COMPRESSED_RGBA, GL_CLEAR_TEXTURE, 0},
      {"no texture clears of a buffer texture", GL_TEXTURE_BUFFER, GL_RGBA8, GL_CLEAR_TEXTURE, 0},
      {"views of RGBA8", GL_TEXTURE_2D, GL_RGBA8, GL_TEXTURE_VIEW, kIfqFull},
      {"no views of a buffer texture", GL_TEXTURE_BUFFER, GL_RGBA8, GL_TEXTURE_VIEW, 0},
      {"RGBA8 is in the 32-bit view class", GL_TEXTURE_2D, GL_RGBA8, GL_VIEW_COMPATIBILITY_CLASS,
       GL_VIEW_CLASS_32_BITS},
      {"R8 is in the 8-bit view class", GL_TEXTURE_2D, GL_R8, GL_VIEW_COMPATIBILITY_CLASS,
       GL_VIEW_CLASS_8_BITS},
      {"image loads of RGBA8", GL_TEXTURE_2D, GL_RGBA8, GL_SHADER_IMAGE_LOAD, kIfqFull},
      {"no image stores of RGB8", GL_TEXTURE_2D, GL_RGB8, GL_SHADER_IMAGE_STORE, 0},
      {"no image loads of a renderbuffer", GL_RENDERBUFFER, GL_RGBA8, GL_SHADER_IMAGE_LOAD, 0},
      {"atomics do not ask for an image format", GL_TEXTURE_2D, GL_RGB8, GL_SHADER_IMAGE_ATOMIC,
       kIfqFull},
      {"RGBA8 images match by size", GL_TEXTURE_2D, GL_RGBA8, GL_IMAGE_FORMAT_COMPATIBILITY_TYPE,
       GL_IMAGE_FORMAT_COMPATIBILITY_BY_SIZE},
      {"RGB8 is no image format", GL_TEXTURE_2D, GL_RGB8, GL_IMAGE_FORMAT_COMPATIBILITY_TYPE, 0},
      {"no virtual pages", GL_TEXTURE_2D, GL_RGBA8, GL_VIRTUAL_PAGE_SIZE_X_ARB, 0},
      {"no virtual page sizes", GL_TEXTURE_2D, GL_RGBA8, GL_NUM_VIRTUAL_PAGE_SIZES_ARB, 0},
  });
}

// The checks run in order: target, bufSize, the parameter gate, support,
// the pname. With GL_ARB_internalformat_query2 an unsupported pairing
// answers 0 without an error.
TEST_F(InternalFormatQueries, ChecksRunInOrderAndUnsupportedPairsAnswerZero) {
  // The pname 0x82AB appears twice to fix the order of the last two checks. With RGBA8, a
  // supported pair, the pname is reached and gives GL_INVALID_ENUM. With GL_RGBA_INTEGER the
  // support check answers 0 first, and the same pname goes unnoticed.
  checkRows({
      {"a proxy target", GL_PROXY_TEXTURE_2D, GL_RGBA8, GL_MAX_WIDTH, kIfqUntouched, GL_INVALID_ENUM},
      {"the external target", 0x8D65, GL_RGBA8, GL_MAX_WIDTH, kIfqUntouched, GL_INVALID_ENUM},
      {"a cube-map face", GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_RGBA8, GL_MAX_WIDTH, kIfqUntouched,
       GL_INVALID_ENUM},
      {"pname 0x82AB", GL_TEXTURE_2D, GL_RGBA8, 0x82AB, kIfqUntouched, GL_INVALID_ENUM},
      {"pname 0x82B0", GL_TEXTURE_2D, GL_RGBA8, 0x82B0, kIfqUntouched, GL_INVALID_ENUM},
      {"a format no target holds", GL_TEXTURE_2D, GL_RGBA_INTEGER, GL_INTERNALFORMAT_SUPPORTED, 0},
      {"an unknown pname of an unsupported pair", GL_TEXTURE_2D, GL_RGBA_INTEGER, 0x82AB, 0},
      {"a 2D target has no sample counts", GL_TEXTURE_2D, GL_RGBA8, GL_NUM_SAMPLE_COUNTS, 0},
  });
  // The proxy is refused before bufSize is looked at.
  EXPECT_EQ(ask32(GL_PROXY_TEXTURE_2D, GL_RGBA8, GL_MAX_WIDTH, -1).error, GLenum(GL_INVALID_ENUM));
  // The same negative bufSize as in the call above, now with a valid target: the query gets past
  // the target check and fails on the size, in both forms.
  EXPECT_EQ(ask32(GL_TEXTURE_2D, GL_RGBA8, GL_MAX_WIDTH, -1).error, GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(ask64(GL_TEXTURE_2D, GL_RGBA8, GL_MAX_WIDTH, -1).error, GLenum(GL_INVALID_VALUE));
  // bufSize 0 writes nothing and tests nothing more.
  const Answer32 none = ask32(GL_TEXTURE_2D, GL_RGBA8, 0x82AB, 0);
  // With bufSize 1 this pname is GL_INVALID_ENUM in the rows above. Getting no error here shows
  // that a bufSize of 0 returns before the pname is examined.
  EXPECT_EQ(none.error, GLenum(GL_NO_ERROR));
  EXPECT_EQ(none.value, GLint(kIfqUntouched));
  EXPECT_EQ(ask64(GL_TEXTURE_2D, GL_RGBA8, GL_MAX_WIDTH, 0).value, kIfqUntouched);
  // GL_SAMPLES of a target without counts writes nothing, without an error.
  EXPECT_EQ(sampleCounts(GL_TEXTURE_2D, GL_RGBA8), std::vector<GLint>(6, GLint(kIfqUntouched)));
  // Picks up the error state that sampleCounts leaves unread, which proves the no-error half of
  // the rule above.
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// Every count listed is one the storage entry points accept for the
// format; the default device takes 16 samples of colour formats.
TEST_F(InternalFormatQueries, SampleCountsAreListedLargestFirstAndTheStorageTakesThem) {
  // Five counts in six slots. The last one must keep the sentinel, so a driver that pads the list
  // with zeros, or writes as many values as bufSize allows, fails.
  const std::vector<GLint> all = {16, 8, 4, 2, 1, GLint(kIfqUntouched)};
  EXPECT_EQ(sampleCounts(GL_RENDERBUFFER, GL_RGBA8), all);
  EXPECT_EQ(sampleCounts(GL_TEXTURE_2D_MULTISAMPLE, GL_RGBA8), all);
  // A bufSize of 2 cuts the list short without an error, and since the order is descending, the
  // two largest counts are the ones kept.
  const std::vector<GLint> firstTwo = {16, 8, GLint(kIfqUntouched), GLint(kIfqUntouched),
                                       GLint(kIfqUntouched), GLint(kIfqUntouched)};
  EXPECT_EQ(sampleCounts(GL_RENDERBUFFER, GL_RGBA8, 2), firstTwo);
  // GL_NUM_SAMPLE_COUNTS has to agree with the length of the GL_SAMPLES list, which is 5 for 16,
  // 8, 4, 2 and 1. Callers size their buffer from this number.
  EXPECT_EQ(ask32(GL_RENDERBUFFER, GL_RGBA8, GL_NUM_SAMPLE_COUNTS).value, 5);
  EXPECT_EQ(ask64(GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_RGBA8, GL_NUM_SAMPLE_COUNTS).value, 5);
  // Filled by hand because ask64 has room for one value only. The -7 is the same sentinel as
  // kIfqUntouched.
  GLint64 wide[6] = {-7, -7, -7, -7, -7, -7};
  gl("glGetInternalformati64v", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLenum(GL_SAMPLES),
     GLsizei(6), wide);
  EXPECT_EQ(std::vector<GLint64>(wide, wide + 6), (std::vector<GLint64>{16, 8, 4, 2, 1, -7}));
  // Stops the test if the list query failed, so that the errors read in the loop below can only
  // come from the storage calls.
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  // One normalized colour format, one float format and one depth-stencil format. The casts give
  // the list a single element type.
  for (GLenum format : {GLenum(GL_RGBA8), GLenum(GL_R32F), GLenum(GL_DEPTH24_STENCIL8)}) {
    const std::vector<GLint> counts = sampleCounts(GL_RENDERBUFFER, format);
    // An empty list would end the inner loop on its first pass and the test would succeed without
    // creating any storage.
    ASSERT_NE(counts[0], GLint(kIfqUntouched)) << std::hex << format;
    for (GLint samples : counts) {
      // The sentinel marks the end of the list and must not be handed to the storage calls, where
      // a negative sample count is an error.
      if (samples == GLint(kIfqUntouched))
        break;
      GLuint renderbuffer = 0;
      gl("glGenRenderbuffers", GLsizei(1), &renderbuffer);
      gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
      gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), GLsizei(samples), format,
         GLsizei(8), GLsizei(8));
      // Read before the texture part begins, so a refused renderbuffer is not reported as a
      // refused texture. The message gives the format in hex and the sample count in decimal.
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << std::hex << format << std::dec << " x" << samples;
      gl("glDeleteRenderbuffers", GLsizei(1), &renderbuffer);
      // A new texture for each count is required: glTexStorage2DMultisample makes the storage
      // immutable, and a second call on the same texture would fail with GL_INVALID_OPERATION
      // whatever the count.
      GLuint texture = 0;
      gl("glGenTextures", GLsizei(1), &texture);
      gl("glBindTexture", GLenum(GL_TEXTURE_2D_MULTISAMPLE), texture);
      // The counts were listed for GL_RENDERBUFFER, yet multisample textures must accept them as
      // well, so this also checks that both kinds of storage agree.
      gl("glTexStorage2DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLsizei(samples), format,
         GLsizei(8), GLsizei(8), GLboolean(GL_TRUE));
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << std::hex << format << std::dec << " x" << samples;
      gl("glDeleteTextures", GLsizei(1), &texture);
    }
  }
}

// The list loses its first entry only: 8, 4, 2 and 1 remain, two slots stay untouched, and the
// number of counts drops from 5 to 4.
TEST_F(InternalFormatQueriesEightSamples, SixteenSamplesAreNeverListed) {
  EXPECT_EQ(sampleCounts(GL_RENDERBUFFER, GL_RGBA8),
            (std::vector<GLint>{8, 4, 2, 1, GLint(kIfqUntouched), GLint(kIfqUntouched)}));
  EXPECT_EQ(ask32(GL_TEXTURE_2D_MULTISAMPLE, GL_RGBA8, GL_NUM_SAMPLE_COUNTS).value, 4);
  // The multisample product uses the largest count of the device. The sides are still 4096, so it
  // halves from 4096 * 4096 * 16 to 4096 * 4096 * 8 = 134217728.
  EXPECT_EQ(ask64(GL_TEXTURE_2D_MULTISAMPLE, GL_RGBA8, GL_MAX_COMBINED_DIMENSIONS).value,
            GLint64(4096) * 4096 * 8);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// The image answers against GL's table of image load/store formats: texel
// size in bits, compatibility class, pixel format and type.
TEST_F(InternalFormatQueries, ImageFormatsAnswerGlsImageFormatTable) {
  // One line of the table: a format and the four answers expected for it. Enums are kept as GLenum
  // and cast where they are compared with the signed query results.
  struct ImageRow {
    GLenum format;
    // The size of a whole texel in bits, not bytes: RGBA16F is 4 * 16 = 64 and RG8 is 2 * 8 = 16.
    GLint bits;
    // Follows the layout of the channels and not their type, so RGBA32F, RGBA32UI and RGBA32I
    // share GL_IMAGE_CLASS_4_X_32. Equal size is not enough: R32F and RGBA8 both have 32 bits but
    // are in different classes.
    GLenum imageClass;
    // Integer formats need the _INTEGER variant here, while normalized and float formats take the
    // plain one. RGBA8UI answers GL_RGBA_INTEGER and RGBA8 answers GL_RGBA, with the same pixel
    // type.
    GLenum pixelFormat;
    GLenum pixelType;
  };
  const ImageRow rows[] = {
      {GL_RGBA32F, 128, GL_IMAGE_CLASS_4_X_32, GL_RGBA, GL_FLOAT},
      {GL_RGBA16F, 64, GL_IMAGE_CLASS_4_X_16, GL_RGBA, GL_HALF_FLOAT},
      {GL_RG32F, 64, GL_IMAGE_CLASS_2_X_32, GL_RG, GL_FLOAT},
      {GL_RG16F, 32, GL_IMAGE_CLASS_2_X_16, GL_RG, GL_HALF_FLOAT},
      {GL_R11F_G11F_B10F, 32, GL_IMAGE_CLASS_11_11_10, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV},
      {GL_R32F, 32, GL_IMAGE_CLASS_1_X_32, GL_RED, GL_FLOAT},
      {GL_R16F, 16, GL_IMAGE_CLASS_1_X_16, GL_RED, GL_HALF_FLOAT},
      {GL_RGBA32UI, 128, GL_IMAGE_CLASS_4_X_32, GL_RGBA_INTEGER, GL_UNSIGNED_INT},
      {GL_RGBA16UI, 64, GL_IMAGE_CLASS_4_X_16, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT},
      {GL_RGB10_A2UI, 32, GL_IMAGE_CLASS_10_10_10_2, GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV},
      {GL_RGBA8UI, 32, GL_IMAGE_CLASS_4_X_8, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE},
      {GL_RG32UI, 64, GL_IMAGE_CLASS_2_X_32, GL_RG_INTEGER, GL_UNSIGNED_INT},
      {GL_RG16UI, 32, GL_IMAGE_CLASS_2_X_16, GL_RG_INTEGER, GL_UNSIGNED_SHORT},
      {GL_RG8UI, 16, GL_IMAGE_CLASS_2_X_8, GL_RG_INTEGER, GL_UNSIGNED_BYTE},
      {GL_R32UI, 32, GL_IMAGE_CLASS_1_X_32, GL_RED_INTEGER, GL_UNSIGNED_INT},
      {GL_R16UI, 16, GL_IMAGE_CLASS_1_X_16, GL_RED_INTEGER, GL_UNSIGNED_SHORT},
      {GL_R8UI, 8, GL_IMAGE_CLASS_1_X_8, GL_RED_INTEGER, GL_UNSIGNED_BYTE},
      {GL_RGBA32I, 128, GL_IMAGE_CLASS_4_X_32, GL_RGBA_INTEGER, GL_INT},
      {GL_RGBA16I, 64, GL_IMAGE_CLASS_4_X_16, GL_RGBA_INTEGER, GL_SHORT},
      {GL_RGBA8I, 32, GL_IMAGE_CLASS_4_X_8, GL_RGBA_INTEGER, GL_BYTE},
      {GL_RG32I, 64, GL_IMAGE_CLASS_2_X_32, GL_RG_INTEGER, GL_INT},
      {GL_RG16I, 32, GL_IMAGE_CLASS_2_X_16, GL_RG_INTEGER, GL_SHORT},
      {GL_RG8I, 16, GL_IMAGE_CLASS_2_X_8, GL_RG_INTEGER, GL_BYTE},
      {GL_R32I, 32, GL_IMAGE_CLASS_1_X_32, GL_RED_INTEGER, GL_INT},
      {GL_R16I, 16, GL_IMAGE_CLASS_1_X_16, GL_RED_INTEGER, GL_SHORT},
      {GL_R8I, 8, GL_IMAGE_CLASS_1_X_8, GL_RED_INTEGER, GL_BYTE},
      {GL_RGBA16, 64, GL_IMAGE_CLASS_4_X_16, GL_RGBA, GL_UNSIGNED_SHORT},
      {GL_RGB10_A2, 32, GL_IMAGE_CLASS_10_10_10_2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV},
      {GL_RGBA8, 32, GL_IMAGE_CLASS_4_X_8, GL_RGBA, GL_UNSIGNED_BYTE},
      {GL_RG16, 32, GL_IMAGE_CLASS_2_X_16, GL_RG, GL_UNSIGNED_SHORT},
      {GL_RG8, 16, GL_IMAGE_CLASS_2_X_8, GL_RG, GL_UNSIGNED_BYTE},
      {GL_R16, 16, GL_IMAGE_CLASS_1_X_16, GL_RED, GL_UNSIGNED_SHORT},
      {GL_R8, 8, GL_IMAGE_CLASS_1_X_8, GL_RED, GL_UNSIGNED_BYTE},
      {GL_RGBA16_SNORM, 64, GL_IMAGE_CLASS_4_X_16, GL_RGBA, GL_SHORT},
      {GL_RGBA8_SNORM, 32, GL_IMAGE_CLASS_4_X_8, GL_RGBA, GL_BYTE},
      {GL_RG16_SNORM, 32, GL_IMAGE_CLASS_2_X_16, GL_RG, GL_SHORT},
      {GL_RG8_SNORM, 16, GL_IMAGE_CLASS_2_X_8, GL_RG, GL_BYTE},
      {GL_R16_SNORM, 16, GL_IMAGE_CLASS_1_X_16, GL_RED, GL_SHORT},
      {GL_R8_SNORM, 8, GL_IMAGE_CLASS_1_X_8, GL_RED, GL_BYTE},
      // No image format: every answer 0.
      {GL_RGB8, 0, 0, 0, 0},
      {GL_RGBA4, 0, 0, 0, 0},
      {GL_RGB565, 0, 0, 0, 0},
  };
  // The first three answers are asked in the 32-bit form and the pixel type in the 64-bit form, so
  // both entry points go through the table.
  for (const ImageRow& row : rows) {
    EXPECT_EQ(ask32(GL_TEXTURE_2D, row.format, GL_IMAGE_TEXEL_SIZE).value, row.bits) << std::hex << row.format;
    EXPECT_EQ(ask32(GL_TEXTURE_2D, row.format, GL_IMAGE_COMPATIBILITY_CLASS).value, GLint(row.imageClass))
        << std::hex << row.format;
    EXPECT_EQ(ask32(GL_TEXTURE_2D, row.format, GL_IMAGE_PIXEL_FORMAT).value, GLint(row.pixelFormat))
        << std::hex << row.format;
    EXPECT_EQ(ask64(GL_TEXTURE_2D, row.format, GL_IMAGE_PIXEL_TYPE).value, GLint64(row.pixelType))
        << std::hex << row.format;
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// GL_COLOR_RENDERABLE depends on the internal format alone.
TEST_F(InternalFormatQueries, TheColourRenderableListHasItsSeventyFourFormats) {
  // Kept as raw enum values in ascending order, which makes a repeated or misplaced entry easy to
  // spot when the list is edited.
  const GLenum listed[] = {
      0x1903, 0x1906, 0x1907, 0x1908, 0x2A10, 0x803B, 0x803C, 0x803D, 0x803E, 0x804F, 0x8050, 0x8051, 0x8052,
      0x8053, 0x8054, 0x8055, 0x8056, 0x8057, 0x8058, 0x8059, 0x805A, 0x805B, 0x8227, 0x8229, 0x822A, 0x822B,
      0x822C, 0x822D, 0x822E, 0x822F, 0x8230, 0x8231, 0x8232, 0x8233, 0x8234, 0x8235, 0x8236, 0x8237, 0x8238,
      0x8239, 0x823A, 0x823B, 0x823C, 0x8814, 0x8815, 0x8816, 0x881A, 0x881B, 0x8C3A, 0x8C3D, 0x8C41, 0x8C43,
      0x8D62, 0x8D70, 0x8D71, 0x8D76, 0x8D77, 0x8D7C, 0x8D7D, 0x8D82, 0x8D83, 0x8D88, 0x8D89, 0x8D8E, 0x8D8F,
      0x8F94, 0x8F95, 0x8F96, 0x8F97, 0x8F98, 0x8F99, 0x8F9A, 0x8F9B, 0x906F};
  // Fails the build when an entry is dropped or added by accident. It counts only, so swapping one
  // value for another is left to the checks below.
  static_assert(sizeof(listed) / sizeof(listed[0]) == 74, "the list");
  // The target is the same for every format, as it plays no part in this answer. A refused query
  // would leave -7 in the value and so fail the first check as well as the second.
  for (GLenum format : listed) {
    const Answer32 answer = ask32(GL_TEXTURE_2D, format, GL_COLOR_RENDERABLE);
    EXPECT_EQ(answer.value, 1) << std::hex << format;
    EXPECT_EQ(answer.error, GLenum(GL_NO_ERROR)) << std::hex << format;
  }
  // Neighbours of listed formats that are not in the list.
  for (GLenum format : {GLenum(0x8040) /* LUMINANCE8 */, GLenum(0x804B) /* INTENSITY8 */,
                        GLenum(0x881C) /* ALPHA16F */, GLenum(0x8C42) /* SRGB_ALPHA */,
                        GLenum(0x8C45) /* SLUMINANCE8_ALPHA8 */, GLenum(GL_DEPTH_COMPONENT16),
                        GLenum(GL_DEPTH24_STENCIL8)})
    EXPECT_EQ(ask32(GL_TEXTURE_2D, format, GL_COLOR_RENDERABLE).value, 0) << std::hex << format;
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// Only the first row is particular to core contexts. The others repeat answers that the tests
// above expect from their own context, such as 4096 for RGBA8 and 2^35 for the array product, to
// show that the profile does not change them.
TEST_F(InternalFormatQueriesCore, CoreContextsOfferNoAutomaticMipmaps) {
  checkRows({
      {"no automatic mipmaps in core", GL_TEXTURE_2D, GL_RGBA8, GL_AUTO_GENERATE_MIPMAP, 0},
      {"RGBA8 on 2D", GL_TEXTURE_2D, GL_RGBA8, GL_MAX_WIDTH, 4096},
      {"2D array product beyond a GLint", GL_TEXTURE_2D_ARRAY, GL_RGBA8, GL_MAX_COMBINED_DIMENSIONS,
       GLint64(1) << 35},
      {"image class of R32UI", GL_TEXTURE_2D, GL_R32UI, GL_IMAGE_COMPATIBILITY_CLASS,
       GL_IMAGE_CLASS_1_X_32},
      {"read-back format of R8", GL_TEXTURE_2D, GL_R8, GL_GET_TEXTURE_IMAGE_FORMAT, GL_RED},
  });
}

// In a debug context the caveat comes with one low-severity performance
// message; a core context answers 0 and posts nothing.
class InternalFormatQueriesMessages : public InternalFormatQueries,
                                      public ::testing::WithParamInterface<bool> {
protected:
  // The test parameter picks the profile, true for core, and both choices get a debug context so
  // that only the profile differs between the two runs.
  ContextRequest request() const override {
    return (GetParam() ? ContextRequest::core() : ContextRequest::compat()).debug();
  }
};

TEST_P(InternalFormatQueriesMessages, TheAutoMipmapCaveatPostsOnePerformanceMessage) {
  const bool core = GetParam();
  // The setup has a fixed order: output is switched on, all messages are enabled, old ones are
  // drained, and then the query is made. A step out of place could lose the expected message or
  // count a foreign one.
  gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
  // GL starts with low-severity messages disabled, and the caveat is one of them. Three
  // GL_DONT_CARE filters with no ids select every message, so this call turns it on.
  gl("glDebugMessageControl", GLenum(GL_DONT_CARE), GLenum(GL_DONT_CARE), GLenum(GL_DONT_CARE), GLsizei(0),
     static_cast<const GLuint*>(nullptr), GLboolean(GL_TRUE));
  drainLog();
  // Asked once and in one form. checkRows would make the query twice, and the count of messages
  // below is meant for a single call.
  EXPECT_EQ(ask32(GL_TEXTURE_2D, GL_RGBA8, GL_AUTO_GENERATE_MIPMAP).value, core ? 0 : GL_CAVEAT_SUPPORT);
  std::vector<std::string> texts;
  // Fetches one message at a time until the log returns 0, so each message has its source, type
  // and severity checked, including any that should not be there.
  for (;;) {
    GLenum source = 0, type = 0, severity = 0;
    GLuint id = 0;
    GLsizei length = 0;
    // The buffer has to hold the whole text with its terminator. GL does not return a message that
    // does not fit, and the loop would then end as if the log were empty.
    std::vector<GLchar> text(4096);
    if (gl<GLuint>("glGetDebugMessageLog", GLuint(1), GLsizei(text.size()), &source, &type, &id, &severity,
                   &length, text.data()) == 0)
      break;
    EXPECT_EQ(source, GLenum(GL_DEBUG_SOURCE_API));
    EXPECT_EQ(type, GLenum(GL_DEBUG_TYPE_PERFORMANCE));
    EXPECT_EQ(severity, GLenum(GL_DEBUG_SEVERITY_LOW));
    texts.push_back(text.data());
  }
  if (core) {
    EXPECT_TRUE(texts.empty());
  } else {
    // An ASSERT, because the next lines index texts[0], which does not exist when nothing was
    // posted. It also refuses a second message.
    ASSERT_EQ(texts.size(), 1u);
    // Only these two parts of the text are fixed; whatever stands around them is left open.
    EXPECT_NE(texts[0].find("API_ID_CAVEAT_SUPPORT"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("This internal format is not performance optimal for auto mipmap generation."),
              std::string::npos)
        << texts[0];
  }
}

// Runs the test twice, with false for the compatibility profile and true for core.
INSTANTIATE_TEST_SUITE_P(CompatAndCore, InternalFormatQueriesMessages, ::testing::Bool());

// Without GL_ARB_internalformat_query2 only the sample counts pass the
// gate, and a target or format without counts is an error. Before ES 3.1
// an integer format has no counts but answers a single 0; stencil is not
// such a format.
TEST_F(InternalFormatQueriesWithoutQuery2, OnlySampleCountsAnswer) {
  // Compare the row for counts on GL_TEXTURE_2D with the compatibility test: there the same
  // question answers 0 without an error, here it is GL_INVALID_ENUM and nothing is written. The
  // RGBA8I row is the exception that does answer 0, because its target and format are valid and
  // only the counts are absent.
  checkRows({
      {"supported is not asked", GL_TEXTURE_2D, GL_RGBA8, GL_INTERNALFORMAT_SUPPORTED, kIfqUntouched,
       GL_INVALID_ENUM},
      {"nor the width", GL_RENDERBUFFER, GL_RGBA8, GL_MAX_WIDTH, kIfqUntouched, GL_INVALID_ENUM},
      {"counts of a renderbuffer", GL_RENDERBUFFER, GL_RGBA8, GL_NUM_SAMPLE_COUNTS, 5},
      {"2D has no counts", GL_TEXTURE_2D, GL_RGBA8, GL_NUM_SAMPLE_COUNTS, kIfqUntouched, GL_INVALID_ENUM},
      {"1D is an error without the extension", GL_TEXTURE_1D, GL_RGBA8, GL_NUM_SAMPLE_COUNTS,
       kIfqUntouched, GL_INVALID_ENUM},
      {"RGBA8I has no counts before ES 3.1", GL_RENDERBUFFER, GL_RGBA8I, GL_NUM_SAMPLE_COUNTS, 0},
  }, false);
  EXPECT_EQ(sampleCounts(GL_RENDERBUFFER, GL_RGBA8),
            (std::vector<GLint>{16, 8, 4, 2, 1, GLint(kIfqUntouched)}));
  // For integer formats the two questions differ: GL_NUM_SAMPLE_COUNTS says 0, yet GL_SAMPLES
  // still writes one value, a 0, in the first slot. The sentinel in the other five shows that
  // exactly one was written.
  const std::vector<GLint> one = {0, GLint(kIfqUntouched), GLint(kIfqUntouched), GLint(kIfqUntouched),
                                  GLint(kIfqUntouched), GLint(kIfqUntouched)};
  EXPECT_EQ(sampleCounts(GL_RENDERBUFFER, GL_RGBA8I), one);
  EXPECT_EQ(sampleCounts(GL_TEXTURE_2D_MULTISAMPLE, GL_R32UI), one);
  // No fixed list is expected for stencil. The test compares two answers of the driver: as many
  // leading entries as GL_NUM_SAMPLE_COUNTS reports must be real counts.
  const std::vector<GLint> stencil = sampleCounts(GL_RENDERBUFFER, GL_STENCIL_INDEX8);
  const GLint stencilCounts = ask32(GL_RENDERBUFFER, GL_STENCIL_INDEX8, GL_NUM_SAMPLE_COUNTS).value;
  // Stops on 0, the answer an integer format would give, and on -7 from a refused query. In both
  // cases the loop below would have nothing to check.
  ASSERT_GE(stencilCounts, 1);
  // Each count must be at least 1, so neither the single 0 of integer formats nor an unwritten
  // slot passes.
  for (GLint i = 0; i < stencilCounts; ++i)
    EXPECT_GE(stencil[size_t(i)], 1) << i;
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // bufSize 0 still returns before the gate.
  EXPECT_EQ(ask32(GL_TEXTURE_2D, GL_RGBA8, GL_MAX_WIDTH, 0).error, GLenum(GL_NO_ERROR));
}

// OpenGL ES 3.1 passes the gate as a 3.1 request, without
// GL_ARB_internalformat_query2: targets ES lacks are errors, and formats
// ES cannot render to are refused unless they hold depth or stencil.
TEST_F(InternalFormatQueriesGles, EsContextsPassTheGateAndRefuseWhatEsLacks) {
  // The rows separate two kinds of refusal. A target or format that ES lacks is GL_INVALID_ENUM
  // and writes nothing, while a feature that ES lacks, such as views or read-back, answers 0
  // without an error. Multisample arrays show how fine the line is, with 2048 for the depth but 0
  // for the layers. The last product, 4096 * 4096 * 16 = 268435456, still fits the 32-bit form and
  // is not clamped.
  checkRows({
      {"RGBA8 on 2D", GL_TEXTURE_2D, GL_RGBA8, GL_MAX_WIDTH, 4096},
      {"no 1D in ES", GL_TEXTURE_1D, GL_RGBA8, GL_MAX_WIDTH, kIfqUntouched, GL_INVALID_ENUM},
      {"no 2D arrays for this query in ES", GL_TEXTURE_2D_ARRAY, GL_RGBA8, GL_MAX_DEPTH, kIfqUntouched,
       GL_INVALID_ENUM},
      {"no layers in ES", GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_RGBA8, GL_MAX_LAYERS, 0},
      {"multisample arrays have depth", GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_RGBA8, GL_MAX_DEPTH, 2048},
      {"2D multisample exists in ES 3.1", GL_TEXTURE_2D_MULTISAMPLE, GL_RGBA8, GL_NUM_SAMPLE_COUNTS, 5},
      {"renderbuffers without the extension", GL_RENDERBUFFER, GL_RGBA8, GL_FRAMEBUFFER_RENDERABLE, kIfqFull},
      {"RGB9_E5 is not renderable in ES", GL_TEXTURE_2D, GL_RGB9_E5, GL_INTERNALFORMAT_SUPPORTED,
       kIfqUntouched, GL_INVALID_ENUM},
      {"depth passes the renderability rule", GL_TEXTURE_2D, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENTS, 1},
      {"no read-back in ES", GL_TEXTURE_2D, GL_RGBA8, GL_GET_TEXTURE_IMAGE_FORMAT, 0},
      {"no shadow answer in ES", GL_TEXTURE_2D, GL_DEPTH32F_STENCIL8, GL_TEXTURE_SHADOW, 0},
      {"no automatic mipmaps in ES", GL_TEXTURE_2D, GL_RGBA8, GL_AUTO_GENERATE_MIPMAP, 0},
      {"no image units in ES", GL_TEXTURE_2D, GL_RGBA8, GL_IMAGE_TEXEL_SIZE, 0},
      {"no views in ES", GL_TEXTURE_2D, GL_RGBA8, GL_TEXTURE_VIEW, 0},
      {"no layered rendering in ES", GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_RGBA8,
       GL_FRAMEBUFFER_RENDERABLE_LAYERED, 0},
      {"2D multisample product", GL_TEXTURE_2D_MULTISAMPLE, GL_RGBA8, GL_MAX_COMBINED_DIMENSIONS,
       4096 * 4096 * 16},
  }, false);
}

// A lost context: both forms record GL_CONTEXT_LOST and write nothing, even
// for a call that would otherwise be an error of its own.
TEST_F(InternalFormatQueries, ALostContextAnswersNothing) {
  // The context is lost when the wait for a query result the hung GPU
  // never writes runs out.
  GLuint query = 0;
  // The samples query serves only to have a result to wait for; nothing is drawn and its value is
  // not used.
  gl("glGenQueries", GLsizei(1), &query);
  gl("glBeginQuery", GLenum(GL_SAMPLES_PASSED), query);
  gl("glEndQuery", GLenum(GL_SAMPLES_PASSED));
  // Has to come before the result is requested, since that request is the call that waits.
  kernel().hangNextExecution();
  GLuint64 result = 0;
  // GL_QUERY_RESULT blocks until the result is there, unlike GL_QUERY_RESULT_AVAILABLE, which
  // would return at once and leave the context alive.
  gl("glGetQueryObjectui64v", query, GLenum(GL_QUERY_RESULT), &result);
  // The rows below mean nothing unless the context is really lost, so the test stops here
  // otherwise. Reading the error also takes away the one from the wait, and each query below has
  // to record its own.
  ASSERT_EQ(glError(), GLenum(GL_CONTEXT_LOST));
  // The proxy target normally gives GL_INVALID_ENUM, as the test of the check order shows.
  // GL_CONTEXT_LOST in its place means that the lost context is noticed before the target is
  // looked at.
  checkRows({
      {"a valid query", GL_TEXTURE_2D, GL_RGBA8, GL_MAX_WIDTH, kIfqUntouched, GL_CONTEXT_LOST},
      {"a bad target", GL_PROXY_TEXTURE_2D, GL_RGBA8, GL_MAX_WIDTH, kIfqUntouched, GL_CONTEXT_LOST},
  });
}

} // namespace
