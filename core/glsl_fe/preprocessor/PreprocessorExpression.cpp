//===- core/glsl_fe/preprocessor/PreprocessorExpression.cpp - #if expressions -===//
//
// The precedence-climbing evaluator of #if, #elif and #line. Values are
// 32-bit signed integers; every operation is defined for every operand pair
// (wrapping arithmetic is done on unsigned 32-bit values, the quotient and
// remainder of the most negative value by -1 wrap instead of trapping).
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/preprocessor/Preprocessor.h"

#include "core/glsl_fe/base/InfoLog.h"
#include "core/glsl_fe/preprocessor/PreprocessorSources.h"

#include <cstring>

namespace qa {

namespace {

// Copies the bits instead of casting, so a pattern with the top bit set becomes the matching
// negative number: 0xFFFFFFFE gives -2.
int32_t fromBits(uint32_t bits) {
  int32_t value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}
uint32_t toBits(int32_t value) { return static_cast<uint32_t>(value); }

// Both operands are already computed when this runs; silencing a right side that cannot matter is
// left to evaluate.
int32_t opOr(int32_t a, int32_t b) { return a != 0 || b != 0; }
int32_t opAnd(int32_t a, int32_t b) { return a != 0 && b != 0; }
int32_t opBitOr(int32_t a, int32_t b) { return fromBits(toBits(a) | toBits(b)); }
int32_t opBitXor(int32_t a, int32_t b) { return fromBits(toBits(a) ^ toBits(b)); }
int32_t opBitAnd(int32_t a, int32_t b) { return fromBits(toBits(a) & toBits(b)); }
int32_t opEqual(int32_t a, int32_t b) { return a == b; }
int32_t opNotEqual(int32_t a, int32_t b) { return a != b; }
int32_t opGreater(int32_t a, int32_t b) { return a > b; }
int32_t opGreaterEqual(int32_t a, int32_t b) { return a >= b; }
int32_t opLess(int32_t a, int32_t b) { return a < b; }
int32_t opLessEqual(int32_t a, int32_t b) { return a <= b; }
// Only the low five bits of the count are used, because shifting a 32-bit value by 32 or more is
// undefined: 1 << 33 gives 2.
int32_t opShiftLeft(int32_t a, int32_t b) { return fromBits(toBits(a) << (toBits(b) & 31)); }
int32_t opShiftRight(int32_t a, int32_t b) {
  // For -8 >> 1 the complement 7 shifts to 3, and complementing again gives -4.
  uint32_t shift = toBits(b) & 31;
  // Arithmetic shift without relying on how negative values shift.
  return a < 0 ? fromBits(~(~toBits(a) >> shift)) : fromBits(toBits(a) >> shift);
}
int32_t opAdd(int32_t a, int32_t b) { return fromBits(toBits(a) + toBits(b)); }
int32_t opSubtract(int32_t a, int32_t b) { return fromBits(toBits(a) - toBits(b)); }
int32_t opMultiply(int32_t a, int32_t b) { return fromBits(toBits(a) * toBits(b)); }
// The divisor must not be 0; evaluate rejects that before it calls apply.
int32_t opDivide(int32_t a, int32_t b) { return (a == INT32_MIN && b == -1) ? INT32_MIN : a / b; }
int32_t opRemainder(int32_t a, int32_t b) { return (a == INT32_MIN && b == -1) ? 0 : a % b; }

struct BinaryOperator {
  int32_t token;
  int32_t precedence;
  int32_t (*apply)(int32_t, int32_t);
};

// A higher precedence binds tighter. The lowest entry is 2, so a call of evaluate with minimum 0
// accepts every operator listed.
constexpr BinaryOperator kBinaryOperators[] = {
    {kPpOrOr, 2, opOr},          {kPpAndAnd, 3, opAnd},         {'|', 4, opBitOr},
    {'^', 5, opBitXor},          {'&', 6, opBitAnd},            {kPpEqual, 7, opEqual},
    {kPpNotEqual, 7, opNotEqual}, {'>', 8, opGreater},          {kPpGreaterEqual, 8, opGreaterEqual},
    {'<', 8, opLess},            {kPpLessEqual, 8, opLessEqual}, {kPpLeftShift, 9, opShiftLeft},
    {kPpRightShift, 9, opShiftRight}, {'+', 10, opAdd},          {'-', 10, opSubtract},
    {'*', 11, opMultiply},       {'/', 11, opDivide},           {'%', 11, opRemainder},
};

const BinaryOperator *findBinaryOperator(int32_t token) {
  constexpr size_t count = sizeof(kBinaryOperators) / sizeof(kBinaryOperators[0]);
  for (size_t i = count; i-- > 0;)
    if (kBinaryOperators[i].token == token)
      return &kBinaryOperators[i];
  return nullptr;
}

// Returns false and leaves value alone for a token that is no unary operator, which lets
// evaluateOperand use it as a test too.
bool applyUnary(int32_t token, int32_t &value) {
  switch (token) {
  case '+':
    return true;
  case '-':
    // Negating INT32_MIN wraps to itself, so -2147483648 comes out right although the lexer
    // already delivers 2147483648 as INT32_MIN.
    value = fromBits(0u - toBits(value));
    return true;
  case '~':
    value = fromBits(~toBits(value));
    return true;
  case '!':
    value = value == 0;
    return true;
  default:
    return false;
  }
}

bool endsExpression(int32_t code) { return code == ')' || code == kPpNewline || code == kPpEndOfInput; }

} // namespace

// A quiet failure changes neither value nor failed, so the caller simply carries on from the same
// token. Otherwise the error is reported and failed makes every enclosing call unwind.
int32_t Preprocessor::evaluationFailure(int32_t code, int32_t &value, bool quiet, bool &failed) {
  if (quiet)
    return code;
  diagnostics->errorAtScannerLocation("syntax error:", "", "%s", "incorrect expression in preprocessor directive");
  failed = true;
  value = 0;
  return code;
}

int32_t Preprocessor::evaluateOperand(int32_t code, int32_t &value, bool quiet, bool lineMode, bool &failed,
                                      PpToken &token) {
  // Parentheses and unary operators nest through here: bound the depth.
  if (nestingDepth >= kMaxPpNestingDepth)
    return evaluationFailure(code, value, quiet, failed);
  ++nestingDepth;
  // Restores the depth on every return path. Chains such as 1 + 1 + 1 add no depth, since each
  // operand has returned before the next one is read.
  struct Leave {
    uint32_t &depth;
    ~Leave() { --depth; }
  } leave{nestingDepth};

  for (;;) {
    // Tested before macro expansion, so the name that follows is looked up and not replaced by its
    // body.
    if (code == kPpIdentifier && std::strcmp(token.text, "defined") == 0) {
      code = nextToken(kPpFull, token);
      bool parenthesised = code == '(';
      if (parenthesised)
        code = nextToken(kPpFull, token);
      if (code != kPpIdentifier)
        return evaluationFailure(code, value, quiet, failed);
      MacroDefinition *definition = findMacro(token.text);
      // A definition may be found and still carry kMacroUndefined, which counts as not defined.
      value = definition && !(definition->flags & kMacroUndefined) ? 1 : 0;
      if (parenthesised) {
        code = nextToken(kPpFull, token);
        if (code != ')')
          return evaluationFailure(code, value, quiet, failed);
      }
      return nextToken(kPpFull, token);
    }
    if (code == kPpIdentifier) {
      int32_t result = expandMacro(token, false);
      // The expansion is now the input, so the operand starts over with its first token.
      if (result == kExpansionPushed) {
        code = nextToken(kPpFull, token);
        continue;
      }
      if (result == kExpansionFailed || isEsProfile())
        return evaluationFailure(code, value, quiet, failed);
      // Fails without a message from here, unlike the other failures of this function.
      if (lineMode) {
        failed = true;
        return code;
      }
      value = 0;
      return nextToken(kPpFull, token);
    }
    if (code == kPpIntConstant) {
      value = token.value;
      return nextToken(kPpFull, token);
    }
    if (code == '(') {
      code = nextToken(kPpFull, token);
      code = evaluate(code, 0, value, quiet, lineMode, false, failed, token);
      if (failed)
        return code;
      if (code != ')')
        return evaluationFailure(code, value, quiet, failed);
      return nextToken(kPpFull, token);
    }
    // The probe only classifies the token; the real value is not known until the operand has been
    // read.
    int32_t unary = code;
    int32_t probe = 0;
    if (applyUnary(unary, probe)) {
      code = nextToken(kPpFull, token);
      // Recursing into the operand, not into evaluate, makes unary operators bind tighter than
      // binary ones: -2 + 3 is 1. Stacked ones apply from the right.
      code = evaluateOperand(code, value, quiet, lineMode, failed, token);
      if (!failed)
        applyUnary(unary, value);
      return code;
    }
    return evaluationFailure(code, value, quiet, failed);
  }
}

// On entry code is the first token of the expression; the result is the first token not used. In 1
// + 2 * 3 the right side of + is evaluated with minimum 10, takes the * of precedence 11 and
// returns 6, giving 7.
int32_t Preprocessor::evaluate(int32_t code, int32_t minPrecedence, int32_t &value, bool quiet, bool lineMode,
                               bool stopAtNonOperator, bool &failed, PpToken &token) {
  code = evaluateOperand(code, value, quiet, lineMode, failed, token);
  bool quietRight = quiet;
  while (!failed && !endsExpression(code)) {
    const BinaryOperator *op = findBinaryOperator(code);
    if (!op) {
      if (stopAtNonOperator)
        return code;
      if (isEsProfile())
        return evaluationFailure(code, value, quiet, failed);
      if (!builtInMode)
        diagnostics->plainWarning("unexpected tokens following preprocessor directive");
      return code;
    }
    // The left side already decides the result, so the right side is parsed only to get past it.
    // In 0 && 1 / 0 the division fails quietly and the && yields 0.
    if ((op->token == kPpOrOr && value != 0) || (op->token == kPpAndAnd && value == 0))
      quietRight = true;
    // Equal precedence returns as well, which makes operators group from the left: in 8 - 3 - 2
    // the inner call hands back 3 at the second minus, and the loop computes 5 - 2.
    if (op->precedence <= minPrecedence)
      return code;
    int32_t right = 0;
    code = nextToken(kPpFull, token);
    code = evaluate(code, op->precedence, right, quietRight, lineMode, stopAtNonOperator, failed, token);
    if (failed)
      return code;
    if ((op->token == '/' || op->token == '%') && right == 0)
      return evaluationFailure(code, value, quietRight, failed);
    value = op->apply(value, right);
  }
  return code;
}

} // namespace qa
