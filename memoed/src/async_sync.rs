//! Locks and cells for `async fn`, at the path generated code writes
//! (`::memoed::async_sync::{Mutex, RwLock, OnceCell}`): tokio's `sync`
//! primitives, which can be held across an `.await`.
//!
//! ```
//! static CELL: memoed::async_sync::OnceCell<u32> = memoed::async_sync::OnceCell::const_new();
//! # let _ = &CELL;
//! ```

/// An asynchronous mutex: `lock().await` gives a guard.
pub use tokio::sync::Mutex;

/// The guard of [`Mutex`].
pub use tokio::sync::MutexGuard;

/// A cell set at most once: `const_new()` in a static, then
/// `get_or_init(init).await`.
pub use tokio::sync::OnceCell;

/// An asynchronous read-write lock: `read().await` and `write().await` give
/// guards.
pub use tokio::sync::RwLock;

/// The read guard of [`RwLock`].
pub use tokio::sync::RwLockReadGuard;

/// The write guard of [`RwLock`].
pub use tokio::sync::RwLockWriteGuard;
