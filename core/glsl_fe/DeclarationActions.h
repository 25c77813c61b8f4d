//===- core/glsl_fe/DeclarationActions.h - Declaration grammar actions ----===//
//
// The actions of the declaration, type and qualifier rules
// (GrammarDeclarations.y): qualifier words become qualifier records,
// qualifiers and array sizes are applied to types, structures and interface
// blocks are built, qualified variables and default precisions are
// declared. They work over the ParseContext's public state and services.
//
//===----------------------------------------------------------------------===//

#ifndef QA_CORE_GLSL_FE_DECLARATIONACTIONS_H
#define QA_CORE_GLSL_FE_DECLARATIONACTIONS_H

#include "core/glsl_fe/GlslType.h"
#include "core/glsl_fe/Tokens.h"

#include <cstdint>

namespace qa {

class ParseContext;
class TreeNode;

/// Storage words that the record keeps apart until the type is built:
/// "attribute" and "varying" have no storage keyword of their own.
constexpr uint8_t kKeywordAttribute = 10;
constexpr uint8_t kKeywordVarying = 11;

/// The layout words that take no value.
enum class LayoutWord : uint8_t {
  Std140, Shared, Packed, Std430, RowMajor, ColumnMajor, OriginUpperLeft, PixelCenterInteger, Points, Lines,
  LinesAdjacency, TrianglesAdjacency, LineStrip, TriangleStrip, Triangles, Quads, Isolines, EqualSpacing,
  FractionalEvenSpacing, FractionalOddSpacing, Cw, Ccw, PointMode, DepthAny, DepthUnchanged, DepthGreater,
  DepthLess, EarlyFragmentTests,
};
/// The layout words that take "= value".
enum class LayoutValueWord : uint8_t {
  Location, Index, Component, Binding, Offset, Set, Align, Stream, MaxVertices, Invocations, Vertices,
  LocalSizeX, LocalSizeY, LocalSizeZ, XfbBuffer, XfbStride, XfbOffset,
};

/// A record with the defaults and the word's location.
void beginQualifier(QualifierValue &value, const SourceLocation &location);
void makeStorageQualifier(QualifierValue &value, const TokenValue &token, uint8_t keyword);
void makeAuxiliaryQualifier(QualifierValue &value, const TokenValue &token, AuxiliaryQualifier auxiliary);
void makeInterpolationQualifier(QualifierValue &value, const TokenValue &token, Interpolation interpolation);
void makeInvariantQualifier(QualifierValue &value, const TokenValue &token);
void makePreciseQualifier(QualifierValue &value, const TokenValue &token);
void makeMemoryQualifier(QualifierValue &value, const TokenValue &token, uint8_t bit);
void makePrecisionQualifier(QualifierValue &value, const SourceLocation &location, uint8_t precision);
/// Folds \p next into \p value (later words override, flags and bits add up).
void mergeQualifiers(QualifierValue &value, const QualifierValue &next);

/// An image format word, by its layout word ("rgba32f", ...).
void makeImageFormatLayout(ParseContext &context, QualifierValue &value, const TokenValue &token,
                           const char *word);
void makeLayoutWord(ParseContext &context, QualifierValue &value, const TokenValue &token, LayoutWord word);
void makeLayoutValue(ParseContext &context, QualifierValue &value, const TokenValue &token, LayoutValueWord word,
                     TreeNode *expression);

/// A layout word the scanner left an identifier (where the word is not a
/// keyword of the shader's version): the word's record, or an error.
void makeNamedLayout(ParseContext &context, QualifierValue &value, const TokenValue &token, TreeNode *expression);

/// \p type with \p qualifier applied: the storage code follows the storage
/// word, the stage and the auxiliary word.
TypeValue applyQualifiers(ParseContext &context, const QualifierValue &qualifier, const TypeValue &type);

/// Starts (\p list null) or extends a list of array sizes; a null
/// expression is an unsized dimension.
void appendArraySize(ParseContext &context, NodeValue &list, TreeNode *expression, const SourceLocation &location);
/// \p type made an array of the sizes in \p list (or left as it is).
TypeValue applyArraySizes(const TypeValue &type, const NodeValue &list);

/// Starts (\p list null) or extends a brace initializer list.
TreeNode *appendInitializer(ParseContext &context, TreeNode *list, TreeNode *element);

/// Declares a variable and gives it the type's storage code. A brace list
/// of scalar constants initialises a scalar or vector as the constant of
/// the declared type.
TreeNode *declareQualifiedVariable(ParseContext &context, const TokenValue &name, const TypeValue &type,
                                   const NodeValue *arraySizes, TreeNode *initializer);

/// Structure building: begin, add one member per declarator, then finish
/// (which declares the type name when there is one).
void beginStructure(TypeValue &value, const SourceLocation &location);
void addStructureMember(ParseContext &context, TypeValue &structure, const TypeValue &memberType,
                        const TokenValue &name, const NodeValue *arraySizes);
void finishStructure(ParseContext &context, TypeValue &structure, const TokenValue *name);

/// An interface block of the collected members: with \p instance a variable
/// of the block type, without one every member as a variable of the block's
/// storage.
void declareInterfaceBlock(ParseContext &context, const QualifierValue &qualifier, const TokenValue &blockName,
                           TypeValue &members, const TokenValue *instance, const NodeValue *arraySizes);

/// Moves the members of \p from to the end of \p into.
void appendStructureMembers(TypeValue &into, const TypeValue &from);
/// The structure type a TYPE_NAME token names, or null.
GlslType *typeNameType(const TokenValue &token);

/// "invariant name;": marks a declared variable invariant; any qualifier
/// other than a lone "invariant" before a bare name is an error.
void markInvariant(ParseContext &context, const QualifierValue &qualifier, const TokenValue &name);

/// "precision p type;": the default precision of the innermost scope.
void declareDefaultPrecision(ParseContext &context, uint8_t precision, const TypeSpecifier &specifier);

} // namespace qa

#endif // QA_CORE_GLSL_FE_DECLARATIONACTIONS_H
