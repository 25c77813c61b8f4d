// Allocation fault injection for the context-layer tests: the test program
// is linked with malloc and calloc wrapped and replaces the non-throwing
// operator new, so the Nth allocation made by the code under test, in any
// of these forms, can be made to fail.
#pragma once

namespace qa {

/// Lets skip allocations succeed, then fails every later one until
/// disarmAllocationFaults().
void failAllocationsAfter(int skip);

/// Lets skip allocations succeed, fails the next one and lets every later
/// one succeed again.
void failOneAllocationAfter(int skip);

/// Lets every allocation succeed again.
void disarmAllocationFaults();

/// Whether an allocation was refused since the last failAllocationsAfter().
bool allocationWasRefused();

/// Counts one allocation of a function the test program wraps itself
/// (beyond malloc, calloc and the non-throwing operator new) against the
/// armed faults: true when it is to be refused.
bool takeAllocationFault();

/// Whether allocations are being failed (failAllocationsAfter() without a
/// disarm since), and the calling thread is not inside the non-throwing
/// operator new: what a program's own replacement of the throwing operator
/// new asks to tell the driver's throwing allocations apart.
bool throwingAllocationWouldBeFailed();

/// Fails allocations for the life of the scope (after skip successes).
class ScopedAllocationFaults {
public:
  explicit ScopedAllocationFaults(int skip = 0) { failAllocationsAfter(skip); }
  ~ScopedAllocationFaults() { disarmAllocationFaults(); }
};

} // namespace qa
