//! Functions of impl blocks under `#[memoed_impl]`: stores per impl, the
//! receiver in the key, `convert` reading `self`, trait impls, `async`.
use std::sync::atomic::{AtomicUsize, Ordering};

use memoed::proc_macro::{io_memoed, memoed, memoed_impl, once};
use memoed::{IOMemoed, Memoed};

#[path = "support/map_store.rs"]
mod map_store;
use map_store::MapStore;

static AREA_CALLS: AtomicUsize = AtomicUsize::new(0);
/// Held by the tests that call the inherent `area`, whose count they read.
static AREA_TESTS: std::sync::Mutex<()> = std::sync::Mutex::new(());
static SHAPE_CALLS: AtomicUsize = AtomicUsize::new(0);

#[derive(Clone, Debug, PartialEq, Eq, Hash)]
struct Circle {
    radius: u32,
}

trait Shape {
    fn area(&self) -> u64;
    fn name() -> String;
}

#[memoed_impl]
impl Circle {
    #[memoed]
    fn area(&self) -> u64 {
        AREA_CALLS.fetch_add(1, Ordering::SeqCst);
        u64::from(self.radius) * u64::from(self.radius) * 3
    }

    #[memoed]
    fn new(radius: u32) -> Self {
        Self { radius }
    }

    #[memoed(key = "(u32, u32)", convert = r#"{ (self.radius, scale) }"#)]
    fn scaled(&self, scale: u32) -> u64 {
        u64::from(self.radius * scale)
    }

    #[memoed]
    fn into_radius(self) -> u32 {
        self.radius
    }

    #[once]
    fn kind(&self) -> String {
        format!("circle of {}", self.radius)
    }

    fn plain(&self) -> u32 {
        self.radius + 1
    }
}

#[memoed_impl]
impl Shape for Circle {
    #[memoed::proc_macro::memoed]
    fn area(&self) -> u64 {
        SHAPE_CALLS.fetch_add(1, Ordering::SeqCst);
        u64::from(self.radius) * 10
    }

    #[memoed]
    fn name() -> String {
        "circle".to_string()
    }
}

#[test]
fn the_receiver_is_part_of_the_key() {
    let _serial = AREA_TESTS
        .lock()
        .unwrap_or_else(std::sync::PoisonError::into_inner);
    let (a, b) = (Circle { radius: 2 }, Circle { radius: 3 });
    let before = AREA_CALLS.load(Ordering::SeqCst);
    assert_eq!(a.area(), 12);
    assert_eq!(a.area(), 12);
    assert_eq!(b.area(), 27);
    assert_eq!(AREA_CALLS.load(Ordering::SeqCst) - before, 2);
    assert!(CIRCLE_AREA.lock().unwrap().cache_size() >= 2);
    assert_eq!(a.area_prime_cache(), 12);
}

#[test]
fn an_inherent_and_a_trait_method_of_one_name_keep_their_own_stores() {
    let _serial = AREA_TESTS
        .lock()
        .unwrap_or_else(std::sync::PoisonError::into_inner);
    let c = Circle { radius: 5 };
    assert_eq!(c.area(), 75);
    assert_eq!(Shape::area(&c), 50);
    assert_eq!(<Circle as Shape>::area(&c), 50);
    assert_eq!(SHAPE_CALLS.load(Ordering::SeqCst), 1);
    assert_eq!(CIRCLE_SHAPE_AREA.lock().unwrap().cache_size(), 1);
    assert_eq!(CircleShapeMemoed::shape_area_prime_cache(&c), 50);
    assert_eq!(<Circle as Shape>::name(), "circle");
}

#[test]
fn associated_functions_convert_and_by_value_receivers() {
    assert_eq!(Circle::new(4), Circle { radius: 4 });
    assert_eq!(Circle::new(4).scaled(2), 8);
    assert_eq!(CIRCLE_SCALED.lock().unwrap().cache_size(), 1);
    assert_eq!(Circle { radius: 6 }.into_radius(), 6);
    let first = Circle { radius: 7 }.kind();
    assert_eq!(Circle { radius: 8 }.kind(), first);
    assert_eq!(Circle { radius: 1 }.plain(), 2);
}

#[derive(Clone, PartialEq, Eq, Hash, serde::Serialize)]
struct Account(u32);

#[memoed_impl]
impl Account {
    #[io_memoed(
        ty = "MapStore<(Account, u32), u32>",
        create = "{ Default::default() }",
        map_error = "|e| e"
    )]
    fn balance(&self, day: u32) -> Result<u32, String> {
        Ok(self.0 + day)
    }
}

#[test]
fn io_memoed_methods_key_by_the_receiver() {
    assert_eq!(Account(1).balance(2), Ok(3));
    assert_eq!(Account(1).balance(2), Ok(3));
    assert_eq!(Account(2).balance(2), Ok(4));
    assert_eq!(ACCOUNT_BALANCE.cache_get(&(Account(1), 2)), Ok(Some(3)));
}

#[cfg(feature = "async")]
mod async_methods {
    use super::{memoed, memoed_impl, once, Circle};

    #[memoed_impl]
    impl Circle {
        #[memoed]
        async fn slow_area(&self) -> u64 {
            u64::from(self.radius) * 4
        }

        #[once(sync_writes = true)]
        async fn first_seen(&self) -> u32 {
            self.radius
        }
    }

    #[test]
    fn async_methods_memoize() {
        let rt = tokio::runtime::Builder::new_current_thread()
            .build()
            .unwrap();
        rt.block_on(async {
            assert_eq!(Circle { radius: 2 }.slow_area().await, 8);
            assert_eq!(
                memoed::Memoed::cache_size(&*CIRCLE_SLOW_AREA.lock().await),
                1
            );
            assert_eq!(Circle { radius: 2 }.first_seen().await, 2);
            assert_eq!(Circle { radius: 9 }.first_seen().await, 2);
        });
    }
}

#[cfg(feature = "disk")]
mod per_key_methods {
    use super::{io_memoed, memoed_impl};
    use std::sync::atomic::{AtomicUsize, Ordering};

    static READ_CALLS: AtomicUsize = AtomicUsize::new(0);

    #[derive(Clone, Debug, PartialEq, Eq, Hash, serde::Serialize)]
    struct Meter(u32);

    #[memoed_impl]
    impl Meter {
        #[io_memoed(
            disk = true,
            disk_dir = "/tmp/memoed-method-tests",
            name = "PER_KEY_METER_READ",
            map_error = r#"|e| format!("{e}")"#,
            sync_writes = "per_key"
        )]
        fn read(&self, n: u32) -> Result<u32, String> {
            READ_CALLS.fetch_add(1, Ordering::SeqCst);
            std::thread::sleep(std::time::Duration::from_millis(50));
            Ok(self.0 * 10 + n)
        }
    }

    // Threads of one cold key wait for its one computation; the receiver
    // is part of the key.
    #[test]
    fn a_method_under_per_key_computes_each_key_once() {
        let _ = std::fs::remove_dir_all("/tmp/memoed-method-tests");
        let answers: Vec<_> = std::thread::scope(|s| {
            let handles: Vec<_> = (0..4).map(|_| s.spawn(|| Meter(7).read(1))).collect();
            handles.into_iter().map(|h| h.join().unwrap()).collect()
        });
        assert_eq!(answers, vec![Ok(71); 4]);
        assert_eq!(READ_CALLS.load(Ordering::SeqCst), 1);
        assert_eq!(Meter(8).read(1), Ok(81));
        assert_eq!(READ_CALLS.load(Ordering::SeqCst), 2);
    }
}
