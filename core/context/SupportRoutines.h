// Small process-wide helpers of the context layer: allocation that carries
// a source location, and the bounded formatters of the debug-output code.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace qa {

/// malloc(size); the location is accepted for callers that pass one.
void* allocTracked(size_t size, const char* sourceFile, int line);

/// free(pointer).
void freeTracked(void* pointer, const char* sourceFile, int line);

/// Formats into size bytes of buffer and always terminates it (an empty
/// string when size is 1); nothing is written when size is 0. Returns the
/// length the whole text would have had.
int formatDebugText(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/// vsnprintf into size bytes from a copy of args; returns what vsnprintf
/// returned. Adds no terminator beyond what vsnprintf writes.
int formatDebugTextV(char* buffer, size_t size, const char* format, va_list args);

} // namespace qa
