// The return type's tokens, span and the two texts derived from it.

#include "helpers/helpers.h"
#include "helpers/signature.h"
#include "tokens/printer.h"

namespace memoed::helpers {

namespace {

// The tokens of `ty` with every invisible group replaced by its contents: a
// macro's `$r:ty` names the same type as the tokens it holds, so the return
// path text is the one of the type written out.
TokenStream output_ty_ungrouped(const TokenStream& ty) {
  TokenStream out;
  size_t i = 0;
  while (i < ty.size()) {
    const Token& t = ty[i];
    if ((t.kind == TokenKind::kOpen || t.kind == TokenKind::kClose) &&
        t.delim == Delimiter::kNone && !t.opaque) {
      ++i;
      continue;
    }
    const size_t end = t.kind == TokenKind::kOpen ? ty.tree_end(i) : i + 1;
    out.append(ty, i, end);
    i = end;
  }
  return out;
}

}  // namespace

OutputInfo get_output_info(const TokenStream& s, const syntax::Signature& sig) {
  OutputInfo info;
  if (sig.output_type && !sig.output_type->range.empty()) {
    const syntax::TokenRange r = sig.output_type->range;
    info.output_ty.append(s, r.begin, r.end);
    info.span_start = s[r.begin].span;
    info.span_end = s[r.end - 1].span;
  } else {
    // No declared return type: the unit type, written at the call site.
    info.output_ty.push_group(Delimiter::kParen, TokenStream());
  }
  std::vector<std::string> parts = get_output_parts(output_ty_ungrouped(info.output_ty));
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) info.return_path_text += "::";
    info.return_path_text += parts[i];
  }
  info.return_type_text = print_compact(info.output_ty, 0, info.output_ty.size());
  // Blanks inside literals go too, so the text is the same however printed.
  std::erase(info.return_type_text, ' ');
  return info;
}

}  // namespace memoed::helpers
