//! Token transfer between the compiler and the C++ expander.
//!
//! Both input streams are flattened depth-first into byte buffers (the format
//! is described in `core/include/memoed/abi.h`). Every flattened tree is kept
//! in `trees`: its index is the span handle the core uses, and an output entry
//! may ask for the tree back unchanged, which keeps the compiler's own tokens
//! (and invisible groups from `macro_rules!`) exactly as they were.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::str::FromStr;

/// The macros in the order the core numbers them.
#[derive(Clone, Copy)]
pub enum Macro {
    Memoed = 0,
    Once = 1,
    IoMemoed = 2,
}

#[repr(C)]
struct Output {
    data: *mut u8,
    len: usize,
}

extern "C" {
    fn memoed_expand(
        kind: u32,
        attr: *const u8,
        attr_len: usize,
        item: *const u8,
        item_len: usize,
        out: *mut Output,
    ) -> i32;
    fn memoed_free(out: *mut Output);
}

const STATUS_OK: i32 = 0;
const CALL_SITE: u32 = u32::MAX;

/// Entry tags of the buffers sent to the core.
mod input_tag {
    pub const OPEN: u8 = 0;
    pub const CLOSE: u8 = 1;
    pub const IDENT: u8 = 2;
    pub const PUNCT: u8 = 3;
    pub const LITERAL: u8 = 4;
    pub const OPAQUE: u8 = 5;
}

/// Entry tags of the buffer the core sends back.
mod output_tag {
    pub const OPEN: u8 = 0;
    pub const CLOSE: u8 = 1;
    pub const IDENT: u8 = 2;
    pub const PUNCT: u8 = 3;
    pub const LITERAL: u8 = 4;
    pub const REUSE: u8 = 5;
    pub const TEXT_RUN: u8 = 6;
}

/// Runs one macro invocation through the core.
pub fn expand(kind: Macro, attr: TokenStream, item: TokenStream) -> TokenStream {
    let mut trees = Vec::new();
    let attr_buf = flatten(attr, false, &mut trees);
    let item_buf = flatten(item, true, &mut trees);

    let mut out = Output {
        data: std::ptr::null_mut(),
        len: 0,
    };
    // SAFETY: the buffers are valid for their lengths during the call, and
    // `out` is a valid place for the core to write its buffer into.
    let status = unsafe {
        memoed_expand(
            kind as u32,
            attr_buf.as_ptr(),
            attr_buf.len(),
            item_buf.as_ptr(),
            item_buf.len(),
            &mut out,
        )
    };
    let bytes: Vec<u8> = if out.data.is_null() {
        Vec::new()
    } else {
        // SAFETY: the core allocated `len` bytes at `data` and keeps them
        // until `memoed_free`; they are copied out before that.
        unsafe { std::slice::from_raw_parts(out.data, out.len) }.to_vec()
    };
    // SAFETY: `out` came from `memoed_expand` and is freed exactly once.
    unsafe { memoed_free(&mut out) };

    if status != STATUS_OK {
        panic!("{}", String::from_utf8_lossy(&bytes));
    }
    rebuild(&bytes, &trees)
}

/// Appends the depth-first form of `stream` to a new buffer. With
/// `opaque_body`, a brace group that is the last top-level tree is sent
/// without its contents: the core never looks inside a function body.
fn flatten(stream: TokenStream, opaque_body: bool, trees: &mut Vec<TokenTree>) -> Vec<u8> {
    let mut buf = Vec::new();
    let top: Vec<TokenTree> = stream.into_iter().collect();
    let last = top.len().wrapping_sub(1);
    // An explicit stack instead of recursion: nesting depth is the user's.
    let mut stack: Vec<std::vec::IntoIter<TokenTree>> = vec![top.into_iter()];
    let mut position = 0usize;
    while let Some(iter) = stack.last_mut() {
        let Some(tree) = iter.next() else {
            stack.pop();
            if !stack.is_empty() {
                buf.push(input_tag::CLOSE);
            }
            continue;
        };
        let at_top = stack.len() == 1;
        let index = trees.len() as u32;
        match &tree {
            TokenTree::Group(group) => {
                let delimiter = delimiter_byte(group.delimiter());
                let opaque = opaque_body
                    && at_top
                    && position == last
                    && group.delimiter() == Delimiter::Brace;
                buf.push(if opaque {
                    input_tag::OPAQUE
                } else {
                    input_tag::OPEN
                });
                buf.extend_from_slice(&index.to_le_bytes());
                buf.push(delimiter);
                if !opaque {
                    let inner: Vec<TokenTree> = group.stream().into_iter().collect();
                    stack.push(inner.into_iter());
                }
            }
            TokenTree::Ident(ident) => {
                let text = ident.to_string();
                let (raw, name) = match text.strip_prefix("r#") {
                    Some(name) => (1u8, name.to_owned()),
                    None => (0u8, text),
                };
                buf.push(input_tag::IDENT);
                buf.extend_from_slice(&index.to_le_bytes());
                buf.push(raw);
                push_text(&mut buf, &name);
            }
            TokenTree::Punct(punct) => {
                buf.push(input_tag::PUNCT);
                buf.extend_from_slice(&index.to_le_bytes());
                buf.push(punct.as_char() as u8);
                buf.push(u8::from(punct.spacing() == Spacing::Joint));
            }
            TokenTree::Literal(literal) => {
                buf.push(input_tag::LITERAL);
                buf.extend_from_slice(&index.to_le_bytes());
                push_text(&mut buf, &literal.to_string());
            }
        }
        trees.push(tree);
        if at_top {
            position += 1;
        }
    }
    buf
}

fn push_text(buf: &mut Vec<u8>, text: &str) {
    buf.extend_from_slice(&(text.len() as u32).to_le_bytes());
    buf.extend_from_slice(text.as_bytes());
}

fn delimiter_byte(delimiter: Delimiter) -> u8 {
    match delimiter {
        Delimiter::Parenthesis => 0,
        Delimiter::Bracket => 1,
        Delimiter::Brace => 2,
        Delimiter::None => 3,
    }
}

fn delimiter_from(byte: u8) -> Delimiter {
    match byte {
        0 => Delimiter::Parenthesis,
        1 => Delimiter::Bracket,
        2 => Delimiter::Brace,
        _ => Delimiter::None,
    }
}

/// Reads the core's output buffer. The core writes only well-formed buffers;
/// a malformed one is reported as a panic, never read out of bounds.
struct Reader<'a> {
    bytes: &'a [u8],
    pos: usize,
}

impl Reader<'_> {
    fn u8(&mut self) -> u8 {
        let b = *self.bytes.get(self.pos).expect("memoed: truncated output");
        self.pos += 1;
        b
    }

    fn u32(&mut self) -> u32 {
        let end = self.pos + 4;
        let b = self
            .bytes
            .get(self.pos..end)
            .expect("memoed: truncated output");
        self.pos = end;
        u32::from_le_bytes([b[0], b[1], b[2], b[3]])
    }

    fn text(&mut self) -> &str {
        let len = self.u32() as usize;
        let end = self.pos + len;
        let b = self
            .bytes
            .get(self.pos..end)
            .expect("memoed: truncated output");
        self.pos = end;
        std::str::from_utf8(b).expect("memoed: output text is not UTF-8")
    }
}

fn span_of(handle: u32, trees: &[TokenTree]) -> Span {
    if handle == CALL_SITE {
        return Span::call_site();
    }
    trees
        .get(handle as usize)
        .map_or_else(Span::call_site, TokenTree::span)
}

fn rebuild(bytes: &[u8], trees: &[TokenTree]) -> TokenStream {
    // Each open group collects its trees until its close.
    let mut stack: Vec<(Vec<TokenTree>, Delimiter, Span)> =
        vec![(Vec::new(), Delimiter::None, Span::call_site())];
    let mut reader = Reader { bytes, pos: 0 };
    while reader.pos < bytes.len() {
        let tree: TokenTree = match reader.u8() {
            output_tag::OPEN => {
                let delimiter = delimiter_from(reader.u8());
                let span = span_of(reader.u32(), trees);
                stack.push((Vec::new(), delimiter, span));
                continue;
            }
            output_tag::CLOSE => {
                let (inner, delimiter, span) = stack.pop().expect("memoed: unbalanced output");
                let mut group = Group::new(delimiter, inner.into_iter().collect());
                group.set_span(span);
                assert!(!stack.is_empty(), "memoed: unbalanced output");
                group.into()
            }
            output_tag::IDENT => {
                let raw = reader.u8() != 0;
                let span = span_of(reader.u32(), trees);
                let text = reader.text();
                if raw {
                    Ident::new_raw(text, span).into()
                } else {
                    Ident::new(text, span).into()
                }
            }
            output_tag::PUNCT => {
                let ch = reader.u8() as char;
                let spacing = if reader.u8() != 0 {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                let span = span_of(reader.u32(), trees);
                let mut punct = Punct::new(ch, spacing);
                punct.set_span(span);
                punct.into()
            }
            output_tag::LITERAL => {
                let span = span_of(reader.u32(), trees);
                let mut literal =
                    Literal::from_str(reader.text()).expect("memoed: invalid literal in output");
                literal.set_span(span);
                literal.into()
            }
            output_tag::REUSE => {
                let index = reader.u32() as usize;
                trees
                    .get(index)
                    .cloned()
                    .expect("memoed: reuse of an unknown token")
            }
            output_tag::TEXT_RUN => {
                let stream =
                    TokenStream::from_str(reader.text()).expect("memoed: invalid text run");
                stack
                    .last_mut()
                    .expect("memoed: unbalanced output")
                    .0
                    .extend(stream);
                continue;
            }
            other => panic!("memoed: unknown output entry {other}"),
        };
        stack
            .last_mut()
            .expect("memoed: unbalanced output")
            .0
            .push(tree);
    }
    assert!(stack.len() == 1, "memoed: unbalanced output");
    stack
        .pop()
        .map(|(top, _, _)| top.into_iter().collect())
        .unwrap_or_default()
}
