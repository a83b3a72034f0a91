//! `StampQueue`: the entries of a `StampedTable` in the order of their
//! stamps, so that the table can find its oldest entries without a sweep.
//!
//! The table's buckets move when it grows, so the queue names an entry by
//! the hash of its key, which leads back to it through the table. Stamps are
//! coarse clock readings that many insertions in a row share, so they are
//! kept once per run of equal stamps: a record costs about the eight bytes
//! of its hash.
//!
//! Records are hints, not links: an entry removed or restamped by other means
//! leaves its record behind, and the table checks each record it takes out
//! against the entry it leads to.

use std::collections::VecDeque;

/// Hashes of stored keys, oldest stamp first. Owned by one `StampedTable`.
#[derive(Clone, Default)]
pub(crate) struct StampQueue {
    hashes: VecDeque<u64>,
    /// The stamps of `hashes`, front to back, one per run of equal ones.
    runs: VecDeque<Run>,
}

/// `len` consecutive records that share `stamp`.
#[derive(Clone, Copy)]
struct Run {
    stamp: u64,
    len: u64,
}

impl StampQueue {
    /// Adds a record at the back. Records are taken out front first, so one
    /// with an earlier stamp than the back's waits behind it.
    #[inline]
    pub(crate) fn push(&mut self, hash: u64, stamp: u64) {
        match self.runs.back_mut() {
            Some(run) if run.stamp == stamp => run.len += 1,
            _ => self.runs.push_back(Run { stamp, len: 1 }),
        }
        self.hashes.push_back(hash);
    }

    /// Takes out the front record if `due` holds for its stamp, and returns
    /// its hash.
    #[inline]
    pub(crate) fn pop_if(&mut self, due: impl FnOnce(u64) -> bool) -> Option<u64> {
        let run = self.runs.front_mut()?;
        if !due(run.stamp) {
            return None;
        }
        run.len -= 1;
        if run.len == 0 {
            self.runs.pop_front();
        }
        self.hashes.pop_front()
    }

    pub(crate) fn len(&self) -> usize {
        self.hashes.len()
    }

    pub(crate) fn clear(&mut self) {
        self.hashes.clear();
        self.runs.clear();
    }

    /// Replaces the records by `records` (hash, stamp), ordered by stamp, and
    /// gives back memory that the old ones held beyond that.
    pub(crate) fn rebuild(&mut self, mut records: Vec<(u64, u64)>) {
        records.sort_unstable_by_key(|&(_, stamp)| stamp);
        self.clear();
        for (hash, stamp) in records {
            self.push(hash, stamp);
        }
        self.hashes.shrink_to_fit();
        self.runs.shrink_to_fit();
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn records_come_out_in_order_and_only_when_due() {
        let mut queue = StampQueue::default();
        for (hash, stamp) in [(1, 10), (2, 10), (3, 20), (4, 5), (5, 5)] {
            queue.push(hash, stamp);
        }
        let mut taken = Vec::new();
        while let Some(hash) = queue.pop_if(|stamp| stamp <= 10) {
            taken.push(hash);
        }
        // The record stamped 20 holds back the later, older ones.
        assert_eq!(taken, [1, 2]);
        assert_eq!(queue.len(), 3);
        assert_eq!(queue.pop_if(|_| true), Some(3));
        queue.rebuild(vec![(7, 30), (6, 1)]);
        assert_eq!(queue.pop_if(|stamp| stamp <= 1), Some(6));
        assert_eq!(queue.pop_if(|stamp| stamp <= 1), None);
        assert_eq!(queue.pop_if(|_| true), Some(7));
        assert_eq!(queue.pop_if(|_| true), None);
    }
}
