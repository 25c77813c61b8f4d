// The assembly-program lexer.
#include "core/arb/ArbLexer.h"

#include <cstdlib>
#include <cstring>

namespace qa {

namespace {

// The classes of the C locale, on unsigned bytes: a byte of 0x80 or above
// is in none of them, whatever locale the application chose.
bool isSpaceByte(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigitByte(uint8_t c) { return c >= '0' && c <= '9'; }
bool isAlphaByte(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isIdentifierStart(uint8_t c) { return isAlphaByte(c) || c == '_' || c == '$'; }
bool isIdentifierByte(uint8_t c) { return isIdentifierStart(c) || isDigitByte(c); }

/// Moves the look-ahead into the token; 0 (and nothing moves) at the end.
uint8_t take(ArbLexer& lexer) {
  // The look-ahead goes back over the NUL that hid it, and the next character is saved before a
  // NUL replaces it in turn. After "MOV" is taken from "MOV R0", text holds "MOV", a NUL, then
  // "R0", and lookAhead is the blank. A NUL byte inside the program ends it like the final one.
  uint8_t c = lexer.lookAhead;
  if (c == 0)
    return 0;
  lexer.text[lexer.tokenEnd] = char(c);
  ++lexer.tokenEnd;
  lexer.lookAhead = uint8_t(lexer.text[lexer.tokenEnd]);
  lexer.text[lexer.tokenEnd] = '\0';
  if (c == '\n')
    ++lexer.line;
  return c;
}

/// Gives the token's last character back to the look-ahead.
void giveBack(ArbLexer& lexer) {
  // The exact inverse of take(), line count included. It stops at tokenStart, so an earlier token
  // can't be reopened.
  if (lexer.tokenEnd <= lexer.tokenStart)
    return;
  lexer.text[lexer.tokenEnd] = char(lexer.lookAhead);
  --lexer.tokenEnd;
  lexer.lookAhead = uint8_t(lexer.text[lexer.tokenEnd]);
  lexer.text[lexer.tokenEnd] = '\0';
  if (lexer.lookAhead == '\n')
    --lexer.line;
}

void takeDigits(ArbLexer& lexer) {
  while (isDigitByte(lexer.lookAhead))
    take(lexer);
}

bool isDimensionName(const char* token) {
  return (token[0] == '1' || token[0] == '2' || token[0] == '3') && token[1] == 'D' &&
         token[2] == '\0';
}

/// Takes an exponent when digits follow the "e" (a sign may stand
/// between); otherwise gives back what it took. True when one was taken.
bool takeExponent(ArbLexer& lexer) {
  take(lexer);
  // Counts what must go back if no digit follows: 1 for "2em", 2 for "1e+x".
  uint32_t taken = 1;
  if (lexer.lookAhead == '+' || lexer.lookAhead == '-') {
    take(lexer);
    ++taken;
  }
  if (isDigitByte(lexer.lookAhead)) {
    takeDigits(lexer);
    return true;
  }
  while (taken-- > 0)
    giveBack(lexer);
  return false;
}

ArbTokenKind readNumber(ArbLexer& lexer) {
  takeDigits(lexer);
  bool isFloat = false;
  if (lexer.lookAhead == '.') {
    take(lexer);
    if (lexer.lookAhead == '.') {
      // '1..3': the integer ends before the range's "..".
      giveBack(lexer);
      return ArbTokenKind::Integer;
    }
    takeDigits(lexer);
    isFloat = true;
  }
  // The D is taken first because the test reads the whole token. "2D" becomes an identifier. "2d"
  // and "1.5D" fail the test, so the letter goes back and starts the next token.
  if (lexer.lookAhead == 'D' || lexer.lookAhead == 'd') {
    take(lexer);
    if (isDimensionName(tokenText(lexer)))
      return ArbTokenKind::Identifier;
    giveBack(lexer);
    return isFloat ? ArbTokenKind::Float : ArbTokenKind::Integer;
  }
  if ((lexer.lookAhead == 'e' || lexer.lookAhead == 'E') && takeExponent(lexer))
    isFloat = true;
  return isFloat ? ArbTokenKind::Float : ArbTokenKind::Integer;
}

ArbTokenKind readIdentifier(ArbLexer& lexer) {
  while (isIdentifierByte(lexer.lookAhead))
    take(lexer);
  return ArbTokenKind::Identifier;
}

bool singleCharacterKind(uint8_t c, ArbTokenKind& kind) {
  switch (c) {
  case ',': kind = ArbTokenKind::Comma; return true;
  case '=': kind = ArbTokenKind::Equals; return true;
  case '[': kind = ArbTokenKind::LeftBracket; return true;
  case ']': kind = ArbTokenKind::RightBracket; return true;
  case '{': kind = ArbTokenKind::LeftBrace; return true;
  case '}': kind = ArbTokenKind::RightBrace; return true;
  case '-': kind = ArbTokenKind::Minus; return true;
  case '+': kind = ArbTokenKind::Plus; return true;
  case ';': kind = ArbTokenKind::Semicolon; return true;
  default: return false;
  }
}

bool readPunctuation(ArbLexer& lexer, ArbTokenKind& kind) {
  // When this returns false the character stays taken, so tokenText() still shows it to the error
  // report.
  uint8_t c = take(lexer);
  if (c != '.')
    return singleCharacterKind(c, kind);
  if (isDigitByte(lexer.lookAhead)) {
    // The dot goes back so that readNumber() meets it itself: ".5" has no leading digits and
    // becomes a Float.
    giveBack(lexer);
    kind = readNumber(lexer);
    return true;
  }
  if (lexer.lookAhead == '.') {
    take(lexer);
    kind = ArbTokenKind::DotDot;
    return true;
  }
  kind = ArbTokenKind::Dot;
  return true;
}

void skipComment(ArbLexer& lexer) {
  while (lexer.lookAhead != 0)
    if (take(lexer) == '\n')
      return;
}

void clearLexer(ArbLexer& lexer) {
  // Overwrites the text pointer without freeing it, so a started lexer must go through
  // releaseArbLexer().
  std::memset(&lexer, 0, sizeof(lexer));
  lexer.line = 1;
}

} // namespace

// Must run before the first startArbLexer(), which frees whatever text points to.
void initArbLexer(ArbLexer& lexer) { clearLexer(lexer); }

bool startArbLexer(ArbLexer& lexer, const char* text, size_t length, const char* header) {
  releaseArbLexer(lexer);
  // The bound keeps length + 2 from wrapping around to a tiny allocation.
  if (!text || length > SIZE_MAX - 2)
    return false;
  size_t size = length + 2;
  lexer.text = static_cast<char*>(std::malloc(size));
  if (!lexer.text)
    return false;
  lexer.textSize = size;
  std::memcpy(lexer.text, text, length);
  lexer.text[length] = ' ';
  lexer.text[length + 1] = '\0';
  size_t headerLength = std::strlen(header);
  // On a mismatch the copy stays owned by the lexer until the next start or release; headerOk is
  // still 0 from the release above.
  if (headerLength > length || std::memcmp(lexer.text, header, headerLength) != 0)
    return false;
  lexer.headerOk = 1;
  // The header becomes an already finished, empty token, so the first nextArbToken() begins just
  // behind it.
  lexer.tokenStart = lexer.tokenEnd = headerLength;
  lexer.lookAhead = uint8_t(lexer.text[headerLength]);
  lexer.text[headerLength] = '\0';
  return true;
}

bool nextArbToken(ArbLexer& lexer, ArbTokenKind& kind) {
  if (!lexer.headerOk)
    return false;
  for (;;) {
    lexer.tokenStart = lexer.tokenEnd;
    // At the end the current token is empty, which tells this false apart from the one for an
    // unknown character.
    if (lexer.lookAhead == 0)
      return false;
    uint8_t c = take(lexer);
    if (isSpaceByte(c))
      continue;
    if (c == '#') {
      skipComment(lexer);
      continue;
    }
    // The character was taken only to classify it; the readers below take it again from
    // tokenStart.
    giveBack(lexer);
    if (isDigitByte(c)) {
      kind = readNumber(lexer);
      return true;
    }
    if (isIdentifierStart(c)) {
      kind = readIdentifier(lexer);
      return true;
    }
    return readPunctuation(lexer, kind);
  }
}

const char* tokenText(const ArbLexer& lexer) {
  // The pointer lies inside the lexer's own buffer. The next token puts the character back over
  // this NUL, so a caller that keeps the text must copy it first.
  return lexer.text ? lexer.text + lexer.tokenStart : "";
}

void releaseArbLexer(ArbLexer& lexer) {
  std::free(lexer.text);
  clearLexer(lexer);
}

} // namespace qa
