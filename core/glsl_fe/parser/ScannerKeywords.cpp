//===- core/glsl_fe/parser/ScannerKeywords.cpp - Keyword tables of the scanner -===//
//
// The gate rows and the keyword list. A gate row gives the first desktop and
// ES version in which its words are keywords, the versions from which they
// are reserved, and the extensions that make them available earlier. The
// scanner looks every identifier up, so the rows are searched through name
// orders built once, by binary search.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/parser/ScannerKeywords.h"

#include "core/glsl_fe/semantics/Tokens.h"
#include "core/glsl_fe/types/ExtensionState.h"

#include <cstddef>
#include <cstring>

namespace qa {
namespace {

// Decides, for one identifier at a time, whether it spells a GLSL keyword or a reserved word, and
// for a keyword hands back the row with its token, gate and flags. The data sits in constant
// tables: a keyword row carries a gate number, the number picks a gate row, and the gate row
// points at a list of extensions. On first use the word lists are hashed into fixed
// open-addressing tables, which later lookups only read. A lookup matches spelling alone, so
// weighing the language version and the enabled extensions against the gate row is left to the
// caller.
#define EXT(name) uint8_t(GlslExtension::Ext_##name)
// A list with nothing but the end marker means that no extension opens the gate and only the
// language version counts. The marker is needed even here, because a gate row stores a bare
// pointer with no length.
constexpr uint8_t kSuperpExtensions[] = {kExtensionListEnd};
// EXT pastes the name onto Ext_ and narrows the enumerator to one byte. The cast is explicit, so
// an enumerator above 255 would wrap without a diagnostic and stand for another extension. A value
// equal to kExtensionListEnd would cut the list short at that point.
constexpr uint8_t kBlendSupportExtensions[] = {EXT(GL_KHR_blend_equation_advanced), kExtensionListEnd};
constexpr uint8_t kSampler1DExtensions[] = {kExtensionListEnd};
constexpr uint8_t kSampler3DExtensions[] = {EXT(GL_OES_texture_3D), kExtensionListEnd};
constexpr uint8_t kSampler2DShadowExtensions[] = {EXT(GL_EXT_shadow_samplers), kExtensionListEnd};
constexpr uint8_t kPrecisionExtensions[] = {kExtensionListEnd};
constexpr uint8_t kNonSquareMatrixExtensions[] = {kExtensionListEnd};
constexpr uint8_t kCentroidExtensions[] = {EXT(GL_EXT_gpu_shader4), kExtensionListEnd};
constexpr uint8_t kFlatExtensions[] = {EXT(GL_EXT_gpu_shader4), kExtensionListEnd};
constexpr uint8_t kSwitchExtensions[] = {kExtensionListEnd};
constexpr uint8_t kUintExtensions[] = {kExtensionListEnd};
constexpr uint8_t kGpu4TypesExtensions[] = {EXT(GL_EXT_gpu_shader4), kExtensionListEnd};
constexpr uint8_t kSampler2DArrayExtensions[] = {EXT(GL_EXT_gpu_shader4), EXT(GL_EXT_texture_array), kExtensionListEnd};
// Same extensions as the 2D array samplers, yet a separate gate: the 2D words become keywords in
// ES 300, while the 1D words are only reserved from there on.
constexpr uint8_t kSampler1DArrayExtensions[] = {EXT(GL_EXT_gpu_shader4), EXT(GL_EXT_texture_array), kExtensionListEnd};
constexpr uint8_t kIntSampler1DExtensions[] = {EXT(GL_EXT_gpu_shader4), kExtensionListEnd};
constexpr uint8_t kCubeArrayExtensions[] = {EXT(GL_ARB_texture_cube_map_array), EXT(GL_EXT_texture_cube_map_array), EXT(GL_OES_texture_cube_map_array), kExtensionListEnd};
// The word "layout" has to open together with the words written inside its parentheses. This list
// therefore takes in the whole of kGeometryLayoutExtensions, kTessellationExtensions,
// kLocationExtensions and kFragCoordLayoutExtensions. When one of those grows, this one has to be
// looked at too.
constexpr uint8_t kLayoutExtensions[] = {EXT(GL_ARB_explicit_attrib_location), EXT(GL_ARB_explicit_uniform_location), EXT(GL_ARB_fragment_coord_conventions), EXT(GL_EXT_geometry_shader), EXT(GL_OES_geometry_shader), EXT(GL_ARB_geometry_shader4), EXT(GL_EXT_geometry_shader4), EXT(GL_ARB_gpu_shader5), EXT(GL_EXT_separate_shader_objects), EXT(GL_ARB_shader_atomic_counters), EXT(GL_ARB_shader_image_load_store), EXT(GL_EXT_shader_image_load_store), EXT(GL_ARB_tessellation_shader), EXT(GL_EXT_tessellation_shader), EXT(GL_OES_tessellation_shader), kExtensionListEnd};
constexpr uint8_t kBlockLayoutExtensions[] = {kExtensionListEnd};
constexpr uint8_t kPackedExtensions[] = {kExtensionListEnd};
constexpr uint8_t kDepthLayoutExtensions[] = {EXT(GL_ARB_conservative_depth), kExtensionListEnd};
constexpr uint8_t kSamplerBufferExtensions[] = {EXT(GL_EXT_gpu_shader4), EXT(GL_EXT_texture_buffer), EXT(GL_OES_texture_buffer), kExtensionListEnd};
constexpr uint8_t kIntSampler2DRectExtensions[] = {EXT(GL_EXT_gpu_shader4), kExtensionListEnd};
constexpr uint8_t kSampler2DRectExtensions[] = {EXT(GL_ARB_texture_rectangle), kExtensionListEnd};
constexpr uint8_t kPatchExtensions[] = {kExtensionListEnd};
constexpr uint8_t kMultisampleExtensions[] = {EXT(GL_ARB_texture_multisample), kExtensionListEnd};
constexpr uint8_t kGeometryLayoutExtensions[] = {EXT(GL_EXT_geometry_shader), EXT(GL_OES_geometry_shader), EXT(GL_ARB_geometry_shader4), EXT(GL_EXT_geometry_shader4), kExtensionListEnd};
// "triangles" names both a geometry primitive and a tessellation domain. That is why it has its
// own list, the four geometry extensions plus two for tessellation, instead of sharing the gate of
// "points" and "lines".
constexpr uint8_t kTrianglesExtensions[] = {EXT(GL_EXT_geometry_shader), EXT(GL_OES_geometry_shader), EXT(GL_ARB_geometry_shader4), EXT(GL_EXT_geometry_shader4), EXT(GL_EXT_tessellation_shader), EXT(GL_OES_tessellation_shader), kExtensionListEnd};
// Differs from the geometry list in both directions: the two geometry_shader4 extensions do not
// open "invocations", but GL_ARB_gpu_shader5 does.
constexpr uint8_t kInvocationsExtensions[] = {EXT(GL_EXT_geometry_shader), EXT(GL_OES_geometry_shader), EXT(GL_ARB_gpu_shader5), kExtensionListEnd};
constexpr uint8_t kStreamExtensions[] = {EXT(GL_ARB_gpu_shader5), kExtensionListEnd};
constexpr uint8_t kFragCoordLayoutExtensions[] = {EXT(GL_ARB_fragment_coord_conventions), kExtensionListEnd};
constexpr uint8_t kLocationExtensions[] = {EXT(GL_ARB_explicit_attrib_location), EXT(GL_ARB_explicit_uniform_location), EXT(GL_EXT_separate_shader_objects), kExtensionListEnd};
constexpr uint8_t kIndexExtensions[] = {EXT(GL_ARB_explicit_attrib_location), kExtensionListEnd};
constexpr uint8_t kDoubleExtensions[] = {EXT(GL_ARB_gpu_shader_fp64), kExtensionListEnd};
// Equal to kDoubleExtensions in content. The gates stay apart because "double" and the dvec words
// are reserved from ES 100, the dmat words only from ES 300.
constexpr uint8_t kDoubleMatrixExtensions[] = {EXT(GL_ARB_gpu_shader_fp64), kExtensionListEnd};
constexpr uint8_t kSubroutineExtensions[] = {EXT(GL_ARB_shader_subroutine), kExtensionListEnd};
constexpr uint8_t kYuvCscStandardExtensions[] = {EXT(GL_EXT_YUV_target), kExtensionListEnd};
constexpr uint8_t kPreciseExtensions[] = {EXT(GL_ARB_gpu_shader5), EXT(GL_EXT_gpu_shader5), EXT(GL_OES_gpu_shader5), kExtensionListEnd};
constexpr uint8_t kYuvExtensions[] = {EXT(GL_EXT_YUV_target), kExtensionListEnd};
// No row of kKeywords uses the gate of this list; its number leaves the file through
// getVaryingOutGate().
constexpr uint8_t kVaryingOutExtensions[] = {EXT(GL_EXT_geometry_shader), EXT(GL_OES_geometry_shader), EXT(GL_ARB_geometry_shader4), EXT(GL_EXT_geometry_shader4), EXT(GL_EXT_gpu_shader4), kExtensionListEnd};
constexpr uint8_t kUnsignedIntExtensions[] = {EXT(GL_EXT_gpu_shader4), kExtensionListEnd};
// No language version opens the gate of this list, so one of these two extensions is the only way
// to make "samplerExternalOES" available.
constexpr uint8_t kSamplerExternalExtensions[] = {EXT(GL_OES_EGL_image_external), EXT(GL_OES_EGL_image_external_essl3), kExtensionListEnd};
constexpr uint8_t kSamplerExternalY2YExtensions[] = {EXT(GL_EXT_YUV_target), kExtensionListEnd};
constexpr uint8_t kMultiRateExtensions[] = {EXT(GL_ZAREL_multi_rate_fragment_shader), kExtensionListEnd};
constexpr uint8_t kLocalSizeExtensions[] = {EXT(GL_ARB_compute_shader), kExtensionListEnd};
constexpr uint8_t kBindlessExtensions[] = {EXT(GL_ARB_bindless_texture), kExtensionListEnd};
constexpr uint8_t kTessellationExtensions[] = {EXT(GL_ARB_tessellation_shader), EXT(GL_EXT_tessellation_shader), EXT(GL_OES_tessellation_shader), kExtensionListEnd};
constexpr uint8_t kImageLoadStoreExtensions[] = {EXT(GL_ARB_shader_image_load_store), EXT(GL_EXT_shader_image_load_store), kExtensionListEnd};
// Same two extensions as kImageLoadStoreExtensions and kImageTypeExtensions. Three gates are
// needed because the reserved versions differ: "volatile" from 130 and ES 100, the image types
// from 130 and ES 310, and the words of kGateImageLoadStore from 420 and ES 310, the versions that
// also make them keywords.
constexpr uint8_t kVolatileExtensions[] = {EXT(GL_ARB_shader_image_load_store), EXT(GL_EXT_shader_image_load_store), kExtensionListEnd};
constexpr uint8_t kImageTypeExtensions[] = {EXT(GL_ARB_shader_image_load_store), EXT(GL_EXT_shader_image_load_store), kExtensionListEnd};
constexpr uint8_t kAtomicUintExtensions[] = {EXT(GL_ARB_shader_atomic_counters), kExtensionListEnd};
// Several unrelated features assign binding points, so each of them opens "binding" and "set"
// without the others.
constexpr uint8_t kBindingExtensions[] = {EXT(GL_ARB_shader_atomic_counters), EXT(GL_ARB_shader_image_load_store), EXT(GL_EXT_shader_image_load_store), EXT(GL_ARB_shading_language_420pack), EXT(GL_ARB_shader_storage_buffer_object), kExtensionListEnd};
constexpr uint8_t kOffsetExtensions[] = {EXT(GL_ARB_enhanced_layouts), EXT(GL_ARB_shader_atomic_counters), kExtensionListEnd};
constexpr uint8_t kInterlockExtensions[] = {EXT(GL_ARB_fragment_shader_interlock), kExtensionListEnd};
constexpr uint8_t kCoverageExtensions[] = {EXT(GL_ZAREL_conservative_rasterization), kExtensionListEnd};
constexpr uint8_t kBufferExtensions[] = {EXT(GL_ARB_shader_storage_buffer_object), kExtensionListEnd};
constexpr uint8_t kSharedExtensions[] = {EXT(GL_ARB_compute_shader), kExtensionListEnd};
constexpr uint8_t kEnhancedLayoutsExtensions[] = {EXT(GL_ARB_enhanced_layouts), kExtensionListEnd};
#undef EXT

// Row numbers into kGates. The two lists are tied by position alone: kGateUint is 11, and row 11
// of kGates is the one that points at kUintExtensions. A new gate has to go in at the same place
// in both, or the gates behind it silently take over their neighbour's versions and extensions.
// Keyword rows store the number and the getters below return it as a uint8_t, so it has to stay
// below 256.
enum GateIndex : uint8_t {
  // Has to stay zero, since row 0 of kGates is the row without versions or an extension list.
  kUngated = 0,
  // Marks a word that no version turns into a keyword: row 1 has kGlslNever in both keyword
  // columns and only the reserved columns filled, from 130 and ES 100.
  kGateSuperp,
  kGateBlendSupport,
  kGateSampler1D,
  kGateSampler3D,
  kGateSampler2DShadow,
  kGatePrecision,
  kGateNonSquareMatrix,
  kGateCentroid,
  kGateFlat,
  // An example of the two profiles parting: on desktop "switch", "case" and "default" are reserved
  // and keywords from the same version, 130, while in ES they are reserved from 100 and keywords
  // only from 300.
  kGateSwitch,
  kGateUint,
  kGateGpu4Types,
  kGateSampler2DArray,
  kGateSampler1DArray,
  kGateIntSampler1D,
  kGateCubeArray,
  kGateLayout,
  kGateBlockLayout,
  // "packed" cannot share kGateBlockLayout with "std140". Both become keywords at 140 and ES 300,
  // but "packed" is already reserved from 110 and ES 100.
  kGatePacked,
  kGateDepthLayout,
  kGateSamplerBuffer,
  kGateIntSampler2DRect,
  // The float rectangle samplers are not keywords in any version and depend on
  // GL_ARB_texture_rectangle. The integer ones in kGateIntSampler2DRect arrive with desktop 140,
  // hence two gates.
  kGateSampler2DRect,
  kGatePatch,
  kGateMultisample,
  kGateGeometryLayout,
  kGateTriangles,
  kGateInvocations,
  kGateStream,
  kGateFragCoordLayout,
  kGateLocation,
  kGateIndex,
  kGateDouble,
  kGateDoubleMatrix,
  kGateSubroutine,
  kGateYuvCscStandard,
  kGatePrecise,
  kGateYuv,
  // This gate and the next belong to no keyword row. They hold the versions and extensions of two
  // language rules that code elsewhere can test through getVaryingOutGate() and
  // getUnsignedIntGate().
  kGateVaryingOut,
  kGateUnsignedInt,
  kGateSamplerExternal,
  kGateSamplerExternalY2Y,
  kGateMultiRate,
  kGateLocalSize,
  kGateBindless,
  kGateTessellation,
  kGateImageLoadStore,
  kGateVolatile,
  kGateImageType,
  kGateAtomicUint,
  kGateBinding,
  kGateOffset,
  kGateInterlock,
  kGateCoverage,
  kGateBuffer,
  kGateShared,
  kGateEnhancedLayouts,
};

// Columns: first desktop version as keyword, first ES version as keyword, desktop version from
// which the words are reserved, ES version from which they are reserved, extension list. For
// "volatile" the row reads 420, ES 310, 130, ES 100: desktop 130 up to but not including 420
// reserves the word, and 420 makes it a keyword. kGlslNever in a column means that no version
// qualifies. Row 0 is the one row with a null extension pointer; the others point at a list that
// has at least the end marker, so code that walks the list has to set row 0 aside first.
constexpr KeywordGate kGates[] = {
    {0, 0, 0, 0, nullptr},
    {kGlslNever, kGlslNever, kGlsl130, kGlslEs100, kSuperpExtensions},
    {kGlsl110, kGlslEs100, kGlsl110, kGlslEs100, kBlendSupportExtensions},
    {kGlsl110, kGlslNever, kGlsl110, kGlslEs100, kSampler1DExtensions},
    {kGlsl110, kGlslEs300, kGlsl110, kGlslEs100, kSampler3DExtensions},
    {kGlsl110, kGlslEs300, kGlsl110, kGlslEs100, kSampler2DShadowExtensions},
    {kGlsl120, kGlslEs100, kGlsl120, kGlslEs100, kPrecisionExtensions},
    {kGlsl120, kGlslEs300, kGlsl120, kGlslEs300, kNonSquareMatrixExtensions},
    {kGlsl120, kGlslEs300, kGlsl120, kGlslEs300, kCentroidExtensions},
    {kGlsl130, kGlslEs100, kGlsl130, kGlslEs100, kFlatExtensions},
    {kGlsl130, kGlslEs300, kGlsl130, kGlslEs100, kSwitchExtensions},
    {kGlsl130, kGlslEs300, kGlsl130, kGlslEs300, kUintExtensions},
    {kGlsl130, kGlslEs300, kGlsl130, kGlslEs300, kGpu4TypesExtensions},
    {kGlsl130, kGlslEs300, kGlsl130, kGlslEs300, kSampler2DArrayExtensions},
    {kGlsl130, kGlslNever, kGlsl130, kGlslEs300, kSampler1DArrayExtensions},
    {kGlsl130, kGlslNever, kGlsl130, kGlslEs300, kIntSampler1DExtensions},
    {kGlsl130, kGlslEs300, kGlsl130, kGlslEs300, kCubeArrayExtensions},
    {kGlsl140, kGlslEs300, kGlsl140, kGlslEs300, kLayoutExtensions},
    {kGlsl140, kGlslEs300, kGlsl140, kGlslEs300, kBlockLayoutExtensions},
    {kGlsl140, kGlslEs300, kGlsl110, kGlslEs100, kPackedExtensions},
    {kGlsl140, kGlslNever, kGlsl140, kGlslNever, kDepthLayoutExtensions},
    {kGlsl140, kGlslNever, kGlsl140, kGlslEs300, kSamplerBufferExtensions},
    {kGlsl140, kGlslNever, kGlsl140, kGlslEs100, kIntSampler2DRectExtensions},
    {kGlslNever, kGlslNever, kGlslNever, kGlslEs100, kSampler2DRectExtensions},
    {kGlsl150, kGlslEs300, kGlsl150, kGlslEs300, kPatchExtensions},
    {kGlsl150, kGlslEs310, kGlsl150, kGlslEs300, kMultisampleExtensions},
    {kGlsl150, kGlslEs320, kGlsl150, kGlslEs320, kGeometryLayoutExtensions},
    {kGlsl150, kGlslEs320, kGlsl150, kGlslEs320, kTrianglesExtensions},
    {kGlsl150, kGlslEs320, kGlsl150, kGlslEs320, kInvocationsExtensions},
    {kGlsl150, kGlslNever, kGlsl150, kGlslNever, kStreamExtensions},
    {kGlsl150, kGlslNever, kGlsl150, kGlslNever, kFragCoordLayoutExtensions},
    {kGlsl330, kGlslEs300, kGlsl330, kGlslEs300, kLocationExtensions},
    {kGlsl330, kGlslEs300, kGlsl330, kGlslEs300, kIndexExtensions},
    {kGlsl330, kGlslEs300, kGlsl330, kGlslEs100, kDoubleExtensions},
    {kGlsl330, kGlslEs300, kGlsl330, kGlslEs300, kDoubleMatrixExtensions},
    {kGlsl330, kGlslEs300, kGlsl330, kGlslEs300, kSubroutineExtensions},
    {kGlsl330, kGlslEs300, kGlsl330, kGlslEs300, kYuvCscStandardExtensions},
    {kGlsl330, kGlslEs300, kGlsl330, kGlslEs300, kPreciseExtensions},
    {kGlslNever, kGlslEs300, kGlslNever, kGlslEs300, kYuvExtensions},
    {kGlslNever, kGlslEs320, kGlslNever, kGlslEs320, kVaryingOutExtensions},
    {kGlslNever, kGlslNever, kGlslNever, kGlslNever, kUnsignedIntExtensions},
    {kGlslNever, kGlslNever, kGlslNever, kGlslNever, kSamplerExternalExtensions},
    {kGlslNever, kGlslNever, kGlslNever, kGlslNever, kSamplerExternalY2YExtensions},
    {kGlslNever, kGlslNever, kGlslNever, kGlslNever, kMultiRateExtensions},
    {kGlsl400, kGlslEs310, kGlsl400, kGlslEs310, kLocalSizeExtensions},
    {kGlsl400, kGlslEs310, kGlsl400, kGlslEs310, kBindlessExtensions},
    {kGlsl400, kGlslEs320, kGlsl400, kGlslEs320, kTessellationExtensions},
    {kGlsl420, kGlslEs310, kGlsl420, kGlslEs310, kImageLoadStoreExtensions},
    {kGlsl420, kGlslEs310, kGlsl130, kGlslEs100, kVolatileExtensions},
    {kGlsl420, kGlslEs310, kGlsl130, kGlslEs310, kImageTypeExtensions},
    {kGlsl420, kGlslEs310, kGlsl420, kGlslEs310, kAtomicUintExtensions},
    {kGlsl420, kGlslEs310, kGlsl420, kGlslEs310, kBindingExtensions},
    {kGlsl420, kGlslEs310, kGlsl420, kGlslEs310, kOffsetExtensions},
    {kGlsl420, kGlslEs310, kGlsl420, kGlslEs310, kInterlockExtensions},
    {kGlsl420, kGlslNever, kGlsl420, kGlslNever, kCoverageExtensions},
    {kGlsl430, kGlslEs310, kGlsl430, kGlslEs310, kBufferExtensions},
    {kGlsl430, kGlslEs310, kGlsl430, kGlslEs310, kSharedExtensions},
    {kGlsl440, kGlslNever, kGlsl440, kGlslNever, kEnhancedLayoutsExtensions},
};

// Columns: spelling, token, gate number, flags. The kKeywordLayoutOnly flag decides which of two
// hash tables a row goes into, which is what lets "shared" stand here twice: once as a layout word
// with LAYOUT_SHARED, once as an ordinary keyword with SHARED. Within one kind a repeated spelling
// would leave the later row unreachable. Layout words have to be written in lower case, because
// findKeyword() lowers the probe before it compares. "superp" carries EndOfInput merely to fill
// the column, so kKeywordNeverToken has to be tested before its token is used. "true" and "false"
// share a token and differ only in their text.
constexpr KeywordEntry kKeywords[] = {
    {"attribute", int32_t(Token::ATTRIBUTE), kUngated, 0},
    {"const", int32_t(Token::CONST), kUngated, 0},
    {"uniform", int32_t(Token::UNIFORM), kUngated, 0},
    {"varying", int32_t(Token::VARYING), kUngated, 0},
    {"in", int32_t(Token::IN), kUngated, 0},
    {"out", int32_t(Token::OUT), kUngated, 0},
    {"inout", int32_t(Token::INOUT), kUngated, 0},
    {"struct", int32_t(Token::STRUCT), kUngated, 0},
    {"void", int32_t(Token::VOID), kUngated, 0},
    {"bool", int32_t(Token::BOOL), kUngated, 0},
    {"float", int32_t(Token::FLOAT), kUngated, 0},
    {"int", int32_t(Token::INT), kUngated, 0},
    {"break", int32_t(Token::BREAK), kUngated, 0},
    {"continue", int32_t(Token::CONTINUE), kUngated, 0},
    {"do", int32_t(Token::DO), kUngated, 0},
    {"for", int32_t(Token::FOR), kUngated, 0},
    {"while", int32_t(Token::WHILE), kUngated, 0},
    {"if", int32_t(Token::IF), kUngated, 0},
    {"else", int32_t(Token::ELSE), kUngated, 0},
    {"discard", int32_t(Token::DISCARD), kUngated, 0},
    {"return", int32_t(Token::RETURN), kUngated, 0},
    {"vec2", int32_t(Token::VEC2), kUngated, 0},
    {"vec3", int32_t(Token::VEC3), kUngated, 0},
    {"vec4", int32_t(Token::VEC4), kUngated, 0},
    {"bvec2", int32_t(Token::BVEC2), kUngated, 0},
    {"bvec3", int32_t(Token::BVEC3), kUngated, 0},
    {"bvec4", int32_t(Token::BVEC4), kUngated, 0},
    {"ivec2", int32_t(Token::IVEC2), kUngated, 0},
    {"ivec3", int32_t(Token::IVEC3), kUngated, 0},
    {"ivec4", int32_t(Token::IVEC4), kUngated, 0},
    {"mat2", int32_t(Token::MAT2), kUngated, 0},
    {"mat3", int32_t(Token::MAT3), kUngated, 0},
    {"mat4", int32_t(Token::MAT4), kUngated, 0},
    {"sampler2D", int32_t(Token::SAMPLER2D), kUngated, 0},
    {"samplerCube", int32_t(Token::SAMPLERCUBE), kUngated, 0},
    {"true", int32_t(Token::BOOLCONSTANT), kUngated, 0},
    {"false", int32_t(Token::BOOLCONSTANT), kUngated, 0},
    {"itu_601", int32_t(Token::YUVCSCSTANDARDEXTCONSTANT), kUngated, 0},
    {"itu_601_full_range", int32_t(Token::YUVCSCSTANDARDEXTCONSTANT), kUngated, 0},
    {"itu_709", int32_t(Token::YUVCSCSTANDARDEXTCONSTANT), kUngated, 0},
    {"superp", int32_t(Token::EndOfInput), kGateSuperp, kKeywordNeverToken},
    {"blend_support_multiply", int32_t(Token::BLEND_SUPPORT_MULTIPLY), kGateBlendSupport, kKeywordLayoutOnly},
    {"blend_support_screen", int32_t(Token::BLEND_SUPPORT_SCREEN), kGateBlendSupport, kKeywordLayoutOnly},
    {"blend_support_overlay", int32_t(Token::BLEND_SUPPORT_OVERLAY), kGateBlendSupport, kKeywordLayoutOnly},
    {"blend_support_darken", int32_t(Token::BLEND_SUPPORT_DARKEN), kGateBlendSupport, kKeywordLayoutOnly},
    {"blend_support_lighten", int32_t(Token::BLEND_SUPPORT_LIGHTEN), kGateBlendSupport, kKeywordLayoutOnly},
    {"blend_support_colordodge", int32_t(Token::BLEND_SUPPORT_COLORDODGE), kGateBlendSupport, kKeywordLayoutOnly},
    {"blend_support_colorburn", int32_t(Token::BLEND_SUPPORT_COLORBURN), kGateBlendSupport, kKeywordLayoutOnly},
    {"blend_support_hardlight", int32_t(Token::BLEND_SUPPORT_HARDLIGHT), kGateBlendSupport, kKeywordLayoutOnly},
    {"blend_support_softlight", int32_t(Token::BLEND_SUPPORT_SOFTLIGHT), kGateBlendSupport, kKeywordLayoutOnly},
    {"blend_support_difference", int32_t(Token::BLEND_SUPPORT_DIFFERENCE), kGateBlendSupport, kKeywordLayoutOnly},
    {"blend_support_exclusion", int32_t(Token::BLEND_SUPPORT_EXCLUSION), kGateBlendSupport, kKeywordLayoutOnly},
    {"blend_support_hsl_hue", int32_t(Token::BLEND_SUPPORT_HSL_HUE), kGateBlendSupport, kKeywordLayoutOnly},
    {"blend_support_hsl_saturation", int32_t(Token::BLEND_SUPPORT_HSL_SATURATION), kGateBlendSupport, kKeywordLayoutOnly},
    {"blend_support_hsl_color", int32_t(Token::BLEND_SUPPORT_HSL_COLOR), kGateBlendSupport, kKeywordLayoutOnly},
    {"blend_support_hsl_luminosity", int32_t(Token::BLEND_SUPPORT_HSL_LUMINOSITY), kGateBlendSupport, kKeywordLayoutOnly},
    {"blend_support_all_equations", int32_t(Token::BLEND_SUPPORT_ALL_EQUATIONS), kGateBlendSupport, kKeywordLayoutOnly},
    {"sampler1D", int32_t(Token::SAMPLER1D), kGateSampler1D, 0},
    {"sampler1DShadow", int32_t(Token::SAMPLER1DSHADOW), kGateSampler1D, 0},
    {"sampler3D", int32_t(Token::SAMPLER3D), kGateSampler3D, 0},
    {"sampler2DShadow", int32_t(Token::SAMPLER2DSHADOW), kGateSampler2DShadow, 0},
    {"invariant", int32_t(Token::INVARIANT), kGatePrecision, 0},
    {"precision", int32_t(Token::PRECISION), kGatePrecision, 0},
    {"highp", int32_t(Token::HIGH_PRECISION), kGatePrecision, 0},
    {"mediump", int32_t(Token::MEDIUM_PRECISION), kGatePrecision, 0},
    {"lowp", int32_t(Token::LOW_PRECISION), kGatePrecision, 0},
    {"mat2x2", int32_t(Token::MAT2X2), kGateNonSquareMatrix, 0},
    {"mat3x3", int32_t(Token::MAT3X3), kGateNonSquareMatrix, 0},
    {"mat4x4", int32_t(Token::MAT4X4), kGateNonSquareMatrix, 0},
    {"mat2x3", int32_t(Token::MAT2X3), kGateNonSquareMatrix, 0},
    {"mat2x4", int32_t(Token::MAT2X4), kGateNonSquareMatrix, 0},
    {"mat3x4", int32_t(Token::MAT3X4), kGateNonSquareMatrix, 0},
    {"mat3x2", int32_t(Token::MAT3X2), kGateNonSquareMatrix, 0},
    {"mat4x2", int32_t(Token::MAT4X2), kGateNonSquareMatrix, 0},
    {"mat4x3", int32_t(Token::MAT4X3), kGateNonSquareMatrix, 0},
    {"centroid", int32_t(Token::CENTROID), kGateCentroid, 0},
    {"flat", int32_t(Token::FLAT), kGateFlat, 0},
    {"switch", int32_t(Token::SWITCH), kGateSwitch, 0},
    {"case", int32_t(Token::CASE), kGateSwitch, 0},
    {"default", int32_t(Token::DEFAULT), kGateSwitch, 0},
    {"uint", int32_t(Token::UINT), kGateUint, 0},
    {"smooth", int32_t(Token::SMOOTH), kGateUint, 0},
    {"uvec2", int32_t(Token::UVEC2), kGateGpu4Types, 0},
    {"uvec3", int32_t(Token::UVEC3), kGateGpu4Types, 0},
    {"uvec4", int32_t(Token::UVEC4), kGateGpu4Types, 0},
    {"samplerCubeShadow", int32_t(Token::SAMPLERCUBESHADOW), kGateGpu4Types, 0},
    {"isampler2D", int32_t(Token::ISAMPLER2D), kGateGpu4Types, 0},
    {"isampler3D", int32_t(Token::ISAMPLER3D), kGateGpu4Types, 0},
    {"isamplerCube", int32_t(Token::ISAMPLERCUBE), kGateGpu4Types, 0},
    {"isampler2DArray", int32_t(Token::ISAMPLER2DARRAY), kGateGpu4Types, 0},
    {"usampler2D", int32_t(Token::USAMPLER2D), kGateGpu4Types, 0},
    {"usampler3D", int32_t(Token::USAMPLER3D), kGateGpu4Types, 0},
    {"usamplerCube", int32_t(Token::USAMPLERCUBE), kGateGpu4Types, 0},
    {"usampler2DArray", int32_t(Token::USAMPLER2DARRAY), kGateGpu4Types, 0},
    {"noperspective", int32_t(Token::NOPERSPECTIVE), kGateGpu4Types, 0},
    {"sampler2DArray", int32_t(Token::SAMPLER2DARRAY), kGateSampler2DArray, 0},
    {"sampler2DArrayShadow", int32_t(Token::SAMPLER2DARRAYSHADOW), kGateSampler2DArray, 0},
    {"sampler1DArray", int32_t(Token::SAMPLER1DARRAY), kGateSampler1DArray, 0},
    {"sampler1DArrayShadow", int32_t(Token::SAMPLER1DARRAYSHADOW), kGateSampler1DArray, 0},
    {"isampler1D", int32_t(Token::ISAMPLER1D), kGateIntSampler1D, 0},
    {"isampler1DArray", int32_t(Token::ISAMPLER1DARRAY), kGateIntSampler1D, 0},
    {"usampler1D", int32_t(Token::USAMPLER1D), kGateIntSampler1D, 0},
    {"usampler1DArray", int32_t(Token::USAMPLER1DARRAY), kGateIntSampler1D, 0},
    {"samplerCubeArray", int32_t(Token::SAMPLERCUBEARRAY), kGateCubeArray, 0},
    {"samplerCubeArrayShadow", int32_t(Token::SAMPLERCUBEARRAYSHADOW), kGateCubeArray, 0},
    {"isamplerCubeArray", int32_t(Token::ISAMPLERCUBEARRAY), kGateCubeArray, 0},
    {"usamplerCubeArray", int32_t(Token::USAMPLERCUBEARRAY), kGateCubeArray, 0},
    {"layout", int32_t(Token::LAYOUT), kGateLayout, 0},
    {"std140", int32_t(Token::STD140), kGateBlockLayout, kKeywordLayoutOnly},
    {"shared", int32_t(Token::LAYOUT_SHARED), kGateBlockLayout, kKeywordLayoutOnly},
    {"column_major", int32_t(Token::COLUMN_MAJOR), kGateBlockLayout, kKeywordLayoutOnly},
    {"row_major", int32_t(Token::ROW_MAJOR), kGateBlockLayout, kKeywordLayoutOnly},
    {"packed", int32_t(Token::PACKED), kGatePacked, kKeywordLayoutOnly},
    {"depth_any", int32_t(Token::DEPTH_ANY), kGateDepthLayout, kKeywordLayoutOnly},
    {"depth_unchanged", int32_t(Token::DEPTH_UNCHANGED), kGateDepthLayout, kKeywordLayoutOnly},
    {"depth_greater", int32_t(Token::DEPTH_GREATER), kGateDepthLayout, kKeywordLayoutOnly},
    {"depth_less", int32_t(Token::DEPTH_LESS), kGateDepthLayout, kKeywordLayoutOnly},
    {"samplerBuffer", int32_t(Token::SAMPLERBUFFER), kGateSamplerBuffer, 0},
    {"usamplerBuffer", int32_t(Token::USAMPLERBUFFER), kGateSamplerBuffer, 0},
    {"isamplerBuffer", int32_t(Token::ISAMPLERBUFFER), kGateSamplerBuffer, 0},
    {"isampler2DRect", int32_t(Token::ISAMPLER2DRECT), kGateIntSampler2DRect, 0},
    {"usampler2DRect", int32_t(Token::USAMPLER2DRECT), kGateIntSampler2DRect, 0},
    {"sampler2DRect", int32_t(Token::SAMPLER2DRECT), kGateSampler2DRect, 0},
    {"sampler2DRectShadow", int32_t(Token::SAMPLER2DRECTSHADOW), kGateSampler2DRect, 0},
    {"patch", int32_t(Token::PATCH), kGatePatch, 0},
    {"sampler2DMS", int32_t(Token::SAMPLER2DMS), kGateMultisample, 0},
    {"sampler2DMSArray", int32_t(Token::SAMPLER2DMSARRAY), kGateMultisample, 0},
    {"isampler2DMS", int32_t(Token::ISAMPLER2DMS), kGateMultisample, 0},
    {"isampler2DMSArray", int32_t(Token::ISAMPLER2DMSARRAY), kGateMultisample, 0},
    {"usampler2DMS", int32_t(Token::USAMPLER2DMS), kGateMultisample, 0},
    {"usampler2DMSArray", int32_t(Token::USAMPLER2DMSARRAY), kGateMultisample, 0},
    {"points", int32_t(Token::POINTS), kGateGeometryLayout, kKeywordLayoutOnly},
    {"lines", int32_t(Token::LINES), kGateGeometryLayout, kKeywordLayoutOnly},
    {"lines_adjacency", int32_t(Token::LINES_ADJACENCY), kGateGeometryLayout, kKeywordLayoutOnly},
    {"triangles_adjacency", int32_t(Token::TRIANGLES_ADJACENCY), kGateGeometryLayout, kKeywordLayoutOnly},
    {"line_strip", int32_t(Token::LINE_STRIP), kGateGeometryLayout, kKeywordLayoutOnly},
    {"triangle_strip", int32_t(Token::TRIANGLE_STRIP), kGateGeometryLayout, kKeywordLayoutOnly},
    {"max_vertices", int32_t(Token::MAX_VERTICES), kGateGeometryLayout, kKeywordLayoutOnly},
    {"triangles", int32_t(Token::TRIANGLES), kGateTriangles, kKeywordLayoutOnly},
    {"invocations", int32_t(Token::INVOCATIONS), kGateInvocations, kKeywordLayoutOnly},
    {"stream", int32_t(Token::STREAM), kGateStream, kKeywordLayoutOnly},
    {"origin_upper_left", int32_t(Token::ORIGIN_UPPER_LEFT), kGateFragCoordLayout, kKeywordLayoutOnly},
    {"pixel_center_integer", int32_t(Token::PIXEL_CENTER_INTEGER), kGateFragCoordLayout, kKeywordLayoutOnly},
    {"location", int32_t(Token::LOCATION), kGateLocation, kKeywordLayoutOnly},
    {"index", int32_t(Token::INDEX), kGateIndex, kKeywordLayoutOnly},
    {"double", int32_t(Token::DOUBLE), kGateDouble, 0},
    {"dvec2", int32_t(Token::DVEC2), kGateDouble, 0},
    {"dvec3", int32_t(Token::DVEC3), kGateDouble, 0},
    {"dvec4", int32_t(Token::DVEC4), kGateDouble, 0},
    {"dmat2", int32_t(Token::DMAT2), kGateDoubleMatrix, 0},
    {"dmat3", int32_t(Token::DMAT3), kGateDoubleMatrix, 0},
    {"dmat4", int32_t(Token::DMAT4), kGateDoubleMatrix, 0},
    {"dmat2x2", int32_t(Token::DMAT2X2), kGateDoubleMatrix, 0},
    {"dmat3x3", int32_t(Token::DMAT3X3), kGateDoubleMatrix, 0},
    {"dmat4x4", int32_t(Token::DMAT4X4), kGateDoubleMatrix, 0},
    {"dmat2x3", int32_t(Token::DMAT2X3), kGateDoubleMatrix, 0},
    {"dmat2x4", int32_t(Token::DMAT2X4), kGateDoubleMatrix, 0},
    {"dmat3x4", int32_t(Token::DMAT3X4), kGateDoubleMatrix, 0},
    {"dmat3x2", int32_t(Token::DMAT3X2), kGateDoubleMatrix, 0},
    {"dmat4x2", int32_t(Token::DMAT4X2), kGateDoubleMatrix, 0},
    {"dmat4x3", int32_t(Token::DMAT4X3), kGateDoubleMatrix, 0},
    {"subroutine", int32_t(Token::SUBROUTINE), kGateSubroutine, 0},
    {"yuvCscStandardEXT", int32_t(Token::YUVCSCSTANDARDEXT), kGateYuvCscStandard, 0},
    {"precise", int32_t(Token::PRECISE), kGatePrecise, 0},
    {"yuv", int32_t(Token::YUV), kGateYuv, kKeywordLayoutOnly},
    {"samplerExternalOES", int32_t(Token::SAMPLEREXTERNALOES), kGateSamplerExternal, 0},
    {"__samplerExternal2DY2YEXT", int32_t(Token::SAMPLEREXTERNAL2DY2YEXT), kGateSamplerExternalY2Y, 0},
    {"__fragmentZAREL", int32_t(Token::FRAGMENT_ZAREL), kGateMultiRate, 0},
    {"__intermediateZAREL", int32_t(Token::INTERMEDIATE_ZAREL), kGateMultiRate, 0},
    {"local_size_x", int32_t(Token::LOCAL_SIZE_X), kGateLocalSize, kKeywordLayoutOnly},
    {"local_size_y", int32_t(Token::LOCAL_SIZE_Y), kGateLocalSize, kKeywordLayoutOnly},
    {"local_size_z", int32_t(Token::LOCAL_SIZE_Z), kGateLocalSize, kKeywordLayoutOnly},
    {"bindless_sampler", int32_t(Token::BINDLESS_SAMPLER), kGateBindless, kKeywordLayoutOnly},
    {"bindless_image", int32_t(Token::BINDLESS_IMAGE), kGateBindless, kKeywordLayoutOnly},
    {"bound_sampler", int32_t(Token::BOUND_SAMPLER), kGateBindless, kKeywordLayoutOnly},
    {"bound_image", int32_t(Token::BOUND_IMAGE), kGateBindless, kKeywordLayoutOnly},
    {"quads", int32_t(Token::QUADS), kGateTessellation, kKeywordLayoutOnly},
    {"isolines", int32_t(Token::ISOLINES), kGateTessellation, kKeywordLayoutOnly},
    {"equal_spacing", int32_t(Token::EQUAL_SPACING), kGateTessellation, kKeywordLayoutOnly},
    {"fractional_even_spacing", int32_t(Token::FRACTIONAL_EVEN_SPACING), kGateTessellation, kKeywordLayoutOnly},
    {"fractional_odd_spacing", int32_t(Token::FRACTIONAL_ODD_SPACING), kGateTessellation, kKeywordLayoutOnly},
    {"cw", int32_t(Token::CW), kGateTessellation, kKeywordLayoutOnly},
    {"ccw", int32_t(Token::CCW), kGateTessellation, kKeywordLayoutOnly},
    {"point_mode", int32_t(Token::POINT_MODE), kGateTessellation, kKeywordLayoutOnly},
    {"vertices", int32_t(Token::VERTICES), kGateTessellation, kKeywordLayoutOnly},
    {"coherent", int32_t(Token::COHERENT), kGateImageLoadStore, 0},
    {"restrict", int32_t(Token::RESTRICT), kGateImageLoadStore, 0},
    {"readonly", int32_t(Token::READONLY), kGateImageLoadStore, 0},
    {"writeonly", int32_t(Token::WRITEONLY), kGateImageLoadStore, 0},
    {"early_fragment_tests", int32_t(Token::EARLY_FRAGMENT_TESTS), kGateImageLoadStore, kKeywordLayoutOnly},
    {"rgba32f", int32_t(Token::RGBA32F), kGateImageLoadStore, 0},
    {"rgba16f", int32_t(Token::RGBA16F), kGateImageLoadStore, 0},
    {"rg32f", int32_t(Token::RG32F), kGateImageLoadStore, 0},
    {"rg16f", int32_t(Token::RG16F), kGateImageLoadStore, 0},
    {"r11f_g11f_b10f", int32_t(Token::R11F_G11F_B10F), kGateImageLoadStore, 0},
    {"r32f", int32_t(Token::R32F), kGateImageLoadStore, 0},
    {"r16f", int32_t(Token::R16F), kGateImageLoadStore, 0},
    {"rgba16", int32_t(Token::RGBA16), kGateImageLoadStore, 0},
    {"rgb10_a2", int32_t(Token::RGB10_A2), kGateImageLoadStore, 0},
    {"rgba8", int32_t(Token::RGBA8), kGateImageLoadStore, 0},
    {"rg16", int32_t(Token::RG16), kGateImageLoadStore, 0},
    {"rg8", int32_t(Token::RG8), kGateImageLoadStore, 0},
    {"r16", int32_t(Token::R16), kGateImageLoadStore, 0},
    {"r8", int32_t(Token::R8), kGateImageLoadStore, 0},
    {"rgba16_snorm", int32_t(Token::RGBA16_SNORM), kGateImageLoadStore, 0},
    {"rgba8_snorm", int32_t(Token::RGBA8_SNORM), kGateImageLoadStore, 0},
    {"rg16_snorm", int32_t(Token::RG16_SNORM), kGateImageLoadStore, 0},
    {"rg8_snorm", int32_t(Token::RG8_SNORM), kGateImageLoadStore, 0},
    {"r16_snorm", int32_t(Token::R16_SNORM), kGateImageLoadStore, 0},
    {"r8_snorm", int32_t(Token::R8_SNORM), kGateImageLoadStore, 0},
    {"rgba32i", int32_t(Token::RGBA32I), kGateImageLoadStore, 0},
    {"rgba16i", int32_t(Token::RGBA16I), kGateImageLoadStore, 0},
    {"rgba8i", int32_t(Token::RGBA8I), kGateImageLoadStore, 0},
    {"rg32i", int32_t(Token::RG32I), kGateImageLoadStore, 0},
    {"rg16i", int32_t(Token::RG16I), kGateImageLoadStore, 0},
    {"rg8i", int32_t(Token::RG8I), kGateImageLoadStore, 0},
    {"r32i", int32_t(Token::R32I), kGateImageLoadStore, 0},
    {"r16i", int32_t(Token::R16I), kGateImageLoadStore, 0},
    {"r8i", int32_t(Token::R8I), kGateImageLoadStore, 0},
    {"rgba32ui", int32_t(Token::RGBA32UI), kGateImageLoadStore, 0},
    {"rgba16ui", int32_t(Token::RGBA16UI), kGateImageLoadStore, 0},
    {"rgb10_a2ui", int32_t(Token::RGB10_A2UI), kGateImageLoadStore, 0},
    {"rgba8ui", int32_t(Token::RGBA8UI), kGateImageLoadStore, 0},
    {"rg32ui", int32_t(Token::RG32UI), kGateImageLoadStore, 0},
    {"rg16ui", int32_t(Token::RG16UI), kGateImageLoadStore, 0},
    {"rg8ui", int32_t(Token::RG8UI), kGateImageLoadStore, 0},
    {"r32ui", int32_t(Token::R32UI), kGateImageLoadStore, 0},
    {"r16ui", int32_t(Token::R16UI), kGateImageLoadStore, 0},
    {"r8ui", int32_t(Token::R8UI), kGateImageLoadStore, 0},
    {"size1x8", int32_t(Token::SIZE1X8), kGateImageLoadStore, 0},
    {"size1x16", int32_t(Token::SIZE1X16), kGateImageLoadStore, 0},
    {"size1x32", int32_t(Token::SIZE1X32), kGateImageLoadStore, 0},
    {"size2x32", int32_t(Token::SIZE2X32), kGateImageLoadStore, 0},
    {"size4x32", int32_t(Token::SIZE4X32), kGateImageLoadStore, 0},
    {"volatile", int32_t(Token::VOLATILE), kGateVolatile, 0},
    {"image1D", int32_t(Token::IMAGE1D), kGateImageType, 0},
    {"iimage1D", int32_t(Token::IIMAGE1D), kGateImageType, 0},
    {"uimage1D", int32_t(Token::UIMAGE1D), kGateImageType, 0},
    {"image2D", int32_t(Token::IMAGE2D), kGateImageType, 0},
    {"iimage2D", int32_t(Token::IIMAGE2D), kGateImageType, 0},
    {"uimage2D", int32_t(Token::UIMAGE2D), kGateImageType, 0},
    {"image3D", int32_t(Token::IMAGE3D), kGateImageType, 0},
    {"iimage3D", int32_t(Token::IIMAGE3D), kGateImageType, 0},
    {"uimage3D", int32_t(Token::UIMAGE3D), kGateImageType, 0},
    {"image2DRect", int32_t(Token::IMAGE2DRECT), kGateImageType, 0},
    {"iimage2DRect", int32_t(Token::IIMAGE2DRECT), kGateImageType, 0},
    {"uimage2DRect", int32_t(Token::UIMAGE2DRECT), kGateImageType, 0},
    {"imageCube", int32_t(Token::IMAGECUBE), kGateImageType, 0},
    {"iimageCube", int32_t(Token::IIMAGECUBE), kGateImageType, 0},
    {"uimageCube", int32_t(Token::UIMAGECUBE), kGateImageType, 0},
    {"imageBuffer", int32_t(Token::IMAGEBUFFER), kGateImageType, 0},
    {"iimageBuffer", int32_t(Token::IIMAGEBUFFER), kGateImageType, 0},
    {"uimageBuffer", int32_t(Token::UIMAGEBUFFER), kGateImageType, 0},
    {"image1DArray", int32_t(Token::IMAGE1DARRAY), kGateImageType, 0},
    {"iimage1DArray", int32_t(Token::IIMAGE1DARRAY), kGateImageType, 0},
    {"uimage1DArray", int32_t(Token::UIMAGE1DARRAY), kGateImageType, 0},
    {"image2DArray", int32_t(Token::IMAGE2DARRAY), kGateImageType, 0},
    {"iimage2DArray", int32_t(Token::IIMAGE2DARRAY), kGateImageType, 0},
    {"uimage2DArray", int32_t(Token::UIMAGE2DARRAY), kGateImageType, 0},
    {"imageCubeArray", int32_t(Token::IMAGECUBEARRAY), kGateImageType, 0},
    {"iimageCubeArray", int32_t(Token::IIMAGECUBEARRAY), kGateImageType, 0},
    {"uimageCubeArray", int32_t(Token::UIMAGECUBEARRAY), kGateImageType, 0},
    {"image2DMS", int32_t(Token::IMAGE2DMS), kGateImageType, 0},
    {"iimage2DMS", int32_t(Token::IIMAGE2DMS), kGateImageType, 0},
    {"uimage2DMS", int32_t(Token::UIMAGE2DMS), kGateImageType, 0},
    {"image2DMSArray", int32_t(Token::IMAGE2DMSARRAY), kGateImageType, 0},
    {"iimage2DMSArray", int32_t(Token::IIMAGE2DMSARRAY), kGateImageType, 0},
    {"uimage2DMSArray", int32_t(Token::UIMAGE2DMSARRAY), kGateImageType, 0},
    {"atomic_uint", int32_t(Token::ATOMIC_UINT), kGateAtomicUint, 0},
    {"set", int32_t(Token::SET), kGateBinding, kKeywordLayoutOnly},
    {"binding", int32_t(Token::BINDING), kGateBinding, kKeywordLayoutOnly},
    {"offset", int32_t(Token::OFFSET), kGateOffset, kKeywordLayoutOnly},
    {"pixel_interlock_ordered", int32_t(Token::PIXEL_INTERLOCK_ORDERED), kGateInterlock, kKeywordLayoutOnly},
    {"pixel_interlock_unordered", int32_t(Token::PIXEL_INTERLOCK_UNORDERED), kGateInterlock, kKeywordLayoutOnly},
    {"sample_interlock_ordered", int32_t(Token::SAMPLE_INTERLOCK_ORDERED), kGateInterlock, kKeywordLayoutOnly},
    {"sample_interlock_unordered", int32_t(Token::SAMPLE_INTERLOCK_UNORDERED), kGateInterlock, kKeywordLayoutOnly},
    {"inner_coverage", int32_t(Token::INNER_COVERAGE), kGateCoverage, kKeywordLayoutOnly},
    {"post_depth_coverage", int32_t(Token::POST_DEPTH_COVERAGE), kGateCoverage, kKeywordLayoutOnly},
    {"buffer", int32_t(Token::BUFFER), kGateBuffer, 0},
    {"std430", int32_t(Token::STD430), kGateBuffer, kKeywordLayoutOnly},
    {"shared", int32_t(Token::SHARED), kGateShared, 0},
    {"align", int32_t(Token::ALIGN), kGateEnhancedLayouts, kKeywordLayoutOnly},
    {"component", int32_t(Token::COMPONENT), kGateEnhancedLayouts, kKeywordLayoutOnly},
    {"xfb_buffer", int32_t(Token::XFB_BUFFER), kGateEnhancedLayouts, kKeywordLayoutOnly},
    {"xfb_stride", int32_t(Token::XFB_STRIDE), kGateEnhancedLayouts, kKeywordLayoutOnly},
    {"xfb_offset", int32_t(Token::XFB_OFFSET), kGateEnhancedLayouts, kKeywordLayoutOnly},
};

// Words reserved without regard to version or extension, so they need no gate. Words whose
// reservation depends on the version belong in kKeywords with a gate instead. "packed" is in both
// lists: outside a layout qualifier findKeyword() does not report it and this list does, while
// inside one findKeyword() returns its layout row. A caller that asked this list first would
// therefore take a layout "packed" for a reserved word.
constexpr const char *kReservedWords[] = {
    "active",   "asm",       "cast",     "class",  "common",    "enum",      "extern",        "external",
    "fixed",    "fvec2",     "fvec3",    "fvec4",  "goto",      "half",      "hvec2",         "hvec3",
    "hvec4",    "inline",    "input",    "interface", "long",   "namespace", "noinline",      "output",
    "packed",   "partition", "public",   "resource", "sampler3DRect", "short", "sizeof",      "static",
    "template", "this",      "typedef",  "union",  "unsigned",  "using",
};

// 286 rows at present. The count sizes both keyword tables at compile time, so adding a row needs
// no other change here.
constexpr size_t kKeywordCount = sizeof(kKeywords) / sizeof(kKeywords[0]);
// 38 words at present, which gives the reserved table 128 slots.
constexpr size_t kReservedCount = sizeof(kReservedWords) / sizeof(kReservedWords[0]);

/// Whether a probe of \p length bytes spells the nul-ended \p word.
bool spells(const char *text, uint32_t length, const char *word) {
  // The probe is not nul-ended, so its length bounds the comparison, and the second test rejects
  // words that merely begin with the probe: "in" against "int" agrees on two bytes, but the third
  // byte of the word is 't'. The order matters. With the probe "int" against the word "in",
  // strncmp already differs at the nul of the word, so the byte behind that nul is not read. This
  // relies on the probe having no nul byte within its length.
  return std::strncmp(word, text, length) == 0 && word[length] == 0;
}

// The 32-bit FNV-1a hash: xor in a byte, then multiply, with unsigned arithmetic wrapping at 32
// bits. For "a" it gives 0xE40C292C, whose low ten bits are 300, the slot at which a keyword table
// of 1024 slots starts to probe. Tables are filled and searched through this one function, so it
// can be changed freely as long as both sides keep using it.
uint32_t wordHash(const char *text, uint32_t length) {
  // Also the result for a probe of length 0. Such a probe is still looked up without harm, since
  // no listed word is empty and spells() then fails on its second test.
  uint32_t hash = 2166136261u;
  // The bytes go through unsigned char so that values above 127 are not sign-extended. Without
  // that the hash of such text would depend on whether plain char is signed on the platform.
  for (uint32_t i = 0; i < length; ++i)
    hash = (hash ^ static_cast<unsigned char>(text[i])) * 16777619u;
  return hash;
}

/// A power of two at least twice \p count: the index is at most half full.
constexpr size_t indexSlotsFor(size_t count) {
  // Starting at 1 and only doubling keeps the result a power of two, which the masking in
  // WordIndex relies on. Even a count of 0 gives one slot, so the array is not of size zero.
  size_t slots = 1;
  // For the 286 keyword rows the bound is 572: 512 is still too small, so the loop ends at 1024.
  // For the 38 reserved words the bound is 76 and the result 128.
  while (slots < 2 * count)
    slots *= 2;
  return slots;
}

/// Words of a list hashed for exact lookup: each slot holds a row of the
/// list plus one, or 0. A word listed twice is entered once, for its first
/// row, so the first of the spelling is the one found, as in the list.
/// Every identifier of a shader is looked up, so a probe is compared only
/// with the words of its own probe run.
template <size_t Count> struct WordIndex {
  // With a power of two, "& (kSlots - 1)" equals the remainder by kSlots. With another size the
  // mask would skip some slots altogether, and the probe loops could circle without meeting an
  // empty one.
  static constexpr size_t kSlots = indexSlotsFor(Count);
  // The zero initializer matters: 0 means an empty slot, and both loops below stop on it. That is
  // also why rows are stored plus one, as row 0 would otherwise look empty. Sixteen bits leave
  // room for lists of up to 65534 rows.
  uint16_t slots[kSlots] = {};

  // Adds one row by linear probing. The words themselves are not stored; wordOf turns a row number
  // back into its text, so the same list accessor has to be passed here and to find(). Nothing is
  // ever removed from a table, which is what allows a search to stop at the first empty slot.
  template <typename WordOf> void enter(uint16_t row, WordOf wordOf) {
    // Words from the lists are nul-ended, so strlen and strcmp are enough here, while find() has
    // to work from a pointer and a length.
    const char *word = wordOf(row);
    const uint32_t length = uint32_t(std::strlen(word));
    // Needs no end condition: the table has at least twice as many slots as the list has rows, so
    // an empty slot turns up. The mask wraps the step around, from slot 1023 back to 0 in a
    // keyword table.
    for (size_t i = wordHash(word, length) & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
      // An empty slot proves that the word is not in the table yet, because an earlier copy would
      // have been met on the way here.
      if (slots[i] == 0) {
        slots[i] = uint16_t(row + 1);
        return;
      }
      // The same spelling is already present, and its row stays. As the builders enter rows in
      // ascending order, the row kept is the lowest one.
      if (std::strcmp(wordOf(uint16_t(slots[i] - 1)), word) == 0)
        return;
    }
  }

  /// The row spelled by the probe, or -1.
  template <typename WordOf> int32_t find(const char *text, uint32_t length, WordOf wordOf) const {
    // Walks the same slot sequence as enter(), from the hash of the probe up to the first empty
    // slot. The words met on the way may have different hashes that landed in the same run, so a
    // hit is decided by comparing the text and not by the slot. The step and the mask have to stay
    // identical to those in enter(), or entered words would be missed.
    for (size_t i = wordHash(text, length) & (kSlots - 1); slots[i] != 0; i = (i + 1) & (kSlots - 1))
      if (spells(text, length, wordOf(uint16_t(slots[i] - 1))))
        return slots[i] - 1;
    // An empty slot ended the run. Had the word been entered, it would sit in that slot or before
    // it.
    return -1;
  }
};

// Accessors that let one WordIndex template serve two lists of different element types. The row
// has to be a valid index, which holds for rows taken from a filled slot.
const char *keywordText(uint16_t row) { return kKeywords[row].text; }
const char *reservedText(uint16_t row) { return kReservedWords[row]; }

/// The keyword rows of one kind: the layout words or the others.
using KeywordIndex = WordIndex<kKeywordCount>;

// Fills a table with the rows whose kKeywordLayoutOnly flag equals layoutWords, so two calls with
// true and false split the list between them: 72 layout words and 214 others at present. Both
// tables have 1024 slots, sized for the full list, because the size is a compile-time constant and
// the split is made at run time. "superp" has a different flag and so lands among the others.
KeywordIndex buildKeywordIndex(bool layoutWords) {
  KeywordIndex index;
  // Ascending order is what makes the first row of a repeated spelling win in enter().
  for (size_t row = 0; row < kKeywordCount; ++row)
    if (bool(kKeywords[row].flags & kKeywordLayoutOnly) == layoutWords)
      index.enter(uint16_t(row), keywordText);
  // Returned by value: 1024 slots of two bytes, 2048 bytes, with no heap memory involved.
  return index;
}

// Turns a row number into a pointer into kKeywords. That array is constant and lives as long as
// the program, so callers may keep the pointer and have nothing to free.
const KeywordEntry *searchKeyword(const KeywordIndex &index, const char *text, uint32_t length) {
  const int32_t row = index.find(text, length, keywordText);
  // The sign has to be tested before the row is used as an index, since -1 stands for not found.
  return row < 0 ? nullptr : &kKeywords[row];
}

using ReservedIndex = WordIndex<kReservedCount>;

// No flag splits this list, so one table holds every word of it. Its slots hold rows of
// kReservedWords, which means it can only be searched with reservedText.
ReservedIndex buildReservedIndex() {
  ReservedIndex index;
  for (size_t row = 0; row < kReservedCount; ++row)
    index.enter(uint16_t(row), reservedText);
  return index;
}

/// The longest layout word; a longer probe cannot be one.
constexpr uint32_t kLayoutProbeBytes = 64;

} // namespace

// Gives out the table without its length. It is meant to be indexed with a gate number from a
// keyword row or from one of the getters below, and nothing checks the range.
const KeywordGate *getKeywordGates() { return kGates; }
// GateIndex is private to this file, so these getters are how other code names a gate without
// having a keyword row in hand. This one is the gate shared by "uint" and "smooth".
uint8_t getUintGate() { return kGateUint; }
uint8_t getSubroutineGate() { return kGateSubroutine; }
uint8_t getVaryingOutGate() { return kGateVaryingOut; }
// A gate that no version opens: each version column of its row is kGlslNever, and
// GL_EXT_gpu_shader4 is the only entry in its list.
uint8_t getUnsignedIntGate() { return kGateUnsignedInt; }

// Returns the row for the spelling, or null when the text is no listed keyword. A row does not yet
// mean that the word is a keyword in the current shader: gate and flags still have to be checked.
// The inLayout argument changes the outcome. "shared" gives LAYOUT_SHARED inside a layout
// qualifier and SHARED outside, and "location" gives LOCATION inside and null outside, so there it
// stays free as an ordinary name. The text need not be nul-ended.
const KeywordEntry *findKeyword(const char *text, uint32_t length, bool inLayout) {
  // Both tables are built on the first call, whatever inLayout is, and are not changed afterwards.
  // The language makes the initialization of local statics run once even when several threads
  // arrive together, so no lock is needed here.
  static const KeywordIndex layoutWords = buildKeywordIndex(true);
  static const KeywordIndex otherWords = buildKeywordIndex(false);
  // Inside a layout qualifier the layout words win over an ordinary keyword
  // of the same spelling ("shared"); they are compared without regard to
  // case, so the probe is lowered first.
  if (inLayout && length < kLayoutProbeBytes) {
    // Takes no terminating nul, as the search goes by length. The test above keeps longer probes
    // from overrunning the buffer and sends them straight to the ordinary keywords. The longest
    // layout word at present has 28 letters; one of 64 or more would not be found unless the
    // buffer grows with it.
    char lowered[kLayoutProbeBytes];
    // Lowers only the ASCII letters and independently of the locale; other bytes pass through
    // unchanged. It has to happen before the search, because the hash depends on the exact bytes:
    // "Binding" and "binding" would start at unrelated slots.
    for (uint32_t i = 0; i < length; ++i)
      lowered[i] = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] - 'A' + 'a') : text[i];
    // A miss is no final answer. Words without kKeywordLayoutOnly can also stand inside a layout
    // qualifier, and the ordinary search below picks them up.
    if (const KeywordEntry *entry = searchKeyword(layoutWords, lowered, length))
      return entry;
  }
  // Searches with the text as written, so ordinary keywords keep their case: "Float" is not
  // "float". The same goes for a format name inside a layout qualifier, since those rows lack the
  // layout flag: "rgba8" is found here, "RGBA8" is not.
  return searchKeyword(otherWords, text, length);
}

// Covers only the words of kReservedWords, compared with case. Words that a gate reserves for
// certain versions, such as "superp" or "volatile", yield false here and have to be judged from
// their keyword row and its gate.
bool isReservedWord(const char *text, uint32_t length) {
  // Built on the first call and apart from the keyword tables, so neither lookup depends on the
  // other having run before.
  static const ReservedIndex reserved = buildReservedIndex();
  // Row 0, "active", is a valid hit, so the test has to be against zero inclusive; only -1 means
  // absent.
  return reserved.find(text, length, reservedText) >= 0;
}

} // namespace qa
