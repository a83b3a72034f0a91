/*
 * Turns a diagnostic into a macro call in the output, so that the Rust compiler reports the
 * message when it expands that call.
 */
#include "tokens/compile_error.h"

#include "tokens/literal.h"

namespace memoed {

void append_compile_error(TokenStream& out, const Diagnostic& d) {
  out.push_puncts("::", d.start);
  out.push_ident("core", d.start);
  out.push_puncts("::", d.start);
  out.push_ident("compile_error", d.start);
  out.push_punct('!', false, d.start);
  TokenStream message;
  message.push_literal(string_literal(d.message), d.end);
  out.push_group(Delimiter::kBrace, message, d.end);
}

}  // namespace memoed
