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

/// One staged write and the chunks it is drawn as: element format, width,
/// rows and row pitch of each.
struct StagedWriteCase {
  const char* what;
  uint32_t offset;
  uint32_t length;
  std::vector<std::vector<uint32_t>> chunks;
};

// A buffer the open batch still writes (a GPU copy into it) takes
// glBufferSubData through the internal vertex buffer: the element size is
// the largest power of two up to 16 dividing offset and length, a chunk
// holds at most 65,440 bytes, and its elements lie in one row when odd, two
// when even, rows of 8,192 from 16,384 on.
TEST_F(BufferGpuCopiesDriverTest, AWriteIntoABusyBufferIsStagedAndCopied) {
  const StagedWriteCase cases[] = {
      {"6 bytes at 4: three 2-byte elements", 4, 6, {{0x10D, 3, 1, 6}}},
      {"100,000 bytes at 0: 16-byte elements in two chunks", 0, 100000,
       {{0x002, 2045, 2, 32720}, {0x002, 1080, 2, 17280}}},
      {"65,440 bytes at an odd offset: rows of 8,192 bytes, then the rest", 1, 65440,
       {{0x143, 8192, 6, 8192}, {0x143, 8144, 2, 8144}}},
  };
  constexpr size_t kBusySize = 131072;
  for (const StagedWriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> initial = copiesPattern(kBusySize, 11);
    const GLuint from = bufferWith(copiesPattern(16, 90));
    const GLuint to = bufferWith(initial);
    gl("glBindBuffer", GLenum(GL_COPY_READ_BUFFER), from);
    gl("glBindBuffer", GLenum(GL_COPY_WRITE_BUFFER), to);
    gl("glFlush");
    const size_t first = kernel().submittedBatches().size();
    gl("glCopyBufferSubData", GLenum(GL_COPY_READ_BUFFER), GLenum(GL_COPY_WRITE_BUFFER), GLintptr(0),
       GLintptr(kBusySize - 16), GLsizeiptr(16));
    const std::vector<uint8_t> data = copiesPattern(c.length, 57);
    gl("glBufferSubData", GLenum(GL_COPY_WRITE_BUFFER), GLintptr(c.offset), GLsizeiptr(c.length),
       static_cast<const void*>(data.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<BufferBlitSeen> blits = blitsSince(first);
    ASSERT_EQ(blits.size(), 1 + c.chunks.size()) << "the copy, then one blit per chunk";
    uint32_t done = 0;
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      SCOPED_TRACE(i);
      const BufferBlitSeen& chunk = blits[1 + i];
      ASSERT_EQ(chunk.source.size(), 16u);
      ASSERT_EQ(chunk.target.size(), 16u);
      EXPECT_EQ(viewFormat(chunk.source), c.chunks[i][0]);
      EXPECT_EQ(viewWidth(chunk.source), c.chunks[i][1]);
      EXPECT_EQ(viewRows(chunk.source), c.chunks[i][2]);
      EXPECT_EQ(viewPitch(chunk.source), c.chunks[i][3]);
      EXPECT_EQ(viewWidth(chunk.target), c.chunks[i][1]);
      EXPECT_EQ(viewPitch(chunk.target), c.chunks[i][3]);
      EXPECT_EQ(chunk.targetAddress, blits[0].targetAddress - (kBusySize - 16) + c.offset + done);
      done += c.chunks[i][2] * c.chunks[i][3];
    }
    EXPECT_EQ(done, c.length);
    std::vector<uint8_t> expected = initial;
    std::memcpy(expected.data() + kBusySize - 16, copiesPattern(16, 90).data(), 16);
    std::memcpy(expected.data() + c.offset, data.data(), c.length);
    EXPECT_EQ(contents(to, kBusySize), expected);
  }
}

// GL_RGB32F, GL_RGB32I and GL_RGB32UI fill four-byte elements with the
// components in turn. 48 KiB take passes of 4,095 elements (a multiple of
// three) and a last pass of 3, written as one 32-bit signed channel; every
// element holds component (index mod 3) over the whole range.
TEST_F(BufferGpuCopiesDriverTest, AThreeComponentClearKeepsTheComponentOrderAcrossPasses) {
  constexpr size_t kFillBytes = 48 * 1024;
  const GLuint buffer = bufferWith(std::vector<uint8_t>(kFillBytes + 16, 0xEE));
  gl("glBindBuffer", GLenum(GL_COPY_WRITE_BUFFER), buffer);
  const float value[3] = {1.5f, -2.0f, 1.0e10f};
  const size_t first = kernel().submittedBatches().size();
  gl("glClearBufferSubData", GLenum(GL_COPY_WRITE_BUFFER), GLenum(GL_RGB32F), GLintptr(0), GLsizeiptr(kFillBytes),
     GLenum(GL_RGB), GLenum(GL_FLOAT), static_cast<const void*>(value));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<BufferBlitSeen> blits = blitsSince(first);
  const uint32_t widths[] = {4095, 4095, 4095, 3};
  ASSERT_EQ(blits.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(blits[i].target.size(), 16u);
    EXPECT_EQ(viewWidth(blits[i].target), widths[i]);
    EXPECT_EQ(viewFormat(blits[i].target), 0x0D6u) << "one 32-bit signed channel";
    EXPECT_EQ(blits[i].targetAddress - blits[0].targetAddress, 16380u * i);
    EXPECT_TRUE(blits[i].source.empty()) << "a fill reads no source";
  }
  const std::vector<uint8_t> bytes = contents(buffer, kFillBytes + 16);
  for (size_t element = 0; element < kFillBytes / 4; ++element) {
    float stored = 0;
    std::memcpy(&stored, bytes.data() + element * 4, 4);
    ASSERT_EQ(stored, value[element % 3]) << "element " << element;
  }
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + kFillBytes, bytes.end()), std::vector<uint8_t>(16, 0xEE));
}

// Other formats fill passes of 16,384 bytes (4,096 four-byte elements here)
// with the value in the buffer's format.
TEST_F(BufferGpuCopiesDriverTest, AClearFillsWholeElementsInPassesOf16KiB) {
  constexpr size_t kFillBytes = 20000;
  const GLuint buffer = bufferWith(std::vector<uint8_t>(kFillBytes, 0xEE));
  gl("glBindBuffer", GLenum(GL_COPY_WRITE_BUFFER), buffer);
  const uint8_t value[4] = {1, 2, 3, 4};
  const size_t first = kernel().submittedBatches().size();
  gl("glClearBufferSubData", GLenum(GL_COPY_WRITE_BUFFER), GLenum(GL_RGBA8UI), GLintptr(0), GLsizeiptr(kFillBytes),
     GLenum(GL_RGBA_INTEGER), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(value));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<BufferBlitSeen> blits = blitsSince(first);
  ASSERT_EQ(blits.size(), 2u);
  const uint32_t widths[] = {4096, 904};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(blits[i].target.size(), 16u);
    EXPECT_EQ(viewWidth(blits[i].target), widths[i]);
    EXPECT_EQ(viewRows(blits[i].target), 1u);
  }
  std::vector<uint8_t> expected(kFillBytes);
  for (size_t at = 0; at < kFillBytes; ++at)
    expected[at] = value[at % 4];
  EXPECT_EQ(contents(buffer, kFillBytes), expected);
}

} // namespace
} // namespace qa::test
