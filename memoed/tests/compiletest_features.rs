//! The compile errors of a crate that uses what an optional feature holds
//! without turning it on: one error at the attribute, naming the feature
//! and the Cargo.toml line. Runs only in a build without those features:
//! `cargo test -p memoed --no-default-features --features proc_macro --test compiletest_features`
//! (`TRYBUILD=overwrite` rewrites the expectations).

#[cfg(not(any(
    feature = "async",
    feature = "redis",
    feature = "redis_tokio",
    feature = "disk"
)))]
#[test]
fn ui_without_features() {
    let cases = trybuild::TestCases::new();
    cases.compile_fail("tests/ui_features/*.rs");
}
