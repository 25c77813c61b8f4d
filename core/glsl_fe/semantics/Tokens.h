//===- core/glsl_fe/semantics/Tokens.h - Token codes and parser stack values -===//
//
// The vocabulary shared by the scanner and the parser: the token codes (one
// per terminal of the grammar, from Tokens.def) and the value carried by
// each entry of the parser's value stack. The scanner fills the token part
// of a value; every grammar action writes the part its left-hand side
// produces and reads the parts of its right-hand symbols.
//
// Values are plain records: the parser copies them freely and abandons the
// ones it pops. Everything they point to lives in the current pool.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_SEMANTICS_TOKENS_H
#define QA_CORE_GLSL_FE_SEMANTICS_TOKENS_H

#include "core/glsl_fe/base/InfoLog.h"
#include "core/glsl_fe/types/GlslType.h"

#include <cstdint>

namespace qa {

class FunctionSymbol;
class PoolString;
class Symbol;
class TreeNode;
template <typename T> class PoolVector;

/// The token codes of the parser. 0 is the end of input.
enum class Token : int32_t {
  EndOfInput = 0,
#define GLSL_TOKEN(name, code) name = code,
#include "core/glsl_fe/semantics/Tokens.def"
#undef GLSL_TOKEN
};

constexpr int32_t kFirstTokenCode = 258;
constexpr int32_t kLastTokenCode = 594;


/// What the scanner hands over with each token.
struct TokenValue {
  SourceLocation location;
  union Literal {
    int32_t i;          ///< INTCONSTANT, YUVCSCSTANDARDEXTCONSTANT
    uint32_t u;         ///< UINTCONSTANT
    uint8_t b;          ///< BOOLCONSTANT
    double d;           ///< FLOATCONSTANT, DOUBLECONSTANT
    PoolString *string; ///< IDENTIFIER, TYPE_NAME, FIELD_SELECTION
  } literal;
  Symbol *symbol; ///< the symbol found for an IDENTIFIER or TYPE_NAME, or null
};

/// A type as the type keywords name it, before qualifiers and arrays.
struct TypeSpecifier {
  SourceLocation location;
  uint8_t basicType;     ///< a BasicType
  GlslType *structType;  ///< the structure a TYPE_NAME names, else null
  uint8_t rows;
  uint8_t columns;
};

/// The record of a call or constructor being parsed.
struct CallRecord {
  FunctionSymbol *function; ///< the placeholder that collects the arguments
  TreeNode *callee;         ///< the called expression of a method or subroutine call
  const GlslType *constructedType; ///< the type a constructor builds, else null
};

/// The value of expression, statement and most declaration nonterminals.
struct NodeValue {
  SourceLocation location;
  uint16_t op;            ///< operator of unary and assignment operators
  TreeNode *node;
  TreeNode *secondNode;   ///< else branch of a selection, increment of a for loop
  TypeSpecifier specifier;
  ArraySizeList arraySizes;
  uint8_t precision;      ///< 1 lowp, 2 mediump, 3 highp
  CallRecord call;
  /// The subroutine types a "subroutine(A, B)" header lists.
  PoolVector<Symbol *> *subroutineTypes;
  /// Set by a "subroutine(A, B)" header: the function must have a body.
  uint8_t isSubroutineImplementation;
};

/// A qualifier record under construction.
struct QualifierValue {
  TypeQualifiers qualifiers;
  SourceLocation location;
};

/// A completed type.
struct TypeValue {
  GlslType *type;
  SourceLocation location;
};

/// One entry of the parser's value stack. The alternatives are kept side by
/// side rather than overlaid, so that passing a value up a chain of rules
/// (the parser's default action) never reinterprets one alternative as
/// another.
struct SemanticValue {
  TokenValue token;
  NodeValue value;
  QualifierValue qualifier;
  TypeValue type;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_SEMANTICS_TOKENS_H
