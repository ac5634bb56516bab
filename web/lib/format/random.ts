// Random ids, strings and test addresses.

function randomBytes(count: number): Uint8Array {
  const bytes = new Uint8Array(count);
  crypto.getRandomValues(bytes);
  return bytes;
}

export function randomString(size: number): string {
  if (size % 2 !== 0) throw new Error("size must be even");
  return Array.from(randomBytes(size / 2), (b) => b.toString(16).padStart(2, "0")).join("");
}

const ALPHANUMERIC = "abcdefghijklmnopqrstuvwxyz0123456789";

const NANOID_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";

function randomFrom(alphabet: string, length: number): string {
  return Array.from(randomBytes(length), (b) => alphabet[b % alphabet.length]).join("");
}

export function generateRandomEmail(length = 10): string {
  return `${randomFrom(ALPHANUMERIC, length)}@pennova.test`;
}

export function nanoid(): string {
  return randomFrom(NANOID_ALPHABET, 10);
}

export function generateSequence(n: number): number[] {
  return Array.from({ length: Math.max(0, n) }, (_, i) => i + 1);
}
