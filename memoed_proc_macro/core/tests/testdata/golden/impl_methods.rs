// An inherent impl: the store beside the block, the body and the priming
// function beside the method; `Self` in the signature is the self type.
#[memoed_impl]
impl Circle {
    const SIDES: u32 = 0;

    #[memoed]
    pub fn area(&self, scale: u32) -> u64 {
        self.radius * scale
    }

    #[memoed::proc_macro::once]
    fn unit(mut n: u32) -> Self {
        n += 1;
        Circle { radius: n }
    }

    fn plain(&self) -> u32 {
        1
    }
}

// A trait impl may hold only the trait's items: the body and the priming
// function go to an inherent impl of their own.
#[memoed_impl]
impl geo::Shape for Circle {
    #[io_memoed(map_error = "|e| e", ty = "MapStore", create = "{ MapStore::default() }")]
    fn area(self, n: u32) -> Result<u64, String> {
        Ok(n)
    }
}
