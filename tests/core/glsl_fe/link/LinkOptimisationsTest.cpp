// The link-time optimisations over whole links by the real front end: the
// demotion of outputs no later stage reads, the shader shapes recorded for
// the draw path, the reordering of main()'s statements behind a discard
// and the motion-blur loop guard. Each row is a small program linked
// through linkProgramGlsl; the linked stage trees the program keeps show
// the rewrites.
#include "tests/core/glsl_fe/link/LinkOptimisationRows.h"
#include "tests/core/glsl_fe/link/ProgramLinkFixture.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/link/inc/DiscardReordering.h"
#include "core/glsl_fe/link/inc/UnconsumedOutputs.h"
#include "core/glsl_fe/types/TypeTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qa {
namespace {

using namespace optimisation_rows;

/// Sets one setting for the scope and gives the old value back.
class SettingScope {
public:
  // The members are initialised before the body runs, so saved takes the old value before the
  // write through slot replaces it.
  SettingScope(int32_t &setting, int32_t value) : slot(setting), saved(setting) { slot = value; }
  // Runs on every way out of the scope, including the early return of a failed ASSERT, so a
  // failing test does not leave its setting to the tests after it.
  ~SettingScope() { slot = saved; }

private:
  // A reference to the setting itself, not a copy, so the setting has to outlive the scope.
  int32_t &slot;
  int32_t saved;
};

// Turns the linked program into short strings, so that a test compares plain words and a failure
// prints them. The helpers read whatever the last link left in program, so a test asserts the link
// before it asks them anything.
class OptimisationLinkTest : public ProgramLinkFixture {
protected:
  /// The names (built-ins as "usage N") stage \p stage published as outputs.
  std::vector<std::string> published(uint8_t stage) const {
    std::vector<std::string> names;
    // Without a program or a list the result is empty, just as for a stage that publishes nothing.
    // An empty answer therefore says something about the outputs only after a successful link.
    const __GLshaderVaryingList *list = program ? program->mOutVaryingList[stage] : nullptr;
    for (uint32_t i = 0; list && i < list->varyings.size(); ++i) {
      const __GLshaderVarying &v = list->varyings[i];
      // Built-ins are listed by usage number even when they have a name, so a row that asks for
      // one has to spell it as "usage " and the number.
      names.push_back(v.usage == kUserVaryingUsage ? v.name : "usage " + std::to_string(v.usage));
    }
    return names;
  }
  bool publishes(uint8_t stage, const std::string &name) const {
    const std::vector<std::string> names = published(stage);
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  // Dereferences both pointers unchecked: call it only after a successful link of a program that
  // has this stage.
  const ShaderMetadataImpl &stage(uint8_t code) const { return *program->mShadersMetadata[code]; }

  /// The statements of main() in the linked tree of \p stageCode, each as
  /// the variable it assigns, "if:discard" or "if:return" for a selection
  /// holding one, "for" and "guard" for a loop and its zero-velocity guard,
  /// "call:" and the callee's name for a call.
  std::vector<std::string> mainStatements(uint8_t stageCode) const {
    std::vector<std::string> described;
    // Each missing link of the chain (program, stage result, root, body) ends in an empty list,
    // which join() turns into "" and which then fails against any expected order.
    CompileResult *result = program ? program->stageResults[stageCode] : nullptr;
    AggregateNode *root = result && result->root ? result->root->getAsAggregate() : nullptr;
    for (uint32_t i = 0; root && i < root->children.size(); ++i) {
      AggregateNode *function = root->children[i] ? root->children[i]->getAsAggregate() : nullptr;
      // Function names are stored with the open parenthesis and the parameter codes behind it, so
      // main without parameters is "main(" and a comparison with "main" would find nothing.
      if (!function || function->op != OpFunction || !function->name || !function->name->equals("main("))
        continue;
      AggregateNode *body = function->children[1] ? function->children[1]->getAsAggregate() : nullptr;
      // Each statement gives exactly one entry, "?" when it has no better description, so a
      // statement that was moved, added or lost shows up in the joined text.
      for (uint32_t j = 0; body && j < body->children.size(); ++j)
        described.push_back(describe(body->children[j]));
    }
    return described;
  }

  // The order of the tests matters: wrappers, loops and calls are recognised first, then
  // selections, and what is left is taken as a write. A null statement falls through all of them
  // and gives "?".
  static std::string describe(TreeNode *statement) {
    AggregateNode *sequence = statement ? statement->getAsAggregate() : nullptr;
    // A sequence around a single statement takes that statement's name, however many such wrappers
    // there are, so wrapped and bare statements read alike.
    if (sequence && sequence->op == OpSequence && sequence->children.size() == 1)
      return describe(sequence->children[0]);
    // A for statement is recognised as a pair whose second child is the loop. A loop node in any
    // other position ends as "?".
    if (sequence && sequence->op == OpSequence && sequence->children.size() == 2 && sequence->children[1] &&
        sequence->children[1]->getAsLoop())
      return "for";
    if (sequence && sequence->op == OpFunctionCall && sequence->name)
      return std::string("call:") + sequence->name->c_str();
    // A guard is known by its form alone: an equality condition with an aggregate on both sides.
    // An ordinary if/else with == and two blocks would also read as "guard", even with a discard
    // inside, because this test comes before the one for jumps.
    if (SelectionNode *selection = statement ? statement->getAsSelection() : nullptr) {
      if (selection->falseBranch && selection->falseBranch->getAsAggregate() && selection->condition->getAsBinary() &&
          selection->condition->getAsBinary()->op == OpEqual && selection->trueBranch->getAsAggregate())
        return "guard";
      // Unwraps a block of one statement, so "if (c) discard;" and "if (c) { discard; }" both give
      // "if:discard". A block of two or more stays an aggregate, has no jump to show and gives
      // "if".
      TreeNode *branch = selection->trueBranch;
      AggregateNode *block = branch ? branch->getAsAggregate() : nullptr;
      if (block && block->children.size() == 1)
        branch = block->children[0];
      BranchNode *jump = branch ? branch->getAsBranch() : nullptr;
      // Other jumps, and branches that are no jump at all, give plain "if". The false branch is
      // not looked at here.
      return jump && jump->op == OpKill ? "if:discard" : jump && jump->op == OpReturn ? "if:return" : "if";
    }
    // Swizzles and indexing are binary nodes too, with the object on the left, so following the
    // left operands from a write to a[i].x ends at the symbol a.
    BinaryNode *write = statement ? statement->getAsBinary() : nullptr;
    TreeNode *target = write ? write->left : nullptr;
    while (target && target->getAsBinary())
      target = target->getAsBinary()->left;
    SymbolNode *symbol = target ? target->getAsSymbol() : nullptr;
    return symbol && symbol->name ? symbol->name->c_str() : "?";
  }

  // Puts single spaces between the parts and none at the ends: {"a", "if:discard"} gives "a
  // if:discard", and an empty list gives "".
  static std::string join(const std::vector<std::string> &parts) {
    std::string text;
    for (const std::string &part : parts)
      text += (text.empty() ? "" : " ") + part;
    return text;
  }
};

//===----------------------------------------------------------------------===//
// Demotion of outputs no later stage reads.
//===----------------------------------------------------------------------===//

TEST_F(OptimisationLinkTest, OutputsNoLaterStageReadsBecomeTemporaries) {
  for (const DemotionRow &row : demotionRows()) {
    SCOPED_TRACE(row.what);
    // A row that does not link ends the test, because the check below would otherwise read a
    // program that is not there.
    ASSERT_EQ(link(row.sources, {}, row.separable), 1) << log();
    EXPECT_EQ(publishes(row.stage, row.name), row.kept) << join(published(row.stage));
  }
}

TEST_F(OptimisationLinkTest, OutputNamesMatchTheNextStagesInputsAsWritten) {
  struct Case {
    const char *a;
    const char *b;
    bool match;
  };
  // The match is not symmetric. "s;member" matches "s" because a ";" follows the common part,
  // while "sx" does not because an "x" does. The shorter name on the left, "s" against "s;member",
  // fails.
  const Case matches[] = {
      {"v", "v", true}, {"s;member", "s", true}, {"s", "s;member", false}, {"sx", "s", false}, {"s;", "s", true},
  };
  for (const Case &c : matches)
    EXPECT_EQ(varyingNamesMatch(c.a, c.b), c.match) << c.a << " / " << c.b;
  // The marker goes only from the front of a name. In "A_O;x" it follows the block name and has to
  // stay, since the comparison further down relies on that spelling.
  EXPECT_EQ(copyWithoutOutputMarker("_O;B;z"), "B;z");
  EXPECT_EQ(copyWithoutOutputMarker("A_O;x"), "A_O;x");

  // A fragment input recorded as the output the stage before writes, and
  // the outputs of that stage against it.
  TypeTable table;
  // Every symbol gets a type of its own. The traverser demotes by rewriting the qualifier in the
  // type, so a shared type would carry one symbol's demotion over to the others.
  auto symbol = [](const char *name, StorageQualifier qualifier) {
    GlslType *type = poolNew<GlslType>(BasicType::Float);
    type->storageQualifier = uint8_t(qualifier);
    return poolNew<SymbolNode>(SourceLocation(), type, PoolString::create(name), 1);
  };
  // The third constructor argument is what the next stage reads, the fourth collects what this
  // stage reads. The fragment stage is last and gets the empty set; the set it fills is handed to
  // the vertex traverser below, so the fragment symbols have to be dispatched first.
  VaryingNameSet none;
  VaryingNameSet inputs;
  UnconsumedOutputTraverser fragment(kFragment, table, none, inputs, false);
  fragment.dispatch(symbol("A_I;x", StorageQualifier::VaryingIn), nullptr);
  fragment.dispatch(symbol("s;member", StorageQualifier::VaryingIn), nullptr);
  fragment.dispatch(symbol("gl_Color", StorageQualifier::FragmentColorIn), nullptr);
  // "A_I;x" is recorded under the output spelling "A_O;x". gl_Color stands for two outputs,
  // because the facing of the primitive decides whether the front or the back colour arrives.
  EXPECT_EQ(inputs, (VaryingNameSet{"A_O;x", "gl_BackColor", "gl_FrontColor", "s;member"}));

  struct Output {
    const char *name;
    StorageQualifier qualifier;
    bool kept;
  };
  // "s" is kept although the set holds only "s;member", by the prefix match tested above. "t"
  // matches no entry, and the secondary colour goes because only gl_Color was read.
  const Output outputs[] = {
      {"A_O;x", StorageQualifier::VaryingOut, true},
      {"s", StorageQualifier::CentroidVaryingOut, true},
      {"t", StorageQualifier::SampleOut, false},
      {"gl_BackColor", StorageQualifier::PrimaryBackColorOut, true},
      {"gl_FrontSecondaryColor", StorageQualifier::SecondaryFrontColorOut, false},
  };
  VaryingNameSet vertexInputs;
  UnconsumedOutputTraverser vertex(kVertex, table, inputs, vertexInputs, false);
  for (const Output &o : outputs) {
    SymbolNode *node = symbol(o.name, o.qualifier);
    vertex.dispatch(node, nullptr);
    EXPECT_EQ(node->type->storageQualifier, uint8_t(o.kept ? o.qualifier : StorageQualifier::Temporary)) << o.name;
  }
}

//===----------------------------------------------------------------------===//
// Shader shapes for the draw path.
//===----------------------------------------------------------------------===//

TEST_F(OptimisationLinkTest, TheVertexPositionShapeIsFoundFromTheStagesWrites) {
  const std::vector<ShapeRow> rows = positionRows();
  for (const ShapeRow &row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(link(row.sources), 1) << log();
    const ShaderMetadataImpl &vertex = stage(kVertex);
    EXPECT_EQ(vertex.mBboxEligible, row.found ? 1 : 0);
    // The name lists are indexed only for a row with the shape, so rows without it may leave them
    // empty.
    EXPECT_EQ(vertex.mDriverUniformName, row.found ? row.first[0] : "");
    EXPECT_EQ(vertex.mSecondDriverUniformName, row.found ? row.second[0] : "");
  }
  // Without the setting no shape is looked for.
  SettingScope off(settings().OGL_bboxOptEnable, 0);
  // rows[0] has to be a row that has the shape; with any other the checks below would hold with
  // the setting on as well.
  ASSERT_EQ(link(rows[0].sources), 1) << log();
  EXPECT_EQ(stage(kVertex).mBboxEligible, 0);
  EXPECT_EQ(stage(kVertex).mDriverUniformName, "");
}

TEST_F(OptimisationLinkTest, TheBoundingBoxReadsThePositionAttributesLocation) {
  // The bindings keep a pointer to this array, so it has to live until the last link that uses
  // them.
  const AttributeBinding bound[] = {{"pos", 5}};
  LinkBindings bindings;
  bindings.attributeCount = 1;
  bindings.attributes = bound;
  const std::vector<ShapeRow> rows = positionRows();
  ASSERT_EQ(link(rows[0].sources, bindings), 1) << log();
  EXPECT_EQ(stage(kVertex).mPositionAttribIndex, 5);
  EXPECT_EQ(program->getPositionAttribIndex(), 5);
  // A stage without the shape reads none.
  ASSERT_EQ(link(rows[4].sources, bindings), 1) << log();
  // The same binding of "pos" to 5 is passed again, so -1 shows that the location is taken from
  // the shape and not from the binding alone. Rows 0 and 4 are picked by position: reordering
  // positionRows() changes what this test checks.
  EXPECT_EQ(program->getPositionAttribIndex(), -1);
}

TEST_F(OptimisationLinkTest, TheConstantColourIsOnlyMainsSingleUniformWrite) {
  const std::vector<ShapeRow> rows = colourRows();
  for (const ShapeRow &row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(link(row.sources), 1) << log();
    EXPECT_EQ(stage(kFragment).mEligibilityFlag, row.found ? 1 : 0);
    EXPECT_EQ(stage(kFragment).mFragmentUniformName, row.found ? row.first[0] : "");
  }
  SettingScope off(settings().OGL_enableDrawToClearPromotion, 0);
  ASSERT_EQ(link(rows[0].sources), 1) << log();
  EXPECT_EQ(stage(kFragment).mEligibilityFlag, 0);
  EXPECT_EQ(stage(kFragment).mFragmentUniformName, "");
}

TEST_F(OptimisationLinkTest, ThePassThroughShapeRecordsItsMatricesAndAttributes) {
  for (const ShapeRow &row : passThroughRows()) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(link(row.sources), 1) << log();
    // The flag is the one the constant colour test reads from the fragment stage; in the vertex
    // stage it reports the pass-through shape.
    EXPECT_EQ(stage(kVertex).mEligibilityFlag, row.found ? 1 : 0);
    // Compared for every row, so a row without the shape has to state the lists expected in that
    // case too.
    EXPECT_EQ(stage(kVertex).mDrawParamUniformNames, row.first);
    EXPECT_EQ(stage(kVertex).mDrawParamAttribNames, row.second);
  }
}

//===----------------------------------------------------------------------===//
// Discard reordering.
//===----------------------------------------------------------------------===//

TEST_F(OptimisationLinkTest, WorkTheDiscardDoesNotNeedMovesBehindIt) {
  for (const OrderRow &row : discardRows()) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(link(row.sources), 1) << log();
    EXPECT_EQ(join(mainStatements(kFragment)), row.order);
  }
}

TEST_F(OptimisationLinkTest, TheSettingsDecideWhetherTheDiscardPassRuns) {
  // The condition reads a.w, so a has to stay in front of the discard; b is used only by the final
  // write and can move behind it.
  const RowSources program = discardProgram(
      "void main() { vec4 a = u * 2.0; vec4 b = x * 3.0; if (a.w < 0.5) discard; gl_FragColor = a * b; }\n");
  struct Case {
    int32_t enable;
    int32_t maxNodes;
    bool reordered;
  };
  // The node limit is tested at its edge: for this main() 1 is too small and 2 is enough. An
  // enable value of 2 works like 1, and 0 wins over a generous limit.
  const Case cases[] = {{1, 0, false}, {1, 1, false}, {1, 2, true}, {1, 100, true}, {2, 100, true}, {0, 100, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "enable " << c.enable << " max nodes " << c.maxNodes);
    // Both scopes end with each round, so every case starts from the original settings.
    SettingScope enable(settings().OGL_discardOptEnable, c.enable);
    SettingScope nodes(settings().OGL_discardOptMaxNodesOnMain, c.maxNodes);
    ASSERT_EQ(link(program), 1) << log();
    EXPECT_EQ(join(mainStatements(kFragment)),
              c.reordered ? "a if:discard b gl_FragColor" : "a b if:discard gl_FragColor");
  }
}

TEST_F(OptimisationLinkTest, CallsTakeTheClassOfTheirBuiltIn) {
  struct Case {
    const char *name;
    int32_t classValue;
  };
  // Vertex emission, barriers and unknown names cannot be analysed;
  // images and atomics stay before the discard.
  const Case cases[] = {
      {"EmitVertex(", kUnanalysable},
      {"EndPrimitive(", kUnanalysable},
      {"barrier(", kUnanalysable},
      {"memoryBarrier(", kUnanalysable},
      {"noSuchFunction(", kUnanalysable},
      {"imageLoad(p21;vi2;", kStaysBeforeDiscard},
      {"atomicAdd(u1;u1;", kStaysBeforeDiscard},
      {"atomicCounterIncrement(au1;", kStaysBeforeDiscard},
  };
  for (const Case &c : cases) {
    // No shader is compiled here: the node carries nothing but a name, which is all the lookup is
    // given to work with.
    AggregateNode call(SourceLocation(), nullptr, OpFunctionCall);
    call.setName(PoolString::create(c.name));
    BuiltinOpInfo info;
    // The lookup succeeds even for "noSuchFunction(". That a name is unknown shows only in the id,
    // which the next check expects to map to kUnanalysable.
    EXPECT_EQ(getBuiltinOpInfo(call, info), kLinkOk) << c.name;
    EXPECT_EQ(builtinCallClass(info.id), c.classValue) << c.name;
  }
  // Derivatives and the samples that take them stay; explicit levels and
  // gradients may move.
  const std::pair<uint32_t, int32_t> operators[] = {
      {OpDFdx, 1},
      {OpFwidthFine, 1},
      {OpTexture2D, 1},
      {OpTexture2DBias, 1},
      {OpTexture2DProj, 1},
      {OpTexture2DProjBias, 1},
      {OpTextureQueryLod, 1},
      {OpTexture2DLod, 0},
      {OpTexture2DProjLod, 0},
      {OpTextureGrad, 0},
      {OpAdd, 0},
      {OpComma, 1},
      {OpNoise1, 2},
      {OpEmitVertex, 2},
      {291, 2},
  };
  for (const auto &[op, expected] : operators)
    EXPECT_EQ(operatorClass(op), expected) << op;
}

//===----------------------------------------------------------------------===//
// The motion-blur guard.
//===----------------------------------------------------------------------===//

TEST_F(OptimisationLinkTest, OnlyALoopThatAveragesItsOwnSamplesIsGuarded) {
  for (const OrderRow &row : blurRows()) {
    SCOPED_TRACE(row.what);
    // In the expected order a guarded loop reads "guard" and an untouched one "for", because
    // describe() does not look inside the guard's branches.
    ASSERT_EQ(link(row.sources), 1) << log();
    EXPECT_EQ(join(mainStatements(kFragment)), row.order);
  }
}

} // namespace
} // namespace qa
