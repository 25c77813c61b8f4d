// Program error reporting of assembly-program loads.
#include "core/arb/ProgramError.h"

#include "core/context/BoundedPrintf.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>

namespace qa {

namespace {

/// One formatted piece of a line, at most 511 characters.
struct LinePiece {
  char text[kProgramErrorTextSize];
  size_t length() const { return std::strlen(text); }
};

} // namespace

void resetProgramError(ProgramErrorRecord& record) {
  record.position = -1;
  record.text[0] = '\0';
}

void appendProgramError(ProgramErrorRecord& record, const ArbLexer& lexer, bool withNearText,
                        const char* format, ...) {
  // A position past the largest int32 is held there: wrapped, it would read
  // as the negative "no error".
  if (record.position < 0)
    record.position = int32_t(std::min<size_t>(lexer.tokenEnd, INT32_MAX));
  LinePiece pieces[3];
  boundedSnprintf(pieces[0].text, sizeof(pieces[0].text), SIZE_MAX, "Error, line %d: ", lexer.line);
  va_list args;
  va_start(args, format);
  boundedVsnprintf(pieces[1].text, sizeof(pieces[1].text), SIZE_MAX, format, args);
  va_end(args);
  if (withNearText)
    boundedSnprintf(pieces[2].text, sizeof(pieces[2].text), SIZE_MAX, " near '%s'.\n",
                    tokenText(lexer));
  else
    boundedSnprintf(pieces[2].text, sizeof(pieces[2].text), SIZE_MAX, ".\n");
  size_t lineLength = 0;
  for (const LinePiece& piece : pieces) {
    if (piece.length() == 0)
      return;
    lineLength += piece.length();
  }
  if (lineLength >= kProgramErrorTextSize)
    return;
  size_t used = std::strlen(record.text);
  if (used + lineLength > kProgramErrorTextSize - 1)
    return;
  for (const LinePiece& piece : pieces) {
    std::memcpy(record.text + used, piece.text, piece.length());
    used += piece.length();
  }
  record.text[used] = '\0';
}

} // namespace qa
