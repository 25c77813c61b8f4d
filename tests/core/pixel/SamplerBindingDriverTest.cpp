// Sampler binding entry points through the loaded driver: the unit range
// and the names each refuses, and the range glBindSamplers may reach,
// counted without wrapping.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace qa::test {
namespace {

// Adds two helpers to the loaded context, one to create a sampler name and one to read a binding
// back, so the tests can check what a call changed as well as the error it raised.
class SamplerBindingDriverTest : public LoadedContext {
protected:
  static GLuint newSampler() {
    GLuint name = 0;
    gl("glGenSamplers", GLsizei(1), &name);
    return name;
  }

  /// The sampler bound to \p unit (GL_SAMPLER_BINDING of that active
  /// unit); the active unit is put back to 0.
  static GLuint samplerOn(GLuint unit) {
    // The binding query answers for the active unit, so the unit has to be selected first.
    gl("glActiveTexture", GLenum(GL_TEXTURE0 + unit));
    // Starts at -1, so a query that writes nothing is not mistaken for 0, which means no sampler
    // is bound.
    GLint name = -1;
    gl("glGetIntegerv", GLenum(GL_SAMPLER_BINDING), &name);
    gl("glActiveTexture", GLenum(GL_TEXTURE0));
    return GLuint(name);
  }
};

TEST_F(SamplerBindingDriverTest, OnlyGeneratedNamesAreSamplers) {
  const GLuint sampler = newSampler();
  // The name counts as a sampler as soon as it is generated; no bind is needed first.
  EXPECT_EQ(gl<GLboolean>("glIsSampler", sampler), GLboolean(GL_TRUE));
  EXPECT_EQ(gl<GLboolean>("glIsSampler", GLuint(0)), GLboolean(GL_FALSE));
  EXPECT_EQ(gl<GLboolean>("glIsSampler", GLuint(sampler + 100)), GLboolean(GL_FALSE));
  // Deleting ends this at once, and asking about unknown or deleted names raises no error, as the
  // last check confirms.
  gl("glDeleteSamplers", GLsizei(1), &sampler);
  EXPECT_EQ(gl<GLboolean>("glIsSampler", sampler), GLboolean(GL_FALSE));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(SamplerBindingDriverTest, BindingsRefuseUnitsAndNamesOutOfRange) {
  const GLuint sampler = newSampler();
  GLint units = 0;
  gl("glGetIntegerv", GLenum(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS), &units);
  // Stops here if there are no units, since units - 1 below would wrap.
  ASSERT_GT(units, 0);
  const GLuint three[3] = {sampler, sampler, sampler};
  // The second name was not generated by this test, so it stands for a name that is no sampler.
  const GLuint withStranger[2] = {sampler, sampler + 100};
  // One bad unit is GL_INVALID_VALUE, but a range past the end is GL_INVALID_OPERATION. The range
  // cases assume 192 units: 189 + 3 just fits, 190 + 3 = 193 does not. In 32 bits 0xFFFFFFFF + 2
  // would wrap to 1 and look valid, and 0x7FFFFFFF + 1 would turn negative if signed.
  checkErrors({
      {"sampler 0 on a unit without one", [&] { gl("glBindSampler", GLuint(2), GLuint(0)); }, GL_NO_ERROR},
      {"a sampler on the last unit", [&] { gl("glBindSampler", GLuint(units - 1), sampler); }, GL_NO_ERROR},
      {"the same sampler again", [&] { gl("glBindSampler", GLuint(units - 1), sampler); }, GL_NO_ERROR},
      {"the unit past the last", [&] { gl("glBindSampler", GLuint(units), sampler); }, GL_INVALID_VALUE},
      {"a name that is no sampler", [&] { gl("glBindSampler", GLuint(0), GLuint(sampler + 100)); },
       GL_INVALID_OPERATION},
      {"units 189 to 191", [&] { gl("glBindSamplers", GLuint(189), GLsizei(3), three); }, GL_NO_ERROR},
      {"units 190 to 192", [&] { gl("glBindSamplers", GLuint(190), GLsizei(3), three); }, GL_INVALID_OPERATION},
      {"a first near 2^32 that would wrap",
       [&] { gl("glBindSamplers", GLuint(0xFFFFFFFFu), GLsizei(2), three); }, GL_INVALID_OPERATION},
      {"a first near 2^31", [&] { gl("glBindSamplers", GLuint(0x7FFFFFFFu), GLsizei(1), three); },
       GL_INVALID_OPERATION},
      {"a negative count", [&] { gl("glBindSamplers", GLuint(0), GLsizei(-1), three); }, GL_INVALID_VALUE},
      {"a null array over a range", [&] { gl("glBindSamplers", GLuint(0), GLsizei(4), nullptr); }, GL_NO_ERROR},
      {"one stranger among samplers", [&] { gl("glBindSamplers", GLuint(0), GLsizei(2), withStranger); },
       GL_INVALID_OPERATION},
  });
}

// Each step in turn, then the sampler of every unit it could touch: a
// refused range binds nothing, an entry naming no sampler leaves its own
// unit alone while the others are bound, a null array unbinds its range.
TEST_F(SamplerBindingDriverTest, EachCallBindsExactlyTheUnitsItNames) {
  const GLuint a = newSampler(), b = newSampler();
  const GLuint threeA[3] = {a, a, a}, threeB[3] = {b, b, b};
  const GLuint bThenStranger[2] = {b, b + 100};
  // Covers each unit that a valid or partly valid step can change, at both ends of the range.
  constexpr GLuint kUnits[] = {0, 1, 2, 3, 189, 190, 191};
  struct Step {
    const char* what;
    // The lambdas capture the test's local names and arrays by reference, so they must run before
    // the test returns.
    std::function<void()> call;
    GLenum error;
    std::vector<GLuint> bound; // one per entry of kUnits
  };
  // The expected bindings build up from step to step, so the order matters: a new or moved step
  // changes the lists of those after it.
  const Step steps[] = {
      {"glBindSampler(1, a)", [&] { gl("glBindSampler", GLuint(1), a); }, GL_NO_ERROR, {0, a, 0, 0, 0, 0, 0}},
      {"sampler 0 on the empty unit 2", [&] { gl("glBindSampler", GLuint(2), GLuint(0)); }, GL_NO_ERROR,
       {0, a, 0, 0, 0, 0, 0}},
      {"a on 189 to 191", [&] { gl("glBindSamplers", GLuint(189), GLsizei(3), threeA); }, GL_NO_ERROR,
       {0, a, 0, 0, a, a, a}},
      {"b on 190 to 192, past the last unit", [&] { gl("glBindSamplers", GLuint(190), GLsizei(3), threeB); },
       GL_INVALID_OPERATION, {0, a, 0, 0, a, a, a}},
      {"b from a first near 2^31", [&] { gl("glBindSamplers", GLuint(0x7FFFFFFFu), GLsizei(1), threeB); },
       GL_INVALID_OPERATION, {0, a, 0, 0, a, a, a}},
      {"b with a negative count", [&] { gl("glBindSamplers", GLuint(0), GLsizei(-1), threeB); }, GL_INVALID_VALUE,
       {0, a, 0, 0, a, a, a}},
      {"b and a stranger on 0 and 1", [&] { gl("glBindSamplers", GLuint(0), GLsizei(2), bThenStranger); },
       GL_INVALID_OPERATION, {b, a, 0, 0, a, a, a}},
      {"a null array over 190 and 191", [&] { gl("glBindSamplers", GLuint(190), GLsizei(2), nullptr); },
       GL_NO_ERROR, {b, a, 0, 0, a, 0, 0}},
      {"a null array over 0 to 3", [&] { gl("glBindSamplers", GLuint(0), GLsizei(4), nullptr); }, GL_NO_ERROR,
       {0, 0, 0, 0, a, 0, 0}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.call();
    // The error is read before the bindings, so that it belongs to the step and not to the queries
    // in samplerOn.
    EXPECT_EQ(glError(), step.error);
    for (size_t i = 0; i < std::size(kUnits); ++i)
      EXPECT_EQ(samplerOn(kUnits[i]), step.bound[i]) << "unit " << kUnits[i];
  }
}

TEST_F(SamplerBindingDriverTest, ARangePastTheUnitsNamesItsEnd) {
  // Debug output must be on for the driver's message to reach the log.
  gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
  // Empties the log, so the text read later comes from calls made after this point.
  drainLog();
  const GLuint sampler = newSampler();
  const GLuint three[3] = {sampler, sampler, sampler};
  gl("glBindSamplers", GLuint(190), GLsizei(3), three);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  const std::string message = drainLog();
  // The text is matched word for word. It must name the end of the range, 190 + 3 = 193, and the
  // limit of 192, so the test depends on a driver with that many units.
  EXPECT_NE(message.find("First + count, 193, is greater than the number of textureimage units, 192"),
            std::string::npos)
      << message;
}

} // namespace
} // namespace qa::test
