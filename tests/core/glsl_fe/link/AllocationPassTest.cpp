// The allocation pass over shaders compiled by the real front end: the
// register ranges by storage qualifier, the declaration rules for
// structures, blocks and built-ins, the register requests' stage rules, the
// symbol and index visits, and the register manager's family order.
#include "tests/core/glsl_fe/link/LinkFixture.h"

#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/link/inc/MemberRegisterMap.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/link/inc/p_traverser_allocate.h"
#include "core/glsl_fe/link/inc/p_traverser_preliminary.h"
#include "core/glsl_fe/program_metadata/InterfaceLists.h"
#include "core/glsl_fe/types/TypeTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qa {
namespace {

constexpr uint8_t kVertex = 0;
constexpr uint8_t kGeometry = 3;
constexpr uint8_t kFragment = 4;
constexpr uint8_t kCompute = 5;

std::unique_ptr<GlslRegManager> makeManager(uint8_t stage, const RegManagerSetup &setup) {
  switch (stage) {
  case 0:
    return std::make_unique<VertexRegManager>(setup);
  case 1:
    return std::make_unique<TessControlRegManager>(setup);
  case 2:
    return std::make_unique<TessEvalRegManager>(setup);
  case 3:
    return std::make_unique<GeometryRegManager>(setup);
  case 4:
    return std::make_unique<FragmentRegManager>(setup);
  default:
    return std::make_unique<ComputeRegManager>(setup);
  }
}

/// Compiles one shader and runs the preliminary and allocation passes over
/// it with a fresh register manager of its stage. `prepare` stops after the
/// preliminary pass, so a test can give the allocation pass the analyses
/// the preliminary pass hands it; `run` then runs the allocation pass.
class AllocationPassTest : public LinkFixture {
protected:
  void TearDown() override { destroyMemberRegisterMaps(); }

  /// \p stageMask 0: a program of the stage with a vertex and a fragment
  /// stage, or a compute program.
  bool prepare(uint8_t stage, const std::string &source, uint32_t stageMask = 0) {
    // The pass owns the member maps: the old one goes before a new one
    // takes them.
    allocation.reset();
    shader = compileKept(stage, source);
    if (!shader)
      return false;
    uint32_t defaultMask = stage == kCompute ? 1u << kCompute : 1u << stage | 1u << kVertex | 1u << kFragment;
    setup.stageMask = stageMask ? stageMask : defaultMask;
    setup.infoLog = infoLog.get();
    setup.internalLog = &internalLog;
    manager = makeManager(stage, setup);
    CompileResult &result = *shader->result;
    preliminary = std::make_unique<PreliminaryTraverser>(infoLog.get(), &internalLog, stage, &shader->metadata,
                                                         &result.typeTable);
    preliminary->globalSymbols = &shader->metadata.globalSymbols;
    return runLinkTraverser(*preliminary, result.root) == kLinkOk;
  }

  int32_t run() {
    allocation.reset();
    allocation = std::make_unique<AllocationTraverser>(*preliminary, manager.get(), preliminary->stage, infoLog.get(),
                                                       &internalLog, &shader->result->typeTable);
    return runLinkTraverser(*allocation, shader->result->root);
  }

  /// The allocation pass's result code over \p source.
  int32_t allocate(uint8_t stage, const std::string &source, uint32_t stageMask = 0) {
    return prepare(stage, source, stageMask) ? run() : -1;
  }

  /// Every symbol node of the tree named \p name.
  std::vector<SymbolNode *> uses(const char *name) {
    struct Collect : TreeTraverser {
      std::vector<SymbolNode *> nodes;
    } walk;
    walk.preVisit = 1;
    walk.visitSymbol = [](SymbolNode *node, TreeTraverser *t) { static_cast<Collect *>(t)->nodes.push_back(node); };
    traverseTree(shader->result->root, &walk);
    std::vector<SymbolNode *> named;
    for (SymbolNode *node : walk.nodes)
      if (node->name && node->name->equals(name))
        named.push_back(node);
    return named;
  }

  /// The register of the first use of \p name; 0 without one.
  RegisterId registerOf(const char *name) {
    std::vector<SymbolNode *> named = uses(name);
    return named.empty() ? 0 : RegisterId(named[0]->reservedWord);
  }

  const RegisterRecord *recordOf(const char *name) { return manager->findRegister(registerOf(name)); }

  std::string log() const { return infoLog->getText(); }
  void clearLog() { infoLog = std::make_unique<ObjectInfoLog>(false, true); }

  RegManagerSetup setup;
  KeptShader *shader = nullptr;
  std::unique_ptr<GlslRegManager> manager;
  std::unique_ptr<PreliminaryTraverser> preliminary;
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
    ASSERT_TRUE(prepare(kVertex, "void main() {}\n", 0x1F));
    ASSERT_EQ(run(), kLinkOk);
  }

  RegisterId declare(uint8_t qualifier, const std::string &name, uint8_t rows = 4, uint8_t columns = 1) {
    GlslType type(BasicType::Float);
    type.rows = rows;
    type.columns = columns;
    type.storageQualifier = qualifier;
    return allocation->allocateDeclaration(type, name, 0, {}, 0);
  }
};

TEST_F(DeclarationRangeTest, EachQualifierTakesItsRangeUpToItsCapacity) {
  struct Case {
    const char *what;
    uint8_t qualifier;
    RegisterId first;
    uint32_t capacity; // 0: too many to fill here
  };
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
    ASSERT_TRUE(prepare(kVertex, "void main() {}\n", 0x1F));
    run();
    uint32_t count = c.capacity ? c.capacity : 3;
    for (uint32_t i = 0; i < count; ++i)
      ASSERT_EQ(declare(c.qualifier, "v" + std::to_string(i)), c.first + i) << i;
    EXPECT_EQ(allocation->resultCode, kLinkOk);
    if (!c.capacity)
      continue;
    EXPECT_EQ(declare(c.qualifier, "one too many"), 0u);
    EXPECT_EQ(allocation->resultCode, kRegRangeFull);
  }
}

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
    ASSERT_TRUE(prepare(kVertex, "void main() {}\n", 0x1F));
    run();
    EXPECT_EQ(declare(c.qualifier, "x", c.rows, c.columns), 0u);
    EXPECT_EQ(allocation->resultCode, c.code);
  }
}

TEST_F(DeclarationRangeTest, ASubroutineUniformWithoutLocationGetsNoRegister) {
  GlslType type(BasicType::Subroutine);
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
  const Case cases[] = {
      {"local", kVertex, "void main() { float t = 2.0; gl_Position = vec4(t); }\n", "t", RegisterCategory::Temporary},
      {"attribute", kVertex, "attribute vec4 a;\nvoid main() { gl_Position = a; }\n", "a",
       RegisterCategory::Attribute},
      {"output", kVertex, "varying vec4 v;\nvoid main() { v = vec4(1.0); }\n", "v", RegisterCategory::Output},
      {"input", kFragment, "varying vec4 v;\nvoid main() { gl_FragColor = v; }\n", "v", RegisterCategory::Input},
      {"fragment output", kFragment, "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n", "c",
       RegisterCategory::FragmentOutput},
      {"system value", kVertex, "#version 330\nvoid main() { gl_Position = vec4(float(gl_VertexID)); }\n",
       "gl_VertexID", RegisterCategory::SystemValueInput},
      {"uniform", kFragment, "uniform float u;\nvoid main() { gl_FragColor = vec4(u); }\n", "u",
       RegisterCategory::Uniform},
      {"structure", kFragment, "struct S { float a; };\nuniform S s;\nvoid main() { gl_FragColor = vec4(s.a); }\n",
       "s", RegisterCategory::Structure},
      {"block", kFragment,
       "#version 430\nbuffer B { float x; } b;\nout vec4 c;\nvoid main() { c = vec4(b.x); }\n", "b",
       RegisterCategory::Block},
      {"shared", kCompute,
       "#version 430\nlayout(local_size_x = 1) in;\nshared float s;\nvoid main() { s = 1.0; }\n", "s",
       RegisterCategory::SharedVariable},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(allocate(c.stage, c.source), kLinkOk) << log();
    RegisterId id = registerOf(c.name);
    EXPECT_EQ(decodeRegisterId(id).category, c.category) << std::hex << id;
    ASSERT_NE(manager->findRegister(id), nullptr);
    // A selected member is used, not the aggregate it belongs to.
    MemberRegisterMap *members = c.category == RegisterCategory::Structure ? getStructMemberMap()
                                 : c.category == RegisterCategory::Block   ? getBlockMemberMap()
                                                                           : nullptr;
    RegisterId used = members ? members->getMember(id, 0)->registerId : id;
    ASSERT_NE(manager->findRegister(used), nullptr);
    EXPECT_EQ(manager->findRegister(used)->used, 1);
  }
}

TEST_F(AllocationPassTest, GlVertexThroughFtransformAndDirectlyIsOneAttribute) {
  ASSERT_EQ(allocate(kVertex, "void main() { gl_Position = ftransform() + gl_Vertex; }\n"), kLinkOk) << log();
  ASSERT_EQ(manager->attributes.size(), 1u);
  EXPECT_EQ(manager->attributes[0].name, "gl_Vertex");
  EXPECT_EQ(registerOf("gl_Vertex"), 1u);
  ASSERT_EQ(manager->uniforms.size(), 1u);
  EXPECT_EQ(manager->uniforms[0].name, "gl_ModelViewProjectionMatrix");
}

TEST_F(AllocationPassTest, ClipVertexAndClipDistanceConflictInEitherOrder) {
  const char *sources[] = {
      "#version 130\nvoid main() { gl_ClipVertex = vec4(0.0); gl_ClipDistance[0] = 1.0; }\n",
      "#version 130\nvoid main() { gl_ClipDistance[0] = 1.0; gl_ClipVertex = vec4(0.0); }\n",
  };
  for (const char *source : sources) {
    SCOPED_TRACE(source);
    clearLog();
    EXPECT_EQ(allocate(kVertex, source), kLinkError);
    EXPECT_EQ(log(), "[Traverser] gl_ClipDistance and gl_ClipVertex were used in the same shader.\n");
  }
}

TEST_F(AllocationPassTest, InterfaceBlockMembersArePrefixedByDirectionAndBlockName) {
  struct Case {
    const char *what;
    uint8_t stage;
    const char *source;
    const char *member;
  };
  const Case cases[] = {
      {"output with instance", kVertex,
       "#version 330\nout VertexData { vec4 m; } vd;\nvoid main() { vd.m = vec4(1.0); }\n", "_O;VertexData;m"},
      {"input with instance", kFragment,
       "#version 330\nin VertexData { vec4 m; } vd;\nout vec4 c;\nvoid main() { c = vd.m; }\n",
       "_I;VertexData;m"},
      {"output without instance", kVertex,
       "#version 330\nout VertexData { vec4 m; };\nvoid main() { m = vec4(1.0); }\n", "m"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(allocate(c.stage, c.source), kLinkOk) << log();
    const std::vector<VaryingRecord> &records =
        c.stage == kVertex ? manager->outputVariables : manager->inputVariables;
    std::vector<std::string> names;
    for (const VaryingRecord &record : records)
      names.push_back(record.name);
    EXPECT_NE(std::find(names.begin(), names.end(), c.member), names.end());
    ASSERT_EQ(manager->blocks.size(), 1u);
    EXPECT_EQ(manager->blocks[0].name, "VertexData");
  }
}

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
    ASSERT_EQ(allocate(kVertex, c.source), kLinkOk) << log();
    RegisterId structure = registerOf("s");
    ASSERT_EQ(decodeRegisterId(structure).category, RegisterCategory::Structure);
    MemberRegisterMap *members = getStructMemberMap();
    ASSERT_EQ(members->getMemberCount(structure), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
      const RegisterRecord *member = manager->findRegister(members->getMember(structure, i)->registerId);
      ASSERT_NE(member, nullptr) << i;
      EXPECT_EQ(member->variableType.memberNumber, i) << i;
      EXPECT_EQ(member->variableType.parentRegisterId, structure) << i;
      const std::string &name = member->category == uint8_t(RegisterCategory::Uniform)
                                    ? static_cast<const GlslVariable *>(member)->name
                                    : static_cast<const VaryingRecord *>(member)->name;
      EXPECT_EQ(name, c.names[i]) << i;
    }
  }
}

TEST_F(AllocationPassTest, AnArrayOfUniformBlocksIsOneRecordPerElement) {
  ASSERT_EQ(allocate(kFragment, "#version 420\nlayout(std140, binding = 2) uniform B { vec4 x; } b[4];\n"
                                "out vec4 c;\nvoid main() { c = b[0].x + b[3].x; }\n"),
            kLinkOk)
      << log();
  ASSERT_EQ(manager->blocks.size(), 4u);
  for (uint32_t e = 0; e < 4; ++e) {
    EXPECT_EQ(manager->blocks[e].variableType.binding, 2 + e) << e;
    EXPECT_EQ(manager->blocks[e].elementIndex, int32_t(e)) << e;
    EXPECT_EQ(manager->blocks[e].sharedLayout, 1) << e;
  }
  EXPECT_EQ(registerOf("b"), 0x50000000u);
  // Each element has its own member register, the members of consecutive
  // elements side by side.
  EXPECT_EQ(manager->uniforms.size(), 4u);
  MemberRegisterMap *members = getBlockMemberMap();
  for (uint32_t e = 0; e < 4; ++e)
    EXPECT_EQ(members->getArrayMember(0x50000000u, 0, e)->registerId, 0x20000000u + e) << e;
}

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
    setup.lastSeparableStage = c.lastSeparableStage;
    ASSERT_TRUE(prepare(kVertex, source));
    // What the preliminary pass's array analysis records of the selections.
    preliminary->selectedMemberQualifiers = {uint32_t(StorageQualifier::PositionOut)};
    ASSERT_EQ(run(), kLinkOk) << log();
    std::vector<std::string> names;
    for (const VaryingRecord &record : manager->outputVariables)
      names.push_back(record.name);
    EXPECT_EQ(names, c.outputs);
  }
}

//===----------------------------------------------------------------------===//
// Register requests.
//===----------------------------------------------------------------------===//

TEST_F(AllocationPassTest, AnUnreadUserOutputIsKeptOnlyWhereSomethingCanReadIt) {
  const char *source = "#version 330\nout vec4 v;\nvoid main() { v = vec4(1.0); gl_Position = v; }\n";
  struct Case {
    const char *what;
    uint32_t stageMask;
    uint8_t transformFeedback;
    RegisterCategory category;
  };
  const Case cases[] = {
      {"with a fragment stage", 0x11, 0, RegisterCategory::Output},
      {"with a geometry stage", 0x09, 0, RegisterCategory::Output},
      {"vertex only", 0x01, 0, RegisterCategory::Temporary},
      {"vertex only with transform feedback", 0x01, 1, RegisterCategory::Output},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    setup.transformFeedbackOnThisStage = c.transformFeedback;
    ASSERT_EQ(allocate(kVertex, source, c.stageMask), kLinkOk) << log();
    EXPECT_EQ(decodeRegisterId(registerOf("v")).category, c.category);
  }
}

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
    setup.separable = c.separable;
    EXPECT_EQ(allocate(kFragment, c.source, 0x10), c.code);
    EXPECT_EQ(log(), c.log);
  }
}

TEST_F(AllocationPassTest, ADoubleAttributeArrayCountsHalvesAndLocations) {
  ASSERT_EQ(allocate(kVertex, "#version 410\nin dmat3 a[3];\nvoid main() { gl_Position = vec4(a[1][0].x); }\n"),
            kLinkOk)
      << log();
  const RegisterRecord *record = recordOf("a");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->variableType.arrayElementCount, 6u);
  // Three elements of three columns each.
  EXPECT_EQ(manager->maxAttributeSlots, 9u);
}

TEST_F(AllocationPassTest, AUniformWithoutVeiListCarriesTheUnplacedElement) {
  ASSERT_EQ(allocate(kFragment, "uniform vec4 u;\nvoid main() { gl_FragColor = u; }\n"), kLinkOk) << log();
  ASSERT_EQ(manager->uniforms.size(), 1u);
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
  const Case cases[] = {{"extent recorded", true, 2}, {"no extent", false, -2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(prepare(kFragment, "void main() { gl_FragData[1] = vec4(1.0); }\n"));
    std::vector<SymbolNode *> data = uses("gl_FragData");
    ASSERT_EQ(data.size(), 1u);
    int32_t declared = data[0]->type->arraySizes[0];
    ASSERT_GT(declared, 2);
    // The preliminary pass records 2 for the index 1; without that record
    // the declared size stays.
    if (c.extentRecorded)
      EXPECT_EQ(preliminary->implicitArraySizes[uint32_t(data[0]->uniqueId)], 2);
    else
      preliminary->implicitArraySizes.erase(uint32_t(data[0]->uniqueId));
    ASSERT_EQ(run(), kLinkOk) << log();
    EXPECT_EQ(data[0]->type->arraySizes[0], c.size == -2 ? declared : c.size);
    EXPECT_EQ(manager->fragmentOutputs[0].variableType.arrayElementCount, uint32_t(data[0]->type->arraySizes[0]));
  }
}

TEST_F(AllocationPassTest, EveryUseOfAVariableSharesItsRegister) {
  ASSERT_EQ(allocate(kFragment, "uniform float u;\nfloat f() { return u * 2.0; }\n"
                                "void main() { gl_FragColor = vec4(u + f()); }\n"),
            kLinkOk)
      << log();
  std::vector<SymbolNode *> named = uses("u");
  ASSERT_EQ(named.size(), 2u);
  EXPECT_NE(named[0]->reservedWord, 0);
  EXPECT_EQ(named[0]->reservedWord, named[1]->reservedWord);
  EXPECT_EQ(manager->uniforms.size(), 1u);
}

TEST_F(AllocationPassTest, OnlyCalledFunctionsAreWalkedAtTheirCalls) {
  ASSERT_EQ(allocate(kFragment, "uniform float u; uniform float v;\nfloat unused() { return v; }\n"
                                "float f() { return u * 2.0; }\n"
                                "void main() { gl_FragColor = vec4(f()); }\n"),
            kLinkOk)
      << log();
  EXPECT_NE(registerOf("u"), 0u);
  EXPECT_EQ(registerOf("v"), 0u);
  EXPECT_EQ(manager->uniforms.size(), 1u);
}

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
    ASSERT_EQ(allocate(kFragment, std::string("uniform float u;\n") + c.function + "\nvoid main() { " + c.call +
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
      return true;
    };
    traverseTree(shader->result->root, &walk);
    ASSERT_EQ(walk.calls.size(), 1u);
    EXPECT_EQ(walk.calls[0]->reservedAggregateByte, c.flagged);
  }
}

TEST_F(AllocationPassTest, AnArrayArgumentOfACallIsIndexed) {
  ASSERT_EQ(allocate(kFragment, "uniform vec4 a[4];\nvec4 f(vec4 b[4]) { return b[1]; }\n"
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
  const Case cases[] = {{"i", 1}, {"1", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index);
    ASSERT_EQ(allocate(kFragment, std::string("uniform vec4 a[4];\nuniform int i;\n"
                                              "void main() { gl_FragColor = a[") +
                                      c.index + "]; }\n"),
              kLinkOk)
        << log();
    ASSERT_NE(recordOf("a"), nullptr);
    EXPECT_EQ(recordOf("a")->indirectlyIndexed, c.indexed);
  }
}

TEST_F(AllocationPassTest, OnlyReadsOfTheFramebufferOutsideASampleFetchSetTheTraverserFlag) {
  struct Case {
    const char *what;
    bool insideFetch;
    uint8_t flag;
  };
  const Case cases[] = {{"inside the fetch", true, 0}, {"anywhere else", false, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(prepare(kFragment, "void main() {}\n"));
    GlslType *type = poolNew<GlslType>(BasicType::Float);
    type->rows = 4;
    type->storageQualifier = uint8_t(StorageQualifier::LastFragData);
    SymbolNode *lastFragData =
        poolNew<SymbolNode>(SourceLocation(), type, PoolString::create("gl_LastFragData"), 900);
    ConstantUnion *sample = poolNew<ConstantUnion>();
    sample->setInt(0);
    TreeNode *read = lastFragData;
    if (c.insideFetch)
      read = poolNew<BinaryNode>(SourceLocation(), type, uint16_t(OpReadAtFragmentSampleZAREL), lastFragData,
                                 poolNew<ConstantNode>(SourceLocation(), type, sample));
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
template <typename Base> class RecordingManager : public Base {
public:
  RecordingManager(const RegManagerSetup &setup, std::vector<std::string> &calls, std::string failing)
      : Base(setup), calls(calls), failing(std::move(failing)) {}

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
  int32_t note(const std::string &family) {
    calls.push_back(family);
    return family == failing ? 10 : 0;
  }

  std::vector<std::string> &calls;
  std::string failing;
};

std::unique_ptr<GlslRegManager> makeRecording(uint8_t stage, const RegManagerSetup &setup,
                                              std::vector<std::string> &calls, const std::string &failing) {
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
    setup.stageMask = 0x11;
    std::vector<std::string> calls;
    std::unique_ptr<GlslRegManager> manager = makeRecording(kVertex, setup, calls, c.failing);
    manager->uniforms.resize(2);
    UsedArrayRows rows;
    EXPECT_EQ(manager->allocate(rows), c.failing.empty() ? 0 : 10);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(manager->stageUsedRows, &rows);
  }
}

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
  const Case cases[] = {
      {"vertex only", kVertex, 0x01, 0, 0, false, {"fixed function"}},
      {"vertex only, compute too", kVertex, 0x21, 0, 0, false, {"fixed function"}},
      {"vertex only, separable", kVertex, 0x01, 1, 1, false, {"pack outputs"}},
      {"vertex and fragment", kVertex, 0x11, 0, 0, false, {"pack outputs"}},
      {"tessellation control without inputs", 1, 0x17, 0, 0, false, {}},
      {"tessellation control", 1, 0x17, 0, 0, true, {"match inputs", "pack outputs", "pack patch outputs"}},
      {"tessellation evaluation last", 2, 0x07, 0, 0, false, {"match inputs", "match patch inputs", "fixed function"}},
      {"tessellation evaluation, geometry after", 2, 0x0F, 0, 0, false,
       {"match inputs", "match patch inputs", "pack outputs"}},
      {"geometry without fragment", kGeometry, 0x09, 0, 0, false, {"match inputs", "fixed function"}},
      {"geometry with fragment", kGeometry, 0x19, 0, 0, false, {"match inputs", "pack outputs"}},
      {"fragment only", kFragment, 0x10, 0, 0, false, {"fixed function", "fragment intermediates"}},
      {"fragment only, separable", kFragment, 0x10, 1, 1, false, {"match inputs", "fragment intermediates"}},
      {"vertex and fragment", kFragment, 0x11, 0, 0, false, {"match inputs", "fragment intermediates"}},
      {"compute", kCompute, 0x20, 0, 0, false, {"match inputs"}},
  };
  const std::vector<std::string> before = {"blocks complete", "buffer blocks", "attributes", "system values"};
  __GLshaderVaryingList previousOutputs;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RegManagerSetup setup;
    setup.stageMask = c.stageMask;
    setup.firstSeparableStage = c.firstSeparable;
    setup.lastSeparableStage = c.lastSeparable;
    setup.separable = c.firstSeparable | c.lastSeparable;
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

} // namespace
} // namespace qa
