// The demo's compute dispatch.
#include "tools/demo/ComputeDemo.h"

#include "platform/glapi/Glapi.h"
#include "platform/kernel/SimulatedKernel.h"
#include "tests/support/BatchDecoder.h"

#include <GL/glcorearb.h>

#include <cstdio>
#include <vector>

namespace {

// The keys pick out a kind of command, whatever its operands; the two selects are whole header
// words, differing only in their low two bits.
constexpr uint32_t kPipelineSelectKey = 0x69040000;
constexpr uint32_t kWalkerKey = 0x71050000;
constexpr uint32_t kSelectCompute = 0x69041312;
constexpr uint32_t kSelect3D = 0x69041310;

const char kComputeSource[] = "#version 310 es\n"
                              "layout(local_size_x = 64) in;\n"
                              "layout(std430, binding = 0) buffer Out { uint v[]; };\n"
                              "void main() { v[gl_GlobalInvocationID.x] = gl_WorkGroupID.y; }\n";

/// The linked program of kComputeSource, or 0 with its logs printed.
GLuint linkComputeProgram() {
  using qa::platform::glapiCall;
  const GLuint shader = glapiCall<GLuint>("glCreateShader", GLenum(GL_COMPUTE_SHADER));
  const GLchar* strings[] = {kComputeSource};
  glapiCall<void>("glShaderSource", shader, GLsizei(1), strings, static_cast<const GLint*>(nullptr));
  glapiCall<void>("glCompileShader", shader);
  GLint compiled = 0;
  glapiCall<void>("glGetShaderiv", shader, GLenum(GL_COMPILE_STATUS), &compiled);
  const GLuint program = glapiCall<GLuint>("glCreateProgram");
  glapiCall<void>("glAttachShader", program, shader);
  // Only marks the shader for deletion: the program it is attached to keeps it alive, and deleting
  // the program releases it.
  glapiCall<void>("glDeleteShader", shader);
  glapiCall<void>("glLinkProgram", program);
  GLint linked = 0;
  glapiCall<void>("glGetProgramiv", program, GLenum(GL_LINK_STATUS), &linked);
  std::printf("    compute shader: compile status %d, program link status %d\n", compiled, linked);
  // On success the caller owns the program and must delete it; on failure it is deleted here after
  // its log is printed.
  if (linked)
    return program;
  char log[512] = {};
  glapiCall<void>("glGetProgramInfoLog", program, GLsizei(sizeof log), static_cast<GLsizei*>(nullptr), log);
  if (log[0])
    std::printf("      %s\n", log);
  glapiCall<void>("glDeleteProgram", program);
  return 0;
}

/// The walker's dwords, then its fields by name.
void printWalker(const qa::test::DecodedCommand& walker) {
  std::printf("      %5u  %-26s", walker.At, walker.name());
  for (uint32_t word : walker.Dwords)
    std::printf(" 0x%08x", word);
  std::printf("\n");
  // The fields below reach up to dword 14, so a shorter command is printed as raw words only.
  if (walker.Dwords.size() < 15)
    return;
  // Indexed by the top two bits of dword 4, so the fourth entry keeps the value 3 in range. A
  // dword 4 of 0x80000300 prints SIMD32 (index 2) and 4 threads per group (3 in bits 8-13, plus
  // one).
  static const char* const kSimd[] = {"SIMD8", "SIMD16", "SIMD32", "?"};
  const uint32_t dword4 = walker.dword(4);
  std::printf("        predicated %u, indirect %u, threads per group %u, %s, groups %u x %u x %u, "
              "last thread mask 0x%08x\n",
              walker.dword(0) >> 8 & 1, walker.dword(0) >> 10 & 1, (dword4 >> 8 & 63) + 1, kSimd[dword4 >> 30],
              walker.dword(7), walker.dword(10), walker.dword(12), walker.dword(14));
}

/// Dispatches \p program over 4 x 2 x 1 groups and prints the commands
/// from the switch to compute to the switch back to 3D.
void dispatchAndPrint() {
  using qa::platform::glapiCall;
  qa::sim::SimulatedKernel& kernel = qa::sim::simulatedKernel();
  // Sends off what earlier calls queued, so that batches counted from here on come from the
  // dispatch.
  glapiCall<void>("glFlush");
  const size_t batches = kernel.submittedBatches().size();
  glapiCall<void>("glDispatchCompute", GLuint(4), GLuint(2), GLuint(1));
  // Read before the flush, so that the code printed is not one the flush raised.
  const GLenum error = glapiCall<GLenum>("glGetError");
  glapiCall<void>("glFlush");
  const std::vector<qa::sim::SubmittedBatch> submitted = kernel.submittedBatches();
  std::printf("    glDispatchCompute(4, 2, 1): glGetError 0x%04x, %zu batch(es) submitted\n", error,
              submitted.size() - batches);
  // Without a new batch, back() would name one from before the dispatch, or none at all.
  if (submitted.size() == batches)
    return;
  const std::vector<qa::test::DecodedCommand> commands = qa::test::decodeBatch(submitted.back().Dwords).Commands;
  bool inCompute = false;
  for (const qa::test::DecodedCommand& c : commands) {
    const uint32_t key = c.Header.commandKey();
    // Set before the test below, so the switch to compute is itself the first command printed.
    if (key == kPipelineSelectKey && c.Header.Raw == kSelectCompute)
      inCompute = true;
    // Zero header words are left out of the listing.
    if (!inCompute || c.Header.Raw == 0)
      continue;
    if (key == kWalkerKey)
      printWalker(c);
    else
      std::printf("      %5u  %-26s 0x%08x  %zu dwords\n", c.At, c.name(), c.Header.Raw, c.Dwords.size());
    // Checked after printing, so the switch back to 3D closes the listing.
    if (key == kPipelineSelectKey && c.Header.Raw == kSelect3D)
      break;
  }
}

} // namespace

void showComputeDispatch(const DriCoreExtension& core, const DriDri2Extension& dri2,
                         const qa::platform::LoaderScreen& screen) {
  std::printf("Compute:\n");
  constexpr int kApiGles3 = 4;
  // Three key and value pairs, which is the 3 passed as the count below: key 0 carries the 3 and
  // key 1 the 1 of version 3.1.
  const uint32_t version[] = {0, 3, 1, 1, 2, 0};
  unsigned error = 0;
  DriContextHandle* context =
      dri2.createContextAttribs(screen.handle(), kApiGles3, nullptr, nullptr, 3, version, &error, nullptr);
  if (!context) {
    std::printf("  OpenGL ES 3.1 context refused (error %u)\n", error);
    return;
  }
  // Bound without a draw or read drawable: the dispatch writes to no framebuffer.
  if (core.bindContext(context, nullptr, nullptr)) {
    std::printf("  OpenGL ES 3.1 context current: GL_VERSION %s\n",
                reinterpret_cast<const char*>(qa::platform::glapiCall<const GLubyte*>("glGetString", GLenum(GL_VERSION))));
    // A program of 0 skips the dispatch, but the context is still unbound and destroyed.
    if (const GLuint program = linkComputeProgram()) {
      qa::platform::glapiCall<void>("glUseProgram", program);
      dispatchAndPrint();
      // A program that is still current would only be marked for deletion, so it is released
      // first.
      qa::platform::glapiCall<void>("glUseProgram", GLuint(0));
      qa::platform::glapiCall<void>("glDeleteProgram", program);
    }
    core.unbindContext(context);
  } else {
    std::printf("  OpenGL ES 3.1 context cannot be made current\n");
  }
  // Reached whether or not the context could be bound; where it was, it has been unbound by now.
  core.destroyContext(context);
}
