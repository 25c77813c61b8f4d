// The whole-tree copy: a copy of a compiled tree made in another pool with
// another type table has the same shape, operators, names, ids, types and
// constant values, shares no node, and stays whole after the compile that
// it was copied from is gone.
#include "tests/core/glsl_fe/BuiltinCompilerFixture.h"

#include "core/glsl_fe/tree/TreeCopy.h"
#include "core/glsl_fe/tree/TreeTraverser.h"
#include "core/glsl_fe/types/ConstantUnion.h"
#include "core/glsl_fe/types/TypeTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace qa {
namespace {

/// One line per node in walk order, and every node visited.
struct Signature : TreeTraverser {
  // Text without any addresses, so that the walks of two trees in different pools can be compared
  // for equality.
  std::vector<std::string> lines;
  // The addresses serve the opposite check: no node or type of the copy may be one of the
  // source's. They dangle once the source tree is destroyed, while the text stays valid.
  std::vector<const TreeNode *> nodes;
  std::vector<const GlslType *> types;

  // A type is written as basic type, rows and columns, so a float scalar differs from a vec2.
  // Array sizes and qualifiers are not part of the text.
  void add(const TreeNode *node, const std::string &line) {
    const TypedNode *typed = node->getAsTyped();
    std::string type = typed && typed->type
                           ? " type " + std::to_string(int(typed->type->basicType)) + "x" +
                                 std::to_string(typed->type->rows) + "x" + std::to_string(typed->type->columns)
                           : "";
    lines.push_back(std::to_string(int(node->getKind())) + " " + line + type + " line " +
                    std::to_string(getSourceLine(node->location)));
    nodes.push_back(node);
    if (typed)
      types.push_back(typed->type);
  }
};

// For node classes with an operator; recordPlain serves those without one. Returning true lets the
// walk go on to the children. The cast holds because signatureOf starts these walks with a
// Signature.
template <typename Node> bool record(int, Node *node, TreeTraverser *t) {
  static_cast<Signature *>(t)->add(node, "op " + std::to_string(int(node->op)));
  return true;
}
template <typename Node> bool recordPlain(int, Node *node, TreeTraverser *t) {
  static_cast<Signature *>(t)->add(node, "");
  return true;
}

Signature signatureOf(TreeNode *root) {
  Signature walk;
  // Inner nodes are recorded before their children and not again after them, which gives one line
  // per node.
  walk.preVisit = 1;
  walk.visitSymbol = [](SymbolNode *node, TreeTraverser *t) {
    static_cast<Signature *>(t)->add(node, std::string("symbol ") + node->name->c_str() + " " +
                                               std::to_string(node->uniqueId));
  };
  walk.visitConstant = [](ConstantNode *node, TreeTraverser *t) {
    std::string values;
    // The component count of the type bounds the read, as the node has no length of its own.
    // Values are written as raw bits, so even a NaN or a negative zero has to match exactly.
    for (uint32_t i = 0; i < node->type->getComponentCount(); ++i)
      values += " " + std::to_string(node->values[i].value.bits);
    // A constant that was folded from a const variable keeps that name: a use of k in the shader
    // ends in " of k", while a literal has no such suffix.
    const PoolString *variable = node->getSourceVariableName();
    static_cast<Signature *>(t)->add(node,
                                     "constant" + values + (variable ? std::string(" of ") + variable->c_str() : ""));
  };
  walk.visitBinary = record<BinaryNode>;
  walk.visitUnary = record<UnaryNode>;
  walk.visitAggregate = [](int visit, AggregateNode *node, TreeTraverser *t) {
    // This must run first, because it adds the line to which the next statement appends the name.
    record(visit, node, t);
    static_cast<Signature *>(t)->lines.back() += node->name ? std::string(" ") + node->name->c_str() : "";
    return true;
  };
  walk.visitBranch = record<BranchNode>;
  walk.visitSelection = recordPlain<SelectionNode>;
  walk.visitLoop = recordPlain<LoopNode>;
  walk.visitSwitch = recordPlain<SwitchNode>;
  walk.visitCase = recordPlain<CaseNode>;
  traverseTree(root, &walk);
  return walk;
}

// Every node kind the copy handles: loops of both kinds, a switch with its
// cases, selections of both kinds, branches, calls, constants, folded
// const variables and an aggregate initializer.
const char kShader[] = R"(#version 430
const float k = 2.5;
uniform int n;
layout(std430) buffer B { float data[]; };
float f(float x) { return x * k; }
void main() {
  float s[2] = { 1.0, 2.0 };
  for (int i = 0; i < n; ++i) {
    if (i == 3) continue;
    s[0] += f(float(i));
  }
  do { s[1] -= 1.0; } while (s[1] > 0.0);
  switch (n) {
  case 1: s[0] = n > 2 ? s[1] : -s[0]; break;
  default: break;
  }
  data[0] = s[0] + s[1];
}
)";

TEST(TreeCopy, TheCopyMatchesAndOutlivesItsSource) {
  CompilerContextFixture compilers;
  const char *strings[] = {kShader};
  ShaderSourceRecord source;
  source.stage = 5;
  source.count = 1;
  source.strings = strings;
  CompileResult *compile = nullptr;
  ASSERT_TRUE(compilers.context->compiler.compileShader(source, &compile))
      << (compile ? compile->getInfoLogText() : "");
  ASSERT_NE(compile->root, nullptr);
  // Taken while the source tree still exists; its strings are what the copy is compared with after
  // the compile is destroyed.
  Signature original = signatureOf(compile->root);
  std::set<NodeKind> kinds;
  for (const TreeNode *node : original.nodes)
    kinds.insert(node->getKind());
  // Guards the shader itself. If an edit, or a new folding, removed the last node of some kind,
  // the comparisons below would still pass without covering that kind.
  for (NodeKind kind : {NodeKind::Constant, NodeKind::Symbol, NodeKind::Unary, NodeKind::Binary, NodeKind::Aggregate,
                        NodeKind::Selection, NodeKind::Loop, NodeKind::Branch, NodeKind::Switch, NodeKind::Case})
    EXPECT_EQ(kinds.count(kind), 1u) << "the shader makes no node of kind " << int(kind);

  PoolAllocator *copyPool = createContextPoolAllocator();
  ASSERT_NE(copyPool, nullptr);
  TypeTable copyTypes;
  TreeNode *copy = nullptr;
  {
    // The copy's nodes are allocated from the current pool, so the copy's own pool is current just
    // for this call. Copying into the compile's pool would tie the copy to the lifetime of its
    // source.
    CurrentPoolScope scope(copyPool);
    copy = copyTree(compile->root, copyTypes);
  }
  ASSERT_NE(copy, nullptr);
  Signature copied = signatureOf(copy);
  EXPECT_EQ(copied.lines, original.lines);

  std::set<const TreeNode *> originalNodes(original.nodes.begin(), original.nodes.end());
  for (const TreeNode *node : copied.nodes)
    EXPECT_EQ(originalNodes.count(node), 0u) << "a node is shared with the source";
  std::set<const GlslType *> originalTypes(original.types.begin(), original.types.end());
  for (const GlslType *type : copied.types) {
    EXPECT_EQ(originalTypes.count(type), 0u) << "a type is shared with the source";
    if (type) {
      // Looking up a type that the table already holds returns that same pointer, so equality
      // proves that the copied node uses the table's type and not a loose duplicate.
      EXPECT_EQ(copyTypes.getCanonicalType(*type), type) << "a copied type is not the table's";
    }
  }

  // Under AddressSanitizer anything left in the compile's pools is a use
  // after free here.
  destroyCompileResult(compile);
  // Walks the copy alone. From here on the node and type addresses kept in the original signature
  // must not be followed.
  EXPECT_EQ(signatureOf(copy).lines, original.lines);

  // The table is emptied while the pool that was current when its types were made still exists,
  // hence before the pool is destroyed.
  copyTypes.clear();
  destroyPoolAllocator(&copyPool);
}

TEST(TreeCopy, ANullTreeCopiesToNull) {
  TypeTable types;
  EXPECT_EQ(copyTree(nullptr, types), nullptr);
}

// A hook may replace a node, hold it back (its aggregate keeps the other
// children without a gap) or let it be copied; the constant of a type with
// an unsized dimension keeps no values.
TEST(TreeCopy, AHookReplacesOrHoldsBackNodes) {
  PoolAllocator *pool = createContextPoolAllocator();
  ASSERT_NE(pool, nullptr);
  {
    CurrentPoolScope scope(pool);
    // Declared after the scope, so it is destroyed first, while the pool is still current and
    // alive.
    TypeTable types;
    GlslType *floatType = types.getCanonicalType(GlslType(BasicType::Float));
    GlslType unsized(BasicType::Float);
    unsized.arraySizes.sizes = PoolVector<int32_t>::create();
    // A size of -1 marks the unsized dimension.
    unsized.arraySizes.sizes->pushBack(-1);
    GlslType *unsizedType = types.getCanonicalType(unsized);
    // The values 0, 1 and 2 double as labels by which the hook below recognises the children.
    ConstantUnion *values = pool->allocateArray<ConstantUnion>(3);
    for (uint32_t i = 0; i < 3; ++i)
      values[i].setFloat(float(i));
    auto *root = poolNew<AggregateNode>(SourceLocation(), floatType, uint16_t(OpSequence));
    for (uint32_t i = 0; i < 3; ++i)
      root->children.pushBack(poolNew<ConstantNode>(SourceLocation(), floatType, values + i));
    root->children.pushBack(poolNew<ConstantNode>(SourceLocation(), unsizedType, values));

    struct Hook : TreeCopyHook {
      TreeNode *replacement = nullptr;
    } hook;
    hook.replacement = poolNew<ConstantNode>(SourceLocation(), floatType, values + 2);
    // The lambda captures nothing and reaches its state through the hook argument. Child 0 is
    // answered with null and so held back, child 1 is replaced, and child 2 is copied. The unsized
    // constant also starts with 0, so the array test is what keeps it from being held back. The
    // root is no constant and is copied too.
    hook.beforeCopy = [](const TreeNode &source, TreeNode **copy, TreeCopyHook &h) {
      const ConstantNode *constant = source.getAsConstant();
      if (!constant || !constant->values || constant->values[0].value.f == 2.0f ||
          constant->type->isArray())
        return TreeCopyHook::Answer::Copy;
      *copy = constant->values[0].value.f == 0.0f ? nullptr : static_cast<Hook &>(h).replacement;
      return TreeCopyHook::Answer::Replaced;
    };
    TreeNode *copy = nullptr;
    ASSERT_TRUE(copyTree(root, types, hook, &copy));
    AggregateNode *sequence = copy ? copy->getAsAggregate() : nullptr;
    ASSERT_NE(sequence, nullptr);
    ASSERT_EQ(sequence->children.size(), 3u) << "the held-back child leaves no gap";
    // The replacement is linked as it is, without being copied. Its value is 2 as well, so it is
    // told from the copied child by address.
    EXPECT_EQ(sequence->children[0], hook.replacement);
    EXPECT_FLOAT_EQ(sequence->children[1]->getAsConstant()->values[0].value.f, 2.0f);
    EXPECT_NE(sequence->children[1], root->children[2]);
    EXPECT_EQ(sequence->children[2]->getAsConstant()->values, nullptr) << "an unsized constant keeps no values";
  }
  destroyPoolAllocator(&pool);
}

} // namespace
} // namespace qa
