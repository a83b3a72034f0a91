//! Tokens cross between the compiler and the expander unchanged.

use memoed::proc_macro::memoed;

// An expression handed over by `macro_rules!` sits in an invisible group; it
// keeps its grouping only if the compiler's own tokens are handed back.
macro_rules! doubled {
    ($name:ident, $e:expr) => {
        #[memoed]
        fn $name() -> i32 {
            $e * 2
        }
    };
}

doubled!(six, 1 + 2);

#[test]
fn macro_rules_fragments_keep_their_grouping() {
    assert_eq!(six(), 6);
    assert_eq!(six(), 6);
}

/// Raw identifiers, lifetimes in types, `>>` closing two generic lists and
/// literals in array lengths all survive the signature's round trip.
#[memoed(key = "(u32, usize)", convert = "{ (r#type, x.len()) }")]
fn odd_tokens(r#type: u32, x: [u8; 1 << 2], s: &'static str) -> Option<Vec<Vec<u8>>> {
    let _ = s;
    Some(vec![x.to_vec(); r#type as usize])
}

#[test]
fn unusual_tokens_in_the_signature() {
    assert_eq!(
        odd_tokens(2, [1, 2, 3, 4], "x"),
        Some(vec![vec![1, 2, 3, 4]; 2])
    );
    assert_eq!(odd_tokens(2, [0; 4], "y"), Some(vec![vec![1, 2, 3, 4]; 2]));
}

const fn pick<const N: usize>() -> usize {
    N
}

#[memoed]
fn const_generic_call(n: usize) -> usize {
    n + pick::<{ 2 + 1 }>()
}

#[test]
fn bodies_are_handed_back_untouched() {
    assert_eq!(const_generic_call(1), 4);
}

// A `convert` string from the macro's caller names the parameter that the
// macro's own body declares: the string's tokens sit at the string (for the
// compiler's errors) but resolve names where the attribute is, as before.
macro_rules! keyed_by {
    ($name:ident, $convert:literal) => {
        #[memoed(key = "u32", convert = $convert)]
        fn $name(n: u32) -> u32 {
            n * 10
        }
    };
}

keyed_by!(tens, "{ n % 3 }");

#[test]
fn option_strings_resolve_names_where_the_attribute_is() {
    assert_eq!(tens(1), 10);
    // 4 % 3 == 1: the key of the first call, so its value comes back.
    assert_eq!(tens(4), 10);
}
