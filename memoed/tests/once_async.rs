//! `#[once]` on `async fn`, under tokio.

use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Arc;
use std::time::Duration;

use memoed::proc_macro::once;

static CONFIG_CALLS: AtomicUsize = AtomicUsize::new(0);

#[once]
async fn config(path: String) -> String {
    CONFIG_CALLS.fetch_add(1, Ordering::SeqCst);
    tokio::task::yield_now().await;
    format!("loaded {path}")
}

#[tokio::test]
async fn an_async_value_is_computed_once() {
    assert_eq!(config("a".into()).await, "loaded a");
    assert_eq!(config("b".into()).await, "loaded a");
    assert_eq!(CONFIG_CALLS.load(Ordering::SeqCst), 1);
    assert_eq!(CONFIG.read().await.as_deref(), Some("loaded a"));
    assert_eq!(config_prime_cache("c".into()).await, "loaded c");
    assert_eq!(config("d".into()).await, "loaded c");
}

static TOKEN_CALLS: AtomicUsize = AtomicUsize::new(0);

#[once(time = 1, result = true)]
async fn token(fail: bool) -> Result<usize, String> {
    let n = TOKEN_CALLS.fetch_add(1, Ordering::SeqCst) + 1;
    if fail {
        Err(format!("failed {n}"))
    } else {
        Ok(n)
    }
}

#[tokio::test]
async fn an_async_value_expires_and_errors_are_not_kept() {
    assert_eq!(token(true).await, Err("failed 1".to_string()));
    assert_eq!(token(false).await, Ok(2));
    assert_eq!(token(true).await, Ok(2));
    tokio::time::sleep(Duration::from_millis(1100)).await;
    assert_eq!(token(true).await, Err("failed 3".to_string()));
    assert_eq!(token(false).await, Ok(4));
}

static SLOW_CALLS: AtomicUsize = AtomicUsize::new(0);

#[once(sync_writes = true)]
async fn slow() -> u32 {
    SLOW_CALLS.fetch_add(1, Ordering::SeqCst);
    tokio::time::sleep(Duration::from_millis(50)).await;
    9
}

#[tokio::test(flavor = "multi_thread", worker_threads = 4)]
async fn sync_writes_runs_an_async_body_once_for_many_tasks() {
    let barrier = Arc::new(tokio::sync::Barrier::new(16));
    let tasks: Vec<_> = (0..16)
        .map(|_| {
            let barrier = barrier.clone();
            tokio::spawn(async move {
                barrier.wait().await;
                slow().await
            })
        })
        .collect();
    for task in tasks {
        assert_eq!(task.await.unwrap(), 9);
    }
    assert_eq!(SLOW_CALLS.load(Ordering::SeqCst), 1);
}
