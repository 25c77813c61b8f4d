//===- tests/core/glsl_fe/builtins/BuiltinTableTest.cpp - The built-in tables -===//
//
// Walks the whole built-in declaration table through a stage compiler set:
// every record's text parses, and every name lands in exactly the stages
// and versions that the expected rows (BuiltinTableRows.h) allow. Also
// checks the table's columns against those rows and the shape of the tables.
//
//===----------------------------------------------------------------------===//

#include "tests/core/glsl_fe/BuiltinCompilerFixture.h"
#include "tests/core/glsl_fe/builtins/BuiltinTableRows.h"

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

// Checks that the name table is strictly sorted, which also rules out duplicate names, and that
// the names split the record table into back-to-back runs.
TEST(BuiltinTable, NamesAreSortedAndCoverEveryRecordOnce) {
  const BuiltinName *names = getBuiltinNames();
  // Running sum of the record counts so far. If the first name owns 3 records, the second must
  // start at record 3, so a gap or an overlap shows up at the name where it begins.
  uint32_t next = 0;
  for (uint32_t i = 0; i < kBuiltinNameCount; ++i) {
    if (i > 0) {
      EXPECT_LT(std::strcmp(names[i - 1].name, names[i].name), 0) << names[i].name;
    }
    EXPECT_EQ(names[i].firstRecord, next) << names[i].name;
    EXPECT_GT(names[i].recordCount, 0u) << names[i].name;
    next += names[i].recordCount;
    // Looking up a name must give back its own index, so the lookup and the table order have to
    // agree for the whole table.
    EXPECT_EQ(findBuiltinName(names[i].name), int32_t(i));
  }
  // The runs must end exactly at the record total, or records would be left that belong to no
  // name.
  EXPECT_EQ(next, kBuiltinRecordCount);
  // A miss is reported as -1, here for a misspelt name and for one made of late letters.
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
      // For a function the name is wrapped as " name(", so that "texture" is not satisfied by a
      // text that declares textureLod. An object is followed by no parenthesis, so its bare name
      // is searched for.
      std::string needle = std::string(isFunction ? " " : "") + names[i].name + (isFunction ? "(" : "");
      EXPECT_NE(text.find(needle), std::string::npos) << text;
      // A zero mask would mean that no stage could ever see the declaration.
      EXPECT_NE(record.stageMask, 0u) << text;
      EXPECT_LT(record.desktopAvailability, kBuiltinAvailabilityCount);
      EXPECT_LT(record.esAvailability, kBuiltinAvailabilityCount);
      // Dependencies are indices into the name table, not the record table, hence the different
      // bound.
      for (uint16_t dependency : record.dependencies)
        EXPECT_LT(dependency, kBuiltinNameCount);
    }
  }
}

/// Rows whose listed operator disagrees with every sibling of their family
/// (a projective lookup listed as a plain one, a bias form without the
/// projection, a level lookup without the level): they take the operator
/// their siblings use.
struct MendedGroup {
  const char *name;
  int16_t listed;
  int16_t mended;
};
// Each entry is keyed by name and listed operator together, because one name can own groups with
// several operators and only the odd one is replaced.
constexpr MendedGroup kMendedGroups[] = {
    {"shadow1DProjGradOffset", OpTextureGrad, OpTextureProjGrad},
    {"shadow2DProjGradOffset", OpTextureGrad, OpTextureProjGrad},
    {"shadow2DRectProjGradOffset", OpTextureGrad, OpTextureProjGrad},
    {"texture1DProjOffset", OpTexture1DBias, OpTexture1DProjBias},
    {"texture2DArrayLodOffset", OpTexture2D, OpTexture2DLod},
};

// Gives the operator a record should carry. A texture1DProjOffset group listed with
// OpTexture1DBias yields OpTexture1DProjBias, while a group of that name listed with another
// operator comes back unchanged.
int16_t expectedOperator(const char *name, int16_t listed) {
  for (const MendedGroup &group : kMendedGroups)
    if (listed == group.listed && std::strcmp(name, group.name) == 0)
      return group.mended;
  return listed;
}

// Expands the expected groups over the records. A group stands for count consecutive records that
// share an operator, a stage mask and both availabilities, so the order of groups must follow the
// order of records.
TEST(BuiltinTable, RecordsCarryTheExpectedColumns) {
  const BuiltinName *names = getBuiltinNames();
  const BuiltinRecord *records = getBuiltinRecords();
  // The two tables are walked with one index, so a size mismatch has to end the test before the
  // loop reads past the shorter one.
  ASSERT_EQ(sizeof(expected::kNameRows) / sizeof(expected::kNameRows[0]), size_t(kBuiltinNameCount));
  for (uint32_t i = 0; i < kBuiltinNameCount; ++i) {
    const expected::NameRow &row = expected::kNameRows[i];
    // Once the names are out of step, comparing further columns would only produce noise, so this
    // is fatal too.
    ASSERT_STREQ(names[i].name, row.name);
    uint32_t r = names[i].firstRecord;
    uint32_t end = r + names[i].recordCount;
    for (const expected::DeclarationGroup &group : row.groups) {
      // The record cursor r carries on from one group to the next. The bound on end keeps surplus
      // expected rows from being compared with the records of the following name.
      for (uint32_t k = 0; k < group.count && r < end; ++k, ++r) {
        EXPECT_EQ(records[r].op, expectedOperator(row.name, group.op)) << records[r].text;
        EXPECT_EQ(records[r].stageMask, group.stageMask) << records[r].text;
        EXPECT_EQ(records[r].desktopAvailability, group.desktopAvailability) << records[r].text;
        EXPECT_EQ(records[r].esAvailability, group.esAvailability) << records[r].text;
      }
    }
    // The loop above stops quietly at whichever side runs out first, so the totals are compared
    // separately to catch a missing or an extra record.
    uint32_t expectedCount = 0;
    for (const expected::DeclarationGroup &group : row.groups)
      expectedCount += group.count;
    EXPECT_EQ(names[i].recordCount, expectedCount) << row.name;
  }
}

TEST(BuiltinTable, AvailabilityRecordsCarryTheExpectedWindows) {
  ASSERT_EQ(sizeof(expected::kAvailabilityRows) / sizeof(expected::kAvailabilityRows[0]),
            size_t(kBuiltinAvailabilityCount));
  for (uint32_t i = 0; i < kBuiltinAvailabilityCount; ++i) {
    const expected::AvailabilityRow &row = expected::kAvailabilityRows[i];
    const BuiltinAvailability &record = getBuiltinAvailability(i);
    EXPECT_EQ(record.firstVersion, row.firstVersion) << "record " << i;
    EXPECT_EQ(record.deprecatedFrom, row.deprecatedFrom) << "record " << i;
    EXPECT_EQ(record.removedFrom, row.removedFrom) << "record " << i;
    EXPECT_EQ(record.condition, row.condition) << "record " << i;
    std::set<std::string> names;
    // The extension list has no stored length: it ends at the first byte that is not below
    // kExtensionListEnd.
    for (const uint8_t *e = record.extensions; *e < kExtensionListEnd; ++e)
      names.insert(getGlslExtensionName(*e));
    // Null slots in the expected row are unused and skipped. Comparing sets makes the order of
    // extensions irrelevant.
    std::set<std::string> expectedNames;
    for (const char *name : row.extensions)
      if (name)
        expectedNames.insert(name);
    EXPECT_EQ(names, expectedNames) << "record " << i;
  }
}

// Pins the replaced operators by record position, independently of the expected rows. The last
// case, shadow1DProjGrad, is not in kMendedGroups and serves as the sibling to compare with.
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
    // The position counts from the name's first record, so 6 for texture1DProjOffset is its
    // seventh declaration.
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
  // Records 2 and 3 complement each other: the ES 3 context that fails record 2 passes record 3.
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
  // Strictly ascending order also proves that no mangled name occurs twice.
  for (uint32_t i = 1; i < getMemoryFunctionCount(); ++i)
    EXPECT_LT(std::strcmp(getMemoryFunction(i - 1).mangledName, getMemoryFunction(i).mangledName), 0);
  // The key is the mangled signature: the name, an opening parenthesis, then each parameter's type
  // code followed by a semicolon. Overloads are therefore separate entries, and the i1 form is
  // found while the f1 form further down is not.
  int32_t add = findBuiltinFunctionIndex("atomicAdd(i1;i1;");
  // Fatal because a miss is negative and would turn into a huge index in the cast below.
  ASSERT_GE(add, 0);
  EXPECT_EQ(getMemoryFunction(uint32_t(add)).intrinsic, 268u);
  EXPECT_TRUE(findBuiltinFunctionFlags("atomicAdd(u1;u1;"));
  // A false flag does not mean an unknown function: the next check finds the same signature in the
  // table.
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
  // Size-class words go through the same lookup as format words, with codes starting at
  // kFirstImageSizeClassCode.
  EXPECT_EQ(findImageFormatCode("size1x8"), kFirstImageSizeClassCode);
  // Code 0 means the word is unknown, so no real format may use it.
  EXPECT_EQ(findImageFormatCode("rgba4x"), 0u);
  // A code that has no format gives the None class.
  EXPECT_EQ(getImageFormat(99).formatClass, ImageFormatClass::None);
}

// Restates the condition rules in the test itself, so the walk does not depend on the availability
// functions it helps to check.
bool expectedConditionHolds(const expected::AvailabilityRow &row, const CompileEnvironmentRecord &environment) {
  // A row that never becomes available still passes this point if it names an extension; its
  // condition code then decides.
  if (row.firstVersion == kGlslNever && row.extensions[0] == nullptr)
    return false;
  if (!environment.isEs) {
    // Codes 1 and 2 apply to desktop contexts only. The ES codes 3 to 8 fall to the default and
    // fail here, just as 1 and 2 fail in the ES switch.
    switch (row.condition) {
    case 0: return true;
    case 1: return environment.apiKind == ApiKind::CoreDesktop;
    case 2: return environment.apiKind == ApiKind::CompatibilityDesktop;
    default: return false;
    }
  }
  switch (row.condition) {
  case 0: return true;
  case 3: return environment.isEs1 || environment.isEs2;
  case 4: return environment.isEs1;
  case 5: return environment.isEs2;
  case 6: return environment.isEs3;
  case 7: return environment.isEs31OrLater;
  // Code 8 is the exact opposite of code 7, so it also holds for ES 1 and ES 2 contexts when their
  // 3.1 flag is clear.
  case 8: return !environment.isEs31OrLater;
  default: return false;
  }
}

/// Whether a declaration of \p group is made for \p stage of a shader of
/// \p version and \p profile in \p environment, by the expected rows.
bool expectDeclared(const expected::DeclarationGroup &group, const CompileEnvironmentRecord &environment,
                    int32_t stage, int32_t version, uint32_t profile) {
  const expected::AvailabilityRow &desktop = expected::kAvailabilityRows[group.desktopAvailability];
  const expected::AvailabilityRow &es = expected::kAvailabilityRows[group.esAvailability];
  // Version codes above kGlsl440 are the ES ones, so the version window follows the shader's
  // version, while the condition further down follows the environment.
  const expected::AvailabilityRow &window = version > kGlsl440 ? es : desktop;
  // The window is half open: a declaration exists at firstVersion and is gone at removedFrom. It
  // is ignored for the compatibility profile and for rows that name an extension. A shader without
  // a version is excused from the lower bound only.
  if (profile != kProfileCompatibility && window.extensions[0] == nullptr &&
      (uint32_t(version) >= window.removedFrom ||
       (uint32_t(version) < window.firstVersion && profile != kProfileNoVersion)))
    return false;
  uint8_t mask = group.stageMask;
  if (!expectedConditionHolds(environment.isEs ? es : desktop, environment))
    return false;
  // ES before 3.1 has no tessellation or compute stages.
  if (environment.isEs && !environment.isEs31OrLater)
    mask &= uint8_t(~0x26u);
  return (mask >> stage) & 1u;
}

/// How many keys of the stage's built-in level \p name has: 1 or 0 for an
/// object, the number of overloads for a function.
uint32_t countDeclared(SymbolTable &table, const char *name, bool function) {
  // Level 0 holds the built-ins, which is where the on-demand declarations are counted.
  const SymbolLevel::Map &symbols = table.getLevel(0)->symbols;
  if (!function)
    return uint32_t(symbols.count(name));
  // Function keys begin with the name and an opening parenthesis. Including the parenthesis keeps
  // textureLod out of the count for texture.
  std::string prefix = std::string(name) + "(";
  uint32_t count = 0;
  // The map is ordered, so keys sharing the prefix are adjacent: start at the first key not below
  // it and stop at the first that differs.
  for (auto it = symbols.lower_bound(prefix.c_str());
       it != symbols.end() && std::strncmp(it->first, prefix.c_str(), prefix.size()) == 0; ++it)
    ++count;
  return count;
}

// One combination of context and shader version to run the whole table through.
struct WalkCase {
  uint32_t apiVersion;
  ApiKind kind;
  int32_t version;
  uint32_t profile;
};

/// Declares every name for every stage and checks each stage's level 0.
void walkTable(const WalkCase &walk) {
  // Each walk builds its own compiler, so declarations made for one version cannot be counted in
  // another.
  CompilerContextFixture compiler(walk.apiVersion, walk.kind);
  StageCompilerSet &set = compiler.set();
  // Initialisation has to come before any on-demand declaration. The assertion after it ends only
  // this walk, as a fatal failure returns from the helper and not from the calling test.
  set.initBuiltinsOnce();
  ASSERT_TRUE(set.isInitialised());
  CompileEnvironmentRecord environment = makeEnvironment(walk.apiVersion, walk.kind);
  const BuiltinName *names = getBuiltinNames();
  const BuiltinRecord *records = getBuiltinRecords();
  for (int32_t stage = 0; stage < int32_t(kStageCount); ++stage) {
    for (uint32_t i = 0; i < kBuiltinNameCount; ++i) {
      // Declares the name first, so that the count below sees the result for this stage, version
      // and profile.
      set.declareBuiltinFunctionOnDemand(names[i].name, stage, walk.version, walk.profile);
      const expected::NameRow &row = expected::kNameRows[i];
      ASSERT_STREQ(row.name, names[i].name);
      // The first group decides for the whole name whether it is a function or an object.
      bool function = row.groups[0].op != kBuiltinDeclaresObject;
      // Distinct texts: one overload (or object) each.
      std::set<std::string> declared;
      uint32_t r = names[i].firstRecord;
      for (const expected::DeclarationGroup &group : row.groups)
        for (uint32_t k = 0; k < group.count; ++k, ++r)
          if (expectDeclared(group, environment, stage, walk.version, walk.profile))
            declared.insert(function ? records[r].text : names[i].name);
      // The cursor moves over skipped records as well, so it must finish at the end of the name's
      // run; otherwise records and groups were paired wrongly.
      ASSERT_EQ(r, uint32_t(names[i].firstRecord) + names[i].recordCount) << names[i].name;
      EXPECT_EQ(countDeclared(*set.getStageSymbolTable(uint32_t(stage)), names[i].name, function), declared.size())
          << names[i].name << " stage " << stage << " version " << walk.version;
    }
  }
  // Checked once after all stages: any message logged while the texts were parsed fails the walk.
  EXPECT_EQ(compiler.builtinLog(), "");
}

TEST(BuiltinTable, EveryTextParsesAndDeclaresWhereTheExpectedRowsSay) {
  // The core desktop context is repeated with three versions to move through the version windows.
  // The compatibility walk bypasses the windows, and the one without a version uses the excused
  // lower bound. The ES walks include contexts on both sides of the 3.1 stage limit.
  const WalkCase walks[] = {
      {22, ApiKind::CompatibilityDesktop, kGlsl440, kProfileCompatibility},
      {22, ApiKind::CoreDesktop, kGlsl440, kProfileCore},
      {22, ApiKind::CoreDesktop, kGlsl130, kProfileCore},
      {22, ApiKind::CompatibilityDesktop, kGlsl110, kProfileNoVersion},
      {22, ApiKind::CoreDesktop, kGlsl150, kProfileCore},
      {16, ApiKind::Es, kGlslEs320, kProfileEs},
      {12, ApiKind::Es, kGlslEs300, kProfileEs},
      {9, ApiKind::Es, kGlslEs100, kProfileEs},
  };
  for (const WalkCase &walk : walks)
    walkTable(walk);
}

} // namespace
} // namespace qa
