// What every generator reads off the function item first, and the parts of
// the output they all write the same way.
#include "helpers/documentation.h"
#include "helpers/helpers.h"
#include "helpers/signature.h"

namespace memoed::helpers {

namespace {

// `#[target_feature(...)]`: the body may call functions that need the
// features it enables.
bool is_target_feature(const TokenStream& s, const syntax::Attribute& a) {
  // The range starts at `#`, so the bracket is the next token. The bound is checked for the token
  // after the bracket, which covers both reads.
  const size_t bracket = a.range.begin + 1;
  return bracket + 1 < a.range.end && s[bracket].is_open(Delimiter::kBracket) &&
         s[bracket + 1].is_ident("target_feature");
}

// The attribute's path is the one identifier `name`: `#[name]`, `#[name(..)]`.
bool has_path(const TokenStream& s, const syntax::Attribute& a, std::string_view name) {
  const size_t bracket = a.range.begin + 1;
  return bracket + 1 < a.range.end && s[bracket].is_open(Delimiter::kBracket) &&
         s[bracket + 1].is_ident(name) &&
         (bracket + 2 >= a.range.end - 1 || !s[bracket + 2].is_punct(':'));
}

bool is_lint_attribute(const TokenStream& s, const syntax::Attribute& a) {
  for (std::string_view level : {"allow", "expect", "warn", "deny", "forbid"}) {
    if (has_path(s, a, level)) return true;
  }
  return false;
}

// `#[expect(..)]` as `#[allow(..)]`, for the functions that pass the call
// on: the lint fires in the body, so an expectation there would go
// unfulfilled.
TokenStream expectation_as_allow(const TokenStream& attr) {
  if (attr.size() < 3 || !attr[2].is_ident("expect")) return attr;
  TokenStream out;
  out.append(attr, 0, 1);
  out.open(Delimiter::kBracket, attr[1].span);
  out.push_ident("allow", attr[2].span);
  out.append(attr, 3, attr.tree_end(1) - 1);
  out.close();
  return out;
}

}  // namespace

TokenStream generated_fn_lints(const FnAnalysis& f) {
  // The lints look at exported functions only, and each at one thing: a
  // return value, a `Result`. Nothing is written where none applies.
  TokenStream list;
  if (f.vis.empty()) return list;
  auto add = [&](std::string_view lint) {
    list.push_punct(',');
    list.push_ident("clippy");
    list.push_puncts("::");
    list.push_ident(lint);
  };
  if (!f.output.empty()) add("must_use_candidate");
  if (f.out_info.return_path_text.find("Result") != std::string::npos) add("missing_errors_doc");
  return list;
}

TokenStream generated_fn_allows(const TokenStream& lints) {
  TokenStream out;
  if (lints.empty()) return out;
  TokenStream list;
  list.append(lints, 1, lints.size());  // without the leading comma
  TokenStream inside;
  inside.push_ident("allow");
  inside.push_group(Delimiter::kParen, list);
  out.push_punct('#');
  out.push_group(Delimiter::kBracket, inside);
  return out;
}

Result<FnAnalysis> analyse_function(const TokenStream& s, const syntax::FnItem& fn,
                                    std::string_view macro_name, const MethodContext* method) {
  const syntax::Signature& sig = fn.sig;
  if (sig.ident_token == syntax::kNoToken || fn.body_token == syntax::kNoToken) {
    return stop(concat({macro_name, ": the function item has no name or no body"}));
  }
  FnAnalysis f;
  f.fn_name = &s[sig.ident_token];
  f.vis = copy_range(s, fn.vis);
  f.inputs = param_list(s, sig);
  f.output = copy_range(s, sig.output);
  f.generics = generic_params(s, sig);
  f.body.append(s, fn.body_token, s.tree_end(fn.body_token));
  f.is_async = sig.is_async;
  for (const syntax::Attribute& a : fn.attrs) {
    // `#[track_caller]` too, so `Location::caller()` in the body is the
    // caller of the memoized function.
    if (is_target_feature(s, a) || has_path(s, a, "track_caller")) {
      f.body_fn_attrs.append(s, a.range.begin, a.range.end);
    }
    if (is_lint_attribute(s, a)) f.body_lint_attrs.append(s, a.range.begin, a.range.end);
  }
  for (size_t i = sig.qualifiers.begin; sig.is_unsafe && i < sig.qualifiers.end; ++i) {
    if (s[i].is_ident("unsafe")) f.body_fn_unsafe.append(s, i, i + 1);
  }
  if (method != nullptr) {
    MEMOED_TRY(MethodInputs in, get_method_inputs(s, sig, method->self_ty, macro_name));
    f.input_types = std::move(in.types);
    f.input_names = std::move(in.names);
    f.body_fn_name = concat({method->sibling_prefix, f.fn_name->text, "_no_cache"});
    f.method_call = method_body_call(s, sig, f.input_names, f.body_fn_name, f.fn_name->span);
  } else {
    MEMOED_TRY(f.input_types, get_input_types(s, sig.params));
    MEMOED_TRY(f.input_names, get_input_names(s, sig.params));
  }
  f.out_info = get_output_info(s, sig);
  return f;
}

namespace {

// The signature without the `mut` of a `mut self` receiver: the memoized
// and priming functions only pass the receiver on.
TokenStream without_receiver_mut(const TokenStream& sig) {
  for (size_t i = 0; i < sig.size(); i = sig.tree_end(i)) {
    if (!sig[i].is_open(Delimiter::kParen)) continue;
    if (i + 2 >= sig.size() || !sig[i + 1].is_ident("mut") || !sig[i + 2].is_ident("self")) {
      continue;
    }
    TokenStream out;
    out.append(sig, 0, i);
    out.open(Delimiter::kParen, sig[i].span);
    out.append(sig, i + 2, sig.tree_end(i) - 1);
    out.close();
    out.append(sig, sig.tree_end(i), sig.size());
    return out;
  }
  return sig;
}

}  // namespace

OutputFrame output_frame(const TokenStream& s, const syntax::FnItem& fn, const Token& fn_name,
                         const TokenStream& cache_ident, const MethodContext* method) {
  const std::string fn_text =
      method != nullptr ? concat({"Self::", display_name(fn_name)}) : display_name(fn_name);
  OutputFrame frame;
  frame.static_doc = doc_literal(concat({"Memoed static for the [`", fn_text, "`] function."}));
  frame.prime_doc = doc_literal(concat({"Primes the memoed function [`", fn_text, "`]."}));
  frame.attributes = attribute_list(s, fn);
  for (TokenStream& a : frame.attributes) a = expectation_as_allow(a);
  fill_in_attributes(frame.attributes, concat({"This is a memoed function that uses the [`",
                                               cache_ident[0].text, "`] memoed static."}));
  frame.signature_no_muts = signature_no_muts(s, fn.sig);
  if (method != nullptr) {
    // The static sits beside the impl block, where `Self` means nothing.
    frame.static_doc = doc_literal(concat({"Memoed static for the [`", method->self_name,
                                           "::", display_name(fn_name), "`] method."}));
    frame.signature_no_muts = without_receiver_mut(frame.signature_no_muts);
    TokenStream prime_sig;
    const size_t name_index = fn.sig.ident_token - fn.sig.range.begin;
    for (size_t i = 0; i < frame.signature_no_muts.size(); ++i) {
      if (i == name_index) {
        prime_sig.push_ident(concat({method->sibling_prefix, fn_name.text, "_prime_cache"}),
                             fn_name.span);
      } else {
        prime_sig.push(frame.signature_no_muts[i]);
      }
    }
    frame.prime_sig = std::move(prime_sig);
    return frame;
  }
  frame.prime_sig = prime_signature(frame.signature_no_muts, fn.sig, fn_name);
  return frame;
}

}  // namespace memoed::helpers
