//===- core/glsl_fe/preprocessor/ScannerLocation.h - The scanner's current location -===//
//
// The source location the scanner keeps for the current input buffer: the
// packed word (source-string number in the upper 16 bits, line in the lower
// 16) and the column. The preprocessor's input sources and directives move
// it (new string, new line, #line); diagnostics read it. Line and column
// bookkeeping follows OGL_compileForDebugging, read each time it is needed.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PREPROCESSOR_SCANNERLOCATION_H
#define QA_CORE_GLSL_FE_PREPROCESSOR_SCANNERLOCATION_H

#include "core/glsl_fe/base/InfoLog.h"

#include <cstdint>

namespace qa {

class Preprocessor;

/// The location word and column of the scanner's current buffer.
class ScannerLocation final : public ScannerLocationSource {
public:
  /// Line 1 of string 0, column 0 (a buffer that is not yet current).
  ScannerLocation() = default;

  SourceLocation getCurrentLocation() const override { return makeSourceLocation(locationWord, column); }

  /// The preprocessor whose savedColumn the line operations keep.
  void setPreprocessor(Preprocessor *owner) { preprocessor = owner; }
  Preprocessor *getPreprocessor() const { return preprocessor; }

  /// Replaces the line (lower 16 bits); with OGL_compileForDebugging the
  /// column becomes 1.
  void setLine(uint32_t line);
  /// Replaces the source-string number (upper 16 bits).
  void setSourceString(uint32_t number);
  /// One line on; a line of 65535 stays. With OGL_compileForDebugging the
  /// column is saved in the preprocessor and becomes 1.
  void advanceLine();
  /// One line back unless the line is 0. With OGL_compileForDebugging the
  /// saved column comes back.
  void retreatLine();
  void setColumn(uint32_t value) { column = value; }
  void advanceColumn() { ++column; }
  void retreatColumn() { --column; }

  uint32_t getLine() const { return locationWord & 0xffffu; }
  uint32_t getSourceString() const { return locationWord >> 16; }
  uint32_t getLocationWord() const { return locationWord; }
  uint32_t getColumn() const { return column; }
  /// Restores a word and column saved earlier (giving characters back).
  void restore(uint32_t word, uint32_t savedColumn) {
    locationWord = word;
    column = savedColumn;
  }

private:
  uint32_t locationWord = 1;
  uint32_t column = 0;
  Preprocessor *preprocessor = nullptr;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_PREPROCESSOR_SCANNERLOCATION_H
