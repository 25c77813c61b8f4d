// Texture and sampler parameter queries as an application reaches them:
// the driver loaded through the platform loader, each kind of context,
// objects made and set with the real entry points, answers read back in
// every form through the platform table.
#include "tests/core/draw/ContextKindCases.h"
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using qa::test::Compat;
using qa::test::ContextRequest;
using qa::test::Core;
using qa::test::Gles1;
using qa::test::Gles31;
using qa::test::LoadedContext;

// Rows carry these masks and the tests AND them with the bit of the running context, so each kind
// has to stay a separate bit. A row whose mask lacks the bit is skipped before any object is made
// for it.
constexpr unsigned kDesktop = Compat | Core;
constexpr unsigned kNotGles1 = Compat | Core | Gles31;
constexpr unsigned kEveryKind = Compat | Core | Gles1 | Gles31;

// The profile decides on two of these enumerants: a core context refuses kPriority and
// kGenerateMipmap with GL_INVALID_ENUM, while the other kinds answer 1 and 0. kResident is
// answered with 1 in every kind.
constexpr GLenum kPriority = 0x8066;
constexpr GLenum kResident = 0x8067;
constexpr GLenum kGenerateMipmap = 0x8191;
constexpr GLenum kTpqCropRect = 0x8B9D;
constexpr GLenum kStorageAddress = 0x6000;
constexpr GLenum kParameter950F = 0x950F;
// The longest answer in the file, nine elements. It sets the size of the buffer in QueryOutput.
constexpr GLenum kFormatDescription = 0x80000000;
constexpr GLenum kSrgbDecode = 0x8A48;
constexpr GLenum kDecode = 0x8A49;

// Stored as LOD limits to see how the integer forms convert values that no integer can hold.
constexpr float kTpqNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kTpqInf = std::numeric_limits<float>::infinity();
// Powers of two are exact doubles, so wrapped unsigned answers can be written as differences:
// kTwoTo32 - 1000 is 4294966296, the 32-bit pattern of -1000. Just below 2^64 doubles lie 2048
// apart, so kTwoTo64 - 1000 and kTwoTo64 - 1 both round to 2^64. The 64-bit answers round the same
// way when QueryOutput::at converts them.
constexpr double kTwoTo32 = 4294967296.0;
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

/// The element forms of the queries, one bit each.
enum QueryFormBit : unsigned { Fv = 1, Iv = 2, Iiv = 4, Iuiv = 8, Xv = 16, Ui64v = 32 };
// Every form except fixed point. Fixed point is kept apart because it scales numbers by 65536, so
// numeric parameters need a row of their own for it, while enumerants can share one row through
// kEveryForm.
constexpr unsigned kPlainForms = Fv | Iv | Iiv | Iuiv | Ui64v;
constexpr unsigned kEveryForm = kPlainForms | Xv;
// The loops over forms walk this array, so a new form bit is not exercised until it is added here
// as well.
constexpr unsigned kFormBits[] = {Fv, Iv, Iiv, Iuiv, Xv, Ui64v};

/// The forms the context's tables hold.
unsigned formsOf(unsigned kind) {
  // The result is ANDed with the forms of a row, so a row may list forms that a context lacks. A
  // kEveryForm row runs five forms on a desktop context (no Xv), three on OpenGL ES 1 and five on
  // the other ES kind (no Ui64v).
  switch (kind) {
  case Compat:
  case Core:
    return kPlainForms;
  case Gles1:
    return Fv | Iv | Xv;
  default:
    return Fv | Iv | Iiv | Iuiv | Xv;
  }
}

/// How the texture is named: bound on the active unit, on a given unit,
/// or by its name.
enum class Via { Bound, Unit, Named };

// The fixed-point query is a core entry point of OpenGL ES 1 and carries the OES suffix elsewhere,
// which is why this name alone depends on the kind. The default case stands for Ui64v.
const char* boundName(unsigned form, unsigned kind) {
  switch (form) {
  case Fv: return "glGetTexParameterfv";
  case Iv: return "glGetTexParameteriv";
  case Iiv: return "glGetTexParameterIiv";
  case Iuiv: return "glGetTexParameterIuiv";
  case Xv: return kind == Gles1 ? "glGetTexParameterxv" : "glGetTexParameterxvOES";
  default: return "glGetTexParameterui64vZAREL";
  }
}

// The default case stands for Iuiv, so Xv and Ui64v must not be passed in: they would silently
// select the unsigned query. Callers hold to this by using the unit path on desktop contexts only,
// where formsOf has no Xv, and by leaving out Ui64v.
const char* unitName(unsigned form) {
  switch (form) {
  case Fv: return "glGetMultiTexParameterfvEXT";
  case Iv: return "glGetMultiTexParameterivEXT";
  case Iiv: return "glGetMultiTexParameterIivEXT";
  default: return "glGetMultiTexParameterIuivEXT";
  }
}

// Has the same limit to four forms as unitName. These names begin with glGetTexture, the bound
// ones with glGetTex followed by Parameter, and the lost-context test tells them apart by that
// prefix.
const char* namedName(unsigned form) {
  switch (form) {
  case Fv: return "glGetTextureParameterfvEXT";
  case Iv: return "glGetTextureParameterivEXT";
  case Iiv: return "glGetTextureParameterIivEXT";
  default: return "glGetTextureParameterIuivEXT";
  }
}

/// A byte no answer is made of: what the queries leave in place.
constexpr uint8_t kUntouched = 0xA5;

/// The elements a query wrote, each as the double it stands for; the
/// buffer starts filled with kUntouched.
struct QueryOutput {
  // Nine 64-bit words hold the nine-element answer in the widest form. In the 32-bit forms the
  // same answer fills the first 36 of the 72 bytes.
  uint64_t raw[9];
  // Tells at() how wide the elements are and how to read them, so it has to match the entry point
  // that filled the buffer.
  unsigned form;

  // Filling happens once, at construction. A second query into the same object could not be told
  // from the first, so each query gets a new QueryOutput.
  explicit QueryOutput(unsigned f) : form(f) { std::memset(raw, kUntouched, sizeof raw); }
  void* data() { return raw; }

  // Brings all element types to double so that one list of wanted values serves every form. Floats
  // and 32-bit integers convert exactly. The bytes are copied out with memcpy because reading the
  // uint64_t array through a float or int pointer would break the aliasing rules.
  double at(size_t i) const {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(raw);
    switch (form) {
    case Fv: {
      float v;
      std::memcpy(&v, bytes + 4 * i, 4);
      return v;
    }
    case Iuiv: {
      uint32_t v;
      std::memcpy(&v, bytes + 4 * i, 4);
      return v;
    }
    case Ui64v:
      // Rounds to the nearest double above 2^53. An answer of 2^64 - 1 becomes 2^64, which is also
      // what the wanted kTwoTo64 - 1 evaluates to.
      return double(raw[i]);
    default: {
      int32_t v;
      std::memcpy(&v, bytes + 4 * i, 4);
      return v;
    }
    }
  }

  // Looks at all 72 bytes rather than the first element, so a refused query that wrote any part of
  // a longer answer is noticed too.
  bool untouched() const {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(raw);
    for (size_t i = 0; i < sizeof raw; ++i)
      if (bytes[i] != kUntouched)
        return false;
    return true;
  }
};

/// A loaded context whose debug log the tests read.
class QueryLogContext : public LoadedContext {
protected:
  /// The newest debug message ends with text.
  static void expectLastMessage(const char* text) {
    std::string got = drainLog();
    std::string want(text);
    // Both sizes are unsigned: with a message shorter than the text the subtraction below would
    // wrap and substr would throw. The assertion returns from this helper only, and the calling
    // test goes on.
    ASSERT_GE(got.size(), want.size()) << got;
    // Compares the tail only, so whatever the driver puts in front of the text does not matter.
    EXPECT_EQ(got.substr(got.size() - want.size()), want);
  }
};

class TextureQueryDriverTest : public QueryLogContext, public ::testing::WithParamInterface<qa::test::ContextCase> {
protected:
  // Asks for a debug context, since the target test reads message texts as well as error codes.
  ContextRequest request() const override { return GetParam().request.debug(); }

  void SetUp() override {
    LoadedContext::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so the failure has to
    // be tested here before any entry point is called on a context that may not exist.
    if (HasFatalFailure())
      return;
    // Reads away an error left from setting up the context. Otherwise the first check of the test
    // would see it as its own.
    glError();
  }

  unsigned kind() const { return GetParam().kind; }
  bool desktop() const { return (kind() & kDesktop) != 0; }

  // Each path uses only the arguments it needs: name matters for Named and kind for Bound. The
  // unit path asks unit 0, and the tests that come through here never change the active unit, so
  // all three paths should reach the same texture.
  static void query(Via via, unsigned form, unsigned kind, GLuint name, GLenum target, GLenum pname,
                    QueryOutput& out) {
    switch (via) {
    case Via::Bound:
      gl(boundName(form, kind), target, pname, out.data());
      return;
    case Via::Unit:
      gl(unitName(form), GLenum(GL_TEXTURE0), target, pname, out.data());
      return;
    case Via::Named:
      gl(namedName(form), name, target, pname, out.data());
      return;
    }
  }
};

/// One query of a texture: made by binding a new name to target and
/// running setup (which may bind another texture and answers the name
/// bound), then asked in each form of forms the context has. Without want
/// the query records error and writes nothing.
struct TextureQueryRow {
  // Goes into SCOPED_TRACE, so a failure in the big table names its row.
  const char* what;
  // Mask of context kinds the row applies to. The same parameter can have one row with a value for
  // some kinds and another with an error for the rest, as the priority rows do.
  unsigned kinds;
  GLenum target;
  // Runs with the new texture already bound to target. The name it returns is the one the named
  // queries use, so a setup that binds a different texture must return that one.
  GLuint (*setup)(GLuint fresh);
  GLenum pname;
  unsigned forms;
  // Wanted elements as doubles, compared exactly. Its length is also the number of elements
  // checked, so one value checks a scalar and four a colour or swizzle.
  std::vector<double> want;
  // Is checked independently of want, and the two can go together: asking the image format
  // compatibility of GL_RGB8 in a pure-integer form records GL_INVALID_ENUM and still writes 0. In
  // the other forms the same query leaves the buffer alone.
  GLenum error;
};

// Gives the setup functions, which stand outside any fixture, access to the entry points by name.
// The argument types are deduced from the call, so the setups cast their constants: GL_LINEAR on
// its own is a plain int, not a GLenum.
template <typename... Args> void glCall(const char* name, Args... args) {
  qa::platform::glapiCall<void>(name, args...);
}

// For rows that look at state no setter has touched: binding the new name has already made the
// texture.
GLuint keepFresh(GLuint fresh) { return fresh; }

// Allocates immutable storage of one level and 1x1 texel, since the format parameters depend on
// the format and not on the size.
GLuint storage2D(GLuint fresh, GLenum format) {
  glCall("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), format, GLsizei(1), GLsizei(1));
  return fresh;
}

// clang-format off
const TextureQueryRow kTextureQueryRows[] = {
    // The state of a new 2D texture.
    {"default min filter", kEveryKind, GL_TEXTURE_2D, keepFresh, GL_TEXTURE_MIN_FILTER, kEveryForm, {0x2702}, GL_NO_ERROR},
    {"default mag filter", kEveryKind, GL_TEXTURE_2D, keepFresh, GL_TEXTURE_MAG_FILTER, kEveryForm, {0x2601}, GL_NO_ERROR},
    {"default wrap S", kEveryKind, GL_TEXTURE_2D, keepFresh, GL_TEXTURE_WRAP_S, kEveryForm, {0x2901}, GL_NO_ERROR},
    {"default wrap T", kEveryKind, GL_TEXTURE_2D, keepFresh, GL_TEXTURE_WRAP_T, kEveryForm, {0x2901}, GL_NO_ERROR},
    {"default wrap R", kEveryKind, GL_TEXTURE_2D, keepFresh, GL_TEXTURE_WRAP_R, kEveryForm, {0x2901}, GL_NO_ERROR},
    {"default compare mode", kEveryKind, GL_TEXTURE_2D, keepFresh, GL_TEXTURE_COMPARE_MODE, kEveryForm, {0}, GL_NO_ERROR},
    {"default compare function", kEveryKind, GL_TEXTURE_2D, keepFresh, GL_TEXTURE_COMPARE_FUNC, kEveryForm, {0x0203}, GL_NO_ERROR},
    {"default minimum LOD", kEveryKind, GL_TEXTURE_2D, keepFresh, GL_TEXTURE_MIN_LOD, Fv | Iv | Iiv, {-1000}, GL_NO_ERROR},
    {"default minimum LOD, unsigned", kEveryKind, GL_TEXTURE_2D, keepFresh, GL_TEXTURE_MIN_LOD, Iuiv, {kTwoTo32 - 1000}, GL_NO_ERROR},
    {"default minimum LOD, 64-bit", kEveryKind, GL_TEXTURE_2D, keepFresh, GL_TEXTURE_MIN_LOD, Ui64v, {kTwoTo64 - 1000}, GL_NO_ERROR},
    {"default minimum LOD, fixed", kEveryKind, GL_TEXTURE_2D, keepFresh, GL_TEXTURE_MIN_LOD, Xv, {-1000 * 65536.0}, GL_NO_ERROR},
    {"default maximum LOD", kEveryKind, GL_TEXTURE_2D, keepFresh, GL_TEXTURE_MAX_LOD, kPlainForms, {1000}, GL_NO_ERROR},
    {"default maximum LOD, fixed", kEveryKind, GL_TEXTURE_2D, keepFresh, GL_TEXTURE_MAX_LOD, Xv, {1000 * 65536.0}, GL_NO_ERROR},
    {"default anisotropy", kEveryKind, GL_TEXTURE_2D, keepFresh, GL_TEXTURE_MAX_ANISOTROPY, kPlainForms, {1}, GL_NO_ERROR},
    {"default sRGB decode", kEveryKind, GL_TEXTURE_2D, keepFresh, kSrgbDecode, kPlainForms, {kDecode}, GL_NO_ERROR},
    {"sRGB decode, fixed", kEveryKind, GL_TEXTURE_2D, keepFresh, kSrgbDecode, Xv, {0x7FFFFFFF}, GL_NO_ERROR},
    {"default parameter 0x950F", kEveryKind, GL_TEXTURE_2D, keepFresh, kParameter950F, kPlainForms, {1}, GL_NO_ERROR},
    {"default border colour", kEveryKind, GL_TEXTURE_2D, keepFresh, GL_TEXTURE_BORDER_COLOR, kEveryForm, {0, 0, 0, 0}, GL_NO_ERROR},
    {"default base level", kEveryKind, GL_TEXTURE_2D, keepFresh, GL_TEXTURE_BASE_LEVEL, kPlainForms, {0}, GL_NO_ERROR},
    {"default maximum level", kEveryKind, GL_TEXTURE_2D, keepFresh, GL_TEXTURE_MAX_LEVEL, kPlainForms, {1000}, GL_NO_ERROR},
    {"default maximum level, fixed", kEveryKind, GL_TEXTURE_2D, keepFresh, GL_TEXTURE_MAX_LEVEL, Xv, {1000 * 65536.0}, GL_NO_ERROR},
    {"default priority", Compat | Gles1 | Gles31, GL_TEXTURE_2D, keepFresh, kPriority, kPlainForms, {1}, GL_NO_ERROR},
    {"priority, fixed", Gles1 | Gles31, GL_TEXTURE_2D, keepFresh, kPriority, Xv, {65536}, GL_NO_ERROR},
    {"priority in a core profile", Core, GL_TEXTURE_2D, keepFresh, kPriority, kPlainForms, {}, GL_INVALID_ENUM},
    {"generate mipmap", Compat | Gles1 | Gles31, GL_TEXTURE_2D, keepFresh, kGenerateMipmap, kPlainForms, {0}, GL_NO_ERROR},
    {"generate mipmap in a core profile", Core, GL_TEXTURE_2D, keepFresh, kGenerateMipmap, kPlainForms, {}, GL_INVALID_ENUM},
    {"resident", kEveryKind, GL_TEXTURE_2D, keepFresh, kResident, kPlainForms, {1}, GL_NO_ERROR},
    {"resident, fixed", kEveryKind, GL_TEXTURE_2D, keepFresh, kResident, Xv, {65536}, GL_NO_ERROR},
    {"default swizzle", kNotGles1, GL_TEXTURE_2D, keepFresh, GL_TEXTURE_SWIZZLE_RGBA, kEveryForm, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, GL_NO_ERROR},
    {"default swizzle of green", kNotGles1, GL_TEXTURE_2D, keepFresh, GL_TEXTURE_SWIZZLE_G, kEveryForm, {GL_GREEN}, GL_NO_ERROR},
    {"default depth-stencil mode", kNotGles1, GL_TEXTURE_2D, keepFresh, GL_DEPTH_STENCIL_TEXTURE_MODE, kEveryForm, {GL_DEPTH_COMPONENT}, GL_NO_ERROR},
    {"storage memory address", kEveryKind, GL_TEXTURE_2D, keepFresh, kStorageAddress, kEveryForm, {0}, GL_NO_ERROR},
    {"not immutable", kEveryKind, GL_TEXTURE_2D, keepFresh, GL_TEXTURE_IMMUTABLE_FORMAT, kEveryForm, {0}, GL_NO_ERROR},
    {"texture width is a level parameter", kEveryKind, GL_TEXTURE_2D, keepFresh, GL_TEXTURE_WIDTH, kEveryForm, {}, GL_INVALID_ENUM},
    {"seamless cube map of a texture", kDesktop, GL_TEXTURE_2D, keepFresh, GL_TEXTURE_CUBE_MAP_SEAMLESS, kPlainForms, {0}, GL_NO_ERROR},
    {"seamless cube map without its extension", Gles1 | Gles31, GL_TEXTURE_2D, keepFresh, GL_TEXTURE_CUBE_MAP_SEAMLESS, kEveryForm, {}, GL_INVALID_ENUM},
    {"crop rectangle outside OpenGL ES 1", kNotGles1, GL_TEXTURE_2D, keepFresh, kTpqCropRect, kEveryForm, {}, GL_INVALID_ENUM},

    // The defaults of the other kinds of texture.
    {"rectangle min filter", kDesktop, GL_TEXTURE_RECTANGLE, keepFresh, GL_TEXTURE_MIN_FILTER, kPlainForms, {GL_LINEAR}, GL_NO_ERROR},
    {"rectangle wrap T", kDesktop, GL_TEXTURE_RECTANGLE, keepFresh, GL_TEXTURE_WRAP_T, kPlainForms, {GL_CLAMP_TO_EDGE}, GL_NO_ERROR},
    {"external min filter", Gles31, 0x8D65, keepFresh, GL_TEXTURE_MIN_FILTER, kPlainForms, {GL_LINEAR}, GL_NO_ERROR},
    {"external wrap S", Gles31, 0x8D65, keepFresh, GL_TEXTURE_WRAP_S, kPlainForms, {GL_CLAMP_TO_EDGE}, GL_NO_ERROR},

    // Values set through the setters, read back in every form.
    {"min filter set", kEveryKind, GL_TEXTURE_2D, [](GLuint t) {
       glCall("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_LINEAR_MIPMAP_NEAREST));
       return t; }, GL_TEXTURE_MIN_FILTER, kEveryForm, {GL_LINEAR_MIPMAP_NEAREST}, GL_NO_ERROR},
    {"mag filter set", kEveryKind, GL_TEXTURE_2D, [](GLuint t) {
       glCall("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
       return t; }, GL_TEXTURE_MAG_FILTER, kEveryForm, {GL_NEAREST}, GL_NO_ERROR},
    {"wrap set", kNotGles1, GL_TEXTURE_2D, [](GLuint t) {
       glCall("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_WRAP_T), GLint(GL_MIRRORED_REPEAT));
       return t; }, GL_TEXTURE_WRAP_T, kEveryForm, {GL_MIRRORED_REPEAT}, GL_NO_ERROR},
    {"mirror clamp to edge", kDesktop, GL_TEXTURE_2D, [](GLuint t) {
       glCall("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_WRAP_R), GLint(GL_MIRROR_CLAMP_TO_EDGE));
       return t; }, GL_TEXTURE_WRAP_R, kPlainForms, {GL_MIRROR_CLAMP_TO_EDGE}, GL_NO_ERROR},
    {"compare function set", kNotGles1, GL_TEXTURE_2D, [](GLuint t) {
       glCall("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_COMPARE_FUNC), GLint(GL_GREATER));
       return t; }, GL_TEXTURE_COMPARE_FUNC, kEveryForm, {GL_GREATER}, GL_NO_ERROR},
    {"compare mode set", kNotGles1, GL_TEXTURE_2D, [](GLuint t) {
       glCall("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_COMPARE_MODE), GLint(GL_COMPARE_REF_TO_TEXTURE));
       return t; }, GL_TEXTURE_COMPARE_MODE, kEveryForm, {GL_COMPARE_REF_TO_TEXTURE}, GL_NO_ERROR},
    {"swizzle set", kNotGles1, GL_TEXTURE_2D, [](GLuint t) {
       const GLint v[4] = {GL_ONE, GL_RED, GL_ZERO, GL_GREEN};
       glCall("glTexParameteriv", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_SWIZZLE_RGBA), v);
       return t; }, GL_TEXTURE_SWIZZLE_RGBA, kEveryForm, {GL_ONE, GL_RED, GL_ZERO, GL_GREEN}, GL_NO_ERROR},
    {"depth-stencil mode set", kNotGles1, GL_TEXTURE_2D, [](GLuint t) {
       glCall("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_DEPTH_STENCIL_TEXTURE_MODE), GLint(GL_STENCIL_INDEX));
       return t; }, GL_DEPTH_STENCIL_TEXTURE_MODE, kEveryForm, {GL_STENCIL_INDEX}, GL_NO_ERROR},
    {"base level 2", kEveryKind, GL_TEXTURE_2D, [](GLuint t) {
       glCall("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BASE_LEVEL), GLint(2));
       return t; }, GL_TEXTURE_BASE_LEVEL, kPlainForms, {2}, GL_NO_ERROR},
    {"base level 2, fixed", kEveryKind, GL_TEXTURE_2D, [](GLuint t) {
       // Fixed-point answers are the number times 65536, so level 2 reads back as 2 * 65536 =
       // 0x00020000.
       glCall("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BASE_LEVEL), GLint(2));
       return t; }, GL_TEXTURE_BASE_LEVEL, Xv, {0x00020000}, GL_NO_ERROR},
    {"LOD bias 2.5", kNotGles1, GL_TEXTURE_2D, [](GLuint t) {
       // Halves round away from zero: 2.5 gives 3, where rounding to even would give 2.
       glCall("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_LOD_BIAS), 2.5f);
       return t; }, GL_TEXTURE_LOD_BIAS, Iv | Iiv | Iuiv | Ui64v, {3}, GL_NO_ERROR},
    {"LOD bias -2.5", kNotGles1, GL_TEXTURE_2D, [](GLuint t) {
       // The same rule on the negative side gives -3, so this is neither truncation (-2) nor
       // adding one half and rounding down (-2).
       glCall("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_LOD_BIAS), -2.5f);
       return t; }, GL_TEXTURE_LOD_BIAS, Iv | Iiv, {-3}, GL_NO_ERROR},
    {"LOD bias -2.5, unsigned", kNotGles1, GL_TEXTURE_2D, [](GLuint t) {
       // The unsigned form returns the bits of the signed answer: -3 becomes 2^32 - 3 = 4294967293
       // and is not clamped to 0.
       glCall("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_LOD_BIAS), -2.5f);
       return t; }, GL_TEXTURE_LOD_BIAS, Iuiv, {kTwoTo32 - 3}, GL_NO_ERROR},
    {"LOD bias -2.5 as a float", kNotGles1, GL_TEXTURE_2D, [](GLuint t) {
       glCall("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_LOD_BIAS), -2.5f);
       return t; }, GL_TEXTURE_LOD_BIAS, Fv, {-2.5}, GL_NO_ERROR},
    {"LOD bias -2.5, fixed", Gles31, GL_TEXTURE_2D, [](GLuint t) {
       // Fixed point keeps the fraction, so nothing is rounded: -2.5 * 65536 = -163840.
       glCall("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_LOD_BIAS), -2.5f);
       return t; }, GL_TEXTURE_LOD_BIAS, Xv, {-2.5 * 65536}, GL_NO_ERROR},
    {"anisotropy 4.5 rounds", kDesktop, GL_TEXTURE_2D, [](GLuint t) {
       // A second value with a half, 4.5, tells rounding away from zero (5) from rounding to even
       // (4).
       glCall("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAX_ANISOTROPY), 4.5f);
       return t; }, GL_TEXTURE_MAX_ANISOTROPY, Iv | Iuiv | Ui64v, {5}, GL_NO_ERROR},
    {"seamless cube map set", kDesktop, GL_TEXTURE_CUBE_MAP, [](GLuint t) {
       glCall("glTexParameteri", GLenum(GL_TEXTURE_CUBE_MAP), GLenum(GL_TEXTURE_CUBE_MAP_SEAMLESS), GLint(1));
       return t; }, GL_TEXTURE_CUBE_MAP_SEAMLESS, kPlainForms, {1}, GL_NO_ERROR},
    {"sRGB decode skipped", kNotGles1, GL_TEXTURE_2D, [](GLuint t) {
       glCall("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(kSrgbDecode), GLint(0x8A4A));
       return t; }, kSrgbDecode, kPlainForms, {0x8A4A}, GL_NO_ERROR},

    // The border colour in its forms.
    {"border colour as floats", kDesktop, GL_TEXTURE_2D, [](GLuint t) {
       const GLfloat v[4] = {0.25f, 1.0f, -1.0f, 0.0f};
       glCall("glTexParameterfv", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BORDER_COLOR), v);
       return t; }, GL_TEXTURE_BORDER_COLOR, Fv, {0.25, 1.0, -1.0, 0.0}, GL_NO_ERROR},
    {"border colour as integers", kDesktop, GL_TEXTURE_2D, [](GLuint t) {
       // The plain integer form maps the range -1..1 onto the whole int range: 0.25 becomes
       // 536870912, a quarter of 2^31, 1.0 becomes the largest int and -1.0 the smallest.
       const GLfloat v[4] = {0.25f, 1.0f, -1.0f, 0.0f};
       glCall("glTexParameterfv", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BORDER_COLOR), v);
       return t; }, GL_TEXTURE_BORDER_COLOR, Iv, {536870912, 2147483647, -2147483648.0, 0}, GL_NO_ERROR},
    {"border colour words, signed", kDesktop, GL_TEXTURE_2D, [](GLuint t) {
       // The pure-integer forms hand out the stored 32-bit words without conversion. 0.25f is the
       // word 0x3E800000, and -1.0f is 0xBF800000, which read as a signed int is -1082130432.
       const GLfloat v[4] = {0.25f, 1.0f, -1.0f, 0.0f};
       glCall("glTexParameterfv", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BORDER_COLOR), v);
       return t; }, GL_TEXTURE_BORDER_COLOR, Iiv, {0x3E800000, 0x3F800000, -1082130432.0, 0}, GL_NO_ERROR},
    {"border colour words, unsigned", kDesktop, GL_TEXTURE_2D, [](GLuint t) {
       // The same four words as in the signed row. Only the last non-zero one looks different,
       // because its top bit is no longer a sign.
       const GLfloat v[4] = {0.25f, 1.0f, -1.0f, 0.0f};
       glCall("glTexParameterfv", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BORDER_COLOR), v);
       return t; }, GL_TEXTURE_BORDER_COLOR, Iuiv, {0x3E800000, 0x3F800000, 0xBF800000, 0}, GL_NO_ERROR},
    {"border colour truncated to 64 bits", kDesktop, GL_TEXTURE_2D, [](GLuint t) {
       // The 64-bit form neither scales nor rounds the colour but cuts the fraction off: 0.25
       // gives 0 and 7.75 gives 7. The -1.0 wraps to 2^64 - 1. This differs from the LOD values,
       // which are rounded in the same form.
       const GLfloat v[4] = {0.25f, 1.0f, -1.0f, 7.75f};
       glCall("glTexParameterfv", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BORDER_COLOR), v);
       return t; }, GL_TEXTURE_BORDER_COLOR, Ui64v, {0, 1, kTwoTo64 - 1, 7}, GL_NO_ERROR},
    {"integer border colour", kDesktop, GL_TEXTURE_2D, [](GLuint t) {
       // Set and read through the pure-integer forms, the words have to come back unchanged. The
       // values -5 and 2147483647 would not survive a detour through a converted float.
       const GLint v[4] = {-5, 7, 0, 2147483647};
       glCall("glTexParameterIiv", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BORDER_COLOR), v);
       return t; }, GL_TEXTURE_BORDER_COLOR, Iiv, {-5, 7, 0, 2147483647}, GL_NO_ERROR},

    // Stored values no integer stands for.
    {"NaN minimum LOD", kEveryKind, GL_TEXTURE_2D, [](GLuint t) {
       // NaN has no nearest integer, and all the integer forms, fixed point included, are expected
       // to give 0 for it.
       glCall("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_LOD), kTpqNaN);
       return t; }, GL_TEXTURE_MIN_LOD, Iv | Iiv | Iuiv | Xv | Ui64v, {0}, GL_NO_ERROR},
    {"infinite maximum LOD", kEveryKind, GL_TEXTURE_2D, [](GLuint t) {
       // Values beyond the range saturate instead of wrapping, so plus infinity gives the largest
       // int.
       glCall("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAX_LOD), kTpqInf);
       return t; }, GL_TEXTURE_MAX_LOD, Iv | Iiv, {2147483647}, GL_NO_ERROR},
    {"infinite maximum LOD, unsigned", kEveryKind, GL_TEXTURE_2D, [](GLuint t) {
       // Saturates at the limit of the unsigned type, 4294967295, and not at the signed limit seen
       // in the row before.
       glCall("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAX_LOD), kTpqInf);
       return t; }, GL_TEXTURE_MAX_LOD, Iuiv, {kTwoTo32 - 1}, GL_NO_ERROR},
    {"infinite maximum LOD, fixed", kEveryKind, GL_TEXTURE_2D, [](GLuint t) {
       glCall("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAX_LOD), kTpqInf);
       return t; }, GL_TEXTURE_MAX_LOD, Xv, {0x7FFFFFFF}, GL_NO_ERROR},
    {"infinite maximum LOD, 64-bit", kEveryKind, GL_TEXTURE_2D, [](GLuint t) {
       glCall("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAX_LOD), kTpqInf);
       return t; }, GL_TEXTURE_MAX_LOD, Ui64v, {kTwoTo64 - 1}, GL_NO_ERROR},
    {"minus infinite minimum LOD", kEveryKind, GL_TEXTURE_2D, [](GLuint t) {
       // Saturates at the smallest int, -2147483648. The fixed-point form below stops one short of
       // it.
       glCall("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_LOD), -kTpqInf);
       return t; }, GL_TEXTURE_MIN_LOD, Iv | Iiv, {-2147483648.0}, GL_NO_ERROR},
    {"minus infinite minimum LOD, unsigned", kEveryKind, GL_TEXTURE_2D, [](GLuint t) {
       // Minus infinity clamps to 0 here although an ordinary negative value wraps: the default of
       // -1000 reads as 2^32 - 1000 in this same form.
       glCall("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_LOD), -kTpqInf);
       return t; }, GL_TEXTURE_MIN_LOD, Iuiv, {0}, GL_NO_ERROR},
    {"minus infinite minimum LOD, fixed", kEveryKind, GL_TEXTURE_2D, [](GLuint t) {
       // The fixed-point range is symmetric: minus infinity gives -2147483647, the negative of the
       // 0x7FFFFFFF that plus infinity gives.
       glCall("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_LOD), -kTpqInf);
       return t; }, GL_TEXTURE_MIN_LOD, Xv, {-2147483647.0}, GL_NO_ERROR},
    {"minus infinite minimum LOD, 64-bit", kEveryKind, GL_TEXTURE_2D, [](GLuint t) {
       // In 64 bits minus infinity becomes the smallest signed value, and its bits read as
       // unsigned are 2^63. The 32-bit unsigned form gives 0 for the same input, so the two cannot
       // share a row.
       glCall("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_LOD), -kTpqInf);
       return t; }, GL_TEXTURE_MIN_LOD, Ui64v, {kTwoTo63}, GL_NO_ERROR},

    // OpenGL ES 1 only.
    {"crop rectangle", Gles1, GL_TEXTURE_2D, [](GLuint t) {
       const GLint v[4] = {1, 2, -3, 4};
       glCall("glTexParameteriv", GLenum(GL_TEXTURE_2D), kTpqCropRect, v);
       return t; }, kTpqCropRect, Fv | Iv, {1, 2, -3, 4}, GL_NO_ERROR},
    {"crop rectangle, fixed", Gles1, GL_TEXTURE_2D, [](GLuint t) {
       // Each coordinate is scaled on its own and keeps its sign: -3 * 65536 = -196608.
       const GLint v[4] = {1, 2, -3, 4};
       glCall("glTexParameteriv", GLenum(GL_TEXTURE_2D), kTpqCropRect, v);
       return t; }, kTpqCropRect, Xv, {65536, 131072, -196608, 262144}, GL_NO_ERROR},

    // Immutable storage and views.
    {"requested base level of an immutable texture", kNotGles1, GL_TEXTURE_2D, [](GLuint t) {
       // Three levels make 2 the last one that exists. The base level of 5 set next lies past it,
       // and the query has to return the 5 that was asked for, not a value clamped to the storage.
       glCall("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(3), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8));
       glCall("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BASE_LEVEL), GLint(5));
       return t; }, GL_TEXTURE_BASE_LEVEL, kPlainForms, {5}, GL_NO_ERROR},
    {"requested maximum level of an immutable texture", kNotGles1, GL_TEXTURE_2D, [](GLuint t) {
       // The counterpart for the upper limit: 7 is beyond the last level, 2, and still has to come
       // back as 7.
       glCall("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(3), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8));
       glCall("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAX_LEVEL), GLint(7));
       return t; }, GL_TEXTURE_MAX_LEVEL, kPlainForms, {7}, GL_NO_ERROR},
    {"immutable levels", kNotGles1, GL_TEXTURE_2D, [](GLuint t) {
       // The answer is the level count given to glTexStorage2D, here 3, although a full chain for
       // 8x8 would have 4 levels.
       glCall("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(3), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8));
       return t; }, GL_TEXTURE_IMMUTABLE_LEVELS, kPlainForms, {3}, GL_NO_ERROR},
    {"immutable format", kNotGles1, GL_TEXTURE_2D, [](GLuint t) {
       glCall("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(3), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8));
       return t; }, GL_TEXTURE_IMMUTABLE_FORMAT, kPlainForms, {1}, GL_NO_ERROR},
    {"view level and layer range", kDesktop, GL_TEXTURE_2D_ARRAY, [](GLuint) {
       // Makes two names of its own because glTextureView needs a name that has never been bound,
       // and the fresh one already is. The source has 4 levels and 6 layers; the view takes 2
       // levels from level 1 and 3 layers from layer 2.
       GLuint names[2] = {};
       glCall("glGenTextures", GLsizei(2), names);
       glCall("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), names[0]);
       glCall("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(4), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8), GLsizei(6));
       glCall("glTextureView", names[1], GLenum(GL_TEXTURE_2D_ARRAY), names[0], GLenum(GL_RGBA8), GLuint(1), GLuint(2), GLuint(2), GLuint(3));
       // The view has to be bound in place of its source, or the bound and unit queries would
       // answer for the source while the named one answers for the view.
       glCall("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), names[1]);
       return names[1]; }, GL_TEXTURE_VIEW_MIN_LEVEL, kPlainForms, {1}, GL_NO_ERROR},
    {"view levels", kDesktop, GL_TEXTURE_2D_ARRAY, [](GLuint) {
       GLuint names[2] = {};
       glCall("glGenTextures", GLsizei(2), names);
       glCall("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), names[0]);
       glCall("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(4), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8), GLsizei(6));
       // The last four arguments are first level, level count, first layer and layer count: 1, 2,
       // 2, 3. Two of them are equal, so the rows for the first level (1) and the layer count (3)
       // are the ones that tell the levels from the layers.
       glCall("glTextureView", names[1], GLenum(GL_TEXTURE_2D_ARRAY), names[0], GLenum(GL_RGBA8), GLuint(1), GLuint(2), GLuint(2), GLuint(3));
       glCall("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), names[1]);
       return names[1]; }, GL_TEXTURE_VIEW_NUM_LEVELS, kPlainForms, {2}, GL_NO_ERROR},
    {"view first layer", kDesktop, GL_TEXTURE_2D_ARRAY, [](GLuint) {
       GLuint names[2] = {};
       glCall("glGenTextures", GLsizei(2), names);
       glCall("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), names[0]);
       glCall("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(4), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8), GLsizei(6));
       glCall("glTextureView", names[1], GLenum(GL_TEXTURE_2D_ARRAY), names[0], GLenum(GL_RGBA8), GLuint(1), GLuint(2), GLuint(2), GLuint(3));
       glCall("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), names[1]);
       return names[1]; }, GL_TEXTURE_VIEW_MIN_LAYER, kPlainForms, {2}, GL_NO_ERROR},
    {"view layers", kDesktop, GL_TEXTURE_2D_ARRAY, [](GLuint) {
       GLuint names[2] = {};
       glCall("glGenTextures", GLsizei(2), names);
       glCall("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), names[0]);
       glCall("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(4), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8), GLsizei(6));
       glCall("glTextureView", names[1], GLenum(GL_TEXTURE_2D_ARRAY), names[0], GLenum(GL_RGBA8), GLuint(1), GLuint(2), GLuint(2), GLuint(3));
       glCall("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), names[1]);
       return names[1]; }, GL_TEXTURE_VIEW_NUM_LAYERS, kPlainForms, {3}, GL_NO_ERROR},

    // The image-format compatibility and the format description.
    {"image format compatibility of GL_RGBA8", kNotGles1, GL_TEXTURE_2D,
     [](GLuint t) { return storage2D(t, GL_RGBA8); }, GL_IMAGE_FORMAT_COMPATIBILITY_TYPE, kPlainForms,
     {GL_IMAGE_FORMAT_COMPATIBILITY_BY_SIZE}, GL_NO_ERROR},
    {"image format compatibility of GL_RGBA8, fixed", Gles31, GL_TEXTURE_2D,
     [](GLuint t) { return storage2D(t, GL_RGBA8); }, GL_IMAGE_FORMAT_COMPATIBILITY_TYPE, Xv, {0x7FFFFFFF}, GL_NO_ERROR},
    {"image format compatibility of GL_RGB8", kNotGles1, GL_TEXTURE_2D,
     [](GLuint t) { return storage2D(t, GL_RGB8); }, GL_IMAGE_FORMAT_COMPATIBILITY_TYPE, Fv | Iv | Xv | Ui64v, {}, GL_INVALID_ENUM},
    {"image format compatibility of GL_RGB8, pure integer", kNotGles1, GL_TEXTURE_2D,
     [](GLuint t) { return storage2D(t, GL_RGB8); }, GL_IMAGE_FORMAT_COMPATIBILITY_TYPE, Iiv | Iuiv, {0}, GL_INVALID_ENUM},
    {"format description of GL_RGBA8", kNotGles1, GL_TEXTURE_2D,
     [](GLuint t) { return storage2D(t, GL_RGBA8); }, kFormatDescription, kPlainForms, {32, 8, 8, 8, 0, 8, 0, 0, 0}, GL_NO_ERROR},
    {"format description of GL_RGBA8, fixed", Gles31, GL_TEXTURE_2D,
     [](GLuint t) { return storage2D(t, GL_RGBA8); }, kFormatDescription, Xv,
     {32 * 65536.0, 8 * 65536.0, 8 * 65536.0, 8 * 65536.0, 0, 8 * 65536.0, 0, 0, 0}, GL_NO_ERROR},

    // Multisample textures refuse the sampler state they do not use.
    {"multisample min filter", kNotGles1, GL_TEXTURE_2D_MULTISAMPLE, keepFresh, GL_TEXTURE_MIN_FILTER, kEveryForm, {}, GL_INVALID_ENUM},
    {"multisample minimum LOD", kNotGles1, GL_TEXTURE_2D_MULTISAMPLE, keepFresh, GL_TEXTURE_MIN_LOD, kEveryForm, {}, GL_INVALID_ENUM},
    {"multisample compare mode", kNotGles1, GL_TEXTURE_2D_MULTISAMPLE, keepFresh, GL_TEXTURE_COMPARE_MODE, kEveryForm, {}, GL_INVALID_ENUM},
    {"multisample border colour", kNotGles1, GL_TEXTURE_2D_MULTISAMPLE, keepFresh, GL_TEXTURE_BORDER_COLOR, Fv | Iv | Xv | Ui64v, {}, GL_INVALID_ENUM},
    {"multisample border colour, pure integer", kNotGles1, GL_TEXTURE_2D_MULTISAMPLE, keepFresh, GL_TEXTURE_BORDER_COLOR, Iiv | Iuiv, {0, 0, 0, 0}, GL_NO_ERROR},
    {"multisample anisotropy", kNotGles1, GL_TEXTURE_2D_MULTISAMPLE, keepFresh, GL_TEXTURE_MAX_ANISOTROPY, kPlainForms, {1}, GL_NO_ERROR},
    {"multisample swizzle", kNotGles1, GL_TEXTURE_2D_MULTISAMPLE, keepFresh, GL_TEXTURE_SWIZZLE_R, kPlainForms, {GL_RED}, GL_NO_ERROR},
};
// clang-format on

/// The answer of one form checked against a row.
void expectAnswer(const TextureQueryRow& row, const QueryOutput& out, GLenum error) {
  // The error is checked in both branches, since a query that writes nothing must also report why.
  EXPECT_EQ(error, row.error);
  if (row.want.empty()) {
    EXPECT_TRUE(out.untouched()) << "nothing written";
    return;
  }
  // Only the listed elements are compared. What lies behind them in the buffer is not looked at.
  for (size_t i = 0; i < row.want.size(); ++i) {
    // NaN is unequal to itself, so a plain comparison could never pass for a wanted NaN.
    if (std::isnan(row.want[i]))
      EXPECT_TRUE(std::isnan(out.at(i))) << "element " << i;
    else
      EXPECT_EQ(out.at(i), row.want[i]) << "element " << i;
  }
}

// Every row in every form the context has: bound on the active unit and,
// where the context has them, on a given unit and by name.
TEST_P(TextureQueryDriverTest, EveryParameterInEveryForm) {
  for (const TextureQueryRow& row : kTextureQueryRows) {
    if ((row.kinds & kind()) == 0)
      continue;
    SCOPED_TRACE(row.what);
    GLuint fresh = 0;
    gl("glGenTextures", GLsizei(1), &fresh);
    // The first bind is what turns the generated name into a texture with the defaults of its
    // target. It has to come before setup, whose setters act on the bound texture.
    gl("glBindTexture", row.target, fresh);
    GLuint name = row.setup(fresh);
    // Gives the multisample rows real storage of 4 samples and 4x4 texels. The single-sample rows
    // that need storage allocate it in their own setup.
    if (row.target == GL_TEXTURE_2D_MULTISAMPLE)
      gl("glTexStorage2DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLsizei(4), GLenum(GL_RGBA8),
         GLsizei(4), GLsizei(4), GLboolean(GL_TRUE));
    // Stops on a failed setup, because its error would otherwise be reported by the first query of
    // the row. The assertion ends the whole test for this context kind, not just the row.
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << "setting up";
    for (unsigned form : kFormBits) {
      // A form runs when the row lists it and the context has it. The row "default minimum LOD,
      // unsigned" lists Iuiv alone, so on OpenGL ES 1 its texture is made and deleted without a
      // query.
      if ((row.forms & form & formsOf(kind())) == 0)
        continue;
      SCOPED_TRACE(boundName(form, kind()));
      std::vector<Via> vias = {Via::Bound};
      // The 64-bit query exists in the bound form only. Without this test unitName and namedName
      // would fall into their default case and ask in the Iuiv form.
      if (desktop() && form != Ui64v)
        vias.insert(vias.end(), {Via::Unit, Via::Named});
      for (Via via : vias) {
        SCOPED_TRACE(via == Via::Bound ? "bound" : via == Via::Unit ? "unit" : "named");
        QueryOutput out(form);
        query(via, form, kind(), name, row.target, row.pname, out);
        // Reads the error after each single query, so an error of one form or path cannot be
        // blamed on the next.
        expectAnswer(row, out, glError());
      }
    }
    // Deleting a bound texture puts the default texture back on the binding point, so a row's
    // parameters do not reach the next row.
    gl("glDeleteTextures", GLsizei(1), &fresh);
  }
}

// Runs the tests of the fixture once for each context case, with the case name in the test name.
INSTANTIATE_TEST_SUITE_P(Kinds, TextureQueryDriverTest, ::testing::ValuesIn(qa::test::kContextCases),
                         qa::test::contextCaseName);

struct QueryTargetCase {
  const char* what;
  GLenum target;
  // Compared with the end of the newest message. The targets appear in decimal: 34069 is 0x8515,
  // the positive X face, and 5890 is 0x1702, GL_TEXTURE.
  const char* text;
};

// clang-format off
const QueryTargetCase kQueryTargetCases[] = {
    {"cube-map face", GL_TEXTURE_CUBE_MAP_POSITIVE_X, "Wrong <func> 17 provided for <target> 34069."},
    {"proxy", GL_PROXY_TEXTURE_2D, "<internalTarget> 13 is not allowed for given function type."},
    {"buffer", GL_TEXTURE_BUFFER, "<internalTarget> 8 is not allowed for given function type."},
    {"unknown", GL_TEXTURE, "<target> 5890 is not valid."},
};
// clang-format on

// The target check of every form records GL_INVALID_ENUM with its text and
// writes nothing; the debug log is read where the context's table has it.
TEST_P(TextureQueryDriverTest, TargetsAreCheckedWithTheirTexts) {
  // The OpenGL ES 1 table has the log query under its KHR name only, so on that kind the codes
  // alone are checked here. A fixture of its own reads the texts for it further down.
  const bool logged = kind() != Gles1;
  if (logged)
    gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
  for (const QueryTargetCase& c : kQueryTargetCases) {
    SCOPED_TRACE(c.what);
    std::vector<Via> vias = {Via::Bound};
    if (desktop())
      vias.insert(vias.end(), {Via::Unit, Via::Named});
    for (Via via : vias) {
      QueryOutput out(Iv);
      // Name 0 is enough for the named path: the target is refused whatever the name. The pname is
      // a valid one, so the GL_INVALID_ENUM can only come from the target.
      query(via, Iv, kind(), 0, c.target, GL_TEXTURE_MIN_FILTER, out);
      EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
      EXPECT_TRUE(out.untouched());
      if (logged)
        expectLastMessage(c.text);
    }
  }
}

/// An OpenGL ES 1 context, which has no multisample textures; its table
/// reads the debug log under the KHR name only.
class TextureQueryGles1DriverTest : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles1().debug(); }

  // Takes messages out of the log one at a time until none is left and keeps the last. This also
  // empties the log, so the next call sees only newer messages. An empty log gives an empty
  // string.
  static std::string newestMessage() {
    std::string last;
    for (;;) {
      GLenum source = 0, type = 0, severity = 0;
      GLuint id = 0;
      GLsizei length = 0;
      std::vector<GLchar> text(4096);
      GLuint got = gl<GLuint>("glGetDebugMessageLogKHR", GLuint(1), GLsizei(text.size()), &source, &type,
                              &id, &severity, &length, text.data());
      if (got == 0)
        return last;
      // The driver ends the text with a zero, so assigning from the pointer takes just the message
      // and not the whole 4096-byte buffer.
      last = text.data();
    }
  }
};

// Without multisample textures their targets, proxies included, are not
// supported, before the proxies are refused.
TEST_F(TextureQueryGles1DriverTest, MultisampleTargetsAreNotSupported) {
  gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
  const QueryTargetCase cases[] = {
      {"2D multisample", GL_TEXTURE_2D_MULTISAMPLE, "<target> 37120 is not supported."},
      {"its proxy", GL_PROXY_TEXTURE_2D_MULTISAMPLE, "<target> 37121 is not supported."},
  };
  for (const QueryTargetCase& c : cases) {
    SCOPED_TRACE(c.what);
    // An odd value no query here answers with, so an unchanged -7 shows that nothing was written.
    GLint out = -7;
    gl("glGetTexParameteriv", c.target, GLenum(GL_TEXTURE_MAX_ANISOTROPY), &out);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
    EXPECT_EQ(out, -7);
    std::string got = newestMessage();
    std::string want(c.text);
    // Guards the unsigned subtraction in the next statement against a message shorter than the
    // wanted text.
    ASSERT_GE(got.size(), want.size()) << got;
    EXPECT_EQ(got.substr(got.size() - want.size()), want);
  }
}

class TextureQueryFormsDriverTest : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }

  /// Loses the context the way an application sees it: a batch hangs the
  /// GPU and the wait for a query's result reports the loss.
  void loseContext() {
    // The order matters: the query has to be recorded first, then the hang armed, and only then
    // the result asked for, because that request is what waits for the GPU and so runs into the
    // hang.
    GLuint query = 0;
    gl("glGenQueries", GLsizei(1), &query);
    gl("glBeginQuery", GLenum(GL_SAMPLES_PASSED), query);
    gl("glEndQuery", GLenum(GL_SAMPLES_PASSED));
    kernel().hangNextExecution();
    GLuint64 result = 0;
    gl("glGetQueryObjectui64v", query, GLenum(GL_QUERY_RESULT), &result);
    // Also takes the error of the loss itself out of the way, so the checks that follow see only
    // what their own query records.
    ASSERT_EQ(glError(), GLenum(GL_CONTEXT_LOST));
  }
};

// After a loss the bound forms and every sampler query record
// GL_CONTEXT_LOST and write nothing; the 64-bit, unit and named texture
// forms do not look at the loss and answer.
TEST_F(TextureQueryFormsDriverTest, OnlyTheBoundFormsAndSamplersRefuseALostContext) {
  // The objects and their state are made before the loss. The filter is set to GL_NEAREST, which
  // is not the default, so the forms that still answer must really have read this texture.
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  GLuint sampler = 0;
  gl("glGenSamplers", GLsizei(1), &sampler);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  loseContext();
  // The assertion in loseContext returns only from that helper, so a loss that did not happen has
  // to be caught here.
  if (HasFatalFailure())
    return;
  struct LostQueryCase {
    const char* name;
    unsigned form;
    bool sampler;
    GLenum error;
  };
  const LostQueryCase cases[] = {
      {"glGetTexParameterfv", Fv, false, GL_CONTEXT_LOST},
      {"glGetTexParameteriv", Iv, false, GL_CONTEXT_LOST},
      {"glGetTexParameterIiv", Iiv, false, GL_CONTEXT_LOST},
      {"glGetTexParameterIuiv", Iuiv, false, GL_CONTEXT_LOST},
      {"glGetTexParameterui64vZAREL", Ui64v, false, GL_NO_ERROR},
      {"glGetMultiTexParameterivEXT", Iv, false, GL_NO_ERROR},
      {"glGetMultiTexParameterIuivEXT", Iuiv, false, GL_NO_ERROR},
      {"glGetTextureParameterfvEXT", Fv, false, GL_NO_ERROR},
      {"glGetTextureParameterIivEXT", Iiv, false, GL_NO_ERROR},
      {"glGetSamplerParameterfv", Fv, true, GL_CONTEXT_LOST},
      {"glGetSamplerParameteriv", Iv, true, GL_CONTEXT_LOST},
      {"glGetSamplerParameterIiv", Iiv, true, GL_CONTEXT_LOST},
      {"glGetSamplerParameterIuiv", Iuiv, true, GL_CONTEXT_LOST},
  };
  for (const LostQueryCase& c : cases) {
    SCOPED_TRACE(c.name);
    QueryOutput out(c.form);
    // The argument list is chosen from the name. MultiTex names take a unit first, names starting
    // with glGetTexture take a texture name, and the rest take the target first; glGetTexParameter
    // does not match the longer prefix, because a P follows glGetTex there.
    const std::string name(c.name);
    if (c.sampler)
      gl(c.name, sampler, GLenum(GL_TEXTURE_MAG_FILTER), out.data());
    else if (name.find("MultiTex") != std::string::npos)
      gl(c.name, GLenum(GL_TEXTURE0), GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), out.data());
    else if (name.find("glGetTexture") == 0)
      gl(c.name, texture, GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), out.data());
    else
      gl(c.name, GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), out.data());
    EXPECT_EQ(glError(), c.error);
    if (c.error == GL_NO_ERROR) {
      EXPECT_EQ(out.at(0), double(GL_NEAREST));
    } else {
      EXPECT_TRUE(out.untouched());
    }
  }
}

// The display-list tables hold the queries themselves: between glNewList
// and glEndList a query answers at once and leaves nothing in the list.
TEST_F(TextureQueryFormsDriverTest, QueriesInsideAListRunAtOnce) {
  GLuint sampler = 0;
  gl("glGenSamplers", GLsizei(1), &sampler);
  // A value other than the default GL_REPEAT, so the answer read inside the list must come from
  // this sampler.
  gl("glSamplerParameteri", sampler, GLenum(GL_TEXTURE_WRAP_S), GLint(GL_CLAMP_TO_EDGE));
  const GLuint list = gl<GLuint>("glGenLists", GLsizei(1));
  gl("glNewList", list, GLenum(0x1300)); // GL_COMPILE
  // Starts at 0, which is not the expected filter, so the check right after the call proves that
  // the answer arrived while the list was still open.
  GLint filter = 0;
  gl("glGetTexParameteriv", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), &filter);
  EXPECT_EQ(filter, GL_NEAREST_MIPMAP_LINEAR);
  GLint wrap = 0;
  gl("glGetSamplerParameteriv", sampler, GLenum(GL_TEXTURE_WRAP_S), &wrap);
  EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
  GLuint64 wide = 0;
  gl("glGetTexParameterui64vZAREL", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), &wide);
  EXPECT_EQ(wide, GLuint64(GL_LINEAR));
  // A level parameter such as the width is refused by the parameter queries. That makes the query
  // visible by its error, which would show up again on replay if the list had recorded it.
  GLint refused = -7;
  gl("glGetTextureParameterivEXT", GLuint(0), GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_WIDTH), &refused);
  gl("glEndList");
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM)) << "the refused query ran at once";
  EXPECT_EQ(refused, -7);
  gl("glCallList", list);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "the list holds no query to refuse again";
  gl("glDeleteLists", list, GLsizei(1));
}

// The unit forms read the unit they name, not the active one, and refuse a
// unit outside the 192.
TEST_F(TextureQueryFormsDriverTest, UnitFormsReadTheirUnit) {
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  // Unit 191 is the last of the 192, so the test also covers the upper end of the range that is
  // accepted.
  gl("glActiveTexture", GLenum(GL_TEXTURE0 + 191));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_LINEAR));
  // Goes back to unit 0 so that the active unit and the queried one differ. A unit form that read
  // the active unit would return the default filter and fail.
  gl("glActiveTexture", GLenum(GL_TEXTURE0));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLint filter = 0;
  gl("glGetMultiTexParameterivEXT", GLenum(GL_TEXTURE0 + 191), GLenum(GL_TEXTURE_2D),
     GLenum(GL_TEXTURE_MIN_FILTER), &filter);
  EXPECT_EQ(filter, GL_LINEAR);
  gl("glGetTexParameteriv", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), &filter);
  EXPECT_EQ(filter, GL_NEAREST_MIPMAP_LINEAR) << "unit 0 keeps its default texture";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The first unit past the end, the one just below GL_TEXTURE0, and 0. For the last two,
  // subtracting GL_TEXTURE0 wraps to a huge unsigned number.
  const GLenum badUnits[] = {GL_TEXTURE0 + 192, GL_TEXTURE0 - 1, 0};
  for (GLenum unit : badUnits) {
    SCOPED_TRACE(unit);
    GLint out = -7;
    gl("glGetMultiTexParameterivEXT", unit, GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), &out);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
    // Here the target is wrong as well. A cube-map face alone gives GL_INVALID_ENUM, so
    // GL_INVALID_OPERATION shows which check comes first.
    gl("glGetMultiTexParameterfvEXT", unit, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X),
       GLenum(GL_TEXTURE_MIN_FILTER), &out);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "the unit is checked before the target";
    EXPECT_EQ(out, -7);
  }
}

// The named forms: a texture of another target is refused, name 0 is the
// default texture, and an unused name becomes a texture of the target.
TEST_F(TextureQueryFormsDriverTest, NamedFormsFindTheirTexture) {
  GLuint texture3D = 0;
  gl("glGenTextures", GLsizei(1), &texture3D);
  gl("glBindTexture", GLenum(GL_TEXTURE_3D), texture3D);
  gl("glTexParameteri", GLenum(GL_TEXTURE_3D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  // Binding name 0 selects the default 2D texture, and the filter set on it next is what a named
  // query with name 0 has to find below.
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(0));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  GLint out = -7;
  gl("glGetTextureParameterivEXT", texture3D, GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), &out);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(out, -7);
  // The border colour in a pure-integer form is a special case, answered with zeros even for
  // multisample textures. The mismatch of texture and target still has to be refused ahead of it.
  gl("glGetTextureParameterIuivEXT", texture3D, GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BORDER_COLOR), &out);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "before the pure-integer front";
  EXPECT_EQ(out, -7);
  gl("glGetTextureParameterivEXT", texture3D, GLenum(GL_TEXTURE_3D), GLenum(GL_TEXTURE_MAG_FILTER), &out);
  EXPECT_EQ(out, GL_NEAREST);
  gl("glGetTextureParameterivEXT", GLuint(0), GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), &out);
  EXPECT_EQ(out, GL_NEAREST) << "the default texture";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  // The 3D texture is still whole after the refused query.
  gl("glDeleteTextures", GLsizei(1), &texture3D);
  // One delete has to be enough to free the name, after a refused and an answered named query have
  // both looked the texture up.
  EXPECT_FALSE(gl<GLboolean>("glIsTexture", texture3D));

  // A name that no glGen call handed out. The query itself makes the texture, so the second one,
  // with a 2D target, meets an existing cube map and is refused.
  constexpr GLuint kUnused = 4321;
  gl("glGetTextureParameterfvEXT", kUnused, GLenum(GL_TEXTURE_CUBE_MAP), GLenum(GL_TEXTURE_WRAP_S), &out);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(gl<GLboolean>("glIsTexture", kUnused)) << "made for the query";
  gl("glGetTextureParameterivEXT", kUnused, GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_WRAP_S), &out);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "it is a cube map now";
}

// Between glBegin and glEnd every form is refused without writing.
TEST_F(TextureQueryFormsDriverTest, RefusedBetweenBeginAndEnd) {
  // The sampler is made before glBegin, where glGenSamplers is still allowed. The sampler cases
  // then use an existing name and are refused only for their place between begin and end.
  GLuint sampler = 0;
  gl("glGenSamplers", GLsizei(1), &sampler);
  // 32 bytes, room for a four-element answer in the widest form. Any write would change at least
  // one of the sevens.
  GLuint64 out[4] = {7, 7, 7, 7};
  // The lambdas copy this pointer, not the array, so all of them share one buffer and a single
  // check after the run covers every call.
  void* params = out;
  checkErrorsInsideBeginEnd({
      {"glGetTexParameterfv", [=] { gl("glGetTexParameterfv", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), params); }, GL_INVALID_OPERATION},
      {"glGetTexParameteriv", [=] { gl("glGetTexParameteriv", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), params); }, GL_INVALID_OPERATION},
      {"glGetTexParameterIiv", [=] { gl("glGetTexParameterIiv", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BORDER_COLOR), params); }, GL_INVALID_OPERATION},
      {"glGetTexParameterIuiv", [=] { gl("glGetTexParameterIuiv", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BORDER_COLOR), params); }, GL_INVALID_OPERATION},
      {"glGetTexParameterui64vZAREL", [=] { gl("glGetTexParameterui64vZAREL", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), params); }, GL_INVALID_OPERATION},
      {"glGetTextureParameterivEXT", [=] { gl("glGetTextureParameterivEXT", GLuint(0), GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), params); }, GL_INVALID_OPERATION},
      {"glGetMultiTexParameterIuivEXT", [=] { gl("glGetMultiTexParameterIuivEXT", GLenum(GL_TEXTURE0), GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BORDER_COLOR), params); }, GL_INVALID_OPERATION},
      {"glGetSamplerParameterfv", [=] { gl("glGetSamplerParameterfv", sampler, GLenum(GL_TEXTURE_MIN_FILTER), params); }, GL_INVALID_OPERATION},
      {"glGetSamplerParameteriv", [=] { gl("glGetSamplerParameteriv", sampler, GLenum(GL_TEXTURE_MIN_FILTER), params); }, GL_INVALID_OPERATION},
      {"glGetSamplerParameterIiv", [=] { gl("glGetSamplerParameterIiv", sampler, GLenum(GL_TEXTURE_BORDER_COLOR), params); }, GL_INVALID_OPERATION},
      {"glGetSamplerParameterIuiv", [=] { gl("glGetSamplerParameterIuiv", sampler, GLenum(GL_TEXTURE_BORDER_COLOR), params); }, GL_INVALID_OPERATION},
  });
  for (GLuint64 v : out)
    EXPECT_EQ(v, 7u);
}

/// One sampler query: the sampler set through setup, asked in form.
struct SamplerQueryRow {
  const char* what;
  // Runs on a newly generated sampler and changes it by name. Samplers have no target, so nothing
  // needs to be bound.
  void (*setup)(GLuint sampler);
  GLenum pname;
  unsigned forms;
  // As in the texture rows: one double per element, and empty when the query must leave the buffer
  // alone.
  std::vector<double> want;
  GLenum error;
};

void noSamplerSetup(GLuint) {}

// Knows the four sampler forms only, with Iuiv as the default case. The rows keep within
// kSamplerForms, so the fixed-point and 64-bit bits never get here.
const char* samplerQueryName(unsigned form) {
  switch (form) {
  case Fv: return "glGetSamplerParameterfv";
  case Iv: return "glGetSamplerParameteriv";
  case Iiv: return "glGetSamplerParameterIiv";
  default: return "glGetSamplerParameterIuiv";
  }
}

constexpr unsigned kSamplerForms = Fv | Iv | Iiv | Iuiv;

// clang-format off
const SamplerQueryRow kSamplerQueryRows[] = {
    {"default min filter", noSamplerSetup, GL_TEXTURE_MIN_FILTER, kSamplerForms, {GL_NEAREST_MIPMAP_LINEAR}, GL_NO_ERROR},
    {"default wrap R", noSamplerSetup, GL_TEXTURE_WRAP_R, kSamplerForms, {GL_REPEAT}, GL_NO_ERROR},
    {"default compare function", noSamplerSetup, GL_TEXTURE_COMPARE_FUNC, kSamplerForms, {GL_LEQUAL}, GL_NO_ERROR},
    {"default minimum LOD", noSamplerSetup, GL_TEXTURE_MIN_LOD, Fv | Iv | Iiv, {-1000}, GL_NO_ERROR},
    {"default minimum LOD, unsigned", noSamplerSetup, GL_TEXTURE_MIN_LOD, Iuiv, {kTwoTo32 - 1000}, GL_NO_ERROR},
    {"seamless without its extension", noSamplerSetup, GL_TEXTURE_CUBE_MAP_SEAMLESS, kSamplerForms, {0}, GL_NO_ERROR},
    {"sRGB decode", noSamplerSetup, kSrgbDecode, kSamplerForms, {kDecode}, GL_NO_ERROR},
    {"parameter 0x950F", noSamplerSetup, kParameter950F, kSamplerForms, {1}, GL_NO_ERROR},
    {"swizzle is a texture parameter", noSamplerSetup, GL_TEXTURE_SWIZZLE_R, kSamplerForms, {}, GL_INVALID_ENUM},
    {"base level is a texture parameter", noSamplerSetup, GL_TEXTURE_BASE_LEVEL, kSamplerForms, {}, GL_INVALID_ENUM},
    {"priority is a texture parameter", noSamplerSetup, kPriority, kSamplerForms, {}, GL_INVALID_ENUM},
    {"border colour", [](GLuint s) {
       // The scaling is that of texture border colours: 0.5 becomes 1073741824, which is 2^30 or
       // half of 2^31, and the ends of the range become the largest and the smallest int.
       const GLfloat v[4] = {0.5f, 1.0f, 0.0f, -1.0f};
       glCall("glSamplerParameterfv", s, GLenum(GL_TEXTURE_BORDER_COLOR), v);
     }, GL_TEXTURE_BORDER_COLOR, Iv, {1073741824, 2147483647, 0, -2147483648.0}, GL_NO_ERROR},
    {"border colour as floats", [](GLuint s) {
       const GLfloat v[4] = {0.5f, 1.0f, 0.0f, -1.0f};
       glCall("glSamplerParameterfv", s, GLenum(GL_TEXTURE_BORDER_COLOR), v);
     }, GL_TEXTURE_BORDER_COLOR, Fv, {0.5, 1.0, 0.0, -1.0}, GL_NO_ERROR},
    {"border colour words", [](GLuint s) {
       // The raw words again: 0.5f is 0x3F000000, and the word of -1.0f reads as -1082130432 when
       // taken as signed.
       const GLfloat v[4] = {0.5f, 1.0f, 0.0f, -1.0f};
       glCall("glSamplerParameterfv", s, GLenum(GL_TEXTURE_BORDER_COLOR), v);
     }, GL_TEXTURE_BORDER_COLOR, Iiv, {0x3F000000, 0x3F800000, 0, -1082130432.0}, GL_NO_ERROR},
    {"border colour words, unsigned", [](GLuint s) {
       const GLfloat v[4] = {0.5f, 1.0f, 0.0f, -1.0f};
       glCall("glSamplerParameterfv", s, GLenum(GL_TEXTURE_BORDER_COLOR), v);
     }, GL_TEXTURE_BORDER_COLOR, Iuiv, {0x3F000000, 0x3F800000, 0, 0xBF800000}, GL_NO_ERROR},
    {"LOD bias 2.5", [](GLuint s) { glCall("glSamplerParameterf", s, GLenum(GL_TEXTURE_LOD_BIAS), 2.5f); },
     GL_TEXTURE_LOD_BIAS, Iv | Iiv | Iuiv, {3}, GL_NO_ERROR},
    {"LOD bias -2.5", [](GLuint s) { glCall("glSamplerParameterf", s, GLenum(GL_TEXTURE_LOD_BIAS), -2.5f); },
     GL_TEXTURE_LOD_BIAS, Iv | Iiv, {-3}, GL_NO_ERROR},
    {"mag filter set", [](GLuint s) { glCall("glSamplerParameteri", s, GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST)); },
     GL_TEXTURE_MAG_FILTER, kSamplerForms, {GL_NEAREST}, GL_NO_ERROR},
    {"wrap set", [](GLuint s) { glCall("glSamplerParameteri", s, GLenum(GL_TEXTURE_WRAP_S), GLint(GL_CLAMP_TO_BORDER)); },
     GL_TEXTURE_WRAP_S, kSamplerForms, {GL_CLAMP_TO_BORDER}, GL_NO_ERROR},
    {"compare function set", [](GLuint s) { glCall("glSamplerParameteri", s, GLenum(GL_TEXTURE_COMPARE_FUNC), GLint(GL_NOTEQUAL)); },
     GL_TEXTURE_COMPARE_FUNC, kSamplerForms, {GL_NOTEQUAL}, GL_NO_ERROR},
    {"maximum LOD set", [](GLuint s) { glCall("glSamplerParameterf", s, GLenum(GL_TEXTURE_MAX_LOD), 12.25f); },
     GL_TEXTURE_MAX_LOD, Fv, {12.25}, GL_NO_ERROR},
};
// clang-format on

class SamplerQueryDriverTest : public LoadedContext, public ::testing::WithParamInterface<qa::test::ContextCase> {
protected:
  ContextRequest request() const override { return GetParam().request; }
};

TEST_P(SamplerQueryDriverTest, EveryParameterInEveryForm) {
  for (const SamplerQueryRow& row : kSamplerQueryRows) {
    SCOPED_TRACE(row.what);
    GLuint sampler = 0;
    gl("glGenSamplers", GLsizei(1), &sampler);
    row.setup(sampler);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << "setting up";
    for (unsigned form : kFormBits) {
      // No test of the context's forms is needed here, unlike in the texture test: the three
      // contexts of this suite have all four sampler forms, and the rows name no others.
      if ((row.forms & form) == 0)
        continue;
      SCOPED_TRACE(samplerQueryName(form));
      QueryOutput out(form);
      gl(samplerQueryName(form), sampler, row.pname, out.data());
      EXPECT_EQ(glError(), row.error);
      // An empty list leaves the loop below with nothing to do, so this is the only check of the
      // buffer for a refused query.
      if (row.want.empty()) {
        EXPECT_TRUE(out.untouched());
      }
      for (size_t i = 0; i < row.want.size(); ++i)
        EXPECT_EQ(out.at(i), row.want[i]) << "element " << i;
    }
    gl("glDeleteSamplers", GLsizei(1), &sampler);
  }
}

// A name without a sampler is refused before the pname is looked at.
TEST_P(SamplerQueryDriverTest, ANameWithoutASamplerWinsOverABadPname) {
  // The name is generated and then deleted, which covers a name that was valid once, next to 0 and
  // a number that was never handed out.
  GLuint deleted = 0;
  gl("glGenSamplers", GLsizei(1), &deleted);
  gl("glDeleteSamplers", GLsizei(1), &deleted);
  const GLuint names[] = {0, deleted, 777};
  // One valid pname and one that samplers refuse. Getting GL_INVALID_OPERATION for both proves the
  // order, since the second would give GL_INVALID_ENUM on a real sampler.
  const GLenum pnames[] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_WIDTH};
  for (GLuint name : names) {
    for (GLenum pname : pnames) {
      for (unsigned form : {Fv, Iv, Iiv, Iuiv}) {
        SCOPED_TRACE(samplerQueryName(form));
        QueryOutput out(form);
        gl(samplerQueryName(form), name, pname, out.data());
        EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << name << " " << pname;
        EXPECT_TRUE(out.untouched());
      }
    }
  }
}

// OpenGL ES 1 is left out, as it has no sampler objects.
const qa::test::ContextCase kSamplerContexts[] = {
    {"compat", ContextRequest::compat(), Compat},
    {"core", ContextRequest::core(), Core},
    {"gles31", ContextRequest::gles(), Gles31},
};

INSTANTIATE_TEST_SUITE_P(Kinds, SamplerQueryDriverTest, ::testing::ValuesIn(kSamplerContexts),
                         qa::test::contextCaseName);

class SharedTextureQueryThreadsTest : public LoadedContext {};

// Named queries on one thread while the other context of the share group
// deletes and makes the textures: the lock and the references keep every
// texture alive while it is read.
TEST_F(SharedTextureQueryThreadsTest, NamedQueriesWhileTheOtherContextDeletes) {
  // Made in the share group of the fixture's context, so both threads work on the same texture and
  // sampler names.
  DriContextHandle* second = createContext(ContextRequest::compat(), Context);
  ASSERT_NE(second, nullptr);
  qa::platform::LoaderWindow& window = screen_->createWindow(WindowWidth, WindowHeight);
  // The second context gets a window and drawable of its own, because it is current on the reader
  // thread at the same time as the first is on this one.
  DriDrawableHandle* drawable = dri2_->createNewDrawable(screen_->handle(), screen_->configs()[0], &window);
  ASSERT_NE(drawable, nullptr);
  constexpr int kRounds = 300;
  constexpr GLuint kNames = 4;
  // Written by the reader and checked here after the join. Without it a failed bind would skip all
  // the queries and the test would pass having tested nothing.
  std::atomic<bool> bound{false};
  std::atomic<int> wrongAnswers{0};
  std::thread reader([&] {
    // A context is current for one thread, so binding has to happen on the thread that makes the
    // queries.
    bound = core_->bindContext(second, drawable, drawable) == 1;
    if (bound) {
      for (int round = 0; round < kRounds; ++round) {
        // Walks through the names 1 to 4: round 0 asks for 1, round 3 for 4 and round 4 for 1
        // again. The other thread deletes these same names in each round.
        GLuint name = 1 + GLuint(round) % kNames;
        GLint filter = 0;
        gl("glGetTextureParameterivEXT", name, GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), &filter);
        GLuint border[4] = {};
        gl("glGetTextureParameterIuivEXT", name, GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BORDER_COLOR), border);
        GLfloat lod = 0;
        // Samplers have names of their own, so the same number may or may not be a sampler at this
        // moment. When it is not, the call records GL_INVALID_OPERATION.
        gl("glGetSamplerParameterfv", name, GLenum(GL_TEXTURE_MIN_LOD), &lod);
        // Two answers are right: the default filter of a texture just made by the query, and the
        // GL_LINEAR set by the other thread. Rounds with an error are not counted, since a name
        // may vanish between the calls.
        if (glError() == GL_NO_ERROR && filter != GL_NEAREST_MIPMAP_LINEAR && filter != GL_LINEAR)
          ++wrongAnswers;
      }
    }
    core_->unbindContext(second);
  });
  // The fixed names the reader asks for. Its texture queries may create them at any time, so they
  // are deleted along with the newly generated ones.
  GLuint used[kNames] = {};
  for (GLuint n = 0; n < kNames; ++n)
    used[n] = n + 1;
  for (int round = 0; round < kRounds; ++round) {
    GLuint textures[kNames] = {};
    GLuint samplers[kNames] = {};
    gl("glGenTextures", GLsizei(kNames), textures);
    for (GLuint t : textures) {
      gl("glBindTexture", GLenum(GL_TEXTURE_2D), t);
      gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_LINEAR));
    }
    gl("glGenSamplers", GLsizei(kNames), samplers);
    // The last of these textures is still bound in this context when it is deleted, so unbinding
    // is part of the race too.
    gl("glDeleteTextures", GLsizei(kNames), textures);
    gl("glDeleteSamplers", GLsizei(kNames), samplers);
    // glDeleteTextures silently ignores names that are not textures, so this records no error
    // whether or not the reader has made them yet.
    gl("glDeleteTextures", GLsizei(kNames), used);
    // Errors belong to a context, so those the reader provokes in its own do not show up here.
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
  // The join has to come before the results are read and before the second context is destroyed,
  // which the reader uses up to its last call.
  reader.join();
  EXPECT_TRUE(bound);
  EXPECT_EQ(wrongAnswers, 0);
  // Removes the textures the reader may have made after the last round.
  gl("glDeleteTextures", GLsizei(kNames), used);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The reader has unbound this context, so it is current nowhere. It goes before the drawable it
  // was bound to.
  core_->destroyContext(second);
  core_->destroyDrawable(drawable);
}

} // namespace
