//! How long the entries of a linked store stay live: forever, or a fixed
//! number of seconds read off a clock.

use std::time::{Duration, Instant};

use crate::clock::Clock;

/// The expiry rule of a `LinkedStore`.
///
/// Every entry carries a `Stamp` taken when its lifespan started; the rule
/// says from the stamp and the current time whether the entry is still live.
/// The store is generic over the rule, so a store whose entries never expire
/// stamps with `()` and its liveness checks compile to nothing.
pub(crate) trait Expiry {
    /// What an entry records about when its lifespan started.
    type Stamp: Copy;

    /// Whether any entry can ever expire.
    const EXPIRES: bool;

    /// The stamp an entry gets when it is stored (or refreshed) now.
    fn now(&self) -> Self::Stamp;

    /// Whether an entry stamped `stamp` is live at `now`.
    fn is_live(&self, stamp: Self::Stamp, now: Self::Stamp) -> bool;

    /// Whether a hit starts the entry's lifespan again.
    fn refreshes(&self) -> bool;

    /// The lifespan in seconds, for rules that have one.
    fn seconds(&self) -> Option<u64>;
}

/// Entries stay live until they are removed or evicted.
#[derive(Clone, Copy, Debug, Default)]
pub(crate) struct Forever;

impl Expiry for Forever {
    type Stamp = ();
    const EXPIRES: bool = false;

    #[inline(always)]
    fn now(&self) {}

    #[inline(always)]
    fn is_live(&self, (): (), (): ()) -> bool {
        true
    }

    #[inline(always)]
    fn refreshes(&self) -> bool {
        false
    }

    fn seconds(&self) -> Option<u64> {
        None
    }
}

/// How long an entry stays live, whether a hit starts its lifespan anew,
/// and the clock both are measured with.
///
/// An entry stamped at `stamp` is live while less than `seconds` have passed
/// since then; a lifespan of zero seconds means that nothing is ever live.
#[derive(Clone)]
pub(crate) struct Lifespan {
    seconds: u64,
    duration: Duration,
    pub(crate) refresh: bool,
    pub(crate) clock: Clock,
}

impl Lifespan {
    pub(crate) fn new(seconds: u64, refresh: bool) -> Self {
        Lifespan {
            seconds,
            duration: Duration::from_secs(seconds),
            refresh,
            clock: Clock::default(),
        }
    }

    /// Changes the length of the lifespan; stamps already taken are judged
    /// by the new length.
    pub(crate) fn set_seconds(&mut self, seconds: u64) {
        self.seconds = seconds;
        self.duration = Duration::from_secs(seconds);
    }
}

impl Expiry for Lifespan {
    type Stamp = Instant;
    const EXPIRES: bool = true;

    #[inline]
    fn now(&self) -> Instant {
        self.clock.now()
    }

    #[inline]
    fn is_live(&self, stamp: Instant, now: Instant) -> bool {
        now.saturating_duration_since(stamp) < self.duration
    }

    #[inline]
    fn refreshes(&self) -> bool {
        self.refresh
    }

    fn seconds(&self) -> Option<u64> {
        Some(self.seconds)
    }
}
