//===- core/glsl_fe/parser/ScannerKeywords.h - Keyword tables of the scanner -===//
//
// The words the scanner knows: each keyword with its token and the version
// gate that decides, per GLSL version, profile and enabled extensions,
// whether it is the keyword, a reserved word or an ordinary identifier; and
// the words that are always reserved. Private to the scanner.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PARSER_SCANNERKEYWORDS_H
#define QA_CORE_GLSL_FE_PARSER_SCANNERKEYWORDS_H

#include <cstdint>

namespace qa {

/// When a gated word is available, and from which version it is reserved.
/// Version indices as ExtensionState uses them (15 = never).
struct KeywordGate {
  int8_t desktopAvailable;
  int8_t esAvailable;
  int8_t desktopReserved;
  int8_t esReserved;
  const uint8_t *extensions; ///< ended by kExtensionListEnd
};

/// Flags of KeywordEntry.
enum KeywordFlags : uint8_t {
  kKeywordLayoutOnly = 1, ///< a layout word: only inside layout( ), any case
  kKeywordNeverToken = 2, ///< never a keyword: reserved or an identifier
};

struct KeywordEntry {
  const char *text;
  int32_t token;
  uint8_t gate; ///< index into getKeywordGates(); 0 = always the keyword
  uint8_t flags;
};

/// The gate rows; row 0 is unused (ungated words).
const KeywordGate *getKeywordGates();
/// The gate of "uint", which also gates hexadecimal unsigned constants.
uint8_t getUintGate();
/// The gate of the single "subroutine uniform" token.
uint8_t getSubroutineGate();
/// The gate of "varying out" and of "unsigned int".
uint8_t getVaryingOutGate();
uint8_t getUnsignedIntGate();

/// The keyword entry of \p text (layout words only when \p inLayout, then
/// compared without regard to case), or null.
const KeywordEntry *findKeyword(const char *text, uint32_t length, bool inLayout);
/// True when \p text is a word that is always reserved ("packed" counts
/// only outside the layout mode; "filter" is handled by the caller).
bool isReservedWord(const char *text, uint32_t length);

} // namespace qa

#endif // QA_CORE_GLSL_FE_PARSER_SCANNERKEYWORDS_H
