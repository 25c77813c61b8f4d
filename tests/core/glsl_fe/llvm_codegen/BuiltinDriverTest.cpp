// Built-in function calls through the loaded driver: programs whose
// shaders call the floating-point, geometric, derivative, bit, integer,
// packing and double rounding built-ins link through glLinkProgram, since
// each call is lowered while the stage's module is generated.
#include "tests/support/ShaderCompileContext.h"

#include <GL/glext.h>

#include <string>
#include <vector>

namespace qa::test {
namespace {

class BuiltinCallContext : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4); }
};

// Writes v, the input that every fragment shader below declares as in vec4 v. The name and type
// have to agree on both sides, or the link fails for a reason unrelated to built-ins.
constexpr const char kBuiltinVertex[] = "#version 440\nin vec4 p;\nout vec4 v;\nvoid main() { v = p; gl_Position = p; }\n";

TEST_F(BuiltinCallContext, ProgramsCallingBuiltinsLink) {
  struct Case {
    const char *what;
    const char *fragment;
  };
  // Operands come from v or from uniforms, so their values are unknown at link time, and each
  // shader feeds its results into the output c. A new case should do both, otherwise its calls
  // could be folded or dropped before they are lowered.
  const Case cases[] = {
      {"sin, pow, frexp, findMSB and trunc of a double in two places",
       "#version 440\nin vec4 v;\nuniform double d;\nuniform uint u;\nout vec4 c;\n"
       "void main() { ivec2 e; vec2 m = frexp(v.xy, e); double t = trunc(d) + trunc(d * 2.0);\n"
       "  c = vec4(sin(v.x), pow(v.y, 2.0), m.x + float(e.y), float(findMSB(u)) + float(t)); }\n"},
      {"component-wise functions with scalar operands",
       "#version 440\nin vec4 v;\nout vec4 c;\n"
       "void main() { vec3 a = clamp(v.xyz, 0.0, 1.0) + step(0.5, v.xyz) + mix(v.xyz, v.zyx, 0.5);\n"
       "  a += max(a, 1.0) + mod(a, 2.0) + fract(a) + floor(a) + smoothstep(0.0, 1.0, a);\n"
       "  c = vec4(a, sin(v).y); }\n"},
      {"geometric functions and derivatives",
       "#version 440\nin vec4 v;\nout vec4 c;\n"
       "void main() { vec3 n = normalize(v.xyz); vec3 r = reflect(v.xyz, n) + refract(v.xyz, n, 0.5);\n"
       "  r += cross(n, r) + faceforward(n, v.xyz, r);\n"
       "  c = vec4(r, dot(n, r) + length(r) + distance(n, r) + dFdx(v.x) + dFdy(v.y) + fwidth(v.z)); }\n"},
      {"modf, atan of two arguments, fma and the exponential family",
       "#version 440\nin vec4 v;\nout vec4 c;\n"
       "void main() { vec2 w; vec2 f = modf(v.xy, w);\n"
       "  c = vec4(f + w, atan(v.z, v.w) + fma(v.x, v.y, v.z),\n"
       "    exp(v.x) + log(v.y) + exp2(v.z) + inversesqrt(v.w)); }\n"},
      {"bit and packing functions",
       "#version 440\nin vec4 v;\nuniform uvec2 k;\nout vec4 c;\n"
       "void main() { uint carry; uint s = uaddCarry(k.x, k.y, carry);\n"
       "  uint hi; uint lo; umulExtended(k.x, k.y, hi, lo);\n"
       "  uint b = bitfieldExtract(k.x, 2, 5) + bitfieldInsert(k.x, k.y, 3, 4) + bitfieldReverse(k.y);\n"
       "  int n = bitCount(k.x) + findLSB(k.y);\n"
       "  uint p = packUnorm4x8(v) + packSnorm2x16(v.xy) + packHalf2x16(v.zw);\n"
       "  c = unpackUnorm4x8(p + s + carry + hi + lo + b)\n"
       "    + vec4(unpackHalf2x16(p), ldexp(v.x, n), float(isnan(v.y))); }\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Declared inside the loop so that text from one case cannot reach the next one's check for an
    // empty log.
    std::string log;
    EXPECT_EQ(link({{GL_VERTEX_SHADER, kBuiltinVertex}, {GL_FRAGMENT_SHADER, c.fragment}}, log), 1) << log;
    // Checked apart from the link status, so a program that links with a warning fails too.
    EXPECT_EQ(log, "");
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

} // namespace
} // namespace qa::test
