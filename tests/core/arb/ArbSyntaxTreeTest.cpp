//===- tests/core/arb/ArbSyntaxTreeTest.cpp - Symbols and token words -----===//
//
// Instruction nodes built directly over hand-made symbols and the token
// words they write (expected words assembled from the field layout by
// hand), the word count of every class with and without a relative
// source, and the symbol services the grammars lean on: name cutting,
// value paths, same-source tests and attribute compatibility.
//
//===----------------------------------------------------------------------===//
#include "core/arb/ArbInstructions.h"
#include "core/arb/ArbParseState.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qa {
namespace {

// The buffer has room for the longest instruction built here, eight words. It starts filled with a
// marker value, so a word that encode() counts but does not store shows up in the comparison
// instead of passing as zero. The returned count is also checked against wordCount(), which gives
// each test that calls this helper that check for free.
std::vector<uint32_t> encoded(const ArbInstruction& node) {
  std::vector<uint32_t> words(16, 0xDEADBEEFu);
  uint32_t count = node.encode(words.data());
  EXPECT_EQ(count, node.wordCount());
  words.resize(count);
  return words;
}

// The expected words below rely on the defaults from initArbOperand: a full write mask, the xyzw
// swizzle and no negation. Tests change the fields they need afterwards.
ArbOperand operandOf(ArbSymbol* symbol) {
  ArbOperand operand;
  initArbOperand(operand);
  operand.symbol = symbol;
  return operand;
}

/// Symbols a small vertex program would hold: R0, R1, A0, the position
/// input and output, and a parameter array c whose element 0 sits at slot 4.
struct VertexSymbols {
  // The references get indexes that differ from those of the symbols they name (7 against 0 for
  // the input, 3 against 19 for the output), so an encoder that took the wrong one would produce a
  // different word.
  VertexSymbols() {
    r0.setIndex(0);
    r1.setIndex(1);
    a0.setIndex(0);
    position.setIndex(0);
    resultPosition.setIndex(19);
    element.setIndex(4);
    positionRef.setIndex(7);
    resultRef.setIndex(3);
  }
  ArbTemporary r0{"R0"};
  ArbTemporary r1{"R1"};
  ArbAddressRegister a0{"A0"};
  ArbConventionalAttrib position{"position"};
  ArbNamedRef positionRef{"<implicit>", &position};
  ArbOutputBinding resultPosition{"position"};
  ArbNamedRef resultRef{"<implicit>", &resultPosition};
  ArbParamBinding envParam{"env"};
  ArbNamedRef element{"<param array element>", &envParam};
};

// One three-bit selector per component, starting at bit 16 with x: the value is 0x06880000. File
// and index are or-ed in below it.
constexpr uint32_t kSwizzleXyzw = 0u | 1u << 19 | 2u << 22 | 3u << 25;

TEST(ArbEncoding, MoveFromThePositionInput) {
  VertexSymbols s;
  // The first word reads as three words, opcode 8, one source. The destination is file 2, index 0
  // with all components. The source is file 4 with index 0, which comes from the position
  // attribute and not from the reference's 7.
  ArbVectorInstruction mov(kArbOpMOV, operandOf(&s.r0), operandOf(&s.positionRef));
  EXPECT_EQ(encoded(mov), (std::vector<uint32_t>{0x00010803, 0x000F0800, 0x06881000}));
}

TEST(ArbEncoding, OutputDestinationCarriesTheOutputIndexNotTheSlot) {
  VertexSymbols s;
  ArbVectorInstruction mov(kArbOpMOV, operandOf(&s.resultRef), operandOf(&s.r0));
  // File 1 with index 19 belongs to the bound output; the reference's own index, 3, must not
  // appear.
  EXPECT_EQ(encoded(mov),
            (std::vector<uint32_t>{0x00010803, 0x000F0000 | 1u << 10 | 19u,
                                   kSwizzleXyzw | 2u << 10 | 0u}));
}

TEST(ArbEncoding, AddressLoadFromARelativeSourceWritesFourWords) {
  VertexSymbols s;
  ArbRelativeRef relative(&s.element, &s.a0, 1);
  ArbOperand destination = operandOf(&s.a0);
  // With y, z and w off, the mask field shrinks to the single bit 1 << 16.
  destination.writeMask[1] = destination.writeMask[2] = destination.writeMask[3] = 0;
  ArbOperand source = operandOf(&relative);
  // All four selectors become 0, so the swizzle field vanishes from the expected source word and
  // only file 7 and slot 4 remain.
  source.swizzle[1] = source.swizzle[2] = source.swizzle[3] = 0;
  ArbAddressLoadInstruction arl(kArbOpARL, destination, source);
  EXPECT_EQ(encoded(arl), (std::vector<uint32_t>{
                              4u | 10u << 8 | 1u << 16,       // ARL, one source, four words
                              1u << 16 | 6u << 10 | 0u,       // A0.x
                              7u << 10 | 4u,                  // c[...] at base slot 4, .xxxx
                              6u << 10 | 0u | 1u << 16,       // A0, offset +1
                          }));
}

TEST(ArbEncoding, NegativeOffsetKeepsItsMeaningAtBaseZero) {
  VertexSymbols s;
  // Base 0 with offset -1 is the telling case: the sum is negative, and cut to ten bits it would
  // become slot 1023. The encoding therefore has to carry base and offset apart, and a reader adds
  // them only once the address register is known.
  s.element.setIndex(0);
  ArbRelativeRef relative(&s.element, &s.a0, -1);
  EXPECT_EQ(relative.index(), -1);
  ArbVectorInstruction mov(kArbOpMOV, operandOf(&s.r0), operandOf(&relative));
  std::vector<uint32_t> words = encoded(mov);
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[2] & 0x3FF, 0u) << "the base slot, not base + offset cut to 10 bits";
  EXPECT_EQ((words[2] >> 10) & 7, 7u);
  // The upper half is 0xFFFF and has to be read as a signed 16-bit number.
  EXPECT_EQ(int16_t(words[3] >> 16), -1) << "the offset from the base";
  EXPECT_EQ(words[3] & 0xFFFF, 6u << 10);
}

TEST(ArbEncoding, RelativeSourceLandsBeforeTheNextSource) {
  VertexSymbols s;
  ArbRelativeRef relative(&s.element, &s.a0, 2);
  ArbOperand second = operandOf(&s.r1);
  // Makes the second source -R1.wzyx, so its selectors, negate bit, file and index are all
  // distinguishable from those of the first source.
  second.negate = 1;
  second.swizzle[0] = 3;
  second.swizzle[1] = 2;
  second.swizzle[2] = 1;
  second.swizzle[3] = 0;
  ArbTwoSourceInstruction add(kArbOpADD, operandOf(&s.r0), operandOf(&relative), second);
  // Five words: the instruction, the destination, two for the relative source and one for R1. A
  // reader takes the address word as part of the first source, so placing it after R1 would shift
  // every operand that follows.
  EXPECT_EQ(encoded(add), (std::vector<uint32_t>{
                              5u | 27u << 8 | 2u << 16,
                              0x000F0800,
                              kSwizzleXyzw | 7u << 10 | 4u,
                              6u << 10 | 2u << 16,
                              3u << 16 | 2u << 19 | 1u << 22 | 0u << 25 | 1u << 28 | 2u << 10 | 1u,
                          }));
}

TEST(ArbEncoding, TrailingWordsOfSwizzleAndTextureInstructions) {
  VertexSymbols s;
  // Seven words: instruction, destination, source and one full word per selector. The selectors
  // are signed, so -2 is stored as 0xFFFFFFFE.
  ArbSwizzleInstruction swz(kArbOpSWZ, operandOf(&s.r0), operandOf(&s.r1), {-2, 1, 0, 5});
  EXPECT_EQ(encoded(swz), (std::vector<uint32_t>{7u | 59u << 8 | 1u << 16, 0x000F0800,
                                                 kSwizzleXyzw | 2u << 10 | 1u, uint32_t(-2), 1u,
                                                 0u, 5u}));
  // The last three arguments are unit 3, target 2 and the shadow flag 1; the stream ends with the
  // first two, and the flag stays on the node.
  ArbTextureInstruction tex(kArbOpTXP, operandOf(&s.r0), operandOf(&s.r1), 3, 2, 1);
  EXPECT_EQ(encoded(tex), (std::vector<uint32_t>{5u | 63u << 8 | 1u << 16, 0x000F0800,
                                                 kSwizzleXyzw | 2u << 10 | 1u, 3u, 2u}))
      << "the shadow flag is not written";
  EXPECT_EQ(tex.textureFlag, 1u);
  // No destination word, so the source comes second and the count is 2. The node reports a texture
  // flag of 1 although the constructor is given none.
  ArbKillInstruction kil(kArbOpKIL, operandOf(&s.r1));
  EXPECT_EQ(encoded(kil), (std::vector<uint32_t>{2u | 67u << 8 | 1u << 16, kSwizzleXyzw | 2u << 10 | 1u}));
  EXPECT_EQ(kil.textureFlag, 1u);
}

TEST(ArbEncoding, UnknownSymbolsEncodeFileZero) {
  ArbOperand noSymbol = operandOf(nullptr);
  ArbParamBinding param("env");
  param.setIndex(9);
  // The parameter's index, 9, is dropped along with its file, so the source word is the bare
  // swizzle. The destination without a symbol likewise keeps just its mask.
  ArbOperand bareParam = operandOf(&param); // not through a reference
  ArbVectorInstruction mov(kArbOpMOV, noSymbol, bareParam);
  EXPECT_EQ(encoded(mov), (std::vector<uint32_t>{0x00010803, 0x000F0000, kSwizzleXyzw}));
}

TEST(ArbEncoding, EveryClassTakesOneWordMorePerRelativeSource) {
  VertexSymbols s;
  // An offset of 0 still needs the address word, because the address register has to be named.
  ArbRelativeRef relative(&s.element, &s.a0, 0);
  ArbOperand plain = operandOf(&s.r1);
  ArbOperand rel = operandOf(&relative);
  ArbOperand dst = operandOf(&s.r0);
  const ArbOperand plainThree[3] = {plain, plain, plain};
  const ArbOperand oneRelative[3] = {plain, rel, plain};
  const int32_t identity[4] = {0, 1, 2, 3};
  // The nodes are of different classes, so each case owns its node through the base class pointer.
  struct Case {
    const char* what;
    std::unique_ptr<ArbInstruction> node;
    uint32_t words;
  };
  // Each count is one instruction word, a destination except for kill, one word per source, one
  // more per relative source, and any trailing words. A swizzle of a relative source is thus 1 + 1
  // + 2 + 4 = 8.
  Case cases[] = {
      {"vector", std::make_unique<ArbVectorInstruction>(kArbOpMOV, dst, plain), 3},
      {"vector, relative", std::make_unique<ArbVectorInstruction>(kArbOpMOV, dst, rel), 4},
      {"two sources", std::make_unique<ArbTwoSourceInstruction>(kArbOpDP4, dst, plain, plain), 4},
      {"two sources, both relative",
       std::make_unique<ArbTwoSourceInstruction>(kArbOpDP4, dst, rel, rel), 6},
      {"three sources",
       std::make_unique<ArbThreeSourceInstruction>(kArbOpMAD, dst, plainThree), 5},
      {"three sources, one relative",
       std::make_unique<ArbThreeSourceInstruction>(kArbOpMAD, dst, oneRelative), 6},
      {"swizzle", std::make_unique<ArbSwizzleInstruction>(kArbOpSWZ, dst, plain, identity), 7},
      {"swizzle, relative",
       std::make_unique<ArbSwizzleInstruction>(kArbOpSWZ, dst, rel, identity), 8},
      {"texture", std::make_unique<ArbTextureInstruction>(kArbOpTEX, dst, plain, 0, 1, 0), 5},
      {"kill", std::make_unique<ArbKillInstruction>(kArbOpKIL, plain), 2},
      {"address load", std::make_unique<ArbAddressLoadInstruction>(kArbOpARL, dst, plain), 3},
      {"address load, relative", std::make_unique<ArbAddressLoadInstruction>(kArbOpARL, dst, rel), 4},
  };
  for (Case& c : cases) {
    // Three counts have to agree: wordCount(), the number of words encode() returns (checked in
    // the helper) and the low byte of the instruction word.
    EXPECT_EQ(c.node->wordCount(), c.words) << c.what;
    std::vector<uint32_t> words = encoded(*c.node);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words[0] & 0xFF, c.words) << c.what << ": the count in the instruction word";
  }
}

TEST(ArbSymbols, NamesAreCutToSixtyThreeCharacters) {
  std::string longName(80, 'n');
  ArbTemporary temporary(longName.c_str());
  EXPECT_EQ(std::string(temporary.name()), std::string(63, 'n'));
  // A null name becomes an empty string, which leaves the symbol open to setNameIfEmpty(). That
  // path has to cut at 63 characters just as the constructor does.
  ArbTemporary anonymous(nullptr);
  EXPECT_STREQ(anonymous.name(), "");
  anonymous.setNameIfEmpty(longName.c_str());
  EXPECT_EQ(std::string(anonymous.name()), std::string(63, 'n'));
  anonymous.setNameIfEmpty("other");
  EXPECT_EQ(std::string(anonymous.name()), std::string(63, 'n')) << "a name is given once";
  EXPECT_STREQ(ArbConstant(1, 2, 3, 4).name(), "<constant>");
}

// A path step is given as the address of a record and of a member inside it. Between two steps the
// pointer stored at the member is followed; after the last step the member's address itself is the
// result. The padding gives each member used a nonzero offset, so a lost offset would change the
// pointer.
TEST(ArbSymbols, ValuePathLeadsThroughStoredPointers) {
  struct Leaf {
    float pad[2];
    float value[4];
  };
  struct Base {
    uint32_t pad;
    float direct[4];
    Leaf* leaf;
  };
  Leaf leaf{};
  Base base{};
  base.leaf = &leaf;
  ArbParamBinding direct("direct");
  direct.appendPathStep(&base, &base.direct);
  EXPECT_EQ(direct.valuePointer(&base), base.direct);
  ArbParamBinding indirect("indirect");
  // The first step reaches the leaf pointer inside the base, and the second the value inside the
  // record it points to.
  indirect.appendPathStep(&base, &base.leaf);
  indirect.appendPathStep(&leaf, &leaf.value);
  EXPECT_EQ(indirect.valuePath().stepCount, 2);
  EXPECT_EQ(indirect.valuePointer(&base), leaf.value);
  ArbTemporary temporary("T");
  temporary.appendPathStep(&base, &base.direct);
  EXPECT_EQ(temporary.valuePath().stepCount, 0) << "only bindings keep paths";
}

// Bindings are compared by their paths, indexed symbols by kind and index, and constants by
// identity.
TEST(ArbSymbols, ReadsSameSource) {
  int32_t record[8] = {};
  ArbParamBinding a("a"), b("b"), c("c");
  // Both a and b step 8 bytes into the record, while c steps 12. The paths are compared and not
  // followed, so the record's contents do not matter.
  a.appendPathStep(record, &record[2]);
  b.appendPathStep(record, &record[2]);
  c.appendPathStep(record, &record[3]);
  ArbParamBinding twoSteps("two");
  // Repeats a's step, so that the number of steps is what tells the two paths apart.
  twoSteps.appendPathStep(record, &record[2]);
  twoSteps.appendPathStep(record, &record[2]);
  ArbGenericAttrib attrib0("attrib"), otherAttrib0("attrib");
  ArbOutputBinding output0("out");
  // The attributes and the output all share index 0 on purpose: the index alone must not make an
  // output equal to an attribute.
  attrib0.setIndex(0);
  otherAttrib0.setIndex(0);
  output0.setIndex(0);
  ArbTemporary t0("t0"), t1("t1");
  t0.setIndex(0);
  t1.setIndex(1);
  // Equal values are not enough; a constant matches just itself.
  ArbConstant k(1, 1, 1, 1), sameValues(1, 1, 1, 1);
  const struct {
    const char* what;
    const ArbLeafSymbol* left;
    const ArbLeafSymbol* right;
    bool same;
  } cases[] = {
      {"equal paths", &a, &b, true},
      {"different step", &a, &c, false},
      {"different step counts", &a, &twoSteps, false},
      {"attributes of one index", &attrib0, &otherAttrib0, true},
      {"an output and an attribute of one index", &output0, &attrib0, false},
      {"temporaries of other indexes", &t0, &t1, false},
      {"one constant", &k, &k, true},
      {"two constants of equal values", &k, &sameValues, false},
      {"a constant and a temporary", &k, &t0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.left->readsSameSource(c.right), c.same) << c.what;
}

TEST(ArbSymbols, ConventionalAndGenericAttributesOfOneIndexAreIncompatible) {
  ArbConventionalAttrib position("position");
  ArbGenericAttrib generic0("attrib"), generic1("attrib");
  position.setIndex(0);
  generic0.setIndex(0);
  generic1.setIndex(1);
  ArbTemporary temporary("T");
  // The index clash is detected through a reference, so each candidate is wrapped in one. Generic
  // attribute 0 passed bare is accepted below, although the same attribute through toGeneric0 is
  // refused.
  ArbNamedRef toGeneric0("g0", &generic0), toGeneric1("g1", &generic1),
      toPosition("p", &position), toTemporary("t", &temporary);
  EXPECT_FALSE(position.isCompatibleWith(nullptr));
  EXPECT_FALSE(position.isCompatibleWith(&toGeneric0));
  EXPECT_TRUE(position.isCompatibleWith(&toPosition));
  EXPECT_TRUE(position.isCompatibleWith(&toGeneric1)) << "another index";
  EXPECT_TRUE(position.isCompatibleWith(&toTemporary));
  EXPECT_TRUE(position.isCompatibleWith(&generic0)) << "no reference";
  // A temporary has no such clash and accepts the reference that position refuses, but null is
  // refused by both.
  EXPECT_TRUE(temporary.isCompatibleWith(&toGeneric0));
  EXPECT_FALSE(temporary.isCompatibleWith(nullptr));
}

// The count is the position of the highest enabled component plus one, not the number of enabled
// ones: a mask of x and z gives 3, and w alone gives 4. An empty mask gives 0.
TEST(ArbSymbols, OperandComponentCount) {
  const struct {
    uint32_t mask[4];
    uint32_t count;
  } cases[] = {{{1, 1, 1, 1}, 4}, {{0, 0, 0, 1}, 4}, {{1, 0, 1, 0}, 3},
               {{0, 1, 0, 0}, 2}, {{1, 0, 0, 0}, 1}, {{0, 0, 0, 0}, 0}};
  for (const auto& c : cases) {
    ArbOperand operand;
    initArbOperand(operand);
    for (int i = 0; i < 4; ++i)
      operand.writeMask[i] = c.mask[i];
    EXPECT_EQ(writtenComponentCount(operand), c.count);
  }
}

TEST(ArbSymbols, GroupsRefuseDuplicateNamesAndArraysBoundTheirIndex) {
  auto* group = new ArbGroup("state");
  EXPECT_TRUE(group->addChild(new ArbParamBinding("fog")));
  // The accepted child is made with new and handed over, while this one is a local that the group
  // must not keep: it is destroyed when the test ends.
  ArbParamBinding duplicate("fog");
  EXPECT_FALSE(group->addChild(&duplicate));
  EXPECT_FALSE(group->addChild(nullptr));
  EXPECT_STREQ(group->findChild("fog")->name(), "fog");
  EXPECT_EQ(group->findChild("light"), nullptr);
  delete group;
  ArbArray array("c");
  EXPECT_FALSE(array.append(nullptr));
  EXPECT_TRUE(array.append(new ArbConstant(0, 0, 0, 0)));
  // The refused null took up no slot: the constant is element 0, and index 1 is already out of
  // range. Indexes outside the array on either side give null.
  EXPECT_NE(array.elementAt(0), nullptr);
  EXPECT_EQ(array.elementAt(-1), nullptr);
  EXPECT_EQ(array.elementAt(1), nullptr);
}

} // namespace
} // namespace qa
