// Signature analysis: what the helpers read off the parameters, the return
// type and the attributes. The generators get these through analyse_function
// and output_frame (helpers.h); the helpers' tests call them directly.
#pragma once

#include <string>
#include <vector>

#include "helpers/helpers.h"
#include "support/result.h"
#include "syntax/ast.h"
#include "tokens/token.h"

namespace memoed::helpers {

inline constexpr char kMethodsNotSupported[] =
    "methods (functions taking 'self') are memoized inside an impl block that carries "
    "`#[memoed_impl]`: add `#[memoed_impl]` to the block";

// The parameter's pattern without `mut` when it is an identifier pattern
// (`ref mut x` gives `ref x`), otherwise the pattern unchanged. Compound
// patterns are not looked into: `(mut a, b)` stays as it is.
TokenStream match_pattern_type(const TokenStream& s, const syntax::Param& param);

// The signature's tokens with every typed parameter's pattern replaced by
// match_pattern_type of it, or, for a pattern that is not a plain `name` or
// `mut name` (`(mut a, b)`, `&n`, `_`, `ref s`), by a generated name
// `__memoed_argN` (N its position), which the generated functions pass on
// whole to the function holding the body. The parameters are rejoined with
// plain commas and no trailing comma; everything else (qualifiers, name,
// generics, return type, where clause) is copied as written. Receivers are
// copied unchanged.
TokenStream signature_no_muts(const TokenStream& s, const syntax::Signature& sig);

// One name per parameter, in order, as signature_no_muts writes it: the
// identifier without `mut`, or the generated name; a receiver stops the
// expansion.
Result<std::vector<TokenStream>> get_input_names(const TokenStream& s,
                                                 const std::vector<syntax::Param>& params);

// One type per parameter, exactly as written; a receiver stops the expansion.
Result<std::vector<TokenStream>> get_input_types(const TokenStream& s,
                                                 const std::vector<syntax::Param>& params);

// The texts of the identifiers among the top-level trees of `stream`; groups
// are not entered. Keywords delivered as identifiers count.
std::vector<std::string> get_output_parts(const TokenStream& stream);

// The generic parameter list `<...>` of a signature (without its where
// clause), lifetimes ahead of the other parameters; empty when there are no
// generic parameters (`<>` included).
TokenStream generic_params(const TokenStream& s, const syntax::Signature& sig);

// The return type's facts (OutputInfo, helpers.h).
OutputInfo get_output_info(const TokenStream& s, const syntax::Signature& sig);

// The parameter list as written (patterns with any `mut`), without a
// variadic part.
TokenStream param_list(const TokenStream& s, const syntax::Signature& sig);

// The item's outer attributes, each as its own tokens.
std::vector<TokenStream> attribute_list(const TokenStream& s, const syntax::FnItem& fn);

// `signature_no_muts` (of `sig`) with the function's name replaced by the
// name followed by `_prime_cache`, with the name's span; a raw name loses its
// `r#` (`r#match` gives `match_prime_cache`).
TokenStream prime_signature(const TokenStream& signature_no_muts, const syntax::Signature& sig,
                            const Token& fn_name);

}  // namespace memoed::helpers
