//! Cells initialised on first use, at the path generated code writes
//! (`::memoed::once_cell::sync::Lazy`).

/// Thread-safe cells for statics.
pub mod sync {
    /// A value created on first access by the closure given to `new`; the
    /// standard library's `LazyLock`.
    ///
    /// ```
    /// static TABLE: memoed::once_cell::sync::Lazy<Vec<u64>> =
    ///     memoed::once_cell::sync::Lazy::new(|| (0..4).map(|n| n * n).collect());
    /// assert_eq!(TABLE[3], 9);
    /// ```
    pub use std::sync::LazyLock as Lazy;

    /// A cell written at most once; the standard library's `OnceLock`.
    pub use std::sync::OnceLock as OnceCell;
}
