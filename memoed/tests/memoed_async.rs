//! `#[memoed]` on `async fn`, under tokio.

use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Arc;

use memoed::proc_macro::memoed;
use memoed::{Memoed, Return};

static FETCH_CALLS: AtomicUsize = AtomicUsize::new(0);

#[memoed(size = 10)]
async fn fetch(id: u32) -> String {
    FETCH_CALLS.fetch_add(1, Ordering::SeqCst);
    tokio::task::yield_now().await;
    format!("item-{id}")
}

#[tokio::test]
async fn an_async_hit_answers_from_the_store() {
    assert_eq!(fetch(1).await, "item-1");
    assert_eq!(fetch(1).await, "item-1");
    assert_eq!(FETCH_CALLS.load(Ordering::SeqCst), 1);
    assert_eq!(FETCH.lock().await.cache_hits(), Some(1));
    assert_eq!(fetch_prime_cache(1).await, "item-1");
    assert_eq!(FETCH_CALLS.load(Ordering::SeqCst), 2);
}

static SLOW_CALLS: AtomicUsize = AtomicUsize::new(0);

#[memoed(sync_writes)]
async fn slow(n: u32) -> u32 {
    SLOW_CALLS.fetch_add(1, Ordering::SeqCst);
    tokio::time::sleep(std::time::Duration::from_millis(50)).await;
    n
}

#[tokio::test(flavor = "multi_thread", worker_threads = 4)]
async fn sync_writes_runs_an_async_body_once_for_concurrent_tasks() {
    let barrier = Arc::new(tokio::sync::Barrier::new(16));
    let tasks: Vec<_> = (0..16)
        .map(|_| {
            let barrier = barrier.clone();
            tokio::spawn(async move {
                barrier.wait().await;
                slow(7).await
            })
        })
        .collect();
    for task in tasks {
        assert_eq!(task.await.unwrap(), 7);
    }
    assert_eq!(SLOW_CALLS.load(Ordering::SeqCst), 1);
}

#[memoed(result, with_memoed_flag)]
async fn checked(n: u32) -> Result<Return<u32>, String> {
    if n == 0 {
        Err("zero".into())
    } else {
        Ok(Return::new(n))
    }
}

#[tokio::test]
async fn async_result_with_the_flag() {
    assert!(!checked(3).await.unwrap().was_memoed);
    assert!(checked(3).await.unwrap().was_memoed);
    assert!(checked(0).await.is_err());
    assert_eq!(CHECKED.lock().await.cache_size(), 1);
}
