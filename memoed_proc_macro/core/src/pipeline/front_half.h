// The steps every macro starts with: read the attribute's options into the
// macro's record, then parse the item as one function. Argument errors are
// all reported, and before the item is looked at; an item error is one.
#pragma once

#include <utility>

#include "args/read_errors.h"
#include "syntax/parser.h"
#include "tokens/compile_error.h"
#include "tokens/token.h"

namespace memoed {

template <class Record>
struct FrontHalf {
  Record args;
  syntax::FnItem fn;
};

// Either the record and the parsed function, or the compile-error tokens that
// are the macro's whole output.
template <class Record>
using FrontHalfResult = Result<FrontHalf<Record>, TokenStream>;

template <class Record, class Reader>
FrontHalfResult<Record> front_half(Reader read, const TokenStream& attr, const TokenStream& item) {
  args::ReadResult<Record> read_result = read(attr);
  if (!read_result.ok()) {
    TokenStream out;
    for (const Diagnostic& d : read_result.error()) append_compile_error(out, d);
    return out;
  }
  Result<syntax::FnItem> fn = syntax::parse_fn_item(item);
  if (!fn.ok()) {
    TokenStream out;
    append_compile_error(out, fn.error());
    return out;
  }
  return FrontHalf<Record>{std::move(read_result).value(), std::move(fn).value()};
}

}  // namespace memoed
