//===- core/glsl_fe/preprocessor/PreprocessorTokens.h - Preprocessor tokens and streams -===//
//
// The token vocabulary shared by the preprocessor's lexer, macros, directives
// and #if evaluator; PpToken, the record that carries one token with its
// text between them; and TokenStream, the byte-packed encoding of token
// sequences (macro bodies, macro arguments, directive lines, pasted text) in
// fixed 256-byte blocks of pool memory.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PREPROCESSOR_PREPROCESSORTOKENS_H
#define QA_CORE_GLSL_FE_PREPROCESSOR_PREPROCESSORTOKENS_H

#include <cstdint>

namespace qa {

class PoolAllocator;
class ScannerLocation;

/// Token codes. Single-character tokens (9 to 127) are the character codes;
/// 128 to 255 are stray bytes where raw characters are accepted.
enum PpTokenCode : int32_t {
  kPpSourceDone = -2, ///< a source is used up; ask the next one
  kPpEndOfInput = -1,
  kPpNothing = 0, ///< nothing read (a failure result)
  kPpNewline = 256,
  kPpIdentifier = 257,
  kPpIntConstant = 258,
  kPpUintConstant = 259,
  kPpFloatConstant = 260,
  kPpAndAnd = 261,
  kPpOrOr = 262,
  kPpXorXor = 263,
  kPpAddAssign = 264,
  kPpSubAssign = 265,
  kPpMulAssign = 266,
  kPpDivAssign = 267,
  kPpModAssign = 268,
  kPpEqual = 269,
  kPpNotEqual = 270,
  kPpLessEqual = 271,
  kPpGreaterEqual = 272,
  kPpLeftShift = 273,
  kPpRightShift = 274,
  kPpIncrement = 275,
  kPpDecrement = 276,
  kPpLeftShiftAssign = 277,
  kPpRightShiftAssign = 278,
  kPpAndAssign = 279,
  kPpOrAssign = 280,
  kPpXorAssign = 281,
  kPpPaste = 286,     ///< "##"
  kPpPasteText = 287, ///< marker of a paste text inside a stream
  kPpRawText = 288,   ///< pass-through text (mode 0)
};

/// The characters of the operators 261 to 281, or null for other codes.
const char *getPpOperatorText(int32_t code);

/// Lexer modes of InputSource::scan.
enum PpLexMode : int32_t { kPpPassThrough = 0, kPpFull = 1 };

/// One token with its text. The text buffer belongs to the caller.
struct PpToken {
  ScannerLocation *scanner = nullptr;
  uint8_t spaceBefore = 0;
  uint8_t commentBefore = 0;
  int32_t base = 10; ///< radix of an integer constant read from a stream
  int32_t value = 0; ///< value of an integer constant (or a version number)
  /// The text after a paste-text marker (token 287), NUL-terminated; a copy
  /// made when the text spans blocks lives in the stream's pool.
  const char *rawText = nullptr;
  int32_t rawLength = 0;
  char *text = nullptr;  ///< NUL-terminated, at most capacity - 1 characters
  uint32_t capacity = 0; ///< size of the text buffer in bytes
};

/// A token record with a buffer of its own (look-ahead, ## operands, #line).
struct PpLocalToken {
  static constexpr uint32_t kCapacity = 256;
  explicit PpLocalToken(ScannerLocation *scanner) {
    token.scanner = scanner;
    token.text = buffer;
    token.capacity = kCapacity;
    buffer[0] = '\0';
  }
  PpLocalToken(const PpLocalToken &) = delete;
  PpLocalToken &operator=(const PpLocalToken &) = delete;
  PpToken token;
  char buffer[kCapacity];
};

/// One block of a token stream.
struct TokenBlock {
  static constexpr uint32_t kDataSize = 256;
  TokenBlock *next;
  uint32_t readOffset;
  uint32_t fill;
  uint8_t data[kDataSize];
};

/// A saved read position of a token stream.
struct StreamPosition {
  TokenBlock *block = nullptr;
  uint32_t readOffset = 0;
};

/// A token sequence in pool memory. Encoding per token: an optional prefix
/// byte 1 to 7 (bit 0 spaceBefore, bit 1 commentBefore, bit 2 the code byte
/// is a raw byte 128..255), the code byte (codes from 256 stored as code -
/// 128), and for codes 257 to 260 the text with its NUL.
class TokenStream {
public:
  /// A new stream with one empty block in \p pool; null when it is exhausted.
  static TokenStream *create(PoolAllocator *pool);

  /// Appends one token; a null token writes no prefix and no text. False
  /// when a block could not be allocated.
  bool append(int32_t code, const PpToken *token);
  /// Reads the next token; -1 at the end (clearing both white-space flags).
  int32_t read(PpToken &token);
  /// The code of the next token without reading it; -1 at the end.
  int32_t peekCode();
  /// Appends the text of a token to the NUL-terminated paste text kept in
  /// the stream (dropping the stream's final NUL first). False on
  /// allocation failure.
  bool appendText(int32_t code, const PpToken &token);

  void rewind();
  StreamPosition savePosition() const;
  void restorePosition(const StreamPosition &position);
  /// Unlinks the blocks; the memory stays in the pool until it is popped.
  void release();

private:
  bool putByte(uint8_t byte);
  bool putBytes(const char *bytes, uint32_t count);
  int32_t getByte();
  int32_t peekByte();
  void readIdentifierText(PpToken &token);
  void readNumberText(int32_t code, PpToken &token);
  void readFloatText(PpToken &token);
  void readPasteText(PpToken &token);

  TokenBlock *first = nullptr;
  TokenBlock *current = nullptr;
  TokenBlock *last = nullptr;
  PoolAllocator *pool = nullptr;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_PREPROCESSOR_PREPROCESSORTOKENS_H
