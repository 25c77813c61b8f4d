// Built-in state uniforms through the loaded driver, seen where the GPU
// reads them: a compatibility program's built-ins live in its vertex
// stage's default uniform block, which each draw that changed a value
// uploads and names by the one buffer entry of the vertex binding table.
// Each case reads the blocks two draws send, one before and one after a
// GL state change, and finds which values changed: the expected values are
// worked from GL's definitions of the state (eye-space positions, the
// inverse transpose of the modelview matrix, the normal scale), and the
// words the change must leave alone stay as they were.
#include "tests/support/VertexDefaultBlock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qa::test {
namespace {

/// A block larger than this is not one of these programs'.
constexpr uint64_t kLargestBlock = 4096;

constexpr GLenum kGlModelview = 0x1700, kGlLight0 = 0x4000, kGlDiffuse = 0x1201, kGlPosition = 0x1203;
constexpr GLenum kGlRescaleNormal = 0x803A, kGlClipPlane0 = 0x3000, kGlColorMaterial = 0x0B57, kGlSpecular = 0x1202;
constexpr GLenum kGlAmbient = 0x1200, kGlEmission = 0x1600, kGlSpotCutoff = 0x1206, kGlConstantAttenuation = 0x1207;
constexpr GLenum kGlLightModelAmbient = 0x0B53;

constexpr float kScale234[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};

class BuiltInStateDriver : public VertexDefaultBlockContext {
protected:
  /// The two blocks that a draw before and a draw after \p change send,
  /// as floats: the second upload follows the first in the stage's pool,
  /// so the first block ends where the second starts.
  void blocksAround(const std::function<void()>& change, std::vector<float>& before, std::vector<float>& after) {
    const uint64_t first = drawAndFindVertexDefaultBlock();
    change();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const uint64_t second = drawAndFindVertexDefaultBlock();
    ASSERT_NE(first, 0u) << "the first draw names a default block";
    ASSERT_GT(second, first) << "the change made the second draw upload the block again";
    ASSERT_LE(second - first, kLargestBlock);
    before = gpuFloatsAt(first, second - first);
    after = gpuFloatsAt(second, second - first);
  }

  /// The indexes of the words that differ.
  static std::vector<size_t> changedWords(const std::vector<float>& before, const std::vector<float>& after) {
    std::vector<size_t> changed;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i)
      if (std::memcmp(&before[i], &after[i], 4) != 0)
        changed.push_back(i);
    return changed;
  }
};

TEST_F(BuiltInStateDriver, ALightColourChangeSendsTheNewColourAndNothingElse) {
  usePositionProgram("p * gl_LightSource[2].diffuse * gl_LightSource[2].ambient");
  std::vector<float> before, after;
  const float diffuse[4] = {0.25f, 0.5f, 0.75f, 1};
  blocksAround([&] { gl("glLightfv", kGlLight0 + 2, kGlDiffuse, diffuse); }, before, after);
  const std::vector<size_t> changed = changedWords(before, after);
  ASSERT_EQ(changed.size(), 3u) << "the alpha was 1 already";
  const size_t at = changed[0];
  ASSERT_EQ(at % 4, 0u);
  EXPECT_EQ(std::vector<float>(after.begin() + at, after.begin() + at + 4),
            std::vector<float>(diffuse, diffuse + 4));
  EXPECT_EQ(std::vector<float>(before.begin() + at, before.begin() + at + 4), (std::vector<float>{0, 0, 0, 1}))
      << "light 2's initial diffuse colour";
}

// gl_NormalMatrix is the upper-left 3 x 3 of the modelview matrix's
// inverse transpose: for a scale by (2, 3, 4), the scale by (1/2, 1/3,
// 1/4).
TEST_F(BuiltInStateDriver, AModelviewChangeSendsTheNormalMatrixOfTheNewMatrix) {
  usePositionProgram("p * vec4(gl_NormalMatrix * p.xyz, 1.0)");
  std::vector<float> before, after;
  blocksAround(
      [] {
        gl("glMatrixMode", kGlModelview);
        gl("glLoadMatrixf", kScale234);
      },
      before, after);
  const std::vector<size_t> changed = changedWords(before, after);
  ASSERT_EQ(changed.size(), 3u) << "the three diagonal words";
  const float diagonal[3] = {0.5f, 1.0f / 3.0f, 0.25f};
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(after[changed[k]], diagonal[k]) << "column " << k;
    EXPECT_EQ(before[changed[k]], 1.0f) << "the identity's column " << k;
  }
  // Column c of the matrix starts four words after column c - 1, its
  // diagonal word c places in.
  EXPECT_EQ(changed[1] - changed[0], 5u);
  EXPECT_EQ(changed[2] - changed[1], 5u);
}

// Light 3's position, set under the identity modelview, and its half
// vector: the unit vector towards the light plus (0, 0, 1), made unit.
TEST_F(BuiltInStateDriver, ALightPositionSendsThePositionAndTheHalfVector) {
  usePositionProgram("p * gl_LightSource[3].position * gl_LightSource[3].halfVector");
  std::vector<float> before, after;
  const float position[4] = {1, 2, 2, 1};
  blocksAround([&] { gl("glLightfv", kGlLight0 + 3, kGlPosition, position); }, before, after);
  EXPECT_GE(findVec4Aligned(after, {1, 2, 2, 1}), 0) << "the position";
  // (1, 2, 2) / 3 + (0, 0, 1) = (1/3, 2/3, 5/3), of length sqrt(30) / 3.
  const float l = std::sqrt(30.0f);
  EXPECT_GE(findVec4Aligned(after, {1 / l, 2 / l, 5 / l}), 0) << "the half vector";
  // The initial position (0, 0, 1, 0) and half vector (0, 0, 1).
  EXPECT_GE(findVec4Aligned(before, {0, 0, 1, 0}), 0);
}

// A clip plane's value follows only while the plane is enabled.
TEST_F(BuiltInStateDriver, AClipPlaneIsSentOnceItIsEnabled) {
  usePositionProgram("p * gl_ClipPlane[1]");
  const double plane[4] = {1, 2, 3, 4};
  gl("glClipPlane", kGlClipPlane0 + 1, plane);
  std::vector<float> before, after;
  blocksAround([] { gl("glEnable", kGlClipPlane0 + 1); }, before, after);
  EXPECT_LT(findVec4Aligned(before, {1, 2, 3, 4}), 0) << "set while disabled: not sent";
  EXPECT_GE(findVec4Aligned(after, {1, 2, 3, 4}), 0) << "enabled: sent";
}

// gl_Fog takes the fog calls' values: glFogiv's colour signed-normalised,
// and the scale 1 / (end - start).
TEST_F(BuiltInStateDriver, FogCallsReachGlFog) {
  usePositionProgram("p * gl_Fog.color * gl_Fog.scale");
  const GLenum kFogDensity = 0x0B62, kFogStart = 0x0B63, kFogEnd = 0x0B64, kFogColor = 0x0B66;
  std::vector<float> before, after;
  blocksAround(
      [=] {
        const GLint colour[4] = {2147483647, 0, -2147483647 - 1, 1073741824};
        gl("glFogiv", kFogColor, colour);
        gl("glFogf", kFogDensity, 0.5f);
        gl("glFogf", kFogStart, 5.0f);
        gl("glFogi", kFogEnd, GLint(10));
      },
      before, after);
  EXPECT_GE(findVec4Aligned(after, {1.0f, 0.0f, -1.0f, 0.5f}), 0) << "the signed-normalised colour";
  std::vector<float> changed;
  for (size_t i : changedWords(before, after))
    changed.push_back(after[i]);
  EXPECT_NE(std::find(changed.begin(), changed.end(), 0.2f), changed.end()) << "the scale 1 / (10 - 5)";
}

// gl_NormalScale is 1 while rescaling is off; on, one over the length of
// the third row of the inverse modelview matrix.
TEST_F(BuiltInStateDriver, TheNormalScaleIsOneUntilRescalingIsOn) {
  usePositionProgram("p * gl_NormalScale");
  gl("glMatrixMode", kGlModelview);
  gl("glLoadMatrixf", kScale234);
  std::vector<float> before, after;
  blocksAround([] { gl("glEnable", kGlRescaleNormal); }, before, after);
  const std::vector<size_t> changed = changedWords(before, after);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(before[changed[0]], 1.0f);
  EXPECT_EQ(after[changed[0]], 4.0f) << "the inverse's third row is (0, 0, 1/4)";
}

// Colour material: a selection change made while tracking is on writes
// the current colour, (1, 1, 1, 1) before any glColor, into the colours
// tracked so far, here the front diffuse colour of the initial selection
// (ambient and diffuse of both faces).
TEST_F(BuiltInStateDriver, ColourMaterialSendsTheCurrentColourAsTheTrackedMaterialColour) {
  usePositionProgram("p * gl_FrontMaterial.diffuse");
  const float diffuse[4] = {0.5f, 0.25f, 0.125f, 0.75f};
  gl("glMaterialfv", GLenum(GL_FRONT), kGlDiffuse, diffuse);
  std::vector<float> before, after;
  blocksAround(
      [] {
        gl("glEnable", kGlColorMaterial);
        gl("glColorMaterial", GLenum(GL_FRONT), kGlSpecular);
      },
      before, after);
  const int64_t at = findVec4Aligned(before, std::vector<float>(diffuse, diffuse + 4));
  ASSERT_GE(at, 0) << "the colour glMaterialfv set";
  EXPECT_EQ(std::vector<float>(after.begin() + at, after.begin() + at + 4), (std::vector<float>{1, 1, 1, 1}));
  // The block holds the whole of gl_FrontMaterial: the ambient colour,
  // tracked too, changes from (0.2, 0.2, 0.2, 1) in its first three words.
  const std::vector<size_t> changed = changedWords(before, after);
  EXPECT_EQ(changed.size(), 7u);
  for (size_t word : changed)
    EXPECT_EQ(after[word], 1.0f) << "word " << word << " takes the current colour";
  EXPECT_GE(findVec4Aligned(before, {0.2f, 0.2f, 0.2f, 1}), 0);
}

// gl_DepthRange follows viewport 0's record: an indexed range for
// viewport 1 leaves it, one for viewport 0 sets near, far and their
// difference.
TEST_F(BuiltInStateDriver, TheDepthRangeOfViewportZeroIsSentAsGlDepthRange) {
  usePositionProgram("p * gl_DepthRange.near * gl_DepthRange.far * gl_DepthRange.diff");
  std::vector<float> before, after;
  blocksAround(
      [] {
        gl("glDepthRangeIndexed", GLuint(1), 0.5, 0.5);
        gl("glDepthRangeIndexed", GLuint(0), 0.25, 0.75);
      },
      before, after);
  const std::vector<size_t> changed = changedWords(before, after);
  ASSERT_EQ(changed.size(), 3u);
  const float was[3] = {0, 1, 1}, now[3] = {0.25f, 0.75f, 0.5f};
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(before[changed[k]], was[k]) << "member " << k;
    EXPECT_EQ(after[changed[k]], now[k]) << "member " << k;
  }
}

// A modelview change made while a program that does not read it is
// current still reaches the next program that does.
TEST_F(BuiltInStateDriver, AChangeMadeUnderAnotherProgramReachesTheNextReader) {
  usePositionProgram("p * gl_LightSource[0].diffuse");
  drawAndFindVertexDefaultBlock();
  gl("glMatrixMode", kGlModelview);
  gl("glLoadMatrixf", kScale234);
  drawAndFindVertexDefaultBlock();
  usePositionProgram("gl_ModelViewMatrix * p");
  const uint64_t block = drawAndFindVertexDefaultBlock();
  ASSERT_NE(block, 0u);
  EXPECT_GE(findVec4Aligned(gpuFloatsAt(block, kLargestBlock), std::vector<float>(kScale234, kScale234 + 16)), 0)
      << "the matrix the second program reads";
}

// The matrix calls build the modelview as GL composes them: translate by
// (1, 2, 3), rotate 90 degrees about z, scale by 2 is T R S, and a push,
// multiply and pop around it leaves it as it was.
TEST_F(BuiltInStateDriver, MatrixCallsReachGlModelViewMatrixAsGlComposesThem) {
  usePositionProgram("gl_ModelViewMatrix * p");
  std::vector<float> before, after;
  blocksAround(
      [] {
        gl("glMatrixMode", kGlModelview);
        gl("glLoadIdentity");
        gl("glTranslatef", 1.0f, 2.0f, 3.0f);
        gl("glRotatef", 90.0f, 0.0f, 0.0f, 1.0f);
        gl("glScalef", 2.0f, 2.0f, 2.0f);
        gl("glPushMatrix");
        gl("glMultMatrixf", kScale234);
        gl("glPopMatrix");
      },
      before, after);
  // T R S by rows: (0 -2 0 1), (2 0 0 2), (0 0 2 3), (0 0 0 1), as the
  // block holds a matrix (row after row).
  const std::vector<float> composed = {0, -2, 0, 1, 2, 0, 0, 2, 0, 0, 2, 3, 0, 0, 0, 1};
  EXPECT_GE(findVec4Aligned(after, composed), 0) << "the composed modelview";
  EXPECT_LT(findVec4Aligned(before, composed), 0);
}

class BuiltInLightingDriver : public BuiltInStateDriver {
protected:
  std::vector<float> blockNow() {
    const uint64_t block = drawAndFindVertexDefaultBlock();
    EXPECT_NE(block, 0u);
    return block ? gpuFloatsAt(block, kLargestBlock) : std::vector<float>{};
  }
  /// The word index holding exactly \p value; -1 when none does.
  static int64_t findWord(const std::vector<float>& block, float value) {
    for (size_t i = 0; i < block.size(); ++i)
      if (std::memcmp(&block[i], &value, 4) == 0)
        return int64_t(i);
    return -1;
  }
};

/// rgb of a x b, with \p alpha.
std::vector<float> product(const float* a, const float* b, float alpha) {
  return {float(double(a[0]) * b[0]), float(double(a[1]) * b[1]), float(double(a[2]) * b[2]), alpha};
}

// The light products and scene colours a draw sends are GL's lighting
// terms: light colour x material colour with the material's alpha, and
// emission + material ambient x model ambient with the diffuse alpha; a
// light that is not enabled has its products too.
TEST_F(BuiltInLightingDriver, LightProductsAndSceneColoursAreGlsLightingTerms) {
  usePositionProgram("p * gl_FrontLightProduct[1].diffuse * gl_BackLightProduct[1].specular"
                     " * gl_FrontLightProduct[5].ambient * gl_FrontLightModelProduct.sceneColor"
                     " * gl_BackLightModelProduct.sceneColor");
  const float light1Diffuse[4] = {0.75f, 0.5f, 0.25f, 0.5f}, light1Specular[4] = {0.3f, 0.6f, 0.9f, 1};
  const float light5Ambient[4] = {0.125f, 0.375f, 0.625f, 1};
  const float frontDiffuse[4] = {0.4f, 0.7f, 0.2f, 0.6f}, backSpecular[4] = {0.9f, 0.1f, 0.3f, 0.35f};
  const float frontAmbient[4] = {0.55f, 0.45f, 0.65f, 0.8f}, frontEmission[4] = {0.05f, 0.1f, 0.15f, 1};
  const float backAmbient[4] = {0.15f, 0.25f, 0.35f, 1}, backDiffuse[4] = {0.5f, 0.5f, 0.5f, 0.2f};
  const float modelAmbient[4] = {0.6f, 0.3f, 0.9f, 1};
  gl("glLightfv", kGlLight0 + 1, kGlDiffuse, light1Diffuse);
  gl("glLightfv", kGlLight0 + 1, kGlSpecular, light1Specular);
  gl("glLightfv", kGlLight0 + 5, kGlAmbient, light5Ambient);
  gl("glMaterialfv", GLenum(GL_FRONT), kGlDiffuse, frontDiffuse);
  gl("glMaterialfv", GLenum(GL_FRONT), kGlAmbient, frontAmbient);
  gl("glMaterialfv", GLenum(GL_FRONT), kGlEmission, frontEmission);
  gl("glMaterialfv", GLenum(GL_BACK), kGlSpecular, backSpecular);
  gl("glMaterialfv", GLenum(GL_BACK), kGlAmbient, backAmbient);
  gl("glMaterialfv", GLenum(GL_BACK), kGlDiffuse, backDiffuse);
  gl("glLightModelfv", kGlLightModelAmbient, modelAmbient);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<float> block = blockNow();
  EXPECT_GE(findVec4Aligned(block, product(light1Diffuse, frontDiffuse, frontDiffuse[3])), 0) << "front diffuse of light 1";
  EXPECT_GE(findVec4Aligned(block, product(light1Specular, backSpecular, backSpecular[3])), 0) << "back specular of light 1";
  EXPECT_GE(findVec4Aligned(block, product(light5Ambient, frontAmbient, frontAmbient[3])), 0) << "front ambient of light 5";
  const auto scene = [&](const float* ambient, const float* emission, float alpha) {
    std::vector<float> colour(4, alpha);
    for (int i = 0; i < 3; ++i)
      colour[i] = float(double(ambient[i]) * modelAmbient[i] + emission[i]);
    return colour;
  };
  const float initialEmission[4] = {0, 0, 0, 1};
  EXPECT_GE(findVec4Aligned(block, scene(frontAmbient, frontEmission, frontDiffuse[3])), 0) << "the front scene colour";
  EXPECT_GE(findVec4Aligned(block, scene(backAmbient, initialEmission, backDiffuse[3])), 0) << "the back scene colour";

  // A later material change is combined at the next draw.
  const float laterDiffuse[4] = {0.2f, 0.4f, 0.8f, 0.9f};
  gl("glMaterialfv", GLenum(GL_FRONT), kGlDiffuse, laterDiffuse);
  const std::vector<float> later = blockNow();
  EXPECT_GE(findVec4Aligned(later, product(light1Diffuse, laterDiffuse, laterDiffuse[3])), 0);
  EXPECT_GE(findVec4Aligned(later, scene(frontAmbient, frontEmission, laterDiffuse[3])), 0) << "the diffuse alpha follows";
}

// A light's values as its setters store them: positions in eye space
// (w = 2 kept as given, its half vector from the divided position; w = 0
// directional), integer colours mapped to [-1, 1], the cut-off's cosine,
// a zero constant attenuation; a ninth light and refused values change
// nothing.
TEST_F(BuiltInLightingDriver, ALightsValuesAreStoredAsGlDefinesThem) {
  usePositionProgram("p * gl_LightSource[3].position * gl_LightSource[3].halfVector * gl_LightSource[3].diffuse"
                     " * gl_LightSource[3].spotCosCutoff * gl_LightSource[3].constantAttenuation");
  const float positional[4] = {2, 4, -2, 2};
  gl("glLightfv", kGlLight0 + 3, kGlPosition, positional);
  std::vector<float> block = blockNow();
  EXPECT_GE(findVec4Aligned(block, {2, 4, -2, 2}), 0) << "the eye position, undivided";
  // (1, 2, -1) / sqrt(6) + (0, 0, 1), made unit.
  const double r6 = std::sqrt(6.0);
  const double h[3] = {1 / r6, 2 / r6, -1 / r6 + 1};
  const double hl = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
  EXPECT_GE(findVec4Aligned(block, {float(h[0] / hl), float(h[1] / hl), float(h[2] / hl), 1}), 0) << "the half vector";

  const float directional[4] = {3, 0, 4, 0};
  gl("glLightfv", kGlLight0 + 3, kGlPosition, directional);
  block = blockNow();
  EXPECT_GE(findVec4Aligned(block, {3, 0, 4, 0}), 0) << "a directional position";
  // (0.6, 0, 0.8) + (0, 0, 1) = (0.6, 0, 1.8), made unit.
  const double dl = std::sqrt(0.36 + 1.8 * 1.8);
  EXPECT_GE(findVec4Aligned(block, {float(0.6 / dl), 0, float(1.8 / dl), 1}), 0) << "its half vector";

  const GLint extremes[4] = {2147483647, -2147483647 - 1, 0, 2147483647};
  gl("glLightiv", kGlLight0 + 3, kGlDiffuse, extremes);
  block = blockNow();
  EXPECT_GE(findVec4Aligned(block, {1, -1, 0, 1}), 0) << "2^31 - 1 is 1, -2^31 clamps at -1";

  gl("glLightf", kGlLight0 + 3, kGlSpotCutoff, 90.0f);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  block = blockNow();
  const float cos90 = float(std::cos(double(90.0f * 0.017453292f)));
  const int64_t cosine = findWord(block, cos90);
  ASSERT_GE(cosine, 0) << "the cosine of 90 degrees";
  gl("glLightf", kGlLight0 + 3, kGlConstantAttenuation, 0.0f);
  const std::vector<float> unattenuated = blockNow();
  const std::vector<size_t> attenuation = changedWords(block, unattenuated);
  ASSERT_EQ(attenuation.size(), 1u) << "the constant attenuation alone";
  EXPECT_EQ(block[attenuation[0]], 1.0f);
  EXPECT_EQ(unattenuated[attenuation[0]], 0.0f);
  gl("glLightf", kGlLight0 + 3, kGlSpotCutoff, 180.0f);
  EXPECT_EQ(blockNow()[size_t(cosine)], -1.0f) << "180 is no spot light: cosine -1";
  const std::vector<float> settled = blockNow();
  checkErrors({
      {"a cut-off of 179", [] { gl("glLightf", kGlLight0 + 3, kGlSpotCutoff, 179.0f); }, GL_INVALID_VALUE},
      {"a cut-off of 90.5", [] { gl("glLightf", kGlLight0 + 3, kGlSpotCutoff, 90.5f); }, GL_INVALID_VALUE},
      {"a ninth light", [&] { gl("glLightfv", kGlLight0 + 8, kGlPosition, positional); }, GL_INVALID_ENUM},
      {"a ninth light's colour", [&] { gl("glLightfv", kGlLight0 + 8, kGlDiffuse, positional); }, GL_INVALID_ENUM},
  });
  EXPECT_TRUE(changedWords(settled, blockNow()).empty()) << "refused calls store nothing";
}

} // namespace
} // namespace qa::test
