//! How long a disk store's operation waits for a file that another process
//! holds busy: one deadline for the whole operation, however many
//! statements it runs, kept per thread and read by SQLite's busy handler.

use std::cell::Cell;
use std::time::{Duration, Instant};

thread_local! {
    /// When the operation running on this thread stops waiting for a file
    /// that another process holds busy; `None` outside of an operation.
    static BUSY_DEADLINE: Cell<Option<Instant>> = const { Cell::new(None) };
}

/// Runs `operation` with its waits for a busy file bounded by `timeout`, in
/// all: however many statements it runs, it gives up `timeout` after it
/// began.
pub(super) fn with_busy_timeout<R>(timeout: Duration, operation: impl FnOnce() -> R) -> R {
    let now = Instant::now();
    let deadline = now
        .checked_add(timeout)
        .unwrap_or_else(|| now + Duration::from_secs(100 * 365 * 24 * 3600));
    let outer = BUSY_DEADLINE.with(|cell| cell.replace(Some(deadline)));
    let result = operation();
    BUSY_DEADLINE.with(|cell| cell.set(outer));
    result
}

/// Runs `operation` with its waits bounded by `timeout`, and by the
/// deadline of the operation it is part of.
pub(super) fn with_busy_timeout_at_most<R>(timeout: Duration, operation: impl FnOnce() -> R) -> R {
    let deadline = Instant::now() + timeout;
    let deadline = BUSY_DEADLINE
        .with(Cell::get)
        .map_or(deadline, |outer| outer.min(deadline));
    let outer = BUSY_DEADLINE.with(|cell| cell.replace(Some(deadline)));
    let result = operation();
    BUSY_DEADLINE.with(|cell| cell.set(outer));
    result
}

/// SQLite's busy handler: waits in short naps up to the operation's
/// deadline. SQLite's own handler naps up to 100 ms at a time, so under
/// many writers a process that naps long keeps losing the lock to those
/// that nap short; short naps keep the wait of each fair.
pub(super) fn wait_while_busy(count: i32) -> bool {
    let Some(deadline) = BUSY_DEADLINE.with(Cell::get) else {
        return false;
    };
    let now = Instant::now();
    if now >= deadline {
        return false;
    }
    let nap = Duration::from_micros(50 << count.clamp(0, 3));
    std::thread::sleep(nap.min(deadline - now));
    true
}
/// The deadline of the operation running on this thread, if any.
pub(super) fn busy_deadline() -> Option<Instant> {
    BUSY_DEADLINE.with(Cell::get)
}
