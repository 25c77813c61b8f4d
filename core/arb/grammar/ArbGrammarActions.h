// What the productions of the two assembly grammars do. The generated
// parsers only shape the program; every test of a construct, every name
// lookup and every symbol or instruction made happens here, shared by both
// kinds where the languages agree. No action ends the parse: each reports
// its own line, stores what it could (often an operand without a binding,
// which a later action reports again) and returns.
#pragma once

#include "core/arb/ArbContextState.h"
#include "core/arb/ArbInstructions.h"
#include "core/arb/ArbLexer.h"
#include "core/arb/ArbParseState.h"
#include "core/arb/ArbSymbols.h"

#include <cstdint>
#include <vector>

namespace qa {

struct GlContext;

/// A subscript: first and last index as written.
struct ArbIndexRange {
  uint32_t first;
  uint32_t last;
};

/// The register and offset of a relative subscript; no register after an
/// error.
struct ArbRelativeAddress {
  ArbSymbol* addressRegister;
  int32_t offset;
};

/// The values between braces: count 1 to 4, starting as (v, 0, 0, 1).
struct ArbConstantVector {
  uint32_t count;
  float values[4];
};

/// The value of a grammar symbol; each symbol uses the member its kind
/// needs.
struct ArbGrammarValue {
  /// IDENT: a heap copy of the text, freed by the action that consumes it
  /// (or by the parser when it discards the token).
  char* text;
  /// INTEGER, opcodes, signs, extended swizzle components, array sizes,
  /// texture units and target codes.
  int32_t integer;
  /// FLOAT.
  float real;
  ArbOperand operand;
  ArbIndexRange range;
  ArbRelativeAddress relative;
  ArbConstantVector vector;
};

/// The lines of ArbGrammarMessages.def.
enum class ArbMessage : uint32_t {
#define ARB_GRAMMAR_MESSAGE(Name, NearText, Format) Name,
#include "core/arb/grammar/ArbGrammarMessages.def"
};

/// One parse: the context, the program kind, and what the productions
/// gather over several reductions. Whatever is still pending when the
/// parse ends early is freed with it.
class ArbGrammar {
public:
  ArbGrammar(GlContext* ctx, uint32_t kind);
  ~ArbGrammar();
  ArbGrammar(const ArbGrammar&) = delete;
  ArbGrammar& operator=(const ArbGrammar&) = delete;

  bool isVertex() const { return kind == kArbVertexKind; }

  GlContext* const ctx;
  ArbParseState* const state;
  const uint32_t kind;
  /// The names of an identifier list, in order, until TEMP or ADDRESS
  /// declares them.
  std::vector<char*> names;
  /// The parameter array a brace list is filling; inserted with its name
  /// when the declaration ends.
  ArbArray* pendingArray = nullptr;
};

// Messages.
void reportLine(ArbGrammar& g, ArbMessage message);
void reportLine(ArbGrammar& g, ArbMessage message, int32_t value);
void reportLine(ArbGrammar& g, ArbMessage message, int32_t first, int32_t second);
void reportLine(ArbGrammar& g, ArbMessage message, const char* text);
/// The parser's own messages ("syntax error", "memory exhausted"), with
/// the token read last.
void reportParserLine(ArbGrammar& g, const char* message);
void reportOutOfMemory(ArbGrammar& g);

// Tokens.
/// The lexer's next token; false at the end of the token stream.
bool nextLexerToken(ArbGrammar& g, ArbTokenKind& kind);
/// The text of the token now current.
const char* currentTokenText(const ArbGrammar& g);
/// Converts the current token into value: a heap copy of an identifier
/// (false, with "out of memory", when it cannot be made), the number of an
/// integer or float.
bool takeTokenValue(ArbGrammar& g, ArbTokenKind kind, ArbGrammarValue& value);

// Options; both free the name.
void applyVertexProgramOption(ArbGrammar& g, char* name);
void applyFragmentProgramOption(ArbGrammar& g, char* name);

// Operands.
/// The symbol of that name for the program's kind; frees the name.
ArbOperand identifierOperand(ArbGrammar& g, char* name);
/// The shared constant (v, v, v, v).
ArbOperand scalarConstantOperand(ArbGrammar& g, float value);
/// The shared constant of the brace list's four values.
ArbOperand vectorConstantOperand(ArbGrammar& g, const ArbConstantVector& vector);
ArbConstantVector startConstantVector(int32_t sign, float value);
/// The next component, or "too many components" for a fifth.
void appendConstantComponent(ArbGrammar& g, ArbConstantVector& vector, int32_t sign, float value);
ArbIndexRange indexRange(ArbGrammar& g, int32_t first, int32_t last);
/// '.name' on a source: a member of the operand's group, else a swizzle.
/// Frees the name.
void selectSourceSuffix(ArbGrammar& g, ArbOperand& operand, char* name);
/// '.name' on a destination: the first draw buffer for 'color' with the
/// draw-buffer option, a member, else a write mask. Frees the name.
void selectDestinationSuffix(ArbGrammar& g, ArbOperand& operand, char* name);
/// '.name[index]' on a fragment destination. Frees the name.
void selectIndexedResult(ArbGrammar& g, ArbOperand& operand, char* name, int32_t index);
/// '[first]' or '[first..last]'.
void subscriptOperand(ArbGrammar& g, ArbOperand& operand, const ArbIndexRange& range);
/// 'register.component offset' inside brackets; frees both names.
ArbRelativeAddress relativeAddress(ArbGrammar& g, char* registerName, char* component,
                                   int32_t offset);
/// '[register.x + offset]' on a source.
void addressRelatively(ArbGrammar& g, ArbOperand& operand, const ArbRelativeAddress& address);
/// An extended swizzle component written as a number or as a name (which
/// is freed).
int32_t extendedSwizzleNumber(ArbGrammar& g, int32_t sign, int32_t value);
int32_t extendedSwizzleName(ArbGrammar& g, int32_t sign, char* name);

// Instructions. A sign of -1 negates its source.
/// The vector, two-source and three-source instructions of both kinds.
void emitVectorInstruction(ArbGrammar& g, uint32_t opcode, ArbOperand destination, int32_t sign,
                           ArbOperand source);
void emitTwoSourceInstruction(ArbGrammar& g, uint32_t opcode, ArbOperand destination,
                              int32_t sign0, ArbOperand source0, int32_t sign1, ArbOperand source1);
void emitThreeSourceInstruction(ArbGrammar& g, uint32_t opcode, ArbOperand destination,
                                int32_t sign0, ArbOperand source0, int32_t sign1,
                                ArbOperand source1, int32_t sign2, ArbOperand source2);
/// The single source must name one component.
void emitScalarInstruction(ArbGrammar& g, uint32_t opcode, ArbOperand destination, int32_t sign,
                           ArbOperand source);
/// Both sources must name one component.
void emitPowInstruction(ArbGrammar& g, uint32_t opcode, ArbOperand destination, int32_t sign0,
                        ArbOperand source0, int32_t sign1, ArbOperand source1);
void emitSwizzleInstruction(ArbGrammar& g, uint32_t opcode, ArbOperand destination,
                            ArbOperand source, const int32_t (&components)[4]);
void emitAddressLoad(ArbGrammar& g, ArbOperand destination, int32_t sign, ArbOperand source);
/// 'texture' (unit 0) or 'texture[n]'; frees the name.
int32_t textureUnit(ArbGrammar& g, char* name);
int32_t textureUnitAt(ArbGrammar& g, char* name, int32_t unit);
/// The target code of a name; frees it.
int32_t textureTarget(ArbGrammar& g, char* name);
void emitTextureInstruction(ArbGrammar& g, uint32_t opcode, ArbOperand destination, int32_t sign,
                            ArbOperand source, int32_t unit, int32_t target);
void emitKill(ArbGrammar& g, int32_t sign, ArbOperand source);

// Declarations; each frees the names it receives.
void addListName(ArbGrammar& g, char* name);
void declareTemporaries(ArbGrammar& g);
void declareAddressRegisters(ArbGrammar& g);
void declareAttrib(ArbGrammar& g, char* name, const ArbOperand& binding);
void declareOutput(ArbGrammar& g, char* name, const ArbOperand& binding);
void declareAlias(ArbGrammar& g, char* name, char* other);
void declareParam(ArbGrammar& g, char* name, const ArbOperand& binding);
/// One item of a brace list; the first creates the array.
void appendParamListItem(ArbGrammar& g, const ArbOperand& item);
/// Ends 'PARAM name[size] = { ... }'; size -1 when none was written.
void declareParamArray(ArbGrammar& g, char* name, int32_t size);

// Helpers both halves of the actions use.
/// Whether a material attribute may be used: only with the vertex
/// material option.
bool materialRefused(const ArbGrammar& g, const ArbSymbol* binding);
/// The reference through which instructions reach binding: an existing one
/// to the same source, else a new one of that name ("out of memory" and
/// none when it cannot be made).
ArbNamedRef* referenceTo(ArbGrammar& g, ArbLeafSymbol* binding, const char* name);

/// The end-of-program checks of the kind.
void finishProgram(ArbGrammar& g);

} // namespace qa
