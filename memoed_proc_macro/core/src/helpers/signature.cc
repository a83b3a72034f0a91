// Parameter names and types, and the signature without `mut` patterns.
#include "helpers/helpers.h"

namespace memoed::helpers {

TokenStream match_pattern_type(const TokenStream& s, const syntax::Param& param) {
  const syntax::Pattern& pat = param.pattern;
  TokenStream out;
  const syntax::TokenRange own = pat.ident_range;
  if (pat.kind == syntax::PatternKind::kIdent && pat.mut_token != syntax::kNoToken &&
      pat.mut_token >= own.begin && pat.mut_token < own.end) {
    // Only the `mut` goes: attributes, `ref`, the name and `@ sub` stay. A
    // pattern that came in an invisible group (`$p:pat_param` given `mut x`)
    // loses the group with its `mut`, since the group cannot be split.
    out.append(s, own.begin, pat.mut_token);
    out.append(s, pat.mut_token + 1, own.end);
    return out;
  }
  out.append(s, pat.range.begin, pat.range.end);
  return out;
}

TokenStream get_mut_signature(const TokenStream& s, const syntax::Signature& sig) {
  TokenStream out;
  if (sig.params_group == syntax::kNoToken) {
    out.append(s, sig.range.begin, sig.range.end);
    return out;
  }
  out.append(s, sig.range.begin, sig.params_group);
  // The list is new, so its group is new too; it keeps the parentheses' span.
  out.open(Delimiter::kParen, s[sig.params_group].span);
  bool first = true;
  for (const syntax::Param& param : sig.params) {
    if (!first) out.push_punct(',');
    first = false;
    if (param.is_receiver) {
      out.append(s, param.range.begin, param.range.end);
      continue;
    }
    out.append(s, param.range.begin, param.pattern.range.begin);
    out.append(match_pattern_type(s, param));
    out.append(s, param.pattern.range.end, param.range.end);
  }
  if (!sig.variadic.empty()) {
    if (!first) out.push_punct(',');
    out.append(s, sig.variadic.begin, sig.variadic.end);
  }
  out.close();
  out.append(s, s.tree_end(sig.params_group), sig.range.end);
  return out;
}

Result<std::vector<TokenStream>> get_input_names(const TokenStream& s,
                                                 const std::vector<syntax::Param>& params) {
  std::vector<TokenStream> names;
  names.reserve(params.size());
  for (const syntax::Param& param : params) {
    if (param.is_receiver) return stop(kMethodsNotSupported);
    names.push_back(match_pattern_type(s, param));
  }
  return names;
}

Result<std::vector<TokenStream>> get_input_types(const TokenStream& s,
                                                 const std::vector<syntax::Param>& params) {
  std::vector<TokenStream> types;
  types.reserve(params.size());
  for (const syntax::Param& param : params) {
    if (param.is_receiver) return stop(kMethodsNotSupported);
    TokenStream ty;
    ty.append(s, param.type.range.begin, param.type.range.end);
    types.push_back(std::move(ty));
  }
  return types;
}

std::vector<std::string> get_output_parts(const TokenStream& stream) {
  std::vector<std::string> parts;
  for (size_t i = 0; i < stream.size(); i = stream.tree_end(i)) {
    if (stream[i].kind == TokenKind::kIdent) parts.emplace_back(stream[i].text);
  }
  return parts;
}

}  // namespace memoed::helpers
