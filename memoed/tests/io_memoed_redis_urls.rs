//! What `#[io_memoed(redis = true, ...)]` shows of a server URL that holds a
//! login, in any shape: the mapped error of a call, whether the store could
//! not be built from the URL or could not reach the server. The URL comes
//! from `MEMOED_REDIS_URL`, set for the whole process, so this file holds
//! this one test only.
#![cfg(feature = "redis")]

mod support;

use memoed::proc_macro::io_memoed;

/// One memoized function, and so one store, per URL form.
macro_rules! functions {
    ($($name:ident),* $(,)?) => {
        $(
            #[io_memoed(
                map_error = r##"|e| format!("{e} | {e:?}")"##,
                redis = true,
                time = 60
            )]
            fn $name(n: u32) -> Result<u32, String> {
                Ok(n)
            }
        )*
        const FUNCTIONS: &[fn(u32) -> Result<u32, String>] = &[$($name),*];
    };
}

functions!(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17);

#[test]
fn no_error_shows_a_login() {
    let forms = support::login_url_forms(support::free_port());
    assert!(forms.len() <= FUNCTIONS.len());
    let mut unbuilt = 0;
    for ((url, shown), function) in forms.iter().zip(FUNCTIONS) {
        std::env::set_var("MEMOED_REDIS_URL", url);
        let text = function(1).expect_err("nothing listens there");
        if text.contains(": build failed: ") {
            unbuilt += 1;
            assert!(
                text.contains("(the URL of MEMOED_REDIS_URL)"),
                "{url}: names the setting: {text}"
            );
        }
        assert!(!text.contains('\n'), "{url}: one line: {text}");
        assert!(text.contains(&format!(" at {shown}:")), "{url}: {text}");
        for piece in support::LOGIN_PIECES {
            assert!(!text.contains(piece), "{url}: {piece} shown in {text}");
        }
    }
    assert!(unbuilt > 0, "some forms fail to build");
}
