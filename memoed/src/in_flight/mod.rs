//! `InFlight`: the keys being computed, beside a store, for
//! `sync_writes = "per_key"`: one caller computes a missing key while the
//! other callers of that key wait for its value, and callers of other keys
//! go on.

mod computing;
mod leader;

use std::hash::{BuildHasher, Hash};
use std::sync::atomic::{AtomicU64, Ordering};
use std::sync::{Mutex, MutexGuard, OnceLock, PoisonError};
use std::task::{Poll, Waker};
use std::thread::Thread;

use hashbrown::{DefaultHashBuilder, HashTable};

pub use leader::Leader;

/// The keys of one memoized function that are being computed.
///
/// Generated code reads [`flights_ended`](Self::flights_ended), looks the
/// key up in the store, and on a miss asks [`lead`](Self::lead) (or
/// [`lead_async`](Self::lead_async)) for the right to compute it. The first
/// caller gets a [`Leader`]; the others wait, without holding any lock,
/// until it is dropped, and then look again.
///
/// Keys are held by their hash alone: nothing is cloned or allocated for a
/// key in flight. Two keys with the same 64-bit hash (of a seeded hasher)
/// would wait for each other, which is slower but still right.
///
/// ```
/// use memoed::InFlight;
///
/// let flights = InFlight::new();
/// let seen = flights.flights_ended();
/// let leader = flights.lead(&"key", seen, "load").expect("nobody else computes it");
/// // ... compute and store the value ...
/// drop(leader);
/// assert_eq!(flights.flights_ended(), seen + 1);
/// ```
pub struct InFlight {
    flights: Mutex<Flights>,
    /// How many flights have ended, counted under the lock.
    ended: AtomicU64,
    /// Seeded on the first miss, so that the table needs no lazy cell and a
    /// hit reads nothing but `ended`.
    hasher: OnceLock<DefaultHashBuilder>,
}

struct Flights {
    table: HashTable<Flight>,
    next_id: u64,
    /// The hashes of the last flights that ended, the `n`th to end at
    /// `n % RECENT`.
    recent: [u64; RECENT],
}

/// How many ended flights a caller can look back over to tell whether its
/// key was among them, rather than look in the store again.
pub(crate) const RECENT: usize = 64;

/// A key in flight: its hash, which flight it is (a key may fly again after
/// its leader failed), and who waits for it.
struct Flight {
    hash: u64,
    id: u64,
    waiters: Vec<Waiter>,
}

enum Waiter {
    Thread(Thread),
    Task(Waker),
}

impl Default for InFlight {
    fn default() -> Self {
        Self::new()
    }
}

impl InFlight {
    /// No key in flight; a `const` fn, for a plain static.
    pub const fn new() -> Self {
        InFlight {
            flights: Mutex::new(Flights {
                table: HashTable::new(),
                next_id: 0,
                recent: [0; RECENT],
            }),
            ended: AtomicU64::new(0),
            hasher: OnceLock::new(),
        }
    }

    /// How many flights have ended: read it before looking the key up in
    /// the store, and pass it to `lead`.
    #[inline]
    pub fn flights_ended(&self) -> u64 {
        self.ended.load(Ordering::Acquire)
    }

    /// The right to compute `key`, for a caller that read `seen` from
    /// [`flights_ended`](Self::flights_ended) and then missed it in the
    /// store. `None` means the caller must look in the store again: it
    /// waited for another caller's computation of the key, or some flight
    /// ended since `seen`, which may have stored this key.
    ///
    /// # Panics
    ///
    /// When this thread is computing `key` already: the call was made from
    /// inside that computation and would wait for itself forever. The
    /// message names `function`.
    pub fn lead<K: Hash + ?Sized>(&self, key: &K, seen: u64, function: &str) -> Option<Leader<'_>> {
        let hash = self.hash(key);
        let id = {
            let mut flights = self.lock();
            match flights.table.find_mut(hash, |flight| flight.hash == hash) {
                None => {
                    return self
                        .take_off(flights, hash, seen)
                        .map(|id| Leader::new(self, hash, id, true))
                }
                Some(flight) => {
                    let id = flight.id;
                    if computing::is_computing(id) {
                        drop(flights);
                        calls_itself(function);
                    }
                    flight.waiters.push(Waiter::Thread(std::thread::current()));
                    id
                }
            }
        };
        // Unparked by the leader's end; a wake-up before that is spurious.
        while self.is_flying(hash, id) {
            std::thread::park();
        }
        None
    }

    /// [`lead`](Self::lead) for `async fn`: a waiting caller's task is woken
    /// when the leader ends. The computation itself goes through
    /// [`Leader::run`].
    pub async fn lead_async<K: Hash + ?Sized>(
        &self,
        key: &K,
        seen: u64,
        function: &str,
    ) -> Option<Leader<'_>> {
        let hash = self.hash(key);
        let mut waiting_for = None;
        std::future::poll_fn(|cx| {
            let mut flights = self.lock();
            match flights.table.find_mut(hash, |flight| flight.hash == hash) {
                None if waiting_for.is_some() => Poll::Ready(None),
                None => Poll::Ready(
                    self.take_off(flights, hash, seen)
                        .map(|id| Leader::new(self, hash, id, false)),
                ),
                // The flight waited for ended and another one started.
                Some(flight) if waiting_for.is_some_and(|id| id != flight.id) => Poll::Ready(None),
                Some(flight) => {
                    if waiting_for.is_none() {
                        if computing::is_computing(flight.id) {
                            drop(flights);
                            calls_itself(function);
                        }
                        waiting_for = Some(flight.id);
                    }
                    let known = flight.waiters.iter().any(|waiter| match waiter {
                        Waiter::Task(waker) => waker.will_wake(cx.waker()),
                        Waiter::Thread(_) => false,
                    });
                    if !known {
                        flight.waiters.push(Waiter::Task(cx.waker().clone()));
                    }
                    Poll::Pending
                }
            }
        })
        .await
    }

    /// Puts `hash` in flight and returns the flight's id, unless a flight
    /// of the same hash may have ended since the caller's `seen`, and so
    /// stored the value after the caller looked.
    fn take_off(&self, mut flights: MutexGuard<'_, Flights>, hash: u64, seen: u64) -> Option<u64> {
        let ended = self.ended.load(Ordering::Relaxed);
        let since = ended.wrapping_sub(seen);
        if since > RECENT as u64 {
            return None;
        }
        if (seen..ended).any(|n| flights.recent[(n % RECENT as u64) as usize] == hash) {
            return None;
        }
        let id = flights.next_id;
        flights.next_id += 1;
        let flight = Flight {
            hash,
            id,
            waiters: Vec::new(),
        };
        flights
            .table
            .insert_unique(hash, flight, |flight| flight.hash);
        Some(id)
    }

    fn hash<K: Hash + ?Sized>(&self, key: &K) -> u64 {
        self.hasher
            .get_or_init(DefaultHashBuilder::default)
            .hash_one(key)
    }

    fn is_flying(&self, hash: u64, id: u64) -> bool {
        self.lock()
            .table
            .find(hash, |flight| flight.id == id)
            .is_some()
    }

    /// The table. Nothing panics while holding it, but a poisoned lock would
    /// still hold a consistent table.
    fn lock(&self) -> MutexGuard<'_, Flights> {
        self.flights.lock().unwrap_or_else(PoisonError::into_inner)
    }
}

#[cold]
fn calls_itself(function: &str) -> ! {
    panic!(
        "`{function}` was called for a key from inside its own computation of that key; \
         under `sync_writes = \"per_key\"` the call would wait for itself forever"
    )
}
