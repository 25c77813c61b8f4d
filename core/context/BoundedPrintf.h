// The driver's bounded formatting helper.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace qa {

/// Formats into buffer. When limit <= size, writes at most limit bytes
/// (terminating NUL included); otherwise writes at most size bytes and puts a
/// NUL into the buffer's last byte. Returns the formatter's result: the
/// length the full text would have.
int boundedSnprintf(char* buffer, size_t size, size_t limit, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

/// boundedSnprintf() with a va_list.
int boundedVsnprintf(char* buffer, size_t size, size_t limit, const char* format, va_list args)
    __attribute__((format(printf, 4, 0)));

}  // namespace qa
