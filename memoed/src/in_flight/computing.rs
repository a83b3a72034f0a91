//! Which computations run on this thread right now, so that a call made
//! from inside one of them for its own key is told apart from a call on
//! another thread or task, which waits.

use std::cell::RefCell;

thread_local! {
    /// The flights whose computations this thread is running, innermost
    /// last.
    static COMPUTING: RefCell<Vec<u64>> = const { RefCell::new(Vec::new()) };
}

/// Marks the flight `id` as computing on this thread until dropped.
pub(crate) struct Mark(u64);

impl Mark {
    pub(crate) fn enter(id: u64) -> Mark {
        COMPUTING.with(|computing| computing.borrow_mut().push(id));
        Mark(id)
    }
}

impl Drop for Mark {
    fn drop(&mut self) {
        // During thread teardown the list may be gone already, and with it
        // every mark.
        let _ = COMPUTING.try_with(|computing| {
            let mut computing = computing.borrow_mut();
            if let Some(at) = computing.iter().rposition(|&id| id == self.0) {
                computing.remove(at);
            }
        });
    }
}

/// Whether this thread is inside the computation of flight `id`.
pub(crate) fn is_computing(id: u64) -> bool {
    COMPUTING
        .try_with(|computing| computing.borrow().contains(&id))
        .unwrap_or(false)
}
