//===- core/glsl_fe/preprocessor/Preprocessor.cpp - Preprocessor context and main loop -===//
//
// Construction, per-parse reset and teardown of the Preprocessor, the
// #version-first rule, and the main loop that hands the scanner the text of
// one preprocessed token per call.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/preprocessor/Preprocessor.h"

#include "core/glsl_fe/base/InfoLog.h"
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/preprocessor/PreprocessorNameTable.h"
#include "core/glsl_fe/preprocessor/PreprocessorSources.h"
#include "core/glsl_fe/preprocessor/ScannerLocation.h"
#include "core/glsl_fe/types/ExtensionState.h"

#include <cstring>
#include <new>

namespace qa {

// Turns shader text into the stream of token texts the scanner consumes, one per readForScanner
// call. Each round of its loop takes a token from the top of the source stack, sends "#" at a line
// start to handleDirective and an identifier to expandMacro, and swallows newlines. Directives and
// expansions change the shared state (source stack, macro table, conditional stack, flags) that
// the next round reads. reset() has to run before a parse, because the constructor leaves the pool
// and the macro table null.
Preprocessor::Preprocessor(Diagnostics *diagnostics, ExtensionState *extensionState, bool builtInMode)
    : builtInMode(builtInMode ? 1 : 0), diagnostics(diagnostics), extensionState(extensionState) {
  // The pointer is not kept because the source links itself into the stack; reset() counts on the
  // same and reads sources->next right after creating one. If this allocation fails, reset() tries
  // again.
  new (std::nothrow) EndOfInputSource(this);
}

Preprocessor::~Preprocessor() { clear(); }

void Preprocessor::clear() {
  // The table goes first: sources destroyed below must not touch definitions
  // whose pool may already be gone.
  macroTable = nullptr;
  lineMacro = fileMacro = nullptr;
  optimizeOn = 1;
  debugOn = 0;
  invariantAll = 0;
  pragmaTable.clear();
  conditionals.clear();
  while (sources) {
    InputSource *top = sources;
    // Unlinked before it is deleted, so the stack never points at a destroyed source. After the
    // loop the stack is empty and readForScanner answers 0 until reset() adds a new bottom source.
    sources = top->next;
    delete top;
  }
  overflowingConstants.clear();
}

bool Preprocessor::reset() {
  savedColumn = 0;
  extensionAllowed = 1;
  errorFlag = 0;
  rawCharacters = 0;
  atLineStart = 1;
  lastHandOffNonEmpty = 0;
  endOfInput = 0;
  nestingDepth = 0;
  expansionCount = 0;
  expansionAborted = 0;
  conditionals.clear();
  macroTable = nullptr;
  lineMacro = fileMacro = nullptr;
  if (!sources && !new (std::nothrow) EndOfInputSource(this))
    return false;
  while (sources->next)
    popSource();
  pool = getCurrentPoolAllocator();
  // Built-in text gets no macro table, so hasMacroTable() stays false, and a cleared
  // versionAllowed lets its tokens pass the #version rule without a message.
  if (builtInMode) {
    versionAllowed = 0;
    forwardCompatibleNoVersion = 0;
    return true;
  }
  versionAllowed = 1;
  forwardCompatibleNoVersion = extensionState->getEnvironment().forwardCompatible ? 1 : 0;
  macroTable = NameTable::create(pool, 0);
  if (!macroTable)
    return false;
  lineMacro = newDefinition("__LINE__");
  fileMacro = newDefinition("__FILE__");
  bool ok = lineMacro && fileMacro && addMacro("__LINE__", lineMacro, false) &&
            addMacro("__FILE__", fileMacro, false) && extensionState->defineBuiltinMacros(this);
  // A half-filled table is dropped, so a failed reset() leaves no macros behind.
  if (!ok) {
    macroTable = nullptr;
    lineMacro = fileMacro = nullptr;
  }
  return ok;
}

void Preprocessor::setScanner(ScannerLocation *scannerState) {
  scanner = scannerState;
  if (scanner)
    scanner->setPreprocessor(this);
}

bool Preprocessor::isEsProfile() const { return extensionState && extensionState->isEsProfile(); }

const char *Preprocessor::getPragmaValue(const char *name) const {
  auto found = pragmaTable.find(name);
  return found == pragmaTable.end() ? nullptr : found->second.c_str();
}

// The rule is a latch: versionAllowed starts at 1, and the first token or directive clears it. A
// leading #version finds 1 and passes; a second one finds 0 and is an error.
bool Preprocessor::checkVersionOrder(int32_t kind) {
  switch (kind) {
  case kVersionOrderAllow:
    versionAllowed = 1;
    return true;
  case kVersionOrderDirective:
    if (versionAllowed) {
      versionAllowed = 0;
      return true;
    }
    diagnostics->errorAtScannerLocation("syntax error:", "", "%s", "#version must come before any other token");
    return false;
  case kVersionOrderOther:
    if (!versionAllowed)
      return true;
    versionAllowed = 0;
    // The latch is already cleared, so this error comes once and later tokens pass.
    if (forwardCompatibleNoVersion) {
      diagnostics->errorAtScannerLocation("syntax error:", "", "%s",
                                          "#version directive must occur in a shader before anything else");
      return false;
    }
    if (!isEsProfile() && !builtInMode)
      diagnostics->warningAtScannerLocation("", "", "%s", "#version directive missing");
    return true;
  default:
    diagnostics->errorAtScannerLocation("internal error", "", "");
    return false;
  }
}

uint32_t Preprocessor::handOver(const PpToken &token) {
  // The token buffer holds at most bufferSize - 2 characters, so the blank
  // that the scanner's input routine appends always fits.
  uint32_t length = static_cast<uint32_t>(std::strlen(token.text));
  lastHandOffNonEmpty = length > 0 ? 1 : 0;
  return length;
}

// Returns true when the identifier itself is to be handed over. After a pushed expansion it
// returns false and the caller's loop reads the replacement tokens; a failed expansion is reported
// and the name goes out unchanged.
bool Preprocessor::handleIdentifierInText(PpToken &token, bool &stop) {
  stop = false;
  int32_t result = expandMacro(token, false);
  if (result == kExpansionPushed) {
    stop = !checkVersionOrder(kVersionOrderOther);
    return false;
  }
  if (result == kExpansionFailed)
    diagnostics->errorAtScannerLocation("failed to expand macro", token.text, "");
  atLineStart = 0;
  if (!checkVersionOrder(kVersionOrderOther)) {
    stop = true;
    return false;
  }
  // In the ES profile an identifier that begins with these four letters closes #extension:
  // handleExtension refuses the directive until the next reset().
  if (isEsProfile() && std::strncmp(token.text, "main", 4) == 0)
    extensionAllowed = 0;
  return true;
}

uint32_t Preprocessor::readForScanner(char *buffer, uint32_t bufferSize) {
  if (!buffer || bufferSize < 3 || !sources)
    return 0;
  PpToken token;
  token.scanner = scanner;
  token.text = buffer;
  // Tokens are written straight into the scanner's buffer. With the smallest size, 3, the capacity
  // is 2: one character and its terminator, with one byte left for the blank.
  token.capacity = bufferSize - 1;
  for (;;) {
    buffer[0] = '\0';
    int32_t code = nextToken(kPpPassThrough, token);
    // handleDirective's result is dropped below, so an end met inside a directive line is seen
    // here through endOfInput.
    if (code == kPpEndOfInput || endOfInput) {
      if (!conditionals.empty()) {
        diagnostics->errorAtScannerLocation("syntax error:", "", "%s", "#endif missing!");
        errorFlag = 1;
        // Emptied so that another call at the end of the input does not report the same #endif
        // again.
        conditionals.clear();
      }
      buffer[0] = '\0';
      return 0;
    }
    if (code >= 128 && code <= 255) {
      diagnostics->errorAtScannerLocation("illegal UTF-8 character", "", "(0x%X)", static_cast<unsigned>(code));
      continue;
    }
    if (code == '#') {
      if (!atLineStart) {
        diagnostics->errorAtScannerLocation("syntax error:", "", "%s",
                                            "preprocessor directive must be first token on the line");
        buffer[0] = '\0';
        return 0;
      }
      handleDirective(token);
      continue;
    }
    if (code == kPpIdentifier) {
      bool stop = false;
      bool handOverText = handleIdentifierInText(token, stop);
      if (stop)
        return 0;
      if (!handOverText)
        continue;
      return handOver(token);
    }
    if (code == kPpNewline) {
      atLineStart = 1;
      continue;
    }
    atLineStart = 0;
    if (!builtInMode && !checkVersionOrder(kVersionOrderOther))
      return 0;
    return handOver(token);
  }
}

} // namespace qa
