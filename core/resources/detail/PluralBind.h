// What the plural buffer binds (glBindBuffersRange, glBindBuffersBase)
// share between the numbered-point tables and transform feedback objects:
// the texts of their errors and the checks that record them.
#pragma once

#include "core/context/GlContext.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa::detail {

// The texts of the plural binds' errors, spacing as the driver has always
// given them.
inline constexpr const char* kPluralSpanTooLarge =
    "Unable to bind buffers. first (%u) + count (%i) is greater than thenumber of "
    "target-specific indexed binding points (%u).";
inline constexpr const char* kPluralInvalidName =
    "Unable to bind buffer atbuffers[%i]. Buffer name (%u) is invalid.";
inline constexpr const char* kPluralNegativeOffset =
    "Unable to bind buffer atbuffers[%i]. offsets[%i] is less than zero.";
inline constexpr const char* kPluralNonPositiveSize =
    "Unable to bind buffer atbuffers[%i]. sizes[%i] is less than or equal to zero.";
inline constexpr const char* kPluralBindFailed = "Unable to bind buffer atbuffers[%i].";

/// Whether first + count stays within pointCount, tested in 64 bits so that
/// a first near 2^32 cannot wrap below it; GL_INVALID_VALUE for a negative
/// count, GL_INVALID_OPERATION with its text for a span past the points.
bool pluralSpanFits(GlContext* ctx, uint32_t first, GLsizei count, uint32_t pointCount);

/// Whether the non-zero name buffers[i] has a buffer object; the
/// invalid-name error otherwise. The caller holds the buffer table's lock.
bool pluralNameHasBuffer(GlContext* ctx, uint32_t name, GLsizei i);

/// The checks of one glBindBuffersRange entry that every target makes: the
/// name has a buffer, the offset is not negative and a bound range is not
/// empty. False after recording the entry's error.
bool pluralRangeEntryValid(GlContext* ctx, GLsizei i, uint32_t name, GLintptr offset,
                           GLsizeiptr size);

} // namespace qa::detail
