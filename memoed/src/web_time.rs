//! Time types at the path generated code writes (`::memoed::web_time::Instant`).

/// A monotonic instant; the standard library's `Instant`.
///
/// ```
/// let start = memoed::web_time::Instant::now();
/// assert!(memoed::web_time::Instant::now().duration_since(start).as_secs() < 60);
/// ```
pub use std::time::Instant;

/// A span of time; the standard library's `Duration`.
pub use std::time::Duration;
