//! Recency of reads, kept without a write per hit.
//!
//! Each entry carries the time it was last written or read, which the size
//! budget evicts by, oldest first. A hit never writes: it notes the entry
//! here, and the notes go to the file inside this process's next write,
//! which is also what evicts. A hit is noted when the entry's recorded use
//! lies in the older three quarters of the store's age range (from the
//! oldest entry's use to now), whatever its age: an eviction takes the
//! oldest entries until whole pages come free, and entries of one page are
//! spread over the order, so it can take the older half of the store at
//! once. The quarter left keeps an entry read all along ahead of that,
//! however fast the store turns over, while a hit on a recent entry costs
//! nothing at all.

use hashbrown::HashMap;

use super::database::Statements;

/// The most notes kept waiting for a write; more are dropped, which only
/// lets an entry look older than it is.
const MAX_PENDING: usize = 1024;

#[derive(Default)]
pub(super) struct Touches {
    /// Row ids and the time of their last hit.
    pending: HashMap<i64, i64>,
    /// The earliest use of any entry, as last read from the file (`None`
    /// for an empty store), once read.
    oldest_use: Option<Option<i64>>,
}

impl Touches {
    /// Whether the time of the store's oldest use is still to be read.
    pub(super) fn knows_oldest(&self) -> bool {
        self.oldest_use.is_some()
    }

    /// Sets the time of the store's oldest use, as read from the file.
    pub(super) fn set_oldest(&mut self, oldest_use: Option<i64>) {
        self.oldest_use = Some(oldest_use);
    }

    /// Notes a hit at `now` on the row `id`, last used at `used_at`, when
    /// that is in the older three quarters of the store's age range.
    pub(super) fn note(&mut self, id: i64, used_at: i64, now: i64) {
        let Some(Some(oldest)) = self.oldest_use else {
            return;
        };
        let range = now.saturating_sub(oldest);
        let near_the_end = used_at.saturating_sub(oldest) <= range - range / 4;
        if near_the_end && (self.pending.len() < MAX_PENDING || self.pending.contains_key(&id)) {
            self.pending.insert(id, now);
        }
    }

    /// Writes the waiting notes, inside a write; they are dropped even when
    /// this fails, as a lost note only makes an entry look older than it is.
    pub(super) fn flush(&mut self, statements: &mut Statements<'_>) -> rusqlite::Result<()> {
        for (id, at) in self.pending.drain() {
            statements.touch.execute([id, at])?;
        }
        Ok(())
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn only_hits_in_the_older_three_quarters_are_noted() {
        let mut touches = Touches::default();
        touches.note(1, 0, 100);
        assert!(
            touches.pending.is_empty(),
            "nothing is known of the store yet"
        );
        touches.set_oldest(Some(1_000));
        // The store's uses span 1000..=2000 now.
        for (id, used_at) in [(2, 1_000), (3, 1_500), (4, 1_750), (5, 1_751), (6, 1_999)] {
            touches.note(id, used_at, 2_000);
        }
        let mut noted: Vec<i64> = touches.pending.keys().copied().collect();
        noted.sort();
        assert_eq!(noted, [2, 3, 4]);
        assert_eq!(touches.pending[&2], 2_000);
        // An empty store has no old end.
        touches.set_oldest(None);
        touches.note(7, 0, 2_000);
        assert!(!touches.pending.contains_key(&7));
    }

    #[test]
    fn waiting_notes_are_bounded() {
        let mut touches = Touches::default();
        touches.set_oldest(Some(0));
        for id in 0..2 * MAX_PENDING as i64 {
            touches.note(id, 0, 10);
        }
        assert_eq!(touches.pending.len(), MAX_PENDING);
        // A row already noted is noted again at its newer time.
        touches.note(0, 0, 20);
        assert_eq!(touches.pending[&0], 20);
    }
}
