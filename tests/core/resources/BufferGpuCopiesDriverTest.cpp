// Buffer copies, staged writes and clears as the GPU carries them out,
// through the loaded driver on the simulated GPU: the bytes that come back
// with glGetBufferSubData, and the internal blits of the batches the kernel
// received (the rectangle, the source and destination SurfaceStates at
// binding-table entries 16 and 48, their relocated addresses).
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr uint32_t kCopiesRectangleList = 0x0F;
constexpr uint32_t kCopiesVertexBufferHeader = 0x78080003;
constexpr uint32_t kCopiesSourceEntry = 16;
constexpr uint32_t kCopiesTargetEntry = 48;

/// What the kernel received of one internal blit.
struct BufferBlitSeen {
  std::vector<float> vertices;
  std::vector<uint32_t> source, target;
  uint64_t sourceAddress = 0, targetAddress = 0;
  /// The pixel shader's kernel start pointer (dword 1 of the command).
  uint32_t pixelKernel = 0;
};

uint32_t viewWidth(const std::vector<uint32_t>& s) { return (s[2] & 0x3FFF) + 1; }
uint32_t viewRows(const std::vector<uint32_t>& s) { return (s[2] >> 16 & 0x3FFF) + 1; }
uint32_t viewPitch(const std::vector<uint32_t>& s) { return (s[3] & 0x3FFFF) + 1; }
uint32_t viewFormat(const std::vector<uint32_t>& s) { return s[0] >> 18 & 0x3FF; }

class BufferGpuCopiesDriverTest : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(); }

  static GLuint bufferWith(const std::vector<uint8_t>& bytes) {
    GLuint name = 0;
    gl("glGenBuffers", GLsizei(1), &name);
    gl("glBindBuffer", GLenum(GL_COPY_WRITE_BUFFER), name);
    gl("glBufferData", GLenum(GL_COPY_WRITE_BUFFER), GLsizeiptr(bytes.size()), static_cast<const void*>(bytes.data()),
       GLenum(GL_STATIC_DRAW));
    return name;
  }

  static std::vector<uint8_t> contents(GLuint name, size_t size) {
    std::vector<uint8_t> bytes(size);
    gl("glBindBuffer", GLenum(GL_COPY_READ_BUFFER), name);
    gl("glGetBufferSubData", GLenum(GL_COPY_READ_BUFFER), GLintptr(0), GLsizeiptr(size), static_cast<void*>(bytes.data()));
    return bytes;
  }

  /// The internal blits of the batches sent since \p first, after a flush.
  static std::vector<BufferBlitSeen> blitsSince(size_t first) {
    gl("glFlush");
    const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
    std::vector<BufferBlitSeen> blits;
    for (size_t b = first; b < batches.size(); ++b) {
      const sim::SubmittedBatch& batch = batches[b];
      const sim::SubmittedRelocation* surfaceBase = relocationAt(batch, 16);
      BufferBlitSeen current;
      for (const DecodedCommand& c : decodeBatch(batch.Dwords).Commands) {
        const std::string name = c.name();
        if (c.dword(0) == kCopiesVertexBufferHeader)
          if (const sim::SubmittedRelocation* at = relocationAt(batch, c.byteOffset(2))) {
            current.vertices.assign(18, 0.0f);
            EXPECT_TRUE(kernel().readGpuMemory(at->TargetAddress + at->Delta, current.vertices.data(), 72));
          }
        if (name == "BINDING_TABLE_EDIT_PS" && surfaceBase)
          for (uint32_t i = 2; i < c.Dwords.size(); ++i) {
            const uint32_t entry = c.dword(i) >> 16 & 0xFF;
            if (entry != kCopiesSourceEntry && entry != kCopiesTargetEntry)
              continue;
            std::vector<uint32_t> state(16);
            EXPECT_TRUE(
                kernel().readGpuMemory(surfaceBase->TargetAddress + (c.dword(i) & 0xFFFF) * 64, state.data(), 64));
            (entry == kCopiesSourceEntry ? current.source : current.target) = state;
          }
        if (name == "PRIMITIVE_TOPOLOGY" && (c.dword(1) & 0x3F) == kCopiesRectangleList) {
          blits.push_back(current);
          current = BufferBlitSeen{};
        }
      }
    }
    for (BufferBlitSeen& blit : blits) {
      if (blit.source.size() == 16)
        blit.sourceAddress = uint64_t(blit.source[9]) << 32 | blit.source[8];
      if (blit.target.size() == 16)
        blit.targetAddress = uint64_t(blit.target[9]) << 32 | blit.target[8];
    }
    return blits;
  }
};

std::vector<uint8_t> copiesPattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = uint8_t((i * 131 + seed) ^ (i >> 8));
  return bytes;
}

// 40,000 bytes between two buffers: passes of 16,384, 16,384 and 7,232
// bytes, each a one-row surface of one-byte elements; every byte arrives.
TEST_F(BufferGpuCopiesDriverTest, ACopyGoesInPassesOf16KiB) {
  const std::vector<uint8_t> source = copiesPattern(40000, 3);
  const GLuint from = bufferWith(source);
  const GLuint to = bufferWith(std::vector<uint8_t>(40000, 0xEE));
  gl("glBindBuffer", GLenum(GL_COPY_READ_BUFFER), from);
  gl("glBindBuffer", GLenum(GL_COPY_WRITE_BUFFER), to);
  const size_t first = kernel().submittedBatches().size();
  gl("glCopyBufferSubData", GLenum(GL_COPY_READ_BUFFER), GLenum(GL_COPY_WRITE_BUFFER), GLintptr(0), GLintptr(0),
     GLsizeiptr(40000));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<BufferBlitSeen> blits = blitsSince(first);
  const uint32_t lengths[] = {16384, 16384, 7232};
  ASSERT_EQ(blits.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(blits[i].source.size(), 16u);
    ASSERT_EQ(blits[i].target.size(), 16u);
    EXPECT_EQ(viewWidth(blits[i].target), lengths[i]);
    EXPECT_EQ(viewRows(blits[i].target), 1u);
    EXPECT_EQ(viewPitch(blits[i].source), lengths[i]);
    EXPECT_EQ(viewFormat(blits[i].source), 0x143u) << "one-byte raw elements";
    EXPECT_EQ(blits[i].targetAddress - blits[0].targetAddress, 16384u * i);
    EXPECT_EQ(blits[i].sourceAddress - blits[0].sourceAddress, 16384u * i);
    ASSERT_EQ(blits[i].vertices.size(), 18u);
    EXPECT_EQ(blits[i].vertices[0], float(lengths[i]));
  }
  EXPECT_NE(blits[0].sourceAddress, blits[0].targetAddress);
  EXPECT_EQ(contents(to, 40000), source);
}

} // namespace
} // namespace qa::test
