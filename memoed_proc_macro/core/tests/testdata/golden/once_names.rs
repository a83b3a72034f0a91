/// Loads the configuration.
#[inline]
#[once(name = "SETTINGS")]
fn load_config() {}

#[once]
fn straße() -> u8 { 1 }

#[once(name = "settings")]
unsafe fn lower() -> u8 { 1 }
