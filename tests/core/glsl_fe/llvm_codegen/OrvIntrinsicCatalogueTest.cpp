// The GPU intrinsic catalogue and its declarations: every intrinsic
// declared into one module agrees with a separate text transcription of
// the catalogue (id, name, result, parameters, overloads, attributes,
// compared through LLVM's printed types and attribute sets); the encoded
// tables' own facts; the signatures that stretch the encoding (empty,
// missing final nibble, long, structure results, address-space pointers);
// names, mangling and declaration reuse; and the decoder over synthetic
// signatures with the codes the catalogue does not use.
#include "tests/core/glsl_fe/llvm_codegen/OrvIntrinsicCatalogueText.h"

#include "core/glsl_fe/llvm_codegen/OrvIntrinsicTables.h"
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qa {
namespace {

// Only spaces are stripped, so a tab stays. Text that is empty or all spaces has no first position
// and gives an empty string, which keeps the subtraction from running on npos.
std::string trim(const std::string &text) {
  size_t first = text.find_first_not_of(' ');
  size_t last = text.find_last_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

/// Splits \p text at the separators \p separator that are outside <>, {}
/// and ().
std::vector<std::string> splitTopLevel(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::string current;
  // Counts open brackets of the three kinds together without checking that they pair up. With ','
  // as separator, "{i32, i32}, i8" gives the two parts "{i32, i32}" and "i8", because the first
  // comma is met at depth 1.
  int depth = 0;
  for (char c : text) {
    if (c == '<' || c == '{' || c == '(')
      ++depth;
    if (c == '>' || c == '}' || c == ')')
      --depth;
    if (c == separator && depth == 0) {
      parts.push_back(trim(current));
      current.clear();
    } else {
      current += c;
    }
  }
  // The last part has no separator after it, so it is added here. Empty text therefore gives one
  // empty part, not none, which is why callers test for "-" and "none" before splitting a cell.
  parts.push_back(trim(current));
  return parts;
}

// LLVM's own printer supplies the text, so types are compared by spelling and the expected strings
// must match its spacing exactly. str() flushes the stream into the string before it is returned.
std::string printed(const llvm::Type *type) {
  std::string text;
  llvm::raw_string_ostream out(text);
  type->print(out);
  return out.str();
}

/// One row of the text transcription.
struct TextRow {
  // The numeric intrinsic id. The other cells stay text: "none" stands for no parameters, and "-"
  // for no overloads or no extra attribute.
  int32_t id;
  std::string name;
  std::string result;
  std::string parameters;
  std::string overloads;
  std::string attributes;
};

std::vector<TextRow> readCatalogueText() {
  std::vector<TextRow> rows;
  std::istringstream lines(test::kOrvCatalogueText);
  std::string line;
  while (std::getline(lines, line)) {
    // An empty line must be skipped before the substr(1, ...) below, which throws
    // std::out_of_range on an empty string.
    if (line.empty())
      continue;
    // The first and last characters, the outer bars of the row, are cut off first. Left in, they
    // would add an empty cell at each end and shift every index.
    std::vector<std::string> cells = splitTopLevel(line.substr(1, line.size() - 2), '|');
    // A fatal ASSERT cannot be used in a function that returns a value, so a malformed row is
    // reported and then left out. The caller's count of 227 notices the gap too.
    EXPECT_EQ(cells.size(), 6u) << line;
    if (cells.size() != 6)
      continue;
    // Drops the one character that encloses the name on each side.
    std::string name = cells[1].substr(1, cells[1].size() - 2);
    rows.push_back({std::atoi(cells[0].c_str()), name, cells[2], cells[3], cells[4], cells[5]});
  }
  return rows;
}

/// The overload type the whole-catalogue check passes at each position
/// for each kind, with the suffix its mangling must give. Positions get
/// different types, so an overload taken from the wrong position shows.
struct OverloadChoice {
  // Must equal the last word of an overload entry in the text. Both arrays are indexed by overload
  // position, 0 to 3, and entry n of suffixes must be the mangling of entry n of types.
  const char *kind;
  const char *types[4];
  const char *suffixes[4];
};
const OverloadChoice kOverloadChoices[] = {
    {"integer", {"i16", "i64", "i8", "i32"}, {"i16", "i64", "i8", "i32"}},
    {"float", {"float", "half", "double", "float"}, {"f32", "f16", "f64", "f32"}},
    {"vector", {"<4 x float>", "<2 x i32>", "<8 x half>", "<3 x i64>"}, {"v4f32", "v2i32", "v8f16", "v3i64"}},
    {"pointer",
     {"float addrspace(1)*", "i32 addrspace(2)*", "<4 x float> addrspace(196608)*", "i32 addrspace(524288)*"},
     {"p1f32", "p2i32", "p196608v4f32", "p524288i32"}},
};

/// Makes the LLVM type of the text of one of kOverloadChoices.
llvm::Type *typeOfText(llvm::LLVMContext &context, const std::string &text) {
  // Pointers are tested before vectors because "<4 x float> addrspace(196608)*" also begins with
  // '<'. The recursion then sees only the pointee, "<4 x float>".
  if (text.size() > 1 && text.back() == '*') {
    size_t space = text.find(" addrspace(");
    // 11 is the length of " addrspace(", so atoi starts at the first digit and stops at the
    // closing parenthesis.
    unsigned addressSpace = unsigned(std::atoi(text.c_str() + space + 11));
    return llvm::PointerType::get(typeOfText(context, text.substr(0, space)), addressSpace);
  }
  if (text[0] == '<') {
    unsigned count = unsigned(std::atoi(text.c_str() + 1));
    // The element text runs from after " x " to before the closing '>'. For "<4 x float>", " x "
    // is found at 2, so 5 characters are taken from index 5, giving "float".
    return llvm::FixedVectorType::get(typeOfText(context, text.substr(text.find(" x ") + 3, text.size() - 1 -
                                                                                       (text.find(" x ") + 3))),
                                      count);
  }
  if (text == "float")
    return llvm::Type::getFloatTy(context);
  if (text == "half")
    return llvm::Type::getHalfTy(context);
  if (text == "double")
    return llvm::Type::getDoubleTy(context);
  // Whatever is left is taken as an integer type, its width read after the first letter: "i16"
  // gives 16. A new spelling in kOverloadChoices needs its own branch above this line.
  return llvm::IntegerType::get(context, unsigned(std::atoi(text.c_str() + 1)));
}

/// What one row of the text expects of its declaration.
struct Expected {
  std::string name;
  std::string type;
  std::set<std::string> attributes;
  std::vector<llvm::Type *> overloads;
};

// Builds the expected name, type text and attributes from the row alone, never from the encoded
// tables, so that the two sources can disagree. The overload types made here are also the ones
// handed to the declaration call, which keeps both sides on the same choice.
Expected expectationOf(const TextRow &row, llvm::LLVMContext &context) {
  Expected expected;
  expected.name = "orvx.OrvISA." + row.name;
  std::vector<std::string> overloadTexts;
  if (row.overloads != "-") {
    for (const std::string &part : splitTopLevel(row.overloads, ',')) {
      // The position is the single digit after the entry's first letter, and the kind is its last
      // word.
      size_t position = size_t(part[1] - '0');
      std::string kind = part.substr(part.rfind(' ') + 1);
      for (const OverloadChoice &choice : kOverloadChoices)
        if (kind == choice.kind) {
          // Pushed in listing order but looked up by position number in substitute, so a row must
          // list its overloads as 0, 1, 2 and so on. A kind found in no choice adds nothing.
          overloadTexts.push_back(choice.types[position]);
          expected.name += std::string(".") + choice.suffixes[position];
          expected.overloads.push_back(typeOfText(context, choice.types[position]));
        }
    }
  }
  // Overload names become their types; LLVM prints a literal structure
  // with spaces inside its braces.
  auto substitute = [&](const std::string &text) {
    // Only an item that is wholly an overload name is replaced; at() throws if the row uses a
    // position it did not list.
    if (text.size() == 2 && text[0] == 'T')
      return overloadTexts.at(size_t(text[1] - '0'));
    // The size test leaves "{}" alone, since LLVM prints an empty structure without inner spaces.
    // "{i32, i32}" becomes "{ i32, i32 }".
    if (text.size() > 2 && text.front() == '{')
      return "{ " + text.substr(1, text.size() - 2) + " }";
    return text;
  };
  std::string parameters;
  if (row.parameters != "none") {
    for (const std::string &item : splitTopLevel(row.parameters, ',')) {
      std::string type = item;
      int copies = 1;
      // The two bytes are the UTF-8 multiplication sign. With the space before it the mark is 3
      // bytes long, so the count starts at times + 3: an item "i32 ×5" is expanded to five i32
      // parameters.
      size_t times = item.find(" \xC3\x97");
      if (times != std::string::npos) {
        type = item.substr(0, times);
        copies = std::atoi(item.c_str() + times + 3);
      }
      for (int i = 0; i < copies; ++i)
        parameters += (parameters.empty() ? "" : ", ") + substitute(type);
    }
  }
  expected.type = substitute(row.result) + " (" + parameters + ")";
  // Expected of every intrinsic, so the text does not list it. The attribute cell adds at most one
  // more entry, and it must be a single word because attributeSet splits at white space.
  expected.attributes.insert("nounwind");
  if (row.attributes != "-")
    expected.attributes.insert(row.attributes);
  return expected;
}

// Comparing sets makes the printed order irrelevant while staying exact both ways: a surplus
// attribute fails the check just as a missing one does.
std::set<std::string> attributeSet(const llvm::Function &function) {
  std::istringstream words(function.getAttributes().getFnAttrs().getAsString());
  std::set<std::string> set;
  for (std::string word; words >> word;)
    set.insert(word);
  return set;
}

//===-- The whole catalogue ---------------------------------------------===//

TEST(OrvIntrinsicCatalogue, EveryIntrinsicDeclaresAsTheCatalogueTextSays) {
  std::vector<TextRow> rows = readCatalogueText();
  ASSERT_EQ(rows.size(), 227u);
  llvm::LLVMContext context;
  // The module refers to the context, so the context is declared first and destroyed last. One
  // module takes all the declarations, which lets the later checks look at them together.
  llvm::Module module("catalogue", context);
  for (size_t i = 0; i < rows.size(); ++i) {
    const TextRow &row = rows[i];
    SCOPED_TRACE(row.name);
    // Row 0 is 4185 and row 226 is 4411, the last id.
    EXPECT_EQ(row.id, int32_t(4185 + i)) << "ids run on without gaps";
    Expected expected = expectationOf(row, context);
    llvm::Function *declaration = getOrvIntrinsicDeclaration(module, row.id, expected.overloads);
    // Fatal, because the lines below dereference the declaration.
    ASSERT_NE(declaration, nullptr);
    EXPECT_EQ(declaration->getName().str(), expected.name);
    EXPECT_EQ(printed(declaration->getFunctionType()), expected.type);
    EXPECT_EQ(attributeSet(*declaration), expected.attributes);
    EXPECT_TRUE(declaration->isDeclaration());
    EXPECT_EQ(getOrvIntrinsicName(row.id, expected.overloads), expected.name);
    // Entry 0 of the name table is the placeholder "not_intrinsic", hence i + 1. The table holds
    // the base name, without overload suffixes.
    EXPECT_EQ(std::string(OrvIntrinsicNameTable[i + 1]), "orvx.OrvISA." + row.name);
  }
  // Declarations are reused by name, so a smaller count would mean that two rows ended up under
  // one name.
  EXPECT_EQ(module.size(), 227u) << "one declaration per intrinsic";
  std::string report;
  llvm::raw_string_ostream out(report);
  // verifyModule returns true when the module is broken and writes the reasons to the stream,
  // which are then shown with the failure.
  EXPECT_FALSE(llvm::verifyModule(module, &out)) << out.str();
}

TEST(OrvIntrinsicCatalogue, EnumeratorsUsedByTheLoweringNameTheirRows) {
  const struct {
    int32_t id;
    const char *name;
  } cases[] = {
      {kOrvDsControlPointInputVec, "DCL.DSCntrlPtInputVec"},
      {kOrvGetBufferPtr, "GetBufferPtr"},
      {kOrvRoundNearestEven, "ROUNDNE"},
      {kOrvGather4OffsetsComparePointer, "gather4POCptr"},
      {kOrvLoadMcsPointer, "ldmcsptr"},
      {kOrvLoadMultisamplePointer, "ldmsptr"},
      {kOrvLoadPointer, "ldptr"},
      {kOrvSampleLevelComparePointer, "sampleLCptr"},
      {kOrvSamplePointer, "sampleptr"},
      {kOrvTypedRead, "typedread"},
      {kOrvSubtractWithBorrow, "usubb"},
      {kOrvVmeSendSIC2, "vmeSendSIC2"},
  };
  // With no overloads given, the result is the bare name without a suffix, even for intrinsics
  // that have overloads.
  for (const auto &c : cases)
    EXPECT_EQ(getOrvIntrinsicName(c.id, {}), std::string("orvx.OrvISA.") + c.name) << c.id;
  EXPECT_EQ(kOrvFirstIntrinsic, 4185);
  EXPECT_EQ(kOrvLastIntrinsic, 4411);
}

//===-- The tables' own facts -------------------------------------------===//

uint32_t wordOf(int32_t id) { return OrvIntrinsicSignatureTable[id - 4185]; }

TEST(OrvIntrinsicTables, SignatureWordsLongBytesAndSharedOffsets) {
  uint32_t oneWord = 0, longOnes = 0;
  for (uint32_t i = 0; i < kOrvIntrinsicCount; ++i) {
    // The top bit chooses the form of a signature. When clear, the word itself holds the codes;
    // when set, the lower 31 bits are an offset into the long table.
    bool isLong = (OrvIntrinsicSignatureTable[i] & 0x80000000u) != 0;
    (isLong ? longOnes : oneWord)++;
    if (isLong) {
      // The last long-table byte is the end mark 255, so no signature may start there: with 687
      // bytes the highest allowed offset is 685.
      EXPECT_LT(OrvIntrinsicSignatureTable[i] & 0x7FFFFFFFu, OrvIntrinsicLongSignatureTableSize - 1) << i;
    }
  }
  // The two counts must add up to the 227 intrinsics. Changing a signature can move it from one
  // form to the other, and these numbers and the table size then change with it.
  EXPECT_EQ(oneWord, 166u);
  EXPECT_EQ(longOnes, 61u);
  ASSERT_EQ(OrvIntrinsicLongSignatureTableSize, 687u);
  EXPECT_EQ(OrvIntrinsicLongSignatureTable[686], 255u);
  EXPECT_EQ(std::string(OrvIntrinsicNameTable[0]), "not_intrinsic");

  // Identical signatures share one word (one offset when long).
  const struct {
    const char *what;
    std::vector<int32_t> ids;
    bool isLong;
  } shared[] = {
      {"sampleB, sampleBC, sampleC, sampleLC", {kOrvSampleB, kOrvSampleBC, kOrvSampleC, kOrvSampleLC}, true},
      {"ldptr, ldmcsptr", {kOrvLoadPointer, kOrvLoadMcsPointer}, true},
      {"sample, sampleL", {kOrvSample, kOrvSampleL}, true},
  };
  for (const auto &s : shared) {
    SCOPED_TRACE(s.what);
    for (int32_t id : s.ids) {
      EXPECT_EQ(wordOf(id), wordOf(s.ids[0]));
      EXPECT_EQ((wordOf(id) & 0x80000000u) != 0, s.isLong);
    }
  }
  // Distinct long signatures do not share.
  EXPECT_NE(wordOf(kOrvSampleB), wordOf(kOrvSampleD));
  // The attribute kinds follow the column.
  EXPECT_EQ(OrvIntrinsicAttributeTable[kOrvThreadGroupBarrier - 4185], 4u);
  // The attribute and signature tables start at the first intrinsic and are indexed by id - 4185,
  // one less than the index into the name table.
  EXPECT_EQ(OrvIntrinsicAttributeTable[kOrvTypedRead - 4185], 3u);
  EXPECT_EQ(OrvIntrinsicAttributeTable[kOrvDiscard - 4185], 2u);
  EXPECT_EQ(OrvIntrinsicAttributeTable[kOrvSamplePointer - 4185], 1u);
}

//===-- Signatures that stretch the encoding ----------------------------===//

TEST(OrvIntrinsicDeclarations, SignaturesAtTheEncodingsEdges) {
  llvm::LLVMContext context;
  llvm::Module module("edges", context);
  llvm::Type *i16 = llvm::Type::getInt16Ty(context);
  llvm::Type *f32 = llvm::Type::getFloatTy(context);
  llvm::Type *v4f32 = llvm::FixedVectorType::get(f32, 4);
  // 0x20005 is 131077 in decimal, the form in which both the mangled name and the printed type
  // show it.
  llvm::Type *typedPointer = llvm::PointerType::get(llvm::Type::getInt32Ty(context), 0x20005);
  // Starts with one i32 and appends 64 more, so that the commas fall only between them.
  std::string i32x65 = "i32";
  for (int i = 1; i < 65; ++i)
    i32x65 += ", i32";
  const struct {
    const char *what;
    int32_t id;
    std::vector<llvm::Type *> overloads;
    const char *name;
    std::string type;
  } cases[] = {
      {"word 0", kOrvFlushsampler, {}, "orvx.OrvISA.flushsampler", "void ()"},
      {"word 0", kOrvGlobalSync, {}, "orvx.OrvISA.globalSync", "void ()"},
      {"word 0", kOrvThreadGroupBarrier, {}, "orvx.OrvISA.threadgroupbarrier", "void ()"},
      {"word 0", kOrvUavSerializeAll, {}, "orvx.OrvISA.uavSerializeAll", "void ()"},
      {"missing final nibble", kOrvSetMessagePhaseV, {i16}, "orvx.OrvISA.setMessagePhaseV.i16",
       "void (i32, i32, i32, i32, i32, i16)"},
      {"65 parameters", kOrvGsStreamHeader, {}, "orvx.OrvISA.GsStreamHeader", "void (" + i32x65 + ")"},
      {"pair", kOrvAddPair, {}, "orvx.OrvISA.add.pair", "{ i32, i32 } (i32, i32, i32, i32)"},
      {"pair", kOrvSubPair, {}, "orvx.OrvISA.sub.pair", "{ i32, i32 } (i32, i32, i32, i32)"},
      {"pair", kOrvMulPair, {}, "orvx.OrvISA.mul.pair", "{ i32, i32 } (i32, i32, i32, i32)"},
      {"pair", kOrvPtrToPair, {typedPointer}, "orvx.OrvISA.ptr.to.pair.p131077i32", "{ i32, i32 } (i32 addrspace(131077)*)"},
      {"va", kOrvVaErode, {}, "orvx.OrvISA.vaErode", "void (i8 addrspace(3)*, <2 x float>, i32, i32)"},
      {"va", kOrvVaBoolCentroid, {}, "orvx.OrvISA.vaBoolCentroid",
       "void (i8 addrspace(3)*, <2 x float>, <2 x i32>, i32, i32)"},
      {"one overload for two uses", kOrvGradientX, {f32}, "orvx.OrvISA.GradientX.f32", "float (float)"},
      {"one overload for two uses", kOrvGradientX, {v4f32}, "orvx.OrvISA.GradientX.v4f32", "<4 x float> (<4 x float>)"},
      {"one overload for three uses", kOrvSignedMultiplyHigh, {i16}, "orvx.OrvISA.imulH.i16", "i16 (i16, i16)"},
      {"typed pointer", kOrvTypedRead, {typedPointer}, "orvx.OrvISA.typedread.p131077i32",
       "<4 x float> (i32 addrspace(131077)*, i32, i32, i32)"},
      {"address-space-0 pointer result", kOrvStackAlloca, {}, "orvx.OrvISA.StackAlloca", "i8* (i32)"},
  };
  // All cases share one module. GradientX is declared twice in it without a clash because the
  // suffixes f32 and v4f32 give different names.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    llvm::Function *declaration = getOrvIntrinsicDeclaration(module, c.id, c.overloads);
    ASSERT_NE(declaration, nullptr) << c.what;
    EXPECT_EQ(declaration->getName().str(), c.name) << c.what;
    EXPECT_EQ(printed(declaration->getFunctionType()), c.type) << c.what;
  }
  EXPECT_EQ(wordOf(kOrvFlushsampler), 0u);
  // The last parameter is overload 0 of kind integer, whose argument information is 0. The word
  // can lack that final 0 because the decoder reads missing information as 0.
  EXPECT_EQ(wordOf(kOrvSetMessagePhaseV) & 0x80000000u, 0u) << "setMessagePhaseV fits one word";
  // The result and 65 parameters need at least 66 codes, far more than a 32-bit word can hold.
  EXPECT_NE(wordOf(kOrvGsStreamHeader) & 0x80000000u, 0u);
}

TEST(OrvIntrinsicDeclarations, OneDeclarationPerNameAndOneNamePerIdOrIndex) {
  llvm::LLVMContext context;
  llvm::Module module("reuse", context);
  llvm::Type *f32 = llvm::Type::getFloatTy(context);
  llvm::Type *f16 = llvm::Type::getHalfTy(context);
  llvm::Function *first = getOrvIntrinsicDeclaration(module, kOrvGradientY, {f32});
  llvm::Function *again = getOrvIntrinsicDeclaration(module, kOrvGradientY, {f32});
  llvm::Function *other = getOrvIntrinsicDeclaration(module, kOrvGradientY, {f16});
  ASSERT_NE(first, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
  EXPECT_EQ(other->getName(), "orvx.OrvISA.GradientY.f16");
  // Three requests leave two functions: the repeated f32 request found the existing one, and f16
  // made its own.
  EXPECT_EQ(module.size(), 2u);

  // An id and its index (id - 4184) name one intrinsic.
  const int32_t ids[] = {kOrvDsControlPointInputVec, kOrvGradientX, kOrvSampleLevelPointer, kOrvVmeSendSIC2};
  // Both numberings must be accepted: 4185 and 1 name the same intrinsic.
  for (int32_t id : ids) {
    EXPECT_EQ(getOrvIntrinsicName(id, {f32}), getOrvIntrinsicName(id - 4184, {f32})) << id;
    EXPECT_FALSE(getOrvIntrinsicName(id, {}).empty()) << id;
  }
  // Outside the catalogue: no name, no declaration.
  EXPECT_EQ(getOrvIntrinsicName(4184, {}), "");
  // 4412 is the first number past the last id, 4411.
  EXPECT_EQ(getOrvIntrinsicName(4412, {}), "");
  EXPECT_EQ(getOrvIntrinsicDeclaration(module, 4412, {}), nullptr);
  // A declaration needs every overload its signature names.
  EXPECT_EQ(getOrvIntrinsicDeclaration(module, kOrvSamplePointer, {f32, f32}), nullptr);
}

TEST(OrvIntrinsicDeclarations, OverloadsMangleByTheirKind) {
  llvm::LLVMContext context;
  llvm::Type *f32 = llvm::Type::getFloatTy(context);
  llvm::Type *i32 = llvm::Type::getInt32Ty(context);
  // A named structure mangles to its name, while the literal one in the cases gives an empty
  // suffix.
  llvm::StructType *named = llvm::StructType::create(context, {i32, f32}, "Record");
  // The manglings nest. A pointer is p, its address space, then the pointee, so p0p1i32 is a
  // space-0 pointer to a space-1 pointer to i32. A function is f_, the result, the parameters, an
  // optional vararg and a closing f.
  const struct {
    llvm::Type *type;
    const char *suffix;
  } cases[] = {
      {llvm::Type::getInt1Ty(context), "i1"},
      {llvm::Type::getInt64Ty(context), "i64"},
      {llvm::Type::getHalfTy(context), "f16"},
      {llvm::Type::getDoubleTy(context), "f64"},
      {llvm::FixedVectorType::get(llvm::Type::getInt16Ty(context), 8), "v8i16"},
      {llvm::PointerType::get(llvm::FixedVectorType::get(f32, 4), 3), "p3v4f32"},
      {llvm::PointerType::get(llvm::PointerType::get(i32, 1), 0), "p0p1i32"},
      {llvm::ArrayType::get(f32, 3), "a3f32"},
      {named, "Record"},
      {llvm::StructType::get(context, {i32, i32}), ""},
      {llvm::FunctionType::get(f32, {i32, f32}, false), "f_f32i32f32f"},
      {llvm::FunctionType::get(llvm::Type::getVoidTy(context), {i32}, true), "f_isVoidi32varargf"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(mangleOverloadType(c.type), c.suffix) << printed(c.type);
}

//===-- The decoder over synthetic signatures ---------------------------===//

TEST(OrvSignatureDecoder, CodesTheCatalogueDoesNotUseDecodeAndBuild) {
  llvm::LLVMContext context;
  llvm::Type *i16 = llvm::Type::getInt16Ty(context);
  llvm::Type *i32 = llvm::Type::getInt32Ty(context);
  llvm::Type *f32 = llvm::Type::getFloatTy(context);
  llvm::Type *v4i16 = llvm::FixedVectorType::get(i16, 4);
  llvm::Type *v8f32 = llvm::FixedVectorType::get(f32, 8);
  // Codes 24, 25, 29, 30 and 31 derive a type from an overload and take an information byte. In
  // {25, 4}, 4 >> 2 is position 1, so i32 is halved to i16. In {30, 2, 4}, the 2 means position 0
  // of kind 2, which lends its width of 8, and the 4 gives the i32 elements.
  const struct {
    const char *what;
    std::vector<uint8_t> codes;
    std::vector<llvm::Type *> overloads;
    const char *type;
    // How many codes one call must read, nested types included: {26, 5, 14, 7} takes 4, for the
    // outer pointer, its address space, the inner pointer and float. A wrong count would make the
    // next type start in the wrong place.
    uint32_t consumed;
  } cases[] = {
      {"extended integer", {24, 0}, {i16}, "i32", 2},
      {"extended vector", {24, 0}, {v4i16}, "<4 x i32>", 2},
      {"truncated integer", {25, 4}, {i16, i32}, "i16", 2},
      {"half vector", {29, 2}, {v8f32}, "<4 x float>", 2},
      {"same vector width", {30, 2, 4}, {v8f32}, "<8 x i32>", 3},
      {"pointer to argument", {31, 5}, {i16, f32}, "float*", 2},
      {"argument information at the end reads as 0", {24}, {i16}, "i32", 1},
      {"i64 and double", {20, 5, 8}, {}, "{ i64, double }", 3},
      {"three members", {21, 1, 2, 6}, {}, "{ i1, i8, half }", 4},
      {"five members", {23, 4, 4, 4, 4, 7}, {}, "{ i32, i32, i32, i32, float }", 6},
      {"empty structure", {19}, {}, "{}", 1},
      {"vector of 16", {12, 4}, {}, "<16 x i32>", 2},
      {"vector of 32", {13, 3}, {}, "<32 x i16>", 2},
      {"vector of 64", {16, 2}, {}, "<64 x i8>", 2},
      {"vector of 1", {27, 8}, {}, "<1 x double>", 2},
      {"pointer in address space 5", {26, 5, 14, 7}, {}, "float* addrspace(5)*", 4},
      {"MMX", {17}, {}, "x86_mmx", 1},
      {"metadata", {18}, {}, "metadata", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    llvm::SmallVector<SignatureDescriptor, 8> descriptors;
    uint32_t position = 0;
    // Advances position past the codes it reads and appends the descriptors, an outer type before
    // its parts.
    decodeSignatureCode(position, c.codes, descriptors);
    EXPECT_EQ(position, c.consumed);
    // Only a view: building a type moves the start of cursor forward, while descriptors keeps the
    // storage and must outlive it.
    llvm::ArrayRef<SignatureDescriptor> cursor = descriptors;
    llvm::Type *type = buildDescriptorType(cursor, c.overloads, context);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(printed(type), c.type);
    EXPECT_TRUE(cursor.empty()) << "every descriptor consumed";
  }

  // Argument information: bits 2 and up the position, bits 0-1 the kind.
  llvm::SmallVector<SignatureDescriptor, 8> descriptors;
  uint32_t position = 0;
  // The second byte is 13: position 3, kind 1.
  const uint8_t codes[] = {15, (3 << 2) | 1};
  decodeSignatureCode(position, codes, descriptors);
  ASSERT_EQ(descriptors.size(), 1u);
  EXPECT_EQ(descriptors[0].kind, SignatureKind::Argument);
  EXPECT_EQ(descriptors[0].operand >> 2, 3u);
  EXPECT_EQ(descriptors[0].operand & 3, 1u);
  // A missing overload builds no type.
  llvm::ArrayRef<SignatureDescriptor> cursor = descriptors;
  // Only position 0 is supplied while the descriptor asks for position 3, so the result is null
  // and not a read past the list.
  EXPECT_EQ(buildDescriptorType(cursor, {f32}, context), nullptr);
}

TEST(OrvSignatureDecoder, ReadsResultThenParametersAndAVarargTail) {
  llvm::SmallVector<SignatureDescriptor, 8> descriptors;
  // The reader takes the index, counted from 1, not the id.
  readOrvIntrinsicSignature(kOrvInterpolate - 4184, descriptors);
  // float (i32, <2 x float>)
  ASSERT_EQ(descriptors.size(), 4u);
  EXPECT_EQ(descriptors[0].kind, SignatureKind::Float);
  EXPECT_EQ(descriptors[1].kind, SignatureKind::Integer);
  EXPECT_EQ(descriptors[1].operand, 32u);
  EXPECT_EQ(descriptors[2].kind, SignatureKind::Vector);
  // A vector's operand is its element count and the element type follows as a descriptor of its
  // own, so three types give four descriptors. An integer's operand is its width in bits.
  EXPECT_EQ(descriptors[2].operand, 2u);
  EXPECT_EQ(descriptors[3].kind, SignatureKind::Float);

  // The long table is read up to the ending 0, past 0s of argument
  // information: MediaBlockWrite's last parameter is overload 0 (integer).
  descriptors.clear();
  readOrvIntrinsicSignature(kOrvMediaBlockWrite - 4184, descriptors);
  ASSERT_EQ(descriptors.size(), 8u);
  EXPECT_EQ(descriptors[0].kind, SignatureKind::Void);
  EXPECT_EQ(descriptors[7].kind, SignatureKind::Argument);
  // Operand 0 packs position 0 and kind 0, which is a real value here and not an end mark.
  EXPECT_EQ(descriptors[7].operand, 0u);

  // A varargs tail builds a variadic function type.
  llvm::LLVMContext context;
  const uint8_t codes[] = {4, 7, 28};
  // Decoding appends, so what the previous signature left must be cleared or the cursor below
  // would start with it.
  descriptors.clear();
  uint32_t position = 0;
  // Each call reads one complete type, so the loop runs until the position has passed all three
  // codes.
  while (position < 3)
    decodeSignatureCode(position, codes, descriptors);
  llvm::ArrayRef<SignatureDescriptor> cursor = descriptors;
  // The three calls share one cursor and must run in signature order: result, parameter, tail.
  llvm::Type *result = buildDescriptorType(cursor, {}, context);
  llvm::Type *parameter = buildDescriptorType(cursor, {}, context);
  llvm::Type *tail = buildDescriptorType(cursor, {}, context);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(printed(result), "i32");
  EXPECT_EQ(printed(parameter), "float");
  // The vararg code builds void. No real parameter can have that type, so it can stand for the
  // variadic tail.
  EXPECT_TRUE(tail->isVoidTy());
}

} // namespace
} // namespace qa
