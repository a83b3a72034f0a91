//! Functions written by `macro_rules!`: the compiler hands them to the
//! attributes with an invisible group wherever a fragment was substituted
//! (`$l:lifetime`, `$v:vis`, `$b:block`, `$r:ty`, `$t:ty`, `$p:pat_param`,
//! `$n:ident`, `$m:meta`). Each case is a small function that compiles
//! without the attribute; with it, it must be memoized like its plain form.

// `deep_fn!` below recurses once per nesting level, and nests parentheses on
// purpose.
#![recursion_limit = "512"]
#![allow(unused_parens)]

use std::collections::HashMap;
use std::sync::Mutex;

use memoed::proc_macro::{io_memoed, memoed, once};
use memoed::{IOMemoed, Memoed};

/// How often each body ran, by case name.
static RUNS: Mutex<Option<HashMap<&'static str, usize>>> = Mutex::new(None);

fn ran(case: &'static str) {
    let mut runs = RUNS.lock().unwrap_or_else(|e| e.into_inner());
    *runs
        .get_or_insert_with(HashMap::new)
        .entry(case)
        .or_default() += 1;
}

fn runs(case: &'static str) -> usize {
    let runs = RUNS.lock().unwrap_or_else(|e| e.into_inner());
    runs.as_ref()
        .and_then(|r| r.get(case))
        .copied()
        .unwrap_or(0)
}

// ---- #[memoed] ------------------------------------------------------------

macro_rules! memoed_lifetime {
    ($l:lifetime) => {
        #[memoed]
        fn memoed_lifetime(x: &$l str) -> usize {
            ran("memoed_lifetime");
            x.len()
        }
    };
}
memoed_lifetime!('static);

macro_rules! memoed_vis {
    ($v:vis, $name:ident) => {
        mod $name {
            use super::*;
            #[memoed]
            $v fn twice(x: u32) -> u32 {
                ran(stringify!($name));
                x * 2
            }
            // Reaches `twice` whatever its visibility.
            pub fn call(x: u32) -> u32 {
                twice(x)
            }
        }
    };
}
memoed_vis!(pub, memoed_vis_pub);
memoed_vis!(pub(crate), memoed_vis_crate);
memoed_vis!(, memoed_vis_private);

macro_rules! memoed_block {
    ($x:ident, $b:block) => {
        #[memoed]
        fn memoed_block($x: u32) -> u32 $b
    };
}
memoed_block!(x, {
    ran("memoed_block");
    x + 1
});

macro_rules! memoed_result {
    ($r:ty) => {
        #[memoed(result)]
        fn memoed_result(x: u32) -> $r {
            ran("memoed_result");
            if x == 0 {
                Err("zero")
            } else {
                Ok(x)
            }
        }
    };
}
memoed_result!(Result<u32, &'static str>);

macro_rules! memoed_option {
    ($r:ty) => {
        #[memoed(option)]
        fn memoed_option(x: u32) -> $r {
            ran("memoed_option");
            (x > 0).then_some(x)
        }
    };
}
memoed_option!(Option<u32>);

macro_rules! memoed_flag {
    ($r:ty) => {
        #[memoed(with_memoed_flag)]
        fn memoed_flag(x: u32) -> $r {
            ran("memoed_flag");
            memoed::Return::new(x)
        }
    };
}
memoed_flag!(memoed::Return<u32>);

macro_rules! memoed_types {
    ($t:ty, $u:ty) => {
        #[memoed(size = 4)]
        fn memoed_types(x: $t, y: $u) -> String {
            ran("memoed_types");
            format!("{x}{y:?}")
        }
    };
}
memoed_types!(u32, Vec<u8>);

macro_rules! memoed_patterns {
    ($p:pat_param, $q:pat_param, $b:block) => {
        #[memoed]
        fn memoed_patterns($p: u32, $q: (u32, u32)) -> u32 $b
    };
}
memoed_patterns!(mut x, (a, b), {
    ran("memoed_patterns");
    x += 1;
    x + a + b
});

macro_rules! memoed_name {
    ($n:ident) => {
        #[memoed]
        fn $n(x: u32) -> u32 {
            ran(stringify!($n));
            x
        }
    };
}
memoed_name!(memoed_name);

macro_rules! memoed_meta {
    ($($m:meta),*) => {
        #[memoed($($m),*)]
        fn memoed_meta(x: u32) -> Option<u32> {
            ran("memoed_meta");
            Some(x)
        }
    };
}
memoed_meta!(size = 2, option, name = "MEMOED_META_STORE");

#[test]
fn memoed_functions_from_macros_are_memoized() {
    assert_eq!((memoed_lifetime("abc"), memoed_lifetime("abc")), (3, 3));
    assert_eq!(runs("memoed_lifetime"), 1);

    assert_eq!((memoed_vis_pub::twice(4), memoed_vis_pub::call(4)), (8, 8));
    assert_eq!(runs("memoed_vis_pub"), 1);
    assert_eq!(
        (memoed_vis_crate::twice(5), memoed_vis_crate::call(5)),
        (10, 10)
    );
    assert_eq!(runs("memoed_vis_crate"), 1);
    assert_eq!(
        (memoed_vis_private::call(6), memoed_vis_private::call(6)),
        (12, 12)
    );
    assert_eq!(runs("memoed_vis_private"), 1);

    assert_eq!(
        (memoed_block(1), memoed_block(1), memoed_block(2)),
        (2, 2, 3)
    );
    assert_eq!(runs("memoed_block"), 2);

    // Only successes are stored.
    assert_eq!(memoed_result(0), Err("zero"));
    assert_eq!(memoed_result(0), Err("zero"));
    assert_eq!((memoed_result(7), memoed_result(7)), (Ok(7), Ok(7)));
    assert_eq!(runs("memoed_result"), 3);
    assert_eq!((memoed_option(0), memoed_option(0)), (None, None));
    assert_eq!((memoed_option(3), memoed_option(3)), (Some(3), Some(3)));
    assert_eq!(runs("memoed_option"), 3);

    assert!(!memoed_flag(1).was_memoed);
    assert!(memoed_flag(1).was_memoed);
    assert_eq!(*memoed_flag(1), 1);
    assert_eq!(runs("memoed_flag"), 1);

    assert_eq!(memoed_types(1, vec![2]), "1[2]");
    assert_eq!(memoed_types(1, vec![2]), "1[2]");
    assert_eq!(runs("memoed_types"), 1);

    assert_eq!(memoed_patterns(1, (2, 3)), 7);
    assert_eq!(memoed_patterns(1, (2, 3)), 7);
    assert_eq!(runs("memoed_patterns"), 1);

    assert_eq!((memoed_name(9), memoed_name(9)), (9, 9));
    assert_eq!(runs("memoed_name"), 1);
    memoed_name_prime_cache(9);
    assert_eq!(runs("memoed_name"), 2);

    assert_eq!((memoed_meta(1), memoed_meta(1)), (Some(1), Some(1)));
    assert_eq!(runs("memoed_meta"), 1);
    assert_eq!(MEMOED_META_STORE.lock().unwrap().cache_capacity(), Some(2));
}

// ---- #[once] --------------------------------------------------------------

macro_rules! once_fn {
    ($m:meta, $v:vis, $n:ident, $l:lifetime, $p:pat_param, $t:ty, $r:ty, $b:block) => {
        #[once($m)]
        $v fn $n($p: &$l $t) -> $r $b
    };
}
once_fn!(result, pub, once_all, 'static, mut s, str, Result<usize, String>, {
    ran("once_all");
    s = s.trim();
    if s.is_empty() {
        Err("empty".to_string())
    } else {
        Ok(s.len())
    }
});

macro_rules! once_option {
    ($($m:meta),*; $r:ty) => {
        #[once($($m),*)]
        fn once_option(x: u32) -> $r {
            ran("once_option");
            (x > 0).then_some(x)
        }
    };
}
once_option!(option, time = 100; Option<u32>);

#[test]
fn once_functions_from_macros_keep_one_value() {
    assert_eq!(once_all(" "), Err("empty".to_string()));
    assert_eq!(once_all(" abc "), Ok(3));
    assert_eq!(once_all("other"), Ok(3));
    assert_eq!(runs("once_all"), 2);

    assert_eq!(once_option(0), None);
    assert_eq!(once_option(5), Some(5));
    assert_eq!(once_option(6), Some(5));
    assert_eq!(runs("once_option"), 2);
}

// ---- #[io_memoed], with a store of the test's own -------------------------

#[path = "support/map_store.rs"]
mod map_store;
use map_store::MapStore;

macro_rules! io_fn {
    ($($m:meta),*; $v:vis, $n:ident, $l:lifetime, $p:pat_param, $t:ty, $r:ty, $b:block) => {
        #[io_memoed($($m),*)]
        $v fn $n($p: &$l $t) -> $r $b
    };
}
io_fn!(
    map_error = "|e| e",
    ty = "MapStore<(&'static str), usize>",
    create = "{ MapStore::default() }";
    pub, io_all, 'static, mut s, str, Result<usize, String>,
    {
        ran("io_all");
        s = s.trim();
        Ok(s.len())
    }
);

#[test]
fn io_memoed_functions_from_macros_use_their_store() {
    assert_eq!((io_all(" ab "), io_all(" ab ")), (Ok(2), Ok(2)));
    assert_eq!(io_all("abc"), Ok(3));
    assert_eq!(runs("io_all"), 2);
    assert_eq!(IO_ALL.cache_get(&" ab "), Ok(Some(2)));
}

// ---- Nesting as deep as real code goes ------------------------------------

// Wraps the parameter's pattern and type in one more pair of parentheses per
// token after the `;`: `((x)): ((u8))` for two.
macro_rules! deep_fn {
    ($name:ident, $x:ident, $p:tt, $t:tt;) => {
        #[memoed]
        fn $name($p: $t) -> u8 {
            ran(stringify!($name));
            $x
        }
    };
    ($name:ident, $x:ident, $p:tt, $t:tt; $_level:tt $($rest:tt)*) => {
        deep_fn!($name, $x, ($p), ($t); $($rest)*);
    };
}
deep_fn!(deep_256, x, x, u8;
    _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _
    _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _
    _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _
    _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _
    _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _
    _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _
    _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _
    _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _
);

#[test]
fn a_pattern_and_a_type_nested_256_levels_deep_are_memoized() {
    assert_eq!((deep_256(7), deep_256(7), deep_256(8)), (7, 7, 8));
    assert_eq!(runs("deep_256"), 2);
}
