//! `StampQueue`: the entries of a `StampedTable` roughly in the order of
//! their stamps, so that the table can find its oldest entries without a
//! sweep.
//!
//! The table's buckets move when it grows, so the queue names an entry by
//! the hash of its key, which leads back to it through the table. Records
//! are gathered in chunks of `CHUNK`, and a chunk keeps only one stamp, the
//! time it was filled: a record costs the eight bytes of its hash, adding
//! one is a store into an array (a full one is copied to the queue proper),
//! and a record comes due with its chunk, so the newest `CHUNK - 1` records
//! of a slow store wait for more.
//!
//! Records are hints, not links: an entry removed or restamped by other means
//! leaves its record behind, and the table checks each record it takes out
//! against the entry it leads to.

use std::collections::VecDeque;

/// Records per chunk: as many as a `u8` counts, so that indexing the open
/// chunk needs no bounds check.
pub(crate) const CHUNK: usize = 1 << u8::BITS;

/// Hashes of stored keys, oldest chunk first. Owned by one `StampedTable`.
#[derive(Clone)]
pub(crate) struct StampQueue {
    /// The open chunk, which new records join until it is full.
    tail: Box<[u64; CHUNK]>,
    /// How many records `tail` holds; 0 again when it is full.
    tail_len: u8,
    /// When the front chunk comes due (`u64::MAX`: no full chunk).
    next_due: u64,
    /// The records of the full chunks, oldest first, `CHUNK` per chunk but
    /// for the front one, which has `front_left`.
    hashes: VecDeque<u64>,
    front_left: usize,
    /// The stamp of each full chunk: the time it was filled, no earlier
    /// than any of its records' stamps.
    stamps: VecDeque<u64>,
    /// How long after its stamp a record comes due.
    wait: u64,
}

impl StampQueue {
    /// An empty queue whose records come due once the clock has passed
    /// their chunk's stamp by more than `wait`.
    pub(crate) fn new(wait: u64) -> Self {
        StampQueue {
            tail: Box::new([0; CHUNK]),
            tail_len: 0,
            next_due: u64::MAX,
            hashes: VecDeque::new(),
            front_left: CHUNK,
            stamps: VecDeque::new(),
            wait,
        }
    }

    fn due_at(&self, stamp: u64) -> u64 {
        stamp.saturating_add(self.wait).saturating_add(1)
    }

    fn front_due(&self) -> u64 {
        self.stamps
            .front()
            .map_or(u64::MAX, |&stamp| self.due_at(stamp))
    }

    /// Changes how long records wait, for those already queued too.
    pub(crate) fn set_wait(&mut self, wait: u64) {
        self.wait = wait;
        self.next_due = self.front_due();
    }

    /// Adds a record; returns true when the open chunk is full, which the
    /// caller then closes with `close`.
    #[inline(always)]
    pub(crate) fn push(&mut self, hash: u64) -> bool {
        self.tail[usize::from(self.tail_len)] = hash;
        self.tail_len = self.tail_len.wrapping_add(1);
        self.tail_len == 0
    }

    /// Closes the open chunk, which `push` has just filled, with the stamp
    /// `now`, which must be no earlier than the stamps of its records.
    pub(crate) fn close(&mut self, now: u64) {
        self.hashes.extend(self.tail.iter());
        self.tail_len = 0;
        if self.stamps.is_empty() {
            self.next_due = self.due_at(now);
        }
        self.stamps.push_back(now);
    }

    /// Takes out a record that is due at `now`, if there is one, and returns
    /// its hash.
    pub(crate) fn pop_due(&mut self, now: u64) -> Option<u64> {
        if now < self.next_due {
            return None;
        }
        let hash = self.hashes.pop_front()?;
        self.front_left -= 1;
        if self.front_left == 0 {
            self.front_left = CHUNK;
            self.stamps.pop_front();
            self.next_due = self.front_due();
            // A queue that has shrunk to a quarter gives back half its room,
            // which only as many pops again can make it do once more.
            let len = self.hashes.len();
            if self.hashes.capacity() > 4 * len + CHUNK {
                self.hashes.shrink_to(2 * len);
                self.stamps.shrink_to(2 * self.stamps.len());
            }
        }
        Some(hash)
    }

    /// How many records are queued.
    pub(crate) fn len(&self) -> usize {
        self.hashes.len() + usize::from(self.tail_len)
    }

    pub(crate) fn clear(&mut self) {
        self.tail_len = 0;
        self.hashes.clear();
        self.front_left = CHUNK;
        self.stamps.clear();
        self.next_due = u64::MAX;
    }

    /// Replaces the records by `records` (hash, stamp) and gives back the
    /// memory that the old ones held beyond that.
    pub(crate) fn rebuild(&mut self, mut records: Vec<(u64, u64)>) {
        records.sort_unstable_by_key(|&(_, stamp)| stamp);
        self.clear();
        self.hashes.shrink_to(records.len());
        self.stamps.shrink_to(records.len() / CHUNK);
        // Sorted, so each record closing a chunk has the latest stamp in it;
        // the open chunk is closed later, with a later stamp still.
        for (hash, stamp) in records {
            if self.push(hash) {
                self.close(stamp);
            }
        }
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    fn drain(queue: &mut StampQueue, now: u64) -> Vec<u64> {
        std::iter::from_fn(|| queue.pop_due(now)).collect()
    }

    fn fill(queue: &mut StampQueue, first: u64, closed_at: u64) {
        for n in first..first + CHUNK as u64 {
            assert_eq!(queue.push(n), n + 1 == first + CHUNK as u64);
        }
        queue.close(closed_at);
    }

    #[test]
    fn chunks_come_due_in_turn_and_the_open_one_never() {
        let mut queue = StampQueue::new(10);
        fill(&mut queue, 0, 5);
        fill(&mut queue, 1000, 1);
        fill(&mut queue, 2000, 50);
        queue.push(3000);
        assert!(drain(&mut queue, 15).is_empty());
        // The second chunk was due earlier, but waited behind the first.
        let mut first = drain(&mut queue, 16);
        first.sort_unstable();
        let expected: Vec<u64> = (0..CHUNK as u64).chain(1000..1000 + CHUNK as u64).collect();
        assert_eq!(first, expected);
        assert!(drain(&mut queue, 60).is_empty());
        assert_eq!(drain(&mut queue, 61).len(), CHUNK);
        assert_eq!(queue.len(), 1);

        queue.set_wait(0);
        queue.rebuild((0..2 * CHUNK as u64 + 1).map(|n| (n, 1000 - n)).collect());
        // Sorted by stamp: the earliest stamps make up the first chunk.
        let mut first = drain(&mut queue, 1000 - CHUNK as u64);
        first.sort_unstable();
        assert_eq!(
            first,
            (CHUNK as u64 + 1..2 * CHUNK as u64 + 1).collect::<Vec<_>>()
        );
        assert_eq!(queue.len(), CHUNK + 1);
    }
}
