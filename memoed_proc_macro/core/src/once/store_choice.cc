// What the value static of `#[once]` holds, and what it starts with.
#include "once/generator.h"
#include "tokens/quote.h"

namespace memoed {

Result<OnceStoreChoice> select_store(const OnceMacroArgs& args, const TokenStream& cache_value_ty) {
  Bindings b = bindings("cache_value_ty", &cache_value_ty);
  OnceStoreChoice choice;
  MEMOED_TRY(
      choice.cache_ty,
      quote(args.time ? "::core::option::Option<(::memoed::web_time::Instant, #cache_value_ty)>"
                      : "::core::option::Option<#cache_value_ty>",
            b));
  MEMOED_TRY(choice.cache_create, quote("::core::option::Option::None", b));
  return choice;
}

}  // namespace memoed
