"""The kinds of valid function the matrix puts under each attribute.

Each kind is a dict:
  group, name   where it is reported
  fn            the annotated item; `#ATTR` marks where the attribute goes,
                `R[[T]]` is the return type (`Result<T, String>` under
                `#[io_memoed]`, else `T`) and `V[[e]]` the returned value
                (`Ok(e)` under `#[io_memoed]`)
  call          the expression main evaluates twice (same markers)
  pre           items the function needs (optional)
  attrs         the attributes it applies to (default: all three)
  options       per attribute, the options written into it (optional);
                each key must be one of the attribute's (option_names.py)
  is_async      main runs the calls on a tokio runtime
  expect_calls  per attribute, how often the body runs for the two calls
                (default "1")
"""

import re

D = "#[derive(Clone, Debug, PartialEq, Eq, Hash, serde::Serialize, serde::Deserialize)]"

_R = re.compile(r"R\[\[(.*?)\]\]")
_V = re.compile(r"V\[\[(.*?)\]\]", re.S)


def render_text(text, io):
    if io:
        text = _R.sub(lambda m: f"Result<{m.group(1)}, String>", text)
        return _V.sub(lambda m: f"Ok({m.group(1)})", text)
    text = _R.sub(lambda m: m.group(1), text)
    return _V.sub(lambda m: m.group(1), text)


def render(kind, io):
    return render_text(kind.get("fn_io", kind["fn"]) if io else kind["fn"], io)


def k(group, name, fn, call, **more):
    d = {"group": group, "name": name, "fn": fn, "call": call}
    d.update(more)
    return d


MEMOED_ONLY = ("memoed",)
NOT_IO = ("memoed", "once")

KINDS = [
    # ---- ordinary signatures ---------------------------------------------
    k("plain", "one_param", "#ATTR\nfn f(n: u32) -> R[[u32]] { tick(); V[[n]] }", "f(1)"),
    k("plain", "no_params", "#ATTR\nfn f() -> R[[u32]] { tick(); V[[7]] }", "f()"),
    k("plain", "no_return", "#ATTR\nfn f(n: u32) { tick(); }", "f(1)", attrs=NOT_IO),
    k("plain", "unit_return", "#ATTR\nfn f(n: u32) -> R[[()]] { tick(); V[[()]] }", "f(1)"),
    k("plain", "two_params", "#ATTR\nfn f(a: u32, s: String) -> R[[String]] { tick(); V[[format!(\"{a}{s}\")]] }",
      "f(1, \"x\".to_string())"),
    k("plain", "trailing_comma", "#ATTR\nfn f(a: u32, b: u64,) -> R[[u64]] { tick(); V[[a as u64 + b]] }", "f(1, 2)"),
    k("plain", "pub_fn", "#ATTR\npub fn f(n: u32) -> R[[u32]] { tick(); V[[n]] }", "f(1)"),
    k("plain", "pub_crate_fn", "#ATTR\npub(crate) fn f(n: u32) -> R[[u32]] { tick(); V[[n]] }", "f(1)"),
    k("plain", "doc_comment", "/// Doubles.\n#ATTR\n/// More.\nfn f(n: u32) -> R[[u32]] { tick(); V[[n * 2]] }", "f(1)"),
    k("plain", "inline_attr", "#ATTR\n#[inline]\nfn f(n: u32) -> R[[u32]] { tick(); V[[n]] }", "f(1)"),
    k("plain", "must_use", "#ATTR\n#[must_use]\nfn f(n: u32) -> R[[u32]] { tick(); V[[n]] }", "f(1)"),
    k("plain", "unsafe_fn", "#ATTR\nunsafe fn f(n: u32) -> R[[u32]] { tick(); V[[n]] }", "unsafe { f(1) }"),
    k("plain", "extern_c", "#ATTR\nextern \"C\" fn f(n: u32) -> R[[u32]] { tick(); V[[n]] }", "f(1)", attrs=NOT_IO),
    k("plain", "tuple_return", "#ATTR\nfn f(n: u32) -> R[[(u32, String)]] { tick(); V[[(n, n.to_string())]] }", "f(1)"),
    k("plain", "vec_return", "#ATTR\nfn f(n: u32) -> R[[Vec<u32>]] { tick(); V[[std::vec::from_elem(n, 3)]] }", "f(1)"),
    k("plain", "option_return", "#ATTR\nfn f(n: u32) -> R[[Option<u32>]] { tick(); V[[Some(n)]] }", "f(1)"),
    k("plain", "static_str_param", "#ATTR\nfn f(s: &'static str) -> R[[usize]] { tick(); V[[s.len()]] }", "f(\"abc\")"),
    k("plain", "static_str_return", "#ATTR\nfn f(n: u32) -> R[[&'static str]] { tick(); V[[\"x\"]] }", "f(1)"),
    k("plain", "array_param", "#ATTR\nfn f(a: [u8; 3]) -> R[[u8]] { tick(); V[[a.iter().sum::<u8>()]] }", "f([1, 2, 3])"),
    k("plain", "tuple_param", "#ATTR\nfn f(t: (u32, u32)) -> R[[u32]] { tick(); V[[t.0 + t.1]] }", "f((1, 2))"),
    k("plain", "qualified_type", "#ATTR\nfn f(n: std::primitive::u32) -> R[[std::string::String]] { tick(); V[[n.to_string()]] }", "f(1)"),
    k("plain", "many_params_12",
      "#ATTR\nfn f(a: u8, b: u8, c: u8, d: u8, e: u8, g: u8, h: u8, i: u8, j: u8, k: u8, l: u8, m: u8) -> R[[u8]] { tick(); V[[a + m]] }",
      "f(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12)"),
    k("plain", "many_params_13",
      "#ATTR\nfn f(a: u8, b: u8, c: u8, d: u8, e: u8, g: u8, h: u8, i: u8, j: u8, k: u8, l: u8, m: u8, o: u8) -> R[[u8]] { tick(); V[[a + o]] }",
      "f(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13)"),
    k("plain", "many_params_16",
      "#ATTR\nfn f(a: u8, b: u8, c: u8, d: u8, e: u8, g: u8, h: u8, i: u8, j: u8, k: u8, l: u8, m: u8, o: u8, p: u8, q: u8, r: u8) -> R[[u8]] { tick(); V[[a + r]] }",
      "f(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)"),
    k("plain", "return_in_body", "#ATTR\nfn f(n: u32) -> R[[u32]] { tick(); if n > 5 { return V[[0]]; } V[[n]] }", "f(1)"),
    k("plain", "recursive", "#ATTR\nfn f(n: u64) -> R[[u64]] { tick(); V[[if n < 2 { n } else { n }]] }", "f(1)"),
    k("plain", "where_clause", "#ATTR\nfn f(n: u32) -> R[[u32]] where u32: Copy { tick(); V[[n]] }", "f(1)"),
    k("plain", "raw_name_type", "#ATTR\nfn r#type(n: u32) -> R[[u32]] { tick(); V[[n]] }", "r#type(1)"),
    k("plain", "raw_name_match", "#ATTR\nfn r#match(n: u32) -> R[[u32]] { tick(); V[[n]] }", "r#match(1)"),
    k("plain", "raw_name_plain", "#ATTR\nfn r#foo(n: u32) -> R[[u32]] { tick(); V[[n]] }", "r#foo(1)"),
    k("plain", "raw_param", "#ATTR\nfn f(r#type: u32) -> R[[u32]] { tick(); V[[r#type]] }", "f(1)"),
    k("plain", "unicode_name", "#ATTR\nfn straße(n: u32) -> R[[u32]] { tick(); V[[n]] }", "straße(1)"),
    k("plain", "float_return", "#ATTR\nfn f(n: u32) -> R[[f64]] { tick(); V[[n as f64 / 2.0]] }", "f(1)"),
    k("plain", "char_bool", "#ATTR\nfn f(c: char, b: bool) -> R[[String]] { tick(); V[[format!(\"{c}{b}\")]] }", "f('a', true)"),
    k("plain", "box_param", "#ATTR\nfn f(b: Box<u32>) -> R[[u32]] { tick(); V[[*b]] }", "f(Box::new(1))"),
    k("plain", "fn_ptr_param", "#ATTR\nfn f(g: fn(u32) -> u32) -> R[[u32]] { tick(); V[[g(1)]] }", "f(|x| x + 1)", attrs=("once",)),

    # ---- patterns ---------------------------------------------------------
    k("patterns", "mut_param", "#ATTR\nfn f(mut n: u32) -> R[[u32]] { tick(); n += 1; V[[n]] }", "f(1)"),
    k("patterns", "tuple_pattern", "#ATTR\nfn f((a, b): (u32, u32)) -> R[[u32]] { tick(); V[[a + b]] }", "f((1, 2))"),
    k("patterns", "tuple_pattern_mut", "#ATTR\nfn f((mut a, b): (u32, u32)) -> R[[u32]] { tick(); a += b; V[[a]] }", "f((1, 2))"),
    k("patterns", "tuple_struct_pattern", "#ATTR\nfn f(W(n): W) -> R[[u32]] { tick(); V[[n]] }", "f(W(1))",
      pre=D + "\nstruct W(u32);\n"),
    k("patterns", "tuple_struct_pattern_mut", "#ATTR\nfn f(W(mut n): W) -> R[[u32]] { tick(); n += 1; V[[n]] }", "f(W(1))",
      pre=D + "\nstruct W(u32);\n"),
    k("patterns", "struct_pattern", "#ATTR\nfn f(P { x, y }: P) -> R[[u32]] { tick(); V[[x + y]] }", "f(P { x: 1, y: 2 })",
      pre=D + "\nstruct P { x: u32, y: u32 }\n"),
    k("patterns", "struct_pattern_mut", "#ATTR\nfn f(P { mut x, y }: P) -> R[[u32]] { tick(); x += y; V[[x]] }",
      "f(P { x: 1, y: 2 })", pre=D + "\nstruct P { x: u32, y: u32 }\n"),
    k("patterns", "struct_pattern_renamed_mut", "#ATTR\nfn f(P { x: mut a, y: b }: P) -> R[[u32]] { tick(); a += b; V[[a]] }",
      "f(P { x: 1, y: 2 })", pre=D + "\nstruct P { x: u32, y: u32 }\n"),
    k("patterns", "nested_tuple_pattern", "#ATTR\nfn f(((a, b), c): ((u32, u32), u32)) -> R[[u32]] { tick(); V[[a + b + c]] }",
      "f(((1, 2), 3))"),
    k("patterns", "ref_pattern", "#ATTR\nfn f(&n: &'static u32) -> R[[u32]] { tick(); V[[n]] }", "f(&1)"),
    k("patterns", "param_cfg_removed", "#ATTR\nfn f(#[cfg(any())] a: u32, b: u32) -> R[[u32]] { tick(); V[[b]] }", "f(2)"),
    k("patterns", "param_cfg_kept", "#ATTR\nfn f(#[cfg(all())] a: u32, b: u32) -> R[[u32]] { tick(); V[[a + b]] }", "f(1, 2)"),
    k("patterns", "param_allow_attr", "#ATTR\nfn f(#[allow(unused_mut)] mut a: u32) -> R[[u32]] { tick(); V[[a]] }", "f(1)"),
    k("patterns", "array_pattern", "#ATTR\nfn f([a, b]: [u32; 2]) -> R[[u32]] { tick(); V[[a + b]] }", "f([1, 2])"),

    # ---- names like the generated code's own ------------------------------
    k("names", "param_key", "#ATTR\nfn f(key: u32) -> R[[u32]] { tick(); V[[key]] }", "f(1)"),
    k("names", "param_key_string", "#ATTR\nfn hello(key: String) -> R[[String]] { tick(); V[[key]] }", "hello(\"k\".to_string())"),
    k("names", "param_key_async", "#ATTR\nasync fn f(key: u32) -> R[[u32]] { tick(); V[[key]] }", "f(1).await", is_async=True),
    k("names", "param_cache_sync_writes", "#ATTR\nfn f(cache: u32) -> R[[u32]] { tick(); V[[cache]] }", "f(1)",
      attrs=NOT_IO, options={"memoed": "sync_writes = true", "once": "sync_writes = true"}),
    k("names", "param_cache", "#ATTR\nfn f(cache: u32) -> R[[u32]] { tick(); V[[cache]] }", "f(1)"),
    k("names", "param_result", "#ATTR\nfn f(result: u32) -> R[[u32]] { tick(); V[[result]] }", "f(1)"),
    k("names", "param_old_val", "#ATTR\nfn f(old_val: u32) -> Result<u32, String> { tick(); Ok(old_val) }", "f(1)",
      attrs=MEMOED_ONLY, options={"memoed": "result = true, result_fallback = true"}),
    k("names", "param_now_time", "#ATTR\nfn f(now: u32) -> R[[u32]] { tick(); V[[now]] }", "f(1)",
      attrs=("once",), options={"once": "time = 100"}),
    k("names", "param_now", "#ATTR\nfn f(now: u32) -> R[[u32]] { tick(); V[[now]] }", "f(1)"),
    k("names", "param_memoed_sync_writes", "#ATTR\nfn f(memoed: u32) -> R[[u32]] { tick(); V[[memoed]] }", "f(1)",
      attrs=("once",), options={"once": "time = 100, sync_writes = true"}),
    k("names", "param_memoed", "#ATTR\nfn f(memoed: u32) -> R[[u32]] { tick(); V[[memoed]] }", "f(1)"),
    k("names", "param_inner", "#ATTR\nfn f(inner: u32) -> R[[u32]] { tick(); V[[inner]] }", "f(1)"),
    k("names", "param_init_async", "#ATTR\nasync fn f(init: u32) -> R[[u32]] { tick(); V[[init]] }", "f(1).await", is_async=True),
    k("names", "param_r_flag", "#ATTR\nfn f(r: u32) -> R[[u32]] { tick(); V[[r]] }", "f(1)"),
    k("names", "calls_user_key", "fn key(n: u32) -> u32 { n + 1 }\n#ATTR\nfn f(n: u32) -> R[[u32]] { tick(); V[[key(n)]] }", "f(1)"),
    k("names", "calls_user_now", "fn now(n: u32) -> u32 { n + 1 }\n#ATTR\nfn f(n: u32) -> R[[u32]] { tick(); V[[now(n)]] }", "f(1)"),
    k("names", "calls_user_inner", "fn inner(n: u32) -> u32 { n + 1 }\n#ATTR\nfn f(n: u32) -> R[[u32]] { tick(); V[[inner(n)]] }", "f(1)"),
    k("names", "calls_user_cache", "fn cache(n: u32) -> u32 { n + 1 }\n#ATTR\nfn f(n: u32) -> R[[u32]] { tick(); V[[cache(n)]] }", "f(1)"),
    k("names", "calls_user_result", "fn result(n: u32) -> u32 { n + 1 }\n#ATTR\nfn f(n: u32) -> R[[u32]] { tick(); V[[result(n)]] }", "f(1)"),
    k("names", "user_const_key", "const key: u32 = 5;\n#ATTR\nfn f(n: u32) -> R[[u32]] { tick(); V[[n + key]] }", "f(1)"),
    k("names", "user_static_result", "static result: u32 = 5;\n#ATTR\nfn f(n: u32) -> R[[u32]] { tick(); V[[n + result]] }", "f(1)"),
    k("names", "fn_named_key", "#ATTR\nfn key(n: u32) -> R[[u32]] { tick(); V[[n]] }", "key(1)"),
    k("names", "fn_named_inner", "#ATTR\nfn inner(n: u32) -> R[[u32]] { tick(); V[[n]] }", "inner(1)"),
    k("names", "fn_named_cache", "#ATTR\nfn cache(n: u32) -> R[[u32]] { tick(); V[[n]] }", "cache(1)"),
    k("names", "user_type_named_inner", "struct inner;\n#ATTR\nfn f(n: u32) -> R[[u32]] { tick(); V[[n]] }", "f(1)"),

    # ---- generics ---------------------------------------------------------
    k("generics", "const_generic_body", "#ATTR\nfn f<const N: usize>(n: u32) -> R[[u32]] { tick(); V[[n + N as u32]] }", "f::<2>(1)"),
    k("generics", "unused_type_param", "#ATTR\nfn f<T>(n: u32) -> R[[u32]] { tick(); V[[n]] }", "f::<u8>(1)"),
    k("generics", "lifetime_static", "#ATTR\nfn f<'a>(n: u32) -> R[[u32]] { tick(); V[[n]] }", "f(1)"),
    k("generics", "lifetime_macro_fragment",
      "macro_rules! mk { ($l:lifetime) => { #ATTR\nfn f<$l>(s: &$l str) -> R[[usize]] { tick(); V[[s.len()]] } } }\nmk!('a);",
      "f(\"abc\")"),
    k("generics", "type_macro_fragment",
      "macro_rules! mk { ($t:ty) => { #ATTR\nfn f(n: $t) -> R[[$t]] { tick(); V[[n]] } } }\nmk!(u32);", "f(1)"),
    k("generics", "expr_macro_fragment",
      "macro_rules! mk { ($e:expr) => { #ATTR\nfn f(n: u32) -> R[[u32]] { tick(); V[[n * $e]] } } }\nmk!(1 + 2);", "f(1)"),
    k("generics", "pat_macro_fragment",
      "macro_rules! mk { ($p:pat, $n:ident) => { #ATTR\nfn f($p: u32) -> R[[u32]] { tick(); V[[$n]] } } }\nmk!(mut n, n);", "f(1)"),
    k("generics", "ident_macro_fragment",
      "macro_rules! mk { ($i:ident) => { #ATTR\nfn $i(n: u32) -> R[[u32]] { tick(); V[[n]] } } }\nmk!(g);", "g(1)"),

    # ---- return types -----------------------------------------------------
    k("returns", "result_my_return", "#ATTR\nfn f(n: u32) -> Result<MyReturn, String> { tick(); Ok(MyReturn(n)) }", "f(1)",
      pre=D + "\nstruct MyReturn(u32);\n"),
    k("returns", "result_vec_my_return", "#ATTR\nfn f(n: u32) -> Result<Vec<MyReturn>, String> { tick(); Ok(vec![MyReturn(n)]) }", "f(1)",
      pre=D + "\nstruct MyReturn(u32);\n"),
    k("returns", "result_return_error", "#ATTR\nfn f(n: u32) -> Result<u32, ReturnError> { tick(); Ok(n) }", "f(1)",
      pre=D + "\nstruct ReturnError;\nimpl std::fmt::Display for ReturnError { fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result { write!(f, \"e\") } }\nimpl From<std::io::Error> for ReturnError { fn from(_: std::io::Error) -> Self { ReturnError } }\n",
      attrs=NOT_IO),
    k("returns", "result_return_error_io", "#ATTR\nfn f(n: u32) -> Result<u32, ReturnError> { tick(); Ok(n) }", "f(1)",
      pre=D + "\nstruct ReturnError(String);\nimpl From<String> for ReturnError { fn from(s: String) -> Self { ReturnError(s) } }\n", attrs=("io_memoed",),
      options={"io_memoed": ""}),
    k("returns", "memoed_result_option", "#ATTR\nfn f(n: u32) -> Result<u32, String> { tick(); Ok(n) }", "f(1)",
      attrs=NOT_IO, options={"memoed": "result = true", "once": "result = true"}),
    k("returns", "memoed_option_option", "#ATTR\nfn f(n: u32) -> Option<u32> { tick(); Some(n) }", "f(1)",
      attrs=NOT_IO, options={"memoed": "option = true", "once": "option = true"}),
    k("returns", "flag_return", "#ATTR\nfn f(n: u32) -> memoed::Return<u32> { tick(); memoed::Return::new(n) }", "f(1).value",
      attrs=NOT_IO, options={"memoed": "with_memoed_flag = true", "once": "with_memoed_flag = true"}),
    k("returns", "flag_return_io", "#ATTR\nfn f(n: u32) -> Result<memoed::Return<u32>, String> { tick(); Ok(memoed::Return::new(n)) }",
      "f(1).map(|r| r.value)", attrs=("io_memoed",), options={"io_memoed": "with_memoed_flag = true"}),
    k("returns", "result_fallback", "#ATTR\nfn f(n: u32) -> Result<u32, String> { tick(); Ok(n) }", "f(1)",
      attrs=MEMOED_ONLY, options={"memoed": "result = true, result_fallback = true"}),

    # ---- qualifiers and attributes ----------------------------------------
    k("qualifiers", "async_fn", "#ATTR\nasync fn f(n: u32) -> R[[u32]] { tick(); V[[n]] }", "f(1).await", is_async=True),
    k("qualifiers", "async_sync_writes", "#ATTR\nasync fn f(n: u32) -> R[[u32]] { tick(); V[[n]] }", "f(1).await", is_async=True,
      attrs=NOT_IO, options={"memoed": "sync_writes = true", "once": "sync_writes = true"}),
    k("qualifiers", "async_key_sync_writes", "#ATTR\nasync fn f(key: u32) -> R[[u32]] { tick(); V[[key]] }", "f(1).await",
      is_async=True, attrs=NOT_IO, options={"memoed": "sync_writes = true", "once": "sync_writes = true"}),
    k("qualifiers", "sync_writes", "#ATTR\nfn f(n: u32) -> R[[u32]] { tick(); V[[n]] }", "f(1)",
      attrs=NOT_IO, options={"memoed": "sync_writes = true", "once": "sync_writes = true"}),
    k("qualifiers", "time_option", "#ATTR\nfn f(n: u32) -> R[[u32]] { tick(); V[[n]] }", "f(1)",
      options={"memoed": "time = 100", "once": "time = 100", "io_memoed": "time = 100"}),
    k("qualifiers", "size_option", "#ATTR\nfn f(n: u32) -> R[[u32]] { tick(); V[[n]] }", "f(1)",
      attrs=MEMOED_ONLY, options={"memoed": "size = 10"}),
    k("qualifiers", "target_feature",
      "#ATTR\n#[cfg(target_arch = \"x86_64\")]\n#[target_feature(enable = \"avx2\")]\nunsafe fn f(n: i32) -> R[[i32]] { tick(); "
      "let v = std::arch::x86_64::_mm256_set1_epi32(n); let w = std::arch::x86_64::_mm256_add_epi32(v, v); "
      "V[[std::arch::x86_64::_mm256_extract_epi32::<0>(w)]] }",
      "if is_x86_feature_detected!(\"avx2\") { unsafe { f(1) } } else { unsafe { f(1) } }"),
    k("qualifiers", "deprecated_fn", "#ATTR\n#[deprecated]\n#[allow(deprecated)]\nfn f(n: u32) -> R[[u32]] { tick(); V[[n]] }", "{ #[allow(deprecated)] let x = f(1); x }"),
    k("qualifiers", "cold_track_caller", "#ATTR\n#[cold]\nfn f(n: u32) -> R[[u32]] { tick(); V[[n]] }", "f(1)"),

    # ---- where the function is --------------------------------------------
    k("places", "in_fn_body", "fn outer() -> impl std::fmt::Debug { #ATTR\nfn f(n: u32) -> R[[u32]] { tick(); V[[n]] } f(1) }", "outer()"),
    k("places", "in_module", "mod m { use super::tick; #ATTR\npub fn f(n: u32) -> R[[u32]] { tick(); V[[n]] } }", "m::f(1)"),
    k("places", "no_implicit_prelude",
      "#[no_implicit_prelude]\nmod m { #ATTR\npub fn f(n: u32) -> R[[u32]] { super::tick(); V[[n]] } }",
      "m::f(1)",
      fn_io="#[no_implicit_prelude]\nmod m { #ATTR\npub fn f(n: u32) -> ::std::result::Result<u32, ::std::string::String> "
            "{ super::tick(); ::std::result::Result::Ok(n) } }"),
    k("places", "inherent_impl", "struct S;\n#IMPL\nimpl S { #ATTR\nfn f(n: u32) -> R[[u32]] { tick(); V[[n]] } }", "S::f(1)"),
    # A default method cannot hold a store: one error says to memoize in the impls.
    k("places", "trait_default", "#IMPL\ntrait T {\n#ATTR\nfn f(n: u32) -> R[[u32]] { tick(); V[[n]] } }\nstruct S;\nimpl T for S {}", "<S as T>::f(1)"),
    k("places", "trait_impl", "trait T { fn f(n: u32) -> R[[u32]]; }\nstruct S;\n#IMPL\nimpl T for S { #ATTR\nfn f(n: u32) -> R[[u32]] { tick(); V[[n]] } }", "<S as T>::f(1)"),
    k("places", "shadowed_option", "enum Option2 {}\n#ATTR\nfn f(n: u32) -> R[[u32]] { tick(); V[[n]] }", "f(1)"),
    k("places", "local_std_module", "mod std2 {}\n#ATTR\nfn f(n: u32) -> R[[u32]] { tick(); V[[n]] }", "f(1)"),

    # ---- borrowed parameters ----------------------------------------------
    k("borrowed", "str_param", "#ATTR\nfn f(s: &str) -> R[[usize]] { tick(); V[[s.len()]] }", "f(\"abc\")"),
    k("borrowed", "slice_param", "#ATTR\nfn f(s: &[u32]) -> R[[usize]] { tick(); V[[s.len()]] }", "f(&[1, 2])"),
    k("borrowed", "named_lifetime", "#ATTR\nfn f<'a>(s: &'a str) -> R[[usize]] { tick(); V[[s.len()]] }", "f(\"abc\")"),
    k("borrowed", "mut_ref", "#ATTR\nfn f(s: &mut u32) -> R[[u32]] { tick(); V[[*s]] }", "f(&mut 1)"),

    # ---- functions of impl blocks, under #[memoed_impl] ---------------------
    k("methods", "ref_self", "#IMPL\nimpl S { #ATTR\nfn f(&self, n: u32) -> R[[u32]] { tick(); V[[self.0 + n]] } }", "S(1).f(1)",
      pre=D + "\nstruct S(u32);\n"),
    k("methods", "self_by_value", "#IMPL\nimpl S { #ATTR\nfn f(self, n: u32) -> R[[u32]] { tick(); V[[self.0 + n]] } }", "S(1).f(1)",
      pre=D + "\nstruct S(u32);\n"),
    k("methods", "mut_self_by_value", "#IMPL\nimpl S { #ATTR\nfn f(mut self, n: u32) -> R[[u32]] { tick(); self.0 += n; V[[self.0]] } }",
      "S(1).f(1)", pre=D + "\nstruct S(u32);\n"),
    k("methods", "named_lifetime_self", "#IMPL\nimpl S { #ATTR\nfn f<'a>(&'a self, n: u32) -> R[[u32]] { tick(); V[[self.0 + n]] } }",
      "S(1).f(1)", pre=D + "\nstruct S(u32);\n"),
    k("methods", "returns_self", "#IMPL\nimpl S { #ATTR\nfn f(n: u32) -> R[[Self]] { tick(); V[[Self(n)]] } }", "S::f(1)",
      pre=D + "\nstruct S(u32);\n"),
    k("methods", "self_in_param", "#IMPL\nimpl S { #ATTR\nfn f(other: Self) -> R[[u32]] { tick(); V[[other.0]] } }", "S::f(S(1))",
      pre=D + "\nstruct S(u32);\n"),
    k("methods", "convert_reads_self", "#IMPL\nimpl S { #ATTR\nfn f(&self, n: u32) -> R[[u32]] { tick(); V[[self.0 + n]] } }", "S(1).f(1)",
      pre=D + "\nstruct S(u32);\n", attrs=("memoed", "io_memoed"),
      options={"memoed": 'key = "(u32, u32)", convert = r#"{ (self.0, n) }"#',
               "io_memoed": 'key = "(u32, u32)", convert = r#"{ (self.0, n) }"#'}),
    k("methods", "calls_other_method", "#IMPL\nimpl S { fn g(&self) -> u32 { self.0 * 2 }\n#ATTR\nfn f(&self) -> R[[u32]] { tick(); V[[self.g() + Self::h()]] }\nfn h() -> u32 { 1 } }",
      "S(1).f()", pre=D + "\nstruct S(u32);\n"),
    k("methods", "other_items_stay", "#IMPL\nimpl S { const K: u32 = 3;\ntype_alias_free!();\n#ATTR\npub fn f(&self) -> R[[u32]] { tick(); V[[self.0 + Self::K]] } }",
      "S(1).f()", pre=D + "\nstruct S(u32);\nmacro_rules! type_alias_free { () => { fn unused_g() {} } }\n"),
    k("methods", "trait_impl_method", "trait T { fn f(&self, n: u32) -> R[[u32]]; }\n#IMPL\nimpl T for S { #ATTR\nfn f(&self, n: u32) -> R[[u32]] { tick(); V[[self.0 + n]] } }",
      "S(1).f(1)", pre=D + "\nstruct S(u32);\n"),
    k("methods", "trait_impl_foreign_type", "trait T { fn f(&self, n: u32) -> R[[u32]]; }\n#IMPL\nimpl T for u32 { #ATTR\nfn f(&self, n: u32) -> R[[u32]] { tick(); V[[*self + n]] } }",
      "1u32.f(1)"),
    k("methods", "same_name_two_impls", "trait T { fn f(&self) -> R[[u32]]; }\n#IMPL\nimpl T for S { #ATTR\nfn f(&self) -> R[[u32]] { tick(); V[[self.0 + 100]] } }\n"
      "#IMPL\nimpl S { #ATTR\nfn f(&self) -> R[[u32]] { V[[self.0]] } }", "(S(1).f(), T::f(&S(1)))", pre=D + "\nstruct S(u32);\n"),
    k("methods", "generic_trait_impls", "trait T<X> { fn f(&self, x: X) -> R[[u32]]; }\n"
      "#IMPL\nimpl T<u8> for S { #ATTR\nfn f(&self, x: u8) -> R[[u32]] { tick(); V[[u32::from(x)]] } }\n"
      "#IMPL\nimpl T<u16> for S { #ATTR\nfn f(&self, x: u16) -> R[[u32]] { V[[u32::from(x) + 1]] } }",
      "(T::<u8>::f(&S(1), 1), T::<u16>::f(&S(1), 1))", pre=D + "\nstruct S(u32);\n"),
    k("methods", "async_method", "#IMPL\nimpl S { #ATTR\nasync fn f(&self, n: u32) -> R[[u32]] { tick(); V[[self.0 + n]] } }",
      "S(1).f(1).await", pre=D + "\nstruct S(u32);\n", is_async=True),
    k("methods", "in_module", "mod m { use super::tick;\n#[derive(Clone, Debug, PartialEq, Eq, Hash, serde::Serialize, serde::Deserialize)]\npub struct S(pub u32);\n"
      "#IMPL\nimpl S { #ATTR\npub fn f(&self) -> R[[u32]] { tick(); V[[self.0]] } } }", "m::S(1).f()"),

    # ---- attributes written on the function keep their meaning ------------
    k("lints", "allow_unused", "#ATTR\n#[allow(unused_variables)]\nfn f(n: u32) -> R[[u32]] { let unused = 1; tick(); V[[n]] }", "f(1)", strict=True),
    k("lints", "expect_unused", "#ATTR\n#[expect(unused_variables)]\nfn f(n: u32) -> R[[u32]] { let unused = 1; tick(); V[[n]] }", "f(1)", strict=True),
    k("lints", "allow_deprecated", "#[deprecated]\nfn old() {}\n#ATTR\n#[allow(deprecated)]\nfn f(n: u32) -> R[[u32]] { old(); tick(); V[[n]] }", "f(1)", strict=True),
    k("lints", "deny_in_body", "#ATTR\n#[deny(unused_mut)]\nfn f(n: u32) -> R[[u32]] { tick(); V[[n]] }", "f(1)", strict=True),
    k("lints", "clippy_allow", "#ATTR\n#[allow(clippy::needless_pass_by_value, clippy::unnecessary_wraps)]\nfn f(s: String) -> R[[usize]] { tick(); V[[s.len()]] }",
      "f(String::from(\"ab\"))", pedantic=True),
    k("lints", "method_allow_unused", "#IMPL\nimpl S { #ATTR\n#[allow(unused_variables)]\nfn f(&self) -> R[[u32]] { let unused = 1; tick(); V[[self.0]] } }",
      "S(1).f()", pre=D + "\nstruct S(u32);\n", strict=True),
    k("lints", "track_caller", "#ATTR\n#[track_caller]\nfn f(n: u32) -> R[[u32]] { tick(); V[[std::panic::Location::caller().line()]] }", "f(1)"),
    k("lints", "track_caller_method", "#IMPL\nimpl S { #ATTR\n#[track_caller]\nfn f(&self) -> R[[u32]] { tick(); V[[std::panic::Location::caller().line()]] } }",
      "S(1).f()", pre=D + "\nstruct S(u32);\n"),
    k("lints", "doc_example_once", "/// Doubles.\n///\n/// ```\n/// assert!(true);\n/// ```\n#ATTR\nfn f(n: u32) -> R[[u32]] { tick(); V[[n]] }", "f(1)", strict=True),

    # ---- names the user gives that the generated code also writes ---------
    k("clashes", "param_named_like_static", "#ATTR\nfn f(F: u32) -> R[[u32]] { tick(); V[[F]] }", "f(1)"),
    k("clashes", "user_fn_prime_cache", "fn f_prime_cache() -> u32 { 5 }\n#ATTR\nfn f(n: u32) -> R[[u32]] { tick(); V[[n + f_prime_cache()]] }", "f(1)"),
    k("clashes", "user_fn_no_cache", "fn f_no_cache() -> u32 { 5 }\n#ATTR\nfn f(n: u32) -> R[[u32]] { tick(); V[[n + f_no_cache()]] }", "f(1)"),
    k("clashes", "user_trait_store_methods",
      "trait Sneaky { fn cache_get(&self, _: &dyn std::any::Any) -> Option<u32> { None }\n"
      "fn cache_set(&self, _: &dyn std::any::Any, _: &dyn std::any::Any) {} }\nimpl<X: ?Sized> Sneaky for X {}\n"
      "#ATTR\nfn f(n: u32) -> R[[u32]] { tick(); V[[n]] }", "f(1)"),
    k("clashes", "method_named_prime_cache", "#IMPL\nimpl S { fn f_prime_cache(&self) -> u32 { 5 }\n#ATTR\nfn f(&self) -> R[[u32]] { tick(); V[[self.0 + self.f_prime_cache()]] } }",
      "S(1).f()", pre=D + "\nstruct S(u32);\n"),

    # ---- clippy's pedantic group and #![no_std] ---------------------------
    k("pedantic", "must_use_pub", "#ATTR\n#[must_use]\npub fn f(n: u32) -> R[[u32]] { tick(); V[[n]] }", "f(1)", pedantic=True,
      attrs=NOT_IO),
    k("pedantic", "errors_doc", "#ATTR\n/// Returns it.\n///\n/// # Errors\n///\n/// Never.\n#[allow(clippy::unnecessary_wraps)]\npub fn f(n: u32) -> Result<u32, String> { tick(); Ok(n) }", "f(1)",
      pedantic=True, options={"memoed": "result = true", "once": "result = true"}),
    k("pedantic", "plain_private", "#ATTR\n#[allow(clippy::unnecessary_wraps)]\nfn f(n: u32) -> R[[u32]] { tick(); V[[n]] }", "f(1)", pedantic=True),
    k("pedantic", "method", "#IMPL\nimpl S { #ATTR\n#[must_use]\npub fn f(&self) -> R[[u32]] { tick(); V[[self.0]] } }", "S(1).f()",
      pre=D + "\npub struct S(u32);\n", pedantic=True, attrs=NOT_IO),
    k("no_std", "extern_crate_std", "#ATTR\nfn f(n: u32) -> R[[u32]] { tick(); V[[n]] }", "f(1)",
      crate_attrs="#![no_std]\n", pre="#[macro_use]\nextern crate std;\n",
      fn_io="#ATTR\nfn f(n: u32) -> ::std::result::Result<u32, ::std::string::String> { tick(); Ok(n) }"),
]
