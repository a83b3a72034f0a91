//! The expiry rule shared by the timed stores.

use std::time::{Duration, Instant};

/// How long an entry stays live, and whether a hit starts its lifespan anew.
///
/// An entry stamped at `stamp` is live while less than `seconds` have passed
/// since then; a lifespan of zero seconds means that nothing is ever live.
#[derive(Clone, Copy, Debug)]
pub(crate) struct Lifespan {
    seconds: u64,
    duration: Duration,
    pub(crate) refresh: bool,
}

impl Lifespan {
    pub(crate) fn new(seconds: u64, refresh: bool) -> Self {
        Lifespan {
            seconds,
            duration: Duration::from_secs(seconds),
            refresh,
        }
    }

    pub(crate) fn seconds(&self) -> u64 {
        self.seconds
    }

    #[inline]
    pub(crate) fn is_expired(&self, stamp: Instant, now: Instant) -> bool {
        now.saturating_duration_since(stamp) >= self.duration
    }
}
