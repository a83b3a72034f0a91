//! Cells initialised on first use, at the path generated code writes
//! (`::memoed::once_cell::sync::Lazy`).

/// Thread-safe cells for statics.
pub mod sync {
    use std::fmt;
    use std::ops::Deref;
    use std::sync::LazyLock;

    /// A value created on first access by the closure given to `new`: the
    /// standard library's `LazyLock`, starting on a cache line of its own.
    ///
    /// A store static is a mutex holding a store, and every hit writes the
    /// mutex's word and the store's hit counter, which the stores keep as
    /// their first field. Left to the linker, the static lands anywhere on
    /// an 8-byte boundary, so in some builds those two writes fall on two
    /// cache lines that several cores fight over, in others on one; the
    /// alignment makes it one line in every build, and keeps other statics
    /// off it.
    ///
    /// ```
    /// static TABLE: memoed::once_cell::sync::Lazy<Vec<u64>> =
    ///     memoed::once_cell::sync::Lazy::new(|| (0..4).map(|n| n * n).collect());
    /// assert_eq!(TABLE[3], 9);
    /// ```
    // 128 bytes where cores fetch lines in pairs (x86-64's adjacent-line
    // prefetch) or lines are that long (Apple's arm64 cores).
    #[cfg_attr(
        any(target_arch = "x86_64", target_arch = "aarch64"),
        repr(C, align(128))
    )]
    #[cfg_attr(
        not(any(target_arch = "x86_64", target_arch = "aarch64")),
        repr(C, align(64))
    )]
    pub struct Lazy<T, F = fn() -> T>(LazyLock<T, F>);

    impl<T, F: FnOnce() -> T> Lazy<T, F> {
        /// A cell that `init` fills on first access.
        pub const fn new(init: F) -> Self {
            Lazy(LazyLock::new(init))
        }

        /// The value, created now if it was not yet.
        pub fn force(this: &Self) -> &T {
            LazyLock::force(&this.0)
        }
    }

    impl<T, F: FnOnce() -> T> Deref for Lazy<T, F> {
        type Target = T;

        #[inline]
        fn deref(&self) -> &T {
            &self.0
        }
    }

    impl<T: fmt::Debug, F> fmt::Debug for Lazy<T, F> {
        fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
            self.0.fmt(f)
        }
    }

    /// A cell written at most once; the standard library's `OnceLock`.
    pub use std::sync::OnceLock as OnceCell;
}
