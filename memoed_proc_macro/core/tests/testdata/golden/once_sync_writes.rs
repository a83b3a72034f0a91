#[once(sync_writes = true)]
fn settings(mut path: String) -> String {
    path.push('!');
    path
}

#[once(sync_writes)]
pub async fn settings_async(path: String) -> String {
    path
}
