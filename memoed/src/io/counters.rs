//! What an IO store counts of this process's calls: hits, misses, errors,
//! the loads generated code reports and the values that left through this
//! process's writes and removals (and, for the disk store, the entries its
//! writes evicted or found expired), in atomics, so counting costs no lock and
//! no round trip.

use std::sync::atomic::{AtomicU64, Ordering};
#[cfg(feature = "metrics")]
use std::sync::OnceLock;
use std::time::Duration;

use crate::figures::{Evictions, Figures, Load};
#[cfg(feature = "metrics")]
use crate::metrics_export::Exported;
#[cfg(feature = "metrics")]
use crate::stores::Cause;

/// The counts of one store, from the time it was built.
#[derive(Default)]
pub(crate) struct Counters {
    hits: AtomicU64,
    misses: AtomicU64,
    errors: AtomicU64,
    loads: AtomicU64,
    load_failures: AtomicU64,
    load_nanos: AtomicU64,
    replaced: AtomicU64,
    removed: AtomicU64,
    evicted_for_size: AtomicU64,
    expired: AtomicU64,
    /// The store's handles in the `metrics` registry, from its first
    /// reported load on (that report names it).
    #[cfg(feature = "metrics")]
    exported: OnceLock<Exported>,
}

fn bump(counter: &AtomicU64, count: u64) {
    counter.fetch_add(count, Ordering::Relaxed);
}

fn read(counter: &AtomicU64) -> u64 {
    counter.load(Ordering::Relaxed)
}

impl Counters {
    pub(crate) fn hits(&self) -> u64 {
        read(&self.hits)
    }

    pub(crate) fn misses(&self) -> u64 {
        read(&self.misses)
    }

    pub(crate) fn errors(&self) -> u64 {
        read(&self.errors)
    }

    /// Counts the answer of a lookup: a hit, a miss or an error.
    pub(crate) fn lookup<V, E>(&self, answer: Result<Option<V>, E>) -> Result<Option<V>, E> {
        let counter = match &answer {
            Ok(Some(_)) => &self.hits,
            Ok(None) => &self.misses,
            Err(_) => &self.errors,
        };
        bump(counter, 1);
        #[cfg(feature = "metrics")]
        if let Some(exported) = self.exported.get() {
            match &answer {
                Ok(Some(_)) => exported.hit(),
                Ok(None) => exported.miss(),
                Err(_) => exported.error(),
            }
        }
        answer
    }

    /// Counts the answer of a write: a live value it replaced, or an error.
    pub(crate) fn write<V, E>(&self, answer: Result<Option<V>, E>) -> Result<Option<V>, E> {
        if let Ok(Some(_)) = &answer {
            bump(&self.replaced, 1);
            #[cfg(feature = "metrics")]
            if let Some(exported) = self.exported.get() {
                exported.evicted(Cause::Replaced, 1);
            }
        }
        self.outcome(answer)
    }

    /// Counts the answer of a removal: a live value it removed, or an error.
    pub(crate) fn removal<V, E>(&self, answer: Result<Option<V>, E>) -> Result<Option<V>, E> {
        if let Ok(Some(_)) = &answer {
            bump(&self.removed, 1);
            #[cfg(feature = "metrics")]
            if let Some(exported) = self.exported.get() {
                exported.evicted(Cause::Removed, 1);
            }
        }
        self.outcome(answer)
    }

    /// Counts entries the store itself took out of the file: `for_size` to
    /// keep to its size budget and `expired` past their lifespan.
    pub(crate) fn evictions(&self, for_size: u64, expired: u64) {
        if for_size > 0 {
            bump(&self.evicted_for_size, for_size);
        }
        if expired > 0 {
            bump(&self.expired, expired);
        }
        #[cfg(feature = "metrics")]
        if let Some(exported) = self.exported.get() {
            if for_size > 0 {
                exported.evicted(Cause::Size, for_size);
            }
            if expired > 0 {
                exported.evicted(Cause::Expiry, expired);
            }
        }
    }

    /// Counts the answer of any other operation when it is an error.
    pub(crate) fn outcome<T, E>(&self, answer: Result<T, E>) -> Result<T, E> {
        if answer.is_err() {
            bump(&self.errors, 1);
            #[cfg(feature = "metrics")]
            if let Some(exported) = self.exported.get() {
                exported.error();
            }
        }
        answer
    }

    /// Counts a run of the function's body.
    pub(crate) fn record_load(&self, load: &Load) {
        bump(
            if load.is_stored() {
                &self.loads
            } else {
                &self.load_failures
            },
            1,
        );
        let nanos = u64::try_from(load.time.as_nanos()).unwrap_or(u64::MAX);
        bump(&self.load_nanos, nanos);
        #[cfg(feature = "metrics")]
        {
            let mut first = false;
            let exported = self.exported.get_or_init(|| {
                first = true;
                Exported::new(load.store)
            });
            if first {
                exported.publish(&self.figures());
                exported.load_time(load);
            } else {
                exported.load(load);
            }
        }
    }

    pub(crate) fn figures(&self) -> Figures {
        Figures {
            hits: self.hits(),
            misses: self.misses(),
            loads: read(&self.loads),
            load_failures: read(&self.load_failures),
            load_time: Duration::from_nanos(read(&self.load_nanos)),
            evictions: Evictions {
                size: read(&self.evicted_for_size),
                expiry: read(&self.expired),
                replaced: read(&self.replaced),
                removed: read(&self.removed),
            },
            errors: self.errors(),
        }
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
