//===- core/glsl_fe/preprocessor/PreprocessorMacros.cpp - Macro definition and expansion ===//
//
// #define and #undef, the macro table, the predefined __LINE__ and __FILE__,
// and expansion: argument collection, argument pre-expansion, parameter
// substitution, token pasting and the expansion of a whole #line line.
//
// Expansion is bounded: a macro met again while its own expansion is being
// read is refused (on directive lines too), nesting and the number of
// expansions per parse are capped, so no source text makes the
// preprocessor recurse or loop without end.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/preprocessor/Preprocessor.h"

#include "core/glsl_fe/base/InfoLog.h"
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/preprocessor/PreprocessorNameTable.h"
#include "core/glsl_fe/preprocessor/PreprocessorSources.h"
#include "core/glsl_fe/preprocessor/ScannerLocation.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace qa {

namespace {

/// Names no #define may take and no ES #undef may remove (prefixes).
bool isPredefinedName(const char *name) {
  // The comparisons cover just the prefix, so a longer name is caught too: "__LINE__2" agrees with
  // "__LINE__" over its first 8 characters and counts as predefined.
  return std::strncmp(name, "GL_", 3) == 0 || std::strncmp(name, "__LINE__", 8) == 0 ||
         std::strncmp(name, "__FILE__", 8) == 0 || std::strncmp(name, "__VERSION__", 11) == 0;
}

void setTokenText(PpToken &token, const char *text) {
  // A capacity of 0 has to leave here, because capacity - 1 below is unsigned arithmetic and would
  // wrap to a huge limit.
  if (!token.capacity)
    return;
  size_t length = std::strlen(text);
  // Text that doesn't fit is cut, leaving room for the terminator: with capacity 4, "12345" is
  // stored as "123".
  if (length > token.capacity - 1)
    length = token.capacity - 1;
  // memmove rather than memcpy, so the source may overlap the token's own buffer.
  std::memmove(token.text, text, length);
  token.text[length] = '\0';
}

// Gives 0 both for a macro without a parameter list and for one declared as F(). Code that must
// tell them apart tests the parameters pointer, as expandMacroNested does.
uint32_t parameterCount(const MacroDefinition &definition) {
  return definition.parameters ? definition.parameters->getCount() : 0;
}

/// Argument stream arrays of one call, in the pool.
struct ArgumentArrays {
  // Arguments as written in the call, which ## operands use. An entry set back to null means
  // pre-expansion changed nothing and the stream in expanded serves for both.
  TokenStream **raw = nullptr;
  // Arguments after their own macros were expanded, used wherever a parameter stands in the body
  // away from ##.
  TokenStream **expanded = nullptr;
  bool allocate(PoolAllocator *pool, uint32_t count) {
    // At least one slot is requested, so a call to a macro declared as F() still gets usable
    // arrays and a null result can only mean that allocation failed.
    uint32_t size = count ? count : 1;
    raw = pool ? pool->allocateArray<TokenStream *>(size) : nullptr;
    expanded = pool ? pool->allocateArray<TokenStream *>(size) : nullptr;
    if (!raw || !expanded)
      return false;
    for (uint32_t i = 0; i < size; ++i)
      raw[i] = expanded[i] = nullptr;
    return true;
  }
};

/// Counts a level of nested expansion for as long as it lives.
class NestingScope {
public:
  explicit NestingScope(uint32_t &depth) : depth(depth) { ++depth; }
  ~NestingScope() { --depth; }
  NestingScope(const NestingScope &) = delete;
  NestingScope &operator=(const NestingScope &) = delete;

private:
  uint32_t &depth;
};

} // namespace

//===--- The table --------------------------------------------------------===//

MacroDefinition *Preprocessor::newDefinition(const char *name) {
  // Both the definition and its name live in the pool, and nothing here frees them singly. The
  // name is copied because defineMacro passes the text of a token that it then reuses for the next
  // read.
  if (!pool)
    return nullptr;
  size_t length = std::strlen(name);
  void *memory = pool->allocate(sizeof(MacroDefinition));
  char *copy = static_cast<char *>(pool->allocate(length + 1));
  if (!memory || !copy)
    return nullptr;
  std::memcpy(copy, name, length + 1);
  MacroDefinition *definition = new (memory) MacroDefinition();
  definition->name = copy;
  return definition;
}

// An entry flagged kMacroUndefined is returned as well, since #undef leaves it in the table.
// Callers that ask whether a name is defined must test the flag themselves.
MacroDefinition *Preprocessor::findMacro(const char *name) const {
  if (!macroTable)
    return nullptr;
  return reinterpret_cast<MacroDefinition *>(macroTable->lookup(name));
}

// With replace false, a name already in the table makes this fail and keeps its definition. With
// replace true the old body is released, unless the same definition is being stored again.
bool Preprocessor::addMacro(const char *name, MacroDefinition *definition, bool replace) {
  if (!macroTable || !definition)
    return false;
  intptr_t previous = 0;
  if (macroTable->insert(name, reinterpret_cast<intptr_t>(definition), replace, &previous) != kNameInserted)
    return false;
  // The replaced definition's memory stays in the pool; its body is unlinked.
  if (MacroDefinition *old = reinterpret_cast<MacroDefinition *>(previous))
    if (old != definition && old->body)
      old->body->release();
  return true;
}

// Skips the checks of the #define directive: predefined names are accepted, and an earlier
// definition is replaced without comparison or message.
bool Preprocessor::defineIntegerMacro(const char *name, int32_t value) {
  MacroDefinition *definition = createIntegerMacro(name, value);
  return definition && addMacro(name, definition, true);
}

// The entry is flagged, not removed, so an expansion already reading this definition keeps a valid
// pointer. An unknown name is ignored.
void Preprocessor::markMacroUndefined(const char *name) {
  if (MacroDefinition *definition = findMacro(name))
    definition->flags |= kMacroUndefined;
}

MacroDefinition *Preprocessor::createIntegerMacro(const char *name, int32_t value) {
  MacroDefinition *definition = newDefinition(name);
  if (!definition)
    return nullptr;
  definition->body = TokenStream::create(pool);
  if (!definition->body)
    return nullptr;
  // Large enough for the longest value, "-2147483648", which takes 11 characters and a terminator.
  char text[16];
  std::snprintf(text, sizeof(text), "%d", value);
  PpToken token;
  token.text = text;
  token.capacity = sizeof(text);
  token.value = value;
  if (!definition->body->append(kPpIntConstant, &token))
    return nullptr;
  return definition;
}

//===--- #define and #undef -----------------------------------------------===//

bool Preprocessor::readMacroParameters(MacroDefinition &definition, PpToken &token, int32_t &code) {
  // Created even when the list turns out to be empty: a non-null table is what makes F() a macro
  // that must be called with parentheses. The -1 keeps a missing name distinct from parameter 0.
  definition.parameters = NameTable::create(pool, -1);
  if (!definition.parameters) {
    diagnostics->errorAtScannerLocation("#define: out-of-memory", "", "");
    return false;
  }
  // The opening parenthesis was read by defineMacro. On success code is ')' and the next token
  // read is the first of the body.
  code = nextToken(kPpFull, token);
  if (code == ')')
    return true;
  for (;;) {
    // Reached for the first token and again after each comma, so "F(a,)" is refused here with ')'
    // in code.
    if (code != kPpIdentifier) {
      diagnostics->errorAtScannerLocation("#define: syntax error in macro's parameter list", "", "");
      return false;
    }
    // The count before insertion becomes the parameter's index: for F(a, b), a gets 0 and b gets
    // 1. These indices later select the argument streams of a call.
    NameTableResult result =
        definition.parameters->insert(token.text, definition.parameters->getCount(), false);
    if (result == kNameAlreadyPresent) {
      diagnostics->errorAtScannerLocation("#define: re-use of macro's formal parameter", "", "");
      return false;
    }
    if (result != kNameInserted) {
      diagnostics->errorAtScannerLocation("#define: out-of-memory", "", "");
      return false;
    }
    code = nextToken(kPpFull, token);
    if (code == ')')
      return true;
    if (code != ',') {
      diagnostics->errorAtScannerLocation("#define: syntax error in macro's parameter list", "", "");
      return false;
    }
    code = nextToken(kPpFull, token);
  }
}

// Compares parameters, then the bodies token by token, by code, spelling and separation. Both
// bodies keep their own read position, so they are rewound first.
bool Preprocessor::sameDefinition(const MacroDefinition &a, const MacroDefinition &b) {
  if (parameterCount(a) != parameterCount(b))
    return false;
  if ((a.flags ^ b.flags) & kMacroCommentBeforeParen)
    return false;
  if (a.parameters && b.parameters && !a.parameters->equals(*b.parameters))
    return false;
  if (!a.body || !b.body)
    return a.body == b.body;
  a.body->rewind();
  b.body->rewind();
  PpLocalToken first(scanner);
  PpLocalToken second(scanner);
  for (uint32_t index = 0;; ++index) {
    int32_t codeA = a.body->read(first.token);
    int32_t codeB = b.body->read(second.token);
    if (codeA != codeB)
      return false;
    if (codeA == kPpEndOfInput)
      return true;
    if (std::strcmp(first.token.text, second.token.text) != 0)
      return false;
    bool separatedA = first.token.spaceBefore || first.token.commentBefore;
    bool separatedB = second.token.spaceBefore || second.token.commentBefore;
    if (index > 0 && separatedA != separatedB)
      return false;
  }
}

// Returns the code of the last token read, normally the newline or end of input that closes the
// directive, so the caller can tell how much of the line has been consumed.
int32_t Preprocessor::defineMacro(PpToken &token) {
  int32_t code = nextToken(kPpPassThrough, token);
  if (code != kPpIdentifier) {
    diagnostics->errorAtScannerLocation("#define: macro must start with identifier", "", "");
    return code;
  }
  if (isPredefinedName(token.text)) {
    diagnostics->errorAtScannerLocation("#define: re-defining pre-defined macro", "", "");
    return code;
  }
  MacroDefinition *definition = newDefinition(token.text);
  if (!definition || !(definition->body = TokenStream::create(pool))) {
    diagnostics->errorAtScannerLocation("#define: out-of-memory", "", "");
    return code;
  }
  // The mode is 1 for the token after the name and for the body, but goes back to the caller's
  // value for the parameter list. Each exit past this point must restore the saved value.
  uint8_t savedRaw = rawCharacters;
  rawCharacters = 1;
  code = nextToken(kPpFull, token);
  // Only a parenthesis with no space before it opens a parameter list. "#define F(a) a" takes one
  // argument, whereas "#define F (a)" takes none and has the body "(a)".
  if (code == '(' && !token.spaceBefore) {
    if (token.commentBefore)
      definition->flags |= kMacroCommentBeforeParen;
    rawCharacters = savedRaw;
    bool ok = readMacroParameters(*definition, token, code);
    rawCharacters = 1;
    if (!ok) {
      rawCharacters = savedRaw;
      return code;
    }
    code = nextToken(kPpFull, token);
  }
  // The body is stored unexpanded; macros in it are looked up when it is read in an expansion. It
  // may be empty, in which case the loop doesn't run.
  while (code != kPpNewline && code != kPpEndOfInput) {
    if (!definition->body->append(code, &token)) {
      rawCharacters = savedRaw;
      diagnostics->errorAtScannerLocation("#define: out-of-memory", "", "");
      return code;
    }
    code = nextToken(kPpFull, token);
  }
  rawCharacters = savedRaw;

  MacroDefinition *existing = findMacro(definition->name);
  // A name that was undefined can be defined again with any body, without the comparison below.
  if (!existing || (existing->flags & kMacroUndefined)) {
    if (!addMacro(definition->name, definition, true))
      diagnostics->errorAtScannerLocation("#define: could not add macro definition", "", "");
    return code;
  }
  if (sameDefinition(*existing, *definition))
    return code;
  // Outside ES, a differing redefinition in built-in mode is dropped without a message and the
  // first definition stays.
  if (builtInMode && !isEsProfile())
    return code;
  // Reported at the directive's own line; its newline has been read.
  std::string message = std::string("Macro ") + definition->name + " re-defined";
  bool lineWasEnded = code == kPpNewline && scanner;
  if (lineWasEnded)
    scanner->retreatLine();
  if (isEsProfile())
    diagnostics->errorAtScannerLocation(message.c_str(), "", "");
  else
    diagnostics->warningAtScannerLocation("", "", "%s", message.c_str());
  if (lineWasEnded)
    scanner->advanceLine();
  // After the error or the warning alike, the existing definition stays in force; the new one was
  // never added to the table.
  return code;
}

int32_t Preprocessor::undefineMacroDirective(PpToken &token) {
  int32_t code = nextToken(kPpPassThrough, token);
  if (code != kPpIdentifier) {
    diagnostics->errorAtScannerLocation("syntax error:", "", "%s", "#undef: macro identifier missing");
    return code;
  }
  // Outside ES, predefined names can be undefined as well and go on to the flagging below. A name
  // that was never defined passes without a message.
  if (isEsProfile() && isPredefinedName(token.text)) {
    diagnostics->errorAtScannerLocation("syntax error:", "", "#undef: undefining pre-defined macro %s",
                                        token.text);
    return code;
  }
  if (MacroDefinition *definition = findMacro(token.text))
    definition->flags |= kMacroUndefined;
  return code;
}

//===--- Expansion --------------------------------------------------------===//

char *Preprocessor::scratchBuffer(uint32_t capacity) {
  // One buffer per nesting level, kept for the next expansion at that level.
  if (scratchBuffers.size() <= nestingDepth)
    scratchBuffers.resize(nestingDepth + 1);
  // Outer levels are still reading into their own buffers while an inner argument is expanded, so
  // one shared buffer would overwrite their tokens.
  ScratchBuffer &slot = scratchBuffers[nestingDepth];
  if (slot.capacity < capacity) {
    slot.text.reset(new (std::nothrow) char[capacity]);
    // After a failed allocation the capacity is 0, so the slot never claims room it lacks and a
    // later request tries again. The caller gets null.
    slot.capacity = slot.text ? capacity : 0;
  }
  return slot.text.get();
}

void Preprocessor::expansionError(const char *message, const char *name) {
  std::string text = std::string(message) + " " + name;
  diagnostics->errorAtScannerLocation(text.c_str(), "", "");
}

// Adds no macro source: the number goes back as a single integer token, which the caller receives
// on its next read. Without a scanner the number is 0.
int32_t Preprocessor::expandLineOrFile(PpToken &token, bool isLine) {
  uint32_t number = 0;
  if (scanner)
    number = isLine ? scanner->getLine() : scanner->getSourceString();
  token.value = static_cast<int32_t>(number);
  token.base = 10;
  char text[16];
  std::snprintf(text, sizeof(text), "%u", number);
  setTokenText(token, text);
  if (!pushBackToken(kPpIntConstant, token)) {
    expansionError("could not expand macro", isLine ? "__LINE__" : "__FILE__");
    return kExpansionFailed;
  }
  return kExpansionPushed;
}

// Expects the opening parenthesis to be consumed already, and consumes the closing one.
// kExpansionPushed is just the success value here; no source is pushed.
int32_t Preprocessor::collectArguments(MacroDefinition &definition, TokenStream **raw, bool inDirective,
                                       uint32_t &argumentCount, PpToken &token) {
  uint32_t parameters = parameterCount(definition);
  uint32_t nesting = 0;
  // Doubles as the index of the argument being collected, since only commas outside nested
  // parentheses are counted. F(a, (b, c)) has one such comma and thus two arguments.
  uint32_t commas = 0;
  bool sawToken = false;
  for (;;) {
    int32_t code = nextToken(kPpFull, token);
    if (code == kPpEndOfInput) {
      expansionError("EOF in macro", definition.name);
      return kExpansionFailed;
    }
    if (code == kPpNewline) {
      // A call in ordinary text may run over several lines, and its newlines are dropped from the
      // arguments. In a directive the newline ends the directive, so the call cannot go on.
      if (inDirective) {
        expansionError("EOL in macro", definition.name);
        return kExpansionFailed;
      }
      continue;
    }
    if (code == kPpNothing) {
      expansionError("error in macro", definition.name);
      return kExpansionFailed;
    }
    if (code == '(') {
      ++nesting;
    } else if (code == ')') {
      if (nesting == 0)
        break;
      --nesting;
    } else if (code == ',' && nesting == 0) {
      ++commas;
      continue;
    }
    sawToken = true;
    // Tokens of surplus arguments are read but not stored, which keeps the index inside the array.
    // The surplus still shows in the count: F(a, b, c) with two parameters gives 3 and is refused
    // below.
    if (commas < parameters && !raw[commas]->append(code, &token)) {
      expansionError("error in macro", definition.name);
      return kExpansionFailed;
    }
  }
  argumentCount = commas + 1;
  // "F()" has no comma and no token, yet commas + 1 is 1. That is right for a macro with one
  // parameter, which receives an empty argument; for a macro with none the count must become 0.
  if (commas == 0 && !sawToken && parameters == 0)
    argumentCount = 0;
  if (argumentCount != parameters) {
    expansionError("wrong number of arguments to macro", definition.name);
    return kExpansionFailed;
  }
  return kExpansionPushed;
}

// Expands one argument on its own, as if nothing followed it. An argument that names no defined
// macro is shared instead of copied: expanded is then raw itself and changed is false.
bool Preprocessor::preExpandArgument(TokenStream *raw, TokenStream *&expanded, bool &changed, uint32_t capacity) {
  changed = false;
  char *buffer = scratchBuffer(capacity);
  if (!buffer)
    return false;
  PpToken token;
  token.scanner = scanner;
  token.text = buffer;
  token.capacity = capacity;
  bool namesMacro = false;
  raw->rewind();
  for (int32_t code = raw->read(token); code != kPpEndOfInput && !namesMacro; code = raw->read(token)) {
    if (code != kPpIdentifier)
      continue;
    MacroDefinition *definition = findMacro(token.text);
    namesMacro = definition && !(definition->flags & kMacroUndefined);
  }
  if (!namesMacro) {
    expanded = raw;
    return true;
  }
  changed = true;
  expanded = TokenStream::create(pool);
  // The barrier sits on the source stack below the argument and answers end of input after its
  // last token. Without it, reading would run on into the text behind the call.
  InputSource *barrier = new (std::nothrow) EndOfInputSource(this);
  if (!expanded || !barrier)
    return false;
  // The barrier is the only source added so far, so one pop restores the stack.
  if (!pushTokenStream(raw)) {
    popSource();
    return false;
  }
  bool ok = true;
  for (;;) {
    int32_t code = nextToken(kPpPassThrough, token);
    if (code == kPpEndOfInput || expansionAborted)
      break;
    // A pushed expansion is read by the following turns, so its result is scanned for macros too.
    // An identifier that isn't a macro, or couldn't be expanded, is kept as it stands.
    if (code == kPpIdentifier && expandMacro(token, false) == kExpansionPushed)
      continue;
    if (!expanded->append(code, &token)) {
      ok = false;
      break;
    }
  }
  // Leaving early can strand unfinished sources above the barrier. They go first, then the
  // barrier, so the caller finds the stack as it was.
  destroySourcesAbove(barrier);
  popSource();
  return ok && !expansionAborted;
}

int32_t Preprocessor::expandMacro(PpToken &token, bool inDirective) {
  // The abort flag is cleared only at the outermost level. Inner calls must leave it set, because
  // the loops of the expansions around them use it to give up.
  if (nestingDepth == 0)
    expansionAborted = 0;
  int32_t result = expandMacroNested(token, inDirective);
  if (nestingDepth == 0)
    expansionAborted = 0;
  return result;
}

int32_t Preprocessor::expandMacroNested(PpToken &token, bool inDirective) {
  MacroDefinition *definition = findMacro(token.text);
  if (!definition || (definition->flags & kMacroUndefined))
    return kNotExpanded;
  // These two are answered before the busy and limit checks, as they push back one number and
  // cannot recurse.
  if (definition == lineMacro || definition == fileMacro)
    return expandLineOrFile(token, definition == lineMacro);
  // Directive lines get the guard too: a self-referential macro on a #line
  // line would otherwise expand without end.
  if (definition->flags & kMacroBusy) {
    expansionError("illegal recursive expansion of macro", definition->name);
    return kExpansionFailed;
  }
  // The message was given when the limit was hit, so the levels unwinding now fail silently.
  if (expansionAborted)
    return kExpansionFailed;
  if (nestingDepth >= kMaxPpNestingDepth || expansionCount >= kMaxMacroExpansions) {
    // Every expansion in progress gives up too, so the failure costs no more
    // than the way down.
    expansionError(nestingDepth >= kMaxPpNestingDepth ? "macro expansion nested too deeply in macro"
                                                      : "too many macro expansions in macro",
                   definition->name);
    // With no outer expansion in progress there is nothing to unwind, so the flag stays clear.
    expansionAborted = nestingDepth > 0 ? 1 : 0;
    return kExpansionFailed;
  }
  ++expansionCount;
  // Covers argument collection and pre-expansion, the part that recurses through
  // preExpandArgument, and selects this level's scratch buffer. The level ends on return, before
  // the pushed body is read.
  NestingScope nesting(nestingDepth);

  if (!definition->parameters) {
    if (!new (std::nothrow) MacroCallSource(this, definition, nullptr, nullptr, 0)) {
      expansionError("memory allocation failure in expansion of macro", definition->name);
      return kExpansionFailed;
    }
    definition->body->rewind();
    // Set only once the source exists, since it is the source that clears the flag, at the end of
    // the body or in its destructor. The flag also keeps a second reader off the body's single
    // read position.
    definition->flags |= kMacroBusy;
    return kExpansionPushed;
  }

  uint32_t parameters = parameterCount(*definition);
  ArgumentArrays arguments;
  bool allocated = arguments.allocate(pool, parameters);
  for (uint32_t i = 0; allocated && i < parameters; ++i)
    allocated = (arguments.raw[i] = TokenStream::create(pool)) != nullptr;
  if (!allocated) {
    expansionError("memory allocation failure in expansion of macro", definition->name);
    return kExpansionFailed;
  }

  int32_t code = nextToken(kPpFull, token);
  if (code != '(') {
    // A macro with parameters named without a call isn't expanded. The token read in looking for
    // the parenthesis goes back, and the name is restored in token so the caller can use it as a
    // plain identifier.
    pushBackToken(code, token);
    setTokenText(token, definition->name);
    return kExpansionFailed;
  }
  uint32_t argumentCount = 0;
  if (collectArguments(*definition, arguments.raw, inDirective, argumentCount, token) != kExpansionPushed) {
    setTokenText(token, definition->name);
    return kExpansionFailed;
  }
  // The macro isn't busy yet, so it may appear in its own arguments: in F(F(1)) the inner call is
  // expanded completely here, before the outer body is pushed and marked.
  for (uint32_t i = 0; i < parameters; ++i) {
    bool changed = false;
    if (!preExpandArgument(arguments.raw[i], arguments.expanded[i], changed, token.capacity)) {
      if (!expansionAborted)
        expansionError("memory allocation failure in expansion of macro", definition->name);
      setTokenText(token, definition->name);
      return kExpansionFailed;
    }
    // The null tells PasteSource::readOperand to take the operand from expanded, which holds the
    // same stream.
    if (!changed)
      arguments.raw[i] = nullptr;
  }
  if (!new (std::nothrow) MacroCallSource(this, definition, arguments.raw, arguments.expanded, argumentCount)) {
    expansionError("memory allocation failure in expansion of macro", definition->name);
    setTokenText(token, definition->name);
    return kExpansionFailed;
  }
  definition->body->rewind();
  definition->flags |= kMacroBusy;
  return kExpansionPushed;
}

// Consumes the line through its newline, then pushes the resulting tokens back, so on success the
// caller reads the expanded line from the source stack. That happens even if no macro was found.
int32_t Preprocessor::expandDirectiveLine(PpToken &token) {
  uint32_t depthBefore = getSourceDepth();
  auto failLine = [&]() {
    // Drops whatever the attempt pushed, down to the depth at entry, but never the last source on
    // the stack.
    while (getSourceDepth() > depthBefore && sources->next)
      popSource();
    return kExpansionFailed;
  };
  for (uint32_t pass = 0;; ++pass) {
    // Success needs a pass that expands nothing. With N defined as 7, pass 0 stores "7" and the
    // newline, and pass 1 rereads them without change and returns. A line that keeps changing
    // fails at this limit.
    if (pass >= kMaxDirectiveLinePasses)
      return failLine();
    TokenStream *stream = TokenStream::create(pool);
    if (!stream)
      return failLine();
    bool expanded = false;
    for (;;) {
      int32_t code = nextToken(kPpFull, token);
      if (code == kPpEndOfInput) {
        endOfInput = 1;
        return failLine();
      }
      if (code == kPpIdentifier) {
        int32_t result = expandMacro(token, true);
        if (result == kExpansionPushed) {
          expanded = true;
          continue;
        }
        if (result == kExpansionFailed)
          return failLine();
      }
      if (!stream->append(code, &token))
        return failLine();
      if (code == kPpNewline)
        break;
    }
    // From the second pass on, the line came from the stream pushed by the pass before. It has
    // been read through its newline and must go before its successor is pushed.
    if (pass > 0)
      popSource();
    if (!pushTokenStream(stream))
      return failLine();
    if (!expanded)
      return kExpansionPushed;
  }
}

//===--- Reading an expansion ---------------------------------------------===//

MacroCallSource::~MacroCallSource() {
  // Without a table the definitions belong to a finished parse.
  if (owner->hasMacroTable())
    definition->flags &= static_cast<uint8_t>(~kMacroBusy);
}

// Returns -1 for anything that isn't a parameter with a collected argument. The test against
// argumentCount keeps the result a valid index into both argument arrays.
int32_t MacroCallSource::parameterIndex(int32_t code, const PpToken &token) const {
  if (code != kPpIdentifier || !definition->parameters)
    return -1;
  intptr_t index = definition->parameters->lookup(token.text);
  return index >= 0 && static_cast<uint32_t>(index) < argumentCount ? static_cast<int32_t>(index) : -1;
}

int32_t MacroCallSource::scan(int32_t mode, PpToken &token) {
  TokenStream *body = definition->body;
  // If ## follows, the token just read is the left operand. It must be read again by PasteSource,
  // which takes arguments in their raw form, so the position before it is kept.
  StreamPosition beforeToken = body->savePosition();
  int32_t code = body->read(token);
  if (code == kPpEndOfInput) {
    // Cleared as soon as the body ends, so the same macro can be used again right after its
    // expansion.
    definition->flags &= static_cast<uint8_t>(~kMacroBusy);
    done = 1;
    return kPpSourceDone;
  }
  if (body->peekCode() == kPpPaste) {
    body->restorePosition(beforeToken);
    TokenStream *pasteText = TokenStream::create(owner->getPool());
    // The stream starts with one empty text token, to which the operands are appended. The new
    // source shares this body and moves its position past the whole ## chain.
    if (!pasteText || !pasteText->append(kPpPasteText, nullptr) ||
        !new (std::nothrow) PasteSource(owner, *this, pasteText)) {
      // Nothing can be pasted: the expansion ends here.
      definition->flags &= static_cast<uint8_t>(~kMacroBusy);
      done = 1;
    }
    return kPpSourceDone;
  }
  int32_t index = parameterIndex(code, token);
  if (index < 0)
    return code;
  // The argument goes on top of this source, which isn't marked done, so the body continues once
  // the argument has been read.
  owner->pushTokenStream(expandedArguments[index]);
  return kPpSourceDone;
}

//===--- Pasting ----------------------------------------------------------===//

int32_t PasteSource::fail(const char *message, PpToken &token) {
  owner->getDiagnostics()->errorAtScannerLocation("syntax error:", "", "%s", message);
  owner->setErrorFlag();
  // Makes later scans answer end of input instead of trying the paste again. The kPpNothing
  // returned below is what collectArguments reports as an error in the macro.
  failed = 1;
  if (token.capacity)
    token.text[0] = '\0';
  return kPpNothing;
}

// Reads the next body token and, if it is a parameter, replaces it with the first token of its
// argument. An empty argument yields kPpEndOfInput, which collect accepts as adding no text.
int32_t PasteSource::readOperand(PpToken &operand) {
  int32_t code = call.definition->body->read(operand);
  int32_t index = call.parameterIndex(code, operand);
  if (index < 0)
    return code;
  TokenStream *argument = call.rawArguments[index] ? call.rawArguments[index] : call.expandedArguments[index];
  argument->rewind();
  code = argument->read(operand);
  // The rest of the argument is read after the pasted result.
  PpLocalToken rest(operand.scanner);
  int32_t restCode = argument->read(rest.token);
  if (restCode == kPpEndOfInput)
    return code;
  // These tokens go under the pasted text and above this source, so they follow the result: x ## T
  // with "1 + 2" for T gives "x1", then "+ 2".
  TokenStream *remainder = TokenStream::create(owner->getPool());
  for (; remainder && restCode != kPpEndOfInput; restCode = argument->read(rest.token))
    if (!remainder->append(restCode, &rest.token))
      remainder = nullptr;
  // kPpNothing stands for failure here; collect turns it into the memory error.
  if (!remainder || !owner->pushTokenStream(remainder))
    return kPpNothing;
  return code;
}

// Joins the spelling of a whole chain, so a ## b ## c is one paste, then lexes the joined text
// again, because the result may be a different kind of token from its operands.
int32_t PasteSource::collect(PpToken &token) {
  TokenStream *body = call.definition->body;
  PpLocalToken operand(token.scanner);
  for (;;) {
    int32_t code = readOperand(operand.token);
    if (code == kPpPaste)
      return fail("concatenation syntax error, missing parameter between ## and ##", token);
    if (code == kPpNothing || (code != kPpEndOfInput && !pasteText->appendText(code, operand.token)))
      return fail("memory allocation failure", token);
    if (body->peekCode() != kPpPaste)
      break;
    // Steps over the ## itself, so the next turn starts at the right operand.
    body->read(operand.token);
  }
  pasteText->rewind();
  PpLocalToken marker(token.scanner);
  pasteText->read(marker.token);
  // Kept in a member because the string source is given its address, which has to stay valid while
  // the text is lexed.
  pastedText = marker.token.rawText ? marker.token.rawText : "";
  TokenStream *rescanned = TokenStream::create(owner->getPool());
  if (!rescanned || !owner->createStringSource(0, 1, &pastedText, true))
    return fail("memory allocation failure", token);
  // The text's source marks itself done with its last token; until the lexing
  // is over this source answers end of input in its place.
  state = 3;
  PpLocalToken lexed(token.scanner);
  for (int32_t code = owner->nextToken(kPpFull, lexed.token); code != kPpEndOfInput;
       code = owner->nextToken(kPpFull, lexed.token)) {
    if (!rescanned->append(code, &lexed.token))
      return fail("memory allocation failure", token);
  }
  // Reaching the end here meant only the end of the pasted text, so the flag must not make the
  // whole input look finished.
  owner->setEndOfInput(false);
  if (!owner->pushTokenStream(rescanned))
    return fail("memory allocation failure", token);
  // The next scan of this source comes after the pushed tokens are used up, and it then marks
  // itself done so that the macro body resumes after the chain.
  state = 2;
  return kPpSourceDone;
}

// The first call does the whole paste in collect. The lexing there can come back into this method
// through nextToken, and state 3 stops it from starting a second paste.
int32_t PasteSource::scan(int32_t mode, PpToken &token) {
  if (failed || state == 3)
    return kPpEndOfInput;
  if (state == 2) {
    done = 1;
    return kPpSourceDone;
  }
  return collect(token);
}

} // namespace qa
