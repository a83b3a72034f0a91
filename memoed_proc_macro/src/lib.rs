//! The attribute macros of `memoed`.
//!
//! This crate is only the compiler-facing side: each macro hands its tokens to
//! the expander written in C++ (in `core/`) and gives back what it writes. Use
//! the macros through the `memoed` crate, whose runtime the generated code calls.

mod bridge;

use proc_macro::TokenStream;

// The attributes are documented where users meet them, in
// `memoed::proc_macro`, whose examples compile against the runtime.
#[proc_macro_attribute]
pub fn memoed(attr: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(bridge::Macro::Memoed, attr, item)
}

#[proc_macro_attribute]
pub fn once(attr: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(bridge::Macro::Once, attr, item)
}

#[proc_macro_attribute]
pub fn io_memoed(attr: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(bridge::Macro::IoMemoed, attr, item)
}

#[proc_macro_attribute]
pub fn memoed_impl(attr: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(bridge::Macro::MemoedImpl, attr, item)
}
