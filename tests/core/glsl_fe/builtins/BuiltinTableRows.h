//===- tests/core/glsl_fe/builtins/BuiltinTableRows.h - Expected built-in rows -===//
//
// The built-in vocabulary as the front end must offer it, written out by hand
// from the language's definition of each built-in: per name, its groups of
// declarations (operator, stages, desktop and ES availability record, how
// many overloads), and the 92 availability records (first, deprecated-from
// and removed-from version index, condition, extensions). The tests compare
// the driver's tables and the declarations it makes against these rows, so
// the rows must never be derived from the driver's own tables.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "core/glsl_fe/builtins/BuiltinTables.h"
#include "core/glsl_fe/tree/TreeNode.h"

#include <cstdint>

namespace qa {
namespace expected {

/// Stage bits: vertex 1, tessellation control 2, tessellation evaluation 4,
/// geometry 8, fragment 16, compute 32.
struct DeclarationGroup {
  // The operator does not identify the name: intBitsToFloat carries OpFloatBitsToInt, and
  // texture2DRect shares OpTexture2D with texture2D. One name can also mix operators, as atan does
  // with OpAtan2 before OpAtan, or end in a call by name, as the last group of texture2D does with
  // 0. Since 0 is a real value here (atomicAdd, imageLoad, barrier) and is also what an unused
  // group is filled with, it cannot be used to find the end of the list; only count can.
  int16_t op; ///< kBuiltinDeclaresObject, 0 for a call by name, else the operator
  // The bits are added, so 63 is every stage, 31 is every stage but compute, and 17 is vertex plus
  // fragment. gl_FogFragCoord needs one group with 17 for those two stages, while gl_Color has
  // separate groups for 1 and 16 with otherwise equal columns, because each stands for its own
  // declaration. Groups of one name may overlap: gl_Layer has two groups for stage 16 that differ
  // in their availability. This column and the next three share a type and are filled by position,
  // so two swapped numbers still compile.
  uint8_t stageMask;
  // This is a position in kAvailabilityRows, not a version, and must stay below 92. Record 4 is
  // the one to use for a built-in that desktop does not offer: its first version is 15 and it
  // lists no extension, as for gl_BoundingBox. An overload that arrived later gets its own group:
  // abs points at record 1 (from 110) for its first four overloads, at record 32 (from 130 or
  // GL_EXT_gpu_shader4) for the next four, and at record 35 (from 150 or GL_ARB_gpu_shader_fp64)
  // for the last four.
  uint8_t desktopAvailability;
  // Indexes the same table as the desktop column. A value of 0 does not mean absent: record 0 is
  // available from 100 es, and absence is written as 4. The two columns must be kept apart because
  // ES indices follow the desktop ones: 300 es is 12, so a plain comparison with a desktop record
  // whose first version is 0 would pass although that record says nothing about ES. An
  // extension-only record can serve both columns, as record 79 does for gl_InstanceIDEXT. For dFdx
  // the value 28 means from 300 es, or earlier with GL_OES_standard_derivatives.
  uint8_t esAvailability;
  // The counts of a name add up to its number of overloads: clamp has 7 + 14 + 7 = 28, and
  // textureGather has 21 + 7 + 7 = 35. Because a group covers consecutive records, the order of
  // the groups is part of what is expected, and a reader has to advance by count before it moves
  // to the next group. Unused groups are zero-filled by the aggregate initialization, which is
  // where the ending 0 comes from. A row that uses all its groups has no such ending, so a loop
  // also has to stop at the array's size.
  uint8_t count; ///< consecutive records sharing these columns; 0 ends the list
};

// One row holds everything expected of one name, so a name must not be given a second row; further
// declarations become further groups. The order is by character code, which puts capitals before
// small letters and a shorter name before its extensions: EndStreamPrimitive precedes abs, atan
// precedes atanh, and textureQueryLOD precedes textureQueryLevels, which precedes textureQueryLod.
// A new row has to go in at that place, not at the end or next to a related name. The type must
// stay a plain aggregate, since the table is a constexpr list of nested braces.
struct NameRow {
  // Points at a string literal, so it is valid for the whole run and nobody frees it. Compare it
  // by content, not by pointer. Case and suffix matter: textureQueryLOD and textureQueryLod are
  // separate rows with different desktop records, 71 with an extension and 72 without one, and
  // gl_BoundingBox (record 64 on ES) is separate from gl_BoundingBoxEXT (record 63). Not every
  // object row names a variable; gl_DepthRangeParameters, for example, is a structure type in the
  // language.
  const char *name;
  // Twelve is exactly what the largest row, texture, needs: its groups cover 1 + 1 + 8 + 3 + 1 + 8
  // + 7 + 4 + 6 + 3 + 8 + 8 = 58 overloads and leave no zero group behind them. A thirteenth group
  // in any row is a compile error until the size is raised. EmitVertex, by contrast, has one group
  // followed by eleven zero-filled ones. Any code that walks the list therefore needs both tests,
  // index below 12 and count not 0, with the index tested first.
  DeclarationGroup groups[12];
};

// A record is known only by its position, which the group columns store as a number. Append new
// records at the end: inserting or removing one in the middle would silently give other built-ins
// the wrong availability, and the trailing number comments would no longer match. As an example,
// gl_FragColor has records 10 and 51. Record 10 is {0, 2, 15}, so on desktop it exists from 110 on
// and is deprecated from 130 but not removed. Record 51 is {11, 12, 12}, so on ES it exists in 100
// es alone.
struct AvailabilityRow {
  // The lowest version that has the built-in without an extension. With 15 no version reaches it,
  // so the extensions are the only way in: record 33 is offered through GL_EXT_gpu_shader4 alone,
  // and record 4, which names no extension, is not offered at all. The same extension can stand
  // beside different first versions, as in records 78 (120), 32 (130), 87 (150) and 33 (never), so
  // an extension name does not determine the record. In each record the three version fields are
  // in rising or equal order.
  uint32_t firstVersion; ///< version indices: 110 = 0 ... 440 = 10, 100 es = 11 ... 320 es = 14, never = 15
  // The first version in which use is deprecated; the built-in is still there until removedFrom.
  // Deprecated without removal is a normal state: record 10 has 2 here and 15 in the next field,
  // so texture2D is deprecated on desktop from 130 through 440 yet stays available. The value may
  // equal firstVersion, as in record 66 with {4, 4, 15}, where the geometry stage's gl_FrontColor
  // is deprecated from the very version that introduces it. A value of 15 means it is never
  // deprecated.
  uint32_t deprecatedFrom;
  // The first version without the built-in, so the bound is exclusive. Record 8 is {0, 2, 3}:
  // gl_Vertex is plain in 110 and 120, deprecated in 130 and gone from 140. Record 9 is {0, 4, 4},
  // where deprecation and removal fall together at 150, so gl_MaxTextureUnits has no version in
  // which it is merely deprecated. The value 15 lies above every real index, which makes a plain
  // less-than test work for built-ins that are not removed. When firstVersion is 15 too, the
  // version range is empty.
  uint32_t removedFrom;
  // Most records have 0 here. A nonzero value is part of a record's identity, because some records
  // differ in nothing else: 61 and 62 have the same version and extension but conditions 1 and 2,
  // and gl_in has a separate group for each of them in both tessellation stages. Likewise the ES
  // records 5, 6 and 7 behind gl_MaxDrawBuffers all start at 100 es and are told apart only by 6,
  // 4 and 5. Merging records that look alike without comparing this field would lose declarations.
  uint32_t condition;
  // The names are alternatives to reaching firstVersion and to each other: record 30 is met from
  // 330 on, or by GL_ARB_gpu_shader5, or by GL_ARB_shader_bit_encoding. Missing names are null
  // pointers, both for {} and the second when one is given, so test for null before comparing or
  // printing. Where there are two, they stand in strcmp order, so a comparison element by element
  // needs the other side in that order too. A third name does not compile until the array is
  // enlarged.
  const char *extensions[2];
};

/// Every built-in name in strcmp order.
constexpr NameRow kNameRows[] = {
    {"EmitStreamVertex", {{OpEmitStreamVertex, 8, 36, 4, 1}}},
    {"EmitVertex", {{OpEmitVertex, 8, 65, 12, 1}}},
    {"EndPrimitive", {{OpEndPrimitive, 8, 65, 12, 1}}},
    {"EndStreamPrimitive", {{OpEndStreamPrimitive, 8, 36, 4, 1}}},
    {"abs", {{OpAbs, 63, 1, 0, 4}, {OpAbs, 63, 32, 17, 4}, {OpAbs, 63, 35, 4, 4}}},
    {"acos", {{OpAcos, 63, 1, 0, 4}}},
    {"acosh", {{OpAcosh, 63, 16, 17, 4}}},
    {"all", {{OpAll, 63, 1, 0, 3}}},
    {"any", {{OpAny, 63, 1, 0, 3}}},
    {"asin", {{OpAsin, 63, 1, 0, 4}}},
    {"asinh", {{OpAsinh, 63, 16, 17, 4}}},
    {"atan", {{OpAtan2, 63, 1, 0, 4}, {OpAtan, 63, 1, 0, 4}}},
    {"atanh", {{OpAtanh, 63, 16, 17, 4}}},
    {"atomicAdd", {{0, 63, 49, 20, 2}}},
    {"atomicAnd", {{0, 63, 49, 20, 2}}},
    {"atomicCompSwap", {{0, 63, 49, 20, 2}}},
    {"atomicCounter", {{0, 63, 21, 20, 1}}},
    {"atomicCounterDecrement", {{0, 63, 21, 20, 1}}},
    {"atomicCounterIncrement", {{0, 63, 21, 20, 1}}},
    {"atomicExchange", {{0, 63, 49, 20, 2}}},
    {"atomicMax", {{0, 63, 49, 20, 2}}},
    {"atomicMin", {{0, 63, 49, 20, 2}}},
    {"atomicOr", {{0, 63, 49, 20, 2}}},
    {"atomicXor", {{0, 63, 49, 20, 2}}},
    {"barrier", {{0, 2, 26, 15, 1}, {0, 32, 27, 20, 1}}},
    {"beginFragmentShaderOrderingZAREL", {{OpBeginFragmentShaderOrderingZAREL, 16, 45, 44, 1}}},
    {"beginInvocationInterlockARB", {{OpBeginInvocationInterlockARB, 16, 47, 46, 1}}},
    {"bitCount", {{OpBitCount, 63, 36, 20, 8}}},
    {"bitfieldExtract", {{OpBitfieldExtract, 63, 36, 20, 8}}},
    {"bitfieldInsert", {{OpBitfieldInsert, 63, 36, 20, 8}}},
    {"bitfieldReverse", {{OpBitfieldReverse, 63, 36, 20, 8}}},
    {"ceil", {{OpCeil, 63, 1, 0, 4}, {OpCeil, 63, 35, 4, 4}}},
    {"clamp", {{OpClamp, 63, 1, 0, 7}, {OpClamp, 63, 32, 17, 14}, {OpClamp, 63, 35, 4, 7}}},
    {"cos", {{OpCos, 63, 1, 0, 4}}},
    {"cosh", {{OpCosh, 63, 16, 17, 4}}},
    {"cross", {{OpCross, 63, 1, 0, 1}, {OpCross, 63, 35, 4, 1}}},
    {"dFdx", {{OpDFdx, 16, 1, 28, 4}}},
    {"dFdxCoarse", {{OpDFdxCoarse, 16, 29, 4, 4}}},
    {"dFdxFine", {{OpDFdxFine, 16, 29, 4, 4}}},
    {"dFdy", {{OpDFdy, 16, 1, 28, 4}}},
    {"dFdyCoarse", {{OpDFdyCoarse, 16, 29, 4, 4}}},
    {"dFdyFine", {{OpDFdyFine, 16, 29, 4, 4}}},
    {"degrees", {{OpDegrees, 63, 1, 0, 4}}},
    {"determinant", {{OpDeterminant, 63, 13, 17, 3}, {OpDeterminant, 63, 35, 4, 3}}},
    {"distance", {{OpDistance, 63, 1, 0, 4}, {OpDistance, 63, 35, 4, 4}}},
    {"dot", {{OpDot, 63, 1, 0, 4}, {OpDot, 63, 35, 4, 4}}},
    {"endInvocationInterlockARB", {{OpEndInvocationInterlockARB, 16, 47, 46, 1}}},
    {"equal", {{OpVectorEqual, 63, 1, 0, 9}, {OpVectorEqual, 63, 32, 17, 3}, {OpVectorEqual, 63, 35, 4, 3}}},
    {"exp", {{OpExp, 63, 1, 0, 4}}},
    {"exp2", {{OpExp2, 63, 1, 0, 4}}},
    {"faceforward", {{OpFaceforward, 63, 1, 0, 4}, {OpFaceforward, 63, 35, 4, 4}}},
    {"findLSB", {{OpFindLSB, 63, 36, 20, 8}}},
    {"findMSB", {{OpFindMSB, 63, 36, 20, 8}}},
    {"floatBitsToInt", {{OpFloatBitsToInt, 63, 30, 17, 4}}},
    {"floatBitsToUint", {{OpFloatBitsToUint, 63, 30, 17, 4}}},
    {"floor", {{OpFloor, 63, 1, 0, 4}, {OpFloor, 63, 35, 4, 4}}},
    {"fma", {{OpFma, 63, 35, 4, 4}, {OpFma, 63, 36, 37, 4}}},
    {"fract", {{OpFract, 63, 1, 0, 4}, {OpFract, 63, 35, 4, 4}}},
    {"frexp", {{OpFrexp, 63, 35, 4, 4}, {OpFrexp, 63, 36, 20, 4}}},
    {"ftransform", {{OpFtransform, 1, 8, 4, 1}}},
    {"fwidth", {{OpFwidth, 16, 1, 28, 4}}},
    {"fwidthCoarse", {{OpFwidthCoarse, 16, 29, 4, 4}}},
    {"fwidthFine", {{OpFwidthFine, 16, 29, 4, 4}}},
    {"gl_BackColor", {{kBuiltinDeclaresObject, 4, 62, 4, 1}, {kBuiltinDeclaresObject, 8, 66, 12, 1}, {kBuiltinDeclaresObject, 1, 8, 4, 1}}},
    {"gl_BackColorIn", {{kBuiltinDeclaresObject, 8, 67, 12, 1}}},
    {"gl_BackLightModelProduct", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_BackLightProduct", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_BackMaterial", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_BackSecondaryColor", {{kBuiltinDeclaresObject, 4, 62, 4, 1}, {kBuiltinDeclaresObject, 8, 66, 12, 1}, {kBuiltinDeclaresObject, 1, 8, 4, 1}}},
    {"gl_BackSecondaryColorIn", {{kBuiltinDeclaresObject, 8, 67, 12, 1}}},
    {"gl_BaseInstanceARB", {{kBuiltinDeclaresObject, 1, 80, 4, 1}}},
    {"gl_BaseVertexARB", {{kBuiltinDeclaresObject, 1, 80, 4, 1}}},
    {"gl_BoundingBox", {{kBuiltinDeclaresObject, 2, 4, 64, 1}}},
    {"gl_BoundingBoxEXT", {{kBuiltinDeclaresObject, 2, 4, 63, 1}}},
    {"gl_ClipDistance", {{kBuiltinDeclaresObject, 4, 26, 15, 1}, {kBuiltinDeclaresObject, 8, 13, 4, 1}, {kBuiltinDeclaresObject, 1, 16, 15, 1}, {kBuiltinDeclaresObject, 16, 16, 4, 1}}},
    {"gl_ClipPlane", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_ClipVertex", {{kBuiltinDeclaresObject, 4, 62, 4, 1}, {kBuiltinDeclaresObject, 8, 66, 12, 1}, {kBuiltinDeclaresObject, 1, 8, 15, 1}}},
    {"gl_ClipVertexIn", {{kBuiltinDeclaresObject, 8, 67, 12, 1}}},
    {"gl_Color", {{kBuiltinDeclaresObject, 1, 8, 4, 1}, {kBuiltinDeclaresObject, 16, 8, 4, 1}}},
    {"gl_DepthRange", {{kBuiltinDeclaresObject, 63, 1, 0, 1}}},
    {"gl_DepthRangeParameters", {{kBuiltinDeclaresObject, 63, 1, 0, 1}}},
    {"gl_DrawIDARB", {{kBuiltinDeclaresObject, 1, 80, 4, 1}}},
    {"gl_EyePlaneQ", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_EyePlaneR", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_EyePlaneS", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_EyePlaneT", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_Fog", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_FogCoord", {{kBuiltinDeclaresObject, 1, 8, 4, 1}}},
    {"gl_FogFragCoord", {{kBuiltinDeclaresObject, 4, 62, 4, 1}, {kBuiltinDeclaresObject, 8, 66, 12, 1}, {kBuiltinDeclaresObject, 17, 8, 4, 1}}},
    {"gl_FogFragCoordIn", {{kBuiltinDeclaresObject, 8, 67, 12, 1}}},
    {"gl_FogParameters", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_FragColor", {{kBuiltinDeclaresObject, 16, 10, 51, 1}}},
    {"gl_FragCoord", {{kBuiltinDeclaresObject, 16, 1, 0, 1}}},
    {"gl_FragData", {{kBuiltinDeclaresObject, 16, 10, 51, 1}}},
    {"gl_FragDepth", {{kBuiltinDeclaresObject, 16, 1, 83, 1}}},
    {"gl_FragDepthEXT", {{kBuiltinDeclaresObject, 16, 4, 84, 1}}},
    {"gl_FragStencilRefARB", {{kBuiltinDeclaresObject, 16, 85, 4, 1}}},
    {"gl_FrontColor", {{kBuiltinDeclaresObject, 4, 62, 4, 1}, {kBuiltinDeclaresObject, 8, 66, 12, 1}, {kBuiltinDeclaresObject, 1, 8, 4, 1}}},
    {"gl_FrontColorIn", {{kBuiltinDeclaresObject, 8, 67, 12, 1}}},
    {"gl_FrontFacing", {{kBuiltinDeclaresObject, 16, 1, 0, 1}}},
    {"gl_FrontLightModelProduct", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_FrontLightProduct", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_FrontMaterial", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_FrontSecondaryColor", {{kBuiltinDeclaresObject, 4, 62, 4, 1}, {kBuiltinDeclaresObject, 8, 66, 12, 1}, {kBuiltinDeclaresObject, 1, 8, 4, 1}}},
    {"gl_FrontSecondaryColorIn", {{kBuiltinDeclaresObject, 8, 67, 12, 1}}},
    {"gl_GlobalInvocationID", {{kBuiltinDeclaresObject, 32, 27, 20, 1}}},
    {"gl_HelperInvocation", {{kBuiltinDeclaresObject, 16, 4, 20, 1}}},
    {"gl_InstanceID", {{kBuiltinDeclaresObject, 1, 78, 17, 1}}},
    {"gl_InstanceIDARB", {{kBuiltinDeclaresObject, 1, 81, 4, 1}}},
    {"gl_InstanceIDEXT", {{kBuiltinDeclaresObject, 1, 79, 79, 1}}},
    {"gl_InvocationID", {{kBuiltinDeclaresObject, 2, 26, 15, 1}, {kBuiltinDeclaresObject, 8, 36, 12, 1}}},
    {"gl_LastFragData", {{kBuiltinDeclaresObject, 16, 86, 0, 1}}},
    {"gl_Layer", {{kBuiltinDeclaresObject, 8, 65, 12, 1}, {kBuiltinDeclaresObject, 16, 4, 12, 1}, {kBuiltinDeclaresObject, 16, 89, 4, 1}, {kBuiltinDeclaresObject, 1, 90, 4, 1}}},
    {"gl_LightModel", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_LightModelParameters", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_LightModelProducts", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_LightProducts", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_LightSource", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_LightSourceParameters", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_LocalInvocationID", {{kBuiltinDeclaresObject, 32, 27, 20, 1}}},
    {"gl_LocalInvocationIndex", {{kBuiltinDeclaresObject, 32, 27, 20, 1}}},
    {"gl_MaterialParameters", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_MaxAtomicCounterBindings", {{kBuiltinDeclaresObject, 63, 21, 20, 1}}},
    {"gl_MaxAtomicCounterBufferSize", {{kBuiltinDeclaresObject, 63, 21, 20, 1}}},
    {"gl_MaxClipDistances", {{kBuiltinDeclaresObject, 63, 16, 15, 1}}},
    {"gl_MaxClipPlanes", {{kBuiltinDeclaresObject, 63, 8, 4, 1}}},
    {"gl_MaxCombinedAtomicCounterBuffers", {{kBuiltinDeclaresObject, 63, 21, 20, 1}}},
    {"gl_MaxCombinedAtomicCounters", {{kBuiltinDeclaresObject, 63, 21, 20, 1}}},
    {"gl_MaxCombinedImageUniforms", {{kBuiltinDeclaresObject, 63, 22, 20, 1}}},
    {"gl_MaxCombinedImageUnitsAndFragmentOutputs", {{kBuiltinDeclaresObject, 63, 22, 20, 1}, {kBuiltinDeclaresObject, 63, 22, 4, 1}}},
    {"gl_MaxCombinedShaderOutputResources", {{kBuiltinDeclaresObject, 63, 24, 20, 1}}},
    {"gl_MaxCombinedTextureImageUnits", {{kBuiltinDeclaresObject, 63, 1, 2, 1}, {kBuiltinDeclaresObject, 63, 4, 3, 1}}},
    {"gl_MaxComputeAtomicCounterBuffers", {{kBuiltinDeclaresObject, 63, 27, 20, 1}}},
    {"gl_MaxComputeAtomicCounters", {{kBuiltinDeclaresObject, 63, 27, 20, 1}}},
    {"gl_MaxComputeImageUniforms", {{kBuiltinDeclaresObject, 63, 27, 20, 1}}},
    {"gl_MaxComputeTextureImageUnits", {{kBuiltinDeclaresObject, 63, 27, 20, 1}}},
    {"gl_MaxComputeUniformComponents", {{kBuiltinDeclaresObject, 63, 27, 20, 1}}},
    {"gl_MaxComputeWorkGroupCount", {{kBuiltinDeclaresObject, 63, 27, 20, 1}}},
    {"gl_MaxComputeWorkGroupSize", {{kBuiltinDeclaresObject, 63, 27, 20, 1}}},
    {"gl_MaxDrawBuffers", {{kBuiltinDeclaresObject, 63, 1, 5, 1}, {kBuiltinDeclaresObject, 63, 4, 6, 1}, {kBuiltinDeclaresObject, 63, 4, 7, 1}}},
    {"gl_MaxFragmentAtomicCounterBuffers", {{kBuiltinDeclaresObject, 63, 21, 20, 1}}},
    {"gl_MaxFragmentAtomicCounters", {{kBuiltinDeclaresObject, 63, 21, 20, 1}}},
    {"gl_MaxFragmentImageUniforms", {{kBuiltinDeclaresObject, 63, 22, 20, 1}}},
    {"gl_MaxFragmentInputComponents", {{kBuiltinDeclaresObject, 63, 13, 12, 1}}},
    {"gl_MaxFragmentInputVectors", {{kBuiltinDeclaresObject, 63, 19, 17, 1}}},
    {"gl_MaxFragmentIntermediateComponentsZAREL", {{kBuiltinDeclaresObject, 16, 82, 82, 1}}},
    {"gl_MaxFragmentUniformComponents", {{kBuiltinDeclaresObject, 63, 1, 4, 1}}},
    {"gl_MaxFragmentUniformVectors", {{kBuiltinDeclaresObject, 63, 1, 0, 1}}},
    {"gl_MaxGeometryAtomicCounterBuffers", {{kBuiltinDeclaresObject, 63, 21, 20, 1}}},
    {"gl_MaxGeometryAtomicCounters", {{kBuiltinDeclaresObject, 63, 21, 20, 1}}},
    {"gl_MaxGeometryImageUniforms", {{kBuiltinDeclaresObject, 63, 22, 20, 1}}},
    {"gl_MaxGeometryInputComponents", {{kBuiltinDeclaresObject, 63, 13, 12, 1}}},
    {"gl_MaxGeometryOutputComponents", {{kBuiltinDeclaresObject, 63, 13, 12, 1}}},
    {"gl_MaxGeometryOutputVertices", {{kBuiltinDeclaresObject, 63, 13, 12, 1}}},
    {"gl_MaxGeometryTextureImageUnits", {{kBuiltinDeclaresObject, 63, 13, 12, 1}}},
    {"gl_MaxGeometryTotalOutputComponents", {{kBuiltinDeclaresObject, 63, 13, 12, 1}}},
    {"gl_MaxGeometryUniformComponents", {{kBuiltinDeclaresObject, 63, 13, 12, 1}}},
    {"gl_MaxGeometryVaryingComponents", {{kBuiltinDeclaresObject, 63, 13, 12, 1}}},
    {"gl_MaxImageSamples", {{kBuiltinDeclaresObject, 63, 22, 20, 1}}},
    {"gl_MaxImageUnits", {{kBuiltinDeclaresObject, 63, 22, 20, 1}}},
    {"gl_MaxLights", {{kBuiltinDeclaresObject, 63, 8, 4, 1}}},
    {"gl_MaxPatchVertices", {{kBuiltinDeclaresObject, 63, 26, 15, 1}}},
    {"gl_MaxProgramTexelOffset", {{kBuiltinDeclaresObject, 63, 18, 17, 1}}},
    {"gl_MaxSamples", {{kBuiltinDeclaresObject, 63, 4, 23, 1}}},
    {"gl_MaxTessControlAtomicCounterBuffers", {{kBuiltinDeclaresObject, 63, 21, 20, 1}}},
    {"gl_MaxTessControlAtomicCounters", {{kBuiltinDeclaresObject, 63, 21, 20, 1}}},
    {"gl_MaxTessControlImageUniforms", {{kBuiltinDeclaresObject, 63, 22, 20, 1}}},
    {"gl_MaxTessControlInputComponents", {{kBuiltinDeclaresObject, 63, 26, 15, 1}}},
    {"gl_MaxTessControlOutputComponents", {{kBuiltinDeclaresObject, 63, 26, 15, 1}}},
    {"gl_MaxTessControlTextureImageUnits", {{kBuiltinDeclaresObject, 63, 26, 15, 1}}},
    {"gl_MaxTessControlTotalOutputComponents", {{kBuiltinDeclaresObject, 63, 26, 15, 1}}},
    {"gl_MaxTessControlUniformComponents", {{kBuiltinDeclaresObject, 63, 26, 15, 1}}},
    {"gl_MaxTessEvaluationAtomicCounterBuffers", {{kBuiltinDeclaresObject, 63, 21, 20, 1}}},
    {"gl_MaxTessEvaluationAtomicCounters", {{kBuiltinDeclaresObject, 63, 21, 20, 1}}},
    {"gl_MaxTessEvaluationImageUniforms", {{kBuiltinDeclaresObject, 63, 22, 20, 1}}},
    {"gl_MaxTessEvaluationInputComponents", {{kBuiltinDeclaresObject, 63, 26, 15, 1}}},
    {"gl_MaxTessEvaluationOutputComponents", {{kBuiltinDeclaresObject, 63, 26, 15, 1}}},
    {"gl_MaxTessEvaluationTextureImageUnits", {{kBuiltinDeclaresObject, 63, 26, 15, 1}}},
    {"gl_MaxTessEvaluationUniformComponents", {{kBuiltinDeclaresObject, 63, 26, 15, 1}}},
    {"gl_MaxTessGenLevel", {{kBuiltinDeclaresObject, 63, 26, 15, 1}}},
    {"gl_MaxTessPatchComponents", {{kBuiltinDeclaresObject, 63, 26, 15, 1}}},
    {"gl_MaxTextureCoords", {{kBuiltinDeclaresObject, 63, 8, 4, 1}}},
    {"gl_MaxTextureImageUnits", {{kBuiltinDeclaresObject, 63, 1, 0, 1}}},
    {"gl_MaxTextureUnits", {{kBuiltinDeclaresObject, 63, 9, 4, 1}}},
    {"gl_MaxTransformFeedbackBuffers", {{kBuiltinDeclaresObject, 63, 25, 4, 1}}},
    {"gl_MaxTransformFeedbackInterleavedComponents", {{kBuiltinDeclaresObject, 63, 25, 4, 1}}},
    {"gl_MaxVaryingComponents", {{kBuiltinDeclaresObject, 63, 11, 4, 1}}},
    {"gl_MaxVaryingFloats", {{kBuiltinDeclaresObject, 63, 10, 4, 1}}},
    {"gl_MaxVaryingVectors", {{kBuiltinDeclaresObject, 63, 1, 0, 1}}},
    {"gl_MaxVertexAtomicCounterBuffers", {{kBuiltinDeclaresObject, 63, 21, 20, 1}}},
    {"gl_MaxVertexAtomicCounters", {{kBuiltinDeclaresObject, 63, 21, 20, 1}}},
    {"gl_MaxVertexAttribs", {{kBuiltinDeclaresObject, 63, 1, 0, 1}}},
    {"gl_MaxVertexImageUniforms", {{kBuiltinDeclaresObject, 63, 22, 20, 1}}},
    {"gl_MaxVertexOutputComponents", {{kBuiltinDeclaresObject, 63, 13, 12, 1}}},
    {"gl_MaxVertexOutputVectors", {{kBuiltinDeclaresObject, 63, 19, 17, 1}}},
    {"gl_MaxVertexTextureImageUnits", {{kBuiltinDeclaresObject, 63, 1, 0, 1}}},
    {"gl_MaxVertexUniformComponents", {{kBuiltinDeclaresObject, 63, 1, 4, 1}}},
    {"gl_MaxVertexUniformVectors", {{kBuiltinDeclaresObject, 63, 1, 0, 1}}},
    {"gl_MaxViewports", {{kBuiltinDeclaresObject, 63, 14, 4, 1}}},
    {"gl_MinProgramTexelOffset", {{kBuiltinDeclaresObject, 63, 18, 17, 1}}},
    {"gl_ModelViewMatrix", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_ModelViewMatrixInverse", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_ModelViewMatrixInverseTranspose", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_ModelViewMatrixTranspose", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_ModelViewProjectionMatrix", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_ModelViewProjectionMatrixInverse", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_ModelViewProjectionMatrixInverseTranspose", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_ModelViewProjectionMatrixTranspose", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_MultiTexCoord0", {{kBuiltinDeclaresObject, 1, 8, 4, 1}}},
    {"gl_MultiTexCoord1", {{kBuiltinDeclaresObject, 1, 8, 4, 1}}},
    {"gl_MultiTexCoord2", {{kBuiltinDeclaresObject, 1, 8, 4, 1}}},
    {"gl_MultiTexCoord3", {{kBuiltinDeclaresObject, 1, 8, 4, 1}}},
    {"gl_MultiTexCoord4", {{kBuiltinDeclaresObject, 1, 8, 4, 1}}},
    {"gl_MultiTexCoord5", {{kBuiltinDeclaresObject, 1, 8, 4, 1}}},
    {"gl_MultiTexCoord6", {{kBuiltinDeclaresObject, 1, 8, 4, 1}}},
    {"gl_MultiTexCoord7", {{kBuiltinDeclaresObject, 1, 8, 4, 1}}},
    {"gl_Normal", {{kBuiltinDeclaresObject, 1, 8, 4, 1}}},
    {"gl_NormalMatrix", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_NormalScale", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_NumSamples", {{kBuiltinDeclaresObject, 16, 88, 23, 1}}},
    {"gl_NumWorkGroups", {{kBuiltinDeclaresObject, 32, 27, 20, 1}}},
    {"gl_ObjectPlaneQ", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_ObjectPlaneR", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_ObjectPlaneS", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_ObjectPlaneT", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_PatchVerticesIn", {{kBuiltinDeclaresObject, 2, 26, 15, 1}, {kBuiltinDeclaresObject, 4, 26, 15, 1}}},
    {"gl_Point", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_PointCoord", {{kBuiltinDeclaresObject, 16, 31, 0, 1}}},
    {"gl_PointParameters", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_PointSize", {{kBuiltinDeclaresObject, 4, 26, 15, 1}, {kBuiltinDeclaresObject, 8, 65, 12, 1}, {kBuiltinDeclaresObject, 1, 1, 0, 1}}},
    {"gl_PointSizeIn", {{kBuiltinDeclaresObject, 8, 67, 12, 1}}},
    {"gl_Position", {{kBuiltinDeclaresObject, 4, 26, 15, 1}, {kBuiltinDeclaresObject, 8, 65, 12, 1}, {kBuiltinDeclaresObject, 1, 1, 0, 1}}},
    {"gl_PositionIn", {{kBuiltinDeclaresObject, 8, 67, 12, 1}}},
    {"gl_PrimitiveID", {{kBuiltinDeclaresObject, 2, 26, 15, 1}, {kBuiltinDeclaresObject, 4, 26, 15, 1}, {kBuiltinDeclaresObject, 8, 65, 12, 1}, {kBuiltinDeclaresObject, 16, 87, 4, 1}, {kBuiltinDeclaresObject, 16, 4, 12, 1}}},
    {"gl_PrimitiveIDIn", {{kBuiltinDeclaresObject, 8, 65, 12, 1}}},
    {"gl_ProjectionMatrix", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_ProjectionMatrixInverse", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_ProjectionMatrixInverseTranspose", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_ProjectionMatrixTranspose", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_SampleID", {{kBuiltinDeclaresObject, 16, 88, 23, 1}}},
    {"gl_SampleMask", {{kBuiltinDeclaresObject, 16, 88, 23, 1}}},
    {"gl_SampleMaskIn", {{kBuiltinDeclaresObject, 16, 72, 23, 1}}},
    {"gl_SamplePosition", {{kBuiltinDeclaresObject, 16, 88, 23, 1}}},
    {"gl_SecondaryColor", {{kBuiltinDeclaresObject, 1, 8, 4, 1}, {kBuiltinDeclaresObject, 16, 8, 4, 1}}},
    {"gl_TessCoord", {{kBuiltinDeclaresObject, 4, 26, 15, 1}}},
    {"gl_TessLevelInner", {{kBuiltinDeclaresObject, 2, 26, 15, 1}, {kBuiltinDeclaresObject, 4, 26, 15, 1}}},
    {"gl_TessLevelOuter", {{kBuiltinDeclaresObject, 2, 26, 15, 1}, {kBuiltinDeclaresObject, 4, 26, 15, 1}}},
    {"gl_TexCoord", {{kBuiltinDeclaresObject, 4, 62, 4, 1}, {kBuiltinDeclaresObject, 8, 66, 12, 1}, {kBuiltinDeclaresObject, 17, 8, 4, 1}}},
    {"gl_TexCoordIn", {{kBuiltinDeclaresObject, 8, 67, 12, 1}}},
    {"gl_TextureEnvColor", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_TextureMatrix", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_TextureMatrixInverse", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_TextureMatrixInverseTranspose", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_TextureMatrixTranspose", {{kBuiltinDeclaresObject, 31, 8, 4, 1}}},
    {"gl_Vertex", {{kBuiltinDeclaresObject, 1, 8, 4, 1}}},
    {"gl_VertexID", {{kBuiltinDeclaresObject, 1, 32, 17, 1}}},
    {"gl_VerticesIn", {{kBuiltinDeclaresObject, 8, 67, 4, 1}}},
    {"gl_ViewportIndex", {{kBuiltinDeclaresObject, 8, 14, 4, 1}, {kBuiltinDeclaresObject, 16, 89, 4, 1}, {kBuiltinDeclaresObject, 1, 91, 4, 1}}},
    {"gl_WorkGroupID", {{kBuiltinDeclaresObject, 32, 27, 20, 1}}},
    {"gl_WorkGroupSize", {{kBuiltinDeclaresObject, 63, 27, 20, 1}}},
    {"gl_in", {{kBuiltinDeclaresObject, 2, 61, 15, 1}, {kBuiltinDeclaresObject, 2, 62, 4, 1}, {kBuiltinDeclaresObject, 4, 61, 15, 1}, {kBuiltinDeclaresObject, 4, 62, 4, 1}, {kBuiltinDeclaresObject, 8, 4, 12, 1}, {kBuiltinDeclaresObject, 8, 68, 4, 1}, {kBuiltinDeclaresObject, 8, 19, 4, 1}}},
    {"gl_out", {{kBuiltinDeclaresObject, 2, 61, 15, 1}, {kBuiltinDeclaresObject, 2, 62, 4, 1}}},
    {"greaterThan", {{OpGreaterThan, 63, 1, 0, 6}, {OpGreaterThan, 63, 32, 17, 3}, {OpGreaterThan, 63, 35, 4, 3}}},
    {"greaterThanEqual", {{OpGreaterThanEqual, 63, 1, 0, 6}, {OpGreaterThanEqual, 63, 32, 17, 3}, {OpGreaterThanEqual, 63, 35, 4, 3}}},
    {"groupMemoryBarrier", {{0, 32, 27, 20, 1}}},
    {"imageAtomicAdd", {{0, 63, 48, 76, 22}}},
    {"imageAtomicAnd", {{0, 63, 48, 76, 22}}},
    {"imageAtomicCompSwap", {{0, 63, 48, 76, 22}}},
    {"imageAtomicExchange", {{0, 63, 48, 76, 33}}},
    {"imageAtomicMax", {{0, 63, 48, 76, 22}}},
    {"imageAtomicMin", {{0, 63, 48, 76, 22}}},
    {"imageAtomicOr", {{0, 63, 48, 76, 22}}},
    {"imageAtomicXor", {{0, 63, 48, 76, 22}}},
    {"imageLoad", {{0, 63, 48, 75, 33}}},
    {"imageSize", {{OpImageSize, 63, 77, 20, 33}}},
    {"imageStore", {{0, 63, 48, 75, 33}}},
    {"imulExtended", {{OpImulExtended, 63, 36, 20, 4}}},
    {"intBitsToFloat", {{OpFloatBitsToInt, 63, 30, 17, 4}}},
    {"interpolateAtCentroid", {{OpInterpolateAtCentroid, 16, 74, 20, 4}}},
    {"interpolateAtOffset", {{OpInterpolateAtOffset, 16, 74, 20, 4}}},
    {"interpolateAtSample", {{OpInterpolateAtSample, 16, 74, 20, 4}}},
    {"inverse", {{OpInverse, 63, 34, 17, 3}, {OpInverse, 63, 35, 4, 3}}},
    {"inversesqrt", {{OpInversesqrt, 63, 1, 0, 4}, {OpInversesqrt, 63, 35, 4, 4}}},
    {"isinf", {{OpIsinf, 63, 16, 17, 4}, {OpIsinf, 63, 35, 4, 4}}},
    {"isnan", {{OpIsnan, 63, 16, 17, 4}, {OpIsnan, 63, 35, 4, 4}}},
    {"ldexp", {{OpLdexp, 63, 35, 4, 4}, {OpLdexp, 63, 36, 20, 4}}},
    {"length", {{OpLength, 63, 1, 0, 4}, {OpLength, 63, 35, 4, 4}}},
    {"lessThan", {{OpLessThan, 63, 1, 0, 6}, {OpLessThan, 63, 32, 17, 3}, {OpLessThan, 63, 35, 4, 3}}},
    {"lessThanEqual", {{OpLessThanEqual, 63, 1, 0, 6}, {OpLessThanEqual, 63, 32, 17, 3}, {OpLessThanEqual, 63, 35, 4, 3}}},
    {"log", {{OpLog, 63, 1, 0, 4}}},
    {"log2", {{OpLog2, 63, 1, 0, 4}}},
    {"matrixCompMult", {{OpMatrixCompMult, 63, 1, 0, 3}, {OpMatrixCompMult, 63, 31, 0, 6}, {OpMatrixCompMult, 63, 35, 4, 9}}},
    {"max", {{OpMax, 63, 1, 0, 7}, {OpMax, 63, 32, 17, 14}, {OpMax, 63, 35, 4, 7}}},
    {"memoryBarrier", {{0, 63, 48, 20, 1}}},
    {"memoryBarrierAtomicCounter", {{0, 63, 48, 20, 1}}},
    {"memoryBarrierBuffer", {{0, 63, 48, 20, 1}}},
    {"memoryBarrierImage", {{0, 63, 48, 20, 1}}},
    {"memoryBarrierShared", {{0, 32, 27, 20, 1}}},
    {"min", {{OpMin, 63, 1, 0, 7}, {OpMin, 63, 32, 17, 14}, {OpMin, 63, 35, 4, 7}}},
    {"mix", {{OpMix, 63, 1, 0, 7}, {OpMix, 63, 16, 17, 7}, {OpMix, 63, 35, 4, 11}, {OpMix, 63, 40, 39, 12}}},
    {"mod", {{OpMod, 63, 1, 0, 7}, {OpMod, 63, 35, 4, 7}}},
    {"modf", {{OpModf, 63, 16, 17, 4}, {OpModf, 63, 35, 4, 4}}},
    {"noise1", {{OpNoise1, 63, 1, 4, 4}}},
    {"noise2", {{OpNoise2, 63, 1, 4, 4}}},
    {"noise3", {{OpNoise3, 63, 1, 4, 4}}},
    {"noise4", {{OpNoise4, 63, 1, 4, 4}}},
    {"normalize", {{OpNormalize, 63, 1, 0, 4}, {OpNormalize, 63, 35, 4, 4}}},
    {"not", {{OpVectorLogicalNot, 63, 1, 0, 3}}},
    {"notEqual", {{OpVectorNotEqual, 63, 1, 0, 9}, {OpVectorNotEqual, 63, 32, 17, 3}, {OpVectorNotEqual, 63, 35, 4, 3}}},
    {"outerProduct", {{OpOuterProduct, 63, 31, 17, 9}, {OpOuterProduct, 63, 35, 4, 9}}},
    {"packDouble2x32", {{OpPackDouble2x32, 63, 35, 4, 1}}},
    {"packHalf2x16", {{OpPackHalf2x16, 63, 43, 17, 1}}},
    {"packSnorm2x16", {{OpPackSnorm2x16, 63, 43, 17, 1}}},
    {"packSnorm4x8", {{OpPackSnorm4x8, 63, 42, 17, 1}}},
    {"packUnorm2x16", {{OpPackUnorm2x16, 63, 42, 17, 1}}},
    {"packUnorm4x8", {{OpPackUnorm4x8, 63, 42, 17, 1}}},
    {"pow", {{OpPow, 63, 1, 0, 4}}},
    {"radians", {{OpRadians, 63, 1, 0, 4}}},
    {"readAtFragmentSampleZAREL", {{OpReadAtFragmentSampleZAREL, 16, 82, 82, 12}}},
    {"reflect", {{OpReflect, 63, 1, 0, 4}, {OpReflect, 63, 35, 4, 4}}},
    {"refract", {{OpRefract, 63, 1, 0, 4}, {OpRefract, 63, 35, 4, 4}}},
    {"rgb_2_yuv", {{OpRgb_2_yuv, 63, 4, 54, 1}}},
    {"round", {{OpRound, 63, 32, 17, 4}, {OpRound, 63, 35, 4, 4}}},
    {"roundEven", {{OpRoundEven, 63, 16, 17, 4}, {OpRoundEven, 63, 35, 4, 4}}},
    {"shadow1D", {{OpTexture1D, 17, 10, 4, 1}, {OpTexture1DBias, 16, 10, 4, 1}}},
    {"shadow1DArray", {{OpTexture1D, 63, 59, 4, 1}, {OpTexture1DBias, 63, 59, 4, 1}}},
    {"shadow1DArrayGrad", {{OpTextureGrad, 63, 33, 4, 1}}},
    {"shadow1DArrayGradOffset", {{OpTextureGrad, 63, 33, 4, 1}}},
    {"shadow1DArrayLod", {{OpTexture1DLod, 17, 59, 4, 1}}},
    {"shadow1DArrayLodOffset", {{OpTexture1DLod, 63, 33, 4, 1}}},
    {"shadow1DArrayOffset", {{OpTexture1D, 63, 33, 4, 2}}},
    {"shadow1DGrad", {{OpTextureGrad, 63, 33, 4, 1}}},
    {"shadow1DGradARB", {{OpTextureGrad, 17, 60, 4, 1}}},
    {"shadow1DGradOffset", {{OpTextureGrad, 63, 33, 4, 1}}},
    {"shadow1DLod", {{OpTexture1DLod, 1, 10, 4, 1}, {OpTexture1DLod, 16, 57, 4, 1}}},
    {"shadow1DLodOffset", {{OpTexture1DLod, 63, 33, 4, 1}}},
    {"shadow1DOffset", {{OpTexture1D, 63, 33, 4, 1}, {OpTexture1DBias, 63, 33, 4, 1}}},
    {"shadow1DProj", {{OpTexture1DProj, 17, 10, 4, 1}, {OpTexture1DProjBias, 16, 10, 4, 1}}},
    {"shadow1DProjGrad", {{OpTextureProjGrad, 63, 33, 4, 1}}},
    {"shadow1DProjGradARB", {{OpTextureProjGrad, 17, 60, 4, 1}}},
    {"shadow1DProjGradOffset", {{OpTextureGrad, 63, 33, 4, 1}}},
    {"shadow1DProjLod", {{OpTexture1DProjLod, 1, 10, 4, 1}, {OpTexture1DProjLod, 16, 57, 4, 1}}},
    {"shadow1DProjLodOffset", {{OpTexture1DProjLod, 63, 33, 4, 1}}},
    {"shadow1DProjOffset", {{OpTexture1DProj, 63, 33, 4, 1}, {OpTexture1DProjBias, 63, 33, 4, 1}}},
    {"shadow2D", {{OpTexture2D, 17, 10, 4, 1}, {OpTexture2DBias, 16, 10, 4, 1}}},
    {"shadow2DArray", {{OpTexture2D, 63, 59, 4, 1}}},
    {"shadow2DArrayGrad", {{OpTextureGrad, 63, 33, 4, 1}}},
    {"shadow2DArrayGradOffset", {{OpTextureGrad, 63, 33, 4, 1}}},
    {"shadow2DArrayOffset", {{OpTexture2D, 63, 33, 4, 1}}},
    {"shadow2DEXT", {{OpTexture2D, 17, 4, 56, 1}}},
    {"shadow2DGrad", {{OpTextureGrad, 63, 33, 4, 1}}},
    {"shadow2DGradARB", {{OpTextureGrad, 17, 60, 4, 1}}},
    {"shadow2DGradOffset", {{OpTextureGrad, 63, 33, 4, 1}}},
    {"shadow2DLod", {{OpTexture2DLod, 1, 10, 4, 1}, {OpTexture2DLod, 16, 57, 4, 1}}},
    {"shadow2DLodOffset", {{OpTexture2DLod, 63, 33, 4, 1}}},
    {"shadow2DOffset", {{OpTexture2D, 63, 33, 4, 1}, {OpTexture2DBias, 63, 33, 4, 1}}},
    {"shadow2DProj", {{OpTexture2DProj, 17, 10, 4, 1}, {OpTexture2DProjBias, 16, 10, 4, 1}}},
    {"shadow2DProjEXT", {{OpTexture2DProj, 17, 4, 56, 1}}},
    {"shadow2DProjGrad", {{OpTextureProjGrad, 63, 33, 4, 1}}},
    {"shadow2DProjGradARB", {{OpTextureProjGrad, 17, 60, 4, 1}}},
    {"shadow2DProjGradOffset", {{OpTextureGrad, 63, 33, 4, 1}}},
    {"shadow2DProjLod", {{OpTexture2DProjLod, 1, 10, 4, 1}, {OpTexture2DProjLod, 16, 57, 4, 1}}},
    {"shadow2DProjLodOffset", {{OpTexture2DProjLod, 63, 33, 4, 1}}},
    {"shadow2DProjOffset", {{OpTexture2DProj, 63, 33, 4, 1}, {OpTexture2DProjBias, 63, 33, 4, 1}}},
    {"shadow2DRect", {{OpTexture2D, 17, 58, 0, 1}}},
    {"shadow2DRectGrad", {{OpTextureGrad, 63, 33, 4, 1}}},
    {"shadow2DRectGradARB", {{OpTextureGrad, 17, 60, 4, 1}}},
    {"shadow2DRectGradOffset", {{OpTextureGrad, 63, 33, 4, 1}}},
    {"shadow2DRectOffset", {{OpTexture2D, 63, 33, 4, 1}}},
    {"shadow2DRectProj", {{OpTexture2DProj, 17, 58, 0, 1}}},
    {"shadow2DRectProjGrad", {{OpTextureProjGrad, 63, 33, 4, 1}}},
    {"shadow2DRectProjGradARB", {{OpTextureProjGrad, 17, 60, 4, 1}}},
    {"shadow2DRectProjGradOffset", {{OpTextureGrad, 63, 33, 4, 1}}},
    {"shadow2DRectProjOffset", {{OpTexture2DProj, 63, 33, 4, 1}}},
    {"shadowCube", {{OpTexture3D, 63, 33, 4, 1}}},
    {"shadowCubeGrad", {{OpTextureGrad, 63, 33, 4, 1}}},
    {"sign", {{OpSign, 63, 1, 0, 4}, {OpSign, 63, 32, 17, 4}, {OpSign, 63, 35, 4, 4}}},
    {"sin", {{OpSin, 63, 1, 0, 4}}},
    {"sinh", {{OpSinh, 63, 16, 17, 4}}},
    {"smoothstep", {{OpSmoothstep, 63, 1, 0, 7}, {OpSmoothstep, 63, 35, 4, 7}}},
    {"sqrt", {{OpSqrt, 63, 1, 0, 4}, {OpSqrt, 63, 35, 4, 4}}},
    {"step", {{OpStep, 63, 1, 0, 7}, {OpStep, 63, 35, 4, 7}}},
    {"tan", {{OpTan, 63, 1, 0, 4}}},
    {"tanh", {{OpTanh, 63, 16, 17, 4}}},
    {"texelFetch", {{OpTexelFetch, 17, 4, 53, 1}, {OpTexelFetch, 17, 4, 54, 1}, {OpTexelFetch, 63, 16, 17, 9}, {OpTexelFetch, 63, 16, 4, 6}, {OpTexelFetchMultisample, 63, 69, 20, 6}, {OpTexelFetchNoLod, 63, 34, 70, 6}}},
    {"texelFetch1D", {{OpTexelFetch, 63, 33, 4, 3}}},
    {"texelFetch1DArray", {{OpTexelFetch, 63, 33, 4, 3}}},
    {"texelFetch1DArrayOffset", {{OpTexelFetch, 63, 33, 4, 3}}},
    {"texelFetch1DOffset", {{OpTexelFetch, 63, 33, 4, 3}}},
    {"texelFetch2D", {{OpTexelFetch, 63, 33, 4, 3}}},
    {"texelFetch2DArray", {{OpTexelFetch, 63, 33, 4, 3}}},
    {"texelFetch2DArrayOffset", {{OpTexelFetch, 63, 33, 4, 3}}},
    {"texelFetch2DOffset", {{OpTexelFetch, 63, 33, 4, 3}}},
    {"texelFetch2DRect", {{OpTexelFetchNoLod, 63, 33, 4, 3}}},
    {"texelFetch2DRectOffset", {{OpTexelFetch, 63, 33, 4, 3}}},
    {"texelFetch3D", {{OpTexelFetch, 63, 33, 4, 3}}},
    {"texelFetch3DOffset", {{OpTexelFetch, 63, 33, 4, 3}}},
    {"texelFetchBuffer", {{OpTexelFetchNoLod, 63, 33, 4, 3}}},
    {"texelFetchOffset", {{OpTexelFetch, 63, 16, 17, 9}, {OpTexelFetch, 63, 16, 4, 6}, {OpTexelFetchNoLod, 63, 34, 70, 3}}},
    {"texture", {{OpTexture2D, 17, 4, 53, 1}, {OpTexture2D, 63, 1, 4, 1}, {OpTexture2D, 63, 16, 17, 8}, {OpTexture2D, 63, 34, 70, 3}, {OpTexture2DBias, 16, 4, 53, 1}, {OpTexture2DBias, 16, 16, 17, 8}, {OpTexture3D, 63, 16, 17, 7}, {OpTexture3D, 63, 16, 41, 4}, {OpTexture3DBias, 16, 16, 17, 6}, {OpTexture3DBias, 16, 16, 41, 3}, {OpTexture1D, 63, 16, 4, 8}, {OpTexture1DBias, 16, 16, 4, 8}}},
    {"texture1D", {{OpTexture1D, 17, 10, 4, 1}, {OpTexture1D, 17, 33, 4, 2}, {OpTexture1DBias, 16, 10, 4, 1}, {OpTexture1DBias, 16, 33, 4, 2}}},
    {"texture1DArray", {{OpTexture1D, 63, 59, 4, 1}, {OpTexture1D, 63, 33, 4, 2}, {OpTexture1DBias, 63, 59, 4, 1}, {OpTexture1DBias, 63, 33, 4, 2}}},
    {"texture1DArrayGrad", {{OpTextureGrad, 63, 33, 4, 3}}},
    {"texture1DArrayGradOffset", {{OpTextureGrad, 63, 33, 4, 3}}},
    {"texture1DArrayLod", {{OpTexture1DLod, 17, 59, 4, 1}, {OpTexture1DLod, 63, 33, 4, 2}}},
    {"texture1DArrayLodOffset", {{OpTexture1DLod, 63, 33, 4, 3}}},
    {"texture1DArrayOffset", {{OpTexture1D, 63, 33, 4, 6}}},
    {"texture1DGrad", {{OpTextureGrad, 63, 33, 4, 3}}},
    {"texture1DGradARB", {{OpTextureGrad, 17, 60, 4, 3}}},
    {"texture1DGradOffset", {{OpTextureGrad, 63, 33, 4, 3}}},
    {"texture1DLod", {{OpTexture1DLod, 1, 10, 4, 1}, {OpTexture1DLod, 16, 57, 4, 1}, {OpTexture1DLod, 17, 33, 4, 2}}},
    {"texture1DLodOffset", {{OpTexture1DLod, 63, 33, 4, 3}}},
    {"texture1DOffset", {{OpTexture1D, 63, 33, 4, 3}, {OpTexture1DBias, 63, 33, 4, 3}}},
    {"texture1DProj", {{OpTexture1DProj, 17, 10, 4, 2}, {OpTexture1DProjBias, 16, 10, 4, 2}, {OpTexture1DProjBias, 16, 33, 4, 4}}},
    {"texture1DProjGrad", {{OpTextureProjGrad, 63, 33, 4, 6}}},
    {"texture1DProjGradARB", {{OpTextureProjGrad, 17, 60, 4, 6}}},
    {"texture1DProjGradOffset", {{OpTextureProjGrad, 63, 33, 4, 6}}},
    {"texture1DProjLod", {{OpTexture1DProjLod, 1, 10, 4, 2}, {OpTexture1DProjLod, 16, 57, 4, 2}, {OpTexture1DProjLod, 1, 33, 4, 4}}},
    {"texture1DProjLodOffset", {{OpTexture1DProjLod, 63, 33, 4, 6}}},
    {"texture1DProjOffset", {{OpTexture1DProj, 63, 33, 4, 6}, {OpTexture1DBias, 63, 33, 4, 6}}},
    {"texture2D", {{OpTexture2D, 17, 10, 51, 1}, {OpTexture2D, 17, 4, 52, 1}, {OpTexture2D, 17, 4, 54, 1}, {OpTexture2D, 17, 33, 4, 2}, {OpTexture2DBias, 16, 10, 51, 1}, {OpTexture2DBias, 16, 33, 4, 2}, {0, 1, 10, 4, 1}}},
    {"texture2DArray", {{OpTexture2D, 63, 59, 4, 1}, {OpTexture2D, 63, 33, 4, 2}, {OpTexture2DBias, 63, 59, 4, 1}, {OpTexture2DBias, 63, 33, 4, 2}}},
    {"texture2DArrayGrad", {{OpTextureGrad, 63, 33, 4, 3}}},
    {"texture2DArrayGradOffset", {{OpTextureGrad, 63, 33, 4, 3}}},
    {"texture2DArrayLod", {{OpTexture2DLod, 17, 59, 4, 1}, {OpTexture2DLod, 63, 33, 4, 2}}},
    {"texture2DArrayLodOffset", {{OpTexture2D, 63, 33, 4, 3}}},
    {"texture2DArrayOffset", {{OpTexture2D, 63, 33, 4, 6}}},
    {"texture2DGrad", {{OpTextureGrad, 63, 33, 4, 3}}},
    {"texture2DGradARB", {{OpTextureGrad, 17, 60, 4, 3}}},
    {"texture2DGradEXT", {{OpTextureGrad, 17, 4, 55, 3}}},
    {"texture2DGradOffset", {{OpTextureGrad, 63, 33, 4, 3}}},
    {"texture2DLod", {{OpTexture2DLod, 1, 10, 51, 1}, {OpTexture2DLod, 16, 57, 4, 1}, {OpTexture2DLod, 17, 33, 4, 2}}},
    {"texture2DLodEXT", {{OpTexture2DLod, 16, 4, 55, 3}}},
    {"texture2DLodOffset", {{OpTexture2DLod, 63, 33, 4, 3}}},
    {"texture2DOffset", {{OpTexture2D, 63, 33, 4, 3}, {OpTexture2DBias, 63, 33, 4, 3}}},
    {"texture2DProj", {{OpTexture2DProj, 17, 10, 51, 2}, {OpTexture2DProj, 17, 4, 52, 2}, {OpTexture2DProj, 17, 4, 54, 2}, {OpTexture2DProj, 17, 33, 4, 4}, {OpTexture2DProjBias, 16, 10, 51, 2}, {OpTexture2DProjBias, 16, 33, 4, 4}}},
    {"texture2DProjGrad", {{OpTextureProjGrad, 63, 33, 4, 6}}},
    {"texture2DProjGradARB", {{OpTextureProjGrad, 17, 60, 4, 6}}},
    {"texture2DProjGradEXT", {{OpTextureProjGrad, 17, 4, 55, 6}}},
    {"texture2DProjGradOffset", {{OpTextureProjGrad, 63, 33, 4, 6}}},
    {"texture2DProjLod", {{OpTexture2DProjLod, 1, 10, 51, 2}, {OpTexture2DProjLod, 16, 57, 4, 2}, {OpTexture2DProjLod, 1, 33, 4, 4}}},
    {"texture2DProjLodEXT", {{OpTexture2DProjLod, 16, 4, 55, 6}}},
    {"texture2DProjLodOffset", {{OpTexture2DProjLod, 63, 33, 4, 6}}},
    {"texture2DProjOffset", {{OpTexture2DProj, 63, 33, 4, 6}, {OpTexture2DProjBias, 63, 33, 4, 6}}},
    {"texture2DRect", {{OpTexture2D, 17, 58, 0, 1}, {OpTexture2D, 17, 33, 4, 2}}},
    {"texture2DRectGrad", {{OpTextureGrad, 63, 33, 4, 3}}},
    {"texture2DRectGradARB", {{OpTextureGrad, 17, 60, 4, 3}}},
    {"texture2DRectGradOffset", {{OpTextureGrad, 63, 33, 4, 3}}},
    {"texture2DRectOffset", {{OpTexture2D, 63, 33, 4, 3}}},
    {"texture2DRectProj", {{OpTexture2DProj, 17, 58, 0, 2}}},
    {"texture2DRectProjGrad", {{OpTextureProjGrad, 63, 33, 4, 6}}},
    {"texture2DRectProjGradARB", {{OpTextureProjGrad, 17, 60, 4, 6}}},
    {"texture2DRectProjGradOffset", {{OpTextureProjGrad, 63, 33, 4, 6}}},
    {"texture2DRectProjOffset", {{OpTexture2DProj, 63, 33, 4, 6}}},
    {"texture3D", {{OpTexture3D, 17, 10, 50, 1}, {OpTexture3D, 17, 33, 4, 2}, {OpTexture3DBias, 16, 10, 50, 1}, {OpTexture3DBias, 16, 33, 4, 2}}},
    {"texture3DGrad", {{OpTextureGrad, 63, 33, 4, 3}}},
    {"texture3DGradARB", {{OpTextureGrad, 17, 60, 4, 3}}},
    {"texture3DGradOffset", {{OpTextureGrad, 63, 33, 4, 3}}},
    {"texture3DLod", {{OpTexture3DLod, 1, 10, 50, 1}, {OpTexture3DLod, 16, 57, 4, 1}, {OpTexture3DLod, 17, 33, 4, 2}}},
    {"texture3DLodOffset", {{OpTexture3DLod, 63, 33, 4, 3}}},
    {"texture3DOffset", {{OpTexture3D, 63, 33, 4, 3}, {OpTexture3DBias, 63, 33, 4, 3}}},
    {"texture3DProj", {{OpTexture3DProj, 17, 10, 50, 1}, {OpTexture3DProj, 17, 33, 4, 2}, {OpTexture3DProjBias, 16, 10, 50, 1}, {OpTexture3DProjBias, 16, 33, 4, 2}}},
    {"texture3DProjGrad", {{OpTextureProjGrad, 63, 33, 4, 3}}},
    {"texture3DProjGradARB", {{OpTextureProjGrad, 17, 60, 4, 3}}},
    {"texture3DProjGradOffset", {{OpTextureProjGrad, 63, 33, 4, 3}}},
    {"texture3DProjLod", {{OpTexture3DProjLod, 1, 10, 50, 1}, {OpTexture3DProjLod, 16, 57, 4, 1}, {OpTexture3DProjLod, 1, 33, 4, 2}}},
    {"texture3DProjLodOffset", {{OpTexture3DProjLod, 63, 33, 4, 3}}},
    {"texture3DProjOffset", {{OpTexture3DProj, 63, 33, 4, 3}, {OpTexture3DProjBias, 63, 33, 4, 3}}},
    {"textureCube", {{OpTexture3D, 17, 10, 51, 1}, {OpTexture3D, 17, 33, 4, 2}, {OpTexture3DBias, 16, 10, 51, 1}, {OpTexture3DBias, 16, 33, 4, 2}, {0, 1, 10, 4, 1}}},
    {"textureCubeGrad", {{OpTextureGrad, 63, 33, 4, 3}}},
    {"textureCubeGradARB", {{OpTextureGrad, 17, 60, 4, 3}}},
    {"textureCubeGradEXT", {{OpTextureGrad, 17, 4, 55, 3}}},
    {"textureCubeLod", {{OpTexture3DLod, 1, 10, 51, 1}, {OpTexture3DLod, 16, 57, 4, 1}, {OpTexture3DLod, 1, 33, 4, 2}}},
    {"textureCubeLodEXT", {{OpTexture3DLod, 16, 4, 55, 3}}},
    {"textureGather", {{OpTextureGather, 63, 38, 20, 21}, {OpTextureGather, 63, 38, 4, 7}, {OpTextureGather, 63, 38, 41, 7}}},
    {"textureGatherOffset", {{OpTextureGatherOffset, 63, 38, 20, 14}, {OpTextureGatherOffset, 63, 38, 4, 7}}},
    {"textureGatherOffsets", {{OpTextureGatherOffsets, 63, 38, 37, 14}, {OpTextureGatherOffsets, 63, 38, 4, 7}}},
    {"textureGrad", {{OpTextureGrad, 63, 16, 17, 15}, {OpTextureGrad, 63, 16, 4, 8}, {OpTextureGrad, 63, 16, 41, 3}, {OpTextureGrad, 63, 34, 70, 4}}},
    {"textureGradOffset", {{OpTextureGrad, 63, 16, 17, 11}, {OpTextureGrad, 63, 16, 4, 9}, {OpTextureGrad, 63, 34, 70, 4}}},
    {"textureLod", {{OpTexture2DLod, 63, 16, 17, 7}, {OpTexture3DLod, 63, 16, 17, 6}, {OpTexture3DLod, 63, 16, 41, 3}, {OpTexture1DLod, 63, 16, 4, 8}}},
    {"textureLodOffset", {{OpTexture2DLod, 63, 16, 17, 7}, {OpTexture3DLod, 63, 16, 17, 3}, {OpTexture1DLod, 63, 16, 4, 8}}},
    {"textureOffset", {{OpTexture2D, 63, 16, 17, 7}, {OpTexture2D, 63, 34, 70, 4}, {OpTexture3D, 63, 16, 17, 3}, {OpTexture2DBias, 16, 16, 17, 7}, {OpTexture3DBias, 16, 16, 17, 3}, {OpTexture1D, 63, 16, 4, 8}, {OpTexture1DBias, 16, 16, 4, 8}}},
    {"textureProj", {{OpTexture2DProj, 17, 4, 53, 2}, {OpTexture2DProj, 63, 16, 17, 7}, {OpTexture2DProj, 63, 34, 70, 7}, {OpTexture2DProjBias, 16, 4, 53, 2}, {OpTexture2DProjBias, 16, 16, 17, 7}, {OpTexture3DProj, 63, 16, 17, 3}, {OpTexture3DProjBias, 16, 16, 17, 3}, {OpTexture1DProj, 63, 16, 4, 7}, {OpTexture1DProjBias, 16, 16, 4, 7}}},
    {"textureProjGrad", {{OpTextureProjGrad, 63, 16, 17, 10}, {OpTextureProjGrad, 63, 16, 4, 7}, {OpTextureProjGrad, 63, 34, 70, 7}}},
    {"textureProjGradOffset", {{OpTextureProjGrad, 63, 16, 17, 10}, {OpTextureProjGrad, 63, 16, 4, 7}, {OpTextureProjGrad, 63, 34, 70, 7}}},
    {"textureProjLod", {{OpTexture2DProjLod, 63, 16, 17, 7}, {OpTexture3DProjLod, 63, 16, 17, 3}, {OpTexture1DProjLod, 63, 16, 4, 7}}},
    {"textureProjLodOffset", {{OpTexture2DProjLod, 63, 16, 17, 7}, {OpTexture3DProjLod, 63, 16, 17, 3}, {OpTexture1DProjLod, 63, 16, 4, 7}}},
    {"textureProjOffset", {{OpTexture2DProj, 63, 16, 17, 7}, {OpTexture2DProj, 63, 34, 70, 7}, {OpTexture3DProj, 63, 16, 17, 3}, {OpTexture2DProjBias, 16, 16, 17, 7}, {OpTexture3DProjBias, 16, 16, 17, 3}, {OpTexture1DProj, 63, 16, 4, 7}, {OpTexture1DProjBias, 16, 16, 4, 7}}},
    {"textureQueryLOD", {{OpTextureQueryLod, 16, 71, 4, 27}}},
    {"textureQueryLevels", {{OpTextureQueryLevels, 63, 73, 4, 27}}},
    {"textureQueryLod", {{OpTextureQueryLod, 16, 72, 4, 27}}},
    {"textureSize", {{OpTextureSize, 17, 4, 53, 1}, {OpTextureSize, 17, 4, 54, 1}, {OpTextureSize, 63, 16, 17, 15}, {OpTextureSize, 63, 16, 4, 8}, {OpTextureSize, 63, 16, 41, 4}, {OpTextureSize, 63, 69, 20, 6}, {OpTextureSize, 63, 34, 70, 7}}},
    {"textureSize1D", {{OpTextureSize, 63, 33, 4, 3}}},
    {"textureSize1DArray", {{OpTextureSize, 63, 33, 4, 3}}},
    {"textureSize2D", {{OpTextureSize, 63, 33, 4, 3}}},
    {"textureSize2DArray", {{OpTextureSize, 63, 33, 4, 3}}},
    {"textureSize2DRect", {{OpTextureSize, 63, 33, 4, 3}}},
    {"textureSize3D", {{OpTextureSize, 63, 33, 4, 3}}},
    {"textureSizeBuffer", {{OpTextureSize, 63, 33, 4, 3}}},
    {"textureSizeCube", {{OpTextureSize, 63, 33, 4, 3}}},
    {"transpose", {{OpTranspose, 63, 31, 17, 9}, {OpTranspose, 63, 35, 4, 9}}},
    {"trunc", {{OpTrunc, 63, 16, 17, 4}, {OpTrunc, 63, 35, 4, 4}}},
    {"truncate", {{OpTrunc, 63, 33, 4, 4}}},
    {"uaddCarry", {{OpUaddCarry, 63, 36, 20, 4}}},
    {"uintBitsToFloat", {{OpFloatBitsToUint, 63, 30, 17, 4}}},
    {"umulExtended", {{OpUmulExtended, 63, 36, 20, 4}}},
    {"unpackDouble2x32", {{OpUnpackDouble2x32, 63, 35, 4, 1}}},
    {"unpackHalf2x16", {{OpUnpackHalf2x16, 63, 43, 17, 1}}},
    {"unpackSnorm2x16", {{OpUnpackSnorm2x16, 63, 43, 17, 1}}},
    {"unpackSnorm4x8", {{OpUnpackSnorm4x8, 63, 42, 17, 1}}},
    {"unpackUnorm2x16", {{OpUnpackUnorm2x16, 63, 42, 17, 1}}},
    {"unpackUnorm4x8", {{OpUnpackUnorm4x8, 63, 42, 17, 1}}},
    {"usubBorrow", {{OpUsubBorrow, 63, 36, 20, 4}}},
    {"yuv_2_rgb", {{OpYuv_2_rgb, 63, 4, 54, 1}}},
};

/// The availability records, indexed by record number.
constexpr AvailabilityRow kAvailabilityRows[] = {
    {11, 15, 15, 0, {}}, // 0
    {0, 15, 15, 0, {}}, // 1
    {11, 15, 15, 7, {}}, // 2
    {11, 15, 15, 8, {}}, // 3
    {15, 15, 15, 0, {}}, // 4
    {11, 15, 15, 6, {}}, // 5
    {11, 15, 15, 4, {}}, // 6
    {11, 15, 15, 5, {}}, // 7
    {0, 2, 3, 0, {}}, // 8
    {0, 4, 4, 0, {}}, // 9
    {0, 2, 15, 0, {}}, // 10
    {2, 4, 15, 0, {}}, // 11
    {14, 15, 15, 0, {"GL_EXT_geometry_shader", "GL_OES_geometry_shader"}}, // 12
    {4, 15, 15, 0, {}}, // 13
    {7, 15, 15, 0, {"GL_ARB_viewport_array"}}, // 14
    {14, 15, 15, 0, {"GL_EXT_tessellation_shader", "GL_OES_tessellation_shader"}}, // 15
    {2, 15, 15, 0, {}}, // 16
    {12, 15, 15, 0, {}}, // 17
    {8, 15, 15, 0, {"GL_ARB_shading_language_420pack"}}, // 18
    {4, 15, 15, 2, {}}, // 19
    {13, 15, 15, 0, {}}, // 20
    {8, 15, 15, 0, {"GL_ARB_shader_atomic_counters"}}, // 21
    {8, 15, 15, 0, {"GL_ARB_shader_image_load_store"}}, // 22
    {14, 15, 15, 0, {"GL_OES_sample_variables"}}, // 23
    {10, 15, 15, 0, {"GL_ARB_shader_image_load_store"}}, // 24
    {10, 15, 15, 0, {"GL_ARB_enhanced_layouts"}}, // 25
    {6, 15, 15, 0, {"GL_ARB_tessellation_shader"}}, // 26
    {9, 15, 15, 0, {"GL_ARB_compute_shader"}}, // 27
    {12, 15, 15, 0, {"GL_OES_standard_derivatives"}}, // 28
    {15, 15, 15, 0, {"GL_ARB_derivative_control"}}, // 29
    {5, 15, 15, 0, {"GL_ARB_gpu_shader5", "GL_ARB_shader_bit_encoding"}}, // 30
    {1, 15, 15, 0, {}}, // 31
    {2, 15, 15, 0, {"GL_EXT_gpu_shader4"}}, // 32
    {15, 15, 15, 0, {"GL_EXT_gpu_shader4"}}, // 33
    {3, 15, 15, 0, {}}, // 34
    {4, 15, 15, 0, {"GL_ARB_gpu_shader_fp64"}}, // 35
    {4, 15, 15, 0, {"GL_ARB_gpu_shader5"}}, // 36
    {14, 15, 15, 0, {"GL_EXT_gpu_shader5", "GL_OES_gpu_shader5"}}, // 37
    {2, 15, 15, 0, {"GL_ARB_gpu_shader5", "GL_ARB_texture_gather"}}, // 38
    {13, 15, 15, 0, {"GL_EXT_shader_integer_mix"}}, // 39
    {15, 15, 15, 0, {"GL_EXT_shader_integer_mix"}}, // 40
    {14, 15, 15, 0, {"GL_EXT_texture_cube_map_array", "GL_OES_texture_cube_map_array"}}, // 41
    {4, 15, 15, 0, {"GL_ARB_gpu_shader5", "GL_ARB_shading_language_packing"}}, // 42
    {4, 15, 15, 0, {"GL_ARB_shading_language_packing"}}, // 43
    {15, 15, 15, 0, {"GL_ZAREL_fragment_shader_ordering"}}, // 44
    {8, 15, 15, 0, {"GL_ZAREL_fragment_shader_ordering"}}, // 45
    {15, 15, 15, 0, {"GL_ARB_fragment_shader_interlock"}}, // 46
    {8, 15, 15, 0, {"GL_ARB_fragment_shader_interlock"}}, // 47
    {8, 15, 15, 0, {"GL_ARB_shader_image_load_store", "GL_EXT_shader_image_load_store"}}, // 48
    {9, 15, 15, 0, {"GL_ARB_shader_storage_buffer_object"}}, // 49
    {15, 15, 15, 0, {"GL_OES_texture_3D"}}, // 50
    {11, 12, 12, 0, {}}, // 51
    {15, 15, 15, 0, {"GL_OES_EGL_image_external"}}, // 52
    {12, 15, 15, 0, {"GL_OES_EGL_image_external_essl3"}}, // 53
    {12, 15, 15, 0, {"GL_EXT_YUV_target"}}, // 54
    {15, 15, 15, 0, {"GL_EXT_shader_texture_lod"}}, // 55
    {15, 15, 15, 0, {"GL_EXT_shadow_samplers"}}, // 56
    {0, 2, 15, 0, {"GL_ARB_texture_lod"}}, // 57
    {15, 15, 15, 0, {"GL_ARB_texture_rectangle"}}, // 58
    {0, 2, 15, 0, {"GL_EXT_gpu_shader4", "GL_EXT_texture_array"}}, // 59
    {15, 15, 15, 0, {"GL_ARB_shader_texture_lod"}}, // 60
    {6, 15, 15, 1, {"GL_ARB_tessellation_shader"}}, // 61
    {6, 15, 15, 2, {"GL_ARB_tessellation_shader"}}, // 62
    {15, 15, 15, 0, {"GL_EXT_primitive_bounding_box", "GL_OES_primitive_bounding_box"}}, // 63
    {14, 15, 15, 0, {}}, // 64
    {4, 15, 15, 0, {"GL_ARB_geometry_shader4", "GL_EXT_geometry_shader4"}}, // 65
    {4, 4, 15, 0, {"GL_ARB_geometry_shader4", "GL_EXT_geometry_shader4"}}, // 66
    {15, 15, 15, 0, {"GL_ARB_geometry_shader4", "GL_EXT_geometry_shader4"}}, // 67
    {4, 15, 15, 1, {}}, // 68
    {4, 15, 15, 0, {"GL_ARB_texture_multisample"}}, // 69
    {14, 15, 15, 0, {"GL_EXT_texture_buffer", "GL_OES_texture_buffer"}}, // 70
    {6, 15, 15, 0, {"GL_ARB_texture_query_lod"}}, // 71
    {6, 15, 15, 0, {}}, // 72
    {9, 15, 15, 0, {"GL_ARB_texture_query_levels"}}, // 73
    {6, 15, 15, 0, {"GL_ARB_gpu_shader5"}}, // 74
    {13, 15, 15, 0, {"GL_EXT_texture_buffer", "GL_OES_texture_buffer"}}, // 75
    {14, 15, 15, 0, {"GL_OES_shader_image_atomic"}}, // 76
    {9, 15, 15, 0, {"GL_ARB_shader_image_size"}}, // 77
    {1, 15, 15, 0, {"GL_EXT_gpu_shader4"}}, // 78
    {15, 15, 15, 0, {"GL_EXT_draw_instanced"}}, // 79
    {9, 15, 15, 0, {"GL_ARB_shader_draw_parameters"}}, // 80
    {15, 15, 15, 0, {"GL_ARB_draw_instanced"}}, // 81
    {15, 15, 15, 0, {"GL_ZAREL_multi_rate_fragment_shader"}}, // 82
    {12, 15, 15, 0, {"GL_EXT_frag_depth"}}, // 83
    {15, 15, 15, 0, {"GL_EXT_frag_depth"}}, // 84
    {15, 15, 15, 0, {"GL_ARB_shader_stencil_export"}}, // 85
    {15, 15, 15, 0, {"GL_EXT_shader_framebuffer_fetch"}}, // 86
    {4, 15, 15, 0, {"GL_EXT_gpu_shader4"}}, // 87
    {6, 15, 15, 0, {"GL_ARB_sample_shading"}}, // 88
    {9, 15, 15, 0, {"GL_ARB_fragment_layer_viewport"}}, // 89
    {15, 15, 15, 0, {"GL_AMD_vertex_shader_layer"}}, // 90
    {15, 15, 15, 0, {"GL_AMD_vertex_shader_viewport_index"}}, // 91
};

} // namespace expected
} // namespace qa
