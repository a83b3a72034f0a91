// Pieces of the function item that the generators copy into their output,
// and the one-token fragments they interpolate.
#include "helpers/helpers.h"
#include "helpers/signature.h"
#include "tokens/literal.h"

namespace memoed::helpers {

TokenStream copy_range(const TokenStream& s, syntax::TokenRange r) {
  TokenStream out;
  if (!r.empty()) out.append(s, r.begin, r.end);
  return out;
}

TokenStream doc_literal(const std::string& text) { return literal_fragment(string_literal(text)); }

TokenStream literal_fragment(std::string text) {
  TokenStream out;
  out.push_literal(std::move(text));
  return out;
}

TokenStream bool_fragment(bool value) {
  TokenStream out;
  out.push_ident(value ? "true" : "false");
  return out;
}

std::string display_name(const Token& ident) {
  return ident.raw ? "r#" + std::string(ident.text) : std::string(ident.text);
}

TokenStream param_list(const TokenStream& s, const syntax::Signature& sig) {
  TokenStream out;
  if (sig.params_group == syntax::kNoToken) return out;
  size_t begin = sig.params_group + 1;
  // tree_end is one past the closing parenthesis, so this end leaves both parentheses out.
  size_t end = s.tree_end(sig.params_group) - 1;
  // The list stops where the variadic part starts; a comma written before that point stays in the
  // output.
  if (!sig.variadic.empty()) end = sig.variadic.begin;
  out.append(s, begin, end);
  return out;
}

std::vector<TokenStream> attribute_list(const TokenStream& s, const syntax::FnItem& fn) {
  std::vector<TokenStream> attrs;
  for (const syntax::Attribute& a : fn.attrs) attrs.push_back(copy_range(s, a.range));
  return attrs;
}

TokenStream prime_signature(const TokenStream& signature_no_muts, const syntax::Signature& sig,
                            const Token& fn_name) {
  TokenStream prime_sig;
  prime_sig.reserve(signature_no_muts.size());
  // ident_token counts from the start of the parsed stream, the copy from the start of the
  // signature: with the signature at 40 and the name at 42, the index is 2. This holds only while
  // nothing ahead of the name has been removed from the copy.
  const size_t name_index = sig.ident_token - sig.range.begin;
  for (size_t i = 0; i < signature_no_muts.size(); ++i) {
    if (i == name_index) {
      // Matching by position leaves a parameter that shares the function's name alone. The text
      // carries no `r#`, so `r#match` becomes the ordinary identifier `match_prime_cache`, still
      // at the original name's span.
      prime_sig.push_ident(std::string(fn_name.text) + "_prime_cache", fn_name.span);
    } else {
      prime_sig.push(signature_no_muts[i]);
    }
  }
  return prime_sig;
}

}  // namespace memoed::helpers
