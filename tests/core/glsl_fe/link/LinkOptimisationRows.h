//===- tests/core/glsl_fe/link/LinkOptimisationRows.h - Optimisation rows -===//
//
// The small programs of the link-time optimisation tests, each with what
// its link must show: linked in-process they show the rewrites in the
// stage trees and metadata, linked through GL they link the same way.
// Stage codes: 0 vertex, 1 tessellation control, 2 tessellation
// evaluation, 3 geometry, 4 fragment.
//
//===----------------------------------------------------------------------===//
#ifndef QA_TESTS_CORE_GLSL_FE_LINK_LINKOPTIMISATIONROWS_H
#define QA_TESTS_CORE_GLSL_FE_LINK_LINKOPTIMISATIONROWS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qa::optimisation_rows {

// Builds tables of small GLSL programs, each paired with the result its link must give, for tests
// to walk row by row. A program is a list of stage code and source text; short helpers wrap a
// main() body in fixed declarations and add a partner stage, so that neighbouring rows differ in
// little more than the shape under test. The table functions take no arguments, share no mutable
// state and build their rows anew on each call. Expected names and orders repeat identifiers from
// the GLSL text, so a renamed uniform, attribute or variable has to change in both places.
constexpr uint8_t kVertexCode = 0;
// The codes equal the stage indices of the link fixture, which index its per-stage arrays, so both
// sets have to keep the same values.
constexpr uint8_t kTessControlCode = 1;
constexpr uint8_t kTessEvaluationCode = 2;
constexpr uint8_t kGeometryCode = 3;
constexpr uint8_t kFragmentCode = 4;

using RowSources = std::vector<std::pair<uint8_t, std::string>>;

/// Whether output \p name of \p stage is still published after the link.
struct DemotionRow {
  // Label that tells the rows apart; it takes no part in the expected result.
  const char *what;
  RowSources sources;
  // 1 links the stages as a separable program, where an output without a reader in the same
  // program is still expected to stay.
  uint8_t separable;
  // Stage whose output is looked up. It need not be the last stage: the tessellation-control row
  // has two more stages after it.
  uint8_t stage;
  // Lookup key in one of three forms: a user variable's own name, "usage 5" for the built-in
  // colours, front and back alike, or "_O;B;z" for member z of block B, which uses the block name
  // and not the instance name bb.
  std::string name;
  bool kept;
};

/// A shape found or not, with the names it records (position: matrix and
/// attribute; colour: the uniform; pass-through: the matrices and the
/// attributes).
struct ShapeRow {
  const char *what;
  RowSources sources;
  // False does not imply empty name lists: two pass-through rows expect false and still name a
  // matrix and an attribute.
  bool found;
  std::vector<std::string> first;
  // Empty in each colour row, since that shape records a uniform and nothing else.
  std::vector<std::string> second;
};

/// main()'s statements after the link, as the tests describe them.
struct OrderRow {
  const char *what;
  RowSources sources;
  // One token per statement of main(), separated by spaces: the variable written, "if:" with what
  // the branch does, "call:" with the function name up to its parenthesis, or "for" or "guard" for
  // a loop. Source order "a, b, if" with b moved reads "a if:discard b gl_FragColor".
  std::string order;
};

// Several programs appear twice, with a different name or a different reader, so that a kept
// output and a dropped one come from nearly the same link. Outputs are expected to go in four
// rows: the unread a, the front and back colour without a reader, and g of the geometry stage.
inline std::vector<DemotionRow> demotionRows() {
  // Both b and gl_Position are computed from a, so even when a is no longer published its value
  // must survive inside the vertex shader; removing the write along with the output would break
  // the other two.
  const std::string twoOutputs = "varying vec4 a;\nvarying vec4 b;\n"
                                 "void main() { a = vec4(1.0); b = a; gl_Position = a; }\n";
  // Declares b and not a, so one link answers both questions: a goes, b stays.
  const std::string readingB = "varying vec4 b;\nvoid main() { gl_FragColor = b; }\n";
  const std::string colours = "void main() { gl_FrontColor = vec4(1.0); gl_Position = vec4(0.0); }\n";
  // Writes the back colour alone. A fragment shader's gl_Color comes from either the front or the
  // back colour, so a read of it has to keep this output just as it keeps the front one.
  const std::string backColour = "void main() { gl_BackColor = vec4(1.0); gl_Position = vec4(0.0); }\n";
  const std::string readingColour = "void main() { gl_FragColor = gl_Color; }\n";
  const std::string readingNoColour = "void main() { gl_FragColor = vec4(0.0); }\n";
  const std::string plainVertex = "#version 410\nvoid main() { gl_Position = vec4(0.0); }\n";
  // Has no inputs, so an output that is kept opposite this shader is kept for a reason other than
  // being read: an explicit location, being in a block, or belonging to tessellation control.
  const std::string plainFragment = "#version 410\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  // Writes gl_Position because the geometry shader below reads it through gl_in, and uses the
  // compatibility profile to match that shader's gl_FrontColor.
  const std::string compatibilityVertex = "#version 150 compatibility\nvoid main() { gl_Position = vec4(0.0); }\n";
  // Writes a built-in colour and a user output in the same last stage. With no fragment stage to
  // read either, the colour is expected to stay and g to go.
  const std::string geometryColours = "#version 150 compatibility\nlayout(points) in;\n"
                                      "layout(points, max_vertices = 1) out;\nout vec4 g;\n"
                                      "void main() { gl_FrontColor = vec4(1.0); g = vec4(2.0);\n"
                                      "  gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n";
  return {
      {"an output the fragment stage never declares",
       {{kVertexCode, twoOutputs}, {kFragmentCode, readingB}},
       0,
       kVertexCode,
       "a",
       false},
      {"an output the fragment stage reads",
       {{kVertexCode, twoOutputs}, {kFragmentCode, readingB}},
       0,
       kVertexCode,
       "b",
       true},
      {"the front colour for a fragment stage reading gl_Color",
       {{kVertexCode, colours}, {kFragmentCode, readingColour}},
       0,
       kVertexCode,
       "usage 5",
       true},
      {"the front colour for a fragment stage reading no colour",
       {{kVertexCode, colours}, {kFragmentCode, readingNoColour}},
       0,
       kVertexCode,
       "usage 5",
       false},
      {"the back colour for a fragment stage reading gl_Color",
       {{kVertexCode, backColour}, {kFragmentCode, readingColour}},
       0,
       kVertexCode,
       "usage 5",
       true},
      {"the back colour for a fragment stage reading no colour",
       {{kVertexCode, backColour}, {kFragmentCode, readingNoColour}},
       0,
       kVertexCode,
       "usage 5",
       false},
      {"an output with an explicit location",
       {{kVertexCode, "#version 410\nlayout(location = 1) out vec4 e;\n"
                      "void main() { e = vec4(1.0); gl_Position = e; }\n"},
        {kFragmentCode, plainFragment}},
       0,
       kVertexCode,
       "e",
       true},
      {"an output block",
       {{kVertexCode, "#version 410\nout B { vec4 z; } bb;\nvoid main() { bb.z = vec4(1.0); gl_Position = bb.z; }\n"},
        {kFragmentCode, plainFragment}},
       0,
       kVertexCode,
       "_O;B;z",
       true},
      {"a tessellation-control output",
       {{kVertexCode, plainVertex},
        {kTessControlCode, "#version 410\nlayout(vertices = 1) out;\nout vec4 t[];\n"
                           "void main() { t[gl_InvocationID] = vec4(1.0); gl_TessLevelOuter[0] = 1.0; }\n"},
        {kTessEvaluationCode, "#version 410\nlayout(triangles) in;\nvoid main() { gl_Position = vec4(0.0); }\n"},
        {kFragmentCode, plainFragment}},
       0,
       kTessControlCode,
       "t",
       true},
      {"an unread output of a separable program",
       {{kVertexCode, "#version 410\nout gl_PerVertex { vec4 gl_Position; };\nout vec4 a;\nout vec4 b;\n"
                      "void main() { a = vec4(1.0); b = a; gl_Position = a; }\n"},
        {kFragmentCode, "#version 410\nin vec4 b;\nout vec4 c;\nvoid main() { c = b; }\n"}},
       1,
       kVertexCode,
       "a",
       true},
      {"the last stage's colour without a fragment stage",
       {{kVertexCode, compatibilityVertex}, {kGeometryCode, geometryColours}},
       0,
       kGeometryCode,
       "usage 5",
       true},
      {"the last stage's user output without a fragment stage",
       {{kVertexCode, compatibilityVertex}, {kGeometryCode, geometryColours}},
       0,
       kGeometryCode,
       "g",
       false},
  };
}

// Reads no varying, so it links with any vertex shader of the same version. Without a #version
// line the source is GLSL 1.10, which is what permits attribute, varying and gl_FragColor in the
// helper programs.
constexpr const char kPlainFragment[] = "void main() { gl_FragColor = vec4(1.0); }\n";
constexpr const char kPlainVertex[] = "void main() { gl_Position = vec4(0.0); }\n";

// The body follows the declarations, so it may define functions ahead of main() but cannot carry a
// #version line, which has to come first. That is why the version 3.30 row spells out both sources
// itself.
inline RowSources positionProgram(const std::string &body) {
  return {{kVertexCode, "uniform mat4 mvp;\nuniform vec2 jitter;\nuniform float u;\nattribute vec3 pos;\n" + body},
          {kFragmentCode, kPlainFragment}};
}

inline std::vector<ShapeRow> positionRows() {
  // The names expected are those of the globals where the values originate. With p = pos and m =
  // mvp, the row still expects mvp and pos, not m and p.
  const std::vector<std::string> mvp = {"mvp"};
  const std::vector<std::string> pos = {"pos"};
  // The first four rows are found and the rest are not. A temporary may stand in for its source
  // only while it has one value: after p = pos * 2.0, reporting pos would describe another
  // position. Likewise gl_Position must not change after the product, whether by a jitter, a
  // compound write or an inout call. The two conditional writes are refused even though both
  // branches compute the same product.
  return {
      {"mvp times vec4(pos, 1.0)", positionProgram("void main() { gl_Position = mvp * vec4(pos, 1.0); }\n"), true, mvp,
       pos},
      {"through two temporaries",
       positionProgram("void main() { vec3 p = pos; mat4 m = mvp; gl_Position = m * vec4(p, 1.0); }\n"), true, mvp,
       pos},
      {"through a temporary position",
       positionProgram("void main() { vec4 t = mvp * vec4(pos, 1.0); gl_Position = t; }\n"), true, mvp, pos},
      {"a version 3.30 input",
       {{kVertexCode, "#version 330\nuniform mat4 mvp;\nin vec3 pos;\n"
                      "void main() { gl_Position = mvp * vec4(pos, 1.0); }\n"},
        {kFragmentCode, "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"}},
       true,
       mvp,
       pos},
      {"a temporary written a second time",
       positionProgram("void main() { vec3 p = pos; p = pos * 2.0; gl_Position = mvp * vec4(p, 1.0); }\n"),
       false,
       {},
       {}},
      {"a temporary handed to a function",
       positionProgram("void f(inout vec3 v) { v.x += 1.0; }\n"
                       "void main() { vec3 p = pos; f(p); gl_Position = mvp * vec4(p, 1.0); }\n"),
       false,
       {},
       {}},
      {"0.5 in place of 1.0", positionProgram("void main() { gl_Position = mvp * vec4(pos, 0.5); }\n"), false, {}, {}},
      {"a jitter added after the position",
       positionProgram("void main() { gl_Position = mvp * vec4(pos, 1.0); gl_Position.xy += jitter; }\n"),
       false,
       {},
       {}},
      {"a swizzled write alone",
       positionProgram("void main() { gl_Position.xyz = pos; gl_Position.w = 1.0; }\n"),
       false,
       {},
       {}},
      {"two conditional writes",
       positionProgram("void main() { if (u > 0.0) gl_Position = mvp * vec4(pos, 1.0);\n"
                       "  else gl_Position = mvp * vec4(pos, 1.0); }\n"),
       false,
       {},
       {}},
      {"the position handed to a call",
       positionProgram("void f(inout vec4 v) { v.x += 1.0; }\n"
                       "void main() { gl_Position = mvp * vec4(pos, 1.0); f(gl_Position); }\n"),
       false,
       {},
       {}},
      {"a compound write",
       positionProgram("void main() { gl_Position = mvp * vec4(pos, 1.0); gl_Position *= 2.0; }\n"),
       false,
       {},
       {}},
  };
}

// The uniform a exists so that a body can add a discard condition or an extra statement without
// touching the colour itself.
inline RowSources colourProgram(const std::string &body) {
  return {{kVertexCode, kPlainVertex}, {kFragmentCode, "uniform vec4 color;\nuniform float a;\n" + body}};
}

inline std::vector<ShapeRow> colourRows() {
  // Only a main() that does nothing but write the uniform is found. The extra float x = a has no
  // effect on the colour and still rules the shape out. In the row with g(), main() is also a
  // single statement, but the discard and the write sit in the called function, whose body comes
  // after main().
  return {
      {"the uniform color written to gl_FragColor",
       colourProgram("void main() { gl_FragColor = color; }\n"),
       true,
       {"color"},
       {}},
      {"a second statement", colourProgram("void main() { gl_FragColor = color; float x = a; }\n"), false, {}, {}},
      {"a discard before the colour write",
       colourProgram("void main() { if (a < 0.5) discard; gl_FragColor = color; }\n"),
       false,
       {},
       {}},
      {"the colour written by a function defined after main",
       colourProgram("void g();\nvoid main() { g(); }\nvoid g() { if (a < 0.5) discard; gl_FragColor = color; }\n"),
       false,
       {},
       {}},
      {"a constant written", colourProgram("void main() { gl_FragColor = vec4(1.0); }\n"), false, {}, {}},
  };
}

// Here pos is a vec4, so a matrix multiplies it directly with no constructor between them, unlike
// in the position programs. The varying v lets a row write a second output.
inline RowSources passThroughProgram(const std::string &body) {
  return {{kVertexCode, "uniform mat4 mvp;\nuniform mat4 view;\nattribute vec4 pos;\nvarying vec4 v;\n" + body},
          {kFragmentCode, kPlainFragment}};
}

inline std::vector<ShapeRow> passThroughRows() {
  // Matrices are listed from left to right, so mvp * view * pos gives mvp, then view. One
  // temporary is accepted, while t followed by w is not, although the position has the same value.
  // When the shape is refused the names can still be recorded, as with the extra varying, or be
  // missing, as with three statements, so they have to be checked separately from the flag.
  return {
      {"mvp times the attribute pos",
       passThroughProgram("void main() { gl_Position = mvp * pos; }\n"),
       true,
       {"mvp"},
       {"pos"}},
      {"two matrices",
       passThroughProgram("void main() { gl_Position = mvp * view * pos; }\n"),
       true,
       {"mvp", "view"},
       {"pos"}},
      {"through a temporary vector",
       passThroughProgram("void main() { vec4 t = mvp * pos; gl_Position = t; }\n"),
       true,
       {"mvp"},
       {"pos"}},
      {"binary nodes outside main do not decide it",
       passThroughProgram("float g(float x) { return x * 2.0; }\nvoid main() { gl_Position = mvp * pos; }\n"),
       true,
       {"mvp"},
       {"pos"}},
      {"a varying written as well",
       passThroughProgram("void main() { gl_Position = mvp * pos; v = pos; }\n"),
       false,
       {"mvp"},
       {"pos"}},
      {"three statements",
       passThroughProgram("void main() { vec4 t = mvp * pos; vec4 w = t; gl_Position = w; }\n"),
       false,
       {},
       {}},
      {"a position that is not a product",
       passThroughProgram("void main() { vec4 t = mvp * pos; gl_Position = t + pos; }\n"),
       false,
       {"mvp"},
       {"pos"}},
  };
}

// By convention of the rows, u feeds the conditions and x the work that may move. The vertex
// shader writes uv for the bodies that sample a texture.
inline RowSources discardProgram(const std::string &body) {
  return {{kVertexCode, "varying vec2 uv;\nvoid main() { uv = vec2(0.0); gl_Position = vec4(0.0); }\n"},
          {kFragmentCode, "uniform vec4 u;\nuniform vec4 x;\nuniform sampler2D s;\nvarying vec2 uv;\n" + body}};
}

inline std::vector<OrderRow> discardRows() {
  // Work moves behind the discard only if nothing kept before it depends on that work and the work
  // still reads the same values afterwards. In the row with c = c * 2.0, u.w = 0.5 makes b equal x
  // * 0.5; computed after the doubling it would be x * 1.0, so b stays. A sample with implicit
  // derivatives stays because derivatives are not dependable once neighbouring pixels may have
  // been discarded; an explicit level needs none. With noise1 in main(), even b, which could
  // otherwise move, keeps its place.
  return {
      {"b moves behind the if while a stays",
       discardProgram(
           "vec4 f(vec4 v) { return v * 3.0; }\n"
           "void main() { vec4 a = u * 2.0; vec4 b = f(x); if (a.w < 0.5) discard; gl_FragColor = a * b; }\n"),
       "a if:discard b gl_FragColor"},
      {"an output written before the discard stays",
       discardProgram(
           "void main() { gl_FragDepth = 0.5; vec4 b = x * 2.0; if (u.w < 0.5) discard; gl_FragColor = b; }\n"),
       "gl_FragDepth if:discard b gl_FragColor"},
      {"what the discard condition reads stays",
       discardProgram("void main() { float c = u.w; vec4 b = x * 2.0; if (c < 0.5) discard; gl_FragColor = b; }\n"),
       "c if:discard b gl_FragColor"},
      {"a read of what a kept statement writes later stays",
       discardProgram(
           "void main() { float c = u.w; vec4 b = x * c; c = c * 2.0; if (c < 0.5) discard; gl_FragColor = b; }\n"),
       "c b c if:discard gl_FragColor"},
      {"a return in main() stays before the discard",
       discardProgram(
           "void main() { vec4 b = x * 2.0; if (u.x > 0.5) return; if (u.w < 0.5) discard; gl_FragColor = b; }\n"),
       "if:return if:discard b gl_FragColor"},
      {"a return in a called function is not main()'s",
       discardProgram("vec4 f(vec4 v) { if (v.x > 0.0) return v; return -v; }\n"
                      "void main() { vec4 b = f(x); if (u.w < 0.5) discard; gl_FragColor = b; }\n"),
       "if:discard b gl_FragColor"},
      {"an operation that cannot be analysed disables the pass",
       discardProgram("void main() { float n = noise1(x.x); vec4 b = x * 2.0; if (u.w < 0.5) discard;\n"
                      "  gl_FragColor = b * n; }\n"),
       "n b if:discard gl_FragColor"},
      {"a discard in a called function keeps its call before the work",
       discardProgram("void g() { if (u.w < 0.5) discard; }\n"
                      "void main() { vec4 b = x * 2.0; g(); gl_FragColor = b; }\n"),
       "call:g( b gl_FragColor"},
      {"no discard", discardProgram("void main() { vec4 b = x * 2.0; float c = u.w; gl_FragColor = b * c; }\n"),
       "b c gl_FragColor"},
      {"a single statement", discardProgram("void main() { if (u.w < 0.5) discard; }\n"), "if:discard"},
      {"a sample with implicit derivatives stays, an explicit level moves",
       discardProgram("void main() { vec4 c = texture2D(s, uv); vec4 d = texture2DLod(s, uv, 0.0);\n"
                      "  if (u.w < 0.5) discard; gl_FragColor = c + d; }\n"),
       "c if:discard d gl_FragColor"},
      {"texture() stays, textureLod() moves",
       {{kVertexCode, "#version 130\nout vec2 uv;\nvoid main() { uv = vec2(0.0); gl_Position = vec4(0.0); }\n"},
        {kFragmentCode, "#version 130\nuniform vec4 u;\nuniform sampler2D s;\nin vec2 uv;\n"
                        "void main() { vec4 c = texture(s, uv); vec4 d = textureLod(s, uv, 0.0);\n"
                        "  if (u.w < 0.5) discard; gl_FragColor = c + d; }\n"}},
       "c if:discard d gl_FragColor"},
  };
}

/// A blur loop averaging samples along the velocity; each argument replaces
/// one part of the shape the guard needs.
inline RowSources blurProgram(const std::string &before = "  vec3 acc = vec3(0.0);\n", const char *start = "0",
                              const char *velocity = "xy", const char *sample = "texture2D(s, offset).xyz",
                              const char *divisor = "8.0") {
  // The arguments are pasted in as GLSL text, so before has to declare acc and end its own line,
  // and sample must yield a value that can be added to acc. With the defaults i runs from 0 to 7,
  // offset is coord - velocity.xy * i, and eight samples divided by 8.0 sum to their average. The
  // closing acc.xyz lets a vec4 accumulator compile too. The leading std::string is what makes the
  // chain of + join text, since two literals cannot be added.
  return {{kVertexCode, "varying vec2 coord;\nvoid main() { coord = vec2(0.0); gl_Position = vec4(0.0); }\n"},
          {kFragmentCode, std::string("uniform sampler2D s;\nuniform vec4 velocity;\nvarying vec2 coord;\n"
                                      "void main() {\n") +
                              before + "  for (int i = " + start + "; i < 8; ++i) {\n" +
                              "    vec2 offset = coord - velocity." + velocity + " * float(i);\n" + "    acc += " +
                              sample + " / " + divisor + ";\n  }\n" + "  gl_FragColor = vec4(acc.xyz, 1.0);\n}\n"}};
}

inline std::vector<OrderRow> blurRows() {
  // Same text as the default for before, needed because a later argument can be given only when
  // the earlier ones are given too.
  const std::string zero = "  vec3 acc = vec3(0.0);\n";
  // The first row alone expects "guard" in place of "for"; each other row breaks one part of the
  // shape and must keep its loop. Some are correct averages and are refused all the same: a centre
  // sample plus eight more, each divided by 9.0, has weights that sum to 1, but acc is no longer
  // zero when the loop starts. Others change the result, such as a start at 1, which adds seven
  // samples still divided by 8.0. The centre row shows acc twice because its += is a statement of
  // its own.
  return {
      {"the average of eight samples", blurProgram(), "acc guard gl_FragColor"},
      {"a centre sample added before the loop",
       blurProgram(zero + "  acc += texture2D(s, coord).xyz / 9.0;\n", "0", "xy", "texture2D(s, offset).xyz", "9.0"),
       "acc acc for gl_FragColor"},
      {"a divisor of N + 1", blurProgram(zero, "0", "xy", "texture2D(s, offset).xyz", "9.0"), "acc for gl_FragColor"},
      {"a vec4 accumulator", blurProgram("  vec4 acc = vec4(0.0);\n", "0", "xy", "texture2D(s, offset)"),
       "acc for gl_FragColor"},
      {"a .zw velocity", blurProgram(zero, "0", "zw"), "acc for gl_FragColor"},
      {"a counter starting at 1", blurProgram(zero, "1"), "acc for gl_FragColor"},
      {"an accumulator that starts non-zero", blurProgram("  vec3 acc = vec3(1.0);\n"), "acc for gl_FragColor"},
      {"a sample with a bias", blurProgram(zero, "0", "xy", "texture2D(s, offset, 1.0).xyz"), "acc for gl_FragColor"},
      {"a sample at another coordinate", blurProgram(zero, "0", "xy", "texture2D(s, coord).xyz"),
       "acc for gl_FragColor"},
      {"a .zyx sample", blurProgram(zero, "0", "xy", "texture2D(s, offset).zyx"), "acc for gl_FragColor"},
  };
}

} // namespace qa::optimisation_rows

#endif // QA_TESTS_CORE_GLSL_FE_LINK_LINKOPTIMISATIONROWS_H
