//===- core/glsl_fe/preprocessor/PreprocessorSources.cpp - Preprocessor input sources -===//
//
// The input sources, the top-level nextToken and the token give-back. No
// source reads through the stack recursively: a source that puts a new
// source on top answers -2, and nextToken goes on with the new top.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/preprocessor/PreprocessorSources.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/base/InfoLog.h"
#include "core/glsl_fe/preprocessor/PreprocessorNameTable.h"
#include "core/glsl_fe/preprocessor/ScannerLocation.h"

#include <cstring>
#include <new>

namespace qa {

namespace {

/// Tab, line feed, vertical tab, form feed, carriage return, blank and the
/// printable characters except " $ ' @ \ and `.
bool isValidCharacter(unsigned char c) {
  // NUL counts as invalid here, but readCharacter treats it as the end of a string before it asks.
  if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ')
    return true;
  if (c < 33 || c > 126)
    return false;
  return c != '"' && c != '$' && c != '\'' && c != '@' && c != '\\' && c != '`';
}

/// Length of the line break at \p p: CR LF and LF CR count once.
uint32_t lineBreakLength(const char *p) {
  // Looking at p[1] stays inside the string, since p[0] is a line break and at worst the NUL
  // follows. CR LF LF gives 2, then 1.
  if ((p[0] == '\r' && p[1] == '\n') || (p[0] == '\n' && p[1] == '\r'))
    return 2;
  return 1;
}

} // namespace

// The old top is read into next before this source replaces it, which links the stack. Creating a
// source is therefore enough to make it the one read next, and popSource later deletes it.
InputSource::InputSource(Preprocessor *owner) : owner(owner), next(owner->getTopSource()) {
  owner->setTopSource(this);
}

//===--- String sources ---------------------------------------------------===//

StringSource::StringSource(Preprocessor *owner, uint32_t firstIndex, uint32_t count, const char *const *strings,
                           bool noLocationUpdates)
    : InputSource(owner), noLocation(noLocationUpdates ? 1 : 0), stringIndex(firstIndex), stringCount(count),
      strings(strings) {
  // With nothing to read, the first read answers end of input and no string is touched.
  if (firstIndex >= count || !strings) {
    atEnd = 1;
    return;
  }
  readPointer = strings[firstIndex] ? strings[firstIndex] : "";
  ScannerLocation *scanner = owner->getScanner();
  if (!noLocationUpdates && scanner) {
    scanner->setSourceString(firstIndex);
    scanner->setLine(1);
  }
}

// Control characters and DEL are given by code alone, as they cannot be shown: '$' is reported as
// "($) (0x24)", byte 127 as "(0x7f)".
void StringSource::reportInvalid(unsigned char c) {
  Diagnostics *diagnostics = owner->getDiagnostics();
  ScannerLocation *scanner = owner->getScanner();
  SourceLocation location = scanner ? scanner->getCurrentLocation() : SourceLocation();
  if (c >= 128)
    diagnostics->error(location, "illegal non-ASCII character", "", "(0x%x)", c);
  else if (c > 32 && c < 127)
    diagnostics->error(location, "illegal character", "", "(%c) (0x%x)", c, c);
  else
    diagnostics->error(location, "illegal character", "", "(0x%x)", c);
}


// Undoes the latest read by taking the newest mark from the ring of four, so at most four
// characters in a row can be given back. With historyTop at 0, the newest mark is in slot (0 + 4 -
// 1) % 4 = 3.
void StringSource::stepBack() {
  if (historyCount == 0)
    return;
  historyTop = (historyTop + kHistory - 1) % kHistory;
  --historyCount;
  const Mark &mark = history[historyTop];
  readPointer = mark.readPointer;
  stringIndex = mark.stringIndex;
  // The source may have run into its end after the marked character; both flags must go, or the
  // character could not be read again.
  atEnd = 0;
  done = 0;
  ScannerLocation *scanner = owner->getScanner();
  if (!noLocation && scanner)
    scanner->restore(mark.locationWord, keepColumn ? mark.column : scanner->getColumn());
}

// Delivers the next character after joining strings, dropping continued line breaks and folding
// line ends. A mark is saved just before a character is consumed, so stepBack returns to that
// character and not to the skipped text ahead of it.
int32_t StringSource::readCharacter() {
  ScannerLocation *scanner = noLocation ? nullptr : owner->getScanner();
  if (!atEnd && kPlainCharacters.plain[static_cast<unsigned char>(*readPointer)]) {
    saveMark(scanner);
    return static_cast<unsigned char>(*readPointer++);
  }
  for (;;) {
    // No mark is saved for the end, and further reads answer the same. Setting done lets nextToken
    // pop this source.
    if (atEnd) {
      done = 1;
      return kPpEndOfInput;
    }
    unsigned char c = static_cast<unsigned char>(*readPointer);
    // The end of one string is not visible to the reader: "ab" followed by "cd" reads as "abcd".
    // The line number starts again at 1 in the new string.
    if (c == 0) {
      if (++stringIndex >= stringCount) {
        atEnd = 1;
        continue;
      }
      readPointer = strings[stringIndex] ? strings[stringIndex] : "";
      if (scanner) {
        scanner->setSourceString(stringIndex);
        scanner->setLine(1);
      }
      continue;
    }
    // A backslash and the line break after it vanish, but the line is still counted. The break
    // must be in the same string as the backslash.
    if (c == '\\' && (readPointer[1] == '\n' || readPointer[1] == '\r')) {
      readPointer += 1 + lineBreakLength(readPointer + 1);
      if (scanner)
        scanner->advanceLine();
      continue;
    }
    if (c == '\n' || c == '\r') {
      // Marked before the line advances, so that giving the break back restores the old line
      // number.
      saveMark(scanner);
      readPointer += lineBreakLength(readPointer);
      if (scanner)
        scanner->advanceLine();
      return kPpNewline;
    }
    // An invalid character is reported and skipped, so the lexer does not see it. With raw
    // characters on, it is delivered as it is.
    if (!isValidCharacter(c) && !owner->isRawCharacters()) {
      reportInvalid(c);
      ++readPointer;
      continue;
    }
    saveMark(scanner);
    ++readPointer;
    return c;
  }
}

int32_t StringSource::getch() { return readCharacter(); }

void StringSource::ungetch(int32_t c) {
  // Going back in the text (rather than keeping the character aside) also
  // takes back a line break's count, so messages keep their line.
  if (c >= 0)
    stepBack();
}

int32_t StringSource::scan(int32_t mode, PpToken &token) {
  if (mode == kPpPassThrough)
    return owner->lexRaw(*this, token);
  if (mode == kPpFull)
    return owner->lexFull(*this, token);
  return kPpEndOfInput;
}

ColumnStringSource::ColumnStringSource(Preprocessor *owner, uint32_t firstIndex, uint32_t count,
                                       const char *const *strings, bool noLocation)
    : StringSource(owner, firstIndex, count, strings, noLocation) {
  // This also switches off the inline path of nextChar, which would bypass getch below and leave
  // the column behind.
  keepColumn = 1;
}

int32_t ColumnStringSource::getch() {
  int32_t c = readCharacter();
  ScannerLocation *scanner = owner->getScanner();
  if (c >= 0 && c != kPpNewline && scanner && !noLocation)
    scanner->advanceColumn();
  return c;
}


//===--- Token sources ----------------------------------------------------===//

int32_t TokenStreamSource::scan(int32_t mode, PpToken &token) {
  int32_t code = stream->read(token);
  // The end of a stream is not the end of the input. It becomes kPpSourceDone, so that nextToken
  // pops this source and reads on from the one below.
  if (code == kPpEndOfInput) {
    done = 1;
    return kPpSourceDone;
  }
  return code;
}

PushbackSource::~PushbackSource() { delete[] savedText; }

// The text is copied because token.text is the caller's buffer, which may be reused before the
// token is read again. It must succeed before scan is called, as scan reads savedText.
bool PushbackSource::save(const PpToken &token) {
  saved = token;
  size_t length = token.text ? std::strlen(token.text) : 0;
  savedText = new (std::nothrow) char[length + 1];
  if (!savedText)
    return false;
  if (length)
    std::memcpy(savedText, token.text, length);
  savedText[length] = '\0';
  return true;
}

// Copying the saved token would also replace the caller's buffer pointer and capacity, so both are
// kept aside and put back. Text that does not fit is cut: with capacity 8, ten characters become
// seven and a NUL.
int32_t PushbackSource::scan(int32_t mode, PpToken &token) {
  char *text = token.text;
  uint32_t capacity = token.capacity;
  token = saved;
  token.text = text;
  token.capacity = capacity;
  if (capacity) {
    size_t length = std::strlen(savedText);
    if (length > capacity - 1)
      length = capacity - 1;
    std::memcpy(text, savedText, length);
    text[length] = '\0';
  }
  done = 1;
  return code;
}

//===--- Stack operations -------------------------------------------------===//

int32_t Preprocessor::nextToken(int32_t mode, PpToken &token) {
  if (!sources)
    return kPpEndOfInput;
  for (;;) {
    int32_t code = sources->scan(mode, token);
    // The test looks at the current top, which scan may have changed by pushing a source. The
    // bottom source has no next and stays, so there is still something to read.
    if (sources->done && sources->next)
      popSource();
    if (code != kPpSourceDone)
      return code;
  }
}

void Preprocessor::popSource() {
  InputSource *top = sources;
  if (!top || !top->next)
    return;
  sources = top->next;
  delete top;
}

uint32_t Preprocessor::getSourceDepth() const {
  uint32_t depth = 0;
  for (InputSource *source = sources; source; source = source->next)
    ++depth;
  return depth;
}

// If keep is not on the stack, the loop stops at the bottom source.
void Preprocessor::destroySourcesAbove(InputSource *keep) {
  while (sources && sources != keep && sources->next)
    popSource();
}

bool Preprocessor::pushBackToken(int32_t code, const PpToken &token) {
  PushbackSource *source = new (std::nothrow) PushbackSource(this, code);
  if (!source)
    return false;
  if (!source->save(token)) {
    // The constructor has already put the source on the stack, so it is removed through popSource
    // and not deleted directly.
    popSource();
    return false;
  }
  return true;
}

bool Preprocessor::pushTokenStream(TokenStream *stream) {
  if (!stream)
    return false;
  // The read position lives in the stream itself, so two sources cannot read the same stream
  // independently. The source does not own the stream and leaves it in place when popped.
  stream->rewind();
  return new (std::nothrow) TokenStreamSource(this, stream) != nullptr;
}

bool Preprocessor::createStringSource(uint32_t firstIndex, uint32_t count, const char *const *strings,
                                      bool noLocation) {
  // The pointer is only tested because the constructor has pushed the source. If allocation fails
  // the constructor does not run and the stack is unchanged.
  if (settings().OGL_compileForDebugging)
    return new (std::nothrow) ColumnStringSource(this, firstIndex, count, strings, noLocation) != nullptr;
  return new (std::nothrow) StringSource(this, firstIndex, count, strings, noLocation) != nullptr;
}

} // namespace qa
