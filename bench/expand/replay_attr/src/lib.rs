//! The floor for each macro's expansion time: an attribute that writes the
//! same tokens the macro writes for the benchmark's function, as one
//! `TokenStream::from_str`, doing no other work. `#[replay]` stands for
//! `#[memoed]`, `#[replay(once)]` for `#[once]` and `#[replay(io_memoed)]` for
//! `#[io_memoed]` with the disk store. `refresh_replay.sh` rewrites the texts.

use proc_macro::{TokenStream, TokenTree};
use std::str::FromStr;

#[proc_macro_attribute]
pub fn replay(attr: TokenStream, item: TokenStream) -> TokenStream {
    let name = item
        .into_iter()
        .filter_map(|tree| match tree {
            TokenTree::Ident(ident) => Some(ident.to_string()),
            _ => None,
        })
        .nth(2)
        .expect("pub fn NAME");
    let upper = name.to_uppercase();
    let text = match attr.to_string().as_str() {
        "" => format!(include_str!("expansion.txt"), name = name, upper = upper),
        "once" => format!(include_str!("expansion_once.txt"), name = name, upper = upper),
        "io_memoed" => format!(
            include_str!("expansion_io_memoed.txt"),
            name = name,
            upper = upper
        ),
        other => panic!("unknown replay `{other}`"),
    };
    TokenStream::from_str(&text).expect("valid tokens")
}
