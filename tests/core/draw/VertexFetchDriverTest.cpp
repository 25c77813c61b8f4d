// Vertex fetch as an application meets it: the driver loaded through the
// platform loader, an OpenGL ES 3.1 context current on a window, arrays set
// up with glVertexAttribPointer and drawn with glDrawArrays and
// glDrawElements. The submitted batch shows the vertex-element and
// vertex-buffer commands each draw wrote, with the relocations of the
// buffers they point at.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using qa::test::ContextRequest;
using qa::test::DecodedBatch;
using qa::test::DecodedCommand;
using qa::test::LoadedContext;

// Keys are matched against the upper half of a command's header. draws() masks off the lower half
// first, so a command matches whatever that half carries.
constexpr uint32_t kElementsKey = 0x78090000;
constexpr uint32_t kBuffersKey = 0x78080000;
constexpr uint32_t kVertexFetchPrimitiveKey = 0x7B000000;

/// The vertex-fetch commands written before one primitive command.
struct DrawnFetch {
  // Null here means that no such command came between the previous primitive and this one. The
  // pointers lead into the decoded batch, so that batch has to outlive this struct.
  const DecodedCommand *elements = nullptr;
  const DecodedCommand *buffers = nullptr;
  // Set for every entry draws() returns, since an entry is stored on meeting its primitive
  // command. The tests can therefore read it without a null check.
  const DecodedCommand *primitive = nullptr;
};

class VertexFetchDriverTest : public LoadedContext {
protected:
  // The derived fixtures override this to get another kind of context and inherit the helpers
  // below.
  ContextRequest request() const override { return ContextRequest::gles(); }

  // Submits what has been drawn so far and fetches the latest submitted batch. Draws that are to
  // be compared within one batch must all come before this call. A failed fetch marks the test as
  // failed but does not stop it.
  qa::sim::SubmittedBatch flushed() {
    gl("glFlush");
    qa::sim::SubmittedBatch batch;
    EXPECT_TRUE(kernel().lastSubmittedBatch(batch));
    return batch;
  }

  // Walks the commands once, remembering the latest element and buffer commands until a primitive
  // command closes the entry. Fetch commands that no primitive follows are dropped.
  static std::vector<DrawnFetch> draws(const DecodedBatch &batch) {
    std::vector<DrawnFetch> found;
    DrawnFetch next;
    for (const DecodedCommand &c : batch.Commands) {
      const uint32_t key = c.Header.Raw & 0xFFFF0000u;
      if (key == kElementsKey)
        next.elements = &c;
      else if (key == kBuffersKey)
        next.buffers = &c;
      else if (key == kVertexFetchPrimitiveKey) {
        next.primitive = &c;
        found.push_back(next);
        // Starting from nulls is what lets a test see that a draw wrote no fetch commands. Without
        // the reset it would seem to repeat those of the draw before it.
        next = DrawnFetch{};
      }
    }
    return found;
  }

  /// Array 0, the one the draws of a context without a program read.
  static void positionArray(GLint size, GLsizei stride, const float *data) {
    // The entry point is named by a string, so no prototype is there to convert the arguments, and
    // each is cast to the parameter type GL declares. With no buffer bound to GL_ARRAY_BUFFER,
    // data is a client address that must stay valid until the draw.
    gl("glVertexAttribPointer", GLuint(0), size, GLenum(GL_FLOAT), GLboolean(GL_FALSE), stride,
       static_cast<const void *>(data));
  }

  /// The relocation of vertex-buffer entry k's address.
  static const qa::sim::SubmittedRelocation *entryRelocation(const qa::sim::SubmittedBatch &batch,
                                                             const DecodedCommand &buffers, uint32_t k) {
    // Dword 0 is the header and each entry takes four dwords, the address being the second of
    // them. Entry 0 therefore has its address in dword 2 and entry 1 in dword 6.
    return qa::test::relocationAt(batch, buffers.byteOffset(1 + 4 * k + 1));
  }
};

// Puts three draws into one batch: a client array, the same array unchanged, then an array in a
// buffer object. The first and third must describe their fetch, while the second may rely on what
// the first wrote.
TEST_F(VertexFetchDriverTest, ClientAndBufferArraysReachTheBatchAsVertexFetchCommands) {
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  // Stride 0 means tightly packed, so three floats make the pitch of 12 checked below.
  gl("glVertexAttribPointer", GLuint(0), GLint(3), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(0),
     static_cast<const void *>(positions));
  gl("glEnableVertexAttribArray", GLuint(0));
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  // Nothing changes between these two calls. A state call placed here could make the second draw
  // write its commands again and defeat the check on found[1].
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));

  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffer);
  // Twelve floats are 48 bytes, the size expected in the last dword of the third draw's buffer
  // entry. The values themselves are not looked at.
  const float colours[12] = {};
  gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(sizeof(colours)), static_cast<const void *>(colours),
     GLenum(GL_STATIC_DRAW));
  // With a buffer bound to GL_ARRAY_BUFFER the pointer argument is an offset into it, so null
  // means the start of the buffer and not a missing array.
  gl("glVertexAttribPointer", GLuint(0), GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(16),
     static_cast<const void *>(nullptr));
  const GLushort indices[] = {0, 1, 2};
  // No element array buffer is bound, so the indices are read from client memory although the
  // vertices come from a buffer object.
  gl("glDrawElements", GLenum(GL_TRIANGLES), GLsizei(3), GLenum(GL_UNSIGNED_SHORT), static_cast<const void *>(indices));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  // Both batch and decoded stay in named variables because the entries of found point into
  // decoded, and the relocations are looked up in batch.
  const qa::sim::SubmittedBatch batch = flushed();
  const DecodedBatch decoded = qa::test::decodeBatch(batch.Dwords);
  EXPECT_TRUE(decoded.lengthMismatches().empty());
  const std::vector<DrawnFetch> found = draws(decoded);
  ASSERT_EQ(found.size(), 3u);

  const DrawnFetch &client = found[0];
  ASSERT_NE(client.elements, nullptr);
  ASSERT_NE(client.buffers, nullptr);
  EXPECT_STREQ(client.elements->name(), "VERTEX_ELEMENTS");
  EXPECT_EQ(client.elements->Dwords.size(), 3u) << "one element";
  // The four top digits are the component controls, first component first: 1 takes the component
  // from the source and 3 stores 1.0. Thus 1, 1, 1, 3 turns (x, y, z) into (x, y, z, 1).
  EXPECT_EQ(client.elements->dword(2), 0x11130000u) << "three components from the source, the fourth 1.0";
  ASSERT_EQ(client.buffers->Dwords.size(), 5u) << "one vertex buffer";
  // The pitch sits in the low 12 bits of the entry's first dword; the mask drops the other fields
  // stored there.
  EXPECT_EQ(client.buffers->dword(1) & 0xFFFu, 12u) << "pitch of the packed upload";
  const qa::sim::SubmittedRelocation *upload = entryRelocation(batch, *client.buffers, 0);
  ASSERT_NE(upload, nullptr) << "the upload block is relocated";
  EXPECT_EQ(upload->ReadDomains, 2u);
  EXPECT_EQ(upload->WriteDomain, 0u);

  const DrawnFetch &again = found[1];
  EXPECT_EQ(again.elements, nullptr) << "the identical draw continues the stream";
  EXPECT_EQ(again.buffers, nullptr);
  // Both draws share one vertex buffer, so the second finds its data by its start vertex: vertex 3
  // at pitch 12 is byte 36, just behind the first draw's nine floats.
  EXPECT_EQ(again.primitive->dword(3), 3u) << "after the first draw's vertices";

  const DrawnFetch &fromBuffer = found[2];
  ASSERT_NE(fromBuffer.elements, nullptr);
  ASSERT_NE(fromBuffer.buffers, nullptr);
  EXPECT_EQ(fromBuffer.elements->dword(2), 0x11110000u) << "four components from the source";
  ASSERT_EQ(fromBuffer.buffers->Dwords.size(), 5u);
  EXPECT_EQ(fromBuffer.buffers->dword(1) & 0xFFFu, 16u) << "the array's stride";
  EXPECT_EQ(fromBuffer.buffers->dword(4), uint32_t(sizeof(colours))) << "the buffer's data";
  const qa::sim::SubmittedRelocation *store = entryRelocation(batch, *fromBuffer.buffers, 0);
  ASSERT_NE(store, nullptr) << "the buffer object is relocated";
  EXPECT_EQ(store->ReadDomains, 2u);
  EXPECT_EQ(store->WriteDomain, 0u);
  // Different handles show that the third draw reads the buffer object itself and not a copy
  // placed in the upload block.
  EXPECT_NE(store->TargetHandle, upload->TargetHandle);
}

// Arrays of a context without a program, client memory, two draws in one
// batch with one change between them: the second draw uploads and
// describes the arrays as they now are.
constexpr float kPositions[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
// The data sets share no values with each other, so the floats read back tell which set was
// uploaded. At namespace scope they also outlive every draw that points at them.
constexpr float kOtherPositions[9] = {10, 11, 12, 13, 14, 15, 16, 17, 18};
/// Three vertices of four floats: a position and a fourth unused float.
constexpr float kSpacedPositions[12] = {20, 21, 22, -1, 23, 24, 25, -1, 26, 27, 28, -1};
constexpr float kColours[12] = {};

// The first draw of each case sets a known state, and the second follows a single change. The test
// then checks the second draw's element controls, its pitches and the bytes its first buffer
// points at.
TEST_F(VertexFetchDriverTest, AClientArrayChangedBetweenTwoDrawsIsUploadedAndDescribedAnew) {
  struct Case {
    const char *what;
    // A plain function pointer is enough because the lambdas capture nothing; they reach their
    // data through the namespace-scope arrays.
    void (*change)();
    // One expected value per element or buffer. The lengths matter as well, since the expected
    // command sizes are computed from them.
    std::vector<uint32_t> controls;
    std::vector<uint32_t> pitches;
    /// What vertex buffer 0 holds for the three vertices.
    std::vector<float> firstUpload;
  } cases[] = {
      {"re-pointed at other data",
       [] { positionArray(3, 0, kOtherPositions); },
       {0x11130000u},
       {12},
       {10, 11, 12, 13, 14, 15, 16, 17, 18}},
      {"two components",
       [] { positionArray(2, 0, kPositions); },
       {0x11230000u},
       {8},
       {0, 1, 2, 3, 4, 5}},
      {"stride 16: the positions gathered",
       [] { positionArray(3, 16, kSpacedPositions); },
       {0x11130000u},
       {12},
       {20, 21, 22, 23, 24, 25, 26, 27, 28}},
      {"a second array enabled",
       [] {
         // Four packed floats give the second buffer its pitch of 16 and the second element its
         // control word 0x11110000. Array 0 stays as it was, yet its data is expected again in
         // buffer 0.
         gl("glVertexAttribPointer", GLuint(1), GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(0),
            static_cast<const void *>(kColours));
         gl("glEnableVertexAttribArray", GLuint(1));
       },
       {0x11130000u, 0x11110000u},
       {12, 16},
       {0, 1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // All cases run on one context, so the state a case may have changed is put back first: array
    // 1 off and array 0 on the packed positions.
    gl("glDisableVertexAttribArray", GLuint(1));
    positionArray(3, 0, kPositions);
    gl("glEnableVertexAttribArray", GLuint(0));
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    c.change();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const qa::sim::SubmittedBatch batch = flushed();
    const DecodedBatch decoded = qa::test::decodeBatch(batch.Dwords);
    const std::vector<DrawnFetch> found = draws(decoded);
    ASSERT_EQ(found.size(), 2u);
    const DrawnFetch &second = found[1];
    ASSERT_NE(second.elements, nullptr);
    ASSERT_NE(second.buffers, nullptr);
    // A header plus two dwords per element: 3 dwords for one element, 5 for two. The size check
    // also keeps the reads in the loop below within the command.
    ASSERT_EQ(second.elements->Dwords.size(), 1 + 2 * c.controls.size());
    for (uint32_t e = 0; e < c.controls.size(); ++e)
      EXPECT_EQ(second.elements->dword(2 + 2 * e), c.controls[e]) << "element " << e;
    // A header plus four dwords per buffer: 5 dwords for one buffer, 9 for two.
    ASSERT_EQ(second.buffers->Dwords.size(), 1 + 4 * c.pitches.size());
    for (uint32_t k = 0; k < c.pitches.size(); ++k)
      EXPECT_EQ(second.buffers->dword(1 + 4 * k) & 0xFFFu, c.pitches[k]) << "buffer " << k;
    const qa::sim::SubmittedRelocation *upload = entryRelocation(batch, *second.buffers, 0);
    ASSERT_NE(upload, nullptr);
    // No case expects -2, so a float the read left untouched shows up as a difference.
    std::vector<float> onGpu(c.firstUpload.size(), -2.0f);
    // The relocation's target address plus its delta is where the entry points. Reading from there
    // proves that the buffer starts at the second draw's data and not at the first draw's.
    ASSERT_TRUE(kernel().readGpuMemory(upload->TargetAddress + upload->Delta, onGpu.data(),
                                       onGpu.size() * sizeof(float)));
    EXPECT_EQ(onGpu, c.firstUpload);
  }
}

} // namespace

namespace {

// A polygon drawn as lines or points reads the edge flag of each vertex:
// without an edge-flag array, an array draw fetches the current flag as
// an element of its own (edge-flag bit 15, format 0x14A); drawn filled,
// it fetches none.
class EdgeFlagFetchDriverTest : public VertexFetchDriverTest {
protected:
  // Polygon modes, edge flags and glVertexPointer belong to desktop OpenGL's compatibility
  // profile; OpenGL ES 3.1 has none of them.
  ContextRequest request() const override { return ContextRequest::compat(); }
};

// The cases run in order on one context. Returning to fill after lines checks that the edge-flag
// element goes away again, and the last case shows that one face drawn as points is enough to need
// it.
TEST_F(EdgeFlagFetchDriverTest, APolygonModeOtherThanFillFetchesTheCurrentEdgeFlag) {
  constexpr GLenum kGlVertexArray = 0x8074, kGlPoint = 0x1B00, kGlLine = 0x1B01, kGlFill = 0x1B02;
  static const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  gl("glVertexPointer", GLint(3), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void *>(positions));
  gl("glEnableClientState", kGlVertexArray);
  gl("glEdgeFlag", GLboolean(GL_FALSE));
  const struct {
    const char *what;
    GLenum face, mode;
    bool edgeFlagFetched;
  } cases[] = {
      {"filled", GL_FRONT_AND_BACK, kGlFill, false},
      {"lines", GL_FRONT_AND_BACK, kGlLine, true},
      {"filled again", GL_FRONT_AND_BACK, kGlFill, false},
      {"back faces as points", GL_BACK, kGlPoint, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    gl("glPolygonMode", c.face, c.mode);
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const qa::sim::SubmittedBatch batch = flushed();
    const DecodedBatch decoded = qa::test::decodeBatch(batch.Dwords);
    const std::vector<DrawnFetch> found = draws(decoded);
    ASSERT_FALSE(found.empty());
    // Each case is flushed by itself, and its draw must have written its elements; otherwise there
    // would be nothing to count below.
    ASSERT_NE(found.back().elements, nullptr);
    const DecodedCommand &elements = *found.back().elements;
    uint32_t edgeFlagElements = 0, currentFlagFormat = 0;
    // Elements are pairs of dwords behind the header, so e stops at 1 and 3 in a five-dword
    // command. The flag and the format are in the first dword of a pair.
    for (size_t e = 1; e + 1 < elements.Dwords.size(); e += 2) {
      const uint32_t dword0 = elements.dword(uint32_t(e));
      if (dword0 & (1u << 15)) {
        ++edgeFlagElements;
        // The shift binds tighter than the mask, so this takes bits 16 to 24, the nine-bit format
        // field.
        currentFlagFormat = dword0 >> 16 & 0x1FF;
      }
    }
    EXPECT_EQ(edgeFlagElements, c.edgeFlagFetched ? 1u : 0u);
    if (c.edgeFlagFetched) {
      EXPECT_EQ(currentFlagFormat, 0x14Au) << "the current flag's own format";
    }
  }
}

} // namespace

namespace {

// OpenGL ES 1 points drawn with the point-size array take each vertex's
// own size: the generated vertex program reads the size attribute, so the
// draw fetches the array's values beside the positions. Without the array
// the program multiplies the glPointSize size and fetches no sizes.
class PointSizeArrayFetchDriverTest : public VertexFetchDriverTest {
protected:
  ContextRequest request() const override { return ContextRequest::gles1(); }
};

// Turns the size array on, off and on again, and each time counts the vertex buffers that hold its
// three values. The buffers are recognised by content, so their order does not matter.
TEST_F(PointSizeArrayFetchDriverTest, EachPointsOwnSizeIsFetchedFromTheArray) {
  constexpr GLenum kGlVertexArray = 0x8074, kGlPointSizeArray = 0x8B9C;
  static const float positions[9] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 0.5f, 0};
  static const float sizes[3] = {2.0f, 4.0f, 8.0f};
  gl("glVertexPointer", GLint(3), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void *>(positions));
  gl("glPointSizePointerOES", GLenum(GL_FLOAT), GLsizei(0), static_cast<const void *>(sizes));
  gl("glEnableClientState", kGlVertexArray);
  // Differs from all three array values, so the plain point size cannot be mistaken for a fetched
  // one.
  gl("glPointSize", GLfloat(5.0f));
  const struct {
    const char *what;
    bool sizeArray;
  } cases[] = {{"the size array", true}, {"glPointSize alone", false}, {"the size array again", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    gl(c.sizeArray ? "glEnableClientState" : "glDisableClientState", kGlPointSizeArray);
    gl("glDrawArrays", GLenum(GL_POINTS), GLint(0), GLsizei(3));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const qa::sim::SubmittedBatch batch = flushed();
    const DecodedBatch decoded = qa::test::decodeBatch(batch.Dwords);
    const std::vector<DrawnFetch> found = draws(decoded);
    ASSERT_FALSE(found.empty());
    ASSERT_NE(found.back().buffers, nullptr);
    const DecodedCommand &buffers = *found.back().buffers;
    uint32_t buffersHoldingSizes = 0;
    // The condition asks for all four dwords of entry k: a five-dword command admits k = 0, and k
    // = 1 needs nine.
    for (uint32_t k = 0; 1 + 4 * k + 3 < buffers.Dwords.size(); ++k) {
      const qa::sim::SubmittedRelocation *upload = entryRelocation(batch, buffers, k);
      // The sizes are packed single floats, so their buffer has a pitch of 4 and the positions
      // with pitch 12 are passed over. Entries without a relocation have no address to read from.
      if (!upload || (buffers.dword(1 + 4 * k) & 0xFFFu) != sizeof(float))
        continue;
      float onGpu[3] = {-1, -1, -1};
      ASSERT_TRUE(kernel().readGpuMemory(upload->TargetAddress + upload->Delta, onGpu, sizeof onGpu));
      if (onGpu[0] == sizes[0] && onGpu[1] == sizes[1] && onGpu[2] == sizes[2])
        ++buffersHoldingSizes;
    }
    EXPECT_EQ(buffersHoldingSizes, c.sizeArray ? 1u : 0u);
  }
}

} // namespace

namespace {

// An assembly vertex program's inputs through the array draw's fetch: what
// each input reads is seen in the data of the vertex buffers the draw's
// commands point at. Every array holds values of its own, so the buffers
// tell which arrays were fetched.
constexpr GLenum kGlVertexArrayCap = 0x8074, kGlColorArrayCap = 0x8076;
// These four arrays hold three vertices of four floats each, which makes every packed upload 48
// bytes with a pitch of 16. fetchedArraysOfADraw() relies on that shape and on the arrays
// differing from each other.
constexpr float kAliasPositions[12] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1};
constexpr float kAliasGenericZero[12] = {0.5f, 0, 0, 1, 0.5f, 1, 0, 1, 0.5f, 0, 1, 1};
constexpr float kAliasColours[12] = {0.25f, 0.5f, 0.75f, 1, 0.125f, 0.5f, 0.75f, 1, 0.0625f, 0.5f, 0.75f, 1};
constexpr float kAliasGenericThree[12] = {3, 3, 3, 3, 6, 6, 6, 6, 9, 9, 9, 9};

// The same bits name the arrays a case enables and the arrays its draw is found to fetch.
enum AliasArray : uint32_t {
  kFetchedPosition = 1u << 0,
  kFetchedGenericZero = 1u << 1,
  kFetchedColour = 1u << 2,
  kFetchedGenericThree = 1u << 3,
};

struct AliasCase {
  const char *what;
  /// The program's one extra read, moved into result.color.
  const char *read;
  /// kFetched* arrays enabled besides the position array.
  uint32_t arrays;
  /// What the draw fetches without and with aliasing.
  uint32_t fetched;
  // In ARB vertex programs the conventional attributes may share slots with generic ones: position
  // with generic 0 and primary colour with generic 3. This column is what is fetched when they do.
  uint32_t fetchedAliasing;
};

// In the first row vertex.color reads the colour array when the two kinds are apart, and generic 3
// when they alias. In the third row, without aliasing, no colour array is enabled, so only the
// position is fetched. In the last row generic 0 replaces the position array in both modes.
const AliasCase kAliasCases[] = {
    {"vertex.color, both arrays", "vertex.color", kFetchedColour | kFetchedGenericThree,
     kFetchedPosition | kFetchedColour, kFetchedPosition | kFetchedGenericThree},
    {"vertex.color, the colour array", "vertex.color", kFetchedColour, kFetchedPosition | kFetchedColour,
     kFetchedPosition | kFetchedColour},
    {"vertex.color, generic 3 alone", "vertex.color", kFetchedGenericThree, kFetchedPosition,
     kFetchedPosition | kFetchedGenericThree},
    {"vertex.attrib[3], the colour array", "vertex.attrib[3]", kFetchedColour, kFetchedPosition,
     kFetchedPosition | kFetchedColour},
    {"vertex.attrib[3], both arrays", "vertex.attrib[3]", kFetchedColour | kFetchedGenericThree,
     kFetchedPosition | kFetchedGenericThree, kFetchedPosition | kFetchedGenericThree},
    {"vertex.position with generic 0's array too", "vertex.color", kFetchedGenericZero,
     kFetchedGenericZero, kFetchedGenericZero},
};

class AssemblyInputFetchDriverTest : public VertexFetchDriverTest {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }

  /// Loads and enables the program reading the position and \p read.
  static void enableProgramReading(const char *read) {
    const std::string text = std::string("!!ARBvp1.0\nMOV result.position, vertex.position;\nMOV result.color, ") +
                             read + ";\nEND\n";
    // Every case reuses program name 1, so the string loaded next replaces the program of the case
    // before.
    gl("glBindProgramARB", GLenum(GL_VERTEX_PROGRAM_ARB), GLuint(1));
    gl("glProgramStringARB", GLenum(GL_VERTEX_PROGRAM_ARB), GLenum(GL_PROGRAM_FORMAT_ASCII_ARB),
       GLsizei(text.size()), static_cast<const void *>(text.c_str()));
    gl("glEnable", GLenum(GL_VERTEX_PROGRAM_ARB));
  }

  // Sets each array explicitly on or off, so that no case inherits an array from the previous one.
  // The position array is on in all of them.
  static void enableArrays(uint32_t arrays) {
    gl("glVertexPointer", GLint(4), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void *>(kAliasPositions));
    gl("glEnableClientState", kGlVertexArrayCap);
    gl("glColorPointer", GLint(4), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void *>(kAliasColours));
    gl(arrays & kFetchedColour ? "glEnableClientState" : "glDisableClientState", kGlColorArrayCap);
    const struct {
      uint32_t array;
      GLuint index;
      const float *data;
    } generics[] = {{kFetchedGenericZero, 0, kAliasGenericZero}, {kFetchedGenericThree, 3, kAliasGenericThree}};
    for (const auto &g : generics) {
      gl("glVertexAttribPointer", g.index, GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(0),
         static_cast<const void *>(g.data));
      gl(g.array & arrays ? "glEnableVertexAttribArray" : "glDisableVertexAttribArray", g.index);
    }
  }

  /// The arrays whose values one of the draw's vertex buffers holds.
  uint32_t fetchedArraysOfADraw() {
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    const qa::sim::SubmittedBatch batch = flushed();
    const DecodedBatch decoded = qa::test::decodeBatch(batch.Dwords);
    const std::vector<DrawnFetch> found = draws(decoded);
    // All bits set equals no expected mask, as those use the low four bits at most. A draw without
    // buffers therefore fails the caller's comparison.
    if (found.empty() || !found.back().buffers)
      return ~0u;
    const DecodedCommand &buffers = *found.back().buffers;
    const struct {
      uint32_t array;
      const float *data;
    } known[] = {{kFetchedPosition, kAliasPositions},
                 {kFetchedGenericZero, kAliasGenericZero},
                 {kFetchedColour, kAliasColours},
                 {kFetchedGenericThree, kAliasGenericThree}};
    uint32_t fetched = 0;
    for (uint32_t k = 0; 1 + 4 * k + 3 < buffers.Dwords.size(); ++k) {
      const qa::sim::SubmittedRelocation *upload = entryRelocation(batch, buffers, k);
      if (!upload || (buffers.dword(1 + 4 * k) & 0xFFFu) != 16)
        continue;
      // None of the known arrays is all zeros, so a buffer whose read failed matches nothing.
      float onGpu[12] = {};
      EXPECT_TRUE(kernel().readGpuMemory(upload->TargetAddress + upload->Delta, onGpu, sizeof onGpu));
      // Compares all twelve floats exactly. Several buffers may add their bits, and a buffer
      // matching no known array, such as one with a current value, adds none.
      for (const auto &array : known)
        if (std::equal(onGpu, onGpu + 12, array.data))
          fetched |= array.array;
    }
    return fetched;
  }

  void runCases(bool aliasing) {
    for (const AliasCase &c : kAliasCases) {
      SCOPED_TRACE(c.what);
      // Program and arrays are both set before the draw, since what is fetched depends on the two
      // together.
      enableProgramReading(c.read);
      enableArrays(c.arrays);
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      EXPECT_EQ(fetchedArraysOfADraw(), aliasing ? c.fetchedAliasing : c.fetched);
    }
  }
};

// Runs the same table under the same kind of context with one setting changed, so a different
// result comes from that setting.
class AssemblyInputAliasingFetchDriverTest : public AssemblyInputFetchDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_enableGenericVertexAttributesAliasing", "1"}};
  }
};

TEST_F(AssemblyInputFetchDriverTest, GenericAndConventionalAttributesAreApartByDefault) { runCases(false); }

TEST_F(AssemblyInputAliasingFetchDriverTest, AGenericArrayStandsForTheConventionalAttributeItAliases) {
  runCases(true);
}

} // namespace
