// The tree uses types only: not the preprocessor, not the front end's own
// contract, and never a header by a bare name.
#include "core/glsl_fe/preprocessor/Preprocessor.h"
#include "core/glsl_fe/types/GlslType.h"
  #  include "core/glsl_fe/GlslFrontEnd.h"
#include "TreeNode.h"
