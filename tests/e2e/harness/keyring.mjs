// The desktop's key ring for end-to-end tests: gnome-keyring's Secret Service
// inside a host's private D-Bus session. Unlocking with a password creates the
// login collection in the user's data folder on first use and opens it again
// after a restart of the host (same folders, same password).
export const KEYRING_PASSWORD = "pennova-e2e";

export async function unlockKeyring(host, password = KEYRING_PASSWORD) {
  const result = await host.run("sh", ["-c", `printf '%s' "$1" | gnome-keyring-daemon --unlock --components=secrets`, "sh", password], {
    timeout: 15000,
  });
  if (result.code !== 0) throw new Error(`gnome-keyring-daemon --unlock failed: ${result.stderr}`);
}

// Unlocks a key ring whose daemon already runs with its collection locked (D-Bus
// started it when the program first asked): a daemon that replaces it opens the
// login collection with the password, as logging in to a desktop would.
export async function unlockRunningKeyring(host, password = KEYRING_PASSWORD) {
  const result = await host.run(
    "sh",
    ["-c", `printf '%s' "$1" | gnome-keyring-daemon --replace --unlock --components=secrets`, "sh", password],
    { timeout: 15000 },
  );
  if (result.code !== 0) throw new Error(`gnome-keyring-daemon --replace --unlock failed: ${result.stderr}`);
}
