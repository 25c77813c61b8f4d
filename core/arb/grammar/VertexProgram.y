/*===- core/arb/grammar/VertexProgram.y - The assembly vertex program grammar -===//
//
// The LALR(1) grammar of "!!ARBvp1.0" programs. It has no error
// productions: the first token it cannot continue with ends the parse with
// "syntax error". Every action hands its construct to ArbGrammarActions,
// which tests it, reports what is wrong and builds what it can; those
// reports never end the parse.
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

static int arbvplex(ArbGrammarValue* value, ArbGrammar* g);

static void arbvperror(ArbGrammar* g, const char* message) { reportParserLine(*g, message); }
}

%define api.pure full
%define api.prefix {arbvp}
%define api.token.prefix {ARBVP_}
%define api.value.type {qa::ArbGrammarValue}
%parse-param {qa::ArbGrammar* g}
%lex-param {qa::ArbGrammar* g}
%expect 0

%token COMMA "," DOT "." DOTDOT ".." EQUALS "=" LBRACKET "[" RBRACKET "]"
%token LBRACE "{" RBRACE "}" MINUS "-" PLUS "+" SEMICOLON ";"
%token ADDRESS ALIAS ATTRIB END OPTION OUTPUT PARAM TEMP
%token ABS ADD ARL DP3 DP4 DPH DST EX2 EXP FLR FRC LG2 LIT LOG MAD MAX MIN MOV
%token MUL POW RCP RSQ SGE SLT SUB SWZ XPD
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
    : optionSequence OPTION IDENT ";" { applyVertexProgramOption(*g, $3.text); }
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
    : scalarInstruction
    | vectorInstruction
    | scalarPairInstruction
    | twoSourceInstruction
    | threeSourceInstruction
    | swizzleInstruction
    | addressLoadInstruction
    ;

scalarInstruction
    : scalarOp destinationOperand "," optionalSign sourceOperand {
        emitScalarInstruction(*g, $1.integer, $2.operand, $4.integer, $5.operand);
      }
    ;

vectorInstruction
    : vectorOp destinationOperand "," optionalSign sourceOperand {
        emitVectorInstruction(*g, $1.integer, $2.operand, $4.integer, $5.operand);
      }
    ;

scalarPairInstruction
    : scalarPairOp destinationOperand "," optionalSign sourceOperand "," optionalSign sourceOperand {
        emitPowInstruction(*g, $1.integer, $2.operand, $4.integer, $5.operand, $7.integer, $8.operand);
      }
    ;

twoSourceInstruction
    : twoSourceOp destinationOperand "," optionalSign sourceOperand "," optionalSign sourceOperand {
        emitTwoSourceInstruction(*g, $1.integer, $2.operand, $4.integer, $5.operand, $7.integer,
                                 $8.operand);
      }
    ;

threeSourceInstruction
    : threeSourceOp destinationOperand "," optionalSign sourceOperand "," optionalSign sourceOperand
      "," optionalSign sourceOperand {
        emitThreeSourceInstruction(*g, $1.integer, $2.operand, $4.integer, $5.operand, $7.integer,
                                   $8.operand, $10.integer, $11.operand);
      }
    ;

swizzleInstruction
    : SWZ destinationOperand "," sourceOperand "," extendedSwizzleComponent
      "," extendedSwizzleComponent "," extendedSwizzleComponent "," extendedSwizzleComponent {
        const int32_t components[4] = {$6.integer, $8.integer, $10.integer, $12.integer};
        emitSwizzleInstruction(*g, kArbOpSWZ, $2.operand, $4.operand, components);
      }
    ;

addressLoadInstruction
    : ARL destinationOperand "," optionalSign sourceOperand {
        emitAddressLoad(*g, $2.operand, $4.integer, $5.operand);
      }
    ;

scalarOp
    : EX2 { $$.integer = kArbOpEX2; }
    | EXP { $$.integer = kArbOpEXP; }
    | LG2 { $$.integer = kArbOpLG2; }
    | LOG { $$.integer = kArbOpLOG; }
    | RCP { $$.integer = kArbOpRCP; }
    | RSQ { $$.integer = kArbOpRSQ; }
    ;

vectorOp
    : ABS { $$.integer = kArbOpABS; }
    | FLR { $$.integer = kArbOpFLR; }
    | FRC { $$.integer = kArbOpFRC; }
    | LIT { $$.integer = kArbOpLIT; }
    | MOV { $$.integer = kArbOpMOV; }
    ;

scalarPairOp
    : POW { $$.integer = kArbOpPOW; }
    ;

twoSourceOp
    : ADD { $$.integer = kArbOpADD; }
    | DP3 { $$.integer = kArbOpDP3; }
    | DP4 { $$.integer = kArbOpDP4; }
    | DPH { $$.integer = kArbOpDPH; }
    | DST { $$.integer = kArbOpDST; }
    | MAX { $$.integer = kArbOpMAX; }
    | MIN { $$.integer = kArbOpMIN; }
    | MUL { $$.integer = kArbOpMUL; }
    | SGE { $$.integer = kArbOpSGE; }
    | SLT { $$.integer = kArbOpSLT; }
    | SUB { $$.integer = kArbOpSUB; }
    | XPD { $$.integer = kArbOpXPD; }
    ;

threeSourceOp
    : MAD { $$.integer = kArbOpMAD; }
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
    | sourceOperand "[" relativeAddress "]" {
        $$.operand = $1.operand;
        addressRelatively(*g, $$.operand, $3.relative);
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
    ;

indexRange
    : INTEGER { $$.range = indexRange(*g, $1.integer, $1.integer); }
    | INTEGER ".." INTEGER { $$.range = indexRange(*g, $1.integer, $3.integer); }
    ;

relativeAddress
    : IDENT "." IDENT addressOffset {
        $$.relative = relativeAddress(*g, $1.text, $3.text, $4.integer);
      }
    ;

addressOffset
    : "+" INTEGER { $$.integer = $2.integer; }
    | "-" INTEGER { $$.integer = -$2.integer; }
    | %empty { $$.integer = 0; }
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
    | addressDeclaration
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

addressDeclaration
    : ADDRESS identifierList { declareAddressRegisters(*g); }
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

/// The keywords in strcmp order, for bisection.
constexpr Keyword kKeywords[] = {
    {"ABS", ARBVP_ABS},       {"ADD", ARBVP_ADD},       {"ADDRESS", ARBVP_ADDRESS},
    {"ALIAS", ARBVP_ALIAS},   {"ARL", ARBVP_ARL},       {"ATTRIB", ARBVP_ATTRIB},
    {"DP3", ARBVP_DP3},       {"DP4", ARBVP_DP4},       {"DPH", ARBVP_DPH},
    {"DST", ARBVP_DST},       {"END", ARBVP_END},       {"EX2", ARBVP_EX2},
    {"EXP", ARBVP_EXP},       {"FLR", ARBVP_FLR},       {"FRC", ARBVP_FRC},
    {"LG2", ARBVP_LG2},       {"LIT", ARBVP_LIT},       {"LOG", ARBVP_LOG},
    {"MAD", ARBVP_MAD},       {"MAX", ARBVP_MAX},       {"MIN", ARBVP_MIN},
    {"MOV", ARBVP_MOV},       {"MUL", ARBVP_MUL},       {"OPTION", ARBVP_OPTION},
    {"OUTPUT", ARBVP_OUTPUT}, {"PARAM", ARBVP_PARAM},   {"POW", ARBVP_POW},
    {"RCP", ARBVP_RCP},       {"RSQ", ARBVP_RSQ},       {"SGE", ARBVP_SGE},
    {"SLT", ARBVP_SLT},       {"SUB", ARBVP_SUB},       {"SWZ", ARBVP_SWZ},
    {"TEMP", ARBVP_TEMP},     {"XPD", ARBVP_XPD},
};

static_assert(sizeof(kKeywords) / sizeof(kKeywords[0]) == 35, "35 vertex program keywords");

constexpr bool precedes(const char* a, const char* b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b);
}

constexpr bool keywordsSorted() {
  for (size_t i = 1; i < sizeof(kKeywords) / sizeof(kKeywords[0]); ++i)
    if (!precedes(kKeywords[i - 1].name, kKeywords[i].name))
      return false;
  return true;
}

static_assert(keywordsSorted(), "bisection needs the keywords in strcmp order");

/// The keyword's token, or IDENT.
int keywordToken(const char* text) {
  size_t low = 0;
  size_t high = sizeof(kKeywords) / sizeof(kKeywords[0]);
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    int order = std::strcmp(text, kKeywords[middle].name);
    if (order == 0)
      return kKeywords[middle].token;
    if (order < 0)
      high = middle;
    else
      low = middle + 1;
  }
  return ARBVP_IDENT;
}

/// The grammar token of each punctuation kind of the lexer, in kind order.
constexpr int kPunctuation[] = {
    ARBVP_COMMA,  ARBVP_DOT,    ARBVP_DOTDOT, ARBVP_EQUALS, ARBVP_LBRACKET,  ARBVP_RBRACKET,
    ARBVP_LBRACE, ARBVP_RBRACE, ARBVP_MINUS,  ARBVP_PLUS,   ARBVP_SEMICOLON,
};

} // namespace

/// The next grammar token with its value; 0 at the end of the input.
static int nextVertexProgramToken(ArbGrammarValue& value, ArbGrammar& g) {
  ArbTokenKind kind;
  if (!nextLexerToken(g, kind))
    return ARBVP_YYEOF;
  switch (kind) {
  case ArbTokenKind::Identifier: {
    int token = keywordToken(currentTokenText(g));
    if (token != ARBVP_IDENT)
      return token;
    return takeTokenValue(g, kind, value) ? ARBVP_IDENT : ARBVP_YYEOF;
  }
  case ArbTokenKind::Integer:
    takeTokenValue(g, kind, value);
    return ARBVP_INTEGER;
  case ArbTokenKind::Float:
    takeTokenValue(g, kind, value);
    return ARBVP_FLOAT;
  default:
    return kPunctuation[uint32_t(kind)];
  }
}

static int arbvplex(ArbGrammarValue* value, ArbGrammar* g) { return nextVertexProgramToken(*value, *g); }

namespace qa {

int parseVertexProgram(GlContext* ctx) {
  ArbGrammar grammar(ctx, kArbVertexKind);
  return arbvpparse(&grammar);
}

} // namespace qa
