//===- core/glsl_fe/parser/Scanner.h - The GLSL scanner and the parse entry -===//
// The scanner turns the text the preprocessor hands over (one preprocessed
// token at a time, each followed by one blank) into the parser's tokens. It
// decides which words are keywords in the shader's version and profile,
// classifies identifiers after a symbol lookup, converts numbers and keeps
// the source location every diagnostic of the parse relies on.
//
// Nothing here ends the process: a token too long for the input buffer, an
// input buffer that cannot grow and an unknown character are compile errors.
//
// parseShaderStrings is the parse entry of the front end: the parse context
// checks the input and sets the starting version, PaParseStrings creates the
// scanner state, starts the preprocessor over the shader strings and runs
// the parser, and the parse context gives the verdict. The parse context
// never calls the parser itself; the parser calls the parse context.
//
// The parser/ folder: the scanner, its keyword table, the grammar sources and
// the scripts that assemble and check the grammar. It uses every role below
// the compile driver: base/, types/, preprocessor/, tree/, builtins/ and
// semantics/.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PARSER_SCANNER_H
#define QA_CORE_GLSL_FE_PARSER_SCANNER_H

#include "core/glsl_fe/preprocessor/ScannerLocation.h"
#include "core/glsl_fe/semantics/Tokens.h"

#include <cstdint>

namespace qa {

class ParseContext;
class Preprocessor;

/// Start conditions of the scanner.
enum class ScannerMode : uint8_t { Normal = 1, FieldSelection = 3, Layout = 5 };

/// Largest text the scanner asks the preprocessor for at once.
constexpr uint32_t kScannerReadRequest = 8192;

/// The scanner state of one PaParseStrings call.
class ScannerState {
public:
  explicit ScannerState(ParseContext *owner);
  virtual ~ScannerState();
  ScannerState(const ScannerState &) = delete;
  ScannerState &operator=(const ScannerState &) = delete;

  /// Makes sure the input buffer exists; false when memory is short.
  bool restart();

  /// The location record the preprocessor's sources and the diagnostics use.
  ScannerLocation &getLocation() { return location; }
  /// The location of the current token: the column moved back to its first
  /// character when the column is known and larger than the token.
  SourceLocation getTokenLocation() const;
  /// The text of the current token (empty before the first one).
  const char *getTokenText() const { return tokenText; }
  ScannerMode getMode() const { return mode; }
  ParseContext *getParseContext() const { return parseContext; }

  /// The next token; fills the token part of \p value.
  int32_t next(SemanticValue &value);

protected:
  /// Places up to \p size bytes of input in \p buffer; 0 at the end. The
  /// preprocessor's hand-off (one token's text per call) by default.
  virtual uint32_t readInput(char *buffer, uint32_t size);

private:
  // Input.
  bool fill(uint32_t needed);
  /// The character \p offset places past the read position, or -1 past the
  /// end of the input. Inline for the characters already read, as most
  /// peeks of a token are.
  int32_t peek(uint32_t offset) {
    if (end - start > offset)
      return static_cast<unsigned char>(buffer[start + offset]);
    return peekFilling(offset);
  }
  int32_t peekFilling(uint32_t offset);
  void consume(uint32_t count);
  bool setTokenText(uint32_t length);
  bool ensureCapacity(uint64_t capacity);
  int32_t failInput(const char *message);

  // Rules.
  int32_t scanWord(SemanticValue &value);
  int32_t scanNumber(SemanticValue &value);
  int32_t scanOperator(SemanticValue &value);
  int32_t scanFieldSelection(SemanticValue &value);
  int32_t unknownCharacter(int32_t c);
  int32_t endOfInput();

  // Classification.
  int32_t finishWord(SemanticValue &value, uint32_t length);
  int32_t keywordToken(SemanticValue &value, int32_t token, uint8_t gate);
  int32_t classifyIdentifier(SemanticValue &value);
  int32_t finishIntegerConstant(SemanticValue &value, uint32_t length, uint32_t digitsLength, bool isUnsigned,
                                bool isHex, bool isOctal);
  int32_t finishFloatConstant(SemanticValue &value, uint32_t length, uint32_t suffixLength, bool isDouble);
  void noteToken(int32_t token);

  ParseContext *parseContext;
  Preprocessor *preprocessor;
  ScannerLocation location;
  ScannerMode mode = ScannerMode::Normal;

  /// Unconsumed input: characters [start, end) of a heap buffer.
  char *buffer = nullptr;
  uint64_t capacity = 0;
  uint64_t start = 0;
  uint64_t end = 0;
  bool inputEnded = false;

  char *tokenText = nullptr;
  uint64_t tokenCapacity = 0;
  uint32_t tokenLength = 0;
};

/// The scanner entry the parser calls: the next token code, 0 at the end
/// of the input and after a "reserved word" or "invalid octal number" error.
int32_t scanToken(SemanticValue &value, ScannerState &scanner);

/// Parses \p count strings with \p context: 0 when the parser accepted the
/// shader, else the parser's non-zero result, or 1 when the scanner could
/// not start.
int32_t PaParseStrings(uint32_t count, const char *const *strings, ParseContext &context);

/// One whole parse of \p count strings with \p context: the context's
/// checks of the input and version set-up, PaParseStrings, then the
/// context's verdict. True when the shader parsed without errors.
bool parseShaderStrings(ParseContext &context, uint32_t count, const char *const *strings, int32_t versionCheckLevel);

/// The parser's syntax-error report: "syntax error" with the current
/// token, "pre-mature EOF" when the input ended after text was handed over.
void glslerror(ParseContext *context, const char *message);

} // namespace qa

/// The parser (generated from the grammar): 0 accepted, 1 syntax error,
/// 2 stacks exhausted.
int glslparse(qa::ParseContext *context);

#endif // QA_CORE_GLSL_FE_PARSER_SCANNER_H
