// Failures as values.
//
// A Diagnostic is one error with the range of input it covers. A stop is a
// Diagnostic with `stop` set: the expansion is abandoned and the message is
// reported at the attribute. Result<T> holds a value or a Diagnostic, and
// MEMOED_TRY propagates the Diagnostic like Rust's `?`.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "tokens/token.h"

namespace memoed {

struct Diagnostic {
  std::string message;
  SpanId start = kCallSite;
  SpanId end = kCallSite;
  bool stop = false;
};

inline Diagnostic error_at(std::string message, SpanId start, SpanId end) {
  return Diagnostic{std::move(message), start, end, false};
}
inline Diagnostic error_at(std::string message, SpanId span) {
  return Diagnostic{std::move(message), span, span, false};
}
inline Diagnostic stop(std::string message) {
  return Diagnostic{std::move(message), kCallSite, kCallSite, true};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}   // NOLINT: implicit like Ok(..)
  Result(Diagnostic d) : v_(std::move(d)) {}  // NOLINT: implicit like Err(..)

  bool ok() const { return v_.index() == 0; }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const Diagnostic& error() const& { return std::get<1>(v_); }
  Diagnostic&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Diagnostic> v_;
};

struct Unit {};
using Status = Result<Unit>;

}  // namespace memoed

#define MEMOED_CONCAT_INNER(a, b) a##b
#define MEMOED_CONCAT(a, b) MEMOED_CONCAT_INNER(a, b)

// MEMOED_TRY(auto x, expr): evaluates `expr` (a Result), returns its
// Diagnostic from the enclosing function on failure, else binds the value.
#define MEMOED_TRY(decl, expr) MEMOED_TRY_IMPL(decl, expr, MEMOED_CONCAT(memoed_try_, __LINE__))
#define MEMOED_TRY_IMPL(decl, expr, tmp)        \
  auto tmp = (expr);                            \
  if (!tmp.ok()) return std::move(tmp).error(); \
  decl = std::move(tmp).value()

// MEMOED_CHECK(expr): like MEMOED_TRY for a Status, discarding the value.
#define MEMOED_CHECK(expr)                                                  \
  do {                                                                      \
    auto memoed_check_tmp = (expr);                                         \
    if (!memoed_check_tmp.ok()) return std::move(memoed_check_tmp).error(); \
  } while (0)
