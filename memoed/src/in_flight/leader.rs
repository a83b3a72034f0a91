//! `Leader`: the caller that computes a key in flight, and what happens when
//! it is done or gives up.

use std::future::Future;
use std::sync::atomic::Ordering;

use crate::in_flight::computing::Mark;
use crate::in_flight::{InFlight, Waiter};

/// The right to compute one key, held by the one caller that found it
/// neither stored nor in flight. Every other caller of the key waits until
/// the leader is dropped: by then the leader has stored its value, or it
/// failed (a panic, a value that is not stored, a dropped future) and the
/// waiters try again, one of them becoming the next leader.
///
/// Drop it after the value is stored and the store's lock let go.
#[must_use = "the key stays in flight while the leader lives"]
pub struct Leader<'a> {
    flights: &'a InFlight,
    hash: u64,
    id: u64,
    /// Set for a synchronous computation, which runs on this thread for as
    /// long as the leader lives; an asynchronous one is marked only while
    /// [`run`](Leader::run) polls it.
    _mark: Option<Mark>,
}

impl<'a> Leader<'a> {
    pub(crate) fn new(flights: &'a InFlight, hash: u64, id: u64, synchronous: bool) -> Self {
        Leader {
            flights,
            hash,
            id,
            _mark: synchronous.then(|| Mark::enter(id)),
        }
    }

    /// Runs the asynchronous computation of the key, marking it as running
    /// whenever it is polled, so that a call for the same key from inside it
    /// panics instead of waiting for itself.
    pub async fn run<F: Future>(&self, computation: F) -> F::Output {
        let mut computation = std::pin::pin!(computation);
        std::future::poll_fn(|cx| {
            let _mark = Mark::enter(self.id);
            computation.as_mut().poll(cx)
        })
        .await
    }
}

impl Drop for Leader<'_> {
    fn drop(&mut self) {
        let waiters = {
            let mut flights = self.flights.lock();
            let waiters = match flights
                .table
                .find_entry(self.hash, |flight| flight.id == self.id)
            {
                Ok(entry) => entry.remove().0.waiters,
                Err(_) => Vec::new(),
            };
            // Under the lock, after the value is stored: a caller that read
            // the count before its lookup and finds the key no longer in
            // flight sees that this flight ended since, and looks again.
            let ended = self.flights.ended.load(Ordering::Relaxed);
            flights.recent[(ended % super::RECENT as u64) as usize] = self.hash;
            self.flights.ended.store(ended + 1, Ordering::Release);
            waiters
        };
        for waiter in waiters {
            match waiter {
                Waiter::Thread(thread) => thread.unpark(),
                Waiter::Task(waker) => waker.wake(),
            }
        }
    }
}
