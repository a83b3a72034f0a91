// How long the core takes for one macro invocation, without the compiler.
#include <benchmark/benchmark.h>

#include "abi/wire.h"
#include "pipeline/expand.h"
#include "syntax/parser.h"
#include "tokens/lexer.h"

namespace memoed {
namespace {

constexpr const char* kFib =
    "pub fn fib(n: u64) -> u64 { if n < 2 { n } else { fib(n - 1) + fib(n - 2) } }";

// Both texts are lexed before the loop, so each timed iteration covers expansion and output
// encoding but not lexing.
void expand_once(benchmark::State& state, const char* attr_text, const char* item_text) {
  TokenStream attr = lex(attr_text).value();
  TokenStream item = lex(item_text).value();
  for (auto _ : state) {
    Result<TokenStream> out = expand(MacroKind::kMemoed, attr, item);
    std::vector<uint8_t> bytes = encode_output(out.value());
    // Nothing else reads the bytes, so without this the optimizer could drop work being measured.
    benchmark::DoNotOptimize(bytes.data());
  }
}

void BM_ExpandPlain(benchmark::State& state) { expand_once(state, "", kFib); }
BENCHMARK(BM_ExpandPlain);

// Runs four options on an item returning a Result, where BM_ExpandPlain passes an empty attribute.
void BM_ExpandSizedResultFlag(benchmark::State& state) {
  expand_once(
      state, "size = 100, time = 60, result, with_memoed_flag",
      "pub fn get(id: u32, name: String) -> Result<memoed::Return<String>, Error> { todo!() "
      "}");
}
BENCHMARK(BM_ExpandSizedResultFlag);

// Parses the same kFib item that BM_ExpandPlain expands, so the two times show how much of an
// expansion goes to parsing. Lexing stays outside the loop.
void BM_ParseFnItem(benchmark::State& state) {
  TokenStream item = lex(kFib).value();
  for (auto _ : state) {
    Result<syntax::FnItem> fn = syntax::parse_fn_item(item);
    benchmark::DoNotOptimize(fn.ok());
  }
}
BENCHMARK(BM_ParseFnItem);

void BM_LexTemplate(benchmark::State& state) {
  const char* tmpl =
      "#vis static #cache_ident: ::memoed::once_cell::sync::Lazy<std::sync::Mutex<#cache_ty>> = "
      "::memoed::once_cell::sync::Lazy::new(|| std::sync::Mutex::new(#cache_create));";
  // Here lexing itself is timed, so it belongs inside the loop.
  for (auto _ : state) {
    Result<TokenStream> s = lex(tmpl);
    benchmark::DoNotOptimize(s.ok());
  }
}
BENCHMARK(BM_LexTemplate);

}  // namespace
}  // namespace memoed
