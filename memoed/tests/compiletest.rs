//! The compile errors users see: exact text and the place rustc shows.
//! `TRYBUILD=overwrite cargo test --test compiletest` rewrites the expectations.

#[test]
fn ui() {
    let cases = trybuild::TestCases::new();
    cases.compile_fail("tests/ui/*.rs");
}
