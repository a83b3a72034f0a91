//! The commands of a key's lease: `SET .. NX PX` with the holder's token to
//! take it, scripts that renew or delete it only while it holds that token.
//!
//! The lease of the key `PREFIX:#KEY` is `PREFIX%L:#KEY`. No store's value
//! or lease key can equal it: in every key the first `#` is the one of the
//! separator after the prefix as written, and a prefix as written holds `%`
//! only as `%23` or `%25`, never as `%L`. Clearing a store (`PREFIX:#*`)
//! leaves leases alone; they lapse.

use std::time::Duration;

use super::commands::Commands;
use super::keys::SEPARATOR;
use crate::io::lease::LeaseTicket;

/// What stands between a prefix and the separator in a lease key.
const LEASE_MARK: &str = "%L";

/// The lease key of the value key `key` of the store `commands`.
pub(crate) fn lease_key(commands: &Commands, key: &str) -> Vec<u8> {
    let at = commands.head.len() - SEPARATOR.len();
    let mut lease = String::with_capacity(key.len() + LEASE_MARK.len());
    lease.push_str(&key[..at]);
    lease.push_str(LEASE_MARK);
    lease.push_str(&key[at..]);
    lease.into_bytes()
}

fn millis(lease: Duration) -> u64 {
    u64::try_from(lease.as_millis()).unwrap_or(u64::MAX).max(1)
}

/// Takes the lease unless it is held: answers `OK`, or nil while held.
pub(crate) fn take(ticket: &LeaseTicket, lease: Duration) -> redis::Cmd {
    let mut cmd = redis::cmd("SET");
    cmd.arg(ticket.name())
        .arg(ticket.token())
        .arg("NX")
        .arg("PX")
        .arg(millis(lease));
    cmd
}

/// Extends the lease while it holds the ticket's token: answers 1, else 0.
pub(crate) fn renew(ticket: &LeaseTicket, lease: Duration) -> redis::Cmd {
    let mut cmd = redis::cmd("EVAL");
    cmd.arg(RENEW_IF_HELD)
        .arg(1)
        .arg(ticket.name())
        .arg(ticket.token())
        .arg(millis(lease));
    cmd
}

/// Deletes the lease while it holds the ticket's token.
pub(crate) fn release(ticket: &LeaseTicket) -> redis::Cmd {
    let mut cmd = redis::cmd("EVAL");
    cmd.arg(DELETE_IF_HELD)
        .arg(1)
        .arg(ticket.name())
        .arg(ticket.token());
    cmd
}

const RENEW_IF_HELD: &str = "if redis.call('GET', KEYS[1]) == ARGV[1] then \
     return redis.call('PEXPIRE', KEYS[1], ARGV[2]) end return 0";

const DELETE_IF_HELD: &str =
    "if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) end return 0";

#[cfg(test)]
mod tests {
    use super::*;
    use crate::io::redis::keys::{key_head, key_text};

    #[test]
    fn lease_keys_sit_beside_value_keys_and_match_no_store() {
        let commands = Commands::new("users".into(), 60, false);
        let key = commands.key(&42u64).unwrap();
        assert_eq!(lease_key(&commands, &key), b"users%L:#42");
        let nested = Commands::new("a#b:".into(), 60, false);
        let key = nested.key(&"x").unwrap();
        assert_eq!(lease_key(&nested, &key), b"a%23b:%L:#\"x\"");
        // A lease key's text up to its first `#` is never a head that some
        // prefix writes: `%` in a head is always `%23` or `%25`.
        for prefix in ["users%L", "users%", "users%25L", "users:#"] {
            let head = key_head(prefix);
            let value_key = key_text(&head, &42u64).unwrap();
            assert_ne!(value_key.as_bytes(), b"users%L:#42", "{prefix}");
        }
    }
}
