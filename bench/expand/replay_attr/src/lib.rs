//! The floor for `#[memoed]`'s expansion time: an attribute that writes the
//! same tokens `#[memoed]` writes for `pub fn fN(a: u64, b: u64) -> u64`, as
//! one `TokenStream::from_str`, doing no other work.

use proc_macro::{TokenStream, TokenTree};
use std::str::FromStr;

#[proc_macro_attribute]
pub fn replay(_attr: TokenStream, item: TokenStream) -> TokenStream {
    let name = item
        .into_iter()
        .filter_map(|tree| match tree {
            TokenTree::Ident(ident) => Some(ident.to_string()),
            _ => None,
        })
        .nth(2)
        .expect("pub fn NAME");
    let text = format!(
        include_str!("expansion.txt"),
        name = name,
        upper = name.to_uppercase()
    );
    TokenStream::from_str(&text).expect("valid tokens")
}
