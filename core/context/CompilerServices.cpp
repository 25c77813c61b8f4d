// The installed compiler operations of the context layer.
#include "core/context/CompilerServices.h"

namespace qa {
namespace {

ContextCompilerOps gOps = {};

} // namespace

void setContextCompilerOps(const ContextCompilerOps& ops) { gOps = ops; }

const ContextCompilerOps& contextCompilerOps() { return gOps; }

} // namespace qa
