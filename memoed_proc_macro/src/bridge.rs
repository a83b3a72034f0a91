//! Token transfer between the compiler and the C++ expander.
//!
//! Both input streams are flattened depth-first into byte buffers (the format
//! is described in `core/include/memoed/abi.h`). Every flattened tree is kept
//! in `trees`: its index is the span handle the core uses, and an output entry
//! may ask for the tree back unchanged, which keeps the compiler's own tokens
//! (and invisible groups from `macro_rules!`) exactly as they were.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::str::FromStr;

// The numbers below mirror the enums of `core/include/memoed/abi.h`, where
// they are written once; `tests::numbers_match_the_c_header` holds them
// against it.

/// The macros in the order the core numbers them (`memoed_macro`).
#[derive(Clone, Copy)]
pub enum Macro {
    Memoed = 0,
    Once = 1,
    IoMemoed = 2,
    MemoedImpl = 3,
}

/// The arguments `#[memoed_impl]` writes into the attribute of a method it
/// has expanded already: the attribute is kept so its path resolves (an
/// import of it stays used), and it hands the method back unchanged.
const EXPANDED_MARKER: &str = "__memoed_impl_expanded";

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

/// `MEMOED_OK` of `memoed_status`.
const STATUS_OK: i32 = 0;
const CALL_SITE: u32 = u32::MAX;
/// Set on a span handle: the call site's hygiene at the input tree's place.
/// Tokens lexed from an option's string resolve names as the generated code
/// does, while the compiler reports errors in them at that string.
const LOCATED_AT: u32 = 1 << 31;

/// Entry tags of the buffers sent to the core (`memoed_input_tag`).
mod input_tag {
    pub const OPEN: u8 = 0;
    pub const CLOSE: u8 = 1;
    pub const IDENT: u8 = 2;
    pub const PUNCT: u8 = 3;
    pub const LITERAL: u8 = 4;
    pub const OPAQUE: u8 = 5;
}

/// Entry tags of the buffer the core sends back (`memoed_output_tag`).
mod output_tag {
    pub const OPEN: u8 = 0;
    pub const CLOSE: u8 = 1;
    pub const IDENT: u8 = 2;
    pub const PUNCT: u8 = 3;
    pub const LITERAL: u8 = 4;
    pub const REUSE: u8 = 5;
    pub const TEXT_RUN: u8 = 6;
    pub const REPEAT: u8 = 7;
}

/// Runs one macro invocation through the core.
pub fn expand(kind: Macro, attr: TokenStream, item: TokenStream) -> TokenStream {
    if is_expanded_marker(&attr) {
        return item;
    }
    // Room for a usual item: growing a vector costs more than the memory in
    // the unoptimised dev profile.
    let mut trees = Vec::with_capacity(64);
    let attr_buf = flatten(attr, None, &mut trees);
    // An impl block is read item by item; the bodies inside it stay opaque.
    let body_depth = if matches!(kind, Macro::MemoedImpl) {
        1
    } else {
        0
    };
    let item_buf = flatten(item, Some(body_depth), &mut trees);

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
    let output = CoreOutput(out);
    if status != STATUS_OK {
        return stop_error(output.bytes(), &trees);
    }
    rebuild(output.bytes(), &trees)
}

/// A stop of the expansion as one ordinary compile error: the core sends the
/// span handles of the input range that caused it (both the call site, that
/// is the attribute, when no option did), then the message.
fn stop_error(bytes: &[u8], trees: &[TokenTree]) -> TokenStream {
    const SPANS: usize = 8;
    let (start, end, message) = match bytes.split_at_checked(SPANS) {
        Some((spans, message)) => (
            u32::from_ne_bytes([spans[0], spans[1], spans[2], spans[3]]),
            u32::from_ne_bytes([spans[4], spans[5], spans[6], spans[7]]),
            String::from_utf8_lossy(message),
        ),
        // Only when the core could not allocate its output.
        None => (CALL_SITE, CALL_SITE, "memoed: out of memory".into()),
    };
    compile_error(&message, span_of(start, trees), span_of(end, trees))
}

/// `::core::compile_error! { "message" }`, the path and `!` at `start` and the
/// braces and message at `end`, so that the compiler reports the whole range.
fn compile_error(message: &str, start: Span, end: Span) -> TokenStream {
    let punct = |ch, spacing| {
        let mut punct = Punct::new(ch, spacing);
        punct.set_span(start);
        TokenTree::Punct(punct)
    };
    let mut literal = Literal::string(message);
    literal.set_span(end);
    let mut body = Group::new(Delimiter::Brace, TokenTree::Literal(literal).into());
    body.set_span(end);
    [
        punct(':', Spacing::Joint),
        punct(':', Spacing::Alone),
        Ident::new("core", start).into(),
        punct(':', Spacing::Joint),
        punct(':', Spacing::Alone),
        Ident::new("compile_error", start).into(),
        punct('!', Spacing::Alone),
        body.into(),
    ]
    .into_iter()
    .collect()
}

/// The core's output buffer, read in place and freed when dropped.
struct CoreOutput(Output);

impl CoreOutput {
    fn bytes(&self) -> &[u8] {
        if self.0.data.is_null() {
            return &[];
        }
        // SAFETY: the core allocated `len` bytes at `data` and keeps them
        // until `memoed_free`, which only `drop` calls.
        unsafe { std::slice::from_raw_parts(self.0.data, self.0.len) }
    }
}

impl Drop for CoreOutput {
    fn drop(&mut self) {
        // SAFETY: the buffer came from `memoed_expand` and is freed once.
        unsafe { memoed_free(&mut self.0) };
    }
}

/// Whether the attribute's arguments are exactly the marker of a method that
/// `#[memoed_impl]` expanded.
fn is_expanded_marker(attr: &TokenStream) -> bool {
    let mut trees = attr.clone().into_iter();
    matches!(
        (trees.next(), trees.next()),
        (Some(TokenTree::Ident(ident)), None) if ident.to_string() == EXPANDED_MARKER
    )
}

/// Appends the depth-first form of `stream` to a new buffer. With
/// `opaque_body` of 0, a brace group that is the last top-level tree is sent
/// without its contents: the core never looks inside a function body. With
/// 1 (an impl block), that group is sent, and every brace group directly
/// inside it (the bodies of its functions) is sent without its contents.
fn flatten(stream: TokenStream, opaque_body: Option<usize>, trees: &mut Vec<TokenTree>) -> Vec<u8> {
    let mut buf = Vec::with_capacity(256);
    // An explicit stack of the groups being read instead of recursion:
    // nesting depth is the user's.
    let mut top = stream.into_iter().peekable();
    let mut nested: Vec<proc_macro::token_stream::IntoIter> = Vec::new();
    loop {
        let tree = match nested.last_mut() {
            Some(group) => match group.next() {
                Some(tree) => tree,
                None => {
                    nested.pop();
                    buf.push(input_tag::CLOSE);
                    continue;
                }
            },
            None => match top.next() {
                Some(tree) => tree,
                None => break,
            },
        };
        let depth = nested.len();
        let index = trees.len() as u32;
        match &tree {
            TokenTree::Group(group) => {
                let delimiter = delimiter_byte(group.delimiter());
                let opaque = group.delimiter() == Delimiter::Brace
                    && match opaque_body {
                        Some(0) => depth == 0 && top.peek().is_none(),
                        Some(body_depth) => depth == body_depth,
                        None => false,
                    };
                let tag = if opaque {
                    input_tag::OPAQUE
                } else {
                    input_tag::OPEN
                };
                let [i0, i1, i2, i3] = index.to_le_bytes();
                buf.extend_from_slice(&[tag, i0, i1, i2, i3, delimiter]);
                if !opaque {
                    nested.push(group.stream().into_iter());
                }
            }
            TokenTree::Ident(ident) => {
                let [i0, i1, i2, i3] = index.to_le_bytes();
                buf.extend_from_slice(&[input_tag::IDENT, i0, i1, i2, i3, 0]);
                let raw_flag = buf.len() - 1;
                let text = push_display(&mut buf, ident);
                if buf[text..].starts_with(b"r#") {
                    // The core takes the name without `r#` and a flag.
                    buf.copy_within(text + 2.., text);
                    buf.truncate(buf.len() - 2);
                    set_text_len(&mut buf, text);
                    buf[raw_flag] = 1;
                }
            }
            TokenTree::Punct(punct) => {
                let [i0, i1, i2, i3] = index.to_le_bytes();
                let joint = u8::from(matches!(punct.spacing(), Spacing::Joint));
                buf.extend_from_slice(&[
                    input_tag::PUNCT,
                    i0,
                    i1,
                    i2,
                    i3,
                    punct.as_char() as u8,
                    joint,
                ]);
            }
            TokenTree::Literal(literal) => {
                let [i0, i1, i2, i3] = index.to_le_bytes();
                buf.extend_from_slice(&[input_tag::LITERAL, i0, i1, i2, i3]);
                push_display(&mut buf, literal);
            }
        }
        trees.push(tree);
    }
    buf
}

/// Appends a text: what `value` displays as, after its length. Returns where
/// the text itself starts. (Written straight into the buffer: a `to_string`
/// first cost an allocation and a copy per token.)
fn push_display(buf: &mut Vec<u8>, value: &impl std::fmt::Display) -> usize {
    use std::io::Write as _;
    buf.extend_from_slice(&[0; 4]);
    let text = buf.len();
    write!(buf, "{value}").expect("writing to a Vec cannot fail");
    set_text_len(buf, text);
    text
}

/// Sets the length in front of the text that starts at `text` and runs to
/// the end of `buf`.
fn set_text_len(buf: &mut [u8], text: usize) {
    let len = (buf.len() - text) as u32;
    buf[text - 4..text].copy_from_slice(&len.to_le_bytes());
}

/// Delimiter bytes of open and opaque entries (`memoed_delimiter`).
mod delimiter {
    pub const PAREN: u8 = 0;
    pub const BRACKET: u8 = 1;
    pub const BRACE: u8 = 2;
    pub const NONE: u8 = 3;
}

fn delimiter_byte(d: Delimiter) -> u8 {
    match d {
        Delimiter::Parenthesis => delimiter::PAREN,
        Delimiter::Bracket => delimiter::BRACKET,
        Delimiter::Brace => delimiter::BRACE,
        Delimiter::None => delimiter::NONE,
    }
}

fn delimiter_from(byte: u8) -> Delimiter {
    match byte {
        delimiter::PAREN => Delimiter::Parenthesis,
        delimiter::BRACKET => Delimiter::Bracket,
        delimiter::BRACE => Delimiter::Brace,
        _ => Delimiter::None,
    }
}

/// One entry of the core's output (`memoed_output_entry` in the C header).
/// Every field is a plain integer, so any bytes are a valid entry.
#[repr(C)]
#[derive(Clone, Copy)]
struct Entry {
    tag: u8,
    /// What tells a token of its kind apart: the delimiter of an open, the
    /// raw flag of an ident, the character of a punct, or on a repeat
    /// whether it is the last.
    detail: u8,
    /// A yes-or-no about the entry: an open or text run is kept for a later
    /// repeat, a punct is joint.
    flag: u8,
    unused: u8,
    span: u32,
    text_start: u32,
    text_len: u32,
}

/// Splits the core's output into its entry table and its text. The core
/// writes only well-formed buffers; a malformed one is reported as a panic,
/// never read out of bounds.
fn entries_and_text(bytes: &[u8]) -> (&[Entry], &str) {
    const HEADER: usize = 8;
    let Some(header) = bytes.get(..HEADER) else {
        panic!("memoed: truncated output");
    };
    let count = u32::from_ne_bytes([header[0], header[1], header[2], header[3]]) as usize;
    let text_len = u32::from_ne_bytes([header[4], header[5], header[6], header[7]]) as usize;
    let table_len = count
        .checked_mul(std::mem::size_of::<Entry>())
        .expect("memoed: truncated output");
    let total = table_len.checked_add(HEADER + text_len);
    assert!(total == Some(bytes.len()), "memoed: truncated output");
    let table = bytes[HEADER..].as_ptr();
    assert!(
        table.align_offset(std::mem::align_of::<Entry>()) == 0,
        "memoed: misaligned output"
    );
    // SAFETY: the table lies inside `bytes` (checked above), is aligned for
    // `Entry`, and every bit pattern is a valid `Entry`.
    let entries = unsafe { std::slice::from_raw_parts(table.cast::<Entry>(), count) };
    let text = std::str::from_utf8(&bytes[HEADER + table_len..])
        .expect("memoed: output text is not UTF-8");
    (entries, text)
}

fn entry_text<'a>(entry: &Entry, text: &'a str) -> &'a str {
    let start = entry.text_start as usize;
    text.get(start..start + entry.text_len as usize)
        .expect("memoed: output text out of bounds")
}

fn span_of(handle: u32, trees: &[TokenTree]) -> Span {
    if handle == CALL_SITE {
        return Span::call_site();
    }
    if handle & LOCATED_AT != 0 {
        let place = trees
            .get((handle & !LOCATED_AT) as usize)
            .map_or_else(Span::call_site, TokenTree::span);
        return Span::call_site().located_at(place);
    }
    trees
        .get(handle as usize)
        .map_or_else(Span::call_site, TokenTree::span)
}

/// The trees of one group being rebuilt. Consecutive single trees are
/// gathered in `trees`; a text run arrives as a whole stream and is kept as
/// one, so its tokens never cross the compiler's bridge a second time.
struct GroupParts {
    delimiter: Delimiter,
    span: Span,
    streams: Vec<TokenStream>,
    trees: Vec<TokenTree>,
    /// The entry that opened the group, when a repeat entry names it.
    kept_as: Option<u32>,
}

impl GroupParts {
    fn new(delimiter: Delimiter, span: Span, kept_as: Option<u32>) -> Self {
        GroupParts {
            delimiter,
            span,
            streams: Vec::new(),
            trees: Vec::with_capacity(8),
            kept_as,
        }
    }

    fn push_stream(&mut self, stream: TokenStream) {
        self.flush_trees();
        self.streams.push(stream);
    }

    fn flush_trees(&mut self) {
        match self.trees.len() {
            0 => {}
            // A lone tree (a name between two text runs) needs no collecting.
            1 => {
                let tree = self.trees.pop().expect("one tree");
                self.streams.push(TokenStream::from(tree));
            }
            _ => {
                let trees = std::mem::take(&mut self.trees);
                self.streams.push(trees.into_iter().collect());
            }
        }
    }

    /// The group's contents. The two common shapes, only single trees or one
    /// stream, skip the concatenation: in the unoptimised dev profile even
    /// collecting a single stream costs a few hundred instructions.
    fn into_stream(mut self) -> TokenStream {
        if self.streams.is_empty() {
            return self.trees.into_iter().collect();
        }
        self.flush_trees();
        if self.streams.len() == 1 {
            return self.streams.pop().unwrap_or_default();
        }
        self.streams.into_iter().collect()
    }
}

/// A group or text run that repeat entries name, by the entry that wrote it.
#[derive(Clone)]
enum Kept {
    Group(Group),
    Stream(TokenStream),
}

/// The kept piece that entry `original` wrote: a clone, or at its last
/// repeat the piece itself.
fn take_kept(kept: &mut [(u32, Option<Kept>)], original: u32, last: bool) -> Kept {
    let piece = kept
        .iter_mut()
        .find(|(entry, _)| *entry == original)
        .map(|(_, piece)| piece)
        .expect("memoed: repeat of an unknown entry");
    let piece = if last { piece.take() } else { piece.clone() };
    piece.expect("memoed: repeat after the last one")
}

fn rebuild(bytes: &[u8], trees: &[TokenTree]) -> TokenStream {
    let (entries, text) = entries_and_text(bytes);
    // The group being filled, and the ones around it. (Not one stack: most
    // entries go to the innermost group, which is then at hand.)
    let mut current = GroupParts::new(Delimiter::None, Span::call_site(), None);
    let mut outer: Vec<GroupParts> = Vec::with_capacity(8);
    let mut kept: Vec<(u32, Option<Kept>)> = Vec::with_capacity(8);
    // Indexing rather than an enumerating iterator, whose every step costs
    // more in the unoptimised dev profile than the whole lookup.
    #[allow(clippy::needless_range_loop)]
    for index in 0..entries.len() {
        let entry = &entries[index];
        let tree: TokenTree = match entry.tag {
            output_tag::OPEN => {
                let span = span_of(entry.span, trees);
                let kept_as = (entry.flag != 0).then_some(index as u32);
                let inner = GroupParts::new(delimiter_from(entry.detail), span, kept_as);
                outer.push(std::mem::replace(&mut current, inner));
                continue;
            }
            output_tag::CLOSE => {
                let Some(enclosing) = outer.pop() else {
                    panic!("memoed: unbalanced output");
                };
                let parts = std::mem::replace(&mut current, enclosing);
                let (delimiter, span, kept_as) = (parts.delimiter, parts.span, parts.kept_as);
                let mut group = Group::new(delimiter, parts.into_stream());
                group.set_span(span);
                if let Some(entry) = kept_as {
                    kept.push((entry, Some(Kept::Group(group.clone()))));
                }
                group.into()
            }
            output_tag::IDENT => {
                let span = span_of(entry.span, trees);
                let name = entry_text(entry, text);
                if entry.detail != 0 {
                    Ident::new_raw(name, span).into()
                } else {
                    Ident::new(name, span).into()
                }
            }
            output_tag::PUNCT => {
                let spacing = if entry.flag != 0 {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                let mut punct = Punct::new(entry.detail as char, spacing);
                punct.set_span(span_of(entry.span, trees));
                punct.into()
            }
            output_tag::LITERAL => {
                let mut literal = Literal::from_str(entry_text(entry, text))
                    .expect("memoed: invalid literal in output");
                literal.set_span(span_of(entry.span, trees));
                literal.into()
            }
            output_tag::REUSE => match trees.get(entry.span as usize) {
                Some(tree) => tree.clone(),
                None => panic!("memoed: reuse of an unknown token"),
            },
            output_tag::TEXT_RUN => {
                let stream = TokenStream::from_str(entry_text(entry, text))
                    .expect("memoed: invalid text run");
                if entry.flag != 0 {
                    kept.push((index as u32, Some(Kept::Stream(stream.clone()))));
                }
                current.push_stream(stream);
                continue;
            }
            output_tag::REPEAT => match take_kept(&mut kept, entry.span, entry.detail != 0) {
                Kept::Group(group) => group.into(),
                Kept::Stream(stream) => {
                    current.push_stream(stream);
                    continue;
                }
            },
            other => panic!("memoed: unknown output entry {other}"),
        };
        current.trees.push(tree);
    }
    assert!(outer.is_empty(), "memoed: unbalanced output");
    current.into_stream()
}

#[cfg(test)]
mod tests {
    use super::*;

    /// Every enumerator of the C header's enums, as `(name, value)`.
    fn c_enumerators() -> Vec<(String, i64)> {
        let header = include_str!("../core/include/memoed/abi.h");
        let mut out = Vec::new();
        let mut rest = header;
        while let Some(start) = rest.find("\nenum memoed_") {
            rest = &rest[start + 1..];
            let open = rest.find('{').expect("an enum has a body");
            let close = rest.find('}').expect("an enum body ends");
            let body = &rest[open + 1..close];
            // Comments may hold `=` and commas: drop them first.
            let mut code = String::new();
            let mut text = body;
            while let Some(c) = text.find("/*") {
                code.push_str(&text[..c]);
                let end = text[c..].find("*/").expect("a comment ends") + c + 2;
                text = &text[end..];
            }
            code.push_str(text);
            for item in code.split(',') {
                let Some((name, value)) = item.split_once('=') else {
                    continue;
                };
                let value = value.trim().parse().expect("enumerators have numbers");
                out.push((name.trim().to_string(), value));
            }
            rest = &rest[close..];
        }
        out
    }

    #[test]
    fn numbers_match_the_c_header() {
        let ours: Vec<(&str, i64)> = vec![
            ("MEMOED_MACRO_MEMOED", Macro::Memoed as i64),
            ("MEMOED_MACRO_ONCE", Macro::Once as i64),
            ("MEMOED_MACRO_IO_MEMOED", Macro::IoMemoed as i64),
            ("MEMOED_MACRO_MEMOED_IMPL", Macro::MemoedImpl as i64),
            ("MEMOED_OK", STATUS_OK.into()),
            // Any status but `MEMOED_OK` is read as a stop.
            ("MEMOED_STOP", 1),
            ("MEMOED_IN_OPEN", input_tag::OPEN.into()),
            ("MEMOED_IN_CLOSE", input_tag::CLOSE.into()),
            ("MEMOED_IN_IDENT", input_tag::IDENT.into()),
            ("MEMOED_IN_PUNCT", input_tag::PUNCT.into()),
            ("MEMOED_IN_LITERAL", input_tag::LITERAL.into()),
            ("MEMOED_IN_OPAQUE", input_tag::OPAQUE.into()),
            ("MEMOED_DELIM_PAREN", delimiter::PAREN.into()),
            ("MEMOED_DELIM_BRACKET", delimiter::BRACKET.into()),
            ("MEMOED_DELIM_BRACE", delimiter::BRACE.into()),
            ("MEMOED_DELIM_NONE", delimiter::NONE.into()),
            ("MEMOED_OUT_OPEN", output_tag::OPEN.into()),
            ("MEMOED_OUT_CLOSE", output_tag::CLOSE.into()),
            ("MEMOED_OUT_IDENT", output_tag::IDENT.into()),
            ("MEMOED_OUT_PUNCT", output_tag::PUNCT.into()),
            ("MEMOED_OUT_LITERAL", output_tag::LITERAL.into()),
            ("MEMOED_OUT_REUSE", output_tag::REUSE.into()),
            ("MEMOED_OUT_TEXT_RUN", output_tag::TEXT_RUN.into()),
            ("MEMOED_OUT_REPEAT", output_tag::REPEAT.into()),
        ];
        let theirs = c_enumerators();
        let ours: Vec<(String, i64)> = ours.into_iter().map(|(n, v)| (n.into(), v)).collect();
        assert_eq!(
            ours, theirs,
            "src/bridge.rs and core/include/memoed/abi.h differ"
        );
    }
}
