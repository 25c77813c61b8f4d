//===- core/glsl_fe/preprocessor/PreprocessorLexer.cpp - Preprocessor lexer -===//
//
// The two lexers of the string sources. Mode 0 (pass-through) recognises
// identifiers, "#", "##", comments and line ends and hands every other run
// of characters over as raw text for the scanner to tokenise again. Mode 1
// (full) recognises every operator and converts integer constants, checking
// number syntax, suffixes and the 32-bit limits.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/preprocessor/Preprocessor.h"

#include "core/glsl_fe/base/InfoLog.h"
#include "core/glsl_fe/preprocessor/PreprocessorSources.h"
#include "core/glsl_fe/preprocessor/ScannerLocation.h"
#include "core/glsl_fe/types/ExtensionState.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace qa {

namespace {

// The ranges are spelled out, so the answer does not follow the process locale and token codes
// such as kPpEndOfInput may be passed as well as characters.
bool isLetter(int32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(int32_t c) { return c >= '0' && c <= '9'; }
bool isHexDigit(int32_t c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isOctalDigit(int32_t c) { return c >= '0' && c <= '7'; }
bool startsIdentifier(int32_t c) { return isLetter(c) || c == '_'; }
bool continuesIdentifier(int32_t c) { return isLetter(c) || isDigit(c) || c == '_'; }

// The caller must pass a hexadecimal digit; anything else falls through to the last line and gives
// a meaningless number. Octal digits are converted here too.
uint32_t hexValue(char c) {
  if (c >= '0' && c <= '9')
    return static_cast<uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f')
    return static_cast<uint32_t>(c - 'a' + 10);
  return static_cast<uint32_t>(c - 'A' + 10);
}

/// Collects the token text, never beyond capacity - 1 characters.
class TokenText {
public:
  // Writes the terminator at length at once, so the default length of 0 empties the token's text.
  // A larger length continues a text begun by another TokenText, and must be its current string
  // length. The length lives in the object, so only the latest TokenText on a token may go on
  // writing.
  explicit TokenText(PpToken &token, uint32_t length = 0) : token(token), length(length) { finish(); }
  void put(int32_t c) {
    // One place stays reserved for the terminator: a capacity of 4 holds three characters. Further
    // ones are dropped and remembered in overflowed, which set does not clear.
    if (length + 1 < token.capacity) {
      token.text[length++] = static_cast<char>(c);
      token.text[length] = '\0';
    } else {
      overflowed = true;
    }
  }
  void set(const char *text) {
    length = 0;
    while (*text)
      put(*text++);
    finish();
  }
  void finish() {
    if (token.capacity)
      token.text[length] = '\0';
  }
  void drop(uint32_t count) {
    length = count > length ? 0 : length - count;
    finish();
  }
  uint32_t size() const { return length; }
  bool full() const { return overflowed; }

private:
  PpToken &token;
  uint32_t length;
  bool overflowed = false;
};

/// The C locale, for conversions that must not follow the process locale.
locale_t cLocale() {
  // Created on the first call and kept for the life of the process.
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

enum class Radix { Octal, Decimal, Hexadecimal };

constexpr uint8_t kFp64Extensions[] = {static_cast<uint8_t>(GlslExtension::Ext_GL_ARB_gpu_shader_fp64),
                                       kExtensionListEnd};
// Holds only the end mark, for a version check that names no extension.
constexpr uint8_t kNoExtensionList[] = {kExtensionListEnd};

} // namespace

// Reports only: the callers go on and still return a token. The message is passed as an argument
// of "%s", so it is never read as a format.
void Preprocessor::lexerError(const char *message) {
  diagnostics->errorAtScannerLocation("syntax error:", "", "%s", message);
}

// Notes the position of a literal such as 2147483648, which fits 32 signed bits only as a negative
// number and is stored as INT32_MIN. Without a scanner the position is that of a default
// SourceLocation.
void Preprocessor::recordOverflowingConstant() {
  SourceLocation location = scanner ? scanner->getCurrentLocation() : SourceLocation();
  overflowingConstants.insert(std::make_pair(location.word, location.column));
}

//===--- Shared by both modes ---------------------------------------------===//

int32_t Preprocessor::lexIdentifier(StringSource &source, int32_t c, PpToken &token) {
  TokenText text(token);
  // An overlong name is read to its end although its text is cut off, so the rest does not turn up
  // as a second identifier and the error is reported once.
  while (continuesIdentifier(c)) {
    text.put(c);
    c = source.nextChar();
  }
  // The loop stops one character too late, so that character goes back for the next token. The
  // other lexers here do the same.
  source.backChar(c);
  if (text.full())
    lexerError("ERROR___IDENTIFIER_TOO_LONG");
  return kPpIdentifier;
}

// The line end that closes the comment is returned as the token, so a directive with a trailing
// comment still sees its kPpNewline.
int32_t Preprocessor::lexLineComment(StringSource &source, PpToken &token) {
  // Saved and put back instead of reset, so a setting made by the caller survives the comment.
  uint8_t saved = rawCharacters;
  rawCharacters = 1;
  int32_t c;
  do
    c = source.nextChar();
  while (c != kPpNewline && c != kPpEndOfInput);
  rawCharacters = saved;
  token.commentBefore = 1;
  TokenText(token).finish();
  return c;
}

// Swallows line ends inside the comment, so none of them is returned as a token. The result is
// false when the input ends before the comment does.
bool Preprocessor::skipBlockComment(StringSource &source, PpToken &token) {
  uint8_t saved = rawCharacters;
  rawCharacters = 1;
  int32_t previous = 0;
  for (;;) {
    int32_t c = source.nextChar();
    if (c == kPpEndOfInput) {
      rawCharacters = saved;
      lexerError("ERROR___EOF_IN_COMMENT");
      token.commentBefore = 1;
      return false;
    }
    if (previous == '*' && c == '/')
      break;
    previous = c;
  }
  rawCharacters = saved;
  token.commentBefore = 1;
  return true;
}

int32_t Preprocessor::lexPaste(StringSource &source, PpToken &token) {
  TokenText text(token);
  int32_t c = source.nextChar();
  if (c != '#') {
    source.backChar(c);
    text.set("#");
    return '#';
  }
  // Only peeked at. A third #, or a control character other than tab, brings an error, but the
  // paste token is returned all the same.
  int32_t after = source.nextChar();
  source.backChar(after);
  if (((after < 32 || after > 127) && after != '\t') || after == '#')
    lexerError("ERROR___CPP_CONCATENATION_SYNTAX");
  text.set("##");
  return kPpPaste;
}

// Three outcomes: handled with a token code; handled with kPpNothing, meaning a block comment was
// skipped; or not handled, when c is still the caller's to classify and nothing after it has been
// consumed.
int32_t Preprocessor::lexCommon(StringSource &source, int32_t c, PpToken &token, bool &handled) {
  handled = true;
  if (startsIdentifier(c))
    return lexIdentifier(source, c, token);
  if (c == '#')
    return lexPaste(source, token);
  if (c == kPpNewline || c == kPpEndOfInput) {
    TokenText(token).finish();
    return c;
  }
  if (c == '/') {
    int32_t next = source.nextChar();
    if (next == '/')
      return lexLineComment(source, token);
    if (next == '*') {
      if (!skipBlockComment(source, token)) {
        TokenText(token).finish();
        return kPpEndOfInput;
      }
      return kPpNothing; // go on as after white space
    }
    // Puts the peeked character back, so that the caller sees a plain slash and can test for /=
    // itself.
    source.backChar(next);
  }
  handled = false;
  return kPpNothing;
}

// Returns true with a finished token in code, or false with the first character of some other
// token in c. The two flags gather over everything skipped: a space and a block comment before +
// set both, and c is '+'.
bool Preprocessor::lexShared(StringSource &source, PpToken &token, int32_t &c, int32_t &code) {
  token.spaceBefore = token.commentBefore = 0;
  for (;;) {
    c = source.nextChar();
    if (c == ' ' || c == '\t') {
      token.spaceBefore = 1;
      continue;
    }
    bool handled = false;
    code = lexCommon(source, c, token, handled);
    if (!handled)
      return false;
    if (code == kPpNothing)
      continue;
    return true;
  }
}

//===--- Mode 0 -----------------------------------------------------------===//

int32_t Preprocessor::lexRawNumber(StringSource &source, int32_t c, PpToken &token) {
  TokenText text(token);
  int32_t previous = 0;
  bool signTaken = false;
  for (;;) {
    // Accepts a superset of number characters without checking their order, since this text is
    // tokenised again later.
    bool takes = isHexDigit(c) || c == 'L' || c == 'l' || c == 'X' || c == 'x' || c == 'U' || c == 'u' ||
                 c == '.';
    // One sign directly after an e belongs to the number: 1e+5 stays whole, while in 1e+5+2 the
    // second plus ends it.
    if (!takes && (c == '+' || c == '-') && (previous == 'e' || previous == 'E') && !signTaken) {
      signTaken = true;
      takes = true;
    }
    if (!takes)
      break;
    text.put(c);
    previous = c;
    c = source.nextChar();
  }
  source.backChar(c);
  if (text.full())
    lexerError("ERROR___IMMEDIATE_CONST_TOO_LONG");
  return kPpRawText;
}

int32_t Preprocessor::lexRawRun(StringSource &source, int32_t c, PpToken &token) {
  TokenText text(token);
  // The first character is taken unconditionally, so a token is produced even for one that would
  // end a run, such as '{'.
  text.put(c);
  for (;;) {
    c = source.nextChar();
    bool ends = isLetter(c) || isDigit(c) || c == '{' || c == '}' || c == '_' || c == '.' || c == '/' ||
                c == ' ' || c == '\t' || c == kPpNewline || c == kPpEndOfInput;
    // A full buffer ends the run without an error; the remaining characters simply form the next
    // raw token.
    if (ends || text.size() + 1 >= token.capacity)
      break;
    text.put(c);
  }
  source.backChar(c);
  return kPpRawText;
}

int32_t Preprocessor::lexRaw(StringSource &source, PpToken &token) {
  int32_t c = 0;
  int32_t code = kPpNothing;
  if (lexShared(source, token, c, code))
    return code;
  TokenText text(token);
  // Comments were dealt with in lexShared, so this slash is an operator.
  if (c == '/') {
    int32_t next = source.nextChar();
    if (next == '=') {
      text.set("/=");
    } else {
      source.backChar(next);
      text.set("/");
    }
    return kPpRawText;
  }
  if (c == '.') {
    int32_t next = source.nextChar();
    // Put back before deciding, because lexRawNumber starts at the dot and reads the digit itself.
    source.backChar(next);
    if (!isDigit(next)) {
      text.set(".");
      return kPpRawText;
    }
    return lexRawNumber(source, c, token);
  }
  if (isDigit(c))
    return lexRawNumber(source, c, token);
  return lexRawRun(source, c, token);
}

//===--- Mode 1 -----------------------------------------------------------===//

int32_t Preprocessor::lexOperator(StringSource &source, int32_t c, PpToken &token) {
  struct Follow {
    char first;
    char second;
    int32_t code;
  };
  // Each pair occurs once, so the order of the entries does not matter. Operators of three
  // characters are completed after the search.
  static constexpr Follow kFollows[] = {
      {'!', '=', kPpNotEqual},   {'%', '=', kPpModAssign},     {'&', '&', kPpAndAnd},
      {'&', '=', kPpAndAssign},  {'*', '=', kPpMulAssign},     {'+', '+', kPpIncrement},
      {'+', '=', kPpAddAssign},  {'-', '-', kPpDecrement},     {'-', '=', kPpSubAssign},
      {'/', '=', kPpDivAssign},  {'<', '<', kPpLeftShift},     {'<', '=', kPpLessEqual},
      {'=', '=', kPpEqual},      {'>', '>', kPpRightShift},    {'>', '=', kPpGreaterEqual},
      {'^', '^', kPpXorXor},     {'^', '=', kPpXorAssign},     {'|', '|', kPpOrOr},
      {'|', '=', kPpOrAssign},
  };
  TokenText text(token);
  bool composes = false;
  for (const Follow &follow : kFollows)
    composes = composes || follow.first == c;
  // No listed operator starts with c, so it stands for itself without a look ahead. Codes outside
  // 1 to 255 leave the text empty.
  if (!composes) {
    if (c > 0 && c < 256)
      text.put(c);
    return c;
  }
  int32_t next = source.nextChar();
  int32_t code = c;
  for (const Follow &follow : kFollows)
    if (follow.first == c && follow.second == next)
      code = follow.code;
  // An unchanged code means no pair matched, which relies on the kPp codes differing from the
  // character c.
  if (code == c) {
    source.backChar(next);
    text.put(c);
    return c;
  }
  // For <<= the first two characters give kPpLeftShift and the '=' turns it into
  // kPpLeftShiftAssign; in <<5 the 5 goes back.
  if (code == kPpLeftShift || code == kPpRightShift) {
    int32_t third = source.nextChar();
    if (third == '=')
      code = code == kPpLeftShift ? kPpLeftShiftAssign : kPpRightShiftAssign;
    else
      source.backChar(third);
  }
  text.set(getPpOperatorText(code));
  return code;
}

// Continues a text that already holds length characters, with c the one after them: a dot, an
// exponent letter or a suffix. For 1.5e-3 it is entered with "1" and '.', and appends the
// fraction, then the exponent. Every path returns kPpFloatConstant, errors included.
int32_t Preprocessor::lexFloat(StringSource &source, int32_t c, uint32_t length, PpToken &token) {
  TokenText text(token, length);
  if (c == '.') {
    text.put(c);
    for (c = source.nextChar(); isDigit(c); c = source.nextChar())
      text.put(c);
  }
  if (c == 'e' || c == 'E') {
    text.put(c);
    c = source.nextChar();
    if (c == '+' || c == '-') {
      text.put(c);
      c = source.nextChar();
    }
    if (!isDigit(c))
      lexerError("ERROR___FP_ERROR_IN_EXPONENT");
    for (; isDigit(c); c = source.nextChar())
      text.put(c);
  }
  bool tooLong = text.full();
  if (c == 'f' || c == 'F') {
    int32_t answer = extensionState->checkVersionOrExtensions(1, 11, kNoExtensionList);
    // An answer of 2 refuses the suffix: it goes back to be read as the start of the next token.
    // Setting c to kPpEndOfInput keeps the common backChar below from returning it twice. An
    // answer of 1 accepts it with a warning, unless in built-in mode.
    if (answer == 2) {
      source.backChar(c);
      c = kPpEndOfInput;
    } else {
      text.put(c);
      if (answer == 1 && !builtInMode)
        diagnostics->plainWarning("Only GLSL version > 110 allows postfix \"F\" or \"f\" for float");
      c = source.nextChar();
    }
  } else if (c == 'l' || c == 'L') {
    int32_t next = source.nextChar();
    int32_t answer = (next == 'f' || next == 'F')
                         ? extensionState->checkVersionOrExtensions(6, 15, kFp64Extensions)
                         : 2;
    if (answer == 2) {
      // Returned in reverse, last character first, so that they are read again in their original
      // order.
      source.backChar(next);
      source.backChar(c);
      c = kPpEndOfInput;
    } else {
      text.put(c);
      text.put(next);
      if (answer == 1 && !builtInMode)
        diagnostics->plainWarning("Only GLSL version >= 400 allows postfix \"LF\" or \"lf\" for double float");
      c = source.nextChar();
    }
  }
  source.backChar(c);
  if (tooLong || text.full()) {
    lexerError("ERROR___FP_CONST_TOO_LONG");
    // The cut-off text would be a different number, so a valid literal replaces it.
    text.set("0.0");
    return kPpFloatConstant;
  }
  // The conversion stops at the suffix.
  double value = strtod_l(token.text, nullptr, cLocale());
  if (std::isinf(value))
    lexerError("ERROR___FP_CONST_OVERFLOW");
  return kPpFloatConstant;
}

int32_t Preprocessor::lexDigits(StringSource &source, int32_t c, PpToken &token) {
  // Called with the first digit (or "0x") already in the text and c the
  // character after it.
  TokenText text(token, static_cast<uint32_t>(std::strlen(token.text)));
  // A lone 0 counts as octal, which yields the same value, and 0.5 also starts out as octal before
  // it moves on to lexFloat.
  Radix radix = Radix::Decimal;
  if (token.text[0] == '0')
    radix = (token.text[1] == 'x' || token.text[1] == 'X') ? Radix::Hexadecimal : Radix::Octal;
  auto isRadixDigit = [radix](int32_t ch) {
    return radix == Radix::Hexadecimal ? isHexDigit(ch) : radix == Radix::Octal ? isOctalDigit(ch) : isDigit(ch);
  };
  for (; isRadixDigit(c); c = source.nextChar())
    text.put(c);
  // In hexadecimal e and f are digits, so they must not lead to lexFloat.
  bool floatsAllowed = radix != Radix::Hexadecimal;
  if (floatsAllowed && (c == '.' || c == 'e' || c == 'E' || c == 'f' || c == 'F' || c == 'l' || c == 'L'))
    return lexFloat(source, c, text.size(), token);

  bool isUnsigned = c == 'u' || c == 'U';
  // Measured before the suffix is added, so that the conversion below never meets the u.
  uint32_t digitsLength = text.size();
  if (isUnsigned)
    text.put(c);
  else
    source.backChar(c);
  int32_t code = isUnsigned ? kPpUintConstant : kPpIntConstant;
  token.value = 0;
  if (text.full()) {
    lexerError(radix == Radix::Hexadecimal ? "ERROR___HEX_CONST_TOO_LONG"
               : radix == Radix::Octal     ? "ERROR___OCT_CONST_TOO_LONG"
                                           : "ERROR___DECIMAL_CONST_TOO_LONG");
    return code;
  }

  const char *digits = token.text + (radix == Radix::Hexadecimal ? 2 : 0);
  const char *end = token.text + digitsLength;
  if (radix == Radix::Decimal) {
    if (isUnsigned) {
      uint64_t value = 0;
      for (const char *p = digits; p < end; ++p) {
        // Cannot overflow 64 bits, as value is at most 0xffffffff here. On a range error the
        // digits so far are kept: 4294967296u reports and leaves 429496729.
        uint64_t next = value * 10 + static_cast<uint64_t>(*p - '0');
        if (next > 0xffffffffu) {
          lexerError("ERROR___UNSIGNED_INTEGER_CONST_OVERFLOW");
          break;
        }
        value = next;
      }
      token.value = static_cast<int32_t>(static_cast<uint32_t>(value));
      return code;
    }
    uint32_t value = 0;
    for (const char *p = digits; p < end; ++p) {
      uint32_t digit = static_cast<uint32_t>(*p - '0');
      // 214748364 is INT32_MAX / 10, so a last digit up to 7 still fits and gives at most
      // 2147483647. A larger prefix cannot take another digit: 2147483650 fails at its final 0.
      if (value > 214748364u || (value == 214748364u && digit == 9)) {
        lexerError("ERROR___SIGNED_INTEGER_CONST_OVERFLOW");
        token.value = 0;
        return code;
      }
      if (value == 214748364u && digit == 8) {
        recordOverflowingConstant();
        token.value = INT32_MIN;
        return code;
      }
      value = value * 10 + digit;
    }
    token.value = static_cast<int32_t>(value);
    return code;
  }

  uint32_t shift = radix == Radix::Hexadecimal ? 4 : 3;
  // The largest values that can be shifted by one more digit without losing bits, 0x0FFFFFFF and
  // 0x1FFFFFFF. Testing the value and not the digit count lets leading zeros pass.
  uint32_t limit = radix == Radix::Hexadecimal ? 268435455u : 536870911u;
  const char *overflowMessage =
      radix == Radix::Hexadecimal ? "ERROR___HEXADECIMAL_CONST_OVERFLOW" : "ERROR___OCTAL_CONST_OVERFLOW";
  uint32_t value = 0;
  for (const char *p = digits; p < end; ++p) {
    if (value > limit) {
      lexerError(overflowMessage);
      token.value = isUnsigned ? static_cast<int32_t>(value) : 0;
      return code;
    }
    value = (value << shift) | hexValue(*p);
  }
  // Without the u suffix the top bit is an error except for 0x80000000 itself, which is recorded
  // like its decimal form. With the suffix the bits are kept as they are, so 0xFFFFFFFFu is stored
  // as -1.
  if (!isUnsigned && (value & 0x80000000u)) {
    if (value == 0x80000000u) {
      recordOverflowingConstant();
      token.value = INT32_MIN;
    } else {
      lexerError(overflowMessage);
      token.value = 0;
    }
    return code;
  }
  token.value = static_cast<int32_t>(value);
  return code;
}

int32_t Preprocessor::lexNumber(StringSource &source, int32_t c, PpToken &token) {
  // Emptying the text matters here, since lexDigits finds its starting length with strlen.
  TokenText text(token);
  if (c == '.')
    return lexFloat(source, c, 0, token);
  text.put(c);
  int32_t next = source.nextChar();
  if (c == '0' && (next == 'x' || next == 'X')) {
    // The x must be in the text before lexDigits runs, which reads the radix from the first two
    // characters.
    text.put(next);
    next = source.nextChar();
  }
  return lexDigits(source, next, token);
}

int32_t Preprocessor::lexFull(StringSource &source, PpToken &token) {
  int32_t c = 0;
  int32_t code = kPpNothing;
  if (lexShared(source, token, c, code))
    return code;
  if (c == '.') {
    int32_t next = source.nextChar();
    // Put back first, since lexNumber starts again from the dot: .5 becomes a float constant,
    // while a dot before anything else is a token of its own.
    source.backChar(next);
    if (isDigit(next))
      return lexNumber(source, c, token);
    TokenText(token).set(".");
    return '.';
  }
  if (isDigit(c))
    return lexNumber(source, c, token);
  return lexOperator(source, c, token);
}

} // namespace qa
