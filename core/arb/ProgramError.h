// The program error record of a GL context: the position and the text of
// the errors of the last assembly-program load, answered by the
// GL_PROGRAM_ERROR_POSITION_ARB and GL_PROGRAM_ERROR_STRING_ARB queries.
#pragma once

#include "core/arb/ArbLexer.h"

#include <cstdint>

namespace qa {

/// Room of the error text: 511 characters and the NUL.
constexpr uint32_t kProgramErrorTextSize = 512;

struct ProgramErrorRecord {
  /// -1 when the last load had no error; else the lexer's offset (from
  /// the header's first character) at the load's first error.
  int32_t position = -1;
  /// The error lines of the last load in the order reported; "" for none.
  char text[kProgramErrorTextSize] = {};
};

/// Position -1, text "": the start of every load that gets past its first
/// check, and a new context.
void resetProgramError(ProgramErrorRecord& record);

/// Reports one error of the load the lexer reads: the first report sets
/// the position; the line "Error, line N: <message> near '<token>'.\n"
/// (or ending ".\n" without withNearText) is appended when the whole line
/// fits in the text, else dropped whole. Program text reaches formatting
/// only as an argument.
void appendProgramError(ProgramErrorRecord& record, const ArbLexer& lexer, bool withNearText,
                        const char* format, ...) __attribute__((format(printf, 4, 5)));

} // namespace qa
