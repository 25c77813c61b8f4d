//===- core/glsl_fe/program_metadata/InterfaceLists.h - Stage interfaces ===//
//
// The lists through which a program's stages meet: the varying list a stage
// publishes its outputs in (VaryingList.h), the name-to-location binding
// tables of attributes and fragment outputs (AttributeBindings.h), and the
// program's transform-feedback varying list (XfbVaryingList.h). The
// fragment outputs use the attribute form of the binding table until their
// own form lands.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PROGRAM_METADATA_INTERFACELISTS_H
#define QA_CORE_GLSL_FE_PROGRAM_METADATA_INTERFACELISTS_H

#include "core/glsl_fe/program_metadata/AttributeBindings.h"
#include "core/glsl_fe/program_metadata/VaryingList.h"
#include "core/glsl_fe/program_metadata/XfbVaryingList.h"

#endif // QA_CORE_GLSL_FE_PROGRAM_METADATA_INTERFACELISTS_H
