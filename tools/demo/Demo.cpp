// The demo client: loads the driver through the platform stand-ins, as a GL
// loader would, and prints what happened.
#include "platform/glapi/Glapi.h"
#include "platform/loader/DriLoader.h"
#include "platform/kernel/SimulatedKernel.h"
#include "platform/loader/LoaderScreen.h"
#include "tests/support/BatchDecoder.h"
#include "tests/support/StandInBackEnd.h"
#include "tests/support/SurfaceStateDecoder.h"
#include "tools/demo/ComputeDemo.h"
#include "tools/demo/SceneDemo.h"
#include "tools/demo/StageModules.h"

#include <GL/glcorearb.h>
#include <unistd.h>
#include <xf86drm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

using qa::platform::DriLoader;
using qa::platform::LoaderOffer;
using qa::platform::LoaderScreen;

namespace {

void printRecords(const char* title, const DriExtension* const* list) {
  std::printf("%s\n", title);
  for (; list && *list; ++list) std::printf("  %-18s version %d\n", (*list)->name, (*list)->version);
}

unsigned attribute(const DriCoreExtension& core, const DriConfigHandle* config, unsigned name) {
  unsigned value = 0;
  core.getConfigAttrib(config, name, &value);
  return value;
}

// Attribute numbers of the loader's configuration queries.
enum : unsigned {
  kBufferSize = 1, kRedSize = 3, kGreenSize = 4, kBlueSize = 5, kAlphaSize = 7, kDepthSize = 9,
  kStencilSize = 10, kAccumRedSize = 11, kSamples = 16, kRenderType = 17, kDoubleBuffer = 20,
};

const char* glString(GLenum name) {
  auto text = qa::platform::glapiCall<const GLubyte*>("glGetString", name);
  return text ? reinterpret_cast<const char*>(text) : "(none)";
}

// The first batch a context submitted, one command a line: its dword
// offset, name, header and length.
void printFirstBatch(size_t batchesBefore) {
  const std::vector<qa::sim::SubmittedBatch> batches = qa::sim::simulatedKernel().submittedBatches();
  if (batches.size() <= batchesBefore) return;
  const qa::test::DecodedBatch decoded = qa::test::decodeBatch(batches[batchesBefore].Dwords);
  std::printf("    first batch: %zu dwords\n", batches[batchesBefore].Dwords.size());
  for (const qa::test::DecodedCommand& c : decoded.Commands) {
    if (c.Header.Raw == 0) continue;
    std::printf("      %5u  %-26s 0x%08x  %zu dwords\n", c.At, c.name(), c.Header.Raw, c.Dwords.size());
  }
}

// Prints a shader's or program's info log, one indented line each.
void printLog(const char* log) {
  for (const char* line = log; *line;) {
    const char* end = std::strchr(line, '\n');
    const int length = end ? int(end - line) : int(std::strlen(line));
    std::printf("      %.*s\n", length, line);
    line += length + (end ? 1 : 0);
  }
}

// One line per compile request a link made from the \p first'th on: the
// stage and its slot, the bitcode handed over, the lengths of the stage's
// blobs the back end answered with and, for the fragment stage, the
// binding-table size the driver wrote back into the output description.
void printCompileRequests(const qa::test::StandInBackEnd& backEnd, uint32_t first) {
  static const char* const kStages[] = {"vertex", "hull", "domain", "geometry", "fragment", "compute"};
  // The output-description word that receives the fragment binding-table size.
  constexpr uint32_t kBindingTableWord = 744;
  // The length words of each stage's blobs in its output record; 0 ends a list.
  static const uint32_t kBlobLengths[6][3] = {{696}, {720}, {696, 804}, {848}, {712, 716, 720}, {696, 784}};
  const std::vector<uint32_t> slots = backEnd.compileSlots();
  const uint32_t count = backEnd.compileRequests();
  for (uint32_t r = first; r < count && r < slots.size(); ++r) {
    uint8_t bytes[ZIVIDO_REQUEST_SIZE];
    const int verified = backEnd.request(r, bytes);
    const uint32_t stage = (slots[r] - 4) % 6;
    std::printf("      %-8s stage: compile slot %u, %llu bytes of bitcode (%s)", kStages[stage], slots[r],
                static_cast<unsigned long long>(backEnd.bitcode(r, nullptr, 0)),
                verified == 1 ? "verified" : "not verified");
    uint32_t kernelSize = 0, bindingTable = 0;
    if (backEnd.output(r, kBindingTableWord, &kernelSize, &bindingTable)) {
      std::printf(", blobs of");
      for (uint32_t b = 0; b < 3 && kBlobLengths[stage][b]; ++b) {
        uint32_t length = 0;
        backEnd.output(r, kBlobLengths[stage][b], &kernelSize, &length);
        std::printf("%s %u", b ? "," : "", length);
      }
      std::printf(" bytes");
      if (stage == 4) std::printf(", binding table %u entries", bindingTable);
    }
    std::printf("\n");
  }
}

// Compiles a shader the context accepts and one it refuses, prints each
// one's compile status and info log, then links the pair into a program
// and prints its link status, info log and active uniforms.
// Compiles and links the demo's program; the linked OpenGL ES program
// stays current for the draw, the other is deleted.
void compileAndLinkShaders(bool es) {
  struct Shader {
    const char* what;
    GLenum type;
    const char* source;
  };
  const Shader desktop[] = {
      {"vertex", GL_VERTEX_SHADER, "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n"},
      {"fragment", GL_FRAGMENT_SHADER, "#version 330\nout vec4 c;\nvoid main() { c = undefined; }\n"},
  };
  const Shader gles[] = {
      {"vertex", GL_VERTEX_SHADER, "#version 300 es\nvoid main() { gl_Position = vec4(0.0); }\n"},
      {"fragment", GL_FRAGMENT_SHADER,
       "#version 300 es\nprecision mediump float;\nuniform vec4 tint[4];\nuniform int k;\nout vec4 c;\n"
       "void main() { c = tint[k]; }\n"},
  };
  using qa::platform::glapiCall;
  // The back-end stand-in the driver compiles with, opened once more: the
  // same instance, so it tells what the driver asked of it.
  const qa::test::StandInBackEnd backEnd;
  const uint32_t requestsBefore = backEnd.ready() ? backEnd.compileRequests() : 0;
  const GLuint program = glapiCall<GLuint>("glCreateProgram");
  for (const Shader& shader : es ? gles : desktop) {
    const GLuint name = glapiCall<GLuint>("glCreateShader", shader.type);
    const GLchar* strings[] = {shader.source};
    glapiCall<void>("glShaderSource", name, GLsizei(1), strings, static_cast<const GLint*>(nullptr));
    glapiCall<void>("glCompileShader", name);
    GLint status = 0;
    glapiCall<void>("glGetShaderiv", name, GLenum(GL_COMPILE_STATUS), &status);
    char log[512] = {};
    glapiCall<void>("glGetShaderInfoLog", name, GLsizei(sizeof log), static_cast<GLsizei*>(nullptr), log);
    std::printf("    %-8s shader: compile status %d%s\n", shader.what, status, log[0] ? ", log:" : "");
    printLog(log);
    glapiCall<void>("glAttachShader", program, name);
    // The program keeps the shader until it is detached.
    glapiCall<void>("glDeleteShader", name);
  }
  glapiCall<void>("glLinkProgram", program);
  GLint linked = 0;
  glapiCall<void>("glGetProgramiv", program, GLenum(GL_LINK_STATUS), &linked);
  char log[512] = {};
  glapiCall<void>("glGetProgramInfoLog", program, GLsizei(sizeof log), static_cast<GLsizei*>(nullptr), log);
  std::printf("    program: link status %d%s\n", linked, log[0] ? ", log:" : "");
  printLog(log);
  if (backEnd.ready()) {
    printCompileRequests(backEnd, requestsBefore);
    printStageModules(backEnd, requestsBefore);
  }
  GLint uniforms = 0;
  glapiCall<void>("glGetProgramiv", program, GLenum(GL_ACTIVE_UNIFORMS), &uniforms);
  std::printf("    program: %d active uniform(s)\n", uniforms);
  for (GLint i = 0; i < uniforms; ++i) {
    char name[64] = {};
    GLint size = 0;
    GLenum type = 0;
    glapiCall<void>("glGetActiveUniform", program, GLuint(i), GLsizei(sizeof name), static_cast<GLsizei*>(nullptr),
                    &size, &type, name);
    std::printf("      %s: type 0x%04x, size %d, location %d\n", name, type, size,
                glapiCall<GLint>("glGetUniformLocation", program, static_cast<const GLchar*>(name)));
  }
  if (es && linked) {
    glapiCall<void>("glUseProgram", program);
    std::printf("    program: current, glGetError 0x%04x\n", glapiCall<GLenum>("glGetError"));
    // An array indexed at run time keeps the default block in memory, so
    // the draw uploads it and binds it at the fragment stage's entry 0.
    const GLint k = glapiCall<GLint>("glGetUniformLocation", program, static_cast<const GLchar*>("k"));
    glapiCall<void>("glUniform1i", k, GLint(2));
    const GLint tint = glapiCall<GLint>("glGetUniformLocation", program, static_cast<const GLchar*>("tint[2]"));
    glapiCall<void>("glUniform4f", tint, 1.0f, 0.5f, 0.25f, 1.0f);
    std::printf("    program: glUniform1i of k (2) at location %d, glUniform4f of tint[2] at location %d, "
                "glGetError 0x%04x\n", k, tint, glapiCall<GLenum>("glGetError"));
  }
  // A current program lives on until it stops being current.
  glapiCall<void>("glDeleteProgram", program);
}

// Binds a new 2D texture on unit 0, the texture the demo's draw samples.
void bindTexture() {
  using qa::platform::glapiCall;
  GLuint name = 0;
  glapiCall<void>("glGenTextures", GLsizei(1), &name);
  glapiCall<void>("glBindTexture", GLenum(GL_TEXTURE_2D), name);
  const GLboolean isTexture = glapiCall<GLboolean>("glIsTexture", name);
  std::printf("    texture %u bound on unit 0 as GL_TEXTURE_2D: glIsTexture %u, glGetError 0x%04x\n",
              name, unsigned(isTexture), glapiCall<GLenum>("glGetError"));
}

// Sets up the triangle's vertex array: a vertex array object with its
// three 2D positions in a buffer fed to attribute 0.
void setUpTriangleArray() {
  using qa::platform::glapiCall;
  static const GLfloat kTriangle[6] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.5f};
  GLuint vertexArray = 0, buffer = 0;
  glapiCall<void>("glGenVertexArrays", GLsizei(1), &vertexArray);
  glapiCall<void>("glBindVertexArray", vertexArray);
  glapiCall<void>("glGenBuffers", GLsizei(1), &buffer);
  glapiCall<void>("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffer);
  glapiCall<void>("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(sizeof kTriangle),
                  static_cast<const void*>(kTriangle), GLenum(GL_STATIC_DRAW));
  glapiCall<void>("glVertexAttribPointer", GLuint(0), GLint(2), GLenum(GL_FLOAT), GLboolean(GL_FALSE),
                  GLsizei(0), static_cast<const void*>(nullptr));
  glapiCall<void>("glEnableVertexAttribArray", GLuint(0));
  const GLboolean isVertexArray = glapiCall<GLboolean>("glIsVertexArray", vertexArray);
  std::printf("    triangle: vertex array %u (glIsVertexArray %u), buffer %u on attribute 0, glGetError 0x%04x\n",
              vertexArray, unsigned(isVertexArray), buffer, glapiCall<GLenum>("glGetError"));
}

// Names a stage's variant the draw ran with: the kernel its stage command
// (\p command) is relocated to in dword 1, and the first bytes of the code
// the back end returned for it, read back from GPU memory; with
// \p bindingTableDword, the binding-table entry count the command carries
// in bits 18-25 of that dword.
void printStageVariant(const qa::sim::SubmittedBatch& batch, const std::vector<qa::test::DecodedCommand>& commands,
                       const char* command, const char* stage, int bindingTableDword = -1) {
  for (const qa::test::DecodedCommand& c : commands) {
    if (std::strcmp(c.name(), command) != 0) continue;
    const qa::sim::SubmittedRelocation* kernel = qa::test::relocationAt(batch, c.byteOffset(1));
    if (!kernel) return;
    uint8_t code[8] = {};
    const uint64_t address = kernel->TargetAddress + kernel->Delta;
    if (!qa::sim::simulatedKernel().readGpuMemory(address, code, sizeof code)) return;
    std::printf("    %s variant: kernel at 0x%llx, code", stage, static_cast<unsigned long long>(address));
    for (uint8_t byte : code) std::printf(" %02x", byte);
    std::printf(" ...");
    if (bindingTableDword >= 0)
      std::printf(", binding table %u entries", (c.dword(uint32_t(bindingTableDword)) >> 18) & 0xFFu);
    std::printf("\n");
    return;
  }
}

// A binding-table entry of a buffer surface: its address and size, then
// the 16-byte elements read back where it points, each as four floats.
void printBufferEntry(uint32_t index, const qa::test::DecodedSurfaceState& d) {
  const uint32_t elements = qa::test::bufferElementsOf(d);
  std::printf("               entry %2u: buffer, %u bytes at 0x%llx, read back:\n", index, elements * 16,
              static_cast<unsigned long long>(d.surfaceBase));
  for (uint32_t e = 0; e < elements; ++e) {
    uint32_t words[4] = {};
    if (!qa::sim::simulatedKernel().readGpuMemory(d.surfaceBase + 16 * e, words, sizeof words)) return;
    std::printf("                 +%-3u", 16 * e);
    for (uint32_t word : words) std::printf(" %g", qa::test::floatOf(word));
    std::printf("\n");
  }
}

// The surface commands of a draw, decoded: the fragment binding table's
// edited entries with the surface each one describes, the fragment sampler
// table's offset, and the depth, stencil and clear-parameter commands with
// the objects their addresses are relocated to. False for other commands.
bool printSurfaceCommand(const qa::sim::SubmittedBatch& batch, const qa::test::DecodedCommand& c) {
  using qa::test::bitsOf;
  const std::string name = c.name();
  if (name == "BINDING_TABLE_EDIT_PS") {
    // The surface-state heap's base is dword 4 of the batch's first command.
    const qa::sim::SubmittedRelocation* surfaces = qa::test::relocationAt(batch, 16);
    std::printf("      %5u  %-26s %zu entries\n", c.At, c.name(), c.Dwords.size() - 2);
    for (uint32_t i = 2; i < c.Dwords.size(); ++i) {
      const uint32_t index = c.dword(i) >> 16 & 0xFF, offset = (c.dword(i) & 0xFFFF) * 64;
      uint32_t state[16] = {};
      if (!offset || !surfaces ||
          !qa::sim::simulatedKernel().readGpuMemory(surfaces->TargetAddress + offset, state, sizeof state)) {
        std::printf("               entry %2u: null\n", index);
        continue;
      }
      const qa::test::DecodedSurfaceState d = qa::test::decodeSurfaceState(state);
      if (d.type == qa::test::kBufferSurfaceType) {
        printBufferEntry(index, d);
        continue;
      }
      std::printf("               entry %2u: type %u, format %u, %u x %u, pitch %u, at 0x%llx\n", index, d.type,
                  d.format, d.width, d.height, d.pitch, static_cast<unsigned long long>(d.surfaceBase));
    }
    return true;
  }
  const qa::sim::SubmittedRelocation* address = c.Dwords.size() > 2 ? qa::test::relocationAt(batch, c.byteOffset(2))
                                                                     : nullptr;
  const unsigned long long target = address ? address->TargetAddress : 0;
  if (name == "SAMPLER_STATE_POINTERS_PS") {
    std::printf("      %5u  %-26s table at dynamic offset 0x%x\n", c.At, c.name(), c.dword(1) & ~31u);
  } else if (name == "DEPTH_BUFFER") {
    std::printf("      %5u  %-26s type %u, format code %u, %u x %u, pitch %u, at 0x%llx\n", c.At, c.name(),
                bitsOf(c.dword(1), 29, 31), bitsOf(c.dword(1), 18, 20), bitsOf(c.dword(4), 4, 17) + 1,
                bitsOf(c.dword(4), 18, 31) + 1, bitsOf(c.dword(1), 0, 17) + 1, target);
  } else if (name == "STENCIL_BUFFER") {
    std::printf("      %5u  %-26s enable %u, pitch %u, at 0x%llx\n", c.At, c.name(), bitsOf(c.dword(1), 31, 31),
                bitsOf(c.dword(1), 0, 16) + 1, target);
  } else if (name == "DEPTH_STENCIL") {
    std::printf("      %5u  %-26s depth test %u, depth writes %u, function %u\n", c.At, c.name(),
                bitsOf(c.dword(1), 1, 1), bitsOf(c.dword(1), 0, 0), bitsOf(c.dword(1), 5, 7));
  } else if (name == "CLEAR_PARAMS") {
    float value = 0;
    const uint32_t word = c.dword(1);
    std::memcpy(&value, &word, sizeof value);
    std::printf("      %5u  %-26s depth %g, valid %u\n", c.At, c.name(), value, c.dword(2) & 1u);
  } else {
    return false;
  }
  return true;
}

// Draws the triangle once and prints the commands the draw validator sent
// before it (the first draw of a batch runs the all-stages validator,
// which sends every state), the primitive command the kernel received and
// the relocations of that batch.
void drawTriangle() {
  using qa::platform::glapiCall;
  qa::sim::SimulatedKernel& kernel = qa::sim::simulatedKernel();
  const size_t batches = kernel.submittedBatches().size();
  glapiCall<void>("glEnable", GLenum(GL_DEPTH_TEST));
  glapiCall<void>("glEnable", GLenum(GL_BLEND));
  std::printf("    glEnable(GL_DEPTH_TEST), glEnable(GL_BLEND): glGetError 0x%04x\n",
              glapiCall<GLenum>("glGetError"));
  glapiCall<void>("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  const GLenum error = glapiCall<GLenum>("glGetError");
  glapiCall<void>("glFlush");
  const std::vector<qa::sim::SubmittedBatch> submitted = kernel.submittedBatches();
  std::printf("    glDrawArrays(GL_TRIANGLES, 0, 3): glGetError 0x%04x, %zu batch(es) submitted\n", error,
              submitted.size() - batches);
  if (submitted.size() == batches) return;
  const qa::sim::SubmittedBatch& batch = submitted.back();
  const std::vector<qa::test::DecodedCommand> commands = qa::test::decodeBatch(batch.Dwords).Commands;
  size_t validation = 0;
  // The batch's start ends with the base address and the streamer's pools.
  for (size_t i = 0; i < commands.size() && (commands[i].Header.Raw & 0xFFFF0000u) != 0x7B000000u; ++i) {
    const uint32_t key = commands[i].Header.Raw & 0xFFFF0000u;
    if (key == 0x61010000u || key == 0x79190000u || key == 0x791A0000u) validation = i + 1;
  }
  std::printf("    validateDrawAllStages sent:\n");
  for (size_t i = validation; i < commands.size(); ++i) {
    const qa::test::DecodedCommand& c = commands[i];
    const bool primitive = (c.Header.Raw & 0xFFFF0000u) == 0x7B000000u;
    if (primitive) {
      std::printf("      %5u  %-10s", c.At, c.name());
      for (uint32_t word : c.Dwords) std::printf(" 0x%08x", word);
      std::printf("\n");
      break;
    }
    const uint32_t key = c.Header.Raw & 0xFFFF0000u;
    // The vertex variant's commands in full: its component masks, and its
    // stage command with the relocated kernel address; and the attribute
    // setup, whose dwords 4 and 5 are the fragment variant's component
    // formats.
    if (key == 0x78550000u || key == 0x78100000u || key == 0x781F0000u) {
      std::printf("      %5u  %-26s", c.At, c.name());
      for (uint32_t word : c.Dwords) std::printf(" 0x%08x", word);
      std::printf("\n");
      continue;
    }
    if (printSurfaceCommand(batch, c)) continue;
    if (c.Header.Raw != 0) std::printf("      %5u  %-26s 0x%08x 0x%08x\n", c.At, c.name(), c.Header.Raw, c.dword(1));
  }
  // The vertex stage's binding-table size reaches the GPU in its stage
  // command; the fragment stage's was printed with its compile request.
  printStageVariant(batch, commands, "VERTEX_STAGE", "vertex", 3);
  printStageVariant(batch, commands, "PIXEL_SHADER", "fragment");
  for (const qa::sim::SubmittedRelocation& r : batch.Relocations)
    std::printf("      relocation at byte %llu: target 0x%llx + %u, read 0x%x, write 0x%x\n",
                static_cast<unsigned long long>(r.Offset), static_cast<unsigned long long>(r.TargetAddress),
                r.Delta, r.ReadDomains, r.WriteDomain);
}

// The GPU commands of the first internal blit in a batch: everything from
// the statistics-off command before its rectangle-list topology to the
// flushes after its primitive, surface commands decoded, and the three
// vertices read back from the internal vertex buffer.
void printFirstBlit(const qa::sim::SubmittedBatch& batch) {
  const std::vector<qa::test::DecodedCommand> commands = qa::test::decodeBatch(batch.Dwords).Commands;
  size_t topology = 0;
  while (topology < commands.size() && !(std::string(commands[topology].name()) == "PRIMITIVE_TOPOLOGY" &&
                                         (commands[topology].dword(1) & 0x3F) == 0x0F))
    ++topology;
  if (topology == commands.size()) return;
  size_t first = topology;
  while (first > 0 && std::string(commands[first].name()) != "VF_STATISTICS") --first;
  size_t last = topology;
  while (last < commands.size() && std::string(commands[last].name()) != "PRIMITIVE") ++last;
  for (size_t i = last + 1; i < commands.size(); ++i) {
    const std::string name = commands[i].name();
    if (name != "PIPE_CONTROL" && name != "VF_STATISTICS" && name != "LOAD_REGISTER_IMM") break;
    last = i;
  }
  std::printf("    its first internal blit: %zu commands\n", last - first + 1);
  for (size_t i = first; i <= last && i < commands.size(); ++i) {
    const qa::test::DecodedCommand& c = commands[i];
    if (printSurfaceCommand(batch, c)) continue;
    std::printf("      %5u  %-26s 0x%08x  %zu dwords\n", c.At, c.name(), c.Header.Raw, c.Dwords.size());
    if ((c.dword(0) & 0xFFFF0000u) != 0x78080000u || c.Dwords.size() < 5) continue;
    const qa::sim::SubmittedRelocation* at = qa::test::relocationAt(batch, c.byteOffset(2));
    float vertices[18] = {};
    if (!at || !qa::sim::simulatedKernel().readGpuMemory(at->TargetAddress + at->Delta, vertices, sizeof vertices))
      continue;
    for (int v = 0; v < 3; ++v)
      std::printf("               vertex %d: position (%g, %g), source (%g, %g, %g, %g)\n", v,
                  double(vertices[6 * v]), double(vertices[6 * v + 1]), double(vertices[6 * v + 2]),
                  double(vertices[6 * v + 3]), double(vertices[6 * v + 4]), double(vertices[6 * v + 5]));
  }
}

// One 64 x 64 framebuffer blitted, scaled and flipped, into a 32 x 32 one:
// the driver draws it as an internal rectangle.
void blitBetweenFramebuffers() {
  using qa::platform::glapiCall;
  qa::sim::SimulatedKernel& kernel = qa::sim::simulatedKernel();
  GLuint framebuffers[2] = {}, renderbuffers[2] = {};
  const GLsizei sizes[2] = {64, 32};
  glapiCall<void>("glGenFramebuffers", GLsizei(2), framebuffers);
  glapiCall<void>("glGenRenderbuffers", GLsizei(2), renderbuffers);
  for (int i = 0; i < 2; ++i) {
    glapiCall<void>("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffers[i]);
    glapiCall<void>("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffers[i]);
    glapiCall<void>("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), sizes[i], sizes[i]);
    glapiCall<void>("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0),
                    GLenum(GL_RENDERBUFFER), renderbuffers[i]);
  }
  glapiCall<void>("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), framebuffers[0]);
  glapiCall<void>("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), framebuffers[1]);
  const size_t batches = kernel.submittedBatches().size();
  glapiCall<void>("glBlitFramebuffer", GLint(0), GLint(0), GLint(64), GLint(64), GLint(32), GLint(0), GLint(0),
                  GLint(32), GLbitfield(GL_COLOR_BUFFER_BIT), GLenum(GL_LINEAR));
  const GLenum error = glapiCall<GLenum>("glGetError");
  glapiCall<void>("glFlush");
  std::printf("    glBlitFramebuffer 64 x 64 into 32 x 32, flipped in x: glGetError 0x%04x\n", error);
  const std::vector<qa::sim::SubmittedBatch> submitted = kernel.submittedBatches();
  if (submitted.size() > batches) printFirstBlit(submitted.back());
  glapiCall<void>("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  glapiCall<void>("glDeleteFramebuffers", GLsizei(2), framebuffers);
  glapiCall<void>("glDeleteRenderbuffers", GLsizei(2), renderbuffers);
}

// Draws the triangle a second time with nothing changed and prints, per
// stage, the compile requests the back end received for the draw: the
// variants the first draw selected serve it, so there are none.
void drawTriangleAgain() {
  using qa::platform::glapiCall;
  static const char* const kStages[] = {"vertex", "hull", "domain", "geometry", "fragment", "compute"};
  const qa::test::StandInBackEnd backEnd;
  if (!backEnd.ready()) return;
  const size_t before = backEnd.compileSlots().size();
  glapiCall<void>("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  const GLenum error = glapiCall<GLenum>("glGetError");
  uint32_t requests[6] = {};
  const std::vector<uint32_t> slots = backEnd.compileSlots();
  for (size_t r = before; r < slots.size(); ++r) ++requests[(slots[r] - 4) % 6];
  std::printf("    glDrawArrays again, state unchanged: glGetError 0x%04x, compile requests", error);
  for (uint32_t stage = 0; stage < 6; ++stage) std::printf(" %s %u", kStages[stage], requests[stage]);
  std::printf("\n");
}

// Draws a triangle with a colour per vertex between glBegin and glEnd, and
// prints the primitive command the flush sent and the positions and
// colours read back from the vertex buffers it points at.
void drawImmediateTriangle() {
  using qa::platform::glapiCall;
  qa::sim::SimulatedKernel& kernel = qa::sim::simulatedKernel();
  const size_t batches = kernel.submittedBatches().size();
  static const float kColours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  static const float kPositions[3][3] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, 0}};
  glapiCall<void>("glUseProgram", GLuint(0));
  glapiCall<void>("glBegin", GLenum(GL_TRIANGLES));
  for (int v = 0; v < 3; ++v) {
    glapiCall<void>("glColor4fv", kColours[v]);
    glapiCall<void>("glVertex3f", kPositions[v][0], kPositions[v][1], kPositions[v][2]);
  }
  glapiCall<void>("glEnd");
  const GLenum error = glapiCall<GLenum>("glGetError");
  glapiCall<void>("glFlush");
  const std::vector<qa::sim::SubmittedBatch> submitted = kernel.submittedBatches();
  std::printf("    glBegin(GL_TRIANGLES), 3 x (glColor4fv, glVertex3f), glEnd: glGetError 0x%04x, %zu batch(es) "
              "submitted\n", error, submitted.size() - batches);
  if (submitted.size() == batches) return;
  const qa::sim::SubmittedBatch& batch = submitted.back();
  const qa::test::DecodedCommand* buffers = nullptr;
  for (const qa::test::DecodedCommand& c : qa::test::decodeBatch(batch.Dwords).Commands) {
    const uint32_t key = c.Header.Raw & 0xFFFF0000u;
    if (key == 0x78080000u) buffers = &c;
    if (key != 0x7B000000u || !buffers) continue;
    std::printf("      %5u  %-10s", c.At, c.name());
    for (uint32_t word : c.Dwords) std::printf(" 0x%08x", word);
    std::printf("  (%u vertices from %u)\n", c.dword(2), c.dword(3));
    static const char* const kInputs[] = {"position", "colour"};
    for (uint32_t k = 0; k < 2; ++k) {
      const qa::sim::SubmittedRelocation* r = qa::test::relocationAt(batch, buffers->byteOffset(1 + 4 * k + 1));
      float values[12] = {};
      if (!r || !kernel.readGpuMemory(r->TargetAddress + r->Delta, values, sizeof values)) continue;
      std::printf("      vertex buffer %u (%s, pitch %u):", k, kInputs[k], buffers->dword(1 + 4 * k) & 0xFFFu);
      for (int v = 0; v < 3; ++v)
        std::printf(" (%g, %g, %g, %g)", values[4 * v], values[4 * v + 1], values[4 * v + 2], values[4 * v + 3]);
      std::printf("\n");
    }
    return;
  }
}

// Writes 40,000 bytes into a buffer that a 16-byte copy in the open batch
// still uses: the driver stages the bytes in its internal vertex buffer and
// a blit copies them into place, so the write waits for nothing. Prints
// each blit the kernel received (its source and target views at
// binding-table entries 16 and 48, then its rectangle), and whether the
// buffer reads back as written.
void showStagedBufferWrite() {
  using qa::platform::glapiCall;
  qa::sim::SimulatedKernel& kernel = qa::sim::simulatedKernel();
  constexpr GLsizeiptr kBufferBytes = 65536, kWrittenBytes = 40000, kCopiedBytes = 16;
  std::vector<uint8_t> bytes(static_cast<size_t>(kBufferBytes));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 131 + (i >> 8));
  GLuint names[2] = {};
  glapiCall<void>("glGenBuffers", GLsizei(2), names);
  glapiCall<void>("glBindBuffer", GLenum(GL_COPY_READ_BUFFER), names[0]);
  glapiCall<void>("glBufferData", GLenum(GL_COPY_READ_BUFFER), kCopiedBytes, static_cast<const void*>(bytes.data()),
                  GLenum(GL_STATIC_DRAW));
  glapiCall<void>("glBindBuffer", GLenum(GL_COPY_WRITE_BUFFER), names[1]);
  glapiCall<void>("glBufferData", GLenum(GL_COPY_WRITE_BUFFER), kBufferBytes, static_cast<const void*>(nullptr),
                  GLenum(GL_STATIC_DRAW));
  glapiCall<void>("glFlush");
  const size_t before = kernel.submittedBatches().size();
  glapiCall<void>("glCopyBufferSubData", GLenum(GL_COPY_READ_BUFFER), GLenum(GL_COPY_WRITE_BUFFER), GLintptr(0),
                  GLintptr(kBufferBytes - kCopiedBytes), kCopiedBytes);
  glapiCall<void>("glBufferSubData", GLenum(GL_COPY_WRITE_BUFFER), GLintptr(0), kWrittenBytes,
                  static_cast<const void*>(bytes.data()));
  const GLenum error = glapiCall<GLenum>("glGetError");
  glapiCall<void>("glFlush");
  const std::vector<qa::sim::SubmittedBatch> batches = kernel.submittedBatches();
  std::printf("    glCopyBufferSubData of %ld bytes, then glBufferSubData of %ld bytes into the same buffer: "
              "glGetError 0x%04x, %zu batch(es) submitted\n",
              long(kCopiedBytes), long(kWrittenBytes), error, batches.size() - before);
  constexpr uint32_t kRectangleList = 0x0F;
  uint32_t blits = 0;
  for (size_t b = before; b < batches.size(); ++b) {
    const qa::sim::SubmittedRelocation* surfaces = qa::test::relocationAt(batches[b], 16);
    for (const qa::test::DecodedCommand& c : qa::test::decodeBatch(batches[b].Dwords).Commands) {
      const std::string name = c.name();
      if (name == "BINDING_TABLE_EDIT_PS" && surfaces) {
        for (uint32_t i = 2; i < c.Dwords.size(); ++i) {
          const uint32_t index = c.dword(i) >> 16 & 0xFF, offset = (c.dword(i) & 0xFFFF) * 64;
          uint32_t state[16] = {};
          if (!kernel.readGpuMemory(surfaces->TargetAddress + offset, state, sizeof state)) continue;
          if (index != 16 && index != 48) continue;
          const qa::test::DecodedSurfaceState d = qa::test::decodeSurfaceState(state);
          std::printf("      entry %2u, %s: format 0x%03x, %u x %u elements, pitch %u, at 0x%llx\n", index,
                      index == 16 ? "source" : "target", d.format, d.width, d.height, d.pitch,
                      static_cast<unsigned long long>(d.surfaceBase));
        }
      } else if (name == "PRIMITIVE_TOPOLOGY" && (c.dword(1) & 0x3F) == kRectangleList) {
        // The first blit is the copy, the ones after it the staged chunks.
        std::printf("      %5u  %-26s rectangle list: the %s drawn\n", c.At, c.name(),
                    blits++ == 0 ? "copy" : "staged chunk's copy");
      }
    }
  }
  std::vector<uint8_t> read(static_cast<size_t>(kBufferBytes), 0);
  glapiCall<void>("glGetBufferSubData", GLenum(GL_COPY_WRITE_BUFFER), GLintptr(0), kBufferBytes,
                  static_cast<void*>(read.data()));
  const bool written = std::equal(bytes.begin(), bytes.begin() + kWrittenBytes, read.begin());
  const bool copied = std::equal(bytes.begin(), bytes.begin() + kCopiedBytes, read.end() - kCopiedBytes);
  std::printf("    read back: the written bytes %s, the copied bytes %s\n", written ? "as written" : "differ",
              copied ? "as copied" : "differ");
  glapiCall<void>("glDeleteBuffers", GLsizei(2), static_cast<const GLuint*>(names));
}

// Makes a context of each API current in turn and asks it, through the
// platform's table as an application would, for its error and strings.
void showContexts(const DriCoreExtension& core, const DriDri2Extension& dri2,
                  const LoaderScreen& screen) {
  static const char* const kApiNames[] = {"OpenGL compatibility", "OpenGL ES 1",
                                          "OpenGL ES 2", "OpenGL core", "OpenGL ES 3"};
  std::printf("Contexts:\n");
  for (int api = 0; api < 5; ++api) {
    const size_t batchesBefore = qa::sim::simulatedKernel().submittedBatches().size();
    unsigned error = 0;
    DriContextHandle* context = dri2.createContextAttribs(screen.handle(), api, nullptr, nullptr,
                                                          0, nullptr, &error, nullptr);
    if (!context) {
      std::printf("  %-21s refused (error %u)\n", kApiNames[api], error);
      continue;
    }
    if (core.bindContext(context, nullptr, nullptr)) {
      const GLenum glError = qa::platform::glapiCall<GLenum>("glGetError");
      std::printf("  %-21s current: glGetError 0x%04x\n", kApiNames[api], glError);
      std::printf("    GL_VENDOR   %s\n", glString(GL_VENDOR));
      std::printf("    GL_RENDERER %s\n", glString(GL_RENDERER));
      std::printf("    GL_VERSION  %s\n", glString(GL_VERSION));
      if (api == 0) printFirstBatch(batchesBefore);
      if (api == 0 || api == 4) compileAndLinkShaders(api == 4);
      if (api == 0 || api == 4) bindTexture();
      if (api == 0 || api == 4) setUpTriangleArray();
      if (api == 0) drawImmediateTriangle();
      if (api == 4) drawTriangle();
      if (api == 4) drawTriangleAgain();
      if (api == 4) blitBetweenFramebuffers();
      if (api == 3) showStagedBufferWrite();
      core.unbindContext(context);
    } else {
      std::printf("  %-21s cannot be made current\n", kApiNames[api]);
    }
    core.destroyContext(context);
  }
}

// A limit, a limit that differs by API and the viewport the window set,
// read back through the state queries.
void printStateQueries() {
  using qa::platform::glapiCall;
  GLint maxTextureSize = 0, maxCombinedUnits = 0;
  GLint viewport[4] = {};
  glapiCall<void>("glGetIntegerv", GLenum(GL_MAX_TEXTURE_SIZE), &maxTextureSize);
  glapiCall<void>("glGetIntegerv", GLenum(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS), &maxCombinedUnits);
  glapiCall<void>("glGetIntegerv", GLenum(GL_VIEWPORT), viewport);
  std::printf("  GL_MAX_TEXTURE_SIZE %d, GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS %d, GL_VIEWPORT %d %d %d %d\n",
              maxTextureSize, maxCombinedUnits, viewport[0], viewport[1], viewport[2], viewport[3]);
}

// The answers the getter computes: the version strings, the extension
// count, the draw framebuffer's samples and the GPU timestamp.
void printComputedQueries(const char* when) {
  using qa::platform::glapiCall;
  GLint extensions = 0, samples = -1;
  GLint64 timestamp = 0;
  glapiCall<void>("glGetIntegerv", GLenum(GL_NUM_EXTENSIONS), &extensions);
  glapiCall<void>("glGetIntegerv", GLenum(GL_SAMPLES), &samples);
  glapiCall<void>("glGetInteger64v", GLenum(GL_TIMESTAMP), &timestamp);
  const auto* version = glapiCall<const GLubyte*>("glGetString", GLenum(GL_VERSION));
  const auto* glsl = glapiCall<const GLubyte*>("glGetString", GLenum(GL_SHADING_LANGUAGE_VERSION));
  std::printf("  %s: GL_VERSION \"%s\", GL_SHADING_LANGUAGE_VERSION \"%s\", GL_NUM_EXTENSIONS %d, GL_SAMPLES %d, "
              "GL_TIMESTAMP %lld, glGetError 0x%04x\n",
              when, version ? reinterpret_cast<const char*>(version) : "", glsl ? reinterpret_cast<const char*>(glsl) : "",
              extensions, samples, static_cast<long long>(timestamp), glapiCall<GLenum>("glGetError"));
}

// A 2 x 2 GL_RGBA16F texture uploaded from GL_HALF_FLOAT texels and read
// back as GL_FLOAT: both directions go through the format converter's half
// kernels, so the floats printed are the halves' exact values.
void showHalfFloatTexture() {
  using qa::platform::glapiCall;
  // 1.0, 0.5, 0.25, 0.0; -2.0, 65504 (the largest half), 2^-24 (the
  // smallest), 1.0; then 0.333 (as rounded to a half) and three zeros; the
  // last texel 0.1 rounded to a half, alpha 1.
  const uint16_t halves[16] = {0x3C00, 0x3800, 0x3400, 0x0000, 0xC000, 0x7BFF, 0x0001, 0x3C00,
                               0x3555, 0x0000, 0x0000, 0x0000, 0x2E66, 0x2E66, 0x2E66, 0x3C00};
  GLuint texture = 0;
  glapiCall<void>("glGenTextures", GLsizei(1), &texture);
  glapiCall<void>("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  glapiCall<void>("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA16F), GLsizei(2), GLsizei(2), GLint(0),
                  GLenum(GL_RGBA), GLenum(GL_HALF_FLOAT), static_cast<const void*>(halves));
  float texels[16];
  std::fill(std::begin(texels), std::end(texels), -1.0f);
  glapiCall<void>("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_FLOAT),
                  static_cast<void*>(texels));
  std::printf("  2 x 2 GL_RGBA16F texture from GL_HALF_FLOAT, read back as GL_FLOAT: glGetError 0x%04x\n",
              glapiCall<GLenum>("glGetError"));
  for (int texel = 0; texel < 4; ++texel)
    std::printf("    texel %d: %.9g %.9g %.9g %.9g\n", texel, double(texels[4 * texel]), double(texels[4 * texel + 1]),
                double(texels[4 * texel + 2]), double(texels[4 * texel + 3]));
  glapiCall<void>("glDeleteTextures", GLsizei(1), &texture);
}

// A small upload that converts on the CPU: 4 x 4 GL_RGB bytes into a
// GL_RGBA16F level that lives in its GPU surface (cleared once through a
// framebuffer). At 128 bytes it is far below the 40,000 destination bytes
// up to which the CPU conversion loops carry an upload; the level read
// back through the framebuffer shows each byte turned into the half below
// its fraction of 255, alpha 1.
void showSmallConvertedUpload() {
  using qa::platform::glapiCall;
  constexpr GLsizei kSize = 4;
  uint8_t rgb[kSize * kSize * 3];
  for (int i = 0; i < kSize * kSize; ++i) {
    rgb[3 * i] = 255;
    rgb[3 * i + 1] = 128;
    rgb[3 * i + 2] = uint8_t(17 * i);
  }
  GLuint texture = 0, framebuffer = 0;
  glapiCall<void>("glGenTextures", GLsizei(1), &texture);
  glapiCall<void>("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  glapiCall<void>("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA16F), kSize, kSize);
  glapiCall<void>("glGenFramebuffers", GLsizei(1), &framebuffer);
  glapiCall<void>("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  glapiCall<void>("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0),
                  GLenum(GL_TEXTURE_2D), texture, GLint(0));
  const GLfloat zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  glapiCall<void>("glClearBufferfv", GLenum(GL_COLOR), GLint(0), zero);
  glapiCall<void>("glFinish");
  glapiCall<void>("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  glapiCall<void>("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), kSize, kSize,
                  GLenum(GL_RGB), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(rgb));
  const GLenum uploadError = glapiCall<GLenum>("glGetError");
  float texels[kSize * kSize * 4];
  std::fill(std::begin(texels), std::end(texels), -1.0f);
  glapiCall<void>("glReadPixels", GLint(0), GLint(0), kSize, kSize, GLenum(GL_RGBA), GLenum(GL_FLOAT),
                  static_cast<void*>(texels));
  std::printf("  4 x 4 GL_RGB bytes into GL_RGBA16F on the CPU conversion loops: glGetError 0x%04x, 0x%04x\n",
              uploadError, glapiCall<GLenum>("glGetError"));
  for (int texel : {0, 15})
    std::printf("    texel %d from %u %u %u: %.9g %.9g %.9g %.9g\n", texel, rgb[3 * texel], rgb[3 * texel + 1],
                rgb[3 * texel + 2], double(texels[4 * texel]), double(texels[4 * texel + 1]),
                double(texels[4 * texel + 2]), double(texels[4 * texel + 3]));
  glapiCall<void>("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  glapiCall<void>("glDeleteFramebuffers", GLsizei(1), &framebuffer);
  glapiCall<void>("glDeleteTextures", GLsizei(1), &texture);
}

// Draws the lit, textured, depth-tested scene into the window, and writes
// the presented buffer as scene.png beside the demo's executable.
void showScene(qa::platform::LoaderWindow& window) {
  qa::test::RgbaImage presented;
  std::string error;
  if (!qa::demo::drawScene(window, window.width(), window.height(), presented, error)) {
    std::printf("  scene: not drawn: %s\n", error.c_str());
    return;
  }
  char exe[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string path = length > 0 ? std::string(exe, size_t(length)) : std::string("./qa_demo");
  path = path.substr(0, path.rfind('/') + 1) + "scene.png";
  const std::vector<uint8_t> file = qa::test::encodePng(presented);
  FILE* out = std::fopen(path.c_str(), "wb");
  const bool written = out && std::fwrite(file.data(), 1, file.size(), out) == file.size();
  if (out) std::fclose(out);
  std::printf("  scene: lit, textured, depth-tested, %u x %u, %s %s\n", presented.Width, presented.Height,
              written ? "written to" : "could not be written to", path.c_str());
  // The same window read back through GL: its bottom row comes first.
  using qa::platform::glapiCall;
  std::vector<uint8_t> pixels(size_t(window.width()) * size_t(window.height()) * 4);
  glapiCall<void>("glReadPixels", GLint(0), GLint(0), GLsizei(window.width()), GLsizei(window.height()),
                  GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(pixels.data()));
  const GLenum readError = glapiCall<GLenum>("glGetError");
  std::printf("  glReadPixels: %d x %d, %zu bytes, glGetError 0x%04x, first pixel %u %u %u %u\n", window.width(),
              window.height(), pixels.size(), readError, pixels[0], pixels[1], pixels[2], pixels[3]);
  // Its depth buffer read back as floats: the format converter turns the
  // 24-bit depth words into their fractions of 2^24 - 1.
  std::vector<float> depths(size_t(window.width()) * size_t(window.height()), -1.0f);
  glapiCall<void>("glReadPixels", GLint(0), GLint(0), GLsizei(window.width()), GLsizei(window.height()),
                  GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT), static_cast<void*>(depths.data()));
  const GLenum depthError = glapiCall<GLenum>("glGetError");
  std::printf("  glReadPixels depth as GL_FLOAT: glGetError 0x%04x, first value %.9g\n", depthError,
              double(depths[0]));
  showHalfFloatTexture();
  showSmallConvertedUpload();
}

// Makes a double-buffered window current, as an application's first frame
// would: the loader's buffer queries and the kernel buffers the window got,
// a draw into it, then two swaps through the loader with the submissions
// they made.
void showWindow(const DriCoreExtension& core, const DriDri2Extension& dri2, LoaderScreen& screen) {
  const DriConfigHandle* config = nullptr;
  for (size_t i = 0; i < screen.configCount() && !config; ++i) {
    const DriConfigHandle* c = screen.configs()[i];
    constexpr unsigned kRgbaRenderType = 0x1;
    if (attribute(core, c, kRenderType) == kRgbaRenderType && attribute(core, c, kDoubleBuffer) &&
        attribute(core, c, kRedSize) == 8 && attribute(core, c, kAlphaSize) == 8 &&
        attribute(core, c, kDepthSize) == 24 && attribute(core, c, kStencilSize) == 8 &&
        attribute(core, c, kSamples) == 0 && attribute(core, c, kAccumRedSize) == 0)
      config = c;
  }
  if (!config) return;
  qa::sim::SimulatedKernel& kernel = qa::sim::simulatedKernel();
  qa::platform::LoaderWindow& window = screen.createWindow(300, 200);
  DriDrawableHandle* drawable = dri2.createNewDrawable(screen.handle(), config, &window);
  DriContextHandle* context =
      drawable ? dri2.createNewContextForAPI(screen.handle(), 0, config, nullptr, nullptr) : nullptr;
  const size_t objectsBefore = kernel.liveObjectSizes().size();
  if (context && core.bindContext(context, drawable, drawable)) {
    std::printf("Window 300 x 200, double-buffered RGBA8, depth 24, stencil 8: current\n");
    printStateQueries();
    for (const std::vector<uint32_t>& query : window.bufferQueries()) {
      std::printf("  loader asked for attachments:");
      for (uint32_t attachment : query) std::printf(" %u", attachment);
      std::printf("\n");
    }
    const std::vector<uint64_t> sizes = kernel.liveObjectSizes();
    for (size_t i = objectsBefore; i < sizes.size(); ++i)
      std::printf("  kernel buffer of %llu bytes\n", static_cast<unsigned long long>(sizes[i]));
    // The frame's draw binds the back buffer as render target 0 and the
    // window's depth and stencil buffers.
    compileAndLinkShaders(false);
    setUpTriangleArray();
    printComputedQueries("before the draw");
    drawTriangle();
    printComputedQueries("after the draw");
    showScene(window);
    for (int swap = 1; swap <= 2; ++swap) {
      const size_t batches = kernel.submittedBatches().size();
      window.swap(context, drawable);
      const std::vector<qa::sim::SubmittedBatch> submitted = kernel.submittedBatches();
      std::printf("  swap %d: %zu batch(es) submitted", swap, submitted.size() - batches);
      for (size_t i = batches; i < submitted.size(); ++i)
        std::printf(", seqno %u of %zu dwords", submitted[i].Seqno, submitted[i].Dwords.size());
      std::printf("\n");
    }
    core.unbindContext(context);
  } else {
    std::printf("Window 300 x 200: cannot be made current\n");
  }
  if (context) core.destroyContext(context);
  if (drawable) core.destroyDrawable(drawable);
}

// Creates a screen on the simulated device and lists its configurations.
bool showScreen(const DriLoader& loader, const DriCoreExtension& core) {
  qa::sim::simulatedKernel().setGpu(qa::sim::SimulatedGpu());
  int fd = drmOpenWithType("m407", nullptr, DRM_NODE_RENDER);
  if (fd < 0) {
    std::fprintf(stderr, "cannot open the simulated device\n");
    return false;
  }
  bool created = false;
  {
    LoaderScreen screen(loader, fd, LoaderOffer());
    created = screen.handle() != nullptr;
    if (created) {
      std::printf("Screen on the simulated device: %zu configurations\n", screen.configCount());
      std::printf("  #   type double  bits  r  g  b  a  depth stencil samples\n");
      for (size_t i = 0; i < screen.configCount(); i += 5) {
        const DriConfigHandle* c = screen.configs()[i];
        std::printf("  %-3zu %4u %6u %5u %2u %2u %2u %2u %6u %7u %7u\n", i + 1,
                    attribute(core, c, kRenderType), attribute(core, c, kDoubleBuffer),
                    attribute(core, c, kBufferSize), attribute(core, c, kRedSize),
                    attribute(core, c, kGreenSize), attribute(core, c, kBlueSize),
                    attribute(core, c, kAlphaSize), attribute(core, c, kDepthSize),
                    attribute(core, c, kStencilSize), attribute(core, c, kSamples));
      }
      auto dri2 = loader.driverRecord<DriDri2Extension>("DRI_DRI2");
      if (dri2) showContexts(core, *dri2, screen);
      if (dri2) showComputeDispatch(core, *dri2, screen);
    } else {
      std::fprintf(stderr, "the driver refused the screen\n");
    }
  }
  // The window goes through a loader that answers buffer queries, so that
  // its attachments show as the driver asks for them.
  LoaderOffer windowOffer;
  windowOffer.dri2Loader = true;
  windowOffer.imageLoader = false;
  auto dri2 = loader.driverRecord<DriDri2Extension>("DRI_DRI2");
  if (created && dri2) {
    LoaderScreen screen(loader, fd, windowOffer);
    if (screen.handle()) showWindow(core, *dri2, screen);
  }
  drmClose(fd);
  return created;
}

}  // namespace

int main() {
  // The driver prints the path each pixel transfer takes (a setting it
  // honours for a configured user); values given in the environment are
  // kept.
  setenv("OGL_userName", QA_SETTINGS_ACCESS_VALUE, 0);
  setenv("OGL_gpuPixelOpsDebug", "1", 0);
  DriLoader loader;
  std::string path = DriLoader::defaultDriverPath();
  if (!loader.load(path)) {
    std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), loader.error().c_str());
    return 1;
  }
  std::printf("Loaded %s\n", path.c_str());
  printRecords("Driver records:", loader.driverExtensions());

  auto core = loader.driverRecord<DriCoreExtension>("DRI_Core");
  auto dri2 = loader.driverRecord<DriDri2Extension>("DRI_DRI2");
  if (!core || !dri2) {
    std::fprintf(stderr, "the driver lacks DRI_Core or DRI_DRI2\n");
    return 1;
  }
  printRecords("Screen extensions:", core->getExtensions(nullptr));
  std::printf("API mask: %u\n", dri2->getAPIMask(nullptr));
  return showScreen(loader, *core) ? 0 : 1;
}
