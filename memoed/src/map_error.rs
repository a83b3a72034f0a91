//! What `#[io_memoed]` calls to turn a store's error into the function's.
//!
//! The generated code could write `.map_err(closure)?`, but then a closure
//! whose output does not convert is reported as "`?` couldn't convert the
//! error", at the attribute, about a `?` the user never wrote. Going through
//! [`map_store_error`] gives the message below, at the `map_error` string.

/// The function's error type `Self` made from what the `map_error` closure
/// returned: anything `Self` converts from, as `?` would.
#[diagnostic::on_unimplemented(
    message = "the `map_error` closure must turn the store's error into the function's error type",
    label = "this closure returns `{O}`, which does not convert into the function's error type `{Self}`"
)]
pub trait FnErrorFrom<O> {
    /// `Self::from(error)`.
    fn fn_error_from(error: O) -> Self;
}

impl<O, F: From<O>> FnErrorFrom<O> for F {
    fn fn_error_from(error: O) -> Self {
        F::from(error)
    }
}

/// `result` with a store error passed through `map_error` and converted into
/// the function's error type `F`, which the caller's `return Err(..)` fixes.
pub fn map_store_error<T, S, O, F: FnErrorFrom<O>>(
    result: Result<T, S>,
    map_error: impl FnOnce(S) -> O,
) -> Result<T, F> {
    result.map_err(|error| F::fn_error_from(map_error(error)))
}

#[cfg(test)]
mod tests {
    use super::*;

    #[derive(Debug, PartialEq)]
    struct Wrapped(String);

    impl From<String> for Wrapped {
        fn from(text: String) -> Self {
            Wrapped(text)
        }
    }

    #[test]
    fn errors_pass_through_the_closure_then_convert() {
        let same: Result<u32, Wrapped> = map_store_error(Err(7u8), |e| Wrapped(e.to_string()));
        assert_eq!(same, Err(Wrapped("7".into())));
        let converted: Result<u32, Wrapped> = map_store_error(Err(7u8), |e| format!("store: {e}"));
        assert_eq!(converted, Err(Wrapped("store: 7".into())));
        let ok: Result<u32, Wrapped> = map_store_error(Ok::<_, u8>(3), |e| e.to_string());
        assert_eq!(ok, Ok(3));
    }
}
