// The bounding-box optimisation on a compatibility context over the
// simulated kernel: which glDrawElements calls qualify, what the culled
// draws put into the batch, the life of the cache entries and the buffer
// changes that make a box stale. The program transforms its position by a
// matrix; the fixture sets the linked program's vertex metadata mark itself,
// as the link's position walk would, so that these cases do not depend on
// the walk (its loaded row is in BboxDrawDriverTest). The GPU's
// progress is set through the completed serial of the status buffer.
#include "tests/core/draw/MatrixProgramMark.h"
#include "tests/core/resources/LinkedProgramOnKernel.h"
#include "tests/support/BatchDecoder.h"
#include "tests/support/StampingBlitEngine.h"
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/ContextSubObjects.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/BboxOptState.h"
#include "core/draw/BoundingBoxCulling.h"
#include "core/queries/QueryManager.h"
#include "core/resources/BufferObject.h"
#include "core/resources/TransformFeedbackObject.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace qa {
namespace {

using test::DecodedCommand;

constexpr const char* kVertex = "#version 430\nuniform mat4 m;\nin vec3 p;\n"
                                "void main() { gl_Position = m * vec4(p, 1.0); }\n";
constexpr const char* kFragment = "#version 430\nout vec4 c;\n"
                                  "void main() { c = vec4(1.0); }\n";
// With this matrix the positions are clip coordinates with w equal to 1, so the view runs from -1
// to 1 in x and y, and its near plane lies at z = -1.
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr uint32_t kSplit = 198;

/// Where the triangles of a chunk lie for the identity matrix.
enum Place { In, Out, Behind };

/// A draw as the batch shows it: its first index relative to the draw's
/// start, and its index count.
struct Drawn {
  // Signed and wider than the command's field, so that a draw starting before the reference index
  // would show as a negative number and not wrap.
  int64_t first;
  uint32_t count;
  bool operator==(const Drawn& other) const { return first == other.first && count == other.count; }
};

// Tests fill the two buffers with geometry(), set the settings and the GPU's lag, and read the
// draws back from the batch with drawn(). The cache outlives a table row, so most tests evict the
// row's entry before the next one; otherwise its boxes and score would carry over.
class BboxDrawOnKernel : public test::CurrentContextOnKernel {
public:
  // Under setting 3 a qualifying draw builds its boxes at the first use and without waiting for
  // GPU lag. Tests of the waiting rules lower it to 1 or 2 themselves.
  void adjustSettings(SettingsValues& values) override { values.OGL_bboxOptEnable = 3; }

  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so without this test the
    // set-up would go on without its context.
    if (HasFatalFailure())
      return;
    // Contexts made after this compile and link.
    test::installProgramOps();
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCompatibility));
    program = test::linkedProgram(kVertex, kFragment);
    ASSERT_NE(program, 0u);
    glUseProgram(program);
    // The mark needs the locations of p and m, so it can only be set once the program is linked.
    ASSERT_TRUE(test::markMatrixProgram(ctx, glGetAttribLocation(program, "p"), glGetUniformLocation(program, "m")));
    glUniformMatrix4fv(glGetUniformLocation(program, "m"), 1, GL_FALSE, kIdentity);
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(2, buffers);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    // Far enough into the serials that the GPU can be made to lag.
    CommandBuffer& cb = gpu().commandBuffer->commandBuffer();
    cb.BatchSerial += 1000;
    // Follows the raised serial so that the jump leaves no gap between the two counters.
    cb.lastSubmittedSerial = cb.BatchSerial;
    gpuCaughtUp();
  }

  /// The GPU has completed everything; the batch start is not ahead of it.
  /// Kept so by every draw until gpuLagging.
  void gpuCaughtUp() {
    lagging = false;
    // The serial moves on as batches are made, so the value is right only for the moment of the
    // call; drawn() therefore sets it again before its draw.
    gpu().indirectState.statusMapping[1] = gpu().commandBuffer->commandBuffer().BatchSerial + 2;
  }
  /// The GPU is far behind the current batch.
  void gpuLagging() {
    lagging = true;
    // SetUp raised the batch serial by 1000, so a completed serial of 0 leaves the GPU at least
    // that far behind.
    gpu().indirectState.statusMapping[1] = 0;
  }

  /// Positions of \p places chunks of 66 triangles, each triangle three new
  /// vertices, and indices 0, 1, 2, ... ; attribute p reads \p components
  /// floats per vertex.
  void geometry(const std::vector<Place>& places, GLint components = 3) {
    // With the identity matrix, In spans x from -0.1 to 0.1, Out spans 4.9 to 5.1 and so lies
    // right of the plane at 1, and Behind has z from -3 to -2.9, in front of the near plane at -1.
    // A chunk is 66 * 3 = 198 indices, so six places give 1188.
    points.clear();
    indices.clear();
    for (Place place : places) {
      const float x = place == Out ? 5.0f : 0.0f;
      const float z = place == Behind ? -3.0f : 0.0f;
      for (int t = 0; t < 66; ++t) {
        const float triangle[3][3] = {{x - 0.1f, 0, z}, {x + 0.1f, -0.1f, z}, {x, 0.1f, z + 0.1f}};
        for (const auto& vertex : triangle) {
          points.insert(points.end(), vertex, vertex + 3);
          // A w of 1 keeps the position the same; only the attribute's format differs from the
          // three-component case.
          if (components == 4)
            points.push_back(1.0f);
          // No vertex is shared, so index i names vertex i. The values must fit 16 bits; the
          // largest geometry here, seven chunks, ends at 1385.
          indices.push_back(uint16_t(indices.size()));
        }
      }
    }
    specify(components);
  }

  // Uploads the vectors as they stand, so a test can trim them first, or call this alone to undo
  // writes made to the buffers. It leaves buffers[1] bound as the element buffer, which the tests'
  // later uploads and draws rely on.
  void specify(GLint components = 3) {
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(points.size() * sizeof(float)), points.data(), GL_STATIC_DRAW);
    const GLuint attribute = GLuint(glGetAttribLocation(program, "p"));
    // The attribute takes the buffer bound to GL_ARRAY_BUFFER at this call, so the position buffer
    // has to be bound before it. Stride 0 means tightly packed: 12 bytes for three components, 16
    // for four.
    glVertexAttribPointer(attribute, components, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(attribute);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }

  BatchSegment& segment() { return *gpu().indirectState.currentSegment; }

  /// The primitive commands \p call appends: (first index, count).
  std::vector<std::pair<uint32_t, uint32_t>> primitives(const std::function<void()>& call) {
    // The length is in bytes, hence the division by 4 below. The difference covers just what the
    // call appended, provided the call stays in the same segment.
    const uint32_t from = segment().len;
    call();
    std::vector<uint32_t> dwords((segment().len - from) / 4);
    // A draw culled as a whole may append nothing, and an empty vector's data pointer may be null,
    // which memcpy must not be given.
    if (!dwords.empty())
      std::memcpy(dwords.data(), segment().buf + from, dwords.size() * 4);
    std::vector<std::pair<uint32_t, uint32_t>> found;
    // Only the upper half of dword 0 is compared, so primitive commands are found whatever their
    // lower bits hold. Other commands the draw appends, such as state, are passed over.
    for (const DecodedCommand& c : test::decodeBatch(dwords).Commands)
      if ((c.dword(0) & 0xFFFF0000u) == 0x7B000000u)
        found.push_back({c.dword(3), c.dword(2)});
    return found;
  }

  /// The draws of glDrawElements(count at \p offset), their firsts relative
  /// to an ordinary draw of the same indices from offset 0.
  std::vector<Drawn> drawn(GLsizei count, uintptr_t offset = 0, GLenum type = GL_UNSIGNED_SHORT,
                           GLint baseVertex = 0) {
    // Measured before the recorded call, because it appends a draw of its own that must not be
    // counted. Asking anew for each draw also keeps the result relative when the element buffer
    // got a new store in between.
    const uint32_t start = origin();
    if (!lagging)
      gpuCaughtUp();
    const auto commands = primitives([&] {
      glDrawElementsBaseVertex(GL_TRIANGLES, count, type, reinterpret_cast<const void*>(offset), baseVertex);
    });
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    std::vector<Drawn> result;
    for (const auto& command : commands)
      result.push_back({int64_t(command.first) - int64_t(start), command.second});
    return result;
  }

  /// The first index an ordinary draw from offset 0 of the element buffer
  /// gets: it counts from the start of the store's block.
  uint32_t origin() {
    // The optimisation is off for this one draw so that it goes out as an ordinary command; the
    // caller's setting is put back afterwards. The element buffer must be bound and hold at least
    // three indices.
    const int32_t enable = settings().OGL_bboxOptEnable;
    settings().OGL_bboxOptEnable = 0;
    const auto commands = primitives([] { glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr); });
    settings().OGL_bboxOptEnable = enable;
    EXPECT_EQ(commands.size(), 1u);
    // The expectation above has already recorded the failure; 0 only avoids reading an empty
    // vector.
    return commands.empty() ? 0 : commands[0].first;
  }

  BboxDrawCache& cache() { return *bboxDrawCache(ctx); }

  /// The entries indexing the element buffer, newest last.
  std::vector<BboxDrawEntry*> entries() {
    // The callback has no captures, so the result vector travels through the user pointer. The
    // pointers lead to the cache's own entries, which lets a test change a score or a frame stamp
    // and see the cache act on it.
    std::vector<BboxDrawEntry*> found;
    bboxCacheForElementBuffer(
        cache(), buffers[1],
        [](void* user, const BboxDrawKey&, BboxDrawEntry& entry) {
          static_cast<std::vector<BboxDrawEntry*>*>(user)->push_back(&entry);
        },
        &found);
    return found;
  }

  /// The single entry of the element buffer; fails the test otherwise.
  BboxDrawEntry& entry() {
    // Gives the reference something to refer to when the count is not one; the failure is recorded
    // without ending the test.
    static BboxDrawEntry none{};
    const auto found = entries();
    EXPECT_EQ(found.size(), 1u);
    return found.size() == 1 ? *found[0] : none;
  }

  GLuint program = 0;
  GLuint vertexArray = 0;
  // The first holds the positions, the second the indices.
  GLuint buffers[2] = {};
  // The client copies are kept so that a test can trim them, upload them again or use parts of
  // them as data for a write.
  std::vector<float> points;
  std::vector<uint16_t> indices;
  // Remembers the test's choice so that drawn() does not end a lag by catching up before its draw.
  bool lagging = false;
};

std::vector<Place> chunks(std::initializer_list<Place> places) { return places; }

// The row with 999 indices qualifies; the other rows depart from it in one respect each and must
// lose the culling through that alone. The count 998 against 999 fixes the lower limit.
TEST_F(BboxDrawOnKernel, OnlyQualifyingDrawsMakeEntriesAndCull) {
  struct Case {
    const char* what;
    GLsizei count;
    GLenum type;
    GLint baseVertex;
    GLint components;
    int32_t enable;
    bool lagging;
    // Applied just before the draw. It also holds for the reference draw inside drawn(), which
    // must still give one command.
    std::function<void(GlContext*)> state;
    bool qualifies;
  };
  const auto none = [](GlContext*) {};
  const Case cases[] = {
      {"998 indices", 998, GL_UNSIGNED_SHORT, 0, 3, 3, false, none, false},
      {"999 indices", 999, GL_UNSIGNED_SHORT, 0, 3, 3, false, none, true},
      {"base vertex 1", 999, GL_UNSIGNED_SHORT, 1, 3, 3, false, none, false},
      {"32-bit indices", 999, GL_UNSIGNED_INT, 0, 3, 3, false, none, false},
      {"four position components", 999, GL_UNSIGNED_SHORT, 0, 4, 3, false, none, false},
      {"transform feedback active", 999, GL_UNSIGNED_SHORT, 0, 3, 3, false,
       [](GlContext* c) { c->currentTransformFeedback->state = kTransformFeedbackActive; }, false},
      {"no lag with the optimisation only while lagging", 999, GL_UNSIGNED_SHORT, 0, 3, 1, false, none, false},
      {"depth clamp", 999, GL_UNSIGNED_SHORT, 0, 3, 3, false, [](GlContext*) { glEnable(GL_DEPTH_CLAMP); }, false},
      {"line polygon mode", 999, GL_UNSIGNED_SHORT, 0, 3, 3, false,
       [](GlContext* c) { c->raster.polygonModeBack = GL_LINE; }, false},
      {"a primitives-generated query", 999, GL_UNSIGNED_SHORT, 0, 3, 3, false,
       [](GlContext* c) {
         // Static, because the slot keeps the pointer after this function returns, until the loop
         // clears it following the draw.
         static QueryObject counting{};
         c->queryManager->streamSlots[0] = &counting;
       }, false},
      {"persistently mapped positions", 999, GL_UNSIGNED_SHORT, 0, 3, 3, false,
       [this](GlContext*) {
         GLuint persistent = 0;
         glGenBuffers(1, &persistent);
         glBindBuffer(GL_ARRAY_BUFFER, persistent);
         // There is no write bit: a persistent mapping for reading is enough to disqualify the
         // positions.
         const GLbitfield flags = GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT;
         glBufferStorage(GL_ARRAY_BUFFER, GLsizeiptr(points.size() * 4), points.data(), flags);
         EXPECT_NE(glMapBufferRange(GL_ARRAY_BUFFER, 0, 12, flags), nullptr);
         // Moves the attribute to the mapped buffer. The next row's geometry() points it back at
         // buffers[0].
         glVertexAttribPointer(GLuint(glGetAttribLocation(program, "p")), 3, GL_FLOAT, GL_FALSE, 0, nullptr);
       },
       false},
      // Last: the mark stays with the buffer.
      {"positions the GPU may have written", 999, GL_UNSIGNED_SHORT, 0, 3, 3, false,
       [this](GlContext* c) { static_cast<BufferObject*>(findObject(c->bufferTable, buffers[0]))->gpuWritten = 1; },
       false},
  };
  // Under this algorithm even visible chunks are dropped, so the batch tells the cases apart: no
  // command for a qualifying draw, one for an ordinary draw.
  settings().OGL_bboxOptClipAlgorithm = draw::kBboxCullAll;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    geometry(chunks({In, In, In, In, In, In}), c.components);
    // geometry() uploaded 16-bit indices. The same values replace them at full width, so the index
    // type is all that disqualifies this row.
    if (c.type == GL_UNSIGNED_INT) {
      std::vector<uint32_t> wide(indices.begin(), indices.end());
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(wide.size() * 4), wide.data(), GL_STATIC_DRAW);
    }
    settings().OGL_bboxOptEnable = c.enable;
    c.lagging ? gpuLagging() : gpuCaughtUp();
    // An entry left by an earlier row would answer for this one.
    while (cache().cachedDraws)
      bboxCacheEvictOldest(cache());
    const uint32_t before = cache().cachedDraws;
    const uint32_t xfb = ctx->currentTransformFeedback->state;
    c.state(ctx);
    const std::vector<Drawn> commands = drawn(c.count, 0, c.type, c.baseVertex);
    // All the states a row may have changed are reset here, whichever row ran, so that a later row
    // is not refused for an earlier row's reason.
    ctx->currentTransformFeedback->state = xfb;
    glDisable(GL_DEPTH_CLAMP);
    ctx->raster.polygonModeBack = GL_FILL;
    ctx->queryManager->streamSlots[0] = nullptr;
    // A draw that does not qualify must not even make an entry; going out whole would not show
    // that, since an entry still waiting for its build draws whole too.
    EXPECT_EQ(cache().cachedDraws - before, c.qualifies ? 1u : 0u);
    if (c.qualifies)
      EXPECT_TRUE(commands.empty()) << "culled away";
    else
      EXPECT_EQ(commands.size(), 1u);
  }
}

// The calls differ from row to row, so they go through primitives() and not drawn(). The range
// call has the same indices and stays an ordinary draw.
TEST_F(BboxDrawOnKernel, TheElementDrawsWithoutARangeOfferTheCulling) {
  settings().OGL_bboxOptClipAlgorithm = draw::kBboxCullAll;
  struct Case {
    const char* what;
    std::function<void()> call;
    bool culled;
  };
  const Case cases[] = {
      {"glDrawElements", [] { glDrawElements(GL_TRIANGLES, 999, GL_UNSIGNED_SHORT, nullptr); }, true},
      {"the OpenGL ES glDrawElements", [] { glDrawElementsGles(GL_TRIANGLES, 999, GL_UNSIGNED_SHORT, nullptr); },
       true},
      {"glDrawElementsInstanced",
       [] { glDrawElementsInstanced(GL_TRIANGLES, 999, GL_UNSIGNED_SHORT, nullptr, 2); }, true},
      {"glDrawElementsInstancedBaseVertexBaseInstance",
       [] { glDrawElementsInstancedBaseVertexBaseInstance(GL_TRIANGLES, 999, GL_UNSIGNED_SHORT, nullptr, 2, 0, 0); },
       true},
      {"glDrawRangeElements", [] { glDrawRangeElements(GL_TRIANGLES, 0, 998, 999, GL_UNSIGNED_SHORT, nullptr); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    geometry(chunks({In, In, In, In, In, In}));
    gpuCaughtUp();
    EXPECT_EQ(primitives(c.call).empty(), c.culled);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    // Without this the next row would find the entry of the row before, and its culling would not
    // show that its own call can make one.
    bboxCacheEvictOldest(cache());
  }
}

// Setting 1 needs the lag for the optimisation to run at all; the first test has the same setting
// without it. Here the entry is made, but the draw is still whole because a new entry has to be
// used again before its boxes are built.
TEST_F(BboxDrawOnKernel, AGpuThatLagsLetsTheOptimisationRunAndItsBuildWait) {
  settings().OGL_bboxOptEnable = 1;
  settings().OGL_bboxOptClipAlgorithm = draw::kBboxCullAll;
  geometry(chunks({In, In, In, In, In, In}));
  gpuLagging();
  EXPECT_EQ(drawn(999).size(), 1u) << "a new entry waits for its threshold";
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entry().needsBuild, 1);
  EXPECT_EQ(entry().buildThreshold, 2u);
}

TEST_F(BboxDrawOnKernel, SuccessiveNewEntriesWaitTwoToFiveUses) {
  settings().OGL_bboxOptEnable = 2;
  geometry(chunks({In, In, In, In, In, In}));
  // The offset is part of what tells entries apart, so 0, 2, 4, 6 and 8 make five of them. Four
  // take the thresholds 2 to 5 and the remaining one has 2 again. The last draw reads indices 4 to
  // 1002, inside the 1188 uploaded.
  for (uintptr_t offset = 0; offset < 10; offset += 2)
    EXPECT_EQ(drawn(999, offset).size(), 1u);
  std::vector<uint32_t> thresholds;
  for (const BboxDrawEntry* e : entries())
    thresholds.push_back(e->buildThreshold);
  // The test is about which thresholds are handed out, not about the order in which the cache
  // lists its entries.
  std::sort(thresholds.begin(), thresholds.end());
  EXPECT_EQ(thresholds, (std::vector<uint32_t>{2, 2, 3, 4, 5}));
}

TEST_F(BboxDrawOnKernel, AnEntryIsBuiltAfterItsThresholdWhileTheGpuLags) {
  settings().OGL_bboxOptEnable = 2;
  settings().OGL_bboxOptClipAlgorithm = draw::kBboxCullAll;
  geometry(chunks({In, In, In, In, In, In}));
  // Threshold 2: the first use makes the entry, two more reach it.
  for (int use = 0; use < 3; ++use)
    EXPECT_EQ(drawn(999).size(), 1u) << use;
  EXPECT_EQ(entry().needsBuild, 1) << "the GPU does not lag: no build under setting 2";
  gpuLagging();
  // The threshold was reached by the third use, so the lag is the only thing this fourth use adds,
  // and the build happens within the draw itself.
  EXPECT_TRUE(drawn(999).empty()) << "built and culled";
  EXPECT_EQ(entry().valid, 1);
  EXPECT_EQ(entry().needsBuild, 0);
}

TEST_F(BboxDrawOnKernel, IndicesTheGpuMayStillWriteAreNotRead) {
  settings().OGL_bboxOptClipAlgorithm = draw::kBboxCullAll;
  geometry(chunks({In, In, In, In, In, In}));
  // Setting 2 makes the entry but leaves it unbuilt, so that the build is first tried after the
  // GPU copy.
  settings().OGL_bboxOptEnable = 2;
  EXPECT_EQ(drawn(999, 2).size(), 1u);
  // A copy on the GPU into the element buffer, past the draw's indices.
  const test::StampingBlitEngine engine;
  GLuint source = 0;
  glGenBuffers(1, &source);
  glBindBuffer(GL_COPY_READ_BUFFER, source);
  glBufferData(GL_COPY_READ_BUFFER, 8, indices.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_COPY_WRITE_BUFFER, buffers[1]);
  // The draw reads bytes 2 to 1999 and the copy writes 2000 to 2007. They do not overlap, yet the
  // build is refused: a pending GPU write anywhere in the element buffer counts.
  glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 2000, 8);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  // Set after the copy, so that the copy counts as not completed when the boxes would be built.
  gpuLagging();
  settings().OGL_bboxOptEnable = 3;
  for (int use = 0; use < 2; ++use)
    EXPECT_EQ(drawn(999, 2).size(), 1u) << use;
  EXPECT_EQ(entry().valid, 0);
  // A new entry starts with needsBuild at 1, so 0 without validity means the build was given up
  // and is not merely waiting.
  EXPECT_EQ(entry().needsBuild, 0);
  glDeleteBuffers(1, &source);
}

TEST_F(BboxDrawOnKernel, CulledDrawsDrawOnlyTheirVisibleChunks) {
  struct Case {
    const char* what;
    std::vector<Place> places;
    int32_t algorithm;
    std::vector<Drawn> commands;
    // The entry's score after its first use: 1 when something was culled, -1 when the whole draw
    // went out.
    int32_t score;
  };
  const Case cases[] = {
      {"cull everything", {In, In, In, In, In, In}, draw::kBboxCullAll, {}, 1},
      {"wholly behind the near plane", {Behind, Behind, Behind, Behind, Behind, Behind}, 0, {}, 1},
      {"inside every plane", {In, In, In, In, In, In}, 0, {{0, 1188}}, -1},
      {"two visible chunks are one draw", {In, In, Out, Out, Out, Out}, draw::kBboxChunksOnly, {{0, 396}}, 1},
      {"visible, culled, visible are two draws",
       {In, Out, In, Out, Out, Out},
       draw::kBboxChunksOnly,
       {{0, 198}, {396, 198}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    geometry(c.places);
    settings().OGL_bboxOptClipAlgorithm = c.algorithm;
    // The draw covers all six chunks, 1188 indices. Neighbouring visible chunks join: 0 and 1 give
    // {0, 396}, while 0 and 2 stay apart as {0, 198} and {396, 198}, the second starting at 2 *
    // 198.
    EXPECT_EQ(drawn(1188), c.commands);
    EXPECT_EQ(entry().score, c.score);
    EXPECT_EQ(entry().valid, 1);
    bboxCacheEvictOldest(cache());
  }
}

TEST_F(BboxDrawOnKernel, SubDataKeepsInvalidatesOrRebuildsTheBoxes) {
  settings().OGL_bboxOptClipAlgorithm = draw::kBboxCullAll;
  geometry(chunks({In, In, In, In, In, In, In}));
  // In bytes: the draw starts at index 50 and reads bytes 100 to 2097. The rows place their writes
  // against these two edges, for example bytes 94 to 101 over the first index and 2096 to 2097
  // over the last.
  const uint32_t offset = 100;
  const uint16_t write[4] = {};
  struct Case {
    const char* what;
    GLintptr at;
    std::vector<uint16_t> data;
    // Given to the entry before the write. For a write of the whole range, 5 is enough to have the
    // boxes rebuilt at once, while 4 only marks them for the next use.
    int32_t score;
    uint8_t valid, needsBuild;
    /// OGL_bboxOptEnable and the GPU's lag at the write.
    int32_t enable = 3;
    bool lag = false;
    /// Frames presented since the entry was last used.
    uint32_t framesSinceUse = 0;
  };
  // The same values the draw already uses, so a rebuild from this write gives boxes that fit the
  // buffer.
  std::vector<uint16_t> whole(indices.begin() + offset / 2, indices.begin() + offset / 2 + 999);
  const Case cases[] = {
      {"before the indices", 0, {write, write + 4}, 0, 1, 0},
      {"after the indices", offset + 999 * 2, {write, write + 4}, 0, 1, 0},
      {"overlapping the first index", offset - 6, {write, write + 4}, 0, 0, 1},
      {"overlapping the last index", offset + 998 * 2, {write, write + 1}, 0, 0, 1},
      {"the whole range, a poor score", offset, whole, 4, 0, 1},
      {"the whole range, a good score", offset, whole, 5, 1, 0},
      {"the whole range, a good score, no lag", offset, whole, 5, 0, 1, 2, false},
      {"the whole range, a good score, the GPU lagging", offset, whole, 5, 1, 0, 2, true},
      // Six frames after its last use the entry's score starts again.
      {"the whole range, a good score, six frames on", offset, whole, 5, 0, 1, 2, true, 6},
      {"the whole range, a good score, five frames on", offset, whole, 5, 1, 0, 2, true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(drawn(999, offset).empty());
    BboxDrawEntry& e = entry();
    ASSERT_EQ(e.valid, 1);
    e.score = c.score;
    // Ages the entry by moving its stamp back, in place of presenting frames.
    e.frameStamp -= c.framesSinceUse;
    settings().OGL_bboxOptEnable = c.enable;
    c.lag ? gpuLagging() : gpuCaughtUp();
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, c.at, GLsizeiptr(c.data.size() * 2), c.data.data());
    // Checked before the next draw, since that draw rebuilds an invalid entry and would hide what
    // the write did.
    EXPECT_EQ(e.valid, c.valid);
    EXPECT_EQ(e.needsBuild, c.needsBuild);
    if (c.framesSinceUse > 5) {
      EXPECT_EQ(e.score, 0);
    }
    settings().OGL_bboxOptEnable = 3;
    gpuCaughtUp();
    EXPECT_TRUE(drawn(999, offset).empty()) << "a valid entry culls, an invalid one is rebuilt at its next use";
    bboxCacheEvictOldest(cache());
    // Some rows wrote zeros over indices; this restores them before the next row builds its entry.
    specify();
  }
}

// The changes mostly leave the contents as they were, so comparing sizes or data would not notice
// them. The draw right after a change must go out whole even under setting 3.
TEST_F(BboxDrawOnKernel, AnyChangeOfEitherBufferStopsTheOldBoxes) {
  settings().OGL_bboxOptClipAlgorithm = draw::kBboxCullAll;
  struct Case {
    const char* what;
    std::function<void(BboxDrawOnKernel&)> change;
  };
  const Case cases[] = {
      {"positions specified again, same size and data",
       [](BboxDrawOnKernel& t) {
         glBindBuffer(GL_ARRAY_BUFFER, t.buffers[0]);
         glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(t.points.size() * 4), t.points.data(), GL_STATIC_DRAW);
       }},
      {"indices specified again",
       [](BboxDrawOnKernel& t) {
         glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(t.indices.size() * 2), t.indices.data(), GL_STATIC_DRAW);
       }},
      {"a write mapping of the positions",
       [](BboxDrawOnKernel& t) {
         glBindBuffer(GL_ARRAY_BUFFER, t.buffers[0]);
         // Mapping for writing is enough by itself; nothing is written through the pointer.
         void* p = glMapBufferRange(GL_ARRAY_BUFFER, 0, 12, GL_MAP_WRITE_BIT);
         ASSERT_NE(p, nullptr);
         glUnmapBuffer(GL_ARRAY_BUFFER);
       }},
      {"a copy into the positions",
       [](BboxDrawOnKernel& t) {
         GLuint source = 0;
         glGenBuffers(1, &source);
         glBindBuffer(GL_COPY_READ_BUFFER, source);
         glBufferData(GL_COPY_READ_BUFFER, 12, t.points.data(), GL_STATIC_DRAW);
         glBindBuffer(GL_COPY_WRITE_BUFFER, t.buffers[0]);
         // Copies the first vertex onto itself, so what counts is the copy and not a difference in
         // the data.
         glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, 12);
         glDeleteBuffers(1, &source);
       }},
      {"the position name deleted and made again",
       [](BboxDrawOnKernel& t) {
         glDeleteBuffers(1, &t.buffers[0]);
         GLuint again = 0;
         glGenBuffers(1, &again);
         // The case is only met if the new buffer gets the old name: boxes found by name alone
         // would then belong to the deleted buffer.
         ASSERT_EQ(again, t.buffers[0]);
         t.specify();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    geometry(chunks({In, In, In, In, In, In}));
    ASSERT_TRUE(drawn(999).empty());
    c.change(*this);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    // With the old boxes still in use the result would be empty, as it was before the change.
    EXPECT_EQ(drawn(999), (std::vector<Drawn>{{0, 999}}));
    bboxCacheEvictOldest(cache());
  }
}

// Building boxes means reading indices and positions that lie outside the stores in these rows, so
// the draw has to go out unculled.
TEST_F(BboxDrawOnKernel, ReadsOutsideTheBuffersDrawNormally) {
  settings().OGL_bboxOptClipAlgorithm = draw::kBboxCullAll;
  struct Case {
    const char* what;
    size_t positionFloats;
    size_t indexCount;
  };
  // Nine floats are three vertices, while the indices run up to 998. In the second row the
  // positions suffice for all 999 indices, but the element buffer holds 1000 of the 1998 bytes the
  // draw names.
  const Case cases[] = {
      {"indices beyond the last position", 9, 999},
      {"an index range past the element buffer", 999 * 3, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    geometry(chunks({In, In, In, In, In, In}));
    points.resize(c.positionFloats);
    indices.resize(c.indexCount);
    // geometry() has already uploaded the full data, so the trimmed vectors must be uploaded again
    // to shrink the buffers.
    specify();
    EXPECT_EQ(drawn(999), (std::vector<Drawn>{{0, 999}}));
    bboxCacheEvictOldest(cache());
  }
}

} // namespace
} // namespace qa
