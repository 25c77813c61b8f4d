// The lexer of assembly programs. It works in place on its own copy of the
// text: each token is ended by a NUL written behind it, and the character
// the NUL replaced is kept as the look-ahead, so no token is ever copied.
// One lexer belongs to each GL context and serves all its program loads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qa {

/// What the lexer reports with each token.
enum class ArbTokenKind : uint32_t {
  Comma = 0,
  Dot = 1,
  DotDot = 2,
  Equals = 3,
  LeftBracket = 4,
  RightBracket = 5,
  LeftBrace = 6,
  RightBrace = 7,
  Minus = 8,
  Plus = 9,
  Semicolon = 10,
  Identifier = 11,
  Integer = 12,
  Float = 13,
};

struct ArbLexer {
  /// The copy: the program's bytes, one blank (so that every token is
  /// followed by a character) and a NUL. Owned.
  char* text;
  /// Allocated bytes of text: the length plus 2.
  size_t textSize;
  /// Offsets into text: the current token's first character, and just
  /// behind it, where a NUL stands while the token is current.
  size_t tokenStart;
  size_t tokenEnd;
  /// The character the NUL at tokenEnd replaced; 0 at the end of the text.
  uint8_t lookAhead;
  /// 1 when the text began with the expected header; no tokens until then.
  uint8_t headerOk;
  /// The current line, 1 at the start; newlines count as they are taken.
  int32_t line;
};

/// All fields 0, line 1.
void initArbLexer(ArbLexer& lexer);
/// Starts on a copy of length bytes of text. False for no text, a failed
/// allocation, or a text that does not begin with header (compared only
/// within the copy, so a text shorter than its header fails the check);
/// headerOk is then 0 and no tokens come.
bool startArbLexer(ArbLexer& lexer, const char* text, size_t length, const char* header);
/// The next token and its kind. False at the end of the text, at a
/// character that starts no token (which stays current, as the near text
/// of the error that follows), and always while headerOk is 0.
bool nextArbToken(ArbLexer& lexer, ArbTokenKind& kind);
/// The current token, NUL-terminated in place.
const char* tokenText(const ArbLexer& lexer);
/// Frees the copy and clears the fields (line 1).
void releaseArbLexer(ArbLexer& lexer);

} // namespace qa
