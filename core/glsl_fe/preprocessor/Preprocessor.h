//===- core/glsl_fe/preprocessor/Preprocessor.h - The GLSL preprocessor ---===//
// The preprocessing state of one parse: the stack of input sources, the
// macro table, the conditional stack and the pragma state. The scanner never
// reads shader text itself; its input routine calls readForScanner, which
// carries out directives, expands macros and answers with the text of one
// preprocessed token at a time. Line and source-string numbers reach the
// scanner's location directly; newlines are never handed over.
//
// Every text the preprocessor keeps (macro bodies, arguments, directive
// lines) lives in the pool that was current when reset() ran.
//
// The preprocessor/ folder: the preprocessor, its lexer, sources, tokens and
// name tables, and the scanner location it advances. It uses base/ and
// types/ (the version and extension state takes its directives); never the
// tree, the parser or the semantic checks.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PREPROCESSOR_PREPROCESSOR_H
#define QA_CORE_GLSL_FE_PREPROCESSOR_PREPROCESSOR_H

#include "core/glsl_fe/preprocessor/PreprocessorTokens.h"
#include "core/glsl_fe/types/ExtensionState.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qa {

class Diagnostics;
class InputSource;
class NameTable;
class PoolAllocator;
class ScannerLocation;
class StringSource;

/// Flags of MacroDefinition::flags.
enum MacroFlags : uint8_t {
  kMacroBusy = 1,                ///< its expansion is being read
  kMacroUndefined = 2,           ///< removed by #undef (the record stays)
  kMacroCommentBeforeParen = 4,  ///< a comment preceded the "(" of the list
};

/// One macro, in pool memory.
struct MacroDefinition {
  const char *name = nullptr;
  TokenStream *body = nullptr;       ///< null for __LINE__ and __FILE__
  NameTable *parameters = nullptr;   ///< null for an object-like macro
  uint8_t flags = 0;
};

/// Results of Preprocessor::expandMacro and expandDirectiveLine.
enum MacroExpansionResult : int32_t {
  kNotExpanded = 0,
  kExpansionPushed = 1,
  kExpansionFailed = 2,
};

/// Kinds of Preprocessor::checkVersionOrder.
enum VersionOrderKind : int32_t {
  kVersionOrderAllow = 0,
  kVersionOrderDirective = 1,
  kVersionOrderOther = 2,
};

/// Bounds that keep hostile source text from exhausting the stack or time.
constexpr uint32_t kMaxPpNestingDepth = 64;
constexpr uint32_t kMaxMacroExpansions = 1u << 20;
constexpr uint32_t kMaxDirectiveLinePasses = 64;

/// The preprocessing state of one parse; its macro table takes the version
/// and extension macros.
class Preprocessor final : public PredefinedMacroSink {
public:
  /// Initial pragma state, empty tables, the end-of-input source as the
  /// bottom of the stack, no macro table and no scanner.
  Preprocessor(Diagnostics *diagnostics, ExtensionState *extensionState, bool builtInMode);
  ~Preprocessor();
  Preprocessor(const Preprocessor &) = delete;
  Preprocessor &operator=(const Preprocessor &) = delete;

  /// Prepares a parse: flags reset, a new macro table in the current pool
  /// with __LINE__, __FILE__ and the ExtensionState's built-in macros. False
  /// when the pool is exhausted.
  bool reset();
  /// Drops the macro table, the pragma and conditional state, every source
  /// (the bottom one included) and the overflow set.
  void clear();

  /// Stores the scanner state of the parse.
  void setScanner(ScannerLocation *scannerState);
  ScannerLocation *getScanner() const { return scanner; }

  /// Pushes a source over \p count strings from \p firstIndex (a column-
  /// keeping one with OGL_compileForDebugging). Unless \p noLocation, sets
  /// the scanner's string number to the first index and its line to 1.
  bool createStringSource(uint32_t firstIndex, uint32_t count, const char *const *strings,
                          bool noLocation);

  /// The scanner's input routine: places the text of one preprocessed token
  /// in \p buffer and returns its length; 0 at the end of the input.
  uint32_t readForScanner(char *buffer, uint32_t bufferSize);

  /// The #version-first rule; true when processing may go on.
  bool checkVersionOrder(int32_t kind);

  /// Reads the next token from the top of the source stack.
  int32_t nextToken(int32_t mode, PpToken &token);
  /// Pops and destroys the top source unless it is the bottom one.
  void popSource();
  /// Gives one token back: it is read again next.
  bool pushBackToken(int32_t code, const PpToken &token);
  /// Rewinds \p stream and pushes a source over it.
  bool pushTokenStream(TokenStream *stream);

  /// The definition of \p name, or null (callers treat undefined as absent).
  MacroDefinition *findMacro(const char *name) const;
  /// Installs a definition; true on success.
  bool addMacro(const char *name, MacroDefinition *definition, bool replace);
  /// An object-like definition whose body is the integer constant \p value.
  MacroDefinition *createIntegerMacro(const char *name, int32_t value);
  bool defineIntegerMacro(const char *name, int32_t value) override;
  void markMacroUndefined(const char *name) override;
  /// Expands the identifier in \p token (see MacroExpansionResult).
  int32_t expandMacro(PpToken &token, bool inDirective);
  /// Expands a #line line completely and pushes it; 1 or 2.
  int32_t expandDirectiveLine(PpToken &token);

  /// Carries out a directive after its "#"; returns the last token read.
  int32_t handleDirective(PpToken &token);
  /// Consumes the rest of a line, reporting extra tokens when \p report.
  int32_t skipLine(int32_t code, PpToken &token, bool report, const char *directiveName);

  /// Evaluates a constant integer expression starting at \p code; returns
  /// the token after it.
  int32_t evaluate(int32_t code, int32_t minPrecedence, int32_t &value, bool quiet, bool lineMode,
                   bool stopAtNonOperator, bool &failed, PpToken &token);

  /// The lexers of the string sources (modes 0 and 1).
  int32_t lexRaw(StringSource &source, PpToken &token);
  int32_t lexFull(StringSource &source, PpToken &token);

  // State read by the rest of the front end and by tests.
  bool hasErrorFlag() const { return errorFlag != 0; }
  void setErrorFlag() { errorFlag = 1; }
  bool isRawCharacters() const { return rawCharacters != 0; }
  void setEndOfInput(bool value) { endOfInput = value ? 1 : 0; }
  bool hasMacroTable() const { return macroTable != nullptr; }
  bool lastHandOffHadText() const { return lastHandOffNonEmpty != 0; }
  bool isInvariantAll() const { return invariantAll != 0; }
  bool isOptimizeOn() const { return optimizeOn != 0; }
  bool isDebugOn() const { return debugOn != 0; }
  /// The value recorded for a pragma name, or null.
  const char *getPragmaValue(const char *name) const;
  /// Locations (word, column) of integer constants equal to 2147483648.
  const std::set<std::pair<uint32_t, uint32_t>> &getOverflowingConstants() const {
    return overflowingConstants;
  }
  void recordOverflowingConstant();
  uint32_t getSavedColumn() const { return savedColumn; }
  void setSavedColumn(uint32_t column) { savedColumn = column; }
  Diagnostics *getDiagnostics() const { return diagnostics; }
  ExtensionState *getExtensionState() const { return extensionState; }
  PoolAllocator *getPool() const { return pool; }
  /// True when the ExtensionState's profile is ES.
  bool isEsProfile() const;
  InputSource *getTopSource() const { return sources; }
  void setTopSource(InputSource *source) { sources = source; }
  uint32_t getSourceDepth() const;

private:
  friend class MacroCallSource;
  friend class PasteSource;

  // Main loop helpers.
  uint32_t handOver(const PpToken &token);
  bool handleIdentifierInText(PpToken &token, bool &stop);

  // Lexer steps.
  /// Skips white space and block comments and lexes the tokens both modes
  /// share: true with the token in \p code, or false with the first
  /// character of a mode-specific token in \p c.
  bool lexShared(StringSource &source, PpToken &token, int32_t &c, int32_t &code);
  int32_t lexCommon(StringSource &source, int32_t c, PpToken &token, bool &handled);
  int32_t lexLineComment(StringSource &source, PpToken &token);
  bool skipBlockComment(StringSource &source, PpToken &token);
  int32_t lexIdentifier(StringSource &source, int32_t c, PpToken &token);
  int32_t lexPaste(StringSource &source, PpToken &token);
  int32_t lexRawNumber(StringSource &source, int32_t c, PpToken &token);
  int32_t lexRawRun(StringSource &source, int32_t c, PpToken &token);
  int32_t lexOperator(StringSource &source, int32_t c, PpToken &token);
  int32_t lexNumber(StringSource &source, int32_t c, PpToken &token);
  int32_t lexDigits(StringSource &source, int32_t c, PpToken &token);
  int32_t lexFloat(StringSource &source, int32_t c, uint32_t length, PpToken &token);
  void lexerError(const char *message);

  // Macro helpers.
  int32_t expandMacroNested(PpToken &token, bool inDirective);
  // #define and #undef read their line up to where they stop and return the
  // last code read; the directive dispatcher skips what is left of the line.
  int32_t defineMacro(PpToken &token);
  int32_t undefineMacroDirective(PpToken &token);
  bool readMacroParameters(MacroDefinition &definition, PpToken &token, int32_t &code);
  bool sameDefinition(const MacroDefinition &a, const MacroDefinition &b);
  int32_t expandLineOrFile(PpToken &token, bool isLine);
  int32_t collectArguments(MacroDefinition &definition, TokenStream **raw, bool inDirective,
                           uint32_t &argumentCount, PpToken &token);
  bool preExpandArgument(TokenStream *raw, TokenStream *&expanded, bool &changed, uint32_t capacity);
  void expansionError(const char *message, const char *name);
  MacroDefinition *newDefinition(const char *name);
  void destroySourcesAbove(InputSource *keep);
  /// A token buffer for argument pre-expansion at the current nesting level.
  char *scratchBuffer(uint32_t capacity);

  // Directive helpers.
  void handleIf(PpToken &token, int32_t &code);
  void handleIfdef(PpToken &token, int32_t &code, bool isIfdef);
  void handleElif(PpToken &token, int32_t &code);
  void handleElse(PpToken &token, int32_t &code);
  void handleEndif(PpToken &token, int32_t &code);
  int32_t skipGroup(PpToken &token, bool alternativesAllowed);
  int32_t handleErrorDirective(PpToken &token);
  int32_t handleLine(PpToken &token);
  int32_t handlePragma(PpToken &token, bool &invisible);
  int32_t handleExtension(PpToken &token);
  int32_t handleVersion(PpToken &token);
  void recordPragma(const std::string &name, const std::string &value);
  int32_t evaluateIfExpression(PpToken &token, bool &truth);
  void conditionalError(const char *message);

  // #if helpers.
  int32_t evaluateOperand(int32_t code, int32_t &value, bool quiet, bool lineMode, bool &failed,
                          PpToken &token);
  int32_t evaluationFailure(int32_t code, int32_t &value, bool quiet, bool &failed);

  MacroDefinition *lineMacro = nullptr;
  MacroDefinition *fileMacro = nullptr;
  uint32_t savedColumn = 0;
  uint8_t builtInMode = 0;
  uint8_t forwardCompatibleNoVersion = 0;
  uint8_t versionAllowed = 0;
  uint8_t extensionAllowed = 1;
  uint8_t atLineStart = 1;
  uint8_t errorFlag = 0;
  uint8_t rawCharacters = 0;
  uint8_t lastHandOffNonEmpty = 0;
  uint8_t endOfInput = 0;
  ScannerLocation *scanner = nullptr;
  Diagnostics *diagnostics = nullptr;
  ExtensionState *extensionState = nullptr;
  uint8_t optimizeOn = 1;
  uint8_t debugOn = 0;
  uint8_t invariantAll = 0;
  std::map<std::string, std::string> pragmaTable;
  std::vector<uint8_t> conditionals;
  InputSource *sources = nullptr;
  std::set<std::pair<uint32_t, uint32_t>> overflowingConstants;
  NameTable *macroTable = nullptr;
  PoolAllocator *pool = nullptr;
  /// Nesting of macro expansions and #if sub-expressions in progress.
  uint32_t nestingDepth = 0;
  /// Macro expansions started since reset().
  uint32_t expansionCount = 0;
  /// A bound was hit: the expansions in progress all fail.
  uint8_t expansionAborted = 0;
  struct ScratchBuffer {
    std::unique_ptr<char[]> text;
    uint32_t capacity = 0;
  };
  std::vector<ScratchBuffer> scratchBuffers;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_PREPROCESSOR_PREPROCESSOR_H
