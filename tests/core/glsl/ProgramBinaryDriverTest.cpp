// Program binaries through the loaded driver: glGetProgramBinary of a
// linked vertex and fragment program, glProgramBinary into a fresh program
// that then answers as the linked one, the errors of both calls, the line
// each refused binary leaves, binaries of another build and of another
// GPU, and containers the reader accepts but that miss what a save always
// writes; the further variants a binary keeps, drawn after a load without
// a compile, damaged, or without GPU memory for their kernels. The test
// reads and rebuilds containers with its own inflate and word hash.
#include "tests/support/ShaderCompileContext.h"
#include "tests/core/glsl/PlainBinaryContainer.h"
#include "tests/support/LittleEndianBytes.h"
#include "tests/support/StandInBackEnd.h"
#include "platform/backend/Zivido.h"

#include <dlfcn.h>
#include <zlib.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kProgramBinaryVertex = "#version 330\nin vec4 p;\nin vec4 q;\nuniform vec4 offset;\n"
                                "void main() { gl_Position = p + q + offset; }\n";
constexpr const char* kProgramBinaryFragment = "#version 330\nuniform vec4 tint;\nout vec4 c;\nvoid main() { c = tint; }\n";
constexpr uint32_t kNosBytes = 224;

constexpr const char* kCorrupted = "Corrupted shader binary.\n";

/// A container's sections in directory order, as (type, bytes with their
/// padding), with its header bytes.
struct Container {
  uint8_t header[4] = {};
  std::vector<std::pair<uint8_t, Bytes>> sections;

  Bytes* section(uint8_t type) {
    for (auto& s : sections)
      if (s.first == type)
        return &s.second;
    return nullptr;
  }
  void drop(uint8_t type) {
    for (auto it = sections.begin(); it != sections.end(); ++it)
      if (it->first == type) {
        sections.erase(it);
        return;
      }
  }
};

Container decode(const Bytes& bytes) {
  Container container;
  if (bytes.size() < 4 + 9) {
    ADD_FAILURE() << "no container";
    return container;
  }
  std::memcpy(container.header, bytes.data(), 4);
  Bytes body;
  if (bytes[1] == '2') {
    body.resize(1 << 20);
    uLongf size = uLongf(body.size());
    EXPECT_EQ(uncompress(body.data(), &size, bytes.data() + 4, uLong(bytes.size() - 4)), Z_OK);
    body.resize(size);
  } else {
    body.assign(bytes.begin() + 4, bytes.end());
  }
  size_t offset = 1 + 5 * size_t(body[0]);
  for (uint32_t i = 0; i < body[0]; ++i) {
    const uint32_t size = u32At(body, 2 + 5 * i);
    container.sections.push_back({body[1 + 5 * i], Bytes(body.begin() + long(offset), body.begin() + long(offset + size))});
    offset += size;
  }
  return container;
}

/// A plain container of \p container's sections, padded and hashed.
Bytes encode(const Container& container) {
  return assemblePlainContainer(container.sections, 1, container.header[3]);
}

class ProgramBinaries : public ShaderCompileContext {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override { return overrides; }
  sim::SimulatedGpu simulatedGpu() const override { return gpu; }

  GLuint linkedProgram() { return linkedOf({{GL_VERTEX_SHADER, kProgramBinaryVertex}, {GL_FRAGMENT_SHADER, kProgramBinaryFragment}}); }

  /// The program's binary, taken with exactly GL_PROGRAM_BINARY_LENGTH
  /// bytes.
  static Bytes binaryOf(GLuint program) {
    const GLint length = programParameter(program, GL_PROGRAM_BINARY_LENGTH);
    EXPECT_GT(length, 0);
    Bytes bytes(size_t(length > 0 ? length : 0));
    GLsizei written = -1;
    GLenum format = 0;
    gl("glGetProgramBinary", program, GLsizei(length), &written, &format, static_cast<void*>(bytes.data()));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(written, length);
    EXPECT_EQ(format, 1u);
    return bytes;
  }

  /// A fresh program loaded from \p bytes, the load leaving \p error;
  /// answers it.
  static GLuint loaded(const Bytes& bytes, GLenum error = GL_NO_ERROR) {
    GLuint program = gl<GLuint>("glCreateProgram");
    gl("glProgramBinary", program, GLenum(1), static_cast<const void*>(bytes.data()), GLsizei(bytes.size()));
    EXPECT_EQ(glError(), error);
    return program;
  }

  std::vector<std::pair<std::string, std::string>> overrides;
  sim::SimulatedGpu gpu;
};

TEST_F(ProgramBinaries, ALoadedProgramAnswersAsTheLinkedOne) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  const GLuint linked = linkedProgram();
  const Bytes bytes = binaryOf(linked);
  Container container = decode(bytes);
  std::vector<uint8_t> types;
  for (const auto& s : container.sections)
    types.push_back(s.first);
  EXPECT_EQ(types, (std::vector<uint8_t>{1, 2, 3, 5, 9, 4}));

  backEnd.reset();
  const GLuint program = loaded(bytes);
  EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 1) << programInfoLog(program);
  EXPECT_EQ(programInfoLog(program), "");
  EXPECT_EQ(backEnd.compileRequests(), 0u) << "the loaded machine code is used";
  for (const char* name : {"p", "q"})
    EXPECT_EQ(gl<GLint>("glGetAttribLocation", program, name), gl<GLint>("glGetAttribLocation", linked, name))
        << name;
  for (const char* name : {"offset", "tint"}) {
    EXPECT_EQ(gl<GLint>("glGetUniformLocation", program, name), gl<GLint>("glGetUniformLocation", linked, name))
        << name;
    EXPECT_NE(gl<GLint>("glGetUniformLocation", program, name), -1) << name;
  }
  EXPECT_EQ(programParameter(program, GL_ACTIVE_UNIFORMS), programParameter(linked, GL_ACTIVE_UNIFORMS));
  EXPECT_EQ(gl<GLint>("glGetFragDataLocation", program, "c"), 0) << "the only output takes location 0";
  EXPECT_EQ(gl<GLint>("glGetFragDataLocation", program, "c"), gl<GLint>("glGetFragDataLocation", linked, "c"));
  EXPECT_EQ(gl<GLint>("glGetFragDataLocation", program, "tint"), -1);
  EXPECT_EQ(gl<GLenum>("glGetError"), GLenum(GL_NO_ERROR));
  // A loaded program is used and saved again like a linked one.
  gl("glUseProgram", program);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glUseProgram", GLuint(0));
  EXPECT_EQ(decode(binaryOf(program)).sections.size(), container.sections.size());
}

// Uniform arrays and matrices travel in the metadata's uniform store.
TEST_F(ProgramBinaries, UniformArraysLoadBack) {
  const char* vertex = "#version 330\nin vec4 p;\nuniform vec4 offset;\nuniform mat4 m[8];\n"
                       "void main() { gl_Position = m[int(p.w)] * p + offset; }\n";
  const char* fragment = "#version 330\nuniform vec4 tint;\nuniform vec4 palette[16];\nout vec4 c;\n"
                         "void main() { c = tint * palette[int(tint.w)]; }\n";
  GLuint linked = gl<GLuint>("glCreateProgram");
  gl("glAttachShader", linked, compiled(GL_VERTEX_SHADER, vertex));
  gl("glAttachShader", linked, compiled(GL_FRAGMENT_SHADER, fragment));
  gl("glLinkProgram", linked);
  ASSERT_EQ(programParameter(linked, GL_LINK_STATUS), 1) << programInfoLog(linked);
  const GLuint program = loaded(binaryOf(linked));
  EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 1) << programInfoLog(program);
  for (const char* name : {"offset", "m[3]", "tint", "palette[15]"})
    EXPECT_EQ(gl<GLint>("glGetUniformLocation", program, name), gl<GLint>("glGetUniformLocation", linked, name))
        << name;
}

TEST_F(ProgramBinaries, EntryPointErrors) {
  const GLuint program = linkedProgram();
  const GLint length = programParameter(program, GL_PROGRAM_BINARY_LENGTH);
  Bytes bytes(static_cast<size_t>(length));
  GLsizei written = -1;
  GLenum format = 0;
  const GLuint fresh = gl<GLuint>("glCreateProgram");
  const GLuint shader = gl<GLuint>("glCreateShader", GLenum(GL_VERTEX_SHADER));
  void* data = bytes.data();
  const void* constData = bytes.data();
  checkErrors({
      {"bufSize one byte short", [&] { gl("glGetProgramBinary", program, GLsizei(length - 1), &written, &format, data); },
       GL_INVALID_OPERATION},
      {"an unlinked program", [&] { gl("glGetProgramBinary", fresh, GLsizei(length), &written, &format, data); },
       GL_INVALID_OPERATION},
      {"an unknown name", [&] { gl("glGetProgramBinary", GLuint(9999), GLsizei(length), &written, &format, data); },
       GL_INVALID_VALUE},
      {"a shader", [&] { gl("glGetProgramBinary", shader, GLsizei(length), &written, &format, data); },
       GL_INVALID_OPERATION},
      {"another format", [&] { gl("glProgramBinary", fresh, GLenum(2), constData, GLsizei(length)); },
       GL_INVALID_ENUM},
      {"another format before the name", [&] { gl("glProgramBinary", GLuint(9999), GLenum(0), constData, GLsizei(length)); },
       GL_INVALID_ENUM},
      {"load into an unknown name", [&] { gl("glProgramBinary", GLuint(9999), GLenum(1), constData, GLsizei(length)); },
       GL_INVALID_VALUE},
      {"load into a shader", [&] { gl("glProgramBinary", shader, GLenum(1), constData, GLsizei(length)); },
       GL_INVALID_OPERATION},
  });
  EXPECT_EQ(written, -1) << "a refused call writes no length";
  EXPECT_EQ(programParameter(fresh, GL_PROGRAM_BINARY_LENGTH), 0);
  gl("glGetProgramBinary", program, GLsizei(length), &written, &format, data);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(written, length);
  EXPECT_EQ(format, 1u);
}

TEST_F(ProgramBinaries, ARefusedLoadAfterALinkKeepsTheLogAndUnlinks) {
  const GLuint donor = linkedProgram();
  Bytes damaged = binaryOf(donor);
  damaged[damaged.size() / 2] ^= 0x5A;
  const GLuint program = linkedProgram();
  const std::string before = programInfoLog(program);
  gl("glProgramBinary", program, GLenum(1), static_cast<const void*>(damaged.data()), GLsizei(damaged.size()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 0);
  EXPECT_EQ(programInfoLog(program), before + kCorrupted);
  gl("glProgramBinary", program, GLenum(1), static_cast<const void*>(damaged.data()), GLsizei(damaged.size()));
  EXPECT_EQ(programInfoLog(program), before + kCorrupted + kCorrupted) << "a load does not clear the log";
  EXPECT_EQ(programParameter(program, GL_PROGRAM_BINARY_LENGTH), 0);
}

TEST_F(ProgramBinaries, ContainersWithoutWhatASaveWritesAreRefused) {
  const Container valid = decode(binaryOf(linkedProgram()));
  {
    // The re-encoded container itself loads: the cases below differ from it
    // by their one change only.
    const GLuint program = loaded(encode(valid));
    ASSERT_EQ(programParameter(program, GL_LINK_STATUS), 1) << programInfoLog(program);
  }
  Container copy = valid;
  ASSERT_NE(copy.section(5), nullptr);
  const Bytes vertex = *copy.section(5);
  const uint32_t isaLength = u32At(vertex, kNosBytes + 1);
  const size_t afterIsa = kNosBytes + 1 + 4 + isaLength;
  struct Case {
    const char* what;
    void (*change)(Container& c, const Bytes& vertex, uint32_t isaLength, size_t afterIsa);
  } cases[] = {
      {"no build tag", [](Container& c, const Bytes&, uint32_t, size_t) { c.drop(1); }},
      {"no platform record", [](Container& c, const Bytes&, uint32_t, size_t) { c.drop(2); }},
      {"a platform record of 0 bytes",
       [](Container& c, const Bytes&, uint32_t, size_t) { *c.section(2) = Bytes{0, 0, 0, 0}; }},
      {"no metadata", [](Container& c, const Bytes&, uint32_t, size_t) { c.drop(3); }},
      {"metadata of 0 bytes", [](Container& c, const Bytes&, uint32_t, size_t) { *c.section(3) = Bytes{0, 0, 0, 0}; }},
      {"no stages",
       [](Container& c, const Bytes&, uint32_t, size_t) {
         c.drop(5);
         c.drop(9);
       }},
      {"a stage without its record", [](Container& c, const Bytes&, uint32_t, size_t) { c.drop(9); }},
      {"a stage the metadata lacks",
       [](Container& c, const Bytes&, uint32_t, size_t) {
         for (auto& s : c.sections)
           if (s.first == 9)
             s.first = 10;
       }},
      {"a main variant without its executable",
       [](Container& c, const Bytes& v, uint32_t, size_t after) {
         Bytes stage(v.begin(), v.begin() + kNosBytes + 1);
         putU32(stage, 0);
         stage.insert(stage.end(), v.begin() + long(after), v.end());
         *c.section(5) = stage;
       }},
      {"a further variant without its executable",
       [](Container& c, const Bytes& v, uint32_t, size_t after) {
         Bytes stage(v.begin(), v.begin() + long(after));
         putU32(stage, 1);
         stage.insert(stage.end(), v.begin(), v.begin() + kNosBytes + 1);
         putU32(stage, 0);
         stage.insert(stage.end(), v.begin() + long(after + 4), v.end());
         *c.section(5) = stage;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Container changed = valid;
    c.change(changed, vertex, isaLength, afterIsa);
    const GLuint program = loaded(encode(changed));
    EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 0);
    EXPECT_EQ(programInfoLog(program), kCorrupted);
  }
}

/// A container of another build: the tag's last character changed.
Bytes withOtherBuildTag(const Bytes& bytes) {
  Container container = decode(bytes);
  // The section: the tag's uint64 length, the tag, then its padding.
  Bytes& tag = *container.section(1);
  tag[8 + u32At(tag, 0) - 1] ^= 0x01;
  return encode(container);
}

TEST_F(ProgramBinaries, AnotherBuildIsRefusedWhileTheCheckIsOn) {
  const GLuint program = loaded(withOtherBuildTag(binaryOf(linkedProgram())));
  EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 0);
  EXPECT_EQ(programInfoLog(program), "Version of binary not compatible with the driver.\n");
}

class ProgramBinariesUnchecked : public ProgramBinaries {
protected:
  void SetUp() override {
    overrides = {{"OGL_checkProgramBinaryBuildId", "0"}};
    ProgramBinaries::SetUp();
  }
};

TEST_F(ProgramBinariesUnchecked, AnotherBuildLoadsWithTheCheckOff) {
  const GLuint program = loaded(withOtherBuildTag(binaryOf(linkedProgram())));
  EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 1) << programInfoLog(program);
  EXPECT_EQ(programInfoLog(program), "");
}

class ProgramBinariesPlain : public ProgramBinaries {
protected:
  void SetUp() override {
    overrides = {{"OGL_enableProgramBinaryCompression", "0"}};
    ProgramBinaries::SetUp();
  }
};

TEST_F(ProgramBinariesPlain, APlainBinaryRoundTrips) {
  const Bytes bytes = binaryOf(linkedProgram());
  EXPECT_EQ(bytes[1], '1');
  const GLuint program = loaded(bytes);
  EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 1) << programInfoLog(program);
}

class ProgramBinariesReloaded : public ProgramBinaries {
protected:
  void SetUp() override {
    overrides = {{"OGL_testProgramBinary", "1"}};
    ProgramBinaries::SetUp();
  }
};

// Every link goes through a save and a load of its binary.
TEST_F(ProgramBinariesReloaded, ALinkedProgramIsReloadedFromItsBinary) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  const GLuint program = linkedProgram();
  EXPECT_EQ(programInfoLog(program), "");
  EXPECT_EQ(backEnd.compileRequests(), 2u) << "the reload compiles nothing";
  EXPECT_NE(gl<GLint>("glGetUniformLocation", program, "tint"), -1);
  EXPECT_EQ(programParameter(program, GL_ACTIVE_UNIFORMS), 2);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// Saved on one simulated GPU, loaded on another: the driver is loaded again
// on the second GPU within the test.
TEST_F(ProgramBinaries, ABinaryOfAnotherGpuIsRefused) {
  const Bytes bytes = binaryOf(linkedProgram());
  Container flagged = decode(bytes);
  flagged.header[3] = 7;
  const Bytes flaggedBytes = encode(flagged);
  TearDown();
  gpu.EuTotal = 18;
  SetUp();
  ASSERT_FALSE(HasFatalFailure());
  const std::string message = "Platform info read from binary not compatible with the driver.";
  {
    const GLuint program = loaded(bytes);
    EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 0);
    EXPECT_EQ(programInfoLog(program), message + "\n");
  }
  {
    // With the header flags byte set the driver's own description follows.
    const GLuint program = loaded(flaggedBytes);
    EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 0);
    const std::string log = programInfoLog(program);
    const std::string head = message + "\n\nCurrent driver Platform info:\n";
    ASSERT_EQ(log.compare(0, head.size(), head), 0) << log;
    EXPECT_NE(log.find("EUCount=18"), std::string::npos) << log;
  }
}

//===----------------------------------------------------------------------===//
// The link cache
//===----------------------------------------------------------------------===//

constexpr const char* kOtherVertex = "#version 330\nin vec4 p;\nuniform vec4 shift;\n"
                                     "void main() { gl_Position = p * shift; }\n";
constexpr const char* kBrokenVertex = "#version 330\nvoid main() { gl_Position = undefined; }\n";
constexpr const char* kEmptyMain = "#version 330\nvoid main() {}\n";

class LinkCache : public ProgramBinaries {
protected:
  void SetUp() override {
    overrides = {{"OGL_disableShaderCache", "0"}};
    ProgramBinaries::SetUp();
  }

  GLuint programOf(std::initializer_list<GLuint> shaders) {
    GLuint program = gl<GLuint>("glCreateProgram");
    for (GLuint shader : shaders)
      gl("glAttachShader", program, shader);
    return program;
  }

  static GLint uniformLocation(GLuint program, const char* name) {
    return gl<GLint>("glGetUniformLocation", program, name);
  }

  /// The commands one client-array draw with \p program submits, by name,
  /// with the primitive's dwords; the program is left current.
  std::pair<std::vector<std::string>, std::vector<uint32_t>> drawnCommands(GLuint program) {
    static const float kPositions[12] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1};
    gl("glUseProgram", program);
    for (const char* name : {"p", "q"}) {
      const GLuint attribute = GLuint(gl<GLint>("glGetAttribLocation", program, name));
      gl("glVertexAttribPointer", attribute, GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(0),
         static_cast<const void*>(kPositions));
      gl("glEnableVertexAttribArray", attribute);
    }
    const size_t start = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    gl("glFlush");
    std::pair<std::vector<std::string>, std::vector<uint32_t>> drawn;
    for (size_t b = start; b < kernel().submittedBatches().size(); ++b)
      for (const DecodedCommand& c : decodeBatch(kernel().submittedBatches()[b].Dwords).Commands) {
        drawn.first.push_back(c.name());
        if (std::strcmp(c.name(), "PRIMITIVE") == 0)
          drawn.second = c.Dwords;
      }
    return drawn;
  }
};

// Two contexts of one screen, not sharing objects: the second link of the
// program is answered from the cache without a back-end compile.
TEST_F(LinkCache, TheSameProgramInAnotherContextIsAnsweredFromTheCache) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  const GLuint first = linkedProgram();
  EXPECT_EQ(backEnd.compileRequests(), 2u);
  const GLint offset = uniformLocation(first, "offset");
  const GLint tint = uniformLocation(first, "tint");

  DriContextHandle* other = createContext(request());
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(core_->bindContext(other, Drawable, Drawable), 1);
  const GLuint program = programOf({compiled(GL_VERTEX_SHADER, kProgramBinaryVertex), compiled(GL_FRAGMENT_SHADER, kProgramBinaryFragment)});
  backEnd.reset();
  gl("glLinkProgram", program);
  EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 1) << programInfoLog(program);
  EXPECT_EQ(programInfoLog(program), "");
  EXPECT_EQ(backEnd.compileRequests(), 0u) << "answered from the link cache";
  EXPECT_EQ(uniformLocation(program, "offset"), offset);
  EXPECT_EQ(uniformLocation(program, "tint"), tint);
  const auto answered = drawnCommands(program);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(backEnd.compileRequests(), 0u) << "the draw used the cached variants";
  gl("glUseProgram", GLuint(0));
  ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
  core_->destroyContext(other);

  // The first context's first draw with the linked program: both contexts
  // start from their initial state, so the batches hold the same commands.
  const auto linked = drawnCommands(first);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  ASSERT_FALSE(linked.second.empty()) << "the draw reached the kernel";
  EXPECT_EQ(answered.first, linked.first);
  EXPECT_EQ(answered.second, linked.second);
  gl("glUseProgram", GLuint(0));
}

// The shaders of a linked program attached to another program: their
// compile results were released by the first link.
TEST_F(LinkCache, TheSameShadersInAnotherProgramAreAnsweredFromTheCache) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  const GLuint vertex = compiled(GL_VERTEX_SHADER, kProgramBinaryVertex);
  const GLuint fragment = compiled(GL_FRAGMENT_SHADER, kProgramBinaryFragment);
  const GLuint first = programOf({vertex, fragment});
  gl("glLinkProgram", first);
  ASSERT_EQ(programParameter(first, GL_LINK_STATUS), 1) << programInfoLog(first);
  for (int i = 0; i < 2; ++i) {
    const GLuint program = programOf({vertex, fragment});
    backEnd.reset();
    gl("glLinkProgram", program);
    EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 1) << programInfoLog(program);
    EXPECT_EQ(backEnd.compileRequests(), 0u) << "link " << i;
    gl("glDeleteProgram", program);
  }
}

// A hit stands in for a link: it must give what the link would.
TEST_F(LinkCache, AHitGivesWhatTheLinkWould) {
  linkedProgram();
  {
    // Shaders of the same sources that were never compiled.
    const GLuint program = programOf({createWithSource(GL_VERTEX_SHADER, kProgramBinaryVertex),
                                      createWithSource(GL_FRAGMENT_SHADER, kProgramBinaryFragment)});
    gl("glLinkProgram", program);
    EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 0) << "never compiled";
  }
  {
    // A shader whose last compile failed.
    const GLuint vertex = compiled(GL_VERTEX_SHADER, kProgramBinaryVertex);
    const GLchar* broken[] = {kBrokenVertex};
    gl("glShaderSource", vertex, GLsizei(1), broken, static_cast<const GLint*>(nullptr));
    gl("glCompileShader", vertex);
    const GLuint program = programOf({vertex, compiled(GL_FRAGMENT_SHADER, kProgramBinaryFragment)});
    gl("glLinkProgram", program);
    EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 0) << "last compile failed";
  }
  {
    // glShaderSource without a recompile: the compiled text links, not the
    // text of another program in the cache.
    const GLuint other = programOf({compiled(GL_VERTEX_SHADER, kOtherVertex), compiled(GL_FRAGMENT_SHADER, kProgramBinaryFragment)});
    gl("glLinkProgram", other);
    ASSERT_EQ(programParameter(other, GL_LINK_STATUS), 1) << programInfoLog(other);
    const GLuint vertex = compiled(GL_VERTEX_SHADER, kProgramBinaryVertex);
    const GLchar* replaced[] = {kOtherVertex};
    gl("glShaderSource", vertex, GLsizei(1), replaced, static_cast<const GLint*>(nullptr));
    const GLuint program = programOf({vertex, compiled(GL_FRAGMENT_SHADER, kProgramBinaryFragment)});
    gl("glLinkProgram", program);
    EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 1) << programInfoLog(program);
    EXPECT_NE(uniformLocation(program, "offset"), -1);
    EXPECT_EQ(uniformLocation(program, "shift"), -1);
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(LinkCache, OneTextInTwoStagesGivesTwoKeys) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  const GLuint vertexOnly = programOf({compiled(GL_VERTEX_SHADER, kEmptyMain)});
  gl("glLinkProgram", vertexOnly);
  ASSERT_EQ(programParameter(vertexOnly, GL_LINK_STATUS), 1) << programInfoLog(vertexOnly);
  const GLuint fragmentOnly = programOf({compiled(GL_FRAGMENT_SHADER, kEmptyMain)});
  backEnd.reset();
  gl("glLinkProgram", fragmentOnly);
  ASSERT_EQ(programParameter(fragmentOnly, GL_LINK_STATUS), 1) << programInfoLog(fragmentOnly);
  EXPECT_EQ(backEnd.compileRequests(), 1u) << "linked, not loaded as the vertex-only program";
  // The second link of the fragment-only program is a hit.
  const GLuint again = programOf({compiled(GL_FRAGMENT_SHADER, kEmptyMain)});
  backEnd.reset();
  gl("glLinkProgram", again);
  EXPECT_EQ(programParameter(again, GL_LINK_STATUS), 1) << programInfoLog(again);
  EXPECT_EQ(backEnd.compileRequests(), 0u);
}

//===----------------------------------------------------------------------===//
// Further variants
//===----------------------------------------------------------------------===//

constexpr const char* kProgramBinaryEsVertex = "#version 300 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kProgramBinaryEsFragment = "#version 300 es\nprecision mediump float;\nout vec4 c;\n"
                                    "void main() { c = vec4(1.0); }\n";
constexpr GLenum kUnsignedInt1010102 = 0x8DF6; // GL_UNSIGNED_INT_10_10_10_2_OES
constexpr GLenum kInt1010102 = 0x8DF7;         // GL_INT_10_10_10_2_OES

/// A debug ES context whose binaries keep up to two further variants per
/// stage. The vertex kernel has a size nothing else here allocates (the
/// code and 512 bytes of slack, rounded to pages), so that a test can make
/// exactly the vertex variants' uploads fail. Attribute "p" reads a buffer
/// as floats, or as unsigned or signed 10-10-10-2 data, which the vertex
/// fetch cannot convert itself: each of those states takes a vertex variant
/// of its own.
class FurtherVariants : public ProgramBinaries {
protected:
  static constexpr uint64_t kVertexKernelBufferBytes = 0x23000;

  ContextRequest request() const override { return ContextRequest::gles().debug(); }

  void SetUp() override {
    overrides = {{"OGL_maxNOSesInProgramBinary", "2"}};
    ProgramBinaries::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(backEnd.ready()) << dlerror();
    backEnd.reset();
    ZividoStageConfig config = {};
    config.kernels[0] = vertexKernel.data();
    config.kernelSizes[0] = uint32_t(vertexKernel.size());
    backEnd.setStageConfig(0, &config);
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffer);
    const std::vector<uint8_t> data(64, 0);
    gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(data.size()), static_cast<const void*>(data.data()),
       GLenum(GL_STATIC_DRAW));
  }

  void TearDown() override {
    if (buffer)
      gl("glDeleteBuffers", GLsizei(1), &buffer);
    backEnd.reset();
    ProgramBinaries::TearDown();
  }

  /// Makes \p program current with "p" enabled.
  void use(GLuint program) {
    gl("glUseProgram", program);
    attribute = GLuint(gl<GLint>("glGetAttribLocation", program, "p"));
    gl("glEnableVertexAttribArray", attribute);
  }

  /// One draw with "p" of \p type; answers whether the batch got its
  /// primitive.
  bool drawWith(GLenum type) {
    gl("glVertexAttribPointer", attribute, GLint(4), type, GLboolean(GL_TRUE), GLsizei(0),
       static_cast<const void*>(nullptr));
    const size_t start = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    gl("glFlush");
    uint32_t primitives = 0;
    for (size_t b = start; b < kernel().submittedBatches().size(); ++b)
      for (const DecodedCommand& c : decodeBatch(kernel().submittedBatches()[b].Dwords).Commands)
        primitives += std::strcmp(c.name(), "PRIMITIVE") == 0;
    return primitives == 1;
  }

  /// A linked program that drew in the three attribute states, so that its
  /// vertex cache holds three variants.
  GLuint drawnProgram() {
    const GLuint program = linkedOf({{GL_VERTEX_SHADER, kProgramBinaryEsVertex}, {GL_FRAGMENT_SHADER, kProgramBinaryEsFragment}});
    use(program);
    EXPECT_TRUE(drawWith(GL_FLOAT));
    EXPECT_TRUE(drawWith(kUnsignedInt1010102));
    EXPECT_TRUE(drawWith(kInt1010102));
    gl("glUseProgram", GLuint(0));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    return program;
  }

  /// The texts of the debug log, oldest first; the log is emptied.
  static std::vector<std::string> takeMessages() {
    std::vector<std::string> texts;
    for (;;) {
      GLenum source = 0, type = 0, severity = 0;
      GLuint id = 0;
      GLsizei length = 0;
      std::vector<GLchar> text(4096);
      if (gl<GLuint>("glGetDebugMessageLog", GLuint(1), GLsizei(text.size()), &source, &type, &id, &severity, &length,
                     text.data()) == 0)
        return texts;
      texts.push_back(text.data());
    }
  }

  /// Where the further variants of a vertex stage section begin: after
  /// the main record, its code's length and its code.
  static size_t furtherVariantsAt(const Bytes& vertex) { return kNosBytes + 1 + 4 + u32At(vertex, kNosBytes + 1); }

  StandInBackEnd backEnd;
  std::vector<uint8_t> vertexKernel = std::vector<uint8_t>(0x22000, 0x5A);
  GLuint buffer = 0;
  GLuint attribute = 0;
};

TEST_F(FurtherVariants, ALoadedProgramDrawsTheSavedStatesWithoutACompile) {
  const Bytes bytes = binaryOf(drawnProgram());
  Container container = decode(bytes);
  ASSERT_NE(container.section(5), nullptr);
  EXPECT_EQ(u32At(*container.section(5), furtherVariantsAt(*container.section(5))), 2u)
      << "the vertex stage saves its two further variants";

  gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
  takeMessages();
  backEnd.reset();
  const GLuint program = loaded(bytes);
  EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 1) << programInfoLog(program);
  EXPECT_EQ(programInfoLog(program), "");
  EXPECT_EQ(backEnd.compileRequests(), 0u) << "the load installs the saved code";
  const std::vector<std::string> messages = takeMessages();
  ASSERT_EQ(messages.size(), 2u) << "each installed further variant says so";
  for (const std::string& message : messages)
    EXPECT_NE(message.find("Vertex shader recompiled due to state change."), std::string::npos) << message;

  use(program);
  EXPECT_TRUE(drawWith(GL_FLOAT));
  EXPECT_TRUE(drawWith(kUnsignedInt1010102));
  EXPECT_TRUE(drawWith(kInt1010102));
  EXPECT_TRUE(drawWith(GL_FLOAT));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(backEnd.compileRequests(), 0u) << "every state was in the binary";
  gl("glUseProgram", GLuint(0));
}

TEST_F(FurtherVariants, ADamagedFurtherVariantRefusesTheBinary) {
  Container valid = decode(binaryOf(drawnProgram()));
  ASSERT_NE(valid.section(5), nullptr);
  const Bytes vertex = *valid.section(5);
  const size_t further = furtherVariantsAt(vertex);
  const size_t furtherCode = further + 4 + kNosBytes + 1;
  ASSERT_EQ(u32At(vertex, further), 2u);
  const struct {
    const char* what;
    Bytes stage;
  } cases[] = {
      {"a count past the records", [&] {
         Bytes b = vertex;
         b[further] = 5;
         return b;
       }()},
      {"code longer than the section", [&] {
         Bytes b = vertex;
         const uint32_t huge = uint32_t(b.size());
         std::memcpy(b.data() + furtherCode, &huge, sizeof huge);
         return b;
       }()},
      {"a section that ends inside the record", Bytes(vertex.begin(), vertex.begin() + long(further + 4 + 100))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Container changed = valid;
    *changed.section(5) = c.stage;
    backEnd.reset();
    const GLuint program = loaded(encode(changed));
    EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 0);
    EXPECT_EQ(programInfoLog(program), kCorrupted);
    EXPECT_EQ(backEnd.compileRequests(), 0u);
  }
}

// The main variant's kernel finds no GPU memory: the stage cannot be made
// ready, so the load fails with GL_OUT_OF_MEMORY and leaves nothing behind.
TEST_F(FurtherVariants, AMainVariantWithoutMemoryFailsTheLoad) {
  const Bytes bytes = binaryOf(drawnProgram());
  const GLuint program = gl<GLuint>("glCreateProgram");
  const unsigned liveBefore = kernel().liveObjectCount();
  kernel().failAllocationsOfSize(kVertexKernelBufferBytes, 0, 1);
  gl("glProgramBinary", program, GLenum(1), static_cast<const void*>(bytes.data()), GLsizei(bytes.size()));
  EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 0);
  EXPECT_EQ(programInfoLog(program), "Error in loading program binary.\n");
  EXPECT_EQ(kernel().liveObjectCount(), liveBefore) << "the failed stage keeps no buffer";
  // With memory again the same bytes load.
  gl("glProgramBinary", program, GLenum(1), static_cast<const void*>(bytes.data()), GLsizei(bytes.size()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 1) << programInfoLog(program);
}

// Further variants whose kernels find no GPU memory are reported and
// skipped: the program loads, and their states fail at once on a draw,
// without a compile, while the main state draws.
TEST_F(FurtherVariants, FurtherVariantsWithoutMemoryAreReportedAndStayFailed) {
  const Bytes bytes = binaryOf(drawnProgram());
  kernel().failAllocationsOfSize(kVertexKernelBufferBytes, 1, 2);
  backEnd.reset();
  const GLuint program = loaded(bytes, GL_OUT_OF_MEMORY);
  EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 1) << programInfoLog(program);
  EXPECT_EQ(programInfoLog(program), "");
  use(program);
  EXPECT_FALSE(drawWith(kUnsignedInt1010102)) << "no vertex stage without its kernel";
  EXPECT_FALSE(drawWith(kInt1010102));
  EXPECT_TRUE(drawWith(GL_FLOAT));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(backEnd.compileRequests(), 0u) << "the failed key is not compiled";
  gl("glUseProgram", GLuint(0));
}

} // namespace
} // namespace qa::test
