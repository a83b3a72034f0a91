use memoed::proc_macro::memoed;

#[memoed(unbound, size = 10)]
fn unbound_and_size(a: u64) -> u64 {
    a
}

#[memoed(size = 10, ty = "Store", create = "{ Store::new() }")]
fn size_and_type(a: u64) -> u64 {
    a
}

#[memoed(ty = "memoed::UnboundCache<u64, u64>")]
fn type_alone(a: u64) -> u64 {
    a
}

#[memoed(create = "{ memoed::UnboundCache::new() }")]
fn create_alone(a: u64) -> u64 {
    a
}

#[memoed(ty = "memoed::UnboundCache<u64, u64>", create = "memoed::UnboundCache::new()")]
fn create_not_a_block(a: u64) -> u64 {
    a
}

#[memoed(ty = "not a type", create = "{ 1 }")]
fn type_not_a_type(a: u64) -> u64 {
    a
}

#[memoed(result, sync_writes, result_fallback)]
fn fallback_and_sync(a: u64) -> Result<u64, ()> {
    Ok(a)
}

#[memoed(name = "two words")]
fn bad_name(a: u64) -> u64 {
    a
}

fn main() {}
