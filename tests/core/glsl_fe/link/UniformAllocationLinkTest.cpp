// Uniforms, uniform blocks and storage blocks of whole links: programs the
// real front end compiled, linked through linkProgramGlsl, whose uniform
// store, storage-block set, stored built-in uniforms and logs show the
// names, locations, block indices and offsets the stages' allocation gave.
#include "tests/core/glsl_fe/link/ProgramLinkFixture.h"

#include "core/glsl/UniformStore.h"
#include "core/glsl_fe/link/inc/BuiltinStateUniforms.h"
#include "core/glsl_fe/program_metadata/StorageBlocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qa {
namespace {

constexpr const char kVertex430[] = "#version 430\nvoid main() { gl_Position = vec4(0.0); }\n";
constexpr const char kFragment430[] = "#version 430\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

/// A fragment shader of version 430 declaring \p declarations and writing
/// \p value to its one output.
std::string fragment430(const std::string &declarations, const std::string &value) {
  return "#version 430\n" + declarations + "out vec4 c;\nvoid main() { c = " + value + "; }\n";
}

class UniformLink : public ProgramLinkFixture {
protected:
  /// Links the fixed vertex shader with \p fragment.
  uint8_t linkFragment(const std::string &fragment) {
    return link({{kVertex, kVertex430}, {kFragment, fragment}});
  }

  /// The store's record of the element \p name names, or null.
  const __GLSLuniform *recordOf(const std::string &name) const {
    int32_t index = uniformStoreOf(*program).getUniformRecordIndex(name.c_str());
    if (index < 0 || uint32_t(index) >= uniformStoreOf(*program).mLocations.size())
      return nullptr;
    return uniformStoreOf(*program).mLocations[uint32_t(index)];
  }

  const __GLbufferVariable *memberOf(const char *block, const std::string &name) const {
    const __GLssboManager &set = program->mStorageBlocks;
    for (uint32_t b = 0; b < set.getBlockCount(); ++b)
      if (const __GLstorageBlock *entry = set.getBlock(b))
        if (entry->name == block)
          for (const __GLbufferVariable &member : entry->members)
            if (member.name == name)
              return &member;
    return nullptr;
  }
};

// Every element of an enclosing structure array spells its own name; with
// an explicit location each element's members follow the previous
// element's (two locations per element of S here).
TEST_F(UniformLink, StructureArrayMembersAreSpelledPerElement) {
  struct Case {
    const char *what;
    const char *declarations;
    const char *value;
    std::vector<std::pair<const char *, int32_t>> locations;
  };
  const Case cases[] = {
      {"one level", "layout(location = 4) uniform S s[3];\n",
       "vec4(s[0].f + s[1].f + s[2].f) + s[0].g + s[1].g + s[2].g",
       {{"s[0].f", 4}, {"s[0].g", 5}, {"s[1].f", 6}, {"s[1].g", 7}, {"s[2].f", 8}, {"s[2].g", 9}}},
      {"two levels", "struct T { S s[2]; float h; };\nlayout(location = 0) uniform T t[2];\n",
       "vec4(t[0].s[0].f + t[1].s[0].f + t[0].h + t[1].h) + t[0].s[1].g",
       {{"t[0].s[0].f", 0}, {"t[0].s[1].g", 3}, {"t[0].h", 4}, {"t[1].s[0].f", 5}, {"t[1].h", 9}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string declarations = std::string("struct S { float f; vec4 g; };\n") + c.declarations;
    ASSERT_EQ(linkFragment(fragment430(declarations, c.value)), 1) << log();
    for (const auto &[name, location] : c.locations)
      EXPECT_EQ(uniformStoreOf(*program).getUniformLocation(name), location) << name;
  }
}

TEST_F(UniformLink, StructureArrayMembersWithoutLocationsHaveTheirOwnLocations) {
  ASSERT_EQ(linkFragment(fragment430("struct S { float f; };\nuniform S s[3];\n",
                                     "vec4(s[0].f + s[1].f + s[2].f)")),
            1)
      << log();
  std::vector<int32_t> seen;
  for (const char *name : {"s[0].f", "s[1].f", "s[2].f"}) {
    int32_t location = uniformStoreOf(*program).getUniformLocation(name);
    EXPECT_GE(location, 0) << name;
    for (int32_t other : seen)
      EXPECT_NE(location, other) << name;
    seen.push_back(location);
  }
}

// A block member is entered under the block name and, with an instance
// name, spelled through the instance; shared and std140 blocks make every
// member active whether the stage reads it or not, packed ones only the
// members read.
TEST_F(UniformLink, BlockMembersTakeTheirBlockNameAndTheLayoutDecidesActivity) {
  struct Case {
    const char *what;
    const char *block;
    const char *read;
    const char *member;
    const char *absent;
    bool unreadActive;
  };
  const Case cases[] = {
      {"std140 with an instance", "layout(std140) uniform B { vec4 v; vec4 w; } b;\n", "b.v", "B.v", "b.v", true},
      {"shared with an instance", "layout(shared) uniform B { vec4 v; vec4 w; } b;\n", "b.v", "B.v", "b.v", true},
      {"packed with an instance", "layout(packed) uniform B { vec4 v; vec4 w; } b;\n", "b.v", "B.v", "b.v", false},
      {"std140 without an instance", "layout(std140) uniform B { vec4 v; vec4 w; };\n", "v", "v", "B.v", true},
      {"packed without an instance", "layout(packed) uniform B { vec4 v; vec4 w; };\n", "v", "v", "B.v", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(linkFragment(fragment430(c.block, c.read)), 1) << log();
    const ProgramUniformsImpl &store = uniformStoreOf(*program);
    ASSERT_EQ(store.getUniformBlockIndex("B"), 0);
    const __GLSLuniform *member = recordOf(c.member);
    ASSERT_NE(member, nullptr) << c.member;
    EXPECT_EQ(member->blockIndex, 0);
    EXPECT_EQ(member->blockOffset, 0);
    EXPECT_TRUE(ProgramUniformsImpl::isActive(*member));
    EXPECT_EQ(recordOf(c.absent), nullptr) << c.absent;
    std::string unread = std::string(c.member).replace(std::string(c.member).size() - 1, 1, "w");
    const __GLSLuniform *second = recordOf(unread);
    ASSERT_NE(second, nullptr) << unread;
    EXPECT_EQ(second->blockOffset, 16) << "one vec4 further";
    EXPECT_EQ(ProgramUniformsImpl::isActive(*second), c.unreadActive) << unread;
  }
}

// 4096 vec4s are 65536 bytes, the largest block a stage may declare;
// one more float takes the block past it.
TEST_F(UniformLink, ABlockPastSixtyFourKibibytesFailsTheLinkWithItsName) {
  ASSERT_EQ(linkFragment(fragment430("layout(std140) uniform Fits { vec4 a[4096]; };\n", "a[7]")), 1) << log();
  EXPECT_EQ(linkFragment(fragment430("layout(std140) uniform Large { vec4 a[4096]; float b; };\n", "a[7] * b")),
            0);
  EXPECT_NE(internalLogText().find("Uniform block exceeds maximum size: Large\n"), std::string::npos)
      << internalLogText();
}

// The store's element offsets: -1 outside blocks, the member's byte offset
// inside one, 0 for an atomic counter.
TEST_F(UniformLink, ElementOffsetsFollowTheUniformsKind) {
  ASSERT_EQ(linkFragment(fragment430("uniform vec4 plain;\n"
                                     "layout(std140) uniform B { vec4 v; float f; };\n"
                                     "layout(binding = 0, offset = 8) uniform atomic_uint counter;\n",
                                     "plain + v + vec4(f) + vec4(float(atomicCounter(counter)))")),
            1)
      << log();
  struct Expected {
    const char *name;
    int32_t offset;
  };
  for (const Expected &e : {Expected{"plain", -1}, Expected{"v", 0}, Expected{"f", 16}, Expected{"counter", 0}}) {
    const __GLSLuniform *record = recordOf(e.name);
    ASSERT_NE(record, nullptr) << e.name;
    EXPECT_EQ(record->blockOffset, e.offset) << e.name;
  }
  EXPECT_EQ(recordOf("counter")->atomicOffset, 8);
}

// Images are numbered in the stages that declare them, and a declared
// initializer becomes the uniform's initial value.
TEST_F(UniformLink, ImagesAndInitializersReachTheStore) {
  ASSERT_EQ(linkFragment(fragment430("layout(binding = 2, rgba8) uniform readonly image2D img;\n"
                                     "uniform float k = 0.5;\n",
                                     "imageLoad(img, ivec2(0)) * k")),
            1)
      << log();
  const ProgramUniformsImpl &store = uniformStoreOf(*program);
  ASSERT_EQ(store.mImageUniformSchemes.size(), 1u);
  const ImageUniformScheme &image = store.mImageUniformSchemes[0];
  ASSERT_NE(image.uniform, nullptr);
  EXPECT_EQ(image.uniform->name, "img");
  EXPECT_EQ(image.stageIndices[kFragment], 0);
  EXPECT_EQ(image.stageIndices[kVertex], -1);
  const __GLSLuniform *k = recordOf("k");
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(k->initialValues.size(), 1u);
  float value = 0.0f;
  std::memcpy(&value, k->initialValues[0].components, sizeof value);
  EXPECT_EQ(value, 0.5f);
}

// A built-in state uniform is not an ordinary uniform: its location entry
// holds its state id, and the program keeps one record of it per id, the
// first stage's.
TEST_F(UniformLink, BuiltInStateUniformsAreKeptUnderTheirId) {
  int32_t modelView = -1;
  int32_t projection = -1;
  ASSERT_TRUE(lookupStateUniformId("gl_ModelViewMatrix", modelView));
  ASSERT_TRUE(lookupStateUniformId("gl_ProjectionMatrix", projection));
  ASSERT_EQ(link({{kVertex, "#version 120\nvoid main() { gl_Position = gl_ModelViewMatrix * gl_Vertex; }\n"},
                  {kFragment, "#version 120\nvoid main() {\n"
                              "  gl_FragColor = gl_ProjectionMatrix[0] + gl_ModelViewMatrix[1];\n}\n"}}),
            1)
      << log();
  const auto &stored = program->mStoredBuiltInUniforms;
  ASSERT_EQ(stored.size(), 2u);
  for (int32_t id : {modelView, projection}) {
    auto entry = stored.find(uint32_t(id));
    ASSERT_NE(entry, stored.end()) << id;
    ASSERT_FALSE(entry->second.locations.empty());
    EXPECT_EQ(entry->second.locations[0], uint32_t(id));
  }
  EXPECT_EQ(stored.at(uint32_t(modelView)).name, "gl_ModelViewMatrix");
  EXPECT_EQ(uniformStoreOf(*program).getUniformLocation("gl_ModelViewMatrix"), -1);

  // Only the fragment stage indexes the matrix with a value it reads: the
  // vertex stage's record, which does not, is the one kept.
  const char *indexingFragment = "#version 120\nuniform int i;\n"
                                 "void main() { gl_FragColor = gl_ModelViewMatrix[i]; }\n";
  const char *plainVertex = "#version 120\nvoid main() { gl_Position = gl_ModelViewMatrix * gl_Vertex; }\n";
  ASSERT_EQ(link({{kVertex, plainVertex}, {kFragment, indexingFragment}}), 1) << log();
  EXPECT_EQ(program->mStoredBuiltInUniforms.at(uint32_t(modelView)).indirectlyIndexed, 0);
  ASSERT_EQ(link({{kFragment, indexingFragment}, {kVertex, plainVertex}}), 1) << log();
  EXPECT_EQ(program->mStoredBuiltInUniforms.at(uint32_t(modelView)).indirectlyIndexed, 0) << "stage order decides";
  ASSERT_EQ(link({{kVertex, "#version 120\nuniform int i;\nvoid main() { gl_Position = gl_ModelViewMatrix[i]; }\n"},
                  {kFragment, "#version 120\nvoid main() { gl_FragColor = gl_ModelViewMatrix[0]; }\n"}}),
            1)
      << log();
  EXPECT_EQ(program->mStoredBuiltInUniforms.at(uint32_t(modelView)).indirectlyIndexed, 1);

  ASSERT_EQ(link({{kVertex, "#version 120\nuniform vec4 u;\nvoid main() { gl_Position = u; }\n"},
                  {kFragment, "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n"}}),
            1)
      << log();
  EXPECT_TRUE(program->mStoredBuiltInUniforms.empty()) << "a user uniform's location is no built-in id";
}

// Buffer variables are spelled element by element up to their block:
// under the block name when the block has an instance, the member's own
// name in an anonymous block; the first subscript next to the block is
// written as 0, deeper ones in full.
TEST_F(UniformLink, StorageBlockMembersAreSpelledUpToTheirBlock) {
  struct Expected {
    const char *name;
    uint32_t offset;
  };
  struct Case {
    const char *what;
    const char *declarations;
    const char *value;
    const char *block;
    std::vector<Expected> members;
    std::vector<const char *> absent;
  };
  const Case cases[] = {
      {"an array with an instance", "layout(std430) buffer B { float pad; float v[4]; } b;\n", "vec4(b.v[2] + b.pad)",
       "B", {{"B.v[0]", 4}, {"B.pad", 0}}, {"B.v[1]", "b.v[0]", "v[0]"}},
      {"an array without an instance", "layout(std430) buffer B { float pad; float v[4]; };\n", "vec4(v[2] + pad)",
       "B", {{"v[0]", 4}, {"pad", 0}}, {"B.v[0]"}},
      {"a structure array in the block", "struct S { float x; float y; };\n"
                                          "layout(std430) buffer A { S s[2]; };\n",
       "vec4(s[1].x)", "A", {{"s[0].x", 0}, {"s[0].y", 4}}, {"s[1].x"}},
      {"a structure array inside a structure", "struct S { float x; float y; };\nstruct T { float z; S s[2]; };\n"
                                                "layout(std430) buffer A { T t; };\n",
       "vec4(t.s[1].x)", "A", {{"t.s[0].x", 4}, {"t.s[1].x", 12}, {"t.s[1].y", 16}, {"t.z", 0}}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(linkFragment(fragment430(c.declarations, c.value)), 1) << log();
    for (const Expected &e : c.members) {
      const __GLbufferVariable *member = memberOf(c.block, e.name);
      ASSERT_NE(member, nullptr) << e.name;
      EXPECT_EQ(member->offset, e.offset) << e.name;
    }
    for (const char *name : c.absent)
      EXPECT_EQ(memberOf(c.block, name), nullptr) << name;
  }
}

// A storage block two stages declare with different sizes is refused by
// the set, and the stage fails with the block's name.
TEST_F(UniformLink, AStorageBlockTheSetRefusesFailsTheLinkWithItsName) {
  std::string blocks;
  std::string sum = "0.0";
  for (int i = 0; i < 17; ++i) {
    std::string n = std::to_string(i);
    blocks += "layout(std430) buffer D" + n + " { float v" + n + "; };\n";
    sum += " + v" + n;
  }
  EXPECT_EQ(linkFragment(fragment430(blocks, "vec4(" + sum + ")")), 0);
  EXPECT_NE(internalLogText().find("Too many or inconsistent across shaders for buffer block: D16\n"),
            std::string::npos)
      << internalLogText();
}

} // namespace
} // namespace qa
