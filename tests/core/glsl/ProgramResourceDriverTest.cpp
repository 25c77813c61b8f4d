// Resource properties of programs linked through the loaded driver, for
// the interfaces whose resources only some programs have: storage blocks
// and their buffer variables (global member numbering, cut names, member
// lists cut at the buffer, matrix strides by layout, the block-name rule
// of member names), uniform blocks, atomic-counter buffers, the inputs of
// a program that starts with the tessellation control stage, captured
// doubles, skips and buffer breaks, subroutine uniforms after an array,
// fragment outputs and inputs with long names (location, blend index and
// component); each failing query records its GL error and leaves the
// length alone, but for an absent storage block or buffer variable, whose
// length is 0.
#include "tests/support/ProgramResourceQueries.h"

#include <algorithm>
#include <string>
#include <vector>

namespace qa::test {
namespace {

/// Unwritten values hold this.
constexpr GLint kUnset = -77;

// Reads no input, so an output of the vertex stage it is linked with can matter only through being
// captured.
constexpr const char* kUnreadingFragment = "#version 410\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

/// What one glGetProgramResourceiv call wrote.
struct Written {
  // Holds just the values the reported length covers, so a test can compare the whole vector and
  // catch both missing and extra ones.
  std::vector<GLint> values;
  // Stays -7 when the call leaves the length alone, which differs from a written 0.
  GLsizei length = -7;
};

/// One property of a named resource and the value it must have.
struct NamedProperty {
  GLenum programInterface;
  const char* name;
  GLenum prop;
  GLint value;
};

// Resources are looked up by name with indexOf and then read by index. The readers do not look at
// the GL error themselves; the error stays recorded until a test or a checking helper reads it.
class ProgramResources : public ProgramResourceQueries {
protected:
  /// A separable program of \p stages; its shaders are deleted.
  GLuint separable(const std::vector<StageSource>& stages) {
    GLuint program = gl<GLuint>("glCreateProgram");
    // Has to be set before the link to count. A separable program keeps the inputs of its first
    // stage and the outputs of its last one, even when no other stage matches them.
    gl("glProgramParameteri", program, GLenum(GL_PROGRAM_SEPARABLE), GLint(GL_TRUE));
    attachCompiledAndDeleted(program, stages);
    linkExpectingSuccess(program);
    return program;
  }
  /// A program capturing \p captures interleaved from \p vertex, with a
  /// fragment stage that reads none of them.
  GLuint capturing(const char* vertex, const std::vector<const GLchar*>& captures) {
    GLuint program = gl<GLuint>("glCreateProgram");
    // The interleaved mode matters here: names such as gl_NextBuffer and gl_SkipComponents3 are
    // accepted only in that mode. Like any capture request, it must come before the link.
    gl("glTransformFeedbackVaryings", program, GLsizei(captures.size()), captures.data(),
       GLenum(GL_INTERLEAVED_ATTRIBS));
    attachCompiledAndDeleted(program, {{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, kUnreadingFragment}});
    linkExpectingSuccess(program);
    return program;
  }

  // A missing resource comes back as GL_INVALID_INDEX, all bits set, which the conversion turns
  // into -1. Callers therefore compare with GLint(GL_INVALID_INDEX).
  static GLint indexOf(GLuint program, GLenum programInterface, const std::string& name) {
    return GLint(gl<GLuint>("glGetProgramResourceIndex", program, programInterface, name.c_str()));
  }
  /// The written values of \p props with room for \p bufSize; every slot
  /// past the length must be unwritten.
  static Written propertiesOf(GLuint program, GLenum programInterface, GLint index, const std::vector<GLenum>& props,
                              GLsizei bufSize = 8) {
    // Twice the default bufSize, so a write past the stated room lands in slots that are checked
    // below instead of in foreign memory. A caller must not pass a bufSize above 16.
    std::vector<GLint> values(16, kUnset);
    Written written;
    gl("glGetProgramResourceiv", program, programInterface, GLuint(index), GLsizei(props.size()), props.data(),
       bufSize, &written.length, values.data());
    // An untouched length of -7 counts as 0 kept values, so each of the 16 slots must then still
    // be unset. For a reported length of 5, slots 5 to 15 are checked.
    const size_t kept = written.length < 0 ? 0 : size_t(written.length);
    for (size_t i = kept; i < values.size(); ++i)
      EXPECT_EQ(values[i], kUnset) << "value " << i << " past the length";
    // The min keeps the copy inside the buffer should the driver report a length above 16.
    written.values.assign(values.begin(), values.begin() + std::min(kept, values.size()));
    return written;
  }
  static GLint propertyOf(GLuint program, GLenum programInterface, GLint index, GLenum prop) {
    // Suits properties with exactly one value; member lists go through propertiesOf. When nothing
    // was written it returns kUnset, so the caller's comparison fails as well.
    const Written written = propertiesOf(program, programInterface, index, {prop});
    EXPECT_EQ(written.length, 1) << std::hex << prop;
    return written.values.empty() ? kUnset : written.values[0];
  }
  /// Checks that \p props of \p index fail with \p error, keep the first
  /// \p kept values and leave the length unwritten.
  static void expectRefused(GLuint program, GLenum programInterface, GLint index, const std::vector<GLenum>& props,
                            GLenum error, size_t kept = 0) {
    std::vector<GLint> values(8, kUnset);
    GLsizei length = -7;
    gl("glGetProgramResourceiv", program, programInterface, GLuint(index), GLsizei(props.size()), props.data(),
       GLsizei(values.size()), &length, values.data());
    EXPECT_EQ(glError(), error);
    EXPECT_EQ(length, -7);
    // Checks both directions: slots below kept must have been written and those from kept on must
    // not. For {GL_NAME_LENGTH, GL_TYPE} on a block, kept is 1, because the name length is stored
    // before the type is refused.
    for (size_t i = 0; i < values.size(); ++i)
      EXPECT_EQ(values[i] == kUnset, i >= kept) << "value " << i;
  }
  static void expectNamedProperties(GLuint program, const std::vector<NamedProperty>& cases) {
    for (const NamedProperty& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.prop));
      const GLint index = indexOf(program, c.programInterface, c.name);
      // Without a valid index the property query would only add noise, so this leaves the helper
      // and skips the remaining cases.
      ASSERT_NE(index, GLint(GL_INVALID_INDEX));
      EXPECT_EQ(propertyOf(program, c.programInterface, index, c.prop), c.value);
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    }
  }
};

// Blocks of two and three members: the members are numbered block by block.
constexpr const char* kTwoThenThree =
    "#version 430\nlayout(local_size_x = 1) in;\n"
    "layout(std430) buffer First { float a; float b; } first;\n"
    "layout(std430) buffer TenLetters { float c; vec2 d; mat3x2 m; } ten;\n"
    "void main() { first.a = first.b + ten.c + ten.d.x + ten.m[0][0]; }\n";

// Checks that buffer variables have one numbering across the whole program: First has members 0
// and 1, TenLetters continues with 2, 3 and 4.
TEST_F(ProgramResources, StorageBlockMembersAreNumberedBlockByBlock) {
  GLuint program = linkedOf({{GL_COMPUTE_SHADER, kTwoThenThree}});
  // The expected indices all assume that First comes first, so the test stops here if the blocks
  // are listed the other way round.
  ASSERT_EQ(nameOf(program, GL_SHADER_STORAGE_BLOCK, 0), "First");
  // "TenLetters" is 10 characters and 11 with the terminator, "TenLetters.m" is 12 and so 13. The
  // larger block has 3 variables, and 2 + 3 makes 5 in all.
  const struct {
    GLenum programInterface;
    GLenum pname;
    GLint value;
  } counts[] = {
      {GL_SHADER_STORAGE_BLOCK, GL_ACTIVE_RESOURCES, 2},
      {GL_SHADER_STORAGE_BLOCK, GL_MAX_NAME_LENGTH, 11},
      {GL_SHADER_STORAGE_BLOCK, GL_MAX_NUM_ACTIVE_VARIABLES, 3},
      {GL_BUFFER_VARIABLE, GL_ACTIVE_RESOURCES, 5},
      {GL_BUFFER_VARIABLE, GL_MAX_NAME_LENGTH, 13},
  };
  for (const auto& c : counts)
    EXPECT_EQ(interfaceValue(program, c.programInterface, c.pname), c.value) << std::hex << c.pname;
  const char* members[] = {"First.a", "First.b", "TenLetters.c", "TenLetters.d", "TenLetters.m"};
  // Goes from index to name and back, so that an error in either direction shows up.
  for (GLint i = 0; i < 5; ++i) {
    EXPECT_EQ(nameOf(program, GL_BUFFER_VARIABLE, i), members[i]);
    EXPECT_EQ(indexOf(program, GL_BUFFER_VARIABLE, members[i]), i);
  }
  // Index 3 is the second block's second member.
  EXPECT_EQ(propertyOf(program, GL_BUFFER_VARIABLE, 3, GL_BLOCK_INDEX), 1);
  EXPECT_EQ(propertyOf(program, GL_BUFFER_VARIABLE, 3, GL_TYPE), GLint(GL_FLOAT_VEC2));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  // Index 5 is the first one past the five variables. The refused call must leave both the text
  // and the length as they were.
  char name[8] = "unset";
  GLsizei length = -7;
  gl("glGetProgramResourceName", program, GLenum(GL_BUFFER_VARIABLE), GLuint(5), GLsizei(8), &length, name);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_STREQ(name, "unset");
  EXPECT_EQ(length, -7);

  // "TenLetters" read into four bytes: three and the terminator.
  char cut[8];
  std::fill(std::begin(cut), std::end(cut), 'x');
  gl("glGetProgramResourceName", program, GLenum(GL_SHADER_STORAGE_BLOCK), GLuint(1), GLsizei(4), &length, cut);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_STREQ(cut, "Ten");
  EXPECT_EQ(length, 3);
  // The first byte after the four the call was given. It must keep its filler, which shows that
  // the terminator was counted as part of the room.
  EXPECT_EQ(cut[4], 'x');
}

TEST_F(ProgramResources, StorageBlockPropertiesListTheirMembersWithinTheBuffer) {
  GLuint program = linkedOf({{GL_COMPUTE_SHADER, kTwoThenThree}});
  ASSERT_EQ(nameOf(program, GL_SHADER_STORAGE_BLOCK, 1), "TenLetters");
  // The member list is expanded in place between its neighbours: 3 is the count, then 2, 3, 4 are
  // the members by their program-wide numbers, then 11 is the name length. One property can
  // therefore take several slots.
  Written all = propertiesOf(program, GL_SHADER_STORAGE_BLOCK, 1,
                             {GL_NUM_ACTIVE_VARIABLES, GL_ACTIVE_VARIABLES, GL_NAME_LENGTH});
  EXPECT_EQ(all.values, (std::vector<GLint>{3, 2, 3, 4, 11}));
  // The member list is cut at the room left.
  Written cut = propertiesOf(program, GL_SHADER_STORAGE_BLOCK, 1, {GL_ACTIVE_VARIABLES}, 1);
  EXPECT_EQ(cut.values, std::vector<GLint>{2});
  // 0 and 1 are the members of First, followed by the two reference flags: used by the compute
  // stage, not by a vertex stage.
  Written first = propertiesOf(program, GL_SHADER_STORAGE_BLOCK, 0,
                               {GL_ACTIVE_VARIABLES, GL_REFERENCED_BY_COMPUTE_SHADER, GL_REFERENCED_BY_VERTEX_SHADER});
  EXPECT_EQ(first.values, (std::vector<GLint>{0, 1, 1, 0}));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  // A block has no type; a pname is no property; the block count is past
  // the blocks, and answers a length of 0.
  expectRefused(program, GL_SHADER_STORAGE_BLOCK, 1, {GL_NAME_LENGTH, GL_TYPE}, GL_INVALID_OPERATION, 1);
  // GL_ACTIVE_RESOURCES describes a whole interface, not a single resource, hence GL_INVALID_ENUM.
  // The property on the next line is a real one that belongs to blocks and not to their variables,
  // hence GL_INVALID_OPERATION.
  expectRefused(program, GL_SHADER_STORAGE_BLOCK, 1, {GL_ACTIVE_RESOURCES}, GL_INVALID_ENUM);
  expectRefused(program, GL_BUFFER_VARIABLE, 0, {GL_BUFFER_DATA_SIZE}, GL_INVALID_OPERATION);
  // Written out instead of using expectRefused, which demands that the length stay unwritten,
  // while an absent block or buffer variable must set it to 0.
  std::vector<GLint> values(4, kUnset);
  GLsizei length = -7;
  const GLenum nameLength = GL_NAME_LENGTH;
  gl("glGetProgramResourceiv", program, GLenum(GL_SHADER_STORAGE_BLOCK), GLuint(2), GLsizei(1), &nameLength,
     GLsizei(4), &length, values.data());
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(length, 0);
  EXPECT_EQ(values[0], kUnset);
  // Reset because the call above left 0 here, and the check after the next call would then pass
  // without that call writing anything.
  length = -7;
  gl("glGetProgramResourceiv", program, GLenum(GL_BUFFER_VARIABLE), GLuint(5), GLsizei(1), &nameLength, GLsizei(4),
     &length, values.data());
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(length, 0);
  EXPECT_EQ(values[0], kUnset);
}

// A pair after a three-member block; a std140 block; block B's members and
// a member of another block that happens to be named "B.x".
constexpr const char* kThreeThenPair = "#version 430\n"
                                       "layout(std430) buffer Three { float x; float y; float z; } three;\n"
                                       "layout(std430) buffer Pair { float a; float b; } pair;\n"
                                       "layout(std430) buffer B { float y; } bb;\n"
                                       "void main() {\n"
                                       "  three.x = three.y + three.z + pair.a + pair.b + bb.y;\n"
                                       "  gl_Position = vec4(0.0);\n"
                                       "}\n";
// Block C has no instance name and its member is a struct called B, so the resource name of that
// member is "B.x" without a block prefix. It looks just like a member x of block B, which the
// other stage declares without one.
constexpr const char* kOtherBlocks = "#version 430\n"
                                     "struct S { float x; };\n"
                                     "layout(std430) buffer C { S B; };\n"
                                     "layout(std140) buffer Old { mat3x2 m; float f; } old;\n"
                                     "out vec4 o;\n"
                                     "void main() { o = vec4(old.m[1][1] + old.f + B.x); }\n";

TEST_F(ProgramResources, MemberListsStridesAndTheBlockNameRule) {
  GLuint program = linkedOf({{GL_VERTEX_SHADER, kThreeThenPair}, {GL_FRAGMENT_SHADER, kOtherBlocks}});
  ASSERT_EQ(nameOf(program, GL_SHADER_STORAGE_BLOCK, 0), "Three");
  ASSERT_EQ(nameOf(program, GL_SHADER_STORAGE_BLOCK, 1), "Pair");
  // Three takes the numbers 0 to 2, so the pair starts at 3. With room for one value only the 3 is
  // returned.
  EXPECT_EQ(propertiesOf(program, GL_SHADER_STORAGE_BLOCK, 1, {GL_ACTIVE_VARIABLES}).values,
            (std::vector<GLint>{3, 4}));
  EXPECT_EQ(propertyOf(program, GL_SHADER_STORAGE_BLOCK, 1, GL_NUM_ACTIVE_VARIABLES), 2);
  EXPECT_EQ(propertiesOf(program, GL_SHADER_STORAGE_BLOCK, 1, {GL_ACTIVE_VARIABLES}, 1).values,
            std::vector<GLint>{3});

  // A std140 matrix column takes 16 bytes even though two floats fill 8, so f follows at 3 * 16 =
  // 48. A scalar has matrix stride 0, and a member that is not an array has array sizes of 1. The
  // reference flags follow the stage that declares and reads the block.
  expectNamedProperties(program, {
                                     // Column-major mat3x2: columns of two floats.
                                     {GL_BUFFER_VARIABLE, "Old.m", GL_MATRIX_STRIDE, 16},
                                     {GL_BUFFER_VARIABLE, "Old.m", GL_TYPE, GL_FLOAT_MAT3x2},
                                     {GL_BUFFER_VARIABLE, "Old.m", GL_IS_ROW_MAJOR, 0},
                                     {GL_BUFFER_VARIABLE, "Old.m", GL_OFFSET, 0},
                                     // Three std140 columns of 16 bytes.
                                     {GL_BUFFER_VARIABLE, "Old.f", GL_OFFSET, 48},
                                     {GL_BUFFER_VARIABLE, "Old.f", GL_MATRIX_STRIDE, 0},
                                     {GL_BUFFER_VARIABLE, "Old.f", GL_REFERENCED_BY_FRAGMENT_SHADER, 1},
                                     {GL_BUFFER_VARIABLE, "Old.f", GL_REFERENCED_BY_VERTEX_SHADER, 0},
                                     {GL_BUFFER_VARIABLE, "Pair.b", GL_OFFSET, 4},
                                     {GL_BUFFER_VARIABLE, "Pair.b", GL_ARRAY_SIZE, 1},
                                     {GL_BUFFER_VARIABLE, "Pair.b", GL_TOP_LEVEL_ARRAY_SIZE, 1},
                                     {GL_BUFFER_VARIABLE, "Pair.b", GL_REFERENCED_BY_VERTEX_SHADER, 1},
                                     {GL_SHADER_STORAGE_BLOCK, "Old", GL_REFERENCED_BY_FRAGMENT_SHADER, 1},
                                 });

  // Block B has no "B.x": the name is not looked for in block C, whose
  // struct member carries that name.
  const GLint inC = indexOf(program, GL_SHADER_STORAGE_BLOCK, "C");
  // The index of block C is looked up and not assumed, and its member is reached through the
  // block's own list, so this part does not depend on where C falls in the order.
  ASSERT_NE(inC, GLint(GL_INVALID_INDEX));
  const Written cMembers = propertiesOf(program, GL_SHADER_STORAGE_BLOCK, inC, {GL_ACTIVE_VARIABLES});
  ASSERT_EQ(cMembers.values.size(), 1u);
  EXPECT_EQ(nameOf(program, GL_BUFFER_VARIABLE, cMembers.values[0]), "B.x");
  // The lookup takes "B" as the block name and searches that block alone. The variable seen one
  // line above is thus reachable by index but not by name, while "B.y", which block B does have,
  // is found.
  EXPECT_EQ(indexOf(program, GL_BUFFER_VARIABLE, "B.x"), GLint(GL_INVALID_INDEX));
  EXPECT_NE(indexOf(program, GL_BUFFER_VARIABLE, "B.y"), GLint(GL_INVALID_INDEX));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// The same matrix type as Old.m of the std140 block, where the stride is 16. The std430 layout
// does not round a column of two floats up to 16 bytes, so the stride here is 8.
TEST_F(ProgramResources, Std430MatrixColumnsOfTwoFloatsAreEightBytesApart) {
  GLuint program = linkedOf({{GL_COMPUTE_SHADER, kTwoThenThree}});
  expectNamedProperties(program, {
                                     {GL_BUFFER_VARIABLE, "TenLetters.m", GL_MATRIX_STRIDE, 8},
                                     {GL_BUFFER_VARIABLE, "TenLetters.m", GL_TYPE, GL_FLOAT_MAT3x2},
                                     // c at 0, d at 8, m aligned to its 8-byte columns.
                                     {GL_BUFFER_VARIABLE, "TenLetters.m", GL_OFFSET, 16},
                                     {GL_BUFFER_VARIABLE, "TenLetters.d", GL_MATRIX_STRIDE, 0},
                                     {GL_BUFFER_VARIABLE, "TenLetters.c", GL_MATRIX_STRIDE, 0},
                                 });
}

// The five members, with arr counting once although it has two elements, make a list longer than
// the room for three that the test gives it.
constexpr const char* kFiveMemberBlock =
    "#version 330\n"
    "layout(std140) uniform Block { float f; vec3 v; mat4 m; float arr[2]; vec2 w; } blk;\n"
    "void main() { gl_Position = blk.m * vec4(blk.v, blk.f) + vec4(blk.arr[0] + blk.arr[1], blk.w, 0.0); }\n";

TEST_F(ProgramResources, UniformBlockMembersAreCutAtTheBuffer) {
  GLuint program = linkedOf({{GL_VERTEX_SHADER, kFiveMemberBlock}});
  const GLint block = indexOf(program, GL_UNIFORM_BLOCK, "Block");
  ASSERT_EQ(block, 0);
  EXPECT_EQ(interfaceValue(program, GL_UNIFORM_BLOCK, GL_MAX_NUM_ACTIVE_VARIABLES), 5);
  EXPECT_EQ(interfaceValue(program, GL_UNIFORM_BLOCK, GL_MAX_NAME_LENGTH), 6);
  // The block declares no binding, so the 5 read back below comes from this call, made after the
  // link. The query answers the current binding.
  gl("glUniformBlockBinding", program, GLuint(block), GLuint(5));
  const Written head = propertiesOf(program, GL_UNIFORM_BLOCK, block,
                                    {GL_NAME_LENGTH, GL_BUFFER_BINDING, GL_NUM_ACTIVE_VARIABLES,
                                     GL_REFERENCED_BY_VERTEX_SHADER, GL_REFERENCED_BY_FRAGMENT_SHADER});
  // In the order asked for: "Block" with its terminator is 6, the binding just set is 5, the
  // member count is 5, and the block is used by the vertex stage but by no fragment stage.
  EXPECT_EQ(head.values, (std::vector<GLint>{6, 5, 5, 1, 0}));
  const Written three = propertiesOf(program, GL_UNIFORM_BLOCK, block, {GL_ACTIVE_VARIABLES}, 3);
  ASSERT_EQ(three.values.size(), 3u);
  // Which three members come back is left open. They only have to be different from one another
  // and belong to this block.
  std::vector<GLint> distinct = three.values;
  // unique finds equal neighbours only, so the copy is sorted first. If unique returns the end,
  // there was no duplicate.
  std::sort(distinct.begin(), distinct.end());
  EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end());
  for (GLint member : three.values)
    EXPECT_EQ(propertyOf(program, GL_UNIFORM, member, GL_BLOCK_INDEX), block) << member;
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  expectRefused(program, GL_UNIFORM_BLOCK, block, {GL_NAME_LENGTH, GL_TYPE}, GL_INVALID_OPERATION, 1);
}

// Two counters in binding 1 (offsets 4 and 8), one in binding 3.
constexpr const char* kCounters = "#version 430\nlayout(local_size_x = 1) in;\n"
                                  "layout(binding = 1, offset = 4) uniform atomic_uint c0;\n"
                                  "layout(binding = 1) uniform atomic_uint c1;\n"
                                  "layout(binding = 3) uniform atomic_uint c2;\n"
                                  "void main() {\n"
                                  "  atomicCounterIncrement(c0);\n"
                                  "  atomicCounterIncrement(c1);\n"
                                  "  atomicCounterIncrement(c2);\n"
                                  "}\n";

// A buffer in this interface stands for a binding point, not for a declaration: three counters in
// two bindings make two buffers.
TEST_F(ProgramResources, AtomicCounterBuffersListTheirCounters) {
  GLuint program = linkedOf({{GL_COMPUTE_SHADER, kCounters}});
  EXPECT_EQ(interfaceValue(program, GL_ATOMIC_COUNTER_BUFFER, GL_ACTIVE_RESOURCES), 2);
  EXPECT_EQ(interfaceValue(program, GL_ATOMIC_COUNTER_BUFFER, GL_MAX_NUM_ACTIVE_VARIABLES), 2);
  const GLint c0 = indexOf(program, GL_UNIFORM, "c0");
  const GLint c1 = indexOf(program, GL_UNIFORM, "c1");
  const GLint c2 = indexOf(program, GL_UNIFORM, "c2");
  ASSERT_NE(c0, GLint(GL_INVALID_INDEX));
  ASSERT_NE(c1, GLint(GL_INVALID_INDEX));
  ASSERT_NE(c2, GLint(GL_INVALID_INDEX));
  const GLint one = propertyOf(program, GL_UNIFORM, c0, GL_ATOMIC_COUNTER_BUFFER_INDEX);
  const GLint three = propertyOf(program, GL_UNIFORM, c2, GL_ATOMIC_COUNTER_BUFFER_INDEX);
  // Either listing order of the two buffers is accepted. From here on, one and three are the
  // indices of the buffers at bindings 1 and 3.
  ASSERT_TRUE((one == 0 && three == 1) || (one == 1 && three == 0)) << one << " " << three;
  EXPECT_EQ(propertyOf(program, GL_UNIFORM, c1, GL_ATOMIC_COUNTER_BUFFER_INDEX), one);

  // c1 declares no offset and follows c0, so it lies at 4 + 4 = 8. c2 is alone in its binding and
  // starts at 0. Counters are not in a uniform block, hence the block index of -1.
  const struct {
    GLint uniform;
    GLenum prop;
    GLint value;
  } counters[] = {
      {c0, GL_TYPE, GL_UNSIGNED_INT_ATOMIC_COUNTER},
      {c0, GL_OFFSET, 4},
      {c1, GL_OFFSET, 8},
      {c2, GL_OFFSET, 0},
      {c0, GL_BLOCK_INDEX, -1},
      {c2, GL_REFERENCED_BY_COMPUTE_SHADER, 1},
  };
  for (const auto& c : counters)
    EXPECT_EQ(propertyOf(program, GL_UNIFORM, c.uniform, c.prop), c.value) << c.uniform << " " << std::hex << c.prop;

  const std::vector<GLenum> props = {GL_BUFFER_BINDING, GL_BUFFER_DATA_SIZE, GL_NUM_ACTIVE_VARIABLES,
                                     GL_REFERENCED_BY_COMPUTE_SHADER, GL_REFERENCED_BY_FRAGMENT_SHADER};
  // Binding 1 holds counters up to offset 8 and 4 bytes on.
  EXPECT_EQ(propertiesOf(program, GL_ATOMIC_COUNTER_BUFFER, one, props).values, (std::vector<GLint>{1, 12, 2, 1, 0}));
  // Binding 3 holds c2 alone at offset 0, which makes 4 bytes and one variable.
  EXPECT_EQ(propertiesOf(program, GL_ATOMIC_COUNTER_BUFFER, three, props).values,
            (std::vector<GLint>{3, 4, 1, 1, 0}));
  std::vector<GLint> members = propertiesOf(program, GL_ATOMIC_COUNTER_BUFFER, one, {GL_ACTIVE_VARIABLES}).values;
  // Sorted because neither the order of the list nor which of c0 and c1 has the lower uniform
  // index is assumed.
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<GLint>{std::min(c0, c1), std::max(c0, c1)}));
  EXPECT_EQ(propertiesOf(program, GL_ATOMIC_COUNTER_BUFFER, three, {GL_ACTIVE_VARIABLES}).values,
            std::vector<GLint>{c2});
  // Only the size is compared: with room for one value, either counter may be the one returned.
  EXPECT_EQ(propertiesOf(program, GL_ATOMIC_COUNTER_BUFFER, one, {GL_ACTIVE_VARIABLES}, 1).values.size(), 1u);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  // Counter buffers have no names, types or locations; there is no third.
  expectRefused(program, GL_ATOMIC_COUNTER_BUFFER, one, {GL_BUFFER_BINDING, GL_NAME_LENGTH}, GL_INVALID_OPERATION, 1);
  expectRefused(program, GL_ATOMIC_COUNTER_BUFFER, one, {GL_LOCATION}, GL_INVALID_OPERATION);
  expectRefused(program, GL_ATOMIC_COUNTER_BUFFER, 2, {GL_BUFFER_BINDING}, GL_INVALID_VALUE);
  char name[8] = "unset";
  // Asking for a name on an interface without names gives GL_INVALID_ENUM here, whereas asking for
  // the name length as a property gave GL_INVALID_OPERATION above.
  gl("glGetProgramResourceName", program, GLenum(GL_ATOMIC_COUNTER_BUFFER), GLuint(0), GLsizei(8),
     static_cast<GLsizei*>(nullptr), name);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  EXPECT_STREQ(name, "unset");
}

TEST_F(ProgramResources, ATessellationControlInputOfNoDeclaredSizeHas32Elements) {
  // No stage writes v, so it is an input of the whole program, which is why the program is linked
  // as separable.
  GLuint program = separable({{GL_TESS_CONTROL_SHADER, "#version 410\nlayout(vertices = 3) out;\n"
                                                       "in vec4 v[];\nout vec4 w[];\n"
                                                       "void main() {\n"
                                                       "  w[gl_InvocationID] = v[gl_InvocationID];\n"
                                                       "  gl_TessLevelOuter[0] = 1.0;\n"
                                                       "}\n"},
                              {GL_TESS_EVALUATION_SHADER, "#version 410\nlayout(triangles) in;\n"
                                                          "in vec4 w[];\nout vec4 r;\n"
                                                          "void main() { r = w[0]; }\n"}});
  // A control-stage input without a size takes the implementation's maximum patch size, 32 here.
  // The name length of 5 is that of "v[0]" with its terminator, although the lookup uses the plain
  // "v".
  expectNamedProperties(program, {
                                     {GL_PROGRAM_INPUT, "v", GL_ARRAY_SIZE, 32},
                                     {GL_PROGRAM_INPUT, "v", GL_TYPE, GL_FLOAT_VEC4},
                                     {GL_PROGRAM_INPUT, "v", GL_NAME_LENGTH, 5},
                                     {GL_PROGRAM_INPUT, "v", GL_REFERENCED_BY_TESS_CONTROL_SHADER, 1},
                                     {GL_PROGRAM_INPUT, "v", GL_REFERENCED_BY_VERTEX_SHADER, 0},
                                     {GL_PROGRAM_INPUT, "v", GL_IS_PER_PATCH, 0},
                                 });
  EXPECT_EQ(nameOf(program, GL_PROGRAM_INPUT, indexOf(program, GL_PROGRAM_INPUT, "v")), "v[0]");
}

// An array of doubles and a single float, so that captures can name the whole array, one element
// of it, or a variable placed after a break.
constexpr const char* kDoublesVertex = "#version 410\n"
                                       "out dvec2 d[3];\n"
                                       "out float b;\n"
                                       "void main() {\n"
                                       "  d[0] = dvec2(1.0); d[1] = dvec2(2.0); d[2] = dvec2(3.0);\n"
                                       "  b = 2.0;\n"
                                       "  gl_Position = vec4(0.0);\n"
                                       "}\n";

TEST_F(ProgramResources, CapturedDoublesSkipsAndBufferBreaks) {
  // Each entry of the request takes an index, the special names included: d is 0, the skip is 1,
  // the buffer break is 2 and b is 3.
  GLuint whole = capturing(kDoublesVertex, {"d", "gl_SkipComponents3", "gl_NextBuffer", "b"});
  GLuint element = capturing(kDoublesVertex, {"d[1]"});
  // For a skip the array size is the number of components skipped, 3, and "gl_SkipComponents3"
  // takes 18 characters plus the terminator. The break has size 0. After it b starts the second
  // buffer, so its index is 1 and its offset 0. Capturing "d[1]" alone gives size 1.
  const struct {
    const char* what;
    GLuint program;
    GLint index;
    GLenum prop;
    GLint value;
  } cases[] = {
      // Three dvec2 elements.
      {"d", whole, 0, GL_ARRAY_SIZE, 3},
      {"d", whole, 0, GL_TYPE, GL_DOUBLE_VEC2},
      {"d", whole, 0, GL_NAME_LENGTH, 2},
      {"skip", whole, 1, GL_ARRAY_SIZE, 3},
      {"skip", whole, 1, GL_TYPE, 0},
      {"skip", whole, 1, GL_NAME_LENGTH, 19},
      {"next buffer", whole, 2, GL_ARRAY_SIZE, 0},
      {"next buffer", whole, 2, GL_TYPE, 0},
      {"b", whole, 3, GL_TRANSFORM_FEEDBACK_BUFFER_INDEX, 1},
      {"b", whole, 3, GL_OFFSET, 0},
      {"d[1]", element, 0, GL_ARRAY_SIZE, 1},
      {"d[1]", element, 0, GL_TYPE, GL_DOUBLE_VEC2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(propertyOf(c.program, GL_TRANSFORM_FEEDBACK_VARYING, c.index, c.prop), c.value) << std::hex << c.prop;
  }
  // The single gl_NextBuffer splits the request in two: d and the skip go to the first buffer, b
  // to the second.
  EXPECT_EQ(interfaceValue(whole, GL_TRANSFORM_FEEDBACK_BUFFER, GL_ACTIVE_RESOURCES), 2);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// Has no subroutines, so the subroutine uniforms of these programs belong to the fragment stage
// alone.
constexpr const char* kSubroutineVertex = "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n";
// Ends before any subroutine uniform and before main; each source below appends its own, so the
// two programs differ only in those lines.
constexpr const char* kSubroutineDeclarations =
    "#version 440\n"
    "out vec4 c;\n"
    "uniform float x;\n"
    "subroutine float Op(float v);\n"
    "layout(index = 0) subroutine(Op) float halve(float v) { return v * 0.5; }\n"
    "layout(index = 1) subroutine(Op) float twice(float v) { return v * 2.0; }\n";

// Index and location agree while each uniform takes one location. An array takes several locations
// but a single index, and from there on the two numbers differ.
TEST_F(ProgramResources, SubroutineUniformsAreNumberedOncePerUniform) {
  const std::string three = std::string(kSubroutineDeclarations) +
                            "layout(location = 0) subroutine uniform Op first;\n"
                            "layout(location = 1) subroutine uniform Op second;\n"
                            "layout(location = 2) subroutine uniform Op third;\n"
                            "void main() { c = vec4(first(x) + second(x) + third(x)); }\n";
  // The array takes locations 0 and 1; after it comes one uniform only.
  const std::string afterArray = std::string(kSubroutineDeclarations) +
                                 "layout(location = 0) subroutine uniform Op ops[2];\n"
                                 "layout(location = 2) subroutine uniform Op last;\n"
                                 "void main() { c = vec4(ops[0](x) + ops[1](x) + last(x)); }\n";
  GLuint scalars = linkedOf({{GL_VERTEX_SHADER, kSubroutineVertex}, {GL_FRAGMENT_SHADER, three}});
  GLuint array = linkedOf({{GL_VERTEX_SHADER, kSubroutineVertex}, {GL_FRAGMENT_SHADER, afterArray}});
  const GLint third = indexOf(scalars, GL_FRAGMENT_SUBROUTINE_UNIFORM, "third");
  EXPECT_EQ(third, 2);
  EXPECT_EQ(propertyOf(scalars, GL_FRAGMENT_SUBROUTINE_UNIFORM, third, GL_LOCATION), 2);

  // Two uniforms, although three locations are in use. The stage query has to give the same count,
  // or a loop bounded by one of them would miss or overrun the list of the other.
  const GLint count = interfaceValue(array, GL_FRAGMENT_SUBROUTINE_UNIFORM, GL_ACTIVE_RESOURCES);
  GLint stageCount = -7;
  gl("glGetProgramStageiv", array, GLenum(GL_FRAGMENT_SHADER), GLenum(GL_ACTIVE_SUBROUTINE_UNIFORMS), &stageCount);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(stageCount, count);
  // Walking the indices below the count meets every uniform.
  const struct {
    const char* name;
    GLint location;
    GLint arraySize;
  } uniforms[] = {{"ops[0]", 0, 2}, {"last", 2, 1}};
  // The second bound keeps the loop inside the table if the driver reports more than two.
  for (GLint i = 0; i < count && i < 2; ++i) {
    SCOPED_TRACE(uniforms[i].name);
    EXPECT_EQ(nameOf(array, GL_FRAGMENT_SUBROUTINE_UNIFORM, i), uniforms[i].name);
    // For "ops[0]" this is location 0, 2 elements and length 7; for "last" it is location 2, 1
    // element and length 5.
    EXPECT_EQ(
        propertiesOf(array, GL_FRAGMENT_SUBROUTINE_UNIFORM, i, {GL_LOCATION, GL_ARRAY_SIZE, GL_NAME_LENGTH}).values,
        (std::vector<GLint>{uniforms[i].location, uniforms[i].arraySize,
                            GLint(std::string(uniforms[i].name).size() + 1)}));
  }
  // "last" has index 1 but location 2. The plain name "ops" finds the array that is listed as
  // "ops[0]".
  EXPECT_EQ(indexOf(array, GL_FRAGMENT_SUBROUTINE_UNIFORM, "last"), 1);
  EXPECT_EQ(indexOf(array, GL_FRAGMENT_SUBROUTINE_UNIFORM, "ops"), 0);
  EXPECT_EQ(gl<GLint>("glGetProgramResourceLocation", array, GLenum(GL_FRAGMENT_SUBROUTINE_UNIFORM), "last"), 2);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // 2 is the location of "last" but one past the final index, so it is refused here.
  expectRefused(array, GL_FRAGMENT_SUBROUTINE_UNIFORM, 2, {GL_LOCATION}, GL_INVALID_VALUE);
}

// A non-separable program without a fragment stage keeps no output
// nothing reads; a separable one lists its last stage's outputs.
TEST_F(ProgramResources, TheOutputsOfASeparableProgramEndingInTheGeometryStage) {
  GLuint program =
      separable({{GL_VERTEX_SHADER, "#version 410\nlayout(location = 0) out vec4 q;\nvoid main() { q = vec4(1.0); }\n"},
                 {GL_GEOMETRY_SHADER, "#version 410\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
                                      "layout(location = 0) in vec4 q[];\n"
                                      "layout(location = 3) out vec4 g;\n"
                                      "void main() { g = q[0]; EmitVertex(); }\n"}});
  // Only the geometry stage's g is listed. The vertex stage's q feeds the next stage and is not an
  // output of the program.
  EXPECT_EQ(interfaceValue(program, GL_PROGRAM_OUTPUT, GL_ACTIVE_RESOURCES), 1);
  EXPECT_EQ(interfaceValue(program, GL_PROGRAM_OUTPUT, GL_MAX_NAME_LENGTH), 2);
  const GLint g = indexOf(program, GL_PROGRAM_OUTPUT, "g");
  ASSERT_EQ(g, 0);
  EXPECT_EQ(nameOf(program, GL_PROGRAM_OUTPUT, g), "g");
  // The location 3 comes from the layout. The location index is -1 because the blend index exists
  // only for fragment outputs, and the last two zeros say that there is no fragment stage and that
  // g is not per patch.
  EXPECT_EQ(propertiesOf(program, GL_PROGRAM_OUTPUT, g,
                         {GL_TYPE, GL_ARRAY_SIZE, GL_LOCATION, GL_LOCATION_INDEX, GL_REFERENCED_BY_GEOMETRY_SHADER,
                          GL_REFERENCED_BY_FRAGMENT_SHADER, GL_IS_PER_PATCH})
                .values,
            (std::vector<GLint>{GL_FLOAT_VEC4, 1, 3, -1, 1, 0, 0}));
  EXPECT_EQ(gl<GLint>("glGetProgramResourceLocation", program, GLenum(GL_PROGRAM_OUTPUT), "g"), 3);
  EXPECT_EQ(gl<GLint>("glGetProgramResourceLocationIndex", program, GLenum(GL_PROGRAM_OUTPUT), "g"), -1);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(ProgramResources, FragmentOutputsNamedAtLengthReportLocationAndIndex) {
  const std::string blended(140, 'o');
  // Both outputs sit at location 0 and differ only in the blend index, so the location alone
  // cannot tell them apart. The long one states index 1; the other leaves it out, which means 0.
  const std::string fragment = "#version 330\nlayout(location = 0, index = 1) out vec4 " + blended +
                               ";\nlayout(location = 0) out vec4 plain;\n"
                               "void main() { plain = vec4(1.0); " +
                               blended + " = vec4(0.5); }\n";
  GLuint program = linkedOf({{GL_VERTEX_SHADER, "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n"},
                             {GL_FRAGMENT_SHADER, fragment}});
  // The 140-character name must come through the lookups whole: a cut name would not be found, and
  // its reported length has to be 141.
  const struct {
    const std::string name;
    GLint index;
  } outputs[] = {{blended, 1}, {"plain", 0}};
  for (const auto& o : outputs) {
    SCOPED_TRACE(o.name.size());
    const GLint resource = indexOf(program, GL_PROGRAM_OUTPUT, o.name);
    ASSERT_NE(resource, GLint(GL_INVALID_INDEX));
    EXPECT_EQ(propertiesOf(program, GL_PROGRAM_OUTPUT, resource,
                           {GL_LOCATION, GL_LOCATION_INDEX, GL_LOCATION_COMPONENT, GL_TYPE, GL_NAME_LENGTH})
                  .values,
              (std::vector<GLint>{0, o.index, 0, GL_FLOAT_VEC4, GLint(o.name.size() + 1)}));
    EXPECT_EQ(gl<GLint>("glGetProgramResourceLocationIndex", program, GLenum(GL_PROGRAM_OUTPUT), o.name.c_str()),
              o.index);
    // The older query must give the same index as the resource interface for the same name.
    EXPECT_EQ(gl<GLint>("glGetFragDataIndex", program, o.name.c_str()), o.index);
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(ProgramResources, InputsNamedAtLengthReportTheirComponent) {
  const std::string sharing(200, 'p');
  // Both inputs share location 1 without overlapping: near takes components 0 and 1, the
  // 200-character float takes component 2. Explicit components are core from GLSL 4.40, hence the
  // version.
  const std::string vertex = "#version 440\nlayout(location = 1, component = 2) in float " + sharing +
                             ";\nlayout(location = 1, component = 0) in vec2 near;\n"
                             "void main() { gl_Position = vec4(near, " +
                             sharing + ", 1.0); }\n";
  GLuint program = linkedOf({{GL_VERTEX_SHADER, vertex}});
  const struct {
    const std::string name;
    GLint component;
  } inputs[] = {{sharing, 2}, {"near", 0}};
  for (const auto& i : inputs) {
    SCOPED_TRACE(i.name.size());
    const GLint resource = indexOf(program, GL_PROGRAM_INPUT, i.name);
    ASSERT_NE(resource, GLint(GL_INVALID_INDEX));
    // The location is 1 for both, so the component is what shows that the long name led to the
    // right input.
    EXPECT_EQ(propertiesOf(program, GL_PROGRAM_INPUT, resource, {GL_LOCATION, GL_LOCATION_COMPONENT}).values,
              (std::vector<GLint>{1, i.component}));
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(ProgramResources, AnInputHasNoOffsetAndTheLengthStaysUnwritten) {
  GLuint program = linkedOf({{GL_VERTEX_SHADER, "#version 330\nin vec4 pos;\nvoid main() { gl_Position = pos; }\n"}});
  const GLint pos = indexOf(program, GL_PROGRAM_INPUT, "pos");
  ASSERT_NE(pos, GLint(GL_INVALID_INDEX));
  expectRefused(program, GL_PROGRAM_INPUT, pos, {GL_OFFSET}, GL_INVALID_OPERATION);
  // The type is stored first, so one value survives in each of these two calls. GL_BLOCK_INDEX is
  // a property that inputs lack, which gives GL_INVALID_OPERATION; GL_MAX_NAME_LENGTH on the next
  // line is not a resource property at all, which gives GL_INVALID_ENUM.
  expectRefused(program, GL_PROGRAM_INPUT, pos, {GL_TYPE, GL_BLOCK_INDEX}, GL_INVALID_OPERATION, 1);
  expectRefused(program, GL_PROGRAM_INPUT, pos, {GL_TYPE, GL_MAX_NAME_LENGTH}, GL_INVALID_ENUM, 1);
}

} // namespace
} // namespace qa::test
