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
  const size_t bracket = a.range.begin + 1;
  return bracket + 1 < a.range.end && s[bracket].is_open(Delimiter::kBracket) &&
         s[bracket + 1].is_ident("target_feature");
}

}  // namespace

Result<FnAnalysis> analyse_function(const TokenStream& s, const syntax::FnItem& fn,
                                    std::string_view macro_name) {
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
    if (is_target_feature(s, a)) f.body_fn_attrs.append(s, a.range.begin, a.range.end);
  }
  for (size_t i = sig.qualifiers.begin; sig.is_unsafe && i < sig.qualifiers.end; ++i) {
    if (s[i].is_ident("unsafe")) f.body_fn_unsafe.append(s, i, i + 1);
  }
  MEMOED_TRY(f.input_types, get_input_types(s, sig.params));
  MEMOED_TRY(f.input_names, get_input_names(s, sig.params));
  f.out_info = get_output_info(s, sig);
  return f;
}

OutputFrame output_frame(const TokenStream& s, const syntax::FnItem& fn, const Token& fn_name,
                         const TokenStream& cache_ident) {
  const std::string fn_text = display_name(fn_name);
  OutputFrame frame;
  frame.static_doc = doc_literal(concat({"Memoed static for the [`", fn_text, "`] function."}));
  frame.prime_doc = doc_literal(concat({"Primes the memoed function [`", fn_text, "`]."}));
  frame.attributes = attribute_list(s, fn);
  fill_in_attributes(frame.attributes, concat({"This is a memoed function that uses the [`",
                                               cache_ident[0].text, "`] memoed static."}));
  frame.signature_no_muts = signature_no_muts(s, fn.sig);
  frame.prime_sig = prime_signature(frame.signature_no_muts, fn.sig, fn_name);
  return frame;
}

}  // namespace memoed::helpers
