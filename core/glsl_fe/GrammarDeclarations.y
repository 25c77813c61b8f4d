/*===- core/glsl_fe/GrammarDeclarations.y - Declaration rules -----------===//
//
// The declaration, type, structure, initializer and qualifier rules,
// appended to the rules of Grammar.y when the build assembles the grammar.
// Their actions are the operations of DeclarationActions.h and the
// ParseContext. The nonterminals used by Grammar.y are declaration,
// function_prototype, fully_specified_type and initializer.
//
//===----------------------------------------------------------------------===*/

declaration
    : function_prototype SEMICOLON {
        $$.value.node = context->handleFunctionPrototype($1.value);
      }
    | init_declarator_list SEMICOLON {
        $$.value.node = $1.value.node;
      }
    | invariant_declarator_list SEMICOLON {
        $$.value.node = nullptr;
      }
    | PRECISION precision_qualifier basic_type_specifier SEMICOLON {
        declareDefaultPrecision(*context, $2.value.precision, $3.value.specifier);
        $$.value.node = nullptr;
      }
    | type_qualifier SEMICOLON {
        $$.value.node = nullptr;
      }
    | block_structure SEMICOLON {
        declareInterfaceBlock(*context, $1.qualifier, $1.token, $1.type, nullptr, nullptr);
        $$.value.node = nullptr;
      }
    | block_structure IDENTIFIER SEMICOLON {
        declareInterfaceBlock(*context, $1.qualifier, $1.token, $1.type, &$2.token, nullptr);
        $$.value.node = nullptr;
      }
    | block_structure IDENTIFIER array_specifier SEMICOLON {
        declareInterfaceBlock(*context, $1.qualifier, $1.token, $1.type, &$2.token, &$3.value);
        $$.value.node = nullptr;
      }
    ;

block_structure
    : type_qualifier IDENTIFIER LEFT_BRACE struct_declaration_list RIGHT_BRACE {
        $$.qualifier = $1.qualifier;
        $$.token = $2.token;
        $$.type = $4.type;
      }
    ;

invariant_declarator_list
    : type_qualifier IDENTIFIER {
        markInvariant(*context, $1.qualifier, $2.token);
      }
    | invariant_declarator_list COMMA IDENTIFIER {
        markInvariant(*context, $1.qualifier, $3.token);
      }
    ;

function_prototype
    : function_declarator RIGHT_PAREN
    ;

function_declarator
    : function_header
    | function_header_with_parameters
    ;

function_header_with_parameters
    : function_header parameter_declaration {
        context->appendFunctionParameter($$.value, $2.token, $2.type);
      }
    | function_header_with_parameters COMMA parameter_declaration {
        context->appendFunctionParameter($$.value, $3.token, $3.type);
      }
    ;

function_header
    : fully_specified_type IDENTIFIER LEFT_PAREN {
        context->beginFunctionHeader($$.value, $1.type, $2.token);
      }
    ;

parameter_declaration
    : fully_specified_type IDENTIFIER array_specifier {
        $$.type = applyArraySizes($1.type, $3.value);
        $$.token = $2.token;
      }
    | fully_specified_type IDENTIFIER {
        $$.type = $1.type;
        $$.token = $2.token;
      }
    | fully_specified_type {
        $$.token.literal.string = nullptr;
      }
    ;

init_declarator_list
    : single_declaration
    | init_declarator_list COMMA IDENTIFIER {
        TreeNode *declared = declareQualifiedVariable(*context, $3.token, $1.type, nullptr, nullptr);
        $$.value.node = context->growAggregate($1.value.node, declared, $3.token.location);
      }
    | init_declarator_list COMMA IDENTIFIER array_specifier {
        TreeNode *declared = declareQualifiedVariable(*context, $3.token, $1.type, &$4.value, nullptr);
        $$.value.node = context->growAggregate($1.value.node, declared, $3.token.location);
      }
    | init_declarator_list COMMA IDENTIFIER array_specifier EQUAL initializer {
        TreeNode *declared = declareQualifiedVariable(*context, $3.token, $1.type, &$4.value, $6.value.node);
        $$.value.node = context->growAggregate($1.value.node, declared, $3.token.location);
      }
    | init_declarator_list COMMA IDENTIFIER EQUAL initializer {
        TreeNode *declared = declareQualifiedVariable(*context, $3.token, $1.type, nullptr, $5.value.node);
        $$.value.node = context->growAggregate($1.value.node, declared, $3.token.location);
      }
    ;

single_declaration
    : fully_specified_type {
        $$.value.node = nullptr;
      }
    | fully_specified_type IDENTIFIER {
        $$.value.node = declareQualifiedVariable(*context, $2.token, $1.type, nullptr, nullptr);
      }
    | fully_specified_type IDENTIFIER array_specifier {
        $$.value.node = declareQualifiedVariable(*context, $2.token, $1.type, &$3.value, nullptr);
      }
    | fully_specified_type IDENTIFIER array_specifier EQUAL initializer {
        $$.value.node = declareQualifiedVariable(*context, $2.token, $1.type, &$3.value, $5.value.node);
      }
    | fully_specified_type IDENTIFIER EQUAL initializer {
        $$.value.node = declareQualifiedVariable(*context, $2.token, $1.type, nullptr, $4.value.node);
      }
    ;

fully_specified_type
    : type_specifier
    | type_qualifier type_specifier {
        $$.type = applyQualifiers(*context, $1.qualifier, $2.type);
      }
    ;

type_qualifier
    : single_type_qualifier
    | type_qualifier single_type_qualifier {
        mergeQualifiers($$.qualifier, $2.qualifier);
      }
    ;

single_type_qualifier
    : storage_qualifier
    | layout_qualifier
    | precision_qualifier {
        makePrecisionQualifier($$.qualifier, $1.value.location, $1.value.precision);
      }
    | SMOOTH        { makeInterpolationQualifier($$.qualifier, $1.token, Interpolation::Smooth); }
    | FLAT          { makeInterpolationQualifier($$.qualifier, $1.token, Interpolation::Flat); }
    | NOPERSPECTIVE { makeInterpolationQualifier($$.qualifier, $1.token, Interpolation::NoPerspective); }
    | INVARIANT     { makeInvariantQualifier($$.qualifier, $1.token); }
    | PRECISE       { makePreciseQualifier($$.qualifier, $1.token); }
    ;

storage_qualifier
    : CONST     { makeStorageQualifier($$.qualifier, $1.token, uint8_t(StorageKeyword::Const)); }
    | IN        { makeStorageQualifier($$.qualifier, $1.token, uint8_t(StorageKeyword::In)); }
    | OUT       { makeStorageQualifier($$.qualifier, $1.token, uint8_t(StorageKeyword::Out)); }
    | INOUT     { makeStorageQualifier($$.qualifier, $1.token, uint8_t(StorageKeyword::InOut)); }
    | UNIFORM   { makeStorageQualifier($$.qualifier, $1.token, uint8_t(StorageKeyword::Uniform)); }
    | BUFFER    { makeStorageQualifier($$.qualifier, $1.token, uint8_t(StorageKeyword::Buffer)); }
    | SHARED    { makeStorageQualifier($$.qualifier, $1.token, uint8_t(StorageKeyword::Shared)); }
    | ATTRIBUTE { makeStorageQualifier($$.qualifier, $1.token, kKeywordAttribute); }
    | VARYING   { makeStorageQualifier($$.qualifier, $1.token, kKeywordVarying); }
    | CENTROID  { makeAuxiliaryQualifier($$.qualifier, $1.token, AuxiliaryQualifier::Centroid); }
    | SAMPLE    { makeAuxiliaryQualifier($$.qualifier, $1.token, AuxiliaryQualifier::Sample); }
    | PATCH     { makeAuxiliaryQualifier($$.qualifier, $1.token, AuxiliaryQualifier::Patch); }
    | COHERENT  { makeMemoryQualifier($$.qualifier, $1.token, MemoryCoherent); }
    | VOLATILE  { makeMemoryQualifier($$.qualifier, $1.token, MemoryVolatile); }
    | RESTRICT  { makeMemoryQualifier($$.qualifier, $1.token, MemoryRestrict); }
    | READONLY  { makeMemoryQualifier($$.qualifier, $1.token, MemoryReadOnly); }
    | WRITEONLY { makeMemoryQualifier($$.qualifier, $1.token, MemoryWriteOnly); }
    ;

precision_qualifier
    : HIGH_PRECISION   { $$.value.precision = uint8_t(Precision::High); $$.value.location = $1.token.location; }
    | MEDIUM_PRECISION { $$.value.precision = uint8_t(Precision::Medium); $$.value.location = $1.token.location; }
    | LOW_PRECISION    { $$.value.precision = uint8_t(Precision::Low); $$.value.location = $1.token.location; }
    ;

layout_qualifier
    : LAYOUT LEFT_PAREN layout_qualifier_id_list RIGHT_PAREN {
        $$.qualifier = $3.qualifier;
      }
    ;

layout_qualifier_id_list
    : layout_qualifier_id
    | layout_qualifier_id_list COMMA layout_qualifier_id {
        mergeQualifiers($$.qualifier, $3.qualifier);
      }
    ;

layout_qualifier_id
    : layout_word
    | IDENTIFIER {
        makeNamedLayout(*context, $$.qualifier, $1.token, nullptr);
      }
    | IDENTIFIER EQUAL constant_expression {
        makeNamedLayout(*context, $$.qualifier, $1.token, $3.value.node);
      }
    | layout_value_word EQUAL constant_expression {
        makeLayoutValue(*context, $$.qualifier, $1.token, LayoutValueWord($1.value.op), $3.value.node);
      }
    ;

layout_value_word
    : LOCATION      { $$.value.op = uint16_t(LayoutValueWord::Location); }
    | INDEX         { $$.value.op = uint16_t(LayoutValueWord::Index); }
    | COMPONENT     { $$.value.op = uint16_t(LayoutValueWord::Component); }
    | BINDING       { $$.value.op = uint16_t(LayoutValueWord::Binding); }
    | OFFSET        { $$.value.op = uint16_t(LayoutValueWord::Offset); }
    | SET           { $$.value.op = uint16_t(LayoutValueWord::Set); }
    | ALIGN         { $$.value.op = uint16_t(LayoutValueWord::Align); }
    | STREAM        { $$.value.op = uint16_t(LayoutValueWord::Stream); }
    | MAX_VERTICES  { $$.value.op = uint16_t(LayoutValueWord::MaxVertices); }
    | INVOCATIONS   { $$.value.op = uint16_t(LayoutValueWord::Invocations); }
    | VERTICES      { $$.value.op = uint16_t(LayoutValueWord::Vertices); }
    | LOCAL_SIZE_X  { $$.value.op = uint16_t(LayoutValueWord::LocalSizeX); }
    | LOCAL_SIZE_Y  { $$.value.op = uint16_t(LayoutValueWord::LocalSizeY); }
    | LOCAL_SIZE_Z  { $$.value.op = uint16_t(LayoutValueWord::LocalSizeZ); }
    | XFB_BUFFER    { $$.value.op = uint16_t(LayoutValueWord::XfbBuffer); }
    | XFB_STRIDE    { $$.value.op = uint16_t(LayoutValueWord::XfbStride); }
    | XFB_OFFSET    { $$.value.op = uint16_t(LayoutValueWord::XfbOffset); }
    ;

layout_word
    : STD140                  { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::Std140); }
    | LAYOUT_SHARED           { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::Shared); }
    | PACKED                  { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::Packed); }
    | STD430                  { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::Std430); }
    | ROW_MAJOR               { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::RowMajor); }
    | COLUMN_MAJOR            { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::ColumnMajor); }
    | ORIGIN_UPPER_LEFT       { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::OriginUpperLeft); }
    | PIXEL_CENTER_INTEGER    { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::PixelCenterInteger); }
    | POINTS                  { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::Points); }
    | LINES                   { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::Lines); }
    | LINES_ADJACENCY         { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::LinesAdjacency); }
    | TRIANGLES_ADJACENCY     { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::TrianglesAdjacency); }
    | LINE_STRIP              { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::LineStrip); }
    | TRIANGLE_STRIP          { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::TriangleStrip); }
    | TRIANGLES               { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::Triangles); }
    | QUADS                   { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::Quads); }
    | ISOLINES                { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::Isolines); }
    | EQUAL_SPACING           { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::EqualSpacing); }
    | FRACTIONAL_EVEN_SPACING { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::FractionalEvenSpacing); }
    | FRACTIONAL_ODD_SPACING  { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::FractionalOddSpacing); }
    | CW                      { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::Cw); }
    | CCW                     { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::Ccw); }
    | POINT_MODE              { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::PointMode); }
    | DEPTH_ANY               { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::DepthAny); }
    | DEPTH_UNCHANGED         { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::DepthUnchanged); }
    | DEPTH_GREATER           { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::DepthGreater); }
    | DEPTH_LESS              { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::DepthLess); }
    | EARLY_FRAGMENT_TESTS    { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::EarlyFragmentTests); }
    | RGBA32F        { makeImageFormatLayout(*context, $$.qualifier, $1.token, "rgba32f"); }
    | RGBA16F        { makeImageFormatLayout(*context, $$.qualifier, $1.token, "rgba16f"); }
    | RG32F          { makeImageFormatLayout(*context, $$.qualifier, $1.token, "rg32f"); }
    | RG16F          { makeImageFormatLayout(*context, $$.qualifier, $1.token, "rg16f"); }
    | R11F_G11F_B10F { makeImageFormatLayout(*context, $$.qualifier, $1.token, "r11f_g11f_b10f"); }
    | R32F           { makeImageFormatLayout(*context, $$.qualifier, $1.token, "r32f"); }
    | R16F           { makeImageFormatLayout(*context, $$.qualifier, $1.token, "r16f"); }
    | RGBA16         { makeImageFormatLayout(*context, $$.qualifier, $1.token, "rgba16"); }
    | RGB10_A2       { makeImageFormatLayout(*context, $$.qualifier, $1.token, "rgb10_a2"); }
    | RGBA8          { makeImageFormatLayout(*context, $$.qualifier, $1.token, "rgba8"); }
    | RG16           { makeImageFormatLayout(*context, $$.qualifier, $1.token, "rg16"); }
    | RG8            { makeImageFormatLayout(*context, $$.qualifier, $1.token, "rg8"); }
    | R16            { makeImageFormatLayout(*context, $$.qualifier, $1.token, "r16"); }
    | R8             { makeImageFormatLayout(*context, $$.qualifier, $1.token, "r8"); }
    | RGBA16_SNORM   { makeImageFormatLayout(*context, $$.qualifier, $1.token, "rgba16_snorm"); }
    | RGBA8_SNORM    { makeImageFormatLayout(*context, $$.qualifier, $1.token, "rgba8_snorm"); }
    | RG16_SNORM     { makeImageFormatLayout(*context, $$.qualifier, $1.token, "rg16_snorm"); }
    | RG8_SNORM      { makeImageFormatLayout(*context, $$.qualifier, $1.token, "rg8_snorm"); }
    | R16_SNORM      { makeImageFormatLayout(*context, $$.qualifier, $1.token, "r16_snorm"); }
    | R8_SNORM       { makeImageFormatLayout(*context, $$.qualifier, $1.token, "r8_snorm"); }
    | RGBA32I        { makeImageFormatLayout(*context, $$.qualifier, $1.token, "rgba32i"); }
    | RGBA16I        { makeImageFormatLayout(*context, $$.qualifier, $1.token, "rgba16i"); }
    | RGBA8I         { makeImageFormatLayout(*context, $$.qualifier, $1.token, "rgba8i"); }
    | RG32I          { makeImageFormatLayout(*context, $$.qualifier, $1.token, "rg32i"); }
    | RG16I          { makeImageFormatLayout(*context, $$.qualifier, $1.token, "rg16i"); }
    | RG8I           { makeImageFormatLayout(*context, $$.qualifier, $1.token, "rg8i"); }
    | R32I           { makeImageFormatLayout(*context, $$.qualifier, $1.token, "r32i"); }
    | R16I           { makeImageFormatLayout(*context, $$.qualifier, $1.token, "r16i"); }
    | R8I            { makeImageFormatLayout(*context, $$.qualifier, $1.token, "r8i"); }
    | RGBA32UI       { makeImageFormatLayout(*context, $$.qualifier, $1.token, "rgba32ui"); }
    | RGBA16UI       { makeImageFormatLayout(*context, $$.qualifier, $1.token, "rgba16ui"); }
    | RGB10_A2UI     { makeImageFormatLayout(*context, $$.qualifier, $1.token, "rgb10_a2ui"); }
    | RGBA8UI        { makeImageFormatLayout(*context, $$.qualifier, $1.token, "rgba8ui"); }
    | RG32UI         { makeImageFormatLayout(*context, $$.qualifier, $1.token, "rg32ui"); }
    | RG16UI         { makeImageFormatLayout(*context, $$.qualifier, $1.token, "rg16ui"); }
    | RG8UI          { makeImageFormatLayout(*context, $$.qualifier, $1.token, "rg8ui"); }
    | R32UI          { makeImageFormatLayout(*context, $$.qualifier, $1.token, "r32ui"); }
    | R16UI          { makeImageFormatLayout(*context, $$.qualifier, $1.token, "r16ui"); }
    | R8UI           { makeImageFormatLayout(*context, $$.qualifier, $1.token, "r8ui"); }
    | SIZE1X8        { makeImageFormatLayout(*context, $$.qualifier, $1.token, "size1x8"); }
    | SIZE1X16       { makeImageFormatLayout(*context, $$.qualifier, $1.token, "size1x16"); }
    | SIZE1X32       { makeImageFormatLayout(*context, $$.qualifier, $1.token, "size1x32"); }
    | SIZE2X32       { makeImageFormatLayout(*context, $$.qualifier, $1.token, "size2x32"); }
    | SIZE4X32       { makeImageFormatLayout(*context, $$.qualifier, $1.token, "size4x32"); }
    ;

type_specifier
    : type_specifier_nonarray
    | type_specifier_nonarray array_specifier {
        $$.type = applyArraySizes($1.type, $2.value);
      }
    ;

type_specifier_nonarray
    : basic_type_specifier {
        const TypeSpecifier &specifier = $1.value.specifier;
        $$.type.type = specifier.structType ? specifier.structType : context->makeSpecifiedType(specifier);
        $$.type.location = specifier.location;
      }
    | struct_specifier
    ;

array_specifier
    : LEFT_BRACKET RIGHT_BRACKET {
        $$.value.arraySizes.sizes = nullptr;
        appendArraySize(*context, $$.value, nullptr, $1.token.location);
      }
    | LEFT_BRACKET constant_expression RIGHT_BRACKET {
        $$.value.arraySizes.sizes = nullptr;
        appendArraySize(*context, $$.value, $2.value.node, $1.token.location);
      }
    | array_specifier LEFT_BRACKET RIGHT_BRACKET {
        appendArraySize(*context, $$.value, nullptr, $2.token.location);
      }
    | array_specifier LEFT_BRACKET constant_expression RIGHT_BRACKET {
        appendArraySize(*context, $$.value, $3.value.node, $2.token.location);
      }
    ;

struct_specifier
    : STRUCT IDENTIFIER LEFT_BRACE struct_declaration_list RIGHT_BRACE {
        $$.type = $4.type;
        finishStructure(*context, $$.type, &$2.token);
      }
    | STRUCT LEFT_BRACE struct_declaration_list RIGHT_BRACE {
        $$.type = $3.type;
        finishStructure(*context, $$.type, nullptr);
      }
    ;

struct_declaration_list
    : struct_declaration
    | struct_declaration_list struct_declaration {
        appendStructureMembers($$.type, $2.type);
      }
    ;

struct_declaration
    : struct_declarator_list SEMICOLON
    ;

struct_declarator_list
    : fully_specified_type struct_declarator {
        beginStructure($$.type, $1.type.location);
        $$.value.specifier.structType = $1.type.type;
        addStructureMember(*context, $$.type, $1.type, $2.token, $2.value.arraySizes.sizes ? &$2.value : nullptr);
      }
    | struct_declarator_list COMMA struct_declarator {
        TypeValue member{$1.value.specifier.structType, $1.type.location};
        addStructureMember(*context, $$.type, member, $3.token, $3.value.arraySizes.sizes ? &$3.value : nullptr);
      }
    ;

struct_declarator
    : IDENTIFIER {
        $$.value.arraySizes.sizes = nullptr;
      }
    | IDENTIFIER array_specifier {
        $$.token = $1.token;
        $$.value = $2.value;
      }
    ;

basic_type_specifier
    : VOID   { context->setSpecifier($$.value, $1.token, BasicType::Void, 1, 1); }
    | FLOAT  { context->setSpecifier($$.value, $1.token, BasicType::Float, 1, 1); }
    | INT    { context->setSpecifier($$.value, $1.token, BasicType::Int, 1, 1); }
    | UINT   { context->setSpecifier($$.value, $1.token, BasicType::Uint, 1, 1); }
    | BOOL   { context->setSpecifier($$.value, $1.token, BasicType::Bool, 1, 1); }
    | DOUBLE { context->setSpecifier($$.value, $1.token, BasicType::Double, 1, 1); }
    | VEC2   { context->setSpecifier($$.value, $1.token, BasicType::Float, 2, 1); }
    | VEC3   { context->setSpecifier($$.value, $1.token, BasicType::Float, 3, 1); }
    | VEC4   { context->setSpecifier($$.value, $1.token, BasicType::Float, 4, 1); }
    | BVEC2  { context->setSpecifier($$.value, $1.token, BasicType::Bool, 2, 1); }
    | BVEC3  { context->setSpecifier($$.value, $1.token, BasicType::Bool, 3, 1); }
    | BVEC4  { context->setSpecifier($$.value, $1.token, BasicType::Bool, 4, 1); }
    | IVEC2  { context->setSpecifier($$.value, $1.token, BasicType::Int, 2, 1); }
    | IVEC3  { context->setSpecifier($$.value, $1.token, BasicType::Int, 3, 1); }
    | IVEC4  { context->setSpecifier($$.value, $1.token, BasicType::Int, 4, 1); }
    | UVEC2  { context->setSpecifier($$.value, $1.token, BasicType::Uint, 2, 1); }
    | UVEC3  { context->setSpecifier($$.value, $1.token, BasicType::Uint, 3, 1); }
    | UVEC4  { context->setSpecifier($$.value, $1.token, BasicType::Uint, 4, 1); }
    | DVEC2  { context->setSpecifier($$.value, $1.token, BasicType::Double, 2, 1); }
    | DVEC3  { context->setSpecifier($$.value, $1.token, BasicType::Double, 3, 1); }
    | DVEC4  { context->setSpecifier($$.value, $1.token, BasicType::Double, 4, 1); }
    | MAT2   { context->setSpecifier($$.value, $1.token, BasicType::Float, 2, 2); }
    | MAT3   { context->setSpecifier($$.value, $1.token, BasicType::Float, 3, 3); }
    | MAT4   { context->setSpecifier($$.value, $1.token, BasicType::Float, 4, 4); }
    | MAT2X2 { context->setSpecifier($$.value, $1.token, BasicType::Float, 2, 2); }
    | MAT3X3 { context->setSpecifier($$.value, $1.token, BasicType::Float, 3, 3); }
    | MAT4X4 { context->setSpecifier($$.value, $1.token, BasicType::Float, 4, 4); }
    | MAT2X3 { context->setSpecifier($$.value, $1.token, BasicType::Float, 3, 2); }
    | MAT2X4 { context->setSpecifier($$.value, $1.token, BasicType::Float, 4, 2); }
    | MAT3X2 { context->setSpecifier($$.value, $1.token, BasicType::Float, 2, 3); }
    | MAT3X4 { context->setSpecifier($$.value, $1.token, BasicType::Float, 4, 3); }
    | MAT4X2 { context->setSpecifier($$.value, $1.token, BasicType::Float, 2, 4); }
    | MAT4X3 { context->setSpecifier($$.value, $1.token, BasicType::Float, 3, 4); }
    | YUVCSCSTANDARDEXT       { context->setSpecifier($$.value, $1.token, BasicType::YuvCscStandard, 1, 1); }
    | SAMPLER1D               { context->setSpecifier($$.value, $1.token, BasicType::Sampler1D, 1, 1); }
    | SAMPLER2D               { context->setSpecifier($$.value, $1.token, BasicType::Sampler2D, 1, 1); }
    | SAMPLER3D               { context->setSpecifier($$.value, $1.token, BasicType::Sampler3D, 1, 1); }
    | SAMPLERCUBE             { context->setSpecifier($$.value, $1.token, BasicType::SamplerCube, 1, 1); }
    | SAMPLER1DSHADOW         { context->setSpecifier($$.value, $1.token, BasicType::Sampler1DShadow, 1, 1); }
    | SAMPLER2DSHADOW         { context->setSpecifier($$.value, $1.token, BasicType::Sampler2DShadow, 1, 1); }
    | SAMPLERCUBESHADOW       { context->setSpecifier($$.value, $1.token, BasicType::SamplerCubeShadow, 1, 1); }
    | SAMPLER1DARRAY          { context->setSpecifier($$.value, $1.token, BasicType::Sampler1DArray, 1, 1); }
    | SAMPLER2DARRAY          { context->setSpecifier($$.value, $1.token, BasicType::Sampler2DArray, 1, 1); }
    | SAMPLERCUBEARRAY        { context->setSpecifier($$.value, $1.token, BasicType::SamplerCubeArray, 1, 1); }
    | SAMPLER1DARRAYSHADOW    { context->setSpecifier($$.value, $1.token, BasicType::Sampler1DArrayShadow, 1, 1); }
    | SAMPLER2DARRAYSHADOW    { context->setSpecifier($$.value, $1.token, BasicType::Sampler2DArrayShadow, 1, 1); }
    | SAMPLERCUBEARRAYSHADOW  { context->setSpecifier($$.value, $1.token, BasicType::SamplerCubeArrayShadow, 1, 1); }
    | ISAMPLER1D              { context->setSpecifier($$.value, $1.token, BasicType::ISampler1D, 1, 1); }
    | ISAMPLER2D              { context->setSpecifier($$.value, $1.token, BasicType::ISampler2D, 1, 1); }
    | ISAMPLER3D              { context->setSpecifier($$.value, $1.token, BasicType::ISampler3D, 1, 1); }
    | ISAMPLERCUBE            { context->setSpecifier($$.value, $1.token, BasicType::ISamplerCube, 1, 1); }
    | ISAMPLER1DARRAY         { context->setSpecifier($$.value, $1.token, BasicType::ISampler1DArray, 1, 1); }
    | ISAMPLER2DARRAY         { context->setSpecifier($$.value, $1.token, BasicType::ISampler2DArray, 1, 1); }
    | ISAMPLERCUBEARRAY       { context->setSpecifier($$.value, $1.token, BasicType::ISamplerCubeArray, 1, 1); }
    | USAMPLER1D              { context->setSpecifier($$.value, $1.token, BasicType::USampler1D, 1, 1); }
    | USAMPLER2D              { context->setSpecifier($$.value, $1.token, BasicType::USampler2D, 1, 1); }
    | USAMPLER3D              { context->setSpecifier($$.value, $1.token, BasicType::USampler3D, 1, 1); }
    | USAMPLERCUBE            { context->setSpecifier($$.value, $1.token, BasicType::USamplerCube, 1, 1); }
    | USAMPLER1DARRAY         { context->setSpecifier($$.value, $1.token, BasicType::USampler1DArray, 1, 1); }
    | USAMPLER2DARRAY         { context->setSpecifier($$.value, $1.token, BasicType::USampler2DArray, 1, 1); }
    | USAMPLERCUBEARRAY       { context->setSpecifier($$.value, $1.token, BasicType::USamplerCubeArray, 1, 1); }
    | SAMPLER2DMS             { context->setSpecifier($$.value, $1.token, BasicType::Sampler2DMS, 1, 1); }
    | SAMPLER2DMSARRAY        { context->setSpecifier($$.value, $1.token, BasicType::Sampler2DMSArray, 1, 1); }
    | ISAMPLER2DMS            { context->setSpecifier($$.value, $1.token, BasicType::ISampler2DMS, 1, 1); }
    | ISAMPLER2DMSARRAY       { context->setSpecifier($$.value, $1.token, BasicType::ISampler2DMSArray, 1, 1); }
    | USAMPLER2DMS            { context->setSpecifier($$.value, $1.token, BasicType::USampler2DMS, 1, 1); }
    | USAMPLER2DMSARRAY       { context->setSpecifier($$.value, $1.token, BasicType::USampler2DMSArray, 1, 1); }
    | SAMPLERBUFFER           { context->setSpecifier($$.value, $1.token, BasicType::SamplerBuffer, 1, 1); }
    | USAMPLERBUFFER          { context->setSpecifier($$.value, $1.token, BasicType::USamplerBuffer, 1, 1); }
    | ISAMPLERBUFFER          { context->setSpecifier($$.value, $1.token, BasicType::ISamplerBuffer, 1, 1); }
    | SAMPLER2DRECT           { context->setSpecifier($$.value, $1.token, BasicType::Sampler2DRect, 1, 1); }
    | SAMPLER2DRECTSHADOW     { context->setSpecifier($$.value, $1.token, BasicType::Sampler2DRectShadow, 1, 1); }
    | ISAMPLER2DRECT          { context->setSpecifier($$.value, $1.token, BasicType::ISampler2DRect, 1, 1); }
    | USAMPLER2DRECT          { context->setSpecifier($$.value, $1.token, BasicType::USampler2DRect, 1, 1); }
    | SAMPLEREXTERNALOES      { context->setSpecifier($$.value, $1.token, BasicType::SamplerExternalOES, 1, 1); }
    | SAMPLEREXTERNAL2DY2YEXT { context->setSpecifier($$.value, $1.token, BasicType::SamplerExternal2DY2Y, 1, 1); }
    | IMAGE1D                 { context->setSpecifier($$.value, $1.token, BasicType::Image1D, 1, 1); }
    | IIMAGE1D                { context->setSpecifier($$.value, $1.token, BasicType::IImage1D, 1, 1); }
    | UIMAGE1D                { context->setSpecifier($$.value, $1.token, BasicType::UImage1D, 1, 1); }
    | IMAGE2D                 { context->setSpecifier($$.value, $1.token, BasicType::Image2D, 1, 1); }
    | IIMAGE2D                { context->setSpecifier($$.value, $1.token, BasicType::IImage2D, 1, 1); }
    | UIMAGE2D                { context->setSpecifier($$.value, $1.token, BasicType::UImage2D, 1, 1); }
    | IMAGE3D                 { context->setSpecifier($$.value, $1.token, BasicType::Image3D, 1, 1); }
    | IIMAGE3D                { context->setSpecifier($$.value, $1.token, BasicType::IImage3D, 1, 1); }
    | UIMAGE3D                { context->setSpecifier($$.value, $1.token, BasicType::UImage3D, 1, 1); }
    | IMAGE2DRECT             { context->setSpecifier($$.value, $1.token, BasicType::Image2DRect, 1, 1); }
    | IIMAGE2DRECT            { context->setSpecifier($$.value, $1.token, BasicType::IImage2DRect, 1, 1); }
    | UIMAGE2DRECT            { context->setSpecifier($$.value, $1.token, BasicType::UImage2DRect, 1, 1); }
    | IMAGECUBE               { context->setSpecifier($$.value, $1.token, BasicType::ImageCube, 1, 1); }
    | IIMAGECUBE              { context->setSpecifier($$.value, $1.token, BasicType::IImageCube, 1, 1); }
    | UIMAGECUBE              { context->setSpecifier($$.value, $1.token, BasicType::UImageCube, 1, 1); }
    | IMAGEBUFFER             { context->setSpecifier($$.value, $1.token, BasicType::ImageBuffer, 1, 1); }
    | IIMAGEBUFFER            { context->setSpecifier($$.value, $1.token, BasicType::IImageBuffer, 1, 1); }
    | UIMAGEBUFFER            { context->setSpecifier($$.value, $1.token, BasicType::UImageBuffer, 1, 1); }
    | IMAGE1DARRAY            { context->setSpecifier($$.value, $1.token, BasicType::Image1DArray, 1, 1); }
    | IIMAGE1DARRAY           { context->setSpecifier($$.value, $1.token, BasicType::IImage1DArray, 1, 1); }
    | UIMAGE1DARRAY           { context->setSpecifier($$.value, $1.token, BasicType::UImage1DArray, 1, 1); }
    | IMAGE2DARRAY            { context->setSpecifier($$.value, $1.token, BasicType::Image2DArray, 1, 1); }
    | IIMAGE2DARRAY           { context->setSpecifier($$.value, $1.token, BasicType::IImage2DArray, 1, 1); }
    | UIMAGE2DARRAY           { context->setSpecifier($$.value, $1.token, BasicType::UImage2DArray, 1, 1); }
    | IMAGECUBEARRAY          { context->setSpecifier($$.value, $1.token, BasicType::ImageCubeArray, 1, 1); }
    | IIMAGECUBEARRAY         { context->setSpecifier($$.value, $1.token, BasicType::IImageCubeArray, 1, 1); }
    | UIMAGECUBEARRAY         { context->setSpecifier($$.value, $1.token, BasicType::UImageCubeArray, 1, 1); }
    | IMAGE2DMS               { context->setSpecifier($$.value, $1.token, BasicType::Image2DMS, 1, 1); }
    | IIMAGE2DMS              { context->setSpecifier($$.value, $1.token, BasicType::IImage2DMS, 1, 1); }
    | UIMAGE2DMS              { context->setSpecifier($$.value, $1.token, BasicType::UImage2DMS, 1, 1); }
    | IMAGE2DMSARRAY          { context->setSpecifier($$.value, $1.token, BasicType::Image2DMSArray, 1, 1); }
    | IIMAGE2DMSARRAY         { context->setSpecifier($$.value, $1.token, BasicType::IImage2DMSArray, 1, 1); }
    | UIMAGE2DMSARRAY         { context->setSpecifier($$.value, $1.token, BasicType::UImage2DMSArray, 1, 1); }
    | ATOMIC_UINT             { context->setSpecifier($$.value, $1.token, BasicType::AtomicUint, 1, 1); }
    | DMAT2                   { context->setSpecifier($$.value, $1.token, BasicType::Double, 2, 2); }
    | DMAT3                   { context->setSpecifier($$.value, $1.token, BasicType::Double, 3, 3); }
    | DMAT4                   { context->setSpecifier($$.value, $1.token, BasicType::Double, 4, 4); }
    | DMAT2X2                 { context->setSpecifier($$.value, $1.token, BasicType::Double, 2, 2); }
    | DMAT3X3                 { context->setSpecifier($$.value, $1.token, BasicType::Double, 3, 3); }
    | DMAT4X4                 { context->setSpecifier($$.value, $1.token, BasicType::Double, 4, 4); }
    | DMAT2X3                 { context->setSpecifier($$.value, $1.token, BasicType::Double, 3, 2); }
    | DMAT2X4                 { context->setSpecifier($$.value, $1.token, BasicType::Double, 4, 2); }
    | DMAT3X2                 { context->setSpecifier($$.value, $1.token, BasicType::Double, 2, 3); }
    | DMAT3X4                 { context->setSpecifier($$.value, $1.token, BasicType::Double, 4, 3); }
    | DMAT4X2                 { context->setSpecifier($$.value, $1.token, BasicType::Double, 2, 4); }
    | DMAT4X3                 { context->setSpecifier($$.value, $1.token, BasicType::Double, 3, 4); }
    | TYPE_NAME {
        context->setSpecifier($$.value, $1.token, BasicType::Structure, 1, 1);
        $$.value.specifier.structType = typeNameType($1.token);
      }
    ;

initializer
    : assignment_expression
    | LEFT_BRACE initializer_list RIGHT_BRACE {
        $$.value.node = $2.value.node;
      }
    | LEFT_BRACE initializer_list COMMA RIGHT_BRACE {
        $$.value.node = $2.value.node;
      }
    ;

initializer_list
    : initializer {
        $$.value.node = appendInitializer(*context, nullptr, $1.value.node);
      }
    | initializer_list COMMA initializer {
        $$.value.node = appendInitializer(*context, $1.value.node, $3.value.node);
      }
    ;
