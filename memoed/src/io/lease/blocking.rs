//! The lease of a key for blocking code: taking it or waiting for the
//! value, renewing it while the body runs, letting it go.

use std::sync::atomic::{AtomicBool, Ordering};
use std::time::Duration;

use super::timing::{lease_length, look_every, renew_every};
use super::{IOLease, LeaseTicket, Leased};
use crate::io::io_memoed_traits::IOMemoed;

/// The lease of one key, held by this caller until dropped or
/// [`release`](Self::release)d.
#[must_use = "the key's other callers wait while the lease is held"]
pub struct HeldLease<'a, S: IOLease<K>, K> {
    store: &'a S,
    ticket: LeaseTicket,
    lease: Duration,
    released: bool,
    key: std::marker::PhantomData<fn(&K)>,
}

/// What [`lease_or_value`] answers, or the store's error.
type LeaseOrValue<'a, S, K, V> =
    Result<Leased<V, HeldLease<'a, S, K>>, <S as IOMemoed<K, V>>::Error>;

/// For a caller that missed `key`: the value, once another caller (in this
/// or another process) stored it, or the key's lease, once nobody else
/// holds it. A store error ends the wait.
pub fn lease_or_value<'a, S, K, V>(
    store: &'a S,
    key: &K,
    lease_secs: u64,
) -> LeaseOrValue<'a, S, K, V>
where
    S: IOMemoed<K, V> + IOLease<K, Error = <S as IOMemoed<K, V>>::Error>,
{
    let lease = lease_length(lease_secs);
    loop {
        if let Some(ticket) = store.lease_take(key, lease)? {
            let held = HeldLease {
                store,
                ticket,
                lease,
                released: false,
                key: std::marker::PhantomData,
            };
            // A holder may have stored the value and let go between this
            // caller's miss and its take.
            return Ok(match store.cache_get(key)? {
                Some(value) => Leased::Stored(value),
                None => Leased::Held(held),
            });
        }
        std::thread::sleep(look_every(lease));
        if let Some(value) = store.cache_get(key)? {
            return Ok(Leased::Stored(value));
        }
    }
}

impl<S: IOLease<K>, K> HeldLease<'_, S, K> {
    /// Runs `body` on this thread while another renews the lease.
    pub fn run<R>(&self, body: impl FnOnce() -> R) -> R
    where
        S: Sync,
    {
        let done = AtomicBool::new(false);
        std::thread::scope(|scope| {
            let renewer = scope.spawn(|| {
                let every = renew_every(self.lease);
                while !done.load(Ordering::Acquire) {
                    std::thread::park_timeout(every);
                    if done.load(Ordering::Acquire) {
                        break;
                    }
                    // A failed renewal is tried again at the next; the body
                    // goes on either way.
                    let _ = self.store.lease_renew(&self.ticket, self.lease);
                }
            });
            // Stops the renewer also when `body` panics.
            struct Stop<'s>(&'s AtomicBool, &'s std::thread::Thread);
            impl Drop for Stop<'_> {
                fn drop(&mut self) {
                    self.0.store(true, Ordering::Release);
                    self.1.unpark();
                }
            }
            let _stop = Stop(&done, renewer.thread());
            body()
        })
    }

    /// Lets the lease go, after the value is stored. A failure leaves it to
    /// lapse.
    pub fn release(mut self) {
        self.released = true;
        let _ = self.store.lease_release(&self.ticket);
    }
}

impl<S: IOLease<K>, K> Drop for HeldLease<'_, S, K> {
    /// A body that panicked or a value not stored: the next caller takes
    /// over at once rather than after the lease lapses.
    fn drop(&mut self) {
        if !self.released {
            let _ = self.store.lease_release(&self.ticket);
        }
    }
}
