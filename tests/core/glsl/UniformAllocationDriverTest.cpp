// The allocation's placements and refusals through the loaded driver:
// attributes without room or out of range and colour outputs of two styles
// fail glLinkProgram with their whole log; a linked program answers the
// attribute, uniform, block, member and fragment-output queries with the
// places its declarations ask for.
#include "tests/support/ShaderCompileContext.h"

#include <GL/glext.h>

#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr const char *kFragment410 = "#version 410\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
constexpr const char *kVertex120 = "#version 120\nvoid main() { gl_Position = vec4(0.0); }\n";

class AllocationContext : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }

  /// GL_BLOCK_INDEX and GL_OFFSET of a resource of \p interface.
  static std::vector<GLint> blockAndOffset(GLuint program, GLenum interface, const char *name) {
    GLuint index = gl<GLuint>("glGetProgramResourceIndex", program, interface, name);
    const GLenum properties[] = {GL_BLOCK_INDEX, GL_OFFSET};
    std::vector<GLint> values(2, -2);
    if (index == GL_INVALID_INDEX)
      return {};
    gl("glGetProgramResourceiv", program, interface, index, GLsizei(2), properties, GLsizei(2),
       static_cast<GLsizei *>(nullptr), values.data());
    return values;
  }
};

TEST_F(AllocationContext, RefusedPlacementsFailTheLinkWithTheirWholeLog) {
  checkLinks({
      {"a mat4 at location 13",
       {{GL_VERTEX_SHADER, "#version 410\nlayout(location = 13) in mat4 m;\nvoid main() { gl_Position = m[0]; }\n"},
        {GL_FRAGMENT_SHADER, kFragment410}},
       "Attribute m is a matrix or array, and there is no room to insert it at the bound generic attribute "
       "channel.\nOut of resource error.\n"},
      {"a mat4 at location 20",
       {{GL_VERTEX_SHADER, "#version 410\nlayout(location = 20) in mat4 m;\nvoid main() { gl_Position = m[0]; }\n"},
        {GL_FRAGMENT_SHADER, kFragment410}},
       "Attribute m was bound to a generic attribute out of range.\nOut of resource error.\n"},
      {"a location at the top of the int range",
       {{GL_VERTEX_SHADER,
         "#version 410\nlayout(location = 2147483647) in vec4 a;\nvoid main() { gl_Position = a; }\n"},
        {GL_FRAGMENT_SHADER, kFragment410}},
       "Attribute a was bound to a generic attribute out of range.\nOut of resource error.\n"},
      {"gl_FragColor and gl_FragData in two fragment shaders",
       {{GL_VERTEX_SHADER, kVertex120},
        {GL_FRAGMENT_SHADER, "#version 120\nvoid other();\nvoid main() { gl_FragColor = vec4(1.0); other(); }\n"},
        {GL_FRAGMENT_SHADER, "#version 120\nvoid other() { gl_FragData[1] = vec4(1.0); }\n"}},
       "Fragment shader writes to more than 1 type of output gl_FragData, gl_FragColor or user bound frag "
       "data.\nOut of resource error.\n"},
  });
}

TEST_F(AllocationContext, ColourOutputsOfOneStyleBesideTheDepthLink) {
  checkLinks({
      {"gl_FragColor and gl_FragDepth",
       {{GL_VERTEX_SHADER, kVertex120},
        {GL_FRAGMENT_SHADER, "#version 120\nvoid main() { gl_FragColor = vec4(1.0); gl_FragDepth = 0.5; }\n"}}},
      {"gl_FragData and gl_FragDepth",
       {{GL_VERTEX_SHADER, kVertex120},
        {GL_FRAGMENT_SHADER, "#version 120\nvoid main() { gl_FragData[0] = vec4(1.0); gl_FragDepth = 0.5; }\n"}}},
  });
}

// Larger attributes are packed first; among runs of the smallest fitting
// length the most recently listed one is taken. Locations 1 and 3 leave
// the runs {0}, {2} and {4-15}: c takes 4, then a the run {2}, b {0}.
TEST_F(AllocationContext, PackingTakesTheMostRecentlyListedRunOfTheSmallestFittingLength) {
  GLuint program = linkedOf({{GL_VERTEX_SHADER, "#version 410\nlayout(location = 1) in vec4 x;\n"
                                                "layout(location = 3) in vec4 y;\nin vec4 a;\nin vec4 b;\n"
                                                "in mat2 c;\n"
                                                "void main() { gl_Position = x + y + a + b + c[1].xyxy; }\n"},
                             {GL_FRAGMENT_SHADER, kFragment410}});
  struct Location {
    const char *name;
    GLint location;
  };
  for (const Location &l : {Location{"x", 1}, Location{"y", 3}, Location{"c", 4}, Location{"a", 2}, Location{"b", 0}})
    EXPECT_EQ(gl<GLint>("glGetAttribLocation", program, l.name), l.location) << l.name;
}

/// A vertex shader of sixteen dvec4 attributes, adding \p extra to the
/// position's first component.
std::string sixteenDoubleVectors(const char *extra) {
  std::string vertex = "#version 410\n";
  std::string sum = "dvec4(0.0)";
  for (int i = 0; i < 16; ++i) {
    vertex += "in dvec4 d" + std::to_string(i) + ";\n";
    sum += " + d" + std::to_string(i);
  }
  return vertex + "void main() { gl_Position = vec4(" + sum + ") + vec4(" + extra + "); }\n";
}

// Every dvec4 location takes two input slots: sixteen of them fill all 32
// and still link, and the system values take the slots after them.
TEST_F(AllocationContext, SixteenDoubleVectorsFillTheAttributeSlots) {
  checkLinks({
      {"sixteen dvec4", {{GL_VERTEX_SHADER, sixteenDoubleVectors("0.0")}, {GL_FRAGMENT_SHADER, kFragment410}}},
      {"and two system values",
       {{GL_VERTEX_SHADER, sixteenDoubleVectors("float(gl_VertexID + gl_InstanceID)")},
        {GL_FRAGMENT_SHADER, kFragment410}}},
  });
}

constexpr const char *kPlacedVertex =
    "#version 430\n"
    "layout(location = 3) in vec4 p;\n"
    "in vec2 q;\n"
    "struct S { float f; vec4 g; };\n"
    "layout(location = 7) uniform S s[2];\n"
    "layout(std140, binding = 1) uniform B { vec4 pad; vec4 v; } b;\n"
    "void main() { gl_Position = p + vec4(q, s[0].f, s[1].f) + s[1].g + b.v; }\n";

constexpr const char *kPlacedFragment =
    "#version 430\n"
    "layout(location = 2) out vec4 colour;\n"
    "layout(location = 0) out vec4 other;\n"
    "layout(std140) uniform B { vec4 pad; vec4 v; } b;\n"
    "layout(std430) buffer Data { float w[4]; } data;\n"
    "void main() { colour = b.v + vec4(data.w[3]); other = vec4(0.0); }\n";

// Explicit places come back as declared; the block member is known by the
// block's name, the structure array's members once per element.
TEST_F(AllocationContext, ALinkedProgramAnswersWhereItsDeclarationsArePlaced) {
  GLuint program = linkedOf({{GL_VERTEX_SHADER, kPlacedVertex}, {GL_FRAGMENT_SHADER, kPlacedFragment}});
  EXPECT_EQ(gl<GLint>("glGetAttribLocation", program, "p"), 3);
  GLint q = gl<GLint>("glGetAttribLocation", program, "q");
  EXPECT_GE(q, 0);
  EXPECT_NE(q, 3);
  struct Location {
    const char *name;
    GLint location;
  };
  for (const Location &l : {Location{"s[0].f", 7}, Location{"s[0].g", 8}, Location{"s[1].f", 9},
                            Location{"s[1].g", 10}, Location{"s[2].f", -1}, Location{"b.v", -1},
                            Location{"B.v", -1}}) {
    EXPECT_EQ(gl<GLint>("glGetUniformLocation", program, l.name), l.location) << l.name;
  }
  EXPECT_EQ(gl<GLuint>("glGetUniformBlockIndex", program, "B"), 0u);
  EXPECT_EQ(gl<GLuint>("glGetUniformBlockIndex", program, "b"), GLuint(GL_INVALID_INDEX));
  EXPECT_EQ(blockAndOffset(program, GL_UNIFORM, "B.v"), (std::vector<GLint>{0, 16}));
  EXPECT_EQ(blockAndOffset(program, GL_UNIFORM, "s[1].f"), (std::vector<GLint>{-1, -1}));
  EXPECT_EQ(blockAndOffset(program, GL_BUFFER_VARIABLE, "Data.w[0]"), (std::vector<GLint>{0, 0}));
  EXPECT_EQ(blockAndOffset(program, GL_BUFFER_VARIABLE, "data.w[0]"), std::vector<GLint>{});
  EXPECT_EQ(gl<GLint>("glGetFragDataLocation", program, "colour"), 2);
  EXPECT_EQ(gl<GLint>("glGetFragDataLocation", program, "other"), 0);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa::test
