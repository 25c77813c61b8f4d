// What the first draw after a texture image call hands the GPU, read from
// the loaded driver's batch: the fragment binding table's texture entry
// describes the level as the last glTexImage* left it (shape, mip range,
// the storage it lies in) and the sampler state carries the texture's
// filters. A definition that changes the shape must reach the very next
// draw, however many draws sampled the old shape before it.
#include "tests/support/BatchDecoder.h"
#include "tests/support/FragmentBindingTables.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr const char* kEntriesVertex = "#version 440\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
// Surface types as the GPU reads them.
constexpr uint32_t kEntriesType2D = 1, kEntriesType3D = 2;
// Sampler filter codes: nearest 0, linear 1.
constexpr uint32_t kEntriesNearest = 0, kEntriesLinear = 1;

std::string entriesFragment(const char* sampler, const char* lookup) {
  return std::string("#version 440\nlayout(binding = 0) uniform ") + sampler + " s;\nout vec4 c;\n" +
         "void main() { c = vec4(" + lookup + "); }\n";
}

/// What the draw's texture entry and sampler state must say.
struct DrawnEntry {
  uint32_t type, surfaceArray, width, height, depth, mipCount;
  /// Whether the entry must lie in the previous step's GPU object (a new
  /// storage may be placed where a released one was, so the reverse is
  /// not checked).
  bool keepsStorage;
  uint32_t minFilter, magFilter;
};

struct EntryStep {
  const char* what;
  std::function<void()> call;
  DrawnEntry expected;
};

class TexImageDrawEntriesDriverTest : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }

  void useProgramSampling(const char* sampler, const char* lookup) {
    const GLuint p = gl<GLuint>("glCreateProgram");
    gl("glAttachShader", p, compiled(GL_VERTEX_SHADER, kEntriesVertex));
    gl("glAttachShader", p, compiled(GL_FRAGMENT_SHADER, entriesFragment(sampler, lookup).c_str()));
    linkExpectingSuccess(p);
    gl("glUseProgram", p);
  }

  static void newTexture(GLenum target) {
    GLuint t = 0;
    gl("glActiveTexture", GLenum(GL_TEXTURE0));
    gl("glGenTextures", GLsizei(1), &t);
    gl("glBindTexture", target, t);
  }

  /// Draws once, then twice more after each step, and checks the first
  /// draw after every step against the step's expectations: a draw that
  /// kept an earlier shape shows a definition that did not reach it.
  void runSteps(const std::vector<EntryStep>& steps) {
    uint64_t previousObject = 0;
    for (const EntryStep& step : steps) {
      SCOPED_TRACE(step.what);
      step.call();
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      const size_t first = kernel().submittedBatches().size();
      gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
      gl("glFlush");
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      const FragmentTables tables = fragmentTablesSince(first);
      const FragmentEntry* entry = tables.entryAt(kFragmentTextureEntryBase);
      ASSERT_NE(entry, nullptr) << "the first draw after the call writes the texture's entry";
      const DecodedSurfaceState state = decodeSurfaceState(entry->state.data());
      const DrawnEntry& e = step.expected;
      EXPECT_EQ(state.type, e.type);
      EXPECT_EQ(state.surfaceArray, e.surfaceArray);
      EXPECT_EQ(state.width, e.width);
      EXPECT_EQ(state.height, e.height);
      EXPECT_EQ(state.depth, e.depth);
      EXPECT_EQ(state.mipCount, e.mipCount);
      sim::GpuObjectInfo object{};
      ASSERT_TRUE(kernel().objectAt(state.surfaceBase, object)) << "the entry points into a live object";
      EXPECT_GE(object.Size, uint64_t(e.width) * e.height * e.depth * 4) << "the object holds the level";
      if (e.keepsStorage) {
        EXPECT_EQ(object.GpuAddress, previousObject) << "an update writes into the storage the draws sampled";
      }
      previousObject = object.GpuAddress;
      ASSERT_EQ(tables.firstSampler.size(), 4u) << "the draw points at its sampler states";
      EXPECT_EQ(bitsOf(tables.firstSampler[0], 14, 16), e.minFilter) << "minification filter";
      EXPECT_EQ(bitsOf(tables.firstSampler[0], 17, 19), e.magFilter) << "magnification filter";
      // Draws that follow with nothing changed keep sampling the same level.
      for (int again = 0; again < 2; ++again)
        gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
      gl("glFlush");
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    }
  }

  static const std::vector<uint8_t>& texels() {
    static const std::vector<uint8_t> bytes(64 * 64 * 4, 0x5A);
    return bytes;
  }

  static void image2D(GLint level, GLsizei width, GLsizei height, GLenum internalFormat = GL_RGBA8) {
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), level, GLint(internalFormat), width, height, GLint(0), GLenum(GL_RGBA),
       GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels().data()));
  }

  static void image3D(GLenum target, GLint level, GLsizei width, GLsizei height, GLsizei depth) {
    gl("glTexImage3D", target, level, GLint(GL_RGBA8), width, height, depth, GLint(0), GLenum(GL_RGBA),
       GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels().data()));
  }

  static void filters(GLenum target, GLint minFilter, GLint magFilter) {
    gl("glTexParameteri", target, GLenum(GL_TEXTURE_MIN_FILTER), minFilter);
    gl("glTexParameteri", target, GLenum(GL_TEXTURE_MAG_FILTER), magFilter);
  }
};

// One 2D texture through its definitions and updates. The mip count field
// is the number of levels after the first of the chain the storage is laid
// out for: 1 + floor(log2) of the largest extent, whatever the filter
// samples (layers never shorten it, a volume's depth does).
TEST_F(TexImageDrawEntriesDriverTest, EachTwoDimensionalDefinitionReachesTheNextDraw) {
  useProgramSampling("sampler2D", "texture(s, vec2(0.5))");
  newTexture(GL_TEXTURE_2D);
  runSteps({
      {"a first 8 x 4 definition",
       [] {
         filters(GL_TEXTURE_2D, GL_LINEAR, GL_NEAREST);
         image2D(0, 8, 4);
       },
       {kEntriesType2D, 0, 8, 4, 1, 3, false, kEntriesLinear, kEntriesNearest}},
      {"a region replaced keeps the storage",
       [] {
         gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(1), GLint(1), GLsizei(2), GLsizei(2), GLenum(GL_RGBA),
            GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels().data()));
       },
       {kEntriesType2D, 0, 8, 4, 1, 3, true, kEntriesLinear, kEntriesNearest}},
      {"level 0 again at 16 x 2", [] { image2D(0, 16, 2); },
       {kEntriesType2D, 0, 16, 2, 1, 4, false, kEntriesLinear, kEntriesNearest}},
      {"the chain below it under a mipmap filter",
       [] {
         image2D(1, 8, 1);
         image2D(2, 4, 1);
         image2D(3, 2, 1);
         image2D(4, 1, 1);
         filters(GL_TEXTURE_2D, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR);
       },
       {kEntriesType2D, 0, 16, 2, 1, 4, true, kEntriesNearest, kEntriesLinear}},
      {"level 2 replaced by an image of its own size keeps the chain", [] { image2D(2, 4, 1); },
       {kEntriesType2D, 0, 16, 2, 1, 4, true, kEntriesNearest, kEntriesLinear}},
      {"level 0 as another format", [] {
         filters(GL_TEXTURE_2D, GL_NEAREST, GL_NEAREST);
         image2D(0, 16, 2, GL_RGBA16F);
       },
       {kEntriesType2D, 0, 16, 2, 1, 4, false, kEntriesNearest, kEntriesNearest}},
      // A level above the base never reshapes the storage, whatever its size.
      {"level 1 at a size of its own", [] { image2D(1, 3, 3); },
       {kEntriesType2D, 0, 16, 2, 1, 4, true, kEntriesNearest, kEntriesNearest}},
      // An empty base level leaves the texture unusable: the draw samples
      // the context's 1 x 1 built-in texture, a one-layer 2D array.
      {"level 0 emptied by a width of 0", [] { image2D(0, 0, 0); },
       {kEntriesType2D, 1, 1, 1, 1, 0, false, kEntriesNearest, kEntriesNearest}},
  });
}

// Volumes and layers: glTexImage3D's depth and glTexSubImage3D's slices.
TEST_F(TexImageDrawEntriesDriverTest, EachLayeredDefinitionReachesTheNextDraw) {
  struct Case {
    const char* sampler;
    const char* lookup;
    GLenum target;
    uint32_t type, surfaceArray;
  };
  for (const Case& c : {Case{"sampler3D", "texture(s, vec3(0.5))", GL_TEXTURE_3D, kEntriesType3D, 0},
                        Case{"sampler2DArray", "texture(s, vec3(0.5, 0.5, 1.0))", GL_TEXTURE_2D_ARRAY, kEntriesType2D, 1}}) {
    SCOPED_TRACE(c.sampler);
    useProgramSampling(c.sampler, c.lookup);
    newTexture(c.target);
    const GLenum target = c.target;
    runSteps({
        {"4 x 4 x 3",
         [target] {
           filters(target, GL_NEAREST, GL_NEAREST);
           image3D(target, 0, 4, 4, 3);
         },
         {c.type, c.surfaceArray, 4, 4, 3, 2, false, kEntriesNearest, kEntriesNearest}},
        {"one slice replaced",
         [target] {
           gl("glTexSubImage3D", target, GLint(0), GLint(0), GLint(0), GLint(2), GLsizei(4), GLsizei(4), GLsizei(1),
              GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels().data()));
         },
         {c.type, c.surfaceArray, 4, 4, 3, 2, true, kEntriesNearest, kEntriesNearest}},
        {"8 x 2 x 5", [target] { image3D(target, 0, 8, 2, 5); },
         {c.type, c.surfaceArray, 8, 2, 5, 3, false, kEntriesNearest, kEntriesNearest}},
    });
  }
}

} // namespace
} // namespace qa::test
