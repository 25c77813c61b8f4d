/*===- core/arb/grammar/FragmentProgram.y - The assembly fragment program grammar //
//
// The LALR(1) grammar of "!!ARBfp1.0" programs. It has no error
// productions: the first token it cannot continue with ends the parse with
// "syntax error". Every action hands its construct to ArbGrammarActions,
// which tests it, reports what is wrong and builds what it can; those
// reports never end the parse. Beside the vertex grammar's language it
// has texture instructions, KIL, saturating forms, colour letters in
// swizzles and masks, and indexed colour outputs; it has no address
// registers and no relative addressing.
//
//===----------------------------------------------------------------------===*/

%code requires {
#include "core/arb/grammar/ArbGrammarActions.h"
}

%code {
#include "core/arb/grammar/ArbGrammar.h"

#include <cstdlib>
#include <cstring>

using namespace qa;

// The first 200 entries live in the parser's frame; the stacks double on
// the heap up to 10000 entries, past which the parse ends with "memory
// exhausted".
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

static int arbfplex(ArbGrammarValue* value, ArbGrammar* g);

static void arbfperror(ArbGrammar* g, const char* message) { reportParserLine(*g, message); }
}

%define api.pure full
%define api.prefix {arbfp}
%define api.token.prefix {ARBFP_}
%define api.value.type {qa::ArbGrammarValue}
%parse-param {qa::ArbGrammar* g}
%lex-param {qa::ArbGrammar* g}
/* One shift/reduce conflict, resolved by shifting: a destination's '.name'
   followed by "[" is the indexed form '.name[n]' of the colour outputs,
   never a subscript of the member. */
%expect 1

%token COMMA "," DOT "." DOTDOT ".." EQUALS "=" LBRACKET "[" RBRACKET "]"
%token LBRACE "{" RBRACE "}" MINUS "-" PLUS "+" SEMICOLON ";"
%token ALIAS ATTRIB END OPTION OUTPUT PARAM TEMP
%token ABS ABS_SAT ADD ADD_SAT CMP CMP_SAT COS COS_SAT DP3 DP3_SAT DP4 DP4_SAT
%token DPH DPH_SAT DST DST_SAT EX2 EX2_SAT FLR FLR_SAT FRC FRC_SAT LG2 LG2_SAT
%token LIT LIT_SAT LRP LRP_SAT MAD MAD_SAT MAX MAX_SAT MIN MIN_SAT MOV MOV_SAT
%token MUL MUL_SAT POW POW_SAT RCP RCP_SAT RSQ RSQ_SAT SCS SCS_SAT SGE SGE_SAT
%token SIN SIN_SAT SLT SLT_SAT SUB SUB_SAT SWZ SWZ_SAT TEX TEX_SAT TXB TXB_SAT
%token TXP TXP_SAT XPD XPD_SAT KIL
%token IDENT INTEGER FLOAT

/* An identifier is a heap copy until an action takes it; one the parse
   leaves on its stack is freed here. */
%destructor { std::free($$.text); } IDENT

%start program

%%

program
    : optionSequence statementSequence END { finishProgram(*g); }
    ;

optionSequence
    : optionSequence OPTION IDENT ";" { applyFragmentProgramOption(*g, $3.text); }
    | optionSequence OPTION IDENT {
        reportLine(*g, ArbMessage::MissingSemicolon);
        std::free($3.text);
      }
    | %empty
    ;

statementSequence
    : statementSequence statement
    | %empty
    ;

statement
    : instruction ";"
    | declaration ";"
    | instruction { reportLine(*g, ArbMessage::MissingSemicolon); }
    | declaration { reportLine(*g, ArbMessage::MissingSemicolon); }
    ;

instruction
    : aluInstruction
    | textureInstruction
    ;

aluInstruction
    : vectorInstruction
    | scalarInstruction
    | twoSourceInstruction
    | scalarPairInstruction
    | threeSourceInstruction
    | swizzleInstruction
    ;

textureInstruction
    : sampleInstruction
    | killInstruction
    ;

vectorInstruction
    : vectorOp destinationOperand "," optionalSign sourceOperand {
        emitVectorInstruction(*g, $1.integer, $2.operand, $4.integer, $5.operand);
      }
    ;

vectorOp
    : ABS { $$.integer = kArbOpABS; }
    | ABS_SAT { $$.integer = kArbOpABS_SAT; }
    | FLR { $$.integer = kArbOpFLR; }
    | FLR_SAT { $$.integer = kArbOpFLR_SAT; }
    | FRC { $$.integer = kArbOpFRC; }
    | FRC_SAT { $$.integer = kArbOpFRC_SAT; }
    | LIT { $$.integer = kArbOpLIT; }
    | LIT_SAT { $$.integer = kArbOpLIT_SAT; }
    | MOV { $$.integer = kArbOpMOV; }
    | MOV_SAT { $$.integer = kArbOpMOV_SAT; }
    ;

scalarInstruction
    : scalarOp destinationOperand "," optionalSign sourceOperand {
        emitScalarInstruction(*g, $1.integer, $2.operand, $4.integer, $5.operand);
      }
    ;

scalarOp
    : COS { $$.integer = kArbOpCOS; }
    | COS_SAT { $$.integer = kArbOpCOS_SAT; }
    | EX2 { $$.integer = kArbOpEX2; }
    | EX2_SAT { $$.integer = kArbOpEX2_SAT; }
    | LG2 { $$.integer = kArbOpLG2; }
    | LG2_SAT { $$.integer = kArbOpLG2_SAT; }
    | RCP { $$.integer = kArbOpRCP; }
    | RCP_SAT { $$.integer = kArbOpRCP_SAT; }
    | RSQ { $$.integer = kArbOpRSQ; }
    | RSQ_SAT { $$.integer = kArbOpRSQ_SAT; }
    | SIN { $$.integer = kArbOpSIN; }
    | SIN_SAT { $$.integer = kArbOpSIN_SAT; }
    | SCS { $$.integer = kArbOpSCS; }
    | SCS_SAT { $$.integer = kArbOpSCS_SAT; }
    ;

twoSourceInstruction
    : twoSourceOp destinationOperand "," optionalSign sourceOperand "," optionalSign sourceOperand {
        emitTwoSourceInstruction(*g, $1.integer, $2.operand, $4.integer, $5.operand, $7.integer,
                                 $8.operand);
      }
    ;

twoSourceOp
    : ADD { $$.integer = kArbOpADD; }
    | ADD_SAT { $$.integer = kArbOpADD_SAT; }
    | DP3 { $$.integer = kArbOpDP3; }
    | DP3_SAT { $$.integer = kArbOpDP3_SAT; }
    | DP4 { $$.integer = kArbOpDP4; }
    | DP4_SAT { $$.integer = kArbOpDP4_SAT; }
    | DPH { $$.integer = kArbOpDPH; }
    | DPH_SAT { $$.integer = kArbOpDPH_SAT; }
    | DST { $$.integer = kArbOpDST; }
    | DST_SAT { $$.integer = kArbOpDST_SAT; }
    | MAX { $$.integer = kArbOpMAX; }
    | MAX_SAT { $$.integer = kArbOpMAX_SAT; }
    | MIN { $$.integer = kArbOpMIN; }
    | MIN_SAT { $$.integer = kArbOpMIN_SAT; }
    | MUL { $$.integer = kArbOpMUL; }
    | MUL_SAT { $$.integer = kArbOpMUL_SAT; }
    | SGE { $$.integer = kArbOpSGE; }
    | SGE_SAT { $$.integer = kArbOpSGE_SAT; }
    | SLT { $$.integer = kArbOpSLT; }
    | SLT_SAT { $$.integer = kArbOpSLT_SAT; }
    | SUB { $$.integer = kArbOpSUB; }
    | SUB_SAT { $$.integer = kArbOpSUB_SAT; }
    | XPD { $$.integer = kArbOpXPD; }
    | XPD_SAT { $$.integer = kArbOpXPD_SAT; }
    ;

scalarPairInstruction
    : scalarPairOp destinationOperand "," optionalSign sourceOperand "," optionalSign sourceOperand {
        emitPowInstruction(*g, $1.integer, $2.operand, $4.integer, $5.operand, $7.integer, $8.operand);
      }
    ;

scalarPairOp
    : POW { $$.integer = kArbOpPOW; }
    | POW_SAT { $$.integer = kArbOpPOW_SAT; }
    ;

threeSourceInstruction
    : threeSourceOp destinationOperand "," optionalSign sourceOperand "," optionalSign sourceOperand
      "," optionalSign sourceOperand {
        emitThreeSourceInstruction(*g, $1.integer, $2.operand, $4.integer, $5.operand, $7.integer,
                                   $8.operand, $10.integer, $11.operand);
      }
    ;

threeSourceOp
    : CMP { $$.integer = kArbOpCMP; }
    | CMP_SAT { $$.integer = kArbOpCMP_SAT; }
    | LRP { $$.integer = kArbOpLRP; }
    | LRP_SAT { $$.integer = kArbOpLRP_SAT; }
    | MAD { $$.integer = kArbOpMAD; }
    | MAD_SAT { $$.integer = kArbOpMAD_SAT; }
    ;

swizzleInstruction
    : swizzleOp destinationOperand "," sourceOperand "," extendedSwizzleComponent
      "," extendedSwizzleComponent "," extendedSwizzleComponent "," extendedSwizzleComponent {
        const int32_t components[4] = {$6.integer, $8.integer, $10.integer, $12.integer};
        emitSwizzleInstruction(*g, $1.integer, $2.operand, $4.operand, components);
      }
    ;

swizzleOp
    : SWZ { $$.integer = kArbOpSWZ; }
    | SWZ_SAT { $$.integer = kArbOpSWZ_SAT; }
    ;

sampleInstruction
    : sampleOp destinationOperand "," optionalSign sourceOperand "," textureUnit "," textureTarget {
        emitTextureInstruction(*g, $1.integer, $2.operand, $4.integer, $5.operand, $7.integer,
                               $9.integer);
      }
    ;

sampleOp
    : TEX { $$.integer = kArbOpTEX; }
    | TEX_SAT { $$.integer = kArbOpTEX_SAT; }
    | TXP { $$.integer = kArbOpTXP; }
    | TXP_SAT { $$.integer = kArbOpTXP_SAT; }
    | TXB { $$.integer = kArbOpTXB; }
    | TXB_SAT { $$.integer = kArbOpTXB_SAT; }
    ;

textureUnit
    : IDENT { $$.integer = textureUnit(*g, $1.text); }
    | IDENT "[" INTEGER "]" { $$.integer = textureUnitAt(*g, $1.text, $3.integer); }
    ;

textureTarget
    : IDENT { $$.integer = textureTarget(*g, $1.text); }
    ;

killInstruction
    : KIL optionalSign sourceOperand { emitKill(*g, $2.integer, $3.operand); }
    ;

extendedSwizzleComponent
    : optionalSign INTEGER { $$.integer = extendedSwizzleNumber(*g, $1.integer, $2.integer); }
    | optionalSign IDENT { $$.integer = extendedSwizzleName(*g, $1.integer, $2.text); }
    ;

sourceOperand
    : IDENT { $$.operand = identifierOperand(*g, $1.text); }
    | FLOAT { $$.operand = scalarConstantOperand(*g, $1.real); }
    | INTEGER { $$.operand = scalarConstantOperand(*g, float($1.integer)); }
    | "{" constantVectorList "}" { $$.operand = vectorConstantOperand(*g, $2.vector); }
    | sourceOperand "[" indexRange "]" {
        $$.operand = $1.operand;
        subscriptOperand(*g, $$.operand, $3.range);
      }
    | sourceOperand "." IDENT {
        $$.operand = $1.operand;
        selectSourceSuffix(*g, $$.operand, $3.text);
      }
    ;

destinationOperand
    : IDENT { $$.operand = identifierOperand(*g, $1.text); }
    | FLOAT { $$.operand = scalarConstantOperand(*g, $1.real); }
    | INTEGER { $$.operand = scalarConstantOperand(*g, float($1.integer)); }
    | "{" constantVectorList "}" { $$.operand = vectorConstantOperand(*g, $2.vector); }
    | destinationOperand "[" indexRange "]" {
        $$.operand = $1.operand;
        subscriptOperand(*g, $$.operand, $3.range);
      }
    | destinationOperand "." IDENT {
        $$.operand = $1.operand;
        selectDestinationSuffix(*g, $$.operand, $3.text);
      }
    | destinationOperand "." IDENT "[" INTEGER "]" {
        $$.operand = $1.operand;
        selectIndexedResult(*g, $$.operand, $3.text, $5.integer);
      }
    ;

indexRange
    : INTEGER { $$.range = indexRange(*g, $1.integer, $1.integer); }
    | INTEGER ".." INTEGER { $$.range = indexRange(*g, $1.integer, $3.integer); }
    ;

constantVectorList
    : optionalSign FLOAT { $$.vector = startConstantVector($1.integer, $2.real); }
    | optionalSign INTEGER { $$.vector = startConstantVector($1.integer, float($2.integer)); }
    | constantVectorList "," optionalSign FLOAT {
        $$.vector = $1.vector;
        appendConstantComponent(*g, $$.vector, $3.integer, $4.real);
      }
    | constantVectorList "," optionalSign INTEGER {
        $$.vector = $1.vector;
        appendConstantComponent(*g, $$.vector, $3.integer, float($4.integer));
      }
    ;

declaration
    : attribDeclaration
    | tempDeclaration
    | outputDeclaration
    | aliasDeclaration
    | paramDeclaration
    ;

attribDeclaration
    : ATTRIB IDENT "=" sourceOperand { declareAttrib(*g, $2.text, $4.operand); }
    ;

tempDeclaration
    : TEMP identifierList { declareTemporaries(*g); }
    ;

outputDeclaration
    : OUTPUT IDENT "=" destinationOperand { declareOutput(*g, $2.text, $4.operand); }
    ;

aliasDeclaration
    : ALIAS IDENT "=" IDENT { declareAlias(*g, $2.text, $4.text); }
    ;

paramDeclaration
    : PARAM IDENT "=" sourceOperand { declareParam(*g, $2.text, $4.operand); }
    | PARAM IDENT "=" signedConstant { declareParam(*g, $2.text, $4.operand); }
    | PARAM IDENT "[" optionalArraySize "]" "=" "{" paramItemList "}" {
        declareParamArray(*g, $2.text, $4.integer);
      }
    ;

identifierList
    : IDENT { addListName(*g, $1.text); }
    | identifierList "," IDENT { addListName(*g, $3.text); }
    ;

paramItemList
    : sourceOperand { appendParamListItem(*g, $1.operand); }
    | signedConstant { appendParamListItem(*g, $1.operand); }
    | paramItemList "," sourceOperand { appendParamListItem(*g, $3.operand); }
    | paramItemList "," signedConstant { appendParamListItem(*g, $3.operand); }
    ;

optionalSign
    : "+" { $$.integer = 1; }
    | "-" { $$.integer = -1; }
    | %empty { $$.integer = 1; }
    ;

optionalArraySize
    : INTEGER { $$.integer = $1.integer; }
    | %empty { $$.integer = -1; }
    ;

signedConstant
    : "+" INTEGER { $$.operand = scalarConstantOperand(*g, float($2.integer)); }
    | "+" FLOAT { $$.operand = scalarConstantOperand(*g, $2.real); }
    | "-" INTEGER { $$.operand = scalarConstantOperand(*g, -float($2.integer)); }
    | "-" FLOAT { $$.operand = scalarConstantOperand(*g, -$2.real); }
    ;

%%

namespace {

struct Keyword {
  const char* name;
  int token;
};

/// The keywords: statements, instructions, their saturating forms, KIL.
/// Searched in order.
constexpr Keyword kKeywords[] = {
    {"ALIAS", ARBFP_ALIAS}, {"ATTRIB", ARBFP_ATTRIB}, {"END", ARBFP_END}, {"OPTION", ARBFP_OPTION},
    {"OUTPUT", ARBFP_OUTPUT}, {"PARAM", ARBFP_PARAM}, {"TEMP", ARBFP_TEMP}, {"ABS", ARBFP_ABS},
    {"ADD", ARBFP_ADD}, {"CMP", ARBFP_CMP}, {"COS", ARBFP_COS}, {"DP3", ARBFP_DP3},
    {"DP4", ARBFP_DP4}, {"DPH", ARBFP_DPH}, {"DST", ARBFP_DST}, {"EX2", ARBFP_EX2},
    {"FLR", ARBFP_FLR}, {"FRC", ARBFP_FRC}, {"LG2", ARBFP_LG2}, {"LIT", ARBFP_LIT},
    {"LRP", ARBFP_LRP}, {"MAD", ARBFP_MAD}, {"MAX", ARBFP_MAX}, {"MIN", ARBFP_MIN},
    {"MOV", ARBFP_MOV}, {"MUL", ARBFP_MUL}, {"POW", ARBFP_POW}, {"RCP", ARBFP_RCP},
    {"RSQ", ARBFP_RSQ}, {"SCS", ARBFP_SCS}, {"SGE", ARBFP_SGE}, {"SIN", ARBFP_SIN},
    {"SLT", ARBFP_SLT}, {"SUB", ARBFP_SUB}, {"SWZ", ARBFP_SWZ}, {"TEX", ARBFP_TEX},
    {"TXB", ARBFP_TXB}, {"TXP", ARBFP_TXP}, {"XPD", ARBFP_XPD}, {"ABS_SAT", ARBFP_ABS_SAT},
    {"ADD_SAT", ARBFP_ADD_SAT}, {"CMP_SAT", ARBFP_CMP_SAT}, {"COS_SAT", ARBFP_COS_SAT},
    {"DP3_SAT", ARBFP_DP3_SAT}, {"DP4_SAT", ARBFP_DP4_SAT}, {"DPH_SAT", ARBFP_DPH_SAT},
    {"DST_SAT", ARBFP_DST_SAT}, {"EX2_SAT", ARBFP_EX2_SAT}, {"FLR_SAT", ARBFP_FLR_SAT},
    {"FRC_SAT", ARBFP_FRC_SAT}, {"LG2_SAT", ARBFP_LG2_SAT}, {"LIT_SAT", ARBFP_LIT_SAT},
    {"LRP_SAT", ARBFP_LRP_SAT}, {"MAD_SAT", ARBFP_MAD_SAT}, {"MAX_SAT", ARBFP_MAX_SAT},
    {"MIN_SAT", ARBFP_MIN_SAT}, {"MOV_SAT", ARBFP_MOV_SAT}, {"MUL_SAT", ARBFP_MUL_SAT},
    {"POW_SAT", ARBFP_POW_SAT}, {"RCP_SAT", ARBFP_RCP_SAT}, {"RSQ_SAT", ARBFP_RSQ_SAT},
    {"SCS_SAT", ARBFP_SCS_SAT}, {"SGE_SAT", ARBFP_SGE_SAT}, {"SIN_SAT", ARBFP_SIN_SAT},
    {"SLT_SAT", ARBFP_SLT_SAT}, {"SUB_SAT", ARBFP_SUB_SAT}, {"SWZ_SAT", ARBFP_SWZ_SAT},
    {"TEX_SAT", ARBFP_TEX_SAT}, {"TXB_SAT", ARBFP_TXB_SAT}, {"TXP_SAT", ARBFP_TXP_SAT},
    {"XPD_SAT", ARBFP_XPD_SAT}, {"KIL", ARBFP_KIL},
};

static_assert(sizeof(kKeywords) / sizeof(kKeywords[0]) == 72, "72 fragment program keywords");

/// The keyword's token, or IDENT.
int keywordToken(const char* text) {
  for (const Keyword& keyword : kKeywords)
    if (std::strcmp(text, keyword.name) == 0)
      return keyword.token;
  return ARBFP_IDENT;
}

/// The grammar token of each punctuation kind of the lexer, in kind order.
constexpr int kPunctuation[] = {
    ARBFP_COMMA,  ARBFP_DOT,    ARBFP_DOTDOT, ARBFP_EQUALS, ARBFP_LBRACKET,  ARBFP_RBRACKET,
    ARBFP_LBRACE, ARBFP_RBRACE, ARBFP_MINUS,  ARBFP_PLUS,   ARBFP_SEMICOLON,
};

} // namespace

/// The next grammar token with its value; 0 at the end of the input.
static int nextFragmentProgramToken(ArbGrammarValue& value, ArbGrammar& g) {
  ArbTokenKind kind;
  if (!nextLexerToken(g, kind))
    return ARBFP_YYEOF;
  switch (kind) {
  case ArbTokenKind::Identifier: {
    int token = keywordToken(currentTokenText(g));
    if (token != ARBFP_IDENT)
      return token;
    return takeTokenValue(g, kind, value) ? ARBFP_IDENT : ARBFP_YYEOF;
  }
  case ArbTokenKind::Integer:
    takeTokenValue(g, kind, value);
    return ARBFP_INTEGER;
  case ArbTokenKind::Float:
    takeTokenValue(g, kind, value);
    return ARBFP_FLOAT;
  default:
    return kPunctuation[uint32_t(kind)];
  }
}

static int arbfplex(ArbGrammarValue* value, ArbGrammar* g) { return nextFragmentProgramToken(*value, *g); }

namespace qa {

int parseFragmentProgram(GlContext* ctx) {
  ArbGrammar grammar(ctx, kArbFragmentKind);
  return arbfpparse(&grammar);
}

} // namespace qa
