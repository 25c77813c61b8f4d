// Every recorded slot's save entry writes the node of its canonical
// command. The expected numbers are worked out here from the command names
// alone: the numbered names (each recorded command that owns its
// implementation) in ascending byte order, a command's number its position;
// a variant form records the float (or unsigned-integer, or double)
// command of its family with as many components, a double matrix or map
// command its float command. The node forms of the entry-point list are
// not read. Each entry is called with arguments its list form accepts,
// chosen by parameter name (a pname its family copies, a texture target, an
// RGBA byte image of one pixel, counts of 1), so that it records its node
// rather than an error node. Array draws record other commands; their
// aliases share the owner's entry.
#include "../context/CurrentContextFixture.h"

#include "core/context/GlContext.h"
#include "core/dispatch/DispatchTable.h"
#include "core/dispatch/Implementations.h"
#include "core/dispatch/detail/ImplementationTable.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace qa {
namespace {

/// What a row's save entry records.
enum class OpcodeCallKind : uint8_t {
  /// The node of its own command (for an alias, its owner's).
  Own,
  /// Variant forms: the node of their family's canonical command.
  Variant,
  /// Double matrices and maps: the node of the float command.
  Narrowed,
  /// Array draws record other commands (vertices, or captured arrays):
  /// only their sharing of one entry is checked.
  ArrayDraw,
};

struct OpcodeRow {
  const char* name;
  const char* exec;
  const char* params;
  OpcodeCallKind kind;
  /// Compiles the slot's save entry alone into list 1, with arguments
  /// chosen by parameter name; null for array draws.
  void (*record)(GlContext*, const char* name, const char* params);
};

/// The parameter names of a prototype as the entry-point list spells it.
std::vector<std::string> opcodeParameterNames(const char* params) {
  std::vector<std::string> names;
  std::string current;
  for (const char* p = params; *p; ++p) {
    const char c = *p;
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (word) {
      current += c;
    } else if (c == ',' || c == ')') {
      names.push_back(current);
      current.clear();
    } else if (!current.empty()) {
      current.clear();
    }
  }
  return names;
}

/// The parameter a vector command's pname selects: one its list form
/// copies, by family.
uint32_t opcodePname(const std::string& command) {
  struct Family {
    const char* part;
    uint32_t pname;
  };
  // Longer names first where one holds another.
  static const Family families[] = {
      {"LightModel", 0x0B53 /* GL_LIGHT_MODEL_AMBIENT */},   {"Light", 0x1200 /* GL_AMBIENT */},
      {"Material", 0x1200 /* GL_AMBIENT */},                 {"Fog", 0x0B66 /* GL_FOG_COLOR */},
      {"TexEnv", 0x2201 /* GL_TEXTURE_ENV_COLOR */},         {"TexGen", 0x2501 /* GL_OBJECT_PLANE */},
      {"Parameter", 0x1004 /* GL_TEXTURE_BORDER_COLOR */},
  };
  if (command.find("PointParameter") != std::string::npos)
    return 0x8129; // GL_POINT_DISTANCE_ATTENUATION
  for (const Family& f : families)
    if (command.find(f.part) != std::string::npos)
      return f.pname;
  return 1;
}

/// An integer argument: a value the command accepts, by parameter name.
uint32_t opcodeInteger(const std::string& command, const std::string& parameter) {
  if (parameter == "pname")
    return opcodePname(command);
  if (parameter == "target")
    return command.find("Map1") != std::string::npos   ? 0x0D97 // GL_MAP1_VERTEX_3
           : command.find("Map2") != std::string::npos ? 0x0DB7 // GL_MAP2_VERTEX_3
           : command.find("Program") != std::string::npos ? 0x8620 // GL_VERTEX_PROGRAM_ARB
                                                           : GL_TEXTURE_2D;
  if (parameter == "format")
    return command.find("Program") != std::string::npos ? 0x8875 /* GL_PROGRAM_FORMAT_ASCII_ARB */ : GL_RGBA;
  if (parameter == "type")
    return GL_UNSIGNED_BYTE;
  if (parameter == "internalformat" || parameter == "internalFormat")
    return GL_RGBA8;
  if (parameter == "buffer")
    return GL_COLOR;
  if (parameter == "map")
    return 0x0C70; // GL_PIXEL_MAP_I_TO_I
  if (parameter == "face")
    return GL_FRONT;
  if (parameter == "light")
    return 0x4000; // GL_LIGHT0
  if (parameter == "coord")
    return 0x2000; // GL_S
  if (parameter == "ustride" || parameter == "vstride" || parameter == "stride")
    return 3;
  if (parameter == "level" || parameter == "border" || parameter == "drawbuffer" || parameter == "first" ||
      parameter == "start" || parameter == "xoffset" || parameter == "yoffset" || parameter == "zoffset")
    return 0;
  return 1;
}

template <Slot S, typename F> struct OpcodeCall;

template <Slot S, typename R, typename... A> struct OpcodeCall<S, R(APIENTRY*)(A...)> {
  template <typename T> static T argument(const std::string& command, const std::string& parameter, uint8_t* area) {
    if constexpr (std::is_pointer_v<T>)
      return reinterpret_cast<T>(area);
    else if constexpr (std::is_floating_point_v<T>)
      return T(parameter == "u1" || parameter == "v1" ? 0.0 : parameter == "u2" || parameter == "v2" ? 1.0 : 0.5);
    else
      return T(opcodeInteger(command, parameter));
  }

  template <size_t... I>
  static void call(GlContext* ctx, [[maybe_unused]] const std::string& command,
                   [[maybe_unused]] const std::vector<std::string>& names,
                   [[maybe_unused]] uint8_t* area, std::index_sequence<I...>) {
    (ctx->saveTable->*dispatch_detail::SlotTraits<S>::member)(argument<A>(command, names[I], area)...);
  }

  static void record(GlContext* ctx, const char* name, const char* params) {
    alignas(8) static uint8_t area[256];
    std::memset(area, 0, sizeof area);
    std::vector<std::string> names = opcodeParameterNames(params);
    names.resize(sizeof...(A));
    glNewList(1, 0x1300); // GL_COMPILE
    call(ctx, name, names, area, std::index_sequence_for<A...>{});
  }
};

std::vector<OpcodeRow> opcodeRows() {
  std::vector<OpcodeRow> rows;
#define QA_OPCODE_ROW(Name, Exec, Params, Kind)                                                         \
  rows.push_back({#Name, #Exec, Params, OpcodeCallKind::Kind,                                                   \
                  OpcodeCallKind::Kind == OpcodeCallKind::ArrayDraw                                     \
                      ? nullptr                                                                         \
                      : &OpcodeCall<Slot::Name, dispatch_detail::SlotTraits<Slot::Name>::Fn>::record});
#define QA_OPCODE_Immediate(Name, Exec, Params)
#define QA_OPCODE_Noop(Name, Exec, Params)
#define QA_OPCODE_OWN(Name, Exec, Params) QA_OPCODE_ROW(Name, Exec, Params, Own)
#define QA_OPCODE_VARIANT(Name, Exec, Params) QA_OPCODE_ROW(Name, Exec, Params, Variant)
#define QA_OPCODE_NARROWED(Name, Exec, Params) QA_OPCODE_ROW(Name, Exec, Params, Narrowed)
#define QA_OPCODE_ARRAY_DRAW(Name, Exec, Params) QA_OPCODE_ROW(Name, Exec, Params, ArrayDraw)
#define QA_OPCODE_Fixed(...) QA_OPCODE_OWN
#define QA_OPCODE_Vector(...) QA_OPCODE_OWN
#define QA_OPCODE_Begin(...) QA_OPCODE_OWN
#define QA_OPCODE_Half(...) QA_OPCODE_OWN
#define QA_OPCODE_Unaligned(...) QA_OPCODE_OWN
#define QA_OPCODE_DrawBuffers(...) QA_OPCODE_OWN
#define QA_OPCODE_Counted(...) QA_OPCODE_OWN
#define QA_OPCODE_Pixel(...) QA_OPCODE_OWN
#define QA_OPCODE_Table(...) QA_OPCODE_OWN
#define QA_OPCODE_Map(...) QA_OPCODE_OWN
#define QA_OPCODE_Narrowed(...) QA_OPCODE_NARROWED
#define QA_OPCODE_MapDouble(...) QA_OPCODE_NARROWED
#define QA_OPCODE_Variant(...) QA_OPCODE_VARIANT
#define QA_OPCODE_ArrayDraw(...) QA_OPCODE_ARRAY_DRAW
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) QA_OPCODE_##List(Name, Exec, #Params)
#include "core/dispatch/EntryPoints.def"
  return rows;
}

bool opcodeEndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

/// The canonical command of a variant form: its family, the component
/// count, and the family's canonical type (unsigned integers for the
/// integer attributes, doubles for the double ones, floats otherwise).
/// Suffixes ARB and EXT name the same command; P marks a packed word.
std::string variantCanonical(std::string name) {
  for (const char* suffix : {"ARB", "EXT"})
    if (opcodeEndsWith(name, suffix))
      name.resize(name.size() - 3);
  // Longer family names first, so that a family is never taken for a
  // prefix of another.
  static const char* const families[] = {
      "VertexAttribI", "VertexAttribL", "VertexAttrib", "MultiTexCoord", "TexCoord", "Vertex",
      "SecondaryColor", "Color", "Normal", "RasterPos", "WindowPos", "EvalCoord", "FogCoord",
      "Index", "EdgeFlag",
  };
  for (const char* family : families) {
    const size_t n = std::strlen(family);
    if (name.compare(0, n, family) != 0)
      continue;
    size_t at = n;
    if (at < name.size() && name[at] == 'P')
      ++at;
    std::string components;
    if (at < name.size() && name[at] >= '1' && name[at] <= '4')
      components = name.substr(at, 1);
    const std::string f = family;
    if (f == "EdgeFlag")
      return f;
    if (f == "VertexAttribI")
      return f + components + "ui";
    if (f == "VertexAttribL")
      return f + components + "d";
    return f + components + "f";
  }
  return "(no family: " + name + ")";
}

/// A double matrix command records the float command of the same name.
std::string narrowedCanonical(std::string name) {
  std::string suffix;
  for (const char* s : {"ARB", "EXT"})
    if (opcodeEndsWith(name, s)) {
      suffix = s;
      name.resize(name.size() - 3);
    }
  if (!name.empty() && name.back() == 'd')
    name.back() = 'f';
  return name + suffix;
}

int opcodeSlotOf(const char* name) {
  for (uint32_t i = 0; i < kSlotCount; ++i)
    if (std::strcmp(name, kSlotNames[i]) == 0)
      return int(i);
  return -1;
}

class DisplayListOpcodeTest : public CurrentContextTest {};

TEST_F(DisplayListOpcodeTest, EverySaveEntryRecordsItsCanonicalOpcode) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  const std::vector<OpcodeRow> rows = opcodeRows();
  std::vector<std::string> numbered;
  for (const OpcodeRow& row : rows)
    if (std::strcmp(row.name, row.exec) == 0)
      numbered.push_back(row.name);
  std::sort(numbered.begin(), numbered.end());
  const auto numberOf = [&numbered](const std::string& name) {
    const auto at = std::lower_bound(numbered.begin(), numbered.end(), name);
    return at != numbered.end() && *at == name ? int(at - numbered.begin()) : -1;
  };
  for (const OpcodeRow& row : rows) {
    SCOPED_TRACE(row.name);
    if (!row.record) {
      // An array draw under several names: the owner's save entry.
      if (std::strcmp(row.name, row.exec) == 0)
        continue;
      const int slot = opcodeSlotOf(row.name), owner = opcodeSlotOf(row.exec);
      ASSERT_GE(slot, 0);
      ASSERT_GE(owner, 0);
      EXPECT_EQ(slotAddress(*ctx->saveTable, uint32_t(slot)), slotAddress(*ctx->saveTable, uint32_t(owner)));
      continue;
    }
    std::string canonical = row.exec;
    if (row.kind == OpcodeCallKind::Variant)
      canonical = variantCanonical(row.exec);
    else if (row.kind == OpcodeCallKind::Narrowed)
      canonical = narrowedCanonical(row.exec);
    const int expected = numberOf(canonical);
    ASSERT_GE(expected, 0) << canonical << " is no numbered command";
    row.record(ctx, row.name, row.params);
    const DisplayListStream& nodes = ctx->listWriter.nodes;
    uint32_t header = 0;
    const bool written = nodes.first && nodes.cursor - nodes.first >= 12;
    if (written)
      std::memcpy(&header, nodes.first + 8, 4);
    glEndList();
    ASSERT_TRUE(written) << "no node";
    EXPECT_EQ(header >> 16, uint32_t(expected)) << "recorded as " << canonical << ", header " << std::hex << header;
  }
  EXPECT_EQ(numbered.size(), size_t(kListCommandOpcodes));
}

} // namespace
} // namespace qa
