#[memoed]
fn side_effect(a: u32) {
    println!("{}", a);
}

#[memoed]
async fn side_effect_async(a: u32) {
    println!("{}", a);
}
