//===- core/glsl_fe/semantics/DeclarationActions.h - Declaration grammar actions -===//
//
// The actions of the declaration, type and qualifier rules
// (GrammarDeclarations.y) that belong to the grammar itself: qualifier and
// layout words become qualifier records with the checks that depend only on
// the word, the stage and the version; type keywords become specifiers and
// types; structure members and array sizes are collected; the scope and
// body rules of function prototypes. Everything that depends on a whole
// declaration is the ParseContext's, which these actions hand over to.
//
//===----------------------------------------------------------------------===//

#ifndef QA_CORE_GLSL_FE_SEMANTICS_DECLARATIONACTIONS_H
#define QA_CORE_GLSL_FE_SEMANTICS_DECLARATIONACTIONS_H

#include "core/glsl_fe/semantics/Tokens.h"
#include "core/glsl_fe/types/GlslType.h"

#include <cstdint>

namespace qa {

class ParseContext;
class TreeNode;

/// The storage, auxiliary and in/out words of the qualifier grammar.
enum class StorageWord : uint8_t {
  Const, Attribute, SubroutineUniform, Uniform, Buffer, Shared, Intermediate, In, Out, InOut, Varying,
  VaryingOut, Centroid, Sample, Patch, Fragment,
};

/// The layout words that take no value (the image formats and the blend
/// support words have their own makers).
enum class LayoutWord : uint8_t {
  Std140, Shared, Packed, Std430, RowMajor, ColumnMajor, OriginUpperLeft, PixelCenterInteger, Points, Lines,
  LinesAdjacency, TrianglesAdjacency, LineStrip, TriangleStrip, Triangles, Quads, Isolines, EqualSpacing,
  FractionalEvenSpacing, FractionalOddSpacing, Cw, Ccw, PointMode, DepthAny, DepthUnchanged, DepthGreater,
  DepthLess, InnerCoverage, PostDepthCoverage, BindlessSampler, BindlessImage, BoundSampler, BoundImage,
  EarlyFragmentTests, PixelInterlockOrdered, PixelInterlockUnordered, SampleInterlockOrdered,
  SampleInterlockUnordered, Yuv,
};
/// The layout words that take "= value".
enum class LayoutValueWord : uint8_t {
  Location, Index, Component, Binding, Offset, Set, Align, Stream, MaxVertices, Invocations, Vertices,
  LocalSizeX, LocalSizeY, LocalSizeZ, XfbBuffer, XfbStride, XfbOffset,
};

/// A record with the defaults and the word's location.
void beginQualifier(QualifierValue &value, const SourceLocation &location);
/// A storage, auxiliary or in/out word, with the checks that depend only on
/// the word, the stage, the version and the scope.
void makeStorageWord(ParseContext &context, QualifierValue &value, const TokenValue &token, StorageWord word);
void makeInterpolationQualifier(QualifierValue &value, const TokenValue &token, Interpolation interpolation);
void makeInvariantQualifier(QualifierValue &value, const TokenValue &token);
void makeMemoryQualifier(QualifierValue &value, const TokenValue &token, uint8_t bit);
void makePrecisionQualifier(QualifierValue &value, const SourceLocation &location, uint8_t precision);
/// An image format word, by its layout word ("rgba32f", ...): the format's
/// code in the image format table.
void makeImageFormatLayout(QualifierValue &value, const TokenValue &token, const char *word);
/// A layout word without value, with its stage rule and the parse-context
/// fields it sets at once.
void makeLayoutWord(ParseContext &context, QualifierValue &value, const TokenValue &token, LayoutWord word);
/// A layout word with "= value": the value is checked against the word's
/// range; the stage rule and the pending fields follow the word.
void makeLayoutValue(ParseContext &context, QualifierValue &value, const TokenValue &token, LayoutValueWord word,
                     TreeNode *expression);

/// A structure or block member type with \p qualifier copied in: memory
/// layouts and bindings belong to blocks and are refused here.
TypeValue qualifyMemberType(ParseContext &context, const QualifierValue &qualifier, const TypeValue &member);
/// A new type of the specifier (a TYPE_NAME gives its structure), with the
/// storage of the scope: Global at global scope, else Temporary.
TypeValue makeSpecifiedType(ParseContext &context, const TypeSpecifier &specifier);
/// Gives a structure type the storage of the scope.
void applyScopeStorage(ParseContext &context, TypeValue &type);
/// A basic type keyword's specifier, with the extension its type needs.
void specifyBasicType(ParseContext &context, NodeValue &value, const TokenValue &token, BasicType basicType,
                      uint8_t rows, uint8_t columns);

/// Starts (\p list null; the list takes the location of its first "[") or
/// extends a list of array sizes; a null expression is an unsized dimension.
void appendArraySize(ParseContext &context, NodeValue &list, TreeNode *expression, const SourceLocation &bracket);
/// A new type: \p type with the sizes in \p list put in front of its own
/// (so "float[2] a[3]" has sizes 3 then 2), or \p type itself without sizes.
TypeValue applyArraySizes(const TypeValue &type, const NodeValue &list);

/// Declares a variable of \p type, made an array of \p arraySizes when given.
/// \p continuesList marks a declarator after the first of a declaration.
TreeNode *declareQualifiedVariable(ParseContext &context, const TokenValue &name, const TypeValue &type,
                                   const NodeValue *arraySizes, TreeNode *initializer, bool continuesList = false);

/// Structure building: begin, add one member per declarator, then finish
/// (which declares the type name when there is one).
void beginStructure(TypeValue &value, const SourceLocation &location);
void addStructureMember(ParseContext &context, TypeValue &structure, const TypeValue &memberType,
                        const TokenValue &name, const NodeValue *arraySizes);
void finishStructure(ParseContext &context, TypeValue &structure, const SourceLocation &location,
                     const TokenValue *name, bool redefinesTypeName);
/// A structure definition used as a member type: allowed in GLSL 1.10 only.
void checkEmbeddedStructure(ParseContext &context, const SourceLocation &location);

/// The structure type a TYPE_NAME token names, or null.
GlslType *typeNameType(const TokenValue &token);

/// The checks of a prototype followed by ";": function declarations belong
/// at global scope (except in GLSL 1.10 and ES 1.00), and a subroutine
/// implementation needs a body.
void checkPrototypeDeclaration(ParseContext &context, const NodeValue &prototype);

/// "precision p type;": the default precision of the innermost scope.
void declareDefaultPrecision(ParseContext &context, uint8_t precision, const TypeSpecifier &specifier);

} // namespace qa

#endif // QA_CORE_GLSL_FE_SEMANTICS_DECLARATIONACTIONS_H
