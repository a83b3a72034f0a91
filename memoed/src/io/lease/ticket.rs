//! `LeaseTicket`: which lease a holder holds, and the token that proves it.

use std::collections::hash_map::RandomState;
use std::hash::BuildHasher;
use std::sync::atomic::{AtomicU64, Ordering};
use std::time::{SystemTime, UNIX_EPOCH};

/// A lease held: the store's name of the lease and the holder's token.
#[derive(Clone, PartialEq, Eq)]
pub struct LeaseTicket {
    name: Vec<u8>,
    token: String,
}

impl LeaseTicket {
    /// A ticket for the lease `name` with a new token, unlike any other
    /// taken by this or another process.
    pub fn new(name: Vec<u8>) -> Self {
        LeaseTicket {
            name,
            token: fresh_token(),
        }
    }

    /// The store's name of the lease (a Redis key, a row's key).
    pub fn name(&self) -> &[u8] {
        &self.name
    }

    /// The token that the lease holds while this ticket's holder has it.
    pub fn token(&self) -> &str {
        &self.token
    }
}

impl std::fmt::Debug for LeaseTicket {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        f.debug_struct("LeaseTicket")
            .field("name", &String::from_utf8_lossy(&self.name))
            .finish_non_exhaustive()
    }
}

/// 128 bits no other holder guesses: two hashes, under keys that the
/// standard library draws from the system's random source for each
/// process, of the process, the time and a count.
fn fresh_token() -> String {
    static COUNT: AtomicU64 = AtomicU64::new(0);
    let count = COUNT.fetch_add(1, Ordering::Relaxed);
    let nanos = SystemTime::now()
        .duration_since(UNIX_EPOCH)
        .map_or(0, |d| d.as_nanos());
    let half = |salt: u8| RandomState::new().hash_one((salt, std::process::id(), nanos, count));
    format!("{:016x}{:016x}", half(0), half(1))
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn tokens_differ() {
        let tokens: std::collections::HashSet<String> = (0..1000)
            .map(|_| LeaseTicket::new(b"k".to_vec()).token)
            .collect();
        assert_eq!(tokens.len(), 1000);
        assert!(tokens.iter().all(|t| t.len() == 32));
    }
}
