// Query objects through the loaded driver: names, begin and end with their
// checks, the commands each target sends, and results the simulated GPU
// writes. The simulated GPU's depth count (register 0x2350) and timestamp
// (0x2358) are set by the tests between batches, so each begin and end
// reads a value the test chose.
#include "tests/support/LoadedContext.h"
#include "tests/support/SimulatedDevice.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

constexpr uint32_t kQueryDepthCountRegister = 0x2350;
constexpr uint32_t kQueryTimestampRegister = 0x2358;
constexpr uint32_t kQueryPipeControlKey = 0x7A000000;
constexpr uint32_t kQueryStoreRegisterKey = 0x12000000;

/// The GPU counter the next executed batch reads.
void setQueryCounter(uint32_t reg, uint64_t value) {
  sim::simulatedKernel().setGpuRegister(reg, uint32_t(value));
  sim::simulatedKernel().setGpuRegister(reg + 4, uint32_t(value >> 32));
}

class QueryDriver : public LoadedContext {
protected:
  static std::vector<GLuint> genQueries(GLsizei n) {
    std::vector<GLuint> ids(size_t(n), 0);
    gl("glGenQueries", n, ids.data());
    return ids;
  }
  static void beginQuery(GLenum target, GLuint id) { gl("glBeginQuery", target, id); }
  static void endQuery(GLenum target) { gl("glEndQuery", target); }
  static uint64_t result64(GLuint id, GLenum pname = GL_QUERY_RESULT) {
    GLuint64 value = 0xABABABABABABABABull;
    gl("glGetQueryObjectui64v", id, pname, &value);
    return value;
  }
  /// Submits what was recorded: a counter write marks the batch as GPU
  /// work, so the flush sends it even when it holds only a query begin.
  void submitBatch() {
    gl("glQueryCounter", marker_, GLenum(GL_TIMESTAMP));
    gl("glFlush");
  }
  /// A query of target whose begin reads \p first and whose end reads
  /// \p second of counter \p reg.
  GLuint runQuery(GLenum target, uint32_t reg, uint64_t first, uint64_t second) {
    const GLuint id = genQueries(1)[0];
    if (!marker_)
      marker_ = genQueries(1)[0];
    setQueryCounter(reg, first);
    beginQuery(target, id);
    submitBatch();
    gl("glFinish");
    setQueryCounter(reg, second);
    endQuery(target);
    gl("glFlush");
    return id;
  }

  /// The 16 bytes of a query buffer (0xEE before) after \p getter wrote
  /// query \p id's \p pname at \p offset.
  static std::vector<uint8_t> queryBufferAfter(const char* getter, GLuint id, GLenum pname, uint32_t offset) {
    std::vector<uint8_t> bytes(16, 0xEE);
    GLuint buffer = 0;
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_QUERY_BUFFER), buffer);
    gl("glBufferData", GLenum(GL_QUERY_BUFFER), GLsizeiptr(bytes.size()), static_cast<const void*>(bytes.data()),
       GLenum(GL_STATIC_DRAW));
    gl(getter, id, pname, reinterpret_cast<void*>(uintptr_t(offset)));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << getter;
    gl("glGetBufferSubData", GLenum(GL_QUERY_BUFFER), GLintptr(0), GLsizeiptr(bytes.size()),
       static_cast<void*>(bytes.data()));
    gl("glBindBuffer", GLenum(GL_QUERY_BUFFER), GLuint(0));
    gl("glDeleteBuffers", GLsizei(1), &buffer);
    return bytes;
  }

  /// 16 bytes of 0xEE with \p value's low \p width bytes at \p offset,
  /// low byte first.
  static std::vector<uint8_t> queryBufferHolding(uint64_t value, uint32_t offset, uint32_t width) {
    std::vector<uint8_t> bytes(16, 0xEE);
    for (uint32_t i = 0; i < width; ++i)
      bytes[offset + i] = uint8_t(value >> (8 * i));
    return bytes;
  }

  GLuint marker_ = 0;
};

class QueryDriverByApi : public QueryDriver, public testing::WithParamInterface<ContextRequest> {
protected:
  ContextRequest request() const override { return GetParam(); }
  bool compatibility() const { return GetParam().Api == LoaderApi::Compat; }
  /// An occlusion target every API accepts.
  static constexpr GLenum kAnySamples = GL_ANY_SAMPLES_PASSED;
};

INSTANTIATE_TEST_SUITE_P(Apis, QueryDriverByApi,
                         testing::Values(ContextRequest::compat(), ContextRequest::core(), ContextRequest::gles()),
                         [](const testing::TestParamInfo<ContextRequest>& info) {
                           switch (info.param.Api) {
                           case LoaderApi::Compat: return std::string("Compat44");
                           case LoaderApi::Core: return std::string("Core44");
                           default: return std::string("Gles31");
                           }
                         });

// Names come as the lowest free run from 1; a deleted name is the next one
// handed out, and a run after it continues where the used names end.
TEST_P(QueryDriverByApi, NamesAreTheLowestFreeRunsAndDeletedNamesReturn) {
  EXPECT_EQ(genQueries(3), (std::vector<GLuint>{1, 2, 3}));
  const GLuint two = 2;
  gl("glDeleteQueries", GLsizei(1), &two);
  EXPECT_EQ(genQueries(1), (std::vector<GLuint>{2}));
  EXPECT_EQ(genQueries(2), (std::vector<GLuint>{4, 5}));
  gl("glDeleteQueries", GLsizei(1), &two);
  gl("glDeleteQueries", GLsizei(1), &two);
  EXPECT_EQ(genQueries(1), (std::vector<GLuint>{2}));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// Only a begun name has an object; glIsQuery says so. A name never
// generated can be begun only in the compatibility profile.
TEST_P(QueryDriverByApi, AnObjectExistsFromTheFirstBeginOfAName) {
  const GLuint id = genQueries(1)[0];
  EXPECT_EQ(gl<GLboolean>("glIsQuery", id), GL_FALSE);
  beginQuery(kAnySamples, id);
  endQuery(kAnySamples);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(gl<GLboolean>("glIsQuery", id), GL_TRUE);

  beginQuery(kAnySamples, 77);
  EXPECT_EQ(glError(), compatibility() ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_OPERATION));
  if (compatibility())
    endQuery(kAnySamples);
  EXPECT_EQ(gl<GLboolean>("glIsQuery", GLuint(77)), compatibility() ? GL_TRUE : GL_FALSE);
}

// While a query is active the compatibility profile refuses new names.
TEST_P(QueryDriverByApi, NamesWhileAQueryIsActiveOnlyOutsideTheCompatibilityProfile) {
  const GLuint id = genQueries(1)[0];
  beginQuery(kAnySamples, id);
  GLuint more[2] = {0, 0};
  gl("glGenQueries", GLsizei(2), more);
  EXPECT_EQ(glError(), compatibility() ? GLenum(GL_INVALID_OPERATION) : GLenum(GL_NO_ERROR));
  EXPECT_EQ(more[0], compatibility() ? 0u : id + 1);
  endQuery(kAnySamples);
}

// The argument checks of begin, end and the getters, in their order.
TEST_F(QueryDriver, BeginEndAndGetterChecks) {
  const std::vector<GLuint> ids = genQueries(4);
  beginQuery(GL_ANY_SAMPLES_PASSED, ids[0]);
  endQuery(GL_ANY_SAMPLES_PASSED);
  GLint bits = 0, current = -1;
  checkErrors({
      {"a name made for another target", [&] { beginQuery(GL_SAMPLES_PASSED, ids[0]); }, GL_INVALID_OPERATION},
      {"name 0", [&] { beginQuery(GL_SAMPLES_PASSED, 0); }, GL_INVALID_OPERATION},
      {"an unknown target", [&] { beginQuery(GL_TEXTURE_2D, ids[1]); }, GL_INVALID_ENUM},
      {"a begun timestamp", [&] { beginQuery(GL_TIMESTAMP, ids[1]); }, GL_INVALID_ENUM},
      {"an ended timestamp", [&] { endQuery(GL_TIMESTAMP); }, GL_INVALID_ENUM},
      {"ending what is not active", [&] { endQuery(GL_SAMPLES_PASSED); }, GL_INVALID_OPERATION},
      {"stream 4", [&] { gl("glBeginQueryIndexed", GLenum(GL_PRIMITIVES_GENERATED), GLuint(4), ids[1]); },
       GL_INVALID_VALUE},
      {"stream 3", [&] { gl("glBeginQueryIndexed", GLenum(GL_PRIMITIVES_GENERATED), GLuint(3), ids[1]); },
       GL_NO_ERROR},
      {"ending stream 3", [&] { gl("glEndQueryIndexed", GLenum(GL_PRIMITIVES_GENERATED), GLuint(3)); },
       GL_NO_ERROR},
      {"the result of a name without object", [&] { result64(ids[3]); }, GL_INVALID_OPERATION},
      {"the timestamp's counter bits", [&] { gl("glGetQueryiv", GLenum(GL_TIMESTAMP), GLenum(GL_QUERY_COUNTER_BITS), &bits); },
       GL_NO_ERROR},
      {"an unknown getter name",
       [&] { gl("glGetQueryiv", GLenum(GL_SAMPLES_PASSED), GLenum(GL_QUERY_RESULT), &bits); }, GL_INVALID_ENUM},
  });
  EXPECT_EQ(bits, 64);
  beginQuery(GL_SAMPLES_PASSED, ids[2]);
  gl("glGetQueryiv", GLenum(GL_SAMPLES_PASSED), GLenum(GL_CURRENT_QUERY), &current);
  EXPECT_EQ(current, GLint(ids[2]));
  gl("glGetQueryiv", GLenum(GL_ANY_SAMPLES_PASSED), GLenum(GL_CURRENT_QUERY), &current);
  EXPECT_EQ(current, 0) << "the occlusion slot answers only its own target";
  checkErrors({
      {"the result of an active query", [&] { result64(ids[2]); }, GL_INVALID_OPERATION},
      {"another occlusion target on the busy slot", [&] { beginQuery(GL_ANY_SAMPLES_PASSED, ids[3]); },
       GL_INVALID_OPERATION},
  });
  endQuery(GL_SAMPLES_PASSED);
}

/// The debug log posts the error's own text after its heading.
bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class QueryDebugDriver : public QueryDriver {
protected:
  ContextRequest request() const override { return ContextRequest::compat().debug(); }
};

// A second query of a busy slot and a counter of another target name the
// queries in their messages.
TEST_F(QueryDebugDriver, ConflictAndCounterMessagesNameTheQueries) {
  gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
  const std::vector<GLuint> ids = genQueries(2);
  const char label[] = "first";
  gl("glObjectLabel", GLenum(GL_QUERY), ids[0], GLsizei(-1), label);
  drainLog();
  beginQuery(GL_SAMPLES_PASSED, ids[0]);
  beginQuery(GL_SAMPLES_PASSED, ids[1]);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_TRUE(endsWith(drainLog(), "Begin query 2, \"\" while query 1, \"first\" is active"));
  endQuery(GL_SAMPLES_PASSED);
  gl("glQueryCounter", ids[0], GLenum(GL_TIME_ELAPSED));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  EXPECT_TRUE(endsWith(drainLog(), "glQueryCounter query 1, \"first\", with target not GL_TIMESTAMP"));
}

// Samples passed is the depth count's growth between begin and end; any
// samples only whether it grew.
TEST_F(QueryDriver, OcclusionResultsComeFromTheDepthCountsTheGpuWrote) {
  const struct {
    const char* what;
    GLenum target;
    uint64_t first, second, expected;
  } cases[] = {
      {"samples passed", GL_SAMPLES_PASSED, 1000, 1480, 480},
      {"no samples passed", GL_SAMPLES_PASSED, 77, 77, 0},
      {"any samples: none", GL_ANY_SAMPLES_PASSED, 5000, 5000, 0},
      {"any samples: some", GL_ANY_SAMPLES_PASSED, 5000, 5001, 1},
      {"conservative: some", GL_ANY_SAMPLES_PASSED_CONSERVATIVE, 0, 9, 1},
  };
  for (const auto& c : cases) {
    const GLuint id = runQuery(c.target, kQueryDepthCountRegister, c.first, c.second);
    EXPECT_EQ(result64(id), c.expected) << c.what;
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what;
  }
}

// A result not yet written leaves the no-wait destination alone; once the
// batch ran it is written, and availability follows.
TEST_F(QueryDriver, NoWaitWritesOnlyAWrittenResult) {
  const GLuint id = genQueries(1)[0];
  setQueryCounter(kQueryDepthCountRegister, 10);
  beginQuery(GL_SAMPLES_PASSED, id);
  endQuery(GL_SAMPLES_PASSED);
  GLuint value = 0xCDCDCDCD;
  gl("glGetQueryObjectuiv", id, GLenum(GL_QUERY_RESULT_NO_WAIT), &value);
  EXPECT_EQ(value, 0xCDCDCDCDu) << "the record's batch was never sent";
  EXPECT_EQ(result64(id), 0u);
  gl("glGetQueryObjectuiv", id, GLenum(GL_QUERY_RESULT_NO_WAIT), &value);
  EXPECT_EQ(value, 0u);
  GLuint available = 7;
  gl("glGetQueryObjectuiv", id, GLenum(GL_QUERY_RESULT_AVAILABLE), &available);
  EXPECT_EQ(available, 1u);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// Each getter form of the same occlusion result.
TEST_F(QueryDriver, EveryGetterFormReadsTheResult) {
  const GLuint id = runQuery(GL_SAMPLES_PASSED, kQueryDepthCountRegister, 3, 45);
  GLint iv = 0;
  GLuint uiv = 0;
  GLint64 i64v = 0;
  gl("glGetQueryObjectiv", id, GLenum(GL_QUERY_RESULT), &iv);
  gl("glGetQueryObjectuiv", id, GLenum(GL_QUERY_RESULT), &uiv);
  gl("glGetQueryObjecti64v", id, GLenum(GL_QUERY_RESULT), &i64v);
  EXPECT_EQ(iv, 42);
  EXPECT_EQ(uiv, 42u);
  EXPECT_EQ(i64v, 42);
  EXPECT_EQ(result64(id), 42u);
}

/// Time queries with the tick the setting gives.
class QueryTimeDriver : public QueryDriver, public testing::WithParamInterface<int> {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_timestampMultiplier", std::to_string(GetParam())}};
  }
};

INSTANTIATE_TEST_SUITE_P(Ticks, QueryTimeDriver, testing::Values(0, 1, 83),
                         [](const testing::TestParamInfo<int>& info) {
                           return "Multiplier" + std::to_string(info.param);
                         });

// Elapsed time is the timestamps' difference modulo 2^36 times the tick:
// a wrap past 2^36 still gives the short time that passed.
TEST_P(QueryTimeDriver, ElapsedTimeWrapsAt36BitsAndScalesByTheTick) {
  const uint64_t tick = uint64_t(GetParam());
  const struct {
    const char* what;
    uint64_t first, second, raw;
  } cases[] = {
      {"forward", 0x1000, 0x1900, 0x900},
      {"the 36-bit counter wrapped", 0xFFFFFFFF0ull, 0x10, 0x20},
      {"the high bits differ above 2^36", 0x3000000005ull, 0x5000000009ull, 4},
  };
  for (const auto& c : cases) {
    const GLuint id = runQuery(GL_TIME_ELAPSED, kQueryTimestampRegister, c.first, c.second);
    EXPECT_EQ(result64(id), c.raw * tick) << c.what;
  }
}

// Into a query buffer the GPU computes the same: the elapsed ticks within
// 36 bits, a counter's timestamp, each times the tick.
TEST_P(QueryTimeDriver, AQueryBufferReceivesTheScaledTime) {
  const uint64_t tick = uint64_t(GetParam());
  const struct {
    const char* what;
    GLenum target;
    uint64_t first, second, raw;
  } cases[] = {
      {"elapsed, forward", GL_TIME_ELAPSED, 0x1000, 0x1900, 0x900},
      {"elapsed, the 36-bit counter wrapped", GL_TIME_ELAPSED, 0xFFFFFFFF0ull, 0x10, 0x20},
      {"elapsed, the high bits differ above 2^36", GL_TIME_ELAPSED, 0x3000000005ull, 0x5000000009ull, 4},
      {"a counter", GL_TIMESTAMP, 0, 0x123456789ull, 0x123456789ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint id = 0;
    if (c.target == GL_TIMESTAMP) {
      id = genQueries(1)[0];
      setQueryCounter(kQueryTimestampRegister, c.second);
      gl("glQueryCounter", id, GLenum(GL_TIMESTAMP));
    } else {
      id = runQuery(c.target, kQueryTimestampRegister, c.first, c.second);
    }
    EXPECT_EQ(queryBufferAfter("glGetQueryObjectui64v", id, GL_QUERY_RESULT, 8),
              queryBufferHolding(c.raw * tick, 8, 8));
  }
}

// A counter's result is the timestamp the GPU wrote times the tick, read
// at once after the call (the read sends the batch).
TEST_P(QueryTimeDriver, ACounterIsTheTimestampTimesTheTick) {
  const GLuint id = genQueries(1)[0];
  setQueryCounter(kQueryTimestampRegister, 0x123456789ull);
  gl("glQueryCounter", id, GLenum(GL_TIMESTAMP));
  EXPECT_EQ(result64(id), 0x123456789ull * uint64_t(GetParam()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// The GPU writes into a query buffer what the client getters would read:
// results too large for the 32-bit and signed forms as their largest
// value, smaller ones as their low word, availability as 1 in either width,
// any samples as whether the count grew.
TEST_F(QueryDriver, AQueryBufferReceivesTheValueInTheGettersForm) {
  const struct {
    const char* what;
    GLenum target;
    uint64_t first, second;
    const char* getter;
    GLenum pname;
    uint32_t offset, width;
    uint64_t expected;
  } cases[] = {
      {"32-bit signed at 2^31", GL_SAMPLES_PASSED, 5, 5 + 0x80000000ull, "glGetQueryObjectiv", GL_QUERY_RESULT, 4, 4,
       0x7FFFFFFF},
      {"32-bit signed below 2^31", GL_SAMPLES_PASSED, 5, 5 + 0x7FFFFFFEull, "glGetQueryObjectiv", GL_QUERY_RESULT, 4,
       4, 0x7FFFFFFE},
      {"32-bit unsigned at 2^32", GL_SAMPLES_PASSED, 0, 0x100000000ull, "glGetQueryObjectuiv", GL_QUERY_RESULT, 0, 4,
       0xFFFFFFFF},
      {"32-bit unsigned at 2^31", GL_SAMPLES_PASSED, 0, 0x80000000ull, "glGetQueryObjectuiv", GL_QUERY_RESULT, 12, 4,
       0x80000000},
      {"32-bit, a small count", GL_SAMPLES_PASSED, 1000, 1480, "glGetQueryObjectuiv", GL_QUERY_RESULT_NO_WAIT, 8, 4,
       480},
      {"64-bit signed at 2^63", GL_SAMPLES_PASSED, 1, 0x8000000000000001ull, "glGetQueryObjecti64v", GL_QUERY_RESULT,
       8, 8, 0x7FFFFFFFFFFFFFFFull},
      {"64-bit unsigned at 2^63", GL_SAMPLES_PASSED, 1, 0x8000000000000001ull, "glGetQueryObjectui64v",
       GL_QUERY_RESULT, 0, 8, 0x8000000000000000ull},
      {"64-bit above 32 bits", GL_SAMPLES_PASSED, 1, 2 + 0x123456789ull, "glGetQueryObjecti64v",
       GL_QUERY_RESULT_NO_WAIT, 8, 8, 0x12345678Aull},
      {"availability, 32 bits", GL_SAMPLES_PASSED, 0, 0, "glGetQueryObjectuiv", GL_QUERY_RESULT_AVAILABLE, 4, 4, 1},
      {"availability, 64 bits", GL_ANY_SAMPLES_PASSED, 7, 7, "glGetQueryObjectui64v", GL_QUERY_RESULT_AVAILABLE, 8,
       8, 1},
      {"any samples: none", GL_ANY_SAMPLES_PASSED, 5000, 5000, "glGetQueryObjectuiv", GL_QUERY_RESULT, 4, 4, 0},
      {"any samples: some", GL_ANY_SAMPLES_PASSED, 5000, 5001, "glGetQueryObjectuiv", GL_QUERY_RESULT, 4, 4, 1},
      {"conservative, 64 bits: many", GL_ANY_SAMPLES_PASSED_CONSERVATIVE, 0, 0x500000000ull,
       "glGetQueryObjectui64v", GL_QUERY_RESULT, 0, 8, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const GLuint id = runQuery(c.target, kQueryDepthCountRegister, c.first, c.second);
    EXPECT_EQ(queryBufferAfter(c.getter, id, c.pname, c.offset), queryBufferHolding(c.expected, c.offset, c.width));
  }
}

// Results too large for the 32-bit and signed forms read as their largest
// value.
TEST_F(QueryDriver, NarrowFormsSaturate) {
  const GLuint id = runQuery(GL_SAMPLES_PASSED, kQueryDepthCountRegister, 1, 1 + 0x1'2345'6789ull);
  GLint iv = 0;
  GLuint uiv = 0;
  GLint64 i64v = 0;
  gl("glGetQueryObjectiv", id, GLenum(GL_QUERY_RESULT), &iv);
  gl("glGetQueryObjectuiv", id, GLenum(GL_QUERY_RESULT), &uiv);
  gl("glGetQueryObjecti64v", id, GLenum(GL_QUERY_RESULT), &i64v);
  EXPECT_EQ(iv, 0x7FFFFFFF);
  EXPECT_EQ(uiv, 0xFFFFFFFFu);
  EXPECT_EQ(i64v, GLint64(0x1'2345'6789ull));
  const GLuint huge = runQuery(GL_SAMPLES_PASSED, kQueryDepthCountRegister, 0, 0x8000'0000'0000'0001ull);
  gl("glGetQueryObjecti64v", huge, GLenum(GL_QUERY_RESULT), &i64v);
  EXPECT_EQ(i64v, GLint64(0x7FFF'FFFF'FFFF'FFFFull));
  EXPECT_EQ(result64(huge), 0x8000'0000'0000'0001ull);
}

/// What a batch shows of a query result written into a buffer: the
/// post-sync writes before the blit (dword 1 and address), and the blit's
/// flag word and its source and target SurfaceStates.
struct QueryBufferBlitSeen {
  std::vector<std::pair<uint32_t, uint64_t>> postSyncsBefore;
  uint32_t flags = 0;
  std::vector<uint32_t> source, target;
  bool drawn = false;
};

uint64_t queryStateAddress(const std::vector<uint32_t>& state) {
  return state.size() == 16 ? uint64_t(state[9]) << 32 | state[8] : 0;
}

/// The first internal blit of the batches from \p first on.
QueryBufferBlitSeen queryBufferBlitSince(size_t first) {
  constexpr uint32_t kRectangleList = 0x0F, kSourceEntry = 16, kTargetEntry = 48, kHeapBaseDword = 6;
  const std::vector<sim::SubmittedBatch> batches = sim::simulatedKernel().submittedBatches();
  QueryBufferBlitSeen seen;
  for (size_t b = first; b < batches.size() && !seen.drawn; ++b) {
    const sim::SubmittedBatch& batch = batches[b];
    const sim::SubmittedRelocation* surfaceBase = relocationAt(batch, 16);
    uint64_t heap = 0;
    for (const DecodedCommand& c : decodeBatch(batch.Dwords).Commands) {
      const std::string name = c.name();
      if (name == "STATE_BASE_ADDRESS")
        if (const sim::SubmittedRelocation* base = relocationAt(batch, c.byteOffset(kHeapBaseDword)))
          heap = (base->TargetAddress + base->Delta) & ~0xFFFull;
      if (name == "PIPE_CONTROL" && (c.dword(1) >> 14 & 3) != 0)
        if (const sim::SubmittedRelocation* at = relocationAt(batch, c.byteOffset(2)))
          seen.postSyncsBefore.push_back({c.dword(1), at->TargetAddress + at->Delta});
      // The constants come through buffer 3 (read length in dword 2 bits
      // 31:16, address relocated at dword 9) or buffer 0 (its heap offset in
      // dword 3).
      if (name == "PUSH_CONSTANTS_PS") {
        const sim::SubmittedRelocation* buffer3 = relocationAt(batch, c.byteOffset(9));
        const uint64_t at = (c.dword(2) >> 16) != 0 && buffer3 ? buffer3->TargetAddress + buffer3->Delta
                            : heap                           ? heap + (c.dword(3) & ~0x1Fu)
                                                             : 0;
        EXPECT_TRUE(at && sim::simulatedKernel().readGpuMemory(at, &seen.flags, 4));
      }
      if (name == "BINDING_TABLE_EDIT_PS" && surfaceBase)
        for (uint32_t i = 2; i < c.Dwords.size(); ++i) {
          const uint32_t entry = c.dword(i) >> 16 & 0xFF;
          if (entry != kSourceEntry && entry != kTargetEntry)
            continue;
          std::vector<uint32_t> state(16);
          EXPECT_TRUE(sim::simulatedKernel().readGpuMemory(
              surfaceBase->TargetAddress + (c.dword(i) & 0xFFFF) * 64, state.data(), 64));
          (entry == kSourceEntry ? seen.source : seen.target) = state;
        }
      if (name == "PRIMITIVE_TOPOLOGY" && (c.dword(1) & 0x3F) == kRectangleList) {
        seen.drawn = true;
        break;
      }
    }
  }
  return seen;
}

// The write follows the query's end in the same batch: the end counter
// and completion writes into the record come first, then one blit that
// reads the record's three 8-byte counters and writes one 4-byte element at
// the offset, with the flags "difference, 32 bits" as its constants.
TEST_F(QueryDriver, AQueryBufferWriteFollowsTheQuerysEndInTheBatch) {
  constexpr uint32_t kDepthCountPostSync = 2u << 14, kImmediatePostSync = 1u << 14, kPostSyncMask = 3u << 14;
  const GLuint id = genQueries(1)[0];
  if (!marker_)
    marker_ = genQueries(1)[0];
  setQueryCounter(kQueryDepthCountRegister, 10);
  beginQuery(GL_SAMPLES_PASSED, id);
  submitBatch();
  gl("glFinish");
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_QUERY_BUFFER), buffer);
  const std::vector<uint8_t> initial(16, 0xEE);
  gl("glBufferData", GLenum(GL_QUERY_BUFFER), GLsizeiptr(16), static_cast<const void*>(initial.data()),
     GLenum(GL_STATIC_DRAW));
  gl("glFinish");
  const size_t first = sim::simulatedKernel().submittedBatches().size();
  setQueryCounter(kQueryDepthCountRegister, 30);
  endQuery(GL_SAMPLES_PASSED);
  gl("glGetQueryObjectuiv", id, GLenum(GL_QUERY_RESULT), reinterpret_cast<GLuint*>(uintptr_t(4)));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  const QueryBufferBlitSeen seen = queryBufferBlitSince(first);
  ASSERT_TRUE(seen.drawn);
  ASSERT_EQ(seen.source.size(), 16u);
  ASSERT_EQ(seen.target.size(), 16u);
  EXPECT_EQ(seen.flags, 0x08u | 0x40u);
  const uint64_t record = queryStateAddress(seen.source);
  ASSERT_NE(record, 0u);
  bool endWritten = false, completionWritten = false;
  for (const auto& [dword1, address] : seen.postSyncsBefore) {
    endWritten |= (dword1 & kPostSyncMask) == kDepthCountPostSync && address == record + 8;
    completionWritten |= (dword1 & kPostSyncMask) == kImmediatePostSync && address == record + 16;
  }
  EXPECT_TRUE(endWritten) << "the end counter is written into the record before the blit";
  EXPECT_TRUE(completionWritten) << "so is the completion word";
  const auto format = [](const std::vector<uint32_t>& state) { return state[0] >> 18 & 0x3FF; };
  const auto width = [](const std::vector<uint32_t>& state) { return (state[2] & 0x3FFF) + 1; };
  EXPECT_EQ(format(seen.source), 0x087u) << "two 32-bit channels a texel";
  EXPECT_EQ(width(seen.source), 3u);
  EXPECT_EQ(format(seen.target), 0x0D7u) << "one 32-bit channel";
  EXPECT_EQ(width(seen.target), 1u);
  std::vector<uint8_t> bytes(16);
  gl("glGetBufferSubData", GLenum(GL_QUERY_BUFFER), GLintptr(0), GLsizeiptr(16), static_cast<void*>(bytes.data()));
  EXPECT_EQ(bytes, queryBufferHolding(20, 4, 4));
  uint64_t target = queryStateAddress(seen.target);
  EXPECT_EQ(target % 4096, 4u) << "the element at offset 4 of the buffer's block";
}

// The blit's flag word says what the getter asks for: which result (the
// difference, whether it is non-zero, or availability), in which width,
// signed or not.
TEST_F(QueryDriver, AQueryBufferBlitsFlagsSayWhatTheGetterAsks) {
  const struct {
    const char* what;
    const char* getter;
    GLenum target, pname;
    uint32_t flags;
  } cases[] = {
      {"uiv of samples passed", "glGetQueryObjectuiv", GL_SAMPLES_PASSED, GL_QUERY_RESULT, 0x48},
      {"iv of any samples", "glGetQueryObjectiv", GL_ANY_SAMPLES_PASSED, GL_QUERY_RESULT, 112},
      {"uiv of availability", "glGetQueryObjectuiv", GL_SAMPLES_PASSED, GL_QUERY_RESULT_AVAILABLE, 65},
  };
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_QUERY_BUFFER), buffer);
  gl("glBufferData", GLenum(GL_QUERY_BUFFER), GLsizeiptr(16), static_cast<const void*>(nullptr),
     GLenum(GL_STATIC_DRAW));
  for (const auto& c : cases) {
    const GLuint id = genQueries(1)[0];
    beginQuery(c.target, id);
    endQuery(c.target);
    gl("glFinish");
    const size_t first = sim::simulatedKernel().submittedBatches().size();
    gl(c.getter, id, c.pname, reinterpret_cast<void*>(uintptr_t(4)));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what;
    gl("glFlush");
    const QueryBufferBlitSeen seen = queryBufferBlitSince(first);
    EXPECT_TRUE(seen.drawn) << c.what;
    EXPECT_EQ(seen.flags, c.flags) << c.what;
  }
}

/// The post-sync pipe controls and register stores a query sent.
struct QueryCommands {
  std::vector<uint32_t> postSyncDword1;
  std::vector<uint32_t> storedRegisters;
};

QueryCommands queryCommandsSince(const std::vector<SubmittedCommand>& commands) {
  QueryCommands found;
  for (const SubmittedCommand& c : commands) {
    const uint32_t key = c.command.Header.commandKey();
    if (key == kQueryPipeControlKey && (c.command.dword(1) >> 14 & 3) != 0)
      found.postSyncDword1.push_back(c.command.dword(1));
    if ((c.command.Header.Raw & 0xFF000000u) == kQueryStoreRegisterKey)
      found.storedRegisters.push_back(c.command.dword(1));
  }
  return found;
}

// Each target's begin and end commands: occlusion queries write the depth
// count after a depth stall, time queries the timestamp after the pixel
// scoreboard and command-streamer stalls, primitive queries store their
// stream's 64-bit counter; every end adds the completion write.
TEST_F(QueryDriver, EachTargetSendsItsCounterWrites) {
  constexpr uint32_t kPostSyncBits = 3u << 14, kDepthStall = 1u << 13, kScoreboard = 1u << 1,
                     kCsStall = 1u << 20;
  const struct {
    const char* what;
    GLenum target;
    GLuint stream;
    uint32_t postSync;
    uint32_t stallBits;
    uint32_t counterRegister;
  } cases[] = {
      {"samples passed", GL_SAMPLES_PASSED, 0, 2, kDepthStall, 0},
      {"any samples", GL_ANY_SAMPLES_PASSED, 0, 2, kDepthStall, 0},
      {"time elapsed", GL_TIME_ELAPSED, 0, 3, kScoreboard | kCsStall, 0},
      {"primitives generated, stream 2", GL_PRIMITIVES_GENERATED, 2, 0, 0, 0x5240 + 16},
      {"primitives written, stream 1", GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, 1, 0, 0, 0x5200 + 8},
  };
  for (const auto& c : cases) {
    const GLuint id = genQueries(1)[0];
    gl("glFlush");
    const size_t start = kernel().submittedBatches().size();
    gl("glBeginQueryIndexed", c.target, c.stream, id);
    gl("glEndQueryIndexed", c.target, c.stream);
    gl("glFlush");
    const QueryCommands sent = queryCommandsSince(commandsSince(start));
    std::vector<uint32_t> counterWrites, completions;
    for (uint32_t dword1 : sent.postSyncDword1)
      ((dword1 & kPostSyncBits) >> 14 == 1 ? completions : counterWrites).push_back(dword1);
    if (c.postSync) {
      ASSERT_EQ(counterWrites.size(), 2u) << c.what;
      for (uint32_t dword1 : counterWrites) {
        EXPECT_EQ((dword1 & kPostSyncBits) >> 14, c.postSync) << c.what;
        EXPECT_EQ(dword1 & c.stallBits, c.stallBits) << c.what;
      }
    } else {
      const std::vector<uint32_t> expected = {c.counterRegister, c.counterRegister + 4, c.counterRegister,
                                              c.counterRegister + 4};
      EXPECT_EQ(sent.storedRegisters, expected) << c.what;
    }
    EXPECT_FALSE(completions.empty()) << c.what << ": the end writes the completion word";
  }
}

// A query left active when its context goes leaks nothing (the program's
// leak check sees what the context left).
TEST_F(QueryDriver, AContextDestroyedWithAnActiveQueryFreesIt) {
  const std::vector<GLuint> ids = genQueries(2);
  beginQuery(GL_SAMPLES_PASSED, ids[0]);
  beginQuery(GL_TIME_ELAPSED, ids[1]);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// A GPU that never writes the record ends the wait through the kernel's
// bounded wait: the context is lost and the result reads 0. A lost context
// still answers availability, with 1, and nothing else.
TEST_F(QueryDriver, AHangEndsTheWaitAndTheLostContextAnswersAvailability) {
  const GLuint id = genQueries(1)[0];
  setQueryCounter(kQueryDepthCountRegister, 5);
  beginQuery(GL_SAMPLES_PASSED, id);
  endQuery(GL_SAMPLES_PASSED);
  kernel().hangNextExecution();
  EXPECT_EQ(result64(id), 0u);
  EXPECT_EQ(glError(), GLenum(GL_CONTEXT_LOST));
  GLuint available = 7, value = 7;
  gl("glGetQueryObjectuiv", id, GLenum(GL_QUERY_RESULT_AVAILABLE), &available);
  EXPECT_EQ(glError(), GLenum(GL_CONTEXT_LOST));
  EXPECT_EQ(available, 1u);
  gl("glGetQueryObjectuiv", id, GLenum(GL_QUERY_RESULT), &value);
  EXPECT_EQ(glError(), GLenum(GL_CONTEXT_LOST));
  EXPECT_EQ(value, 7u);
}

// With a buffer bound to GL_QUERY_BUFFER the destination is an offset into
// it, and a result that would not fit is refused.
TEST_F(QueryDriver, AQueryBufferRefusesAResultThatDoesNotFit) {
  const GLuint id = runQuery(GL_SAMPLES_PASSED, kQueryDepthCountRegister, 0, 1);
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_QUERY_BUFFER), buffer);
  gl("glBufferData", GLenum(GL_QUERY_BUFFER), GLsizeiptr(16), static_cast<const void*>(nullptr),
     GLenum(GL_STATIC_DRAW));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const auto offset = [](intptr_t bytes) { return reinterpret_cast<GLuint64*>(bytes); };
  checkErrors({
      {"8 bytes at 12", [&] { gl("glGetQueryObjectui64v", id, GLenum(GL_QUERY_RESULT), offset(12)); },
       GL_INVALID_OPERATION},
      {"8 bytes at 16", [&] { gl("glGetQueryObjecti64v", id, GLenum(GL_QUERY_RESULT), offset(16)); },
       GL_INVALID_OPERATION},
      {"a negative offset",
       [&] { gl("glGetQueryObjectuiv", id, GLenum(GL_QUERY_RESULT_AVAILABLE), offset(-4)); },
       GL_INVALID_OPERATION},
      {"an unknown name that fits", [&] { gl("glGetQueryObjectuiv", id, GLenum(GL_TEXTURE_2D), offset(12)); },
       GL_INVALID_ENUM},
  });
}

} // namespace
} // namespace qa::test

namespace qa::test {
namespace {

constexpr uint32_t kQueryLoadRegisterKey = 0x14800000;

/// What one command of a query's sequence is, or empty for any other
/// command.
std::string queryCommandLabel(const DecodedCommand& c) {
  const uint32_t key = c.Header.commandKey();
  if ((c.Header.Raw & 0xFF000000u) == kQueryStoreRegisterKey)
    return "store " + std::to_string(c.dword(1));
  if (key == kQueryLoadRegisterKey)
    return c.dword(1) == 0x42008 ? "load 0x42008" : "";
  if (key != kQueryPipeControlKey)
    return "";
  const uint32_t dword1 = c.dword(1), postSync = dword1 >> 14 & 3;
  if (dword1 == 0x01000000 && c.dword(2) == 0 && c.dword(3) == 0 && c.dword(4) == 0 && c.dword(5) == 0)
    return "template";
  if (postSync == 1)
    return (dword1 & (1u << 5) ? "serial " : "completion ") + std::to_string(dword1);
  if (postSync == 2)
    return "depth count";
  if (postSync == 3)
    return "timestamp";
  if ((dword1 & 0x12u) == 0x12u && (dword1 & (1u << 20)))
    return "stall";
  return "";
}

// The workaround bits of the query commands, added to the simulated
// device's own table (which a test cannot clear: the default device sets
// the template pipe control before stream counters, the other device here
// does not), and what each makes the commands of a begin and end hold.
struct QueryWorkaroundCase {
  const char* name;
  uint16_t deviceId;
  std::vector<std::pair<uint32_t, uint32_t>> positions;
  bool csStallOnDepthCount, serialWrite, registerLoad, templatePipeControl;
};

void PrintTo(const QueryWorkaroundCase& c, std::ostream* os) { *os << c.name; }

class QueryWorkaroundDriver : public QueryDriver, public testing::WithParamInterface<QueryWorkaroundCase> {
protected:
  sim::SimulatedGpu simulatedGpu() const override {
    sim::SimulatedGpu gpu;
    gpu.DeviceId = GetParam().deviceId;
    gpu.Workarounds = GetParam().positions;
    return gpu;
  }
  /// The query commands \p calls send, in order, labelled.
  std::vector<std::string> labelsOf(const std::function<void()>& calls) {
    gl("glFlush");
    const size_t start = kernel().submittedBatches().size();
    calls();
    const std::vector<SubmittedCommand> sent = commandsSince(start);
    std::vector<std::string> labels;
    for (const SubmittedCommand& c : sent) {
      const std::string label = queryCommandLabel(c.command);
      if (!label.empty())
        labels.push_back(label);
    }
    return labels;
  }
};

INSTANTIATE_TEST_SUITE_P(
    Workarounds, QueryWorkaroundDriver,
    testing::Values(QueryWorkaroundCase{"OwnTable", 0x6B12, {}, false, false, false, true},
                    QueryWorkaroundCase{"WithoutTheTemplate", 0x6502, {}, false, false, false, false},
                    QueryWorkaroundCase{"CsStallOnDepthCount", 0x6B12, {{20, 2}}, true, false, false, true},
                    QueryWorkaroundCase{"SerialWrite", 0x6B12, {{43, 7}}, false, true, false, true},
                    QueryWorkaroundCase{"SerialWriteAndRegisterLoad", 0x6B12, {{43, 7}, {30, 3}}, false, true, true,
                                        true},
                    QueryWorkaroundCase{"RegisterLoadAlone", 0x6B12, {{30, 3}}, false, false, false, true},
                    QueryWorkaroundCase{"EveryOneWithoutTheTemplate", 0x6502, {{20, 2}, {43, 7}, {30, 3}}, true, true,
                                        true, false}),
    [](const testing::TestParamInfo<QueryWorkaroundCase>& info) { return std::string(info.param.name); });

// A stream counter is stored after a stalling pipe control, behind the
// serial write (with its register read-back) and the template pipe control
// where the table asks; the serial goes to the status buffer, read and
// written by the GPU, the read-back reads it only.
TEST_P(QueryWorkaroundDriver, StreamCountersFollowTheirWorkarounds) {
  const QueryWorkaroundCase& c = GetParam();
  const GLuint id = genQueries(1)[0];
  const std::string store = "store " + std::to_string(0x5240 + 8), storeHigh = "store " + std::to_string(0x5240 + 12);
  const std::vector<std::string> labels = labelsOf([&] {
    gl("glBeginQueryIndexed", GLenum(GL_PRIMITIVES_GENERATED), GLuint(1), id);
    gl("glEndQueryIndexed", GLenum(GL_PRIMITIVES_GENERATED), GLuint(1));
    gl("glFlush");
  });
  std::vector<std::string> one;
  if (c.serialWrite)
    one.push_back("serial " + std::to_string(0x104020));
  if (c.serialWrite && c.registerLoad)
    one.push_back("load 0x42008");
  if (c.templatePipeControl)
    one.push_back("template");
  for (const char* l : {"stall"})
    one.push_back(l);
  one.push_back(store);
  one.push_back(storeHigh);
  std::vector<std::string> expected = one;
  expected.insert(expected.end(), one.begin(), one.end());
  expected.push_back("completion");
  // Only the commands of the two calls: the flush's own serial write at
  // the end of the batch is not theirs.
  std::vector<std::string> seen;
  for (const std::string& l : labels) {
    if (seen.size() == expected.size())
      break;
    if (l.rfind("serial " + std::to_string(0x105021), 0) == 0 && seen.empty())
      continue;
    seen.push_back(l.rfind("completion", 0) == 0 ? "completion" : l);
  }
  EXPECT_EQ(seen, expected);

  if (!c.serialWrite)
    return;
  const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
  const sim::SubmittedBatch& batch = batches.back();
  const DecodedBatch decoded = decodeBatch(batch.Dwords);
  uint32_t serialChecked = 0, loadChecked = 0;
  for (const DecodedCommand& command : decoded.Commands) {
    const std::string label = queryCommandLabel(command);
    const bool serial = label == "serial " + std::to_string(0x104020);
    const bool load = label == "load 0x42008";
    if (!serial && !load)
      continue;
    const uint64_t addressAt = uint64_t(command.At + 2) * 4;
    for (const sim::SubmittedRelocation& r : batch.Relocations)
      if (r.Offset == addressAt) {
        EXPECT_EQ(r.ReadDomains, load ? r.ReadDomains : 2u) << label;
        EXPECT_EQ(r.WriteDomain, load ? 0u : 2u) << label;
        (serial ? serialChecked : loadChecked)++;
      }
  }
  EXPECT_EQ(serialChecked, 2u) << "each serial write is relocated against the status buffer";
  EXPECT_EQ(loadChecked, c.registerLoad ? 2u : 0u);
}

// The occlusion counter write stalls the command streamer only where the
// table asks; its destination, the record, is written by the GPU.
TEST_P(QueryWorkaroundDriver, DepthCountWritesStallWhereTheTableAsks) {
  const GLuint id = genQueries(1)[0];
  gl("glFlush");
  const size_t start = kernel().submittedBatches().size();
  gl("glBeginQuery", GLenum(GL_SAMPLES_PASSED), id);
  gl("glEndQuery", GLenum(GL_SAMPLES_PASSED));
  gl("glFlush");
  const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
  uint32_t writes = 0;
  for (size_t b = start; b < batches.size(); ++b)
    for (const DecodedCommand& command : decodeBatch(batches[b].Dwords).Commands) {
      if (queryCommandLabel(command) != "depth count")
        continue;
      ++writes;
      const uint32_t dword1 = command.dword(1);
      EXPECT_EQ((dword1 >> 20 & 1u) != 0, GetParam().csStallOnDepthCount);
      EXPECT_NE(dword1 & (1u << 13), 0u) << "depth stall";
      const uint64_t addressAt = uint64_t(command.At + 2) * 4;
      bool relocated = false;
      for (const sim::SubmittedRelocation& r : batches[b].Relocations)
        if (r.Offset == addressAt) {
          relocated = true;
          EXPECT_EQ(r.ReadDomains, 2u);
          EXPECT_EQ(r.WriteDomain, 2u);
        }
      EXPECT_TRUE(relocated);
    }
  EXPECT_EQ(writes, 2u);
}

/// The depth-count writes of the batches from the \p start'th on, as the
/// record offsets they write (relative to the first one's record).
std::vector<int64_t> depthCountOffsetsSince(size_t start, uint64_t& record) {
  std::vector<int64_t> offsets;
  const std::vector<sim::SubmittedBatch> batches = sim::simulatedKernel().submittedBatches();
  for (size_t b = start; b < batches.size(); ++b)
    for (const DecodedCommand& command : decodeBatch(batches[b].Dwords).Commands) {
      if (queryCommandLabel(command) != "depth count")
        continue;
      const uint64_t address = command.dword(2) | uint64_t(command.dword(3)) << 32;
      if (!record)
        record = address;
      offsets.push_back(int64_t(address - record));
    }
  return offsets;
}

// Beginning an object again while the GPU has not yet written its previous
// result waits for that result (the GPU here writes a batch only when
// someone waits for it), then the begin and the end follow in order.
TEST_F(QueryDriver, ABeginWaitsForALatePreviousResultThenBeginAndEndFollow) {
  const GLuint id = genQueries(1)[0];
  kernel().setGpuProgress(sim::GpuProgress::OnWait);
  gl("glFlush");
  const size_t start = kernel().submittedBatches().size();
  beginQuery(GL_SAMPLES_PASSED, id);
  endQuery(GL_SAMPLES_PASSED);
  gl("glFlush");
  const uint32_t first = kernel().lastSeqno();
  EXPECT_LT(kernel().completedSeqno(), first) << "the previous result is not written yet";
  beginQuery(GL_SAMPLES_PASSED, id);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_GE(kernel().completedSeqno(), first) << "the begin waited for it";
  endQuery(GL_SAMPLES_PASSED);
  EXPECT_EQ(result64(id), 0u);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  uint64_t record = 0;
  EXPECT_EQ(depthCountOffsetsSince(start, record), (std::vector<int64_t>{0, 8, 0, 8}));
  kernel().setGpuProgress(sim::GpuProgress::Immediate);
}

// A GPU that hangs on the previous result ends that wait through the
// kernel's bounded wait: the context is lost, and neither the begin nor its
// end writes anything.
TEST_F(QueryDriver, AHangDuringTheBeginsWaitLeavesTheBeginAndItsEndWritingNothing) {
  const GLuint id = genQueries(1)[0];
  gl("glFlush");
  const size_t start = kernel().submittedBatches().size();
  kernel().hangNextExecution();
  beginQuery(GL_SAMPLES_PASSED, id);
  endQuery(GL_SAMPLES_PASSED);
  gl("glFlush");
  beginQuery(GL_SAMPLES_PASSED, id);
  EXPECT_EQ(glError(), GLenum(GL_CONTEXT_LOST));
  endQuery(GL_SAMPLES_PASSED);
  gl("glFlush");
  uint64_t record = 0;
  EXPECT_EQ(depthCountOffsetsSince(start, record), (std::vector<int64_t>{0, 8}));
}

// Without a multiplier setting the tick is the hardware context's: 52 ns
// on the parts of L3 layout types 4 to 6 (GTA here), 83 ns on the others
// (GT2). Elapsed time, a counter and glGet of GL_TIMESTAMP all scale by it.
struct QueryTickCase {
  const char* name;
  sim::SimulatedGpu gpu;
  uint64_t tick;
};

void PrintTo(const QueryTickCase& c, std::ostream* os) { *os << c.name; }

sim::SimulatedGpu queryGpuWithId(uint16_t id) {
  sim::SimulatedGpu gpu;
  gpu.DeviceId = id;
  return gpu;
}

class QueryHardwareTickDriver : public QueryDriver, public testing::WithParamInterface<QueryTickCase> {
protected:
  sim::SimulatedGpu simulatedGpu() const override { return GetParam().gpu; }
};

INSTANTIATE_TEST_SUITE_P(Parts, QueryHardwareTickDriver,
                         testing::Values(QueryTickCase{"Gt2", queryGpuWithId(0x6B12), 83},
                                         QueryTickCase{"Gta", bindlessTextureGpu(), 52}),
                         [](const testing::TestParamInfo<QueryTickCase>& info) { return std::string(info.param.name); });

TEST_P(QueryHardwareTickDriver, TimesScaleByThePartsTick) {
  const uint64_t tick = GetParam().tick;
  const GLuint elapsed = runQuery(GL_TIME_ELAPSED, kQueryTimestampRegister, 0x1000, 0x1900);
  EXPECT_EQ(result64(elapsed), 0x900u * tick);
  const GLuint counter = genQueries(1)[0];
  setQueryCounter(kQueryTimestampRegister, 0x123456789ull);
  gl("glQueryCounter", counter, GLenum(GL_TIMESTAMP));
  EXPECT_EQ(result64(counter), 0x123456789ull * tick);
  GLint64 now = 0;
  gl("glGetInteger64v", GLenum(GL_TIMESTAMP), &now);
  EXPECT_EQ(uint64_t(now), 0x123456789ull * tick);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// Under "OGL_nullHardware" a result is available at once and nothing waits
// for the GPU (which here writes a batch only when someone waits for it):
// the record still holds what the begin cleared it to, a zero count.
class QueryNullHardwareDriver : public QueryDriver {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_nullHardware", "1"}};
  }
};

TEST_F(QueryNullHardwareDriver, ResultsAreAvailableAtOnceWithoutWaiting) {
  kernel().setGpuProgress(sim::GpuProgress::OnWait);
  for (const GLenum target : {GLenum(GL_SAMPLES_PASSED), GLenum(GL_TIME_ELAPSED)}) {
    const GLuint id = genQueries(1)[0];
    beginQuery(target, id);
    endQuery(target);
    gl("glFlush");
    GLuint available = 7;
    gl("glGetQueryObjectuiv", id, GLenum(GL_QUERY_RESULT_AVAILABLE), &available);
    EXPECT_EQ(available, 1u) << target;
    EXPECT_EQ(result64(id), 0u) << target;
    beginQuery(target, id);
    endQuery(target);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << target;
    EXPECT_LT(kernel().completedSeqno(), kernel().lastSeqno()) << target << ": nothing waited for the GPU";
  }
  kernel().setGpuProgress(sim::GpuProgress::Immediate);
}

// On this part (its workaround table has byte 59 bit 0) occlusion begins
// and ends have the next draw send the pixel-shader extra command again,
// even with no draw between them, which the draw's own test of an active
// query would not see.
class QueryDrawDriver : public QueryDriver {
protected:
  void useProgram(const char* fragment) {
    const char* vertex = "#version 440 core\nvoid main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n";
    const GLuint program = gl<GLuint>("glCreateProgram");
    for (const auto& [type, text] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vertex},
                                     {GL_FRAGMENT_SHADER, fragment}}) {
      const GLuint shader = gl<GLuint>("glCreateShader", type);
      gl("glShaderSource", shader, GLsizei(1), &text, static_cast<const GLint*>(nullptr));
      gl("glCompileShader", shader);
      gl("glAttachShader", program, shader);
    }
    gl("glLinkProgram", program);
    gl("glUseProgram", program);
    GLuint vao = 0;
    gl("glGenVertexArrays", GLsizei(1), &vao);
    gl("glBindVertexArray", vao);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
  /// The pixel-shader extra commands one point draws sends.
  std::vector<uint32_t> extraDword1OfADraw() {
    gl("glFlush");
    const size_t start = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_POINTS), GLint(0), GLsizei(1));
    gl("glFlush");
    std::vector<uint32_t> found;
    for (const SubmittedCommand& c : commandsSince(start))
      if (std::string(c.command.name()) == "PIXEL_SHADER_EXTRA")
        found.push_back(c.command.dword(1));
    return found;
  }
};

TEST_F(QueryDrawDriver, OcclusionBeginAndEndSendThePixelShaderExtraAgain) {
  useProgram("#version 440 core\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n");
  const GLuint id = genQueries(1)[0];
  extraDword1OfADraw();
  EXPECT_TRUE(extraDword1OfADraw().empty()) << "an unchanged draw sends nothing";
  beginQuery(GL_TIME_ELAPSED, id);
  endQuery(GL_TIME_ELAPSED);
  EXPECT_TRUE(extraDword1OfADraw().empty()) << "a time query is not an occlusion query";
  const GLuint occlusion = genQueries(1)[0];
  beginQuery(GL_ANY_SAMPLES_PASSED, occlusion);
  endQuery(GL_ANY_SAMPLES_PASSED);
  EXPECT_EQ(extraDword1OfADraw().size(), 1u);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// With every colour channel masked the pixel-shader extra command asks for
// no render-target write, except while an occlusion query counts a shader
// that can discard pixels: then the write stays, so that discarded pixels
// are not counted.
TEST_F(QueryDrawDriver, ADiscardingShaderKeepsItsTargetWriteWhileAnOcclusionQueryCounts) {
  constexpr uint32_t kNoTargetWrite = 1u << 30;
  struct Case {
    const char* what;
    const char* fragment;
    bool counting, noTargetWrite;
  };
  const char* discarding =
      "#version 440 core\nuniform float k;\nout vec4 colour;\n"
      "void main() { if (k > 0.5) discard; colour = vec4(1.0); }\n";
  const char* plain = "#version 440 core\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n";
  const Case cases[] = {
      {"a discarding shader under an occlusion query", discarding, true, false},
      {"a discarding shader without a query", discarding, false, true},
      {"a plain shader under an occlusion query", plain, true, true},
  };
  gl("glColorMask", GLboolean(GL_FALSE), GLboolean(GL_FALSE), GLboolean(GL_FALSE), GLboolean(GL_FALSE));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useProgram(c.fragment);
    const GLuint id = genQueries(1)[0];
    if (c.counting)
      beginQuery(GL_SAMPLES_PASSED, id);
    const std::vector<uint32_t> extras = extraDword1OfADraw();
    if (c.counting)
      endQuery(GL_SAMPLES_PASSED);
    ASSERT_FALSE(extras.empty());
    EXPECT_EQ((extras.back() & kNoTargetWrite) != 0, c.noTargetWrite);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

// A counting query programs the declaration that routes stream s to
// buffer s (select bits 0x8421), and a feedback-mode capture replaces it
// with its own (stream 0 to buffer 0). A query begun after the capture
// sends the counting declaration again with its first draw, however many
// queries programmed it before.
TEST_F(QueryDriver, AQueryAfterAFeedbackCaptureSendsTheCountingDeclarationAgain) {
  constexpr uint32_t kDeclarationsKey = 0x79170000u;
  constexpr uint32_t kCountingRoutes = 0x8421u, kCaptureRoutes = 0x1u;
  constexpr GLenum kFeedback = 0x1C01, kRender = 0x1C00, k2D = 0x0600, kVertexArray = 0x8074;
  static const GLfloat vertices[9] = {};
  gl("glVertexPointer", GLint(3), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void*>(vertices));
  gl("glEnableClientState", kVertexArray);
  // The select bits of the last declaration list sent from batch start on;
  // 0 when none was sent.
  auto routesSentSince = [](size_t start) {
    gl("glFlush");
    uint32_t routes = 0;
    for (const SubmittedCommand& c : commandsSince(start))
      if (c.command.Header.commandKey() == kDeclarationsKey)
        routes = c.command.dword(1);
    return routes;
  };
  auto countedDraw = [&] {
    const size_t start = kernel().submittedBatches().size();
    const GLuint id = genQueries(1)[0];
    beginQuery(GL_SAMPLES_PASSED, id);
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    endQuery(GL_SAMPLES_PASSED);
    return routesSentSince(start);
  };
  EXPECT_EQ(countedDraw(), kCountingRoutes);
  EXPECT_EQ(countedDraw(), kCountingRoutes) << "a new batch sends every state";

  std::vector<GLfloat> feedback(64, 0);
  gl("glFeedbackBuffer", GLsizei(feedback.size()), k2D, feedback.data());
  const size_t start = kernel().submittedBatches().size();
  gl<GLint>("glRenderMode", kFeedback);
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  gl<GLint>("glRenderMode", kRender);
  EXPECT_EQ(routesSentSince(start), kCaptureRoutes);

  EXPECT_EQ(countedDraw(), kCountingRoutes) << "after the capture";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// A display list records glBeginQuery, glEndQuery and glQueryCounter and
// runs none of them while it is compiled; glGenQueries and the getters run
// at once even then. Replaying the lists runs the recorded calls: an
// elapsed time between two timestamps the test chose, and the counter's.
TEST_F(QueryDriver, ListsRecordBeginEndAndCounterAndReplayThem) {
  constexpr GLenum kCompile = 0x1300, kCompileAndExecute = 0x1301;
  const std::vector<GLuint> ids = genQueries(3);
  const GLuint elapsed = ids[0], counter = ids[1], occlusion = ids[2];
  if (!marker_)
    marker_ = genQueries(1)[0];
  const GLuint lists = gl<GLuint>("glGenLists", GLsizei(2));
  GLuint genned = 0;
  GLint current = -1;
  gl("glNewList", lists, kCompile);
  beginQuery(GL_TIME_ELAPSED, elapsed);
  gl("glGenQueries", GLsizei(1), &genned);
  gl("glGetQueryiv", GLenum(GL_TIME_ELAPSED), GLenum(GL_CURRENT_QUERY), &current);
  gl("glEndList");
  EXPECT_NE(genned, 0u) << "glGenQueries ran at once";
  EXPECT_EQ(current, 0) << "the getter ran at once, and the begin did not";
  EXPECT_EQ(gl<GLboolean>("glIsQuery", elapsed), GLboolean(GL_FALSE)) << "no begin made the object";
  gl("glNewList", lists + 1, kCompile);
  endQuery(GL_TIME_ELAPSED);
  gl("glQueryCounter", counter, GLenum(GL_TIMESTAMP));
  gl("glEndList");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "the end was recorded, not refused";
  EXPECT_EQ(gl<GLboolean>("glIsQuery", counter), GLboolean(GL_FALSE)) << "the counter did not run";

  setQueryCounter(kQueryTimestampRegister, 0x1000);
  gl("glCallList", lists);
  gl("glGetQueryiv", GLenum(GL_TIME_ELAPSED), GLenum(GL_CURRENT_QUERY), &current);
  EXPECT_EQ(current, GLint(elapsed));
  submitBatch();
  gl("glFinish");
  setQueryCounter(kQueryTimestampRegister, 0x1900);
  gl("glCallList", lists + 1);
  EXPECT_EQ(result64(elapsed), 0x900u * 83u);
  EXPECT_EQ(result64(counter), 0x1900u * 83u);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  gl("glNewList", lists, kCompileAndExecute);
  beginQuery(GL_SAMPLES_PASSED, occlusion);
  gl("glEndList");
  gl("glGetQueryiv", GLenum(GL_SAMPLES_PASSED), GLenum(GL_CURRENT_QUERY), &current);
  EXPECT_EQ(current, GLint(occlusion)) << "compiling and executing runs the begin";
  endQuery(GL_SAMPLES_PASSED);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa::test
