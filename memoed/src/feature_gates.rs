//! The macros generated code invokes where it needs an optional feature of
//! this crate: nothing when the feature is on, one compile error at the
//! attribute naming the feature and the Cargo.toml line when it is off.
//!
//! The error comes while macros expand, so the compiler stops there: the
//! user sees it alone, not the paths to the missing items that follow it.

#[cfg(feature = "async")]
#[doc(hidden)]
#[macro_export]
macro_rules! __needs_feature_async {
    () => {};
}

#[cfg(not(feature = "async"))]
#[doc(hidden)]
#[macro_export]
macro_rules! __needs_feature_async {
    () => {
        ::core::compile_error! {
            "an `async fn` needs the feature `async` of memoed: in Cargo.toml, \
`memoed = { version = \"0.1\", features = [\"async\"] }`"
        }
    };
}

#[cfg(feature = "redis")]
#[doc(hidden)]
#[macro_export]
macro_rules! __needs_feature_redis {
    () => {};
}

#[cfg(not(feature = "redis"))]
#[doc(hidden)]
#[macro_export]
macro_rules! __needs_feature_redis {
    () => {
        ::core::compile_error! {
            "`#[io_memoed(redis)]` needs the feature `redis` of memoed: in Cargo.toml, \
`memoed = { version = \"0.1\", features = [\"redis\"] }`"
        }
    };
}

#[cfg(feature = "redis_tokio")]
#[doc(hidden)]
#[macro_export]
macro_rules! __needs_feature_redis_tokio {
    () => {};
}

#[cfg(not(feature = "redis_tokio"))]
#[doc(hidden)]
#[macro_export]
macro_rules! __needs_feature_redis_tokio {
    () => {
        ::core::compile_error! {
            "`#[io_memoed(redis)]` on an `async fn` needs the feature `redis_tokio` of memoed: \
in Cargo.toml, `memoed = { version = \"0.1\", features = [\"redis_tokio\"] }`"
        }
    };
}

#[cfg(feature = "disk")]
#[doc(hidden)]
#[macro_export]
macro_rules! __needs_feature_disk {
    () => {};
}

#[cfg(not(feature = "disk"))]
#[doc(hidden)]
#[macro_export]
macro_rules! __needs_feature_disk {
    () => {
        ::core::compile_error! {
            "`#[io_memoed(disk)]` needs the feature `disk` of memoed: in Cargo.toml, \
`memoed = { version = \"0.1\", features = [\"disk\"] }`"
        }
    };
}
