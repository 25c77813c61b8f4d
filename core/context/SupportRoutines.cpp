// Allocation with a source location and the bounded debug-text formatters.
#include "core/context/SupportRoutines.h"

#include <cstdio>
#include <cstdlib>

namespace qa {

void* allocTracked(size_t size, const char* sourceFile, int line) { return std::malloc(size); }

void freeTracked(void* pointer, const char* sourceFile, int line) { std::free(pointer); }

int formatDebugText(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(buffer, size, format, args);
  va_end(args);
  // Guards the index: with size 0, size - 1 would wrap around. With size 4, "abcdef" leaves "abc"
  // and returns 6.
  if (size > 0)
    buffer[size - 1] = 0;
  return length;
}

int formatDebugTextV(char* buffer, size_t size, const char* format, va_list args) {
  // vsnprintf uses up the list it walks, so the copy leaves args valid for the caller to format
  // again.
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(buffer, size, format, copy);
  va_end(copy);
  return length;
}

} // namespace qa
