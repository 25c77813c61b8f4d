//===- core/glsl_fe/semantics/QualifierMerging.cpp - Folding qualifier sequences -===//
//
// A declaration may carry many qualifiers; the parser makes one record per
// qualifier (and per layout id) and folds them left to right into one. This
// file holds that folding: which repetitions merge silently, which warn and
// keep the last value, which are errors, and the qualifier-order rules of
// the older language versions. It also holds the checks the declaration
// code runs on output declarations: fragment-output shapes, depth layouts
// and the explicit xfb_offset values of output block members.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/preprocessor/Preprocessor.h"
#include "core/glsl_fe/semantics/DeclarationChecks.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/types/ImageFormats.h"
#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/types/XfbBufferLayouts.h"

#include <cstring>
#include <string>

namespace qa {

namespace {

/// Layout fields whose repetition is an error rather than a warning.
enum class MergeMode : uint8_t { Layout, Qualifier };

// Takes the raw byte stored in TypeQualifiers. A value outside the three cases still gives
// printable text, so the result can go straight into a "%s" argument.
const char *interpolationName(uint8_t interpolation) {
  switch (Interpolation(interpolation)) {
  case Interpolation::Smooth: return "smooth";
  case Interpolation::Flat: return "flat";
  case Interpolation::NoPerspective: return "noperspective";
  default: return "invalid";
  }
}

// Matches a single bit exactly. A value with two bits set, such as coherent and readonly together,
// falls to the default and gives an empty string, so callers that want a name in their message
// must pass one qualifier at a time.
const char *memoryQualifierName(uint8_t bits) {
  switch (bits) {
  case MemoryCoherent: return "coherent";
  case MemoryVolatile: return "volatile";
  case MemoryRestrict: return "restrict";
  case MemoryReadOnly: return "readonly";
  case MemoryWriteOnly: return "writeonly";
  default: return "";
  }
}

// Order does not matter here: "const in" and "in const" both match. The complaint about "in const"
// under the older rules comes from checkQualifierOrder, not from this test.
bool isConstInPair(uint8_t a, uint8_t b) {
  return (a == uint8_t(StorageKeyword::Const) && b == uint8_t(StorageKeyword::In)) ||
         (a == uint8_t(StorageKeyword::In) && b == uint8_t(StorageKeyword::Const));
}

} // namespace

//===-- Layout fields -----------------------------------------------------===//

template <typename Field>
bool ParseContext::mergeLayoutField(Field &destination, Field source, Field defaultValue,
                                    const SourceLocation &location, const char *name, bool layoutMode) {
  // A source equal to the default means the qualifier was not written, so the destination keeps
  // what earlier qualifiers gave it. Without this exit, a later unrelated qualifier would wipe an
  // earlier location or binding.
  if (source == defaultValue)
    return false;
  if (layoutMode) {
    // In layout mode a repetition is never a failure. After "location = 1", a second "location =
    // 1" warns as redundant, and "location = 2" warns as inconsistent and leaves 2 in the
    // destination.
    if (destination != defaultValue) {
      std::string reason = destination == source ? std::string("redundant ") + name + " layout qualifier"
                                                 : std::string("inconsistent ") + name +
                                                       " layout qualifier; using the last specified one";
      diagnostics.warning(location, reason.c_str(), name, "");
    }
    destination = source;
    return false;
  }
  // In qualifier mode any second value is an error, even an equal one. It is stored all the same,
  // so later checks see the last value written.
  bool inconsistent = destination != defaultValue;
  if (inconsistent)
    diagnostics.error(location, (std::string("inconsistent qualifiers: ") + name).c_str(), "", "");
  destination = source;
  return inconsistent;
}

// Folds the layout part of s into d and returns true on an error. That can come only from the
// three fields merged with Q (primitive mode, vertex spacing and ordering); the L fields warn at
// most. Messages are placed at the newly merged qualifier, which is why the first location goes
// unused.
bool ParseContext::mergeLayoutQualifiers(const SourceLocation &, TypeQualifiers &d, const SourceLocation &sourceLocation,
                                         const TypeQualifiers &s) {
  constexpr bool L = true;
  constexpr bool Q = false;
  const SourceLocation &at = sourceLocation;
  bool failed = false;
  // The third value argument is the "not written" marker of the field and must match what a fresh
  // TypeQualifiers holds. Fields where 0 is a legal value, such as location or binding, use -1 or
  // 255 instead, so "binding = 0" still counts as written.
  mergeLayoutField<uint8_t>(d.imageFormat, s.imageFormat, 0, at, "image format", L);
  mergeLayoutField<uint8_t>(d.memoryLayout, s.memoryLayout, 0, at, "memory", L);
  mergeLayoutField<uint8_t>(d.matrixLayout, s.matrixLayout, 0, at, "matrix", L);
  mergeLayoutField<int32_t>(d.location, s.location, -1, at, "location", L);
  mergeLayoutField<int32_t>(d.index, s.index, -1, at, "index", L);
  mergeLayoutField<uint8_t>(d.binding, s.binding, 255, at, "binding", L);
  mergeLayoutField<int32_t>(d.offset, s.offset, -1, at, "offset", L);
  mergeLayoutField<int16_t>(d.align, s.align, -1, at, "align", L);
  mergeLayoutField<int32_t>(d.component, s.component, -1, at, "component", L);
  mergeLayoutField<int16_t>(d.xfbBuffer, s.xfbBuffer, -1, at, "xfb_buffer", L);
  mergeLayoutField<int16_t>(d.xfbStride, s.xfbStride, -1, at, "xfb_stride", L);
  mergeLayoutField<int16_t>(d.xfbOffset, s.xfbOffset, -1, at, "xfb_offset", L);
  // The explicit mark is sticky: once either side has it, the merged qualifier keeps it, whichever
  // side supplied the xfb values.
  d.xfbExplicit = d.xfbExplicit || s.xfbExplicit ? 1 : 0;
  failed |= mergeLayoutField<uint8_t>(d.tessPrimitiveMode, s.tessPrimitiveMode, 255, at, "primitive mode", Q);
  mergeLayoutField<uint8_t>(d.primitiveType, s.primitiveType, 255, at, "primitive type", L);
  failed |= mergeLayoutField<uint8_t>(d.vertexSpacing, s.vertexSpacing, 255, at, "vertex spacing", Q);
  failed |= mergeLayoutField<uint8_t>(d.vertexOrdering, s.vertexOrdering, 255, at, "ordering", Q);
  // A plain flag has no conflicting value, so repeating it is silent.
  if (s.pointMode)
    d.pointMode = 1;
  mergeLayoutField<uint8_t>(d.depthLayout, s.depthLayout, 0, at, "depth", L);
  mergeLayoutField<int32_t>(d.stream, s.stream, -1, at, "stream", L);
  // Flags accumulate instead of replacing each other. Two blend_support words with bits 1 and 2
  // merge into 3.
  d.layoutFlags = uint16_t(d.layoutFlags | s.layoutFlags);
  return failed;
}

//===-- Whole qualifiers --------------------------------------------------===//

bool ParseContext::usesQualifierOrderRules() {
  // The strict order applies to ES up to 3.00, and to desktop versions below 4.20 unless the
  // 420pack extension is enabled. Elsewhere qualifiers may come in any order and
  // checkQualifierOrder does nothing.
  int32_t version = extensionState.getVersionIndex();
  if (extensionState.isEsProfile())
    return version <= kGlslEs300;
  return version < kGlsl420 && !extensionState.isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_ARB_shading_language_420pack));
}

// d holds everything to the left and s the next qualifier, so a violation shows as s being of a
// kind that must precede something already in d. The order kept is invariant, interpolation,
// storage, precision. For "highp in", d has a precision when the storage keyword arrives, which is
// an error. The first violation ends the check and returns true.
bool ParseContext::checkQualifierOrder(const SourceLocation &location, const TypeQualifiers &d,
                                       const TypeQualifiers &s) {
  if (!usesQualifierOrderRules())
    return false;
  if (s.invariant && (d.storageKeyword || d.interpolation || d.precision)) {
    diagnostics.error(location, "invalid invariant qualifier order", "", "");
    return true;
  }
  if (s.interpolation && (d.storageKeyword || d.precision)) {
    diagnostics.error(location, "invalid interpolation qualifier order", "", "");
    return true;
  }
  if (s.storageKeyword && d.precision) {
    diagnostics.error(location, "invalid storage qualifier order", "", "");
    return true;
  }
  // Reported, but the merge still folds the pair into "const in".
  if (s.storageKeyword == uint8_t(StorageKeyword::Const) && d.storageKeyword == uint8_t(StorageKeyword::In))
    diagnostics.error(location, "invalid const qualifier order", "", "");
  return false;
}

// Returns true on an error, in which case d keeps its earlier keyword. Apart from the two pairs
// handled below, any second keyword is an error, including a repeated one such as "in in".
bool ParseContext::mergeStorageKeyword(const SourceLocation &location, TypeQualifiers &d, const TypeQualifiers &s) {
  if (!s.storageKeyword)
    return false;
  if (!d.storageKeyword) {
    d.storageKeyword = s.storageKeyword;
    return false;
  }
  // In geometry shaders up to version 1.50 with the geometry_shader4 extension, "in" after "out"
  // replaces it without a message. Any other keyword after "out" goes on to the error below.
  bool oldGeometry = stage == kGeometryStage && extensionState.getVersionIndex() <= kGlsl150;
  if (oldGeometry && isGeometryShader4Enabled() && d.storageKeyword == uint8_t(StorageKeyword::Out)) {
    if (s.storageKeyword == uint8_t(StorageKeyword::In)) {
      d.storageKeyword = uint8_t(StorageKeyword::In);
      return false;
    }
  } else if (isConstInPair(d.storageKeyword, s.storageKeyword)) {
    // The pair becomes a storage keyword of its own, so a further "const" or "in" no longer
    // matches isConstInPair and is reported.
    d.storageKeyword = uint8_t(StorageKeyword::ConstIn);
    return false;
  }
  diagnostics.error(location, "inconsistent qualifiers: storage", "", "");
  return true;
}

// Folds s into d, where d is the result of all qualifiers to the left. Errors do not stop the
// merge: each part is still folded and the failures are collected, so one declaration can report
// several problems and d stays usable.
bool ParseContext::mergeTypeQualifiers(const SourceLocation &location, TypeQualifiers &d,
                                       const SourceLocation &sourceLocation, const TypeQualifiers &s) {
  bool failed = false;
  if (extensionState.getVersionIndex() > kGlslEs100 && s.storageKeyword == uint8_t(StorageKeyword::In) &&
      d.invariant) {
    diagnostics.error(location, "inputs cannot be declared invariant", "ES3.0", "");
    failed = true;
  }
  // Must run before anything from s is folded in, since it compares s with the state of d left by
  // the earlier qualifiers. After the merge the two could not be told apart.
  failed |= checkQualifierOrder(location, d, s);
  if (s.invariant)
    d.invariant = 1;
  if (s.precise)
    d.precise = 1;
  // Even the same interpolation word given twice is an error. d keeps the first one.
  if (d.interpolation && s.interpolation) {
    diagnostics.error(location, "inconsistent qualifiers:", "",
                      "there are 2 interpolation qualifiers (%s, %s) in declaration while only one is allowed",
                      interpolationName(d.interpolation), interpolationName(s.interpolation));
    failed = true;
  } else if (s.interpolation) {
    d.interpolation = s.interpolation;
  }
  if (d.precision && s.precision) {
    diagnostics.error(location, "inconsistent qualifiers: precision", "", "");
    failed = true;
  } else if (s.precision) {
    d.precision = s.precision;
    // The explicit mark travels with the precision it describes, so the two are always copied
    // together.
    d.precisionExplicit = s.precisionExplicit;
  }
  failed |= mergeStorageKeyword(location, d, s);
  if (d.auxiliary && s.auxiliary) {
    diagnostics.error(location, "inconsistent qualifiers: auxiliary storage", "", "");
    failed = true;
  } else if (s.auxiliary) {
    d.auxiliary = s.auxiliary;
  }
  // An overlap only warns, because repeating a memory qualifier changes nothing in the combined
  // bits. Different qualifiers, such as coherent followed by readonly, simply add up.
  if (d.memoryQualifiers & s.memoryQualifiers)
    diagnostics.warning(sourceLocation, "redundant memory qualifier", memoryQualifierName(s.memoryQualifiers), "");
  d.memoryQualifiers = uint8_t(d.memoryQualifiers | s.memoryQualifiers);
  // The format is merged here; the layout merge below skips it, so that a
  // format given once is not also reported as a redundant layout.
  TypeQualifiers layout = s;
  if (s.imageFormat) {
    const char *formatName = getImageFormat(s.imageFormat).name;
    // The same format twice is a warning, but a different one is an error and makes the merge
    // fail. In both cases the last format is the one kept.
    if (d.imageFormat == s.imageFormat)
      diagnostics.warning(sourceLocation, "redundant layout format qualifier", formatName, "");
    else if (d.imageFormat) {
      diagnostics.error(sourceLocation, "inconsistent layout format qualifier; using the last specified one",
                        formatName, "");
      failed = true;
    }
    d.imageFormat = s.imageFormat;
    layout.imageFormat = 0;
  }
  failed |= mergeLayoutQualifiers(location, d, sourceLocation, layout);
  // Tests the merged result, not s, so it catches "flat uniform" and "uniform flat" alike. It
  // therefore has to stay after the storage and interpolation merges.
  if (d.storageKeyword == uint8_t(StorageKeyword::Uniform) && d.interpolation) {
    diagnostics.error(location, "inconsistent qualifiers: interpolation cannot be set with uniform", "", "");
    failed = true;
  }
  return failed;
}

//===-- Output declarations -----------------------------------------------===//

uint32_t ParseContext::checkBlockMemberXfbOffsets(const GlslType &block, bool prefixBlockName) {
  if (!block.members)
    return 0;
  const SourceLocation none;
  for (const GlslType *member : *block.members) {
    if (!member || member->qualifiers.xfbOffset == -1)
      continue;
    int32_t offset = member->qualifiers.xfbOffset;
    const PoolString *field = member->getFieldName();
    const PoolString *blockName = block.getTypeName();
    std::string name;
    // With the prefix, a member "color" of block "Varyings" is recorded as "Varyings.color".
    if (prefixBlockName && blockName)
      name = std::string(blockName->c_str()) + ".";
    name += field ? field->c_str() : "";
    XfbBufferLayouts *layouts = createXfbLayouts();
    if (!layouts)
      return block.members->size();
    int32_t overlap =
        layouts->addCaptureOfType(pendingXfbBuffer, offset, name.c_str(), *member, member->qualifiers.xfbExplicit);
    // A result of zero or more is the offset at which the new range meets an earlier one; a
    // negative result means no overlap.
    if (overlap >= 0)
      diagnostics.error(none, "overlapping offsets at", "xfb_offset", "offset %d in buffer %d", overlap,
                        int32_t(pendingXfbBuffer));
    // A member containing a double needs 8-byte alignment, other members 4. Offset 12 is fine for
    // a vec2 but an error for a dvec2, and offset 10 is an error for both. At most one of the two
    // messages appears per member.
    if (member->containsBasicType(BasicType::Double) && offset % 8 != 0)
      diagnostics.error(none, "type contains double; xfb_offset must be a multiple of 8", "xfb_offset", "");
    else if (offset % 4 != 0)
      diagnostics.error(none, "must be a multiple of size of first component", "xfb_offset", "");
  }
  return block.members->size();
}

// Returns true when an error was reported. The checks are independent, so a failure in one does
// not hide the others.
bool ParseContext::checkOutputDeclaration(const SourceLocation &location, GlslType &type, const TokenValue &nameToken,
                                          const VariableSymbol *symbol) {
  const char *name = nameToken.literal.string ? nameToken.literal.string->c_str() : "";
  bool failed = false;
  if (preprocessor && preprocessor->isInvariantAll() && type.qualifiers.storageKeyword == uint8_t(StorageKeyword::Out) &&
      std::strcmp(name, "gl_") != 0)
    type.qualifiers.invariant = 1;
  // Two or more columns identify a matrix. Scalars and vectors have fewer and pass.
  if (type.storageQualifier == uint8_t(StorageQualifier::FragUserData) &&
      (type.columns >= 2 || type.basicType == BasicType::Structure)) {
    diagnostics.error(location, "fragment shader's output cannot be a matrix nor structure", name, "");
    failed = true;
  }
  if (type.basicType == BasicType::Block && type.qualifiers.storageKeyword == uint8_t(StorageKeyword::Out)) {
    // The offset check returns no failure flag, so a change in the error count around the call
    // stands in for one.
    int32_t errorsBefore = diagnostics.getErrorCount();
    checkBlockMemberXfbOffsets(type, true);
    failed |= diagnostics.getErrorCount() != errorsBefore;
  }
  // The range test relies on the depth layout enumerators being contiguous, from DepthUnchanged to
  // DepthAny.
  bool depthLayout = type.qualifiers.depthLayout >= uint8_t(LayoutValue::DepthUnchanged) &&
                     type.qualifiers.depthLayout <= uint8_t(LayoutValue::DepthAny);
  // A null symbol, meaning no existing variable was passed for the name, counts as not being
  // gl_FragDepth, so a depth layout on it is an error.
  if (depthLayout && !(symbol && symbol->type.storageQualifier == uint8_t(StorageQualifier::FragDepth))) {
    diagnostics.error(location, "depth layout qualifiers are available only on gl_FragDepth redeclaration", "", "");
    failed = true;
  }
  // The call comes first in the expression because it also records the gl_FragCoord layout. With
  // the operands swapped, an earlier failure would skip that step.
  return checkFragCoordRedeclaration(type, nameToken) || failed;
}

} // namespace qa
