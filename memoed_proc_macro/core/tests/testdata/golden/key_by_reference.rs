// One argument: a hit looks it up as it is, the key is cloned on a miss.
#[memoed(size = 10)]
fn greet(name: String) -> String {
    format!("hello {name}")
}

// A parameter named `key` is the argument, the key local is the clone.
#[memoed]
fn by_key(key: String) -> usize {
    key.len()
}
