// Pieces of the function item that every generator copies into its output.
#include "helpers/helpers.h"
#include "tokens/literal.h"

namespace memoed::helpers {

Result<ItemParts> item_parts(const TokenStream& s, const syntax::FnItem& fn,
                             std::string_view macro_name) {
  const syntax::Signature& sig = fn.sig;
  if (sig.ident_token == syntax::kNoToken || fn.body_token == syntax::kNoToken) {
    return stop(std::string(macro_name) + ": the function item has no name or no body");
  }
  ItemParts parts;
  parts.fn_name = &s[sig.ident_token];
  parts.vis = copy_range(s, fn.vis);
  parts.inputs = param_list(s, sig);
  parts.output = copy_range(s, sig.output);
  parts.body.append(s, fn.body_token, s.tree_end(fn.body_token));
  parts.is_async = sig.is_async;
  return parts;
}

TokenStream copy_range(const TokenStream& s, syntax::TokenRange r) {
  TokenStream out;
  if (!r.empty()) out.append(s, r.begin, r.end);
  return out;
}

TokenStream single_token(const Token& t) {
  TokenStream out;
  out.push(t);
  return out;
}

TokenStream doc_literal(const std::string& text) {
  TokenStream out;
  out.push_literal(string_literal(text));
  return out;
}

std::string display_name(const Token& ident) {
  return ident.raw ? "r#" + std::string(ident.text) : std::string(ident.text);
}

TokenStream param_list(const TokenStream& s, const syntax::Signature& sig) {
  TokenStream out;
  if (sig.params_group == syntax::kNoToken) return out;
  size_t begin = sig.params_group + 1;
  size_t end = s.tree_end(sig.params_group) - 1;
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
  const size_t name_index = sig.ident_token - sig.range.begin;
  for (size_t i = 0; i < signature_no_muts.size(); ++i) {
    if (i == name_index) {
      prime_sig.push_ident(std::string(fn_name.text) + "_prime_cache", fn_name.span);
    } else {
      prime_sig.push(signature_no_muts[i]);
    }
  }
  return prime_sig;
}

Status check_prime_fn_ident(const Token& fn_name) {
  if (fn_name.raw) {
    return stop("`r#" + std::string(fn_name.text) + "_prime_cache` is not a valid identifier");
  }
  return Unit{};
}

}  // namespace memoed::helpers
