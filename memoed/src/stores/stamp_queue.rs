//! `StampQueue`: the entries of a `StampedTable` roughly in the order of
//! their stamps, so that the table can find its oldest entries without a
//! sweep.
//!
//! The table's buckets move when it grows, so the queue names an entry by
//! the hash of its key, which leads back to it through the table. Records
//! are gathered in chunks of `CHUNK`, and a chunk keeps only its latest
//! stamp: a record costs the eight bytes of its hash, adding one is a push
//! onto a vector, and a record comes due with the latest one of its chunk,
//! so the newest `CHUNK - 1` records of a slow store may wait for more.
//!
//! Records are hints, not links: an entry removed or restamped by other means
//! leaves its record behind, and the table checks each record it takes out
//! against the entry it leads to.

use std::collections::VecDeque;

/// Records per chunk.
pub(crate) const CHUNK: usize = 64;

/// Hashes of stored keys, oldest chunk first. Owned by one `StampedTable`.
#[derive(Clone)]
pub(crate) struct StampQueue {
    /// The open chunk, which new records join until it is full.
    tail: Vec<u64>,
    /// The latest stamp in `tail`.
    tail_stamp: u64,
    /// When the front chunk comes due (`u64::MAX`: no full chunk).
    next_due: u64,
    /// Full chunks, oldest first; the front one is taken out from its end.
    chunks: VecDeque<Chunk>,
    /// How long after its stamp a record comes due.
    wait: u64,
    /// The buffer of the last chunk emptied, for the next tail.
    spare: Vec<u64>,
}

/// Records and the latest of their stamps.
#[derive(Clone)]
struct Chunk {
    stamp: u64,
    hashes: Vec<u64>,
}

impl StampQueue {
    /// An empty queue whose records come due once the clock has passed
    /// their stamp by more than `wait`.
    pub(crate) fn new(wait: u64) -> Self {
        StampQueue {
            tail: Vec::new(),
            tail_stamp: 0,
            next_due: u64::MAX,
            chunks: VecDeque::new(),
            wait,
            spare: Vec::new(),
        }
    }

    fn due_at(&self, stamp: u64) -> u64 {
        stamp.saturating_add(self.wait).saturating_add(1)
    }

    /// Changes how long records wait, for those already queued too.
    pub(crate) fn set_wait(&mut self, wait: u64) {
        self.wait = wait;
        self.next_due = self
            .chunks
            .front()
            .map_or(u64::MAX, |chunk| self.due_at(chunk.stamp));
    }

    /// Adds a record; returns true when it filled a chunk.
    #[inline(always)]
    pub(crate) fn push(&mut self, hash: u64, stamp: u64) -> bool {
        self.tail.push(hash);
        self.tail_stamp = self.tail_stamp.max(stamp);
        if self.tail.len() < CHUNK {
            return false;
        }
        self.close_tail();
        true
    }

    #[inline(never)]
    fn close_tail(&mut self) {
        let mut next = std::mem::take(&mut self.spare);
        next.reserve_exact(CHUNK);
        let hashes = std::mem::replace(&mut self.tail, next);
        let stamp = std::mem::take(&mut self.tail_stamp);
        if self.chunks.is_empty() {
            self.next_due = self.due_at(stamp);
        }
        self.chunks.push_back(Chunk { stamp, hashes });
    }

    /// Whether a record is due at `now`.
    #[inline(always)]
    pub(crate) fn has_due(&self, now: u64) -> bool {
        now >= self.next_due
    }

    /// Takes out a record that is due at `now`, if there is one, and returns
    /// its hash.
    pub(crate) fn pop_due(&mut self, now: u64) -> Option<u64> {
        if !self.has_due(now) {
            return None;
        }
        let front = self.chunks.front_mut()?;
        let hash = front.hashes.pop();
        if front.hashes.is_empty() {
            let emptied = self.chunks.pop_front().map(|chunk| chunk.hashes);
            self.spare = emptied.unwrap_or_default();
            self.next_due = self
                .chunks
                .front()
                .map_or(u64::MAX, |chunk| self.due_at(chunk.stamp));
        }
        hash
    }

    /// About how many records are queued: at least this many, at most
    /// `CHUNK` more.
    pub(crate) fn len_estimate(&self) -> usize {
        self.chunks.len() * CHUNK + self.tail.len()
    }

    pub(crate) fn clear(&mut self) {
        self.tail.clear();
        self.tail_stamp = 0;
        self.chunks.clear();
        self.next_due = u64::MAX;
    }

    /// Replaces the records by `records` (hash, stamp) and gives back the
    /// memory that the old ones held beyond that.
    pub(crate) fn rebuild(&mut self, mut records: Vec<(u64, u64)>) {
        records.sort_unstable_by_key(|&(_, stamp)| stamp);
        self.clear();
        self.chunks.shrink_to_fit();
        self.spare = Vec::new();
        for (hash, stamp) in records {
            self.push(hash, stamp);
        }
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    fn drain(queue: &mut StampQueue, now: u64) -> Vec<u64> {
        std::iter::from_fn(|| queue.pop_due(now)).collect()
    }

    #[test]
    fn a_chunk_comes_due_with_its_latest_record_and_holds_back_later_ones() {
        let mut queue = StampQueue::new(10);
        // Chunk one is stamped 0 and 5, chunk two 1, chunk three 50.
        for n in 0..CHUNK as u64 {
            queue.push(n, if n == 3 { 5 } else { 0 });
        }
        for n in 0..CHUNK as u64 {
            assert_eq!(queue.push(100 + n, 1), n + 1 == CHUNK as u64);
        }
        for n in 0..CHUNK as u64 {
            queue.push(200 + n, 50);
        }
        queue.push(300, 0); // the open chunk is never due
        assert!(drain(&mut queue, 15).is_empty());
        let mut first = drain(&mut queue, 16);
        first.sort_unstable();
        let mut expected: Vec<u64> = (0..CHUNK as u64).chain(100..100 + CHUNK as u64).collect();
        expected.sort_unstable();
        assert_eq!(first, expected);
        assert_eq!(drain(&mut queue, 60).len(), 0);
        assert_eq!(drain(&mut queue, 61).len(), CHUNK);
        assert_eq!(queue.len_estimate(), 1);

        queue.set_wait(0);
        queue.rebuild((0..2 * CHUNK as u64).map(|n| (n, 1000 - n)).collect());
        // Sorted by stamp: the earliest stamps make up the first chunk.
        let mut first = drain(&mut queue, 1000 - CHUNK as u64 + 1);
        first.sort_unstable();
        assert_eq!(first, (CHUNK as u64..2 * CHUNK as u64).collect::<Vec<_>>());
        assert_eq!(queue.len_estimate(), CHUNK);
    }
}
