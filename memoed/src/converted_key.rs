//! What generated code calls to check a `convert` block against the `key`
//! type.
//!
//! `let key: K = block;` would report a block of another type as a
//! mismatch at the `convert` string with rustc's help to append
//! `.to_string()` to the string itself. A trait bound reports it in words
//! about the two options instead.

/// A value of the key type `K`: only `K` itself.
#[diagnostic::on_unimplemented(
    message = "the `convert` block gives `{Self}`, but the `key` type is `{K}`",
    label = "this block gives `{Self}`; make it give `{K}`, or change `key`"
)]
pub trait ConvertsToKey<K> {
    /// The value itself.
    fn into_key(self) -> K;
}

impl<K> ConvertsToKey<K> for K {
    #[inline(always)]
    fn into_key(self) -> K {
        self
    }
}

/// The key the `convert` block gave, which must be of the key type `K`.
#[inline(always)]
pub fn converted_key<K, B: ConvertsToKey<K>>(block: B) -> K {
    block.into_key()
}
