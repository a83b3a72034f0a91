/*
 * Routes one macro invocation to the option reader and generator for its kind. A function standing
 * alone goes through run and one inside an impl block through run_method; both call front_half
 * first and the generator only if that succeeds. They differ in how failures leave: run passes a
 * stop on as an error, while run_method turns every failure, stops included, into MethodErrors
 * tokens.
 */
#include "pipeline/expand.h"

#include "io_memoed/generator.h"
#include "memoed/generator.h"
#include "memoed_impl/impl_block.h"
#include "once/generator.h"
#include "pipeline/front_half.h"
#include "tokens/compile_error.h"

namespace memoed {

namespace {

// The front half, then the macro's generator. A generation error (a failure
// that is not a stop) is the macro's whole output, as one compile error.
template <class Record, class Reader, class Generator>
Result<TokenStream> run(Reader read, Generator generate, const TokenStream& attr,
                        const TokenStream& item) {
  FrontHalfResult<Record> front = front_half<Record>(read, attr, item);
  // The error side here is already a TokenStream, so this builds a successful Result whose value
  // is the compile errors.
  if (!front.ok()) return std::move(front).error();
  Result<TokenStream> out = generate(front.value().args, item, front.value().fn, nullptr);
  // A stop stays a Diagnostic for the caller to report; other failures become ordinary output
  // below.
  if (out.ok() || out.error().stop) return out;
  TokenStream error;
  append_compile_error(error, out.error());
  return error;
}

// The same in method form (see expand_method).
template <class Record, class Reader, class Generator>
Result<TokenStream, MethodErrors> run_method(
    Reader read, Generator generate, const TokenStream& attr, const TokenStream& item,
    helpers::MethodContext& method, const std::function<std::string(std::string_view)>& store_name,
    SpanId attr_start, SpanId attr_end) {
  FrontHalfResult<Record> front = front_half<Record>(read, attr, item);
  if (!front.ok()) return MethodErrors{std::move(front).error()};
  Record& args = front.value().args;
  const syntax::FnItem& fn = front.value().fn;
  // Must happen before generate, which receives args. A name given in the attribute wins, and
  // without an identifier token there is no text to index in item.
  if (!args.name && fn.sig.ident_token != syntax::kNoToken) {
    args.name = store_name(item[fn.sig.ident_token].text);
  }
  Result<TokenStream> out = generate(args, item, fn, &method);
  if (out.ok()) return std::move(out).value();
  Diagnostic d = out.error();
  // Only an error with no position of its own is moved: stop("...") leaves both ends at kCallSite
  // and lands on attr_start to attr_end, while one raised at a token keeps its place.
  if (d.start == kCallSite && d.end == kCallSite) {
    d.start = attr_start;
    d.end = attr_end;
  }
  TokenStream error;
  append_compile_error(error, d);
  return MethodErrors{std::move(error)};
}

}  // namespace

Result<TokenStream, MethodErrors> expand_method(
    MacroKind kind, const TokenStream& attr, const TokenStream& item,
    helpers::MethodContext& method, const std::function<std::string(std::string_view)>& store_name,
    SpanId attr_start, SpanId attr_end) {
  switch (kind) {
    case MacroKind::kMemoed:
      return run_method<MacroArgs>(read_macro_args, generate_memoed, attr, item, method, store_name,
                                   attr_start, attr_end);
    case MacroKind::kOnce:
      return run_method<OnceMacroArgs>(read_once_macro_args, generate_once, attr, item, method,
                                       store_name, attr_start, attr_end);
    case MacroKind::kIoMemoed:
      return run_method<IOMacroArgs>(read_io_macro_args, generate_io_memoed, attr, item, method,
                                     store_name, attr_start, attr_end);
    // No single-function generator matches this kind, so it leaves the switch for the error below.
    case MacroKind::kMemoedImpl:
      break;
  }
  TokenStream error;
  append_compile_error(error,
                       error_at("`#[memoed_impl]` cannot go on a function", attr_start, attr_end));
  return MethodErrors{std::move(error)};
}

Result<TokenStream> expand(MacroKind kind, const TokenStream& attr, const TokenStream& item) {
  switch (kind) {
    case MacroKind::kMemoed:
      return run<MacroArgs>(read_macro_args, generate_memoed, attr, item);
    case MacroKind::kOnce:
      return run<OnceMacroArgs>(read_once_macro_args, generate_once, attr, item);
    case MacroKind::kIoMemoed:
      return run<IOMacroArgs>(read_io_macro_args, generate_io_memoed, attr, item);
    case MacroKind::kMemoedImpl:
      return impl_block::expand_memoed_impl(attr, item);
  }
  // Reached only when kind holds a number outside the enumerators, such as a cast from 4, since
  // every case returns.
  return stop("memoed: unknown macro kind");
}

}  // namespace memoed
