// Draws as an application makes them: the driver loaded through the
// platform loader, an OpenGL ES 3.1 context current on a window, draw calls
// by name through the platform table. What reaches the simulated kernel is
// read back from the submitted batch: the primitive commands with their
// fields, the register loads of an indirect draw and their relocations.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using qa::test::ContextRequest;
using qa::test::DecodedBatch;
using qa::test::DecodedCommand;
using qa::test::LoadedContext;

constexpr uint32_t kPrimitiveKey = 0x7B000000;

class DrawDriverTest : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(); }

  /// The batch the draws so far were submitted in.
  qa::sim::SubmittedBatch flushed() {
    gl("glFlush");
    qa::sim::SubmittedBatch batch;
    EXPECT_TRUE(kernel().lastSubmittedBatch(batch));
    return batch;
  }

  static std::vector<const DecodedCommand *> primitives(const DecodedBatch &batch) {
    std::vector<const DecodedCommand *> found;
    for (const DecodedCommand &c : batch.Commands)
      if ((c.Header.Raw & 0xFFFF0000u) == kPrimitiveKey)
        found.push_back(&c);
    return found;
  }
};

TEST_F(DrawDriverTest, ArrayAndClientIndexDrawsReachTheKernelAsPrimitives) {
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(3), GLsizei(6));
  const GLushort indices[] = {4, 2, 9};
  gl("glDrawElements", GLenum(GL_TRIANGLE_STRIP), GLsizei(3), GLenum(GL_UNSIGNED_SHORT),
     static_cast<const void *>(indices));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  qa::sim::SubmittedBatch batch = flushed();
  const DecodedBatch decoded = qa::test::decodeBatch(batch.Dwords);
  EXPECT_TRUE(decoded.lengthMismatches().empty());
  const auto found = primitives(decoded);
  ASSERT_EQ(found.size(), 2u);
  const DecodedCommand &arrays = *found[0];
  EXPECT_EQ(arrays.dword(0), 0x7B000005u);
  EXPECT_EQ(arrays.dword(1), 0u) << "sequential";
  EXPECT_EQ(arrays.dword(2), 6u) << "vertex count";
  EXPECT_EQ(arrays.dword(3), 3u) << "first vertex";
  EXPECT_EQ(arrays.dword(4), 1u) << "one instance";
  EXPECT_EQ(arrays.dword(5), 0u);
  const DecodedCommand &elements = *found[1];
  EXPECT_EQ(elements.dword(1), 1u << 8) << "random access";
  EXPECT_EQ(elements.dword(2), 3u);
  EXPECT_EQ(elements.dword(3), 0u) << "the first indices of a fresh upload block";
  EXPECT_EQ(elements.dword(4), 1u);
  EXPECT_EQ(elements.dword(6), 0u) << "base vertex";
}

TEST_F(DrawDriverTest, InvalidDrawsReportTheirErrorsAndDrawNothing) {
  struct Case {
    const char *what;
    GLenum mode;
    GLint first;
    GLsizei count;
    GLenum error;
  } cases[] = {
      {"negative count", GL_TRIANGLES, 0, -1, GL_INVALID_VALUE},
      {"count 0 with first -1 is silent", GL_TRIANGLES, -1, 0, GL_NO_ERROR},
      {"negative first", GL_TRIANGLES, -1, 3, GL_INVALID_VALUE},
      {"GL_QUADS in ES", 7, 0, 4, GL_INVALID_ENUM},
      {"past GL_PATCHES", 15, 0, 4, GL_INVALID_ENUM},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gl("glDrawArrays", c.mode, c.first, c.count);
    EXPECT_EQ(glError(), c.error);
  }
  const GLushort indices[] = {0, 1, 2};
  gl("glDrawElements", GLenum(GL_TRIANGLES), GLsizei(-1), GLenum(GL_FLOAT), static_cast<const void *>(indices));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM)) << "the type is checked before the count";
  gl("glDrawElements", GLenum(GL_TRIANGLES), GLsizei(-1), GLenum(GL_UNSIGNED_SHORT),
     static_cast<const void *>(indices));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  gl("glFlush");
  qa::sim::SubmittedBatch batch;
  if (kernel().lastSubmittedBatch(batch)) {
    EXPECT_TRUE(primitives(qa::test::decodeBatch(batch.Dwords)).empty());
  }
}

TEST_F(DrawDriverTest, IndirectDrawLoadsItsRegistersFromTheRelocatedBuffer) {
  GLuint vao = 0, buffer = 0;
  gl("glGenVertexArrays", GLsizei(1), &vao);
  gl("glBindVertexArray", vao);
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_DRAW_INDIRECT_BUFFER), buffer);
  const uint32_t records[8] = {0, 0, 0, 0, 6, 2, 1, 0};
  gl("glBufferData", GLenum(GL_DRAW_INDIRECT_BUFFER), GLsizeiptr(sizeof(records)), static_cast<const void *>(records),
     GLenum(GL_STATIC_DRAW));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glDrawArraysIndirect", GLenum(GL_TRIANGLES), reinterpret_cast<const void *>(uintptr_t(17)));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "offset not a multiple of 4";
  gl("glDrawArraysIndirect", GLenum(GL_TRIANGLES), reinterpret_cast<const void *>(uintptr_t(20)));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "the record would end past the buffer";
  gl("glDrawArraysIndirect", GLenum(GL_TRIANGLES), reinterpret_cast<const void *>(uintptr_t(16)));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  qa::sim::SubmittedBatch batch = flushed();
  const DecodedBatch decoded = qa::test::decodeBatch(batch.Dwords);
  const auto found = primitives(decoded);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->dword(0), 0x7B000005u | (1u << 10)) << "indirect parameters";
  struct Load {
    uint32_t reg;
    uint32_t recordOffset;
    bool async;
  } const loads[] = {{0x2434, 0, true}, {0x2438, 4, true}, {0x2430, 8, false}, {0x243C, 12, false}};
  std::vector<const DecodedCommand *> fromMemory;
  for (const DecodedCommand &c : decoded.Commands)
    if ((c.Header.Raw & 0xFF800000u) == 0x14800000u && c.dword(1) >= 0x2430 && c.dword(1) <= 0x2440)
      fromMemory.push_back(&c);
  ASSERT_EQ(fromMemory.size(), 4u);
  uint64_t bufferAddress = 0;
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(loads[i].reg);
    const DecodedCommand &c = *fromMemory[i];
    EXPECT_EQ(c.dword(1), loads[i].reg);
    EXPECT_EQ((c.dword(0) >> 21) & 1u, loads[i].async ? 1u : 0u);
    const qa::sim::SubmittedRelocation *r = qa::test::relocationAt(batch, c.byteOffset(2));
    ASSERT_NE(r, nullptr) << "the address is relocated";
    EXPECT_EQ(r->ReadDomains, 2u);
    EXPECT_EQ(r->WriteDomain, 2u);
    EXPECT_EQ(r->Delta % 16, loads[i].recordOffset) << "the second record";
    if (i == 0)
      bufferAddress = r->TargetAddress;
    EXPECT_EQ(r->TargetAddress, bufferAddress) << "one buffer";
  }
  bool baseVertexZero = false;
  for (const DecodedCommand &c : decoded.Commands)
    if ((c.Header.Raw & 0xFF800000u) == 0x11000000u && c.dword(1) == 0x2440 && c.dword(2) == 0)
      baseVertexZero = true;
  EXPECT_TRUE(baseVertexZero) << "arrays load base vertex 0 immediately";
}

TEST_F(DrawDriverTest, BufferIndicesAreAddressedInTheirStore) {
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_ELEMENT_ARRAY_BUFFER), buffer);
  const GLushort indices[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  gl("glBufferData", GLenum(GL_ELEMENT_ARRAY_BUFFER), GLsizeiptr(sizeof(indices)), static_cast<const void *>(indices),
     GLenum(GL_STATIC_DRAW));
  gl("glDrawElements", GLenum(GL_TRIANGLES), GLsizei(3), GLenum(GL_UNSIGNED_SHORT), static_cast<const void *>(nullptr));
  gl("glDrawElements", GLenum(GL_TRIANGLES), GLsizei(3), GLenum(GL_UNSIGNED_SHORT),
     reinterpret_cast<const void *>(uintptr_t(4)));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const DecodedBatch decoded = qa::test::decodeBatch(flushed().Dwords);
  const auto found = primitives(decoded);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1]->dword(3) - found[0]->dword(3), 2u) << "4 bytes further: two 16-bit indices";
  EXPECT_EQ(found[0]->dword(1), 1u << 8);
}

/// A compatibility context: the base-vertex draws of the desktop table are
/// the same implementation.
class DesktopDrawDriverTest : public DrawDriverTest {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }
};

TEST_F(DesktopDrawDriverTest, BaseVertexDrawsCarryTheirBaseVertex) {
  const GLuint indices[] = {0, 1, 2, 3};
  gl("glDrawElementsBaseVertex", GLenum(GL_TRIANGLES), GLsizei(3), GLenum(GL_UNSIGNED_INT),
     static_cast<const void *>(indices), GLint(5));
  gl("glDrawRangeElementsBaseVertex", GLenum(GL_TRIANGLES), GLuint(0), GLuint(2), GLsizei(3),
     GLenum(GL_UNSIGNED_INT), static_cast<const void *>(indices), GLint(7));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const DecodedBatch decoded = qa::test::decodeBatch(flushed().Dwords);
  const auto found = primitives(decoded);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->dword(6), 5u);
  EXPECT_EQ(found[1]->dword(6), 7u);
  gl("glDrawElementsBaseVertex", GLenum(GL_QUADS), GLsizei(4), GLenum(GL_UNSIGNED_INT),
     static_cast<const void *>(indices), GLint(0));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "quads exist in the compatibility profile";
}

/// A debug context: the errors' messages reach the debug log.
class DebugDrawDriverTest : public DrawDriverTest {
protected:
  ContextRequest request() const override { return ContextRequest::gles().debug(); }
};

TEST_F(DebugDrawDriverTest, ErrorsExplainThemselves) {
  const GLushort indices[] = {0, 1, 2};
  drainLog();
  gl("glDrawElements", GLenum(GL_TRIANGLES), GLsizei(3), GLenum(GL_FLOAT), static_cast<const void *>(indices));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  EXPECT_NE(drainLog().find("The provided <type> 5126 is invalid, the value should be one of the following: "
                            "GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT."),
            std::string::npos);
  gl("glDrawElements", GLenum(GL_TRIANGLES), GLsizei(-2), GLenum(GL_UNSIGNED_SHORT),
     static_cast<const void *>(indices));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_NE(drainLog().find("<count> -2 is invalid, it should be greater or equal to zero."), std::string::npos);

  GLuint vao = 0, buffer = 0;
  gl("glGenVertexArrays", GLsizei(1), &vao);
  gl("glBindVertexArray", vao);
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffer);
  const float data[12] = {};
  gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(sizeof(data)), static_cast<const void *>(data),
     GLenum(GL_STATIC_DRAW));
  gl("glVertexAttribPointer", GLuint(0), GLint(3), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(0),
     static_cast<const void *>(nullptr));
  gl("glEnableVertexAttribArray", GLuint(0));
  ASSERT_NE(gl<void *>("glMapBufferRange", GLenum(GL_ARRAY_BUFFER), GLintptr(0), GLsizeiptr(16),
                       GLbitfield(GL_MAP_READ_BIT)),
            nullptr);
  drainLog();
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  const std::string expected = "vertex array " + std::to_string(vao) + ", \"\", buffer " + std::to_string(buffer) +
                               ", \"\", is mapped and bound";
  EXPECT_NE(drainLog().find(expected), std::string::npos) << expected;
  gl<GLboolean>("glUnmapBuffer", GLenum(GL_ARRAY_BUFFER));
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "unmapped, the draw goes ahead";
}

} // namespace
