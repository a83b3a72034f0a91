// Inputs on which the generated code is certain not to compile, refused with
// a message at the offending tokens instead of errors inside generated code.
#include <string>
#include <vector>

#include "helpers/helpers.h"
#include "tokens/compile_error.h"
#include "tokens/keywords.h"

namespace memoed::helpers {

namespace {

// The names a signature's generic parameter list declares.
struct GenericNames {
  std::vector<std::string> lifetimes;  // without the `'`
  std::vector<std::string> others;     // type and const parameters
  std::vector<std::string> consts;     // the const parameters alone
};

bool is_invisible_delimiter(const Token& t) {
  return (t.kind == TokenKind::kOpen || t.kind == TokenKind::kClose) && t.delim == Delimiter::kNone;
}

// The index of the first token at or after `i` that is not the opening or
// closing of an invisible group (a macro's `$l:lifetime` or `$n:ident`,
// whose tokens are the parameter's own), or `end`.
size_t skip_invisible(const TokenStream& s, size_t i, size_t end) {
  while (i < end && is_invisible_delimiter(s[i])) ++i;
  return i;
}

GenericNames generic_names(const TokenStream& s, const syntax::Signature& sig) {
  GenericNames names;
  if (sig.generics.empty()) return names;
  // Inside `<` ... `>`: each parameter starts after a top-level comma.
  size_t end = sig.generics.end - 1;
  int angle_depth = 0;
  bool at_start = true;
  for (size_t i = skip_invisible(s, sig.generics.begin + 1, end); i < end;
       i = skip_invisible(s, s.tree_end(i), end)) {
    const Token& t = s[i];
    if (at_start) {
      if (t.is_punct('#')) {  // an attribute on the parameter: `#` then `[...]`
        if (i + 1 < end) i = i + 1;
        continue;
      }
      size_t next = skip_invisible(s, i + 1, end);
      if (t.is_punct('\'') && next < end && s[next].kind == TokenKind::kIdent) {
        names.lifetimes.emplace_back(s[next].text);
      } else if (t.is_ident("const") && next < end && s[next].kind == TokenKind::kIdent) {
        names.others.emplace_back(s[next].text);
        names.consts.emplace_back(s[next].text);
      } else if (t.kind == TokenKind::kIdent) {
        names.others.emplace_back(t.text);
      }
      at_start = false;
    }
    if (t.is_punct('<')) ++angle_depth;
    // `->` inside a bound (`F: Fn() -> u8`) is not a closing angle.
    if (t.is_punct('>') && !(i > 0 && s[i - 1].is_punct('-') && s[i - 1].joint)) --angle_depth;
    if (t.is_punct(',') && angle_depth == 0) at_start = true;
  }
  return names;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  for (const std::string& n : names) {
    if (n == name) return true;
  }
  return false;
}

// The first generic parameter that tokens [begin, end) of `s` name, written
// as the user wrote it (`T`, `'a`), or an empty string.
std::string named_generic(const TokenStream& s, size_t begin, size_t end,
                          const GenericNames& names) {
  for (size_t i = begin; i < end; ++i) {
    const Token& t = s[i];
    if (t.kind != TokenKind::kIdent || t.raw) continue;
    size_t before = i;
    while (before > begin && is_invisible_delimiter(s[before - 1])) --before;
    bool lifetime = before > begin && s[before - 1].is_punct('\'');
    if (lifetime) {
      if (contains(names.lifetimes, t.text)) return "'" + std::string(t.text);
      continue;
    }
    // `path::T` is some other item's `T`.
    bool after_path = i >= begin + 2 && s[i - 1].is_punct(':') && s[i - 2].is_punct(':');
    if (!after_path && contains(names.others, t.text)) return std::string(t.text);
  }
  return "";
}

// Whether a type holds a reference, `'static` ones included.
bool has_reference(const TokenStream& ty) {
  for (size_t i = 0; i < ty.size(); ++i) {
    if (ty[i].is_punct('&')) return true;
  }
  return false;
}

bool has_impl_trait(const TokenStream& s, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    if (s[i].is_ident("impl")) return true;
  }
  return false;
}

// Whether an attribute list holds `#[cfg(...)]`.
bool has_cfg_attribute(const TokenStream& s, syntax::TokenRange attrs) {
  for (size_t i = attrs.begin; i < attrs.end; i = s.tree_end(i)) {
    if (s[i].is_open(Delimiter::kBracket) && i + 1 < s.tree_end(i) && s[i + 1].is_ident("cfg")) {
      return true;
    }
  }
  return false;
}

// Whether a type holds a reference that is not `&'static`, or a lifetime
// `'_`: a value that borrows from the caller. Groups are looked into.
bool borrows(const TokenStream& s, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    const Token& t = s[i];
    // A lifetime from a macro fragment comes in an invisible group.
    if (t.is_punct('&')) {
      size_t quote = skip_invisible(s, i + 1, end);
      size_t name = skip_invisible(s, quote + 1, end);
      bool is_static = name < end && s[quote].is_punct('\'') && s[name].is_ident("static");
      if (!is_static) return true;
    }
    if (t.is_punct('\'')) {
      size_t name = skip_invisible(s, i + 1, end);
      if (name < end && s[name].is_ident("_")) return true;
    }
  }
  return false;
}

Diagnostic error_over(const TokenStream& s, syntax::TokenRange r, std::string message) {
  return error_at(std::move(message), s[r.begin].span, s[r.end - 1].span);
}

std::optional<Diagnostic> first_problem(const TokenStream& s, const syntax::FnItem& fn,
                                        const CompileCheck& check) {
  const syntax::Signature& sig = fn.sig;
  const Token& fn_name = s[sig.ident_token];
  if (sig.is_const) {
    for (size_t i = sig.qualifiers.begin; i < sig.qualifiers.end; ++i) {
      if (s[i].is_ident("const")) {
        return error_at(
            "a `const fn` cannot be memoized: its store is reached at run time; remove `const`",
            s[i].span);
      }
    }
  }
  const GenericNames names = generic_names(s, sig);
  for (const syntax::Param& p : sig.params) {
    if (p.is_receiver || p.pattern.range.empty()) continue;
    if (has_cfg_attribute(s, p.attrs)) {
      return error_over(s, p.range,
                        "a parameter under `#[cfg]` cannot be memoized: the key and the calls "
                        "are written for every parameter, before `cfg` removes one; put `#[cfg]` "
                        "on whole functions instead");
    }
    if (p.type.range.empty()) continue;
    const size_t tb = p.type.range.begin, te = p.type.range.end;
    if (check.params_in_key && borrows(s, tb, te)) {
      return error_over(s, p.range,
                        "a borrowed parameter cannot be part of the key: the key is kept in the "
                        "store after the call, so it must own its value; take an owned type "
                        "(`String` for `&str`, `Vec<T>` for `&[T]`), or build an owned key "
                        "from it with `key` and `convert`");
    }
    if (check.params_in_key && has_impl_trait(s, tb, te)) {
      return error_over(s, p.type.range,
                        "an `impl Trait` parameter cannot be part of the key of the store, "
                        "which has one concrete key type; take a concrete type, or build the "
                        "key with `key` and `convert`");
    }
    GenericNames param_names = names;
    if (check.body_keeps_lifetimes && !check.params_in_key) param_names.lifetimes.clear();
    std::string generic = named_generic(s, tb, te, param_names);
    if (!generic.empty() && (check.params_in_key || !check.body_keeps_generics)) {
      return error_over(
          s, p.type.range,
          concat({"this parameter type names the generic parameter `", generic,
                  check.params_in_key
                      ? "`, but the store is one static shared by every instantiation of the "
                        "function; take a concrete type, or build a concrete key with `key` and "
                        "`convert`"
                      : "`, but the memoized body runs without the function's generic "
                        "parameters; take a concrete type"}));
    }
  }
  for (const std::string& name : names.consts) {
    bool in_a_parameter = false;
    for (const syntax::Param& p : sig.params) {
      if (p.is_receiver || p.type.range.empty()) continue;
      GenericNames one;
      one.others.push_back(name);
      if (!named_generic(s, p.type.range.begin, p.type.range.end, one).empty()) {
        in_a_parameter = true;
      }
    }
    if (!in_a_parameter) {
      return error_over(s, sig.generics,
                        concat({"the const generic parameter `", name,
                                "` is not part of the key: the store is one static shared by "
                                "every instantiation of the function, so one would answer for "
                                "another; take `",
                                name, "` as an ordinary parameter"}));
    }
  }
  if (sig.output_type && !sig.output_type->range.empty()) {
    const syntax::TokenRange out = sig.output_type->range;
    if (sig.output_type->kind == syntax::TypeKind::kNever) {
      return error_over(s, out, "a function that never returns (`-> !`) cannot be memoized");
    }
    if (has_impl_trait(s, out.begin, out.end)) {
      return error_over(s, out,
                        "an `impl Trait` return type cannot be kept in the store, which needs "
                        "a concrete type; return a concrete type");
    }
    if (check.value_read_back && has_reference(check.cache_value_ty)) {
      return error_over(s, out,
                        "the store reads its values back from outside the program, so the "
                        "stored value must own its data; return an owned type (`String` for "
                        "`&str`, `Vec<T>` for `&[T]`)");
    }
    // The value type is what the store holds; without its generic
    // parameters the body also needs the whole return type concrete.
    std::string generic =
        check.body_keeps_generics
            ? named_generic(check.cache_value_ty, 0, check.cache_value_ty.size(), names)
            : named_generic(s, out.begin, out.end, names);
    if (!generic.empty()) {
      return error_over(s, out,
                        concat({"the return type names the generic parameter `", generic,
                                "`, but the store is one static shared by every instantiation "
                                "of the function; return a concrete type"}));
    }
  }
  const std::string store_name(check.cache_ident[0].text);
  if (is_keyword(store_name)) {
    return error_at(concat({"the store static would be named `", store_name,
                            "`, which is a keyword; choose another `name`"}),
                    fn_name.span);
  }
  if (!fn_name.raw && store_name == fn_name.text) {
    return error_at(concat({"the store static would be named `", store_name,
                            "` like the function itself; choose another `name`"}),
                    fn_name.span);
  }
  // A parameter may not shadow a static: one named like the store is
  // refused by the compiler, in words about the generated code.
  for (const syntax::Param& p : fn.sig.params) {
    if (p.is_receiver) continue;
    for (size_t t = p.pattern.range.begin; t < p.pattern.range.end; ++t) {
      if (s[t].kind == TokenKind::kIdent && !s[t].raw && s[t].text == store_name) {
        return error_at(concat({"the parameter `", store_name,
                                "` has the name of the store static; rename the parameter, or "
                                "give the store another `name`"}),
                        s[t].span);
      }
    }
  }
  return std::nullopt;
}

}  // namespace

Status check_output_compiles(const TokenStream& s, const syntax::FnItem& fn,
                             const CompileCheck& check) {
  std::optional<Diagnostic> problem = first_problem(s, fn, check);
  if (problem) return std::move(*problem);
  return Unit{};
}

bool is_unique_symbol_attribute(const TokenStream& attribute) {
  // `#[no_mangle]`, `#[export_name = ".."]`, `#[link_section = ".."]`, also
  // written inside `unsafe(...)`.
  size_t i = 0;
  if (i < attribute.size() && attribute[i].is_punct('#')) ++i;
  if (i >= attribute.size() || !attribute[i].is_open(Delimiter::kBracket)) return false;
  size_t first = i + 1;
  if (first < attribute.size() && attribute[first].is_ident("unsafe") &&
      first + 1 < attribute.size() && attribute[first + 1].is_open(Delimiter::kParen)) {
    first += 2;
  }
  if (first >= attribute.size()) return false;
  const Token& t = attribute[first];
  return t.is_ident("no_mangle") || t.is_ident("export_name") || t.is_ident("link_section");
}

}  // namespace memoed::helpers
