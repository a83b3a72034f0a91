// The store's key type and the expression that builds the key of a call.
#include "helpers/helpers.h"

namespace memoed::helpers {

Result<CacheKey> make_cache_key_type(const std::optional<std::string>& key,
                                     const std::optional<std::string>& convert,
                                     const std::optional<std::string>& ty,
                                     std::vector<TokenStream> input_types,
                                     const std::vector<TokenStream>& input_names) {
  CacheKey out;
  if (key && !convert) return stop("key requires convert to be set");
  if (key && convert) {
    // The key type is parsed first, so its message wins when both are faulty.
    MEMOED_TRY(out.cache_key_ty, parse_type_text(*key, "unable to parse cache key type"));
    MEMOED_TRY(out.key_expr, parse_block_text(*convert, "unable to parse key convert block"));
    return out;
  }
  if (convert) {
    if (!ty) return stop("convert requires key or type to be set");
    MEMOED_TRY(out.key_expr, parse_block_text(*convert, "unable to parse key convert block"));
    return out;
  }
  // Default: the tuple of all parameter types, and of clones of all
  // arguments. One element gets no comma: `(u64)` and `(n.clone())`.
  TokenStream types;
  TokenStream exprs;
  for (size_t i = 0; i < input_types.size(); ++i) {
    if (i > 0) types.push_punct(',');
    types.append(input_types[i]);
  }
  for (size_t i = 0; i < input_names.size(); ++i) {
    if (i > 0) exprs.push_punct(',');
    exprs.append(input_names[i]);
    exprs.push_punct('.');
    exprs.push_ident("clone");
    exprs.push_group(Delimiter::kParen, TokenStream());
  }
  out.cache_key_ty.push_group(Delimiter::kParen, types);
  out.key_expr.push_group(Delimiter::kParen, exprs);
  return out;
}

}  // namespace memoed::helpers
