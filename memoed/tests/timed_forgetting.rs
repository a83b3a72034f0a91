//! Time-limited stores through generated functions: an expired value still
//! answers an error for one more lifespan, and is forgotten after that.

use std::sync::atomic::{AtomicBool, AtomicUsize, Ordering};
use std::time::Duration;

use memoed::proc_macro::memoed;
use memoed::Memoed;

/// Symbols below this fail while `QUOTES_DOWN` is set; the others are the
/// stream of new keys that lets the store look for what to forget.
const FLAKY_SYMBOLS: u32 = 100;

static QUOTES_DOWN: AtomicBool = AtomicBool::new(false);
static QUOTE_CALLS: AtomicUsize = AtomicUsize::new(0);

#[memoed(time = 1, result = true, result_fallback = true)]
fn quote(symbol: u32) -> Result<u32, String> {
    QUOTE_CALLS.fetch_add(1, Ordering::SeqCst);
    if symbol < FLAKY_SYMBOLS && QUOTES_DOWN.load(Ordering::SeqCst) {
        Err("quotes are down".into())
    } else {
        Ok(symbol * 10)
    }
}

/// Stores `count` new keys, enough for the store to look for entries to
/// forget several times.
fn new_symbols(first: u32, count: u32) {
    for symbol in first..first + count {
        assert_eq!(quote(symbol), Ok(symbol * 10));
    }
}

#[test]
fn an_error_falls_back_on_the_expired_value_for_one_more_lifespan() {
    assert_eq!(quote(1), Ok(10));
    new_symbols(1000, 1000);
    QUOTES_DOWN.store(true, Ordering::SeqCst);
    assert_eq!(quote(1), Ok(10)); // a hit
    let calls = QUOTE_CALLS.load(Ordering::SeqCst);

    std::thread::sleep(Duration::from_millis(1100));
    // Expired, and kept although the store has looked for what to forget
    // since: the body runs and fails, and the old value answers and is
    // stored again, which gives it a new lifespan.
    new_symbols(3000, 1000);
    assert_eq!(quote(1), Ok(10));
    assert_eq!(QUOTE_CALLS.load(Ordering::SeqCst), calls + 1001);
    assert_eq!(quote(2), Err("quotes are down".into()));

    // Two lifespans after that store, new keys make the store forget it.
    std::thread::sleep(Duration::from_millis(2100));
    new_symbols(2000, 1000);
    assert_eq!(quote(1), Err("quotes are down".into()));
    // The keys stored more than two seconds ago have gone with it.
    assert!(QUOTE.lock().unwrap().cache_size() < 3000);
}

#[cfg(feature = "async")]
mod in_async {
    use super::*;

    static FEED_DOWN: AtomicBool = AtomicBool::new(false);

    #[memoed(time = 1, result = true, result_fallback = true)]
    async fn feed(id: u32) -> Result<String, String> {
        tokio::task::yield_now().await;
        if FEED_DOWN.load(Ordering::SeqCst) {
            Err("feed is down".into())
        } else {
            Ok(format!("feed-{id}"))
        }
    }

    #[tokio::test]
    async fn an_async_error_falls_back_on_the_expired_value() {
        assert_eq!(feed(7).await, Ok("feed-7".into()));
        FEED_DOWN.store(true, Ordering::SeqCst);
        tokio::time::sleep(Duration::from_millis(1100)).await;
        assert_eq!(feed(7).await, Ok("feed-7".into()));
        assert_eq!(feed(8).await, Err("feed is down".into()));
        assert_eq!(FEED.lock().await.cache_size(), 1);
    }
}
