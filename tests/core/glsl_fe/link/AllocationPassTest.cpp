// The allocation pass over shaders compiled by the real front end: the
// register ranges by storage qualifier, the declaration rules for
// structures, blocks and built-ins, the register requests' stage rules, the
// symbol and index visits, the constant candidates, the register
// manager's family order, and the subroutine locations and indexes settled
// before the walk.
#include "tests/core/glsl_fe/link/LinkFixture.h"
#include "tests/core/glsl_fe/link/RegManagerFixture.h"

#include "core/context/Settings.h"
#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl_fe/API_impl/link/glsl_fe_link.h"
#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/link/inc/MemberRegisterMap.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/link/inc/p_traverser_allocate.h"
#include "core/glsl_fe/link/inc/p_traverser_preliminary.h"
#include "core/glsl_fe/program_metadata/InterfaceLists.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/glsl_fe/semantics/CompileRecord.h"
#include "core/glsl/UniformStore.h"
#include "core/glsl_fe/types/TypeTable.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qa {
namespace {

// Stage numbers double as bit positions in the stage masks used below: 0x01 is vertex alone, 0x11
// vertex and fragment, 0x09 vertex and geometry, and 0x1F all five graphics stages.
constexpr uint8_t kAllocationPassVertex = 0;
constexpr uint8_t kAllocationPassGeometry = 3;
constexpr uint8_t kAllocationPassFragment = 4;
// Compute is bit 5, or 0x20, and lies outside the graphics mask 0x1F.
constexpr uint8_t kCompute = 5;

/// Compiles one shader and runs the preliminary and allocation passes over
/// it with a fresh register manager of its stage. `prepare` stops after the
/// preliminary pass, so a test can give the allocation pass the analyses
/// the preliminary pass hands it; `run` then runs the allocation pass.
class AllocationPassTest : public LinkFixture {
protected:
  // The member maps are reached through free functions and not through the fixture, so they are
  // destroyed after each test to leave nothing for the next. TearDown runs before the fixture's
  // own members are destroyed.
  void TearDown() override { destroyMemberRegisterMaps(); }

  /// \p stageMask 0: a program of the stage with a vertex and a fragment
  /// stage, or a compute program.
  bool prepare(uint8_t stage, const std::string &source, uint32_t stageMask = 0) {
    // The pass owns the member maps: the old one goes before a new one
    // takes them.
    allocation.reset();
    // The kept shader's result, metadata and tree are used by both passes and by the checks
    // afterwards. A second prepare in the same test points shader at the new compile, so nodes
    // collected earlier belong to the old tree.
    shader = compileKept(stage, source);
    if (!shader)
      return false;
    // The default gives 0x11 for a vertex or fragment shader, 0x19 for a geometry shader and 0x20
    // for compute. The neighbours matter because a user input or output can be refused or demoted
    // when no other stage is there to pair with it.
    uint32_t defaultMask = stage == kCompute ? 1u << kCompute : 1u << stage | 1u << kAllocationPassVertex | 1u << kAllocationPassFragment;
    // Since 0 selects the default, a test that wants a stage on its own must pass its bit, such as
    // 0x10 for a lone fragment stage.
    setup.stageMask = stageMask ? stageMask : defaultMask;
    setup.versionCode = int32_t(shader->result->lists.versionIndex);
    // The log pointers are set again on each call because clearLog may have replaced the log
    // object since the last one.
    setup.infoLog = infoLog.get();
    setup.internalLog = &internalLog;
    // The manager is built from setup here, so a test has to fill in fields such as the separable
    // flags or the uniform store before it calls prepare.
    manager = test::makeRegManager(stage, setup);
    CompileResult &result = *shader->result;
    preliminary = std::make_unique<PreliminaryTraverser>(infoLog.get(), &internalLog, stage, &shader->metadata,
                                                         &result.typeTable);
    // The pass gets the shader's global symbols after construction but before the walk starts.
    preliminary->globalSymbols = &shader->metadata.globalSymbols;
    // Only kLinkOk counts as prepared. On false the passes may be half done, so callers stop
    // instead of calling run.
    return runLinkTraverser(*preliminary, result.root) == kLinkOk;
  }

  // Needs a successful prepare first, since it builds on the preliminary pass, the manager and the
  // kept shader. Whatever a test changes in the preliminary pass's analyses or in the tree between
  // the two calls is what this pass sees.
  int32_t run() {
    // The old pass has to go before the new one is built. A plain assignment would construct the
    // new pass first and destroy the old one afterwards, while both lay claim to the member maps.
    allocation.reset();
    allocation = std::make_unique<AllocationTraverser>(*preliminary, manager.get(), preliminary->stage, infoLog.get(),
                                                       &internalLog, &shader->result->typeTable);
    return runLinkTraverser(*allocation, shader->result->root);
  }

  /// The allocation pass's result code over \p source.
  int32_t allocate(uint8_t stage, const std::string &source, uint32_t stageMask = 0) {
    // A result of -1 stands for a failed compile or preliminary pass, in which case the allocation
    // pass did not run.
    return prepare(stage, source, stageMask) ? run() : -1;
  }

  /// Every symbol node of the tree named \p name.
  std::vector<SymbolNode *> uses(const char *name) {
    // The visit callback is a lambda without captures, so its state travels in a struct derived
    // from the traverser, and the callback casts the traverser back to reach it. Other walks in
    // these tests do the same.
    struct Collect : TreeTraverser {
      std::vector<SymbolNode *> nodes;
    } walk;
    // The symbol callback works only on a walk that has its pre-visit switched on.
    walk.preVisit = 1;
    walk.visitSymbol = [](SymbolNode *node, TreeTraverser *t) { static_cast<Collect *>(t)->nodes.push_back(node); };
    traverseTree(shader->result->root, &walk);
    std::vector<SymbolNode *> named;
    // The names are filtered after the walk, in tree order, and a symbol node may have no name at
    // all.
    for (SymbolNode *node : walk.nodes)
      if (node->name && node->name->equals(name))
        named.push_back(node);
    return named;
  }

  /// The register of the first use of \p name; 0 without one.
  RegisterId registerOf(const char *name) {
    // The allocation pass leaves a variable's register id in the reservedWord of its symbol nodes,
    // so this is meaningful only after run.
    std::vector<SymbolNode *> named = uses(name);
    // A result of 0 means either that the tree has no such symbol or that the symbol was given no
    // register; the lowest real id is 1, the first attribute.
    return named.empty() ? 0 : RegisterId(named[0]->reservedWord);
  }

  // Null when the name has no register, so callers check it before reading the record.
  const RegisterRecord *recordOf(const char *name) { return manager->findRegister(registerOf(name)); }

  std::string log() const { return infoLog->getText(); }
  // This destroys the log that the current manager and passes were given. Call it before prepare,
  // which hands out the new one, and not between prepare and run.
  void clearLog() { infoLog = std::make_unique<ObjectInfoLog>(false, true); }

  // Keeps its values from one prepare to the next within a test. Loops over cases therefore set
  // each field they vary in every round, also when the value is 0.
  RegManagerSetup setup;
  // Not owned by this class: it points at the result of compileKept.
  KeptShader *shader = nullptr;
  std::unique_ptr<GlslRegManager> manager;
  std::unique_ptr<PreliminaryTraverser> preliminary;
  // Declared after the manager and the preliminary pass, and so destroyed before them, because it
  // was constructed with references to both.
  std::unique_ptr<AllocationTraverser> allocation;
  std::unique_ptr<ObjectInfoLog> infoLog = std::make_unique<ObjectInfoLog>(false, true);
  ObjectInfoLog internalLog{false, true};
};

//===----------------------------------------------------------------------===//
// Register ranges by storage qualifier.
//===----------------------------------------------------------------------===//

/// Declares fabricated variables straight through the declaration rules.
class DeclarationRangeTest : public AllocationPassTest {
protected:
  void SetUp() override {
    // From GLSL 1.40 on a vertex stage need not write its position.
    ASSERT_TRUE(prepare(kAllocationPassVertex, "#version 140\nvoid main() {}\n", 0x1F));
    // The run over an empty main leaves an allocation pass to declare into, with the ranges still
    // at their first register.
    ASSERT_EQ(run(), kLinkOk);
  }

  // Builds a float type, a vec4 unless the caller says otherwise, and hands it to the declaration
  // rules without any shader source behind it. That makes it possible to try qualifiers and shapes
  // that a compiled shader would not contain. The result is the new register id, or 0 with the
  // reason in allocation->resultCode.
  RegisterId declare(uint8_t qualifier, const std::string &name, uint8_t rows = 4, uint8_t columns = 1) {
    GlslType type(BasicType::Float);
    type.rows = rows;
    type.columns = columns;
    type.storageQualifier = qualifier;
    return allocation->allocateDeclaration(type, name, 0, {}, 0);
  }
};

// Fills each bounded range to its last register and then asks for one more. Ids must be handed out
// without gaps from the first, and the overflow must give 0 and kRegRangeFull.
TEST_F(DeclarationRangeTest, EachQualifierTakesItsRangeUpToItsCapacity) {
  struct Case {
    const char *what;
    uint8_t qualifier;
    RegisterId first;
    uint32_t capacity; // 0: too many to fill here
  };
  // The bounded ranges follow each other without a gap: attributes take 1 to 16, inputs 17 to 144,
  // outputs 145 to 272, patch inputs 273 to 336, patch outputs 337 to 400, system values 401 to
  // 405, fragment outputs 406 to 414, intermediates 415 to 446, and shared variables start at 447.
  // Changing one capacity therefore moves every range behind it. Several qualifiers share one
  // range, for example vertex id and draw id.
  const Case cases[] = {
      {"temporary", 0, 0x30000000u, 0},       {"global", 1, 0x30000000u, 0},
      {"const", 2, 0x30000000u, 0},           {"in parameter", 12, 0x30000000u, 0},
      {"out parameter", 13, 0x30000000u, 0},  {"inout parameter", 14, 0x30000000u, 0},
      {"const in", 15, 0x30000000u, 0},       {"colour conversion constant", 88, 0x30000000u, 0},
      {"attribute", 3, 1, 16},                {"input", 4, 17, 128},
      {"centroid input", 6, 17, 128},         {"output", 5, 145, 128},
      {"sample output", 9, 145, 128},         {"patch input", 16, 273, 64},
      {"patch output", 20, 337, 64},          {"tessellation level outer", 21, 337, 64},
      {"vertex id", 73, 401, 5},              {"draw id", 86, 401, 5},
      {"fragment depth", 70, 406, 9},         {"fragment data", 69, 406, 9},
      {"fragment intermediate", 82, 415, 32}, {"shared", 79, 447, 8192},
      {"uniform", 10, 0x20000000u, 0},        {"buffer", 11, 0x10000000u, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts from a new manager and pass, because a range filled by one qualifier would
    // already be full for the next one that shares it.
    ASSERT_TRUE(prepare(kAllocationPassVertex, "#version 140\nvoid main() {}\n", 0x1F));
    run();
    // Rows without a capacity check only that the first three ids are consecutive.
    uint32_t count = c.capacity ? c.capacity : 3;
    for (uint32_t i = 0; i < count; ++i)
      ASSERT_EQ(declare(c.qualifier, "v" + std::to_string(i)), c.first + i) << i;
    // The result code is kept on the pass, so it is checked while every declaration has succeeded,
    // before the one that must fail.
    EXPECT_EQ(allocation->resultCode, kLinkOk);
    if (!c.capacity)
      continue;
    // For attributes, v0 to v15 hold registers 1 to 16 and this is the seventeenth.
    EXPECT_EQ(declare(c.qualifier, "one too many"), 0u);
    EXPECT_EQ(allocation->resultCode, kRegRangeFull);
  }
}

// Both kinds of failure return register 0, and only the result code tells them apart. A qualifier
// that has a range but comes with zero rows or columns is an invalid declaration. A qualifier that
// has no range, or lies beyond the table, is reported as out of resources even when its shape is
// fine.
TEST_F(DeclarationRangeTest, ShapesAndQualifiersWithoutARegisterFail) {
  struct Case {
    const char *what;
    uint8_t qualifier;
    uint8_t rows;
    uint8_t columns;
    int32_t code;
  };
  const Case cases[] = {
      {"temporary without vector size", 0, 0, 1, kRegInvalidDeclaration},
      {"uniform without columns", 10, 4, 0, kRegInvalidDeclaration},
      {"output without vector size", 5, 0, 1, kRegInvalidDeclaration},
      {"fragment output without columns", 68, 4, 0, kRegInvalidDeclaration},
      {"system value without vector size", 74, 0, 1, kRegInvalidDeclaration},
      {"vertices in", 36, 1, 1, kRegOutOfResources},
      {"sample position", 51, 2, 1, kRegOutOfResources},
      {"last fragment data", 67, 4, 1, kRegOutOfResources},
      {"intermediate", 80, 4, 1, kRegOutOfResources},
      {"fragment rate", 81, 4, 1, kRegOutOfResources},
      {"sample rate", 83, 4, 1, kRegOutOfResources},
      {"beyond the table", 90, 4, 1, kRegOutOfResources},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new pass per row also clears the result code that the previous failure left behind.
    ASSERT_TRUE(prepare(kAllocationPassVertex, "#version 140\nvoid main() {}\n", 0x1F));
    run();
    EXPECT_EQ(declare(c.qualifier, "x", c.rows, c.columns), 0u);
    EXPECT_EQ(allocation->resultCode, c.code);
  }
}

// Here register 0 is not a failure: the result code stays kLinkOk and no uniform record is made. A
// subroutine uniform's register comes from its location, and this one has none.
TEST_F(DeclarationRangeTest, ASubroutineUniformWithoutLocationGetsNoRegister) {
  GlslType type(BasicType::Subroutine);
  // The same qualifier number as the uniform row of the range table. Only the basic type sets this
  // declaration apart from an ordinary uniform.
  type.storageQualifier = 10;
  EXPECT_EQ(allocation->allocateDeclaration(type, "selector", 0, {}, 0), 0u);
  EXPECT_EQ(allocation->resultCode, kLinkOk);
  EXPECT_TRUE(manager->uniforms.empty());
}

//===----------------------------------------------------------------------===//
// Declarations of compiled shaders.
//===----------------------------------------------------------------------===//

TEST_F(AllocationPassTest, CompiledVariablesLandInTheirRanges) {
  struct Case {
    const char *what;
    uint8_t stage;
    const char *source;
    const char *name;
    RegisterCategory category;
  };
  // The first rows cover plain variables, one per register range. The structure and block rows
  // expect the category of the aggregate itself, whose members have registers of their own.
  const Case cases[] = {
      {"local", kAllocationPassVertex, "void main() { float t = 2.0; gl_Position = vec4(t); }\n", "t", RegisterCategory::Temporary},
      {"attribute", kAllocationPassVertex, "attribute vec4 a;\nvoid main() { gl_Position = a; }\n", "a",
       RegisterCategory::Attribute},
      {"output", kAllocationPassVertex, "varying vec4 v;\nvoid main() { v = vec4(1.0); gl_Position = v; }\n", "v",
       RegisterCategory::Output},
      {"input", kAllocationPassFragment, "varying vec4 v;\nvoid main() { gl_FragColor = v; }\n", "v", RegisterCategory::Input},
      {"fragment output", kAllocationPassFragment, "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n", "c",
       RegisterCategory::FragmentOutput},
      {"system value", kAllocationPassVertex, "#version 330\nvoid main() { gl_Position = vec4(float(gl_VertexID)); }\n",
       "gl_VertexID", RegisterCategory::SystemValueInput},
      {"uniform", kAllocationPassFragment, "uniform float u;\nvoid main() { gl_FragColor = vec4(u); }\n", "u",
       RegisterCategory::Uniform},
      {"structure", kAllocationPassFragment, "struct S { float a; };\nuniform S s;\nvoid main() { gl_FragColor = vec4(s.a); }\n",
       "s", RegisterCategory::Structure},
      {"block", kAllocationPassFragment,
       "#version 430\nbuffer B { float x; } b;\nout vec4 c;\nvoid main() { c = vec4(b.x); }\n", "b",
       RegisterCategory::Block},
      {"shared", kCompute,
       "#version 430\nlayout(local_size_x = 1) in;\nshared float s;\nvoid main() { s = 1.0; }\n", "s",
       RegisterCategory::SharedVariable},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(allocate(c.stage, c.source), kLinkOk) << log();
    // The category can be read from the id alone, without looking up a record.
    RegisterId id = registerOf(c.name);
    EXPECT_EQ(decodeRegisterId(id).category, c.category) << std::hex << id;
    ASSERT_NE(manager->findRegister(id), nullptr);
    // A selected member is used, not the aggregate it belongs to.
    MemberRegisterMap *members = c.category == RegisterCategory::Structure ? getStructMemberMap()
                                 : c.category == RegisterCategory::Block   ? getBlockMemberMap()
                                                                           : nullptr;
    // Both aggregates in the table have a single member, which main selects, so member 0 is the
    // one whose record must be marked used.
    RegisterId used = members ? members->getMember(id, 0)->registerId : id;
    ASSERT_NE(manager->findRegister(used), nullptr);
    EXPECT_EQ(manager->findRegister(used)->used, 1);
  }
}

// ftransform() brings in gl_Vertex and gl_ModelViewProjectionMatrix without naming them in the
// source. The direct use of gl_Vertex must find the attribute already declared for the call, or
// the shader would take two attribute registers for one input.
TEST_F(AllocationPassTest, GlVertexThroughFtransformAndDirectlyIsOneAttribute) {
  ASSERT_EQ(allocate(kAllocationPassVertex, "void main() { gl_Position = ftransform() + gl_Vertex; }\n"), kLinkOk) << log();
  ASSERT_EQ(manager->attributes.size(), 1u);
  EXPECT_EQ(manager->attributes[0].name, "gl_Vertex");
  EXPECT_EQ(registerOf("gl_Vertex"), 1u);
  ASSERT_EQ(manager->uniforms.size(), 1u);
  EXPECT_EQ(manager->uniforms[0].name, "gl_ModelViewProjectionMatrix");
}

// The conflict is found on whichever of the two comes second, so both orders are compiled and must
// give the same message.
TEST_F(AllocationPassTest, ClipVertexAndClipDistanceConflictInEitherOrder) {
  const char *sources[] = {
      "#version 130\nvoid main() { gl_ClipVertex = vec4(0.0); gl_ClipDistance[0] = 1.0; }\n",
      "#version 130\nvoid main() { gl_ClipDistance[0] = 1.0; gl_ClipVertex = vec4(0.0); }\n",
  };
  for (const char *source : sources) {
    SCOPED_TRACE(source);
    // The whole log is compared, so the first source's message has to be gone, and it is cleared
    // before allocate hands the log to the passes.
    clearLog();
    EXPECT_EQ(allocate(kAllocationPassVertex, source), kLinkError);
    EXPECT_EQ(log(), "[Traverser] gl_ClipDistance and gl_ClipVertex were used in the same shader.\n");
  }
}

// A member of a block with an instance name is recorded as direction, block name and member name
// joined by semicolons, such as "_O;VertexData;m". Without an instance name the member is visible
// by itself and keeps its plain name "m". The block's own record keeps the bare block name in
// either case.
TEST_F(AllocationPassTest, InterfaceBlockMembersArePrefixedByDirectionAndBlockName) {
  struct Case {
    const char *what;
    uint8_t stage;
    const char *source;
    const char *member;
  };
  const Case cases[] = {
      {"output with instance", kAllocationPassVertex,
       "#version 330\nout VertexData { vec4 m; } vd;\nvoid main() { vd.m = vec4(1.0); }\n", "_O;VertexData;m"},
      {"input with instance", kAllocationPassFragment,
       "#version 330\nin VertexData { vec4 m; } vd;\nout vec4 c;\nvoid main() { c = vd.m; }\n",
       "_I;VertexData;m"},
      {"output without instance", kAllocationPassVertex,
       "#version 330\nout VertexData { vec4 m; };\nvoid main() { m = vec4(1.0); }\n", "m"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(allocate(c.stage, c.source), kLinkOk) << log();
    // Vertex rows look at what the stage writes and fragment rows at what it reads. Only the
    // presence of the member's record is required, not its position in the list.
    const std::vector<VaryingRecord> &records =
        c.stage == kAllocationPassVertex ? manager->outputVariables : manager->inputVariables;
    std::vector<std::string> names;
    for (const VaryingRecord &record : records)
      names.push_back(record.name);
    EXPECT_NE(std::find(names.begin(), names.end(), c.member), names.end());
    ASSERT_EQ(manager->blocks.size(), 1u);
    EXPECT_EQ(manager->blocks[0].name, "VertexData");
  }
}

// Members of an output structure carry the variable's name, as in "s;a", while members of a
// uniform structure are recorded as plain "a" and tied to their structure only by the parent id.
TEST_F(AllocationPassTest, StructureMembersAreNamedAndNumberedInOrder) {
  struct Case {
    const char *what;
    const char *source;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"output", "#version 330\nstruct S { float a; vec2 b; };\nout S s;\n"
                 "void main() { s.a = 1.0; s.b = vec2(0.0); }\n",
       {"s;a", "s;b"}},
      {"uniform", "#version 330\nstruct S { float a; vec2 b; };\nuniform S s;\n"
                  "void main() { gl_Position = vec4(s.a, s.b, 1.0); }\n",
       {"a", "b"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(allocate(kAllocationPassVertex, c.source), kLinkOk) << log();
    RegisterId structure = registerOf("s");
    ASSERT_EQ(decodeRegisterId(structure).category, RegisterCategory::Structure);
    // The map leads from the structure's id to its member registers. Each member's record leads
    // back through its parent id and member number, and the loop checks that the two directions
    // agree.
    MemberRegisterMap *members = getStructMemberMap();
    ASSERT_EQ(members->getMemberCount(structure), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
      const RegisterRecord *member = manager->findRegister(members->getMember(structure, i)->registerId);
      ASSERT_NE(member, nullptr) << i;
      EXPECT_EQ(member->variableType.memberNumber, i) << i;
      EXPECT_EQ(member->variableType.parentRegisterId, structure) << i;
      // The record's concrete type follows its category: a uniform is a GlslVariable and an output
      // a VaryingRecord. A cast that does not match the category would read the name from the
      // wrong place.
      const std::string &name = member->category == uint8_t(RegisterCategory::Uniform)
                                    ? static_cast<const GlslVariable *>(member)->name
                                    : static_cast<const VaryingRecord *>(member)->name;
      EXPECT_EQ(name, c.names[i]) << i;
    }
  }
}

// The layout gives the binding of the first element and the others count up from it, so b[0] to
// b[3] have bindings 2 to 5. Elements 1 and 2 get records too, although main reads only the first
// and the last.
TEST_F(AllocationPassTest, AnArrayOfUniformBlocksIsOneRecordPerElement) {
  ASSERT_EQ(allocate(kAllocationPassFragment, "#version 420\nlayout(std140, binding = 2) uniform B { vec4 x; } b[4];\n"
                                "out vec4 c;\nvoid main() { c = b[0].x + b[3].x; }\n"),
            kLinkOk)
      << log();
  ASSERT_EQ(manager->blocks.size(), 4u);
  for (uint32_t e = 0; e < 4; ++e) {
    EXPECT_EQ(manager->blocks[e].variableType.binding, 2 + e) << e;
    EXPECT_EQ(manager->blocks[e].elementIndex, int32_t(e)) << e;
    EXPECT_EQ(manager->blocks[e].sharedLayout, 1) << e;
  }
  // The variable itself holds the id of element 0, the first id of the block range.
  EXPECT_EQ(registerOf("b"), 0x50000000u);
  // Each element has its own member register, the members of consecutive
  // elements side by side.
  EXPECT_EQ(manager->uniforms.size(), 4u);
  // For block arrays the lookup takes the block id, the member number and the element. With one
  // member, elements 0 to 3 give 0x20000000 to 0x20000003.
  MemberRegisterMap *members = getBlockMemberMap();
  for (uint32_t e = 0; e < 4; ++e)
    EXPECT_EQ(members->getArrayMember(0x50000000u, 0, e)->registerId, 0x20000000u + e) << e;
}

// gl_PointSize is redeclared in the block but never selected. In a linked program it gets no
// output. On the last stage of a separable program it is kept, as that stage's outputs form an
// interface of their own.
TEST_F(AllocationPassTest, UnselectedPerVertexMembersGetNoRegisterUnlessLastSeparableStage) {
  const char *source = "#version 410\nout gl_PerVertex { vec4 gl_Position; float gl_PointSize; };\n"
                       "void main() { gl_Position = vec4(0.0); }\n";
  struct Case {
    const char *what;
    uint8_t lastSeparableStage;
    std::vector<std::string> outputs;
  };
  const Case cases[] = {
      {"linked program", 0, {"gl_Position"}},
      {"last stage of a separable program", 1, {"gl_Position", "gl_PointSize"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Set before prepare, which builds the manager from it.
    setup.lastSeparableStage = c.lastSeparableStage;
    ASSERT_TRUE(prepare(kAllocationPassVertex, source));
    // What the preliminary pass's array analysis records of the selections.
    preliminary->selectedMemberQualifiers = {uint32_t(StorageQualifier::PositionOut)};
    ASSERT_EQ(run(), kLinkOk) << log();
    std::vector<std::string> names;
    for (const VaryingRecord &record : manager->outputVariables)
      names.push_back(record.name);
    // The complete lists are compared, so an extra output or a different order fails as well.
    EXPECT_EQ(names, c.outputs);
  }
}

//===----------------------------------------------------------------------===//
// Register requests.
//===----------------------------------------------------------------------===//

TEST_F(AllocationPassTest, AnUnreadUserOutputIsKeptOnlyWhereSomethingCanReadIt) {
  // The output v is also read in main, so it needs some register in every case. The question is
  // only whether that is an output or a temporary.
  const char *source = "#version 330\nout vec4 v;\nvoid main() { v = vec4(1.0); gl_Position = v; }\n";
  struct Case {
    const char *what;
    uint32_t stageMask;
    uint8_t transformFeedback;
    RegisterCategory category;
  };
  // Masks 0x11 and 0x09 have a later stage that could read v. With 0x01 nothing follows and v
  // becomes a temporary, unless transform feedback captures it.
  const Case cases[] = {
      {"with a fragment stage", 0x11, 0, RegisterCategory::Output},
      {"with a geometry stage", 0x09, 0, RegisterCategory::Output},
      {"vertex only", 0x01, 0, RegisterCategory::Temporary},
      {"vertex only with transform feedback", 0x01, 1, RegisterCategory::Output},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    setup.transformFeedbackOnThisStage = c.transformFeedback;
    ASSERT_EQ(allocate(kAllocationPassVertex, source, c.stageMask), kLinkOk) << log();
    EXPECT_EQ(decodeRegisterId(registerOf("v")).category, c.category);
  }
}

// Only user inputs are refused. gl_FragCoord does not come from a vertex shader, so a lone
// fragment stage may read it, and a separable program may get its inputs from another program.
TEST_F(AllocationPassTest, AFragmentOnlyProgramRefusesUserInputsUnlessSeparable) {
  struct Case {
    const char *what;
    const char *source;
    uint8_t separable;
    int32_t code;
    const char *log;
  };
  const Case cases[] = {
      {"user input", "varying vec4 v;\nvoid main() { gl_FragColor = v; }\n", 0, kRegLinkError,
       "[VRM] Fragment shader contains a user varying, but is linked without a vertex shader.\n"},
      {"user input, separable", "varying vec4 v;\nvoid main() { gl_FragColor = v; }\n", 1, kLinkOk, ""},
      {"gl_FragCoord alone", "void main() { gl_FragColor = gl_FragCoord; }\n", 0, kLinkOk, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    clearLog();
    // A separable program's one stage is its first and its last.
    setup.separable = c.separable;
    setup.firstSeparableStage = c.separable;
    setup.lastSeparableStage = c.separable;
    // The mask is passed explicitly, because the default would add a vertex stage and the rule
    // would not apply.
    EXPECT_EQ(allocate(kAllocationPassFragment, c.source, 0x10), c.code);
    EXPECT_EQ(log(), c.log);
  }
}

// One declaration is measured in two units that must not be mixed: the record's element count is
// in halves of a double element, and the slot count is in attribute locations. Only a[1] is read,
// yet the whole array counts.
TEST_F(AllocationPassTest, ADoubleAttributeArrayCountsHalvesAndLocations) {
  ASSERT_EQ(allocate(kAllocationPassVertex, "#version 410\nin dmat3 a[3];\nvoid main() { gl_Position = vec4(a[1][0].x); }\n"),
            kLinkOk)
      << log();
  const RegisterRecord *record = recordOf("a");
  ASSERT_NE(record, nullptr);
  // Three array elements, each counted twice.
  EXPECT_EQ(record->variableType.arrayElementCount, 6u);
  // Three elements of three columns each.
  EXPECT_EQ(manager->maxAttributeSlots, 9u);
}

TEST_F(AllocationPassTest, AUniformWithoutVeiListCarriesTheUnplacedElement) {
  ASSERT_EQ(allocate(kAllocationPassFragment, "uniform vec4 u;\nvoid main() { gl_FragColor = u; }\n"), kLinkOk) << log();
  ASSERT_EQ(manager->uniforms.size(), 1u);
  // A uniform that is no array has one entry, and without a list it holds the unplaced value. The
  // __uv_plane uniform further down is expected to hold the same one.
  EXPECT_EQ(manager->uniforms[0].elementVeis, (std::vector<uint32_t>{0xff000000u}));
}

//===----------------------------------------------------------------------===//
// The visits.
//===----------------------------------------------------------------------===//

TEST_F(AllocationPassTest, WritingOneFragDataElementShrinksTheArrayToIt) {
  struct Case {
    const char *what;
    bool extentRecorded;
    int32_t size;
  };
  // A size of -2 is this table's mark for "keeps its declared size" and is not a value the pass
  // returns.
  const Case cases[] = {{"extent recorded", true, 2}, {"no extent", false, -2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The two passes are run separately so that the extent recorded by the first can be checked or
    // removed before the second uses it.
    ASSERT_TRUE(prepare(kAllocationPassFragment, "void main() { gl_FragData[1] = vec4(1.0); }\n"));
    std::vector<SymbolNode *> data = uses("gl_FragData");
    ASSERT_EQ(data.size(), 1u);
    // Read before run, because the allocation pass rewrites the size in this same type.
    int32_t declared = data[0]->type->arraySizes[0];
    // With a declared size of 2 or less, shrinking to 2 would not be visible.
    ASSERT_GT(declared, 2);
    // The preliminary pass records 2 for the index 1; without that record
    // the declared size stays.
    if (c.extentRecorded)
      EXPECT_EQ(preliminary->implicitArraySizes[uint32_t(data[0]->uniqueId)], 2);
    else
      preliminary->implicitArraySizes.erase(uint32_t(data[0]->uniqueId));
    ASSERT_EQ(run(), kLinkOk) << log();
    EXPECT_EQ(data[0]->type->arraySizes[0], c.size == -2 ? declared : c.size);
    // The output's record must be made from the changed size. If the type were shrunk only after
    // the declaration, the two would differ.
    EXPECT_EQ(manager->fragmentOutputs[0].variableType.arrayElementCount, uint32_t(data[0]->type->arraySizes[0]));
  }
}

// The uniform is used once in main and once in the function that main calls, so the shared
// register has to hold across function bodies as well as within one.
TEST_F(AllocationPassTest, EveryUseOfAVariableSharesItsRegister) {
  ASSERT_EQ(allocate(kAllocationPassFragment, "uniform float u;\nfloat f() { return u * 2.0; }\n"
                                "void main() { gl_FragColor = vec4(u + f()); }\n"),
            kLinkOk)
      << log();
  std::vector<SymbolNode *> named = uses("u");
  ASSERT_EQ(named.size(), 2u);
  // Checked first, because two uses that both had no register would also compare equal.
  EXPECT_NE(named[0]->reservedWord, 0);
  EXPECT_EQ(named[0]->reservedWord, named[1]->reservedWord);
  EXPECT_EQ(manager->uniforms.size(), 1u);
}

// f is reached through its call in main, while nothing calls unused. Register 0 for v together
// with the single uniform record shows that its body was not visited.
TEST_F(AllocationPassTest, OnlyCalledFunctionsAreWalkedAtTheirCalls) {
  ASSERT_EQ(allocate(kAllocationPassFragment, "uniform float u; uniform float v;\nfloat unused() { return v; }\n"
                                "float f() { return u * 2.0; }\n"
                                "void main() { gl_FragColor = vec4(f()); }\n"),
            kLinkOk)
      << log();
  EXPECT_NE(registerOf("u"), 0u);
  EXPECT_EQ(registerOf("v"), 0u);
  EXPECT_EQ(manager->uniforms.size(), 1u);
}

// The flag is about where the return stands, not whether there is one. A single return at the end
// of the body leaves the call unflagged, as does a body without a return. A return inside the if
// flags it, for void functions and for functions with a value alike.
TEST_F(AllocationPassTest, ACallIsFlaggedWhenItsCalleeReturnsEarly) {
  struct Case {
    const char *function;
    const char *call;
    uint8_t flagged;
  };
  const Case cases[] = {
      {"void f() { if (u > 0.0) return; gl_FragColor = vec4(u); }", "f();", 1},
      {"float f() { return u; }", "gl_FragColor = vec4(f());", 0},
      {"float f() { if (u > 0.0) return 1.0; return u; }", "gl_FragColor = vec4(f());", 1},
      {"void f() { gl_FragColor = vec4(u); }", "f();", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.function);
    ASSERT_EQ(allocate(kAllocationPassFragment, std::string("uniform float u;\n") + c.function + "\nvoid main() { " + c.call +
                                      " }\n"),
              kLinkOk)
        << log();
    struct Collect : TreeTraverser {
      std::vector<AggregateNode *> calls;
    } walk;
    walk.preVisit = 1;
    walk.visitAggregate = [](int, AggregateNode *node, TreeTraverser *t) {
      if (node->op == OpFunctionCall)
        static_cast<Collect *>(t)->calls.push_back(node);
      // Returning true lets the walk go on into the children, where the call sits below main.
      return true;
    };
    traverseTree(shader->result->root, &walk);
    // The callback collects only function calls, so the vec4 constructors around them are not
    // counted.
    ASSERT_EQ(walk.calls.size(), 1u);
    EXPECT_EQ(walk.calls[0]->reservedAggregateByte, c.flagged);
  }
}

// Inside f the parameter is read only at the constant index 1, yet the caller's array is marked.
// Passing a whole array counts as indexing it, in contrast to a direct constant index on a uniform
// array.
TEST_F(AllocationPassTest, AnArrayArgumentOfACallIsIndexed) {
  ASSERT_EQ(allocate(kAllocationPassFragment, "uniform vec4 a[4];\nvec4 f(vec4 b[4]) { return b[1]; }\n"
                                "void main() { gl_FragColor = f(a); }\n"),
            kLinkOk)
      << log();
  ASSERT_NE(recordOf("a"), nullptr);
  EXPECT_EQ(recordOf("a")->indirectlyIndexed, 1);
}

TEST_F(AllocationPassTest, OnlyADynamicIndexMarksAUniformArrayIndexed) {
  struct Case {
    const char *index;
    uint8_t indexed;
  };
  // The index i is a uniform, so its value is not known at link time; the index 1 is, and leaves
  // the array unmarked.
  const Case cases[] = {{"i", 1}, {"1", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index);
    ASSERT_EQ(allocate(kAllocationPassFragment, std::string("uniform vec4 a[4];\nuniform int i;\n"
                                              "void main() { gl_FragColor = a[") +
                                      c.index + "]; }\n"),
              kLinkOk)
        << log();
    ASSERT_NE(recordOf("a"), nullptr);
    EXPECT_EQ(recordOf("a")->indirectlyIndexed, c.indexed);
  }
}

// The framebuffer read is built by hand and put into the tree of an empty shader. The same symbol
// is tried on its own and as the left operand of the sample fetch, and only the first may set the
// manager's flag.
TEST_F(AllocationPassTest, OnlyReadsOfTheFramebufferOutsideASampleFetchSetTheTraverserFlag) {
  struct Case {
    const char *what;
    bool insideFetch;
    uint8_t flag;
  };
  const Case cases[] = {{"inside the fetch", true, 0}, {"anywhere else", false, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(prepare(kAllocationPassFragment, "void main() {}\n"));
    GlslType *type = poolNew<GlslType>(BasicType::Float);
    type->rows = 4;
    type->storageQualifier = uint8_t(StorageQualifier::LastFragData);
    SymbolNode *lastFragData =
        poolNew<SymbolNode>(SourceLocation(), type, PoolString::create("gl_LastFragData"), 900);
    ConstantUnion *sample = poolNew<ConstantUnion>();
    // The fetch reads sample 0, its right operand.
    sample->setInt(0);
    TreeNode *read = lastFragData;
    if (c.insideFetch)
      read = poolNew<BinaryNode>(SourceLocation(), type, uint16_t(OpReadAtFragmentSampleZAREL), lastFragData,
                                 poolNew<ConstantNode>(SourceLocation(), type, sample));
    // Added after prepare, so the preliminary pass does not see it, and directly under the root,
    // where the allocation pass reaches it without a call.
    ASSERT_TRUE(shader->result->root->getAsAggregate()->children.pushBack(read));
    ASSERT_EQ(run(), kLinkOk) << log();
    EXPECT_EQ(manager->traverserFlag, c.flag);
    // The framebuffer read needs no register of its own.
    EXPECT_EQ(lastFragData->reservedWord, 0);
  }
}

//===----------------------------------------------------------------------===//
// The register manager's allocation.
//===----------------------------------------------------------------------===//

/// Records the families as the allocation calls them; one of them may
/// fail.
//===----------------------------------------------------------------------===//
// Debug information: the registers reach the shaders' compile records.
//===----------------------------------------------------------------------===//

/// Whole links of shaders compiled with their compile records.
class DebugInformationTest : public LinkFixture {
protected:
  // Compile records are made while compiling, so the setting has to be on before the first shader
  // is compiled.
  void SetUp() override { settings().OGL_compileForDebugging = 1; }
  // The settings and the compile records are shared beyond this fixture, so both are put back
  // here. A test that stops at a failed assertion still holds its link results, and they are
  // released here too.
  void TearDown() override {
    for (IntermediateShader *shader : outputs)
      if (shader)
        shader->release();
    delete program;
    clearCompileRecords();
    settings().OGL_compileForDebugging = 0;
    settings().OGL_generateDebugInformation = 0;
  }

  /// Compiles \p sources, keeping each compile's record id in records.
  bool compile(const std::vector<std::pair<uint8_t, std::string>> &sources) {
    for (const auto &source : sources) {
      KeptShader *shader = compileKept(source.first, source.second);
      // The root aggregate carries the id of the compile's record. A shader without a root
      // aggregate has no id to keep, so the compile counts as failed.
      AggregateNode *root = shader && shader->result->root ? shader->result->root->getAsAggregate() : nullptr;
      if (!root)
        return false;
      // compiles and records grow together, so one index names the same shader in both.
      compiles.push_back(shader->result);
      records.push_back(uint32_t(root->compileRecordId));
    }
    return true;
  }

  // Returns 1 on success and fills outputs, stageCount and program. Results of an earlier link
  // must be released before the next call, because their pointers are overwritten.
  uint8_t link() {
    return linkProgramGlsl(compiles.data(), uint32_t(compiles.size()), &compilers.context->compiler, LinkBindings(),
                           GeometryProgramParameters(), 0, outputs, &stageCount, &program);
  }

  /// name -> value of every declaration of record \p id, in every scope.
  static std::map<std::string, uint32_t> declarations(uint32_t id) {
    // One value is kept per name. A scope is read before its children, so a nested declaration
    // replaces an outer one of the same name.
    std::map<std::string, uint32_t> values;
    const CompileRecord *record = findCompileRecord(id);
    // The scopes still to visit are kept on an explicit stack. For an unknown record id it starts
    // with a null entry, which is skipped, and the result is an empty map.
    std::vector<const ScopeNode *> open = {record ? &record->root : nullptr};
    while (!open.empty()) {
      const ScopeNode *scope = open.back();
      open.pop_back();
      if (!scope)
        continue;
      for (const DeclarationEntry *entry = scope->declarations.head.get(); entry; entry = entry->next.get())
        values[entry->name] = entry->value;
      for (const auto &child : scope->children)
        open.push_back(child.get());
    }
    return values;
  }

  std::vector<CompileResult *> compiles;
  std::vector<uint32_t> records;
  // One slot per program stage, null where the link produced nothing or the shader was already
  // released.
  IntermediateShader *outputs[kProgramStageCount] = {};
  uint32_t stageCount = 0;
  // Owned by the fixture once a link has set it.
  ProgramMetadataImpl *program = nullptr;
};

// The starts of the temporary, attribute, input, output and fragment output ranges, as in the
// range table above.
constexpr RegisterId kFirstTemporary = 0x30000000u, kFirstAttribute = 1, kFirstInput = 17, kFirstOutput = 145,
                     kFirstFragmentOutput = 406;

// Links the same three shaders twice, without and then with debug information, and checks what the
// link writes into each shader's compile record. The value found for a name is the compiler's own
// id before the link and the register id after a link with the setting on.
TEST_F(DebugInformationTest, EachRecordsVariablesHoldTheirRegistersAfterTheLink) {
  // Two vertex shaders whose locals are both named t; the link renumbers
  // every id of both.
  ASSERT_TRUE(compile({{kAllocationPassVertex, "#version 330\nin vec4 p;\nout vec4 v;\nvec4 f();\n"
                                 "void main() { vec4 t = f(); v = t * p; gl_Position = t; }\n"},
                       {kAllocationPassVertex, "#version 330\nvec4 f() { vec4 t = vec4(2.0); return t; }\n"},
                       {kAllocationPassFragment, "#version 330\nin vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n"}}));
  struct Row {
    uint32_t shader;
    const char *name;
    RegisterId registerId;
  };
  // Both vertex shaders are joined into one stage and draw on the same temporary range, so the
  // second t gets the next register after the first. v appears twice, as output 145 of the vertex
  // stage and as input 17 of the fragment stage.
  const Row rows[] = {
      {0, "t", kFirstTemporary}, {0, "p", kFirstAttribute},         {0, "v", kFirstOutput},
      {1, "t", kFirstTemporary + 1}, {2, "c", kFirstFragmentOutput}, {2, "v", kFirstInput},
  };
  // Taken before any link, these values are what the records must still hold after the link with
  // the setting off.
  std::vector<std::map<std::string, uint32_t>> before;
  for (uint32_t record : records)
    before.push_back(declarations(record));
  // Checked here so that the lookups with at() below find every name.
  for (const Row &row : rows)
    ASSERT_EQ(before[row.shader].count(row.name), 1u) << row.shader << " " << row.name << ": filed at compile";

  // The setting has to be off in the first round. The link with it on overwrites the values in the
  // records, and after that they could no longer be compared with the ones from the compile.
  for (int32_t setting : {0, 1}) {
    settings().OGL_generateDebugInformation = setting;
    ASSERT_EQ(link(), 1) << program->infoLog.getText();
    for (const Row &row : rows) {
      const uint32_t expected = setting ? row.registerId : before[row.shader].at(row.name);
      EXPECT_EQ(declarations(records[row.shader]).at(row.name), expected)
          << "setting " << setting << ", shader " << row.shader << " " << row.name;
    }
    // Each result is released and its pointer cleared, so the next link starts with empty slots
    // and TearDown does not release anything a second time.
    for (IntermediateShader *&shader : outputs)
      if (shader)
        std::exchange(shader, nullptr)->release();
    delete std::exchange(program, nullptr);
  }
}

// A record replaced by a compile under the same id takes its filings with
// it: a later value finds nothing of the old record.
TEST(CompileRecordFilings, AReplacedRecordsDeclarationsAreNoLongerFound) {
  PoolAllocator *pool = createContextPoolAllocator();
  ASSERT_NE(pool, nullptr);
  {
    // The inner block ends the pool's use as the current pool before the pool is destroyed below.
    CurrentPoolScope inPool(pool);
    GlslType *vec4 = poolNew<GlslType>(BasicType::Float);
    vec4->rows = 4;
    // The last argument is both the declaration's first value and the number it is later found by.
    addDeclaration(createCompileRecord(9), "old", vec4, SourceLocation(), 40);
    // Creating record 9 a second time replaces the first one, together with the declaration "old"
    // filed under it.
    CompileRecord *second = createCompileRecord(9);
    addDeclaration(second, "new", vec4, SourceLocation(), 41);
    // Record 10 files the same number 40 as the replaced declaration did, so a lookup by number
    // alone would hit it by mistake.
    addDeclaration(createCompileRecord(10), "other", vec4, SourceLocation(), 40);
    // Of the three changes only the second has a target. Record 9 no longer files 40, its 41
    // becomes 8, and a change under id 0, where no record was created, must not reach the 41 of
    // record 9.
    setDeclarationValue(9, 40, 7);
    setDeclarationValue(9, 41, 8);
    setDeclarationValue(0, 41, 9);
    ASSERT_NE(second->root.declarations.head, nullptr);
    EXPECT_EQ(second->root.declarations.head->value, 8u);
    EXPECT_EQ(findCompileRecord(10)->root.declarations.head->value, 40u) << "filed under another record";
    // The records are cleared while the pool that holds their types still exists.
    clearCompileRecords();
  }
  destroyPoolAllocator(&pool);
}

// Wraps a stage's real manager and replaces the work of each register family with a note of its
// name. The inherited allocate still decides which families run, in which order and when to stop,
// and that decision is what is tested.
template <typename Base> class RecordingManager : public Base {
public:
  // The list of calls is held by reference, so it must outlive the manager. The tests declare it
  // first for that reason.
  RecordingManager(const RegManagerSetup &setup, std::vector<std::string> &calls, std::string failing)
      : Base(setup), calls(calls), failing(std::move(failing)) {}

  // Called once per uniform record, so the index is part of the noted name; the other families are
  // noted once per call.
  int32_t allocateUniform(uint32_t index, RegisterId) override { return note("uniform " + std::to_string(index)); }
  int32_t markBlocksComplete() override { return note("blocks complete"); }
  int32_t allocateBufferBlocks() override { return note("buffer blocks"); }
  int32_t allocateAttributes(uint32_t &) override { return note("attributes"); }
  int32_t allocateSystemValueInputs(uint32_t &) override { return note("system values"); }
  int32_t allocateFragmentOutputs() override { return note("fragment outputs"); }
  int32_t allocateFixedFunctionVaryings() override { return note("fixed function"); }
  int32_t matchInputVaryings() override { return note("match inputs"); }
  int32_t packOutputVaryings() override { return note("pack outputs"); }
  int32_t packTessPatchOutputs() override { return note("pack patch outputs"); }
  int32_t matchTessPatchInputs() override { return note("match patch inputs"); }
  int32_t checkFragmentIntermediates() override { return note("fragment intermediates"); }

private:
  // The name is noted before the result is chosen, so a failing family is itself the last entry of
  // the list. The code 10 is an arbitrary non-zero failure that allocate has to pass on unchanged.
  // An empty failing name matches no family, so every call succeeds.
  int32_t note(const std::string &family) {
    calls.push_back(family);
    return family == failing ? 10 : 0;
  }

  std::vector<std::string> &calls;
  std::string failing;
};

std::unique_ptr<GlslRegManager> makeRecording(uint8_t stage, const RegManagerSetup &setup,
                                              std::vector<std::string> &calls, const std::string &failing) {
  // The varying rules are spread over the stage classes, so each stage number has to wrap its own
  // class. Every number other than 0 to 4 gives the compute manager.
  switch (stage) {
  case 0:
    return std::make_unique<RecordingManager<VertexRegManager>>(setup, calls, failing);
  case 1:
    return std::make_unique<RecordingManager<TessControlRegManager>>(setup, calls, failing);
  case 2:
    return std::make_unique<RecordingManager<TessEvalRegManager>>(setup, calls, failing);
  case 3:
    return std::make_unique<RecordingManager<GeometryRegManager>>(setup, calls, failing);
  case 4:
    return std::make_unique<RecordingManager<FragmentRegManager>>(setup, calls, failing);
  default:
    return std::make_unique<RecordingManager<ComputeRegManager>>(setup, calls, failing);
  }
}

TEST(RegisterAllocationTest, FamiliesRunInOrderAndTheFirstFailureEndsTheAllocation) {
  struct Case {
    const char *what;
    std::string failing;
    std::vector<std::string> calls;
  };
  // The complete order for a vertex stage with a fragment stage behind it. The failing cases are
  // cut from the front of this list: begin() + 5 ends with "attributes" and begin() + 7 with "pack
  // outputs", each the family that fails.
  const std::vector<std::string> all = {"uniform 0", "uniform 1",  "blocks complete", "buffer blocks",
                                        "attributes", "system values", "pack outputs", "fragment outputs"};
  const Case cases[] = {
      {"all succeed", "", all},
      {"a uniform fails", "uniform 0", {"uniform 0"}},
      {"attributes fail", "attributes", {all.begin(), all.begin() + 5}},
      {"varyings fail", "pack outputs", {all.begin(), all.begin() + 7}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RegManagerSetup setup;
    // With a fragment stage in the program the vertex stage packs its outputs; a vertex stage
    // alone would run the fixed-function varyings instead.
    setup.stageMask = 0x11;
    std::vector<std::string> calls;
    std::unique_ptr<GlslRegManager> manager = makeRecording(kAllocationPassVertex, setup, calls, c.failing);
    // Two empty uniform records are enough, since the overridden allocateUniform looks only at the
    // index.
    manager->uniforms.resize(2);
    UsedArrayRows rows;
    EXPECT_EQ(manager->allocate(rows), c.failing.empty() ? 0 : 10);
    EXPECT_EQ(calls, c.calls);
    // The manager keeps the address of the caller's rows and not a copy, and it does so even when
    // the first family fails.
    EXPECT_EQ(manager->stageUsedRows, &rows);
  }
}

// Everything but the varying step is the same for all stages, so each row lists only the calls
// between the system values and the fragment outputs. The step depends on the stage, on its
// neighbours in the mask, on the separable flags and, for tessellation control, on the list of
// inputs.
TEST(RegisterAllocationTest, EachStageChoosesItsVaryingRule) {
  struct Case {
    const char *what;
    uint8_t stage;
    uint32_t stageMask;
    uint8_t firstSeparable;
    uint8_t lastSeparable;
    bool inputList;
    std::vector<std::string> varyingCalls;
  };
  // A stage that ends the vertex processing with no fragment stage behind it runs the
  // fixed-function varyings where it would otherwise pack its outputs. Mask 0x07 ends with
  // tessellation evaluation, while 0x0F adds geometry and makes it pack. A compute bit, as in
  // 0x21, does not count as a following stage. A separable program packs or matches even when it
  // has one stage.
  const Case cases[] = {
      {"vertex only", kAllocationPassVertex, 0x01, 0, 0, false, {"fixed function"}},
      {"vertex only, compute too", kAllocationPassVertex, 0x21, 0, 0, false, {"fixed function"}},
      {"vertex only, separable", kAllocationPassVertex, 0x01, 1, 1, false, {"pack outputs"}},
      {"vertex and fragment", kAllocationPassVertex, 0x11, 0, 0, false, {"pack outputs"}},
      {"tessellation control without inputs", 1, 0x17, 0, 0, false, {}},
      {"tessellation control", 1, 0x17, 0, 0, true, {"match inputs", "pack outputs", "pack patch outputs"}},
      {"tessellation evaluation last", 2, 0x07, 0, 0, false, {"match inputs", "match patch inputs", "fixed function"}},
      {"tessellation evaluation, geometry after", 2, 0x0F, 0, 0, false,
       {"match inputs", "match patch inputs", "pack outputs"}},
      {"geometry without fragment", kAllocationPassGeometry, 0x09, 0, 0, false, {"match inputs", "fixed function"}},
      {"geometry with fragment", kAllocationPassGeometry, 0x19, 0, 0, false, {"match inputs", "pack outputs"}},
      {"fragment only", kAllocationPassFragment, 0x10, 0, 0, false, {"fixed function", "fragment intermediates"}},
      {"fragment only, separable", kAllocationPassFragment, 0x10, 1, 1, false, {"match inputs", "fragment intermediates"}},
      {"vertex and fragment", kAllocationPassFragment, 0x11, 0, 0, false, {"match inputs", "fragment intermediates"}},
      {"compute", kCompute, 0x20, 0, 0, false, {"match inputs"}},
  };
  // No uniform records are created in this test, so the common part starts with the blocks.
  const std::vector<std::string> before = {"blocks complete", "buffer blocks", "attributes", "system values"};
  __GLshaderVaryingList previousOutputs;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RegManagerSetup setup;
    setup.stageMask = c.stageMask;
    setup.firstSeparableStage = c.firstSeparable;
    setup.lastSeparableStage = c.lastSeparable;
    setup.separable = c.firstSeparable | c.lastSeparable;
    // Only whether there is a list matters here, and the list itself is empty. Without one,
    // tessellation control skips its varying step completely, while the other stages match inputs
    // with a null list.
    setup.inputList = c.inputList ? &previousOutputs : nullptr;
    std::vector<std::string> calls;
    std::unique_ptr<GlslRegManager> manager = makeRecording(c.stage, setup, calls, "");
    EXPECT_EQ(manager->allocate(UsedArrayRows()), 0);
    std::vector<std::string> expected = before;
    expected.insert(expected.end(), c.varyingCalls.begin(), c.varyingCalls.end());
    expected.push_back("fragment outputs");
    EXPECT_EQ(calls, expected);
  }
}

//===----------------------------------------------------------------------===//
// Registers before the walk, and the IR generator's services.
//===----------------------------------------------------------------------===//

TEST_F(AllocationPassTest, UnreadSharedAndStd140BlocksAreDeclaredBeforeTheWalk) {
  // main reads none of the three blocks. Members of std140 and shared blocks stay active in OpenGL
  // even when no shader reads them, so those two need registers without a visit, while the std430
  // buffer block gets none.
  ASSERT_TRUE(prepare(kAllocationPassFragment, "#version 430\nlayout(std140) uniform U { vec4 a; float b; } u;\n"
                                 "layout(shared) uniform H { vec4 h; } sh;\n"
                                 "layout(std430) buffer S { vec4 x; } s;\nout vec4 c;\n"
                                 "void main() { c = vec4(1.0); }\n"));
  ASSERT_EQ(run(), kLinkOk) << log();
  struct Row {
    const char *variable;
    uint32_t members; ///< 0: no register at all
  };
  for (const Row &row : {Row{"u", 2}, Row{"sh", 1}, Row{"s", 0}}) {
    SCOPED_TRACE(row.variable);
    // A variable that nothing uses has no symbol node to carry a register, so it is looked up in
    // the global symbols and then by its unique id in the pass's own map.
    const Symbol *symbol = findSymbol(shader->metadata.globalSymbols, row.variable);
    ASSERT_NE(symbol, nullptr);
    auto found = allocation->registersBySymbol.find(int32_t(symbol->uniqueId));
    if (row.members == 0) {
      EXPECT_EQ(found, allocation->registersBySymbol.end());
      continue;
    }
    ASSERT_NE(found, allocation->registersBySymbol.end());
    EXPECT_EQ(decodeRegisterId(found->second).category, RegisterCategory::Block);
    ASSERT_NE(manager->findRegister(found->second), nullptr);
    // The number of member registers shows that the whole block was declared, both a and b for U.
    EXPECT_EQ(allocation->blockMembers->getMemberCount(found->second), row.members);
  }
}

// Each direction has its own list in the shader's metadata, and the empty list is checked too, so
// a block filed under both directions would fail.
TEST_F(AllocationPassTest, InterfaceBlocksAreListedByDirection) {
  ASSERT_TRUE(prepare(kAllocationPassVertex, "#version 410\nout OutBlock { vec4 q; } vd;\n"
                               "void main() { vd.q = vec4(1.0); gl_Position = vec4(0.0); }\n"));
  ASSERT_EQ(run(), kLinkOk) << log();
  EXPECT_TRUE(shader->metadata.mInputBlocks.empty());
  ASSERT_EQ(shader->metadata.mOutputBlocks.size(), 1u);
  EXPECT_EQ(shader->metadata.mOutputBlocks[0].name, "OutBlock");
  // Set for the block declared with the instance name vd and clear for InBlock below, which has
  // none.
  EXPECT_EQ(shader->metadata.mOutputBlocks[0].hasInstanceName, 1);
  // The second prepare compiles a new shader, and shader then points at that one's metadata, so
  // the output block of the first does not show up here.
  ASSERT_TRUE(prepare(kAllocationPassFragment, "#version 410\nin InBlock { vec4 p; };\nout vec4 c;\nvoid main() { c = p; }\n"));
  ASSERT_EQ(run(), kLinkOk) << log();
  ASSERT_EQ(shader->metadata.mInputBlocks.size(), 1u);
  EXPECT_EQ(shader->metadata.mInputBlocks[0].name, "InBlock");
  EXPECT_EQ(shader->metadata.mInputBlocks[0].hasInstanceName, 0);
  EXPECT_TRUE(shader->metadata.mOutputBlocks.empty());
}

// Another program may supply the first stage's inputs or read the last stage's outputs, so unused
// ones are kept there. In a linked program, and on the inner side of a separable one, an unused
// variable gets no register. The flags act independently, which is why all four combinations are
// listed.
TEST_F(AllocationPassTest, TheInterfaceOfASeparableProgramsOuterStagesStaysWhole) {
  const char *source = "#version 410\nin vec4 unread;\nin vec4 read;\nout vec4 unwritten;\n"
                       "void main() { gl_Position = read; }\n";
  struct Case {
    const char *what;
    uint8_t first;
    uint8_t last;
    bool unreadInput;
    bool unwrittenOutput;
  };
  const Case cases[] = {
      {"a linked program", 0, 0, false, false},
      {"the first stage", 1, 0, true, false},
      {"the last stage", 0, 1, false, true},
      {"the only stage", 1, 1, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    setup.firstSeparableStage = c.first;
    setup.lastSeparableStage = c.last;
    setup.separable = c.first || c.last;
    // All five graphics stages are in the mask, so the vertex stage has successors in every row
    // and only the flags differ.
    ASSERT_TRUE(prepare(kAllocationPassVertex, source, 0x1F));
    ASSERT_EQ(run(), kLinkOk) << log();
    // Asks the pass's map and not the tree, because unread and unwritten have no symbol nodes.
    auto declared = [this](const char *name) {
      const Symbol *symbol = findSymbol(shader->metadata.globalSymbols, name);
      return symbol && allocation->registersBySymbol.count(int32_t(symbol->uniqueId)) != 0;
    };
    EXPECT_EQ(declared("unread"), c.unreadInput);
    EXPECT_EQ(declared("unwritten"), c.unwrittenOutput);
    EXPECT_TRUE(declared("read"));
  }
}

// Covers requests that do not come from the walk: a register for a temporary without a name, and
// the register of one member of it.
TEST_F(AllocationPassTest, TheIrGeneratorsTemporariesAndMembersHaveTheirRegisters) {
  ASSERT_TRUE(prepare(kAllocationPassFragment, "#version 330\nstruct S { vec4 a; float b; };\nuniform S s;\nout vec4 c;\n"
                                 "void main() { c = s.a; }\n"));
  ASSERT_EQ(run(), kLinkOk) << log();
  const Symbol *uniform = findSymbol(shader->metadata.globalSymbols, "s");
  ASSERT_NE(uniform, nullptr);
  GlslType structure;
  // The uniform's type is copied before its qualifier changes, so the shader's own declaration
  // stays a uniform.
  ASSERT_TRUE(structure.copyFrom(asVariableSymbol(uniform)->type, true));
  structure.storageQualifier = uint8_t(StorageQualifier::Temporary);
  // The allocation is given the type table's canonical type and not the local copy, which only
  // serves to find it.
  const GlslType *temporary = shader->result->typeTable.getCanonicalType(structure);
  ASSERT_NE(temporary, nullptr);
  RegisterId id = allocation->allocateUnnamed(*temporary);
  ASSERT_NE(id, 0u) << log();
  EXPECT_EQ(decodeRegisterId(id).category, RegisterCategory::Structure);
  // A structure's members have temporaries of their own, so the two ids must differ from each
  // other and be real registers.
  RegisterId first = allocation->getMemberRegister(uint32_t(BasicType::Structure), id, 0);
  RegisterId second = allocation->getMemberRegister(uint32_t(BasicType::Structure), id, 1);
  EXPECT_NE(first, 0u);
  EXPECT_NE(second, 0u);
  EXPECT_NE(first, second);
  EXPECT_EQ(decodeRegisterId(first).category, RegisterCategory::Temporary);

  GlslType scalar(BasicType::Float);
  const GlslType *floatType = shader->result->typeTable.getCanonicalType(scalar);
  RegisterId single = allocation->allocateUnnamed(*floatType);
  ASSERT_NE(single, 0u);
  // A scalar has no member registers. Asking for a member gives back the register itself, whatever
  // the index, here 3.
  EXPECT_EQ(allocation->getMemberRegister(uint32_t(BasicType::Float), single, 3), single);
}

// The image uniform appears only if the stage both uses gl_FragCoord and has an output. The last
// row uses gl_FragCoord but only discards, and gets none. Redeclaring gl_FragCoord as an input
// makes no difference.
TEST_F(AllocationPassTest, AFragmentStageWithOutputsUsingGlFragCoordGetsTheUvPlaneImage) {
  struct Case {
    const char *what;
    const char *source;
    bool uvPlane;
  };
  const Case cases[] = {
      {"an output", "#version 330\nout vec4 c;\nvoid main() { c = gl_FragCoord; }\n", true},
      {"a position input already there", "#version 330\nin vec4 gl_FragCoord;\nout vec4 c;\n"
                                         "void main() { c = gl_FragCoord; }\n", true},
      {"no output", "#version 330\nvoid main() { if (gl_FragCoord.x > 1.0) discard; }\n", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(prepare(kAllocationPassFragment, c.source)) << log();
    // As the link records it for a stage that reads gl_FragCoord.
    shader->metadata.fragmentLayout.fragCoordUsed = 1;
    ASSERT_EQ(run(), kLinkOk) << log();
    const GlslVariable *uvPlane = nullptr;
    // Counted and not just looked for, so that declaring the image twice would fail as well.
    int named = 0;
    for (const GlslVariable &uniform : manager->uniforms)
      if (uniform.name == "__uv_plane") {
        uvPlane = &uniform;
        ++named;
      }
    ASSERT_EQ(named, c.uvPlane ? 1 : 0);
    // Rows without the image have nothing more to check.
    if (!uvPlane)
      continue;
    const __GLSLvariableType &type = uvPlane->variableType;
    EXPECT_EQ(type.baseTypeCode, 5187); // image2D
    EXPECT_EQ(type.rows, 2u);
    EXPECT_EQ(type.imageFormat, 12);
    EXPECT_EQ(type.precision, 2);
    EXPECT_EQ(type.bindlessLayout, 16);
    EXPECT_EQ(type.binding, 0);
    EXPECT_EQ(uvPlane->glType, uint32_t(GL_IMAGE_2D));
    // The uniform is made by the pass and not declared in the shader, so it has neither a location
    // nor a state group.
    EXPECT_TRUE(uvPlane->locations.empty());
    EXPECT_TRUE(uvPlane->stateGroups.empty());
    EXPECT_EQ(uvPlane->elementVeis, std::vector<uint32_t>{0xFF000000u});
  }
}

//===----------------------------------------------------------------------===//
// Constant candidates.
//===----------------------------------------------------------------------===//

using ConstantCandidateTest = AllocationPassTest;

/// An expression as text: symbols by name, constants by value, binary
/// nodes as "(left right)".
std::string expressionText(TreeNode *node) {
  // Each kind of node is tried in turn. Null and kinds not handled here, such as aggregates, print
  // as "?".
  if (SymbolNode *symbol = node ? node->getAsSymbol() : nullptr)
    return symbol->name ? symbol->name->c_str() : "?";
  if (ConstantNode *constant = node ? node->getAsConstant() : nullptr) {
    // Only the first component is printed, cut to an integer, so vec4(1.0) and 1.0 look the same.
    // A trailing d marks a double.
    const ConstantUnion &value = constant->values[0];
    return value.tag == uint8_t(ConstantTag::Double) ? std::to_string(int(value.value.d)) + "d"
                                                     : std::to_string(int(value.value.f));
  }
  if (UnaryNode *unary = node ? node->getAsUnary() : nullptr)
    return "-" + expressionText(unary->operand);
  BinaryNode *binary = node ? node->getAsBinary() : nullptr;
  if (!binary)
    return "?";
  return "(" + expressionText(binary->left) + " " + expressionText(binary->right) + ")";
}

// Each row writes a literal to a variable and reads it later. The text of the remaining expression
// shows whether the read was replaced: "(z 2)" if it was, "(z x)" if not.
TEST_F(ConstantCandidateTest, ReadsOfALiteralAreReplacedWhileNothingCanHaveChangedIt) {
  struct Row {
    const char *what;
    const char *body;
    const char *target;  ///< the variable whose writes are looked at
    const char *results; ///< the right sides of its non-constant writes, in order
  };
  // Replacement covers right operands and unary operands but not left ones. It stops after any
  // write that may change the variable: in a branch, in a loop, through a swizzle or index, by an
  // increment or through an out argument. Array elements, uniforms, doubles, matrices and buffer
  // variables are left alone altogether. With two reads in one loop only the second is replaced.
  // The modf call is itself a binary node, so it prints as "(z x)" too.
  const Row rows[] = {
      {"a right operand", "x = 2.0; r = z * x;", "r", "(z 2)"},
      {"a left operand", "x = 2.0; r = x * z;", "r", "(x z)"},
      {"a unary operand", "x = 2.0; r = -x;", "r", "-2"},
      {"a write in a selection", "x = 2.0; if (b) x = 3.0; r = z * x;", "r", "(z x)"},
      {"a loop that leaves it", "x = 2.0; for (int k = 0; k < 4; k++) { r = z * x; }", "r", "(z 2)"},
      {"a loop that changes it", "x = 2.0; for (int k = 0; k < 4; k++) { r = z * x; x += 1.0; }", "r", "(z x)"},
      {"two uses in one loop", "x = 2.0; for (int k = 0; k < 4; k++) { r = z * x; r = r * x; }", "r",
       "(z x) (r 2)"},
      {"an increment", "x = 2.0; x++; r = z * x;", "r", "(z x)"},
      {"a swizzled write", "v = vec4(1.0); v.y = 5.0; w = z * v;", "w", "(z v)"},
      {"a write at a computed index", "v = vec4(1.0); v[i] = 5.0; w = z * v;", "w", "(z v)"},
      {"a swizzled write at a computed index", "v = vec4(1.0); v[i].x = 5.0; w = z * v;", "w", "(z v)"},
      {"an array element", "a[0] = 2.0; r = z * a[0];", "r", "(z (a 0))"},
      {"a uniform with an initializer", "r = z * u;", "r", "(z u)"},
      {"a modf out argument", "x = 2.0; r = modf(z, x); r = z * x;", "r", "(z x) (z x)"},
      {"a double", "d = 2.0lf; e = dz * d;", "e", "(dz d)"},
      {"a matrix", "m = mat2(2.0); n = z * m;", "n", "(z m)"},
      {"a buffer variable", "bv = 2.0; r = z * bv;", "r", "(z (B 0))"},
      {"an out parameter the callee writes", "x = 2.0; set(x); r = z * x;", "r", "(z x)"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // All rows share one set of declarations, and the last statement uses r, w, e and n, so each
    // target is read after its write.
    ASSERT_TRUE(prepare(kAllocationPassFragment, std::string("#version 430\nuniform float z; uniform double dz; uniform bool b;\n"
                                               "uniform int i;\nuniform float u = 2.0;\nbuffer B { float bv; };\n"
                                               "out vec4 c;\nvoid set(out float p) { p = z; }\n"
                                               "void main() { float x; float r; vec4 v; vec4 w; double d; double e;\n"
                                               "  mat2 m; mat2 n; float a[2];\n  ") +
                                   row.body + "\n  c = vec4(r) + w + vec4(e) + vec4(n[0], 0.0, 0.0); }\n"))
        << log();
    ASSERT_EQ(run(), kLinkOk) << log();
    struct Find : TreeTraverser {
      const char *target = nullptr;
      std::string results;
    } find;
    find.target = row.target;
    find.preVisit = 1;
    find.visitBinary = [](int, BinaryNode *node, TreeTraverser *t) {
      Find &self = *static_cast<Find *>(t);
      // Only whole-variable assignments count. For a write to an element or a swizzle the left
      // side is no symbol, so it is skipped.
      SymbolNode *written = node->left ? node->left->getAsSymbol() : nullptr;
      // Constant right sides are skipped because they show no read. In most rows they set up the
      // variable and are not the result looked for.
      if (node->op == OpAssign && written && written->name && written->name->equals(self.target) &&
          !node->right->getAsConstant())
        self.results += (self.results.empty() ? "" : " ") + expressionText(node->right);
      // The walk must go on into the children, since some assignments stand inside loops.
      return true;
    };
    traverseTree(shader->result->root, &find);
    EXPECT_EQ(find.results, row.results);
  }
}

// Another invocation of the work group may write a shared variable between
// the literal's write and the read: the read stays a read.
TEST_F(ConstantCandidateTest, ASharedVariableIsNoCandidate) {
  // The shared s and the local t are written and read in the same way in one expression, so only
  // the storage can explain a different outcome.
  ASSERT_TRUE(prepare(kCompute, "#version 430\nlayout(local_size_x = 4) in;\nuniform float z;\nshared float s;\n"
                                "buffer B { float r; };\n"
                                "void main() { s = 2.0; float t = 1.0; r = z * s + z * t; }\n"))
      << log();
  ASSERT_EQ(run(), kLinkOk) << log();
  EXPECT_EQ(uses("s").size(), 2u) << "the write and the read";
  EXPECT_EQ(uses("t").size(), 1u) << "the local's read was replaced: only its write is left";
}

TEST_F(ConstantCandidateTest, TheSettingLeavesEveryReadARead) {
  // The setting is global, so no assertion may stand between here and the line that clears it. A
  // failed assertion would leave the test with the setting still on for the tests that follow.
  settings().OGL_disableGLSLConstCandidate = 1;
  bool prepared = prepare(kAllocationPassFragment, "#version 430\nuniform float z;\nout vec4 c;\n"
                                     "void main() { float x; x = 2.0; float r = z * x; c = vec4(r - x); }\n");
  // The outcome is kept, with -1 for a failed prepare, and checked only after the setting has been
  // cleared.
  int32_t result = prepared ? run() : -1;
  settings().OGL_disableGLSLConstCandidate = 0;
  ASSERT_EQ(result, kLinkOk) << log();
  // One write and two reads, in z * x and r - x.
  EXPECT_EQ(uses("x").size(), 3u);
  ASSERT_TRUE(prepare(kAllocationPassFragment, "#version 430\nuniform float z;\nout vec4 c;\n"
                                 "void main() { float x; x = 2.0; float r = z * x; c = vec4(r - x); }\n"));
  ASSERT_EQ(run(), kLinkOk) << log();
  // The same source with the setting off again: both reads are right operands and were replaced,
  // so only the write is left.
  EXPECT_EQ(uses("x").size(), 1u);
}

//===----------------------------------------------------------------------===//
// Subroutine uniform locations and subroutine indexes.
//===----------------------------------------------------------------------===//

/// Runs the passes over a fragment shader with a uniform store, whose
/// stage table the preparation before the walk fills.
class SubroutineLocationTest : public AllocationPassTest {
protected:
  /// A fragment shader with subroutine type Colour, the declarations
  /// \p declarations and the main body "o = vec4(0.0)" + \p calls.
  static std::string shaderWith(const std::string &declarations, const std::string &calls) {
    // The type Colour comes first because the functions and uniforms in the declarations refer to
    // it. Each entry of calls starts with " + ", so it continues the assignment to o.
    return "#version 430\nsubroutine vec4 Colour();\n" + declarations + "out vec4 o;\nvoid main() { o = vec4(0.0)" +
           calls + "; }\n";
  }

  // Gives each link a new log and a new store, so that slots and messages of an earlier row are
  // not seen. The store must be in setup before allocate, which builds the manager from it. The
  // result is the allocation pass's code.
  int32_t link(const std::string &source) {
    clearLog();
    store = std::make_unique<ProgramUniformsImpl>();
    setup.uniformStore = store.get();
    return allocate(kAllocationPassFragment, source);
  }

  // Takes the names an application would use, so "c", "c[0]" and "c[2]" are all possible. An
  // unknown or unlisted name gives -1.
  int32_t location(const char *name) { return getSubroutineUniformLocation(store.get(), kAllocationPassFragment, name); }
  int32_t index(const char *name) { return getSubroutineIndex(store.get(), kAllocationPassFragment, name); }
  // Valid only after link, and only until the next one replaces the store.
  StageSubroutineTable &table() { return *getStageSubroutineTable(store.get(), kAllocationPassFragment); }

  /// "subroutine(Colour) vec4 <name>() ..." with an optional layout index.
  static std::string function(const std::string &name, int32_t explicitIndex = -1, const char *type = "Colour") {
    // A negative index, the default, leaves the layout out, and the function is then numbered by
    // the pass. An explicit 0 is still written out.
    std::string layout = explicitIndex >= 0 ? "layout(index = " + std::to_string(explicitIndex) + ") " : "";
    return layout + "subroutine(" + type + ") vec4 " + name + "() { return vec4(1.0); }\n";
  }

  std::unique_ptr<ProgramUniformsImpl> store;
};

TEST_F(SubroutineLocationTest, ImplicitUniformsFillTheGapsBetweenExplicitOnesLargestFirst) {
  struct Case {
    const char *what;
    const char *declarations;
    const char *calls;
    std::vector<std::pair<const char *, int32_t>> locations;
  };
  // In the first row a takes 1, so location 0 is a gap of one. The larger c[3] is placed first and
  // takes 2 to 4, then b fits into 0, and c[3] as a name lies past the end. In the second row, 1
  // and 10 leave 0 and 2 to 9, so t takes 2 to 4 and s takes 0. In the third row the uncalled kept
  // still blocks location 0, and b moves to 1.
  const Case cases[] = {
      {"a at 1: the gap before it fits only b, c goes after a",
       "layout(location = 1) subroutine uniform Colour a;\nsubroutine uniform Colour b;\n"
       "subroutine uniform Colour c[3];\n",
       " + a() + b() + c[1]()",
       {{"a", 1}, {"b", 0}, {"c", 2}, {"c[0]", 2}, {"c[2]", 4}, {"c[3]", -1}}},
      {"explicit 1 and 10: the 3-element array lands at 2, never on 1",
       "layout(location = 1) subroutine uniform Colour p;\nlayout(location = 10) subroutine uniform Colour q;\n"
       "subroutine uniform Colour s;\nsubroutine uniform Colour t[3];\n",
       " + p() + q() + s() + t[0]()",
       {{"p", 1}, {"q", 10}, {"s", 0}, {"t", 2}, {"t[1]", 3}}},
      {"an implicit uniform without a call gets no location; an explicit one keeps it unlisted",
       "layout(location = 0) subroutine uniform Colour kept;\nsubroutine uniform Colour idle;\n"
       "subroutine uniform Colour b;\n",
       " + b()",
       {{"kept", -1}, {"idle", -1}, {"b", 1}}},
      {"a 1-element array at the last location", "layout(location = 1023) subroutine uniform Colour last[1];\n",
       " + last[0]()", {{"last", 1023}, {"last[0]", 1023}}},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.what);
    // The same single function serves all rows, since only the uniforms' locations vary.
    ASSERT_EQ(link(shaderWith(function("red") + row.declarations, row.calls)), kLinkOk) << log();
    for (const auto &expected : row.locations)
      EXPECT_EQ(location(expected.first), expected.second) << expected.first;
  }
}

// The table has one slot per location up to the highest one used. Here b fills 0, a[0] and a[1]
// fill 2 and 3, and slot 1 stays null. Both uniforms have type Colour, so each slot accepts red at
// index 0 and green at index 1.
TEST_F(SubroutineLocationTest, SlotsAreNumberedActiveAndDefaultToTheFirstCompatibleIndex) {
  ASSERT_EQ(link(shaderWith(function("red") + function("green") +
                                "layout(location = 2) subroutine uniform Colour a[2];\nsubroutine uniform Colour b;\n",
                            " + a[1]() + b()")),
            kLinkOk)
      << log();
  const std::vector<__GLSubroutineUniform *> &slots = table().uniformSlots;
  ASSERT_EQ(slots.size(), 4u);
  EXPECT_EQ(slots[1], nullptr);
  struct Slot {
    uint32_t location;
    const char *name;
    int32_t element;
    int32_t active;
  };
  // Active indexes count only the filled slots in order of location, so a[0] at location 2 has
  // active index 1.
  const Slot expected[] = {{0, "b", 0, 0}, {2, "a", 0, 1}, {3, "a", 1, 2}};
  for (const Slot &row : expected) {
    SCOPED_TRACE(row.location);
    const __GLSubroutineUniform *slot = slots[row.location];
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->name, row.name);
    // Every element's slot stores the location of the whole uniform, not its own: the slot at 3
    // holds element 1 and gives 2.
    EXPECT_EQ(slot->location, int32_t(row.location) - row.element);
    EXPECT_EQ(slot->arrayElementIndex, row.element);
    EXPECT_EQ(slot->activeIndex, row.active);
    EXPECT_EQ(slot->compatibleIndexes, (std::map<int32_t, int32_t>{{0, 0}, {1, 1}}));
    // The default is the lowest compatible index, and the current subroutine starts out the same.
    EXPECT_EQ(slot->defaultValue, 0);
    EXPECT_EQ(slot->currentSubroutine, 0);
  }
  ASSERT_EQ(table().types.size(), 1u);
  EXPECT_EQ(table().types[0]->compatibleIndexes, (std::vector<int32_t>{0, 1}));
}

// Implicit functions are numbered in the order of their declaration and step over every explicit
// index, also over one declared after them.
TEST_F(SubroutineLocationTest, ImplicitIndexesAreNumberedAroundExplicitOnes) {
  std::string many;
  // With f0 to f254 and one explicit index of 255, all 256 indexes are in use and none is left
  // free.
  for (int32_t i = 0; i < 255; ++i)
    many += function("f" + std::to_string(i));
  struct Case {
    const char *what;
    std::string functions;
    std::vector<std::pair<std::string, int32_t>> indexes;
    size_t listSize;
  };
  // In the first row a and b take 0 and 1, c steps over 2 and takes 3, and the list has 6 entries
  // with index 4 empty. In the last row spare is dropped because no call uses its type, but its
  // index 0 is not given away, so red gets 1 and the list has 2 entries.
  const Case cases[] = {
      {"explicit 2 and 5 with three implicit functions",
       function("a") + function("two", 2) + function("b") + function("five", 5) + function("c"),
       {{"a", 0}, {"b", 1}, {"two", 2}, {"c", 3}, {"five", 5}},
       6},
      {"explicit 255 with 255 implicit functions", many + function("top", 255), {{"f0", 0}, {"top", 255}},
       256},
      {"a type no call uses is dropped; its function's explicit index stays reserved",
       "subroutine vec4 Unused();\n" + function("spare", 0, "Unused") + function("red"),
       {{"spare", -1}, {"red", 1}},
       2},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(link(shaderWith(row.functions + "subroutine uniform Colour u;\n", " + u()")), kLinkOk) << log();
    for (const auto &expected : row.indexes)
      EXPECT_EQ(index(expected.first.c_str()), expected.second) << expected.first;
    EXPECT_EQ(table().functions.size(), row.listSize);
    // The function list may have null entries at unused indexes, while the name list has one entry
    // for each real function.
    EXPECT_EQ(table().functionNames.size(),
              size_t(std::count_if(table().functions.begin(), table().functions.end(),
                                   [](const SubroutineFunctionEntry *entry) { return entry != nullptr; })));
  }
}

TEST_F(SubroutineLocationTest, EachBrokenRuleFailsTheStageWithItsMessage) {
  // One more than in the test before. Together with the explicit 255 that makes 257 functions for
  // 256 indexes.
  std::string many;
  for (int32_t i = 0; i < 256; ++i)
    many += function("f" + std::to_string(i));
  struct Case {
    const char *what;
    std::string source;
    const char *message;
  };
  // The last location is 1023. An array of 2 there would need 1024, and with a at 1022 neither the
  // 1022 locations before it nor the single one after it can hold b[1023]. The largest 32-bit
  // location is listed because adding a size to it no longer fits into an int32_t. For conflicts
  // the message names the uniform or function declared second.
  const Case cases[] = {
      {"a called type without definitions",
       "#version 430\nsubroutine vec4 Colour();\nsubroutine uniform Colour u;\nout vec4 o;\nvoid main() { o = u(); }\n",
       "Subroutine call has type that has no subroutine definitions: Colour"},
      {"two explicit uniforms at one location",
       shaderWith(function("red") + "layout(location = 3) subroutine uniform Colour a;\n"
                                    "layout(location = 3) subroutine uniform Colour b;\n",
                  " + a() + b()"),
       "Conflicting subroutine uniform locations, uniform: b"},
      {"overlapping explicit ranges",
       shaderWith(function("red") + "layout(location = 0) subroutine uniform Colour a[3];\n"
                                    "layout(location = 2) subroutine uniform Colour b;\n",
                  " + a[0]() + b()"),
       "Conflicting subroutine uniform locations, uniform: b"},
      {"a 2-element array at 1023",
       shaderWith(function("red") + "layout(location = 1023) subroutine uniform Colour a[2];\n", " + a[0]()"),
       "MAX_SUBROUTINE_UNIFORM_LOCATIONS exceeded"},
      {"the largest location",
       shaderWith(function("red") + "layout(location = 2147483647) subroutine uniform Colour a;\n", " + a()"),
       "MAX_SUBROUTINE_UNIFORM_LOCATIONS exceeded"},
      {"implicit uniforms past the last location",
       shaderWith(function("red") + "layout(location = 1022) subroutine uniform Colour a;\n"
                                    "subroutine uniform Colour b[1023];\nsubroutine uniform Colour c;\n",
                  " + a() + b[0]() + c()"),
       "MAX_SUBROUTINE_UNIFORM_LOCATIONS exceeded"},
      {"two functions with one explicit index",
       shaderWith(function("ahead", 3) + function("behind", 3) + "subroutine uniform Colour u;\n", " + u()"),
       "Conflicting subroutine function indexes, function: behind"},
      {"two subroutine functions of one name",
       shaderWith("subroutine vec4 Other(float x);\nsubroutine(Colour) vec4 pick() { return vec4(1.0); }\n"
                  "subroutine(Other) vec4 pick(float x) { return vec4(x); }\n"
                  "subroutine uniform Colour u;\nsubroutine uniform Other v;\n",
                  " + u() + v(1.0)"),
       "Overloaded subroutine name: pick"},
      {"256 implicit functions after an explicit 255",
       shaderWith(many + function("top", 255) + "subroutine uniform Colour u;\n", " + u()"),
       "MAX_SUBROUTINES exceeded"},
      {"an explicit index of 2000000000",
       shaderWith(function("far", 2000000000) + "subroutine uniform Colour u;\n", " + u()"),
       "MAX_SUBROUTINES exceeded"},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(link(row.source), kLinkError);
    // The complete log is compared, so a broken rule must give exactly one message and stop there.
    EXPECT_EQ(log(), std::string("[Traverser] ") + row.message + "\n");
    // A refused location or index must not have enlarged the tables. Growing the list to an
    // explicit index of 2000000000 before checking it would take a huge allocation.
    EXPECT_LE(table().functions.size(), 257u);
    EXPECT_LE(table().uniformSlots.size(), 1024u);
  }
}

// The register is the start of the subroutine range plus the location, here 5, and does not depend
// on the order of declaration. The location therefore has to be settled before the walk reaches
// the first use.
TEST_F(SubroutineLocationTest, ASubroutineUniformsRegisterFollowsItsLocation) {
  ASSERT_EQ(link(shaderWith(function("red") + "layout(location = 5) subroutine uniform Colour a;\n", " + a()")),
            kLinkOk)
      << log();
  EXPECT_EQ(registerOf("a"), 0x60000000u + 5u);
}

} // namespace
} // namespace qa
