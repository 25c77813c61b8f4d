// Atomics on shared variables through the loaded driver: compute programs
// whose invocations update shared variables atomically are compiled and
// linked with glCompileShader and glLinkProgram on a core context, link,
// and hand the back-end stand-in a module that its verifier accepts and
// that reaches the work group's memory (a buffer pointer of address space
// 3) with the raw dword and compare-exchange atomics.
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <GL/glext.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace qa::test {
namespace {

class SharedAtomicsContext : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4); }

  StandInBackEnd backEnd;
};

std::string sharedAtomicsCompute(const std::string &declarations, const std::string &body) {
  return "#version 440\nlayout(local_size_x = 64) in;\n" + declarations +
         "\nvoid main() {\n  uint x = gl_LocalInvocationIndex;\n" + body + "\n}\n";
}

TEST_F(SharedAtomicsContext, ProgramsUpdatingSharedVariablesAtomicallyLinkIntoGroupMemory) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  const std::string histogram = "shared uint bins[16];\nshared int low;\nshared uint claimed;\n"
                                "layout(std430, binding = 0) buffer Out { uint total[16]; int least; } o;";
  struct Case {
    const char *what;
    std::string source;
    const char *atomic; ///< an intrinsic the module must call
  } cases[] = {
      {"atomicAdd on a computed element of a shared array",
       sharedAtomicsCompute(histogram, "atomicAdd(bins[x & 15u], 1u);\nbarrier();\nif (x < 16u) o.total[x] = bins[x];"),
       "orvx.OrvISA.dwordatomicraw"},
      {"atomicMin, atomicMax, atomicAnd, atomicOr, atomicXor and atomicExchange",
       sharedAtomicsCompute(histogram, "atomicMin(low, int(x));\natomicMax(claimed, x);\natomicAnd(claimed, 7u);\n"
                          "atomicOr(bins[1], x);\natomicXor(bins[2], x);\nuint was = atomicExchange(bins[3], x);\n"
                          "barrier();\no.least = low + int(was);"),
       "orvx.OrvISA.dwordatomicraw"},
      {"atomicAdd on members of a shared structure array",
       sharedAtomicsCompute("struct Cell { uint hits; int sum; };\nshared Cell cells[8];\n"
               "layout(std430, binding = 0) buffer Out { uint total[16]; int least; } o;",
               "atomicAdd(cells[x & 7u].hits, 1u);\natomicAdd(cells[x & 7u].sum, int(x));\nbarrier();\n"
               "if (x < 8u) o.total[x] = cells[x].hits + uint(cells[x].sum);"),
       "orvx.OrvISA.dwordatomicraw"},
      {"atomicCompSwap claiming a shared slot",
       sharedAtomicsCompute(histogram, "if (atomicCompSwap(claimed, 0u, x + 1u) == 0u) o.least = int(x);"),
       "orvx.OrvISA.cmpxchgatomicraw"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    backEnd.reset();
    std::string log;
    EXPECT_EQ(link({{GL_COMPUTE_SHADER, c.source}}, log), 1) << log;
    EXPECT_EQ(log, "");
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    ASSERT_EQ(backEnd.compileRequests(), 1u);
    uint8_t bytes[ZIVIDO_REQUEST_SIZE];
    EXPECT_EQ(backEnd.request(0, bytes), 1) << "the module fails the verifier";
    std::string code(size_t(backEnd.bitcode(0, nullptr, 0)), '\0');
    backEnd.bitcode(0, code.data(), code.size());
    EXPECT_NE(code.find(c.atomic), std::string::npos);
    EXPECT_NE(code.find("orvx.OrvISA.GetBufferPtr.p3i32"), std::string::npos) << "the work group's memory";
  }
}

} // namespace
} // namespace qa::test
