// The single-value state queries through the loaded driver, in every kind
// of context: the implementation limits with the gates the context's own
// extension list implies, the checks made before a name is looked up, the
// six output types of one answer, and the rows that follow real GL calls.
// Expected values are GL's (or the driver's stated limits), converted in
// the test by GL's rules.
#include "tests/core/draw/ContextKindCases.h"
#include "tests/support/ShaderCompileContext.h"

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

// The three arrays are indexed by int(GetterType), so the names here and the widths below must
// keep the enum's order. A getter added in the middle of the enum needs its entry at the same
// place in both.
constexpr const char* kGetterNames[] = {"glGetIntegerv", "glGetFloatv",  "glGetInteger64v",
                                        "glGetBooleanv", "glGetFixedv", "glGetDoublev"};
// Bytes per element, in the order of the names: GLint, GLfloat, GLint64, GLboolean, GLfixed and
// GLdouble. askGetter steps through its buffer by this width, so a wrong entry would split one
// element into two or join two into one.
constexpr size_t kGetterWidths[] = {4, 4, 8, 1, 4, 8};
// The most elements askGetter has room for, counted in elements of the widest type. It must stay
// above the longest answer asked for here, or the driver would write past the buffer; the longest
// in these tables are the four values of the colours and of the viewport and scissor boxes.
constexpr size_t kGetterCapacity = 20;
// Fills the buffer before a call so that written elements stand out. A GLboolean answer is 0 or 1
// and so differs from 0xA5, and none of the expected integers is the repeated pattern 0xA5A5A5A5.
// A zero would be no use here, since many rows answer 0.
constexpr uint8_t kGetterPoison = 0xA5;

/// What one call wrote: its elements read back as doubles (integers
/// exactly), and how many leading elements it changed.
struct GetterAnswer {
  // Holds the first `written` elements only. A test that compares the whole vector therefore
  // checks the count as well as the values.
  std::vector<double> values;
  // One more than the index of the last element that changed, or 0 when the call wrote nothing.
  size_t written = 0;
  // What glGetError gave straight after the call. An error left pending by an earlier call would
  // be taken for this one's, which is why the tests check glError() after their own set-up calls.
  GLenum error = GL_NO_ERROR;
};

// Reads one element as a double so that the six types can be compared in one form. The copies
// through memcpy avoid reading a byte buffer through a pointer of another type, which the language
// does not allow.
double getterElement(GetterType type, const uint8_t* at) {
  switch (type) {
  case GetterType::Int:
  // Fixed point stays in its raw 16.16 form and is not divided by 65536: a line width of 2.5 comes
  // back as 163840. Expected values for glGetFixedv have to be written scaled in the same way.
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
  // A double holds integers exactly up to 2^53. The largest 64-bit answer expected here is
  // 4294967295, so the conversion loses nothing.
  case GetterType::Int64: {
    int64_t v;
    std::memcpy(&v, at, 8);
    return double(v);
  }
  // The raw byte is kept instead of being reduced to true or false, so a driver that wrote 2 or
  // 255 for true would fail the comparison with 1.
  case GetterType::Boolean:
    return *at;
  case GetterType::Double: {
    double v;
    std::memcpy(&v, at, 8);
    return v;
  }
  }
  // Reached only for a value outside the enum, as each named type returns from its own case.
  return 0;
}

// Makes one query and reports the elements, their count and the error. The buffer is poisoned, the
// getter called, the error taken, and the bytes then compared with the poison. The error flag is
// consumed on the way, so a refused name does not disturb the query after it.
GetterAnswer askGetter(GetterType type, GLenum pname) {
  // Twenty elements of eight bytes, 160 in all, which covers the widest types. For the narrower
  // ones only the front of the buffer is looked at: 80 bytes for GLint, 20 for GLboolean.
  uint8_t out[kGetterCapacity * 8];
  std::memset(out, kGetterPoison, sizeof out);
  // The output goes in as a void pointer so that one call form serves the six getters, whose real
  // parameters differ only in the type pointed to.
  qa::platform::glapiCall<void>(kGetterNames[int(type)], pname, static_cast<void*>(out));
  GetterAnswer answer;
  // Taken before anything else is asked of GL, so that the flag belongs to this getter.
  answer.error = qa::platform::glapiCall<GLenum>("glGetError");
  const size_t width = kGetterWidths[int(type)];
  for (size_t i = 0; i < kGetterCapacity; ++i) {
    // An element counts as untouched only if all its bytes still hold the poison. One differing
    // byte is enough: a GLint of 8 changes its four bytes to 8, 0, 0 and 0.
    bool untouched = true;
    for (size_t b = 0; b < width; ++b)
      untouched = untouched && out[i * width + b] == kGetterPoison;
    // The count moves to the last changed element, so an unchanged one in front of it is included.
    // If only element 2 were written, the count would be 3 and the two poisoned values before it
    // would show up in the comparison.
    if (!untouched)
      answer.written = i + 1;
    answer.values.push_back(getterElement(type, out + i * width));
  }
  // Cuts off the poisoned tail. A call that wrote nothing leaves an empty vector, which equals the
  // empty answer of a row such as GL_SHADER_BINARY_FORMATS.
  answer.values.resize(answer.written);
  return answer;
}

/// Rule 3 of GL's fixed-point conversion, worked out here: clamp, else
/// scale and truncate.
double fixedOf(double v) {
  // Limits beyond the 16.16 range saturate. GL_MAX_TEXTURE_BUFFER_SIZE, 134217728, is expected as
  // 2147483647, while 8192 is in range and becomes 536870912.
  if (v > 32767.65535)
    return 0x7FFFFFFF;
  // The lower bound mirrors the upper one and gives -2147483647, not the smallest 32-bit integer.
  // The -32768 of GL_VIEWPORT_BOUNDS_RANGE ends up here.
  if (v < -32767.65535)
    return -0x7FFFFFFF;
  // Cuts towards zero. The fractions in the limit table are multiples of 1/128, so they scale
  // without a remainder: 0.0078125 gives 512 and 31.9921875 gives 2096640.
  return std::trunc(v * 65536.0);
}

/// A gate as a reader of the context sees it: the kinds whose version
/// offers the row, or any of the extensions the context lists.
struct GetterGate {
  // A mask of context kinds. With 0 no kind opens the gate by itself and only the extension list
  // decides.
  unsigned kinds;
  // One listed name is enough. An empty list leaves the decision to the kinds alone.
  std::vector<const char*> extensions;
};

// Open in each kind of context. The gates are declared above the table of limits because that
// table copies them while it is initialised, and objects in one source file are initialised from
// top to bottom.
const GetterGate kUngated{AnyKind, {}};

/// How a limit row is written: its own integers (putInt), names and counts
/// unscaled in fixed point (putUnsigned), floats (putFloat).
enum class LimitKind { Int, Unsigned, Float };

// One expected answer and the kinds of context it holds for. A row may carry several, and their
// order matters, since the first match is taken.
struct LimitAnswer {
  unsigned kinds;
  // The elements in the order the getter writes them. An empty list is an expectation of its own:
  // the call succeeds and writes nothing.
  std::vector<double> values;
};

// One limit with its gate and its expected values. The kind decides two things in the test: which
// getter gives the reference answer, and whether glGetFixedv is expected to scale it.
struct LimitRow {
  // Used as the trace text, so a failure inside the long loop names its row.
  const char* what;
  GLenum pname;
  GetterGate gate;
  LimitKind kind;
  /// The first entry whose kinds hold the context's; none: any value.
  std::vector<LimitAnswer> answers;
};

// One answer for all kinds. An empty argument still makes an entry, one that expects no elements;
// a row whose answers are {} has no entry at all and is only checked against a range.
std::vector<LimitAnswer> same(std::vector<double> v) { return {{AnyKind, std::move(v)}}; }
// Two entries that together cover the four kinds, one value for the desktop profiles and one for
// both ES versions, as with the 16384 and 8192 of the texture sizes.
std::vector<LimitAnswer> desktopOrEs(double desktop, double es) {
  return {{Compat | Core, {desktop}}, {Gles1 | Gles31, {es}}};
}

const GetterGate kRectangle{0, {"GL_ARB_texture_rectangle", "GL_EXT_texture_rectangle"}};
const GetterGate kNoAttachments{Gles31, {"GL_ARB_framebuffer_no_attachments"}};
// Decided by the extension list alone, even on a desktop context. Any of the four names opens it.
const GetterGate kGeometry{0,
                           {"GL_ARB_geometry_shader4", "GL_EXT_geometry_shader4", "GL_EXT_geometry_shader",
                            "GL_OES_geometry_shader"}};
const GetterGate kTessellation{0,
                               {"GL_ARB_tessellation_shader", "GL_EXT_tessellation_shader",
                                "GL_OES_tessellation_shader"}};
// ES 3.1 has compute shaders in its core, so the kind is enough there. The other kinds must list
// the ARB extension, or the rows have to be refused.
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
// Narrower than the geometry gate above: a context that lists only GL_EXT_geometry_shader or
// GL_OES_geometry_shader opens that one but must still refuse the varying limit 0x8DDD.
const GetterGate kGeometry4{0, {"GL_ARB_geometry_shader4", "GL_EXT_geometry_shader4"}};
// GL 4.0 and later.
const GetterGate kInvocations{Compat | Core, {"GL_ARB_gpu_shader5", "GL_EXT_geometry_shader"}};
// With no extension to open it, this gate stays closed on both ES kinds whatever they list.
const GetterGate kStreams{Compat | Core, {}};
// The desktop kinds open it already, so the extension name can make a difference only on ES.
const GetterGate kVertexStreams{Compat | Core, {"GL_ARB_gpu_shader5"}};
const GetterGate kSubroutine{Compat | Core, {"GL_ARB_shader_subroutine"}};
const GetterGate kInterpolation{Compat | Core, {"GL_ARB_gpu_shader5", "GL_OES_shader_multisample_interpolation"}};
// Either extension brings the message log and its two limits. Groups and labels belong to
// GL_KHR_debug alone, hence the separate gate below.
const GetterGate kDebugOutput{0, {"GL_ARB_debug_output", "GL_KHR_debug"}};
const GetterGate kKhrDebug{0, {"GL_KHR_debug"}};
const GetterGate kPerfQuery{0, {"GL_ZAREL_performance_query"}};
const GetterGate kMultiRate{0, {"GL_ZAREL_multi_rate_fragment_shader"}};
const GetterGate kCoarse{0, {"GL_ZAREL_coarse_fragment_shader"}};
// Core-profile contexts refuse these before looking them up.
const GetterGate kGetterNotCore{Compat | Gles1 | Gles31, {}};

using LK = LimitKind;

// Some values depend on each other and must change together. A combined uniform component limit is
// the stage's own components plus its blocks at four bytes each: 4096 + 14 * 65536 / 4 = 233472.
// The 70 combined uniform blocks are five stages of 14, the 40 image uniforms five of 8, and the
// 192 texture units six stages of 32. The uniform vectors are the 4096 components divided by four.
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
    {"GL_MAX_ATTRIB_STACK_DEPTH", 0x0D35, kGetterNotCore, LK::Int, same({16})},
    {"GL_MAX_CLIENT_ATTRIB_STACK_DEPTH", 0x0D3B, kGetterNotCore, LK::Int, same({16})},
    {"GL_MAX_MODELVIEW_STACK_DEPTH", 0x0D36, kUngated, LK::Int, same({32})},
    {"GL_MAX_NAME_STACK_DEPTH", 0x0D37, kUngated, LK::Int, same({128})},
    {"GL_MAX_PROJECTION_STACK_DEPTH", 0x0D38, kUngated, LK::Int, same({4})},
    {"GL_MAX_TEXTURE_STACK_DEPTH", 0x0D39, kUngated, LK::Int, same({10})},
    {"GL_MAX_COLOR_MATRIX_STACK_DEPTH", 0x80B3, kGetterNotCore, LK::Int, same({2})},
    {"GL_MAX_LIST_NESTING", 0x0B31, kUngated, LK::Int, same({64})},
    {"GL_ALIASED_POINT_SIZE_RANGE", 0x846D, kGetterNotCore, LK::Int, same({1, 255})},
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

// Runs its tests once for each kind of context. It reads the extension list first and derives from
// it which names must answer and which must be refused, so the driver is held to what it
// advertises and not to a fixed list.
class StateGetterDriverTest : public ContextKindTest {
protected:
  void SetUp() override {
    // The base set-up comes first because reading the extensions already makes GL calls.
    ContextKindTest::SetUp();
    // A fatal assertion in the base class only returns from the base's function. Without this test
    // the GL calls below would run after a failed set-up.
    if (HasFatalFailure())
      return;
    readExtensions();
  }

  /// The extensions the context lists, read as an application would.
  void readExtensions() {
    // A core profile no longer accepts GL_EXTENSIONS in glGetString, so the names are fetched one
    // at a time by index.
    if (GetParam().kind == Core) {
      // There is no upper bound in the loop: it ends at the first index for which the driver
      // returns null.
      for (GLuint i = 0;; ++i) {
        const GLubyte* name = gl<const GLubyte*>("glGetStringi", GLenum(GL_EXTENSIONS), i);
        // The index past the last name returns null and raises GL_INVALID_VALUE. That expected
        // error is cleared after the loop, or the first query of the test would report it as its
        // own.
        if (!name)
          break;
        // Inserting makes a std::string copy, so the set does not depend on how long the driver
        // keeps its own text.
        extensions_.insert(reinterpret_cast<const char*>(name));
      }
      (void)glError();
      return;
    }
    // The other three kinds give all names in one string, separated by spaces.
    const char* all = reinterpret_cast<const char*>(gl<const GLubyte*>("glGetString", GLenum(GL_EXTENSIONS)));
    // The assertion leaves only this helper, but GoogleTest does not run a test body once set-up
    // has failed fatally.
    ASSERT_NE(all, nullptr);
    // The text is split into whole names instead of being searched. GL_EXT_geometry_shader is the
    // beginning of GL_EXT_geometry_shader4, so a substring search would find the first in a
    // context that lists only the second.
    std::string text = all;
    size_t start = 0;
    while (start < text.size()) {
      // Takes the text up to the next space, or up to the end for the last name, which need not
      // have a space after it.
      size_t end = text.find(' ', start);
      if (end == std::string::npos)
        end = text.size();
      // Two spaces in a row, or one at the front, give an empty piece with end equal to start. It
      // is skipped so that no empty name enters the set.
      if (end > start)
        extensions_.insert(text.substr(start, end - start));
      // Steps over the space. After a last name without a trailing space this is one past the
      // size, which ends the loop.
      start = end + 1;
    }
  }

  // Tells whether a row must answer in this context. The kind is tried first, so for a feature in
  // the version's core it does not matter whether the extension is listed too.
  bool gateOpen(const GetterGate& gate) const {
    if (gate.kinds & GetParam().kind)
      return true;
    for (const char* name : gate.extensions)
      if (extensions_.count(name))
        return true;
    return false;
  }

  // Returns the first entry that covers this kind, so an entry for AnyKind has to come last and
  // serves as the default. For GL_POINT_SIZE_RANGE a core context gets {1, 255} and the others
  // fall through to {1, 20}. The pointer refers into the row and is valid as long as the row is.
  // Null means that no exact value is known.
  const std::vector<double>* expectedAnswer(const LimitRow& row) const {
    for (const LimitAnswer& a : row.answers)
      if (a.kinds & GetParam().kind)
        return &a.values;
    return nullptr;
  }

  // True for the two desktop profiles, which are the contexts that have glGetDoublev.
  bool desktop() const { return GetParam().kind == Compat || GetParam().kind == Core; }

  /// The getters this context's tables hold, beside glGetIntegerv and
  /// glGetFloatv: glGetInteger64v but in ES 1, glGetFixedv only there,
  /// glGetDoublev only on the desktop.
  bool holds(GetterType type) const {
    // The default branch covers glGetBooleanv as well as the integer and float getters; these
    // three are in each kind of context.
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

  // The exact names this context lists, filled once in SetUp and only read afterwards.
  std::set<std::string> extensions_;
};

// Every limit answers its value where its gate is open and GL_INVALID_ENUM,
// writing nothing, where it is closed; every getter of the context answers
// the same value in its own type.
TEST_P(StateGetterDriverTest, EveryLimitAnswersWhereItsGateIsOpen) {
  // All rows run in one context, and most checks are EXPECTs, so one wrong limit does not hide the
  // rows after it.
  for (const LimitRow& row : kLimitRows) {
    SCOPED_TRACE(row.what);
    // The reference answer is taken through the getter that keeps the value whole. As an integer,
    // a granularity of 0.0078125 would be rounded to 0 and the comparison would say nothing.
    const GetterType natural = row.kind == LimitKind::Float ? GetterType::Float : GetterType::Int;
    const GetterAnswer answer = askGetter(natural, row.pname);
    if (!gateOpen(row.gate)) {
      EXPECT_EQ(answer.error, GLenum(GL_INVALID_ENUM));
      EXPECT_EQ(answer.written, 0u);
      // A refused name has no value to convert, so the checks through the other getters are
      // skipped.
      continue;
    }
    EXPECT_EQ(answer.error, GLenum(GL_NO_ERROR));
    // Comparing whole vectors covers the number of elements too: a second value written for a
    // single-valued limit would fail.
    if (const std::vector<double>* expected = expectedAnswer(row)) {
      EXPECT_EQ(answer.values, *expected);
    } else {
      // Fatal, because the next lines index element 0. This branch is for
      // GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS, which depends on the device and is only held
      // between 32 and 1024.
      ASSERT_EQ(answer.written, 1u);
      EXPECT_GE(answer.values[0], 32);
      EXPECT_LE(answer.values[0], 1024);
    }
    // Asked again even when the reference answer was itself a float. The result is what the double
    // answer is measured against.
    const GetterAnswer asFloat = askGetter(GetterType::Float, row.pname);
    EXPECT_EQ(asFloat.error, GLenum(GL_NO_ERROR));
    EXPECT_EQ(asFloat.written, answer.written);
    if (holds(GetterType::Double)) {
      const GetterAnswer asDouble = askGetter(GetterType::Double, row.pname);
      EXPECT_EQ(asDouble.error, GLenum(GL_NO_ERROR));
      // The same answer, rounded to single precision only in glGetFloatv.
      ASSERT_EQ(asDouble.written, asFloat.written);
      // The cast to float repeats the one rounding step that separates the two getters. For
      // GL_MAX_ELEMENT_INDEX a double of 4294967295 rounds to 4294967296, the value that
      // glGetFloatv is expected to give.
      for (size_t i = 0; i < asDouble.written; ++i)
        EXPECT_EQ(double(float(asDouble.values[i])), asFloat.values[i]) << i;
    }
    // Holds in ES 1 only, so fixed-point answers are checked against the ES values of the table.
    if (holds(GetterType::Fixed)) {
      const GetterAnswer asFixed = askGetter(GetterType::Fixed, row.pname);
      std::vector<double> expected;
      // Names and counts marked Unsigned are passed through as they are, while the rest is
      // multiplied by 65536. In ES 1 the 64 combined texture units stay 64, but the 8 lights
      // become 524288.
      for (double v : answer.values)
        expected.push_back(row.kind == LimitKind::Unsigned ? v : fixedOf(v));
      EXPECT_EQ(asFixed.values, expected);
    }
    // A boolean answer depends on the value before any rounding: 0.0078125 must give 1, although
    // the same limit read as an integer would be 0.
    const GetterAnswer asBoolean = askGetter(GetterType::Boolean, row.pname);
    // Fatal, since the loop below indexes both vectors up to this count.
    ASSERT_EQ(asBoolean.written, answer.written);
    for (size_t i = 0; i < answer.written; ++i)
      EXPECT_EQ(asBoolean.values[i], answer.values[i] != 0 ? 1 : 0);
  }
}

// A getter the context's tables do not hold is absent or writes nothing.
TEST_P(StateGetterDriverTest, GettersOutsideTheirTablesWriteNothing) {
  // Only these three depend on the kind of context; the integer, float and boolean getters have
  // nothing to test here.
  for (GetterType type : {GetterType::Int64, GetterType::Fixed, GetterType::Double}) {
    // Skips a getter the context does have, and one for which the lookup finds no entry point at
    // all. Both outcomes the test accepts, absent or silent, are thus covered without calling
    // through a null pointer.
    if (holds(type) || !qa::platform::glapiEntry(kGetterNames[int(type)]))
      continue;
    // GL_MAX_TEXTURE_SIZE is open in all kinds of context, so silence here comes from the getter
    // and not from the name. The error code is left unchecked.
    const GetterAnswer answer = askGetter(type, 0x0D33);
    EXPECT_EQ(answer.written, 0u) << kGetterNames[int(type)];
  }
}

// One stored value, 32 bits all set, read in three types. As a GLint it is -1, and widened to 64
// bits it is 4294967295 and not -1, since the limit is unsigned. A float has only 24 significant
// bits, so the nearest value is 4294967296.
TEST_P(StateGetterDriverTest, MaxElementIndexIsAllOnes) {
  EXPECT_EQ(askGetter(GetterType::Int, 0x8D6B).values, std::vector<double>{-1});
  // ES 1 has no 64-bit getter, so that part is left out there.
  if (holds(GetterType::Int64)) {
    EXPECT_EQ(askGetter(GetterType::Int64, 0x8D6B).values, std::vector<double>{4294967295.0});
  }
  EXPECT_EQ(askGetter(GetterType::Float, 0x8D6B).values, std::vector<double>{4294967296.0});
}

// Names the table does not know, and names a core profile has removed, are
// refused with GL_INVALID_ENUM; a call between glBegin and glEnd with
// GL_INVALID_OPERATION before the name is looked up. Nothing is written.
TEST_P(StateGetterDriverTest, RefusedNamesWriteNothing) {
  // A name and the mask of kinds that must refuse it. In the other kinds the name is still asked
  // for, but its answer is not checked.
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
    // The call also takes the error it causes, so each case starts with a clear flag.
    const GetterAnswer answer = askGetter(GetterType::Int, c.pname);
    // The unknown name is refused in all kinds, while the hints, colour clamps and GL_RED_BITS are
    // checked only in the core profile that removed them.
    if (c.refusedIn & GetParam().kind) {
      EXPECT_EQ(answer.error, GLenum(GL_INVALID_ENUM));
      EXPECT_EQ(answer.written, 0u);
    }
  }
  // Past the eight draw buffers a 0 is written and the name refused.
  uint32_t nine = 0xA5A5A5A5;
  // GL_DRAW_BUFFER0 is 0x8825, so 0x882E is GL_DRAW_BUFFER9, beyond GL_DRAW_BUFFER7, the last one
  // under a limit of eight. This is the one refusal in the test that does write an element.
  gl("glGetIntegerv", GLenum(0x882E), &nine);
  // The variable started as poison, so a zero here proves that the driver wrote it.
  EXPECT_EQ(nine, 0u);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  // glBegin and glEnd exist only in the compatibility profile, so the last part is for that kind
  // alone.
  if (GetParam().kind != Compat)
    return;
  // glGetError is refused there too, so each refusal is read after glEnd.
  for (GLenum pname : {GLenum(0x0D33), GLenum(0x1234)}) {
    // The loop takes a valid name and an unknown one. Both must raise GL_INVALID_OPERATION:
    // GL_INVALID_ENUM for the unknown one would show that the name had been looked up before the
    // glBegin check.
    uint32_t out[4] = {0xA5A5A5A5, 0xA5A5A5A5, 0xA5A5A5A5, 0xA5A5A5A5};
    // askGetter cannot be used here, because it calls glGetError itself, which is not allowed
    // between glBegin and glEnd.
    checkErrorsInsideBeginEnd({{"a getter inside glBegin/glEnd", [&] { gl("glGetIntegerv", pname, out); },
                                GL_INVALID_OPERATION}});
    EXPECT_EQ(out[0], 0xA5A5A5A5u) << pname;
  }
}

// A free function, so that the row lambdas, which capture no fixture, can call GL. The argument
// types are deduced as written; callers therefore cast literals to the GL type of the parameter
// instead of passing a plain int or double.
template <typename... Args> void callGl(const char* name, Args... args) {
  qa::platform::glapiCall<void>(name, args...);
}

/// A GL object name from a glGen* entry point.
GLuint generatedName(const char* gen) {
  // Starts at 0, which is not a name GL generates, so a call that wrote nothing would leave a
  // value the binding rows can tell from a real object.
  GLuint name = 0;
  qa::platform::glapiCall<void>(gen, GLsizei(1), &name);
  return name;
}


/// A state row after real calls: \p act makes them and returns what the
/// row must answer through \p type; where the row's gate is closed it
/// answers GL_INVALID_ENUM instead.
struct StateRowCase {
  // Shown as the trace text when the row fails.
  const char* what;
  // The kinds in which the row is run at all. This differs from the gate: outside these kinds the
  // calls are not even made, while a closed gate still makes them and then expects the query to be
  // refused.
  unsigned kinds;
  GetterGate gate;
  GLenum pname;
  GetterType type;
  // Run once, just before the query. It returns the expected value instead of storing it in the
  // row because object names are known only after the driver has generated them.
  std::function<std::vector<double>()> act;
};

/// Empties the debug log by reading every message.
void emptyDebugLog() {
  // As large as the expected GL_MAX_DEBUG_MESSAGE_LENGTH. GL does not return a message that does
  // not fit the buffer and reports 0 fetched, which would end the loop with the log still filled.
  char text[4096];
  // Fetches one message a time, which also removes it from the log. The call returns the number
  // fetched, so 0 means the log is empty. The null pointers decline the details that are not
  // needed.
  while (qa::platform::glapiCall<GLuint>("glGetDebugMessageLog", GLuint(1), GLsizei(sizeof text), nullptr, nullptr,
                                          nullptr, nullptr, nullptr, text) != 0) {
  }
}

/// Logs one message: debug output is on only for the insertion.
void insertDebugMessage(const char* text) {
  // A message inserted while debug output is off would be dropped, and the rows after it would
  // find an empty log.
  callGl("glEnable", GLenum(GL_DEBUG_OUTPUT));
  // A length of -1 tells GL that the text ends with a null character. The reported length counts
  // that character, so "getter" is expected as 7.
  callGl("glDebugMessageInsert", GLenum(GL_DEBUG_SOURCE_APPLICATION), GLenum(GL_DEBUG_TYPE_MARKER), GLuint(1),
         GLenum(GL_DEBUG_SEVERITY_NOTIFICATION), GLsizei(-1), text);
  // Switched off again so that messages the driver raises itself in later calls do not join the
  // log, where the next rows expect exactly one.
  callGl("glDisable", GLenum(GL_DEBUG_OUTPUT));
}

// GL's mapping of a value in [-1, 1] onto the 32-bit integers. 0.25 gives 536870911.75 and so
// 536870912, and 0.75 gives 1610612735.25 and so 1610612735. A half goes to the even neighbour in
// the default rounding mode, as with 0.5, which gives 1073741824.
double normalizedToInt(double v) { return std::nearbyint(v * 2147483647.0); }

// The rows form a sequence in one context, so their order is part of the test: many read back what
// an earlier row set. A new row must neither change state that a later one relies on nor raise a
// GL error.
std::vector<StateRowCase> stateRowCases() {
  // The two masks are equal and differ only in what a row wants to say: that it needs objects ES 1
  // lacks, or just that ES 1 is left out.
  const unsigned desktop = Compat | Core, withObjects = Compat | Core | Gles31;
  const unsigned notEs1 = Compat | Core | Gles31;
  // For rows that make no call of their own. They expect a default, or a value that an earlier row
  // has set and that must still be there.
  auto returns = [](std::vector<double> v) { return [v] { return v; }; };
  // The closure copies the call and the values, because it is run after this function has returned
  // and its locals are gone.
  auto after = [](std::function<void()> call, std::vector<double> v) {
    return [call, v] {
      call();
      return v;
    };
  };
  const GetterGate seamless{0, {"GL_ARB_seamless_cube_map"}};
  const GetterGate provoking{0, {"GL_ARB_provoking_vertex"}};
  const GetterGate restart{0, {"GL_NV_primitive_restart"}};
  const GetterGate sampleShading{Compat | Core, {"GL_ARB_sample_shading", "GL_OES_sample_shading"}};
  const GetterGate separateObjects{0, {"GL_ARB_separate_shader_objects", "GL_EXT_separate_shader_objects"}};
  // The kinds after ES 1 open this gate by version, and ES 1 only through the OES extension.
  const GetterGate blendSeparate{notEs1, {"GL_OES_blend_func_separate"}};
  // Open by kind on ES, and on the desktop only where the extension is listed. In a desktop
  // context without it the colour is still set, but the query must be refused.
  const GetterGate blendColor{Gles1 | Gles31, {"GL_EXT_blend_color"}};
  // A row skipped for its kind leaves the state alone, which later rows use. glBlendFuncSeparate
  // is not called in ES 1, so the source alpha there is still the GL_DST_COLOR of glBlendFunc. In
  // the same way the untouched front stencil function has to be read before the row that calls
  // glStencilFunc.
  return {
      // Colour: normalised through the integer getters, as stored through
      // the float one.
      {"clear colour", AnyKind, kUngated, 0x0C22, GetterType::Int,
       after([] { callGl("glClearColor", 1.0f, 0.5f, 0.0f, -1.0f); }, {2147483647, 1073741824, 0, -2147483647})},
      {"clear colour, 64-bit", notEs1, kUngated, 0x0C22, GetterType::Int64,
       returns({2147483647, 1073741824, 0, -2147483647})},
      {"clear colour, float", AnyKind, kUngated, 0x0C22, GetterType::Float, returns({1.0, 0.5, 0.0, -1.0})},
      {"blend colour", notEs1, blendColor, 0x8005, GetterType::Float,
       after([] { callGl("glBlendColor", 0.25f, 0.5f, 0.75f, 1.0f); }, {0.25, 0.5, 0.75, 1.0})},
      {"blend colour of ES 1, never set", Gles1, blendColor, 0x8005, GetterType::Float, returns({0, 0, 0, 0})},
      {"colour write mask", AnyKind, kUngated, 0x0C23, GetterType::Boolean,
       after([] { callGl("glColorMask", GLboolean(1), GLboolean(0), GLboolean(1), GLboolean(0)); }, {1, 0, 1, 0})},
      // Stencil: an all-ones mask is -1 as an integer, 2^32 - 1 as a float.
      {"stencil write mask", AnyKind, kUngated, 0x0B98, GetterType::Int,
       after([] { callGl("glStencilMask", 0xFFFFFFFFu); }, {-1})},
      // 2^32 - 1 has no float of its own: it reads as the nearest, 2^32.
      {"stencil write mask, float", AnyKind, kUngated, 0x0B98, GetterType::Float,
       returns({double(float(4294967295.0))})},
      {"stencil write mask, 64-bit", notEs1, kUngated, 0x0B98, GetterType::Int64, returns({-1})},
      {"stencil back write mask", AnyKind, kUngated, 0x8CA5, GetterType::Int, returns({-1})},
      {"stencil operations", AnyKind, kUngated, 0x0B94, GetterType::Int,
       after([] { callGl("glStencilOp", GLenum(GL_INCR), GLenum(GL_INVERT), GLenum(GL_REPLACE)); }, {GL_INCR})},
      {"stencil depth-fail operation", AnyKind, kUngated, 0x0B95, GetterType::Int, returns({GL_INVERT})},
      {"stencil depth-pass operation", AnyKind, kUngated, 0x0B96, GetterType::Int, returns({GL_REPLACE})},
      {"stencil back function", notEs1, kUngated, 0x8800, GetterType::Int,
       after([] { callGl("glStencilFuncSeparate", GLenum(GL_BACK), GLenum(GL_GREATER), GLint(5), 0x0Fu); },
             {GL_GREATER})},
      {"stencil back reference", notEs1, kUngated, 0x8CA3, GetterType::Int, returns({5})},
      {"stencil back value mask", notEs1, kUngated, 0x8CA4, GetterType::Int, returns({15})},
      {"stencil front function, untouched", notEs1, kUngated, 0x0B92, GetterType::Int, returns({GL_ALWAYS})},
      {"stencil front function", AnyKind, kUngated, 0x0B92, GetterType::Int,
       after([] { callGl("glStencilFunc", GLenum(GL_LEQUAL), GLint(3), 0x7Fu); }, {GL_LEQUAL})},
      {"stencil reference", AnyKind, kUngated, 0x0B97, GetterType::Int, returns({3})},
      {"stencil clear value", AnyKind, kUngated, 0x0B91, GetterType::Int,
       after([] { callGl("glClearStencil", GLint(7)); }, {7})},
      {"active stencil face", AnyKind, kUngated, 0x8911, GetterType::Int, returns({GL_FRONT})},
      // Depth and viewport.
      {"depth function", AnyKind, kUngated, 0x0B74, GetterType::Int,
       after([] { callGl("glDepthFunc", GLenum(GL_GREATER)); }, {GL_GREATER})},
      {"depth function, fixed point unscaled", Gles1, kUngated, 0x0B74, GetterType::Fixed, returns({GL_GREATER})},
      {"depth write mask", AnyKind, kUngated, 0x0B72, GetterType::Boolean,
       after([] { callGl("glDepthMask", GLboolean(0)); }, {0})},
      {"depth range, double", desktop, kUngated, 0x0B70, GetterType::Double,
       after([] { callGl("glDepthRange", 0.1, 0.3); }, {0.1, 0.3})},
      {"depth range, normalised", AnyKind, kUngated, 0x0B70, GetterType::Int,
       after([] { callGl("glDepthRangef", 0.25f, 0.75f); }, {normalizedToInt(0.25), normalizedToInt(0.75)})},
      {"depth clear value, double", desktop, kUngated, 0x0B73, GetterType::Double,
       after([] { callGl("glClearDepth", 0.3); }, {0.3})},
      {"depth clear value, float", AnyKind, kUngated, 0x0B73, GetterType::Float,
       after([] { callGl("glClearDepthf", 0.5f); }, {0.5})},
      {"viewport", AnyKind, kUngated, 0x0BA2, GetterType::Int,
       after([] { callGl("glViewport", GLint(1), GLint(2), GLsizei(30), GLsizei(20)); }, {1, 2, 30, 20})},
      {"scissor box", AnyKind, kUngated, 0x0C10, GetterType::Int,
       after([] { callGl("glScissor", GLint(3), GLint(4), GLsizei(5), GLsizei(6)); }, {3, 4, 5, 6})},
      // Blending and logic operations.
      {"blend source", AnyKind, kUngated, 0x0BE1, GetterType::Int,
       after([] { callGl("glBlendFunc", GLenum(GL_DST_COLOR), GLenum(GL_ZERO)); }, {GL_DST_COLOR})},
      {"blend destination", AnyKind, kUngated, 0x0BE0, GetterType::Int, returns({GL_ZERO})},
      {"blend source alpha", notEs1, blendSeparate, 0x80CB, GetterType::Int,
       after([] {
         // Four different factors, so a getter that confused RGB with alpha or source with
         // destination would give a wrong value: 0x80CB must read the third, GL_ONE, and 0x80C8
         // the second.
         callGl("glBlendFuncSeparate", GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA), GLenum(GL_ONE),
                GLenum(GL_ZERO));
       },
             {GL_ONE})},
      {"blend destination RGB", notEs1, blendSeparate, 0x80C8, GetterType::Int, returns({GL_ONE_MINUS_SRC_ALPHA})},
      {"blend source alpha of ES 1, from glBlendFunc", Gles1, blendSeparate, 0x80CB, GetterType::Int,
       returns({GL_DST_COLOR})},
      {"blend equation RGB", notEs1, kUngated, 0x8009, GetterType::Int,
       after([] { callGl("glBlendEquationSeparate", GLenum(GL_FUNC_SUBTRACT), GLenum(GL_MAX)); },
             {GL_FUNC_SUBTRACT})},
      {"blend equation alpha", notEs1, kUngated, 0x883D, GetterType::Int, returns({GL_MAX})},
      {"logic operation", Compat | Gles1, kUngated, 0x0BF0, GetterType::Int,
       after([] { callGl("glLogicOp", GLenum(GL_XOR)); }, {GL_XOR})},
      // Multisample.
      {"sample coverage value", AnyKind, kUngated, 0x80AA, GetterType::Float,
       after([] { callGl("glSampleCoverage", 0.5f, GLboolean(1)); }, {0.5})},
      {"sample coverage invert", AnyKind, kUngated, 0x80AB, GetterType::Boolean, returns({1})},
      {"minimum sample shading", notEs1, sampleShading, 0x8C37, GetterType::Float,
       after([] { callGl("glMinSampleShading", 0.25f); }, {0.25})},
      // Rasterisation: floats round half away from zero to integers.
      {"line width", AnyKind, kUngated, 0x0B21, GetterType::Int,
       after([] { callGl("glLineWidth", 2.5f); }, {3})},
      {"line width, fixed point", Gles1, kUngated, 0x0B21, GetterType::Fixed, returns({2.5 * 65536})},
      {"point size", Compat | Core | Gles1, kUngated, 0x0B11, GetterType::Int,
       after([] { callGl("glPointSize", 4.5f); }, {5})},
      {"cull face mode", AnyKind, kUngated, 0x0B45, GetterType::Int,
       after([] { callGl("glCullFace", GLenum(GL_FRONT)); }, {GL_FRONT})},
      {"front face", AnyKind, kUngated, 0x0B46, GetterType::Int,
       after([] { callGl("glFrontFace", GLenum(GL_CW)); }, {GL_CW})},
      {"polygon offset factor", AnyKind, kUngated, 0x8038, GetterType::Float,
       after([] { callGl("glPolygonOffset", 1.5f, 2.5f); }, {1.5})},
      {"polygon offset units", AnyKind, kUngated, 0x2A00, GetterType::Float, returns({2.5})},
      {"polygon mode", desktop, kUngated, 0x0B40, GetterType::Int,
       after([] { callGl("glPolygonMode", GLenum(GL_FRONT_AND_BACK), GLenum(GL_LINE)); }, {GL_LINE, GL_LINE})},
      {"polygon mode of ES, never set", Gles1 | Gles31, kUngated, 0x0B40, GetterType::Int, returns({GL_FILL, GL_FILL})},
      {"provoking vertex", desktop, provoking, 0x8E4F, GetterType::Int,
       after([] { callGl("glProvokingVertex", GLenum(GL_LAST_VERTEX_CONVENTION)); }, {GL_LAST_VERTEX_CONVENTION})},
      {"layer provoking vertex", AnyKind, kUngated, 0x825E, GetterType::Int, returns({GL_FIRST_VERTEX_CONVENTION})},
      {"viewport-index provoking vertex", AnyKind, kUngated, 0x825F, GetterType::Int,
       returns({GL_FIRST_VERTEX_CONVENTION})},
      {"line stipple pattern", Compat, kUngated, 0x0B25, GetterType::Int,
       after([] { callGl("glLineStipple", GLint(3), GLushort(0xAAAA)); }, {0xAAAA})},
      {"line stipple repeat", Compat, kUngated, 0x0B26, GetterType::Int, returns({3})},
      {"clip origin", desktop, kUngated, 0x935C, GetterType::Int,
       after([] { callGl("glClipControl", GLenum(GL_UPPER_LEFT), GLenum(GL_ZERO_TO_ONE)); }, {GL_UPPER_LEFT})},
      {"clip depth mode", desktop, kUngated, 0x935D, GetterType::Int, returns({GL_ZERO_TO_ONE})},
      {"clamp read colour", desktop, kUngated, 0x891C, GetterType::Int,
       after([] { callGl("glClampColor", GLenum(GL_CLAMP_READ_COLOR), GLenum(GL_FALSE)); }, {GL_FALSE})},
      {"primitive restart index", desktop, restart, 0x8F9E, GetterType::Int,
       after([] { callGl("glPrimitiveRestartIndex", GLuint(7)); }, {7})},
      {"rasterizer discard", notEs1, kUngated, 0x8C89, GetterType::Int,
       after([] { callGl("glEnable", GLenum(GL_RASTERIZER_DISCARD)); }, {1})},
      {"rasterizer discard off", notEs1, kUngated, 0x8C89, GetterType::Int,
       after([] { callGl("glDisable", GLenum(GL_RASTERIZER_DISCARD)); }, {0})},
      {"fixed restart index", notEs1, kUngated, 0x8D69, GetterType::Int,
       after([] { callGl("glEnable", GLenum(GL_PRIMITIVE_RESTART_FIXED_INDEX)); }, {1})},
      {"framebuffer sRGB", desktop, kUngated, 0x8DB9, GetterType::Boolean,
       after([] { callGl("glEnable", GLenum(GL_FRAMEBUFFER_SRGB)); }, {1})},
      {"seamless cube maps", desktop, seamless, 0x884F, GetterType::Int,
       after([] { callGl("glEnable", GLenum(GL_TEXTURE_CUBE_MAP_SEAMLESS)); }, {1})},
      // Hints.
      {"line smooth hint", Compat | Core | Gles1, kUngated, 0x0C52, GetterType::Int,
       after([] { callGl("glHint", GLenum(GL_LINE_SMOOTH_HINT), GLenum(GL_NICEST)); }, {GL_NICEST})},
      {"generate-mipmap hint of ES 1", Gles1, kUngated, 0x8192, GetterType::Int,
       after([] { callGl("glHint", GLenum(0x8192), GLenum(GL_FASTEST)); }, {GL_FASTEST})},
      {"derivative hint, never set", AnyKind, kUngated, 0x8B8B, GetterType::Int, returns({GL_DONT_CARE})},
      // Pixel store: glPixelStorei is not built yet, so the defaults.
      {"unpack alignment", AnyKind, kUngated, 0x0CF5, GetterType::Int, returns({4})},
      {"pack alignment", AnyKind, kUngated, 0x0D05, GetterType::Int, returns({4})},
      {"unpack row length", AnyKind, kUngated, 0x0CF2, GetterType::Int, returns({0})},
      {"pack skip images", AnyKind, kUngated, 0x806B, GetterType::Int, returns({0})},
      {"unpack compressed block width", AnyKind, kUngated, 0x9127, GetterType::Int, returns({0})},
      {"pack compressed block size", AnyKind, kUngated, 0x912E, GetterType::Int, returns({0})},
      {"pack swap bytes", AnyKind, kUngated, 0x0D00, GetterType::Boolean, returns({0})},
      // Other context state.
      {"render mode", AnyKind, kUngated, 0x0C40, GetterType::Int, returns({0x1C00})},
      {"robust access", AnyKind, kUngated, 0x90F3, GetterType::Boolean, returns({0})},
      {"GPU disjoint", AnyKind, kUngated, 0x8FBB, GetterType::Int, returns({0})},
      {"debug group depth", withObjects, kKhrDebug, 0x826D, GetterType::Int, returns({1})},
      {"debug logged messages, the log emptied", withObjects, kDebugOutput, 0x9145, GetterType::Int,
       after([] { emptyDebugLog(); }, {0})},
      {"next logged message length of an empty log", withObjects, kDebugOutput, 0x8243, GetterType::Int, returns({0})},
      {"debug logged messages", withObjects, kDebugOutput, 0x9145, GetterType::Int,
       after([] { insertDebugMessage("getter"); }, {1})},
      {"next logged message length", withObjects, kDebugOutput, 0x8243, GetterType::Int, returns({7})},
      {"debug group depth after a push", withObjects, kKhrDebug, 0x826D, GetterType::Int,
       after([] { callGl("glPushDebugGroup", GLenum(GL_DEBUG_SOURCE_APPLICATION), GLuint(1), GLsizei(-1), "g"); },
             {2})},
      // Texture bindings per target and unit.
      {"active texture", AnyKind, kUngated, 0x84E0, GetterType::Int,
       after([] { callGl("glActiveTexture", GLenum(GL_TEXTURE1)); }, {GL_TEXTURE1})},
      {"2D texture of unit 1", AnyKind, kUngated, 0x8069, GetterType::Int,
       [] {
         // Unit 1 is active since the row before, so the texture is bound there. The later row for
         // unit 0 expects 0, which shows that the bindings are kept per unit.
         const GLuint t = generatedName("glGenTextures");
         callGl("glBindTexture", GLenum(GL_TEXTURE_2D), t);
         return std::vector<double>{double(t)};
       }},
      {"cube map of unit 1", AnyKind, kUngated, 0x8514, GetterType::Int,
       [] {
         // Bound on the same unit as the 2D texture but to another target, and each target has a
         // binding of its own.
         const GLuint t = generatedName("glGenTextures");
         callGl("glBindTexture", GLenum(GL_TEXTURE_CUBE_MAP), t);
         return std::vector<double>{double(t)};
       }},
      {"2D texture of unit 0", AnyKind, kUngated, 0x8069, GetterType::Int,
       after([] { callGl("glActiveTexture", GLenum(GL_TEXTURE0)); }, {0})},
      {"2D array texture", withObjects, kUngated, 0x8C1D, GetterType::Int,
       [] {
         // From here on unit 0 is active, and the remaining texture rows bind there.
         const GLuint t = generatedName("glGenTextures");
         callGl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), t);
         return std::vector<double>{double(t)};
       }},
      {"2D multisample texture", withObjects, kUngated, 0x9104, GetterType::Int,
       [] {
         const GLuint t = generatedName("glGenTextures");
         callGl("glBindTexture", GLenum(GL_TEXTURE_2D_MULTISAMPLE), t);
         return std::vector<double>{double(t)};
       }},
      {"3D texture", withObjects, kUngated, 0x806A, GetterType::Int,
       [] {
         const GLuint t = generatedName("glGenTextures");
         callGl("glBindTexture", GLenum(GL_TEXTURE_3D), t);
         return std::vector<double>{double(t)};
       }},
      {"buffer texture", desktop, kUngated, 0x8C2C, GetterType::Int,
       [] {
         // Left bound for the next rows, which first read its format and store with no buffer
         // attached, GL_R8 and 0, and then attach one.
         const GLuint t = generatedName("glGenTextures");
         callGl("glBindTexture", GLenum(GL_TEXTURE_BUFFER), t);
         return std::vector<double>{double(t)};
       }},
      {"buffer texture without a buffer, format", desktop, kUngated, 0x8C2E, GetterType::Int, returns({GL_R8})},
      {"buffer texture without a buffer, store", desktop, kUngated, 0x8C2D, GetterType::Int, returns({0})},
      {"buffer texture's store", desktop, kUngated, 0x8C2D, GetterType::Int,
       [] {
         // The buffer gets its storage before it is attached. The null data pointer only reserves
         // the 256 bytes, since their contents are not read here.
         const GLuint b = generatedName("glGenBuffers");
         callGl("glBindBuffer", GLenum(GL_TEXTURE_BUFFER), b);
         callGl("glBufferData", GLenum(GL_TEXTURE_BUFFER), GLsizeiptr(256), static_cast<const void*>(nullptr),
                GLenum(GL_STATIC_DRAW));
         // Attaches the buffer to the texture bound to GL_TEXTURE_BUFFER three rows above. The
         // store query answers the buffer's name, not the texture's, and the row after this reads
         // the format given here.
         callGl("glTexBuffer", GLenum(GL_TEXTURE_BUFFER), GLenum(GL_RGBA32F), b);
         return std::vector<double>{double(b)};
       }},
      {"buffer texture's format", desktop, kUngated, 0x8C2E, GetterType::Int, returns({GL_RGBA32F})},
      {"sampler of the unit (glBindSampler is not built)", withObjects, kUngated, 0x8919, GetterType::Int,
       returns({0})},
      {"client active texture", Compat | Gles1, kUngated, 0x84E1, GetterType::Int,
       after([] { callGl("glClientActiveTexture", GLenum(GL_TEXTURE2)); }, {GL_TEXTURE2})},
      // Vertex array, buffers, framebuffers and the rest of the bindings.
      {"vertex array", withObjects, kUngated, 0x85B5, GetterType::Int,
       [] {
         // The array stays bound, so the element array buffer of the next row is recorded in it
         // and not in the default array.
         const GLuint v = generatedName("glGenVertexArrays");
         callGl("glBindVertexArray", v);
         return std::vector<double>{double(v)};
       }},
      {"element array buffer of the vertex array", AnyKind, kUngated, 0x8895, GetterType::Int,
       [] {
         // ES 1 skips the vertex array row above, so there the binding belongs to the context
         // itself.
         const GLuint b = generatedName("glGenBuffers");
         callGl("glBindBuffer", GLenum(GL_ELEMENT_ARRAY_BUFFER), b);
         return std::vector<double>{double(b)};
       }},
      {"element array buffer of another vertex array", withObjects, kUngated, 0x8895, GetterType::Int,
       [] {
         // A new vertex array has an element array binding of its own, still empty. The answer
         // must drop to 0 although the buffer of the previous row was not unbound.
         callGl("glBindVertexArray", generatedName("glGenVertexArrays"));
         return std::vector<double>{0};
       }},
      {"renderbuffer", withObjects, kUngated, 0x8CA7, GetterType::Int,
       [] {
         const GLuint r = generatedName("glGenRenderbuffers");
         callGl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), r);
         return std::vector<double>{double(r)};
       }},
      {"read framebuffer", withObjects, kUngated, 0x8CAA, GetterType::Int,
       [] {
         // Binds the read side only. The draw binding must remain 0, which a later row checks
         // before the read side goes back to the window.
         const GLuint f = generatedName("glGenFramebuffers");
         callGl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), f);
         // The read buffer is state of the framebuffer object. An attachment other than the
         // default GL_COLOR_ATTACHMENT0 shows that the next row reads what was set here.
         callGl("glReadBuffer", GLenum(GL_COLOR_ATTACHMENT2));
         return std::vector<double>{double(f)};
       }},
      {"read buffer of the framebuffer object", withObjects, kUngated, 0x0C02, GetterType::Int,
       returns({GL_COLOR_ATTACHMENT2})},
      {"draw framebuffer, the window's", withObjects, kUngated, 0x8CA6, GetterType::Int, returns({0})},
      {"read framebuffer, the window's again", withObjects, kUngated, 0x8CAA, GetterType::Int,
       after([] { callGl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), GLuint(0)); }, {0})},
      {"program pipeline", withObjects, separateObjects, 0x825A, GetterType::Int,
       [] {
         // The pipeline has no program in it, so the next row must find 0 as the current program
         // although a pipeline is bound.
         const GLuint p = generatedName("glGenProgramPipelines");
         callGl("glBindProgramPipeline", p);
         return std::vector<double>{double(p)};
       }},
      {"current program of an empty pipeline", AnyKind, kUngated, 0x8B8D, GetterType::Int, returns({0})},
      {"transform feedback object", withObjects, kUngated, 0x8E25, GetterType::Int,
       [] {
         // Only bound, not started: the two rows after this expect it to be neither active nor
         // paused.
         const GLuint t = generatedName("glGenTransformFeedbacks");
         callGl("glBindTransformFeedback", GLenum(GL_TRANSFORM_FEEDBACK), t);
         return std::vector<double>{double(t)};
       }},
      {"transform feedback, inactive", withObjects, kUngated, 0x8E24, GetterType::Boolean, returns({0})},
      {"transform feedback, not paused", withObjects, kUngated, 0x8E23, GetterType::Boolean, returns({0})},
  };
}

/// The buffer binding points: each follows a bind of a new buffer.
struct BufferPointCase {
  const char* what;
  // As with the state rows, other kinds skip the point altogether, while a closed gate binds the
  // buffer and expects the query to be refused.
  unsigned kinds;
  GetterGate gate;
  // The target to bind to. The name that reads the binding is in general another enum, so both are
  // listed.
  GLenum target;
  GLenum pname;
};

// The buffer bound to GL_TEXTURE_BUFFER is separate from the texture bound to the same target,
// which the state rows read through 0x8C2C. The last row writes its gate in place because no other
// row shares it.
const BufferPointCase kBufferPointCases[] = {
    {"array buffer", AnyKind, kUngated, GL_ARRAY_BUFFER, 0x8894},
    {"pixel pack buffer", Compat | Core | Gles31, kUngated, GL_PIXEL_PACK_BUFFER, 0x88ED},
    {"pixel unpack buffer", Compat | Core | Gles31, kUngated, GL_PIXEL_UNPACK_BUFFER, 0x88EF},
    {"texture buffer point", Compat | Core, kUngated, GL_TEXTURE_BUFFER, 0x8C2A},
    {"uniform buffer", Compat | Core | Gles31, kUngated, GL_UNIFORM_BUFFER, 0x8A28},
    {"copy read buffer", Compat | Core | Gles31, kUngated, GL_COPY_READ_BUFFER, 0x8F36},
    {"copy write buffer", Compat | Core | Gles31, kUngated, GL_COPY_WRITE_BUFFER, 0x8F37},
    {"draw indirect buffer", Compat | Core | Gles31, kUngated, GL_DRAW_INDIRECT_BUFFER, 0x8F43},
    {"query buffer", Compat | Core, kUngated, GL_QUERY_BUFFER, 0x9193},
    {"transform feedback buffer", Compat | Core | Gles31, kUngated, GL_TRANSFORM_FEEDBACK_BUFFER, 0x8C8F},
    {"shader storage buffer", Compat | Core | Gles31, kStorage, GL_SHADER_STORAGE_BUFFER, 0x90D3},
    {"atomic counter buffer", Compat | Core | Gles31, kAtomic, GL_ATOMIC_COUNTER_BUFFER, 0x92C1},
    {"dispatch indirect buffer", Compat | Core | Gles31, kCompute, GL_DISPATCH_INDIRECT_BUFFER, 0x90EF},
    {"parameter buffer", Compat | Core, {0, {"GL_ARB_indirect_parameters"}}, 0x80EE, 0x80EF},
};

// Each row answers what the calls before it set, in the type asked for;
// a row whose gate is closed refuses the name.
TEST_P(StateGetterDriverTest, RowsFollowTheCallsThatSetThem) {
  const unsigned kind = GetParam().kind;
  for (const StateRowCase& c : stateRowCases()) {
    if (!(c.kinds & kind))
      continue;
    SCOPED_TRACE(c.what);
    // The calls are made even when the gate is closed, since later rows build on the state they
    // leave.
    const std::vector<double> expected = c.act();
    // Fatal, because a failed call would leave the following rows with state they do not expect.
    // It also clears the way for askGetter, which would otherwise report this error as its own.
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << "the calls of the row";
    const GetterAnswer answer = askGetter(c.type, c.pname);
    if (!gateOpen(c.gate)) {
      EXPECT_EQ(answer.error, GLenum(GL_INVALID_ENUM));
      EXPECT_EQ(answer.written, 0u);
      continue;
    }
    EXPECT_EQ(answer.error, GLenum(GL_NO_ERROR));
    EXPECT_EQ(answer.values, expected);
    // ES contexts have no glGetDoublev, so their rows end here.
    if (!holds(GetterType::Double))
      continue;
    // glGetDoublev answers the row too, rounded to single precision only
    // in glGetFloatv.
    const GetterAnswer asFloat = askGetter(GetterType::Float, c.pname);
    const GetterAnswer asDouble = askGetter(GetterType::Double, c.pname);
    EXPECT_EQ(asDouble.error, GLenum(GL_NO_ERROR));
    // The counts have to agree before the loop may index both answers.
    ASSERT_EQ(asDouble.written, asFloat.written);
    // A depth range near of 0.1 is kept in double precision, so the two answers differ as they
    // stand and agree only once the double is rounded to float.
    for (size_t i = 0; i < asDouble.written; ++i)
      EXPECT_EQ(double(float(asDouble.values[i])), asFloat.values[i]) << i;
  }
  for (const BufferPointCase& c : kBufferPointCases) {
    if (!(c.kinds & kind))
      continue;
    SCOPED_TRACE(c.what);
    // A new buffer for each point, so an answer left over from another binding cannot match by
    // chance.
    const GLuint buffer = generatedName("glGenBuffers");
    gl("glBindBuffer", c.target, buffer);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const GetterAnswer answer = askGetter(GetterType::Int, c.pname);
    if (!gateOpen(c.gate)) {
      EXPECT_EQ(answer.error, GLenum(GL_INVALID_ENUM));
      continue;
    }
    EXPECT_EQ(answer.values, std::vector<double>{double(buffer)});
    // The second half of the check: after unbinding, the answer must return to 0 and not keep the
    // last name.
    gl("glBindBuffer", c.target, GLuint(0));
    EXPECT_EQ(askGetter(GetterType::Int, c.pname).values, std::vector<double>{0});
  }
}

// GL_DRAW_BUFFER and GL_DRAW_BUFFERi follow glDrawBuffers: on a framebuffer
// object its list, on the window the context's.
TEST_P(StateGetterDriverTest, DrawBuffersFollowTheListOfTheDrawFramebuffer) {
  // ES 1 has no glDrawBuffers, so there is no list to follow.
  if (GetParam().kind == Gles1)
    return;
  // ES lets entry i of a framebuffer object's list be only GL_NONE or colour attachment i.
  // Attachment 1 therefore stands at index 1, and the same list is valid on the desktop and on ES.
  // GL_NONE in front makes entry 0 differ from the default, GL_COLOR_ATTACHMENT0.
  const GLenum objectList[2] = {GL_NONE, GL_COLOR_ATTACHMENT1};
  const GLuint framebuffer = generatedName("glGenFramebuffers");
  gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), framebuffer);
  // The list is stored in the framebuffer bound for drawing, so the bind has to come first.
  // Entries past the two given become GL_NONE, which the query of GL_DRAW_BUFFER2 checks.
  gl("glDrawBuffers", GLsizei(2), objectList);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(askGetter(GetterType::Int, 0x8CA6).values, std::vector<double>{double(framebuffer)});
  // GL_DRAW_BUFFER is another name for entry 0, so both must answer the same.
  EXPECT_EQ(askGetter(GetterType::Int, GL_DRAW_BUFFER).values, std::vector<double>{GL_NONE});
  EXPECT_EQ(askGetter(GetterType::Int, GL_DRAW_BUFFER0).values, std::vector<double>{GL_NONE});
  EXPECT_EQ(askGetter(GetterType::Int, GL_DRAW_BUFFER1).values, std::vector<double>{GL_COLOR_ATTACHMENT1});
  EXPECT_EQ(askGetter(GetterType::Int, GL_DRAW_BUFFER2).values, std::vector<double>{GL_NONE});
  // Back to the window, whose own list must now be used instead of the object's.
  gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), GLuint(0));
  // The ES window of a double-buffered configuration: below.
  if (GetParam().kind == Gles31)
    return;
  // Allowed on a desktop window only; ES accepts nothing but GL_BACK or GL_NONE there.
  const GLenum windowList[1] = {GL_FRONT_LEFT};
  gl("glDrawBuffers", GLsizei(1), windowList);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(askGetter(GetterType::Int, GL_DRAW_BUFFER).values, std::vector<double>{double(windowList[0])});
  // Attachment 1 of the object must not show through in the window's list.
  EXPECT_EQ(askGetter(GetterType::Int, GL_DRAW_BUFFER1).values, std::vector<double>{GL_NONE});
}

// GL_SAMPLES and GL_SAMPLE_BUFFERS describe the draw framebuffer as it is
// when asked: the window's single sample, a multisampled framebuffer
// object's count, and an error once that object is incomplete.
TEST_P(StateGetterDriverTest, SampleCountsReadTheDrawFramebufferAsItIsNow) {
  // A window with a single sample per pixel counts as not multisampled, so GL reports 0 samples
  // and 0 sample buffers, not 1.
  EXPECT_EQ(askGetter(GetterType::Int, GL_SAMPLES).values, std::vector<double>{0});
  EXPECT_EQ(askGetter(GetterType::Int, GL_SAMPLE_BUFFERS).values, std::vector<double>{0});
  if (GetParam().kind == Gles1)
    return;
  const GLuint framebuffer = generatedName("glGenFramebuffers");
  const GLuint renderbuffer = generatedName("glGenRenderbuffers");
  // The storage call works on the bound renderbuffer, and a generated name becomes an object only
  // when it is first bound.
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
  gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), GLsizei(4), GLenum(GL_RGBA8), GLsizei(16),
     GLsizei(16));
  gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), framebuffer);
  // The only attachment, so it alone decides both the sample count and whether the framebuffer is
  // complete.
  gl("glFramebufferRenderbuffer", GLenum(GL_DRAW_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
     renderbuffer);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(askGetter(GetterType::Int, GL_SAMPLES).values, std::vector<double>{4});
  // Says whether there is multisampling at all: it is 1 for any sample count above 0.
  EXPECT_EQ(askGetter(GetterType::Int, GL_SAMPLE_BUFFERS).values, std::vector<double>{1});
  // Detaching the only image makes the framebuffer incomplete without changing a binding. A count
  // remembered from the last query would still answer 4.
  gl("glFramebufferRenderbuffer", GLenum(GL_DRAW_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
     GLuint(0));
  const GetterAnswer incomplete = askGetter(GetterType::Int, GL_SAMPLES);
  EXPECT_EQ(incomplete.error, GLenum(GL_INVALID_FRAMEBUFFER_OPERATION));
  EXPECT_EQ(incomplete.written, 0u);
  // The error belongs to the incomplete object. With the window bound again the query has to
  // succeed and give 0.
  gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), GLuint(0));
  EXPECT_EQ(askGetter(GetterType::Int, GL_SAMPLES).values, std::vector<double>{0});
}

/// An ES 3.1 context on a double-buffered window.
class StateGetterEsWindowDriverTest : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(); }
  // Returns the first configuration that reports double buffering. The window's buffering decides
  // the expected answer, since a single-buffered one would have no back buffer to name.
  const DriConfigHandle* windowConfig() const override {
    constexpr unsigned kDoubleBufferAttribute = 20;
    for (size_t i = 0; i < screen_->configCount(); ++i) {
      unsigned value = 0;
      // A query that does not return 1 is treated as not double-buffered, so the value is used
      // only after a successful call.
      if (core_->getConfigAttrib(screen_->configs()[i], kDoubleBufferAttribute, &value) == 1 && value != 0)
        return screen_->configs()[i];
    }
    // Recorded without leaving the function: the fatal ASSERT macros need a void return type. The
    // test then fails in any case, and the first configuration is returned only so that set-up can
    // go on.
    ADD_FAILURE() << "the screen offers no double-buffered configuration";
    return screen_->configs()[0];
  }
};

// An ES window names its back buffer GL_BACK, not GL_BACK_LEFT, before and
// after glDrawBuffers.
TEST_F(StateGetterEsWindowDriverTest, TheWindowsBackBufferIsGlBack) {
  // Asked before any glDrawBuffers call, so this is the window's initial value.
  EXPECT_EQ(askGetter(GetterType::Int, GL_DRAW_BUFFER).values, std::vector<double>{GL_BACK});
  // Setting GL_BACK must also read back as GL_BACK, both through GL_DRAW_BUFFER and through entry
  // 0.
  const GLenum back[1] = {GL_BACK};
  gl("glDrawBuffers", GLsizei(1), back);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(askGetter(GetterType::Int, GL_DRAW_BUFFER).values, std::vector<double>{GL_BACK});
  EXPECT_EQ(askGetter(GetterType::Int, GL_DRAW_BUFFER0).values, std::vector<double>{GL_BACK});
  EXPECT_EQ(askGetter(GetterType::Int, GL_DRAW_BUFFER1).values, std::vector<double>{GL_NONE});
}

/// A compatibility context on a device of product family 23 (HESTORA),
/// where no colour format renders 16 samples.
class StateGetterEightSampleDriverTest : public LoadedContext {
protected:
  // Changes only the device id and keeps the simulator's other defaults, so the sample limits are
  // the effect under test.
  qa::sim::SimulatedGpu simulatedGpu() const override {
    qa::sim::SimulatedGpu gpu;
    gpu.DeviceId = 0x7210;
    return gpu;
  }
};

// GL promises GL_MAX_SAMPLES for every renderable colour format, so it is
// the device's colour sample limit, as are the other sample limits.
TEST_F(StateGetterEightSampleDriverTest, TheSampleLimitsAreTheDevicesColourLimit) {
  // The general, framebuffer, colour, depth and integer sample limits, in that order. In the table
  // above these names answer 16, so 8 here shows that the driver derives them from the device.
  for (GLenum pname : {GLenum(0x8D57), GLenum(0x9318), GLenum(0x910E), GLenum(0x910F), GLenum(0x9110)}) {
    const GetterAnswer answer = askGetter(GetterType::Int, pname);
    EXPECT_EQ(answer.error, GLenum(GL_NO_ERROR)) << pname;
    EXPECT_EQ(answer.values, std::vector<double>{8}) << pname;
  }
}

/// A compatibility context with a linked program that captures one output.
class StateGetterProgramDriverTest : public ShaderCompileContext {
protected:
  // Builds a program whose vertex output v is captured. The fragment shader reads the same v, so
  // the two declarations must keep the same name and type or the link fails.
  GLuint capturingProgram() {
    const GLuint program = gl<GLuint>("glCreateProgram");
    gl("glAttachShader", program,
       compiled(GL_VERTEX_SHADER, "#version 410\nin vec4 p;\nout vec4 v;\n"
                                  "void main() { v = p; gl_Position = p; }\n"));
    gl("glAttachShader", program,
       compiled(GL_FRAGMENT_SHADER, "#version 410\nin vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n"));
    const GLchar* captured = "v";
    // The list of captured outputs takes effect at the next link, so it has to be set before
    // linking. The interleaved mode writes all captured outputs into one buffer, which is why the
    // test binds only index 0.
    gl("glTransformFeedbackVaryings", program, GLsizei(1), &captured, GLenum(GL_INTERLEAVED_ATTRIBS));
    linkExpectingSuccess(program);
    return program;
  }
};

// The current program and the transform-feedback state follow glUseProgram
// and the begin, pause, resume and end of a capture.
TEST_F(StateGetterProgramDriverTest, ProgramAndCaptureRowsFollowTheirCalls) {
  const GLuint program = capturingProgram();
  // A capture can begin only with a program in use that records at least one output.
  gl("glUseProgram", program);
  EXPECT_EQ(askGetter(GetterType::Int, GL_CURRENT_PROGRAM).values, std::vector<double>{double(program)});
  const GLuint buffer = generatedName("glGenBuffers");
  const GLuint object = generatedName("glGenTransformFeedbacks");
  // The indexed buffer bindings belong to the transform feedback object, so it has to be bound
  // before glBindBufferBase or the buffer would go to the default object.
  gl("glBindTransformFeedback", GLenum(GL_TRANSFORM_FEEDBACK), object);
  gl("glBindBuffer", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), buffer);
  gl("glBufferData", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLsizeiptr(1024), static_cast<const void*>(nullptr),
     GLenum(GL_STATIC_DRAW));
  // Fills index 0, the point the capture writes through. The plain glBindBuffer above sets only
  // the general binding, which served to give the buffer its storage.
  gl("glBindBufferBase", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLuint(0), buffer);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  struct Step {
    const char* call;
    // Doubles, so that they compare directly with the values of an answer.
    double active, paused;
  };
  // The order is the one GL requires: pausing needs an active capture, resuming a paused one. A
  // paused capture is still active, hence 1 and 1 in the second row.
  const Step steps[] = {
      {"glBeginTransformFeedback", 1, 0},
      {"glPauseTransformFeedback", 1, 1},
      {"glResumeTransformFeedback", 1, 0},
      {"glEndTransformFeedback", 0, 0},
  };
  for (const Step& step : steps) {
    // Compares pointers, not text. That works because step refers to the elements of this very
    // array. Only glBeginTransformFeedback takes an argument, the primitive type.
    if (step.call == steps[0].call)
      gl(step.call, GLenum(GL_POINTS));
    else
      gl(step.call);
    // Fatal, since each step is valid only after the one before it.
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << step.call;
    EXPECT_EQ(askGetter(GetterType::Boolean, 0x8E24).values, std::vector<double>{step.active}) << step.call;
    EXPECT_EQ(askGetter(GetterType::Boolean, 0x8E23).values, std::vector<double>{step.paused}) << step.call;
    // The object stays bound through all four steps, whatever state its capture is in.
    EXPECT_EQ(askGetter(GetterType::Int, 0x8E25).values, std::vector<double>{double(object)}) << step.call;
  }
  // Comes after the end of the capture, because GL refuses to change the program while one is
  // active and not paused.
  gl("glUseProgram", GLuint(0));
  EXPECT_EQ(askGetter(GetterType::Int, GL_CURRENT_PROGRAM).values, std::vector<double>{0});
}

// Runs the TEST_P cases once for each element of kContextCases and names them through
// contextCaseName. The TEST_F fixtures above set up a context of their own and are not repeated
// per kind.
INSTANTIATE_TEST_SUITE_P(Kinds, StateGetterDriverTest, ::testing::ValuesIn(kContextCases), contextCaseName);

} // namespace
