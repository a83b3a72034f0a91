#[memoed(key = "String", convert = r#"{ format!("{:?}{}", t, k.len()) }"#)]
fn describe<'a, T: Clone + std::fmt::Debug + Send + 'static, const N: usize>(t: &'a T, k: [u8; N]) -> String
where
    T: std::hash::Hash + Eq,
{
    format!("{:?}", t)
}

#[memoed(key = "u64", convert = "{ 1 }")]
async fn describe_async<T>(t: T) -> String
where
    T: std::fmt::Debug + Clone,
{
    format!("{:?}", t)
}
