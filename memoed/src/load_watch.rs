//! `LoadWatch`: how generated code times one run of a function's body and
//! reports it to the store, also when the run never returns.
//!
//! Generated code starts a watch on a miss, just before the body runs (the
//! only clock read the figures add), and on return turns it into a `Load`
//! that it hands to the store together with the result. A watch dropped
//! instead, by a panic unwinding through the body or by an `async fn`
//! dropped while it waits, reports its run through the closure it was given,
//! which reaches the store on its own.

use std::sync::{Mutex, MutexGuard, PoisonError};
use std::time::Instant;

use crate::figures::{Load, LoadOutcome};
use crate::{IOMemoed, Memoed};

/// A running body, for the store named `store`.
pub struct LoadWatch<F: FnOnce(Load)> {
    store: &'static str,
    started: Instant,
    report_unfinished: Option<F>,
}

impl<F: FnOnce(Load)> LoadWatch<F> {
    /// Starts timing a run; `report_unfinished` gets the record if the run
    /// never comes back.
    // Kept out of line, like `finish`: inlined, the miss path would hold
    // more values in registers, which the function's prologue then saves
    // on every call, hits included.
    #[inline(never)]
    pub fn start(store: &'static str, report_unfinished: F) -> Self {
        LoadWatch {
            store,
            started: Instant::now(),
            report_unfinished: Some(report_unfinished),
        }
    }

    /// The record of a run that came back; `stored` tells whether its result
    /// is stored.
    #[inline(never)]
    pub fn finish(mut self, stored: bool) -> Load {
        self.report_unfinished = None;
        let outcome = if stored {
            LoadOutcome::Stored
        } else {
            LoadOutcome::NotStored
        };
        Load::new(self.store, outcome, self.started.elapsed())
    }
}

impl<F: FnOnce(Load)> Drop for LoadWatch<F> {
    fn drop(&mut self) {
        if let Some(report) = self.report_unfinished.take() {
            let outcome = if std::thread::panicking() {
                LoadOutcome::Panicked
            } else {
                LoadOutcome::Cancelled
            };
            report(Load::new(self.store, outcome, self.started.elapsed()));
        }
    }
}

/// Starts timing a run for the store behind `mutex`, named `store`: a run
/// that never comes back is recorded there, behind the lock. One call in
/// the runtime instead of the closure written out in every expansion.
#[inline(never)]
pub fn watch_locked<K, V, S: Memoed<K, V>>(
    mutex: &'static Mutex<S>,
    store: &'static str,
) -> LoadWatch<impl FnOnce(Load)> {
    LoadWatch::start(store, move |run| {
        lock_even_poisoned(mutex).cache_record_load(run)
    })
}

/// Ends the run `watch` times and takes the lock of the store behind
/// `mutex`, where the run is recorded: the store's guard for storing the
/// result, or `None` while memoization is off, which stores nothing and
/// records nothing. The steps every miss of a store behind a
/// `std::sync::Mutex` takes after its body, in one call.
#[inline(never)]
pub fn store_locked<K, V, S: Memoed<K, V>, F: FnOnce(Load)>(
    mutex: &'static Mutex<S>,
    watch: LoadWatch<F>,
    stored: bool,
) -> Option<MutexGuard<'static, S>> {
    let load = watch.finish(stored);
    let mut store = lock_even_poisoned(mutex);
    // Read under the lock: `disable` empties the store after it sets the
    // switch, so a result stored now is emptied, or never stored.
    if crate::switch::is_disabled() {
        return None;
    }
    store.cache_record_load(load);
    Some(store)
}

/// Starts timing a run for the blocking IO store `io_store`, named `store`,
/// which records a run that never comes back by itself.
#[inline(never)]
pub fn watch_io<K, V, S: IOMemoed<K, V>>(
    io_store: &'static S,
    store: &'static str,
) -> LoadWatch<impl FnOnce(Load)> {
    LoadWatch::start(store, move |run| io_store.cache_record_load(run))
}

/// The store behind a static's mutex, even when a panic poisoned it: a
/// report of a panicked run must not panic again.
pub fn lock_even_poisoned<T>(mutex: &Mutex<T>) -> MutexGuard<'_, T> {
    mutex.lock().unwrap_or_else(PoisonError::into_inner)
}

#[cfg(test)]
mod tests {
    use std::cell::Cell;

    use super::*;

    #[test]
    fn a_finished_run_reports_nothing_on_drop() {
        let reported = Cell::new(None);
        let watch = LoadWatch::start("s", |load: Load| reported.set(Some(load.outcome)));
        let load = watch.finish(false);
        assert_eq!((load.store, load.outcome), ("s", LoadOutcome::NotStored));
        assert_eq!(reported.get(), None);
    }

    #[test]
    fn a_run_that_unwinds_or_is_dropped_is_reported_as_such() {
        let reported = Mutex::new(Vec::new());
        let outcome = std::panic::catch_unwind(|| {
            let _watch = LoadWatch::start("s", |load: Load| {
                reported.lock().unwrap().push(load.outcome)
            });
            panic!("the body failed");
        });
        assert!(outcome.is_err());
        drop(LoadWatch::start("s", |load: Load| {
            reported.lock().unwrap().push(load.outcome)
        }));
        assert_eq!(
            *reported.lock().unwrap(),
            [LoadOutcome::Panicked, LoadOutcome::Cancelled]
        );
    }
}
