// The named-buffer entry points, glGetBufferSubData and the driver's own
// alignment and synchronisation entry points through the loaded driver:
// which names a named call accepts in each profile, the checks made before
// the name is looked up, the copies and parameter queries between named
// buffers, and the waits the synchronisation asks of the simulated kernel.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <cstring>
#include <string>
#include <vector>

namespace qa::test {
namespace {

// Calls named-buffer and ZAREL entry points on a loaded driver and judges them by the GL error,
// the bytes read back and the waits the simulated kernel has recorded. One fixture repeats its
// tests for three profiles; the other runs in a compatibility context with debug requested. Tests
// take a bare name from genBuffer or a filled buffer from namedBuffer, then use it by name or
// through a copy target. Order matters most in the last test, where a wait advances the GPU and so
// changes what later calls have to wait for.
constexpr GLenum kSyncCheckNames = 0x6030, kSyncAfterWrites = 0x6031, kSyncAfterAccess = 0x6032;
// The second argument the alignment query accepts in these tests; 0 in its place gives
// GL_INVALID_VALUE.
constexpr GLint kAlignmentQuery = 1024;

// Reserves a name without binding it, so no buffer object exists until the first bind or named
// call. The result stays 0 if the call writes nothing, and the named calls tested here refuse 0.
GLuint genBuffer() {
  GLuint name = 0;
  platform::glapiCall<void>("glGenBuffers", GLsizei(1), &name);
  return name;
}

struct ProfileCase {
  // Becomes the suffix of the test's name, so it has to be unique among the cases and use only
  // characters googletest accepts there.
  const char* name;
  ContextRequest request;
  /// A name glGenBuffers never returned is refused (GL_INVALID_OPERATION).
  bool refusesUngeneratedNames;
};

class NamedBufferNames : public LoadedContext, public ::testing::WithParamInterface<ProfileCase> {
protected:
  // Takes the context from the test parameter, so the same test body runs once in each listed
  // profile.
  ContextRequest request() const override { return GetParam().request; }
};

INSTANTIATE_TEST_SUITE_P(Profiles, NamedBufferNames,
                         ::testing::Values(ProfileCase{"compat", ContextRequest::compat(), false},
                                           ProfileCase{"core", ContextRequest::core(), true},
                                           ProfileCase{"core32", ContextRequest::core(3, 2), true}),
                         [](const ::testing::TestParamInfo<ProfileCase>& info) { return info.param.name; });

TEST_P(NamedBufferNames, ANameIsMadeOnFirstUseWhereTheProfileAllowsIt) {
  const GLubyte bytes[4] = {1, 2, 3, 4};
  // Any value works as long as glGenBuffers has not returned it in this context.
  constexpr GLuint kNeverGenerated = 4321;
  gl("glNamedBufferDataEXT", kNeverGenerated, GLsizeiptr(4), static_cast<const void*>(bytes), GLenum(GL_STATIC_DRAW));
  if (GetParam().refusesUngeneratedNames) {
    // The refusal has two halves: the error, and no object left behind under the name.
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(gl<GLboolean>("glIsBuffer", kNeverGenerated), GLboolean(GL_FALSE));
  } else {
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(gl<GLboolean>("glIsBuffer", kNeverGenerated), GLboolean(GL_TRUE));
  }
  // A generated name that was never bound has no object yet: the call
  // makes it in every profile.
  const GLuint generated = genBuffer();
  gl("glNamedBufferDataEXT", generated, GLsizeiptr(4), static_cast<const void*>(bytes), GLenum(GL_STATIC_DRAW));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Starts as zeros while the stored bytes are all non-zero, so a read that writes nothing fails
  // the comparison.
  GLubyte out[4] = {};
  gl("glGetNamedBufferSubDataEXT", generated, GLintptr(0), GLsizeiptr(4), static_cast<void*>(out));
  EXPECT_EQ(std::memcmp(out, bytes, 4), 0);
}

// The size of a storage and the length of a range are checked before the
// name is looked up: a name that does not exist is neither made nor
// refused for itself.
TEST_P(NamedBufferNames, SizeAndLengthAreCheckedBeforeTheName) {
  constexpr GLuint kNeverGenerated = 777;
  // In the core profiles the first row tells the order by its error: an unknown name alone would
  // give GL_INVALID_OPERATION, yet the zero size gives GL_INVALID_VALUE. The second row has a good
  // size, so there the name 0 is what gets refused.
  checkErrors({
      {"storage of 0 bytes",
       [] { gl("glNamedBufferStorageEXT", kNeverGenerated, GLsizeiptr(0), static_cast<const void*>(nullptr), 0u); },
       GL_INVALID_VALUE},
      {"storage of buffer 0",
       [] { gl("glNamedBufferStorageEXT", 0u, GLsizeiptr(16), static_cast<const void*>(nullptr), 0u); },
       GL_INVALID_OPERATION},
      {"a map of no bytes",
       [] { gl<void*>("glMapNamedBufferRangeEXT", kNeverGenerated, GLintptr(0), GLsizeiptr(0), GLbitfield(GL_MAP_READ_BIT)); },
       GL_INVALID_OPERATION},
  });
  // This matters most in the compatibility profile, where looking the name up first would have
  // created it. It also covers the empty map, whose error is the same one an unknown name gets in
  // core.
  EXPECT_EQ(gl<GLboolean>("glIsBuffer", kNeverGenerated), GLboolean(GL_FALSE)) << "no call made the name";
}

class BufferDirectStateDriver : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat().debug(); }

  /// A buffer of \p size bytes of 0, 1, 2, ..., given by a named call.
  static GLuint namedBuffer(GLsizeiptr size, GLenum usage = GL_DYNAMIC_DRAW) {
    // Byte i holds i modulo 256, so in the small buffers used here a value read back tells the
    // offset it came from.
    std::vector<GLubyte> bytes(static_cast<size_t>(size));
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = GLubyte(i);
    const GLuint name = genBuffer();
    // GL copies the data during the call, so the vector may be destroyed on return.
    gl("glNamedBufferDataEXT", name, size, static_cast<const void*>(bytes.data()), usage);
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns a name.
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    return name;
  }
};

TEST_F(BufferDirectStateDriver, ReadsOfAMappedBufferNeedAPersistentMapping) {
  const GLuint persistent = genBuffer();
  gl("glBindBuffer", GLenum(GL_COPY_READ_BUFFER), persistent);
  const GLubyte bytes[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  // The same bits serve as storage flags and as map access: GL allows a persistent mapping only on
  // storage created with GL_MAP_PERSISTENT_BIT.
  const GLbitfield flags = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT;
  gl("glBufferStorage", GLenum(GL_COPY_READ_BUFFER), GLsizeiptr(8), static_cast<const void*>(bytes), flags);
  ASSERT_NE(gl<void*>("glMapBufferRange", GLenum(GL_COPY_READ_BUFFER), GLintptr(0), GLsizeiptr(8), flags), nullptr);
  GLubyte out[4] = {};
  // Four bytes from offset 2 of 9, 8, 7, 6, 5, 4, 3, 2 are 7, 6, 5, 4.
  gl("glGetBufferSubData", GLenum(GL_COPY_READ_BUFFER), GLintptr(2), GLsizeiptr(4), static_cast<void*>(out));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(std::vector<GLubyte>(out, out + 4), (std::vector<GLubyte>{7, 6, 5, 4}));

  const GLuint plain = namedBuffer(8);
  // Uses the other copy target so that the persistently mapped buffer stays bound to
  // GL_COPY_READ_BUFFER for the range case below.
  gl("glBindBuffer", GLenum(GL_COPY_WRITE_BUFFER), plain);
  ASSERT_NE(gl<void*>("glMapBuffer", GLenum(GL_COPY_WRITE_BUFFER), GLenum(GL_READ_ONLY)), nullptr);
  checkErrors({
      {"a plain mapping", [&] {
         gl("glGetBufferSubData", GLenum(GL_COPY_WRITE_BUFFER), GLintptr(0), GLsizeiptr(4), static_cast<void*>(out));
       }, GL_INVALID_OPERATION},
      {"its named form", [&] {
         gl("glGetNamedBufferSubDataEXT", plain, GLintptr(0), GLsizeiptr(4), static_cast<void*>(out));
       }, GL_INVALID_OPERATION},
      {"past the end", [&] {
         // 6 + 4 = 10 exceeds the 8 bytes. This buffer's mapping is persistent, so the range alone
         // causes the error.
         gl("glGetBufferSubData", GLenum(GL_COPY_READ_BUFFER), GLintptr(6), GLsizeiptr(4), static_cast<void*>(out));
       }, GL_INVALID_VALUE},
      {"no target", [&] {
         gl("glGetBufferSubData", GLenum(GL_TEXTURE_2D), GLintptr(0), GLsizeiptr(4), static_cast<void*>(out));
       }, GL_INVALID_ENUM},
  });
}

TEST_F(BufferDirectStateDriver, ACopyBetweenNamedBuffersMovesTheBytes) {
  const GLuint source = namedBuffer(16);
  const GLuint destination = genBuffer();
  // Null data allocates the 16 bytes with undefined contents, so only the range the copy fills can
  // be compared afterwards.
  gl("glNamedBufferDataEXT", destination, GLsizeiptr(16), static_cast<const void*>(nullptr), GLenum(GL_STATIC_DRAW));
  // Source bytes 4 to 9 land at 8 to 13 of the destination. The offsets differ, so swapping them
  // would show in the values.
  gl("glNamedCopyBufferSubDataEXT", source, destination, GLintptr(4), GLintptr(8), GLsizeiptr(6));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLubyte out[6] = {};
  gl("glGetNamedBufferSubDataEXT", destination, GLintptr(8), GLsizeiptr(6), static_cast<void*>(out));
  EXPECT_EQ(std::vector<GLubyte>(out, out + 6), (std::vector<GLubyte>{4, 5, 6, 7, 8, 9}));
  checkErrors({
      {"no source", [&] { gl("glNamedCopyBufferSubDataEXT", 0u, destination, GLintptr(0), GLintptr(0), GLsizeiptr(1)); },
       GL_INVALID_OPERATION},
      {"no destination", [&] { gl("glNamedCopyBufferSubDataEXT", source, 0u, GLintptr(0), GLintptr(0), GLsizeiptr(1)); },
       GL_INVALID_OPERATION},
      {"past the source's end",
       [&] { gl("glNamedCopyBufferSubDataEXT", source, destination, GLintptr(12), GLintptr(0), GLsizeiptr(8)); },
       GL_INVALID_VALUE},
      {"overlapping within one buffer",
       [&] { gl("glNamedCopyBufferSubDataEXT", source, source, GLintptr(0), GLintptr(4), GLsizeiptr(8)); },
       GL_INVALID_VALUE},
  });
}

TEST_F(BufferDirectStateDriver, TheParameterQueryAnswersGlsBufferParameters) {
  const GLuint mutableBuffer = namedBuffer(24, GL_STREAM_READ);
  // The buffer has to stay mapped through the loop below: the rows for the mapped state, access
  // flags, offset and length describe this mapping.
  ASSERT_NE(gl<void*>("glMapNamedBufferRangeEXT", mutableBuffer, GLintptr(8), GLsizeiptr(4), GLbitfield(GL_MAP_READ_BIT)),
            nullptr);
  const GLuint immutable = genBuffer();
  gl("glNamedBufferStorageEXT", immutable, GLsizeiptr(32), static_cast<const void*>(nullptr),
     GLbitfield(GL_MAP_WRITE_BIT | GL_DYNAMIC_STORAGE_BIT));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  struct Case {
    GLuint buffer;
    GLenum pname;
    GLint value;
  } cases[] = {
      {mutableBuffer, GL_BUFFER_SIZE, 24},
      {mutableBuffer, GL_BUFFER_USAGE, GL_STREAM_READ},
      {mutableBuffer, GL_BUFFER_MAPPED, GL_TRUE},
      {mutableBuffer, GL_BUFFER_ACCESS_FLAGS, GL_MAP_READ_BIT},
      {mutableBuffer, GL_BUFFER_MAP_OFFSET, 8},
      {mutableBuffer, GL_BUFFER_MAP_LENGTH, 4},
      {mutableBuffer, GL_BUFFER_IMMUTABLE_STORAGE, GL_FALSE},
      {immutable, GL_BUFFER_SIZE, 32},
      {immutable, GL_BUFFER_MAPPED, GL_FALSE},
      {immutable, GL_BUFFER_IMMUTABLE_STORAGE, GL_TRUE},
      {immutable, GL_BUFFER_STORAGE_FLAGS, GL_MAP_WRITE_BIT | GL_DYNAMIC_STORAGE_BIT},
  };
  for (const Case& c : cases) {
    // No row expects -1, so a query that writes nothing is caught.
    GLint value = -1;
    gl("glGetNamedBufferParameterivEXT", c.buffer, c.pname, &value);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << std::hex << c.pname;
    EXPECT_EQ(value, c.value) << std::hex << c.pname;
  }
  GLint untouched = -1;
  // The map pointer has a query of its own that returns a pointer; the integer query refuses the
  // name and must leave the output alone.
  gl("glGetNamedBufferParameterivEXT", immutable, GLenum(GL_BUFFER_MAP_POINTER), &untouched);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(untouched, -1);
}

// The alignment a one-byte buffer of each target's allocation kind would
// be placed with. Targets of one kind agree; the value is a power of two
// no smaller than a page, and a buffer of the kind placed in GPU memory
// starts on it.
TEST_F(BufferDirectStateDriver, TheAlignmentQueryAnswersPerAllocationKind) {
  // The lambdas check the returned 0 and checkErrors the GL error. A result of 0 cannot be
  // confused with an answer, since answers are at least 4096.
  checkErrors({
      {"a value other than 1024",
       [] { EXPECT_EQ(gl<GLuint>("glCalculateBufferAlignmentZAREL", GLenum(GL_ARRAY_BUFFER), GLint(0)), 0u); },
       GL_INVALID_VALUE},
      {"no buffer target",
       [] { EXPECT_EQ(gl<GLuint>("glCalculateBufferAlignmentZAREL", GLenum(GL_TEXTURE_2D), kAlignmentQuery), 0u); },
       GL_INVALID_ENUM},
  });
  // Targets are compared only within their row, against its first entry; two kinds may share a
  // value without failing.
  const std::vector<std::vector<GLenum>> kinds = {
      {GL_ARRAY_BUFFER, GL_PARAMETER_BUFFER_ARB, GL_DRAW_INDIRECT_BUFFER},
      {GL_ELEMENT_ARRAY_BUFFER},
      {GL_UNIFORM_BUFFER},
      {GL_TRANSFORM_FEEDBACK_BUFFER},
      {GL_PIXEL_PACK_BUFFER, GL_PIXEL_UNPACK_BUFFER, GL_TEXTURE_BUFFER, GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER,
       GL_SHADER_STORAGE_BUFFER, GL_DISPATCH_INDIRECT_BUFFER, GL_QUERY_BUFFER, GL_ATOMIC_COUNTER_BUFFER},
  };
  for (const std::vector<GLenum>& kind : kinds) {
    const GLuint first = gl<GLuint>("glCalculateBufferAlignmentZAREL", kind[0], kAlignmentQuery);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << std::hex << kind[0];
    EXPECT_GE(first, 4096u) << std::hex << kind[0];
    // Clearing the lowest set bit leaves 0 for a power of two: 4096 & 4095 is 0, but 6144 & 6143
    // is 4096. Zero would pass too, which the check above rules out.
    EXPECT_EQ(first & (first - 1), 0u) << std::hex << kind[0];
    for (GLenum target : kind)
      EXPECT_EQ(gl<GLuint>("glCalculateBufferAlignmentZAREL", target, kAlignmentQuery), first) << std::hex << target;
  }
}

TEST_F(BufferDirectStateDriver, SyncRefusesBadEventsAndNamesOnePerMessage) {
  const GLuint valid = namedBuffer(16);
  gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
  // Discards earlier messages so that the searches below see only what their own call logged.
  drainLog();
  const size_t waitsBefore = kernel().waits().size();
  // The bad name stands second, so the message has to report index 1 and not simply the start of
  // the list.
  const GLuint names[2] = {valid, 999};
  gl("glSyncBufferStorageMemoryZAREL", kSyncCheckNames, 2u, names);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_NE(drainLog().find("<buffers>[1] = 999 is not valid/exist."), std::string::npos);
  // One past the last event used here; the message prints it in decimal, 24627. The count of 1
  // leaves out the bad name, so only the event is at fault.
  gl("glSyncBufferStorageMemoryZAREL", GLenum(0x6033), 1u, names);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_NE(drainLog().find("<syncEvent> 24627 is not valid."), std::string::npos);
  EXPECT_EQ(kernel().waits().size(), waitsBefore) << "nothing waits";
}

// A wait is needed when the latest stamp of the named buffers' uses is
// one the GPU has not completed: the read of a vertex buffer stamps it, so
// only the event that takes reads into account waits for it, and the
// latest stamp counts wherever its buffer stands in the list.
TEST_F(BufferDirectStateDriver, SyncWaitsForTheLatestUseItTakesIntoAccount) {
  const GLuint early = namedBuffer(64);
  const GLuint late = namedBuffer(64);
  // Makes the GPU read the buffer as vertices: three points of four floats take 48 of its 64
  // bytes. The bind must precede glVertexAttribPointer, which records the buffer bound at that
  // moment, and the flush submits the draw to the kernel.
  const auto drawFrom = [](GLuint buffer) {
    gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffer);
    gl("glEnableVertexAttribArray", 0u);
    gl("glVertexAttribPointer", 0u, GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(0),
       static_cast<const void*>(nullptr));
    gl("glDrawArrays", GLenum(GL_POINTS), GLint(0), GLsizei(3));
    gl("glFlush");
  };
  // Submitted work now stays incomplete until something waits or the test completes it, which lets
  // one draw be finished and the next still pending.
  kernel().setGpuProgress(sim::GpuProgress::OnWait);
  drawFrom(early);
  kernel().completeAllBatches();
  drawFrom(late);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  ASSERT_LT(kernel().completedSeqno(), kernel().lastSeqno()) << "the second draw is still running";

  struct Case {
    const char* what;
    GLenum event;
    std::vector<GLuint> names;
    bool waits;
  } cases[] = {
      {"only the names are checked", kSyncCheckNames, {early, late}, false},
      {"neither buffer was written", kSyncAfterWrites, {early, late}, false},
      {"only the early buffer, completed", kSyncAfterAccess, {early}, false},
      {"the late read comes last", kSyncAfterAccess, {early, late}, true},
  };
  // The row that waits has to come last: its wait completes the late draw, after which no row
  // would have anything to wait for.
  for (const Case& c : cases) {
    const size_t before = kernel().waits().size();
    gl("glSyncBufferStorageMemoryZAREL", c.event, GLuint(c.names.size()), c.names.data());
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what;
    // Only growth is compared, so one call may wait more than once.
    EXPECT_EQ(kernel().waits().size() > before, c.waits) << c.what;
  }
  EXPECT_EQ(kernel().completedSeqno(), kernel().lastSeqno()) << "the wait ran the GPU up to the late draw";

  // The loop's last wait completed everything, so a new draw gives the late buffer a pending read
  // again.
  drawFrom(late);
  ASSERT_LT(kernel().completedSeqno(), kernel().lastSeqno());
  const size_t before = kernel().waits().size();
  // With this order, code that kept the stamp of the last name instead of the latest stamp would
  // miss the wait; the earlier order would not reveal it.
  const GLuint lateFirst[2] = {late, early};
  gl("glSyncBufferStorageMemoryZAREL", kSyncAfterAccess, 2u, lateFirst);
  EXPECT_GT(kernel().waits().size(), before) << "the late read listed first";
  EXPECT_EQ(kernel().completedSeqno(), kernel().lastSeqno());

  // A copy writes its destination on the GPU: the event that waits for
  // writes waits for it, and not for the source the copy only read.
  gl("glNamedCopyBufferSubDataEXT", early, late, GLintptr(0), GLintptr(0), GLsizeiptr(16));
  // Submits the copy, so that the kernel has a pending sequence number for it.
  gl("glFlush");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  ASSERT_LT(kernel().completedSeqno(), kernel().lastSeqno()) << "the copy is still running";
  const struct {
    const char* what;
    GLuint buffer;
    bool waits;
  } writes[] = {{"the source", early, false}, {"the destination", late, true}};
  // The source is tried first because the destination's wait completes the copy, and a later check
  // of the source would then prove nothing.
  for (const auto& w : writes) {
    const size_t waited = kernel().waits().size();
    gl("glSyncBufferStorageMemoryZAREL", kSyncAfterWrites, 1u, &w.buffer);
    EXPECT_EQ(kernel().waits().size() > waited, w.waits) << w.what;
  }
  // Undoes the OnWait setting made at the start of the test.
  kernel().setGpuProgress(sim::GpuProgress::Immediate);
}

} // namespace
} // namespace qa::test
