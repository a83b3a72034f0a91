//! Recency of reads, kept without a write per hit.
//!
//! Each entry carries the time it was last written or read, which the size
//! budget evicts by. A hit on an entry whose time is less than 10 s old
//! changes nothing; an older one is noted here, once per key, and the notes
//! go to the file in one batch: inside the next write of this process, or
//! as a write of their own once 64 keys are waiting or the oldest note is
//! 10 s old. A hot entry thus costs one small write per 10 s at most, and a
//! hit in the common case none.

use hashbrown::HashMap;

use super::database::Statements;

/// How old an entry's recency must be before a hit renews it.
const TOUCH_AFTER_MS: i64 = 10_000;
/// Waiting notes that make a hit write them out.
const FLUSH_AT: usize = 64;
/// The most notes kept waiting; more are dropped.
const MAX_PENDING: usize = 4096;
/// The age of the oldest waiting note that makes a hit write them out.
const FLUSH_AFTER_MS: i64 = 10_000;

#[derive(Default)]
pub(super) struct Touches {
    /// Row ids and the time of their last hit.
    pending: HashMap<i64, i64>,
    oldest: Option<i64>,
}

impl Touches {
    /// Notes a hit at `now` on the row `id`, last used at `used_at`. True
    /// when the waiting notes should be written now.
    pub(super) fn note(&mut self, id: i64, used_at: i64, now: i64) -> bool {
        if now - used_at < TOUCH_AFTER_MS {
            return false;
        }
        // While the file stays busy the notes wait, up to a bound.
        if self.pending.len() < MAX_PENDING {
            self.pending.insert(id, now);
        }
        let oldest = *self.oldest.get_or_insert(now);
        self.pending.len() >= FLUSH_AT || now - oldest >= FLUSH_AFTER_MS
    }

    /// Writes the waiting notes; they are dropped even when this fails, as
    /// a lost note only makes an entry look older than it is.
    pub(super) fn flush(&mut self, statements: &mut Statements<'_>) -> rusqlite::Result<()> {
        self.oldest = None;
        for (id, at) in self.pending.drain() {
            statements.touch.execute([id, at])?;
        }
        Ok(())
    }
}
