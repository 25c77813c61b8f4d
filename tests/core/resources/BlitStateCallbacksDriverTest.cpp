// The constants a blit's state callback gives its shader, as the kernel
// receives them through the loaded driver: glClearBufferData fills a
// buffer on the GPU with a blit whose callback carries the clear value.
// The simulated platform reads blit constants through constant buffer 3
// (its workaround table has gate 0x3A.6): the pixel stage's constant
// command reads one 32-byte unit there, at the block relocated into its
// buffer-3 address, and nothing through buffer 0; the block holds the
// value's sixteen bytes, then sixteen zero bytes.
#include "tests/support/BlitRecords.h"
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qa::test {
namespace {

class BlitStateCallbacksDriverTest : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(); }
};

TEST_F(BlitStateCallbacksDriverTest, AFillsPayloadIsItsValueThenSixteenZeroBytesInOneUnit) {
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffer);
  const std::vector<uint8_t> bytes(4096, 0xAA);
  gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(bytes.size()), static_cast<const void*>(bytes.data()),
     GLenum(GL_STATIC_DRAW));
  gl("glFlush");
  const size_t first = kernel().submittedBatches().size();
  const float value[4] = {1.0f, 0.5f, 0.25f, 0.0f};
  gl("glClearBufferData", GLenum(GL_ARRAY_BUFFER), GLenum(GL_RGBA32F), GLenum(GL_RGBA), GLenum(GL_FLOAT),
     static_cast<const void*>(value));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  std::vector<DecodedBlit> blits;
  const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
  for (size_t b = first; b < batches.size(); ++b)
    for (const DecodedBlit& blit : decodeBlits(batches[b]))
      blits.push_back(blit);
  ASSERT_FALSE(blits.empty()) << "the clear is drawn on the GPU";
  for (const DecodedBlit& blit : blits) {
    ASSERT_EQ(blit.constantCommand.size(), 11u);
    EXPECT_EQ(blit.constantCommand[2] >> 16, 1u) << "one 32-byte unit through buffer 3";
    EXPECT_EQ(blit.constantCommand[1] & 0xFFFFu, 0u) << "nothing through buffer 0";
    ASSERT_EQ(blit.constants.size(), 8u);
    uint32_t expected[8] = {};
    std::memcpy(expected, value, sizeof value);
    EXPECT_EQ(blit.constants, std::vector<uint32_t>(expected, expected + 8));
  }
  std::vector<float> back(bytes.size() / 4, -1.0f);
  gl("glGetBufferSubData", GLenum(GL_ARRAY_BUFFER), GLintptr(0), GLsizeiptr(bytes.size()),
     static_cast<void*>(back.data()));
  for (size_t i = 0; i < back.size(); ++i)
    ASSERT_EQ(back[i], value[i % 4]) << i;
}

} // namespace
} // namespace qa::test
