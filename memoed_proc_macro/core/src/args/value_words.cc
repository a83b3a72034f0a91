/*
 * Turns two enum kinds into fixed words through plain switches that share no state. Each view
 * points at a string literal, so it stays valid for the whole program and a caller may keep it
 * without copying. Neither switch has a default label, so a compiler that warns about unhandled
 * enumerators can point at a newly added kind.
 */
#include "args/value_words.h"

namespace memoed::args {

std::string_view literal_word(LiteralKind kind) {
  switch (kind) {
    case LiteralKind::kStr:
      return "str";
    case LiteralKind::kByteStr:
      return "byte string";
    // Shares the fallback text, so a C string can't be told from an unmatched kind by its word.
    case LiteralKind::kCStr:
      return "unknown";
    case LiteralKind::kByte:
      return "byte";
    case LiteralKind::kChar:
      return "char";
    case LiteralKind::kInt:
      return "int";
    case LiteralKind::kFloat:
      return "float";
    case LiteralKind::kVerbatim:
      return "verbatim";
  }
  // Reached when the value matches no case; running off the end of a non-void function would be
  // undefined behaviour.
  return "unknown";
}

// Multi-word kinds are joined with an underscore, as in "for_loop", while literal_word puts a
// space in "byte string".
std::string_view expr_word(syntax::ExprKind kind) {
  using syntax::ExprKind;
  switch (kind) {
    case ExprKind::kArray:
      return "array";
    case ExprKind::kAssign:
      return "assign";
    case ExprKind::kAsync:
      return "async";
    case ExprKind::kAwait:
      return "await";
    case ExprKind::kBinary:
      return "binary";
    case ExprKind::kBlock:
      return "block";
    case ExprKind::kBreak:
      return "break";
    case ExprKind::kCall:
      return "call";
    case ExprKind::kCast:
      return "cast";
    case ExprKind::kClosure:
      return "closure";
    case ExprKind::kConst:
      return "const";
    case ExprKind::kContinue:
      return "continue";
    case ExprKind::kField:
      return "field";
    case ExprKind::kForLoop:
      return "for_loop";
    case ExprKind::kIf:
      return "if";
    case ExprKind::kIndex:
      return "index";
    case ExprKind::kInfer:
      return "infer";
    case ExprKind::kLet:
      return "let";
    case ExprKind::kLoop:
      return "loop";
    case ExprKind::kMacro:
      return "macro";
    case ExprKind::kMatch:
      return "match";
    case ExprKind::kMethodCall:
      return "method_call";
    case ExprKind::kParen:
      return "paren";
    case ExprKind::kPath:
      return "path";
    case ExprKind::kRange:
      return "range";
    case ExprKind::kReference:
      return "reference";
    case ExprKind::kRepeat:
      return "repeat";
    case ExprKind::kReturn:
      return "return";
    case ExprKind::kStruct:
      return "struct";
    case ExprKind::kTry:
      return "try";
    case ExprKind::kTryBlock:
      return "try_block";
    case ExprKind::kTuple:
      return "tuple";
    case ExprKind::kUnary:
      return "unary";
    case ExprKind::kUnsafe:
      return "unsafe";
    case ExprKind::kVerbatim:
      return "verbatim";
    case ExprKind::kWhile:
      return "while";
    case ExprKind::kYield:
      return "yield";
    // These labels share one return. A literal's exact word comes from literal_word, which needs
    // its LiteralKind.
    case ExprKind::kGroup:
    case ExprKind::kLit:
    case ExprKind::kRawAddr:
      return "unknown";
  }
  return "unknown";
}

}  // namespace memoed::args
