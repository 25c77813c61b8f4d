//===- tests/core/glsl_fe/builtins/BuiltinTableTest.cpp - The built-in tables -===//
//
// Walks the whole built-in declaration table through a stage compiler set:
// every record's text parses, and every name lands in exactly the stages
// (and versions) its records allow. Also checks the shape of the tables.
//
//===----------------------------------------------------------------------===//

#include "tests/core/glsl_fe/BuiltinCompilerFixture.h"

#include "core/glsl_fe/builtins/BuiltinTables.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/ExtensionState.h"
#include "core/glsl_fe/types/ImageFormats.h"
#include "core/glsl_fe/types/SymbolTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace qa {
namespace {

TEST(BuiltinTable, NamesAreSortedAndCoverEveryRecordOnce) {
  const BuiltinName *names = getBuiltinNames();
  uint32_t next = 0;
  for (uint32_t i = 0; i < kBuiltinNameCount; ++i) {
    if (i > 0) {
      EXPECT_LT(std::strcmp(names[i - 1].name, names[i].name), 0) << names[i].name;
    }
    EXPECT_EQ(names[i].firstRecord, next) << names[i].name;
    EXPECT_GT(names[i].recordCount, 0u) << names[i].name;
    next += names[i].recordCount;
    EXPECT_EQ(findBuiltinName(names[i].name), int32_t(i));
  }
  EXPECT_EQ(next, kBuiltinRecordCount);
  EXPECT_EQ(findBuiltinName("texure"), -1);
  EXPECT_EQ(findBuiltinName("zzz"), -1);
}

TEST(BuiltinTable, EveryRecordDeclaresItsOwnName) {
  const BuiltinName *names = getBuiltinNames();
  const BuiltinRecord *records = getBuiltinRecords();
  for (uint32_t i = 0; i < kBuiltinNameCount; ++i) {
    for (uint32_t r = names[i].firstRecord; r < uint32_t(names[i].firstRecord) + names[i].recordCount; ++r) {
      const BuiltinRecord &record = records[r];
      std::string text = record.text;
      bool isFunction = record.op != kBuiltinDeclaresObject;
      std::string needle = std::string(isFunction ? " " : "") + names[i].name + (isFunction ? "(" : "");
      EXPECT_NE(text.find(needle), std::string::npos) << text;
      EXPECT_NE(record.stageMask, 0u) << text;
      EXPECT_LT(record.desktopAvailability, kBuiltinAvailabilityCount);
      EXPECT_LT(record.esAvailability, kBuiltinAvailabilityCount);
      for (uint16_t dependency : record.dependencies)
        EXPECT_LT(dependency, kBuiltinNameCount);
    }
  }
}

TEST(BuiltinTable, MendedOperatorsFollowTheirSiblings) {
  struct Case {
    const char *name;
    uint32_t group; ///< record index within the name
    int16_t op;
  };
  const Case cases[] = {
      {"shadow1DProjGradOffset", 0, OpTextureProjGrad},
      {"shadow2DProjGradOffset", 0, OpTextureProjGrad},
      {"shadow2DRectProjGradOffset", 0, OpTextureProjGrad},
      {"texture1DProjOffset", 6, OpTexture1DProjBias},
      {"texture2DArrayLodOffset", 0, OpTexture2DLod},
      {"shadow1DProjGrad", 0, OpTextureProjGrad},
  };
  for (const Case &c : cases) {
    const BuiltinName &name = getBuiltinNames()[findBuiltinName(c.name)];
    EXPECT_EQ(getBuiltinRecords()[name.firstRecord + c.group].op, c.op) << c.name;
  }
}

TEST(BuiltinTable, AvailabilityConditionsFollowTheContext) {
  CompileEnvironmentRecord es2 = makeEnvironment(9, ApiKind::Es);
  CompileEnvironmentRecord es3 = makeEnvironment(12, ApiKind::Es);
  CompileEnvironmentRecord es31 = makeEnvironment(14, ApiKind::Es);
  CompileEnvironmentRecord core = makeEnvironment(22, ApiKind::CoreDesktop);
  CompileEnvironmentRecord compatibility = makeEnvironment(22, ApiKind::CompatibilityDesktop);
  // Record 0 (condition 0) holds everywhere; record 4 (never) nowhere.
  EXPECT_TRUE(esAvailabilityHolds(getBuiltinAvailability(0), es2));
  EXPECT_FALSE(esAvailabilityHolds(getBuiltinAvailability(4), es3));
  EXPECT_FALSE(desktopAvailabilityHolds(getBuiltinAvailability(4), core));
  // Record 5 (condition 6): ES 3 only. Records 2 and 3: 3.1 or later / before.
  EXPECT_FALSE(esAvailabilityHolds(getBuiltinAvailability(5), es2));
  EXPECT_TRUE(esAvailabilityHolds(getBuiltinAvailability(5), es3));
  EXPECT_TRUE(esAvailabilityHolds(getBuiltinAvailability(2), es31));
  EXPECT_FALSE(esAvailabilityHolds(getBuiltinAvailability(2), es3));
  EXPECT_TRUE(esAvailabilityHolds(getBuiltinAvailability(3), es3));
  // Record 61 (condition 1) core only, record 62 (condition 2) compatibility only.
  EXPECT_TRUE(desktopAvailabilityHolds(getBuiltinAvailability(61), core));
  EXPECT_FALSE(desktopAvailabilityHolds(getBuiltinAvailability(61), compatibility));
  EXPECT_TRUE(desktopAvailabilityHolds(getBuiltinAvailability(62), compatibility));
  // Desktop condition codes fail in ES contexts.
  EXPECT_FALSE(esAvailabilityHolds(getBuiltinAvailability(61), es31));
}

TEST(BuiltinTable, MemoryFunctionsAndOperationDescriptors) {
  EXPECT_EQ(getMemoryFunctionCount(), 284u);
  for (uint32_t i = 1; i < getMemoryFunctionCount(); ++i)
    EXPECT_LT(std::strcmp(getMemoryFunction(i - 1).mangledName, getMemoryFunction(i).mangledName), 0);
  int32_t add = findBuiltinFunctionIndex("atomicAdd(i1;i1;");
  ASSERT_GE(add, 0);
  EXPECT_EQ(getMemoryFunction(uint32_t(add)).intrinsic, 268u);
  EXPECT_TRUE(findBuiltinFunctionFlags("atomicAdd(u1;u1;"));
  EXPECT_FALSE(findBuiltinFunctionFlags("imageLoad(p21;vi2;"));
  EXPECT_GE(findBuiltinFunctionIndex("imageLoad(p21;vi2;"), 0);
  EXPECT_EQ(findBuiltinFunctionIndex("zzz("), -1);
  EXPECT_EQ(findBuiltinFunctionIndex("atomicAdd(f1;f1;"), -1);
  EXPECT_TRUE(isTextureOperation(OpTexture2D));
  EXPECT_TRUE(isTextureOperation(OpTexelFetch));
  EXPECT_FALSE(isTextureOperation(OpTextureSize));
  EXPECT_FALSE(isTextureOperation(OpAdd));
  OperationDescriptor clamp = getOperationDescriptor(OpClamp);
  EXPECT_EQ(clamp.intrinsic, 106u);
  EXPECT_EQ(clamp.operandKind, 4u);
  EXPECT_EQ(getOperationClass(15).values[1], kMemoryAtomicClassCode);
}

TEST(BuiltinTable, ImageFormatWordsUseTheTableCodes) {
  struct Case {
    const char *word;
    uint32_t code;
    ImageFormatClass formatClass;
  };
  const Case cases[] = {
      {"rgba32f", 1, ImageFormatClass::Float},          {"rgba16", 8, ImageFormatClass::UnsignedNormalized},
      {"r8", 14, ImageFormatClass::UnsignedNormalized}, {"rgba16_snorm", 18, ImageFormatClass::SignedNormalized},
      {"r32i", 30, ImageFormatClass::SignedInteger},    {"r32ui", 40, ImageFormatClass::UnsignedInteger},
      {"r8ui", 42, ImageFormatClass::UnsignedInteger},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(findImageFormatCode(c.word), c.code) << c.word;
    EXPECT_EQ(getImageFormat(c.code).formatClass, c.formatClass) << c.word;
  }
  EXPECT_EQ(findImageFormatCode("size1x8"), kFirstImageSizeClassCode);
  EXPECT_EQ(findImageFormatCode("rgba4x"), 0u);
  EXPECT_EQ(getImageFormat(99).formatClass, ImageFormatClass::None);
}

/// Whether a record is meant for \p stage of a shader of \p version and
/// \p profile in the fixture's context, by the declaration rules.
bool expectDeclared(const BuiltinRecord &record, const CompileEnvironmentRecord &environment, int32_t stage,
                    int32_t version, uint32_t profile) {
  bool es = version > kGlsl440;
  const BuiltinAvailability &window =
      getBuiltinAvailability(es ? record.esAvailability : record.desktopAvailability);
  if (profile != kProfileCompatibility && window.extensions[0] >= kExtensionListEnd &&
      (version >= int32_t(window.removedFrom) ||
       (version < int32_t(window.firstVersion) && profile != kProfileNoVersion)))
    return false;
  uint8_t mask = record.stageMask;
  if (environment.isEs) {
    if (!esAvailabilityHolds(getBuiltinAvailability(record.esAvailability), environment))
      return false;
    if (!environment.isEs31OrLater)
      mask &= uint8_t(~0x26u);
  } else if (!desktopAvailabilityHolds(getBuiltinAvailability(record.desktopAvailability), environment)) {
    return false;
  }
  return (mask >> stage) & 1u;
}

/// How many keys of the stage's built-in level \p name has: 1 or 0 for an
/// object, the number of overloads for a function.
uint32_t countDeclared(SymbolTable &table, const char *name, bool function) {
  const SymbolLevel::Map &symbols = table.getLevel(0)->symbols;
  if (!function)
    return uint32_t(symbols.count(name));
  std::string prefix = std::string(name) + "(";
  uint32_t count = 0;
  for (auto it = symbols.lower_bound(prefix.c_str());
       it != symbols.end() && std::strncmp(it->first, prefix.c_str(), prefix.size()) == 0; ++it)
    ++count;
  return count;
}

struct WalkCase {
  uint32_t apiVersion;
  ApiKind kind;
  int32_t version;
  uint32_t profile;
};

/// Declares every name for every stage and checks each stage's level 0.
void walkTable(const WalkCase &walk) {
  CompilerContextFixture compiler(walk.apiVersion, walk.kind);
  StageCompilerSet &set = compiler.set();
  set.initBuiltinsOnce();
  ASSERT_TRUE(set.isInitialised());
  CompileEnvironmentRecord environment = makeEnvironment(walk.apiVersion, walk.kind);
  const BuiltinName *names = getBuiltinNames();
  const BuiltinRecord *records = getBuiltinRecords();
  for (int32_t stage = 0; stage < int32_t(kStageCount); ++stage) {
    for (uint32_t i = 0; i < kBuiltinNameCount; ++i) {
      set.declareBuiltinFunctionOnDemand(names[i].name, stage, walk.version, walk.profile);
      bool function = records[names[i].firstRecord].op != kBuiltinDeclaresObject;
      // Distinct texts: one overload (or object) each.
      std::set<std::string> expected;
      for (uint32_t r = names[i].firstRecord; r < uint32_t(names[i].firstRecord) + names[i].recordCount; ++r)
        if (expectDeclared(records[r], environment, stage, walk.version, walk.profile))
          expected.insert(function ? records[r].text : names[i].name);
      EXPECT_EQ(countDeclared(*set.getStageSymbolTable(uint32_t(stage)), names[i].name, function), expected.size())
          << names[i].name << " stage " << stage << " version " << walk.version;
    }
  }
  EXPECT_EQ(compiler.builtinLog(), "");
}

TEST(BuiltinTable, EveryTextParsesAndDeclaresWhereItsRecordsSay) {
  const WalkCase walks[] = {
      {22, ApiKind::CompatibilityDesktop, kGlsl440, kProfileCompatibility},
      {22, ApiKind::CoreDesktop, kGlsl440, kProfileCore},
      {22, ApiKind::CoreDesktop, kGlsl130, kProfileCore},
      {16, ApiKind::Es, kGlslEs320, kProfileEs},
      {12, ApiKind::Es, kGlslEs300, kProfileEs},
      {9, ApiKind::Es, kGlslEs100, kProfileEs},
  };
  for (const WalkCase &walk : walks)
    walkTable(walk);
}

} // namespace
} // namespace qa
