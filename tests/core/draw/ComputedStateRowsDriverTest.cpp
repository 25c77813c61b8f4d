// The state getter's capability lookup and computed rows through the
// loaded driver: capabilities read after the real glEnable in every kind
// of context, the compressed and program-binary format lists, bit depths,
// version and context rows and the GPU timestamp. Expected values follow
// GL's rules, written out here.
#include "tests/core/draw/ContextKindCases.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace qa::test;

// Compatibility and extension names the core header lacks.
enum : GLenum {
  // The fixed underlying type makes every value convert to GLenum in the case tables. An
  // enumerator still has the enum's own type, so direct gl() calls wrap it as GLenum(...).
  kCsrLighting = 0x0B50,
  kCsrPointSprite = 0x8861,
  kCsrTextureGenS = 0x0C60,
  kCsrLight3 = 0x4003,
  kCsrClipPlane2 = 0x3002,
  kCsrVertexArray = 0x8074,
  kCsrTexture2D = 0x0DE1,
  kCsrFog = 0x0B60,
  kCsrAlphaTest = 0x0BC0,
  kCsrMap1Vertex3 = 0x0D97,
  kCsrRedBits = 0x0D52,
  kCsrGreenBits = 0x0D53,
  kCsrBlueBits = 0x0D54,
  kCsrAlphaBits = 0x0D55,
  kCsrDepthBits = 0x0D56,
  kCsrStencilBits = 0x0D57,
};

// Runs each TEST_P below once per entry of kContextCases. GetParam().kind is then a single bit,
// and the case tables hold masks to test against it.
class ComputedRowsByKind : public ContextKindTest {
protected:
  // Returns the value together with the error its query raised. The -7 is a sentinel that no row
  // expects as an answer, so a pair holding -7 shows that the getter wrote nothing. An error left
  // pending by an earlier call would be reported here, so callers check glError() after their
  // setup.
  static std::pair<GLint, GLenum> integer(GLenum pname) {
    GLint value = -7;
    gl("glGetIntegerv", pname, &value);
    return {value, glError()};
  }

  /// The names the context lists: glGetStringi where it exists, else the
  /// GL_EXTENSIONS text.
  static std::set<std::string> offeredExtensions(ContextKind kind) {
    // A set suffices because callers ask only about membership; the order in which the context
    // lists its names is lost.
    std::set<std::string> names;
    if (kind == Gles1) {
      // OpenGL ES 1 has no glGetStringi, so the names come as one space-separated text.
      const char* text = reinterpret_cast<const char*>(gl<const GLubyte*>("glGetString", GLenum(GL_EXTENSIONS)));
      // A null result becomes an empty text, since a std::string cannot be built from a null
      // pointer; the set is then empty.
      std::istringstream words(text ? text : "");
      // Extraction skips runs of white space, so a trailing space in the text adds no empty name.
      for (std::string name; words >> name;)
        names.insert(name);
      return names;
    }
    // Starts at 0 so that a refused query leaves the loop below with nothing to do.
    GLint count = 0;
    gl("glGetIntegerv", GLenum(GL_NUM_EXTENSIONS), &count);
    for (GLint i = 0; i < count; ++i)
      names.insert(reinterpret_cast<const char*>(gl<const GLubyte*>("glGetStringi", GLenum(GL_EXTENSIONS), GLuint(i))));
    return names;
  }
};

// One capability and the kinds it is tested in; the test skips the row in other kinds.
struct CapabilityCase {
  const char* what;
  GLenum cap;
  /// The kinds whose glEnable takes it and whose getter answers it.
  unsigned kinds;
};

// Takes each capability through off, on and off again and compares the getter with glIsEnabled.
// Rows must be capabilities that GL starts disabled: GL_DITHER, which starts enabled, would fail
// the first check.
TEST_P(ComputedRowsByKind, CapabilitiesAnswerWhatGlEnableSet) {
  const CapabilityCase cases[] = {
      {"GL_LINE_SMOOTH", GL_LINE_SMOOTH, AnyKind},
      {"GL_CULL_FACE", GL_CULL_FACE, AnyKind},
      {"GL_BLEND", GL_BLEND, AnyKind},
      {"GL_SCISSOR_TEST", GL_SCISSOR_TEST, AnyKind},
      {"GL_SAMPLE_ALPHA_TO_COVERAGE", GL_SAMPLE_ALPHA_TO_COVERAGE, AnyKind},
      {"GL_LIGHTING", kCsrLighting, Compat | Gles1},
      {"GL_LIGHT3", kCsrLight3, Compat | Gles1},
      {"GL_FOG", kCsrFog, Compat | Gles1},
      {"GL_ALPHA_TEST", kCsrAlphaTest, Compat | Gles1},
      {"GL_POINT_SPRITE", kCsrPointSprite, Compat | Gles1},
      {"GL_CLIP_PLANE2", kCsrClipPlane2, Compat | Core | Gles1},
      {"GL_TEXTURE_2D", kCsrTexture2D, Compat | Gles1},
      {"GL_MAP1_VERTEX_3", kCsrMap1Vertex3, Compat},
  };
  const ContextKind kind = GetParam().kind;
  for (const CapabilityCase& c : cases) {
    // For example, in a Core context (2) the GL_LIGHTING row has mask 1 | 4 = 5, and 5 & 2 is 0,
    // so it is skipped; GL_CLIP_PLANE2 has mask 7 and runs.
    if ((c.kinds & kind) == 0)
      continue;
    EXPECT_EQ(integer(c.cap), std::make_pair(GLint(0), GLenum(GL_NO_ERROR))) << c.what << " before glEnable";
    gl("glEnable", c.cap);
    // Fatal, because after a refused glEnable the comparisons below would say nothing about the
    // getter.
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what;
    EXPECT_EQ(integer(c.cap), std::make_pair(GLint(1), GLenum(GL_NO_ERROR))) << c.what;
    // 7 is neither GL_FALSE nor GL_TRUE, so an output left unwritten cannot match glIsEnabled.
    GLboolean asBoolean = 7;
    gl("glGetBooleanv", c.cap, &asBoolean);
    EXPECT_EQ(asBoolean, gl<GLboolean>("glIsEnabled", c.cap)) << c.what;
    // Puts the capability back to its initial state, so that one row's setting cannot influence
    // the next, and shows that the getter follows a disable too.
    gl("glDisable", c.cap);
    EXPECT_EQ(integer(c.cap).first, 0) << c.what;
  }
  // Client arrays through glEnableClientState where it exists.
  if (kind & (Compat | Gles1)) {
    // A client array is not switched by glEnable here, so it gets its own step instead of a row in
    // the table.
    gl("glEnableClientState", GLenum(kCsrVertexArray));
    EXPECT_EQ(integer(kCsrVertexArray), std::make_pair(GLint(1), GLenum(GL_NO_ERROR)));
  }
}

// Unlike the test above, no row is skipped: a kind outside the row's mask must answer the name.
// GL_LINE_STIPPLE has mask 2 | 4 | 8 = 14, so only the compatibility context (1) answers it.
TEST_P(ComputedRowsByKind, RemovedCapabilitiesAreRefused) {
  const ContextKind kind = GetParam().kind;
  // The core profile has lost the fixed-function capabilities; ES 3.1
  // answers them (the ES list holds them) but not the desktop-only ones.
  const struct {
    const char* what;
    GLenum cap;
    unsigned refusingKinds;
  } cases[] = {
      {"GL_LIGHTING", kCsrLighting, Core},
      {"GL_POINT_SPRITE", kCsrPointSprite, Core},
      {"GL_TEXTURE_2D", kCsrTexture2D, Core},
      {"GL_MAP1_VERTEX_3", kCsrMap1Vertex3, Gles1 | Gles31},
      {"GL_LINE_STIPPLE", 0x0B24, Core | Gles1 | Gles31},
      {"GL_CLIP_PLANE6", 0x3006, Gles1 | Gles31},
      {"GL_INDEX_ARRAY", 0x8077, Gles1 | Gles31},
      {"an unknown name", 0x1234, AnyKind},
  };
  for (const auto& c : cases) {
    const std::pair<GLint, GLenum> got = integer(c.cap);
    if (c.refusingKinds & kind) {
      // The untouched -7 is part of the rule: a refused query records its error and leaves the
      // caller's memory alone.
      EXPECT_EQ(got, std::make_pair(GLint(-7), GLenum(GL_INVALID_ENUM))) << c.what;
    } else {
      // Answered: the value glIsEnabled reads.
      EXPECT_EQ(got.second, GLenum(GL_NO_ERROR)) << c.what;
      // The GLboolean is widened to GLint so that both sides have the getter's type.
      EXPECT_EQ(got.first, GLint(gl<GLboolean>("glIsEnabled", c.cap))) << c.what;
      // Checks that glIsEnabled took the name as well. A refused glIsEnabled returns GL_FALSE,
      // which would otherwise agree with a getter that answers 0.
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what;
    }
  }
}

TEST_P(ComputedRowsByKind, VersionAndContextRows) {
  const ContextKind kind = GetParam().kind;
  // Works out to 4.4 for both desktop kinds, 1.1 for Gles1 and 3.1 for Gles31; the two ES kinds
  // share the minor number 1.
  const GLint major = kind & (Compat | Core) ? 4 : kind == Gles1 ? 1 : 3;
  const GLint minor = kind & (Compat | Core) ? 4 : 1;
  EXPECT_EQ(integer(GL_MAJOR_VERSION), std::make_pair(major, GLenum(GL_NO_ERROR)));
  EXPECT_EQ(integer(GL_MINOR_VERSION), std::make_pair(minor, GLenum(GL_NO_ERROR)));
  // GL_NUM_EXTENSIONS counts the names glGetStringi lists.
  const std::pair<GLint, GLenum> count = integer(GL_NUM_EXTENSIONS);
  // In the Gles1 context only the error is checked, because there is no indexed list to hold the
  // count against.
  EXPECT_EQ(count.second, GLenum(GL_NO_ERROR));
  if (kind != Gles1) {
    // With a count of 5, index 4 must give a name and index 5 must be refused. A count of 0 fails
    // here, since 0 - 1 becomes a huge unsigned index.
    EXPECT_NE(gl<const GLubyte*>("glGetStringi", GLenum(GL_EXTENSIONS), GLuint(count.first - 1)), nullptr);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    // The returned pointer is dropped; only the error matters.
    gl<const GLubyte*>("glGetStringi", GLenum(GL_EXTENSIONS), GLuint(count.first));
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "the count is the first index past the list";
  }
  // The requests in kContextCases lead to no flag bits; ContextFlagsHoldEachRequest covers a
  // context that has them.
  EXPECT_EQ(integer(GL_CONTEXT_FLAGS), std::make_pair(GLint(0), GLenum(GL_NO_ERROR)));
  EXPECT_EQ(integer(GL_RESET_NOTIFICATION_STRATEGY), std::make_pair(GLint(GL_NO_RESET_NOTIFICATION), GLenum(0)));
  // The profile mask is a desktop row: each desktop kind reports its own bit, and both ES kinds
  // refuse the name and write nothing.
  const std::pair<GLint, GLenum> profile = integer(GL_CONTEXT_PROFILE_MASK);
  if (kind == Core)
    EXPECT_EQ(profile, std::make_pair(GLint(GL_CONTEXT_CORE_PROFILE_BIT), GLenum(GL_NO_ERROR)));
  else if (kind == Compat)
    EXPECT_EQ(profile, std::make_pair(GLint(GL_CONTEXT_COMPATIBILITY_PROFILE_BIT), GLenum(GL_NO_ERROR)));
  else
    EXPECT_EQ(profile, std::make_pair(GLint(-7), GLenum(GL_INVALID_ENUM)));
  // GL 4.4 lists eleven shading-language versions; ES has no such row.
  const std::pair<GLint, GLenum> versions = integer(GL_NUM_SHADING_LANGUAGE_VERSIONS);
  if (kind & (Compat | Core))
    EXPECT_EQ(versions, std::make_pair(GLint(11), GLenum(GL_NO_ERROR)));
  else
    EXPECT_EQ(versions.second, GLenum(GL_INVALID_ENUM));
}

// Builds the expected list from the extensions the context itself offers, then compares the count
// and every entry by position. A group moved within the code below therefore changes the expected
// order.
TEST_P(ComputedRowsByKind, CompressedFormatsListTheOfferedGroupsInOrder) {
  const ContextKind kind = GetParam().kind;
  const std::set<std::string> names = offeredExtensions(kind);
  auto has = [&](const char* name) { return names.count(name) != 0; };
  // The groups and their formats in list order, as GL names them.
  std::vector<GLint> expected;
  // Both helpers append to the end of expected, so the order of the calls is the order of the
  // list.
  auto add = [&](std::initializer_list<GLint> formats) { expected.insert(expected.end(), formats); };
  // Both ends are included: 0x8B90 to 0x8B99 adds ten formats.
  auto addRange = [&](GLint first, GLint last) {
    for (GLint f = first; f <= last; ++f)
      expected.push_back(f);
  };
  if (has("GL_EXT_texture_compression_s3tc"))
    add({GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
         GL_COMPRESSED_RGBA_S3TC_DXT1_EXT});
  if (has("GL_3DFX_texture_compression_FXT1"))
    add({0x86B0, 0x86B1});
  if (has("GL_ARB_texture_compression_bptc"))
    addRange(GL_COMPRESSED_RGBA_BPTC_UNORM, GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT);
  if (has("GL_OES_compressed_paletted_texture"))
    addRange(0x8B90, 0x8B99);
  if (has("GL_OES_compressed_ETC1_RGB8_texture"))
    add({0x8D64});
  if (kind == Gles31 || has("GL_ARB_ES3_compatibility"))
    add({GL_COMPRESSED_R11_EAC, GL_COMPRESSED_RG11_EAC, GL_COMPRESSED_SIGNED_R11_EAC, GL_COMPRESSED_SIGNED_RG11_EAC,
         GL_COMPRESSED_RGB8_ETC2, GL_COMPRESSED_SRGB8_ETC2, GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2,
         GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, GL_COMPRESSED_RGBA8_ETC2_EAC,
         GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC});
  // The full extension implies the two ranges that the KHR names give and adds two more: 14 + 14 =
  // 28 formats with a KHR name alone, 28 + 10 + 10 = 48 with the OES one.
  const bool astcFull = has("GL_OES_texture_compression_astc");
  if (astcFull || has("GL_KHR_texture_compression_astc_ldr") || has("GL_KHR_texture_compression_astc_hdr")) {
    addRange(0x93B0, 0x93BD);
    addRange(0x93D0, 0x93DD);
    if (astcFull) {
      addRange(0x93C0, 0x93C9);
      addRange(0x93E0, 0x93E9);
    }
  }
  EXPECT_EQ(integer(GL_NUM_COMPRESSED_TEXTURE_FORMATS), std::make_pair(GLint(expected.size()), GLenum(0)));
  // glGetIntegerv is given no buffer size and writes as many entries as its list has. The four
  // spare slots take a slightly longer list, and they keep index expected.size() valid even when
  // no format is expected.
  std::vector<GLint> formats(expected.size() + 4, -7);
  gl("glGetIntegerv", GLenum(GL_COMPRESSED_TEXTURE_FORMATS), formats.data());
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(formats[i], expected[i]) << "entry " << i;
  EXPECT_EQ(formats[expected.size()], -7) << "nothing past the count";
}

// One renderbuffer format with the read format and type that each API family must report for it.
struct ReadFormatCase {
  GLenum internalFormat;
  /// Desktop: refused, else the pair; OpenGL ES: the pair.
  bool desktopRefuses;
  // Left at 0 and not compared where desktopRefuses is true.
  GLint desktopFormat, desktopType;
  GLint esFormat, esType;
};

/// The read format and type of a framebuffer object whose read buffer is
/// a renderbuffer of each format.
TEST_P(ComputedRowsByKind, TheReadFormatFollowsTheReadBuffersFormat) {
  const ContextKind kind = GetParam().kind;
  if (kind == Gles1)
    return; // no framebuffer objects
  const ReadFormatCase cases[] = {
      {GL_RGBA8, false, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA, GL_UNSIGNED_BYTE},
      {GL_RGB565, false, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
      {GL_RGBA32F, true, 0, 0, GL_RGBA, GL_FLOAT},
      {GL_RGBA8UI, true, 0, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT},
      {GL_RGBA8I, true, 0, 0, GL_RGBA_INTEGER, GL_INT},
  };
  // Gles1 has already returned, so anything that is not Gles31 is a desktop context from here on.
  const bool es = kind == Gles31;
  for (const ReadFormatCase& c : cases) {
    // Names the format in each failure, since the checks in the loop body are the same for all
    // rows.
    SCOPED_TRACE(testing::Message() << "internal format 0x" << std::hex << c.internalFormat);
    GLuint framebuffer = 0, colour = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    // GL_FRAMEBUFFER binds the object for drawing and reading both. A new object's read buffer is
    // GL_COLOR_ATTACHMENT0, so the renderbuffer attached below is the one the getter looks at.
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glGenRenderbuffers", GLsizei(1), &colour);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), colour);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), c.internalFormat, GLsizei(4), GLsizei(4));
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       colour);
    // Separates a format the context cannot store from a wrong answer of the getter.
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::pair<GLint, GLenum> format = integer(GL_IMPLEMENTATION_COLOR_READ_FORMAT);
    const std::pair<GLint, GLenum> type = integer(GL_IMPLEMENTATION_COLOR_READ_TYPE);
    // Trace for GL_RGB565: a desktop context reports GL_RGBA with GL_UNSIGNED_BYTE, ES reports
    // GL_RGB with GL_UNSIGNED_SHORT_5_6_5. For GL_RGBA32F the desktop queries both fail and leave
    // -7, while ES reports GL_RGBA with GL_FLOAT.
    if (!es && c.desktopRefuses) {
      EXPECT_EQ(format, std::make_pair(GLint(-7), GLenum(GL_INVALID_OPERATION)));
      EXPECT_EQ(type, std::make_pair(GLint(-7), GLenum(GL_INVALID_OPERATION)));
    } else {
      EXPECT_EQ(format, std::make_pair(es ? c.esFormat : c.desktopFormat, GLenum(GL_NO_ERROR)));
      EXPECT_EQ(type, std::make_pair(es ? c.esType : c.desktopType, GLenum(GL_NO_ERROR)));
    }
    // One row is enough, because without a read buffer the attachment's format plays no part.
    if (c.internalFormat == GL_RGBA8) {
      // No read buffer: refused in OpenGL ES, the default pair elsewhere.
      gl("glReadBuffer", GLenum(GL_NONE));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      EXPECT_EQ(integer(GL_IMPLEMENTATION_COLOR_READ_FORMAT),
                es ? std::make_pair(GLint(-7), GLenum(GL_INVALID_OPERATION))
                   : std::make_pair(GLint(GL_RGBA), GLenum(GL_NO_ERROR)));
    }
    // The read buffer is state of the framebuffer object, so deleting the object also discards the
    // GL_NONE set above; the next row starts with a new object and the default read buffer.
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    gl("glDeleteRenderbuffers", GLsizei(1), &colour);
  }
}

// Four instances of every test, whose names end in compat, core, gles1 and gles31. GoogleTest
// requires these suffixes to be unique.
INSTANTIATE_TEST_SUITE_P(Kinds, ComputedRowsByKind, ::testing::ValuesIn(kContextCases), contextCaseName);

// Base of the fixtures below. Each of them overrides one hook, the request, the window's
// configuration or the setting overrides, and shares this getter.
class ComputedRowsCompat : public LoadedContext {
protected:
  // The same contract as the getter of ComputedRowsByKind: -7 means that nothing was written, and
  // the error is read straight after the query.
  static std::pair<GLint, GLenum> integer(GLenum pname) {
    GLint value = -7;
    gl("glGetIntegerv", pname, &value);
    return {value, glError()};
  }
};

// Texture capabilities belong to the active unit, so the same name gives different answers as
// glActiveTexture moves. Unit 9 can enable a texture target but has no coordinate generation.
TEST_F(ComputedRowsCompat, TextureUnitCapabilitiesOfUnitNine) {
  gl("glActiveTexture", GLenum(GL_TEXTURE9));
  gl("glEnable", GLenum(kCsrTexture2D));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(integer(kCsrTexture2D), std::make_pair(GLint(1), GLenum(GL_NO_ERROR)));
  // Coordinate generation stops at unit 8: an error, and 0 written.
  EXPECT_EQ(integer(kCsrTextureGenS), std::make_pair(GLint(0), GLenum(GL_INVALID_OPERATION)));
  // Moves to a unit that does have coordinate generation, to show that the refusal came from the
  // unit and not from the name.
  gl("glActiveTexture", GLenum(GL_TEXTURE1));
  gl("glEnable", GLenum(kCsrTextureGenS));
  EXPECT_EQ(integer(kCsrTextureGenS), std::make_pair(GLint(1), GLenum(GL_NO_ERROR)));
  EXPECT_EQ(integer(kCsrTexture2D).first, 0) << "unit 1's own word";
}

TEST_F(ComputedRowsCompat, BitDepthsOfTheWindowAndOfFramebufferObjects) {
  // The window's configuration: 8 bits a colour channel.
  EXPECT_EQ(integer(kCsrRedBits), std::make_pair(GLint(8), GLenum(GL_NO_ERROR)));
  EXPECT_EQ(integer(kCsrBlueBits).first, 8);

  GLuint framebuffer = 0, colour = 0, depth = 0;
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  // From here the bit-depth rows describe this object and no longer the window, though the names
  // queried are the same.
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  // No colour attachment: 0.
  EXPECT_EQ(integer(kCsrRedBits), std::make_pair(GLint(0), GLenum(GL_NO_ERROR)));
  EXPECT_EQ(integer(kCsrDepthBits), std::make_pair(GLint(0), GLenum(GL_NO_ERROR)));
  gl("glGenRenderbuffers", GLsizei(1), &colour);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), colour);
  // GL_RGB565 has unequal channels, 5, 6 and 5 bits with no alpha, so its answers cannot be
  // confused with the window's 8 or with each other's neighbouring channel.
  gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGB565), GLsizei(4), GLsizei(4));
  // Attachment 0 stays empty on purpose of the check below: a getter that looked only there would
  // still read 0.
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT1), GLenum(GL_RENDERBUFFER),
     colour);
  gl("glGenRenderbuffers", GLsizei(1), &depth);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), depth);
  // One packed renderbuffer serves both queries at the end, 24 for depth and 8 for stencil.
  gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_DEPTH24_STENCIL8), GLsizei(4), GLsizei(4));
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_STENCIL_ATTACHMENT),
     GLenum(GL_RENDERBUFFER), depth);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The first colour attachment that exists (1) answers.
  EXPECT_EQ(integer(kCsrRedBits).first, 5);
  EXPECT_EQ(integer(kCsrGreenBits).first, 6);
  EXPECT_EQ(integer(kCsrAlphaBits).first, 0);
  EXPECT_EQ(integer(kCsrDepthBits).first, 24);
  EXPECT_EQ(integer(kCsrStencilBits).first, 8);
}

TEST_F(ComputedRowsCompat, ProgramBinaryFormatsAreTheAcceptedList) {
  const std::pair<GLint, GLenum> count = integer(GL_NUM_PROGRAM_BINARY_FORMATS);
  // Fatal, because the next query writes the list into a single GLint and a longer list would run
  // past it.
  ASSERT_EQ(count, std::make_pair(GLint(1), GLenum(GL_NO_ERROR)));
  GLint format = -7;
  gl("glGetIntegerv", GLenum(GL_PROGRAM_BINARY_FORMATS), &format);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The list is what glProgramBinary accepts: a binary of a listed format
  // is taken (and fails to link), any other format is GL_INVALID_ENUM.
  const GLuint program = gl<GLuint>("glCreateProgram");
  // Sixteen zero bytes, no usable program: glProgramBinary reports a bad binary through the link
  // status and not as a GL error, so only the format decides the error here.
  const uint8_t junk[16] = {};
  gl("glProgramBinary", program, GLenum(format), static_cast<const void*>(junk), GLsizei(sizeof junk));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The list has exactly one entry, so the next value is certain not to be in it.
  gl("glProgramBinary", program, GLenum(format + 1), static_cast<const void*>(junk), GLsizei(sizeof junk));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
}

/// The context flags of a debug, forward-compatible and robust request.

/// A window of the screen's first double-buffered configuration.
class ComputedRowsDoubleBuffered : public ComputedRowsCompat {
protected:
  // Takes the first configuration whose double-buffer attribute can be read and is not zero.
  const DriConfigHandle* windowConfig() const override {
    constexpr unsigned kDoubleBufferAttribute = 20;
    for (size_t i = 0; i < screen_->configCount(); ++i) {
      unsigned value = 0;
      if (core_->getConfigAttrib(screen_->configs()[i], kDoubleBufferAttribute, &value) == 1 && value != 0)
        return screen_->configs()[i];
    }
    // Marks the test as failed but still returns a configuration, so that the caller has a handle
    // to work with; this needs the screen to have at least one.
    ADD_FAILURE() << "the screen offers no double-buffered configuration";
    return screen_->configs()[0];
  }
};

TEST_F(ComputedRowsDoubleBuffered, TheWindowHasABackBufferAndAFramebufferObjectNone) {
  EXPECT_EQ(integer(GL_DOUBLEBUFFER), std::make_pair(GLint(1), GLenum(GL_NO_ERROR)));
  GLboolean asBoolean = 7;
  gl("glGetBooleanv", GLenum(GL_DOUBLEBUFFER), &asBoolean);
  EXPECT_EQ(asBoolean, GL_TRUE);
  GLuint framebuffer = 0;
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  // The same query now answers for the bound framebuffer object, which has no back buffer, so the
  // 1 read earlier must not persist.
  EXPECT_EQ(integer(GL_DOUBLEBUFFER), std::make_pair(GLint(0), GLenum(GL_NO_ERROR)));
}

// The screen offers no configuration with an accumulation buffer, so its
// sizes read 0 here as the configuration's attributes say.
TEST_F(ComputedRowsDoubleBuffered, TheWindowRowsComeFromItsConfiguration) {
  // Reads the expected value from the configuration the window was chosen by; windowConfig() scans
  // in a fixed order and finds the same one again. The check is EXPECT because a fatal assertion
  // needs a function returning void; a failed read yields 0.
  auto attribute = [&](unsigned index) {
    unsigned value = 0;
    EXPECT_EQ(core_->getConfigAttrib(windowConfig(), index, &value), 1) << "attribute " << index;
    return GLint(value);
  };
  // The loader's configuration attributes: 11 to 14 the accumulation
  // sizes, 20 double-buffering, 22 the auxiliary buffers.
  const struct {
    GLenum pname;
    GLint expected;
  } rows[] = {
      {GL_DOUBLEBUFFER, attribute(20)},
      {GL_STEREO, 0},
      {0x0C31, 1}, // GL_RGBA_MODE
      {0x0C30, 0}, // GL_INDEX_MODE
      {0x0D51, 0}, // GL_INDEX_BITS: an RGBA configuration has no index bits
      {0x0D58, attribute(11)}, // GL_ACCUM_RED_BITS
      {0x0D59, attribute(12)},
      {0x0D5A, attribute(13)},
      {0x0D5B, attribute(14)},
      {0x0C00, attribute(22)}, // GL_AUX_BUFFERS
  };
  for (const auto& row : rows)
    EXPECT_EQ(integer(row.pname), std::make_pair(row.expected, GLenum(GL_NO_ERROR))) << "pname " << row.pname;

  // A framebuffer object: no accumulation buffer; GL_RGBA_INTEGER_MODE_EXT
  // follows draw buffer 0's format.
  GLuint framebuffer = 0, colour = 0;
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  gl("glGenRenderbuffers", GLsizei(1), &colour);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), colour);
  gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8UI), GLsizei(4), GLsizei(4));
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
     colour);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(integer(0x0D58), std::make_pair(GLint(0), GLenum(GL_NO_ERROR)));
  EXPECT_EQ(integer(0x8D9E), std::make_pair(GLint(1), GLenum(GL_NO_ERROR))); // GL_RGBA_INTEGER_MODE_EXT
  // Gives the attached renderbuffer new storage without attaching it again. The integer mode must
  // drop from 1 to 0, so it has to follow the attachment's current format and not the one it had
  // when attached.
  gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4));
  EXPECT_EQ(integer(0x8D9E), std::make_pair(GLint(0), GLenum(GL_NO_ERROR)));
}

class ComputedRowsFlaggedCore : public ComputedRowsCompat {
protected:
  // Adds the three options that have a bit in GL_CONTEXT_FLAGS and are compared in the test below.
  ContextRequest request() const override {
    ContextRequest r = ContextRequest::core().debug();
    r.ForwardCompatible = true;
    r.Robust = true;
    return r;
  }
};

// The comparison is with the whole word, so a missing bit and an extra one both fail.
TEST_F(ComputedRowsFlaggedCore, ContextFlagsHoldEachRequest) {
  EXPECT_EQ(integer(GL_CONTEXT_FLAGS),
            std::make_pair(GLint(GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT | GL_CONTEXT_FLAG_DEBUG_BIT |
                                 GL_CONTEXT_FLAG_ROBUST_ACCESS_BIT),
                           GLenum(GL_NO_ERROR)));
}

class ComputedRowsGl43 : public ComputedRowsCompat {
protected:
  ContextRequest request() const override { return ContextRequest::compat(4, 3); }
};

// One fewer than the eleven expected of a 4.4 context above: the count follows the version the
// context was made with.
TEST_F(ComputedRowsGl43, TenShadingLanguageVersions) {
  EXPECT_EQ(integer(GL_NUM_SHADING_LANGUAGE_VERSIONS), std::make_pair(GLint(10), GLenum(GL_NO_ERROR)));
}

class ComputedRowsTimestamp : public ComputedRowsCompat {
protected:
  // The multiplier is passed as text and must stay equal to the 80 in the test's expected product.
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_timestampMultiplier", "80"}};
  }
};

TEST_F(ComputedRowsTimestamp, TheTimestampIsTheRegisterTimesTheMultiplier) {
  // Wider than 32 bits, so that both registers count: the low one gets 0x23456789 and the high one
  // 1.
  const uint64_t raw = 0x123456789ull;
  kernel().setGpuRegister(0x2358, uint32_t(raw));
  kernel().setGpuRegister(0x235C, uint32_t(raw >> 32));
  GLint64 value = -7;
  // The 64-bit getter is needed because the result, 4886718345 * 80 = 390937467600, does not fit a
  // GLint. It also shows a product cut to 32 bits.
  gl("glGetInteger64v", GLenum(GL_TIMESTAMP), &value);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(uint64_t(value), raw * 80u);
}

/// A window of the first multisampled configuration the screen offers.
class ComputedRowsMultisampledWindow : public ComputedRowsCompat {
protected:
  // Shared by the choice of the window and by the test, so both read the same attribute.
  static constexpr unsigned kSamplesAttribute = 16;
  const DriConfigHandle* windowConfig() const override {
    for (size_t i = 0; i < screen_->configCount(); ++i) {
      unsigned value = 0;
      // A count of 1 does not qualify: the test expects GL_SAMPLE_BUFFERS to be 1, which takes a
      // multisampled window.
      if (core_->getConfigAttrib(screen_->configs()[i], kSamplesAttribute, &value) == 1 && value > 1)
        return screen_->configs()[i];
    }
    ADD_FAILURE() << "the screen offers no multisampled configuration";
    return screen_->configs()[0];
  }
};

TEST_F(ComputedRowsMultisampledWindow, TheSampleCountIsTheConfigurations) {
  unsigned samples = 0;
  ASSERT_EQ(core_->getConfigAttrib(windowConfig(), kSamplesAttribute, &samples), 1);
  EXPECT_EQ(integer(GL_SAMPLES), std::make_pair(GLint(samples), GLenum(GL_NO_ERROR)));
  // The number of sample buffers is 1 whatever the sample count is.
  EXPECT_EQ(integer(GL_SAMPLE_BUFFERS), std::make_pair(GLint(1), GLenum(GL_NO_ERROR)));
}

/// A double-buffered window with depth and stencil: the window makes its
/// second back, depth and stencil buffers itself, beside the loader's.
class ComputedRowsDepthStencilWindow : public ComputedRowsCompat {
protected:
  const DriConfigHandle* windowConfig() const override {
    enum : unsigned { Red = 3, Depth = 9, Stencil = 10, RenderType = 17, DoubleBuffer = 20 };
    for (size_t i = 0; i < screen_->configCount(); ++i) {
      const DriConfigHandle* config = screen_->configs()[i];
      // All five conditions must hold for one configuration. Each asks for a nonzero value, so an
      // attribute that could not be read, which attribute() returns as 0, rules the configuration
      // out.
      if (attribute(config, RenderType) == 0x1 && attribute(config, DoubleBuffer) != 0 &&
          attribute(config, Red) == 8 && attribute(config, Depth) == 24 && attribute(config, Stencil) == 8)
        return config;
    }
    ADD_FAILURE() << "no double-buffered RGBA8 configuration with depth 24 and stencil 8";
    return screen_->configs()[0];
  }

  unsigned attribute(const DriConfigHandle* config, unsigned which) const {
    unsigned value = 0;
    return core_->getConfigAttrib(config, which, &value) == 1 ? value : 0;
  }
};

// A window whose new buffers cannot be had is incomplete: the sample
// counts ask for them after the loader's invalidation, record
// GL_OUT_OF_MEMORY and write nothing, until the buffers can be made. The
// window first goes to the large size and back, so that the faulted
// resize needs new objects.
TEST_F(ComputedRowsDepthStencilWindow, AWindowWithoutItsBuffersIsOutOfMemory) {
  const auto* flush = reinterpret_cast<const DriFlushExtension*>(
      qa::platform::findExtension(core_->getExtensions(screen_->handle()), "DRI2_Flush"));
  // Fatal, since the pointer is used for every invalidation below.
  ASSERT_NE(flush, nullptr);
  constexpr int kLargeWidth = 256, kLargeHeight = 128;
  // Large first, then the original size, so the test's last resize asks again for a size the
  // window has already left.
  const int sizes[][2] = {{kLargeWidth, kLargeHeight}, {WindowWidth, WindowHeight}};
  for (const auto& size : sizes) {
    Window->resize(size[0], size[1]);
    // The order matters: the resize changes the window, the invalidation tells the driver that its
    // buffers are out of date, and the clear makes it fetch new ones while allocations still
    // succeed.
    flush->invalidate(Drawable);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
  Window->resize(kLargeWidth, kLargeHeight);
  flush->invalidate(Drawable);
  // Set only after the resize and invalidation, with no drawing in between, so the getter itself
  // is the first call that needs the new buffers.
  kernel().failAllocations();
  for (GLenum pname : {GLenum(GL_SAMPLES), GLenum(GL_SAMPLE_BUFFERS)})
    EXPECT_EQ(integer(pname), std::make_pair(GLint(-7), GLenum(GL_OUT_OF_MEMORY))) << std::hex << pname;
  // Nothing is resized or invalidated again: the next query alone must obtain the buffers and
  // answer, which shows that the failure was not remembered. The answer is 0 because this window
  // is not multisampled.
  kernel().clearFaults();
  EXPECT_EQ(integer(GL_SAMPLES), std::make_pair(GLint(0), GLenum(GL_NO_ERROR))) << "with its buffers";
}

} // namespace
