// Every recorded slot's save entry writes the node of its canonical
// command. The expected numbers are worked out here from the command names
// alone: the numbered names (each recorded command that owns its
// implementation) in ascending byte order, a command's number its position;
// a variant form records the float (or unsigned-integer, or double)
// command of its family with as many components, a double matrix command
// its float command. The node forms of the entry-point list are not read.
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
#include <vector>

namespace qa {
namespace {

/// How a row's save entry is reached by the test.
enum class OpcodeCallKind : uint8_t {
  /// Fixed-size, variant and narrowed forms: any argument values record
  /// the node, so each argument is 1 (0.5 for floating types) and every
  /// pointer addresses a zeroed area large enough for a matrix of doubles.
  Generic,
  /// Payload, image, table, map and array-draw forms: their arguments
  /// decide what is recorded; only their sharing of one entry is checked.
  Shaped,
  /// Variant forms: Generic, recorded as their family's canonical command.
  Variant,
  /// Double matrices: Generic, recorded as the float command.
  Narrowed,
};

struct OpcodeRow {
  const char* name;
  const char* exec;
  OpcodeCallKind kind;
  /// Compiles the slot's save entry alone into list 1; null for Shaped.
  void (*record)(GlContext*);
};

template <Slot S, typename F> struct OpcodeCall;

template <Slot S, typename R, typename... A> struct OpcodeCall<S, R(APIENTRY*)(A...)> {
  template <typename T> static T argument(uint8_t* area) {
    if constexpr (std::is_pointer_v<T>)
      return reinterpret_cast<T>(area);
    else if constexpr (std::is_floating_point_v<T>)
      return T(0.5);
    else
      return T(1);
  }

  static void record(GlContext* ctx) {
    alignas(8) static uint8_t area[256];
    std::memset(area, 0, sizeof area);
    glNewList(1, 0x1300); // GL_COMPILE
    (ctx->saveTable->*dispatch_detail::SlotTraits<S>::member)(argument<A>(area)...);
  }
};

std::vector<OpcodeRow> opcodeRows() {
  std::vector<OpcodeRow> rows;
#define QA_OPCODE_ROW(Name, Exec, Kind)                                                                 \
  rows.push_back({#Name, #Exec, OpcodeCallKind::Kind,                                                   \
                  OpcodeCallKind::Kind == OpcodeCallKind::Shaped                                        \
                      ? nullptr                                                                         \
                      : &OpcodeCall<Slot::Name, dispatch_detail::SlotTraits<Slot::Name>::Fn>::record});
#define QA_OPCODE_Immediate(Name, Exec)
#define QA_OPCODE_Noop(Name, Exec)
#define QA_OPCODE_GENERIC(Name, Exec) QA_OPCODE_ROW(Name, Exec, Generic)
#define QA_OPCODE_SHAPED(Name, Exec) QA_OPCODE_ROW(Name, Exec, Shaped)
#define QA_OPCODE_VARIANT(Name, Exec) QA_OPCODE_ROW(Name, Exec, Variant)
#define QA_OPCODE_NARROWED(Name, Exec) QA_OPCODE_ROW(Name, Exec, Narrowed)
#define QA_OPCODE_Fixed(...) QA_OPCODE_GENERIC
#define QA_OPCODE_Vector(...) QA_OPCODE_GENERIC
#define QA_OPCODE_Begin(...) QA_OPCODE_GENERIC
#define QA_OPCODE_Half(...) QA_OPCODE_GENERIC
#define QA_OPCODE_Unaligned(...) QA_OPCODE_GENERIC
#define QA_OPCODE_DrawBuffers(...) QA_OPCODE_GENERIC
#define QA_OPCODE_Narrowed(...) QA_OPCODE_NARROWED
#define QA_OPCODE_Variant(...) QA_OPCODE_VARIANT
#define QA_OPCODE_ArrayDraw(...) QA_OPCODE_SHAPED
#define QA_OPCODE_MapDouble(...) QA_OPCODE_SHAPED
#define QA_OPCODE_Counted(...) QA_OPCODE_SHAPED
#define QA_OPCODE_Pixel(...) QA_OPCODE_SHAPED
#define QA_OPCODE_Table(...) QA_OPCODE_SHAPED
#define QA_OPCODE_Map(...) QA_OPCODE_SHAPED
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) QA_OPCODE_##List(Name, Exec)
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
      // One command under several names: the owner's save entry.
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
    row.record(ctx);
    const DisplayListStream& nodes = ctx->listWriter.nodes;
    uint32_t header = 0;
    const bool written = nodes.first && nodes.cursor - nodes.first >= 12;
    if (written)
      std::memcpy(&header, nodes.first + 8, 4);
    glEndList();
    ASSERT_TRUE(written) << "no node";
    EXPECT_EQ(header >> 16, uint32_t(expected)) << "recorded as " << canonical;
  }
  EXPECT_EQ(numbered.size(), size_t(kListCommandOpcodes));
}

} // namespace
} // namespace qa
