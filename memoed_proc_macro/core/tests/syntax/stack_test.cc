// What the nesting limit costs in stack. rustc 1.95 runs a proc macro on its
// compiler thread, whose stack is 8 MiB (RUST_MIN_STACK changes it); about
// 7.4 MiB of it are free when the macro is called. Each construct below is
// parsed on a thread of that size whose stack is painted first, and the
// bytes it touched are counted: input nested to the limit must leave most of
// the stack free, in every build (the sanitizers' frames are several times
// larger), and input past the limit must be refused with "nesting too deep".
//
// The test prints the bytes each level costs; run it with
// --gtest_filter='StackTest.*' to see them for a build.
#include <pthread.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "syntax_test_util.h"

namespace memoed::syntax {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr size_t kThreadStack = 8u << 20;
// What input nested to the limit may use: a quarter of rustc's stack, and
// the whole of the free part under the sanitizers.
constexpr size_t kBudget = kSanitized ? (7u << 20) : (2u << 20);

// The depth every construct must reach.
constexpr int kLevels = 256;

enum class Entry { kType, kPattern, kExpr, kBlock, kFnItem };

struct Construct {
  const char* name;
  Entry entry;
  // The input nested `steps` times.
  std::function<std::string(int)> make;
  // Levels each step nests: `Box<dyn Tr<..>>` is two types, and in
  // `1 + (..)` the right operand and the parentheses are two expressions.
  int levels_per_step = 1;
};

std::string repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string wrap(std::string_view open, std::string_view leaf, std::string_view close, int n) {
  return repeat(open, n) + std::string(leaf) + repeat(close, n);
}

const std::vector<Construct>& constructs() {
  static const std::vector<Construct> all = {
      {"type parentheses", Entry::kType, [](int n) { return wrap("(", "u8", ")", n); }},
      {"type generic arguments", Entry::kType, [](int n) { return wrap("V<", "u8", ">", n); }},
      {"type references", Entry::kType, [](int n) { return repeat("&'a mut ", n) + "u8"; }},
      {"type tuples", Entry::kType, [](int n) { return wrap("(u8, ", "u8", ")", n); }},
      {"type arrays", Entry::kType, [](int n) { return wrap("[", "u8", "; 4]", n); }},
      {"type fn pointers", Entry::kType, [](int n) { return wrap("fn(", "u8", ") -> u8", n); }},
      {"type impl bounds", Entry::kType,
       [](int n) { return wrap("impl Fn(", "u8", ") + Send", n); }},
      {"type dyn generic bounds", Entry::kType,
       [](int n) { return wrap("Box<dyn Tr<", "u8", ">>", n); }, 2},
      {"type qualified paths", Entry::kType,
       [](int n) { return wrap("<", "u8", " as Tr>::X", n); }},
      {"pattern parentheses", Entry::kPattern, [](int n) { return wrap("(", "x", ")", n); }},
      {"pattern tuple structs", Entry::kPattern, [](int n) { return wrap("S(", "x", ", _)", n); }},
      {"pattern references", Entry::kPattern, [](int n) { return repeat("&", n) + "x"; }},
      {"pattern struct fields", Entry::kPattern,
       [](int n) { return wrap("S { a: ", "x", " }", n); }},
      {"pattern bindings", Entry::kPattern, [](int n) { return repeat("x @ ", n) + "y"; }},
      {"expression parentheses", Entry::kExpr, [](int n) { return wrap("(", "x", ")", n); }},
      {"expression calls", Entry::kExpr, [](int n) { return wrap("f(", "x", ")", n); }},
      {"expression method arguments", Entry::kExpr,
       [](int n) { return wrap("x.f::<u8>(", "x", ")?", n); }},
      {"expression unary operators", Entry::kExpr, [](int n) { return repeat("-", n) + "x"; }},
      {"expression references", Entry::kExpr, [](int n) { return repeat("&mut ", n) + "x"; }},
      {"expression assignments", Entry::kExpr, [](int n) { return repeat("a = ", n) + "a"; }},
      {"expression binary operands", Entry::kExpr, [](int n) { return wrap("1 + (", "x", ")", n); },
       2},
      {"expression blocks", Entry::kExpr, [](int n) { return wrap("{ ", "x", " }", n); }},
      {"expression ifs", Entry::kExpr, [](int n) { return wrap("if a { ", "x", " }", n); }},
      {"expression matches", Entry::kExpr,
       [](int n) { return wrap("match a { _ => ", "x", " }", n); }},
      {"expression closures", Entry::kExpr, [](int n) { return repeat("|x| ", n) + "x"; }},
      {"expression arrays", Entry::kExpr, [](int n) { return wrap("[", "x", "]", n); }},
      {"expression struct literals", Entry::kExpr,
       [](int n) { return wrap("S { a: ", "x", " }", n); }},
      {"block statements", Entry::kBlock,
       [](int n) { return wrap("{ let a = ", "x", "; }", n + 1); }},
      {"block let else", Entry::kBlock,
       [](int n) { return wrap("{ let Some(a) = b else ", "{ x }", "; }", n); }},
      // Invisible groups, `«` and `»` here, as macros pass fragments on.
      {"type invisible groups", Entry::kType, [](int n) { return wrap("«", "u8", "»", n); }},
      {"pattern invisible groups", Entry::kPattern,
       [](int n) { return wrap("«", "mut x", "»", n); }},
      {"visibility invisible groups", Entry::kFnItem,
       [](int n) { return wrap("«", "pub", "»", n) + " fn f() {}"; }},
      {"parameter types", Entry::kFnItem,
       [](int n) { return "fn f(a: " + wrap("Vec<", "u8", ">", n) + ") {}"; }},
  };
  return all;
}

Diagnostic parse_entry(Entry entry, const TokenStream& s) {
  switch (entry) {
    case Entry::kType: {
      auto r = parse_type(s, whole(s));
      return r.ok() ? Diagnostic{} : r.error();
    }
    case Entry::kPattern: {
      auto r = parse_pattern(s, whole(s));
      return r.ok() ? Diagnostic{} : r.error();
    }
    case Entry::kExpr: {
      auto r = parse_expr(s, whole(s));
      return r.ok() ? Diagnostic{} : r.error();
    }
    case Entry::kBlock: {
      auto r = parse_block(s, whole(s));
      return r.ok() ? Diagnostic{} : r.error();
    }
    case Entry::kFnItem: {
      auto r = parse_fn_item(s);
      return r.ok() ? Diagnostic{} : r.error();
    }
  }
  return Diagnostic{};
}

struct Measured {
  size_t stack_used = 0;
  std::string message;  // empty when the input parsed
};

// Runs `work` on a thread with a painted stack of kThreadStack bytes and
// counts the bytes it touched (the thread's own start-up included).
size_t stack_used_by(const std::function<void()>& work) {
  void* mem =
      mmap(nullptr, kThreadStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return 0;
  std::memset(mem, 0xA5, kThreadStack);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, mem, kThreadStack);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  size_t used = 0;
  if (pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)) == 0) {
    pthread_join(thread, nullptr);
    const auto* bytes = static_cast<const unsigned char*>(mem);
    size_t untouched = 0;
    while (untouched < kThreadStack && bytes[untouched] == 0xA5) ++untouched;
    used = kThreadStack - untouched;
  }
  pthread_attr_destroy(&attr);
  munmap(mem, kThreadStack);
  return used;
}

Measured measure(const Construct& c, int depth) {
  TokenStream s = testing::lex_grouped(c.make(depth));
  Measured m;
  m.stack_used = stack_used_by([&] { m.message = parse_entry(c.entry, s).message; });
  return m;
}

void PrintTo(const Construct& c, std::ostream* os) { *os << c.name; }

class StackTest : public ::testing::TestWithParam<Construct> {};

TEST_P(StackTest, NestingToTheLimitFitsTheStack) {
  const Construct& c = GetParam();
  const Measured base = measure(c, 1);
  ASSERT_EQ(base.message, "") << c.name;
  const int steps = kLevels / c.levels_per_step;
  const Measured deep = measure(c, steps);
  ASSERT_EQ(deep.message, "") << c.name << " at " << kLevels << " levels";
  // The deepest input the limit lets through: accepted at `low`, refused
  // at `high`.
  int low = steps;
  int high = 4 * kMaxNesting;
  ASSERT_NE(measure(c, high).message, "") << c.name;
  while (high - low > 1) {
    const int mid = low + (high - low) / 2;
    (measure(c, mid).message.empty() ? low : high) = mid;
  }
  const int deepest = low;
  const Measured at_limit = measure(c, deepest);
  EXPECT_LT(at_limit.stack_used, kBudget) << c.name;
  EXPECT_EQ(measure(c, deepest + 1).message, "nesting too deep") << c.name;
  EXPECT_EQ(measure(c, 100 * kMaxNesting).message, "nesting too deep") << c.name;
  const double per_level =
      static_cast<double>(at_limit.stack_used - base.stack_used) / (deepest - 1);
  std::printf("  %-30s %6.0f bytes per level, %4d levels accepted, %7zu bytes at the limit\n",
              c.name, per_level / c.levels_per_step, deepest * c.levels_per_step,
              at_limit.stack_used);
}

INSTANTIATE_TEST_SUITE_P(Constructs, StackTest, ::testing::ValuesIn(constructs()),
                         [](const ::testing::TestParamInfo<Construct>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace memoed::syntax
