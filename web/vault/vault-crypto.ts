// Key derivation and wrapping of an organisation's vault. The password is
// stretched with Argon2id into a key-encryption key (KEK), which wraps a random
// 256-bit data key with AES-256-GCM. A successful unwrap proves the password.
// The password, the KEK and the data key are never stored, sent or logged.
import { assertVaultKdfParamsAccepted, type VaultKdfParams } from "./vault-protocol";

export function defaultVaultKdfParams(): VaultKdfParams {
  return { memoryKiB: 65536, iterations: 3, parallelism: 1 };
}

function randomBytes(count: number): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(count);
  crypto.getRandomValues(bytes);
  return bytes;
}

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

export function base64ToBytes(text: string): Uint8Array<ArrayBuffer> {
  if (!/^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/.test(text)) {
    throw new Error("Invalid Base64 text.");
  }
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function createVaultSalt(): string {
  return bytesToBase64(randomBytes(16));
}

export function createVaultDek(): Uint8Array<ArrayBuffer> {
  return randomBytes(32);
}

// The salt is used as the text it is stored as (its 24 Base64 characters), not
// as the bytes it encodes: every existing vault was derived that way.
export async function deriveVaultKek({
  passphrase,
  salt,
  kdfParams,
}: {
  passphrase: string;
  salt: string;
  kdfParams: VaultKdfParams;
}): Promise<Uint8Array<ArrayBuffer>> {
  assertVaultKdfParamsAccepted(kdfParams);
  const password = passphrase.trim();
  if (password === "") throw new Error("Password is required.");
  // The WebAssembly of the key derivation loads when a password is first stretched.
  const { argon2id } = await import("hash-wasm");
  const tag = await argon2id({
    password,
    salt,
    iterations: kdfParams.iterations,
    memorySize: kdfParams.memoryKiB,
    parallelism: kdfParams.parallelism,
    hashLength: 32,
    outputType: "binary",
  });
  return new Uint8Array(tag);
}

function importKek(kek: Uint8Array<ArrayBuffer>, usage: "encrypt" | "decrypt"): Promise<CryptoKey> {
  return crypto.subtle.importKey("raw", kek, { name: "AES-GCM" }, false, [usage]);
}

export async function wrapVaultDek({
  kek,
  dek,
}: {
  kek: Uint8Array<ArrayBuffer>;
  dek: Uint8Array<ArrayBuffer>;
}): Promise<{ wrappedDek: string; iv: string }> {
  const key = await importKek(kek, "encrypt");
  const iv = randomBytes(12);
  const sealed = await crypto.subtle.encrypt({ name: "AES-GCM", iv, tagLength: 128 }, key, dek);
  return { wrappedDek: bytesToBase64(new Uint8Array(sealed)), iv: bytesToBase64(iv) };
}

export async function unwrapVaultDek({
  kek,
  wrappedDek,
  iv,
}: {
  kek: Uint8Array<ArrayBuffer>;
  wrappedDek: string;
  iv: string;
}): Promise<Uint8Array<ArrayBuffer>> {
  const key = await importKek(kek, "decrypt");
  const plain = await crypto.subtle.decrypt({ name: "AES-GCM", iv: base64ToBytes(iv), tagLength: 128 }, key, base64ToBytes(wrappedDek));
  return new Uint8Array(plain);
}
