// The grammars of assembly vertex and fragment programs. Each parses the
// program behind its header from the context's lexer into the context's
// parser state, reporting every problem to the context's program error
// record. A semantic error never ends the parse; the load fails when any
// line was reported.
#pragma once

namespace qa {

struct GlContext;

/// How a parse ended.
enum ArbParseResult : int {
  kArbParseAccepted = 0,
  /// The first token the grammar could not continue with ended the parse.
  kArbParseSyntaxError = 1,
  /// The parser's stack would have exceeded its bound or could not grow.
  kArbParseExhausted = 2,
};

/// Parses a "!!ARBvp1.0" program; the lexer stands right behind the header.
int parseVertexProgram(GlContext* ctx);
/// Parses a "!!ARBfp1.0" program; the lexer stands right behind the header.
int parseFragmentProgram(GlContext* ctx);

} // namespace qa
