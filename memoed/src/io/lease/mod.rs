//! Computing a missing key once across every process that shares a store:
//! a per-key lease kept in the store itself.
//!
//! The caller that misses a key takes the key's lease (a short-lived entry
//! beside the value, holding a random token of its own), looks the key up
//! once more, computes, stores the value and lets the lease go. While the
//! body runs, the lease is renewed every third of its length; a holder that
//! dies stops renewing, so its lease lapses within one length and another
//! caller takes over. Callers that find the lease held watch the store for
//! the value, taking the lease themselves once it has gone. Only the holder
//! of the token can renew or release a lease.
//!
//! The lease is touched only on a miss: a hit costs what it costs without.

mod asynchronous;
mod blocking;
mod ticket;
mod timing;

use std::future::Future;
use std::time::Duration;

pub use asynchronous::{lease_or_value_async, AsyncCalls, BlockingCalls, HeldLeaseAsync};
pub use blocking::{lease_or_value, HeldLease};
pub use ticket::LeaseTicket;
pub use timing::DEFAULT_LEASE_SECS;

/// What a caller that missed a key finds once it may compute: the value,
/// stored meanwhile by another caller, or the key's lease.
pub enum Leased<V, L> {
    Stored(V),
    Held(L),
}

/// A store that keeps per-key leases beside its values, for blocking code.
///
/// A lease of a key is taken only when nobody holds it, or its holder let
/// it lapse; it lasts `lease` from when it was taken or last renewed.
pub trait IOLease<K> {
    type Error;

    /// Takes the lease of `key` for `lease`, or answers `None` while
    /// someone else holds it.
    fn lease_take(&self, key: &K, lease: Duration) -> Result<Option<LeaseTicket>, Self::Error>;

    /// Extends a lease held with `ticket` to `lease` from now; `false` when
    /// it lapsed and is gone or someone else's.
    fn lease_renew(&self, ticket: &LeaseTicket, lease: Duration) -> Result<bool, Self::Error>;

    /// Lets go of a lease held with `ticket`; a lease someone else holds by
    /// now is left alone.
    fn lease_release(&self, ticket: &LeaseTicket) -> Result<(), Self::Error>;
}

/// [`IOLease`] for stores of `async fn`.
pub trait IOLeaseAsync<K> {
    type Error;

    fn lease_take(
        &self,
        key: &K,
        lease: Duration,
    ) -> impl Future<Output = Result<Option<LeaseTicket>, Self::Error>> + Send;

    fn lease_renew(
        &self,
        ticket: &LeaseTicket,
        lease: Duration,
    ) -> impl Future<Output = Result<bool, Self::Error>> + Send;

    fn lease_release(
        &self,
        ticket: &LeaseTicket,
    ) -> impl Future<Output = Result<(), Self::Error>> + Send;
}
