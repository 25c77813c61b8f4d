// Symbol reads and built-in output writes in whole linked stages: members
// of arrays of structures in uniform blocks are read at their element's
// offset, opaque arguments of user functions reach the calls inside them,
// and built-in outputs are written as the kind their usage gives them.
#include "tests/core/glsl_fe/llvm_codegen/LinkedProgramFixture.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Operator.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace qa {
namespace {

class SymbolReads : public LinkedProgramFixture {
protected:
  /// The constant component offsets of the constant-buffer loads of the
  /// fragment stage's entry function, in order; -1 for a load whose offset
  /// is not a constant.
  std::vector<int64_t> constantBufferOffsets() {
    std::vector<int64_t> offsets;
    llvm::Function *entry = modules[kFragment]->getFunction("entry");
    if (!entry)
      return offsets;
    for (const llvm::Instruction &instruction : llvm::instructions(*entry)) {
      const auto *load = llvm::dyn_cast<llvm::LoadInst>(&instruction);
      const auto *address = load ? llvm::dyn_cast<llvm::GetElementPtrInst>(load->getPointerOperand()) : nullptr;
      const auto *buffer = address ? llvm::dyn_cast<llvm::CallInst>(address->getPointerOperand()) : nullptr;
      if (!buffer || !buffer->getCalledFunction() ||
          !buffer->getCalledFunction()->getName().startswith("orvx.OrvISA.GetBufferPtr"))
        continue;
      const auto *offset = llvm::dyn_cast<llvm::ConstantInt>(address->getOperand(address->getNumOperands() - 1));
      offsets.push_back(offset ? offset->getSExtValue() : -1);
    }
    return offsets;
  }

  /// The binding number the first sample of the fragment stage reads its
  /// texture through; -1 when there is none.
  int64_t sampledBinding() {
    llvm::Function *entry = modules[kFragment]->getFunction("entry");
    if (!entry)
      return -1;
    for (const llvm::Instruction &instruction : llvm::instructions(*entry)) {
      const auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction);
      if (!call || !call->getCalledFunction() || !call->getCalledFunction()->getName().startswith("orvx.OrvISA.sampleptr"))
        continue;
      for (const llvm::Value *operand : call->args()) {
        const auto *pointer = llvm::dyn_cast<llvm::CallInst>(operand);
        if (pointer && pointer->getCalledFunction() &&
            pointer->getCalledFunction()->getName().startswith("orvx.OrvISA.GetBufferPtr") &&
            pointer->getType()->getPointerElementType()->isVectorTy())
          if (const auto *binding = llvm::dyn_cast<llvm::ConstantInt>(pointer->getArgOperand(0)))
            return binding->getSExtValue();
      }
    }
    return -1;
  }
};

constexpr const char kVertexSource[] = "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n";

TEST_F(SymbolReads, MembersOfStructureArraysInBlocksAreReadAtTheirElementsOffset) {
  // std140 in components: struct S { vec4 a; vec4 b; } is 8 long, so
  // s[i].a starts at 8i and s[i].b at 8i + 4; struct P { float f; vec3 v; }
  // puts v at 4 and is 8 long; struct In { float x; vec4 y; } is 8 long
  // with y at 4, struct Out { In i[2]; vec4 z; } 20 long with z at 16.
  struct Case {
    const char *what;
    const char *declarations;
    const char *value;
    std::vector<int64_t> offsets;
  };
  const Case cases[] = {
      {"s[0].b", "struct S { vec4 a; vec4 b; };\nlayout(std140) uniform U { S s[2]; };\n", "s[0].b", {4, 5, 6, 7}},
      {"s[1].b", "struct S { vec4 a; vec4 b; };\nlayout(std140) uniform U { S s[2]; };\n", "s[1].b",
       {12, 13, 14, 15}},
      {"s[1].a", "struct S { vec4 a; vec4 b; };\nlayout(std140) uniform U { S s[2]; };\n", "s[1].a",
       {8, 9, 10, 11}},
      {"a vec3 after a float in the third element",
       "struct P { float f; vec3 v; };\nlayout(std140) uniform U { P p[3]; };\n", "vec4(p[2].v, 1.0)",
       {20, 21, 22}},
      {"nested arrays of structures",
       "struct In { float x; vec4 y; };\nstruct Out { In i[2]; vec4 z; };\n"
       "layout(std140) uniform U { Out t[2]; };\n",
       "t[1].i[1].y", {32, 33, 34, 35}},
      {"a member after a nested array",
       "struct In { float x; vec4 y; };\nstruct Out { In i[2]; vec4 z; };\n"
       "layout(std140) uniform U { Out t[2]; };\n",
       "t[1].z", {36, 37, 38, 39}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (!linkProgram({{kVertex, kVertexSource},
                      {kFragment, std::string("#version 440\n") + c.declarations + "out vec4 o;\nvoid main() { o = " +
                                      c.value + "; }\n"}}))
      continue;
    EXPECT_EQ(constantBufferOffsets(), c.offsets) << dump(kFragment);
    EXPECT_TRUE(verifies(kFragment));
  }
}

TEST_F(SymbolReads, AHandleArgumentIsWhatTheCalleeSamples) {
  // t[0] is bound to unit 0 and t[1] to unit 1: every form of passing
  // t[1] samples through binding 1, as the direct call does.
  struct Case {
    const char *what;
    const char *functions;
    const char *call;
  };
  const Case cases[] = {
      {"direct", "", "texture(t[1], vec2(0.5))"},
      {"an element argument", "vec4 f(sampler2D u) { return texture(u, vec2(0.5)); }\n", "f(t[1])"},
      {"the whole array", "vec4 g(sampler2D u[2]) { return texture(u[1], vec2(0.5)); }\n", "g(t)"},
      {"through two calls",
       "vec4 f(sampler2D u) { return texture(u, vec2(0.5)); }\nvec4 h(sampler2D w) { return f(w); }\n", "h(t[1])"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (!linkProgram({{kVertex, kVertexSource},
                      {kFragment, std::string("#version 440\nlayout(binding = 0) uniform sampler2D t[2];\n"
                                              "out vec4 o;\n") +
                                      c.functions + "void main() { o = " + c.call + "; }\n"}}))
      continue;
    EXPECT_EQ(sampledBinding(), 1) << dump(kFragment);
    EXPECT_TRUE(verifies(kFragment));
  }
}

/// The stores into the alloca named \p table in \p function, in order.
std::vector<const llvm::StoreInst *> storesInto(const llvm::Function &function, const char *table) {
  std::vector<const llvm::StoreInst *> stores;
  for (const llvm::Instruction &instruction : llvm::instructions(function))
    if (const auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction)) {
      const llvm::Value *base = store->getPointerOperand()->stripInBoundsConstantOffsets();
      if (const auto *address = llvm::dyn_cast<llvm::GetElementPtrInst>(store->getPointerOperand()))
        base = address->getPointerOperand();
      if (base->getName() == table)
        stores.push_back(store);
    }
  return stores;
}

/// The constant indices after the leading 0 of the address \p store
/// writes through.
std::vector<uint64_t> entryOf(const llvm::StoreInst &store) {
  std::vector<uint64_t> indices;
  const auto *address = llvm::dyn_cast<llvm::GEPOperator>(store.getPointerOperand());
  for (unsigned i = 2; address && i < address->getNumOperands(); ++i)
    if (const auto *index = llvm::dyn_cast<llvm::ConstantInt>(address->getOperand(i)))
      indices.push_back(index->getZExtValue());
  return indices;
}

TEST_F(SymbolReads, ASamplerReferenceStoresItsUnitsDriverSizes) {
  // The rectangle sampler on unit 2 stores its two factors into entry 2 of
  // the factor table, the buffer sampler on unit 3 its size into entry 3
  // of the size table, each before the sample or query that reads them.
  struct Case {
    const char *what;
    const char *declaration;
    const char *value;
    const char *table;
    std::vector<std::vector<uint64_t>> entries;
  };
  const Case cases[] = {
      {"rectangle", "layout(binding = 2) uniform sampler2DRect r;\n", "texture(r, vec2(8.0))",
       "TextureCorrUniformsRectSizesF", {{2, 0}, {2, 1}}},
      {"buffer", "layout(binding = 3) uniform samplerBuffer b;\n", "vec4(float(textureSize(b)))",
       "TextureCorrUniformsTBOSizesI", {{3}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (!linkProgram({{kVertex, kVertexSource},
                      {kFragment, std::string("#version 440\n") + c.declaration + "out vec4 o;\nvoid main() { o = " +
                                      c.value + "; }\n"}}))
      continue;
    llvm::Function *entry = modules[kFragment]->getFunction("entry");
    ASSERT_NE(entry, nullptr);
    std::vector<std::vector<uint64_t>> entries;
    for (const llvm::StoreInst *store : storesInto(*entry, c.table)) {
      entries.push_back(entryOf(*store));
      // The stored value is the driver uniform read from its buffer.
      const llvm::Value *value = store->getValueOperand();
      if (const auto *cast = llvm::dyn_cast<llvm::CastInst>(value))
        value = cast->getOperand(0);
      EXPECT_TRUE(llvm::isa<llvm::LoadInst>(value)) << dump(kFragment);
    }
    EXPECT_EQ(entries, c.entries) << dump(kFragment);
    EXPECT_TRUE(verifies(kFragment));
  }
}

TEST_F(SymbolReads, BuiltInOutputsAreWrittenAsTheKindOfTheirUsage) {
  // Clip distances 0 to 3 are written with OUTPUT usage 2 and 4 to 7 with
  // usage 3; a clip vertex goes through "OGL.clipVertex"; a front colour
  // through "OGL.clampColor" and then OUTPUT usage 0. The position is
  // usage 1 throughout.
  struct Case {
    const char *what;
    const char *vertex;
    std::set<uint64_t> required;
    const char *helper;
  };
  const Case cases[] = {
      {"six clip distances",
       "#version 440\nout float gl_ClipDistance[6];\nvoid main() {\n"
       "  for (int i = 0; i < 6; ++i) gl_ClipDistance[i] = float(i);\n  gl_Position = vec4(0.0);\n}\n",
       {1, 2, 3}, nullptr},
      {"a clip vertex", "#version 120\nvoid main() { gl_ClipVertex = gl_Vertex; gl_Position = gl_Vertex; }\n", {1},
       "OGL.clipVertex"},
      {"a front colour", "#version 120\nvoid main() { gl_FrontColor = gl_Color; gl_Position = gl_Vertex; }\n",
       {0, 1}, "OGL.clampColor"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (!linkProgram({{kVertex, c.vertex}, {kFragment, "#version 120\nvoid main() { gl_FragColor = gl_Color; }\n"}}))
      continue;
    std::set<uint64_t> usages;
    for (llvm::CallInst *call : callsTo(kVertex, "orvx.OrvISA.OUTPUT"))
      if (const auto *usage = llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(4)))
        usages.insert(usage->getZExtValue());
    for (uint64_t usage : c.required) {
      EXPECT_EQ(usages.count(usage), 1u) << "usage " << usage << "\n" << dump(kVertex);
    }
    if (c.helper) {
      EXPECT_EQ(callsTo(kVertex, c.helper).size(), 1u) << dump(kVertex);
    }
    EXPECT_TRUE(verifies(kVertex));
  }
}

} // namespace
} // namespace qa
