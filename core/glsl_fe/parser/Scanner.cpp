//===- core/glsl_fe/parser/Scanner.cpp - The GLSL scanner and the parse entry -===//
//
// A hand-written longest-match scanner over the text the preprocessor hands
// over. Input arrives one preprocessed token at a time (each followed by
// one blank), so the scanner asks for more text whenever a rule needs to
// look further than the buffer holds; the multi-word tokens ("subroutine
// uniform", "varying out", "unsigned int") look across such requests.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/parser/Scanner.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/base/PoolContainers.h"
#include "core/glsl_fe/parser/ScannerKeywords.h"
#include "core/glsl_fe/preprocessor/Preprocessor.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/types/ExtensionState.h"
#include "core/glsl_fe/types/Symbol.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {

namespace {

// Lies outside 0 to 255, the values peek gives for real bytes, so no input character can be taken
// for the end. The character tests below reject it too, which is what stops the loops that measure
// a word or a number at the end of the input.
constexpr int32_t kEndOfText = -1;
/// A code above the last token: the parser takes it as an undefined symbol
/// and reports a syntax error at the offending character.
constexpr int32_t kUndefinedToken = kLastTokenCode + 1;
// Twice kScannerReadRequest, so a full request plus its blank fits while at most 8191 unread
// characters are held.
constexpr uint64_t kInitialBufferSize = 16384;

bool isIdentifierStart(int32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(int32_t c) { return c >= '0' && c <= '9'; }
bool isIdentifierChar(int32_t c) { return isIdentifierStart(c) || isDigit(c); }
bool isHexDigit(int32_t c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isWhiteSpace(int32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

/// Tokens that set typeKeywordSeen.
bool isTypeKeyword(int32_t token) {
  // The ranges are literal token codes and depend on the numbering of the Token enumeration: when
  // tokens are inserted or renumbered, they have to be adjusted with it.
  return (token >= 260 && token <= 265) || (token >= 276 && token <= 293) || (token >= 300 && token <= 320) ||
         token == 322 || (token >= 324 && token <= 365) || (token >= 379 && token <= 455) ||
         (token >= int32_t(Token::PRECISION) && token <= int32_t(Token::LOW_PRECISION)) ||
         token == int32_t(Token::ATOMIC_UINT);
}

// Enabling any one of these makes "sample" a keyword in finishWord, whatever the version. The list
// is passed without a length, so kExtensionListEnd has to stay last.
constexpr uint8_t kSampleExtensions[] = {uint8_t(GlslExtension::Ext_GL_ARB_gpu_shader5),
                                         uint8_t(GlslExtension::Ext_GL_ZAREL_multi_rate_fragment_shader),
                                         uint8_t(GlslExtension::Ext_GL_OES_shader_multisample_interpolation),
                                         kExtensionListEnd};
// Lets keywordToken ask whether a word is reserved by version and profile alone.
constexpr uint8_t kNoExtensions[] = {kExtensionListEnd};

/// Operators and punctuation, longest first within a common prefix.
struct OperatorEntry {
  const char *text;
  Token token;
};
// scanOperator takes the first row that matches. If "<<" stood before "<<=", the text "<<=" would
// come out as LEFT_OP followed by EQUAL.
constexpr OperatorEntry kOperators[] = {
    {"<<=", Token::LEFT_ASSIGN}, {">>=", Token::RIGHT_ASSIGN}, {"<<", Token::LEFT_OP},
    {">>", Token::RIGHT_OP},     {"++", Token::INC_OP},        {"--", Token::DEC_OP},
    {"<=", Token::LE_OP},        {">=", Token::GE_OP},         {"==", Token::EQ_OP},
    {"!=", Token::NE_OP},        {"&&", Token::AND_OP},        {"||", Token::OR_OP},
    {"^^", Token::XOR_OP},       {"*=", Token::MUL_ASSIGN},    {"/=", Token::DIV_ASSIGN},
    {"+=", Token::ADD_ASSIGN},   {"%=", Token::MOD_ASSIGN},    {"&=", Token::AND_ASSIGN},
    {"^=", Token::XOR_ASSIGN},   {"|=", Token::OR_ASSIGN},     {"-=", Token::SUB_ASSIGN},
    {"(", Token::LEFT_PAREN},    {")", Token::RIGHT_PAREN},    {"[", Token::LEFT_BRACKET},
    {"]", Token::RIGHT_BRACKET}, {"{", Token::LEFT_BRACE},     {"}", Token::RIGHT_BRACE},
    {".", Token::DOT},           {",", Token::COMMA},          {":", Token::COLON},
    {"=", Token::EQUAL},         {";", Token::SEMICOLON},      {"!", Token::BANG},
    {"-", Token::DASH},          {"~", Token::TILDE},          {"+", Token::PLUS},
    {"*", Token::STAR},          {"/", Token::SLASH},          {"%", Token::PERCENT},
    {"<", Token::LEFT_ANGLE},    {">", Token::RIGHT_ANGLE},    {"|", Token::VERTICAL_BAR},
    {"^", Token::CARET},         {"&", Token::AMPERSAND},      {"?", Token::QUESTION},
};
constexpr uint8_t kOperatorCount = uint8_t(sizeof kOperators / sizeof kOperators[0]);
// Marks the end of a chain, so the table must stay below 256 rows for this value not to be a row
// index as well.
constexpr uint8_t kNoOperator = 0xFF;

/// The operator rows chained by first character in table order: the first
/// row of each character, and after each row the next one of its
/// character. Operators are scanned for most tokens of a shader, so a scan
/// visits only the rows that can match.
struct OperatorChains {
  // Indexed by the operator's first byte. For '<' the chain runs through rows 0 "<<=", 2 "<<", 6
  // "<=" and 39 "<", then ends with kNoOperator.
  uint8_t first[256];
  uint8_t next[kOperatorCount];
  uint8_t length[kOperatorCount];
};

constexpr OperatorChains makeOperatorChains() {
  OperatorChains chains{};
  // Row 0 is a real operator, so the zeros of the initialisation cannot stand for "no row".
  for (uint8_t &row : chains.first)
    row = kNoOperator;
  // An entry is read only after first[c] was set for the same character, so the initial zeros are
  // never followed as links to row 0.
  uint8_t last[256] = {};
  for (uint8_t i = 0; i < kOperatorCount; ++i) {
    const char *text = kOperators[i].text;
    uint8_t length = 0;
    while (text[length])
      ++length;
    chains.length[i] = length;
    chains.next[i] = kNoOperator;
    const auto c = static_cast<unsigned char>(text[0]);
    // Rows are appended at the tail of their chain. Putting them at the head would reverse the
    // table order and let "<" win over "<<=".
    if (chains.first[c] == kNoOperator)
      chains.first[c] = i;
    else
      chains.next[last[c]] = i;
    last[c] = i;
  }
  return chains;
}

constexpr OperatorChains kOperatorChains = makeOperatorChains();

} // namespace

//===-- Construction and input --------------------------------------------===//

ScannerState::ScannerState(ParseContext *owner)
    : parseContext(owner), preprocessor(owner ? owner->getPreprocessor() : nullptr) {
  location.setPreprocessor(preprocessor);
}

// Both blocks come from realloc, so they go back through free, which also accepts the null
// pointers of a scanner that never read anything.
ScannerState::~ScannerState() {
  std::free(buffer);
  std::free(tokenText);
}

// Rewinds the input state but keeps a buffer that is already allocated. The text of the last token
// is left as it is.
bool ScannerState::restart() {
  mode = ScannerMode::Normal;
  start = end = 0;
  inputEnded = false;
  return ensureCapacity(kInitialBufferSize);
}

bool ScannerState::ensureCapacity(uint64_t wanted) {
  if (wanted <= capacity)
    return true;
  uint64_t grown = capacity ? capacity : kInitialBufferSize;
  // Doubling keeps the number of reallocations low: a request for 20000 characters takes a buffer
  // of 16384 to 32768.
  while (grown < wanted)
    grown *= 2;
  // The result goes to a separate pointer because a failed realloc leaves the old block allocated;
  // buffer must keep pointing to it for the destructor to free it.
  char *resized = static_cast<char *>(std::realloc(buffer, grown));
  if (!resized)
    return false;
  buffer = resized;
  capacity = grown;
  return true;
}

// Returns 0, the parser's end-of-input code, so a rule can return the call directly. fill ignores
// that value and signals the failure with false.
int32_t ScannerState::failInput(const char *message) {
  // The preprocessor may not be asked again once the input is abandoned.
  inputEnded = true;
  // Drops the unread text as well, so every later peek yields kEndOfText instead of the rest of an
  // abandoned token.
  start = end;
  parseContext->getDiagnostics().errorAtScannerLocation(message, "", "");
  return 0;
}

// Without a preprocessor the input counts as empty. An override has to keep the same contract: 0
// means the end, and a count equal to the full request size is rejected by fill.
uint32_t ScannerState::readInput(char *destination, uint32_t size) {
  return preprocessor ? preprocessor->readForScanner(destination, size) : 0;
}

/// Makes at least \p needed characters available; false at the end of
/// the input (or after an input failure).
bool ScannerState::fill(uint32_t needed) {
  // One read may bring a single character, so reading goes on until the request is met. Once
  // inputEnded is set the source is not asked again.
  while (end - start < needed) {
    if (inputEnded)
      return false;
    // Rules address characters by their offset from start, and those offsets stay valid across
    // this move. A raw pointer into buffer does not: neither this move nor the reallocation below
    // preserves it, so take it afresh after each peek.
    if (start > 0) {
      // Consumed text is dropped before more is read.
      std::memmove(buffer, buffer + start, end - start);
      end -= start;
      start = 0;
    }
    // The extra character is room for the blank appended after the text that is read.
    if (!ensureCapacity(end + kScannerReadRequest + 1)) {
      failInput("out of memory in the scanner's input buffer");
      return false;
    }
    uint32_t count = readInput(buffer + end, kScannerReadRequest);
    if (count == 0) {
      inputEnded = true;
      return false;
    }
    // With a request of 8192 a token of 8191 characters still passes and one of 8192 is refused.
    if (count >= kScannerReadRequest) {
      // A single token fills the whole request: it cannot be followed by the
      // separating blank, so it is rejected rather than cut silently.
      failInput("token too long");
      return false;
    }
    end += count;
    // Keeps two hand-offs apart: "a" followed by "b" would otherwise be scanned as the word "ab".
    // It also means that an operator has to arrive whole, as "<" and "=" handed over separately
    // are scanned as two tokens.
    buffer[end++] = ' ';
  }
  return true;
}

int32_t ScannerState::peekFilling(uint32_t offset) {
  // An offset of n needs n + 1 characters. The buffer is indexed only after fill returns, since
  // fill may have moved the text or the whole buffer.
  if (!fill(offset + 1))
    return kEndOfText;
  // The cast keeps bytes from 128 up positive where char is signed; a byte of 255 would otherwise
  // equal kEndOfText.
  return static_cast<unsigned char>(buffer[start + offset]);
}

// There is no bounds check: callers consume only characters they have already peeked, which keeps
// start from passing end.
void ScannerState::consume(uint32_t count) { start += count; }

// Copies from the read position, so it has to run before consume. The copy survives later refills
// of the input buffer and lasts until the next token text is set.
bool ScannerState::setTokenText(uint32_t length) {
  if (length + 1ull > tokenCapacity) {
    uint64_t wanted = length + 1ull < 64 ? 64 : length + 1ull;
    char *resized = static_cast<char *>(std::realloc(tokenText, wanted));
    if (!resized)
      return false;
    tokenText = resized;
    tokenCapacity = wanted;
  }
  std::memcpy(tokenText, buffer + start, length);
  tokenText[length] = 0;
  tokenLength = length;
  return true;
}

// With the column at 12 after a token of 5 characters the result is column 7. A column of 3 with
// the same token stays 3, so the subtraction cannot reach zero or wrap.
SourceLocation ScannerState::getTokenLocation() const {
  uint32_t column = location.getColumn();
  if (column != 0 && column > tokenLength)
    column -= tokenLength;
  return makeSourceLocation(location.getLocationWord(), column);
}

//===-- The main rule loop ------------------------------------------------===//

int32_t ScannerState::next(SemanticValue &value) {
  for (;;) {
    int32_t c = peek(0);
    if (c == kEndOfText)
      return endOfInput();
    // Tested before white space is skipped, because scanFieldSelection treats line feeds in its
    // own way.
    if (mode == ScannerMode::FieldSelection)
      return scanFieldSelection(value);
    if (isWhiteSpace(c)) {
      consume(1);
      continue;
    }
    if (isIdentifierStart(c))
      return scanWord(value);
    // ".5" starts a number, while a dot without a digit after it goes on to scanOperator and
    // becomes DOT.
    if (isDigit(c) || (c == '.' && isDigit(peek(1))))
      return scanNumber(value);
    return scanOperator(value);
  }
}

// The flag makes glslerror report a premature end instead of quoting a token. Clearing the length
// keeps getTokenLocation from moving the column back by the size of the previous token.
int32_t ScannerState::endOfInput() {
  parseContext->endOfInputSeen = 1;
  tokenLength = 0;
  if (tokenText)
    tokenText[0] = 0;
  return 0;
}

int32_t ScannerState::unknownCharacter(int32_t c) {
  char text[2] = {char(c), 0};
  if (!setTokenText(1))
    return failInput("out of memory in the scanner");
  consume(1);
  InfoLog *log = parseContext->getDiagnosticLog();
  // The log may be absent; the error is counted below either way.
  if (log) {
    log->append("FLEX: Unknown char ");
    log->append(text);
    log->append("\n");
  }
  // Counted, and handed on as an undefined token so that the parse stops
  // here instead of taking the shader as complete.
  parseContext->getDiagnostics().countError();
  return kUndefinedToken;
}

// Keeps the context flags and the scanner mode that later words depend on. classifyIdentifier
// reads typeKeywordSeen to tell a type name from a name being declared, so a token returned
// without passing here leaves that state unchanged.
void ScannerState::noteToken(int32_t token) {
  ParseContext &context = *parseContext;
  if (isTypeKeyword(token))
    context.typeKeywordSeen = 1;
  switch (Token(token)) {
  case Token::SEMICOLON:
  case Token::LEFT_BRACE:
  case Token::EQUAL:
    context.typeKeywordSeen = 0;
    break;
  case Token::LEFT_PAREN:
    context.insideParentheses = 1;
    context.typeKeywordSeen = 0;
    break;
  case Token::RIGHT_PAREN:
    context.insideParentheses = 0;
    // Layout mode lasts from the LAYOUT token to the next closing parenthesis; meanwhile
    // finishWord asks findKeyword for layout words too.
    if (mode == ScannerMode::Layout)
      mode = ScannerMode::Normal;
    break;
  case Token::COMMA:
    // In a parameter list each comma starts a new declaration, which may begin with a type name.
    // Outside parentheses, as in "float a, b", the names after the comma still belong to the same
    // type, so the flag stays.
    if (context.insideParentheses)
      context.typeKeywordSeen = 0;
    break;
  case Token::DOT:
    // The word after the dot is then taken by scanFieldSelection, which returns to Normal mode
    // itself.
    mode = ScannerMode::FieldSelection;
    break;
  case Token::LAYOUT:
    mode = ScannerMode::Layout;
    break;
  default:
    break;
  }
}

int32_t scanToken(SemanticValue &value, ScannerState &scanner) {
  // Only some tokens write a literal, so the value of the previous token must not show through. An
  // integer constant that overflows as signed relies on this and keeps the value 0.
  std::memset(&value.token.literal, 0, sizeof value.token.literal);
  value.token.symbol = nullptr;
  int32_t token = scanner.next(value);
  // Read after next, because the column is corrected by the length of the token just scanned.
  value.token.location = scanner.getTokenLocation();
  return token;
}

//===-- Operators and field selection -------------------------------------===//

int32_t ScannerState::scanOperator(SemanticValue &value) {
  int32_t first = peek(0);
  uint8_t row = first >= 0 && first < 256 ? kOperatorChains.first[first] : kNoOperator;
  for (; row != kNoOperator; row = kOperatorChains.next[row]) {
    const OperatorEntry &entry = kOperators[row];
    uint32_t length = kOperatorChains.length[row];
    bool matches = true;
    // Starts at 1 since the chain already guarantees the first character. For "<= " rows "<<=" and
    // "<<" fail on the second character and "<=" matches, leaving the blank unread.
    for (uint32_t i = 1; i < length && matches; ++i)
      matches = peek(i) == static_cast<unsigned char>(entry.text[i]);
    if (!matches)
      continue;
    if (!setTokenText(length))
      return failInput("out of memory in the scanner");
    consume(length);
    int32_t token = int32_t(entry.token);
    noteToken(token);
    return token;
  }
  return unknownCharacter(peek(0));
}

int32_t ScannerState::scanFieldSelection(SemanticValue &value) {
  for (;;) {
    int32_t c = peek(0);
    if (c == kEndOfText)
      return endOfInput();
    if (c == '\n') {
      // The default rule: echoed to the scanner's output stream, skipped.
      std::fputc('\n', stdout);
      consume(1);
      continue;
    }
    if (isWhiteSpace(c)) {
      consume(1);
      continue;
    }
    if (!isIdentifierStart(c)) {
      // Leaves the mode before reporting, so that any further scan uses the normal rules again.
      mode = ScannerMode::Normal;
      return unknownCharacter(c);
    }
    uint32_t length = 1;
    while (isIdentifierChar(peek(length)))
      ++length;
    if (!setTokenText(length))
      return failInput("out of memory in the scanner");
    consume(length);
    mode = ScannerMode::Normal;
    // No keyword lookup takes place here: a word such as "sample" or "out" after a dot is a plain
    // field name.
    value.token.literal.string = PoolString::create(tokenText, length);
    return int32_t(Token::FIELD_SELECTION);
  }
}

//===-- Words -------------------------------------------------------------===//

int32_t ScannerState::scanWord(SemanticValue &value) {
  uint32_t length = 1;
  while (isIdentifierChar(peek(length)))
    ++length;
  return finishWord(value, length);
}

/// Decides what the word of \p length characters at the read position is:
/// a multi-word token, a keyword, a reserved word or an identifier.
int32_t ScannerState::finishWord(SemanticValue &value, uint32_t length) {
  // Computes buffer + start on every call, because the peeks made in between may refill and move
  // the buffer.
  auto wordIs = [&](const char *text) {
    return std::strlen(text) == length && std::memcmp(buffer + start, text, length) == 0;
  };
  auto secondWordAt = [&](uint32_t offset, const char *text) {
    uint32_t n = static_cast<uint32_t>(std::strlen(text));
    for (uint32_t i = 0; i < n; ++i)
      if (peek(offset + i) != static_cast<unsigned char>(text[i]))
        return false;
    // The second word has to end here, otherwise "unsigned integer" would be read as "unsigned
    // int" with letters left over.
    return !isIdentifierChar(peek(offset + n));
  };

  // Multi-word tokens; when the combined form is not a keyword here, the
  // first word is taken alone.
  struct MultiWord {
    const char *first;
    const char *second;
    Token token;
    // Index into getKeywordGates, passed on to keywordToken.
    uint8_t gate;
    bool anyWhiteSpace;
  };
  const MultiWord multiWords[] = {
      {"subroutine", "uniform", Token::SUBROUTINE_UNIFORM, getSubroutineGate(), true},
      {"varying", "out", Token::VARYING_OUT, getVaryingOutGate(), false},
      {"unsigned", "int", Token::UINT, getUnsignedIntGate(), false},
  };
  for (const MultiWord &multi : multiWords) {
    if (!wordIs(multi.first))
      continue;
    uint32_t gap = 0;
    // "subroutine" and "uniform" may be separated by any run of white space, line feeds included.
    // The other pairs join only across exactly one blank, so "varying" and "out" two blanks apart
    // stay two words.
    if (multi.anyWhiteSpace) {
      while (isWhiteSpace(peek(length + gap)))
        ++gap;
    } else if (peek(length) == ' ') {
      gap = 1;
    }
    if (gap == 0 || !secondWordAt(length + gap, multi.second))
      break;
    uint32_t total = length + gap + static_cast<uint32_t>(std::strlen(multi.second));
    // Set before the gate is checked because keywordToken quotes the token text in its messages.
    if (!setTokenText(total))
      return failInput("out of memory in the scanner");
    int32_t token = keywordToken(value, int32_t(multi.token), multi.gate);
    // Nothing has been consumed up to this point, so an IDENTIFIER answer simply falls through and
    // the first word is scanned again alone, with its own token text.
    if (token != int32_t(Token::IDENTIFIER)) {
      consume(total);
      if (token != 0)
        noteToken(token);
      return token;
    }
    break;
  }

  if (!setTokenText(length))
    return failInput("out of memory in the scanner");
  consume(length);
  const char *text = tokenText;

  // Decided here without a keyword gate: where it is not a keyword, "sample" is an ordinary
  // identifier, with neither a warning nor a "reserved word" error.
  if (length == 6 && std::memcmp(text, "sample", 6) == 0) {
    ExtensionState &extensions = parseContext->getExtensionState();
    bool isKeyword = (!extensions.isEsProfile() && extensions.getVersionIndex() >= kGlsl400) ||
                     extensions.isAnyExtensionEnabled(kSampleExtensions);
    return isKeyword ? int32_t(Token::SAMPLE) : classifyIdentifier(value);
  }

  const KeywordEntry *entry = findKeyword(text, length, mode == ScannerMode::Layout);
  if (entry) {
    int32_t token = entry->token;
    // With IDENTIFIER passed in, keywordToken skips the availability check and only decides
    // whether the word is reserved.
    if (entry->flags & kKeywordNeverToken)
      token = int32_t(Token::IDENTIFIER);
    if (token == int32_t(Token::BOOLCONSTANT))
      value.token.literal.b = text[0] == 't' ? 1 : 0;
    if (token == int32_t(Token::YUVCSCSTANDARDEXTCONSTANT))
      value.token.literal.i = length == 7 ? 0 : (text[4] == '6' ? 1 : 2);
    if (entry->gate != 0)
      token = keywordToken(value, token, entry->gate);
    if (token == int32_t(Token::IDENTIFIER))
      return classifyIdentifier(value);
    if (token != 0)
      noteToken(token);
    return token;
  }

  bool isFilter = length == 6 && std::memcmp(text, "filter", 6) == 0;
  // "filter" is governed by the setting alone and is not looked up with isReservedWord; when the
  // setting allows it, it goes on as an identifier.
  if ((isFilter && !settings().OGL_allowGlslSourceContainsFilterKeyword) || (!isFilter && isReservedWord(text, length))) {
    parseContext->getDiagnostics().errorAtScannerLocation("reserved word", text, "");
    return 0;
  }
  return classifyIdentifier(value);
}

/// The version gate of a keyword: its token, 0 after a "reserved word"
/// error, or IDENTIFIER when the word is an ordinary identifier here.
int32_t ScannerState::keywordToken(SemanticValue &value, int32_t token, uint8_t gateIndex) {
  const KeywordGate &gate = getKeywordGates()[gateIndex];
  ExtensionState &extensions = parseContext->getExtensionState();
  Diagnostics &diagnostics = parseContext->getDiagnostics();
  if (token != int32_t(Token::IDENTIFIER)) {
    // A result of 0 means available and 1 means available with a warning. Anything else leads on
    // to the question whether the word is at least reserved.
    int32_t available = extensions.checkVersionOrExtensions(gate.desktopAvailable, gate.esAvailable, gate.extensions);
    if (available == 0)
      return token;
    if (available == 1) {
      diagnostics.warningAtScannerLocation("symbol not available in current GLSL version", tokenText, "");
      return token;
    }
  }
  // Here 2 means that the word is not reserved either, which leaves it free for use as a name.
  if (extensions.checkVersionOrExtensions(gate.desktopReserved, gate.esReserved, kNoExtensions) != 2) {
    diagnostics.errorAtScannerLocation("reserved word", tokenText, "");
    return 0;
  }
  return int32_t(Token::IDENTIFIER);
}

int32_t ScannerState::classifyIdentifier(SemanticValue &value) {
  ParseContext &context = *parseContext;
  value.token.literal.string = PoolString::create(tokenText, tokenLength);
  bool isBuiltin = false;
  bool isCurrentLevel = false;
  Symbol *symbol = context.findSymbol(tokenText, &isBuiltin, &isCurrentLevel);
  value.token.symbol = symbol;
  VariableSymbol *variable = asVariableSymbol(symbol);
  if (!variable)
    return int32_t(Token::IDENTIFIER);
  // In "S S;" with S a structure, the first S becomes TYPE_NAME and sets the flag, so the second
  // one is an IDENTIFIER and can be declared as a variable. Block names are excluded and stay
  // identifiers.
  if (!context.typeKeywordSeen && variable->isTypeName && variable->type.basicType != BasicType::Block) {
    context.typeKeywordSeen = 1;
    return int32_t(Token::TYPE_NAME);
  }
  // An unavailable built-in adds to the error count but is still returned as an identifier, so the
  // parse goes on.
  if (variable->isBuiltIn &&
      !context.getExtensionState().checkSymbolAvailability(getTokenLocation(), tokenText, *variable)) {
    Preprocessor *owner = context.getPreprocessor();
    Diagnostics *diagnostics = owner ? owner->getDiagnostics() : &context.getDiagnostics();
    diagnostics->countError();
  }
  return int32_t(Token::IDENTIFIER);
}

//===-- Numbers -----------------------------------------------------------===//

int32_t ScannerState::scanNumber(SemanticValue &value) {
  // Hexadecimal.
  if (peek(0) == '0' && (peek(1) == 'x' || peek(1) == 'X') && isHexDigit(peek(2))) {
    uint32_t length = 3;
    while (isHexDigit(peek(length)))
      ++length;
    bool isUnsigned = peek(length) == 'u' || peek(length) == 'U';
    return finishIntegerConstant(value, length + (isUnsigned ? 1 : 0), length, isUnsigned, true, false);
  }

  uint32_t digits = 0;
  while (isDigit(peek(digits)))
    ++digits;
  uint32_t length = digits;
  bool isFloat = false;
  if (peek(length) == '.') {
    isFloat = true;
    ++length;
    while (isDigit(peek(length)))
      ++length;
  }
  // An exponent belongs to the number only when digits follow it.
  int32_t e = peek(length);
  if (e == 'e' || e == 'E') {
    uint32_t exponent = length + 1;
    if (peek(exponent) == '+' || peek(exponent) == '-')
      ++exponent;
    // In "1e+" no digit follows, so length stays at 1 and the text gives the integer 1, the word
    // "e" and a plus sign.
    if (isDigit(peek(exponent))) {
      while (isDigit(peek(exponent)))
        ++exponent;
      length = exponent;
      isFloat = true;
    }
  }
  if (isFloat) {
    int32_t s0 = peek(length);
    int32_t s1 = peek(length + 1);
    // Both letters are needed for a double: "1.0l" gives the float constant 1.0 and then the word
    // "l".
    if ((s0 == 'l' || s0 == 'L') && (s1 == 'f' || s1 == 'F'))
      return finishFloatConstant(value, length + 2, 2, true);
    if (s0 == 'f' || s0 == 'F')
      return finishFloatConstant(value, length + 1, 1, false);
    return finishFloatConstant(value, length, 0, false);
  }

  bool isUnsigned = peek(digits) == 'u' || peek(digits) == 'U';
  // A single "0" counts as decimal. "08.5" has already left as a float above, so its 8 is not
  // rejected as an octal digit.
  bool isOctal = digits > 1 && peek(0) == '0';
  return finishIntegerConstant(value, digits + (isUnsigned ? 1 : 0), digits, isUnsigned, false, isOctal);
}

int32_t ScannerState::finishIntegerConstant(SemanticValue &value, uint32_t length, uint32_t digitsLength,
                                            bool isUnsigned, bool isHex, bool isOctal) {
  if (!setTokenText(length))
    return failInput("out of memory in the scanner");
  consume(length);
  Diagnostics &diagnostics = parseContext->getDiagnostics();
  char digits[64];
  // The copy holds at most 63 characters plus the terminator. A longer spelling is reported as an
  // overflow even if it consists largely of leading zeros.
  bool tooLong = digitsLength >= sizeof(digits);
  uint32_t copied = tooLong ? uint32_t(sizeof(digits) - 1) : digitsLength;
  std::memcpy(digits, tokenText, copied);
  digits[copied] = 0;

  // Checked by hand because the conversion would just stop at the bad digit: "018" would quietly
  // become 1.
  if (isOctal) {
    for (uint32_t i = 1; i < digitsLength; ++i) {
      if (tokenText[i] == '8' || tokenText[i] == '9') {
        diagnostics.errorAtScannerLocation("invalid octal number", tokenText, "");
        return 0;
      }
    }
  }

  int32_t token = isUnsigned ? int32_t(Token::UINTCONSTANT) : int32_t(Token::INTCONSTANT);
  if (isHex && isUnsigned) {
    token = keywordToken(value, token, getUintGate());
    if (token == int32_t(Token::IDENTIFIER))
      return classifyIdentifier(value);
    if (token == 0)
      return 0;
  }

  // The conversions set errno only on failure, so a value left by an earlier call would look like
  // an overflow.
  errno = 0;
  if (isHex || isUnsigned) {
    unsigned long long converted = std::strtoull(digits, nullptr, 0);
    if (errno == ERANGE || tooLong)
      diagnostics.errorAtScannerLocation("unsigned integer overflow", tokenText, "");
    value.token.literal.u = static_cast<uint32_t>(converted);
    return token;
  }
  long long converted = std::strtoll(digits, nullptr, 0);
  // Base 0 lets the prefix decide, so "017" gives 15. Values up to 4294967295 are accepted and
  // keep their bit pattern: 2147483648 becomes -2147483648 and 4294967295 becomes -1.
  if (errno == ERANGE || tooLong || converted > 4294967295ll) {
    diagnostics.errorAtScannerLocation("signed integer overflow", tokenText, "");
    return token;
  }
  value.token.literal.i = static_cast<int32_t>(static_cast<uint32_t>(converted));
  return token;
}

int32_t ScannerState::finishFloatConstant(SemanticValue &value, uint32_t length, uint32_t suffixLength,
                                          bool isDouble) {
  if (!setTokenText(length))
    return failInput("out of memory in the scanner");
  consume(length);
  char *text = tokenText;
  // The suffix is cut off for the conversion and put back afterwards, so later messages quote the
  // full token. Without a suffix this saves and restores the terminator itself.
  char saved = text[length - suffixLength];
  text[length - suffixLength] = 0;
  // The C locale keeps '.' as the decimal point. Without the handle the conversion follows the
  // process locale, where "1.5" may stop at the dot and give 1.
  locale_t locale = parseContext->getCLocale();
  // A double constant keeps its full precision; a float constant is
  // converted at single precision and widened.
  if (isDouble)
    value.token.literal.d = locale ? strtod_l(text, nullptr, locale) : std::strtod(text, nullptr);
  else
    value.token.literal.d = double(locale ? strtof_l(text, nullptr, locale) : std::strtof(text, nullptr));
  text[length - suffixLength] = saved;
  return isDouble ? int32_t(Token::DOUBLECONSTANT) : int32_t(Token::FLOATCONSTANT);
}

//===-- The parse entry and the syntax-error report -----------------------===//

int32_t PaParseStrings(uint32_t count, const char *const *strings, ParseContext &context) {
  ScannerState *scanner = new (std::nothrow) ScannerState(&context);
  if (!scanner) {
    errno = ENOMEM;
    std::perror("Scanner initialization failed in PaParseStrings");
    return 1;
  }
  Preprocessor *preprocessor = context.getPreprocessor();
  // From here on the context, the preprocessor and the diagnostics hold pointers into the scanner;
  // each of them is cleared again before the scanner is deleted.
  context.setScannerState(scanner);
  if (preprocessor)
    preprocessor->setScanner(&scanner->getLocation());
  if (preprocessor && preprocessor->getDiagnostics())
    preprocessor->getDiagnostics()->attachScanner(&scanner->getLocation());
  context.getDiagnostics().attachScanner(&scanner->getLocation());

  // Debug compiles count columns from 1 so that every location has one.
  if (settings().OGL_compileForDebugging)
    scanner->getLocation().setColumn(1);
  // Stays 1 when the start fails, so the caller cannot mistake that for an accepted shader.
  int32_t result = 1;
  // The order matters: the string source is created only once a preprocessor and an input buffer
  // exist.
  if (!preprocessor || !scanner->restart() || !preprocessor->createStringSource(0, count, strings, false)) {
    std::perror("Scanner start failed in PaParseStrings");
  } else {
    result = glslparse(&context);
  }

  // Reached after a failed start as well as after a parse, so the pointers are detached on both
  // paths.
  if (preprocessor) {
    preprocessor->setScanner(nullptr);
    if (preprocessor->getDiagnostics())
      preprocessor->getDiagnostics()->attachScanner(nullptr);
  }
  context.getDiagnostics().attachScanner(nullptr);
  context.setScannerState(nullptr);
  delete scanner;
  return result;
}

bool parseShaderStrings(ParseContext &context, uint32_t count, const char *const *strings, int32_t versionCheckLevel) {
  // When the context refuses the input, neither the parser nor endShaderParse runs.
  if (!context.beginShaderParse(count, strings, versionCheckLevel))
    return false;
  return context.endShaderParse(PaParseStrings(count, strings, context));
}

void glslerror(ParseContext *context, const char *message) {
  Diagnostics &diagnostics = context->getDiagnostics();
  if (!context->endOfInputSeen) {
    ScannerState *scanner = context->getScannerState();
    const char *token = scanner && scanner->getTokenText() ? scanner->getTokenText() : "";
    // The message is passed as an argument to "%s", so a percent sign in it is not read as a
    // format.
    diagnostics.errorAtScannerLocation("syntax error", token, "%s", message);
    return;
  }
  Preprocessor *preprocessor = context->getPreprocessor();
  // Input that ended without any text handed over gets no syntax error from here.
  if (preprocessor && preprocessor->lastHandOffHadText())
    diagnostics.errorAtScannerLocation("syntax error", "pre-mature EOF", "%s", message);
}

} // namespace qa
