//! Many threads on one operation, timed from a common start: what the store
//! and the IO benches share.

use std::sync::Barrier;
use std::time::{Duration, Instant};

/// Runs `op` in `threads` threads at once, `iters` times each, and returns
/// the wall time from the common start to the last thread's end. `op` gets
/// the thread's number and the iteration.
pub fn in_threads(threads: usize, iters: u64, op: impl Fn(usize, u64) + Sync) -> Duration {
    let start = Barrier::new(threads + 1);
    std::thread::scope(|scope| {
        let workers: Vec<_> = (0..threads)
            .map(|thread| {
                let (start, op) = (&start, &op);
                scope.spawn(move || {
                    start.wait();
                    for i in 0..iters {
                        op(thread, i);
                    }
                })
            })
            .collect();
        start.wait();
        let began = Instant::now();
        for worker in workers {
            worker.join().unwrap();
        }
        began.elapsed()
    })
}
