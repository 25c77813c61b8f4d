//===- core/glsl_fe/preprocessor/PreprocessorDirectives.cpp - Directives --===//
//
// The directive dispatcher, the check for tokens after a directive, the
// conditional stack with the skipping of groups, and the directives
// "error", "line", "pragma", "extension" and "version". Version, profile and
// extension state belong to the ExtensionState, which this file only calls.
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
#include <string>

namespace qa {

namespace {

/// Directive names in ascending order, searched by bisection.
enum Directive : int32_t {
  // Each value is the index of its name in kDirectiveNames, so a new directive goes into both
  // lists at the same place, in strcmp order: "error" comes before "es" because r sorts before s.
  kDirCompatibility, kDirCore, kDirDefine, kDirElif, kDirElse, kDirEndif, kDirError, kDirEs,
  kDirExtension, kDirIf, kDirIfdef, kDirIfndef, kDirLine, kDirPragma, kDirUndef, kDirVersion,
  kDirNone = -1,
};

constexpr const char *kDirectiveNames[] = {
    "compatibility", "core", "define", "elif", "else", "endif", "error", "es",
    "extension", "if", "ifdef", "ifndef", "line", "pragma", "undef", "version",
};

int32_t findDirective(const char *name) {
  int32_t low = 0;
  int32_t high = static_cast<int32_t>(sizeof(kDirectiveNames) / sizeof(kDirectiveNames[0])) - 1;
  while (low <= high) {
    int32_t middle = (low + high) / 2;
    int comparison = std::strcmp(name, kDirectiveNames[middle]);
    if (comparison == 0)
      return middle;
    if (comparison < 0)
      high = middle - 1;
    else
      low = middle + 1;
  }
  return kDirNone;
}

bool isDigit(int32_t c) { return c >= '0' && c <= '9'; }

/// Reports a message at the line of a directive whose newline has been read.
class DirectiveLineScope {
public:
  // Reading a newline has already moved the scanner to the next line, so the constructor steps
  // back and the destructor steps forward again. With another last code the stored pointer is null
  // and both do nothing.
  DirectiveLineScope(ScannerLocation *scanner, int32_t lastCode)
      : scanner(lastCode == kPpNewline ? scanner : nullptr) {
    // The this-> matters: the parameter of the same name still holds the unfiltered scanner, and
    // using it would step back without the destructor making up for it.
    if (this->scanner)
      this->scanner->retreatLine();
  }
  ~DirectiveLineScope() {
    if (scanner)
      scanner->advanceLine();
  }
  // A copy would advance the line a second time when destroyed.
  DirectiveLineScope(const DirectiveLineScope &) = delete;
  DirectiveLineScope &operator=(const DirectiveLineScope &) = delete;

private:
  ScannerLocation *scanner;
};

/// The words of a #pragma line, in pool memory.
struct PragmaWords {
  const char **words = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;

  // Copies a word into the pool with a terminator. The array grows 10, 20, 40 and so on; an
  // outgrown array stays in the pool. False means the pool is null or exhausted, and the words
  // added before remain valid.
  bool add(PoolAllocator *pool, const char *text, size_t length) {
    if (count == capacity) {
      uint32_t grown = capacity ? capacity * 2 : 10;
      const char **storage = pool ? pool->allocateArray<const char *>(grown) : nullptr;
      if (!storage)
        return false;
      if (count)
        std::memcpy(storage, words, count * sizeof(const char *));
      words = storage;
      capacity = grown;
    }
    char *copy = pool ? static_cast<char *>(pool->allocate(length + 1)) : nullptr;
    if (!copy)
      return false;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    words[count++] = copy;
    return true;
  }
  // An index past the end is simply no match, so callers can test a position without checking the
  // count first.
  bool is(uint32_t index, const char *text) const {
    return index < count && std::strcmp(words[index], text) == 0;
  }
};

} // namespace

//===--- Dispatch ---------------------------------------------------------===//

int32_t Preprocessor::skipLine(int32_t code, PpToken &token, bool report, const char *directiveName) {
  // The code passed in is the last token the caller accepted, so it is not itself an extra one. A
  // newline or end there means the line is already used up, and reading on would eat the next
  // line.
  if (code == kPpNewline || code == kPpEndOfInput || endOfInput)
    return code;
  code = nextToken(kPpPassThrough, token);
  if (code == kPpNewline)
    return code;
  if (code == kPpEndOfInput) {
    // Recorded as well as returned, because some callers drop the code and readForScanner then
    // learns of the end from this flag.
    endOfInput = 1;
    return code;
  }
  if (report) {
    // With "#endif" the message reads "unexpected tokens following #endif directive - expected a
    // newline"; without a name the middle part falls away. It is given once, however many tokens
    // follow.
    std::string following = directiveName ? std::string("following ") + directiveName + " directive " : "";
    diagnostics->errorAtScannerLocation("syntax error:", "", "unexpected tokens %s- expected a newline",
                                        following.c_str());
  }
  while (code != kPpNewline && code != kPpEndOfInput)
    code = nextToken(kPpPassThrough, token);
  if (code == kPpEndOfInput)
    endOfInput = 1;
  return code;
}

void Preprocessor::conditionalError(const char *message) {
  diagnostics->errorAtScannerLocation("syntax error:", "", "%s", message);
}

int32_t Preprocessor::handleDirective(PpToken &token) {
  // A bound hit while expanding earlier text must not make the expansions of this directive fail.
  expansionAborted = 0;
  int32_t code = nextToken(kPpPassThrough, token);
  bool orderCheck = true;
  if (code == kPpIdentifier) {
    int32_t directive = findDirective(token.text);
    // Copied now, because the handlers read further tokens into the same buffer before the name is
    // used in a message.
    std::string name = std::string("#") + token.text;
    switch (directive) {
    case kDirNone:
      diagnostics->errorAtScannerLocation("syntax error:", "", "unknown directive #%s", token.text);
      code = skipLine(code, token, true, "preprocessor");
      break;
    case kDirCompatibility:
    case kDirCore:
    case kDirEs:
      code = skipLine(code, token, true, name.c_str());
      break;
    case kDirDefine:
      // defineMacro can stop before the end of its line; the rest is dropped without a report, and
      // the result is a newline whatever was read last.
      skipLine(defineMacro(token), token, false, nullptr);
      code = kPpNewline;
      break;
    case kDirUndef:
      code = skipLine(undefineMacroDirective(token), token, true, "#undef");
      break;
    case kDirIf:
      handleIf(token, code);
      break;
    case kDirIfdef:
    case kDirIfndef:
      handleIfdef(token, code, directive == kDirIfdef);
      break;
    case kDirElif:
      handleElif(token, code);
      break;
    case kDirElse:
      handleElse(token, code);
      break;
    case kDirEndif:
      handleEndif(token, code);
      break;
    case kDirError:
      code = handleErrorDirective(token);
      break;
    case kDirLine:
      code = handleLine(token);
      break;
    case kDirPragma: {
      bool invisible = false;
      code = handlePragma(token, invisible);
      orderCheck = !invisible;
      break;
    }
    case kDirExtension:
      code = skipLine(handleExtension(token), token, true, "#extension");
      break;
    case kDirVersion:
      // handleVersion applies the #version rule itself, so the general check below is passed over.
      return handleVersion(token);
    }
  } else if (code != kPpNewline && code != kPpEndOfInput) {
    code = skipLine(code, token, true, "preprocessor");
  }
  // Checked after the directive has been carried out, so its effect, such as a new macro, stays
  // even when the order is refused.
  if (orderCheck && !checkVersionOrder(kVersionOrderOther))
    diagnostics->errorAtScannerLocation("illegal order of preprocessor directives", "", "");
  return code;
}

//===--- Conditional compilation ------------------------------------------===//

int32_t Preprocessor::evaluateIfExpression(PpToken &token, bool &truth) {
  int32_t code = nextToken(kPpFull, token);
  int32_t value = 0;
  bool failed = false;
  code = evaluate(code, 0, value, false, false, false, failed, token);
  // A failed expression counts as true, so the group after it is read, not skipped.
  truth = failed || value != 0;
  return code;
}

void Preprocessor::handleIf(PpToken &token, int32_t &code) {
  // The entry is 0 until an #else is seen. It is pushed before the expression is read, so the
  // matching #endif finds it even when the expression fails.
  conditionals.push_back(0);
  bool truth = true;
  code = evaluateIfExpression(token, truth);
  code = skipLine(code, token, false, nullptr);
  if (!truth)
    code = skipGroup(token, true);
}

void Preprocessor::handleIfdef(PpToken &token, int32_t &code, bool isIfdef) {
  conditionals.push_back(0);
  const char *name = isIfdef ? "#ifdef" : "#ifndef";
  code = nextToken(kPpPassThrough, token);
  // Without a name the group is read as if the test had passed, and the entry pushed above waits
  // for its #endif.
  if (code != kPpIdentifier) {
    conditionalError(name);
    code = skipLine(code, token, true, name);
    return;
  }
  MacroDefinition *definition = findMacro(token.text);
  // #undef keeps the record and sets a flag, so finding a definition is not enough.
  bool defined = definition && !(definition->flags & kMacroUndefined);
  code = skipLine(code, token, true, name);
  // An undefined name under #ifndef compares false with false, so the group is read; under #ifdef
  // it compares false with true and the group is skipped.
  if (defined != isIfdef)
    code = skipGroup(token, true);
}

// Normal reading reaches an #elif when the group before it was read, so its expression is dropped
// without being evaluated and everything up to the #endif is skipped. With no open conditional
// there is nothing to skip, and reading goes on after the error.
void Preprocessor::handleElif(PpToken &token, int32_t &code) {
  if (conditionals.empty())
    conditionalError("#elif mismatch");
  else if (conditionals.back())
    conditionalError("#elif after a #else");
  code = skipLine(code, token, false, nullptr);
  if (!conditionals.empty())
    code = skipGroup(token, false);
}

void Preprocessor::handleElse(PpToken &token, int32_t &code) {
  if (conditionals.empty() || conditionals.back()) {
    conditionalError(conditionals.empty() ? "#else mismatch" : "#else after a #else");
    code = skipLine(code, token, true, "#else");
    return;
  }
  // Marked before the skip, so that skipGroup reports a further #else or #elif of the same
  // conditional.
  conditionals.back() = 1;
  code = skipLine(code, token, true, "#else");
  code = skipGroup(token, false);
}

// Closes a conditional whose last group was read; when the group was skipped, skipGroup has taken
// the #endif and popped the entry itself.
void Preprocessor::handleEndif(PpToken &token, int32_t &code) {
  if (conditionals.empty())
    conditionalError("#endif mismatch");
  else
    conditionals.pop_back();
  code = skipLine(code, token, true, "#endif");
}

// Skips lines until a group may be read or the conditional ends. With alternativesAllowed no group
// has been chosen yet, so an #else or a true #elif of this conditional ends the skip; without it,
// its #endif does. Each way out restores rawCharacters.
int32_t Preprocessor::skipGroup(PpToken &token, bool alternativesAllowed) {
  uint8_t savedRaw = rawCharacters;
  rawCharacters = 1;
  uint32_t depth = 0;
  int32_t code = kPpNewline;
  for (;;) {
    code = nextToken(kPpPassThrough, token);
    if (code == kPpEndOfInput)
      break;
    if (code == kPpNewline)
      continue;
    if (code == '#') {
      code = nextToken(kPpPassThrough, token);
      int32_t directive = code == kPpIdentifier ? findDirective(token.text) : kDirNone;
      switch (directive) {
      case kDirIf:
      case kDirIfdef:
      case kDirIfndef:
        // A nested conditional gets its own entry, so its #else is checked against itself, and
        // depth keeps its alternatives from ending the outer skip. In "#if 0, #if 1, #else,
        // #endif, #else" the first #else is met at depth 1 and passed over; the second is met at
        // depth 0 and ends the skip.
        conditionals.push_back(0);
        ++depth;
        break;
      case kDirElif:
        if (!conditionals.empty() && conditionals.back())
          conditionalError("#elif after a #else");
        if (depth == 0 && alternativesAllowed) {
          // The expression is live text although the lines around it are skipped, so the caller's
          // mode returns while it is evaluated and raw reading resumes if it is false.
          rawCharacters = savedRaw;
          bool truth = true;
          code = evaluateIfExpression(token, truth);
          code = skipLine(code, token, false, nullptr);
          if (truth)
            return code;
          rawCharacters = 1;
          // The line is used up already; going on to the loop at the bottom would drop the next
          // line too.
          continue;
        }
        break;
      case kDirElse:
        if (!conditionals.empty() && conditionals.back())
          conditionalError("#else after a #else");
        else if (!conditionals.empty())
          conditionals.back() = 1;
        if (depth == 0 && alternativesAllowed) {
          code = skipLine(code, token, true, "#else");
          rawCharacters = savedRaw;
          return code;
        }
        break;
      case kDirEndif:
        if (!conditionals.empty())
          conditionals.pop_back();
        code = skipLine(code, token, true, "#endif");
        // Tested before depth is lowered, so the unsigned counter does not wrap, and the entry
        // popped for the outermost #endif is the one the caller pushed.
        if (depth == 0) {
          rawCharacters = savedRaw;
          return code;
        }
        --depth;
        continue;
      default:
        break;
      }
    }
    // Dropping the rest of each line keeps "#" a directive only as the first token: a line such as
    // "a # if" opens no nested conditional.
    while (code != kPpNewline && code != kPpEndOfInput)
      code = nextToken(kPpPassThrough, token);
    if (code == kPpEndOfInput)
      break;
  }
  // At the end of the input the open entries stay on the stack, and readForScanner reports the
  // missing #endif from them.
  rawCharacters = savedRaw;
  return code;
}

//===--- error, line, pragma ----------------------------------------------===//

int32_t Preprocessor::handleErrorDirective(PpToken &token) {
  uint8_t savedRaw = rawCharacters;
  rawCharacters = 1;
  std::string message;
  int32_t code = nextToken(kPpPassThrough, token);
  while (code != kPpNewline && code != kPpEndOfInput) {
    // Each token gets one blank in front, so the message starts with a blank and the spacing of
    // the source is not kept.
    message += ' ';
    message += token.text;
    code = nextToken(kPpPassThrough, token);
  }
  {
    // The inner block ends the scope right after the report, so the scanner is back on the next
    // line before this method returns.
    DirectiveLineScope atDirective(scanner, code);
    diagnostics->errorAtScannerLocation(message.c_str(), "", "");
  }
  errorFlag = 1;
  rawCharacters = savedRaw;
  return code;
}

int32_t Preprocessor::handleLine(PpToken &token) {
  PpLocalToken line(scanner);
  // The whole line is expanded first and pushed as a source, so the reads below take their tokens
  // from the expansion, and a macro can supply both numbers.
  if (expandDirectiveLine(line.token) != kExpansionPushed) {
    diagnostics->errorAtScannerLocation("syntax error:", "", "%s",
                                        endOfInput ? "no newline at end of directive #line"
                                                   : "error expanding macros in directive #line");
    return kPpNewline;
  }
  int32_t code = nextToken(kPpFull, line.token);
  if (code == kPpNewline || code == kPpEndOfInput) {
    diagnostics->errorAtScannerLocation("syntax error:", "", "%s",
                                        "no constant integer expression following #line directive");
    return code;
  }
  bool failed = false;
  int32_t lineValue = 0;
  int32_t stringValue = -1;
  bool hasString = false;
  code = evaluate(code, 0, lineValue, false, true, true, failed, line.token);
  if (!failed && code != kPpNewline && code != kPpEndOfInput) {
    hasString = true;
    code = evaluate(code, 0, stringValue, false, true, false, failed, line.token);
  }
  // Both numbers have 16 bits in the location word: anything else is refused
  // rather than spilling into the neighbouring field.
  auto fits = [](int32_t value) { return value >= -1 && value <= 0xffff; };
  // The string number counts only when one was given. 65535 is accepted and 65536 refused; -1
  // passes and leaves the scanner's number as it is.
  if (!failed && (!fits(lineValue) || (hasString && !fits(stringValue))))
    failed = true;
  if (failed) {
    diagnostics->errorAtScannerLocation("syntax error:", "", "%s", "#line");
    return skipLine(code, line.token, false, nullptr);
  }
  code = skipLine(code, line.token, true, "#line");
  if (scanner && lineValue != -1)
    scanner->setLine(static_cast<uint32_t>(lineValue));
  if (scanner && hasString && stringValue != -1)
    scanner->setSourceString(static_cast<uint32_t>(stringValue));
  return code;
}

void Preprocessor::recordPragma(const std::string &name, const std::string &value) {
  // A repeated name takes the latest value. The table holds its own strings, so they do not depend
  // on the pool the words came from.
  pragmaTable[name] = value;
}

// Collects the whole line as words first and then decides by their number and the places of the
// parentheses. "optimize(on)" becomes four words: optimize, (, on and ). A shape that matches no
// branch is passed over without a message.
int32_t Preprocessor::handlePragma(PpToken &token, bool &invisible) {
  invisible = false;
  uint8_t savedRaw = rawCharacters;
  rawCharacters = 1;
  PragmaWords words;
  int32_t code = nextToken(kPpFull, token);
  for (; code != kPpNewline && code != kPpEndOfInput; code = nextToken(kPpFull, token)) {
    // Identifiers and number constants carry their text; for other tokens the low byte of the code
    // itself becomes a word of one character, which is how the parentheses arrive.
    bool hasText = code == kPpIdentifier || (code >= kPpIntConstant && code <= kPpFloatConstant);
    char single = static_cast<char>(code & 0xff);
    bool added = hasText ? words.add(pool, token.text, std::strlen(token.text)) : words.add(pool, &single, 1);
    if (!added) {
      rawCharacters = savedRaw;
      diagnostics->errorAtScannerLocation("#pragma: out of memory", "", "");
      return skipLine(code, token, false, nullptr);
    }
  }
  rawCharacters = savedRaw;
  uint32_t n = words.count;
  invisible = n > 0 && std::strncmp(words.words[0], "ZAREL", 5) == 0;

  if (words.is(0, "optimize") || words.is(0, "debug")) {
    uint8_t &flag = words.is(0, "optimize") ? optimizeOn : debugOn;
    if (n == 4 && words.is(1, "(") && words.is(3, ")")) {
      if (words.is(2, "on"))
        flag = 1;
      else if (words.is(2, "off"))
        flag = 0;
    }
  } else if (n >= 5 && words.is(0, "STDGL") && words.is(2, "(") && words.is(4, ")")) {
    if (n == 5) {
      recordPragma(words.words[1], words.words[3]);
      // "STDGL invariant(all)" gives five words with the name at 1 and the value at 3; this pair
      // sets the flag as well as the table entry.
      if (words.is(1, "invariant") && words.is(3, "all"))
        invariantAll = 1;
    } else {
      std::string message = std::string("pragma STDL ") + words.words[1] + " syntax is incorrect";
      diagnostics->errorAtScannerLocation(message.c_str(), "", "");
    }
  } else if (n == 2) {
    recordPragma(words.words[0], words.words[1]);
  } else if (n == 4 && words.is(1, "(") && words.is(3, ")")) {
    if (words.is(0, "ZARELmacro")) {
      MacroDefinition *definition = nullptr;
      // A name already in the table is not replaced: definition stays null, which leads to the
      // warning below. Built-in mode has no table, so nothing is defined there and no warning is
      // given.
      bool known = macroTable && macroTable->lookup(words.words[2]) != 0;
      if (!known && macroTable) {
        definition = newDefinition(words.words[2]);
        // The macro expands to nothing, yet needs an empty body and not a null one, because a null
        // body marks __LINE__ and __FILE__.
        if (definition)
          definition->body = TokenStream::create(pool);
      }
      bool defined = definition && definition->body && addMacro(words.words[2], definition, false);
      if (!defined && !builtInMode)
        diagnostics->warningAtScannerLocation("", "", "Can not define implicit macro %s", words.words[2]);
    } else {
      recordPragma(words.words[0], words.words[2]);
    }
  } else if (n > 4 && words.is(1, "(") && words.is(3, ")")) {
    std::string message = std::string("pragma ") + words.words[0] + " syntax is incorrect";
    diagnostics->errorAtScannerLocation(message.c_str(), "", "");
  }

  if (invisible && scanner && code == kPpNewline) {
    scanner->retreatLine();
    scanner->setColumn(1);
  }
  return code;
}

//===--- extension and version --------------------------------------------===//

int32_t Preprocessor::handleExtension(PpToken &token) {
  if (!extensionAllowed) {
    diagnostics->errorAtScannerLocation("syntax error:", "", "%s",
                                        "#extension directive must occur before any non-preprocessor tokens");
    // No token of the line has been read yet, so an identifier code is passed to make skipLine
    // read on instead of returning at once.
    return skipLine(kPpIdentifier, token, false, nullptr);
  }
  int32_t code = nextToken(kPpPassThrough, token);
  if (code == kPpNewline || code == kPpEndOfInput) {
    DirectiveLineScope atDirective(scanner, code);
    diagnostics->errorAtScannerLocation("extension name not specified", "", "");
    return code;
  }
  if (code != kPpIdentifier) {
    diagnostics->errorAtScannerLocation("syntax error:", "", "%s", "#extension must be followed by an identifier");
    return code;
  }
  // The next reads reuse the token's buffer, so the name is copied. Up to 79 characters are kept,
  // and the terminator is set by hand because strncpy adds none when it cuts a longer name.
  char name[80];
  std::strncpy(name, token.text, sizeof(name) - 1);
  name[sizeof(name) - 1] = '\0';
  code = nextToken(kPpFull, token);
  if (code != ':') {
    diagnostics->errorAtScannerLocation("':' missing after extension name", "", "");
    return code;
  }
  code = nextToken(kPpPassThrough, token);
  if (code != kPpIdentifier) {
    diagnostics->errorAtScannerLocation("behavior for extension not specified", "", "");
    return code;
  }
  int32_t behaviour = kBehaviourDisable;
  if (std::strcmp(token.text, "require") == 0)
    behaviour = kBehaviourRequire;
  else if (std::strcmp(token.text, "enable") == 0)
    behaviour = kBehaviourEnable;
  else if (std::strcmp(token.text, "warn") == 0)
    behaviour = kBehaviourWarn;
  else if (std::strcmp(token.text, "disable") != 0) {
    // An unknown word is reported, but the directive still goes to the extension state, with the
    // initial value, disable.
    std::string message = std::string("behavior '") + token.text + "' is not supported";
    diagnostics->errorAtScannerLocation(message.c_str(), "", "");
  }
  if (std::strcmp(name, "all") == 0)
    extensionState->handleExtensionAll(behaviour);
  else
    extensionState->handleExtensionDirective(name, behaviour);
  return code;
}

// Reads the number character by character from the top source, past the lexer, and turns to
// nextToken for what follows. A source that does not read characters is treated as if the line
// ended here.
int32_t Preprocessor::handleVersion(PpToken &token) {
  InputSource *top = sources;
  int32_t c = top->readsCharacters() ? top->getch() : kPpNewline;
  while (c == ' ' || c == '\t')
    c = top->getch();
  if (!isDigit(c)) {
    top->ungetch(c);
    // A #version without a number still uses up the one allowed place, and a late one gets the
    // order error too. The result can be dropped because an error follows either way.
    checkVersionOrder(kVersionOrderDirective);
    int32_t code = top->readsCharacters() ? nextToken(kPpFull, token) : kPpNewline;
    if (code == kPpNewline) {
      DirectiveLineScope atDirective(scanner, code);
      diagnostics->errorAtScannerLocation("#version: version number expected", "", "");
      return code;
    }
    diagnostics->errorAtScannerLocation("#version: number expected", "", "");
    return skipLine(code, token, true, "#version");
  }
  uint64_t number = 0;
  bool overflow = false;
  for (; isDigit(c); c = top->getch()) {
    number = number * 10 + static_cast<uint64_t>(c - '0');
    // The number is at most 32 bits wide before each step, so ten times it plus a digit fits in 64
    // bits. 4294967296 sets overflow and restarts at 0, and the loop goes on so that the remaining
    // digits are still consumed.
    if (number > 0xffffffffu) {
      overflow = true;
      number = 0;
    }
  }
  if (overflow) {
    diagnostics->errorAtScannerLocation("syntax error:", "", "%s",
                                        "unsigned integer overflow detected in version number");
    // Parsing continues with this version after the overflow error, so the extension state still
    // receives a value.
    number = 100;
  }
  token.value = static_cast<int32_t>(number);
  // Kept to tell "450 core" from "450core": core and compatibility need a blank or tab after the
  // number, while es is accepted directly behind it, as in "300es".
  int32_t after = c;
  top->ungetch(c);
  // A #version that comes too late is dropped with its line before the extension state hears of
  // it, so the version in force stays.
  if (!checkVersionOrder(kVersionOrderDirective))
    return skipLine(kPpIdentifier, token, false, nullptr);

  int32_t code = nextToken(kPpPassThrough, token);
  uint32_t version = static_cast<uint32_t>(number);
  if (code == kPpIdentifier) {
    bool separated = after == ' ' || after == '\t';
    int32_t profile = kProfileTokenNone;
    if (std::strcmp(token.text, "es") == 0)
      profile = kProfileTokenEs;
    else if (separated && std::strcmp(token.text, "core") == 0)
      profile = kProfileTokenCore;
    else if (separated && std::strcmp(token.text, "compatibility") == 0)
      profile = kProfileTokenCompatibility;
    else
      diagnostics->errorAtScannerLocation("unknown profile in #version directive", token.text, "");
    // Runs after an unknown profile as well, with the number and no profile, so the version still
    // takes effect.
    extensionState->handleVersionDirective(version, profile);
    return skipLine(code, token, true, "#version");
  }
  {
    // The token after the number is often the newline, so messages from the extension state would
    // otherwise carry the line after the directive.
    DirectiveLineScope atDirective(scanner, code);
    extensionState->handleVersionDirective(version, kProfileTokenNone);
  }
  if (code == kPpNewline || code == kPpEndOfInput)
    return code;
  // The version has been applied by now; the stray token is reported, and skipLine reports once
  // more if others follow it.
  diagnostics->errorAtScannerLocation("invalid text in #version directive", token.text, "");
  return skipLine(code, token, true, "#version");
}

} // namespace qa
