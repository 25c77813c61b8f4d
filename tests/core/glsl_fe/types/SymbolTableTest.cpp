//===- tests/core/glsl_fe/types/SymbolTableTest.cpp - Symbols and scopes --===//
#include "core/glsl_fe/types/SymbolTable.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/semantics/CompileRecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qa {
namespace {

/// A current pool for the test's symbols and types.
class PoolFixture : public ::testing::Test {
protected:
  // Members are built in declaration order, so pool is filled before scope makes it current, and
  // table is constructed last, with a current pool in place.
  PoolFixture() : pool(createContextPoolAllocator()), scope(pool) {}
  // This body runs before the members are destroyed. The current pool is cleared first, then the
  // pool behind it is destroyed, and with it the symbols and types that the helpers allocated;
  // tests never free those one by one.
  ~PoolFixture() override {
    setCurrentPoolAllocator(nullptr);
    destroyPoolAllocator(&pool);
  }

  // Allocates from the current pool and returns a symbol that is in no table yet, so a test can
  // still set its type, alias or constants before inserting it.
  VariableSymbol *variable(const char *name, BasicType type = BasicType::Float) {
    VariableSymbol *symbol = poolNew<VariableSymbol>();
    symbol->name = PoolString::create(name);
    symbol->type.basicType = type;
    return symbol;
  }

  // Parameter types are kept by pointer, not copied. The mangled name is built here from the name
  // and the parameters, so a parameter added afterwards would not be part of the key.
  FunctionSymbol *function(const char *name, std::initializer_list<GlslType *> parameterTypes) {
    FunctionSymbol *symbol = poolNew<FunctionSymbol>();
    symbol->name = PoolString::create(name);
    symbol->parameters = PoolVector<FunctionParameter>::create();
    for (GlslType *type : parameterTypes) {
      FunctionParameter parameter;
      parameter.type = type;
      symbol->parameters->pushBack(parameter);
    }
    // EXPECT rather than ASSERT, because gtest's fatal assertions can be used only in functions
    // that return void.
    EXPECT_TRUE(symbol->buildMangledName());
    return symbol;
  }

  // Sets the row count alone: Float with two rows is the vector that mangles as "vf2", while the
  // default single row is the scalar "f1".
  GlslType *type(BasicType basic, uint8_t rows = 1) {
    GlslType *t = poolNew<GlslType>(basic);
    t->rows = rows;
    return t;
  }

  // Must stay declared ahead of scope, whose initializer reads it.
  PoolAllocator *pool;
  CurrentPoolScope scope;
  SymbolTable table;
};

using SymbolTableTest = PoolFixture;

// The first level pushed holds the built-ins: what is inserted there gets isBuiltIn set. The same
// name in the second level is accepted, stays unmarked, and hides the first.
TEST_F(SymbolTableTest, FindReportsBuiltInsAndUserRedeclarations) {
  table.push();
  VariableSymbol *builtIn = variable("gl_Position");
  ASSERT_TRUE(table.insert(*builtIn));
  EXPECT_TRUE(builtIn->isBuiltIn);
  table.push();
  // Nine is neither of the expected answers, so the checks below also prove that find writes both
  // flags, including the zero.
  uint8_t foundBuiltIn = 9;
  uint8_t foundHere = 9;
  EXPECT_EQ(builtIn, table.find("gl_Position", &foundBuiltIn, &foundHere));
  EXPECT_EQ(1, foundBuiltIn);
  EXPECT_EQ(0, foundHere);
  VariableSymbol *user = variable("gl_Position");
  ASSERT_TRUE(table.insert(*user));
  EXPECT_FALSE(user->isBuiltIn);
  EXPECT_EQ(user, table.find("gl_Position", &foundBuiltIn, &foundHere));
  EXPECT_EQ(0, foundBuiltIn);
  EXPECT_EQ(1, foundHere);
}

// Here the first level is for built-ins, the second for globals, the third for parameters and the
// fourth for a function body. With two levels pushed, the global "g" is not taken for a parameter.
TEST_F(SymbolTableTest, FindParameterSeesOnlyTheParameterLevel) {
  table.push();
  table.push();
  VariableSymbol *global = variable("g");
  table.insert(*global);
  EXPECT_EQ(nullptr, table.findParameter("g"));
  table.push();
  VariableSymbol *parameter = variable("p");
  table.insert(*parameter);
  EXPECT_EQ(parameter, table.findParameter("p"));
  table.push();
  // A local of the same name in the fourth level makes the lookup answer null rather than reach
  // down to the parameter. Popping that level brings the parameter back unchanged.
  VariableSymbol *local = variable("p");
  table.insert(*local);
  EXPECT_EQ(nullptr, table.findParameter("p"));
  table.pop();
  EXPECT_EQ(parameter, table.findParameter("p"));
}

// Two functions called "f" can share a level because the key is the mangled name, which spells out
// the parameter types: "f(f1;" for a float and "f(vf2;" for a two-row float.
TEST_F(SymbolTableTest, OverloadsAreKeyedByMangledNames) {
  table.push();
  table.push();
  FunctionSymbol *scalar = function("f", {type(BasicType::Float)});
  FunctionSymbol *vector = function("f", {type(BasicType::Float, 2)});
  EXPECT_STREQ("f(f1;", scalar->mangledName->c_str());
  EXPECT_STREQ("f(vf2;", vector->mangledName->c_str());
  EXPECT_TRUE(table.insert(*scalar));
  EXPECT_TRUE(table.insert(*vector));
  // A separate symbol with the same parameter list yields the same key, so the insert is refused
  // and the first symbol stays the one that is found.
  FunctionSymbol *again = function("f", {type(BasicType::Float)});
  EXPECT_FALSE(table.insert(*again));
  EXPECT_EQ(scalar, table.find("f(f1;"));
  EXPECT_STREQ("g(", function("g", {})->mangledName->c_str());

  // The helper sets no return type, and dump prints it as void, between the plain name and the
  // mangled one.
  InfoLog log;
  scalar->dump(log);
  EXPECT_STREQ("f: void f(f1;\n", log.c_str());
}

// Inserting a block reserves an id for the block and one for each of its members, so the members
// have to be in the list before the insert.
TEST_F(SymbolTableTest, InterfaceBlocksTakeOneIdPerMember) {
  table.push();
  // A known start makes the ids predictable: the block takes 10, its three members use up three
  // more, and the counter stands at 10 + 1 + 3 = 14. The id asked for with 2 is 10 + 2 = 12.
  table.nextUniqueId = 10;
  VariableSymbol *block = variable("Block", BasicType::Block);
  block->type.members = TypeList::create();
  for (int i = 0; i < 3; ++i)
    block->type.members->pushBack(type(BasicType::Float));
  table.insert(*block);
  EXPECT_EQ(10u, block->uniqueId);
  EXPECT_EQ(14, table.nextUniqueId);
  EXPECT_EQ(12u, getBlockMemberId(block, 2));
  VariableSymbol *next = variable("x");
  table.insert(*next);
  EXPECT_EQ(14u, next->uniqueId);
}

// A single insert makes the symbol reachable by its alias, and the lookup returns the same object,
// not a copy. The alias has to be set before the insert.
TEST_F(SymbolTableTest, AliasIsEnteredToo) {
  table.push();
  VariableSymbol *symbol = variable("gl_InstanceID");
  symbol->aliasName = PoolString::create("gl_InstanceIDARB");
  EXPECT_TRUE(table.insert(*symbol));
  EXPECT_EQ(symbol, table.find("gl_InstanceIDARB"));
}

// A clone keeps the name and the unique id, but a cloned block member no longer answers
// asBlockMember. For a constant, the clone gets a value array of its own with the same contents.
TEST_F(SymbolTableTest, ClonesKeepIdentity) {
  BlockMemberSymbol member;
  member.name = PoolString::create("m");
  member.uniqueId = 77;
  Symbol *copy = member.clone();
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(nullptr, copy->asBlockMember());
  EXPECT_STREQ("m", copy->name->c_str());
  EXPECT_EQ(77u, copy->uniqueId);

  VariableSymbol *constant = variable("c");
  // Three rows give the constant three values, so index 2 below is the last one. The shape is set
  // before the array is requested.
  constant->type.rows = 3;
  ConstantUnion *values = constant->getConstantArray();
  ASSERT_NE(nullptr, values);
  values[2].setFloat(2.5f);
  VariableSymbol *kept = static_cast<VariableSymbol *>(constant->clone());
  ASSERT_NE(nullptr, kept);
  // With different arrays, a later write through one symbol cannot show up in the other. Element 0
  // was never written and reads as zero in the clone.
  ASSERT_NE(constant->constantValues, kept->constantValues);
  EXPECT_EQ(2.5f, kept->constantValues[2].value.f);
  EXPECT_EQ(0.0f, kept->constantValues[0].value.f);
}

// A level's names against a plain model of the same map: enough entries to
// fill the hash index to its limit (511 of 1,024 slots), so that probe runs
// are long, then erasures from their middles and ends, and function names
// whose last overload goes. Every
// name the model holds is found with its symbol, in byte order; every other
// is not; a function name is reported while one of its keys is left.
TEST(SymbolMapTest, FindsWhatIsLeftAfterEntriesAreErasedAndCleared) {
  constexpr uint32_t kNames = 511;
  std::vector<std::string> names;
  // Indices divisible by three become function keys and the rest variables: 0 is "f0(vf4;", 1 is
  // "v1", 3 is "f1(vf4;". No function has a second overload, so erasing its key removes the
  // function name as well.
  for (uint32_t i = 0; i < kNames; ++i)
    names.push_back(i % 3 == 0 ? "f" + std::to_string(i / 3) + "(vf4;" : "v" + std::to_string(i));
  std::vector<Symbol *> symbols(kNames);
  // Distinct made-up addresses that the test compares but never dereferences. No real symbols are
  // needed, so no pool is either.
  for (uint32_t i = 0; i < kNames; ++i)
    symbols[i] = reinterpret_cast<Symbol *>(uintptr_t(0x1000 + 16 * i));
  SymbolMap map;
  std::map<std::string, Symbol *> model;
  // The vector of names is not changed from here on, so the character pointers handed to the map
  // stay valid for the whole test.
  for (uint32_t i = 0; i < kNames; ++i) {
    ASSERT_TRUE(map.emplace(names[i].c_str(), symbols[i]).second);
    model.emplace(names[i], symbols[i]);
  }
  // Entry 7 survives both erasing passes, so the lookup loop further down also shows that this
  // refused call did not replace its symbol with number 8.
  EXPECT_FALSE(map.emplace(names[7].c_str(), symbols[8]).second) << "a name is entered once";
  // Every second, then every fifth of the rest, from both ends.
  for (uint32_t i = 0; i < kNames; i += 2) {
    map.erase(map.find(names[i].c_str()));
    model.erase(names[i]);
  }
  // Testing before decrementing lets the unsigned index run from 510 down to 0 without wrapping.
  // Of the 255 odd entries left, those ending in 1 go, 51 in all, which leaves 204.
  for (uint32_t i = kNames; i-- > 0;) {
    // The model check skips names that the first pass removed, since find would return end() for
    // them and that must not be passed to erase.
    if (i % 5 != 1 || !model.count(names[i]))
      continue;
    map.erase(map.find(names[i].c_str()));
    model.erase(names[i]);
  }
  ASSERT_EQ(map.size(), model.size());
  // std::map orders its strings by byte, so walking both containers in step checks the order of
  // the names too. The sizes were compared first, so neither walk can stop short unnoticed.
  auto modelEntry = model.begin();
  for (const auto &entry : map) {
    ASSERT_NE(modelEntry, model.end());
    EXPECT_EQ(entry.first, modelEntry->first);
    ++modelEntry;
  }
  for (uint32_t i = 0; i < kNames; ++i) {
    SCOPED_TRACE(names[i]);
    auto found = map.find(names[i].c_str());
    const bool kept = model.count(names[i]) != 0;
    ASSERT_EQ(found != map.end(), kept);
    if (kept) {
      EXPECT_EQ(found->second, symbols[i]);
    }
  }
  // Steps of three visit the function names alone. Index 3, "f1", is still there; index 6, "f2",
  // went in the first pass and index 21, "f7", in the second.
  for (uint32_t i = 0; i < kNames; i += 3) {
    const std::string function = "f" + std::to_string(i / 3);
    EXPECT_EQ(map.mayHaveFunctionNamed(function.c_str()), model.count(names[i]) != 0) << function;
  }
  EXPECT_FALSE(map.mayHaveFunctionNamed("v1")) << "a variable is no function";
  map.clear();
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.find(names[1].c_str()), map.end());
  // "f1" was still reported before the clear, so this shows that the function names are dropped
  // along with the entries.
  EXPECT_FALSE(map.mayHaveFunctionNamed("f1"));
  ASSERT_TRUE(map.emplace(names[1].c_str(), symbols[1]).second) << "a cleared map takes entries again";
  EXPECT_EQ(map.find(names[1].c_str())->second, symbols[1]);
}

// The call comes first, then the candidate asked about, then its rival. For a float argument an
// exact match beats a conversion to double, and double beats int.
TEST_F(SymbolTableTest, BetterOverloadPrefersExactThenDouble) {
  FunctionSymbol *call = function("f", {type(BasicType::Float)});
  FunctionSymbol *exact = function("f", {type(BasicType::Float)});
  FunctionSymbol *toDouble = function("f", {type(BasicType::Double)});
  FunctionSymbol *toInt = function("f", {type(BasicType::Int)});
  EXPECT_TRUE(isBetterOverload(*call, *exact, *toDouble));
  EXPECT_FALSE(isBetterOverload(*call, *toDouble, *exact));
  EXPECT_TRUE(isBetterOverload(*call, *toDouble, *toInt));
  // The comparison is strict: an overload is not better than itself.
  EXPECT_FALSE(isBetterOverload(*call, *exact, *exact));
}

using CompileRecordTest = PoolFixture;

// Builds a function scope under the root and a block scope inside it. A declaration lands in
// whichever scope is open, so each begin needs its matching end for current to return to the root.
TEST_F(CompileRecordTest, RecordsScopesAndDeclarations) {
  CompileRecord *record = createCompileRecord(5);
  ASSERT_NE(nullptr, record);
  GlslType *vec4 = type(BasicType::Float, 4);
  addDeclaration(record, "global", vec4, makeSourceLocation(1, 0), 100);
  beginFunctionScope(record, nullptr, makeSourceLocation(2, 0));
  beginScope(record, makeSourceLocation(3, 0));
  addDeclaration(record, "local", vec4, makeSourceLocation(3, 0), 101);
  endScope(record, makeSourceLocation(4, 0));
  // The range replaces the position given when the function scope was opened, and has to be set
  // while that scope is still open. The checks below read 2 and 5 from it.
  setFunctionRange(record, makeSourceLocation(2, 1), makeSourceLocation(5, 1));
  closeFunctionScope(record);

  EXPECT_EQ(&record->root, record->current);
  ASSERT_NE(nullptr, record->root.declarations.head);
  EXPECT_TRUE(record->root.declarations.head->atFileScope);
  ASSERT_EQ(1u, record->root.children.size());
  ScopeNode &body = *record->root.children[0];
  EXPECT_EQ(2u, body.begin.word);
  EXPECT_EQ(5u, body.end.word);
  ASSERT_EQ(1u, body.children.size());
  const DeclarationEntry *local = body.children[0]->declarations.head.get();
  ASSERT_NE(nullptr, local);
  EXPECT_FALSE(local->atFileScope);
  EXPECT_EQ(4u, body.children[0]->end.word);
  // One copy per type.
  EXPECT_EQ(record->root.declarations.head->type, local->type);
  // The records are reached through free functions and outlive a single test, so they are cleared
  // here to keep them out of the next test's count.
  clearCompileRecords();
}

// Both calls use the key 9, so the count stays at one and the lookup gives the newer record. The
// first result is not kept, since its record has been replaced.
TEST_F(CompileRecordTest, SecondRecordReplacesTheFirstUntilTheLink) {
  createCompileRecord(9);
  CompileRecord *second = createCompileRecord(9);
  EXPECT_EQ(1u, getCompileRecordCount());
  EXPECT_EQ(second, findCompileRecord(9));
  clearCompileRecords();
  EXPECT_EQ(0u, getCompileRecordCount());
}

TEST_F(CompileRecordTest, TypeCopiesOutliveTheCompilePool) {
  PoolAllocator *compilePool = createContextPoolAllocator();
  const GlslType *copy = nullptr;
  {
    // The inner block ends this scope before the pool it points to is destroyed.
    CurrentPoolScope inCompile(compilePool);
    CompileRecord *record = createCompileRecord(3);
    GlslType *structure = poolNew<GlslType>(BasicType::Structure);
    structure->members = TypeList::create();
    structure->members->pushBack(poolNew<GlslType>(BasicType::Int));
    beginStructure(record, makeSourceLocation(1, 0));
    addStructureMember(record, "i", makeSourceLocation(1, 0), (*structure->members)[0]);
    // What comes back is the record's own copy of the structure. The checks after the pool is gone
    // read its member list and the member's type, so the copy has to be deep.
    copy = endStructure(record, structure);
  }
  destroyPoolAllocator(&compilePool);
  ASSERT_NE(nullptr, copy);
  ASSERT_NE(nullptr, copy->members);
  EXPECT_EQ(BasicType::Int, (*copy->members)[0]->basicType);
  // A new compile may reuse the old type addresses: the cache starts empty.
  createCompileRecord(4);
  GlslType *fresh = type(BasicType::Bool);
  EXPECT_EQ(BasicType::Bool, copyTypeForRecord(fresh)->basicType);
  clearCompileRecords();
}

} // namespace
} // namespace qa
