//===- core/glsl_fe/base/ObjectInfoLog.h - Info log of shader objects -----===//
//
// The info-log string of shader, program and pipeline objects, with its two
// switches: show the category ("[Compiler] ") and show the name and number
// ("(name: 0) "). The front end fills the two logs of a CompileResult with
// it. This is the least form the compile driver needs; the shader-object
// folder takes it over when it lands, keeping this interface.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_BASE_OBJECTINFOLOG_H
#define QA_CORE_GLSL_FE_BASE_OBJECTINFOLOG_H

#include <cstddef>
#include <cstdint>

namespace qa {

class ObjectInfoLog {
public:
  ObjectInfoLog() = default;
  ObjectInfoLog(bool category, bool nameAndNumber) : showCategory(category), showNameAndNumber(nameAndNumber) {}
  ~ObjectInfoLog();
  ObjectInfoLog(const ObjectInfoLog &) = delete;
  ObjectInfoLog &operator=(const ObjectInfoLog &) = delete;

  /// Appends "[category] " and "(name: number) " as the switches say, then
  /// the message and "\n". False when memory ran out (nothing appended).
  bool appendLine(const char *category, const char *name, int32_t number, const char *message);

  /// Appends text as it stands (a log copied from another log). False when
  /// memory ran out (nothing appended).
  bool appendText(const char *text);

  /// The text, NUL-terminated.
  const char *getText() const { return text ? text : ""; }
  size_t length() const { return size; }
  /// Empties the log and frees its storage.
  void reset();

  bool showCategory = false;
  bool showNameAndNumber = false;

private:
  bool append(const char *piece, size_t count);

  char *text = nullptr;
  size_t size = 0;
  size_t capacity = 0;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_BASE_OBJECTINFOLOG_H
