//! `Counts`: the hits and misses of lookups made under a part's shared lock,
//! kept per thread.
//!
//! A count that every hit adds to with an atomic read-modify-write costs as
//! much as taking the lock again, and a count shared by the parts' readers
//! would be the one cache line they all fight over. So each thread owns a
//! stripe of its own, found through a slot number it holds for its
//! lifetime, and adds to it with a plain load and store: exact, since no
//! other thread writes that stripe, and never leaving the thread's cache.
//! Threads past the number of stripes share one more stripe and add to it
//! atomically.
//!
//! With the `metrics` feature, the store's counters in the registry are
//! taken when generated code reports a load to one of its parts (the report
//! names the store). From then on a thread adds what its stripe counted
//! since the last time at each miss and every `PER_EXPORT` hits; so a hit
//! adds one test of its count and the stripes stay on their own lines.

use std::cell::Cell;
use std::sync::atomic::{AtomicBool, AtomicU64, Ordering};
#[cfg(feature = "metrics")]
use std::sync::OnceLock;

#[cfg(feature = "metrics")]
use crate::metrics_export::Exported;

/// How many hits of one stripe pass between two exports, at most.
#[cfg(feature = "metrics")]
const PER_EXPORT: u64 = 64;

/// Stripes per store, so slots handed out to threads.
const STRIPES: usize = 32;

/// Which slots live threads hold.
static TAKEN: [AtomicBool; STRIPES] = [const { AtomicBool::new(false) }; STRIPES];

/// `SLOT` before this thread asked for one.
const UNASKED: usize = usize::MAX;
/// `SLOT` of a thread that found every slot taken, or that is ending.
const NONE_FREE: usize = STRIPES;

/// The slot this thread holds, given back when the thread ends.
struct Held(Cell<Option<usize>>);

impl Drop for Held {
    fn drop(&mut self) {
        if let Some(i) = self.0.get() {
            // The next holder adds to what this thread counted: the stripes
            // are sums, not per-thread figures.
            TAKEN[i].store(false, Ordering::Release);
        }
    }
}

thread_local! {
    /// This thread's slot: a plain value, read on every lookup.
    static SLOT: Cell<usize> = const { Cell::new(UNASKED) };
    /// Gives the slot back when the thread ends.
    static HELD: Held = const { Held(Cell::new(None)) };
}

/// This thread's slot, taken on first use; `NONE_FREE` when there is none.
#[inline]
fn slot() -> usize {
    match SLOT.try_with(Cell::get) {
        Ok(UNASKED) => take_slot(),
        Ok(slot) => slot,
        Err(_) => NONE_FREE,
    }
}

#[cold]
fn take_slot() -> usize {
    let free = (0..STRIPES).find(|&i| {
        TAKEN[i]
            .compare_exchange(false, true, Ordering::Acquire, Ordering::Relaxed)
            .is_ok()
    });
    let slot = match free {
        // Held until the thread ends; a thread already ending keeps none.
        Some(i) if HELD.try_with(|held| held.0.set(Some(i))).is_ok() => i,
        Some(i) => {
            TAKEN[i].store(false, Ordering::Release);
            NONE_FREE
        }
        None => NONE_FREE,
    };
    let _ = SLOT.try_with(|cell| cell.set(slot));
    slot
}

#[cfg_attr(any(target_arch = "x86_64", target_arch = "aarch64"), repr(align(128)))]
#[cfg_attr(
    not(any(target_arch = "x86_64", target_arch = "aarch64")),
    repr(align(64))
)]
#[derive(Default)]
struct Stripe {
    hits: AtomicU64,
    misses: AtomicU64,
    /// The part of `hits` and `misses` already added to the registry's
    /// counters.
    #[cfg(feature = "metrics")]
    exported_hits: AtomicU64,
    #[cfg(feature = "metrics")]
    exported_misses: AtomicU64,
}

/// The hits and misses of one store's shared lookups.
pub(crate) struct Counts {
    stripes: Box<[Stripe]>,
    /// For threads without a slot.
    shared: Stripe,
    /// The store's handles in the `metrics` registry, from its first
    /// reported load on.
    #[cfg(feature = "metrics")]
    exported: OnceLock<Exported>,
}

impl Counts {
    pub(crate) fn new() -> Self {
        Counts {
            stripes: (0..STRIPES).map(|_| Stripe::default()).collect(),
            shared: Stripe::default(),
            #[cfg(feature = "metrics")]
            exported: OnceLock::new(),
        }
    }

    #[inline]
    pub(crate) fn count(&self, hit: bool) {
        let (stripe, count) = match self.stripes.get(slot()) {
            Some(stripe) => {
                let counter = if hit { &stripe.hits } else { &stripe.misses };
                // Only this thread writes the stripe while it holds the slot;
                // the release store hands the count to the next holder.
                let count = counter.load(Ordering::Relaxed) + 1;
                counter.store(count, Ordering::Release);
                (stripe, count)
            }
            None => {
                let counter = if hit {
                    &self.shared.hits
                } else {
                    &self.shared.misses
                };
                (&self.shared, counter.fetch_add(1, Ordering::Relaxed) + 1)
            }
        };
        #[cfg(feature = "metrics")]
        if !hit || count % PER_EXPORT == 0 {
            self.export(stripe);
        }
        #[cfg(not(feature = "metrics"))]
        let _ = (stripe, count);
    }

    /// Takes the store's counters in the registry, under the name `store`,
    /// if it has none yet, and adds this thread's counts to them.
    #[cfg(feature = "metrics")]
    pub(crate) fn export_as(&self, store: &'static str) {
        self.exported.get_or_init(|| Exported::new(store));
        let stripe = self.stripes.get(slot()).unwrap_or(&self.shared);
        self.export(stripe);
    }

    /// Adds what `stripe` counted since its last export to the registry's
    /// counters, once the store has them. The shared stripe has several
    /// writers: what is exported only grows, so two exports that race add
    /// each count once.
    #[cfg(feature = "metrics")]
    #[cold]
    #[inline(never)]
    fn export(&self, stripe: &Stripe) {
        let Some(exported) = self.exported.get() else {
            return;
        };
        let hits = stripe.hits.load(Ordering::Acquire);
        let before = stripe.exported_hits.fetch_max(hits, Ordering::Relaxed);
        exported.more_hits(hits.saturating_sub(before));
        let misses = stripe.misses.load(Ordering::Acquire);
        let before = stripe.exported_misses.fetch_max(misses, Ordering::Relaxed);
        exported.more_misses(misses.saturating_sub(before));
    }

    /// The hits and misses counted so far.
    pub(crate) fn totals(&self) -> (u64, u64) {
        let stripes = self.stripes.iter().chain(std::iter::once(&self.shared));
        stripes.fold((0, 0), |(hits, misses), stripe| {
            (
                hits + stripe.hits.load(Ordering::Acquire),
                misses + stripe.misses.load(Ordering::Acquire),
            )
        })
    }
}
