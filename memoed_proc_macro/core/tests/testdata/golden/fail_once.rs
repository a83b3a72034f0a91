#[once(result = true, option = true, with_memoed_flag = true)]
fn flag_first() -> u32 { 1 }

#[once(result = true, option = true)]
fn both() -> Result<u32, ()> { Ok(1) }

#[once(result = true)]
fn nothing() {}

#[once(name = "two words")]
fn two() -> u32 { 2 }

#[once]
fn get(&self) -> u32 { 1 }

#[once]
fn r#match() -> u32 { 1 }
