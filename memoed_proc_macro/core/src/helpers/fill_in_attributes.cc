// The documentation that tells a reader the function is memoized.
#include "helpers/documentation.h"
#include "tokens/literal.h"

namespace memoed::helpers {

namespace {

// `# [ doc = "text" ]` at the call site.
TokenStream doc_attribute(std::string_view text) {
  TokenStream inner;
  inner.push_ident("doc");
  inner.push_punct('=');
  inner.push_literal(string_literal(text));
  TokenStream out;
  out.push_punct('#');
  out.push_group(Delimiter::kBracket, inner);
  return out;
}

}  // namespace

bool is_doc_attribute(const TokenStream& attribute) {
  size_t i = 0;
  if (i < attribute.size() && attribute[i].is_punct('#')) ++i;
  if (i < attribute.size() && attribute[i].is_punct('!')) ++i;
  if (i >= attribute.size() || !attribute[i].is_open(Delimiter::kBracket)) return false;
  size_t close = attribute.tree_end(i) - 1;
  size_t first = i + 1;
  if (first >= close || !attribute[first].is_ident("doc")) return false;
  // `doc` must be the whole path: `doc::x` is some other attribute.
  return first + 1 >= close || !attribute[first + 1].is_punct(':');
}

void fill_in_attributes(std::vector<TokenStream>& attributes, std::string doc_extra) {
  bool has_doc = false;
  for (const TokenStream& a : attributes) has_doc = has_doc || is_doc_attribute(a);
  if (has_doc) {
    attributes.push_back(doc_attribute(""));
    attributes.push_back(doc_attribute("# Caching"));
  }
  attributes.push_back(doc_attribute(doc_extra));
}

}  // namespace memoed::helpers
