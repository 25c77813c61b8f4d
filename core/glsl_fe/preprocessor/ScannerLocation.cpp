//===- core/glsl_fe/preprocessor/ScannerLocation.cpp - The scanner's current location -===//
#include "core/glsl_fe/preprocessor/ScannerLocation.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/preprocessor/Preprocessor.h"

namespace qa {

// Edits the line and string halves of the packed location word by mask, so changing one leaves the
// other.
void ScannerLocation::setLine(uint32_t line) {
  locationWord = (locationWord & 0xffff0000u) | (line & 0xffffu);
  if (settings().OGL_compileForDebugging)
    column = 1;
}

void ScannerLocation::setSourceString(uint32_t number) {
  locationWord = (locationWord & 0xffffu) | ((number & 0xffffu) << 16);
}

void ScannerLocation::advanceLine() {
  if (settings().OGL_compileForDebugging) {
    if (preprocessor)
      preprocessor->setSavedColumn(column);
    column = 1;
  }
  // At 65535 one more step would carry into the string number.
  if (getLine() != 0xffffu)
    ++locationWord;
}

void ScannerLocation::retreatLine() {
  if (getLine() != 0)
    --locationWord;
  // Only one column is saved, so a second retreat in a row gives column 0.
  if (settings().OGL_compileForDebugging && preprocessor) {
    column = preprocessor->getSavedColumn();
    preprocessor->setSavedColumn(0);
  }
}

} // namespace qa
