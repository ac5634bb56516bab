// Entry of the vault's key-derivation benchmark inside the real host's page:
// Argon2id with the default parameters, then the data key's wrap and unwrap,
// as an unlock does them.
import { createVaultDek, createVaultSalt, defaultVaultKdfParams, deriveVaultKek, unwrapVaultDek, wrapVaultDek } from "@/vault/vault-crypto";

async function runVaultKdfBench(runs: number) {
  const kdfParams = defaultVaultKdfParams();
  const derive: number[] = [];
  const unlock: number[] = [];
  for (let i = 0; i < runs; i += 1) {
    const salt = createVaultSalt();
    const passphrase = `bench password ${i}`;
    let start = performance.now();
    const kek = await deriveVaultKek({ passphrase, salt, kdfParams });
    derive.push(performance.now() - start);
    const wrapped = await wrapVaultDek({ kek, dek: createVaultDek() });
    start = performance.now();
    const again = await deriveVaultKek({ passphrase, salt, kdfParams });
    await unwrapVaultDek({ kek: again, ...wrapped });
    unlock.push(performance.now() - start);
  }
  return { kdfParams, derive, unlock };
}

(window as unknown as { runVaultKdfBench: typeof runVaultKdfBench }).runVaultKdfBench = runVaultKdfBench;
