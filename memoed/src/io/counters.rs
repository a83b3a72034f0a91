//! What an IO store counts of this process's calls: hits, misses and
//! errors, in atomics, so counting costs no lock and no round trip.

use std::sync::atomic::{AtomicU64, Ordering};

/// The counts of one store, from the time it was built.
#[derive(Default)]
pub(crate) struct Counters {
    hits: AtomicU64,
    misses: AtomicU64,
    errors: AtomicU64,
}

impl Counters {
    pub(crate) fn hits(&self) -> u64 {
        self.hits.load(Ordering::Relaxed)
    }

    pub(crate) fn misses(&self) -> u64 {
        self.misses.load(Ordering::Relaxed)
    }

    pub(crate) fn errors(&self) -> u64 {
        self.errors.load(Ordering::Relaxed)
    }

    /// Counts the answer of a lookup: a hit, a miss or an error.
    pub(crate) fn lookup<V, E>(&self, answer: Result<Option<V>, E>) -> Result<Option<V>, E> {
        let counter = match &answer {
            Ok(Some(_)) => &self.hits,
            Ok(None) => &self.misses,
            Err(_) => &self.errors,
        };
        counter.fetch_add(1, Ordering::Relaxed);
        answer
    }

    /// Counts the answer of any other operation when it is an error.
    pub(crate) fn outcome<T, E>(&self, answer: Result<T, E>) -> Result<T, E> {
        if answer.is_err() {
            self.errors.fetch_add(1, Ordering::Relaxed);
        }
        answer
    }
}

/// `cache_hits`, `cache_misses` and `cache_errors` of a store whose
/// `counters` field holds its [`Counters`].
macro_rules! counter_getters {
    () => {
        /// Lookups (`cache_get`) of this process, since the store was built,
        /// that found a value.
        pub fn cache_hits(&self) -> u64 {
            self.counters.hits()
        }

        /// Lookups of this process, since the store was built, that found
        /// nothing: no entry, an expired one, or one that did not decode.
        pub fn cache_misses(&self) -> u64 {
            self.counters.misses()
        }

        /// Operations of this process, since the store was built, that
        /// returned an error.
        pub fn cache_errors(&self) -> u64 {
            self.counters.errors()
        }
    };
}

pub(crate) use counter_getters;
