// Image and atomic built-ins through the loaded driver: programs that load,
// store and update images, count with atomic counters and update buffer
// variables atomically are compiled and linked with glCompileShader and
// glLinkProgram on a core context, link, and hand the back-end stand-in
// modules that its verifier accepts; so do reads of an image of each
// format that the typed read converts (the simulated device is of
// render-core family 12, which unpacks their packed words).
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <GL/glext.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace qa::test {
namespace {

class ImageAtomicContext : public ShaderCompileContext {
protected:
  // The sources below all say "#version 440", so the context must offer core 4.4 for them to
  // compile.
  ContextRequest request() const override { return ContextRequest::core(4, 4); }

  /// Links \p stages with the stand-in watching: the link succeeds with an
  /// empty log, and every module the link handed over verified.
  void expectLinkedAndVerified(const std::vector<StageSource> &stages) {
    // The count and indices below must describe this link alone; requests left from the previous
    // case of a loop would break the comparison with the number of stages.
    backEnd.reset();
    std::string log;
    // These checks are expectations, not assertions, so a failed link still reports its log, the
    // GL error and the number of modules that arrived.
    EXPECT_EQ(link(stages, log), 1) << log;
    EXPECT_EQ(log, "");
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    uint32_t requests = backEnd.compileRequests();
    // A vertex and fragment pair must give two requests and a compute program one. The loop below
    // runs over the requests that arrived, not over the stages, so a wrong count is reported here
    // without asking for a module that never came.
    EXPECT_EQ(requests, uint32_t(stages.size())) << "one compile per stage";
    // The buffer only satisfies the call; the test looks at the returned 1 and never at the bytes.
    uint8_t bytes[ZIVIDO_REQUEST_SIZE];
    for (uint32_t i = 0; i < requests; ++i)
      EXPECT_EQ(backEnd.request(i, bytes), 1) << "module " << i << " fails the verifier";
  }

  StandInBackEnd backEnd;
};

// The fragment case needs a vertex stage to link with. This one uses no images, counters or
// outputs of its own, so those features come from the fragment stage alone.
constexpr const char kAtomicVertex[] = "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n";

// Declarations land at global scope and the body inside main after p, so a body can use p as its
// texel coordinate without declaring it.
std::string compute(const std::string &declarations, const std::string &body) {
  return "#version 440\nlayout(local_size_x = 4) in;\n" + declarations +
         "\nvoid main() {\n  ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n" + body + "\n}\n";
}

TEST_F(ImageAtomicContext, ProgramsUsingImagesAndAtomicsLinkWithVerifiedModules) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  struct Case {
    const char *what;
    std::vector<StageSource> stages;
  } cases[] = {
      {"imageLoad and imageStore",
       {{GL_COMPUTE_SHADER,
         compute("layout(rgba32f, binding = 0) uniform image2D src;\n"
                 "layout(rgba8, binding = 1) uniform writeonly image2D dst;",
                 "imageStore(dst, p, imageLoad(src, p) * 0.5);")}}},
      {"a read-only image",
       {{GL_COMPUTE_SHADER,
         compute("layout(r32f, binding = 0) uniform readonly image2D src;\n"
                 "layout(r32f, binding = 1) uniform writeonly image2D dst;",
                 "imageStore(dst, p, imageLoad(src, p));")}}},
      {"imageAtomicAdd and imageAtomicCompSwap",
       {{GL_COMPUTE_SHADER,
         compute("layout(r32ui, binding = 0) uniform uimage2D counts;\n"
                 "layout(r32i, binding = 1) uniform iimage2DMSArray samples;",
                 "uint before = imageAtomicAdd(counts, p, 1u);\n"
                 "imageAtomicCompSwap(samples, ivec3(p, 1), 2, int(before), 7);")}}},
      {"atomicCounterIncrement",
       {{GL_COMPUTE_SHADER,
         compute("layout(binding = 0, offset = 4) uniform atomic_uint counter;\n"
                 "layout(std430, binding = 0) buffer Out { uint ids[]; } o;",
                 "o.ids[p.x] = atomicCounterIncrement(counter);")}}},
      {"atomicAdd on a buffer variable",
       {{GL_COMPUTE_SHADER,
         compute("layout(std430, binding = 0) buffer Totals { uint sum; int values[8]; } t;",
                 "atomicAdd(t.sum, 1u);\natomicCompSwap(t.values[p.x & 7], 0, p.y);\natomicMax(t.values[1], p.x);")}}},
      {"a fragment shader with an image and a counter",
       {{GL_VERTEX_SHADER, kAtomicVertex},
        {GL_FRAGMENT_SHADER, "#version 440\nlayout(r32ui, binding = 0) uniform uimage2D hits;\n"
                             "layout(binding = 1) uniform atomic_uint fragments;\nout vec4 c;\n"
                             "void main() { imageAtomicAdd(hits, ivec2(gl_FragCoord.xy), 1u);\n"
                             "  c = vec4(float(atomicCounter(fragments))); }\n"}}},
  };
  for (const Case &c : cases) {
    // The expectations sit in a shared helper, so the trace is what tells which case failed.
    SCOPED_TRACE(c.what);
    expectLinkedAndVerified(c.stages);
  }
}

TEST_F(ImageAtomicContext, ReadsOfEveryConvertedFormatLinkWithVerifiedModules) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  // The three strings of a row must agree, since imageLoad returns the vector type of its image:
  // image2D with vec4, iimage2D with ivec4, uimage2D with uvec4. A mismatched row would fail in
  // the front end and never reach the conversion.
  struct Case {
    const char *format;
    const char *image;
    const char *value;
  } cases[] = {
      {"rgba32f", "image2D", "vec4"},        {"rgba32i", "iimage2D", "ivec4"},   {"rgba32ui", "uimage2D", "uvec4"},
      {"rg32f", "image2D", "vec4"},          {"rg32i", "iimage2D", "ivec4"},     {"rg32ui", "uimage2D", "uvec4"},
      {"rgba16f", "image2D", "vec4"},        {"rgba16", "image2D", "vec4"},      {"rgba16_snorm", "image2D", "vec4"},
      {"rgba16i", "iimage2D", "ivec4"},      {"rg16f", "image2D", "vec4"},       {"rg16", "image2D", "vec4"},
      {"rg16_snorm", "image2D", "vec4"},     {"rg16i", "iimage2D", "ivec4"},     {"r16f", "image2D", "vec4"},
      {"r16", "image2D", "vec4"},            {"r16_snorm", "image2D", "vec4"},   {"r16i", "iimage2D", "ivec4"},
      {"r11f_g11f_b10f", "image2D", "vec4"}, {"rgb10_a2", "image2D", "vec4"},    {"rgb10_a2ui", "uimage2D", "uvec4"},
      {"rgba8", "image2D", "vec4"},          {"rgba8_snorm", "image2D", "vec4"}, {"rgba8i", "iimage2D", "ivec4"},
      {"rg8", "image2D", "vec4"},            {"rg8_snorm", "image2D", "vec4"},   {"rg8i", "iimage2D", "ivec4"},
      {"r8", "image2D", "vec4"},             {"r8_snorm", "image2D", "vec4"},    {"r8i", "iimage2D", "ivec4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    // For the rg16i row this gives "layout(rg16i, binding = 0) uniform iimage2D src;" and a block
    // holding "ivec4 v[]". Both may use binding 0 because GL numbers image units and storage
    // buffers separately.
    std::string declarations = std::string("layout(") + c.format + ", binding = 0) uniform " + c.image +
                               " src;\nlayout(std430, binding = 0) buffer Out { " + c.value + " v[]; } o;";
    // Storing the whole vector gives all four converted components a use, so the unpacking code is
    // part of the module that gets verified.
    expectLinkedAndVerified({{GL_COMPUTE_SHADER, compute(declarations, "o.v[p.x] = imageLoad(src, p);")}});
  }
}

} // namespace
} // namespace qa::test
