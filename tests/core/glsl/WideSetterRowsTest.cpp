// Two rows of the handle and double setters over a hand-laid storage, with
// the flag word in view: a new image handle raises the image-unit bits 46
// and 56 and a repeated one raises nothing but still marks the uniform,
// while a sampler handle raises neither; a dvec3 whose stage has no slot
// for its second half writes the first half and stops there; on a lost
// context the double and handle setters go on where a float setter records
// GL_CONTEXT_LOST.
#include "tests/core/glsl/HandLaidProgramFixture.h"

#include "core/context/ContextFlagWord.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/UniformSetterPath.h"

#include <GL/glcorearb.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>

namespace qa {
namespace {

// The two bits are compared as one mask, so a row that expects them fails when only one is raised,
// while flags outside the mask are ignored.
constexpr uint64_t kImageUnitBits = (uint64_t(1) << 46) | (uint64_t(1) << 56);

class WideSetterRows : public test::HandLaidProgram {
protected:
  void SetUp() override {
    HandLaidProgram::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the next call would work on a fixture that was never finished.
    if (HasFatalFailure())
      return;
    stageConstantsInRegion({0, 3, 4, 1, 2, 5});
  }

  // Images and samplers share the GL type and the layout, two 32-bit words for one 64-bit handle;
  // only the slot's kind tells them apart.
  GLint addHandle(const char* uniformName, uint8_t kind) {
    return appendUniform(uniformName, GL_UNSIGNED_INT64_ARB, 2, 1, 1, 1, [&](uint32_t) {
      UniformValueSlot slot;
      slot.kind = kind;
      slot.isHandle = 1;
      return slot;
    });
  }
};

TEST_F(WideSetterRows, OnlyANewImageHandleRaisesTheImageUnitBits) {
  struct Case {
    const char* what;
    uint8_t kind;
    GLuint64 handle;
    uint64_t raised;
  };
  const GLint image = addHandle("img", UniformValueKind::Image);
  const GLint sampler = addHandle("smp", UniformValueKind::Sampler);
  bind();
  // The order of the rows matters: the slot's value is not reset between them, so each handle is
  // compared with the one the row before left. The second row repeats 0x500000001 and must raise
  // nothing; the third differs in the low word alone and must raise both bits again.
  const Case cases[] = {
      {"a new image handle", UniformValueKind::Image, 0x500000001ull, kImageUnitBits},
      {"the image handle it holds", UniformValueKind::Image, 0x500000001ull, 0},
      {"another image handle", UniformValueKind::Image, 0x500000002ull, kImageUnitBits},
      {"a new sampler handle", UniformValueKind::Sampler, 0x700000001ull, 0},
      {"another sampler handle", UniformValueKind::Sampler, 0x700000002ull, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GLint at = c.kind == UniformValueKind::Image ? image : sampler;
    UniformValueSlot& slot = slotAt(at);
    // The marks and the flag word are put back before each call, so what is read afterwards comes
    // from this call, even where the handle is unchanged.
    slot.handleState[0] = 0;
    store->entryAt(uint32_t(at))->setState = UniformSetState::Initialised;
    ctx->flags = 0;
    glProgramUniformHandleui64ARB(name, at, c.handle);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(ctx->flags & kImageUnitBits, c.raised);
    EXPECT_EQ(slot.handleState[0], 1) << "handleSet, changed or not";
    EXPECT_EQ(store->entryAt(uint32_t(at))->setState, UniformSetState::SetByApplication) << "valueSet";
    // The high word is widened before the shift, since a 32-bit value cannot be shifted by 32:
    // words 1 and 5 give 0x500000001.
    EXPECT_EQ(uint64_t(slot.value[1]) << 32 | slot.value[0], c.handle);
  }
}

TEST_F(WideSetterRows, ADvec3WithoutASecondHalfSlotWritesTheFirstHalfOnly) {
  struct Case {
    const char* what;
    uint8_t secondHalfPresent;
    double thirdInRegisters;
  };
  const Case cases[] = {
      {"both halves placed", 1, 3.25},
      {"the second half absent", 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GLint d = appendUniform(c.what, GL_DOUBLE, 3, 1, 1, 2, [](uint32_t) {
      UniformValueSlot slot;
      slot.kind = UniformValueKind::Double;
      return slot;
    });
    fragment.userSlots.clear();
    fragment.userFirstSlot.clear();
    // Each case appends another uniform, so its location moves; the table is rebuilt up to that
    // location, and the uniforms before it get no first slot.
    fragment.userFirstSlot.resize(size_t(d) + 1, kNoFirstSlot);
    fragment.userFirstSlot[size_t(d)] = 0;
    // A half holds two doubles, that is four 32-bit words: the first goes to words 0 to 3, the
    // second, with the third component, starts at word 4.
    for (uint32_t half = 0; half < 2; ++half) {
      UniformSlot slot;
      slot.dirtyMask = 16;
      slot.destination = 4 * half;
      slot.present = half == 0 ? 1 : c.secondHalfPresent;
      fragment.userSlots.push_back(slot);
    }
    // Without the clearing, the 3.25 written by the first case would still be there in the second,
    // where 0.0 has to show that nothing was written.
    std::memset(registers(), 0, 8 * sizeof(uint32_t));
    bind();
    const double values[3] = {1.5, 2.5, 3.25};
    setUniformValues(name, d, 1, UniformComponentType::Double, 3, values, UniformSetterForm::ProgramScalar);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    double first[2] = {};
    std::memcpy(first, registers(), sizeof first);
    EXPECT_EQ(first[0], 1.5);
    EXPECT_EQ(first[1], 2.5);
    double third = -1.0;
    std::memcpy(&third, registers() + 4, sizeof third);
    EXPECT_EQ(third, c.thirdInRegisters);
  }
}

TEST_F(WideSetterRows, OnALostContextTheDoubleAndHandleSettersGoOn) {
  const GLint dvec2 = appendUniform("d2", GL_DOUBLE, 2, 1, 1, 2, [](uint32_t) {
    UniformValueSlot slot;
    slot.kind = UniformValueKind::Double;
    return slot;
  });
  const GLint vec2 = appendUniform("f2", GL_FLOAT, 2, 1, 1, 1, [](uint32_t) {
    UniformValueSlot slot;
    slot.kind = UniformValueKind::Float;
    return slot;
  });
  const GLint image = addHandle("img", UniformValueKind::Image);
  bind();
  makeCurrent(program);
  const GLdouble pair[2] = {0.5, -2.0};
  const GLuint64 handle = 0x900000003ull;
  struct Case {
    const char* what;
    // One signature serves all the setters, so the lambdas capture nothing and each ignores the
    // arguments it has no use for.
    void (*call)(GLint, const GLdouble*, const GLuint64*);
    GLint location;
    GLenum error;
    uint32_t firstWord;
  };
  uint32_t halfBits[2];
  std::memcpy(halfBits, &pair[0], sizeof halfBits);
  const Case cases[] = {
      {"glUniform2d", [](GLint at, const GLdouble* d, const GLuint64*) { glUniform2d(at, d[0], d[1]); }, dvec2,
       GL_NO_ERROR, halfBits[0]},
      {"glUniform2dv", [](GLint at, const GLdouble* d, const GLuint64*) { glUniform2dv(at, 1, d); }, dvec2,
       GL_NO_ERROR, halfBits[0]},
      {"glUniformHandleui64ARB",
       [](GLint at, const GLdouble*, const GLuint64* h) { glUniformHandleui64ARB(at, *h); }, image, GL_NO_ERROR, 3},
      {"glUniformHandleui64vARB",
       [](GLint at, const GLdouble*, const GLuint64* h) { glUniformHandleui64vARB(at, 1, h); }, image, GL_NO_ERROR,
       3},
      {"glUniform2f", [](GLint at, const GLdouble*, const GLuint64*) { glUniform2f(at, 0.5f, -2.0f); }, vec2,
       GL_CONTEXT_LOST, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UniformValueSlot& slot = slotAt(c.location);
    // Several rows share a slot, so it is cleared before each: the handle rows must then find 3,
    // the low word of 0x900000003, and the float row must still find 0.
    slot.value[0] = 0;
    // The context counts as lost only during the call; the mark is down again before the error is
    // read and the next row starts.
    ctx->contextLost = 1;
    c.call(c.location, pair, &handle);
    ctx->contextLost = 0;
    EXPECT_EQ(takeGlError(ctx), c.error);
    EXPECT_EQ(slot.value[0], c.firstWord) << "stored, or left alone on GL_CONTEXT_LOST";
  }
}

} // namespace
} // namespace qa
