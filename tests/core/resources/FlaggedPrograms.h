// Program objects whose metadata is made by the test, for tests whose
// other headers cannot sit beside the metadata's own.
#pragma once

#include <cstdint>

namespace qa {

struct ProgramObject;

namespace test {

/// An unnamed program with metadata: with \p fragmentStage, a fragment
/// stage whose packed flag word is \p flags. Null when out of memory.
ProgramObject* createFlaggedProgram(bool fragmentStage, uint16_t flags);
/// Frees a program from createFlaggedProgram (null: nothing).
void destroyFlaggedProgram(ProgramObject* program);

} // namespace test
} // namespace qa
