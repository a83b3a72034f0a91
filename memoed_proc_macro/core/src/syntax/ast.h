// Syntax tree of the Rust subset the expander reads.
//
// Nodes are plain structs that point into the TokenStream they were parsed
// from by token index; that stream must outlive them. Every node records the
// range of tokens it covers, so printing a node back is copying its range, and
// an error about a node can cover it from its first to its last token.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace memoed::syntax {

// Tokens [begin, end) of the stream a node was parsed from.
struct TokenRange {
  uint32_t begin = 0;
  uint32_t end = 0;
  bool empty() const { return begin >= end; }
};

inline constexpr uint32_t kNoToken = 0xFFFFFFFFu;

enum class TypeKind : uint8_t {
  kPath,       // `a::B<C>`, `<T as Tr>::X`, `Fn(u32) -> u32`, bare `Trait`
  kReference,  // `&'a mut T`
  kPointer,    // `*const T`
  kTuple,      // `()`, `(A, B)`
  kParen,      // `(T)`
  kSlice,      // `[T]`
  kArray,      // `[T; N]`
  kFnPtr,      // `unsafe extern "C" fn(u32) -> u32`, with `for<'a>`
  kImplTrait,  // `impl A + B`
  kDynTrait,   // `dyn A + 'a`, and a bare bound list such as `A + Send`
  kNever,      // `!`
  kInfer,      // `_`
  kMacro,      // `m!(...)`
  kGroup,      // an invisible group whose contents are not one type
};

// A type that came in invisible groups (a macro's `$t:ty`) has the kind and
// arguments of the type inside; its range covers the groups.
struct Type {
  TypeKind kind = TypeKind::kPath;
  TokenRange range;
  // kPath only: how the last path segment carries generic arguments.
  bool last_segment_has_angle_args = false;  // `Seg<...>`, `Seg::<...>`
  // The top-level arguments inside those angle brackets, in order (types,
  // lifetimes, consts, bindings such as `Item = T`), each as its range.
  std::vector<TokenRange> last_segment_args;
};

enum class PatternKind : uint8_t {
  kIdent,  // `ref mut x @ sub`
  kOther,  // every other pattern, kept opaque
};

struct Pattern {
  PatternKind kind = PatternKind::kOther;
  // The whole pattern, with any invisible groups around it (a macro's
  // `$p:pat_param` arrives as one).
  TokenRange range;
  // kIdent only: token indexes of the parts; kNoToken where absent.
  TokenRange attrs;  // outer attributes written on the pattern itself
  uint32_t ref_token = kNoToken;
  uint32_t mut_token = kNoToken;
  uint32_t ident_token = kNoToken;
  TokenRange subpattern;  // `@` and what follows, empty if none
  // kIdent only: the identifier pattern's own tokens, inside any invisible
  // groups; the same as `range` when there are none.
  TokenRange ident_range;
};

struct Attribute {
  TokenRange range;     // `#` through the bracket group (`#!` for inner)
  bool is_doc = false;  // its path is exactly the single identifier `doc`
};

struct Param {
  TokenRange range;  // attributes included, comma excluded
  TokenRange attrs;
  bool is_receiver = false;  // `self`, `mut self`, `&'a mut self`, `self: T`
  // Typed parameters only.
  Pattern pattern;
  uint32_t colon_token = kNoToken;
  Type type;
};

struct Signature {
  TokenRange range;  // first qualifier through the end of the where clause
  bool is_const = false;
  bool is_async = false;
  bool is_unsafe = false;
  TokenRange qualifiers;  // `const async unsafe extern "abi"`, may be empty
  TokenRange abi;         // `extern` and its optional string, empty if none
  uint32_t fn_token = kNoToken;
  uint32_t ident_token = kNoToken;
  TokenRange generics;               // `<...>` including the angle brackets, or empty
  uint32_t params_group = kNoToken;  // kOpen of the parenthesis group
  std::vector<Param> params;
  // `...`, with its attributes and optional `name:`, as the last parameter.
  TokenRange variadic;
  TokenRange output;  // `-> Type`, or empty
  std::optional<Type> output_type;
  TokenRange where_clause;  // `where ...`, or empty
};

struct FnItem {
  std::vector<Attribute> attrs;  // outer attributes in source order
  // Empty for private; an invisible group (a macro's `$v:vis`, possibly
  // empty itself) is kept whole.
  TokenRange vis;
  Signature sig;
  // kOpen of the body: its brace group, or the invisible group around it
  // that a macro's `$b:block` makes.
  uint32_t body_token = kNoToken;
};

// Expression kinds, one per word the argument reader reports.
enum class ExprKind : uint8_t {
  kArray,
  kAssign,
  kAsync,
  kAwait,
  kBinary,
  kBlock,
  kBreak,
  kCall,
  kCast,
  kClosure,
  kConst,
  kContinue,
  kField,
  kForLoop,
  kGroup,  // invisible group
  kIf,
  kIndex,
  kInfer,
  kLet,
  kLit,
  kLoop,
  kMacro,
  kMatch,
  kMethodCall,
  kParen,
  kPath,
  kRange,
  kRawAddr,  // `&raw const x`
  kReference,
  kRepeat,
  kReturn,
  kStruct,
  kTry,
  kTryBlock,
  kTuple,
  kUnary,
  kUnsafe,
  kVerbatim,
  kWhile,
  kYield,
};

struct Expr {
  ExprKind kind = ExprKind::kVerbatim;
  TokenRange range;
  // kLit: the literal token (`true` and `false` are kLit with this pointing
  // at the identifier). kGroup: the invisible group's kOpen.
  uint32_t token = kNoToken;
};

struct Stmt {
  TokenRange range;
};

struct Block {
  TokenRange range;  // the brace group, braces included
  std::vector<Stmt> stmts;
};

}  // namespace memoed::syntax
