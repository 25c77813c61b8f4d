// Driver-global initialisation: the process-wide mutexes (declared in
// DriverMutexes.h), the numeric tables other subsystems read, and the
// null-driver patches of the static dispatch tables.
//
// initDriverGlobals runs once while the library is loaded, before any
// screen or context exists. The mutexes live until destroyDriverMutexes at
// unload.
#pragma once

#include "core/context/DriverMutexes.h"
#include "core/dispatch/GlTypes.h"

#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace qa {

/// Allocates the storage of one mutex; null on failure.
using MutexAllocator = void* (*)(size_t size);

/// Creates the mutexes, builds the numeric tables and, when OGL_nullDriver
/// is set, patches the static tables. True when every mutex exists.
bool initDriverGlobals();

/// initDriverGlobals with the mutex storage taken from allocate; the
/// failure paths are reached through it.
bool initDriverGlobalsUsing(MutexAllocator allocate);

/// Destroys the mutexes and resets their pointers (driver unload).
void destroyDriverMutexes();

/// Destroys one of the mutexes above and clears its pointer.
void destroyDriverMutex(pthread_mutex_t*& mutex);

/// Replaces the slots that mask selects in execDispatch, gles2Dispatch and
/// gles1Dispatch; any non-zero mask replaces glGetError. The display-list
/// tables and the debug table are never changed. Must run before contexts
/// copy execDispatch and while no other thread calls through the tables.
void applyNullDriverPatches(uint32_t mask);

/// Null-driver glMapBuffer: a process-wide scratch block of at least 1 MiB.
void* APIENTRY nullDriverMapBuffer(GLenum target, GLenum access);

/// Null-driver glMapBufferRange: the scratch block, grown to length; null
/// when it cannot be allocated or length does not fit its 32-bit size.
void* APIENTRY nullDriverMapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length,
                                        GLbitfield access);

/// log2(1 + i / 128) for i = 0 to 127, as single-precision floats.
constexpr size_t kLog2TableSize = 128;
void buildLog2Table();
const float* log2Table();

/// {intercept, slope} chords approximating e^(-x) over 48 segments from 0
/// to 7, followed by a pair of zeros.
struct ExpSegment {
  float intercept;
  float slope;
};
constexpr size_t kExpSegmentCount = 49;
void buildExpSegmentTable();
const ExpSegment* expSegmentTable();

} // namespace qa
