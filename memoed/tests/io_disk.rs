//! `DiskCache` on real SQLite files in temporary directories.

#![cfg(feature = "disk")]

use std::path::Path;

use memoed::{DiskCache, DiskCacheErrorKind, DiskConfig, IOMemoed};

fn open<K, V>(dir: &Path, name: &str) -> DiskCache<K, V> {
    DiskCache::new(name)
        .set_disk_directory(dir)
        .build()
        .unwrap()
}

#[test]
fn hits_misses_previous_values_removal_and_clear() {
    let dir = tempfile::tempdir().unwrap();
    let store: DiskCache<(String, u32), Vec<u8>> = open(dir.path(), "thumbnails");
    let key = ("cat.png".to_string(), 64);
    assert_eq!(store.cache_get(&key).unwrap(), None);
    assert_eq!(store.cache_set(key.clone(), vec![1, 2]).unwrap(), None);
    assert_eq!(
        store.cache_set(key.clone(), vec![3]).unwrap(),
        Some(vec![1, 2])
    );
    assert_eq!(store.cache_get(&key).unwrap(), Some(vec![3]));
    assert_eq!(store.cache_get(&("cat.png".into(), 32)).unwrap(), None);
    assert_eq!(store.cache_remove(&key).unwrap(), Some(vec![3]));
    assert_eq!(store.cache_remove(&key).unwrap(), None);
    store.cache_set(key.clone(), vec![4]).unwrap();
    store.cache_clear().unwrap();
    assert_eq!(store.cache_get(&key).unwrap(), None);
    assert_eq!(store.cache_lifespan(), None);
}

#[test]
fn stores_with_different_names_do_not_see_each_other() {
    let dir = tempfile::tempdir().unwrap();
    let a: DiskCache<u32, String> = open(dir.path(), "a");
    let b: DiskCache<u32, String> = open(dir.path(), "b");
    a.cache_set(1, "from a".into()).unwrap();
    assert_eq!(b.cache_get(&1).unwrap(), None);
    b.cache_set(1, "from b".into()).unwrap();
    b.cache_clear().unwrap();
    assert_eq!(a.cache_get(&1).unwrap(), Some("from a".into()));
    assert_ne!(a.path(), b.path());
}

#[test]
fn entries_survive_reopening_the_store() {
    let dir = tempfile::tempdir().unwrap();
    {
        let store: DiskCache<String, ()> = open(dir.path(), "kept");
        store.cache_set("x".into(), ()).unwrap();
    }
    let store: DiskCache<String, ()> = open(dir.path(), "kept");
    assert_eq!(store.cache_get(&"x".into()).unwrap(), Some(()));
}

#[test]
fn entries_expire_after_the_lifespan() {
    let dir = tempfile::tempdir().unwrap();
    let store: DiskCache<u32, u32> = DiskCache::new("short")
        .set_lifespan(1)
        .set_disk_directory(dir.path())
        .build()
        .unwrap();
    store.cache_set(1, 1).unwrap();
    assert_eq!(store.cache_get(&1).unwrap(), Some(1));
    assert_eq!(store.cache_lifespan(), Some(1));
    std::thread::sleep(std::time::Duration::from_millis(1100));
    assert_eq!(store.cache_get(&1).unwrap(), None);
}

#[test]
fn names_never_steer_the_file_out_of_the_directory() {
    let root = tempfile::tempdir().unwrap();
    let dir = root.path().join("stores");
    for name in [
        "../../x",
        "../x",
        "/etc/passwd",
        "a/../../b",
        "..",
        ".",
        "C:\\x",
        "line\nbreak",
    ] {
        let store: DiskCache<u32, u32> = open(&dir, name);
        store.cache_set(1, 1).unwrap();
        assert_eq!(store.path().parent(), Some(dir.as_path()), "{name}");
        assert_eq!(store.name(), name);
    }
    // Nothing was written anywhere but in the directory.
    let outside: Vec<_> = std::fs::read_dir(root.path())
        .unwrap()
        .map(|e| e.unwrap().file_name())
        .collect();
    assert_eq!(outside, ["stores"]);
    let files = std::fs::read_dir(&dir).unwrap().filter(|e| {
        e.as_ref()
            .unwrap()
            .path()
            .extension()
            .is_some_and(|ext| ext == "sqlite3")
    });
    assert_eq!(files.count(), 8, "one file per name");
}

#[test]
fn a_file_that_is_not_a_database_fails_build_naming_the_file() {
    let dir = tempfile::tempdir().unwrap();
    let path = dir.path().join("notes.sqlite3");
    std::fs::write(&path, "these are my notes, not a database ".repeat(100)).unwrap();
    let error = DiskCache::<u32, u32>::new("notes")
        .set_disk_directory(dir.path())
        .build()
        .unwrap_err();
    assert_eq!(
        (error.kind(), error.operation()),
        (DiskCacheErrorKind::Open, "build")
    );
    assert_eq!(error.path(), path);
    let text = error.to_string();
    assert!(text.contains(&path.display().to_string()), "{text}");
    assert!(text.contains("not a database"), "{text}");
    assert!(std::error::Error::source(&error).is_some());
    // The file is left as it was.
    assert!(std::fs::read_to_string(&path)
        .unwrap()
        .starts_with("these are my notes"));
}

#[test]
fn build_fails_when_the_directory_cannot_be_made_and_on_an_empty_name() {
    let dir = tempfile::tempdir().unwrap();
    let blocker = dir.path().join("file");
    std::fs::write(&blocker, "").unwrap();
    let error = DiskCache::<u32, u32>::new("x")
        .set_disk_directory(blocker.join("sub"))
        .build()
        .unwrap_err();
    assert_eq!(error.kind(), DiskCacheErrorKind::Open);
    assert!(
        error.to_string().contains("cannot create the directory"),
        "{error}"
    );

    let error = DiskCache::<u32, u32>::new("")
        .set_disk_directory(dir.path())
        .build()
        .unwrap_err();
    assert_eq!(error.kind(), DiskCacheErrorKind::Config);
    assert!(error.to_string().contains("name is empty"), "{error}");
}

#[test]
fn many_threads_share_one_store() {
    let dir = tempfile::tempdir().unwrap();
    let store: DiskCache<(u32, u32), u64> = open(dir.path(), "threads");
    std::thread::scope(|scope| {
        for thread in 0..8u32 {
            let store = &store;
            scope.spawn(move || {
                for n in 0..100u32 {
                    store.cache_set((thread, n), u64::from(thread * n)).unwrap();
                    assert_eq!(
                        store.cache_get(&(thread, n)).unwrap(),
                        Some(u64::from(thread * n))
                    );
                }
            });
        }
    });
    assert_eq!(store.cache_get(&(7, 99)).unwrap(), Some(693));
}

// The shape `#[io_memoed(disk = true, ...)]` writes, used from a blocking
// function and, through the same blocking trait, from an `async fn`.
#[allow(unused_parens)]
static GENERATED: memoed::once_cell::sync::Lazy<memoed::DiskCache<(u64), String>> =
    memoed::once_cell::sync::Lazy::new(|| {
        let dir = std::env::temp_dir().join(format!("memoed-io-disk-test-{}", std::process::id()));
        (((((memoed::DiskCache::new("GENERATED")).set_lifespan(60u64)).set_refresh(true))
            .set_sync_to_disk_on_cache_change(true))
        .set_connection_config(memoed::DiskConfig::default()))
        .set_disk_directory(dir.to_str().unwrap())
        .build()
        .expect("error constructing DiskCache in #[io_memoed] macro")
    });

static GENERATED_ASYNC: ::memoed::async_sync::OnceCell<memoed::DiskCache<(String, u32), ()>> =
    ::memoed::async_sync::OnceCell::const_new();

#[tokio::test]
async fn the_statics_generated_code_writes_work() {
    use memoed::IOMemoed;
    let cache = &GENERATED;
    cache.cache_set(7, "seven".into()).unwrap();
    assert_eq!(cache.cache_get(&7).unwrap(), Some("seven".into()));
    assert_eq!(cache.cache_lifespan(), Some(60));

    let dir = tempfile::tempdir().unwrap();
    let init = || async {
        memoed::DiskCache::new("GENERATED_ASYNC")
            .set_connection_config(DiskConfig {
                busy_timeout: std::time::Duration::from_secs(10),
                ..Default::default()
            })
            .set_disk_directory(dir.path())
            .build()
            .expect("error constructing DiskCache in #[io_memoed] macro")
    };
    let cache = &GENERATED_ASYNC.get_or_init(init).await;
    let key = ("k".to_string(), 1);
    assert_eq!(cache.cache_get(&key).unwrap(), None);
    cache.cache_set(key.clone(), ()).unwrap();
    assert_eq!(cache.cache_get(&key).unwrap(), Some(()));
    std::fs::remove_dir_all(GENERATED.path().parent().unwrap()).ok();
}

#[test]
fn a_store_reopened_with_another_value_type_misses_and_drops_the_old_entries() {
    let dir = tempfile::tempdir().unwrap();
    {
        let store: DiskCache<u32, i64> = open(dir.path(), "typed");
        for key in 0..100 {
            store.cache_set(key, -500).unwrap();
        }
        store.cache_set(1000, 0).unwrap();
    }
    {
        let store: DiskCache<u32, u64> = open(dir.path(), "typed");
        for key in 0..100 {
            assert_eq!(store.cache_get(&key).unwrap(), None, "key {key}");
        }
        store.cache_set(0, 7).unwrap();
        assert_eq!(store.cache_get(&0).unwrap(), Some(7));
    }
    let store: DiskCache<u32, String> = open(dir.path(), "typed");
    assert_eq!(store.cache_get(&1000).unwrap(), None, "u64 0 is not \"\"");
    let rows: i64 = rusqlite::Connection::open(store.path())
        .unwrap()
        .query_row("SELECT count(*) FROM memoed_entries", [], |row| row.get(0))
        .unwrap();
    assert_eq!(rows, 1, "the misses removed what they met");
}
