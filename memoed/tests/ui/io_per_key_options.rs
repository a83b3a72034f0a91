use memoed::proc_macro::io_memoed;

// One lock over a store that other processes share would hold nothing.
#[io_memoed(map_error = r##"|e| format!("{e}")"##, disk, sync_writes = true)]
fn whole_store(id: u32) -> Result<u32, String> {
    Ok(id)
}

// A lease is taken only under "per_key".
#[io_memoed(map_error = r##"|e| format!("{e}")"##, disk, lease = 5)]
fn lease_alone(id: u32) -> Result<u32, String> {
    Ok(id)
}

#[io_memoed(map_error = r##"|e| format!("{e}")"##, disk, sync_writes = "per_key", lease = 0)]
fn no_lease(id: u32) -> Result<u32, String> {
    Ok(id)
}

#[io_memoed(map_error = r##"|e| format!("{e}")"##, disk, sync_writes = "per_cpu")]
fn unknown_mode(id: u32) -> Result<u32, String> {
    Ok(id)
}

fn main() {}
