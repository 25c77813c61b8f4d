// Draws as an application makes them: the driver loaded through the
// platform loader, an OpenGL ES 3.1 context current on a window, draw calls
// by name through the platform table. What reaches the simulated kernel is
// read back from the submitted batch: the primitive commands with their
// fields, the register loads of an indirect draw and their relocations.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using qa::test::ContextRequest;
using qa::test::DecodedBatch;
using qa::test::DecodedCommand;
using qa::test::LoadedContext;

// Compared only after the low 16 bits of a header are masked off, so the low-half bits do not
// matter: 0x7B000005 of a direct draw and 0x7B000405 of an indirect one both match.
constexpr uint32_t kPrimitiveKey = 0x7B000000;

// Base of the other fixtures here. They change the context through request() and inherit flushed()
// and primitives(), so one way of reading a batch serves ES, compatibility and core contexts
// alike.
class DrawDriverTest : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(); }

  /// The batch the draws so far were submitted in.
  qa::sim::SubmittedBatch flushed() {
    // Draws stay pending until something flushes them, so the flush has to come before the read.
    // When nothing is pending, the read gives whichever batch was submitted last, which may belong
    // to earlier draws.
    gl("glFlush");
    qa::sim::SubmittedBatch batch;
    // A fatal assertion cannot be used in a function that returns a value. On failure the test
    // goes on with a default batch, and the callers' checks on the number of primitives or on a
    // handle stop it.
    EXPECT_TRUE(kernel().lastSubmittedBatch(batch));
    return batch;
  }

  // The result points into batch.Commands, so the decoded batch must outlive it. Tests that look
  // at fields keep the batch in a named variable; a temporary is passed only where size() or
  // empty() is taken in the same expression.
  static std::vector<const DecodedCommand *> primitives(const DecodedBatch &batch) {
    std::vector<const DecodedCommand *> found;
    for (const DecodedCommand &c : batch.Commands)
      if ((c.Header.Raw & 0xFFFF0000u) == kPrimitiveKey)
        found.push_back(&c);
    // Commands are collected in batch order, which is what lets the tests match found[i] with the
    // i-th draw they issued.
    return found;
  }
};

TEST_F(DrawDriverTest, ArrayAndClientIndexDrawsReachTheKernelAsPrimitives) {
  // First vertex 3 and count 6 differ from each other and from the single instance, so a value
  // written into the wrong dword shows up below.
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(3), GLsizei(6));
  const GLushort indices[] = {4, 2, 9};
  // No element array buffer is bound, so the last argument is an address in client memory. The
  // driver has to copy the indices to where the GPU can read them before the command can refer to
  // them.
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
  // Bit 8 of dword 1 tells an indexed draw from a sequential one, whose dword 1 is 0 above. The
  // other tests use the same bit to recognise indexed draws.
  EXPECT_EQ(elements.dword(1), 1u << 8) << "random access";
  EXPECT_EQ(elements.dword(2), 3u);
  // For an indexed draw this dword counts indices from the start of the index buffer, not
  // vertices. It is 0 here because these are the first indices the test uploads.
  EXPECT_EQ(elements.dword(3), 0u) << "the first indices of a fresh upload block";
  EXPECT_EQ(elements.dword(4), 1u);
  EXPECT_EQ(elements.dword(6), 0u) << "base vertex";
}

TEST_F(DrawDriverTest, InvalidDrawsReportTheirErrorsAndDrawNothing) {
  // The rows also fix the order of the checks: with count 0 the draw returns before it looks at
  // first, so -1 goes unreported, while the same -1 with count 3 is an error. GL_PATCHES is 14,
  // which makes 15 the first value past the range.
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
    // GL keeps an error until it is read, so each case reads its own before the next draw;
    // otherwise an error would be charged to the following row.
    EXPECT_EQ(glError(), c.error);
  }
  const GLushort indices[] = {0, 1, 2};
  // Type and count are both wrong here, so the reported error reveals which one is looked at
  // first. The next call repairs only the type and gets the count's error.
  gl("glDrawElements", GLenum(GL_TRIANGLES), GLsizei(-1), GLenum(GL_FLOAT), static_cast<const void *>(indices));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM)) << "the type is checked before the count";
  gl("glDrawElements", GLenum(GL_TRIANGLES), GLsizei(-1), GLenum(GL_UNSIGNED_SHORT),
     static_cast<const void *>(indices));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  gl("glFlush");
  qa::sim::SubmittedBatch batch;
  // With every draw refused there may be no batch at all, so a missing batch is accepted. If one
  // was submitted for other reasons, it must hold no primitive command.
  if (kernel().lastSubmittedBatch(batch)) {
    EXPECT_TRUE(primitives(qa::test::decodeBatch(batch.Dwords)).empty());
  }
}

TEST_F(DrawDriverTest, IndirectDrawLoadsItsRegistersFromTheRelocatedBuffer) {
  // An indirect draw in OpenGL ES 3.1 is an error while vertex array 0 is bound, so a generated
  // vertex array has to be bound before the draws below can reach the checks on the offset.
  GLuint vao = 0, buffer = 0;
  gl("glGenVertexArrays", GLsizei(1), &vao);
  gl("glBindVertexArray", vao);
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_DRAW_INDIRECT_BUFFER), buffer);
  // Two records of four dwords: count, instances, first vertex and a last dword. The first is all
  // zero and the second, at byte 16, asks for 6 vertices and 2 instances from vertex 1. The buffer
  // is 32 bytes long.
  const uint32_t records[8] = {0, 0, 0, 0, 6, 2, 1, 0};
  gl("glBufferData", GLenum(GL_DRAW_INDIRECT_BUFFER), GLsizeiptr(sizeof(records)), static_cast<const void *>(records),
     GLenum(GL_STATIC_DRAW));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glDrawArraysIndirect", GLenum(GL_TRIANGLES), reinterpret_cast<const void *>(uintptr_t(17)));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "offset not a multiple of 4";
  // A record takes 16 bytes, so one at 20 would end at 36, past the 32 bytes of the buffer. The
  // draw at 16 ends at exactly 32 and is accepted, which pins the limit as inclusive.
  gl("glDrawArraysIndirect", GLenum(GL_TRIANGLES), reinterpret_cast<const void *>(uintptr_t(20)));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "the record would end past the buffer";
  gl("glDrawArraysIndirect", GLenum(GL_TRIANGLES), reinterpret_cast<const void *>(uintptr_t(16)));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  qa::sim::SubmittedBatch batch = flushed();
  const DecodedBatch decoded = qa::test::decodeBatch(batch.Dwords);
  const auto found = primitives(decoded);
  // The two refused draws must leave nothing behind, so the only primitive is the one of the draw
  // at offset 16.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->dword(0), 0x7B000005u | (1u << 10)) << "indirect parameters";
  // Each row ties a register to the record field it is loaded from, in the order of the record.
  // The registers are not ascending: the first vertex, at byte 8, goes to 0x2430, the lowest of
  // the four.
  struct Load {
    uint32_t reg;
    uint32_t recordOffset;
    bool async;
  } const loads[] = {{0x2434, 0, true}, {0x2438, 4, true}, {0x2430, 8, false}, {0x243C, 12, false}};
  std::vector<const DecodedCommand *> fromMemory;
  // The mask keeps the top nine bits, so bit 21, checked per load below, does not affect the
  // match. The register range leaves out loads from memory that serve other purposes.
  for (const DecodedCommand &c : decoded.Commands)
    if ((c.Header.Raw & 0xFF800000u) == 0x14800000u && c.dword(1) >= 0x2430 && c.dword(1) <= 0x2440)
      fromMemory.push_back(&c);
  // Exactly four loads are expected although the range above reaches 0x2440, so this also shows
  // that the base vertex register is not filled from the buffer. It guards the indexing in the
  // loop as well.
  ASSERT_EQ(fromMemory.size(), 4u);
  uint64_t bufferAddress = 0;
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(loads[i].reg);
    const DecodedCommand &c = *fromMemory[i];
    EXPECT_EQ(c.dword(1), loads[i].reg);
    EXPECT_EQ((c.dword(0) >> 21) & 1u, loads[i].async ? 1u : 0u);
    // The address sits in dword 2 of the load, and its relocation is looked up by that dword's
    // byte offset in the batch. A null result means the address was written without one, and the
    // fields below could not be read.
    const qa::sim::SubmittedRelocation *r = qa::test::relocationAt(batch, c.byteOffset(2));
    ASSERT_NE(r, nullptr) << "the address is relocated";
    EXPECT_EQ(r->ReadDomains, 2u);
    EXPECT_EQ(r->WriteDomain, 2u);
    // The remainder is the position inside a 16-byte record. If the store began at delta 0, the
    // third load would have delta 16 + 8 = 24, and 24 % 16 gives 8, the field of the first vertex.
    EXPECT_EQ(r->Delta % 16, loads[i].recordOffset) << "the second record";
    if (i == 0)
      bufferAddress = r->TargetAddress;
    EXPECT_EQ(r->TargetAddress, bufferAddress) << "one buffer";
  }
  bool baseVertexZero = false;
  // An arrays record has no base vertex field, so the register must be set by a load of a
  // constant: dword 1 names the register and dword 2 holds the value, here 0.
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
  // With an element buffer bound, the pointer argument is a byte offset into it: a null pointer
  // means the start of the store and the next draw's 4 means the third index.
  gl("glDrawElements", GLenum(GL_TRIANGLES), GLsizei(3), GLenum(GL_UNSIGNED_SHORT), static_cast<const void *>(nullptr));
  gl("glDrawElements", GLenum(GL_TRIANGLES), GLsizei(3), GLenum(GL_UNSIGNED_SHORT),
     reinterpret_cast<const void *>(uintptr_t(4)));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const DecodedBatch decoded = qa::test::decodeBatch(flushed().Dwords);
  const auto found = primitives(decoded);
  ASSERT_EQ(found.size(), 2u);
  // The command counts in indices while GL counts in bytes, so 4 bytes become 4 / 2 = 2. Only the
  // difference of the two starts is compared, so the test does not depend on where the store
  // begins.
  EXPECT_EQ(found[1]->dword(3) - found[0]->dword(3), 2u) << "4 bytes further: two 16-bit indices";
  EXPECT_EQ(found[0]->dword(1), 1u << 8);
}

TEST_F(DrawDriverTest, FixedIndexRestartReachesTheVertexFetchStateOfAnIndexedDraw) {
  // The tests read two things from this command: the restart enable in bit 8 of dword 0 and the
  // restart index in dword 1.
  constexpr uint32_t kVertexFetchKey = 0x780C0000;
  constexpr uint32_t kCutEnable = 1u << 8;
  // Each type restarts at its own largest value.
  const GLubyte bytes[] = {5, 0xFF, 2};
  const GLuint words[] = {5, 0xFFFFFFFFu, 2};
  struct Case {
    GLenum type;
    const void *indices;
    uint32_t restartIndex;
  } const cases[] = {
      {GL_UNSIGNED_BYTE, bytes, 0xFF},
      {GL_UNSIGNED_INT, words, 0xFFFFFFFFu},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    gl("glEnable", GLenum(GL_PRIMITIVE_RESTART_FIXED_INDEX));
    // Each case is flushed on its own, so the batch searched below holds this one draw and a
    // restart index found there belongs to this index type.
    gl("glDrawElements", GLenum(GL_TRIANGLE_STRIP), GLsizei(3), c.type, c.indices);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    // Stays 0 when no command enables restart, which matches neither expected index, so a missing
    // command fails the case. If several enable it, the last one counts.
    uint32_t restart = 0;
    for (const DecodedCommand &command : qa::test::decodeBatch(flushed().Dwords).Commands)
      if ((command.Header.Raw & 0xFFFF0000u) == kVertexFetchKey && (command.dword(0) & kCutEnable))
        restart = command.dword(1);
    EXPECT_EQ(restart, c.restartIndex);
  }
  gl("glEnable", GLenum(GL_PRIMITIVE_RESTART_FIXED_INDEX));
  const GLushort indices[] = {5, 0xFFFF, 2};
  // This draw and the one after glDisable go into the same batch, so the driver has to emit the
  // changed vertex-fetch state between two primitives rather than at the start of a new batch.
  gl("glDrawElements", GLenum(GL_TRIANGLE_STRIP), GLsizei(3), GLenum(GL_UNSIGNED_SHORT),
     static_cast<const void *>(indices));
  gl("glDisable", GLenum(GL_PRIMITIVE_RESTART_FIXED_INDEX));
  gl("glDrawElements", GLenum(GL_TRIANGLE_STRIP), GLsizei(3), GLenum(GL_UNSIGNED_SHORT),
     static_cast<const void *>(indices));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const DecodedBatch decoded = qa::test::decodeBatch(flushed().Dwords);
  // The vertex-fetch state in force at each primitive command.
  std::vector<std::pair<uint32_t, uint32_t>> atPrimitive;
  // Starts as zeros, so a primitive that comes before any vertex-fetch command is recorded with
  // restart off, and the expectations on the first draw fail.
  std::pair<uint32_t, uint32_t> vertexFetch{0, 0};
  // State commands hold until the next one of their kind. Walking the batch in order and copying
  // the latest pair at each primitive gives the state that draw runs with, even when no new
  // command precedes it.
  for (const DecodedCommand &c : decoded.Commands) {
    if ((c.Header.Raw & 0xFFFF0000u) == kVertexFetchKey)
      vertexFetch = {c.dword(0), c.dword(1)};
    if ((c.Header.Raw & 0xFFFF0000u) == kPrimitiveKey)
      atPrimitive.push_back(vertexFetch);
  }
  ASSERT_EQ(atPrimitive.size(), 2u);
  EXPECT_EQ(atPrimitive[0].first & kCutEnable, kCutEnable);
  EXPECT_EQ(atPrimitive[0].second, 0xFFFFu) << "the 16-bit fixed restart index";
  EXPECT_EQ(atPrimitive[1].first & kCutEnable, 0u) << "restart off again";
}

/// The object the index-buffer command of \p batch addresses; 0 when there
/// is none.
uint32_t indexBufferHandle(const qa::sim::SubmittedBatch &batch) {
  constexpr uint32_t kIndexBufferKey = 0x780A0000;
  uint32_t handle = 0;
  // When a batch has several index-buffer commands, the last relocated one decides. The address is
  // in dword 2, and a command without a relocation there leaves the handle as it was.
  for (const DecodedCommand &c : qa::test::decodeBatch(batch.Dwords).Commands)
    if ((c.Header.Raw & 0xFFFF0000u) == kIndexBufferKey)
      if (const qa::sim::SubmittedRelocation *r = qa::test::relocationAt(batch, c.byteOffset(2)))
        handle = r->TargetHandle;
  return handle;
}

TEST_F(DrawDriverTest, ALargeClientIndexUploadIsReleasedWhenTheContextLeavesItsThread) {
  // 0x20000 32-bit indices: a 512 KiB block, above the stream's usual size.
  std::vector<GLuint> large(0x20000, 0);
  // Three 16-bit indices take 6 bytes, so this list fits in a block of any size used here. Which
  // block it lands in shows what the upload stream currently holds.
  const GLushort small[] = {0, 1, 2};
  auto drawLarge = [&] {
    gl("glDrawElements", GLenum(GL_POINTS), GLsizei(large.size()), GLenum(GL_UNSIGNED_INT),
       static_cast<const void *>(large.data()));
  };
  auto drawSmall = [&] {
    gl("glDrawElements", GLenum(GL_TRIANGLES), GLsizei(3), GLenum(GL_UNSIGNED_SHORT), static_cast<const void *>(small));
  };
  // Releases the context and makes it current again on the same thread with the same drawable. A
  // failing assertion in a lambda returns only from the lambda, so the test itself goes on after
  // it.
  auto rebind = [&] {
    ASSERT_EQ(core_->unbindContext(Context), 1);
    ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
  };
  drawSmall();
  const uint32_t usual = indexBufferHandle(flushed());
  rebind();
  drawSmall();
  EXPECT_EQ(indexBufferHandle(flushed()), usual) << "a block of the usual size is kept while idle";
  drawLarge();
  const uint32_t grown = indexBufferHandle(flushed());
  // The helper returns 0 when there is no index-buffer command, and 0 would also differ from the
  // usual handle. Checking for it first keeps a missing command from passing as a new block; the
  // same holds for the last handle below.
  ASSERT_NE(grown, 0u);
  EXPECT_NE(grown, usual) << "the list needs a larger block";
  // The small list would fit the old block too, so getting the grown handle again shows that the
  // stream does not shrink from one draw to the next. Only the rebind that follows makes it let
  // go.
  drawSmall();
  EXPECT_EQ(indexBufferHandle(flushed()), grown) << "while current, the grown block serves";
  rebind();
  drawSmall();
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  const uint32_t after = indexBufferHandle(flushed());
  ASSERT_NE(after, 0u);
  EXPECT_NE(after, grown) << "the grown block went with the thread";
}

/// A compatibility context: the base-vertex draws of the desktop table are
/// the same implementation.
class DesktopDrawDriverTest : public DrawDriverTest {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }
};

TEST_F(DesktopDrawDriverTest, BaseVertexDrawsCarryTheirBaseVertex) {
  const GLuint indices[] = {0, 1, 2, 3};
  // The base vertex travels in dword 6 of the command. The two calls use 5 and 7 so that each
  // command can be told apart and matched with its call.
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
  // The extreme base vertex GL defines: index 0x80000000 plus INT_MIN is
  // vertex 0, and the command carries the base vertex's own 32 bits.
  const GLuint far[] = {0x80000000u};
  // INT32_MIN has the bit pattern 0x80000000. Added to the index 0x80000000 it gives 0x100000000,
  // which is 0 in 32 bits; any clamping or sign change on the way would alter dword 6.
  gl("glDrawElementsBaseVertex", GLenum(GL_POINTS), GLsizei(1), GLenum(GL_UNSIGNED_INT),
     static_cast<const void *>(far), GLint(INT32_MIN));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const DecodedBatch extremeBatch = qa::test::decodeBatch(flushed().Dwords);
  const auto extreme = primitives(extremeBatch);
  ASSERT_EQ(extreme.size(), 1u);
  EXPECT_EQ(extreme[0]->dword(6), 0x80000000u);
  gl("glDrawElementsBaseVertex", GLenum(GL_QUADS), GLsizei(4), GLenum(GL_UNSIGNED_INT),
     static_cast<const void *>(indices), GLint(0));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "quads exist in the compatibility profile";
}

TEST_F(DesktopDrawDriverTest, DesktopDrawsReachTheKernelAsPrimitives) {
  // The draws up to the glFlush share one batch, and the rows of the table below follow the order
  // of these calls. Adding or moving a draw means changing the table with it.
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(3), GLsizei(6));
  const GLushort indices[] = {4, 2, 9};
  gl("glDrawElements", GLenum(GL_TRIANGLE_STRIP), GLsizei(3), GLenum(GL_UNSIGNED_SHORT),
     static_cast<const void *>(indices));
  gl("glDrawArraysInstanced", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3), GLsizei(4));
  gl("glDrawArraysInstancedBaseInstance", GLenum(GL_TRIANGLES), GLint(1), GLsizei(3), GLsizei(2), GLuint(5));
  gl("glDrawElementsInstancedBaseVertexBaseInstance", GLenum(GL_TRIANGLES), GLsizei(3), GLenum(GL_UNSIGNED_SHORT),
     static_cast<const void *>(indices), GLsizei(3), GLint(6), GLuint(7));
  // The range 2 to 9 covers the indices 4, 2 and 9. It has no field of its own in the command, so
  // the expected row looks like that of a plain glDrawElements.
  gl("glDrawRangeElements", GLenum(GL_TRIANGLES), GLuint(2), GLuint(9), GLsizei(3), GLenum(GL_UNSIGNED_SHORT),
     static_cast<const void *>(indices));
  gl("glDrawArrays", GLenum(GL_QUADS), GLint(0), GLsizei(4));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << "quads exist in the compatibility profile";
  const DecodedBatch decoded = qa::test::decodeBatch(flushed().Dwords);
  EXPECT_TRUE(decoded.lengthMismatches().empty());
  const auto found = primitives(decoded);
  // Access is the expected state of bit 8 in dword 1. The base vertex has no column, since only
  // the fifth draw sets one; it is checked after the loop.
  struct Expected {
    const char *what;
    uint32_t access, count, start, instances, baseInstance;
  } const expected[] = {
      {"glDrawArrays", 0, 6, 3, 1, 0},
      {"glDrawElements", 1u << 8, 3, 0, 1, 0},
      {"glDrawArraysInstanced", 0, 3, 0, 4, 0},
      {"glDrawArraysInstancedBaseInstance", 0, 3, 1, 2, 5},
      {"glDrawElementsInstancedBaseVertexBaseInstance", 1u << 8, 3, 0, 3, 7},
      {"glDrawRangeElements", 1u << 8, 3, 0, 1, 0},
      {"glDrawArrays of quads", 0, 4, 0, 1, 0},
  };
  // Fatal, because the loop uses one index for both the found primitives and the table and would
  // otherwise read past the end of the table when there are too many.
  ASSERT_EQ(found.size(), std::size(expected));
  for (size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(expected[i].what);
    const DecodedCommand &c = *found[i];
    EXPECT_EQ(c.dword(0), 0x7B000005u);
    EXPECT_EQ(c.dword(1) & (1u << 8), expected[i].access);
    EXPECT_EQ(c.dword(2), expected[i].count);
    // Only sequential draws have a start the test can predict. For indexed draws from client
    // memory it is the place in the upload where the indices landed, which depends on the lists
    // uploaded before.
    if (!expected[i].access) {
      EXPECT_EQ(c.dword(3), expected[i].start);
    }
    EXPECT_EQ(c.dword(4), expected[i].instances);
    EXPECT_EQ(c.dword(5), expected[i].baseInstance);
  }
  EXPECT_EQ(found[4]->dword(6), 6u) << "base vertex";
}

TEST_F(DesktopDrawDriverTest, DesktopMultiDrawsGoOnOrStopAtANegativeCount) {
  const GLint first[] = {0, 10, 20};
  // The arrays form records the error for the -1 but still draws the entries around it. Their
  // first vertices, 0 and 20, identify them in the batch.
  const GLsizei counts[] = {3, -1, 3};
  gl("glMultiDrawArrays", GLenum(GL_TRIANGLES), first, counts, GLsizei(3));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  const GLushort indices[] = {0, 1, 2};
  const void *lists[] = {indices, indices, indices, indices};
  // The elements form draws the first list, draws nothing for count 0, and stops at the -1, so the
  // valid fourth list is never drawn. With the two array draws that makes 2 + 1 = 3 primitives.
  const GLsizei elementCounts[] = {3, 0, -1, 3};
  gl("glMultiDrawElements", GLenum(GL_TRIANGLES), elementCounts, GLenum(GL_UNSIGNED_SHORT), lists, GLsizei(4));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  const DecodedBatch decoded = qa::test::decodeBatch(flushed().Dwords);
  const auto found = primitives(decoded);
  ASSERT_EQ(found.size(), 3u) << "arrays: the first and third; elements: the first, none after the -1";
  EXPECT_EQ(found[0]->dword(3), 0u);
  EXPECT_EQ(found[1]->dword(3), 20u);
  EXPECT_EQ(found[2]->dword(1) & (1u << 8), 1u << 8);
}

TEST_F(DesktopDrawDriverTest, PrimitiveRestartEnabledThroughGlEnableSplitsArrayDraws) {
  // Each pair in draws is a first vertex and a count. With restart index 4, the vertices 0 to 9
  // split into 0-3, which is {0, 4}, and 5-9, which is {5, 5}. An index at either end of the range
  // gives a single shorter draw and no empty one. With fixed-index restart also on, array draws
  // are not split at all, even where the range crosses 65535.
  struct Case {
    const char *what;
    bool fixedIndex;
    GLuint restartIndex;
    GLint first;
    std::vector<std::pair<uint32_t, uint32_t>> draws;
  } const cases[] = {
      {"restart index 4", false, 4, 0, {{0, 4}, {5, 5}}},
      {"restart index 5: vertices 0-4 and 6-9", false, 5, 0, {{0, 5}, {6, 4}}},
      {"restart index 5 at the first vertex: 6-14", false, 5, 5, {{6, 9}}},
      {"restart index 5 before the range", false, 5, 6, {{6, 10}}},
      {"restart index 0", false, 0, 0, {{1, 9}}},
      {"restart index 9", false, 9, 0, {{0, 9}}},
      {"restart index 10", false, 10, 0, {{0, 10}}},
      {"fixed-index restart also on", true, 4, 0, {{0, 10}}},
      {"fixed-index restart at the range's 65535", true, 65535, 65530, {{65530, 10}}},
  };
  gl("glEnable", GLenum(GL_PRIMITIVE_RESTART));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Enables and the restart index persist from one draw to the next, so both are set anew for
    // each case and no row depends on the one before it.
    gl(c.fixedIndex ? "glEnable" : "glDisable", GLenum(GL_PRIMITIVE_RESTART_FIXED_INDEX));
    gl("glPrimitiveRestartIndex", c.restartIndex);
    gl("glDrawArrays", GLenum(GL_TRIANGLE_STRIP), c.first, GLsizei(10));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const DecodedBatch decoded = qa::test::decodeBatch(flushed().Dwords);
    const auto found = primitives(decoded);
    // Fatal for the same reason as the count checks elsewhere: the loop reads c.draws by the index
    // of the primitive.
    ASSERT_EQ(found.size(), c.draws.size());
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i]->dword(3), c.draws[i].first) << "first vertex";
      EXPECT_EQ(found[i]->dword(2), c.draws[i].second) << "vertex count";
    }
  }
  gl("glDisable", GLenum(GL_PRIMITIVE_RESTART));
  gl("glDisable", GLenum(GL_PRIMITIVE_RESTART_FIXED_INDEX));
  // Index 4 lies inside the range 0 to 9 and did split it in the first case, so the single
  // primitive shows the effect of the disabled state and not of an index that misses.
  gl("glPrimitiveRestartIndex", GLuint(4));
  gl("glDrawArrays", GLenum(GL_TRIANGLE_STRIP), GLint(0), GLsizei(10));
  const DecodedBatch decoded = qa::test::decodeBatch(flushed().Dwords);
  ASSERT_EQ(primitives(decoded).size(), 1u) << "restart off again: no split";
}

TEST_F(DesktopDrawDriverTest, DesktopIndirectDrawsReadEveryRecordInsideTheirBuffer) {
  constexpr uint32_t kIndirectBit = 1u << 10;
  GLuint buffers[2] = {};
  gl("glGenBuffers", GLsizei(2), buffers);
  gl("glBindBuffer", GLenum(GL_DRAW_INDIRECT_BUFFER), buffers[0]);
  // Three records of 16 bytes, 48 in all. The first five dwords also serve as one elements record
  // at the end of the test: 3 indices, 1 instance, first index 0, base vertex 0, base instance 4.
  const uint32_t records[12] = {3, 1, 0, 0, 4, 2, 5, 1, 6, 1, 2, 0};
  gl("glBufferData", GLenum(GL_DRAW_INDIRECT_BUFFER), GLsizeiptr(sizeof(records)), static_cast<const void *>(records),
     GLenum(GL_STATIC_DRAW));
  // Stride 0 means packed, that is 16 bytes. Two records at stride 32 lie at 0 and 32 and end at
  // 48, just inside. Three packed ones from offset 16 have the last at 48, ending at 64, so the
  // whole call is refused, including the two records that would fit.
  struct Case {
    const char *what;
    uintptr_t offset;
    GLsizei drawCount, stride;
    GLenum error;
    size_t draws;
  } const cases[] = {
      {"three packed records", 0, 3, 0, GL_NO_ERROR, 3},
      {"stride 32 reaches records 0 and 2", 0, 2, 32, GL_NO_ERROR, 2},
      {"the third record would end past the buffer", 16, 3, 0, GL_INVALID_OPERATION, 0},
      {"stride not a multiple of 4", 0, 2, 6, GL_INVALID_VALUE, 0},
      {"negative count", 0, -1, 0, GL_INVALID_VALUE, 0},
      {"offset not a multiple of 4", 2, 1, 0, GL_INVALID_VALUE, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gl("glMultiDrawArraysIndirect", GLenum(GL_TRIANGLES), reinterpret_cast<const void *>(c.offset), c.drawCount,
       c.stride);
    EXPECT_EQ(glError(), c.error);
    // Read after the draw and before the flush, so a rise is due to what the flush submits. A
    // refused draw must leave nothing for it.
    const unsigned submitted = kernel().executionCount();
    gl("glFlush");
    // Refused cases are judged by the execution count, since the last submitted batch would still
    // be the one of an earlier, accepted case.
    if (!c.draws) {
      EXPECT_EQ(kernel().executionCount(), submitted) << "nothing to submit";
      continue;
    }
    qa::sim::SubmittedBatch batch;
    ASSERT_TRUE(kernel().lastSubmittedBatch(batch));
    const DecodedBatch decoded = qa::test::decodeBatch(batch.Dwords);
    const auto found = primitives(decoded);
    EXPECT_EQ(found.size(), c.draws);
    for (const DecodedCommand *primitive : found)
      EXPECT_EQ(primitive->dword(0) & kIndirectBit, kIndirectBit);
  }

  gl("glBindBuffer", GLenum(GL_ELEMENT_ARRAY_BUFFER), buffers[1]);
  const GLushort indices[4] = {0, 1, 2, 3};
  gl("glBufferData", GLenum(GL_ELEMENT_ARRAY_BUFFER), GLsizeiptr(sizeof(indices)), static_cast<const void *>(indices),
     GLenum(GL_STATIC_DRAW));
  // The null pointer is offset 0 in buffers[0], which is still bound for indirect draws. The
  // indices come from the element buffer bound just above.
  gl("glDrawElementsIndirect", GLenum(GL_TRIANGLES), GLenum(GL_UNSIGNED_SHORT), static_cast<const void *>(nullptr));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const DecodedBatch elements = qa::test::decodeBatch(flushed().Dwords);
  const auto indexed = primitives(elements);
  ASSERT_EQ(indexed.size(), 1u);
  EXPECT_EQ(indexed[0]->dword(0) & kIndirectBit, kIndirectBit);
  EXPECT_EQ(indexed[0]->dword(1) & (1u << 8), 1u << 8) << "random access";
}

TEST_F(DesktopDrawDriverTest, WithoutAnIndirectBufferTheRecordsComeFromClientMemory) {
  const uint32_t records[8] = {3, 1, 0, 0, 4, 2, 5, 1};
  // With no indirect buffer bound, the argument is the address of the records themselves. The
  // driver can read them at once, so the commands carry plain values instead of loading registers
  // from memory.
  gl("glMultiDrawArraysIndirect", GLenum(GL_TRIANGLES), static_cast<const void *>(records), GLsizei(2), GLsizei(0));
  // The pointer counts dwords, so records + 4 is 16 bytes on: the second record, which the multi
  // draw before it has also drawn. That is why the last two expected rows are equal.
  gl("glDrawArraysIndirect", GLenum(GL_TRIANGLES), static_cast<const void *>(records + 4));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const DecodedBatch decoded = qa::test::decodeBatch(flushed().Dwords);
  const auto found = primitives(decoded);
  // The columns follow the command, not the record: {4, 2, 5, 1} in memory is count 4, instances
  // 2, first 5, base instance 1, and becomes {4, 5, 2, 1} here.
  struct Expected {
    uint32_t count, first, instances, baseInstance;
  } const expected[] = {{3, 0, 1, 0}, {4, 5, 2, 1}, {4, 5, 2, 1}};
  ASSERT_EQ(found.size(), std::size(expected));
  for (size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(found[i]->dword(0), 0x7B000005u) << "a direct draw";
    EXPECT_EQ(found[i]->dword(2), expected[i].count);
    EXPECT_EQ(found[i]->dword(3), expected[i].first);
    EXPECT_EQ(found[i]->dword(4), expected[i].instances);
    EXPECT_EQ(found[i]->dword(5), expected[i].baseInstance);
  }
}

/// A debug core-profile context: the desktop forms' own checks and their
/// messages.
class CoreDrawDriverTest : public DrawDriverTest {
protected:
  ContextRequest request() const override { return ContextRequest::core().debug(); }
};

TEST_F(CoreDrawDriverTest, DesktopArrayDrawsExplainTheirErrors) {
  // The rows fix an order. The missing vertex array and the quad modes are reported even with
  // count 0, but a count of 0 then ends the draw before first or the mode's range is examined, so
  // mode 15 with first -1 stays silent. A null message means that the log is not checked for that
  // row.
  struct Case {
    const char *what;
    bool bindVertexArray;
    GLenum mode;
    GLint first;
    GLsizei count;
    GLenum error;
    const char *message;
  } const cases[] = {
      {"no vertex array, before the count", false, GL_TRIANGLES, 0, 0, GL_INVALID_OPERATION,
       "There is no VAO bound."},
      {"quads, before the count", true, GL_QUADS, 0, 0, GL_INVALID_ENUM,
       "The provided <mode> 7 is invalid, the value should be one of the following: GL_QUADS, GL_QUAD_STRIP, "
       "GL_POLYGON."},
      {"negative count", true, GL_TRIANGLES, 0, -3, GL_INVALID_VALUE,
       "<count> -3 is invalid, it should be greater than or equal to zero."},
      {"count 0 with a bad first and mode is silent", true, 15, -1, 0, GL_NO_ERROR, nullptr},
      {"negative first", true, GL_TRIANGLES, -2, 3, GL_INVALID_VALUE,
       " <first> -2 is invalid, it should be greater or equal to zero."},
      {"past GL_PATCHES, from the common validation", true, 15, 0, 3, GL_INVALID_ENUM, nullptr},
  };
  GLuint vao = 0;
  gl("glGenVertexArrays", GLsizei(1), &vao);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gl("glBindVertexArray", c.bindVertexArray ? vao : 0u);
    // Empties the log before the draw, so a message found afterwards comes from this draw and not
    // from an earlier case with similar text.
    drainLog();
    gl("glDrawArrays", c.mode, c.first, c.count);
    EXPECT_EQ(glError(), c.error);
    if (c.message) {
      EXPECT_NE(drainLog().find(c.message), std::string::npos) << c.message;
    }
  }
  gl("glBindVertexArray", 0u);
  gl("glDrawArraysInstanced", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3), GLsizei(1));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "the instanced form leaves the check to the validation";
  gl("glBindVertexArray", vao);
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Nothing is flushed earlier in this test, so the batch covers all its draws. A single primitive
  // means that only the last one, with a vertex array bound and valid arguments, was recorded.
  EXPECT_EQ(primitives(qa::test::decodeBatch(flushed().Dwords)).size(), 1u);
}

/// A debug context: the errors' messages reach the debug log.
class DebugDrawDriverTest : public DrawDriverTest {
protected:
  ContextRequest request() const override { return ContextRequest::gles().debug(); }
};

TEST_F(DebugDrawDriverTest, ErrorsExplainThemselves) {
  const GLushort indices[] = {0, 1, 2};
  drainLog();
  // GL_FLOAT has the value 5126, the number quoted in the expected message.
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
  // Mapped without the persistent bit, and only 16 bytes of it. The draw below reads this buffer
  // through attribute 0, so the mapping alone must be enough to refuse it.
  ASSERT_NE(gl<void *>("glMapBufferRange", GLenum(GL_ARRAY_BUFFER), GLintptr(0), GLsizeiptr(16),
                       GLbitfield(GL_MAP_READ_BIT)),
            nullptr);
  drainLog();
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  // Neither object has been given a label, so the message shows an empty pair of quotes after each
  // name.
  const std::string expected = "vertex array " + std::to_string(vao) + ", \"\", buffer " + std::to_string(buffer) +
                               ", \"\", is mapped and bound";
  EXPECT_NE(drainLog().find(expected), std::string::npos) << expected;
  // Nothing changes between the refused draw and the accepted one except the mapping, so the
  // mapping is shown to be the cause of the error.
  gl<GLboolean>("glUnmapBuffer", GLenum(GL_ARRAY_BUFFER));
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "unmapped, the draw goes ahead";
}

/// The dwords of \p batch that are the one-dword wait-for-event command.
size_t waitForEventCommands(const DecodedBatch &batch) {
  size_t found = 0;
  // The top nine bits of the header identify the command; the lower 23 are ignored, so the command
  // counts whatever they hold.
  for (const DecodedCommand &c : batch.Commands)
    if ((c.Header.Raw & 0xFF800000u) == 0x01800000u)
      ++found;
  return found;
}

// The loader's windows keep the default buffer operations: their kind and
// armed flag read 0, so no draw carries the pending draw-buffer command,
// on the window or with a framebuffer object bound.
TEST_F(DrawDriverTest, WindowsOfTheLoaderNeverAskForThePendingCommand) {
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const DecodedBatch window = qa::test::decodeBatch(flushed().Dwords);
  // Established first, since a batch without any draw would also contain no wait command and the
  // check after it would prove nothing.
  ASSERT_EQ(primitives(window).size(), 1u);
  EXPECT_EQ(waitForEventCommands(window), 0u);

  GLuint framebuffer = 0, renderbuffer = 0;
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glGenRenderbuffers", GLsizei(1), &renderbuffer);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
  // Storage and an attachment make the framebuffer complete. Without them the draw would end in an
  // error and never show which commands a draw to a framebuffer object carries.
  gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8));
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
     renderbuffer);
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const DecodedBatch object = qa::test::decodeBatch(flushed().Dwords);
  ASSERT_EQ(primitives(object).size(), 1u);
  EXPECT_EQ(waitForEventCommands(object), 0u);
}

// Indices at an offset their type does not divide are read through a CPU
// mapping of the element buffer and drawn from the index upload.
TEST_F(DrawDriverTest, AMisalignedElementOffsetReadsTheIndicesThroughTheMapping) {
  GLuint elements = 0;
  gl("glGenBuffers", GLsizei(1), &elements);
  gl("glBindBuffer", GLenum(GL_ELEMENT_ARRAY_BUFFER), elements);
  // One filler byte, then the little-endian indices 4, 2 and 9 at bytes 1, 3 and 5. Reading from
  // offset 0 instead of 1 would give 0x04EE first, so a dropped offset cannot go unnoticed.
  const uint8_t bytes[9] = {0xEE, 4, 0, 2, 0, 9, 0, 0, 0};
  gl("glBufferData", GLenum(GL_ELEMENT_ARRAY_BUFFER), GLsizeiptr(sizeof(bytes)), static_cast<const void *>(bytes),
     GLenum(GL_STATIC_DRAW));
  gl("glDrawElements", GLenum(GL_TRIANGLES), GLsizei(3), GLenum(GL_UNSIGNED_SHORT), reinterpret_cast<const void *>(1));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const qa::sim::SubmittedBatch batch = flushed();
  const DecodedBatch decoded = qa::test::decodeBatch(batch.Dwords);
  const auto found = primitives(decoded);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->dword(2), 3u);
  uint64_t address = 0;
  // The address of the index data is that of the relocated object plus the delta. It stays 0 if no
  // index-buffer command has a relocation, which the assertion after the loop catches.
  for (const DecodedCommand &c : decoded.Commands)
    if ((c.Header.Raw & 0xFFFF0000u) == 0x780A0000u)
      if (const qa::sim::SubmittedRelocation *r = qa::test::relocationAt(batch, c.byteOffset(2)))
        address = r->TargetAddress + r->Delta;
  ASSERT_NE(address, 0u);
  uint16_t read[3] = {};
  // The start in dword 3 counts 16-bit indices, so it is doubled to get bytes. Reading GPU memory
  // at that place checks the very indices the draw fetches, not just that some upload took place.
  ASSERT_TRUE(kernel().readGpuMemory(address + uint64_t(found[0]->dword(3)) * 2, read, sizeof read));
  EXPECT_EQ(read[0], 4u);
  EXPECT_EQ(read[1], 2u);
  EXPECT_EQ(read[2], 9u);
}

TEST_F(DesktopDrawDriverTest, IndirectRecordsMustLieInsideTheirBuffer) {
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_DRAW_INDIRECT_BUFFER), buffer);
  const uint32_t records[16] = {3, 1, 0, 0, 3, 1, 0, 0, 3, 1, 0, 0, 3, 1, 0, 0};
  // The last record must end inside the buffer: offset + (count - 1) * stride + 16. Four at 48
  // with stride 4 end at 48 + 12 + 16 = 76, past 64, while four packed from 0 end at 48 + 16 = 64
  // and pass. Stride 0 counts as 16.
  struct Case {
    const char *what;
    GLsizeiptr bufferBytes;
    uintptr_t offset;
    GLsizei drawCount, stride;
    GLenum error;
  } const cases[] = {
      {"one record in 15 bytes", 15, 0, 1, 0, GL_INVALID_OPERATION},
      {"one record in 16 bytes", 16, 0, 1, 0, GL_NO_ERROR},
      {"four records at 48 of 64 bytes", 64, 48, 4, 0, GL_INVALID_OPERATION},
      {"four records at 48 of 64 bytes, stride 4", 64, 48, 4, 4, GL_INVALID_OPERATION},
      {"four packed records in 64 bytes", 64, 0, 4, 0, GL_NO_ERROR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Every case replaces the store with one of its own size. That size must not exceed the 64
    // bytes of records, since this call reads that many from the array.
    gl("glBufferData", GLenum(GL_DRAW_INDIRECT_BUFFER), c.bufferBytes, static_cast<const void *>(records),
       GLenum(GL_STATIC_DRAW));
    // A count of 1 goes through the single form and the others through the multi form, so the
    // bounds are checked for both entry points.
    if (c.drawCount == 1)
      gl("glDrawArraysIndirect", GLenum(GL_TRIANGLES), reinterpret_cast<const void *>(c.offset));
    else
      gl("glMultiDrawArraysIndirect", GLenum(GL_TRIANGLES), reinterpret_cast<const void *>(c.offset), c.drawCount,
         c.stride);
    EXPECT_EQ(glError(), c.error);
  }
}

// The IndirectCountARB forms take their count from the parameter buffer,
// at most maxdrawcount of it.
TEST_F(DesktopDrawDriverTest, IndirectCountDrawsReadTheParameterBuffer) {
  constexpr GLenum kParameterBuffer = 0x80EE;
  GLuint buffers[3] = {};
  gl("glGenBuffers", GLsizei(3), buffers);
  gl("glBindBuffer", GLenum(GL_DRAW_INDIRECT_BUFFER), buffers[0]);
  // Five records of 16 bytes, starting at vertices 0, 3, 6, 9 and 12. That is room for the largest
  // maxDrawCount in the cases, 5, so none of them fails for want of records.
  const uint32_t arrays[20] = {3, 1, 0, 0, 3, 1, 3, 0, 3, 1, 6, 0, 3, 1, 9, 0, 3, 1, 12, 0};
  gl("glBufferData", GLenum(GL_DRAW_INDIRECT_BUFFER), GLsizeiptr(sizeof(arrays)), static_cast<const void *>(arrays),
     GLenum(GL_STATIC_DRAW));
  gl("glBindBuffer", kParameterBuffer, buffers[1]);
  // The values are at bytes 0, 4 and 8, and the parameter offset selects one of them.
  const int32_t values[3] = {7, -2, 2};
  gl("glBufferData", kParameterBuffer, GLsizeiptr(sizeof(values)), static_cast<const void *>(values),
     GLenum(GL_STATIC_DRAW));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The number drawn is the smaller of the value and maxDrawCount: 7 with at most 3 gives 3, and 2
  // with at most 5 gives 2. A value at offset 12 would end at 16, past the 12-byte buffer. A
  // maxDrawCount of 0 returns before the offset is examined, so offset 2 passes there and fails
  // elsewhere.
  struct Case {
    const char *what;
    GLintptr parameterOffset;
    GLsizei maxDrawCount, stride;
    GLenum error;
    size_t draws;
  } const cases[] = {
      {"value 7, at most 3", 0, 3, 0, GL_NO_ERROR, 3},
      {"value 2, at most 5", 8, 5, 0, GL_NO_ERROR, 2},
      {"a negative value", 4, 3, 0, GL_INVALID_VALUE, 0},
      {"parameter offset -4", -4, 3, 0, GL_INVALID_VALUE, 0},
      {"parameter offset 2", 2, 3, 0, GL_INVALID_VALUE, 0},
      {"the value would end past the buffer", 12, 3, 0, GL_INVALID_OPERATION, 0},
      {"maxdrawcount 0 even at a bad offset", 2, 0, 0, GL_NO_ERROR, 0},
      {"stride not a multiple of 4", 0, 3, 6, GL_INVALID_VALUE, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gl("glMultiDrawArraysIndirectCountARB", GLenum(GL_TRIANGLES), static_cast<const void *>(nullptr),
       c.parameterOffset, c.maxDrawCount, c.stride);
    EXPECT_EQ(glError(), c.error);
    const unsigned submitted = kernel().executionCount();
    gl("glFlush");
    if (!c.draws) {
      EXPECT_EQ(kernel().executionCount(), submitted) << "nothing drawn";
      continue;
    }
    // The draws went out with the flush above, so the one inside flushed() has nothing to add and
    // the batch read back is still theirs.
    EXPECT_EQ(primitives(qa::test::decodeBatch(flushed().Dwords)).size(), c.draws);
  }

  gl("glBindBuffer", GLenum(GL_ELEMENT_ARRAY_BUFFER), buffers[2]);
  const GLushort indices[4] = {0, 1, 2, 3};
  gl("glBufferData", GLenum(GL_ELEMENT_ARRAY_BUFFER), GLsizeiptr(sizeof(indices)), static_cast<const void *>(indices),
     GLenum(GL_STATIC_DRAW));
  // Elements records are five dwords long, so the second starts at byte 20; it differs from the
  // first only in its first index, 1. The upload replaces the array records, as the indirect
  // buffer is still bound.
  const uint32_t elements[10] = {3, 1, 0, 0, 0, 3, 1, 1, 0, 0};
  gl("glBufferData", GLenum(GL_DRAW_INDIRECT_BUFFER), GLsizeiptr(sizeof(elements)),
     static_cast<const void *>(elements), GLenum(GL_STATIC_DRAW));
  gl("glMultiDrawElementsIndirectCountARB", GLenum(GL_TRIANGLES), GLenum(GL_UNSIGNED_SHORT),
     static_cast<const void *>(nullptr), GLintptr(0), GLsizei(2), GLsizei(0));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const DecodedBatch elementBatch = qa::test::decodeBatch(flushed().Dwords);
  const auto indexed = primitives(elementBatch);
  ASSERT_EQ(indexed.size(), 2u) << "value 7, at most 2";
  EXPECT_EQ(indexed[0]->dword(1) & (1u << 8), 1u << 8) << "random access";
  // The same call as before, now with the parameter buffer mapped. Since the count would have to
  // be read from that buffer, the draw is refused.
  ASSERT_NE(gl<void *>("glMapBufferRange", kParameterBuffer, GLintptr(0), GLsizeiptr(4),
                       GLbitfield(GL_MAP_READ_BIT)),
            nullptr);
  gl("glMultiDrawElementsIndirectCountARB", GLenum(GL_TRIANGLES), GLenum(GL_UNSIGNED_SHORT),
     static_cast<const void *>(nullptr), GLintptr(0), GLsizei(2), GLsizei(0));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "a mapped parameter buffer";
  gl<GLboolean>("glUnmapBuffer", kParameterBuffer);
}

TEST_F(DesktopDrawDriverTest, TransformFeedbackDrawsNeedAnObjectThatEnded) {
  GLuint object = 0;
  gl("glGenTransformFeedbacks", GLsizei(1), &object);
  // Generating a name only reserves it; the first bind creates the object. Binding 0 afterwards
  // leaves an object that exists but has never captured anything.
  gl("glBindTransformFeedback", GLenum(GL_TRANSFORM_FEEDBACK), object);
  gl("glBindTransformFeedback", GLenum(GL_TRANSFORM_FEEDBACK), 0u);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // A name well away from the only one generated, so no object exists under it.
  gl("glDrawTransformFeedback", GLenum(GL_TRIANGLES), GLuint(object + 40));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "an unknown name";
  // Streams are numbered from 0, and 4 is one past the last. The object has never ended either, so
  // the error also shows that the stream is checked before that.
  gl("glDrawTransformFeedbackStream", GLenum(GL_TRIANGLES), object, GLuint(4));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "stream 4";
  gl("glDrawTransformFeedback", GLenum(GL_TRIANGLES), object);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "never ended";
}

/// A debug compatibility context: the transform-feedback message.
class DebugDesktopDrawDriverTest : public DrawDriverTest {
protected:
  ContextRequest request() const override { return ContextRequest::compat().debug(); }
};

TEST_F(DebugDesktopDrawDriverTest, ANeverEndedTransformFeedbackSaysSo) {
  GLuint object = 0;
  gl("glGenTransformFeedbacks", GLsizei(1), &object);
  gl("glBindTransformFeedback", GLenum(GL_TRANSFORM_FEEDBACK), object);
  // The label has to be set after the bind above, because a name that was only generated is not
  // yet an object. Length -1 means that the text ends at its null character.
  gl("glObjectLabel", GLenum(GL_TRANSFORM_FEEDBACK), object, GLsizei(-1), "captured");
  gl("glBindTransformFeedback", GLenum(GL_TRANSFORM_FEEDBACK), 0u);
  drainLog();
  gl("glDrawTransformFeedback", GLenum(GL_TRIANGLES), object);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  const std::string expected =
      "transform feedback " + std::to_string(object) + ", \"captured\" has never had glEndTransformFeedback";
  EXPECT_NE(drainLog().find(expected), std::string::npos) << expected;
}

// A buffer behind an enabled array may be mapped while drawing only when
// the mapping is persistent; immutable storage mapped without the bit is
// refused like any other.
TEST_F(DebugDesktopDrawDriverTest, OnlyAPersistentMappingMayStayMappedWhileDrawing) {
  GLuint vao = 0, buffer = 0;
  gl("glGenVertexArrays", GLsizei(1), &vao);
  gl("glBindVertexArray", vao);
  gl("glObjectLabel", GLenum(GL_VERTEX_ARRAY), vao, GLsizei(-1), "triangle");
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffer);
  // A persistent mapping is possible only if the storage was created with the persistent bit, so
  // the bit is given here for the second case. The first case maps the same storage without it.
  gl("glBufferStorage", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(48), static_cast<const void *>(nullptr),
     GLbitfield(GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT));
  gl("glObjectLabel", GLenum(GL_BUFFER), buffer, GLsizei(-1), "positions");
  gl("glVertexAttribPointer", GLuint(0), GLint(3), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(0),
     static_cast<const void *>(nullptr));
  gl("glEnableVertexAttribArray", GLuint(0));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  struct Case {
    const char *what;
    GLbitfield access;
    GLenum error;
  } const cases[] = {
      {"mapped without persistence", GL_MAP_READ_BIT, GL_INVALID_OPERATION},
      {"mapped persistently", GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT, GL_NO_ERROR},
  };
  // Built once, as both cases use the same objects. The labels set above must appear in the
  // quotes.
  const std::string message = "vertex array " + std::to_string(vao) + ", \"triangle\", buffer " +
                              std::to_string(buffer) + ", \"positions\", is mapped and bound";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(gl<void *>("glMapBufferRange", GLenum(GL_ARRAY_BUFFER), GLintptr(0), GLsizeiptr(48), c.access),
              nullptr);
    drainLog();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    EXPECT_EQ(glError(), c.error);
    // Compares two booleans: the message must be in the log when the draw is refused and absent
    // when it is accepted, so an accepted draw that still complains fails too.
    EXPECT_EQ(drainLog().find(message) != std::string::npos, c.error != GL_NO_ERROR) << message;
    // A buffer can have only one mapping at a time, so it is unmapped here for the next case to be
    // able to map it with other access bits.
    gl<GLboolean>("glUnmapBuffer", GLenum(GL_ARRAY_BUFFER));
  }
}

// The common validation's order: the framebuffer before the mode, the
// mode's range before the modes the current state allows.
TEST_F(CoreDrawDriverTest, FramebufferAndModeChecksComeInTheirOrder) {
  GLuint vao = 0, framebuffer = 0;
  gl("glGenVertexArrays", GLsizei(1), &vao);
  gl("glBindVertexArray", vao);
  // Never given an attachment, which makes it incomplete as soon as it is bound.
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  // Rows with two faults show the order: mode 15 gives the framebuffer error while the framebuffer
  // is incomplete and its own error once it is not. GL_PATCHES is within the range, so it passes
  // that check and fails only because no program with tessellation is in use.
  struct Case {
    const char *what;
    bool incompleteFramebuffer;
    GLenum mode;
    GLenum error;
  } const cases[] = {
      {"an incomplete application framebuffer", true, GL_TRIANGLES, GL_INVALID_FRAMEBUFFER_OPERATION},
      {"mode 15 waits for the framebuffer check", true, 15, GL_INVALID_FRAMEBUFFER_OPERATION},
      {"mode 15", false, 15, GL_INVALID_ENUM},
      {"patches without a program", false, GL_PATCHES, GL_INVALID_OPERATION},
      {"triangles", false, GL_TRIANGLES, GL_NO_ERROR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), c.incompleteFramebuffer ? framebuffer : 0u);
    gl("glDrawArrays", c.mode, GLint(0), GLsizei(3));
    EXPECT_EQ(glError(), c.error);
  }
  const GLushort indices[] = {0, 1, 2};
  gl("glDrawRangeElements", GLenum(GL_TRIANGLES), GLuint(5), GLuint(4), GLsizei(3), GLenum(GL_UNSIGNED_SHORT),
     static_cast<const void *>(indices));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "end below start";
  // Both the mode and the name 91 are wrong. The next call keeps the name and corrects the mode,
  // which brings out the name's error.
  gl("glDrawTransformFeedback", GLenum(GL_QUADS), GLuint(91));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM)) << "a quad mode before the unknown name";
  gl("glDrawTransformFeedback", GLenum(GL_TRIANGLES), GLuint(91));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "an unknown name";
}

/// A core-profile context on a double-buffered window with depth and
/// stencil: the window makes its second back, depth and stencil buffers
/// itself, beside the loader's.
class WindowBuffersDrawDriverTest : public CoreDrawDriverTest {
protected:
  const DriConfigHandle *windowConfig() const override {
    // The numbers by which getConfigAttrib identifies the attributes compared below.
    enum : unsigned { Red = 3, Depth = 9, Stencil = 10, RenderType = 17, DoubleBuffer = 20 };
    for (size_t i = 0; i < screen_->configCount(); ++i) {
      const DriConfigHandle *config = screen_->configs()[i];
      if (attribute(config, RenderType) == 0x1 && attribute(config, DoubleBuffer) != 0 &&
          attribute(config, Red) == 8 && attribute(config, Depth) == 24 && attribute(config, Stencil) == 8)
        return config;
    }
    // Records the failure without ending the function, which has to return a configuration. The
    // first one is handed back so that setup can go on while the test is already marked as failed.
    ADD_FAILURE() << "no double-buffered RGBA8 configuration with depth 24 and stencil 8";
    return screen_->configs()[0];
  }

  unsigned attribute(const DriConfigHandle *config, unsigned which) const {
    unsigned value = 0;
    // A failed query reads as 0. An attribute the driver does not report therefore cannot satisfy
    // any of the comparisons above, all of which need a nonzero value.
    return core_->getConfigAttrib(config, which, &value) == 1 ? value : 0;
  }

  /// The loader's invalidation after the window took a new size, as a
  /// loader sends it.
  void resizeWindow(int width, int height) {
    const auto *flush = reinterpret_cast<const DriFlushExtension *>(
        qa::platform::findExtension(core_->getExtensions(screen_->handle()), "DRI2_Flush"));
    // Being fatal, this returns only from the helper. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE so that they stop as well, instead of drawing at the old size.
    ASSERT_NE(flush, nullptr);
    // The size changes before the invalidation, so that when the driver responds by asking for
    // buffers again it is given the new dimensions.
    Window->resize(width, height);
    flush->invalidate(Drawable);
  }
};

// A window whose new buffers cannot be had is incomplete: a clear or draw
// after the loader's invalidation asks for them and records
// GL_OUT_OF_MEMORY, and the draw sends no primitive. With only the window's own
// stencil buffer refused the window keeps the loader's buffer and does not
// degrade, and once the buffer can be had the next draw allocates it and
// draws. With every allocation refused the draws are refused all the same.
TEST_F(WindowBuffersDrawDriverTest, AWindowWhoseBuffersCannotBeHadIsNotDrawn) {
  constexpr int kWidth = 256, kHeight = 128;
  GLuint vao = 0;
  gl("glGenVertexArrays", GLsizei(1), &vao);
  gl("glBindVertexArray", vao);
  // The stencil buffer at the new size, one byte a pixel rounded to pages:
  // the only object of that size the window makes.
  ASSERT_NO_FATAL_FAILURE(resizeWindow(kWidth, kHeight));
  // The new buffers are asked for by a draw, not by the resize, so one has to succeed at this size
  // before the stencil buffer can be found among the live objects.
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  uint64_t stencilSize = 0;
  // At 256 by 128 one byte a pixel is 32768 bytes, so the size sought is at least that and below
  // 65536. Buffers with four bytes a pixel need 131072 and fall outside.
  for (uint64_t size : kernel().liveObjectSizes())
    if (size >= uint64_t(kWidth) * kHeight && size < uint64_t(kWidth) * kHeight * 2)
      stencilSize = size;
  ASSERT_NE(stencilSize, 0u);

  struct Case {
    const char *what;
    bool refuseEverything;
  } const cases[] = {
      {"the window's stencil buffer is refused", false},
      {"every allocation is refused, the loader's buffer too", true},
  };
  // Grows by 16 with each case, so the second case returns to a small size the window has not had
  // before.
  int width = WindowWidth;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from a window that draws correctly at a small size, with no fault set.
    // Going on to the large size then forces new buffers, which is where the refusals take effect.
    ASSERT_NO_FATAL_FAILURE(resizeWindow(width, WindowHeight));
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << "back at a small size";
    width += 16;
    const size_t start = kernel().submittedBatches().size();
    ASSERT_NO_FATAL_FAILURE(resizeWindow(kWidth, kHeight));
    if (c.refuseEverything)
      kernel().failAllocations();
    else
      kernel().failAllocationsOfSize(stencilSize);
    // The clear comes first, so it is the clear that meets the invalidated window. The draws after
    // it must fail in their own right and not take the window for ready because it was already
    // asked about.
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY)) << "a clear asks for the new buffers too";
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY));
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY)) << "still incomplete";
    // The faults are lifted before the primitives are counted, so the count and the retry below
    // run with allocations working again.
    kernel().clearFaults();
    EXPECT_EQ(primitivesFlushedSince(start), 0u);
    if (c.refuseEverything)
      continue;
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "the next draw tries again";
    // Counted from the same starting point as the zero above, so the one primitive is the draw
    // that just succeeded; the refused ones are not replayed.
    EXPECT_EQ(primitivesFlushedSince(start), 1u);
  }
}

// A program with a geometry stage but no vertex stage cannot draw, and the
// message says why (with its two blanks).
TEST_F(CoreDrawDriverTest, AGeometryStageWithoutAVertexStageIsNamed) {
  // Redeclares gl_PerVertex for input and output, which GLSL asks of a program with a single stage
  // that uses these built-ins on its own.
  const GLchar *source = "#version 410\n"
                         "layout(points) in;\n"
                         "layout(points, max_vertices = 1) out;\n"
                         "in gl_PerVertex { vec4 gl_Position; } gl_in[];\n"
                         "out gl_PerVertex { vec4 gl_Position; };\n"
                         "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n";
  const GLuint program = gl<GLuint>("glCreateShaderProgramv", GLenum(GL_GEOMETRY_SHADER), GLsizei(1),
                                    static_cast<const GLchar *const *>(&source));
  ASSERT_NE(program, 0u);
  // glCreateShaderProgramv can return a program that failed to link, so a nonzero name is not
  // enough. The info log is fetched before the assertion so that it can be printed if linking
  // failed.
  GLint linked = 0;
  gl("glGetProgramiv", program, GLenum(GL_LINK_STATUS), &linked);
  std::vector<GLchar> log(1024);
  gl("glGetProgramInfoLog", program, GLsizei(log.size()), static_cast<GLsizei *>(nullptr), log.data());
  ASSERT_EQ(linked, GL_TRUE) << log.data();
  GLuint vao = 0;
  gl("glGenVertexArrays", GLsizei(1), &vao);
  gl("glBindVertexArray", vao);
  gl("glUseProgram", program);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  drainLog();
  gl("glDrawArrays", GLenum(GL_POINTS), GLint(0), GLsizei(1));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_NE(drainLog().find("When  geometry or tessellation shader is used, vertex shader is also required."),
            std::string::npos);
  // A program in use is only marked for deletion, so it is released first and the delete takes
  // effect at once.
  gl("glUseProgram", 0u);
  gl("glDeleteProgram", program);
}

/// A compatibility context whose driver loads with the instance override 0.
class NoInstancesDrawDriverTest : public DesktopDrawDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_instanceCountOverrideRender", "0"}};
  }
};

TEST_F(NoInstancesDrawDriverTest, EveryDrawHasNoInstance) {
  const GLushort indices[] = {0, 1, 2};
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  gl("glDrawArraysInstanced", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3), GLsizei(4));
  gl("glDrawElements", GLenum(GL_TRIANGLES), GLsizei(3), GLenum(GL_UNSIGNED_SHORT), static_cast<const void *>(indices));
  gl("glDrawElementsInstanced", GLenum(GL_TRIANGLES), GLsizei(3), GLenum(GL_UNSIGNED_SHORT),
     static_cast<const void *>(indices), GLsizei(2));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const DecodedBatch decoded = qa::test::decodeBatch(flushed().Dwords);
  const auto found = primitives(decoded);
  ASSERT_EQ(found.size(), 4u);
  // The override replaces the count of every form: the plain draws would carry 1 here and the
  // instanced ones 4 and 2. The commands are still sent, as the four primitives show.
  for (const DecodedCommand *primitive : found)
    EXPECT_EQ(primitive->dword(4), 0u) << "instances";
}

} // namespace
