//! How long leases last, how often they are renewed, and how often a
//! waiter looks for the value.

use std::time::Duration;

/// How long a lease outlives its last renewal unless `lease = S` says
/// otherwise: a holder killed mid-computation holds up its key's callers
/// for at most this long, and a holder is renewed every third of it, so a
/// pause of the holder's process shorter than about 6 s loses nothing.
pub const DEFAULT_LEASE_SECS: u64 = 10;

/// Renewals come three times per lease, so that two may fail or be late
/// before the lease lapses.
pub(crate) fn renew_every(lease: Duration) -> Duration {
    lease / 3
}

/// How long a waiter sleeps between looks: a fiftieth of the lease, within
/// 5..100 ms, so a value stored or a lease let go is seen soon after, while
/// many waiters add only a few calls per second each.
pub(crate) fn look_every(lease: Duration) -> Duration {
    (lease / 50).clamp(Duration::from_millis(5), Duration::from_millis(100))
}

/// A lease of `secs` seconds; zero (which the macro refuses) as one.
pub(crate) fn lease_length(secs: u64) -> Duration {
    Duration::from_secs(secs.max(1))
}
