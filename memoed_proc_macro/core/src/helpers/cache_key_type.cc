// The store's key type and the expression that builds the key of a call.
#include "helpers/helpers.h"

namespace memoed::helpers {

namespace {

// The standard library implements `Hash`, `Eq` and `Clone` for tuples of up
// to twelve elements.
constexpr size_t kMaxTuple = 12;

// `elements` joined with commas inside one parenthesis group. More than
// kMaxTuple elements are nested in tuples of at most kMaxTuple, as often as
// needed, so the key stays `Hash`: 13 give `((e1, ..., e12), (e13))`.
TokenStream tuple_of(const std::vector<TokenStream>& elements) {
  if (elements.size() > kMaxTuple) {
    std::vector<TokenStream> chunks;
    for (size_t i = 0; i < elements.size(); i += kMaxTuple) {
      TokenStream inner;
      for (size_t j = i; j < elements.size() && j < i + kMaxTuple; ++j) {
        if (j > i) inner.push_punct(',');
        inner.append(elements[j]);
      }
      TokenStream chunk;
      chunk.push_group(Delimiter::kParen, inner);
      chunks.push_back(std::move(chunk));
    }
    return tuple_of(chunks);
  }
  TokenStream joined;
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) joined.push_punct(',');
    joined.append(elements[i]);
  }
  TokenStream out;
  out.push_group(Delimiter::kParen, joined);
  return out;
}

}  // namespace

Result<CacheKey> make_cache_key_type(const std::optional<std::string>& key,
                                     const std::optional<std::string>& convert,
                                     const std::optional<std::string>& ty,
                                     const std::vector<TokenStream>& input_types,
                                     const std::vector<TokenStream>& input_names,
                                     const args::OptionPlaces& places) {
  CacheKey out;
  if (key && !convert) {
    return args::stop_at("key requires convert to be set", places.item("key"));
  }
  if (key && convert) {
    // The key type is parsed first, so its message wins when both are faulty.
    MEMOED_TRY(out.cache_key_ty,
               parse_type_text(*key, "unable to parse cache key type", places.value("key")));
    MEMOED_TRY(out.key_expr, parse_block_text(*convert, "unable to parse key convert block",
                                              places.value("convert")));
    return out;
  }
  if (convert) {
    if (!ty) {
      return args::stop_at("convert requires key or type to be set", places.item("convert"));
    }
    MEMOED_TRY(out.key_expr, parse_block_text(*convert, "unable to parse key convert block",
                                              places.value("convert")));
    return out;
  }
  // Default: the tuple of all parameter types, and of clones of all
  // arguments. One element gets no comma: `(u64)` and `(Clone::clone(&n))`.
  // The clone is called by its path, which needs no prelude, and on a
  // reference to the argument, so a reference argument is cloned as a
  // reference (the key type), never as the value behind it.
  std::vector<TokenStream> clones;
  clones.reserve(input_names.size());
  for (const TokenStream& name : input_names) {
    TokenStream e;
    for (std::string_view segment : {"core", "clone", "Clone", "clone"}) {
      e.push_puncts("::");
      e.push_ident(segment);
    }
    TokenStream arg;
    arg.push_punct('&');
    arg.append(name);
    e.push_group(Delimiter::kParen, arg);
    clones.push_back(std::move(e));
  }
  out.cache_key_ty = tuple_of(input_types);
  out.key_expr = tuple_of(clones);
  return out;
}

}  // namespace memoed::helpers
