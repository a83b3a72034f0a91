//! The in-memory stores.

mod clock_cache;
mod lifespan;
mod linked;
mod sized;
mod slab_list;
mod stamp_queue;
mod stamped_table;
mod tally;
mod timed;
mod timed_sized;
mod unbound;

#[cfg(test)]
mod figures_tests;
#[cfg(test)]
mod tests;

pub use clock_cache::ClockCache;
pub use sized::SizedCache;
pub use timed::TimedCache;
pub use timed_sized::TimedSizedCache;
pub use unbound::UnboundCache;

pub(crate) use tally::{Cause, Tally};
