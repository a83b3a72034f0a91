//! Inputs next to the refused ones that do compile, and keep compiling: a
//! generic function whose key is built by `key`/`convert`, an `impl Trait`
//! parameter that is not part of the key, and symbol attributes, which go on
//! the memoized function only so the program links.

use memoed::proc_macro::{memoed, once};

#[memoed(key = "String", convert = r#"{ format!("{t:?}") }"#)]
fn describe<T: std::fmt::Debug>(t: T) -> String {
    format!("<{t:?}>")
}

#[memoed(key = "u64", convert = "{ n.clone().into() }")]
fn widen(n: impl Into<u64> + Clone) -> u64 {
    n.into() * 2
}

#[once]
fn shown(n: impl std::fmt::Display) -> String {
    n.to_string()
}

#[no_mangle]
#[memoed]
pub extern "C" fn memoed_test_exported(n: u32) -> u32 {
    n + 1
}

#[unsafe(export_name = "memoed_test_named")]
#[memoed]
pub fn named(n: u32) -> u32 {
    n * 3
}

#[test]
fn generic_functions_with_a_concrete_key_still_compile() {
    assert_eq!(describe(7u8), "<7>");
    assert_eq!(describe("x"), "<\"x\">");
    assert_eq!(widen(3u32), 6);
    assert_eq!(widen(3u64), 6);
    assert_eq!(shown(5), "5");
    assert_eq!(shown("later"), "5");
}

#[test]
fn symbol_attributes_go_on_the_memoized_function_only() {
    extern "C" {
        fn memoed_test_exported(n: u32) -> u32;
    }
    assert_eq!(unsafe { memoed_test_exported(1) }, 2);
    assert_eq!(memoed_test_exported_prime_cache(1), 2);
    assert_eq!(named(2), 6);
    assert_eq!(named_prime_cache(2), 6);
}
