//! The settings every IO store builder takes, whatever the store: its name,
//! how long entries live, and whether a hit renews them.

use std::fmt;

/// What every store builder collects besides its own settings. `L` is how
/// the store counts a lifespan: seconds (`u64`) where entries always
/// expire, `Option<u64>` where they may live until removed.
#[derive(Clone)]
pub(crate) struct CommonSettings<L> {
    /// The store's name: a Redis store's key prefix, a disk store's file.
    pub(crate) name: String,
    pub(crate) lifespan: L,
    pub(crate) refresh: bool,
}

impl<L: fmt::Debug> CommonSettings<L> {
    pub(crate) fn new(name: String, lifespan: L) -> Self {
        CommonSettings {
            name,
            lifespan,
            refresh: false,
        }
    }

    /// The settings in a builder's `Debug`, the name labelled as the store
    /// calls it (`prefix`, `name`).
    pub(crate) fn debug_fields(&self, name_label: &str, out: &mut fmt::DebugStruct<'_, '_>) {
        out.field(name_label, &self.name)
            .field("lifespan", &self.lifespan)
            .field("refresh", &self.refresh);
    }
}

/// The setters of [`CommonSettings`] for a builder that keeps them at
/// `self.$field`: `set_refresh`, and with `lifespan` first, `set_lifespan`
/// for a store whose entries may also live for ever.
macro_rules! common_setters {
    (lifespan, $($field:ident).+) => {
        /// Entries expire `seconds` after they were written (default: never).
        pub fn set_lifespan(mut self, seconds: u64) -> Self {
            self.$($field).+.lifespan = Some(seconds);
            self
        }

        $crate::io::settings::common_setters!($($field).+);
    };
    ($($field:ident).+) => {
        /// Whether a hit renews the entry's lifespan (default false).
        pub fn set_refresh(mut self, refresh: bool) -> Self {
            self.$($field).+.refresh = refresh;
            self
        }
    };
}

pub(crate) use common_setters;
