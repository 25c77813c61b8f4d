//===- core/glsl_fe/base/InfoLog.cpp - Info log, source locations, diagnostics -===//
#include "core/glsl_fe/base/InfoLog.h"

#include "core/context/BoundedPrintf.h"
#include "core/glsl_fe/base/PoolContainers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qa {

// Turns diagnostics into text and gathers it in a growing heap buffer. The four error and warning
// variants of Diagnostics funnel into report, which builds one line from several appends to the
// bound log and then counts it; appendMessage and plainWarning write lines without counting. Text
// added through either append overload ends in the counted one, where the mode bits choose the
// buffer, stdout, both or neither.
FormattedLocation formatSourceLocation(const SourceLocation &location) {
  FormattedLocation result;
  uint32_t string = getSourceString(location);
  uint32_t line = getSourceLine(location);
  // An unknown line hides the column too. Word 0x00020007 with column 5 gives "2:7.5", with column
  // 0 "2:7", and word 0x00020000 gives "2:? ".
  if (line == 0)
    boundedSnprintf(result.text, sizeof result.text, sizeof result.text, "%u:? ", string);
  else if (location.column == 0)
    boundedSnprintf(result.text, sizeof result.text, sizeof result.text, "%u:%u", string, line);
  else
    boundedSnprintf(result.text, sizeof result.text, sizeof result.text, "%u:%u.%u", string, line,
                    location.column);
  result.text[sizeof result.text - 1] = '\0';
  return result;
}

InfoLog::~InfoLog() { std::free(text); }

bool InfoLog::growFor(size_t extra) {
  // Room for the text, the new piece and a spare byte besides the NUL; the
  // capacity first grows by half so that many small appends stay cheap.
  if (extra > SIZE_MAX / 2 - size)
    return false;
  size_t needed = size + extra + 2;
  if (capacity >= needed)
    return true;
  // With 98 bytes held in a capacity of 100, 5 more need 105 and the capacity becomes 150; 100
  // more need 200, which exceeds 150 and is taken instead.
  size_t grown = capacity + capacity / 2;
  if (grown < needed)
    grown = needed;
  // A failed realloc leaves the old block valid, so the members change only after success and the
  // earlier text survives.
  char *storage = static_cast<char *>(std::realloc(text, grown));
  if (!storage)
    return false;
  text = storage;
  capacity = grown;
  return true;
}

void InfoLog::append(const char *piece) { append(piece, std::strlen(piece)); }

void InfoLog::append(const char *piece, size_t count) {
  if (mode & ModeAppend) {
    // When growth fails, this piece is dropped without a signal to the caller, while later,
    // smaller pieces may still fit.
    if (growFor(count)) {
      std::memcpy(text + size, piece, count);
      size += count;
      text[size] = '\0';
    }
  }
  if (mode & ModeStdout)
    std::fwrite(piece, 1, count, stdout);
}

void InfoLog::appendPoolString(const PoolString *piece) {
  if (piece)
    append(piece->c_str(), piece->length());
}

InfoLog &InfoLog::appendNumber(uint32_t value) {
  char buffer[16];
  // Values above INT32_MAX print as negative: 4294967295 becomes "-1".
  boundedSnprintf(buffer, sizeof buffer, sizeof buffer, "%d", static_cast<int32_t>(value));
  append(buffer);
  return *this;
}

void InfoLog::appendMessage(uint32_t severity, const char *message, const SourceLocation &location) {
  // Indexed by MessageSeverity, so the order must follow that enum.
  static const char *const kPrefixes[] = {"", "WARNING: ", "ERROR: ", "INTERNAL ERROR: ", "UNIMPLEMENTED: ",
                                          "NOTE: "};
  append(severity < sizeof kPrefixes / sizeof kPrefixes[0] ? kPrefixes[severity] : "UNKNOWN ERROR: ");
  append(formatSourceLocation(location).text);
  append(": ");
  append(message);
  append("\n");
}

// Before the first stored piece text is null, and even an empty needle is not found.
bool InfoLog::contains(const char *needle) const { return text && std::strstr(text, needle) != nullptr; }

void InfoLog::clear() {
  size = 0;
  if (text)
    text[0] = '\0';
}

void Diagnostics::initialize(InfoLog *target) {
  log = target;
  // Any attached scanner is dropped here, so attachScanner has to come after initialize.
  scanner = nullptr;
  errorCount = 0;
  warningCount = 0;
}

SourceLocation Diagnostics::getScannerLocation() const {
  return scanner ? scanner->getCurrentLocation() : SourceLocation();
}

void Diagnostics::report(bool isError, const SourceLocation &location, const char *reason, const char *token,
                         const char *format, va_list arguments) {
  char detail[400];
  boundedVsnprintf(detail, sizeof detail, sizeof detail, format, arguments);
  detail[sizeof detail - 1] = '\0';
  if (log) {
    log->append(isError ? "ERROR: " : "WARNING: ");
    log->append(formatSourceLocation(location).text);
    log->append(": '");
    // The token and the reason reach strlen, so neither may be null. An empty detail still leaves
    // the blank before the newline.
    log->append(token);
    log->append("' : ");
    log->append(reason);
    log->append(" ");
    log->append(detail);
    log->append("\n");
  }
  // Counting does not depend on a log: hasErrors works even when none is bound.
  if (isError)
    ++errorCount;
  else
    ++warningCount;
}

void Diagnostics::error(const SourceLocation &location, const char *reason, const char *token, const char *format,
                        ...) {
  va_list arguments;
  va_start(arguments, format);
  report(true, location, reason, token, format, arguments);
  va_end(arguments);
}

void Diagnostics::warning(const SourceLocation &location, const char *reason, const char *token, const char *format,
                          ...) {
  va_list arguments;
  va_start(arguments, format);
  report(false, location, reason, token, format, arguments);
  va_end(arguments);
}

void Diagnostics::errorAtScannerLocation(const char *reason, const char *token, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // Without a scanner the location is {0, 0}, which prints as "0:? ".
  report(true, getScannerLocation(), reason, token, format, arguments);
  va_end(arguments);
}

void Diagnostics::warningAtScannerLocation(const char *reason, const char *token, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  report(false, getScannerLocation(), reason, token, format, arguments);
  va_end(arguments);
}

void Diagnostics::plainWarning(const char *text) {
  if (!log)
    return;
  log->append("WARNING: ");
  log->append(text);
  log->append("\n");
}

} // namespace qa
