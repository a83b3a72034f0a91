// Failures as values.
//
// A Diagnostic is one error with the range of input it covers. A stop is a
// Diagnostic with `stop` set: the expansion is abandoned and the message is
// reported at the attribute. Result<T> holds a value or a Diagnostic, and
// MEMOED_TRY propagates the Diagnostic like Rust's `?`.
#pragma once

#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "support/span.h"

namespace memoed {

// The parts of a message joined: `concat({"unknown `", name, "`"})`. Out of
// line: a chain of `+` on strings compiles into a temporary string and its
// cleanup per step at every place a message is built.
std::string concat(std::initializer_list<std::string_view> parts);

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
// A stop caused by the input from `start` to `end` (an option), reported there.
inline Diagnostic stop(std::string message, SpanId start, SpanId end) {
  return Diagnostic{std::move(message), start, end, true};
}

// Throws the logic_error for asking a Result for the side it does not hold.
// Out of line: the throw would otherwise be compiled into every MEMOED_TRY.
[[noreturn]] void throw_wrong_result_side(bool wanted_value);

// A tagged union rather than std::variant: Result is instantiated for many
// types, and the variant machinery behind each one cost a large part of the
// core's compile time. The failure is one Diagnostic unless `E` says
// otherwise (a reader that reports every problem it found).
template <class T, class E = Diagnostic>
class [[nodiscard]] Result {
 public:
  Result(T value) : ok_(true) { ::new (&value_) T(std::move(value)); }  // NOLINT: like Ok(..)
  Result(E e) : ok_(false) {  // NOLINT: implicit like Err(..)
    ::new (&error_) E(std::move(e));
  }
  Result(const Result& other) : ok_(other.ok_) {
    if (ok_) {
      ::new (&value_) T(other.value_);
    } else {
      ::new (&error_) E(other.error_);
    }
  }
  Result(Result&& other) noexcept(kNothrowMove) : ok_(other.ok_) {
    if (ok_) {
      ::new (&value_) T(std::move(other.value_));
    } else {
      ::new (&error_) E(std::move(other.error_));
    }
  }
  // By value: the copy or move is made before this one is torn down. The
  // move into place after that must not throw, or this Result would be left
  // holding nothing and be torn down twice.
  Result& operator=(Result other) noexcept {
    static_assert(kNothrowMove, "assigning a Result needs both sides to move without throwing");
    destroy();
    ok_ = other.ok_;
    if (ok_) {
      ::new (&value_) T(std::move(other.value_));
    } else {
      ::new (&error_) E(std::move(other.error_));
    }
    return *this;
  }
  ~Result() { destroy(); }

  bool ok() const { return ok_; }
  // Asking for the side that is not there is a bug in the core; it throws
  // (and the boundary reports it) rather than read the wrong member.
  T& value() & { return check_value(), value_; }
  const T& value() const& { return check_value(), value_; }
  T&& value() && { return check_value(), std::move(value_); }
  const E& error() const& { return check_error(), error_; }
  E&& error() && { return check_error(), std::move(error_); }

 private:
  static constexpr bool kNothrowMove =
      std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_constructible_v<E>;

  void check_value() const {
    if (!ok_) throw_wrong_result_side(/*wanted_value=*/true);
  }
  void check_error() const {
    if (ok_) throw_wrong_result_side(/*wanted_value=*/false);
  }
  void destroy() {
    if (ok_) {
      value_.~T();
    } else {
      error_.~E();
    }
  }

  bool ok_;
  union {
    T value_;
    E error_;
  };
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
