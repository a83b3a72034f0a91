//! `Tally`: what an in-memory store counts beside its hits and misses, the
//! loads generated code reports and the entries that leave, by cause.
//!
//! The stores keep `hits` and `misses` as fields of their own, laid out for
//! the hit; everything here is written off the hit's path (on a miss, a
//! store, an eviction), so it sits at the end of the store. Plain integers:
//! the store is behind the static's lock whenever any of it changes.
//!
//! With the `metrics` feature, every event but a hit is passed on as it is
//! counted. A hit only adds to the store's own count, whose growth is added
//! to the registry's counter at every miss, every report of a load and
//! every `HITS_PER_EXPORT` hits: a call through the registry's handle would
//! cost a hit more than the hit itself.

use std::time::Duration;

use crate::figures::{Evictions, Figures, Load};
#[cfg(feature = "metrics")]
use crate::metrics_export::Exported;

/// How many hits pass between two publications of the hit count, at most.
#[cfg(feature = "metrics")]
const HITS_PER_EXPORT: u64 = 64;

#[derive(Clone, Default)]
pub(crate) struct Tally {
    loads: u64,
    load_failures: u64,
    load_time: Duration,
    evictions: Evictions,
    /// The store's handles in the `metrics` registry, from its first
    /// reported load on (that report names it).
    #[cfg(feature = "metrics")]
    exported: Option<Box<Exported>>,
    /// The part of `hits` already added to the registry's counter, which
    /// the parts of a sharded store share.
    #[cfg(feature = "metrics")]
    hits_published: u64,
}

/// Why entries left a store, for [`Tally::evicted`].
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub(crate) enum Cause {
    Size,
    Expiry,
    Removed,
    Replaced,
}

impl Tally {
    /// Counts a run of the function's body; `hits` and `misses` are the
    /// store's, published with the first report, which names the store.
    pub(crate) fn record_load(&mut self, load: &Load, hits: u64, misses: u64) {
        if load.is_stored() {
            self.loads += 1;
        } else {
            self.load_failures += 1;
        }
        self.load_time += load.time;
        #[cfg(feature = "metrics")]
        {
            if self.exported.is_none() {
                let exported = Exported::new(load.store);
                exported.publish(&self.figures(hits, misses, 0));
                exported.load_time(load);
                self.hits_published = hits;
                self.exported = Some(Box::new(exported));
            } else if let Some(exported) = &self.exported {
                exported.load(load);
                self.publish_hits(hits);
            }
        }
        #[cfg(not(feature = "metrics"))]
        let _ = (hits, misses);
    }

    /// Counts `count` entries that left for `cause`.
    #[inline]
    pub(crate) fn evicted(&mut self, cause: Cause, count: u64) {
        let counter = match cause {
            Cause::Size => &mut self.evictions.size,
            Cause::Expiry => &mut self.evictions.expiry,
            Cause::Removed => &mut self.evictions.removed,
            Cause::Replaced => &mut self.evictions.replaced,
        };
        *counter += count;
        #[cfg(feature = "metrics")]
        if let Some(exported) = &self.exported {
            exported.evicted(cause, count);
        }
    }

    /// Publishes the hit count `hits` now and then.
    #[inline(always)]
    pub(crate) fn hit(&mut self, hits: u64) {
        #[cfg(feature = "metrics")]
        if hits % HITS_PER_EXPORT == 0 {
            self.publish_hits(hits);
        }
        #[cfg(not(feature = "metrics"))]
        let _ = hits;
    }

    #[cfg(feature = "metrics")]
    #[cold]
    #[inline(never)]
    fn publish_hits(&mut self, hits: u64) {
        if let Some(exported) = &self.exported {
            exported.more_hits(hits - self.hits_published);
            self.hits_published = hits;
        }
    }

    /// Passes a miss on to the `metrics` registry, if the store is in it,
    /// with the hit count `hits`.
    #[inline(always)]
    pub(crate) fn miss(&mut self, hits: u64) {
        #[cfg(feature = "metrics")]
        if self.exported.is_some() {
            self.publish_miss(hits);
        }
        #[cfg(not(feature = "metrics"))]
        let _ = hits;
    }

    #[cfg(feature = "metrics")]
    #[inline(never)]
    fn publish_miss(&mut self, hits: u64) {
        if let Some(exported) = &self.exported {
            exported.miss();
        }
        self.publish_hits(hits);
    }

    /// Sets the load figures and the evictions back to zero, keeping the
    /// store's place in the `metrics` registry (whose counters only grow);
    /// `hits` is the store's hit count before its reset.
    pub(crate) fn reset(&mut self, hits: u64) {
        // The registry keeps what was published; the store counts from zero.
        #[cfg(feature = "metrics")]
        {
            self.publish_hits(hits);
            self.hits_published = 0;
        }
        #[cfg(not(feature = "metrics"))]
        let _ = hits;
        self.loads = 0;
        self.load_failures = 0;
        self.load_time = Duration::ZERO;
        self.evictions = Evictions::default();
    }

    pub(crate) fn figures(&self, hits: u64, misses: u64, errors: u64) -> Figures {
        Figures {
            hits,
            misses,
            loads: self.loads,
            load_failures: self.load_failures,
            load_time: self.load_time,
            evictions: self.evictions,
            errors,
        }
    }
}
