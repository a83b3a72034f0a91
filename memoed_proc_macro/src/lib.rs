//! The attribute macros of `memoed`.
//!
//! This crate is only the compiler-facing side: each macro hands its tokens to
//! the expander written in C++ (in `core/`) and gives back what it writes. Use
//! the macros through the `memoed` crate, whose runtime the generated code calls.

mod bridge;

use proc_macro::TokenStream;

/// Memoizes a function in a global store keyed by its arguments.
///
/// ```ignore
/// use memoed::proc_macro::memoed;
///
/// #[memoed(size = 100)]
/// fn fib(n: u64) -> u64 {
///     if n < 2 { n } else { fib(n - 1) + fib(n - 2) }
/// }
/// ```
#[proc_macro_attribute]
pub fn memoed(attr: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(bridge::Macro::Memoed, attr, item)
}

/// Memoizes a single value, whatever the arguments, optionally for a number of
/// seconds.
#[proc_macro_attribute]
pub fn once(attr: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(bridge::Macro::Once, attr, item)
}

/// Memoizes into a store whose operations can fail (Redis, disk, or a given
/// store type), mapping its errors into the function's error type.
#[proc_macro_attribute]
pub fn io_memoed(attr: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(bridge::Macro::IoMemoed, attr, item)
}
