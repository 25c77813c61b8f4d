// The vertex-fetch emission and the client-memory uploads on an OpenGL ES
// 3.1 context over the simulated kernel: the vertex-element, vertex-buffer,
// instancing and system-value commands a draw appends to the current batch,
// and the bytes the uploads place in their blocks. Expected fields are those
// the command layouts give; a GLSL vertex program is stood in for by the
// input table the program binding hands the draw path.
#include "tests/support/BatchDecoder.h"
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DrawState.h"
#include "core/draw/VertexFetch.h"
#include "core/draw/VertexUploadRoutines.h"
#include "core/resources/BufferObject.h"
#include "core/resources/VertexArrayObject.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <pthread.h>
#include <vector>

namespace qa {
namespace {

using draw::drawState;
using draw::VertexInput;
using draw::VertexInputTable;
using test::DecodedCommand;

// fetchOf() sorts commands by these values after masking off the lower half of the header;
// commands with other keys are ignored.
constexpr uint32_t kElementsKey = 0x78090000;
constexpr uint32_t kBuffersKey = 0x78080000;
constexpr uint32_t kInstancingKey = 0x78490000;
constexpr uint32_t kSystemValuesKey = 0x784A0000;
constexpr uint32_t kPrimitiveKey = 0x7B000000;

/// Component controls written out as the command layout gives them.
constexpr uint32_t controls(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
  // Packs one control per component from the top digit down: controls(1, 1, 1, 3) is 0x11130000.
  // Arguments are not masked, so each has to fit its field.
  return c0 << 28 | c1 << 24 | c2 << 20 | c3 << 16;
}

// One vertex element taken apart. Its buffer field names a vertex buffer by index, to be matched
// with VertexBuffer::index.
struct Element {
  uint32_t sourceOffset, format, buffer, controlWord;
  bool edgeFlag;
};

struct VertexBuffer {
  uint32_t pitch, index;
  // Marks an entry that supplies no data; the tests expect it where an array has nothing to read.
  bool null;
  uint32_t size;
};

/// What one draw wrote of the vertex fetch.
struct Fetch {
  // The commands are held as copies, so a Fetch stays valid after the decoded batch it came from
  // is gone.
  std::vector<Element> elements;
  std::vector<VertexBuffer> buffers;
  std::vector<DecodedCommand> instancing;
  std::vector<DecodedCommand> systemValues;
  std::vector<DecodedCommand> primitives;
  // Tell a draw that left the commands out, relying on earlier ones, from a draw that wrote them.
  bool wroteElements = false, wroteBuffers = false;
};

// Drives the draw entry points directly and inspects what they append to the batch. Tests that do
// not call useProgramInputs() draw without a program, and their array 0 is the one fetched.
class VertexFetchOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    // A fatal failure inside the helper would return only from the helper; the wrapper stops
    // SetUp() too, before ctx is used.
    ASSERT_NO_FATAL_FAILURE(setUpCurrentContext(3, 1, ProfileGles2));
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }

  void TearDown() override {
    // The binding may point at this fixture's input table, so it is cleared while the context
    // still exists and before the table is destroyed.
    drawState(ctx).program = draw::DrawProgramBinding{};
    test::CurrentContextOnKernel::TearDown();
  }

  BatchSegment& segment() { return *gpu().indirectState.currentSegment; }

  // Runs the call and decodes just the bytes it appended, so commands of earlier draws do not
  // appear. The call must stay within one batch segment, because both lengths are read from the
  // current one.
  Fetch fetchOf(const std::function<void()>& call) {
    const uint32_t from = segment().len;
    call();
    // Segment lengths count bytes, while the decoder takes dwords.
    std::vector<uint32_t> dwords((segment().len - from) / 4);
    if (!dwords.empty())
      std::memcpy(dwords.data(), segment().buf + from, dwords.size() * 4);
    Fetch fetch;
    // The decoded batch lives just for this loop, which is why whole commands are copied into the
    // result.
    for (const DecodedCommand& c : test::decodeBatch(dwords).Commands) {
      const uint32_t key = c.dword(0) & 0xFFFF0000u;
      if (key == kElementsKey) {
        fetch.wroteElements = true;
        // Each element is two dwords after the header. The first holds the source offset in bits 0
        // to 10, the edge flag in bit 15, the format in bits 16 to 24 and the buffer index from
        // bit 26 up; the second holds the component controls.
        for (uint32_t i = 1; i + 1 < c.Dwords.size(); i += 2)
          fetch.elements.push_back({c.dword(i) & 0x7FF, (c.dword(i) >> 16) & 0x1FF, c.dword(i) >> 26,
                                    c.dword(i + 1), ((c.dword(i) >> 15) & 1) != 0});
      } else if (key == kBuffersKey) {
        fetch.wroteBuffers = true;
        // Each buffer is four dwords after the header. The first holds the pitch in bits 0 to 11,
        // the null mark in bit 13 and the index from bit 26 up; the fourth holds the size.
        for (uint32_t i = 1; i + 3 < c.Dwords.size(); i += 4)
          fetch.buffers.push_back({c.dword(i) & 0xFFF, c.dword(i) >> 26, ((c.dword(i) >> 13) & 1) != 0,
                                   c.dword(i + 3)});
      } else if (key == kInstancingKey) {
        fetch.instancing.push_back(c);
      } else if (key == kSystemValuesKey) {
        fetch.systemValues.push_back(c);
      } else if (key == kPrimitiveKey) {
        fetch.primitives.push_back(c);
      }
    }
    return fetch;
  }

  /// The draw path sees a GLSL vertex program reading these inputs.
  void useProgramInputs(const std::vector<VertexInput>& inputs) {
    // Kept in a member because the table stores a bare pointer to the elements, which must remain
    // valid for the draws that follow.
    programInputs = inputs;
    table = VertexInputTable{uint32_t(programInputs.size()), 0, programInputs.data()};
    // The table carries the number of system-value inputs separately. It starts at zero above and
    // is counted from the flags here.
    for (const VertexInput& input : programInputs)
      table.systemValueCount += (input.valueFlags & draw::kInputSystemValue) ? 1 : 0;
    draw::DrawProgramBinding& program = drawState(ctx).program;
    program.hasProgram = 1;
    program.stageMask = 0x11;
    program.vertexValid = 1;
    program.fragmentValid = 1;
    program.vertexInputs = &table;
    // The table keeps its address from call to call while its contents change, so whatever was
    // resolved from the earlier contents has to be dropped explicitly.
    draw::forgetResolvedInputs(fetchState());
  }

  /// A fresh vertex array object, so that every case starts from its
  /// defaults.
  void freshVertexArray() {
    GLuint name = 0;
    glGenVertexArrays(1, &name);
    glBindVertexArray(name);
  }

  /// The default vertex array object, which alone takes client arrays in
  /// OpenGL ES 3, with its arrays off; the upload streams start anew, as
  /// after a new batch.
  void clientArrayObject() {
    glBindVertexArray(0);
    // Covers the attributes the client-array tests use. A new test using index 4 or higher would
    // have to extend the loop, or its arrays would carry over between cases.
    for (GLuint i = 0; i < 4; ++i) {
      glDisableVertexAttribArray(i);
      glVertexAttribDivisor(i, 0);
    }
    // With these bindings at zero, the pointers later given to glVertexAttribPointer and
    // glDrawElements are client addresses and not buffer offsets.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // Marked by hand because the calls above may change nothing when the object is already in this
    // state.
    gpu().hardware.dirty.pipelineDirty |= kPipelineDirtyVertexElements;
  }

  // Leaves the new buffer bound to GL_ARRAY_BUFFER. Several callers ignore the returned name and
  // depend on that binding for their next glVertexAttribPointer.
  GLuint bufferOf(uint32_t bytes) {
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    std::vector<uint8_t> data(bytes, 0);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), data.data(), GL_STATIC_DRAW);
    return name;
  }

  draw::VertexFetchState& fetchState() { return *draw::vertexFetchState(ctx); }

  /// The bytes an attribute's upload stream holds at \p offset.
  std::vector<uint8_t> uploaded(uint32_t attribute, uint32_t offset, uint32_t bytes) {
    // An attribute that has uploaded nothing may have no uploader or no block yet. The result is
    // then empty, so callers check its size before comparing bytes. The requested range itself
    // must lie inside the mapped block.
    const BufferUploader* up = fetchState().uploads[attribute].store.uploader;
    const auto* base = up && up->resource ? static_cast<const uint8_t*>(up->resource->mappedAddress) : nullptr;
    if (!base)
      return {};
    return std::vector<uint8_t>(base + offset, base + offset + bytes);
  }

  std::vector<VertexInput> programInputs;
  // Points into programInputs, so the two are changed together in useProgramInputs().
  VertexInputTable table{};
};

// Three components from the source and 1.0 for the fourth, 0x11130000.
constexpr uint32_t kFloat3 = controls(1, 1, 1, 3);

// An element's source offset has 11 bits and reaches byte 2047. Two arrays of equal stride share a
// vertex buffer as long as the farther one's offset stays within that. 2000 + 40 = 2040 fits and
// is shared; 2000 + 100 = 2100 does not, so the second array gets its own buffer and keeps 100 as
// its element offset.
TEST_F(VertexFetchOnKernel, BufferArraysShareVertexBuffersAsFarAsTheElementFieldReaches) {
  struct Attribute {
    GLuint index;
    GLintptr offset;
    GLsizei stride;
    GLuint relativeOffset;
  };
  struct Case {
    const char* what;
    std::vector<Attribute> attributes;
    std::vector<uint32_t> pitches;
    std::vector<uint32_t> sourceOffsets;
    std::vector<uint32_t> elementBuffers;
  } cases[] = {
      {"stride 32 at 0 and 12", {{0, 0, 32, 0}, {1, 12, 32, 0}}, {32}, {0, 12}, {0, 0}},
      {"offsets 4096 apart", {{0, 0, 32, 0}, {1, 4096, 32, 0}}, {32, 32}, {0, 0}, {0, 1}},
      {"strides 16 and 32", {{0, 0, 16, 0}, {1, 12, 32, 0}}, {16, 32}, {0, 0}, {0, 1}},
      {"spread 2000 with relative offset 100", {{0, 0, 32, 0}, {1, 2000, 32, 100}}, {32, 32}, {0, 100}, {0, 1}},
      {"spread 2000, final offset 2040", {{0, 0, 32, 0}, {1, 2000, 32, 40}}, {32}, {0, 2040}, {0, 0}},
  };
  useProgramInputs({{0, 0, 0, 0}, {1, 0, 0, 0}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freshVertexArray();
    // Large enough for the farthest array, which starts at 4096, so no entry turns into a null
    // buffer.
    const GLuint buffer = bufferOf(8192);
    for (const Attribute& a : c.attributes) {
      glVertexAttribFormat(a.index, 3, GL_FLOAT, GL_FALSE, a.relativeOffset);
      // Each attribute gets a binding point of its own, so any sharing seen in the result was
      // decided by the draw and not requested through the API.
      glVertexAttribBinding(a.index, a.index);
      glBindVertexBuffer(a.index, buffer, a.offset, a.stride);
      glEnableVertexAttribArray(a.index);
    }
    const Fetch fetch = fetchOf([] { glDrawArraysGles(GL_TRIANGLES, 0, 3); });
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    ASSERT_EQ(fetch.buffers.size(), c.pitches.size());
    for (size_t k = 0; k < c.pitches.size(); ++k) {
      EXPECT_EQ(fetch.buffers[k].pitch, c.pitches[k]);
      // Buffers are numbered in the order they are written, without gaps, which is what the
      // element's buffer field counts on.
      EXPECT_EQ(fetch.buffers[k].index, k);
      EXPECT_FALSE(fetch.buffers[k].null);
    }
    ASSERT_EQ(fetch.elements.size(), c.sourceOffsets.size());
    for (size_t e = 0; e < c.sourceOffsets.size(); ++e) {
      EXPECT_EQ(fetch.elements[e].sourceOffset, c.sourceOffsets[e]);
      EXPECT_EQ(fetch.elements[e].buffer, c.elementBuffers[e]);
      EXPECT_EQ(fetch.elements[e].controlWord, kFloat3);
    }
  }
}

// Components the array lacks are filled in: zero (2) for the second and third, and a one for the
// fourth. That one is code 3 for format 0x000 and code 4 for 0x0CE and 0x1C9, so one component of
// 0x1C9 gives 1, 2, 2, 4. Counts of 0 and 5 fall outside the range and give 2, 2, 2, 3 whatever
// the format.
TEST_F(VertexFetchOnKernel, ComponentControlsFollowTheCountAndTheIntegerFormats) {
  struct Case {
    uint32_t components;
    uint16_t format;
    uint32_t expected;
  } cases[] = {
      {1, 0x000, controls(1, 2, 2, 3)}, {2, 0x000, controls(1, 1, 2, 3)}, {3, 0x000, controls(1, 1, 1, 3)},
      {4, 0x000, controls(1, 1, 1, 1)}, {3, 0x0CE, controls(1, 1, 1, 4)}, {1, 0x1C9, controls(1, 2, 2, 4)},
      {4, 0x0CE, controls(1, 1, 1, 1)}, {0, 0x000, controls(2, 2, 2, 3)}, {5, 0x0CE, controls(2, 2, 2, 3)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(draw::arrayComponentControls(c.components, c.format), c.expected)
        << c.components << " components, format " << c.format;
}

// An element is written even when the program reads no array. Its controls store zeros in all four
// components, so it needs no vertex buffer.
TEST_F(VertexFetchOnKernel, ProgramsWithoutArraysStillGetAnElement) {
  useProgramInputs({});
  freshVertexArray();
  Fetch fetch = fetchOf([] { glDrawArraysGles(GL_TRIANGLES, 0, 3); });
  ASSERT_EQ(fetch.elements.size(), 1u);
  EXPECT_EQ(fetch.elements[0].format, 0x0D7u);
  EXPECT_EQ(fetch.elements[0].controlWord, controls(2, 2, 2, 2));
  EXPECT_TRUE(fetch.buffers.empty()) << "no vertex buffer";

  // The sole input is now a system value. It is still carried by an element, and a system-value
  // command names that element and the component.
  useProgramInputs({{0, 0, 0, draw::kInputSystemValue | draw::kInputVertexId}});
  freshVertexArray();
  fetch = fetchOf([] { glDrawArraysGles(GL_TRIANGLES, 0, 3); });
  ASSERT_EQ(fetch.elements.size(), 1u);
  EXPECT_EQ(fetch.elements[0].format, 0x0D7u);
  ASSERT_EQ(fetch.systemValues.size(), 1u);
  EXPECT_EQ(fetch.systemValues[0].dword(1), 1u << 15) << "vertex id from element 0, no instance id";
}

TEST_F(VertexFetchOnKernel, ADivisorChangeSendsOneInstancingEntry) {
  useProgramInputs({{0, 0, 0, 0}, {1, 0, 0, 0}});
  freshVertexArray();
  const GLuint buffer = bufferOf(256);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 12, reinterpret_cast<const void*>(uintptr_t(64)));
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  // This draw sets the baseline with both divisors at zero, and its result is not needed. The next
  // draw then has one difference to report.
  fetchOf([] { glDrawArraysGles(GL_TRIANGLES, 0, 3); });
  glVertexAttribDivisor(1, 1);
  const Fetch fetch = fetchOf([] { glDrawArraysInstancedGles(GL_TRIANGLES, 0, 3, 2); });
  ASSERT_EQ(fetch.instancing.size(), 1u);
  // The low bits hold the element index and bit 8 marks it as instanced, giving 0x101 for element
  // 1. Element 0 did not change and gets no command.
  EXPECT_EQ(fetch.instancing[0].dword(1), 1u | 1u << 8) << "element 1, instanced";
  EXPECT_EQ(fetch.instancing[0].dword(2), 1u) << "step rate";
  EXPECT_EQ(drawState(ctx).emit.anyInstancedElement, 1);
}

TEST_F(VertexFetchOnKernel, AnOffsetAtOrPastTheEndGivesANullVertexBuffer) {
  // The buffer holds 64 bytes, so 64 is the first offset with nothing left to read and 4096 lies
  // far beyond it. Both must give a null buffer of size zero rather than a size that wraps below
  // zero.
  for (uintptr_t offset : {uintptr_t(64), uintptr_t(4096)}) {
    SCOPED_TRACE(offset);
    freshVertexArray();
    bufferOf(64);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(offset));
    glEnableVertexAttribArray(0);
    const Fetch fetch = fetchOf([] { glDrawArraysGles(GL_TRIANGLES, 0, 3); });
    ASSERT_EQ(fetch.buffers.size(), 1u);
    EXPECT_TRUE(fetch.buffers[0].null);
    EXPECT_EQ(fetch.buffers[0].size, 0u);
  }
  freshVertexArray();
  bufferOf(64);
  // The counterpart inside the data: 64 - 16 leaves 48 bytes.
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(uintptr_t(16)));
  glEnableVertexAttribArray(0);
  const Fetch fetch = fetchOf([] { glDrawArraysGles(GL_TRIANGLES, 0, 3); });
  ASSERT_EQ(fetch.buffers.size(), 1u);
  EXPECT_FALSE(fetch.buffers[0].null);
  EXPECT_EQ(fetch.buffers[0].size, 48u) << "from the offset to the end of the data";
}

// Goes through three states: a conversion code appears, it disappears, and there is none before or
// after. The first two must raise both dirty bits and the third must raise neither.
TEST_F(VertexFetchOnKernel, FetchConversionCodesMarkTheVertexProgramState) {
  freshVertexArray();
  bufferOf(256);
  glVertexAttribPointer(0, 1, GL_FLOAT, GL_FALSE, 4, nullptr);
  glEnableVertexAttribArray(0);
  // A format the fetch cannot convert by itself, such as 16.16 fixed point
  // where the platform fetches it as float bits.
  ctx->vertexArrayBindings.current->attribs[0].fetchFormat.packedConversion = kPackedConversionFixedPoint1;
  HardwareDirtyBits& dirty = gpu().hardware.dirty;
  // Packs bit 10 of the pipeline word into bit 0 and bit 22 of the fixed-function word into bit 1,
  // so 3 means that both were raised and 0 that neither was.
  const auto conversionBits = [&] {
    return ((dirty.pipelineDirty >> 10) & 1) | ((dirty.fixedFunctionDirty >> 22) & 1) << 1;
  };
  // Cleared before each step, so a bit found afterwards was raised during that step.
  dirty.pipelineDirty = dirty.fixedFunctionDirty = 0;
  // The upload step is called by itself, without a draw around it, and the dirty words are read
  // straight after it.
  ASSERT_EQ(draw::uploadClientArrays(ctx), uint32_t(draw::kVertexFetchDone));
  EXPECT_EQ(conversionBits(), 3u) << "a code where there was none";
  dirty.pipelineDirty = dirty.fixedFunctionDirty = 0;
  glDisableVertexAttribArray(0);
  ASSERT_EQ(draw::uploadClientArrays(ctx), uint32_t(draw::kVertexFetchDone));
  EXPECT_EQ(conversionBits(), 3u) << "the cached code is gone";
  dirty.pipelineDirty = dirty.fixedFunctionDirty = 0;
  ASSERT_EQ(draw::uploadClientArrays(ctx), uint32_t(draw::kVertexFetchDone));
  EXPECT_EQ(conversionBits(), 0u) << "no code before or now";
}

// Two equal draws must place their vertices one behind the other and share one set of commands.
// The third draw points elsewhere and has to describe its arrays again.
TEST_F(VertexFetchOnKernel, ARepeatedClientDrawContinuesTheStream) {
  clientArrayObject();
  float positions[6 * 3];
  for (int i = 0; i < 18; ++i)
    positions[i] = float(i);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, positions);
  glEnableVertexAttribArray(0);
  const Fetch first = fetchOf([] { glDrawArraysGles(GL_TRIANGLES, 0, 6); });
  EXPECT_TRUE(first.wroteElements);
  ASSERT_EQ(first.buffers.size(), 1u);
  EXPECT_EQ(first.buffers[0].pitch, 12u);
  ASSERT_EQ(first.primitives.size(), 1u);
  EXPECT_EQ(first.primitives[0].dword(3), 0u);
  const Fetch second = fetchOf([] { glDrawArraysGles(GL_TRIANGLES, 0, 6); });
  EXPECT_FALSE(second.wroteElements);
  EXPECT_FALSE(second.wroteBuffers);
  ASSERT_EQ(second.primitives.size(), 1u);
  EXPECT_EQ(second.primitives[0].dword(3), 6u) << "starts at the first draw's vertex count";
  // Each draw uploads 6 vertices of 12 bytes, 72 bytes in all, so the stream holds two copies in
  // 144 bytes.
  const std::vector<uint8_t> bytes = uploaded(0, 0, sizeof(positions) * 2);
  ASSERT_EQ(bytes.size(), sizeof(positions) * 2);
  EXPECT_EQ(std::memcmp(bytes.data(), positions, sizeof(positions)), 0);
  EXPECT_EQ(std::memcmp(bytes.data() + sizeof(positions), positions, sizeof(positions)), 0);
  // Moves the array on by one vertex, so the next draw's three vertices are floats 3 to 11.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, positions + 3);
  const Fetch moved = fetchOf([] { glDrawArraysGles(GL_TRIANGLES, 0, 3); });
  EXPECT_TRUE(moved.wroteElements && moved.wroteBuffers) << "a changed binding starts the commands again";
  ASSERT_EQ(moved.primitives.size(), 1u);
  // The rewritten buffer entry starts at the new data, so counting begins at vertex 0 again
  // although the stream itself has moved on.
  EXPECT_EQ(moved.primitives[0].dword(3), 0u);
  EXPECT_EQ(uploaded(0, sizeof(positions) * 2, 36), std::vector<uint8_t>(reinterpret_cast<uint8_t*>(positions + 3),
                                                                        reinterpret_cast<uint8_t*>(positions + 12)))
      << "appended after the first two draws' data";
}

// Just the vertices from the lowest to the highest index are copied, and a negative base vertex
// shifts the indices to match. Indices 7, 3, 9 upload vertices 3 to 9, which is 7 floats or 28
// bytes, and base vertex -3 makes index 3 read the first of them.
TEST_F(VertexFetchOnKernel, IndexedClientDrawsUploadTheRangeTheirIndicesTouch) {
  float values[10];
  for (int i = 0; i < 10; ++i)
    values[i] = float(100 + i);
  // A reference, so the check after the draw sees the count as the draw left it.
  const draw::DrawParameters& p = drawState(ctx).params;
  struct Case {
    const char* what;
    uint32_t restartMode;
    std::vector<GLushort> indices;
    uint32_t low, high;
  } cases[] = {
      {"plain", 0, {7, 3, 9}, 3, 9},
      {"cut 0xFFFF", draw::kRestartEnabled | draw::kRestartFixedIndex, {5, 0xFFFF, 2}, 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set directly in the draw state, so it has to be put back by hand after the loop.
    drawState(ctx).primitiveRestartMode = c.restartMode;
    clientArrayObject();
    glVertexAttribPointer(0, 1, GL_FLOAT, GL_FALSE, 0, values);
    glEnableVertexAttribArray(0);
    const BufferUploader* up = fetchState().uploads[0].store.uploader;
    // The stream goes on from case to case, so sizes are measured from where it stood. Before the
    // first upload there may be no uploader, which counts as offset zero.
    const uint32_t before = up ? up->offset : 0;
    const Fetch fetch = fetchOf([&] {
      glDrawElementsGles(GL_TRIANGLES, GLsizei(c.indices.size()), GL_UNSIGNED_SHORT, c.indices.data());
    });
    ASSERT_EQ(fetch.primitives.size(), 1u);
    EXPECT_EQ(int32_t(fetch.primitives[0].dword(6)), -int32_t(c.low)) << "base vertex";
    const uint32_t count = c.high - c.low + 1;
    EXPECT_EQ(fetchState().uploads[0].store.uploader->offset - before, count * 4) << "vertices low to high";
    const std::vector<uint8_t> bytes = uploaded(0, before, count * 4);
    ASSERT_EQ(bytes.size(), count * 4);
    EXPECT_EQ(std::memcmp(bytes.data(), values + c.low, count * 4), 0);
    EXPECT_EQ(p.uploadedVertexCount, 0u) << "consumed by the draw's end work";
  }
  drawState(ctx).primitiveRestartMode = 0;
}

// With all three indices being restart values, the scan finds no lowest or highest vertex. The
// draw must treat that as nothing to fetch, without an error and without an upload computed from
// an empty range.
TEST_F(VertexFetchOnKernel, RestartOnlyBufferIndicesUploadNothing) {
  clientArrayObject();
  GLuint indices = 0;
  glGenBuffers(1, &indices);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
  const GLushort restart[] = {0xFFFF, 0xFFFF, 0xFFFF};
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(restart), restart, GL_STATIC_DRAW);
  float values[4] = {1, 2, 3, 4};
  glVertexAttribPointer(0, 1, GL_FLOAT, GL_FALSE, 0, values);
  glEnableVertexAttribArray(0);
  drawState(ctx).primitiveRestartMode = draw::kRestartEnabled | draw::kRestartFixedIndex;
  // Null is offset 0 in the bound element array buffer, where the restart values were stored.
  const Fetch fetch = fetchOf([] { glDrawElementsGles(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr); });
  drawState(ctx).primitiveRestartMode = 0;
  ASSERT_EQ(fetch.buffers.size(), 1u);
  EXPECT_TRUE(fetch.buffers[0].null) << "no vertex is read";
  // Either outcome is accepted: no uploader was created, or one exists that has handed out
  // nothing.
  const BufferUploader* up = fetchState().uploads[0].store.uploader;
  EXPECT_TRUE(!up || up->offset == 0) << "nothing copied";
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(VertexFetchOnKernel, BufferIndicesWithoutARangeAreScannedWithinTheStore) {
  clientArrayObject();
  GLuint indices = 0;
  glGenBuffers(1, &indices);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
  // The draw uses three indices, so the fourth word must not be scanned. Reading it would raise
  // the highest vertex from 6 to 0xFFFFFFF and ask for an enormous upload.
  const GLuint words[] = {6, 2, 4, 0xFFFFFFF};
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(words), words, GL_STATIC_DRAW);
  float values[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  glVertexAttribPointer(0, 1, GL_FLOAT, GL_FALSE, 0, values);
  glEnableVertexAttribArray(0);
  const Fetch fetch = fetchOf([] { glDrawElementsGles(GL_TRIANGLES, 3, GL_UNSIGNED_INT, nullptr); });
  ASSERT_EQ(fetch.primitives.size(), 1u);
  EXPECT_EQ(int32_t(fetch.primitives[0].dword(6)), -2);
  // Five floats starting at vertex 2, matched by the base vertex of -2 checked above.
  EXPECT_EQ(fetchState().uploads[0].store.uploader->offset, 5u * 4) << "vertices 2 to 6";
  EXPECT_EQ(uploaded(0, 0, 20), std::vector<uint8_t>(reinterpret_cast<uint8_t*>(values + 2),
                                                      reinterpret_cast<uint8_t*>(values + 7)));
}

// Both strides must end up as the same packed layout of 12 bytes per vertex. With stride 20 the
// vertices start at floats 0, 5 and 10 and the two floats after each are left out; with stride 12
// the source is packed already.
TEST_F(VertexFetchOnKernel, StridedClientArraysAreGatheredAndPackedOnesCopied) {
  struct Case {
    GLsizei stride;
  } cases[] = {{20}, {12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stride);
    clientArrayObject();
    // Twenty floats cover the wider case, which reads up to byte 2 * 20 + 12 = 52 of 80.
    std::vector<float> source(5 * 4);
    for (size_t i = 0; i < source.size(); ++i)
      source[i] = float(i);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, c.stride, source.data());
    glEnableVertexAttribArray(0);
    // The second case appends behind the first one's data, so its bytes are looked up from the
    // earlier offset.
    const uint32_t before = fetchState().uploads[0].store.uploader ? fetchState().uploads[0].store.uploader->offset : 0;
    fetchOf([] { glDrawArraysGles(GL_POINTS, 0, 3); });
    const std::vector<uint8_t> bytes = uploaded(0, before, 36);
    ASSERT_EQ(bytes.size(), 36u);
    for (uint32_t v = 0; v < 3; ++v)
      EXPECT_EQ(std::memcmp(bytes.data() + v * 12, reinterpret_cast<const uint8_t*>(source.data()) + v * c.stride, 12),
                0)
          << "vertex " << v;
  }
  EXPECT_TRUE(draw::hasGatherRoutine(12));
  EXPECT_FALSE(draw::hasGatherRoutine(5));
  EXPECT_FALSE(draw::hasGatherRoutine(40)) << "sizes past 32 take entry 0";
}

// With divisor 2, instances 0 and 1 read element 0, instances 2 and 3 read element 1, and instance
// 4 reads element 2. Rounding down would upload two elements and leave the last instance without
// data.
TEST_F(VertexFetchOnKernel, InstancedClientArraysUploadOneElementPerDivisorStep) {
  clientArrayObject();
  float perVertex[9] = {};
  float perInstance[4 * 5] = {};
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, perVertex);
  glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 0, perInstance);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glVertexAttribDivisor(1, 2);
  fetchOf([] { glDrawArraysInstancedGles(GL_TRIANGLES, 0, 3, 5); });
  // Three elements of 16 bytes. The offset can be compared directly because this is the stream's
  // first upload in the test.
  EXPECT_EQ(fetchState().uploads[1].store.uploader->offset, 3u * 16) << "ceil(5 / 2) elements";
  EXPECT_EQ(fetchState().uploads[0].store.uploader->offset, 3u * 12);
}

TEST_F(VertexFetchOnKernel, CurrentValuesAreInstancedElementsOfStepRateZero) {
  // The program reads attribute 2, for which no array is enabled, so its current value must be
  // supplied instead.
  useProgramInputs({{0, 0, 0, 0}, {2, 0, 0, 0}});
  freshVertexArray();
  bufferOf(64);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
  glEnableVertexAttribArray(0);
  const Fetch fetch = fetchOf([] { glDrawArraysGles(GL_TRIANGLES, 0, 3); });
  ASSERT_EQ(fetch.elements.size(), 2u);
  EXPECT_EQ(fetch.elements[1].format, 0u) << "four 32-bit components";
  EXPECT_EQ(fetch.elements[1].controlWord, controls(1, 1, 1, 1));
  ASSERT_EQ(fetch.buffers.size(), 2u);
  // The one value of four 32-bit components takes 16 bytes and has a vertex buffer of its own.
  EXPECT_EQ(fetch.buffers[1].pitch, 16u);
  ASSERT_EQ(fetch.instancing.size(), 1u);
  EXPECT_EQ(fetch.instancing[0].dword(1), 1u | 1u << 8) << "element 1 instanced";
  EXPECT_EQ(fetch.instancing[0].dword(2), 0u) << "step rate 0: every instance reads the one value";
}

TEST_F(VertexFetchOnKernel, AnUploadWithoutMemoryIsOutOfMemoryAndReadsTheDefault) {
  clientArrayObject();
  float values[9] = {};
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, values);
  glEnableVertexAttribArray(0);
  // The fault is chosen by size, so it strikes the upload only while this equals the size its
  // block is allocated with.
  kernel().failAllocationsOfSize(0x60000);
  const Fetch fetch = fetchOf([] { glDrawArraysGles(GL_TRIANGLES, 0, 3); });
  // Removed before the checks, so that nothing after this draw, tear-down included, meets the
  // fault.
  kernel().clearFaults();
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
  ASSERT_EQ(fetch.elements.size(), 1u);
  EXPECT_EQ(fetch.elements[0].controlWord, controls(2, 2, 2, 3)) << "(0, 0, 0, 1)";
  ASSERT_EQ(fetch.buffers.size(), 1u);
  // Without a block the buffer entry must be null, and the element supplies the default by itself.
  EXPECT_TRUE(fetch.buffers[0].null);
}

TEST_F(VertexFetchOnKernel, ABufferNamespaceThatCannotBeLockedSkipsTheDrawAsOutOfMemory) {
  freshVertexArray();
  bufferOf(64);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, nullptr);
  glEnableVertexAttribArray(0);
  // An error-checking mutex this thread already holds refuses the lock.
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // An error-checking mutex returns an error when its owner locks it again, where a default mutex
  // could block the test for good.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
  pthread_mutex_t held;
  pthread_mutex_init(&held, &attributes);
  pthread_mutex_lock(&held);
  pthread_mutex_t* saved = ctx->bufferTable->mutex;
  ctx->bufferTable->mutex = &held;
  const Fetch fetch = fetchOf([] { glDrawArraysGles(GL_TRIANGLES, 0, 3); });
  // Put back before any assertion can leave the test, because the context must not keep a pointer
  // to this local mutex.
  ctx->bufferTable->mutex = saved;
  // Unlocked first, as destroying a locked mutex is undefined behaviour.
  pthread_mutex_unlock(&held);
  pthread_mutex_destroy(&held);
  pthread_mutexattr_destroy(&attributes);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_TRUE(fetch.primitives.empty()) << "the draw is skipped";
  const Fetch next = fetchOf([] { glDrawArraysGles(GL_TRIANGLES, 0, 3); });
  EXPECT_EQ(next.primitives.size(), 1u) << "the next draw fetches again";
  // The skipped draw must not count as having sent its fetch state. Otherwise this draw would
  // leave out the vertex buffer that was never written.
  EXPECT_EQ(next.buffers.size(), 1u);
}

} // namespace
} // namespace qa
