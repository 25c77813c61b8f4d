// The vertex fetch format a pointer call chooses on a context over the
// simulated kernel, with the platform's workaround table deciding the two
// workarounds of the choice: the fixed-point one (byte 41 bit 1) and the
// scaled 32-bit integer one (byte 41 bit 2).
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/VertexArrayObject.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace qa {
namespace {

constexpr uint8_t kFixedPoint = 1u << 1;
constexpr uint8_t kScaledInteger = 1u << 2;

class VertexFetchOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCompatibility));
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    workarounds = *gpu().indirectState.waTable;
    std::memset(workarounds.Bytes, 0, sizeof(workarounds.Bytes));
    gpu().indirectState.waTable = &workarounds;
  }

  WaTable workarounds;
};

TEST_F(VertexFetchOnKernel, ThePlatformsWorkaroundTableDecidesTheTwoWorkarounds) {
  struct Case {
    const char* what;
    uint8_t byte41;
    GLenum type;
    GLint size;
    GLboolean normalized;
    uint16_t format;
    uint32_t integerConversion;
    uint32_t packedConversion;
  } cases[] = {
      {"scaled unsigned int, no workaround", 0, GL_UNSIGNED_INT, 1, GL_FALSE, 0x0F9, 0, 0},
      {"scaled unsigned int, scaled workaround", kScaledInteger, GL_UNSIGNED_INT, 1, GL_FALSE, 0x0D7, 2, 0},
      {"scaled int size 4, scaled workaround", kScaledInteger, GL_INT, 4, GL_FALSE, 0x001, 1, 0},
      {"normalized unsigned int, scaled workaround", kScaledInteger, GL_UNSIGNED_INT, 1, GL_TRUE, 0x0F1, 0, 0},
      {"scaled short, scaled workaround", kScaledInteger, GL_SHORT, 2, GL_FALSE, 0x0F6, 0, 0},
      {"fixed size 3, no workaround", 0, GL_FIXED, 3, GL_FALSE, 0x050, 0, 0},
      {"fixed size 3, fixed-point workaround", kFixedPoint, GL_FIXED, 3, GL_FALSE, 0x040, 0, 19},
      {"scaled int, fixed-point workaround only", kFixedPoint, GL_INT, 1, GL_FALSE, 0x0F8, 0, 0},
  };
  // One generic slot per case: a slot given the same format again keeps
  // the choice it made.
  GLuint slot = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    workarounds.Bytes[41] = c.byte41;
    glVertexAttribPointer(slot, c.size, c.type, c.normalized, 0, nullptr);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    const VertexFetchFormat& chosen = ctx->vertexArrayBindings.current->attribs[slot++].fetchFormat;
    EXPECT_EQ(chosen.format, c.format);
    EXPECT_EQ(chosen.integerConversion, c.integerConversion);
    EXPECT_EQ(chosen.packedConversion, c.packedConversion);
  }
}

} // namespace
} // namespace qa
