//===- core/glsl_fe/base/InfoLog.h - Info log, source locations, diagnostics -===//
//
// Every message of the front end, from the preprocessor to constant folding,
// ends up as text in an InfoLog, the text sink of one stage compile.
// Diagnostics sits in front of it for the checks of the parse: it writes one
// line per message ("ERROR: " or "WARNING: ", the location, the token in
// single quotes, the reason and a printf-style detail) and counts errors and
// warnings. Source locations are one packed word plus a column, formatted in
// one place (formatSourceLocation).
//
// An InfoLog and a Diagnostics belong to one stage compile, which runs under
// the process-wide shader mutex; they have no locks.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_BASE_INFOLOG_H
#define QA_CORE_GLSL_FE_BASE_INFOLOG_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace qa {

class PoolString;

/// A position in the shader source: the source-string number in the upper
/// 16 bits of word and the 1-based line (0 = unknown) in the lower 16 bits;
/// column 0 means unknown. {0, 0} stands for no location.
struct SourceLocation {
  uint32_t word = 0;
  uint32_t column = 0;
};

/// Builds a location from a packed word and a column.
inline SourceLocation makeSourceLocation(uint32_t word, uint32_t column) {
  SourceLocation location;
  location.word = word;
  location.column = column;
  return location;
}
/// The line number: the lower 16 bits of the word.
inline uint32_t getSourceLine(const SourceLocation &location) { return location.word & 0xffffu; }
/// The source-string number: the upper 16 bits of the word.
inline uint32_t getSourceString(const SourceLocation &location) { return location.word >> 16; }
/// A 64-bit ordering key: the word shifted left by 16, OR the column.
inline uint64_t sourceLocationKey(const SourceLocation &location) {
  return (static_cast<uint64_t>(location.word) << 16) | location.column;
}

/// The text of a formatted source location (always NUL-terminated).
struct FormattedLocation {
  char text[64];
};

/// "string:line.column", "string:line" when the column is 0, or
/// "string:? " (with the blank) when the line is 0.
FormattedLocation formatSourceLocation(const SourceLocation &location);

/// Severities of InfoLog::appendMessage.
enum class MessageSeverity : uint32_t {
  None = 0,
  Warning = 1,
  Error = 2,
  InternalError = 3,
  Unimplemented = 4,
  Note = 5,
};

/// The text sink of one stage compile.
class InfoLog {
public:
  /// Mode bits.
  static constexpr uint32_t ModeStdout = 2; ///< also write every piece to stdout
  static constexpr uint32_t ModeAppend = 4; ///< append to the text

  InfoLog() = default;
  explicit InfoLog(uint32_t mode) : mode(mode) {}
  ~InfoLog();
  InfoLog(const InfoLog &) = delete;
  InfoLog &operator=(const InfoLog &) = delete;

  /// Appends a NUL-terminated text (and/or writes it to stdout, by mode).
  void append(const char *text);
  /// Appends \p length bytes of \p text.
  void append(const char *text, size_t length);
  /// Appends the text of a pool string.
  void appendPoolString(const PoolString *text);
  /// Appends \p value formatted with "%d"; returns the log for chaining.
  InfoLog &appendNumber(uint32_t value);
  /// Appends the severity prefix, the formatted location, ": ", the message
  /// and "\n". Counts nothing.
  void appendMessage(uint32_t severity, const char *message, const SourceLocation &location);

  /// The text, NUL-terminated (empty string when nothing was appended).
  const char *c_str() const { return text ? text : ""; }
  size_t length() const { return size; }
  bool empty() const { return size == 0; }
  bool contains(const char *needle) const;
  /// Empties the text, keeping its storage.
  void clear();

  uint32_t getMode() const { return mode; }
  void setMode(uint32_t newMode) { mode = newMode; }

private:
  bool growFor(size_t extra);

  char *text = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  uint32_t mode = ModeAppend;
};

/// Whatever can tell the current location of the scanner.
class ScannerLocationSource {
public:
  virtual SourceLocation getCurrentLocation() const = 0;

protected:
  ~ScannerLocationSource() = default;
};

/// The counted error and warning reporter of a parse.
class Diagnostics {
public:
  /// Binds the log; no scanner, both counters 0.
  void initialize(InfoLog *log);
  void resetCounts() { errorCount = warningCount = 0; }
  /// Attaches (or with null detaches) the scanner whose location the
  /// ...AtScannerLocation operations use.
  void attachScanner(const ScannerLocationSource *source) { scanner = source; }

  /// Writes one message line and counts it. The detail is formatted into a
  /// 400-byte buffer (cut at 399 bytes). Pass "" for an empty reason, token
  /// or format (no printf format attribute, so that "" stays warning-free).
  void report(bool isError, const SourceLocation &location, const char *reason, const char *token,
              const char *format, va_list arguments);
  void error(const SourceLocation &location, const char *reason, const char *token, const char *format,
             ...);
  void warning(const SourceLocation &location, const char *reason, const char *token, const char *format,
               ...);
  void errorAtScannerLocation(const char *reason, const char *token, const char *format, ...);
  void warningAtScannerLocation(const char *reason, const char *token, const char *format, ...);
  /// Appends "WARNING: ", the text and "\n"; counts nothing.
  void plainWarning(const char *text);
  /// Counts an error whose text another path has already written.
  void countError() { ++errorCount; }

  bool hasErrors() const { return errorCount != 0; }
  int32_t getErrorCount() const { return errorCount; }
  int32_t getWarningCount() const { return warningCount; }
  InfoLog *getLog() const { return log; }
  /// The attached scanner's current location, or {0, 0} without one.
  SourceLocation getScannerLocation() const;

private:
  InfoLog *log = nullptr;
  int32_t errorCount = 0;
  int32_t warningCount = 0;
  const ScannerLocationSource *scanner = nullptr;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_BASE_INFOLOG_H
