// What the three generators use of the helpers: the analysis of the function,
// the checks and fragments they share, and the frame of their output. (The
// pieces behind analyse_function and output_frame are in signature.h,
// value_type.h and documentation.h, for the helpers and their tests.)
//
// Every operation here is a plain function over a parsed function item and the
// TokenStream it was parsed from; nothing is changed in place. Tokens taken
// from the item are copied with TokenStream::append, so they keep their spans
// and their link to the compiler's own trees; tokens written here carry the
// call-site span.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "args/option_places.h"
#include "support/result.h"
#include "syntax/ast.h"
#include "tokens/quote.h"
#include "tokens/token.h"

namespace memoed::helpers {

// ---- The function's generic parameters -------------------------------

// The signature's lifetime parameters alone, with their bounds, `<'a, 'b:
// 'a>`, or nothing: what a nested function holding the body can keep.
TokenStream lifetime_params(const TokenStream& s, const syntax::Signature& sig);

// The generic arguments that name a signature's type and const parameters,
// `::<T, N>`, for calling a function with the same parameters when they
// cannot be inferred; empty without such parameters, or when a parameter is
// `impl Trait` (which allows no explicit arguments). Lifetimes are left out.
TokenStream generic_args(const TokenStream& s, const syntax::Signature& sig);

// The facts about the return type that every generator derives first.
struct OutputInfo {
  TokenStream output_ty;          // the type without the arrow, or `()`
  SpanId span_start = kCallSite;  // span of its first token
  SpanId span_end = kCallSite;    // span of its last token
  std::string return_path_text;   // identifier texts joined with "::"
  std::string return_type_text;   // the printed type without any blank
};

// ---- Functions of an impl block -------------------------------------------

// Where `#[memoed_impl]` puts what a generator writes for one associated
// function of its block. The store goes to module level beside the block
// (statics cannot be associated items); the function holding the body and
// the priming function are associated functions of the self type, so the
// body keeps `self`, `Self` and the block's scope.
struct MethodContext {
  TokenStream self_ty;  // the block's self type, which `Self` stands for
  // A trait impl may hold only the trait's items: the two generated
  // functions then go to an inherent impl of their own, named with the
  // trait's name in snake case in front (`shape_area_prime_cache`).
  bool in_trait_impl = false;
  std::string sibling_prefix;
  std::string self_name;  // how the docs name the type, `Circle`
  // Filled in by the generator: the store static, and the associated
  // functions that go beside the memoized one.
  TokenStream module_items;
  TokenStream sibling_items;
};

// The names and key types of a method's parameters: the receiver (`self`,
// `mut self`, `&self`, `&'a self`) is keyed as the self type, built from
// `*self` or `self`; the other parameters as get_input_names and
// get_input_types give them. `&mut self` and `self: Type` stop, at the
// receiver.
struct MethodInputs {
  std::vector<TokenStream> types;
  std::vector<TokenStream> names;
};
Result<MethodInputs> get_method_inputs(const TokenStream& s, const syntax::Signature& sig,
                                       const TokenStream& self_ty, std::string_view macro_name);

// The call of the function holding a method's body: `Self::name(self, a, b)`
// (`name` the generated one), the receiver passed as it came.
TokenStream method_body_call(const TokenStream& s, const syntax::Signature& sig,
                             const std::vector<TokenStream>& input_names,
                             const std::string& body_fn_name, SpanId name_span);

// ---- The function as every generator reads it -------------------------

// What every generator reads off the function item before it looks at the
// option combinations, in the order it reads them: the item's parts, the
// parameter types and names, and the facts about the return type.
struct FnAnalysis {
  const Token* fn_name = nullptr;  // the function's identifier in `s`
  TokenStream vis;                 // the visibility as written, or nothing
  TokenStream inputs;              // the parameter list as written
  TokenStream output;              // `-> Type` as written, or nothing
  TokenStream generics;            // from generic_params
  TokenStream body;                // the body block
  bool is_async = false;
  // What the function that holds the body keeps of the qualifiers and
  // attributes, so the body compiles there as it does in the function: the
  // `#[target_feature(...)]` attributes, and `unsafe`.
  TokenStream body_fn_attrs;
  TokenStream body_fn_unsafe;
  // The lint attributes (`allow`, `expect`, `warn`, `deny`, `forbid`, tool
  // lints included) as written: the lints fire in the function holding the
  // body, so they go there too.
  TokenStream body_lint_attrs;
  std::vector<TokenStream> input_types;  // one per parameter, as written
  std::vector<TokenStream> input_names;  // one per parameter, as the key writes it
  OutputInfo out_info;
  // In an impl block: `Self::f_no_cache(self, ..)`, the call of the
  // associated function holding the body (with `.await` for an `async fn`
  // added by the generator), and that function's name.
  TokenStream method_call;
  std::string body_fn_name;
};

// The analysis of `fn`, parsed from `s`. A receiver stops the expansion; so
// does an item without a name or a body (which the parser never gives), with
// a message naming `macro_name`.
// With `method`, the function is one of an impl block's (see MethodContext).
Result<FnAnalysis> analyse_function(const TokenStream& s, const syntax::FnItem& fn,
                                    std::string_view macro_name,
                                    const MethodContext* method = nullptr);

// The parts of the output that every generator writes the same way once the
// store static is named.
struct OutputFrame {
  TokenStream static_doc;  // "Memoed static for the [`f`] function."
  TokenStream prime_doc;   // "Primes the memoed function [`f`]."
  // The function's own attributes, then the documentation of its store.
  std::vector<TokenStream> attributes;
  TokenStream signature_no_muts;  // the signature without `mut` patterns
  TokenStream prime_sig;          // the same under the name `f_prime_cache`
};
// With `method`, the docs name the method as `Type::name`, the priming
// function takes the sibling prefix, and a `mut self` loses its `mut`.
OutputFrame output_frame(const TokenStream& s, const syntax::FnItem& fn, const Token& fn_name,
                         const TokenStream& cache_ident, const MethodContext* method = nullptr);

struct FnAnalysis;

// The lints the functions the macros add beside the user's allow, so
// clippy's pedantic group says nothing about them that the user's own
// function would not draw: for a public function, `clippy::must_use_candidate`
// when it returns a value and `clippy::missing_errors_doc` when it returns a
// `Result`, each after a comma (for `#[allow(dead_code #lints)]`). The
// user's `#[must_use]` and doc sections stay on the memoized function, where
// clippy looks for them.
TokenStream generated_fn_lints(const FnAnalysis& f);

// Those lints as one `#[allow(..)]`, or nothing when there are none.
TokenStream generated_fn_allows(const TokenStream& lints);

// Tokens [r.begin, r.end) of `s`, or nothing for an empty range.
TokenStream copy_range(const TokenStream& s, syntax::TokenRange r);

// A string literal token holding `text`, for `#[doc = ...]`.
TokenStream doc_literal(const std::string& text);

// One-token fragments for templates: the literal written as `text` (from
// int_literal or string_literal), and the identifier `true` or `false`.
TokenStream literal_fragment(std::string text);
TokenStream bool_fragment(bool value);

// The name as a user reads it in the docs: `r#match` stays `r#match`.
std::string display_name(const Token& ident);

// The identifier of a generated static: `name` exactly as given, else the
// function's name upper-cased with the full Unicode mapping; it takes the
// function name's span. Text that cannot be an identifier stops the expansion.
// A `name` that is no identifier stops at its string (`places` says where).
Result<TokenStream> static_ident(const std::optional<std::string>& name, const Token& fn_ident,
                                 const args::OptionPlaces& places = {});

// ---- Inputs the generated code cannot compile ---------------------------

// What a generator puts where, for check_output_compiles.
struct CompileCheck {
  // The parameter types make up the store's key (no `convert` given).
  bool params_in_key = true;
  // The body runs in a function that keeps the generic parameters (the
  // `_no_cache` function of `#[memoed]`), not in a nested `inner`.
  bool body_keeps_generics = false;
  // The body runs in a function that keeps the lifetime parameters (the
  // nested `inner` of `#[once]`), so parameter types may name them.
  bool body_keeps_lifetimes = false;
  TokenStream cache_value_ty;  // the stored value type
  TokenStream cache_ident;     // the store static's identifier
  // The store hands back values it decoded from outside the program (the
  // IO stores), so they cannot borrow.
  bool value_read_back = false;
};

// Fails with a generation error (one compile error at the offending tokens,
// the macro's whole output) when the generated code is certain not to
// compile: a `const fn`; a parameter under `#[cfg]`; a borrowed parameter in
// the key; an `impl Trait`, `!` or generic parameter where the store or the
// nested body needs a concrete type; a store name that is a keyword or the
// function's own name.
Status check_output_compiles(const TokenStream& s, const syntax::FnItem& fn,
                             const CompileCheck& check);

// Whether an attribute names a symbol or section that must stay unique in
// the program (`no_mangle`, `export_name`, `link_section`, also inside
// `unsafe(...)`), so it may go on one generated function only.
bool is_unique_symbol_attribute(const TokenStream& attribute);

// ---- Key and value types ------------------------------------------------

struct CacheKey {
  TokenStream cache_key_ty;  // empty when the store type given by `ty` decides
  TokenStream key_expr;
};

// The key type and the expression that builds a key from the arguments.
// Texts are lexed with call-site spans and parsed fully.
Result<CacheKey> make_cache_key_type(const std::optional<std::string>& key,
                                     const std::optional<std::string>& convert,
                                     const std::optional<std::string>& ty,
                                     const std::vector<TokenStream>& input_types,
                                     const std::vector<TokenStream>& input_names,
                                     const args::OptionPlaces& places = {});

// The first two checks of `#[memoed]` and `#[once]`: the return-flag check
// (its generation error when the flag refuses the return type), then the
// stored value type: `out`'s type itself, or the first generic argument of
// the return type under `result` or `option`.
Result<TokenStream> flag_checked_value_type(bool with_memoed_flag, bool result, bool option,
                                            const TokenStream& s, const syntax::Signature& sig,
                                            const OutputInfo& out,
                                            const args::OptionPlaces& places = {});

// What the function returns around the stored value: the value itself, or a
// `Result` or an `Option` of which only the `Ok` or `Some` value is stored.
enum class ValueShape : uint8_t { kPlain, kResult, kOption };

// The shape `result` and `option` ask for (never both: flag_checked_value_type
// stops on that).
ValueShape value_shape(bool result, bool option);

// ---- The off switch and the body-run figures --------------------------

// "if ::memoed::__private::is_disabled() { return #direct_call; }": while
// memoization is off, the function calls its body and nothing else.
Result<TokenStream> disabled_check(const TokenStream& direct_call);

// "__memoed_load = ::memoed::__private::LoadWatch::start(#store_name,
// #report_unfinished);", without `let` so that a caller can declare the
// watch earlier (its place decides when it drops). `b` binds `cache_ident`
// and `report_unfinished`, the closure that reaches the store when the run
// never comes back.
Result<TokenStream> load_watch_start(const Bindings& b);

// "__memoed_load = ::memoed::__private::watch_locked(&#cache_ident,
// #store_name);": the same for a store behind a `std::sync::Mutex` static,
// whose report of an unfinished run the runtime writes.
Result<TokenStream> load_watch_start_locked(const Bindings& b);

// "__memoed_load = ::memoed::__private::watch_io(#io_store, #store_name);":
// the same for a blocking IO store, `io_store` a reference to it.
Result<TokenStream> load_watch_start_io(const Bindings& b);

// "let __memoed_load = __memoed_load.finish(#stored);", where `stored` says
// whether `result` is one the store keeps.
Result<TokenStream> load_watch_finish(ValueShape shape);

// Whether `result` is one the store keeps, as the text of an expression.
std::string_view stored_condition(ValueShape shape);

// The stored value and the static that stores it.
struct StoredValue {
  TokenStream cache_value_ty;
  ValueShape shape = ValueShape::kPlain;
  TokenStream cache_ident;
};

// The first checks of `#[memoed]` and `#[once]`, in their order: the return
// flag's and the value type's (flag_checked_value_type), then the static's
// name, from `args`' options `with_memoed_flag`, `result`, `option` and `name`.
template <class Args>
Result<StoredValue> check_stored_value(const Args& args, const TokenStream& s,
                                       const syntax::FnItem& fn, const FnAnalysis& f) {
  StoredValue v;
  MEMOED_TRY(v.cache_value_ty,
             flag_checked_value_type(args.with_memoed_flag, args.result, args.option, s, fn.sig,
                                     f.out_info, args.places));
  v.shape = value_shape(args.result, args.option);
  MEMOED_TRY(v.cache_ident, static_ident(args.name, *f.fn_name, args.places));
  return v;
}

// The statement `store_tmpl`, over `#copy` (a clone of the fresh `result`;
// no other placeholder),
// where the value is one to store: always for a plain value, inside
// `if let Ok(result) = &result { .. }` (or `Some`) otherwise.
Result<TokenStream> store_fresh_value(ValueShape shape, std::string_view store_tmpl);

// Handing back the copy `copy_tmpl` (a template without placeholders) makes
// of the stored `result`, in the
// function's return type: in `Ok` or `Some` by the shape, and with
// `with_memoed_flag` in a `Return` flagged as memoed. It ends without a
// semicolon.
Result<TokenStream> return_stored_value(ValueShape shape, bool with_memoed_flag,
                                        std::string_view copy_tmpl);

// Lexes `text`, an option's string written at `literal`, and parses it as
// exactly one type (or block). Its tokens resolve names like the call site
// but sit at the string, so the compiler reports errors in them there; a
// failure is a stop at the string with `message`, ": " and the lexer's or
// parser's description. Without `literal` (a text the macro made) both are
// the attribute.
Result<TokenStream> parse_type_text(const std::string& text, const std::string& message,
                                    args::SpanRange literal = {});
Result<TokenStream> parse_block_text(const std::string& text, const std::string& message,
                                     args::SpanRange literal = {});
// The same for exactly one expression, and for exactly one closure expression
// (`|e| ...`, with any `move`, `async`, `static` or `for<..>` in front).
Result<TokenStream> parse_expr_text(const std::string& text, const std::string& message,
                                    args::SpanRange literal = {});
Result<TokenStream> parse_closure_text(const std::string& text, const std::string& message,
                                       args::SpanRange literal = {});

// ---- Stores ---------------------------------------------------------------

// A store's row: its type and creation as templates.
struct StoreTemplates {
  std::string_view cache_ty;
  std::string_view cache_create;
};

// The store type the static holds and the expression creating it.
struct StoreChoice {
  TokenStream cache_ty;
  TokenStream cache_create;
};

// The row's templates filled with `b`.
Result<StoreChoice> fill_store(const StoreTemplates& row, const Bindings& b);

// ---- Return flag and expiry -------------------------------------------

// Whether the return path text names the flag's wrapper: a plain substring
// test for `Return`, so `memoed::Return<T>`, `Result<Return<T>, E>` and also
// `ReturnCode` pass.
bool mentions_return(const std::string& return_path_text);

// The given statements, wrapped in an expiry test when `time` is set.
Result<TokenStream> gen_return_cache_block(std::optional<uint64_t> time,
                                           TokenStream return_cache_block);

}  // namespace memoed::helpers
