/*
 * Draws one triangle in a 64 x 64 window and prints what the kernel object recorded for it: the
 * batches with their relocations and decoded commands, then the GPU results, a piece of GPU memory
 * and one window buffer. Assertions cover only the window and context setup; the rest is output to
 * read.
 */
#include "tests/support/BatchDecoder.h"
#include "tests/support/LoadedWindowContext.h"
#include <cstdio>
namespace qa::test {
namespace {
constexpr const char* kVertex = "#version 130\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kFragment = "#version 130\nout vec4 c;\nvoid main() { c = vec4(1.0, 0.5, 0.25, 1.0); }\n";
class Dump : public LoadedWindowContext {
 protected:
GLuint compiled(GLenum type, const char* source) {
  const GLuint shader = gl<GLuint>("glCreateShader", type);
  // The null length array makes GL read the source up to its terminating zero.
  gl("glShaderSource", shader, GLsizei(1), &source, static_cast<const GLint*>(nullptr));
  gl("glCompileShader", shader);
  return shader;
}
};
TEST_F(Dump, Triangle) {
  auto W = makeWindow(WindowFormat{}, 64, 64);
  ASSERT_NE(W.Drawable, nullptr);
  auto* c = makeContext(W.Config);
  ASSERT_TRUE(bind(c, W));
  const GLuint p = gl<GLuint>("glCreateProgram");
  gl("glAttachShader", p, compiled(GL_VERTEX_SHADER, kVertex));
  gl("glAttachShader", p, compiled(GL_FRAGMENT_SHADER, kFragment));
  // Attribute bindings take effect at link time, so this must precede glLinkProgram; slot 0 is the
  // one fed below.
  gl("glBindAttribLocation", p, GLuint(0), "p");
  gl("glLinkProgram", p);
  gl("glUseProgram", p);
  float v[] = {-1, -1, 0, 1, 1, -1, 0, 1, 0, 1, 0, 1};
  GLuint b;
  gl("glGenBuffers", GLsizei(1), &b);
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), b);
  gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(sizeof v), (const void*)v, GLenum(GL_STATIC_DRAW));
  // With a buffer bound, the null pointer means offset 0; 16 bytes is one vertex of four floats.
  gl("glVertexAttribPointer", GLuint(0), GLint(4), GLenum(GL_FLOAT), GLboolean(0), GLsizei(16), (const void*)nullptr);
  gl("glEnableVertexAttribArray", GLuint(0));
  // Counted before the draw, so batches submitted during setup are skipped: with 2 already there,
  // printing starts at index 2.
  size_t first = kernel().submittedBatches().size();
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  // Submits the queued draw, which could otherwise be absent from the list read next.
  gl("glFlush");
  auto batches = kernel().submittedBatches();
  for (size_t i = first; i < batches.size(); ++i) {
    std::printf("BATCH %zu seq %u addr %llx\n", i, batches[i].Seqno, (unsigned long long)batches[i].BatchAddress);
    for (auto& r : batches[i].Relocations) std::printf("  reloc @%llu -> h%u %llx +%u\n", (unsigned long long)r.Offset, r.TargetHandle, (unsigned long long)r.TargetAddress, r.Delta);
    for (auto& cmd : decodeBatch(batches[i].Dwords).Commands) {
      std::printf("%5u %-28s", cmd.At, cmd.name());
      for (auto d : cmd.Dwords) std::printf(" %08x", d);
      std::printf("\n");
    }
  }
  // Not limited by first, so results from setup are printed too.
  for (auto& r : kernel().gpuResults()) { std::printf("GPU seq %u draws %u:", r.Seqno, r.Draws); for (auto& m : r.Missing) std::printf(" [%s]", m.c_str()); std::printf("\n"); }
  uint32_t ss[16];
  if (kernel().readGpuMemory(0x120040, ss, 64)) { std::printf("RT state:"); for (auto d : ss) std::printf(" %08x", d); std::printf("\n"); }
  const DriBufferRecord* back = W.Window->buffer(1);
  if (back) std::printf("back name %u pitch %u cpp %u\n", back->name, back->pitch, back->cpp);
}
}
}
