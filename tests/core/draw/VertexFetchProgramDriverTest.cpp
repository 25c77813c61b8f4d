// The vertex fetch of a linked program, through the loaded driver: a GLES
// 3.0 context compiles and links a program whose attributes have explicit
// locations, makes it current and draws. The decoded batch shows that the
// program's active attributes decide the vertex elements: the attribute at
// location L reads array L, an enabled array the program does not read is
// not fetched, an attribute without an enabled array reads its current
// value, and gl_VertexID is a system value. In a compatibility context
// gl_Vertex reads the glVertexPointer array.
#include "tests/support/ShaderCompileContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using qa::test::ContextRequest;
using qa::test::DecodedBatch;
using qa::test::DecodedCommand;

constexpr uint32_t kVertexFetchProgramElementsKey = 0x78090000;
constexpr uint32_t kVertexFetchProgramBuffersKey = 0x78080000;
constexpr uint32_t kInstancingKey = 0x78490000;
constexpr uint32_t kSystemValuesKey = 0x784A0000;
constexpr uint32_t kVertexFetchProgramPrimitiveKey = 0x7B000000;

constexpr const char* kTwoAttributes = "#version 300 es\n"
                                       "layout(location = 2) in vec4 a;\n"
                                       "layout(location = 5) in vec2 b;\n"
                                       "void main() { gl_Position = a + vec4(b, 0.0, 0.0); }\n";
constexpr const char* kArraysZeroAndTwo = "#version 300 es\n"
                                          "layout(location = 0) in vec4 a;\n"
                                          "layout(location = 2) in vec4 b;\n"
                                          "void main() { gl_Position = a + b; }\n";
constexpr const char* kVertexIdOnly = "#version 300 es\n"
                                      "void main() { gl_Position = vec4(float(gl_VertexID)); }\n";
constexpr const char* kFragment = "#version 300 es\nprecision mediump float;\nout vec4 c;\n"
                                  "void main() { c = vec4(1.0); }\n";

/// The vertex-fetch commands written before the first primitive command.
struct FirstDraw {
  const DecodedCommand* elements = nullptr;
  const DecodedCommand* buffers = nullptr;
  const DecodedCommand* systemValues = nullptr;
  std::vector<const DecodedCommand*> instancing;
  bool drawn = false;
};

/// Element fields (two dwords per element after the header).
uint32_t sourceOffset(const DecodedCommand& elements, uint32_t e) { return elements.dword(1 + 2 * e) & 0x7FF; }
uint32_t vertexFormat(const DecodedCommand& elements, uint32_t e) { return (elements.dword(1 + 2 * e) >> 16) & 0x1FF; }
uint32_t bufferIndex(const DecodedCommand& elements, uint32_t e) { return elements.dword(1 + 2 * e) >> 26; }
uint32_t controls(const DecodedCommand& elements, uint32_t e) { return elements.dword(2 + 2 * e); }

class VertexFetchProgramDriverTest : public qa::test::ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(); }

  void useProgram(const char* vertex) {
    const GLuint program = linkedOf({{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, kFragment}});
    gl("glUseProgram", program);
  }

  /// A buffer of 4 vertices of 32 bytes; array 0 at offset 0, array 2 at
  /// offset 8 (four floats), array 5 at offset 24 (two floats) when
  /// \p withArrayFive.
  void interleavedArrays(bool withArrayFive) {
    const std::vector<float> data(4 * 8, 0.5f);
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffer);
    gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(data.size() * sizeof(float)),
       static_cast<const void*>(data.data()), GLenum(GL_STATIC_DRAW));
    pointer(0, 4, 0);
    pointer(2, 4, 8);
    if (withArrayFive)
      pointer(5, 2, 24);
  }

  static void pointer(GLuint index, GLint size, uintptr_t offset) {
    gl("glVertexAttribPointer", index, size, GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(32),
       reinterpret_cast<const void*>(offset));
    gl("glEnableVertexAttribArray", index);
  }

  /// Draws three vertices and returns the flushed batch.
  qa::sim::SubmittedBatch drawOnce() {
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glFlush");
    qa::sim::SubmittedBatch batch;
    EXPECT_TRUE(kernel().lastSubmittedBatch(batch));
    return batch;
  }

  static FirstDraw firstDraw(const DecodedBatch& decoded) { return nthDraw(decoded, 0); }

  /// The vertex-fetch commands written after draw \p n - 1 of the batch
  /// and before its draw \p n (counted from 0).
  static FirstDraw nthDraw(const DecodedBatch& decoded, uint32_t n) {
    FirstDraw found;
    uint32_t primitives = 0;
    for (const DecodedCommand& c : decoded.Commands) {
      const uint32_t key = c.Header.Raw & 0xFFFF0000u;
      if (primitives < n) {
        primitives += key == kVertexFetchProgramPrimitiveKey ? 1 : 0;
        continue;
      }
      if (key == kVertexFetchProgramElementsKey)
        found.elements = &c;
      else if (key == kVertexFetchProgramBuffersKey)
        found.buffers = &c;
      else if (key == kSystemValuesKey)
        found.systemValues = &c;
      else if (key == kInstancingKey)
        found.instancing.push_back(&c);
      else if (key == kVertexFetchProgramPrimitiveKey) {
        found.drawn = true;
        break;
      }
    }
    return found;
  }

  void TearDown() override {
    if (buffer)
      gl("glDeleteBuffers", GLsizei(1), &buffer);
    qa::test::ShaderCompileContext::TearDown();
  }

  GLuint buffer = 0;
};

TEST_F(VertexFetchProgramDriverTest, TheProgramsAttributeLocationsChooseTheArraysFetched) {
  useProgram(kTwoAttributes);
  interleavedArrays(true);
  const qa::sim::SubmittedBatch batch = drawOnce();
  const DecodedBatch decoded = qa::test::decodeBatch(batch.Dwords);
  const FirstDraw draw = firstDraw(decoded);
  ASSERT_TRUE(draw.drawn);
  ASSERT_NE(draw.elements, nullptr);
  ASSERT_NE(draw.buffers, nullptr);

  // Arrays 2 and 5 share the buffer and the stride: one vertex buffer from
  // array 2's offset, array 0 (enabled, not read) is not fetched.
  ASSERT_EQ(draw.elements->Dwords.size(), 5u) << "two elements: locations 2 and 5";
  ASSERT_EQ(draw.buffers->Dwords.size(), 5u) << "one vertex buffer";
  EXPECT_EQ(draw.buffers->dword(1) & 0xFFFu, 32u) << "the arrays' stride";
  EXPECT_EQ(draw.buffers->dword(4), 4u * 32u - 8u) << "from array 2's offset to the end of the data";
  struct Expected {
    uint32_t offset;
    uint32_t controls;
  };
  const Expected expected[] = {
      {0, 0x11110000u},  // location 2: four floats from the source
      {16, 0x11230000u}, // location 5: two floats, then 0 and 1.0
  };
  for (uint32_t e = 0; e < 2; ++e) {
    EXPECT_EQ(sourceOffset(*draw.elements, e), expected[e].offset) << "element " << e;
    EXPECT_EQ(controls(*draw.elements, e), expected[e].controls) << "element " << e;
    EXPECT_EQ(bufferIndex(*draw.elements, e), 0u) << "element " << e;
  }
  const qa::sim::SubmittedRelocation* address = qa::test::relocationAt(batch, draw.buffers->byteOffset(2));
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->ReadDomains, 2u);
  EXPECT_EQ(address->WriteDomain, 0u);
  EXPECT_EQ(address->Delta, 8u) << "the buffer starts at array 2's offset";
}

TEST_F(VertexFetchProgramDriverTest, AnAttributeWithoutAnEnabledArrayReadsItsCurrentValue) {
  useProgram(kTwoAttributes);
  interleavedArrays(false);
  const qa::sim::SubmittedBatch batch = drawOnce();
  const DecodedBatch decoded = qa::test::decodeBatch(batch.Dwords);
  const FirstDraw draw = firstDraw(decoded);
  ASSERT_TRUE(draw.drawn);
  ASSERT_NE(draw.elements, nullptr);
  ASSERT_NE(draw.buffers, nullptr);

  ASSERT_EQ(draw.elements->Dwords.size(), 5u) << "location 2 from its array, location 5 from its current value";
  ASSERT_EQ(draw.buffers->Dwords.size(), 9u) << "the buffer and the current value's upload";
  EXPECT_EQ(bufferIndex(*draw.elements, 0), 0u);
  EXPECT_EQ(draw.buffers->dword(1) & 0xFFFu, 32u);
  EXPECT_EQ(bufferIndex(*draw.elements, 1), 1u);
  EXPECT_EQ(vertexFormat(*draw.elements, 1), 0u) << "four 32-bit components";
  EXPECT_EQ(controls(*draw.elements, 1), 0x11110000u);

  ASSERT_EQ(draw.instancing.size(), 1u) << "only the current value's element is instanced";
  EXPECT_EQ(draw.instancing[0]->dword(1), 0x101u) << "element 1, instancing on";
  EXPECT_EQ(draw.instancing[0]->dword(2), 0u) << "step rate 0: every vertex reads the one value";

  const qa::sim::SubmittedRelocation* value = qa::test::relocationAt(batch, draw.buffers->byteOffset(1 + 4 + 1));
  ASSERT_NE(value, nullptr) << "the upload block is relocated";
  EXPECT_EQ(value->WriteDomain, 0u);
  float onGpu[4] = {-1, -1, -1, -1};
  ASSERT_TRUE(kernel().readGpuMemory(value->TargetAddress + value->Delta, onGpu, sizeof onGpu));
  const float initial[4] = {0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(onGpu, initial, sizeof onGpu), 0) << "the attribute's initial current value";
}

TEST_F(VertexFetchProgramDriverTest, WithTheProgramGoneEveryEnabledArrayIsFetchedAgain) {
  useProgram(kTwoAttributes);
  interleavedArrays(true);
  drawOnce();
  gl("glUseProgram", GLuint(0));
  const qa::sim::SubmittedBatch batch = drawOnce();
  const DecodedBatch decoded = qa::test::decodeBatch(batch.Dwords);
  const FirstDraw draw = firstDraw(decoded);
  ASSERT_TRUE(draw.drawn);
  ASSERT_NE(draw.elements, nullptr) << "the inputs changed, so the elements are sent again";
  EXPECT_EQ(draw.elements->Dwords.size(), 7u) << "arrays 0, 2 and 5";
}

// Two draws in one batch with one change between them: the second draw's
// commands show it, whether the change leaves the program's inputs and the
// enabled arrays as they were (a binding, a stride, a format) or not.
TEST_F(VertexFetchProgramDriverTest, AChangeBetweenTwoDrawsReachesTheSecondDrawsCommands) {
  struct Case {
    const char* what;
    /// The change: a call, or (null) the program \p next made current.
    void (*change)();
    const char* next;
    std::vector<uint32_t> pitches;
    /// Bytes of vertex buffer 0: from its lowest binding offset to the end
    /// of the 128-byte store.
    uint32_t firstSize;
    std::vector<uint32_t> sourceOffsets;
    std::vector<uint32_t> controls;
  } cases[] = {
      {"array 2 re-pointed 4 bytes further",
       [] { pointer(2, 4, 12); },
       nullptr,
       {32},
       128 - 12,
       {0, 12},
       {0x11110000u, 0x11230000u}},
      {"array 5 given stride 16",
       [] {
         gl("glVertexAttribPointer", GLuint(5), GLint(2), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(16),
            reinterpret_cast<const void*>(uintptr_t(24)));
       },
       nullptr,
       {32, 16},
       128 - 8,
       {0, 0},
       {0x11110000u, 0x11230000u}},
      {"array 5 given three components",
       [] { pointer(5, 3, 24); },
       nullptr,
       {32},
       128 - 8,
       {0, 16},
       {0x11110000u, 0x11130000u}},
      {"array 5 disabled: its current value (one 16-byte upload)",
       [] { gl("glDisableVertexAttribArray", GLuint(5)); },
       nullptr,
       {32, 16},
       128 - 8,
       {0, 0},
       {0x11110000u, 0x11110000u}},
      {"a program reading arrays 0 and 2",
       nullptr,
       kArraysZeroAndTwo,
       {32},
       128,
       {0, 8},
       {0x11110000u, 0x11110000u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (buffer)
      gl("glDeleteBuffers", GLsizei(1), &buffer);
    useProgram(kTwoAttributes);
    interleavedArrays(true);
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    if (c.change)
      c.change();
    else
      useProgram(c.next);
    const qa::sim::SubmittedBatch batch = drawOnce();
    const DecodedBatch decoded = qa::test::decodeBatch(batch.Dwords);
    const FirstDraw draw = nthDraw(decoded, 1);
    ASSERT_TRUE(draw.drawn);
    ASSERT_NE(draw.elements, nullptr);
    ASSERT_NE(draw.buffers, nullptr);
    ASSERT_EQ(draw.buffers->Dwords.size(), 1 + 4 * c.pitches.size());
    for (size_t k = 0; k < c.pitches.size(); ++k)
      EXPECT_EQ(draw.buffers->dword(1 + 4 * k) & 0xFFFu, c.pitches[k]) << "buffer " << k;
    EXPECT_EQ(draw.buffers->dword(4), c.firstSize);
    ASSERT_EQ(draw.elements->Dwords.size(), 1 + 2 * c.sourceOffsets.size());
    for (uint32_t e = 0; e < c.sourceOffsets.size(); ++e) {
      EXPECT_EQ(sourceOffset(*draw.elements, e), c.sourceOffsets[e]) << "element " << e;
      EXPECT_EQ(controls(*draw.elements, e), c.controls[e]) << "element " << e;
      EXPECT_EQ(bufferIndex(*draw.elements, e), c.pitches.size() == 1 ? 0u : e) << "element " << e;
    }
  }
}

TEST_F(VertexFetchProgramDriverTest, GlVertexIdAloneIsASystemValueElement) {
  useProgram(kVertexIdOnly);
  interleavedArrays(true);
  const qa::sim::SubmittedBatch batch = drawOnce();
  const DecodedBatch decoded = qa::test::decodeBatch(batch.Dwords);
  const FirstDraw draw = firstDraw(decoded);
  ASSERT_TRUE(draw.drawn);
  ASSERT_NE(draw.elements, nullptr);
  ASSERT_EQ(draw.elements->Dwords.size(), 3u) << "one element, no array fetched";
  EXPECT_EQ(vertexFormat(*draw.elements, 0), 0x0D7u);
  EXPECT_EQ(controls(*draw.elements, 0), 0x22220000u) << "every component 0";
  ASSERT_NE(draw.systemValues, nullptr);
  EXPECT_EQ(draw.systemValues->dword(1) & 0x803Fu, 0x8000u) << "vertex id in element 0";
  EXPECT_EQ(draw.systemValues->dword(1) >> 31, 0u) << "no instance id";
}

/// A compatibility context: gl_Vertex is fed by the glVertexPointer array.
class VertexFetchCompatProgramDriverTest : public VertexFetchProgramDriverTest {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }
};

TEST_F(VertexFetchCompatProgramDriverTest, GlVertexReadsTheVertexPointerArray) {
  const GLuint program = linkedOf({{GL_VERTEX_SHADER, "#version 120\nvoid main() { gl_Position = gl_Vertex; }\n"},
                                   {GL_FRAGMENT_SHADER, "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n"}});
  gl("glUseProgram", program);
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  gl("glVertexPointer", GLint(3), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void*>(positions));
  gl("glEnableClientState", GLenum(GL_VERTEX_ARRAY));
  // The desktop table's glDrawArrays is not there yet; an indexed draw
  // reads the same arrays.
  const GLushort indices[] = {0, 1, 2};
  gl("glDrawElementsBaseVertex", GLenum(GL_TRIANGLES), GLsizei(3), GLenum(GL_UNSIGNED_SHORT),
     static_cast<const void*>(indices), GLint(0));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  qa::sim::SubmittedBatch batch;
  ASSERT_TRUE(kernel().lastSubmittedBatch(batch));
  const DecodedBatch decoded = qa::test::decodeBatch(batch.Dwords);
  const FirstDraw draw = firstDraw(decoded);
  ASSERT_TRUE(draw.drawn);
  ASSERT_NE(draw.elements, nullptr);
  ASSERT_NE(draw.buffers, nullptr);
  ASSERT_EQ(draw.elements->Dwords.size(), 3u) << "one element";
  EXPECT_EQ(controls(*draw.elements, 0), 0x11130000u) << "the array's three components, then 1.0";
  EXPECT_EQ(draw.buffers->dword(1) & 0xFFFu, 12u) << "the packed upload of the position array";
  EXPECT_TRUE(draw.instancing.empty()) << "not a current value";
  const qa::sim::SubmittedRelocation* upload = qa::test::relocationAt(batch, draw.buffers->byteOffset(2));
  ASSERT_NE(upload, nullptr);
  float onGpu[9] = {};
  ASSERT_TRUE(kernel().readGpuMemory(upload->TargetAddress + upload->Delta, onGpu, sizeof onGpu));
  EXPECT_EQ(std::memcmp(onGpu, positions, sizeof onGpu), 0) << "the client positions were uploaded";
}

// glPopAttrib(GL_CURRENT_BIT) gives the current values back through their
// entry points: an attribute without an array then reads the saved value,
// and a texture coordinate saved with two components reads (s, t, 0, 1).
TEST_F(VertexFetchCompatProgramDriverTest, ARestoredCurrentValueIsWhatAnAttributeWithoutAnArrayReads) {
  constexpr GLbitfield kGlCurrentBit = 0x1;
  static const GLfloat kFour[4] = {1, 2, 3, 4}, kTwo[2] = {0.5f, 0.25f}, kChanged[4] = {9, 8, 7, 6};
  const struct {
    const char* what;
    const char* shader;
    /// Gives the attribute its current value.
    void (*set)();
    std::vector<float> saved;
  } cases[] = {
      {"generic attribute 5",
       "#version 330\nlayout(location = 5) in vec4 b;\nvoid main() { gl_Position = b; }\n",
       [] { gl("glVertexAttrib4fv", GLuint(5), kFour); }, {1, 2, 3, 4}},
      {"texture coordinates of unit 1 given with two components",
       "#version 120\nvoid main() { gl_Position = gl_MultiTexCoord1; }\n",
       [] { gl("glMultiTexCoord2fv", GLenum(GL_TEXTURE1), kTwo); }, {0.5f, 0.25f, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const GLuint program = linkedOf({{GL_VERTEX_SHADER, c.shader},
                                     {GL_FRAGMENT_SHADER, "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n"}});
    gl("glUseProgram", program);
    c.set();
    gl("glPushAttrib", kGlCurrentBit);
    gl("glMultiTexCoord4fv", GLenum(GL_TEXTURE1), kChanged);
    gl("glVertexAttrib4fv", GLuint(5), kChanged);
    gl("glPopAttrib");
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const qa::sim::SubmittedBatch batch = drawOnce();
    const DecodedBatch decoded = qa::test::decodeBatch(batch.Dwords);
    const FirstDraw draw = firstDraw(decoded);
    ASSERT_TRUE(draw.drawn);
    ASSERT_NE(draw.buffers, nullptr);
    ASSERT_EQ(draw.buffers->Dwords.size(), 5u) << "one vertex buffer: the current value's upload";
    const qa::sim::SubmittedRelocation* value = qa::test::relocationAt(batch, draw.buffers->byteOffset(2));
    ASSERT_NE(value, nullptr);
    float onGpu[4] = {-1, -1, -1, -1};
    ASSERT_TRUE(kernel().readGpuMemory(value->TargetAddress + value->Delta, onGpu, sizeof onGpu));
    EXPECT_EQ(std::vector<float>(onGpu, onGpu + 4), c.saved);
  }
}

} // namespace
