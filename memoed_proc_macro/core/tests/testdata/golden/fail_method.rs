impl S {
    #[memoed(unbound = true, size = 1)]
    fn get(&self, a: u32) -> u32 {
        a
    }
}
