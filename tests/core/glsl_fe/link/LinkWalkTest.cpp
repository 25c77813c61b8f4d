// The stage symbol table and the link's walks over shaders compiled by the
// real front end: lookups, appends with block members, the per-shader id
// maps and renumbering, the collection of referenced globals, the export
// and the resource-usage flags.
#include "tests/core/glsl_fe/link/LinkFixture.h"

#include "core/glsl_fe/link/inc/LinkWalk.h"
#include "core/glsl_fe/link/inc/StageSymbolTable.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace qa {
namespace {

// Stage numbers in the form compileKept takes them.
constexpr uint8_t kVertex = 0;
constexpr uint8_t kFragment = 4;

// GoogleTest builds a new fixture object for each test, so every test starts with an empty table
// and its first append returns index 0.
class LinkWalkTest : public LinkFixture {
protected:
  /// Merges the globals of \p shaders into the table the simple way the
  /// stage merge does for shaders that agree: a name already in the table
  /// maps to its entry, a new name is appended.
  void mergeGlobals(const std::vector<KeptShader *> &stage) {
    // The position of a shader in the stage vector is the first key of its id mappings. renumber
    // must get the same vector in the same order, or a shader would be renumbered through another
    // shader's map.
    for (uint32_t s = 0; s < stage.size(); ++s) {
      for (const Symbol *global : stage[s]->metadata.globalSymbols) {
        uint32_t index = 0;
        // The index is written by the lookup on a hit and by append on a miss, so the mapping
        // below is recorded either way. A global shared by two shaders gets one entry and two
        // mappings.
        if (!table.findIndexByName(global->name, index))
          index = table.append(const_cast<Symbol *>(global));
        table.setIdMapping(s, global->uniqueId, index);
      }
    }
  }

  // Rewrites the symbol ids in the shader trees, so it has to run after mergeGlobals has filled
  // the mappings. A failing ASSERT_TRUE here returns from this helper alone; the calling test is
  // marked failed but goes on running.
  void renumber(const std::vector<KeptShader *> &stage) {
    LinkWalk walk;
    walk.stageTable = &table;
    // The pass is the outer loop: aggregates are reserved in all shaders before the first shader's
    // other symbols are numbered. One walk object serves both passes and all shaders, so what the
    // first pass leaves in it is there for the second.
    for (auto pass : {reserveAggregateSymbolId, renumberSymbolId}) {
      for (uint32_t s = 0; s < stage.size(); ++s) {
        walk.shaderIndex = s;
        ASSERT_TRUE(runLinkWalk(walk, stage[s]->result->root, pass));
      }
    }
  }

  StageSymbolTable table;
};

// shared_u is declared first in one shader and after only_second in the other, so equal ids can't
// come from the order of declaration. Each shader also has a local of its own, which must not end
// up with the other's number.
TEST_F(LinkWalkTest, AGlobalUsedInTwoShadersHasOneIndexInBoth) {
  KeptShader *first = compileKept(kVertex, "#version 330\n"
                                           "uniform vec4 shared_u;\n"
                                           "uniform float only_first;\n"
                                           "vec4 helper();\n"
                                           "void main() { vec4 local = shared_u * only_first; gl_Position = "
                                           "local + helper(); }\n");
  KeptShader *second = compileKept(kVertex, "#version 330\n"
                                            "uniform float only_second;\n"
                                            "uniform vec4 shared_u;\n"
                                            "vec4 helper() { vec4 temp = shared_u; return temp * only_second; }\n");
  ASSERT_TRUE(first && second);
  std::vector<KeptShader *> stage = {first, second};
  mergeGlobals(stage);
  // Read before the renumbering, so that it is the plain count of indices the globals take and can
  // serve as the lower bound for the locals' ids.
  uint32_t tableSize = table.getNextIndex();
  renumber(stage);

  uint32_t sharedIndex = 0;
  ASSERT_TRUE(table.findIndexByName(findSymbol(first->metadata.globalSymbols, "shared_u")->name, sharedIndex));
  // Two views of the same uses, one for each kind of mistake: a name with several ids in the first
  // map was split between shaders, and an id with several names in the second was handed out
  // twice.
  std::map<std::string, std::set<int32_t>> idsByName;
  std::map<int32_t, std::set<std::string>> namesById;
  for (KeptShader *shader : stage) {
    for (auto &use : symbolUses(shader->result->root)) {
      idsByName[use.first].insert(use.second);
      namesById[use.second].insert(use.first);
    }
  }
  // Comparing with a one-element set checks two things at once: the uses in both shaders agree,
  // and the id they agree on is the table index.
  EXPECT_EQ(idsByName["shared_u"], std::set<int32_t>{int32_t(sharedIndex)});
  // The locals are not in the table: they take fresh numbers past it.
  for (const char *local : {"local", "temp"}) {
    // The subscript creates an empty set for a name that was never seen, so the size has to be
    // asserted before begin() is dereferenced below.
    ASSERT_EQ(idsByName[local].size(), 1u) << local;
    EXPECT_GE(*idsByName[local].begin(), int32_t(tableSize)) << local;
  }
  // The message prints the first and last name of the set, which differ as soon as an id has more
  // than one.
  for (auto &entry : namesById)
    EXPECT_EQ(entry.second.size(), 1u) << "id " << entry.first << " names " << *entry.second.begin() << " and "
                                       << *entry.second.rbegin();
}

// f is declared and used before s, so numbering in tree order would give f the first number past
// the table. s gets it because the aggregate pass runs over the tree before the other symbols are
// numbered.
TEST_F(LinkWalkTest, AggregateSymbolsTakeTheirNumbersFirst) {
  KeptShader *shader = compileKept(kFragment, "#version 330\n"
                                              "struct S { float a; };\n"
                                              "out vec4 color;\n"
                                              "void main() { float f = 1.0; S s = S(f); color = vec4(s.a); }\n");
  ASSERT_TRUE(shader);
  std::vector<KeptShader *> stage = {shader};
  mergeGlobals(stage);
  uint32_t tableSize = table.getNextIndex();
  renumber(stage);
  std::map<std::string, int32_t> ids;
  for (auto &use : symbolUses(shader->result->root))
    ids[use.first] = use.second;
  EXPECT_EQ(ids["s"], int32_t(tableSize));
  EXPECT_GT(ids["f"], ids["s"]);
}

// A block takes one index for itself and one for each member: the block is at 0, a, b and c hold 1
// to 3, and the next symbol lands at 4.
TEST_F(LinkWalkTest, ABlockWithThreeMembersTakesFourIndices) {
  KeptShader *shader = compileKept(kVertex, "#version 330\n"
                                            "uniform Block { float a; vec2 b; mat2 c; } block;\n"
                                            "uniform float zzz;\n"
                                            "void main() { gl_Position = vec4(block.a + zzz); }\n");
  ASSERT_TRUE(shader);
  Symbol *block = findSymbol(shader->metadata.globalSymbols, "block");
  Symbol *after = findSymbol(shader->metadata.globalSymbols, "zzz");
  ASSERT_TRUE(block && after);
  EXPECT_EQ(table.append(block), 0u);
  EXPECT_EQ(table.append(after), 4u);
  // The member indices are real entries holding null, so code that goes through getEntries() has
  // to expect null pointers between symbols.
  ASSERT_EQ(table.getEntries().size(), 5u);
  for (uint32_t member = 1; member <= 3; ++member)
    EXPECT_EQ(table.getEntries()[member], nullptr) << member;
  uint32_t index = 0;
  // The name search has to step over the three null slots to reach zzz.
  EXPECT_TRUE(table.findIndexByName(after->name, index));
  EXPECT_EQ(index, 4u);
}

// Functions are found under their name with its parameter signature, as in "declared(f1;". The
// appends below give the block 0 and its one member 1, then u 2, the prototype 3, the definition 4
// and the second u 5.
TEST_F(LinkWalkTest, LookupsByName) {
  KeptShader *shader = compileKept(kVertex, "#version 330\n"
                                            "uniform Block { float a; } block;\n"
                                            "uniform float u;\n"
                                            "float declared(float x);\n"
                                            "float defined(float x) { return x; }\n"
                                            "void main() { gl_Position = vec4(defined(u) + block.a); }\n");
  ASSERT_TRUE(shader);
  const std::vector<const Symbol *> &globals = shader->metadata.globalSymbols;
  Symbol *u = findSymbol(globals, "u");
  Symbol *prototype = findSymbol(globals, "declared(f1;");
  Symbol *definition = findSymbol(globals, "defined(f1;");
  ASSERT_TRUE(u && prototype && definition);
  uint32_t blockIndex = table.append(findSymbol(globals, "block"));
  uint32_t uIndex = table.append(u);
  uint32_t prototypeIndex = table.append(prototype);
  uint32_t definitionIndex = table.append(definition);
  // append does not look for an existing name, so the same symbol gets a second index. That gives
  // findNextByName another match to find.
  uint32_t secondUIndex = table.append(u);

  struct Case {
    const char *what;
    uint32_t index;
    bool defined;
  };
  const Case cases[] = {
      {"a block", blockIndex, false},
      {"a block member's null slot", blockIndex + 1, false},
      {"a variable", uIndex, false},
      {"a prototype", prototypeIndex, false},
      {"a definition", definitionIndex, true},
      {"past the end", secondUIndex + 1, false},
      {"far past the end", 0xFFFFFFFFu, false},
  };
  // isDefinedFunction answers false for null slots and for indices outside the table, so a caller
  // needs no range check before asking.
  for (const Case &c : cases)
    EXPECT_EQ(table.isDefinedFunction(c.index), c.defined) << c.what;

  EXPECT_EQ(table.findByName(u->name), u);
  uint32_t index = 0;
  ASSERT_TRUE(table.findIndexByName(u->name, index));
  EXPECT_EQ(index, uIndex);
  // The index is both input and output: the search starts after it and moves it to the match, here
  // from 2 to 5.
  EXPECT_EQ(table.findNextByName(u->name, index), u);
  EXPECT_EQ(index, secondUIndex);
  EXPECT_EQ(table.findNextByName(u->name, index), nullptr) << "at the last index";
  EXPECT_EQ(index, secondUIndex) << "a failed search leaves the index";
  // Adding one to this index wraps to 0, and a search that started there would wrongly report u at
  // 2.
  index = 0xFFFFFFFFu;
  EXPECT_EQ(table.findNextByName(u->name, index), nullptr);
  PoolString *absent = PoolString::create("absent");
  EXPECT_EQ(table.findByName(absent), nullptr);
  EXPECT_FALSE(table.findIndexByName(absent, index));
}

// Only shader 2 gets a mapping, so lookups for shaders 0 and 1 must give null rather than its
// value. The table has no entries at all, which shows that setIdMapping takes the index as given
// without checking that an entry exists.
TEST_F(LinkWalkTest, IdMappingsArePerShaderAndOverwritten) {
  EXPECT_EQ(table.findIdMapping(0, 7), nullptr);
  EXPECT_EQ(table.setIdMapping(2, 7, 11), 11u);
  EXPECT_EQ(table.findIdMapping(0, 7), nullptr);
  EXPECT_EQ(table.findIdMapping(1, 7), nullptr);
  ASSERT_NE(table.findIdMapping(2, 7), nullptr);
  EXPECT_EQ(*table.findIdMapping(2, 7), 11u);
  table.setIdMapping(2, 7, 12);
  EXPECT_EQ(*table.findIdMapping(2, 7), 12u);
  table.clear();
  EXPECT_EQ(table.findIdMapping(2, 7), nullptr);
  EXPECT_EQ(table.getNextIndex(), 0u);
}

// append changes the symbol it is given. The clone is asserted to have its constant array
// beforehand, so the null afterwards can only come from append.
TEST_F(LinkWalkTest, AppendClearsConstantValues) {
  KeptShader *shader = compileKept(kVertex, "#version 330\n"
                                            "const float k = 2.0;\n"
                                            "void main() { gl_Position = vec4(k); }\n");
  ASSERT_TRUE(shader);
  VariableSymbol *k = asVariableSymbol(findSymbol(shader->metadata.globalSymbols, "k"));
  ASSERT_TRUE(k);
  // The merge hands the table its own copies of a compile's globals.
  VariableSymbol *copy = asVariableSymbol(k->clone());
  ASSERT_TRUE(copy && copy->getConstantArray());
  table.append(copy);
  EXPECT_EQ(copy->constantValues, nullptr);
}

TEST_F(LinkWalkTest, CollectionAddsReferencedBuiltinsOnce) {
  KeptShader *shader = compileKept(kFragment, "#version 330\n"
                                              "out vec4 color;\n"
                                              "float twice(float p) { return p * 2.0; }\n"
                                              "void main() { float local = gl_FragCoord.x; color = "
                                              "vec4(twice(local), gl_FragCoord.y, 0.0, 1.0); }\n");
  ASSERT_TRUE(shader);
  // Copied by value, because the walk appends to this very vector and the old size is needed for
  // comparison.
  std::vector<const Symbol *> before = shader->metadata.globalSymbols;
  // The front end's own list lacks the built-in, so finding it later proves that the walk added
  // it.
  ASSERT_EQ(findSymbol(before, "gl_FragCoord"), nullptr);
  LinkWalk walk;
  walk.shaderMetadata = &shader->metadata;
  ASSERT_TRUE(runLinkWalk(walk, shader->result->root, collectReferencedGlobal));
  EXPECT_EQ(walk.result, LinkWalkResult::Ok);

  // A reference to the live vector, so the size check after the second walk sees that walk's
  // effect too.
  const std::vector<const Symbol *> &after = shader->metadata.globalSymbols;
  ASSERT_EQ(after.size(), before.size() + 1) << "gl_FragCoord only, and once";
  const VariableSymbol *fragCoord = asVariableSymbol(after.back());
  ASSERT_TRUE(fragCoord);
  EXPECT_TRUE(fragCoord->name->equals("gl_FragCoord"));
  EXPECT_EQ(fragCoord->type.storageQualifier, uint8_t(StorageQualifier::FragCoord));
  EXPECT_EQ(fragCoord->type.rows, 4);
  EXPECT_EQ(fragCoord->constantValues, nullptr);
  for (const char *never : {"p", "local"})
    EXPECT_EQ(findSymbol(after, never), nullptr) << never;
  int32_t fragCoordId = 0;
  for (auto &use : symbolUses(shader->result->root))
    if (use.first == "gl_FragCoord")
      fragCoordId = use.second;
  // The new global carries the id its uses in the tree have. Id mappings are keyed by uniqueId, so
  // with another id those uses would not be matched to it.
  EXPECT_EQ(fragCoord->uniqueId, uint32_t(fragCoordId));

  // A fresh walk brings nothing over from the first, so the duplicate has to be recognized from
  // the metadata's list.
  LinkWalk again;
  again.shaderMetadata = &shader->metadata;
  ASSERT_TRUE(runLinkWalk(again, shader->result->root, collectReferencedGlobal));
  EXPECT_EQ(after.size(), before.size() + 1) << "a second walk adds nothing";
  EXPECT_TRUE(runLinkWalk(again, nullptr, collectReferencedGlobal)) << "a null root is skipped";
}

// Seven indices are taken, but the export holds five symbols: the null slots of the two block
// members are left out. Ids in the export are therefore neither dense nor unique; here they run 0,
// 3, 4, 3, 4.
TEST_F(LinkWalkTest, ExportClonesWithTableIndices) {
  KeptShader *shader = compileKept(kVertex, "#version 330\n"
                                            "uniform Block { float a; vec4 b; } block;\n"
                                            "uniform float u;\n"
                                            "float f(float x) { return x; }\n"
                                            "float f(int x) { return float(x); }\n"
                                            "void main() { gl_Position = vec4(f(u) + f(1) + block.a); }\n");
  ASSERT_TRUE(shader);
  const std::vector<const Symbol *> &globals = shader->metadata.globalSymbols;
  Symbol *block = findSymbol(globals, "block");
  Symbol *u = findSymbol(globals, "u");
  Symbol *f = findSymbol(globals, "f(f1;");
  Symbol *overload = findSymbol(globals, "f(i1;");
  ASSERT_TRUE(block && u && f && overload);
  table.append(block);
  table.append(u);
  table.append(f);
  table.append(u);
  table.append(overload);

  std::vector<const Symbol *> exported;
  ASSERT_TRUE(table.exportTo(exported));
  struct Expected {
    Symbol *original;
    uint32_t id;
  };
  // Block 0 with members 1 and 2; u at 3; f at 4; the second u and the
  // overload of f take the index of the first entry of their name.
  const Expected expected[] = {{block, 0}, {u, 3}, {f, 4}, {u, 3}, {overload, 4}};
  ASSERT_EQ(exported.size(), 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // The table index is written to the clone's uniqueId, so the exported pointer must not be the
    // symbol that was appended.
    EXPECT_NE(exported[i], expected[i].original) << "a clone";
    EXPECT_TRUE(exported[i]->getName()->equals(expected[i].original->getName()));
    EXPECT_EQ(exported[i]->uniqueId, expected[i].id);
    EXPECT_EQ(exported[i]->isFunction(), expected[i].original->isFunction());
    // The cast gives null for the two functions, which skip this check.
    if (const VariableSymbol *variable = asVariableSymbol(exported[i])) {
      EXPECT_EQ(variable->constantValues, nullptr);
    }
  }
  EXPECT_EQ(table.getNextIndex(), 7u) << "the export appends nothing";
}

struct UsageCase {
  const char *what;
  uint8_t stage;
  const char *source;
  // The complete expected value, compared for equality, so an extra bit fails a row just as a
  // lacking one does.
  uint8_t resourceFlags;
  uint8_t outputFlags;
};

class ResourceUsageTest : public LinkFixture, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(ResourceUsageTest, FlagsOfTheStageSymbols) {
  const UsageCase &c = GetParam();
  KeptShader *shader = compileKept(c.stage, c.source);
  ASSERT_TRUE(shader);
  // Built-ins enter the list through the collection walk.
  LinkWalk walk;
  walk.shaderMetadata = &shader->metadata;
  ASSERT_TRUE(runLinkWalk(walk, shader->result->root, collectReferencedGlobal));
  // A separate object from the shader's own metadata, so the flags checked below are those this
  // call sets.
  ShaderMetadataImpl stageMetadata;
  markStageResourceUsage(shader->metadata.globalSymbols, &stageMetadata);
  EXPECT_EQ(stageMetadata.resourceUsageFlags, c.resourceFlags);
  EXPECT_EQ(stageMetadata.outputUsageFlags, c.outputFlags);
  // Null metadata is accepted. There is nothing to compare; the call only has to return.
  markStageResourceUsage(shader->metadata.globalSymbols, nullptr);
}

// Each resource kind sets its own bit and the bits are combined: the sampler's 0x08 and the
// image's 0x04 give 0x0C in the last row. The written point size goes to the output flags instead.
// The #version of a row must be high enough for what it uses, such as 430 for the buffer block, or
// the compile fails before the flags are checked.
const UsageCase kUsageCases[] = {
    {"nothing", kFragment, "#version 330\nout vec4 c;\nuniform vec4 v;\nvoid main() { c = v; }\n", 0, 0},
    {"a sampler", kFragment,
     "#version 330\nout vec4 c;\nuniform sampler2D s;\nvoid main() { c = texture(s, vec2(0.0)); }\n", 0x08, 0},
    {"an image", kFragment,
     "#version 430\nout vec4 c;\nlayout(rgba8) readonly uniform image2D i;\n"
     "void main() { c = imageLoad(i, ivec2(0)); }\n",
     0x04, 0},
    {"an atomic counter", kFragment,
     "#version 430\nout vec4 c;\nlayout(binding = 0) uniform atomic_uint a;\n"
     "void main() { c = vec4(atomicCounter(a)); }\n",
     0x02, 0},
    {"a buffer block's members", kFragment,
     "#version 430\nout vec4 c;\nbuffer Data { vec4 values[]; } data;\nvoid main() { c = data.values[0]; }\n", 0x01,
     0},
    {"a sampler in a structure is not looked into", kFragment,
     "#version 330\nout vec4 c;\nstruct S { sampler2D s; };\nuniform S st;\n"
     "void main() { c = texture(st.s, vec2(0.0)); }\n",
     0, 0},
    {"a subroutine uniform", kFragment,
     "#version 400\nout vec4 c;\nsubroutine vec4 Pick();\nsubroutine(Pick) vec4 red() { return vec4(1.0); }\n"
     "subroutine uniform Pick pick;\nvoid main() { c = pick(); }\n",
     0x10, 0},
    {"the written point size", kVertex, "#version 330\nvoid main() { gl_Position = vec4(0.0); gl_PointSize = 2.0; }\n",
     0, 0x80},
    {"a sampler and an image together", kFragment,
     "#version 430\nout vec4 c;\nuniform sampler2D s;\nlayout(rgba8) readonly uniform image2D i;\n"
     "void main() { c = texture(s, vec2(0.0)) + imageLoad(i, ivec2(0)); }\n",
     0x0C, 0},
};

// GoogleTest names these tests by row position, so a row inserted in the middle shifts the numbers
// of those after it.
INSTANTIATE_TEST_SUITE_P(Rows, ResourceUsageTest, ::testing::ValuesIn(kUsageCases));

} // namespace
} // namespace qa
