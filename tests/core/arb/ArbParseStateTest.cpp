//===- tests/core/arb/ArbParseStateTest.cpp - The assembly parser state ---===//
//
// The parser state as the grammars drive it: symbol counting by kind,
// lookups in namespace roots and program symbols, one reference and one
// constant per source, instruction totals, the output and attribute
// records, texture units, and the reset after a failed parse (run under
// AddressSanitizer, it also shows that the partial products are destroyed
// once each).
//
//===----------------------------------------------------------------------===//
#include "core/arb/ArbParseState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qa {
namespace {

// Gives each test a freshly created state. Symbols and instructions that a test allocates with new
// are handed to the state, which destroys them; a test must not delete them itself. Bindings that
// serve only as search keys live on the stack and are never added.
class ParseState : public ::testing::Test {
protected:
  // A fatal failure here keeps the test body from running with no state.
  void SetUp() override {
    state_ = ArbParseState::create();
    ASSERT_NE(state_, nullptr);
  }
  // Drops the one reference that create returned, so a test that retains the state must release it
  // again itself.
  void TearDown() override { state_->release(); }

  /// A reference to a new binding owned by the state's symbols.
  template <typename Binding> ArbNamedRef* referenceTo(Binding* binding, const char* name) {
    // The binding and the reference are added separately because the state owns each on its own.
    // Adding the binding raises no counter; the reference is what counts as a parameter, attribute
    // or output.
    state_->addSymbol(binding);
    auto* ref = new ArbNamedRef(name, binding);
    state_->addSymbol(ref);
    return ref;
  }

  ArbParseState* state_ = nullptr;
};

TEST_F(ParseState, CreatedWithOneReferenceAndReset) {
  EXPECT_EQ(state_->refCount, 1u);
  // A new state already accounts for two words before any instruction is added. The instruction
  // and reset tests build on this starting value.
  EXPECT_EQ(state_->wordTotal, 2u);
  EXPECT_TRUE(state_->symbols.empty());
  // A balanced pair must leave the state alive with its first reference; otherwise the next line
  // and TearDown would use a destroyed object.
  state_->retain();
  state_->release();
  EXPECT_EQ(state_->refCount, 1u);
}

// A reference is counted by what it directly refers to: one to a constant counts as a parameter,
// and one to another reference counts as nothing, so an alias does not use up a second register.
// Bindings, arrays, groups and relative references leave the counters alone.
TEST_F(ParseState, SymbolsAreCountedByKind) {
  auto* param = new ArbParamBinding("p");
  auto* attrib = new ArbGenericAttrib("a");
  auto* output = new ArbOutputBinding("o");
  auto* constant = new ArbConstant(1, 2, 3, 4);
  auto* paramRef = new ArbNamedRef("P", param);
  const struct {
    const char* what;
    ArbSymbol* symbol;
    uint32_t ArbParseState::*counter; // none: counted nowhere
  } cases[] = {
      {"parameter binding", param, nullptr},
      {"attribute binding", attrib, nullptr},
      {"output binding", output, nullptr},
      {"reference to a parameter", paramRef, &ArbParseState::paramCount},
      {"reference to a constant", new ArbNamedRef("K", constant), &ArbParseState::paramCount},
      {"reference to an attribute", new ArbNamedRef("A", attrib), &ArbParseState::attribCount},
      {"reference to an output", new ArbNamedRef("O", output), &ArbParseState::outputCount},
      {"reference to a reference", new ArbNamedRef("alias", paramRef), nullptr},
      {"temporary", new ArbTemporary("T"), &ArbParseState::tempCount},
      {"literal constant", constant, &ArbParseState::constantCount},
      {"address register", new ArbAddressRegister("A0"), &ArbParseState::addressCount},
      {"array", new ArbArray("c"), nullptr},
      {"group", new ArbGroup("g"), nullptr},
      {"relative reference", new ArbRelativeRef(paramRef, nullptr, 0), nullptr},
  };
  uint32_t ArbParseState::*const counters[] = {
      &ArbParseState::attribCount, &ArbParseState::outputCount,   &ArbParseState::paramCount,
      &ArbParseState::tempCount,   &ArbParseState::constantCount, &ArbParseState::addressCount};
  // All six counters are captured before each addition and compared after it, so a symbol that
  // raises the wrong counter, or a second one, is caught as well as one that raises none.
  for (const auto& c : cases) {
    uint32_t before[6];
    for (int i = 0; i < 6; ++i)
      before[i] = state_->*counters[i];
    // The same pointer comes back, which lets a caller create and register a symbol in one
    // expression.
    EXPECT_EQ(state_->addSymbol(c.symbol), c.symbol);
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(state_->*counters[i] - before[i], counters[i] == c.counter ? 1u : 0u) << c.what;
  }
  // A null symbol is passed through and not stored, as the size check that follows confirms: the
  // list holds exactly one entry per table row.
  EXPECT_EQ(state_->addSymbol(nullptr), nullptr);
  EXPECT_EQ(state_->symbols.size(), sizeof(cases) / sizeof(cases[0]));
}

// The second argument picks the program kind: 0 searches the vertex roots and 1 the fragment
// roots, each along with the common ones. Symbols declared by the program come last. The name
// result exists both as a vertex root and as a program symbol, so it finds the root for kind 0 and
// the temporary for kind 1.
TEST_F(ParseState, FindSymbolSearchesRootsOfTheKindThenTheProgram) {
  auto* common = new ArbGroup("state");
  auto* vertexOnly = new ArbGroup("vertex");
  auto* fragmentOnly = new ArbGroup("fragment");
  auto* shadowingResult = new ArbGroup("result");
  state_->commonRoots.push_back(common);
  state_->vertexRoots.push_back(vertexOnly);
  state_->vertexRoots.push_back(shadowingResult);
  state_->fragmentRoots.push_back(fragmentOnly);
  auto* programResult = new ArbTemporary("result");
  auto* temporary = new ArbTemporary("R0");
  state_->addSymbol(programResult);
  state_->addSymbol(temporary);
  EXPECT_EQ(state_->findSymbol("state", 0), common);
  EXPECT_EQ(state_->findSymbol("state", 1), common);
  EXPECT_EQ(state_->findSymbol("vertex", 0), vertexOnly);
  EXPECT_EQ(state_->findSymbol("vertex", 1), nullptr);
  EXPECT_EQ(state_->findSymbol("fragment", 1), fragmentOnly);
  EXPECT_EQ(state_->findSymbol("result", 0), shadowingResult) << "a root wins over a program name";
  EXPECT_EQ(state_->findSymbol("result", 1), programResult);
  EXPECT_EQ(state_->findSymbol("R0", 0), temporary);
  EXPECT_EQ(state_->findSymbol("R1", 0), nullptr);
}

// Sources are matched by content, not by address: the key is a separate stack object with the same
// name and path step as the registered binding. The record array merely supplies distinct
// addresses for those steps. With alias pointing to declared and declared to the binding, the
// search must return declared, the reference that holds the binding directly.
TEST_F(ParseState, EveryUseOfOneSourceSharesOneReference) {
  int32_t record[4] = {};
  auto* color = new ArbConventionalAttrib("color");
  color->appendPathStep(record, &record[1]);
  ArbNamedRef* declared = referenceTo(color, "col");
  auto* alias = new ArbNamedRef("alias", declared);
  state_->addSymbol(alias);
  ArbConventionalAttrib lookedUp("color");
  lookedUp.appendPathStep(record, &record[1]);
  EXPECT_EQ(state_->findReferenceTo(&lookedUp), declared) << "the chain's last reference";
  ArbConventionalAttrib other("other");
  other.appendPathStep(record, &record[2]);
  EXPECT_EQ(state_->findReferenceTo(&other), nullptr);
  EXPECT_EQ(state_->findReferenceTo(nullptr), nullptr);
}

TEST_F(ParseState, TwoUsesOfOneLiteralShareOneConstantAndReference) {
  // The first request creates the constant and registers it, which is why constantCount is 1 below
  // without an addSymbol call. It creates no reference; the test adds that itself.
  ArbConstant* first = state_->internConstant(0.5f, 0.5f, 0.5f, 0.5f);
  ASSERT_NE(first, nullptr);
  auto* ref = new ArbNamedRef("<implicit>", first);
  state_->addSymbol(ref);
  ArbConstant* second = state_->internConstant(0.5f, 0.5f, 0.5f, 0.5f);
  EXPECT_EQ(second, first);
  EXPECT_EQ(state_->findReferenceTo(second), ref);
  EXPECT_EQ(state_->constantCount, 1u);
  EXPECT_EQ(state_->paramCount, 1u) << "the one reference";
  // Values are compared as floats, so both zeros share whichever constant was made first.
  EXPECT_EQ(state_->internConstant(-0.0f, 0, 0, 0), state_->internConstant(0.0f, 0, 0, 0))
      << "zero equals minus zero";
  float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN is unequal to itself, so a search for it finds nothing and each request makes a new
  // constant.
  EXPECT_NE(state_->internConstant(nan, 0, 0, 0), state_->internConstant(nan, 0, 0, 0));
  // Unlike internConstant, this skips the search and also registers a reference to the new
  // constant, which takes paramCount from 1 to 2.
  ArbConstant* copy = state_->addConstant(0.5f, 0.5f, 0.5f, 0.5f);
  EXPECT_NE(copy, first) << "an array element's private copy";
  EXPECT_EQ(state_->paramCount, 2u);
}

// Both elements carry the name env and differ only in their path step, so the search has to
// compare paths to pick the second. It returns the element's reference, not the binding behind it.
TEST_F(ParseState, RelativeArrayElementIsFoundThroughItsReference) {
  int32_t record[8] = {};
  auto* array = new ArbArray("c");
  ArbParamBinding* bindings[2];
  ArbNamedRef* refs[2];
  for (int i = 0; i < 2; ++i) {
    bindings[i] = new ArbParamBinding("env");
    bindings[i]->appendPathStep(record, &record[i]);
    state_->addSymbol(bindings[i]);
    refs[i] = new ArbNamedRef("<param array element>", bindings[i]);
    state_->addSymbol(refs[i]);
    array->append(refs[i]);
  }
  state_->addSymbol(array);
  ArbParamBinding wanted("env");
  wanted.appendPathStep(record, &record[1]);
  EXPECT_EQ(state_->findRelativeArrayElement(&wanted), nullptr) << "not relatively addressed yet";
  // This flag alone turns the earlier null into a match: elements of arrays without relative
  // addressing are not offered for reuse.
  array->relativelyAddressed = true;
  EXPECT_EQ(state_->findRelativeArrayElement(&wanted), refs[1]);
}

// Each instruction adds its own length to the starting two words: MOV has 3, KIL 2 and ADD 4,
// making 11. KIL counts as a texture instruction, so the ALU and texture counts, 2 and 1, add up
// to the total of 3.
TEST_F(ParseState, InstructionsCountWithTheirWords) {
  ArbTemporary* t = new ArbTemporary("T");
  state_->addSymbol(t);
  ArbOperand operand;
  initArbOperand(operand);
  operand.symbol = t;
  state_->addInstruction(new ArbVectorInstruction(kArbOpMOV, operand, operand));
  state_->addInstruction(new ArbKillInstruction(kArbOpKIL, operand));
  state_->addInstruction(new ArbTwoSourceInstruction(kArbOpADD, operand, operand, operand));
  EXPECT_EQ(state_->instructionCount, 3u);
  EXPECT_EQ(state_->aluCount, 2u);
  EXPECT_EQ(state_->texCount, 1u);
  EXPECT_EQ(state_->wordTotal, 2u + 3u + 2u + 4u);
}

TEST_F(ParseState, OutputWritesAndAttributeReadsAreRecorded) {
  auto* color = new ArbOutputBinding("color");
  color->setIndex(5);
  ArbOperand destination;
  initArbOperand(destination);
  destination.symbol = referenceTo(color, "<implicit>");
  // With z and w cleared, x and y remain, and the record for output 5 becomes 2.
  destination.writeMask[2] = destination.writeMask[3] = 0;
  state_->recordOutputWrite(destination);
  EXPECT_EQ(state_->outputComponents[5], 2u);
  // Now only x is written, which alone would give 1. The record keeps the largest value seen, so a
  // later narrow write must not shrink it.
  destination.writeMask[1] = 0;
  state_->recordOutputWrite(destination);
  EXPECT_EQ(state_->outputComponents[5], 2u) << "only raised";

  auto* weight = new ArbGenericAttrib("attrib");
  // The mask has 32 bits, so slot 33 wraps round to bit 1. Material attributes are collected in a
  // mask of their own, where slot 4 sets bit 4.
  weight->setInputSlot(33);
  auto* material = new ArbMaterialAttrib("material");
  material->setInputSlot(4);
  ArbOperand source;
  initArbOperand(source);
  source.symbol = referenceTo(weight, "w");
  state_->recordAttribUse(source);
  source.symbol = referenceTo(material, "m");
  state_->recordAttribUse(source);
  source.symbol = weight; // not through a reference
  state_->recordAttribUse(source);
  EXPECT_EQ(state_->attribMask, 1u << 1) << "slot 33 mod 32";
  EXPECT_EQ(state_->materialMask, 1u << 4);
}

// An unused unit accepts any combination. The first recorded use fixes the target and shadow flag,
// after which a difference in either one is refused. Units are independent, so unit 4 still
// accepts what unit 3 rejects.
TEST_F(ParseState, TextureUnitsStayWithOneTargetAndShadowFlag) {
  EXPECT_TRUE(state_->isTextureUnitCompatible(3, 1, 0));
  state_->recordTextureUnit(3, 1, 0);
  EXPECT_TRUE(state_->isTextureUnitCompatible(3, 1, 0));
  EXPECT_FALSE(state_->isTextureUnitCompatible(3, 2, 0));
  EXPECT_FALSE(state_->isTextureUnitCompatible(3, 1, 1));
  EXPECT_TRUE(state_->isTextureUnitCompatible(4, 2, 1));
}

// Sets up what an abandoned parse leaves behind, with objects reachable by several routes: the
// element sits in the symbol list, in the array and behind the relative reference that the
// instruction uses. Reset must destroy each through its owner only, since following the other
// pointers would free it twice.
TEST_F(ParseState, ResetAfterAFailedParseStartsTheNextCleanly) {
  auto* array = new ArbArray("c");
  auto* param = new ArbParamBinding("env");
  state_->addSymbol(param);
  ArbNamedRef* element = referenceTo(new ArbParamBinding("env"), "<param array element>");
  array->append(element);
  array->relativelyAddressed = true;
  state_->addSymbol(array);
  ArbOperand operand;
  initArbOperand(operand);
  operand.symbol = new ArbRelativeRef(element, nullptr, -1);
  state_->addSymbol(operand.symbol);
  state_->addInstruction(new ArbVectorInstruction(kArbOpMOV, operand, operand));
  state_->addOptions(0x41);
  state_->recordTextureUnit(0, 2, 1);
  state_->attribMask = state_->materialMask = 1;
  state_->outputComponents[0] = 4;

  // Reset empties the state but keeps it alive, and TearDown still releases it afterwards. The
  // word total returns to 2, its value after creation, not to 0.
  state_->reset();
  EXPECT_EQ(state_->wordTotal, 2u);
  EXPECT_EQ(state_->options(), 0u);
  EXPECT_TRUE(state_->symbols.empty());
  EXPECT_TRUE(state_->instructions.empty());
  EXPECT_EQ(state_->paramCount + state_->attribCount + state_->constantCount, 0u);
  EXPECT_EQ(state_->instructionCount + state_->aluCount + state_->texCount, 0u);
  // The values are combined with OR, so the result is zero only if both masks and the output
  // record were cleared.
  EXPECT_EQ(state_->attribMask | state_->materialMask | state_->outputComponents[0], 0u);
  EXPECT_EQ(state_->textureUnits[0].used, 0);
  // Unit 0 was recorded with target 2 and the shadow flag set, so accepting target 1 without it
  // shows that the old use no longer binds the unit.
  EXPECT_TRUE(state_->isTextureUnitCompatible(0, 1, 0));
}

} // namespace
} // namespace qa
