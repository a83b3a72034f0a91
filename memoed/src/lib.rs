//! Memoization for Rust functions.

/// The attribute macros `memoed`, `once` and `io_memoed`.
#[cfg(feature = "proc_macro")]
pub mod proc_macro {
    pub use memoed_proc_macro::{io_memoed, memoed, once};
}

#[cfg(feature = "proc_macro")]
pub use memoed_proc_macro::{io_memoed, memoed, once};
