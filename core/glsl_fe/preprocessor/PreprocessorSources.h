//===- core/glsl_fe/preprocessor/PreprocessorSources.h - Preprocessor input sources -===//
//
// The stack of input sources the preprocessor reads from: the permanent
// end-of-input source at the bottom, the source over the shader strings,
// and one source per macro expansion, pasted text, pushed-back token or
// re-scanned token stream above. A source that is used up marks itself done
// and is popped by Preprocessor::nextToken.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PREPROCESSOR_PREPROCESSORSOURCES_H
#define QA_CORE_GLSL_FE_PREPROCESSOR_PREPROCESSORSOURCES_H

#include "core/glsl_fe/preprocessor/Preprocessor.h"
#include "core/glsl_fe/preprocessor/PreprocessorTokens.h"
#include "core/glsl_fe/preprocessor/ScannerLocation.h"

#include <cstdint>

namespace qa {

/// The base of every source. Construction pushes it on the owner's stack.
class InputSource {
public:
  explicit InputSource(Preprocessor *owner);
  virtual ~InputSource() = default;
  InputSource(const InputSource &) = delete;
  InputSource &operator=(const InputSource &) = delete;

  /// Reads one token; the base answers 0.
  virtual int32_t scan(int32_t mode, PpToken &token) { return kPpNothing; }
  /// Reads one character; the base answers 256 (a line end).
  virtual int32_t getch() { return kPpNewline; }
  /// Gives one character back; the base ignores it.
  virtual void ungetch(int32_t c) {}
  /// True for sources whose characters can be read (string sources).
  virtual bool readsCharacters() const { return false; }

  uint8_t done = 0;
  Preprocessor *owner;
  InputSource *next;
};

/// Always at its end: the bottom of the stack and argument barriers.
class EndOfInputSource final : public InputSource {
public:
  using InputSource::InputSource;
  int32_t scan(int32_t mode, PpToken &token) override { return kPpEndOfInput; }
  int32_t getch() override { return kPpEndOfInput; }
};

/// Characters that need no more than a plain read: valid, and neither a
/// string end, a line break nor a backslash.
struct PlainCharacterTable {
  bool plain[256];
  constexpr PlainCharacterTable() : plain() {
    for (int c = 33; c <= 126; ++c)
      plain[c] = c != '"' && c != '$' && c != '\'' && c != '@' && c != '\\' && c != '`';
    plain[int(' ')] = plain[int('\t')] = plain[int('\v')] = plain[int('\f')] = true;
  }
};
inline constexpr PlainCharacterTable kPlainCharacters{};

/// Characters of one or more NUL-terminated strings, with line continuation,
/// line-break folding and the check of valid characters.
class StringSource : public InputSource {
public:
  StringSource(Preprocessor *owner, uint32_t firstIndex, uint32_t count, const char *const *strings,
               bool noLocation);

  int32_t scan(int32_t mode, PpToken &token) override;
  int32_t getch() override;
  void ungetch(int32_t c) override;
  bool readsCharacters() const override { return true; }

  /// The lexers' reader: getch, with the common case inline.
  int32_t nextChar() {
    if (!keepColumn && !atEnd && kPlainCharacters.plain[static_cast<unsigned char>(*readPointer)]) {
      saveMark(noLocation ? nullptr : owner->getScanner());
      return static_cast<unsigned char>(*readPointer++);
    }
    return getch();
  }
  /// The lexers' give-back: ungetch without the virtual call.
  void backChar(int32_t c) { StringSource::ungetch(c); }

protected:
  /// One character from the text, its read state kept for giving it back.
  int32_t readCharacter();
  /// Goes back to where the most recent character was read.
  void stepBack();
  bool keepsColumn() const { return keepColumn != 0; }

  uint8_t keepColumn = 0;
  uint8_t noLocation = 0;

private:
  /// The read state before one character, so that it can be read again.
  struct Mark {
    const char *readPointer;
    uint32_t stringIndex;
    uint32_t locationWord;
    uint32_t column;
  };
  static constexpr uint32_t kHistory = 4;

  void reportInvalid(unsigned char c);
  void saveMark(const ScannerLocation *scanner) {
    Mark &mark = history[historyTop];
    mark.readPointer = readPointer;
    mark.stringIndex = stringIndex;
    mark.locationWord = scanner ? scanner->getLocationWord() : 0;
    mark.column = scanner && keepColumn ? scanner->getColumn() : 0;
    historyTop = (historyTop + 1) % kHistory;
    if (historyCount < kHistory)
      ++historyCount;
  }

  uint32_t stringIndex;
  uint32_t stringCount;
  const char *const *strings;
  const char *readPointer = nullptr;
  uint8_t atEnd = 0;
  Mark history[kHistory] = {};
  uint32_t historyTop = 0;
  uint32_t historyCount = 0;
};

/// A string source that keeps the scanner's column on the next character.
class ColumnStringSource final : public StringSource {
public:
  ColumnStringSource(Preprocessor *owner, uint32_t firstIndex, uint32_t count, const char *const *strings,
                     bool noLocation);
  int32_t getch() override;
};

/// Re-reads a token stream.
class TokenStreamSource final : public InputSource {
public:
  TokenStreamSource(Preprocessor *owner, TokenStream *stream) : InputSource(owner), stream(stream) {}
  int32_t scan(int32_t mode, PpToken &token) override;

private:
  TokenStream *stream;
};

/// One token given back, read once.
class PushbackSource final : public InputSource {
public:
  PushbackSource(Preprocessor *owner, int32_t code) : InputSource(owner), code(code) {}
  ~PushbackSource() override;
  /// Copies the token and its text; false when the copy cannot be made.
  bool save(const PpToken &token);
  int32_t scan(int32_t mode, PpToken &token) override;

private:
  int32_t code;
  PpToken saved;
  char *savedText = nullptr;
};

/// The expansion of one macro call.
class MacroCallSource : public InputSource {
public:
  MacroCallSource(Preprocessor *owner, MacroDefinition *definition, TokenStream **rawArguments,
                  TokenStream **expandedArguments, uint32_t argumentCount)
      : InputSource(owner), definition(definition), rawArguments(rawArguments),
        expandedArguments(expandedArguments), argumentCount(argumentCount) {}
  ~MacroCallSource() override;
  int32_t scan(int32_t mode, PpToken &token) override;

  /// The index of the parameter named by an identifier token, or -1.
  int32_t parameterIndex(int32_t code, const PpToken &token) const;

  MacroDefinition *definition;
  TokenStream **rawArguments;
  TokenStream **expandedArguments;
  uint32_t argumentCount;
};

/// The text of a token paste, collected from the operands and re-lexed.
class PasteSource final : public InputSource {
public:
  PasteSource(Preprocessor *owner, MacroCallSource &call, TokenStream *pasteText)
      : InputSource(owner), call(call), pasteText(pasteText) {}
  int32_t scan(int32_t mode, PpToken &token) override;

private:
  int32_t collect(PpToken &token);
  int32_t readOperand(PpToken &operand);
  int32_t fail(const char *message, PpToken &token);

  MacroCallSource &call;
  TokenStream *pasteText;
  const char *pastedText = nullptr;
  /// 1 collect, 2 deliver, 3 re-lexing the pasted text (answers end of input).
  int32_t state = 1;
  uint8_t failed = 0;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_PREPROCESSOR_PREPROCESSORSOURCES_H
