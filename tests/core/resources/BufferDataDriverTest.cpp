// Buffer data, mapping and copies as an application reaches them: the
// driver loaded through the platform loader on the simulated kernel, a
// context of each API current on a window, calls by name through the
// platform table. The checks of each entry point in their order, the bytes
// that come back from every way of putting them in, the kernel calls a
// mapping costs, and the faults the entry points mend.
#include "tests/support/LoadedContext.h"

#include "platform/kernel/M407Uapi.h"

#include <GL/glcorearb.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using qa::test::ContextRequest;
using qa::test::LoadedContext;

// Checks buffer-object calls against expected GL errors, buffer contents and, in some tests,
// simulated-kernel counters. A shared fixture picks the entry-point names the current API offers
// and supplies helpers that create, map and read buffers. On top of it, parameterised suites run
// tables of calls once per context, while fixed-context suites compute the expected bytes beside
// the GL calls and compare the two. Most steps read glGetError straight after the call under test,
// which also clears it for the next step. Tests that map a buffer unmap it before going on, since
// a mapping left open would make later calls fail for another reason.
enum class Api { Compat, Core, Gles1, Gles31 };

// One context that the parameterised suites run in. The name becomes the suffix of the test's name
// and the request is what the fixture hands to LoadedContext.
struct BufferDataContextCase {
  const char* name;
  ContextRequest request;
  Api api;
};

// The order matters: the storage suite further down picks entries 0, 1 and 3 by index to leave out
// OpenGL ES 1.x, so a row inserted or moved here changes which contexts that suite covers.
const BufferDataContextCase kBufferDataContexts[] = {
    {"compat", ContextRequest::compat(), Api::Compat},
    {"core", ContextRequest::core(), Api::Core},
    {"gles1", ContextRequest::gles1(), Api::Gles1},
    {"gles31", ContextRequest::gles(), Api::Gles31},
};

// Small enough that range cases can be written by hand: offset 56 with length 16 ends at 72 and is
// refused, offset 48 with length 16 ends exactly at 64 and is accepted.
constexpr GLsizeiptr kBufferSize = 64;
// An offset of 2^63 - 9. Adding a length of 16 passes the largest signed 64-bit value, so a range
// check that simply added offset and length could wrap to a negative end and let the range
// through. The cases using it expect GL_INVALID_VALUE.
constexpr int64_t kNearTop = std::numeric_limits<int64_t>::max() - 8;

// Byte i is seed + 7 * i, cut to eight bits: with seed 1 the bytes run 1, 8, 15 and so on, and
// byte 63 is 442 - 256 = 186. As 7 is odd, no value repeats within 256 bytes, so data that lands
// at a wrong offset shows up. Two patterns with different seeds below 256 differ at every index,
// so stale data shows up too.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = uint8_t(seed + i * 7);
  return bytes;
}

// Common base of the suites. It keeps no state of its own: the API is worked out from request() on
// each call, so a derived class only has to override request() for the helpers to choose the right
// entry points.
class BufferDataDriverTest : public LoadedContext {
protected:
  // True for both ES families. It goes through the virtual request(), which in the parameterised
  // suites reads the test parameter, so it can only be asked while a test is running there.
  bool gles() const { return request().Api == qa::test::LoaderApi::Gles1 || request().Api == qa::test::LoaderApi::Gles3; }
  bool gles1() const { return request().Api == qa::test::LoaderApi::Gles1; }

  /// The names of the mapping calls this API's table carries.
  const char* mapBufferName() const { return gles() ? "glMapBufferOES" : "glMapBuffer"; }
  const char* unmapBufferName() const { return gles() ? "glUnmapBufferOES" : "glUnmapBuffer"; }
  const char* pointerQueryName() const { return gles() ? "glGetBufferPointervOES" : "glGetBufferPointerv"; }

  /// A new buffer bound to target; the error state is then clear.
  GLuint boundBuffer(GLenum target = GL_ARRAY_BUFFER) {
    // The name is generated before it is bound because a core context refuses to bind a name that
    // glGenBuffers did not hand out. The buffer has no data yet, so its size is 0 and mapping it
    // fails until it is specified.
    GLuint name = 0;
    gl("glGenBuffers", GLsizei(1), &name);
    gl("glBindBuffer", target, name);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    return name;
  }

  /// A bound buffer of kBufferSize bytes of pattern(seed).
  GLuint specifiedBuffer(GLenum target = GL_ARRAY_BUFFER, uint8_t seed = 1) {
    // Every call makes a new buffer and leaves it bound, replacing whatever the target had before;
    // the earlier buffer lives on under its name. The usage is GL_DYNAMIC_DRAW because ES 1.x
    // refuses GL_STREAM_DRAW, and this helper has to work in every context.
    GLuint name = boundBuffer(target);
    std::vector<uint8_t> bytes = pattern(kBufferSize, seed);
    gl("glBufferData", target, kBufferSize, static_cast<const void*>(bytes.data()), GLenum(GL_DYNAMIC_DRAW));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    return name;
  }

  void* mapBuffer(GLenum target, GLenum access) { return gl<void*>(mapBufferName(), target, access); }
  GLboolean unmapBuffer(GLenum target) { return gl<GLboolean>(unmapBufferName(), target); }
  // OpenGL ES 1.x is asked through the EXT name, all other contexts through the core one. The
  // result is null on failure and the error is left for the caller to read.
  void* mapRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) {
    return gl<void*>(gles1() ? "glMapBufferRangeEXT" : "glMapBufferRange", target, offset, length, access);
  }
  void* mapPointer(GLenum target) {
    // Starts from a value that is neither null nor a real mapping, so a query that fails and
    // writes nothing cannot be mistaken for one that answered null for an unmapped buffer.
    void* pointer = reinterpret_cast<void*>(uintptr_t(0xBAD));
    gl(pointerQueryName(), target, GLenum(GL_BUFFER_MAP_POINTER), &pointer);
    return pointer;
  }

  /// The bytes of the bound buffer: glGetBufferSubData where the API has
  /// it, else a read mapping.
  std::vector<uint8_t> contents(GLenum target, GLsizeiptr size) {
    // The zeros remain if the read mapping below fails, and the error check at the end then
    // reports the failure. The buffer must not be mapped when this is called, because the ES
    // branch maps it and a second mapping is refused.
    std::vector<uint8_t> bytes(size_t(size), 0);
    if (!gles()) {
      gl("glGetBufferSubData", target, GLintptr(0), size, static_cast<void*>(bytes.data()));
    } else if (const void* mapped = mapRange(target, 0, size, GL_MAP_READ_BIT)) {
      std::memcpy(bytes.data(), mapped, size_t(size));
      unmapBuffer(target);
    }
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    return bytes;
  }

  /// The kernel calls a CPU mapping or a wait can make.
  static unsigned mappingCalls() {
    // Adds up the counters of six requests, so an unchanged total between two calls means that
    // none of them was made in between. The total itself means nothing, since setting up the
    // context and the buffers may already have raised it; compare two readings.
    const unsigned long requests[] = {M407_IOCTL_GEM_MMAP_OFFSET, M407_IOCTL_GEM_SET_DOMAIN, M407_IOCTL_GEM_WAIT,
                                      M407_IOCTL_GEM_BUSY, M407_IOCTL_GEM_CREATE, M407_IOCTL_GEM_EXECBUFFER};
    unsigned calls = 0;
    for (unsigned long request : requests)
      calls += kernel().ioctlCount(request);
    return calls;
  }
};

/// The checks every API runs, in their order.
class BufferChecks : public BufferDataDriverTest, public ::testing::WithParamInterface<BufferDataContextCase> {
protected:
  ContextRequest request() const override { return GetParam().request; }
};

// Runs each BufferChecks test once per row of the context table and names the run after the row,
// so a failure tells which API it came from.
INSTANTIATE_TEST_SUITE_P(Contexts, BufferChecks, ::testing::ValuesIn(kBufferDataContexts),
                         [](const ::testing::TestParamInfo<BufferDataContextCase>& info) { return info.param.name; });

/// One call of an error table and what glGetError answers after it, in
/// OpenGL ES 1.1 and in the other APIs.
struct BufferDataCallCase {
  // The row's label, put into the scoped trace so that a failing expectation names the call.
  const char* what;
  std::function<void()> call;
  // Kept apart from the next field because OpenGL ES 1.1 knows fewer targets and usages: a
  // pixel-unpack target is an unknown enum there, but a valid target with no buffer bound in the
  // other contexts.
  GLenum gles1Error;
  GLenum error;
};

TEST_P(BufferChecks, BufferDataTargetsUsagesNameZeroAndSize) {
  const GLuint name = boundBuffer(GL_ARRAY_BUFFER);
  // Only the array target has a buffer bound. The element-array rows therefore reach name 0 and
  // expect GL_INVALID_OPERATION, and the pixel-unpack row does the same wherever that target
  // exists. The accepted rows respecify the one bound buffer, which is harmless because no row
  // depends on its size.
  const std::vector<BufferDataCallCase> cases = {
      {"stream usage", [] { gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(16), static_cast<const void*>(nullptr), GLenum(GL_STREAM_DRAW)); },
       GL_INVALID_ENUM, GL_NO_ERROR},
      {"dynamic usage", [] { gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(16), static_cast<const void*>(nullptr), GLenum(GL_DYNAMIC_DRAW)); },
       GL_NO_ERROR, GL_NO_ERROR},
      {"not a usage", [] { gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(16), static_cast<const void*>(nullptr), GLenum(GL_RGBA)); },
       GL_INVALID_ENUM, GL_INVALID_ENUM},
      {"not a target", [] { gl("glBufferData", GLenum(GL_TEXTURE_2D), GLsizeiptr(16), static_cast<const void*>(nullptr), GLenum(GL_STATIC_DRAW)); },
       GL_INVALID_ENUM, GL_INVALID_ENUM},
      {"pixel target in ES 1", [] { gl("glBufferData", GLenum(GL_PIXEL_UNPACK_BUFFER), GLsizeiptr(16), static_cast<const void*>(nullptr), GLenum(GL_STATIC_DRAW)); },
       GL_INVALID_ENUM, GL_INVALID_OPERATION},
      {"negative size", [] { gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(-1), static_cast<const void*>(nullptr), GLenum(GL_STATIC_DRAW)); },
       GL_INVALID_VALUE, GL_INVALID_VALUE},
      {"size 0", [] { gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(0), static_cast<const void*>(nullptr), GLenum(GL_STATIC_DRAW)); },
       GL_NO_ERROR, GL_NO_ERROR},
      {"name 0", [] { gl("glBufferData", GLenum(GL_ELEMENT_ARRAY_BUFFER), GLsizeiptr(16), static_cast<const void*>(nullptr), GLenum(GL_STATIC_DRAW)); },
       GL_INVALID_OPERATION, GL_INVALID_OPERATION},
  };
  // Reading the error after each call also clears it. GL keeps the first error until it is read,
  // so without this one refused row would show up in the rows after it.
  for (const BufferDataCallCase& c : cases) {
    SCOPED_TRACE(c.what);
    c.call();
    EXPECT_EQ(glError(), gles1() ? c.gles1Error : c.error);
  }
  EXPECT_NE(name, 0u);
}

TEST_P(BufferChecks, BufferSubDataRanges) {
  specifiedBuffer();
  const uint8_t bytes[16] = {};
  // The lambdas below capture this pointer by value; the array it points to lives until the test
  // ends, so it outlasts every call in the table.
  const void* data = bytes;
  // Offsets are tested on both sides of the limit: 56 + 16 = 72 is past the 64-byte buffer, 48 +
  // 16 = 64 just fits. A null data pointer with a valid range is accepted without an error.
  const std::vector<BufferDataCallCase> cases = {
      {"negative offset", [data] { gl("glBufferSubData", GLenum(GL_ARRAY_BUFFER), GLintptr(-1), GLsizeiptr(4), data); },
       GL_INVALID_VALUE, GL_INVALID_VALUE},
      {"negative size", [data] { gl("glBufferSubData", GLenum(GL_ARRAY_BUFFER), GLintptr(0), GLsizeiptr(-4), data); },
       GL_INVALID_VALUE, GL_INVALID_VALUE},
      {"past the end", [data] { gl("glBufferSubData", GLenum(GL_ARRAY_BUFFER), GLintptr(kBufferSize - 8), GLsizeiptr(16), data); },
       GL_INVALID_VALUE, GL_INVALID_VALUE},
      {"offset near 2^63", [data] { gl("glBufferSubData", GLenum(GL_ARRAY_BUFFER), GLintptr(kNearTop), GLsizeiptr(16), data); },
       GL_INVALID_VALUE, GL_INVALID_VALUE},
      {"up to the end", [data] { gl("glBufferSubData", GLenum(GL_ARRAY_BUFFER), GLintptr(kBufferSize - 16), GLsizeiptr(16), data); },
       GL_NO_ERROR, GL_NO_ERROR},
      {"no data", [] { gl("glBufferSubData", GLenum(GL_ARRAY_BUFFER), GLintptr(0), GLsizeiptr(16), static_cast<const void*>(nullptr)); },
       GL_NO_ERROR, GL_NO_ERROR},
      {"name 0", [data] { gl("glBufferSubData", GLenum(GL_ELEMENT_ARRAY_BUFFER), GLintptr(0), GLsizeiptr(4), data); },
       GL_INVALID_OPERATION, GL_INVALID_OPERATION},
  };
  for (const BufferDataCallCase& c : cases) {
    SCOPED_TRACE(c.what);
    c.call();
    EXPECT_EQ(glError(), gles1() ? c.gles1Error : c.error);
  }
  // The range written next is valid, and the same call would succeed on an unmapped buffer, so the
  // error that follows can only come from the mapping.
  ASSERT_NE(mapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY), nullptr);
  gl("glBufferSubData", GLenum(GL_ARRAY_BUFFER), GLintptr(0), GLsizeiptr(4), data);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "mapped and mutable";
  EXPECT_EQ(unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));
}

TEST_P(BufferChecks, MapAndUnmap) {
  // Bound but never given data, so there is nothing to map. The call to specifiedBuffer() a few
  // lines down binds a different buffer rather than filling this one.
  boundBuffer();
  EXPECT_EQ(mapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY), nullptr);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "size 0";
  specifiedBuffer();
  void* readMap = mapBuffer(GL_ARRAY_BUFFER, GL_READ_ONLY);
  // The extension call in OpenGL ES takes write access only. The desktop branch has to unmap
  // again, or the following calls would be refused as already mapped instead of for their access
  // value.
  if (gles()) {
    EXPECT_EQ(readMap, nullptr);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM)) << "OpenGL ES maps for writing only";
  } else {
    EXPECT_NE(readMap, nullptr);
    EXPECT_EQ(unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));
  }
  EXPECT_EQ(mapBuffer(GL_ARRAY_BUFFER, GL_RGBA), nullptr);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  void* pointer = mapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY);
  ASSERT_NE(pointer, nullptr);
  // The queried pointer must be the very one the map call returned, and after the unmap below it
  // must be null again.
  EXPECT_EQ(mapPointer(GL_ARRAY_BUFFER), pointer);
  EXPECT_EQ(mapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY), nullptr);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "already mapped";
  void* unused = nullptr;
  gl(pointerQueryName(), GLenum(GL_ARRAY_BUFFER), GLenum(GL_BUFFER_SIZE), &unused);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));
  EXPECT_EQ(mapPointer(GL_ARRAY_BUFFER), nullptr);
  // A second unmap both returns GL_FALSE and raises an error; the return value alone would not
  // tell it from a successful unmap that reports lost contents.
  EXPECT_EQ(unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_FALSE));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "not mapped";
  EXPECT_EQ(unmapBuffer(GL_ELEMENT_ARRAY_BUFFER), GLboolean(GL_FALSE));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "name 0";
  gl(pointerQueryName(), GLenum(GL_ELEMENT_ARRAY_BUFFER), GLenum(GL_BUFFER_MAP_POINTER), &unused);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "name 0";
}

TEST_P(BufferChecks, MapBufferRangeAccessAndRange) {
  if (gles1())
    GTEST_SKIP() << "OpenGL ES 1.1 has no ranged mapping";
  specifiedBuffer();
  // The first four accepted rows are followed by refusals that each break one rule on a request
  // that is otherwise valid. Of the errors, GL_INVALID_VALUE stands for a bad range or an unknown
  // bit, GL_INVALID_OPERATION for a length of 0 or a combination of access bits that is not
  // allowed.
  struct RangeCase {
    const char* what;
    GLintptr offset;
    GLsizeiptr length;
    GLbitfield access;
    GLenum error;
  } cases[] = {
      {"read", 0, 16, GL_MAP_READ_BIT, GL_NO_ERROR},
      {"write at an offset", 16, 16, GL_MAP_WRITE_BIT, GL_NO_ERROR},
      {"read and write", 0, kBufferSize, GL_MAP_READ_BIT | GL_MAP_WRITE_BIT, GL_NO_ERROR},
      {"write, explicit flush", 0, 16, GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT, GL_NO_ERROR},
      {"length 0", 0, 0, GL_MAP_READ_BIT, GL_INVALID_OPERATION},
      {"a bit above bit 7", 0, 16, GL_MAP_READ_BIT | 0x100, GL_INVALID_VALUE},
      {"negative offset", -16, 16, GL_MAP_READ_BIT, GL_INVALID_VALUE},
      {"negative length", 0, -16, GL_MAP_READ_BIT, GL_INVALID_VALUE},
      {"past the end", 56, 16, GL_MAP_READ_BIT, GL_INVALID_VALUE},
      {"offset near 2^63", kNearTop, 16, GL_MAP_READ_BIT, GL_INVALID_VALUE},
      {"neither read nor write", 0, 16, GL_MAP_INVALIDATE_RANGE_BIT, GL_INVALID_OPERATION},
      {"explicit flush without write", 0, 16, GL_MAP_READ_BIT | GL_MAP_FLUSH_EXPLICIT_BIT, GL_INVALID_OPERATION},
      {"read, invalidate range", 0, 16, GL_MAP_READ_BIT | GL_MAP_INVALIDATE_RANGE_BIT, GL_INVALID_OPERATION},
      {"read, invalidate buffer", 0, 16, GL_MAP_READ_BIT | GL_MAP_INVALIDATE_BUFFER_BIT, GL_INVALID_OPERATION},
      {"read, unsynchronised", 0, 16, GL_MAP_READ_BIT | GL_MAP_UNSYNCHRONIZED_BIT, GL_INVALID_OPERATION},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    void* pointer = mapRange(GL_ARRAY_BUFFER, c.offset, c.length, c.access);
    EXPECT_EQ(glError(), c.error);
    // Pointer and error must agree: a mapping exists exactly when no error was raised. The pointer
    // query after it confirms this from the buffer's own state, as a refused map must leave the
    // mapping pointer null.
    EXPECT_EQ(pointer != nullptr, c.error == GL_NO_ERROR);
    EXPECT_EQ(mapPointer(GL_ARRAY_BUFFER), pointer);
    // Accepted rows are unmapped before the next one, which would otherwise fail as already mapped
    // whatever its own arguments are.
    if (pointer) {
      EXPECT_EQ(unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));
    }
  }
  ASSERT_NE(mapRange(GL_ARRAY_BUFFER, 0, 16, GL_MAP_READ_BIT), nullptr);
  EXPECT_EQ(mapRange(GL_ARRAY_BUFFER, 0, 16, GL_MAP_READ_BIT), nullptr);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "already mapped";
  EXPECT_EQ(unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));
}

TEST_P(BufferChecks, FlushMappedBufferRange) {
  if (gles1())
    GTEST_SKIP() << "OpenGL ES 1.1 has no ranged mapping";
  specifiedBuffer();
  const char* flush = "glFlushMappedBufferRange";
  // Flushes and returns the resulting error in one step, so each expectation below covers exactly
  // one flush.
  auto flushRange = [flush](GLintptr offset, GLsizeiptr length) {
    gl(flush, GLenum(GL_ARRAY_BUFFER), offset, length);
    return glError();
  };
  EXPECT_EQ(flushRange(0, 4), GLenum(GL_INVALID_OPERATION)) << "not mapped";
  // Mapped for writing but without GL_MAP_FLUSH_EXPLICIT_BIT. The flush must be refused for that
  // reason alone, since its range lies inside the mapping.
  ASSERT_NE(mapRange(GL_ARRAY_BUFFER, 16, 32, GL_MAP_WRITE_BIT), nullptr);
  EXPECT_EQ(flushRange(0, 4), GLenum(GL_INVALID_OPERATION)) << "without the explicit-flush bit";
  EXPECT_EQ(unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));
  ASSERT_NE(mapRange(GL_ARRAY_BUFFER, 16, 32, GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT), nullptr);
  // Offsets count from the start of the mapping, not of the buffer. The mapping covers buffer
  // bytes 16 to 47, so 0 + 32 flushes all of it and 16 + 16 its second half, while 16 + 17 = 33 is
  // one byte too many even though the buffer goes on after it.
  struct FlushCase {
    GLintptr offset;
    GLsizeiptr length;
    GLenum error;
  } cases[] = {
      {0, 32, GL_NO_ERROR},   {16, 16, GL_NO_ERROR},       {16, 17, GL_INVALID_VALUE},
      {-1, 4, GL_INVALID_VALUE}, {0, -4, GL_INVALID_VALUE}, {kNearTop, 16, GL_INVALID_VALUE},
  };
  for (const FlushCase& c : cases)
    EXPECT_EQ(flushRange(c.offset, c.length), c.error) << c.offset << " + " << c.length << " of a 32-byte map";
  EXPECT_EQ(unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));
}

TEST_P(BufferChecks, CopyWithinOneBufferAndBetweenTwo) {
  if (gles1())
    GTEST_SKIP() << "OpenGL ES 1.1 has no copies";
  // Both targets hold the same buffer, so overlap counts. Copying 16 bytes from 0 to 16 uses [0,
  // 16) and [16, 32), which only touch; with 17 bytes, [0, 17) and [16, 33) share byte 16 and the
  // copy is refused. Copying a range onto itself is refused as an overlap too.
  struct CopyCase {
    const char* what;
    GLintptr readOffset;
    GLintptr writeOffset;
    GLsizeiptr size;
    GLenum error;
  } within[] = {
      {"0 to 16, 16 bytes", 0, 16, 16, GL_NO_ERROR},
      {"16 to 0, 16 bytes", 16, 0, 16, GL_NO_ERROR},
      {"0 to 16, 17 bytes overlap", 0, 16, 17, GL_INVALID_VALUE},
      {"same range", 8, 8, 4, GL_INVALID_VALUE},
      {"negative size", 0, 16, -1, GL_INVALID_VALUE},
      {"negative offset", -1, 16, 4, GL_INVALID_VALUE},
      {"past the end", 0, 56, 16, GL_INVALID_VALUE},
      {"offset near 2^63", kNearTop, 0, 16, GL_INVALID_VALUE},
  };
  // One buffer on both targets.
  const GLuint shared = specifiedBuffer(GL_COPY_READ_BUFFER, 5);
  gl("glBindBuffer", GLenum(GL_COPY_WRITE_BUFFER), shared);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (const CopyCase& c : within) {
    SCOPED_TRACE(c.what);
    gl("glCopyBufferSubData", GLenum(GL_COPY_READ_BUFFER), GLenum(GL_COPY_WRITE_BUFFER), c.readOffset, c.writeOffset, c.size);
    EXPECT_EQ(glError(), c.error);
  }
  // An unknown target is an enum error, while a valid target with nothing bound, as in the next
  // call, is an operation error.
  gl("glCopyBufferSubData", GLenum(GL_COPY_READ_BUFFER), GLenum(GL_TEXTURE_2D), GLintptr(0), GLintptr(0), GLsizeiptr(4));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  gl("glCopyBufferSubData", GLenum(GL_COPY_READ_BUFFER), GLenum(GL_PIXEL_PACK_BUFFER), GLintptr(0), GLintptr(0), GLsizeiptr(4));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "name 0 on the write target";
  // The copy after this reads bytes 0 to 3 and writes 32 to 35, in range and without overlap,
  // which leaves the open mapping as the only reason to refuse it.
  ASSERT_NE(mapRange(GL_COPY_READ_BUFFER, 0, 16, GL_MAP_READ_BIT), nullptr);
  gl("glCopyBufferSubData", GLenum(GL_COPY_READ_BUFFER), GLenum(GL_COPY_WRITE_BUFFER), GLintptr(0), GLintptr(32), GLsizeiptr(4));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "mapped and mutable";
  EXPECT_EQ(unmapBuffer(GL_COPY_READ_BUFFER), GLboolean(GL_TRUE));
}

TEST_P(BufferChecks, InvalidateValidatesOnly) {
  if (gles())
    GTEST_SKIP() << "OpenGL ES has no buffer invalidation";
  const GLuint name = specifiedBuffer();
  // Generated but never bound, so the name is reserved without an object behind it. Invalidation
  // takes names rather than targets, and it must refuse this one just as it refuses name 0.
  GLuint unused = 0;
  gl("glGenBuffers", GLsizei(1), &unused);
  struct InvalidateCase {
    const char* what;
    GLuint name;
    GLintptr offset;
    GLsizeiptr length;
    GLenum error;
  } cases[] = {
      {"whole range", name, 0, kBufferSize, GL_NO_ERROR},
      {"past the end", name, 8, kBufferSize, GL_INVALID_VALUE},
      {"offset near 2^63", name, kNearTop, 16, GL_INVALID_VALUE},
      {"negative offset", name, -1, 4, GL_INVALID_VALUE},
      {"name 0", 0, 0, 4, GL_INVALID_VALUE},
      {"no object", unused, 0, 4, GL_INVALID_VALUE},
  };
  for (const InvalidateCase& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glInvalidateBufferSubData", c.name, c.offset, c.length);
    EXPECT_EQ(glError(), c.error);
  }
  gl("glInvalidateBufferData", name);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  ASSERT_NE(mapBuffer(GL_ARRAY_BUFFER, GL_READ_ONLY), nullptr);
  gl("glInvalidateBufferData", name);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "mapped";
  EXPECT_EQ(unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));
  // Invalidation allows contents to be dropped, but here they stay: after the accepted calls above
  // the buffer still holds the pattern with seed 1 that specifiedBuffer() wrote.
  EXPECT_EQ(contents(GL_ARRAY_BUFFER, kBufferSize), pattern(kBufferSize, 1)) << "the data stays";
}

/// Immutable storage, on the contexts that have it: the desktop ones, and
/// OpenGL ES 3.1 through GL_EXT_buffer_storage.
class BufferStorageChecks : public BufferDataDriverTest, public ::testing::WithParamInterface<BufferDataContextCase> {
protected:
  ContextRequest request() const override { return GetParam().request; }
  const char* storageName() const { return gles() ? "glBufferStorageEXT" : "glBufferStorage"; }
};

// Takes entries 0, 1 and 3 of the context table, that is compat, core and gles31, and so leaves
// out gles1.
INSTANTIATE_TEST_SUITE_P(Contexts, BufferStorageChecks, ::testing::Values(kBufferDataContexts[0], kBufferDataContexts[1], kBufferDataContexts[3]),
                         [](const ::testing::TestParamInfo<BufferDataContextCase>& info) { return info.param.name; });

TEST_P(BufferStorageChecks, StorageFlags) {
  boundBuffer();
  // Every row must be refused without giving the buffer storage. The valid call further down uses
  // the same buffer and would fail as already immutable if one of these had taken effect.
  struct FlagCase {
    const char* what;
    GLsizeiptr size;
    GLbitfield flags;
    GLenum error;
  } cases[] = {
      {"size 0", 0, GL_MAP_READ_BIT, GL_INVALID_VALUE},
      {"coherent alone", 16, GL_MAP_COHERENT_BIT, GL_INVALID_VALUE},
      {"persistent alone", 16, GL_MAP_PERSISTENT_BIT, GL_INVALID_VALUE},
      {"coherent without persistent", 16, GL_MAP_WRITE_BIT | GL_MAP_COHERENT_BIT, GL_INVALID_VALUE},
      {"a bit outside the set", 16, GL_MAP_READ_BIT | 0x4, GL_INVALID_VALUE},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.what);
    gl(storageName(), GLenum(GL_ARRAY_BUFFER), c.size, static_cast<const void*>(nullptr), c.flags);
    EXPECT_EQ(glError(), c.error);
  }
  gl(storageName(), GLenum(GL_ELEMENT_ARRAY_BUFFER), GLsizeiptr(16), static_cast<const void*>(nullptr),
     GLbitfield(GL_MAP_READ_BIT));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "name 0";
  // Coherent is accepted here because persistent and an access bit come with it. Dynamic storage
  // is left out on purpose, as the sub-data checks below depend on its absence.
  gl(storageName(), GLenum(GL_ARRAY_BUFFER), kBufferSize, static_cast<const void*>(nullptr),
     GLbitfield(GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl(storageName(), GLenum(GL_ARRAY_BUFFER), kBufferSize, static_cast<const void*>(nullptr), GLbitfield(GL_MAP_READ_BIT));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "already immutable";
  gl("glBufferData", GLenum(GL_ARRAY_BUFFER), kBufferSize, static_cast<const void*>(nullptr), GLenum(GL_STATIC_DRAW));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "immutable";
  const uint8_t bytes[4] = {};
  gl("glBufferSubData", GLenum(GL_ARRAY_BUFFER), GLintptr(0), GLsizeiptr(4), static_cast<const void*>(bytes));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "immutable without dynamic storage";
  // A persistent mapping is the kind that may stay open while the buffer is in use. Repeating the
  // sub-data write under it shows that the refusal has not changed: the storage still lacks the
  // dynamic flag.
  void* persistent = mapRange(GL_ARRAY_BUFFER, 0, kBufferSize, GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT);
  ASSERT_NE(persistent, nullptr);
  gl("glBufferSubData", GLenum(GL_ARRAY_BUFFER), GLintptr(0), GLsizeiptr(4), static_cast<const void*>(bytes));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "still refused for want of dynamic storage";
  EXPECT_EQ(unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));
}

TEST_P(BufferStorageChecks, AMappedMutableBufferStaysMutable) {
  specifiedBuffer();
  ASSERT_NE(mapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY), nullptr);
  gl(storageName(), GLenum(GL_ARRAY_BUFFER), kBufferSize, static_cast<const void*>(nullptr), GLbitfield(GL_MAP_READ_BIT));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  // GL_TRUE shows that the refused storage call left the mapping in place.
  EXPECT_EQ(unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));
  // An immutable buffer would refuse this, so success proves that the failed storage call did not
  // mark the buffer immutable before finding it mapped.
  gl("glBufferData", GLenum(GL_ARRAY_BUFFER), kBufferSize, static_cast<const void*>(nullptr), GLenum(GL_STATIC_DRAW));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "the buffer is still mutable";
}

TEST_P(BufferStorageChecks, StorageWithoutWriteAccessRefusesEveryWriteMap) {
  boundBuffer();
  std::vector<uint8_t> bytes = pattern(kBufferSize, 11);
  // The storage grants read access only. A mapping may ask for nothing that the storage flags do
  // not grant, so below even a read mapping is refused once it adds the persistent bit.
  gl(storageName(), GLenum(GL_ARRAY_BUFFER), kBufferSize, static_cast<const void*>(bytes.data()),
     GLbitfield(GL_MAP_READ_BIT));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  struct MapCase {
    const char* what;
    GLbitfield access;
    GLenum error;
  } cases[] = {
      {"the whole-buffer write path", GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT,
       GL_INVALID_OPERATION},
      {"write", GL_MAP_WRITE_BIT, GL_INVALID_OPERATION},
      {"read, persistent", GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT, GL_INVALID_OPERATION},
      {"read", GL_MAP_READ_BIT, GL_NO_ERROR},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.what);
    void* pointer = mapRange(GL_ARRAY_BUFFER, 0, kBufferSize, c.access);
    EXPECT_EQ(glError(), c.error);
    // Only the plain read row gets here. Comparing the bytes as well as the pointer shows that the
    // refused write mappings before it, one of them asking to invalidate, did not disturb the
    // data.
    if (pointer) {
      EXPECT_EQ(std::memcmp(pointer, bytes.data(), bytes.size()), 0);
      EXPECT_EQ(unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));
    }
  }
  EXPECT_EQ(contents(GL_ARRAY_BUFFER, kBufferSize), bytes) << "nothing was written";
}

/// The data paths against the simulated kernel, in a compatibility context.
class BufferDataPaths : public BufferDataDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    // Released objects go back to the kernel rather than to a cache, so a
    // replaced backing is a new object whose first mapping the kernel sees.
    return {{"OGL_bufferObjectMinSizeWhenAppend", std::to_string(kMinAppendBlock)},
            {"OGL_osklBoReuseStrategy", "15"}};
  }
  static constexpr uint64_t kMinAppendBlock = 65536;
};

TEST_F(BufferDataPaths, EveryWayInComesBackOut) {
  specifiedBuffer(GL_ARRAY_BUFFER, 1);
  std::vector<uint8_t> expected = pattern(kBufferSize, 1);
  EXPECT_EQ(contents(GL_ARRAY_BUFFER, kBufferSize), expected) << "glBufferData";

  // Covers bytes 8 to 23. The test keeps its own copy of the buffer in expected and repeats every
  // GL write on it, so each later comparison also checks that the earlier writes survived and that
  // bytes outside the range stayed as they were.
  const std::vector<uint8_t> sub = pattern(16, 100);
  gl("glBufferSubData", GLenum(GL_ARRAY_BUFFER), GLintptr(8), GLsizeiptr(16), static_cast<const void*>(sub.data()));
  std::memcpy(expected.data() + 8, sub.data(), sub.size());
  EXPECT_EQ(contents(GL_ARRAY_BUFFER, kBufferSize), expected) << "glBufferSubData";

  // The pointer stands for buffer byte 32, not byte 0: the eight bytes set through it are compared
  // at expected + 32.
  auto* mapped = static_cast<uint8_t*>(mapRange(GL_ARRAY_BUFFER, 32, 8, GL_MAP_WRITE_BIT));
  ASSERT_NE(mapped, nullptr);
  std::memset(mapped, 0xEE, 8);
  EXPECT_EQ(unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));
  std::memset(expected.data() + 32, 0xEE, 8);
  EXPECT_EQ(contents(GL_ARRAY_BUFFER, kBufferSize), expected) << "a write mapping";

  const auto* read = static_cast<const uint8_t*>(mapBuffer(GL_ARRAY_BUFFER, GL_READ_ONLY));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(read, read + kBufferSize), expected) << "a read mapping";
  EXPECT_EQ(unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));

  // Name 1 is the buffer filled above: a new context hands out names from 1 and this test has
  // generated only one so far. A buffer created earlier in this test would make this bind the
  // wrong one.
  gl("glBindBuffer", GLenum(GL_COPY_READ_BUFFER), GLuint(1));
  specifiedBuffer(GL_COPY_WRITE_BUFFER, 50);
  // Copies bytes 8 to 31 of the first buffer onto 40 to 63 of the second. The source spans both
  // the sub-data range and untouched bytes after it, and the target ends exactly at the buffer's
  // last byte.
  gl("glCopyBufferSubData", GLenum(GL_COPY_READ_BUFFER), GLenum(GL_COPY_WRITE_BUFFER), GLintptr(8), GLintptr(40),
     GLsizeiptr(24));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<uint8_t> copied = pattern(kBufferSize, 50);
  std::memcpy(copied.data() + 40, expected.data() + 8, 24);
  EXPECT_EQ(contents(GL_COPY_WRITE_BUFFER, kBufferSize), copied) << "glCopyBufferSubData";
  std::vector<uint8_t> tail(16, 0);
  gl("glGetBufferSubData", GLenum(GL_COPY_WRITE_BUFFER), GLintptr(48), GLsizeiptr(16), static_cast<void*>(tail.data()));
  EXPECT_EQ(tail, std::vector<uint8_t>(copied.begin() + 48, copied.end())) << "a read at an offset";
}

TEST_F(BufferDataPaths, UnmapThenMapReturnsTheSamePointerWithoutAKernelCall) {
  specifiedBuffer();
  void* first = mapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));
  // Read after the first map and unmap, so whatever the first mapping cost is left out. Only the
  // repeated mappings below must add nothing.
  const unsigned calls = mappingCalls();
  // All three access modes must return the pointer of the first, write-only mapping. This holds
  // only if unmapping keeps the CPU mapping and the access mode has no part in choosing it.
  for (GLenum access : {GL_WRITE_ONLY, GL_READ_ONLY, GL_READ_WRITE}) {
    EXPECT_EQ(mapBuffer(GL_ARRAY_BUFFER, access), first) << access;
    EXPECT_EQ(unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));
  }
  EXPECT_EQ(mappingCalls(), calls);
}

TEST_F(BufferDataPaths, SpecificationsAppendInOneKernelObject) {
  boundBuffer();
  // A baseline taken after the buffer is bound but before it has data; objects the context already
  // owns are in it, so the checks below look at the difference only.
  const unsigned objects = kernel().liveObjectCount();
  gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(0), static_cast<const void*>(nullptr), GLenum(GL_STATIC_DRAW));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(kernel().liveObjectCount(), objects + 1);
  EXPECT_GE(kernel().liveObjectSizes().back(), kMinAppendBlock) << "a new appending block";
  // Compared along with the number of live objects, because replacing one object by another would
  // keep that number the same and still raise the count of creations.
  const unsigned creates = kernel().ioctlCount(M407_IOCTL_GEM_CREATE);
  // Each specification takes 4096 + 32 = 4128 bytes, so fifteen take 61920 of the 65536 and a
  // sixteenth would not fit. Raising the loop count or this size makes the driver need a second
  // block, and the creation count below would then change.
  std::vector<uint8_t> bytes(4096);
  // 4 KiB and 32 bytes of slack at 16-byte steps: the 65536-byte block holds
  // fifteen of them after the first specification.
  for (uint8_t i = 0; i < 15; ++i) {
    std::memset(bytes.data(), i, bytes.size());
    gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(bytes.size()), static_cast<const void*>(bytes.data()),
       GLenum(GL_STREAM_DRAW));
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(kernel().ioctlCount(M407_IOCTL_GEM_CREATE), creates);
  EXPECT_EQ(kernel().liveObjectCount(), objects + 1);
  // The buffer now holds the bytes of the last round, all 14. Reading back an earlier value would
  // mean that the buffer still pointed at an older place in the block.
  EXPECT_EQ(contents(GL_ARRAY_BUFFER, 4096), bytes);
}

TEST_F(BufferDataPaths, ASizeTheStoreCannotHoldIsRefusedAndChangesNothing) {
  specifiedBuffer();
  // The sizes are picked around 32-bit limits. 2^32 would become 0 if cut to 32 bits; UINT32_MAX -
  // 31 fits in 32 bits by itself but reaches exactly 2^32 with 32 bytes of slack added; the last
  // one overflows 64 bits if anything is added to it.
  for (int64_t size : {int64_t(1) << 32, int64_t(UINT32_MAX) - 31, std::numeric_limits<int64_t>::max()}) {
    gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(size), static_cast<const void*>(nullptr), GLenum(GL_STATIC_DRAW));
    EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY)) << size;
  }
  GLuint immutable = boundBuffer(GL_COPY_WRITE_BUFFER);
  gl("glBufferStorage", GLenum(GL_COPY_WRITE_BUFFER), GLsizeiptr(int64_t(1) << 32), static_cast<const void*>(nullptr),
     GLbitfield(GL_MAP_READ_BIT));
  EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY));
  // A buffer wrongly marked immutable by the refused storage call would answer
  // GL_INVALID_OPERATION here.
  gl("glBufferData", GLenum(GL_COPY_WRITE_BUFFER), GLsizeiptr(16), static_cast<const void*>(nullptr), GLenum(GL_STATIC_DRAW));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "the refused storage left buffer " << immutable << " mutable";
  EXPECT_EQ(contents(GL_ARRAY_BUFFER, kBufferSize), pattern(kBufferSize, 1)) << "size and data as before";
  const uint8_t bytes[4] = {};
  // Writes the last four bytes of the old size, which a smaller size would refuse. It comes after
  // the contents check because it changes the data.
  gl("glBufferSubData", GLenum(GL_ARRAY_BUFFER), GLintptr(kBufferSize - 4), GLsizeiptr(4), static_cast<const void*>(bytes));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "the size is still 64";
}

TEST_F(BufferDataPaths, AMapAfterAStagedWriteWaitsForIt) {
  // Work on the simulated GPU advances only when something waits for it, so the copy below is
  // still pending when the buffer is written and mapped.
  kernel().setGpuProgress(qa::sim::GpuProgress::OnWait);
  specifiedBuffer(GL_COPY_READ_BUFFER, 1);
  specifiedBuffer(GL_ARRAY_BUFFER, 2);
  // The copy is the batch's GPU work on the array buffer: busy from now on.
  gl("glCopyBufferSubData", GLenum(GL_COPY_READ_BUFFER), GLenum(GL_ARRAY_BUFFER), GLintptr(0), GLintptr(0),
     GLsizeiptr(8));
  const std::vector<uint8_t> sub = pattern(8, 77);
  gl("glBufferSubData", GLenum(GL_ARRAY_BUFFER), GLintptr(16), GLsizeiptr(8), static_cast<const void*>(sub.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Both counters are read after the sub-data write, so a submission seen later belongs to the map
  // call and not to the setup.
  const unsigned executions = kernel().executionCount();
  const size_t waits = kernel().waits().size();
  const auto* read = static_cast<const uint8_t*>(mapBuffer(GL_ARRAY_BUFFER, GL_READ_ONLY));
  ASSERT_NE(read, nullptr);
  EXPECT_GT(kernel().executionCount(), executions) << "the batch with the staged write was submitted";
  EXPECT_GT(kernel().waits().size() + kernel().ioctlCount(M407_IOCTL_GEM_SET_DOMAIN), waits)
      << "and waited for";
  // Three sources make up the result: bytes 0 to 7 come from the GPU copy, 16 to 23 from the
  // sub-data write and the rest from the original specification. A map that returned too early
  // would miss one of the first two.
  std::vector<uint8_t> expected = pattern(kBufferSize, 2);
  std::memcpy(expected.data(), pattern(kBufferSize, 1).data(), 8);
  std::memcpy(expected.data() + 16, sub.data(), sub.size());
  EXPECT_EQ(std::vector<uint8_t>(read, read + kBufferSize), expected);
  EXPECT_EQ(unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));
}

TEST_F(BufferDataPaths, AFailedMapLeavesTheBufferUnmapped) {
  kernel().setGpuProgress(qa::sim::GpuProgress::OnWait);
  specifiedBuffer(GL_COPY_READ_BUFFER, 1);
  specifiedBuffer(GL_ARRAY_BUFFER, 2);
  // The copy keeps the GPU busy with the array buffer, so invalidating it
  // replaces its backing, whose first mapping reaches the kernel.
  gl("glCopyBufferSubData", GLenum(GL_COPY_READ_BUFFER), GLenum(GL_ARRAY_BUFFER), GLintptr(0), GLintptr(0),
     GLsizeiptr(8));
  // Submitted but not complete: the map itself starts no batch.
  gl("glFlush");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Armed only after the setup and the flush, so the failure hits the map below and not a mapping
  // made while the buffers were being filled.
  kernel().failMappings(1);
  EXPECT_EQ(mapRange(GL_ARRAY_BUFFER, 0, kBufferSize, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT), nullptr);
  EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY));
  // The failed call must leave no half-made state: the pointer is null, unmapping is refused, and
  // a later map works. A buffer marked as mapped before the kernel answered would fail all three.
  EXPECT_EQ(mapPointer(GL_ARRAY_BUFFER), nullptr);
  EXPECT_EQ(unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_FALSE));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "not mapped";
  EXPECT_NE(mapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY), nullptr) << "the next map succeeds";
  EXPECT_EQ(unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));
}

TEST_F(BufferDataPaths, WritesCopiesAndReadsTheStoreCannotMakeAreOutOfMemory) {
  specifiedBuffer(GL_COPY_READ_BUFFER, 1);
  specifiedBuffer(GL_SHADER_STORAGE_BUFFER, 2);
  // A larger specification drops the storage target's block; when the new
  // one cannot be had, the buffer keeps its size with no block behind it.
  kernel().failAllocations();
  gl("glBufferData", GLenum(GL_SHADER_STORAGE_BUFFER), GLsizeiptr(1) << 20, static_cast<const void*>(nullptr),
     GLenum(GL_STATIC_DRAW));
  EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY));
  // Allocation works again from here on, so the errors that follow come from the buffer having no
  // block and not from the injected fault. Their ranges lie within the size the buffer kept;
  // otherwise they would be refused with GL_INVALID_VALUE first.
  kernel().clearFaults();
  gl("glCopyBufferSubData", GLenum(GL_COPY_READ_BUFFER), GLenum(GL_SHADER_STORAGE_BUFFER), GLintptr(8), GLintptr(8),
     GLsizeiptr(8));
  EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY)) << "a copy into it";
  gl("glCopyBufferSubData", GLenum(GL_SHADER_STORAGE_BUFFER), GLenum(GL_COPY_READ_BUFFER), GLintptr(8), GLintptr(8),
     GLsizeiptr(8));
  EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY)) << "a copy out of it";
  const std::vector<uint8_t> bytes(kBufferSize, 0x33);
  gl("glBufferSubData", GLenum(GL_SHADER_STORAGE_BUFFER), GLintptr(0), GLsizeiptr(8),
     static_cast<const void*>(bytes.data()));
  EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY)) << "a sub-data write";
  std::vector<uint8_t> out(8);
  gl("glGetBufferSubData", GLenum(GL_SHADER_STORAGE_BUFFER), GLintptr(0), GLsizeiptr(8), static_cast<void*>(out.data()));
  EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY)) << "a read";
  EXPECT_EQ(mapBuffer(GL_SHADER_STORAGE_BUFFER, GL_READ_ONLY), nullptr);
  EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY)) << "a map";
  // Specifying the buffer again is the way out of this state: it gets a new block, and the
  // contents are checked to show that it is fully usable.
  gl("glBufferData", GLenum(GL_SHADER_STORAGE_BUFFER), kBufferSize, static_cast<const void*>(bytes.data()),
     GLenum(GL_STATIC_DRAW));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "a new specification gives it a block again";
  EXPECT_EQ(contents(GL_SHADER_STORAGE_BUFFER, kBufferSize), bytes);
}

TEST_F(BufferDataPaths, ClearChecksAndFills) {
  specifiedBuffer();
  const float rgb[3] = {1.0f, 2.0f, 3.0f};
  // The offset must be a multiple of the element size, except that the three-component format
  // steps by its 4-byte component: GL_RGB32F is accepted at offset 4, GL_RGBA32F only at multiples
  // of 16. The size must be a whole number of elements, so 24 bytes are two GL_RGB32F elements.
  // The large offset is (2^63 - 1) / 4 * 4 = 2^63 - 4, a multiple of 4, so that alignment does not
  // refuse it before the range check; kNearTop is odd and would not do.
  struct ClearCase {
    const char* what;
    GLenum internalFormat;
    GLintptr offset;
    GLsizeiptr size;
    GLenum format;
    GLenum type;
    GLenum error;
  } cases[] = {
      {"GL_RGB32F at 4-byte steps", GL_RGB32F, 4, 24, GL_RGB, GL_FLOAT, GL_NO_ERROR},
      {"GL_RGB32F off the 4-byte steps", GL_RGB32F, 2, 24, GL_RGB, GL_FLOAT, GL_INVALID_VALUE},
      {"GL_RGBA32F at 16-byte steps only", GL_RGBA32F, 4, 16, GL_RGBA, GL_FLOAT, GL_INVALID_VALUE},
      {"size not a multiple", GL_R32UI, 0, 6, GL_RED_INTEGER, GL_UNSIGNED_INT, GL_INVALID_VALUE},
      {"negative offset", GL_R32UI, -4, 4, GL_RED_INTEGER, GL_UNSIGNED_INT, GL_INVALID_VALUE},
      {"past the end", GL_R32UI, 60, 8, GL_RED_INTEGER, GL_UNSIGNED_INT, GL_INVALID_VALUE},
      {"offset near 2^63", GL_R32UI, (std::numeric_limits<int64_t>::max() / 4) * 4, 8, GL_RED_INTEGER,
       GL_UNSIGNED_INT, GL_INVALID_VALUE},
      {"not a clear format", GL_RGB8, 0, 4, GL_RGB, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
      {"not a client format", GL_R32UI, 0, 4, GL_RGBA8, GL_UNSIGNED_INT, GL_INVALID_VALUE},
      {"not a client type", GL_R32UI, 0, 4, GL_RED_INTEGER, GL_RGBA, GL_INVALID_VALUE},
      {"integer format, float type", GL_R32UI, 0, 4, GL_RED_INTEGER, GL_FLOAT, GL_INVALID_OPERATION},
  };
  for (const ClearCase& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glClearBufferSubData", GLenum(GL_ARRAY_BUFFER), c.internalFormat, c.offset, c.size, c.format, c.type,
       static_cast<const void*>(rgb));
    EXPECT_EQ(glError(), c.error);
  }
  const uint32_t word = 0xA5A5F00Du;
  // For a clear, a target with nothing bound is GL_INVALID_VALUE, unlike glBufferData and the
  // mapping calls, which answer GL_INVALID_OPERATION.
  gl("glClearBufferData", GLenum(GL_ELEMENT_ARRAY_BUFFER), GLenum(GL_R32UI), GLenum(GL_RED_INTEGER),
     GLenum(GL_UNSIGNED_INT), static_cast<const void*>(&word));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "name 0";
  ASSERT_NE(mapBuffer(GL_ARRAY_BUFFER, GL_READ_ONLY), nullptr);
  gl("glClearBufferData", GLenum(GL_ARRAY_BUFFER), GLenum(GL_R32UI), GLenum(GL_RED_INTEGER), GLenum(GL_UNSIGNED_INT),
     static_cast<const void*>(&word));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "mapped";
  EXPECT_EQ(unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));

  // Fills all 64 bytes with sixteen copies of the word. This also overwrites what the accepted row
  // of the table left behind, so expected can be built from the word alone.
  gl("glClearBufferData", GLenum(GL_ARRAY_BUFFER), GLenum(GL_R32UI), GLenum(GL_RED_INTEGER), GLenum(GL_UNSIGNED_INT),
     static_cast<const void*>(&word));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<uint8_t> expected(kBufferSize);
  for (size_t at = 0; at < expected.size(); at += 4)
    std::memcpy(expected.data() + at, &word, 4);
  EXPECT_EQ(contents(GL_ARRAY_BUFFER, kBufferSize), expected) << "every word";
  gl("glClearBufferSubData", GLenum(GL_ARRAY_BUFFER), GLenum(GL_RGB32F), GLintptr(4), GLsizeiptr(24), GLenum(GL_RGB),
     GLenum(GL_FLOAT), static_cast<const void*>(rgb));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Two 12-byte elements from byte 4 cover 4 to 15 and 16 to 27. The words on either side must
  // keep the earlier fill, which shows that the clear is not widened to 16-byte steps.
  std::memcpy(expected.data() + 4, rgb, 12);
  std::memcpy(expected.data() + 16, rgb, 12);
  EXPECT_EQ(contents(GL_ARRAY_BUFFER, kBufferSize), expected) << "three floats from byte 4, twice";
  // With a null pointer the clear writes zeros instead of reading a value: here two 4-byte
  // elements, bytes 32 to 39.
  gl("glClearBufferSubData", GLenum(GL_ARRAY_BUFFER), GLenum(GL_RGBA8), GLintptr(32), GLsizeiptr(8), GLenum(GL_RGBA),
     GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(nullptr));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::memset(expected.data() + 32, 0, 8);
  EXPECT_EQ(contents(GL_ARRAY_BUFFER, kBufferSize), expected) << "no data clears with zeros";
}

// Packs the values into raw bytes in the machine's own byte order, as GL reads client data. The
// callers name T because it sets the width of each value: elementOf<uint16_t>({65535, 0}) gives
// four bytes, while plain literals would be taken as int and give eight.
template <typename T> std::vector<uint8_t> elementOf(std::initializer_list<T> values) {
  std::vector<uint8_t> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.begin(), bytes.size());
  return bytes;
}

TEST_F(BufferDataPaths, ClearConvertsTheValueToTheBufferFormat) {
  specifiedBuffer();
  // 48 is the smallest size that both the 16-byte and the 12-byte elements divide, and the smaller
  // ones divide it as well. The 16 bytes after it are never cleared and must keep their values in
  // every case.
  constexpr GLsizeiptr kCleared = 48;
  // Normalised channels clamp, then round to the nearest step: 0.5 * 255 = 127.5 gives 128, 1.5
  // gives 255, -0.5 gives 0 and 0.997 * 255 = 254.2 gives 254. In the packed word the lowest ten
  // bits are red, so 1023 becomes 255, and the 512 in blue becomes 512 / 1023 * 255 = 127.6,
  // stored as 128.
  struct ConversionCase {
    const char* what;
    GLenum internalFormat;
    GLenum format;
    GLenum type;
    // The clear value exactly as the application passes it, laid out by format and type. With
    // GL_BGRA the bytes 64, 128, 255, 0 mean blue 64, green 128 and red 255, so the stored floats
    // start with red at 1.0.
    std::vector<uint8_t> data;
    // One element as it must appear in the buffer, in the internal format's layout. Its length is
    // also the step at which the loop below repeats it.
    std::vector<uint8_t> element;
  } cases[] = {
      {"floats into bytes round to the nearest step", GL_RGBA8, GL_RGBA, GL_FLOAT,
       elementOf<float>({0.5f, 1.5f, -0.5f, 0.997f}), elementOf<uint8_t>({128, 255, 0, 254})},
      {"a float into a half", GL_R16F, GL_RED, GL_FLOAT, elementOf<float>({-0.5f}), elementOf<uint16_t>({0xB800})},
      {"beyond the half range is infinity", GL_R16F, GL_RED, GL_FLOAT, elementOf<float>({70000.0f}),
       elementOf<uint16_t>({0x7C00})},
      {"a packed 2_10_10_10 word into bytes", GL_RGBA8, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV,
       elementOf<uint32_t>({3u << 30 | 512u << 20 | 0u << 10 | 1023u}), elementOf<uint8_t>({255, 0, 128, 255})},
      {"blue-first bytes into floats", GL_RGBA32F, GL_BGRA, GL_UNSIGNED_BYTE, elementOf<uint8_t>({64, 128, 255, 0}),
       elementOf<float>({1.0f, 0.50196081f, 0.25098041f, 0.0f})},
      {"bytes into 16-bit unorm", GL_RG16, GL_RG, GL_UNSIGNED_BYTE, elementOf<uint8_t>({255, 0}),
       elementOf<uint16_t>({65535, 0})},
      {"integers beyond the channel saturate", GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT,
       elementOf<uint32_t>({300, 1, 2, 3}), elementOf<uint8_t>({255, 1, 2, 3})},
      {"signed bytes into three words", GL_RGB32I, GL_RGB_INTEGER, GL_BYTE, elementOf<int8_t>({-1, 2, -3}),
       elementOf<int32_t>({-1, 2, -3})},
      {"an integer into a float", GL_R32F, GL_RED_INTEGER, GL_UNSIGNED_INT, elementOf<uint32_t>({7}),
       elementOf<float>({7.0f})},
      {"an integer into unorm is the stored value", GL_RGBA8, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE,
       elementOf<uint8_t>({200, 1, 0, 255}), elementOf<uint8_t>({200, 1, 0, 255})},
  };
  // Taken once, before any clear. That is enough because each case overwrites all of the first 48
  // bytes, so only the 16 bytes behind them are really taken from this copy.
  std::vector<uint8_t> before = contents(GL_ARRAY_BUFFER, kBufferSize);
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glClearBufferSubData", GLenum(GL_ARRAY_BUFFER), c.internalFormat, GLintptr(0), kCleared, c.format, c.type,
       static_cast<const void*>(c.data.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> expected = before;
    for (size_t at = 0; at < size_t(kCleared); at += c.element.size())
      std::memcpy(expected.data() + at, c.element.data(), c.element.size());
    EXPECT_EQ(contents(GL_ARRAY_BUFFER, kBufferSize), expected);
  }
  const uint32_t word = 0;
  // The type packs three fields, so both a four-component and a one-component format must be
  // refused. The value passed does not matter, as these calls are expected to write nothing.
  for (GLenum format : {GLenum(GL_RGBA), GLenum(GL_RED)}) {
    gl("glClearBufferData", GLenum(GL_ARRAY_BUFFER), GLenum(GL_RGBA8), format, GLenum(GL_UNSIGNED_SHORT_5_6_5),
       static_cast<const void*>(&word));
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "a three-field type needs an RGB format";
  }
  gl("glClearBufferData", GLenum(GL_ARRAY_BUFFER), GLenum(GL_RGBA8UI), GLenum(GL_RGBA_INTEGER),
     GLenum(GL_UNSIGNED_INT_5_9_9_9_REV), static_cast<const void*>(&word));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "shared-exponent data only as GL_RGB";
}

/// The messages, read back from a debug context's log.
class BufferMessages : public BufferDataDriverTest {
protected:
  // Asks for a debug context, whose log the test reads back to check the text of a message and not
  // only the error code.
  ContextRequest request() const override { return ContextRequest::compat().debug(); }
};

TEST_F(BufferMessages, NegativeSubDataNamesTheBufferAndItsLabel) {
  const GLuint name = specifiedBuffer();
  gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
  // Empties the log first, so a match below can only come from the call just before it.
  drainLog();
  const uint8_t bytes[4] = {};
  gl("glBufferSubData", GLenum(GL_ARRAY_BUFFER), GLintptr(-4), GLsizeiptr(4), static_cast<const void*>(bytes));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  // The label is quoted even when there is none, which gives the empty pair of quotes. The text is
  // searched for as a part of the log, so a prefix or other messages around it do not matter.
  const std::string expected =
      "glBufferSubData of buffer " + std::to_string(name) + ", \"\", with <size> or <offset> less than 0";
  EXPECT_NE(drainLog().find(expected), std::string::npos) << "without a label";
  // A length of -1 tells GL that the label ends at its null character. The label is set only after
  // the unlabelled message has been checked. The next call uses a negative size where the first
  // used a negative offset, and both produce the same sentence.
  gl("glObjectLabel", GLenum(GL_BUFFER), name, GLsizei(-1), "vertices");
  gl("glBufferSubData", GLenum(GL_ARRAY_BUFFER), GLintptr(0), GLsizeiptr(-4), static_cast<const void*>(bytes));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  const std::string labelled =
      "glBufferSubData of buffer " + std::to_string(name) + ", \"vertices\", with <size> or <offset> less than 0";
  EXPECT_NE(drainLog().find(labelled), std::string::npos) << "with its label";
}

/// The named-buffer forms reach the same cores.
TEST_F(BufferDataPaths, NamedFormsReachTheCores) {
  // The name is only generated and never bound: the named calls have to create the object
  // themselves on first use. No call in this test binds a buffer, so none of them can be working
  // through a target by accident.
  GLuint name = 0;
  gl("glGenBuffers", GLsizei(1), &name);
  const std::vector<uint8_t> bytes = pattern(kBufferSize, 21);
  gl("glNamedBufferDataEXT", name, kBufferSize, static_cast<const void*>(bytes.data()), GLenum(GL_STATIC_DRAW));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<uint8_t> sub = pattern(8, 200);
  gl("glNamedBufferSubDataEXT", name, GLintptr(8), GLsizeiptr(8), static_cast<const void*>(sub.data()));
  std::vector<uint8_t> expected = bytes;
  std::memcpy(expected.data() + 8, sub.data(), sub.size());
  std::vector<uint8_t> out(static_cast<size_t>(kBufferSize));
  gl("glGetNamedBufferSubDataEXT", name, GLintptr(0), kBufferSize, static_cast<void*>(out.data()));
  EXPECT_EQ(out, expected);
  // Maps bytes 16 to 31. The later flush passes offset 0 and length 16 because flush offsets count
  // from the start of the mapping, so it covers the whole of it.
  auto* mapped = static_cast<uint8_t*>(gl<void*>("glMapNamedBufferRangeEXT", name, GLintptr(16), GLsizeiptr(16),
                                                 GLbitfield(GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT)));
  ASSERT_NE(mapped, nullptr);
  void* pointer = nullptr;
  gl("glGetNamedBufferPointervEXT", name, GLenum(GL_BUFFER_MAP_POINTER), &pointer);
  EXPECT_EQ(pointer, mapped);
  std::memset(mapped, 0x5A, 16);
  gl("glFlushMappedNamedBufferRangeEXT", name, GLintptr(0), GLsizeiptr(16));
  // Also covers the calls since the last check, because GL holds the first error until it is read.
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(gl<GLboolean>("glUnmapNamedBufferEXT", name), GLboolean(GL_TRUE));
  std::memset(expected.data() + 16, 0x5A, 16);
  const auto* whole = static_cast<const uint8_t*>(gl<void*>("glMapNamedBufferEXT", name, GLenum(GL_READ_ONLY)));
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(whole, whole + kBufferSize), expected);
  EXPECT_EQ(gl<GLboolean>("glUnmapNamedBufferEXT", name), GLboolean(GL_TRUE));
  GLuint immutable = 0;
  gl("glGenBuffers", GLsizei(1), &immutable);
  // Refused because coherent comes without persistent. The name must stay usable: the valid
  // storage call after it succeeds, and only then does glNamedBufferDataEXT find the buffer
  // immutable.
  gl("glNamedBufferStorageEXT", immutable, GLsizeiptr(16), static_cast<const void*>(nullptr), GLbitfield(GL_MAP_COHERENT_BIT));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  gl("glNamedBufferStorageEXT", immutable, GLsizeiptr(16), static_cast<const void*>(nullptr), GLbitfield(GL_MAP_READ_BIT));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glNamedBufferDataEXT", immutable, GLsizeiptr(16), static_cast<const void*>(nullptr), GLenum(GL_STATIC_DRAW));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "immutable";
  gl("glNamedBufferDataEXT", GLuint(0), GLsizeiptr(16), static_cast<const void*>(nullptr), GLenum(GL_STATIC_DRAW));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "name 0";
}

} // namespace
