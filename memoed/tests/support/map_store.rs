//! An in-memory store whose operations cannot fail, for
//! `#[io_memoed(ty = "MapStore<K, V>", create = "{ MapStore::default() }")]`.

use std::collections::HashMap;
use std::hash::Hash;
use std::sync::Mutex;

use memoed::IOMemoed;

pub struct MapStore<K, V>(Mutex<HashMap<K, V>>);

impl<K, V> Default for MapStore<K, V> {
    fn default() -> Self {
        MapStore(Mutex::new(HashMap::new()))
    }
}

impl<K: Hash + Eq, V: Clone> IOMemoed<K, V> for MapStore<K, V> {
    type Error = String;

    fn cache_get(&self, key: &K) -> Result<Option<V>, String> {
        Ok(self.0.lock().unwrap().get(key).cloned())
    }

    fn cache_set(&self, key: K, value: V) -> Result<Option<V>, String> {
        Ok(self.0.lock().unwrap().insert(key, value))
    }

    fn cache_remove(&self, key: &K) -> Result<Option<V>, String> {
        Ok(self.0.lock().unwrap().remove(key))
    }

    fn cache_clear(&self) -> Result<(), String> {
        self.0.lock().unwrap().clear();
        Ok(())
    }
}
