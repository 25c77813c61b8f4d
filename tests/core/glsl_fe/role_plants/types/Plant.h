// Types use the pools and their own folder; the parse context is above them.
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/types/GlslType.h"
#include "core/context/Settings.h"
#include <cstdint>
