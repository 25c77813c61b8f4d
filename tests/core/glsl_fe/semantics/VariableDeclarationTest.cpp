//===- tests/core/glsl_fe/semantics/VariableDeclarationTest.cpp - Declarators -===//
//
// Declarations with and without initializers at exact shader versions: the
// const rules per version, global initializers in ES, uniform initializers,
// atomic-counter offsets per binding and built-in redeclarations.
//
//===----------------------------------------------------------------------===//
#include "tests/core/glsl_fe/ParserTestFixture.h"

#include "core/glsl_fe/types/Symbol.h"

#include <gtest/gtest.h>

namespace qa {
namespace {

// Checks variable declarations at three depths: whole shaders matched against their first error
// line, symbols looked up after a parse, and hand-built types passed straight to the ParseContext.
// The tests of the last kind parse an empty main first, which gives the context its version and
// its symbol levels before it is used directly. Several of those context calls write their outcome
// back into the type or symbol they receive, and the tests read it from there. The atomic counter
// checks also build up state in the context, so their order matters.
struct DeclarationCase {
  const char *name;
  uint8_t stage;
  ApiKind kind;
  const char *source;
  const char *firstError; ///< null: the parse succeeds
};

constexpr ApiKind kDesktop = ApiKind::CompatibilityDesktop;
constexpr ApiKind kEs = ApiKind::Es;

// Several rows repeat one declaration and change just the version. `const float f = 1` parses at
// 1.20 but fails at 1.10 and ES 3.00, which have no implicit int to float conversion; `const float
// c = v` fails at 3.30 and parses at 4.20. One expected text stops after "'const " because the
// rest of that message spells out the type.
const DeclarationCase kDeclarationCases[] = {
    {"const without initializer", 4, kDesktop, "#version 330\nvoid main() { const float c; c = 1.0; }",
     "'c' : variables with qualifier 'const' must be initialized"},
    {"const folded from const", 4, kDesktop, "#version 330\nvoid main() { const int a = 2, b = a; int c[b]; }",
     nullptr},
    {"const from int in 1.20", 4, kDesktop, "#version 120\nvoid main() { const float f = 1; }", nullptr},
    {"const from int in 1.10", 4, kDesktop, "#version 110\nvoid main() { const float f = 1; }",
     "'const' : non-matching types for const initializer"},
    {"const from int in ES", 4, kEs, "#version 300 es\nprecision mediump float;\nvoid main() { const float f = 1; }",
     "'const' : non-matching types for const initializer"},
    {"const from float to int", 4, kDesktop, "#version 330\nvoid main() { const int i = 1.0; }",
     "'const' : non-matching types (using implicit conversion) for const initializer"},
    {"const from a variable in 3.30", 4, kDesktop, "#version 330\nvoid main() { float v = 1.0; const float c = v; }",
     "'=' : assigning non-constant to 'const "},
    {"const from a variable in 4.20", 4, kDesktop, "#version 420\nvoid main() { float v = 1.0; const float c = v; }",
     nullptr},
    {"sequence in an ES const", 4, kEs, "#version 300 es\nvoid main() { const int x = (1, 2); }",
     "the result of a sequence operator is not a constant expression"},
    {"global initializer in desktop", 4, kDesktop, "#version 330\nuniform float u;\nfloat g = u * 2.0;\nvoid main() {}",
     nullptr},
    {"global initializer in ES", 4, kEs,
     "#version 300 es\nprecision mediump float;\nuniform float u;\nfloat g = u * 2.0;\nvoid main() {}",
     "initializer must be a constant expression"},
    {"uniform with a constant initializer", 4, kDesktop, "#version 120\nuniform float u = 1.0;\nvoid main() {}",
     nullptr},
    {"uniform in 1.10", 4, kDesktop, "#version 110\nuniform float u = 1.0;\nvoid main() {}",
     "'uniform' : cannot initialize this type of qualifier"},
    {"uniform from a variable", 4, kDesktop, "#version 330\nfloat v = 1.0;\nuniform float u = v;\nvoid main() {}",
     "'u' : cannot initialize uniform using non-const"},
    {"out with an initializer", 4, kDesktop, "#version 330\nout float o = 1.0;\nvoid main() {}",
     "cannot initialize this type of qualifier"},
    {"sized from the initializer", 4, kDesktop, "#version 330\nvoid main() { float a[] = float[](1.0, 2.0); a[1] = 0.0; }",
     nullptr},
    {"unsized without initializer in ES", 4, kEs, "#version 300 es\nprecision mediump float;\nvoid main() { float a[]; }",
     "unsized array without initializer"},
    {"array dimensions differ", 4, kDesktop, "#version 330\nvoid main() { float a[2] = 1.0; }",
     "array initializer dimensions does not match assigned array type"},
    {"redefinition", 4, kDesktop, "#version 330\nvoid main() { float a; int a; }", "'a' : redefinition"},
    {"inner scope hides", 4, kDesktop, "#version 330\nvoid main() { float a; { int a = 1; } }", nullptr},
    {"atomic counter without binding", 4, kDesktop, "#version 420\nuniform atomic_uint a;\nvoid main() {}",
     "global atomic counter uniform variable must have layout binding qualifier"},
    {"atomic counter as a local", 4, kDesktop, "#version 420\nvoid main() { atomic_uint a; }",
     "atomic counter cannot be declared as a local temporary variable"},
    {"atomic counter without uniform", 4, kDesktop, "#version 420\natomic_uint a;\nvoid main() {}",
     "global atomic counter variable must have uniform storage qualifier"},
};

TEST(VariableDeclaration, DeclarationCases) {
  for (const DeclarationCase &c : kDeclarationCases) {
    SCOPED_TRACE(c.name);
    // A kind other than kEs gets 22 as the second argument, so a row with a further ApiKind would
    // need this choice extended.
    StageCompiler compiler(c.stage, c.kind == kEs ? 12 : 22, c.kind);
    bool parsed = compiler.parse(c.source);
    if (!c.firstError) {
      EXPECT_TRUE(parsed) << compiler.text;
      continue;
    }
    EXPECT_FALSE(parsed);
    size_t first = compiler.text.find("ERROR: ");
    // Cuts out the first error line, so an expected message that turns up in a later error does
    // not count, and text before the first "ERROR: " is ignored. Without a final newline, find()
    // gives npos and substr() clamps the huge length to the end of the text. Without an error the
    // line is empty and the search below fails.
    std::string line = first == std::string::npos ? "" : compiler.text.substr(first, compiler.text.find('\n', first) - first);
    EXPECT_NE(line.find(c.firstError), std::string::npos) << compiler.text;
  }
}

// Searches level 1 alone, the one that holds the shader's globals; level 0 holds the built-ins.
// The result is null when the level or the name does not exist.
const VariableSymbol *findGlobal(StageCompiler &compiler, const char *name) {
  SymbolLevel *level = compiler.symbols.getLevel(1);
  // Without a level this iterator is a placeholder. It must not be compared with anything, which
  // is why the return statement tests `level` first.
  auto found = level ? level->symbols.find(name) : SymbolLevel::Map::iterator();
  return level && found != level->symbols.end() ? asVariableSymbol(found->second) : nullptr;
}

TEST(VariableDeclaration, ConstantsAreFoldedIntoTheSymbol) {
  StageCompiler compiler(4);
  ASSERT_TRUE(compiler.parse("#version 330\nconst int a = 2, b = a;\nconst float f = 1;\nvoid main() {}"))
      << compiler.text;
  const VariableSymbol *b = findGlobal(compiler, "b");
  const VariableSymbol *f = findGlobal(compiler, "f");
  ASSERT_TRUE(b && b->constantValues && f && f->constantValues);
  // b takes its value through a, so a 2 here means that a was already folded when b's initializer
  // was processed.
  EXPECT_EQ(b->constantValues[0].value.i, 2);
  // The literal is the int 1, so a Float tag shows that it was converted before being stored. The
  // tag is checked as well because value.f is meaningful just for a float entry.
  EXPECT_EQ(f->constantValues[0].tag, uint8_t(ConstantTag::Float));
  EXPECT_EQ(f->constantValues[0].value.f, 1.0f);
}

TEST(VariableDeclaration, AtomicCounterOffsetsFollowEachBinding) {
  StageCompiler compiler(4);
  ParseContext &context = *compiler.context;
  ASSERT_TRUE(compiler.parse("#version 420\nvoid main() {}")) << compiler.text;
  // An offset of -1 means that the declaration names none and the check has to choose one. An
  // arraySize of 0 leaves the type without array sizes.
  auto counter = [](int32_t binding, int32_t offset, int32_t arraySize) {
    GlslType type(BasicType::AtomicUint);
    // Uniform storage and a binding are both filled in because a global counter lacking either is
    // an error of its own, as the table cases show.
    type.storageQualifier = uint8_t(StorageQualifier::Uniform);
    type.qualifiers.binding = uint8_t(binding);
    type.qualifiers.offset = offset;
    if (arraySize > 0) {
      type.arraySizes.sizes = PoolVector<int32_t>::create(1);
      type.arraySizes.sizes->pushBack(arraySize);
    }
    return type;
  };
  SourceLocation here;
  GlslType a = counter(0, -1, 0);
  GlslType b = counter(0, -1, 0);
  GlslType c = counter(0, -1, 3);
  GlslType d = counter(0, -1, 0);
  // A false return means no error. Each call claims space in binding 0 and writes the chosen
  // offset back into its argument, so the four calls must stay in this order for the offsets below
  // to hold.
  EXPECT_FALSE(context.checkAtomicCounterDeclaration(here, a));
  EXPECT_FALSE(context.checkAtomicCounterDeclaration(here, b));
  EXPECT_FALSE(context.checkAtomicCounterDeclaration(here, c));
  EXPECT_FALSE(context.checkAtomicCounterDeclaration(here, d));
  EXPECT_EQ(a.qualifiers.offset, 0);
  EXPECT_EQ(b.qualifiers.offset, 4);
  EXPECT_EQ(c.qualifiers.offset, 8);
  // A counter takes 4 bytes and an array takes 4 per element: c starts at 8 with three elements,
  // so the next free offset is 8 + 3 * 4 = 20.
  EXPECT_EQ(d.qualifiers.offset, 20);
  // Another binding counts on its own.
  GlslType other = counter(1, -1, 0);
  EXPECT_FALSE(context.checkAtomicCounterDeclaration(here, other));
  EXPECT_EQ(other.qualifiers.offset, 0);

  struct FailingCase {
    GlslType type;
    const char *message;
  };
  // These rely on the declarations above: offset 4 clashes because b already holds it in binding
  // 0. Offset 2 fails on alignment. For binding 8 the offset is still -1 when the alignment check
  // sees it, hence the "-1" in that message.
  FailingCase failing[] = {
      {counter(0, 2, 0), "atomic counter layout offset must be multiple of 4, offset = 2"},
      {counter(0, 4, 0), "'offset' : layout offset not unique for the specified binding"},
      {counter(8, -1, 0), "atomic counter layout offset must be multiple of 4, offset = -1"},
  };
  for (FailingCase &f : failing) {
    SCOPED_TRACE(f.message);
    // The log keeps growing, so its length is noted first and just the text added by this call is
    // searched.
    size_t before = std::string(compiler.log.c_str()).size();
    EXPECT_TRUE(context.checkAtomicCounterDeclaration(here, f.type));
    EXPECT_NE(std::string(compiler.log.c_str()).substr(before).find(f.message), std::string::npos)
        << compiler.log.c_str();
  }
}

TEST(VariableDeclaration, SixtyFifthCounterOfABindingIsAtOffset256) {
  StageCompiler compiler(4);
  ASSERT_TRUE(compiler.parse("#version 420\nvoid main() {}")) << compiler.text;
  GlslType type(BasicType::AtomicUint);
  type.storageQualifier = uint8_t(StorageQualifier::Uniform);
  type.qualifiers.binding = 2;
  for (int i = 0; i < 65; ++i) {
    // The previous pass left its chosen offset in `type`. Without the reset, the second pass would
    // request offset 0 explicitly and fail as not unique.
    type.qualifiers.offset = -1;
    ASSERT_FALSE(compiler.context->checkAtomicCounterDeclaration(SourceLocation(), type));
  }
  // The last pass is the 65th, with 64 counters of 4 bytes before it: 64 * 4 = 256.
  EXPECT_EQ(type.qualifiers.offset, 256);
}

TEST(VariableDeclaration, GlobalRedeclarationOfABuiltinKeepsItsQualifier) {
  StageCompiler compiler(0);
  ASSERT_TRUE(compiler.parse("#version 330\nvoid main() {}")) << compiler.text;
  GlslType builtinType(BasicType::Float);
  builtinType.rows = 4;
  builtinType.storageQualifier = uint8_t(StorageQualifier::PositionOut);
  VariableSymbol *builtin = compiler.context->makeVariableSymbol("gl_Position", builtinType, false);
  ASSERT_NE(builtin, nullptr);
  SymbolLevel::Map &builtins = compiler.symbols.getLevel(0)->symbols;
  auto entered = builtins.find(builtin->name->c_str());
  // emplace() does not replace an entry that exists, so one already present under this name has to
  // be erased for the symbol made here to become the built-in.
  if (entered != builtins.end())
    builtins.erase(entered);
  builtins.emplace(builtin->name->c_str(), builtin);
  ASSERT_EQ(compiler.symbols.getLevelCount(), 2u);
  GlslType declared(BasicType::Float);
  declared.rows = 4;
  // Deliberately not the built-in's qualifier: if PositionOut is found on the symbol afterwards,
  // insertVariable() must have taken it from the level 0 entry.
  declared.storageQualifier = uint8_t(StorageQualifier::VaryingOut);
  VariableSymbol *redeclared = compiler.context->makeVariableSymbol("gl_Position", declared, false);
  ASSERT_NE(redeclared, nullptr);
  // Counted beforehand because the list may already hold outputs; the test asks for exactly one
  // more, at the end.
  size_t outputs = compiler.symbols.outputVariables.size();
  EXPECT_TRUE(compiler.context->insertVariable(*redeclared));
  EXPECT_EQ(redeclared->type.storageQualifier, uint8_t(StorageQualifier::PositionOut));
  ASSERT_EQ(compiler.symbols.outputVariables.size(), outputs + 1);
  EXPECT_EQ(compiler.symbols.outputVariables.back(), redeclared);
}

} // namespace
} // namespace qa

namespace qa {
namespace {

// Builds one structure member with its field name. An arraySize of 0 makes a plain member, and a
// matrix is given as rows and columns, so mat3 m[2] is (3, 3, 2).
GlslType *makeMember(BasicType basic, uint8_t rows, uint8_t columns, int32_t arraySize, const char *name) {
  GlslType *member = poolNew<GlslType>(basic);
  member->rows = rows;
  member->columns = columns;
  if (arraySize > 0) {
    member->arraySizes.sizes = PoolVector<int32_t>::create(1);
    member->arraySizes.sizes->pushBack(arraySize);
  }
  member->nameInfo = poolNew<TypeNameInfo>();
  member->nameInfo->fieldName = PoolString::create(name);
  return member;
}

TEST(VariableDeclaration, ArrayOfStructuresMembersTakeTheirWholeFootprint) {
  StageCompiler compiler(0);
  ASSERT_TRUE(compiler.parse("#version 330\nvoid main() {}")) << compiler.text;
  GlslType structure(BasicType::Structure);
  structure.members = TypeList::create();
  structure.members->pushBack(makeMember(BasicType::Float, 4, 1, 0, "v"));
  structure.members->pushBack(makeMember(BasicType::Float, 3, 3, 2, "m")); // mat3 m[2]
  structure.members->pushBack(makeMember(BasicType::Float, 1, 1, 0, "f"));
  structure.storageQualifier = uint8_t(StorageQualifier::VaryingOut);
  structure.qualifiers.location = 4;
  structure.arraySizes.sizes = PoolVector<int32_t>::create(1);
  structure.arraySizes.sizes->pushBack(2);
  GlslType declared;
  ASSERT_TRUE(declared.copyFrom(structure, false));
  compiler.context->assignStructMemberLocations(declared);
  // This compares the list pointers. Variables of one structure type may start at different
  // locations, so the numbering has to go into a list of the variable's own.
  ASSERT_NE(declared.members, structure.members);
  // v: 4; m: 4 + 2*1 = 6; f: 6 + 2 * (2 * 3) = 18.
  EXPECT_EQ((*declared.members)[0]->qualifiers.location, 4);
  EXPECT_EQ((*declared.members)[1]->qualifiers.location, 6);
  // m occupies 12 locations between 6 and 18: one for each of 3 columns, for each of its 2
  // elements, for each of the 2 outer structures.
  EXPECT_EQ((*declared.members)[2]->qualifiers.location, 18);
  // The structure's own member list keeps no locations.
  EXPECT_EQ((*structure.members)[1]->qualifiers.location, -1);
}

} // namespace
} // namespace qa
