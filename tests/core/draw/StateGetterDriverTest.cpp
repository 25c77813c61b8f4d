// The single-value state queries through the loaded driver, in every kind
// of context: the implementation limits with the gates the context's own
// extension list implies, the checks made before a name is looked up, the
// six output types of one answer, and the rows that follow real GL calls.
// Expected values are GL's (or the driver's stated limits), converted in
// the test by GL's rules.
#include "tests/core/draw/ContextKindCases.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace qa::test;

/// The six getters.
enum class GetterType { Int, Float, Int64, Boolean, Fixed, Double };

constexpr const char* kGetterNames[] = {"glGetIntegerv", "glGetFloatv",  "glGetInteger64v",
                                        "glGetBooleanv", "glGetFixedv", "glGetDoublev"};
constexpr size_t kGetterWidths[] = {4, 4, 8, 1, 4, 8};
constexpr size_t kGetterCapacity = 20;
constexpr uint8_t kGetterPoison = 0xA5;

/// What one call wrote: its elements read back as doubles (integers
/// exactly), and how many leading elements it changed.
struct GetterAnswer {
  std::vector<double> values;
  size_t written = 0;
  GLenum error = GL_NO_ERROR;
};

double getterElement(GetterType type, const uint8_t* at) {
  switch (type) {
  case GetterType::Int:
  case GetterType::Fixed: {
    int32_t v;
    std::memcpy(&v, at, 4);
    return v;
  }
  case GetterType::Float: {
    float v;
    std::memcpy(&v, at, 4);
    return v;
  }
  case GetterType::Int64: {
    int64_t v;
    std::memcpy(&v, at, 8);
    return double(v);
  }
  case GetterType::Boolean:
    return *at;
  case GetterType::Double: {
    double v;
    std::memcpy(&v, at, 8);
    return v;
  }
  }
  return 0;
}

GetterAnswer askGetter(GetterType type, GLenum pname) {
  uint8_t out[kGetterCapacity * 8];
  std::memset(out, kGetterPoison, sizeof out);
  qa::platform::glapiCall<void>(kGetterNames[int(type)], pname, static_cast<void*>(out));
  GetterAnswer answer;
  answer.error = qa::platform::glapiCall<GLenum>("glGetError");
  const size_t width = kGetterWidths[int(type)];
  for (size_t i = 0; i < kGetterCapacity; ++i) {
    bool untouched = true;
    for (size_t b = 0; b < width; ++b)
      untouched = untouched && out[i * width + b] == kGetterPoison;
    if (!untouched)
      answer.written = i + 1;
    answer.values.push_back(getterElement(type, out + i * width));
  }
  answer.values.resize(answer.written);
  return answer;
}

/// Rule 3 of GL's fixed-point conversion, worked out here: clamp, else
/// scale and truncate.
double fixedOf(double v) {
  if (v > 32767.65535)
    return 0x7FFFFFFF;
  if (v < -32767.65535)
    return -0x7FFFFFFF;
  return std::trunc(v * 65536.0);
}

/// A gate as a reader of the context sees it: the kinds whose version
/// offers the row, or any of the extensions the context lists.
struct GetterGate {
  unsigned kinds;
  std::vector<const char*> extensions;
};

const GetterGate kUngated{AnyKind, {}};

/// How a limit row is written: its own integers (putInt), names and counts
/// unscaled in fixed point (putUnsigned), floats (putFloat).
enum class LimitKind { Int, Unsigned, Float };

struct LimitAnswer {
  unsigned kinds;
  std::vector<double> values;
};

struct LimitRow {
  const char* what;
  GLenum pname;
  GetterGate gate;
  LimitKind kind;
  /// The first entry whose kinds hold the context's; none: any value.
  std::vector<LimitAnswer> answers;
};

std::vector<LimitAnswer> same(std::vector<double> v) { return {{AnyKind, std::move(v)}}; }
std::vector<LimitAnswer> desktopOrEs(double desktop, double es) {
  return {{Compat | Core, {desktop}}, {Gles1 | Gles31, {es}}};
}

const GetterGate kRectangle{0, {"GL_ARB_texture_rectangle", "GL_EXT_texture_rectangle"}};
const GetterGate kNoAttachments{Gles31, {"GL_ARB_framebuffer_no_attachments"}};
const GetterGate kGeometry{0,
                           {"GL_ARB_geometry_shader4", "GL_EXT_geometry_shader4", "GL_EXT_geometry_shader",
                            "GL_OES_geometry_shader"}};
const GetterGate kTessellation{0,
                               {"GL_ARB_tessellation_shader", "GL_EXT_tessellation_shader",
                                "GL_OES_tessellation_shader"}};
const GetterGate kCompute{Gles31, {"GL_ARB_compute_shader"}};
const GetterGate kImage{Gles31, {"GL_ARB_shader_image_load_store"}};
const GetterGate kStorage{Gles31, {"GL_ARB_shader_storage_buffer_object"}};
const GetterGate kAtomic{Gles31, {"GL_ARB_shader_atomic_counters"}};
const GetterGate kSparse{0, {"GL_ARB_sparse_texture"}};
const GetterGate kGather{Gles31, {"GL_ARB_texture_gather"}};
const GetterGate kAttribBinding{Gles31, {"GL_ARB_vertex_attrib_binding"}};
// GL 3.2 and later, ES 3 and later.
const GetterGate kStageComponents{Compat | Core | Gles31, {}};
const GetterGate kUniformLocation{Gles31, {"GL_ARB_explicit_uniform_location"}};
const GetterGate kGeometry4{0, {"GL_ARB_geometry_shader4", "GL_EXT_geometry_shader4"}};
// GL 4.0 and later.
const GetterGate kInvocations{Compat | Core, {"GL_ARB_gpu_shader5", "GL_EXT_geometry_shader"}};
const GetterGate kStreams{Compat | Core, {}};
const GetterGate kVertexStreams{Compat | Core, {"GL_ARB_gpu_shader5"}};
const GetterGate kSubroutine{Compat | Core, {"GL_ARB_shader_subroutine"}};
const GetterGate kInterpolation{Compat | Core, {"GL_ARB_gpu_shader5", "GL_OES_shader_multisample_interpolation"}};
const GetterGate kDebugOutput{0, {"GL_ARB_debug_output", "GL_KHR_debug"}};
const GetterGate kKhrDebug{0, {"GL_KHR_debug"}};
const GetterGate kPerfQuery{0, {"GL_ZAREL_performance_query"}};
const GetterGate kMultiRate{0, {"GL_ZAREL_multi_rate_fragment_shader"}};
const GetterGate kCoarse{0, {"GL_ZAREL_coarse_fragment_shader"}};
// Core-profile contexts refuse these before looking them up.
const GetterGate kNotCore{Compat | Gles1 | Gles31, {}};

using LK = LimitKind;

const LimitRow kLimitRows[] = {
    {"GL_MAX_TEXTURE_SIZE", 0x0D33, kUngated, LK::Int, desktopOrEs(16384, 8192)},
    {"GL_MAX_3D_TEXTURE_SIZE", 0x8073, kUngated, LK::Int, same({2048})},
    {"GL_MAX_CUBE_MAP_TEXTURE_SIZE", 0x851C, kUngated, LK::Int, desktopOrEs(16384, 8192)},
    {"GL_MAX_RECTANGLE_TEXTURE_SIZE", 0x84F8, kRectangle, LK::Int, desktopOrEs(16384, 8192)},
    {"GL_MAX_ARRAY_TEXTURE_LAYERS", 0x88FF, kUngated, LK::Int, same({2048})},
    {"GL_MAX_TEXTURE_BUFFER_SIZE", 0x8C2B, kUngated, LK::Int, same({134217728})},
    {"GL_MAX_RENDERBUFFER_SIZE", 0x84E8, kUngated, LK::Int, desktopOrEs(16384, 8192)},
    {"GL_MAX_FRAMEBUFFER_WIDTH", 0x9315, kNoAttachments, LK::Int, desktopOrEs(16384, 8192)},
    {"GL_MAX_FRAMEBUFFER_HEIGHT", 0x9316, kNoAttachments, LK::Int, desktopOrEs(16384, 8192)},
    {"GL_MAX_FRAMEBUFFER_LAYERS", 0x9317, kNoAttachments, LK::Int, same({2048})},
    {"GL_MAX_FRAMEBUFFER_SAMPLES", 0x9318, kNoAttachments, LK::Int, same({16})},
    {"GL_MAX_VIEWPORT_DIMS", 0x0D3A, kUngated, LK::Int, same({16384, 16384})},
    {"GL_MAX_VIEWPORTS", 0x825B, kUngated, LK::Int, same({16})},
    {"GL_VIEWPORT_SUBPIXEL_BITS", 0x825C, kUngated, LK::Int, same({8})},
    {"GL_VIEWPORT_BOUNDS_RANGE", 0x825D, kUngated, LK::Float, same({-32768.0, 32768.0})},
    {"GL_SUBPIXEL_BITS", 0x0D50, kUngated, LK::Int, same({8})},
    {"GL_MAX_TEXTURE_LOD_BIAS", 0x84FD, kUngated, LK::Float, same({15.0})},
    {"GL_MAX_TEXTURE_MAX_ANISOTROPY", 0x84FF, kUngated, LK::Float, same({16.0})},
    {"GL_MAX_TEXTURE_UNITS", 0x84E2, kUngated, LK::Int, same({8})},
    {"GL_MAX_TEXTURE_COORDS", 0x8871, kUngated, LK::Int, same({8})},
    {"GL_MAX_TEXTURE_IMAGE_UNITS", 0x8872, kUngated, LK::Int, same({32})},
    {"GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS", 0x8B4C, kUngated, LK::Int, same({32})},
    {"GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS", 0x8B4D, kUngated, LK::Unsigned,
     {{Compat | Core | Gles31, {192}}, {Gles1, {64}}}},
    {"GL_MAX_GEOMETRY_TEXTURE_IMAGE_UNITS", 0x8C29, kGeometry, LK::Int, same({32})},
    {"GL_MAX_TESS_CONTROL_TEXTURE_IMAGE_UNITS", 0x8E81, kTessellation, LK::Int, same({32})},
    {"GL_MAX_TESS_EVALUATION_TEXTURE_IMAGE_UNITS", 0x8E82, kTessellation, LK::Int, same({32})},
    {"GL_MAX_COMPUTE_TEXTURE_IMAGE_UNITS", 0x91BC, kCompute, LK::Int, same({32})},
    {"GL_MAX_SAMPLES", 0x8D57, kUngated, LK::Unsigned, same({16})},
    {"GL_MAX_COLOR_TEXTURE_SAMPLES", 0x910E, kUngated, LK::Unsigned, same({16})},
    {"GL_MAX_DEPTH_TEXTURE_SAMPLES", 0x910F, kUngated, LK::Unsigned, same({16})},
    {"GL_MAX_INTEGER_SAMPLES", 0x9110, kUngated, LK::Unsigned, same({16})},
    {"GL_MAX_SAMPLE_MASK_WORDS", 0x8E59, kUngated, LK::Int, same({1})},
    {"GL_MAX_IMAGE_SAMPLES", 0x906D, kImage, LK::Int, same({16})},
    {"GL_MAX_SPARSE_TEXTURE_SIZE_ARB", 0x9198, kSparse, LK::Int, same({16384})},
    {"GL_MAX_SPARSE_3D_TEXTURE_SIZE_ARB", 0x9199, kSparse, LK::Int, same({2048})},
    {"GL_MAX_SPARSE_ARRAY_TEXTURE_LAYERS_ARB", 0x919A, kSparse, LK::Int, same({2048})},
    {"GL_SPARSE_TEXTURE_FULL_ARRAY_CUBE_MIPMAPS_ARB", 0x91A9, kSparse, LK::Int, same({1})},
    {"GL_TEXTURE_BUFFER_OFFSET_ALIGNMENT", 0x919F, kUngated, LK::Int, same({16})},
    {"GL_MIN_PROGRAM_TEXEL_OFFSET", 0x8904, kUngated, LK::Int, same({-8})},
    {"GL_MAX_PROGRAM_TEXEL_OFFSET", 0x8905, kUngated, LK::Int, same({7})},
    {"GL_MIN_PROGRAM_TEXTURE_GATHER_OFFSET", 0x8E5E, kGather, LK::Int, same({-8})},
    {"GL_MAX_PROGRAM_TEXTURE_GATHER_OFFSET", 0x8E5F, kGather, LK::Int, same({7})},
    {"GL_MAX_PROGRAM_TEXTURE_GATHER_COMPONENTS_ARB", 0x8F9F, kGather, LK::Int, same({4})},
    {"GL_MAX_COLOR_ATTACHMENTS", 0x8CDF, kUngated, LK::Int, same({8})},
    {"GL_MAX_DRAW_BUFFERS", 0x8824, kUngated, LK::Int, same({8})},
    {"GL_MAX_DUAL_SOURCE_DRAW_BUFFERS", 0x88FC, kUngated, LK::Int, same({1})},
    {"GL_MAX_ELEMENTS_VERTICES", 0x80E8, kUngated, LK::Int, same({1048576})},
    {"GL_MAX_ELEMENTS_INDICES", 0x80E9, kUngated, LK::Int, same({1048576})},
    {"GL_MAX_ELEMENT_INDEX", 0x8D6B, kUngated, LK::Unsigned, same({-1})},
    {"GL_MAX_VERTEX_ATTRIBS", 0x8869, kUngated, LK::Int, same({16})},
    {"GL_MAX_VERTEX_ATTRIB_BINDINGS", 0x82DA, kAttribBinding, LK::Int, same({16})},
    {"GL_MAX_VERTEX_ATTRIB_RELATIVE_OFFSET", 0x82D9, kAttribBinding, LK::Unsigned, same({2047})},
    {"GL_MAX_VERTEX_ATTRIB_STRIDE", 0x82E5, kAttribBinding, LK::Unsigned, same({4095})},
    {"GL_MAX_VERTEX_UNIFORM_COMPONENTS", 0x8B4A, kUngated, LK::Int, same({4096})},
    {"GL_MAX_FRAGMENT_UNIFORM_COMPONENTS", 0x8B49, kUngated, LK::Int, same({4096})},
    {"GL_MAX_VERTEX_UNIFORM_VECTORS", 0x8DFB, kUngated, LK::Int, same({1024})},
    {"GL_MAX_FRAGMENT_UNIFORM_VECTORS", 0x8DFD, kUngated, LK::Int, same({1024})},
    {"GL_MAX_VARYING_VECTORS", 0x8DFC, kUngated, LK::Int, same({16})},
    {"GL_MAX_VARYING_COMPONENTS", 0x8B4B, kUngated, LK::Int, same({64})},
    {"GL_MAX_VERTEX_OUTPUT_COMPONENTS", 0x9122, kStageComponents, LK::Int, same({128})},
    {"GL_MAX_FRAGMENT_INPUT_COMPONENTS", 0x9125, kStageComponents, LK::Int, same({128})},
    {"GL_MAX_UNIFORM_LOCATIONS", 0x826E, kUniformLocation, LK::Int, same({4096})},
    {"GL_MAX_VERTEX_UNIFORM_BLOCKS", 0x8A2B, kUngated, LK::Int, same({14})},
    {"GL_MAX_GEOMETRY_UNIFORM_BLOCKS", 0x8A2C, kUngated, LK::Int, same({14})},
    {"GL_MAX_FRAGMENT_UNIFORM_BLOCKS", 0x8A2D, kUngated, LK::Int, same({14})},
    {"GL_MAX_COMBINED_UNIFORM_BLOCKS", 0x8A2E, kUngated, LK::Int, same({70})},
    {"GL_MAX_UNIFORM_BUFFER_BINDINGS", 0x8A2F, kUngated, LK::Int, same({84})},
    {"GL_MAX_UNIFORM_BLOCK_SIZE", 0x8A30, kUngated, LK::Int, same({65536})},
    {"GL_MAX_COMBINED_VERTEX_UNIFORM_COMPONENTS", 0x8A31, kUngated, LK::Int, same({233472})},
    {"GL_MAX_COMBINED_GEOMETRY_UNIFORM_COMPONENTS", 0x8A32, kUngated, LK::Int, same({233472})},
    {"GL_MAX_COMBINED_FRAGMENT_UNIFORM_COMPONENTS", 0x8A33, kUngated, LK::Int, same({233472})},
    {"GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT", 0x8A34, kUngated, LK::Int, same({16})},
    {"GL_MAX_GEOMETRY_UNIFORM_COMPONENTS", 0x8DDF, kGeometry, LK::Int, same({4096})},
    {"GL_MAX_GEOMETRY_OUTPUT_VERTICES", 0x8DE0, kGeometry, LK::Int, same({256})},
    {"GL_MAX_GEOMETRY_TOTAL_OUTPUT_COMPONENTS", 0x8DE1, kGeometry, LK::Int, same({1024})},
    {"GL_MAX_GEOMETRY_INPUT_COMPONENTS", 0x9123, kGeometry, LK::Int, same({128})},
    {"GL_MAX_GEOMETRY_OUTPUT_COMPONENTS", 0x9124, kGeometry, LK::Int, same({128})},
    {"GL_MAX_VERTEX_VARYING_COMPONENTS_ARB", 0x8DDE, kGeometry, LK::Int, same({32})},
    {"GL_MAX_GEOMETRY_VARYING_COMPONENTS_ARB", 0x8DDD, kGeometry4, LK::Int, same({64})},
    {"GL_MAX_GEOMETRY_SHADER_INVOCATIONS", 0x8E5A, kInvocations, LK::Int, same({32})},
    {"GL_MAX_TESS_CONTROL_INPUT_COMPONENTS", 0x886C, kTessellation, LK::Int, same({128})},
    {"GL_MAX_TESS_EVALUATION_INPUT_COMPONENTS", 0x886D, kTessellation, LK::Int, same({128})},
    {"GL_MAX_PATCH_VERTICES", 0x8E7D, kTessellation, LK::Int, same({32})},
    {"GL_MAX_TESS_GEN_LEVEL", 0x8E7E, kTessellation, LK::Int, same({64})},
    {"GL_MAX_TESS_CONTROL_UNIFORM_COMPONENTS", 0x8E7F, kTessellation, LK::Int, same({4096})},
    {"GL_MAX_TESS_EVALUATION_UNIFORM_COMPONENTS", 0x8E80, kTessellation, LK::Int, same({4096})},
    {"GL_MAX_TESS_CONTROL_OUTPUT_COMPONENTS", 0x8E83, kTessellation, LK::Int, same({128})},
    {"GL_MAX_TESS_PATCH_COMPONENTS", 0x8E84, kTessellation, LK::Int, same({120})},
    {"GL_MAX_TESS_CONTROL_TOTAL_OUTPUT_COMPONENTS", 0x8E85, kTessellation, LK::Int, same({4096})},
    {"GL_MAX_TESS_EVALUATION_OUTPUT_COMPONENTS", 0x8E86, kTessellation, LK::Int, same({128})},
    {"GL_MAX_TESS_CONTROL_UNIFORM_BLOCKS", 0x8E89, kTessellation, LK::Int, same({14})},
    {"GL_MAX_TESS_EVALUATION_UNIFORM_BLOCKS", 0x8E8A, kTessellation, LK::Int, same({14})},
    {"GL_MAX_COMBINED_TESS_CONTROL_UNIFORM_COMPONENTS", 0x8E1E, kTessellation, LK::Int, same({233472})},
    {"GL_MAX_COMBINED_TESS_EVALUATION_UNIFORM_COMPONENTS", 0x8E1F, kTessellation, LK::Int, same({233472})},
    {"GL_MAX_COMPUTE_SHARED_MEMORY_SIZE", 0x8262, kCompute, LK::Int, same({32768})},
    {"GL_MAX_COMPUTE_UNIFORM_COMPONENTS", 0x8263, kCompute, LK::Int, same({4096})},
    {"GL_MAX_COMPUTE_ATOMIC_COUNTER_BUFFERS", 0x8264, kCompute, LK::Int, same({8})},
    {"GL_MAX_COMPUTE_ATOMIC_COUNTERS", 0x8265, kCompute, LK::Int, same({4096})},
    {"GL_MAX_COMBINED_COMPUTE_UNIFORM_COMPONENTS", 0x8266, kCompute, LK::Int, same({233472})},
    // Set from the device's thread counts at screen set-up.
    {"GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS", 0x90EB, kCompute, LK::Int, {}},
    {"GL_MAX_COMPUTE_UNIFORM_BLOCKS", 0x91BB, kCompute, LK::Int, same({14})},
    {"GL_MAX_COMPUTE_IMAGE_UNIFORMS", 0x91BD, kCompute, LK::Int, same({8})},
    {"GL_MAX_VERTEX_SHADER_STORAGE_BLOCKS", 0x90D6, kStorage, LK::Int, same({16})},
    {"GL_MAX_GEOMETRY_SHADER_STORAGE_BLOCKS", 0x90D7, kStorage, LK::Int, same({16})},
    {"GL_MAX_TESS_CONTROL_SHADER_STORAGE_BLOCKS", 0x90D8, kStorage, LK::Int, same({16})},
    {"GL_MAX_TESS_EVALUATION_SHADER_STORAGE_BLOCKS", 0x90D9, kStorage, LK::Int, same({16})},
    {"GL_MAX_FRAGMENT_SHADER_STORAGE_BLOCKS", 0x90DA, kStorage, LK::Int, same({16})},
    {"GL_MAX_COMPUTE_SHADER_STORAGE_BLOCKS", 0x90DB, kStorage, LK::Int, same({16})},
    {"GL_MAX_COMBINED_SHADER_STORAGE_BLOCKS", 0x90DC, kStorage, LK::Int, same({80})},
    {"GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS", 0x90DD, kStorage, LK::Int, same({16})},
    {"GL_MAX_SHADER_STORAGE_BLOCK_SIZE", 0x90DE, kStorage, LK::Int, same({134217728})},
    {"GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT", 0x90DF, kStorage, LK::Int, same({4})},
    {"GL_MAX_VERTEX_ATOMIC_COUNTER_BUFFERS", 0x92CC, kAtomic, LK::Int, same({8})},
    {"GL_MAX_TESS_CONTROL_ATOMIC_COUNTER_BUFFERS", 0x92CD, kAtomic, LK::Int, same({8})},
    {"GL_MAX_TESS_EVALUATION_ATOMIC_COUNTER_BUFFERS", 0x92CE, kAtomic, LK::Int, same({8})},
    {"GL_MAX_GEOMETRY_ATOMIC_COUNTER_BUFFERS", 0x92CF, kAtomic, LK::Int, same({8})},
    {"GL_MAX_FRAGMENT_ATOMIC_COUNTER_BUFFERS", 0x92D0, kAtomic, LK::Int, same({8})},
    {"GL_MAX_COMBINED_ATOMIC_COUNTER_BUFFERS", 0x92D1, kAtomic, LK::Int, same({40})},
    {"GL_MAX_VERTEX_ATOMIC_COUNTERS", 0x92D2, kAtomic, LK::Int, same({4096})},
    {"GL_MAX_TESS_CONTROL_ATOMIC_COUNTERS", 0x92D3, kAtomic, LK::Int, same({4096})},
    {"GL_MAX_TESS_EVALUATION_ATOMIC_COUNTERS", 0x92D4, kAtomic, LK::Int, same({4096})},
    {"GL_MAX_GEOMETRY_ATOMIC_COUNTERS", 0x92D5, kAtomic, LK::Int, same({4096})},
    {"GL_MAX_FRAGMENT_ATOMIC_COUNTERS", 0x92D6, kAtomic, LK::Int, same({4096})},
    {"GL_MAX_COMBINED_ATOMIC_COUNTERS", 0x92D7, kAtomic, LK::Int, same({4096})},
    {"GL_MAX_ATOMIC_COUNTER_BUFFER_SIZE", 0x92D8, kAtomic, LK::Int, same({16384})},
    {"GL_MAX_ATOMIC_COUNTER_BUFFER_BINDINGS", 0x92DC, kAtomic, LK::Int, same({8})},
    {"GL_MAX_IMAGE_UNITS", 0x8F38, kImage, LK::Int, same({8})},
    {"GL_MAX_COMBINED_IMAGE_UNITS_AND_FRAGMENT_OUTPUTS", 0x8F39, kImage, LK::Int, same({16})},
    {"GL_MAX_VERTEX_IMAGE_UNIFORMS", 0x90CA, kImage, LK::Int, same({8})},
    {"GL_MAX_TESS_CONTROL_IMAGE_UNIFORMS", 0x90CB, kImage, LK::Int, same({8})},
    {"GL_MAX_TESS_EVALUATION_IMAGE_UNIFORMS", 0x90CC, kImage, LK::Int, same({8})},
    {"GL_MAX_GEOMETRY_IMAGE_UNIFORMS", 0x90CD, kImage, LK::Int, same({8})},
    {"GL_MAX_FRAGMENT_IMAGE_UNIFORMS", 0x90CE, kImage, LK::Int, same({8})},
    {"GL_MAX_COMBINED_IMAGE_UNIFORMS", 0x90CF, kImage, LK::Int, same({40})},
    {"GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_COMPONENTS", 0x8C80, kUngated, LK::Int, same({4})},
    {"GL_MAX_TRANSFORM_FEEDBACK_INTERLEAVED_COMPONENTS", 0x8C8A, kUngated, LK::Int, same({128})},
    {"GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS", 0x8C8B, kUngated, LK::Int, same({4})},
    {"GL_MAX_TRANSFORM_FEEDBACK_BUFFERS", 0x8E70, kStreams, LK::Int, same({4})},
    {"GL_MAX_VERTEX_STREAMS", 0x8E71, kVertexStreams, LK::Int, same({4})},
    {"GL_MAX_SUBROUTINES", 0x8DE7, kSubroutine, LK::Int, same({256})},
    {"GL_MAX_SUBROUTINE_UNIFORM_LOCATIONS", 0x8DE8, kSubroutine, LK::Unsigned, same({1024})},
    {"GL_MIN_FRAGMENT_INTERPOLATION_OFFSET", 0x8E5B, kInterpolation, LK::Float, same({-0.5})},
    {"GL_MAX_FRAGMENT_INTERPOLATION_OFFSET", 0x8E5C, kInterpolation, LK::Float, same({0.5})},
    {"GL_FRAGMENT_INTERPOLATION_OFFSET_BITS", 0x8E5D, kInterpolation, LK::Unsigned, same({4})},
    {"GL_MAX_SERVER_WAIT_TIMEOUT", 0x9111, kUngated, LK::Int, same({0})},
    {"GL_MIN_MAP_BUFFER_ALIGNMENT", 0x90BC, kUngated, LK::Int, same({64})},
    {"GL_MAX_DEBUG_MESSAGE_LENGTH", 0x9143, kDebugOutput, LK::Int, same({4096})},
    {"GL_MAX_DEBUG_LOGGED_MESSAGES", 0x9144, kDebugOutput, LK::Int, same({128})},
    {"GL_MAX_DEBUG_GROUP_STACK_DEPTH", 0x826C, kKhrDebug, LK::Int, same({64})},
    {"GL_MAX_LABEL_LENGTH", 0x82E8, kKhrDebug, LK::Int, same({256})},
    {"GL_MAX_PROGRAM_MATRIX_STACK_DEPTH_ARB", 0x862E, kUngated, LK::Int, same({2})},
    {"GL_MAX_PROGRAM_MATRICES_ARB", 0x862F, kUngated, LK::Int, same({8})},
    {"GL_MAX_LIGHTS", 0x0D31, kUngated, LK::Int, same({8})},
    {"GL_MAX_CLIP_PLANES", 0x0D32, kUngated, LK::Int, desktopOrEs(8, 6)},
    {"GL_MAX_EVAL_ORDER", 0x0D30, kUngated, LK::Int, same({32})},
    {"GL_MAX_PIXEL_MAP_TABLE", 0x0D34, kUngated, LK::Int, same({65536})},
    {"GL_MAX_ATTRIB_STACK_DEPTH", 0x0D35, kNotCore, LK::Int, same({16})},
    {"GL_MAX_CLIENT_ATTRIB_STACK_DEPTH", 0x0D3B, kNotCore, LK::Int, same({16})},
    {"GL_MAX_MODELVIEW_STACK_DEPTH", 0x0D36, kUngated, LK::Int, same({32})},
    {"GL_MAX_NAME_STACK_DEPTH", 0x0D37, kUngated, LK::Int, same({128})},
    {"GL_MAX_PROJECTION_STACK_DEPTH", 0x0D38, kUngated, LK::Int, same({4})},
    {"GL_MAX_TEXTURE_STACK_DEPTH", 0x0D39, kUngated, LK::Int, same({10})},
    {"GL_MAX_COLOR_MATRIX_STACK_DEPTH", 0x80B3, kNotCore, LK::Int, same({2})},
    {"GL_MAX_LIST_NESTING", 0x0B31, kUngated, LK::Int, same({64})},
    {"GL_ALIASED_POINT_SIZE_RANGE", 0x846D, kNotCore, LK::Int, same({1, 255})},
    {"GL_POINT_SIZE_RANGE", 0x0B12, kUngated, LK::Float, {{Core, {1, 255}}, {AnyKind, {1.0, 20.0}}}},
    {"GL_POINT_SIZE_GRANULARITY", 0x0B13, kUngated, LK::Float, same({0.125})},
    {"GL_ALIASED_LINE_WIDTH_RANGE", 0x846E, kUngated, LK::Int, same({1, 31})},
    {"GL_LINE_WIDTH_RANGE", 0x0B22, kUngated, LK::Float,
     {{Gles1 | Gles31, {1.0, 31.9921875}}, {AnyKind, {0.0078125, 30.9921875}}}},
    {"GL_MULTISAMPLE_LINE_WIDTH_RANGE", 0x9381, kUngated, LK::Float,
     {{Gles1 | Gles31, {1.0, 31.9921875}}, {AnyKind, {0.0078125, 30.9921875}}}},
    {"GL_LINE_WIDTH_GRANULARITY", 0x0B23, kUngated, LK::Float, same({0.0078125})},
    {"GL_MULTISAMPLE_LINE_WIDTH_GRANULARITY", 0x9382, kUngated, LK::Float, same({0.0078125})},
    {"GL_SHADER_COMPILER", 0x8DFA, kUngated, LK::Int, same({1})},
    {"GL_NUM_SHADER_BINARY_FORMATS", 0x8DF9, kUngated, LK::Int, same({0})},
    {"GL_SHADER_BINARY_FORMATS", 0x8DF8, kUngated, LK::Int, same({})},
    {"GL_PERFQUERY_QUERY_NAME_LENGTH_MAX", 0x94FD, kPerfQuery, LK::Int, same({256})},
    {"GL_PERFQUERY_COUNTER_NAME_LENGTH_MAX", 0x94FE, kPerfQuery, LK::Int, same({256})},
    {"GL_PERFQUERY_COUNTER_DESC_LENGTH_MAX", 0x94FF, kPerfQuery, LK::Int, same({1024})},
    {"multi-rate fragment limit 0x94F6", 0x94F6, kMultiRate, LK::Int, same({32})},
    {"coarse fragment limit 0x94F7", 0x94F7, kCoarse, LK::Int, same({32})},
    {"coarse fragment limit 0x9501", 0x9501, kCoarse, LK::Int, same({8})},
    {"coarse fragment limit 0x9502", 0x9502, kCoarse, LK::Int, same({4})},
};

class StateGetterDriverTest : public ContextKindTest {
protected:
  void SetUp() override {
    ContextKindTest::SetUp();
    if (HasFatalFailure())
      return;
    readExtensions();
  }

  /// The extensions the context lists, read as an application would.
  void readExtensions() {
    if (GetParam().kind == Core) {
      for (GLuint i = 0;; ++i) {
        const GLubyte* name = gl<const GLubyte*>("glGetStringi", GLenum(GL_EXTENSIONS), i);
        if (!name)
          break;
        extensions_.insert(reinterpret_cast<const char*>(name));
      }
      (void)glError();
      return;
    }
    const char* all = reinterpret_cast<const char*>(gl<const GLubyte*>("glGetString", GLenum(GL_EXTENSIONS)));
    ASSERT_NE(all, nullptr);
    std::string text = all;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find(' ', start);
      if (end == std::string::npos)
        end = text.size();
      if (end > start)
        extensions_.insert(text.substr(start, end - start));
      start = end + 1;
    }
  }

  bool gateOpen(const GetterGate& gate) const {
    if (gate.kinds & GetParam().kind)
      return true;
    for (const char* name : gate.extensions)
      if (extensions_.count(name))
        return true;
    return false;
  }

  const std::vector<double>* expectedAnswer(const LimitRow& row) const {
    for (const LimitAnswer& a : row.answers)
      if (a.kinds & GetParam().kind)
        return &a.values;
    return nullptr;
  }

  bool desktop() const { return GetParam().kind == Compat || GetParam().kind == Core; }
  bool es() const { return !desktop(); }

  /// The getters this context's tables hold, beside glGetIntegerv and
  /// glGetFloatv: glGetInteger64v but in ES 1, glGetFixedv only there,
  /// glGetDoublev only on the desktop.
  bool holds(GetterType type) const {
    switch (type) {
    case GetterType::Int64:
      return GetParam().kind != Gles1;
    case GetterType::Fixed:
      return GetParam().kind == Gles1;
    case GetterType::Double:
      return desktop();
    default:
      return true;
    }
  }

  std::set<std::string> extensions_;
};

// Every limit answers its value where its gate is open and GL_INVALID_ENUM,
// writing nothing, where it is closed; every getter of the context answers
// the same value in its own type.
TEST_P(StateGetterDriverTest, EveryLimitAnswersWhereItsGateIsOpen) {
  for (const LimitRow& row : kLimitRows) {
    SCOPED_TRACE(row.what);
    const GetterType natural = row.kind == LimitKind::Float ? GetterType::Float : GetterType::Int;
    const GetterAnswer answer = askGetter(natural, row.pname);
    if (!gateOpen(row.gate)) {
      EXPECT_EQ(answer.error, GLenum(GL_INVALID_ENUM));
      EXPECT_EQ(answer.written, 0u);
      continue;
    }
    EXPECT_EQ(answer.error, GLenum(GL_NO_ERROR));
    if (const std::vector<double>* expected = expectedAnswer(row)) {
      EXPECT_EQ(answer.values, *expected);
    } else {
      ASSERT_EQ(answer.written, 1u);
      EXPECT_GE(answer.values[0], 32);
      EXPECT_LE(answer.values[0], 1024);
    }
    const GetterAnswer asFloat = askGetter(GetterType::Float, row.pname);
    EXPECT_EQ(asFloat.error, GLenum(GL_NO_ERROR));
    EXPECT_EQ(asFloat.written, answer.written);
    if (holds(GetterType::Double)) {
      const GetterAnswer asDouble = askGetter(GetterType::Double, row.pname);
      EXPECT_EQ(asDouble.error, GLenum(GL_NO_ERROR));
      // The same answer, rounded to single precision only in glGetFloatv.
      ASSERT_EQ(asDouble.written, asFloat.written);
      for (size_t i = 0; i < asDouble.written; ++i)
        EXPECT_EQ(double(float(asDouble.values[i])), asFloat.values[i]) << i;
    }
    if (holds(GetterType::Fixed)) {
      const GetterAnswer asFixed = askGetter(GetterType::Fixed, row.pname);
      std::vector<double> expected;
      for (double v : answer.values)
        expected.push_back(row.kind == LimitKind::Unsigned ? v : fixedOf(v));
      EXPECT_EQ(asFixed.values, expected);
    }
    const GetterAnswer asBoolean = askGetter(GetterType::Boolean, row.pname);
    ASSERT_EQ(asBoolean.written, answer.written);
    for (size_t i = 0; i < answer.written; ++i)
      EXPECT_EQ(asBoolean.values[i], answer.values[i] != 0 ? 1 : 0);
  }
}

// A getter the context's tables do not hold is absent or writes nothing.
TEST_P(StateGetterDriverTest, GettersOutsideTheirTablesWriteNothing) {
  for (GetterType type : {GetterType::Int64, GetterType::Fixed, GetterType::Double}) {
    if (holds(type) || !qa::platform::glapiEntry(kGetterNames[int(type)]))
      continue;
    const GetterAnswer answer = askGetter(type, 0x0D33);
    EXPECT_EQ(answer.written, 0u) << kGetterNames[int(type)];
  }
}

TEST_P(StateGetterDriverTest, MaxElementIndexIsAllOnes) {
  EXPECT_EQ(askGetter(GetterType::Int, 0x8D6B).values, std::vector<double>{-1});
  if (holds(GetterType::Int64)) {
    EXPECT_EQ(askGetter(GetterType::Int64, 0x8D6B).values, std::vector<double>{4294967295.0});
  }
  EXPECT_EQ(askGetter(GetterType::Float, 0x8D6B).values, std::vector<double>{4294967296.0});
}

// Names the table does not know, and names a core profile has removed, are
// refused with GL_INVALID_ENUM; a call between glBegin and glEnd with
// GL_INVALID_OPERATION before the name is looked up. Nothing is written.
TEST_P(StateGetterDriverTest, RefusedNamesWriteNothing) {
  struct Case {
    const char* what;
    GLenum pname;
    unsigned refusedIn;
  };
  const Case cases[] = {
      {"an unknown name", 0x1234, AnyKind},
      {"GL_RED_BITS", 0x0D52, Core},
      {"GL_PERSPECTIVE_CORRECTION_HINT", 0x0C50, Core},
      {"GL_FOG_HINT", 0x0C54, Core},
      {"GL_GENERATE_MIPMAP_HINT", 0x8192, Core},
      {"GL_CLAMP_VERTEX_COLOR", 0x891A, Core},
      {"GL_CLAMP_FRAGMENT_COLOR", 0x891B, Core},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GetterAnswer answer = askGetter(GetterType::Int, c.pname);
    if (c.refusedIn & GetParam().kind) {
      EXPECT_EQ(answer.error, GLenum(GL_INVALID_ENUM));
      EXPECT_EQ(answer.written, 0u);
    }
  }
  // Past the eight draw buffers a 0 is written and the name refused.
  uint32_t nine = 0xA5A5A5A5;
  gl("glGetIntegerv", GLenum(0x882E), &nine);
  EXPECT_EQ(nine, 0u);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  if (GetParam().kind != Compat)
    return;
  gl("glBegin", GLenum(GL_POINTS));
  for (GLenum pname : {GLenum(0x0D33), GLenum(0x1234)}) {
    const GetterAnswer inside = askGetter(GetterType::Int, pname);
    EXPECT_EQ(inside.error, GLenum(GL_INVALID_OPERATION)) << pname;
    EXPECT_EQ(inside.written, 0u);
  }
  gl("glEnd");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Kinds, StateGetterDriverTest, ::testing::ValuesIn(kContextCases), contextCaseName);

} // namespace
