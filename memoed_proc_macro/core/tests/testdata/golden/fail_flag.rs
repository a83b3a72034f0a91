#[memoed(with_memoed_flag = true)]
fn unflagged() -> Result<u32, MyError> {
    Ok(1)
}

#[memoed(with_memoed_flag)]
fn nothing() {}
