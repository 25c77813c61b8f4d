// The state getter: one table of state names answers glGetBooleanv,
// glGetIntegerv, glGetInteger64v, glGetFloatv, glGetFixedv and
// glGetDoublev. Each row reads the current context's state (or a limit, or
// a small computation) and hands it to a typed writer of the sink, which
// converts it to the caller's type.
//
// Before the lookup: a lost context records GL_CONTEXT_LOST, a legacy name
// in a core-profile context GL_INVALID_ENUM, a call inside glBegin/glEnd
// GL_INVALID_OPERATION; an unknown name, or a row whose availability test
// fails, GL_INVALID_ENUM. Nothing is written then (the few rows that write
// a value and still record an error say so).
#pragma once

#include "core/draw/StateValueSink.h"

#include <GL/glcorearb.h>

namespace qa {

/// Answers \p pname of the current context into \p sink.
void getStateValue(GLenum pname, const StateValueSink& sink);

/// The glGetDoublev form: the same rows, gates and errors.
void getStateValueDouble(GLenum pname, const StateValueSink& sink);

} // namespace qa
