// Every slot's prototype against the Khronos API headers. The headers are
// read as text at test time; each declaration is reduced to C types and
// compared with the C type of the table member, described by templates
// here. A name declared by several headers is checked against the first of
// them in the order below.
#include "core/dispatch/DispatchTable.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace qa {
namespace {

// --- The compiled side: a C type as text, const written after what it
// qualifies ("u32 const*").
template <typename T> struct TypeCode {
  static std::string get() {
    if constexpr (std::is_same_v<T, void>)
      return "void";
    else if constexpr (std::is_same_v<T, char>)
      return "char";
    else if constexpr (std::is_same_v<T, float>)
      return "f32";
    else if constexpr (std::is_same_v<T, double>)
      return "f64";
    else if constexpr (std::is_integral_v<T>)
      return (std::is_signed_v<T> ? "i" : "u") + std::to_string(sizeof(T) * 8);
    else
      return "?";
  }
};
template <typename T> struct TypeCode<const T> {
  static std::string get() { return TypeCode<T>::get() + " const"; }
};
template <typename T> struct TypeCode<T*> {
  static std::string get() { return TypeCode<T>::get() + "*"; }
};
template <> struct TypeCode<__GLsync> {
  static std::string get() { return "sync"; }
};
template <> struct TypeCode<_cl_context> {
  static std::string get() { return "clcontext"; }
};
template <> struct TypeCode<_cl_event> {
  static std::string get() { return "clevent"; }
};
template <typename R, typename... A> struct TypeCode<R (*)(A...)> {
  static std::string get() {
    std::vector<std::string> params = {TypeCode<A>::get()...};
    std::string text = "fn(";
    for (size_t i = 0; i < params.size(); ++i)
      text += (i == 0 ? "" : ",") + params[i];
    return text + ")->" + TypeCode<R>::get();
  }
};

struct CompiledPrototype {
  const char* name;
  std::string (*describe)();
};

// The C type of every table member, described when the test runs.
const CompiledPrototype kCompiledPrototypes[] = {
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) \
  {#Name, &TypeCode<decltype(DispatchTable::Name)>::get},
#include "core/dispatch/EntryPoints.def"
};

// --- The header side.
const std::map<std::string, std::string>& glTypeCodes() {
  static const std::string debugProc = "fn(u32,u32,u32,u32,i32,char const*,void const*)->void";
  static const std::map<std::string, std::string> codes = {
      {"void", "void"}, {"GLvoid", "void"}, {"GLenum", "u32"}, {"GLboolean", "u8"},
      {"GLbitfield", "u32"}, {"GLbyte", "i8"}, {"GLubyte", "u8"}, {"GLshort", "i16"},
      {"GLushort", "u16"}, {"GLint", "i32"}, {"GLuint", "u32"}, {"GLsizei", "i32"},
      {"GLfloat", "f32"}, {"GLclampf", "f32"}, {"GLdouble", "f64"}, {"GLclampd", "f64"},
      {"GLchar", "char"}, {"GLcharARB", "char"}, {"GLhandleARB", "u32"}, {"GLhalf", "u16"},
      {"GLhalfNV", "u16"}, {"GLhalfARB", "u16"}, {"GLfixed", "i32"}, {"GLclampx", "i32"},
      {"GLintptr", "i64"}, {"GLintptrARB", "i64"}, {"GLsizeiptr", "i64"},
      {"GLsizeiptrARB", "i64"}, {"GLint64", "i64"}, {"GLint64EXT", "i64"},
      {"GLuint64", "u64"}, {"GLuint64EXT", "u64"}, {"GLsync", "sync*"},
      {"GLeglImageOES", "void*"}, {"GLeglClientBufferEXT", "void*"},
      {"GLvdpauSurfaceNV", "i64"}, {"_cl_context", "clcontext"}, {"_cl_event", "clevent"},
      {"GLDEBUGPROC", debugProc}, {"GLDEBUGPROCARB", debugProc}, {"GLDEBUGPROCKHR", debugProc},
      {"GLVULKANPROCNV", "fn()->void"}, {"int", "i32"}, {"float", "f32"}, {"double", "f64"},
  };
  return codes;
}

/// One declarator without its name ("const GLchar *const*string") as a type
/// code; "?" when a type name is unknown.
bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

/// Identifiers and "*" of a declarator; an array suffix counts as "*".
std::vector<std::string> declaratorTokens(const std::string& text) {
  std::vector<std::string> tokens;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '*' || c == '[') {
      tokens.push_back("*");
      i = c == '[' ? text.find(']', i) + 1 : i + 1;
    } else if (isIdentifierChar(c)) {
      size_t end = i;
      while (end < text.size() && isIdentifierChar(text[end]))
        ++end;
      std::string word = text.substr(i, end - i);
      if (word != "struct")
        tokens.push_back(word);
      i = end;
    } else {
      ++i;
    }
  }
  return tokens;
}

std::string trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos)
    return "";
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

std::string headerTypeCode(const std::string& text) {
  std::vector<std::string> tokens = declaratorTokens(text);
  // The last identifier names the parameter unless it is the only type.
  const auto& codes = glTypeCodes();
  if (tokens.size() > 1 && tokens.back() != "*" && tokens.back() != "const" &&
      !codes.count(tokens.back()))
    tokens.pop_back();
  std::string base, rest;
  bool leadingConst = false;
  for (const std::string& t : tokens) {
    if (base.empty()) {
      if (t == "const") {
        leadingConst = true;
        continue;
      }
      auto found = codes.find(t);
      if (found == codes.end())
        return "?" + t;
      base = found->second;
      continue;
    }
    rest += t == "*" ? "*" : " const";
  }
  return base + (leadingConst ? " const" : "") + rest;
}

std::string headerPrototype(const std::string& result, const std::string& params) {
  std::string text = "fn(";
  std::string trimmed = trim(params);
  if (!trimmed.empty() && trimmed != "void") {
    std::stringstream stream(trimmed);
    std::string param;
    const char* separator = "";
    while (std::getline(stream, param, ',')) {
      text += separator + headerTypeCode(param);
      separator = ",";
    }
  }
  return text + ")->" + headerTypeCode(result);
}

/// Splits "GLAPI <result> APIENTRY gl<Name> (<params>);" (or the GLES
/// spellings GL_API / GL_APICALL and GL_APIENTRY) into its parts.
bool parseDeclaration(const std::string& line, std::string* name, std::string* result,
                      std::string* params) {
  if (line.rfind("GLAPI ", 0) != 0 && line.rfind("GL_API ", 0) != 0 &&
      line.rfind("GL_APICALL ", 0) != 0)
    return false;
  size_t resultBegin = line.find(' ');
  size_t callConvention = line.find("APIENTRY ", resultBegin);
  if (callConvention == std::string::npos)
    return false;
  size_t resultEnd = callConvention;
  if (resultEnd >= 3 && line.compare(resultEnd - 3, 3, "GL_") == 0)
    resultEnd -= 3;
  size_t nameBegin = line.find_first_not_of(' ', callConvention + 9);
  size_t open = line.find('(', nameBegin);
  size_t close = line.rfind(')');
  if (nameBegin == std::string::npos || line.compare(nameBegin, 2, "gl") != 0 ||
      open == std::string::npos || close == std::string::npos || close < open)
    return false;
  *name = trim(line.substr(nameBegin + 2, open - nameBegin - 2));
  *result = trim(line.substr(resultBegin, resultEnd - resultBegin));
  *params = line.substr(open + 1, close - open - 1);
  return true;
}

/// gl<Name> -> reduced prototype, the first header that declares a name wins.
std::map<std::string, std::string> headerPrototypes(int* headersRead) {
  const char* headers[] = {"GL/glcorearb.h", "GL/glext.h",        "GLES3/gl32.h",
                           "GLES2/gl2ext.h", "GLES/gl.h",         "GLES/glext.h",
                           "GLES2/gl2.h"};
  std::map<std::string, std::string> prototypes;
  *headersRead = 0;
  for (const char* header : headers) {
    std::ifstream file(std::string(QA_KHRONOS_INCLUDE_DIR) + "/" + header);
    if (!file)
      continue;
    ++*headersRead;
    std::string line, name, result, params;
    while (std::getline(file, line))
      if (parseDeclaration(line, &name, &result, &params) && !prototypes.count(name))
        prototypes[name] = headerPrototype(result, params);
  }
  return prototypes;
}

TEST(PrototypeHeaderCheck, ReducesDeclarationsToCTypes) {
  EXPECT_EQ(headerPrototype("void", "GLuint list, GLenum mode"), "fn(u32,u32)->void");
  EXPECT_EQ(headerPrototype("const GLubyte *", "GLenum name"), "fn(u32)->u8 const*");
  EXPECT_EQ(headerPrototype("void", "GLuint shader, GLsizei count, const GLchar *const*string, "
                                    "const GLint *length"),
            "fn(u32,i32,char const* const*,i32 const*)->void");
  EXPECT_EQ(headerPrototype("GLsync", "struct _cl_context *context, struct _cl_event *event, "
                                      "GLbitfield flags"),
            "fn(clcontext*,clevent*,u32)->sync*");
  EXPECT_EQ(TypeCode<decltype(DispatchTable::ShaderSource)>::get(),
            "fn(u32,i32,char const* const*,i32 const*)->void");
}

TEST(PrototypeHeaderCheck, EverySlotTheHeadersDeclareAgrees) {
  int headersRead = 0;
  std::map<std::string, std::string> declared = headerPrototypes(&headersRead);
  ASSERT_EQ(headersRead, 7);
  std::map<std::string, std::string> compiled;
  for (const CompiledPrototype& slot : kCompiledPrototypes)
    compiled[slot.name] = slot.describe();
  ASSERT_EQ(compiled.size(), kSlotCount);
  uint32_t checked = 0;
  for (const auto& slot : compiled) {
    auto found = declared.find(slot.first);
    if (found == declared.end())
      continue;
    ++checked;
    EXPECT_EQ(slot.second, found->second) << "gl" << slot.first;
  }
  // The headers leave out the GL 1.0 and 1.1 entry points, the driver's own
  // extensions and a few aliases; everything else is checked.
  EXPECT_GT(checked, 1500u);
  std::printf("%u of %u slot prototypes checked against the API headers\n", checked,
              kSlotCount);
}

} // namespace
} // namespace qa
