//! `Return`, the value wrapper that tells a caller where a value came from.

use std::ops::{Deref, DerefMut};

/// A function's value together with a flag that is `true` when the value was
/// answered from a store rather than computed by this call.
///
/// Functions memoized with `with_memoed_flag = true` return this wrapper
/// (possibly inside `Result` or `Option`). The body builds it with
/// [`Return::new`]; generated code sets `was_memoed` on the copy it hands
/// back from the store. It dereferences to the wrapped value.
///
/// ```
/// use memoed::Return;
///
/// let fresh = Return::new(vec![1, 2, 3]);
/// assert!(!fresh.was_memoed);
/// assert_eq!(fresh.len(), 3); // through `Deref`
///
/// let mut stored = fresh.clone();
/// stored.was_memoed = true;
/// assert_eq!(stored.value, fresh.value);
/// assert_eq!(stored.into_inner(), vec![1, 2, 3]);
/// ```
#[derive(Clone, Copy, Debug, Default, PartialEq, Eq, Hash)]
pub struct Return<T> {
    /// `true` when the value came from a store.
    pub was_memoed: bool,
    /// The wrapped value.
    pub value: T,
}

impl<T> Return<T> {
    /// Wraps a freshly computed value: `was_memoed` is `false`.
    pub fn new(value: T) -> Self {
        Return {
            was_memoed: false,
            value,
        }
    }

    /// The wrapped value, without the flag.
    pub fn into_inner(self) -> T {
        self.value
    }
}

impl<T> From<T> for Return<T> {
    /// Same as [`Return::new`].
    fn from(value: T) -> Self {
        Return::new(value)
    }
}

impl<T> Deref for Return<T> {
    type Target = T;

    fn deref(&self) -> &T {
        &self.value
    }
}

impl<T> DerefMut for Return<T> {
    fn deref_mut(&mut self) -> &mut T {
        &mut self.value
    }
}
