//===- core/glsl_fe/base/ObjectInfoLog.cpp - Info log of shader objects ---===//
#include "core/glsl_fe/base/ObjectInfoLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qa {

ObjectInfoLog::~ObjectInfoLog() { std::free(text); }

void ObjectInfoLog::reset() {
  std::free(text);
  text = nullptr;
  size = 0;
  capacity = 0;
}

bool ObjectInfoLog::appendText(const char *piece) { return append(piece, std::strlen(piece)); }

bool ObjectInfoLog::append(const char *piece, size_t count) {
  if (count > SIZE_MAX / 2 - size)
    return false;
  if (size + count + 1 > capacity) {
    size_t grown = capacity * 2 > size + count + 1 ? capacity * 2 : size + count + 1;
    char *storage = static_cast<char *>(std::realloc(text, grown));
    if (!storage)
      return false;
    text = storage;
    capacity = grown;
  }
  std::memcpy(text + size, piece, count);
  size += count;
  text[size] = '\0';
  return true;
}

bool ObjectInfoLog::appendLine(const char *category, const char *name, int32_t number, const char *message) {
  size_t before = size;
  bool ok = true;
  if (showCategory)
    ok = append("[", 1) && append(category, std::strlen(category)) && append("] ", 2);
  if (ok && showNameAndNumber) {
    char digits[16];
    int length = std::snprintf(digits, sizeof digits, "%d", number);
    ok = append("(", 1) && append(name, std::strlen(name)) && append(": ", 2) && append(digits, size_t(length)) &&
         append(") ", 2);
  }
  ok = ok && append(message, std::strlen(message)) && append("\n", 1);
  if (!ok && text) {
    size = before;
    text[size] = '\0';
  }
  return ok;
}

} // namespace qa
