// Parameter names and types, and the signature without `mut` patterns.
#include "helpers/signature.h"

#include <string>

namespace memoed::helpers {

namespace {

// Whether the generated functions take this parameter under a name of their
// own: a pattern that is not a plain `name` or `mut name` (`(mut a, b)`,
// `W(n)`, `&n`, `_`, `ref s`, `n @ 1..=9`) cannot be written back as the
// expression that builds the key and passes the argument on, so the
// memoized and priming functions bind the whole argument to one name and the
// function holding the body takes it apart with the pattern as written.
bool takes_generated_name(const syntax::Pattern& pat) {
  return pat.kind != syntax::PatternKind::kIdent || pat.ref_token != syntax::kNoToken ||
         !pat.subpattern.empty();
}

// `memoed_arg0`, `memoed_arg1`, ...: by the parameter's position, at the
// pattern's span so errors about the argument point at the user's pattern.
TokenStream generated_name(const TokenStream& s, const syntax::Param& param, size_t index) {
  TokenStream out;
  out.push_ident("__memoed_arg" + std::to_string(index), s[param.pattern.range.begin].span);
  return out;
}

}  // namespace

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

TokenStream signature_no_muts(const TokenStream& s, const syntax::Signature& sig) {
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
    out.append(takes_generated_name(param.pattern)
                   ? generated_name(s, param, static_cast<size_t>(&param - sig.params.data()))
                   : match_pattern_type(s, param));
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
  for (size_t i = 0; i < params.size(); ++i) {
    const syntax::Param& param = params[i];
    if (param.is_receiver) return stop(kMethodsNotSupported);
    names.push_back(takes_generated_name(param.pattern) ? generated_name(s, param, i)
                                                        : match_pattern_type(s, param));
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

Result<MethodInputs> get_method_inputs(const TokenStream& s, const syntax::Signature& sig,
                                       const TokenStream& self_ty, std::string_view macro_name) {
  MethodInputs in;
  for (size_t i = 0; i < sig.params.size(); ++i) {
    const syntax::Param& param = sig.params[i];
    if (!param.is_receiver) {
      in.names.push_back(takes_generated_name(param.pattern) ? generated_name(s, param, i)
                                                             : match_pattern_type(s, param));
      TokenStream ty;
      ty.append(s, param.type.range.begin, param.type.range.end);
      in.types.push_back(std::move(ty));
      continue;
    }
    const size_t begin = param.attrs.empty() ? param.range.begin : param.attrs.end;
    bool by_ref = false, is_mut = false, typed = false;
    SpanId self_span = s[begin].span;
    for (size_t t = begin; t < param.range.end; t = s.tree_end(t)) {
      if (s[t].is_punct('&')) by_ref = true;
      if (s[t].is_ident("mut")) is_mut = true;
      if (s[t].is_punct(':')) typed = true;
      if (s[t].is_ident("self")) self_span = s[t].span;
    }
    const SpanId start = s[begin].span, end = s[param.range.end - 1].span;
    if (typed) {
      return stop(concat({"`#[", macro_name,
                          "]` keys a method by its receiver, written `self` or `&self`: a receiver "
                          "written `self: Type` cannot be part of the key"}),
                  start, end);
    }
    if (by_ref && is_mut) {
      return stop(concat({"`#[", macro_name,
                          "]` cannot memoize a method taking `&mut self`: a call that may change "
                          "the receiver cannot be answered from a store"}),
                  start, end);
    }
    // The key holds a clone of the receiver itself: `Clone::clone(&*self)`
    // for `&self`, which needs the self type to be `Clone`, not the
    // reference.
    TokenStream name;
    if (by_ref) name.push_punct('*', false, self_span);
    name.push_ident("self", self_span);
    in.names.push_back(std::move(name));
    in.types.push_back(self_ty);
  }
  return in;
}

TokenStream method_body_call(const TokenStream& s, const syntax::Signature& sig,
                             const std::vector<TokenStream>& input_names,
                             const std::string& body_fn_name, SpanId name_span) {
  TokenStream call;
  call.push_ident("Self", name_span);
  call.push_puncts("::", name_span);
  call.push_ident(body_fn_name, name_span);
  TokenStream args;
  for (size_t i = 0; i < sig.params.size() && i < input_names.size(); ++i) {
    if (i > 0) args.push_punct(',');
    if (sig.params[i].is_receiver) {
      args.push_ident("self", s[sig.params[i].range.end - 1].span);
    } else {
      args.append(input_names[i]);
    }
  }
  call.push_group(Delimiter::kParen, args, name_span);
  return call;
}

std::vector<std::string> get_output_parts(const TokenStream& stream) {
  std::vector<std::string> parts;
  for (size_t i = 0; i < stream.size(); i = stream.tree_end(i)) {
    if (stream[i].kind == TokenKind::kIdent) parts.emplace_back(stream[i].text);
  }
  return parts;
}

}  // namespace memoed::helpers
