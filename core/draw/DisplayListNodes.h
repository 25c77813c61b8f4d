// The fixed-size display-list nodes: their layout, the save entries that
// write them and the replay that reads them back, all derived from a
// command's prototype and its List-column form (DisplayListForms.h).
//
// A node is the header followed by the command's parameters in prototype
// order, each at the next offset that is a multiple of its width: 1 byte
// for GLboolean, 2 for 16-bit integers, 8 for doubles, 64-bit integers and
// pointers that are the argument's value, 4 for the rest. The values behind
// a pointer to a fixed number of them are copied in, aligned like one
// value. The size is the end of the last field rounded up to 4, or to 8
// when the node holds an 8-byte field. The departures of DisplayListForms.h
// (Begin, Half, Unaligned, Narrowed, DrawBuffers) adjust this rule.
//
// Included only by the files that build the dispatch and replay tables.
#pragma once

#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/dispatch/detail/EntryPointTemplates.h"
#include "core/draw/DisplayListArrays.h"
#include "core/draw/DisplayListConversion.h"
#include "core/draw/DisplayListForms.h"
#include "core/draw/DisplayListImages.h"
#include "core/draw/DisplayListMaps.h"
#include "core/draw/DisplayListParameters.h"
#include "core/draw/DisplayListReplay.h"
#include "core/draw/DisplayListStore.h"

#include <GL/gl.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <tuple>
#include <utility>

namespace qa {

/// One replay action: performs the command a node records.
using ListReplayAction = void (*)(GlContext* ctx, const uint8_t* node);

namespace list_detail {

/// Where one parameter lies in a node.
struct FieldShape {
  uint32_t align;
  uint32_t bytes;
  uint32_t offset;
};

template <uint64_t Form, typename T> constexpr FieldShape shapeOf() {
  constexpr ListFormKind kind = listFormKind(Form);
  constexpr uint32_t count = listFormCount(Form);
  if constexpr (!std::is_pointer_v<T>) {
    return {uint32_t(sizeof(T)), uint32_t(sizeof(T)), 0};
  } else if constexpr (count == 0) {
    return {8, 8, 0};
  } else {
    using Element = std::remove_const_t<std::remove_pointer_t<T>>;
    if constexpr (kind == ListFormKind::Half)
      return {8, 8, 0};
    else if constexpr (kind == ListFormKind::Narrowed)
      return {4, 4 * count, 0};
    else if constexpr (kind == ListFormKind::Unaligned)
      return {4, uint32_t(sizeof(Element)) * count, 0};
    else
      return {uint32_t(sizeof(Element)), uint32_t(sizeof(Element)) * count, 0};
  }
}

template <uint64_t Form, typename... A> struct NodeLayout {
  static constexpr std::array<FieldShape, sizeof...(A) + 1> compute() {
    std::array<FieldShape, sizeof...(A) + 1> fields{{shapeOf<Form, A>()..., FieldShape{4, 0, 0}}};
    uint32_t end = 4;
    for (FieldShape& field : fields) {
      end = (end + field.align - 1) / field.align * field.align;
      field.offset = end;
      end += field.bytes;
    }
    return fields;
  }
  static constexpr std::array<FieldShape, sizeof...(A) + 1> fields = compute();

  static constexpr uint32_t computeSize() {
    uint32_t end = fields[sizeof...(A)].offset;
    if (listFormKind(Form) == ListFormKind::Begin)
      end += 4;
    uint32_t align = 4;
    for (uint32_t i = 0; i < sizeof...(A); ++i)
      if (fields[i].align == 8)
        align = 8;
    return (end + align - 1) / align * align;
  }
  static constexpr uint32_t size = computeSize();
};

/// Whether a node of size bytes fits the room left in the block being
/// filled. An empty or failed stream has cursor and end of room both null,
/// so it has no room and takes the chaining path.
inline bool nodeFitsBlock(const DisplayListStream& nodes, uint32_t size) {
  return nodes.endOfRoom - nodes.cursor >= ptrdiff_t(size);
}

/// Stores one argument at its field.
template <uint64_t Form, typename T> inline void storeField(uint8_t* field, T value) {
  constexpr ListFormKind kind = listFormKind(Form);
  constexpr uint32_t count = listFormCount(Form);
  if constexpr (!std::is_pointer_v<T>) {
    std::memcpy(field, &value, sizeof value);
  } else if constexpr (count == 0) {
    const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(value));
    std::memcpy(field, &address, 8);
  } else {
    // A null array records zeros rather than reading through it.
    if (value == nullptr) {
      std::memset(field, 0, shapeOf<Form, T>().bytes);
    } else if constexpr (kind == ListFormKind::Narrowed) {
      for (uint32_t i = 0; i < count; ++i) {
        const float narrowed = narrowDoubleToFloat(value[i]);
        std::memcpy(field + 4 * i, &narrowed, 4);
      }
    } else {
      std::memcpy(field, value, sizeof(*value) * count);
    }
  }
}

/// Loads one argument from its field. Copied values are handed over in
/// place, except those whose type needs more alignment than a node gives,
/// which are copied to scratch first.
template <uint64_t Form, typename T> struct FieldLoader {
  alignas(8) uint8_t scratch[std::is_pointer_v<T> ? 8 * 16 : 1];
  T load(const uint8_t* field) {
    if constexpr (!std::is_pointer_v<T>) {
      T value;
      std::memcpy(&value, field, sizeof value);
      return value;
    } else if constexpr (listFormCount(Form) == 0) {
      uint64_t address;
      std::memcpy(&address, field, 8);
      return reinterpret_cast<T>(uintptr_t(address));
    } else {
      using Element = std::remove_const_t<std::remove_pointer_t<T>>;
      if constexpr (alignof(Element) <= 4) {
        return reinterpret_cast<T>(field);
      } else {
        static_assert(shapeOf<Form, T>().bytes <= sizeof scratch, "scratch holds the values");
        std::memcpy(scratch, field, shapeOf<Form, T>().bytes);
        return reinterpret_cast<T>(scratch);
      }
    }
  }
};

/// The slot of the owning command in the context's execution table.
template <Slot Owner> constexpr auto kExecMember = dispatch_detail::SlotTraits<Owner>::member;

template <Slot Owner, uint64_t Form, typename F> struct FixedNode;

template <Slot Owner, uint64_t Form, typename R, typename... A>
struct FixedNode<Owner, Form, R(APIENTRY*)(A...)> {
  using Layout = NodeLayout<Form, A...>;
  static constexpr uint32_t size = Layout::size;
  static constexpr uint32_t written = listFormWritten(Form);

  /// The save entry: appends the node, checks nothing. The common case
  /// bumps the cursor of the block being filled and stores the header and
  /// the fields; a full block is left to an out-of-line call, so this path
  /// needs no stack frame.
  static void APIENTRY save(A... args) {
    GlContext* ctx = getCurrentGlContext();
    DisplayListStream& nodes = ctx->activeListWriter->nodes;
    uint8_t* node = nodes.cursor;
    if (__builtin_expect(nodeFitsBlock(nodes, size), 1)) {
      nodes.cursor = node + size;
      writeNode(node, args...);
      return;
    }
    saveInNewBlock(ctx, args...);
  }

  /// The replay action: the ordinary implementation (the context's
  /// execution table) with the fields.
  static void replay(GlContext* ctx, const uint8_t* node) {
    replayFields(ctx, node, std::index_sequence_for<A...>{});
  }

private:
  static void writeNode(uint8_t* node, A... args) {
    constexpr uint32_t header = displayListHeader(size, written);
    std::memcpy(node, &header, 4);
    if constexpr (listFormKind(Form) == ListFormKind::Begin)
      std::memset(node + size - 4, 0, 4);
    store(node, std::index_sequence_for<A...>{}, args...);
  }

  /// Chains a block and writes the node at its start; writes nothing when
  /// no block can be chained.
  [[gnu::noinline, gnu::cold]] static void saveInNewBlock(GlContext* ctx, A... args) {
    DisplayListStream& nodes = ctx->activeListWriter->nodes;
    if (uint8_t* node = allocDisplayListBlock(ctx, nodes, ctx->info.limits.dispListBlockSize, size))
      writeNode(node, args...);
  }

  template <size_t... I>
  static void store([[maybe_unused]] uint8_t* node, std::index_sequence<I...>, A... args) {
    (storeField<Form, A>(node + Layout::fields[I].offset, args), ...);
  }
  template <size_t... I>
  static void replayFields(GlContext* ctx, [[maybe_unused]] const uint8_t* node,
                           std::index_sequence<I...>) {
    std::tuple<FieldLoader<Form, A>...> loaders;
    (ctx->execTable->*kExecMember<Owner>)(std::get<I>(loaders).load(node + Layout::fields[I].offset)...);
  }
};

/// glDrawBuffers: n at 4, then the n enumerants (none for n <= 0). A count
/// whose node would not fit the 16-bit size field records the error the
/// direct call would raise for it.
template <Slot Owner, uint32_t Opcode> struct DrawBuffersNode {
  static constexpr uint32_t kLargestCount = (65532 - 8) / 4;

  static void APIENTRY save(GLsizei n, const GLenum* bufs) {
    GlContext* ctx = getCurrentGlContext();
    if (n > GLsizei(kLargestCount)) {
      saveErrorNode(ctx, GL_INVALID_VALUE);
      return;
    }
    const uint32_t count = n > 0 && bufs != nullptr ? uint32_t(n) : 0;
    uint8_t* node = allocDisplayListNode(ctx, 8 + 4 * count, Opcode);
    if (!node)
      return;
    std::memcpy(node + 4, &n, 4);
    if (count != 0)
      std::memcpy(node + 8, bufs, 4 * size_t(count));
  }

  static void replay(GlContext* ctx, const uint8_t* node) {
    GLsizei n;
    std::memcpy(&n, node + 4, 4);
    (ctx->execTable->*kExecMember<Owner>)(n, reinterpret_cast<const GLenum*>(node + 8));
  }
};

/// glCallLists: n at 4, the type at 8, then the n elements as given. An
/// array that would take the node past 65532 bytes goes to the list's data
/// area; the node then has the flag kOutOfLine in its type word and the
/// area's address at 12. A count or type the call refuses records its error.
template <Slot Owner, uint32_t Opcode> struct CallListsNode {
  static constexpr uint32_t kOutOfLine = 0x80000000u;
  static constexpr uint64_t kLargestInline = 65532 - 12;

  static void APIENTRY save(GLsizei n, GLenum type, const void* lists) {
    GlContext* ctx = getCurrentGlContext();
    if (n < 0) {
      saveErrorNode(ctx, GL_INVALID_VALUE);
      return;
    }
    const uint32_t element = listNameElementBytes(type);
    if (element == 0) {
      saveErrorNode(ctx, GL_INVALID_ENUM);
      return;
    }
    if (n == 0 || lists == nullptr)
      return;
    const uint64_t bytes = uint64_t(n) * element;
    const bool inLine = bytes <= kLargestInline;
    uint8_t* area = inLine ? nullptr : allocDisplayListData(ctx, bytes);
    if (!inLine && !area)
      return;
    uint8_t* node = allocDisplayListNode(ctx, uint32_t(inLine ? 12 + bytes : 20), Opcode);
    if (!node)
      return;
    const uint32_t typeWord = inLine ? type : type | kOutOfLine;
    std::memcpy(node + 4, &n, 4);
    std::memcpy(node + 8, &typeWord, 4);
    if (inLine) {
      std::memcpy(node + 12, lists, size_t(bytes));
    } else {
      std::memcpy(area, lists, size_t(bytes));
      const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(area));
      std::memcpy(node + 12, &address, 8);
    }
  }

  static void replay(GlContext* ctx, const uint8_t* node) {
    GLsizei n;
    uint32_t typeWord;
    std::memcpy(&n, node + 4, 4);
    std::memcpy(&typeWord, node + 8, 4);
    const void* lists = node + 12;
    if (typeWord & kOutOfLine) {
      uint64_t address;
      std::memcpy(&address, node + 12, 8);
      lists = reinterpret_cast<const void*>(uintptr_t(address));
    }
    (ctx->execTable->*kExecMember<Owner>)(n, typeWord & ~kOutOfLine, lists);
  }
};

} // namespace list_detail

/// The save entry of an array-draw slot (aliases own their canonical
/// command's slot).
template <Slot Owner> constexpr auto arrayDrawSaveEntry() {
  if constexpr (Owner == Slot::DrawArrays)
    return &list_arrays::saveDrawArrays;
  else if constexpr (Owner == Slot::MultiDrawArrays)
    return &list_arrays::saveMultiDrawArrays;
  else if constexpr (Owner == Slot::DrawElements)
    return &list_arrays::saveDrawElements;
  else if constexpr (Owner == Slot::DrawElementsBaseVertex)
    return &list_arrays::saveDrawElementsBaseVertex;
  else if constexpr (Owner == Slot::DrawRangeElements)
    return &list_arrays::saveDrawRangeElements;
  else if constexpr (Owner == Slot::DrawRangeElementsBaseVertex)
    return &list_arrays::saveDrawRangeElementsBaseVertex;
  else if constexpr (Owner == Slot::MultiDrawElements)
    return &list_arrays::saveMultiDrawElements;
  else if constexpr (Owner == Slot::MultiDrawElementsBaseVertex)
    return &list_arrays::saveMultiDrawElementsBaseVertex;
  else if constexpr (Owner == Slot::DrawArraysInstanced)
    return &list_arrays::saveDrawArraysInstanced;
  else if constexpr (Owner == Slot::DrawElementsInstanced)
    return &list_arrays::saveDrawElementsInstanced;
  else
    return &list_arrays::saveDrawElementsInstancedBaseVertex;
}

/// The save entry and replay action of the evaluator map and texture
/// priority slots.
template <Slot Owner> constexpr auto mapSaveEntry() {
  if constexpr (Owner == Slot::Map1f)
    return &list_maps::saveMap1f;
  else if constexpr (Owner == Slot::Map1d)
    return &list_maps::saveMap1d;
  else if constexpr (Owner == Slot::Map2f)
    return &list_maps::saveMap2f;
  else if constexpr (Owner == Slot::Map2d)
    return &list_maps::saveMap2d;
  else
    return &list_maps::savePrioritizeTextures;
}

template <Slot Owner> constexpr ListReplayAction mapReplayAction() {
  if constexpr (Owner == Slot::Map1f)
    return &list_maps::replayMap1;
  else if constexpr (Owner == Slot::Map2f)
    return &list_maps::replayMap2;
  else
    return &list_maps::replayPrioritizeTextures;
}

/// The kind, dimensions and leading arguments of an image command slot.
constexpr ImageShape imageShapeOf(Slot owner) {
  switch (owner) {
  case Slot::Bitmap: return {ImageCall::Bitmap, 2, 0};
  case Slot::PolygonStipple: return {ImageCall::PolygonStipple, 2, 0};
  case Slot::DrawPixels: return {ImageCall::DrawPixels, 2, 0};
  case Slot::TexImage1D: return {ImageCall::TexImage, 1, 0};
  case Slot::TexImage2D: return {ImageCall::TexImage, 2, 0};
  case Slot::TexImage3D: return {ImageCall::TexImage, 3, 0};
  case Slot::TexSubImage1D: return {ImageCall::TexSubImage, 1, 0};
  case Slot::TexSubImage2D: return {ImageCall::TexSubImage, 2, 0};
  case Slot::TexSubImage3D: return {ImageCall::TexSubImage, 3, 0};
  case Slot::TextureImage1DEXT:
  case Slot::MultiTexImage1DEXT: return {ImageCall::TexImage, 1, 1};
  case Slot::TextureImage2DEXT:
  case Slot::MultiTexImage2DEXT: return {ImageCall::TexImage, 2, 1};
  case Slot::TextureImage3DEXT:
  case Slot::MultiTexImage3DEXT: return {ImageCall::TexImage, 3, 1};
  case Slot::TextureSubImage1DEXT:
  case Slot::MultiTexSubImage1DEXT: return {ImageCall::TexSubImage, 1, 1};
  case Slot::TextureSubImage2DEXT:
  case Slot::MultiTexSubImage2DEXT: return {ImageCall::TexSubImage, 2, 1};
  case Slot::TextureSubImage3DEXT:
  case Slot::MultiTexSubImage3DEXT: return {ImageCall::TexSubImage, 3, 1};
  case Slot::ColorTableEXT: return {ImageCall::ColorTable, 1, 0};
  case Slot::ColorSubTableEXT: return {ImageCall::ColorSubTable, 1, 0};
  case Slot::CompressedTexImage1D: return {ImageCall::CompressedImage, 1, 0};
  case Slot::CompressedTexImage2D: return {ImageCall::CompressedImage, 2, 0};
  case Slot::CompressedTexImage3D: return {ImageCall::CompressedImage, 3, 0};
  case Slot::CompressedTexSubImage1D: return {ImageCall::CompressedSubImage, 1, 0};
  case Slot::CompressedTexSubImage2D: return {ImageCall::CompressedSubImage, 2, 0};
  case Slot::CompressedTexSubImage3D: return {ImageCall::CompressedSubImage, 3, 0};
  case Slot::CompressedTextureImage1DEXT:
  case Slot::CompressedMultiTexImage1DEXT: return {ImageCall::CompressedImage, 1, 1};
  case Slot::CompressedTextureImage2DEXT:
  case Slot::CompressedMultiTexImage2DEXT: return {ImageCall::CompressedImage, 2, 1};
  case Slot::CompressedTextureImage3DEXT:
  case Slot::CompressedMultiTexImage3DEXT: return {ImageCall::CompressedImage, 3, 1};
  case Slot::CompressedTextureSubImage1DEXT:
  case Slot::CompressedMultiTexSubImage1DEXT: return {ImageCall::CompressedSubImage, 1, 1};
  case Slot::CompressedTextureSubImage2DEXT:
  case Slot::CompressedMultiTexSubImage2DEXT: return {ImageCall::CompressedSubImage, 2, 1};
  default: return {ImageCall::CompressedSubImage, 3, 1};
  }
}

template <Slot Owner, uint64_t Form>
using ImageNodeOf = list_detail::ImageNode<Owner, listFormOpcode(Form), imageShapeOf(Owner).call,
                                           imageShapeOf(Owner).dims, imageShapeOf(Owner).lead,
                                           typename dispatch_detail::SlotTraits<Owner>::Fn>;

/// The parameter table of a parameter-sized slot; None for every other
/// slot.
constexpr ParameterFamily parameterFamilyOf(Slot owner) {
  switch (owner) {
  case Slot::Fogfv:
  case Slot::Fogiv: return ParameterFamily::Fog;
  case Slot::LightModelfv:
  case Slot::LightModeliv: return ParameterFamily::LightModel;
  case Slot::Lightfv:
  case Slot::Lightiv: return ParameterFamily::Light;
  case Slot::Materialfv:
  case Slot::Materialiv: return ParameterFamily::Material;
  case Slot::TexEnvfv:
  case Slot::TexEnviv:
  case Slot::MultiTexEnvfvEXT:
  case Slot::MultiTexEnvivEXT: return ParameterFamily::TextureEnvironment;
  case Slot::TexGendv:
  case Slot::TexGenfv:
  case Slot::TexGeniv:
  case Slot::MultiTexGendvEXT:
  case Slot::MultiTexGenfvEXT:
  case Slot::MultiTexGenivEXT: return ParameterFamily::TextureGeneration;
  case Slot::TexParameterIiv:
  case Slot::TexParameterIuiv:
  case Slot::TexParameterfv:
  case Slot::TexParameteriv:
  case Slot::MultiTexParameterIivEXT:
  case Slot::MultiTexParameterIuivEXT:
  case Slot::MultiTexParameterfvEXT:
  case Slot::MultiTexParameterivEXT:
  case Slot::TextureParameterIivEXT:
  case Slot::TextureParameterIuivEXT:
  case Slot::TextureParameterfvEXT:
  case Slot::TextureParameterivEXT: return ParameterFamily::TextureParameter;
  case Slot::SamplerParameterIiv:
  case Slot::SamplerParameterIuiv:
  case Slot::SamplerParameterfv:
  case Slot::SamplerParameteriv: return ParameterFamily::SamplerParameter;
  case Slot::PointParameterfv:
  case Slot::PointParameteriv: return ParameterFamily::PointParameter;
  case Slot::ClearBufferfv: return ParameterFamily::ClearBufferFloat;
  case Slot::ClearBufferiv:
  case Slot::ClearBufferuiv: return ParameterFamily::ClearBufferInteger;
  default: return ParameterFamily::None;
  }
}

template <Slot Owner, uint64_t Form>
using ParameterNodeOf = list_detail::ParameterNode<Owner, listFormOpcode(Form), parameterFamilyOf(Owner),
                                                   typename dispatch_detail::SlotTraits<Owner>::Fn>;

template <Slot Owner, uint64_t Form> constexpr bool parameterSized() {
  return listFormKind(Form) == ListFormKind::Counted && parameterFamilyOf(Owner) != ParameterFamily::None;
}

/// The shape of a counted-array slot; 0 values for every other slot.
constexpr list_detail::CountedShape countedShapeOf(Slot owner) {
  switch (owner) {
  case Slot::ProgramUniform1dv:
  case Slot::ProgramUniform1fv:
  case Slot::ProgramUniform1iv:
  case Slot::ProgramUniform1uiv:
  case Slot::Uniform1dv:
  case Slot::Uniform1fv:
  case Slot::Uniform1iv:
  case Slot::Uniform1uiv:
  case Slot::UniformSubroutinesuiv: return {1, true};
  case Slot::DepthRangeArrayv: return {2, false};
  case Slot::ProgramUniform2dv:
  case Slot::ProgramUniform2fv:
  case Slot::ProgramUniform2iv:
  case Slot::ProgramUniform2uiv:
  case Slot::Uniform2dv:
  case Slot::Uniform2fv:
  case Slot::Uniform2iv:
  case Slot::Uniform2uiv: return {2, true};
  case Slot::ProgramUniform3dv:
  case Slot::ProgramUniform3fv:
  case Slot::ProgramUniform3iv:
  case Slot::ProgramUniform3uiv:
  case Slot::Uniform3dv:
  case Slot::Uniform3fv:
  case Slot::Uniform3iv:
  case Slot::Uniform3uiv: return {3, true};
  case Slot::NamedProgramLocalParameters4fvEXT:
  case Slot::ProgramEnvParameters4fvEXT:
  case Slot::ProgramLocalParameters4fvEXT:
  case Slot::ScissorArrayv:
  case Slot::ViewportArrayv: return {4, false};
  case Slot::ProgramUniform4dv:
  case Slot::ProgramUniform4fv:
  case Slot::ProgramUniform4iv:
  case Slot::ProgramUniform4uiv:
  case Slot::ProgramUniformMatrix2dv:
  case Slot::ProgramUniformMatrix2fv:
  case Slot::Uniform4dv:
  case Slot::Uniform4fv:
  case Slot::Uniform4iv:
  case Slot::Uniform4uiv:
  case Slot::UniformMatrix2dv:
  case Slot::UniformMatrix2fv: return {4, true};
  case Slot::ProgramUniformMatrix2x3dv:
  case Slot::ProgramUniformMatrix2x3fv:
  case Slot::ProgramUniformMatrix3x2dv:
  case Slot::ProgramUniformMatrix3x2fv:
  case Slot::UniformMatrix2x3dv:
  case Slot::UniformMatrix2x3fv:
  case Slot::UniformMatrix3x2dv:
  case Slot::UniformMatrix3x2fv: return {6, true};
  case Slot::ProgramUniformMatrix2x4dv:
  case Slot::ProgramUniformMatrix2x4fv:
  case Slot::ProgramUniformMatrix4x2dv:
  case Slot::ProgramUniformMatrix4x2fv:
  case Slot::UniformMatrix2x4dv:
  case Slot::UniformMatrix2x4fv:
  case Slot::UniformMatrix4x2dv:
  case Slot::UniformMatrix4x2fv: return {8, true};
  case Slot::ProgramUniformMatrix3dv:
  case Slot::ProgramUniformMatrix3fv:
  case Slot::UniformMatrix3dv:
  case Slot::UniformMatrix3fv: return {9, true};
  case Slot::ProgramUniformMatrix3x4dv:
  case Slot::ProgramUniformMatrix3x4fv:
  case Slot::ProgramUniformMatrix4x3dv:
  case Slot::ProgramUniformMatrix4x3fv:
  case Slot::UniformMatrix3x4dv:
  case Slot::UniformMatrix3x4fv:
  case Slot::UniformMatrix4x3dv:
  case Slot::UniformMatrix4x3fv: return {12, true};
  case Slot::ProgramUniformMatrix4dv:
  case Slot::ProgramUniformMatrix4fv:
  case Slot::UniformMatrix4dv:
  case Slot::UniformMatrix4fv: return {16, true};
  case Slot::PixelMapfv:
  case Slot::PixelMapuiv:
  case Slot::PixelMapusv: return {1, false, true};
  default: return {0, false};
  }
}

template <Slot Owner, uint64_t Form>
using CountedNodeOf = list_detail::CountedArrayNode<Owner, listFormOpcode(Form), countedShapeOf(Owner).values,
                                                    countedShapeOf(Owner).signTest,
                                                    countedShapeOf(Owner).unpackSource,
                                                    typename dispatch_detail::SlotTraits<Owner>::Fn>;

template <Slot Owner> constexpr bool programString() {
  return Owner == Slot::ProgramStringARB || Owner == Slot::NamedProgramStringEXT;
}

template <Slot Owner, uint64_t Form> constexpr bool countedArray() {
  return listFormKind(Form) == ListFormKind::Counted && countedShapeOf(Owner).values != 0;
}

/// The entry a recorded slot's save table holds: the encoder of its form
/// (fixed-size, array draw, evaluator map, image, table, parameter-sized or
/// counted), else the recorder placeholder of the owning slot.
template <Slot Owner, uint64_t Form> constexpr auto listSaveEntry() {
  using Fn = typename dispatch_detail::SlotTraits<Owner>::Fn;
  if constexpr (Owner == Slot::CallLists)
    return &list_detail::CallListsNode<Owner, listFormOpcode(Form)>::save;
  else if constexpr (listFormKind(Form) == ListFormKind::DrawBuffers)
    return &list_detail::DrawBuffersNode<Owner, listFormOpcode(Form)>::save;
  else if constexpr (listFormKind(Form) == ListFormKind::ArrayDraw)
    return arrayDrawSaveEntry<Owner>();
  else if constexpr (listFormKind(Form) == ListFormKind::Pixel || listFormKind(Form) == ListFormKind::Table)
    return &ImageNodeOf<Owner, Form>::save;
  else if constexpr (parameterSized<Owner, Form>())
    return &ParameterNodeOf<Owner, Form>::save;
  else if constexpr (countedArray<Owner, Form>())
    return &CountedNodeOf<Owner, Form>::save;
  else if constexpr (programString<Owner>())
    return &list_detail::ProgramStringNode<Owner, listFormOpcode(Form), Fn>::save;
  else if constexpr (listFormKind(Form) == ListFormKind::Map || listFormKind(Form) == ListFormKind::MapDouble)
    return mapSaveEntry<Owner>();
  else if constexpr (listFormFixedSize(Form))
    return &list_detail::FixedNode<Owner, Form, Fn>::save;
  else
    return &dispatch_detail::Signature<Fn>::template placeholder<
        Owner, dispatch_detail::PlaceholderKind::Recorder>;
}

/// Whether nodes written by a slot of this form have a replay action.
template <Slot Owner, uint64_t Form> constexpr bool listHasReplayAction() {
  return Owner == Slot::CallLists || listFormKind(Form) == ListFormKind::Map ||
         listFormKind(Form) == ListFormKind::Pixel || listFormKind(Form) == ListFormKind::Table ||
         parameterSized<Owner, Form>() || countedArray<Owner, Form>() || programString<Owner>() ||
         (listFormFixedSize(Form) && listFormKind(Form) != ListFormKind::Narrowed);
}

/// The replay action of a node written by a slot of this form, or null.
template <Slot Owner, uint64_t Form> constexpr ListReplayAction listReplayAction() {
  using Fn = typename dispatch_detail::SlotTraits<Owner>::Fn;
  constexpr ListFormKind kind = listFormKind(Form);
  if constexpr (Owner == Slot::CallLists)
    return &list_detail::CallListsNode<Owner, listFormOpcode(Form)>::replay;
  else if constexpr (kind == ListFormKind::DrawBuffers)
    return &list_detail::DrawBuffersNode<Owner, listFormOpcode(Form)>::replay;
  else if constexpr (kind == ListFormKind::Map)
    return mapReplayAction<Owner>();
  else if constexpr (kind == ListFormKind::Pixel || kind == ListFormKind::Table)
    return &ImageNodeOf<Owner, Form>::replay;
  else if constexpr (parameterSized<Owner, Form>())
    return &ParameterNodeOf<Owner, Form>::replay;
  else if constexpr (countedArray<Owner, Form>())
    return &CountedNodeOf<Owner, Form>::replay;
  else if constexpr (programString<Owner>())
    return &list_detail::ProgramStringNode<Owner, listFormOpcode(Form), Fn>::replay;
  else if constexpr (listFormFixedSize(Form) && kind != ListFormKind::Narrowed)
    return &list_detail::FixedNode<Owner, Form, Fn>::replay;
  else
    return nullptr;
}

} // namespace qa
