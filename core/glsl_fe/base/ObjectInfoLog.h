//===- core/glsl_fe/base/ObjectInfoLog.h - Info logs of GLSL objects ------===//
//
// The info log every shader, program and pipeline object carries twice: the
// infoLog (both switches off) is what glGet*InfoLog and GL_INFO_LOG_LENGTH
// report; the taggedLog (both on) receives the same kind of lines with
// their category and source position. Every diagnostic of the compiler, the
// linker and validation reaches a log as one appendLine().
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_BASE_OBJECTINFOLOG_H
#define QA_CORE_GLSL_FE_BASE_OBJECTINFOLOG_H

#include <cstddef>
#include <cstdint>

namespace qa {

/// Bytes of the buffer formatIntToBuffer() fills.
constexpr size_t kFormattedIntSize = 32;

/// Writes \p value with "%d" into \p buffer; its last byte is always NUL.
void formatIntToBuffer(char (&buffer)[kFormattedIntSize], int32_t value);

/// Writes ", <location>, \"<name>\"" into \p buffer of \p size bytes
/// (size > 0); its last byte is always NUL.
void formatLocationAndName(char *buffer, size_t size, int32_t location, const char *name);

class ObjectInfoLog {
public:
  ObjectInfoLog() = default;
  ObjectInfoLog(bool ids, bool category) : showIds(ids), showCategory(category) {}
  ~ObjectInfoLog();
  ObjectInfoLog(const ObjectInfoLog &) = delete;
  ObjectInfoLog &operator=(const ObjectInfoLog &) = delete;

  /// Appends one line: "[category] " when showCategory, "(name: number) "
  /// when showIds, then the message unchanged and "\n". When memory runs
  /// out the log keeps what it held before the call.
  void appendLine(const char *category, const char *name, int32_t number, const char *message);

  /// Appends text as it stands (a log copied from another log). False when
  /// memory ran out (nothing appended).
  bool appendText(const char *text);

  /// The text, NUL-terminated.
  const char *getText() const { return text ? text : ""; }
  size_t length() const { return size; }
  /// Empties the log and frees its storage; the switches stay.
  void reset();

  bool showIds = false;
  bool showCategory = false;

private:
  bool append(const char *piece, size_t count);

  char *text = nullptr;
  size_t size = 0;
  size_t capacity = 0;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_BASE_OBJECTINFOLOG_H
