//! The lease of a key for `async fn`: taking it or waiting for the value,
//! renewing it while the body's future runs, letting it go. Works on any
//! executor: the waits sleep on a thread of their own.

use std::future::Future;
use std::pin::pin;
use std::sync::{Arc, Mutex};
use std::task::{Poll, Waker};
use std::time::Duration;

use super::timing::{lease_length, look_every, renew_every};
use super::{IOLease, IOLeaseAsync, LeaseTicket, Leased};
use crate::io::io_memoed_traits::{IOMemoed, IOMemoedAsync};

/// What the asynchronous driver asks of a store, whichever way it calls it.
pub trait LeaseCalls<K, V> {
    type Error;

    fn get(&self, key: &K) -> impl Future<Output = Result<Option<V>, Self::Error>> + Send;
    fn take(
        &self,
        key: &K,
        lease: Duration,
    ) -> impl Future<Output = Result<Option<LeaseTicket>, Self::Error>> + Send;
    fn renew(&self, ticket: &LeaseTicket, lease: Duration) -> impl Future<Output = ()> + Send;
    fn release(&self, ticket: &LeaseTicket) -> impl Future<Output = ()> + Send;
    /// Lets go from `Drop`, where nothing can be awaited: only a store with
    /// blocking calls can; the others' leases lapse.
    fn release_now(&self, ticket: &LeaseTicket);
}

/// A store of `async fn` with asynchronous calls: the static of a
/// generated function, which a release from `Drop` can still reach.
pub struct AsyncCalls<S: 'static>(pub &'static S);

/// A store of `async fn` with blocking calls only (the disk store).
pub struct BlockingCalls<'a, S>(pub &'a S);

impl<S, K, V> LeaseCalls<K, V> for AsyncCalls<S>
where
    S: IOMemoedAsync<K, V> + IOLeaseAsync<K, Error = <S as IOMemoedAsync<K, V>>::Error> + Sync,
    K: 'static,
    V: 'static,
{
    type Error = <S as IOMemoedAsync<K, V>>::Error;

    fn get(&self, key: &K) -> impl Future<Output = Result<Option<V>, Self::Error>> + Send {
        IOMemoedAsync::cache_get(self.0, key)
    }
    fn take(
        &self,
        key: &K,
        lease: Duration,
    ) -> impl Future<Output = Result<Option<LeaseTicket>, Self::Error>> + Send {
        IOLeaseAsync::lease_take(self.0, key, lease)
    }
    fn renew(&self, ticket: &LeaseTicket, lease: Duration) -> impl Future<Output = ()> + Send {
        let renewal = IOLeaseAsync::lease_renew(self.0, ticket, lease);
        async move {
            let _ = renewal.await;
        }
    }
    fn release(&self, ticket: &LeaseTicket) -> impl Future<Output = ()> + Send {
        let release = IOLeaseAsync::lease_release(self.0, ticket);
        async move {
            let _ = release.await;
        }
    }
    /// A holder whose future was dropped: the release runs as a task of
    /// its own on the tokio runtime, when there is one; else the lease
    /// lapses.
    fn release_now(&self, ticket: &LeaseTicket) {
        #[cfg(feature = "redis_tokio")]
        if let Ok(runtime) = tokio::runtime::Handle::try_current() {
            let store = self.0;
            let ticket = ticket.clone();
            runtime.spawn(async move {
                let _ = IOLeaseAsync::lease_release(store, &ticket).await;
            });
        }
        #[cfg(not(feature = "redis_tokio"))]
        let _ = ticket;
    }
}

impl<S, K, V> LeaseCalls<K, V> for BlockingCalls<'_, S>
where
    S: IOMemoed<K, V> + IOLease<K, Error = <S as IOMemoed<K, V>>::Error>,
    V: Send,
    <S as IOMemoed<K, V>>::Error: Send,
{
    type Error = <S as IOMemoed<K, V>>::Error;

    // The calls are made when asked for; their futures only hand the
    // answers over.
    fn get(&self, key: &K) -> impl Future<Output = Result<Option<V>, Self::Error>> + Send {
        std::future::ready(IOMemoed::cache_get(self.0, key))
    }
    fn take(
        &self,
        key: &K,
        lease: Duration,
    ) -> impl Future<Output = Result<Option<LeaseTicket>, Self::Error>> + Send {
        std::future::ready(IOLease::lease_take(self.0, key, lease))
    }
    fn renew(&self, ticket: &LeaseTicket, lease: Duration) -> impl Future<Output = ()> + Send {
        let _ = IOLease::lease_renew(self.0, ticket, lease);
        std::future::ready(())
    }
    fn release(&self, ticket: &LeaseTicket) -> impl Future<Output = ()> + Send {
        let _ = IOLease::lease_release(self.0, ticket);
        std::future::ready(())
    }
    fn release_now(&self, ticket: &LeaseTicket) {
        let _ = IOLease::lease_release(self.0, ticket);
    }
}

/// The lease of one key, held by this caller until
/// [`release`](Self::release)d or dropped.
#[must_use = "the key's other callers wait while the lease is held"]
pub struct HeldLeaseAsync<C: LeaseCalls<K, V>, K, V> {
    calls: C,
    ticket: LeaseTicket,
    lease: Duration,
    released: bool,
    types: std::marker::PhantomData<fn(&K) -> V>,
}

/// [`lease_or_value`](super::lease_or_value) for `async fn`.
pub async fn lease_or_value_async<C, K, V>(
    calls: C,
    key: &K,
    lease_secs: u64,
) -> Result<Leased<V, HeldLeaseAsync<C, K, V>>, C::Error>
where
    C: LeaseCalls<K, V>,
{
    let lease = lease_length(lease_secs);
    loop {
        if let Some(ticket) = calls.take(key, lease).await? {
            let found = calls.get(key).await;
            let held = HeldLeaseAsync {
                calls,
                ticket,
                lease,
                released: false,
                types: std::marker::PhantomData,
            };
            return Ok(match found? {
                Some(value) => Leased::Stored(value),
                None => Leased::Held(held),
            });
        }
        sleep(look_every(lease)).await;
        if let Some(value) = calls.get(key).await? {
            return Ok(Leased::Stored(value));
        }
    }
}

impl<C: LeaseCalls<K, V>, K, V> HeldLeaseAsync<C, K, V> {
    /// Runs `body`, renewing the lease while it is pending.
    pub async fn run<F: Future>(&self, body: F) -> F::Output {
        let mut body = pin!(body);
        let mut renewals = pin!(async {
            loop {
                sleep(renew_every(self.lease)).await;
                self.calls.renew(&self.ticket, self.lease).await;
            }
        });
        std::future::poll_fn(|cx| {
            if let Poll::Ready(output) = body.as_mut().poll(cx) {
                return Poll::Ready(output);
            }
            let _ = renewals.as_mut().poll(cx);
            Poll::Pending
        })
        .await
    }

    /// Lets the lease go, after the value is stored.
    pub async fn release(mut self) {
        self.released = true;
        self.calls.release(&self.ticket).await;
    }
}

impl<C: LeaseCalls<K, V>, K, V> Drop for HeldLeaseAsync<C, K, V> {
    fn drop(&mut self) {
        if !self.released {
            self.calls.release_now(&self.ticket);
        }
    }
}

/// Sleeps for `length` without a timer of the executor's: a thread sleeps
/// and wakes the task.
async fn sleep(length: Duration) {
    struct Shared {
        done: bool,
        waker: Option<Waker>,
    }
    let shared = Arc::new(Mutex::new(Shared {
        done: false,
        waker: None,
    }));
    let mut started = false;
    std::future::poll_fn(|cx| {
        let mut state = shared.lock().unwrap_or_else(|e| e.into_inner());
        if state.done {
            return Poll::Ready(());
        }
        state.waker = Some(cx.waker().clone());
        drop(state);
        if !started {
            started = true;
            let shared = Arc::clone(&shared);
            std::thread::spawn(move || {
                std::thread::sleep(length);
                let mut state = shared.lock().unwrap_or_else(|e| e.into_inner());
                state.done = true;
                if let Some(waker) = state.waker.take() {
                    waker.wake();
                }
            });
        }
        Poll::Pending
    })
    .await
}
