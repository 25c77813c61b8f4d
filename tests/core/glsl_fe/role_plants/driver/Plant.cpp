// The compile driver may use every role below it.
#include "core/glsl_fe/base/InfoLog.h"
#include "core/glsl_fe/builtins/BuiltinTables.h"
#include "core/glsl_fe/parser/Scanner.h"
#include "core/glsl_fe/preprocessor/Preprocessor.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/GlslType.h"
