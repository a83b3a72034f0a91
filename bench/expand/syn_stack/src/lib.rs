//! A proc-macro crate that only depends on syn (full), quote and darling.

use proc_macro::TokenStream;

#[proc_macro_attribute]
pub fn identity(_attr: TokenStream, item: TokenStream) -> TokenStream {
    let function = syn::parse_macro_input!(item as syn::ItemFn);
    let _ = darling::Error::custom("unused");
    quote::quote!(#function).into()
}
