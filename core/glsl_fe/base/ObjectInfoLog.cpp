//===- core/glsl_fe/base/ObjectInfoLog.cpp - Info logs of GLSL objects ----===//
#include "core/glsl_fe/base/ObjectInfoLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qa {

// Keeps an object's log in one heap buffer that grows by doubling. Both appendText and appendLine
// build on the private append, which stores a whole piece or nothing; appendLine chains several
// such pieces and undoes them together if one fails.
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
    // With capacity 64 and 60 bytes held, 10 more need 71 with the NUL, so doubling to 128 wins;
    // 100 more need 161, which is taken exactly.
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

void ObjectInfoLog::appendLine(const char *category, const char *name, int32_t number, const char *message) {
  const size_t before = size;
  bool appended = true;
  if (showCategory)
    appended = append("[", 1) && append(category, std::strlen(category)) && append("] ", 2);
  if (appended && showIds) {
    char digits[kFormattedIntSize];
    formatIntToBuffer(digits, number);
    appended = append("(", 1) && append(name, std::strlen(name)) && append(": ", 2) &&
               append(digits, std::strlen(digits)) && append(") ", 2);
  }
  appended = appended && append(message, std::strlen(message)) && append("\n", 1);
  // Cutting back to the old size removes a half-written line but keeps any enlarged storage. A
  // null text means nothing was ever stored, so size is still 0.
  if (!appended && text) {
    size = before;
    text[size] = '\0';
  }
}

void formatIntToBuffer(char (&buffer)[kFormattedIntSize], int32_t value) {
  std::snprintf(buffer, kFormattedIntSize, "%d", value);
  buffer[kFormattedIntSize - 1] = '\0';
}

void formatLocationAndName(char *buffer, size_t size, int32_t location, const char *name) {
  std::snprintf(buffer, size, ", %d, \"%s\"", location, name);
  buffer[size - 1] = '\0';
}

} // namespace qa
