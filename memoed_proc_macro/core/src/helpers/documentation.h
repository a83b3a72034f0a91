// The documentation output_frame (helpers.h) adds to the memoized function.
#pragma once

#include <string>
#include <vector>

#include "tokens/token.h"

namespace memoed::helpers {

// Whether an attribute's tokens (`# [ ... ]`) have the path `doc` alone.
bool is_doc_attribute(const TokenStream& attribute);

// Appends the memoization documentation to `attributes`: an empty line, a
// "# Caching" heading and `doc_extra` when the function already has
// documentation, otherwise `doc_extra` alone.
void fill_in_attributes(std::vector<TokenStream>& attributes, std::string doc_extra);

}  // namespace memoed::helpers
