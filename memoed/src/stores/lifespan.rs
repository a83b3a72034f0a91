//! How long the entries of a linked store stay live: forever, or a fixed
//! number of seconds read off a clock.

use crate::clock::{Clock, NANOS_PER_SECOND, RECENT_LAG_BOUND};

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

    /// Whether an entry stamped `stamp` has been expired for as long again
    /// as it lived, so that the store may forget it at `now`: until then an
    /// expired value is kept as a fallback.
    fn is_forgotten(&self, stamp: Self::Stamp, now: Self::Stamp) -> bool;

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
    fn is_forgotten(&self, (): (), (): ()) -> bool {
        false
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
///
/// Stamps are coarse readings, so a stamp is never later than the moment it
/// stands for and an entry never lives longer than its lifespan. A check
/// trusts the coarse clock only while the entry is more than
/// `RECENT_LAG_BOUND` from the end of its life; closer to it, the precise
/// clock decides.
///
/// An expired entry may be forgotten once its coarse age reaches twice the
/// lifespan: it is kept one more lifespan as a fallback. A coarse age never
/// exceeds the true one by more than a timer tick, so a live entry (a
/// lifespan of a second or more) is never forgotten.
#[derive(Clone)]
#[repr(C)]
pub(crate) struct Lifespan {
    /// Coarse ages below this are live however far the coarse clock lags.
    surely_live: u64,
    pub(crate) refresh: bool,
    /// The lifespan in nanoseconds.
    nanos: u64,
    seconds: u64,
    pub(crate) clock: Clock,
}

impl Lifespan {
    pub(crate) fn new(seconds: u64, refresh: bool) -> Self {
        let mut lifespan = Lifespan {
            seconds: 0,
            nanos: 0,
            surely_live: 0,
            refresh,
            clock: Clock::default(),
        };
        lifespan.set_seconds(seconds);
        lifespan
    }

    /// Changes the length of the lifespan; stamps already taken are judged
    /// by the new length.
    pub(crate) fn set_seconds(&mut self, seconds: u64) {
        self.seconds = seconds;
        self.nanos = seconds.saturating_mul(NANOS_PER_SECOND);
        self.surely_live = self.nanos.saturating_sub(RECENT_LAG_BOUND);
    }

    /// How long an entry is kept after its stamp: twice its lifespan.
    pub(crate) fn forget_after(&self) -> u64 {
        self.nanos.saturating_mul(2)
    }

    /// Decides what the coarse clock alone cannot: whether an entry stamped
    /// `stamp` that is old by the coarse reading `now` is still live.
    #[cold]
    #[inline(never)]
    fn is_live_slowly(&self, stamp: u64, now: u64) -> bool {
        now.saturating_sub(stamp) < self.nanos
            && self.clock.now().saturating_sub(stamp) < self.nanos
    }
}

impl Expiry for Lifespan {
    type Stamp = u64;
    const EXPIRES: bool = true;

    #[inline]
    fn now(&self) -> u64 {
        self.clock.recent()
    }

    #[inline]
    fn is_live(&self, stamp: u64, now: u64) -> bool {
        // `now` is coarse: the true age is at least this one and exceeds it
        // by less than `RECENT_LAG_BOUND`. A stamp later than `now` (which
        // monotonic readings never give) wraps to a huge age and goes to the
        // careful check.
        now.wrapping_sub(stamp) < self.surely_live || self.is_live_slowly(stamp, now)
    }

    #[inline]
    fn is_forgotten(&self, stamp: u64, now: u64) -> bool {
        // A stamp later than `now` is young, not wrapped around.
        now.saturating_sub(stamp) > self.forget_after()
    }

    #[inline]
    fn refreshes(&self) -> bool {
        self.refresh
    }

    fn seconds(&self) -> Option<u64> {
        Some(self.seconds)
    }
}
