// The preprocessor never includes the parser.
#include "core/glsl_fe/parser/Scanner.h"
#include "core/glsl_fe/types/ExtensionState.h"
