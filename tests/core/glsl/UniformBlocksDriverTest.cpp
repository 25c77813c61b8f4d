// Uniform blocks and storage blocks through the loaded driver: a std140
// block shared by two stages answers its index, size, members, offsets and
// binding; a std430 storage block with a run-time sized array answers the
// program-interface queries of its block and buffer variables; blocks past
// the limits fail the link.
#include "tests/support/ShaderCompileContext.h"

#include <string>
#include <vector>

namespace qa::test {
namespace {

/// One member of a std140 block as the test lays it out: components per
/// vector, vectors (matrix columns), array elements (0 for no array).
struct Std140Member {
  const char *name;
  uint32_t components;
  uint32_t columns;
  uint32_t elements;
};

/// std140 rules: a vector of 1, 2 or 3/4 components aligns to 1, 2 or 4
/// words; arrays and matrix columns align to 4 words and take a multiple
/// of 4 words per element; the block size is rounded up to 4 words.
struct Std140Layout {
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> strides;
  uint32_t size = 0;
};

Std140Layout layOutStd140(const std::vector<Std140Member> &members) {
  Std140Layout layout;
  uint32_t cursor = 0;
  for (const Std140Member &m : members) {
    bool padded = m.elements != 0 || m.columns > 1;
    uint32_t alignment = padded || m.components > 2 ? 4 : m.components;
    cursor = (cursor + alignment - 1) / alignment * alignment;
    layout.offsets.push_back(cursor * 4);
    uint32_t elementWords = padded ? 4 * m.columns : m.components;
    layout.strides.push_back(m.elements ? elementWords * 4 : 0);
    cursor += elementWords * (m.elements ? m.elements : 1);
  }
  layout.size = (cursor + 3) / 4 * 4 * 4;
  return layout;
}

const std::vector<Std140Member> kBlockMembers = {
    {"Block.f", 1, 1, 0}, {"Block.v", 3, 1, 0}, {"Block.m", 4, 4, 0}, {"Block.arr[0]", 1, 1, 2}, {"Block.w", 2, 1, 0}};

constexpr const char *kBlockDeclaration =
    "layout(std140) uniform Block { float f; vec3 v; mat4 m; float arr[2]; vec2 w; } blk;\n";

std::string blockVertex() {
  return std::string("#version 330\n") + kBlockDeclaration +
         "void main() { gl_Position = blk.m * vec4(blk.v, blk.f) + vec4(blk.arr[0] + blk.arr[1], blk.w, 0.0); }\n";
}

std::string blockFragment() {
  return std::string("#version 330\n") + kBlockDeclaration +
         "out vec4 c;\nvoid main() { c = vec4(blk.f, blk.w, 1.0); }\n";
}

using UniformBlocks = ShaderCompileContext;

TEST_F(UniformBlocks, AStd140BlockOfTwoStagesAnswersItsLayoutOnce) {
  GLuint program = linkedOf({{GL_VERTEX_SHADER, blockVertex()}, {GL_FRAGMENT_SHADER, blockFragment()}});
  EXPECT_EQ(programParameter(program, GL_ACTIVE_UNIFORM_BLOCKS), 1);
  GLuint index = gl<GLuint>("glGetUniformBlockIndex", program, "Block");
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(gl<GLuint>("glGetUniformBlockIndex", program, "blk"), GLuint(GL_INVALID_INDEX));

  Std140Layout expected = layOutStd140(kBlockMembers);
  GLint size = -1;
  gl("glGetActiveUniformBlockiv", program, index, GLenum(GL_UNIFORM_BLOCK_DATA_SIZE), &size);
  EXPECT_EQ(size, GLint(expected.size));
  GLint active = -1;
  gl("glGetActiveUniformBlockiv", program, index, GLenum(GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS), &active);
  EXPECT_EQ(active, GLint(kBlockMembers.size()));
  for (GLenum stage : {GL_UNIFORM_BLOCK_REFERENCED_BY_VERTEX_SHADER, GL_UNIFORM_BLOCK_REFERENCED_BY_FRAGMENT_SHADER}) {
    GLint referenced = -1;
    gl("glGetActiveUniformBlockiv", program, index, stage, &referenced);
    EXPECT_EQ(referenced, 1) << std::hex << stage;
  }

  std::vector<const GLchar *> names;
  for (const Std140Member &m : kBlockMembers)
    names.push_back(m.name);
  std::vector<GLuint> indices(names.size(), 0xdeadu);
  gl("glGetUniformIndices", program, GLsizei(names.size()), names.data(), indices.data());
  std::vector<GLint> offsets(names.size(), -7), blocks(names.size(), -7), strides(names.size(), -7);
  gl("glGetActiveUniformsiv", program, GLsizei(indices.size()), indices.data(), GLenum(GL_UNIFORM_OFFSET),
     offsets.data());
  gl("glGetActiveUniformsiv", program, GLsizei(indices.size()), indices.data(), GLenum(GL_UNIFORM_BLOCK_INDEX),
     blocks.data());
  gl("glGetActiveUniformsiv", program, GLsizei(indices.size()), indices.data(), GLenum(GL_UNIFORM_ARRAY_STRIDE),
     strides.data());
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_NE(indices[i], GLuint(GL_INVALID_INDEX));
    EXPECT_EQ(offsets[i], GLint(expected.offsets[i]));
    EXPECT_EQ(blocks[i], GLint(index));
    EXPECT_EQ(strides[i], GLint(expected.strides[i]));
  }
  GLint matrixStride = -7;
  gl("glGetActiveUniformsiv", program, GLsizei(1), &indices[2], GLenum(GL_UNIFORM_MATRIX_STRIDE), &matrixStride);
  EXPECT_EQ(matrixStride, 16);
  // Block members have no location of their own.
  EXPECT_EQ(gl<GLint>("glGetUniformLocation", program, "Block.f"), -1);

  gl("glUniformBlockBinding", program, index, GLuint(3));
  GLint binding = -1;
  gl("glGetActiveUniformBlockiv", program, index, GLenum(GL_UNIFORM_BLOCK_BINDING), &binding);
  EXPECT_EQ(binding, 3);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(UniformBlocks, AStd430StorageBlockWithARunTimeArrayAnswersItsResources) {
  GLuint program = linkedOf({{GL_COMPUTE_SHADER, "#version 430\nlayout(local_size_x = 1) in;\n"
                                                 "layout(std430, binding = 2) buffer Data { vec4 head; float v[]; };\n"
                                                 "void main() { v[gl_GlobalInvocationID.x] = head.x; }\n"}});
  GLint count = -1;
  gl("glGetProgramInterfaceiv", program, GLenum(GL_SHADER_STORAGE_BLOCK), GLenum(GL_ACTIVE_RESOURCES), &count);
  EXPECT_EQ(count, 1);
  GLuint block = gl<GLuint>("glGetProgramResourceIndex", program, GLenum(GL_SHADER_STORAGE_BLOCK), "Data");
  ASSERT_EQ(block, 0u);
  const GLenum blockProps[] = {GL_BUFFER_BINDING, GL_NUM_ACTIVE_VARIABLES, GL_BUFFER_DATA_SIZE};
  GLint blockValues[3] = {-7, -7, -7};
  gl("glGetProgramResourceiv", program, GLenum(GL_SHADER_STORAGE_BLOCK), block, GLsizei(3), blockProps, GLsizei(3),
     static_cast<GLsizei *>(nullptr), blockValues);
  EXPECT_EQ(blockValues[0], 2);
  EXPECT_EQ(blockValues[1], 2);
  // 16 bytes of head and the run-time array counted with one 4-byte
  // element, rounded up to the block's 16-byte alignment.
  EXPECT_EQ(blockValues[2], 32);

  // std430: head is 16 bytes at 0, v's float elements follow 4 bytes apart.
  struct Variable {
    const char *name;
    GLint offset;
    GLint stride;
  };
  for (const Variable &v : {Variable{"head", 0, 0}, Variable{"v[0]", 16, 4}}) {
    SCOPED_TRACE(v.name);
    GLuint variable = gl<GLuint>("glGetProgramResourceIndex", program, GLenum(GL_BUFFER_VARIABLE), v.name);
    ASSERT_NE(variable, GLuint(GL_INVALID_INDEX));
    const GLenum props[] = {GL_OFFSET, GL_ARRAY_STRIDE, GL_BLOCK_INDEX};
    GLint values[3] = {-7, -7, -7};
    gl("glGetProgramResourceiv", program, GLenum(GL_BUFFER_VARIABLE), variable, GLsizei(3), props, GLsizei(3),
       static_cast<GLsizei *>(nullptr), values);
    EXPECT_EQ(values[0], v.offset);
    EXPECT_EQ(values[1], v.stride);
    EXPECT_EQ(values[2], GLint(block));
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// The block limits' own messages go to the internal log; the program's
// log tells that the stage ran out of resources.
TEST_F(UniformBlocks, BlocksPastTheLimitsFailTheLink) {
  std::string many = "#version 330\n", uses;
  for (int b = 0; b < 16; ++b) {
    many += "layout(std140) uniform B" + std::to_string(b) + " { vec4 m" + std::to_string(b) + "; };\n";
    uses += " + m" + std::to_string(b);
  }
  many += "out vec4 c;\nvoid main() { c = vec4(0.0)" + uses + "; }\n";
  // 4096 std140 vec4 elements fill 65536 bytes; one float more takes
  // another 16.
  const std::string largest = "#version 330\nlayout(std140) uniform Big { vec4 a[4096]; };\n"
                              "out vec4 c;\nvoid main() { c = a[7]; }\n";
  const std::string tooLarge = "#version 330\nlayout(std140) uniform Big { vec4 a[4096]; float b; };\n"
                               "out vec4 c;\nvoid main() { c = a[7] + vec4(b); }\n";
  const std::string vertex = "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n";
  checkLinks({
      {"sixteen blocks in one stage", {{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, many}},
       "Out of resource error.\n"},
      {"a block of 65536 bytes", {{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, largest}}},
      {"a block of 65552 bytes", {{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, tooLarge}},
       "Out of resource error.\n"},
  });
}

} // namespace
} // namespace qa::test
