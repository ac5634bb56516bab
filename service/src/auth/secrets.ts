// Opaque random secrets (codes, access and refresh tokens) and their stored
// form. Only SHA-256 hashes reach the database; comparing hashes of
// high-entropy random values leaks nothing useful through timing.
import { createHash, randomBytes, timingSafeEqual } from "node:crypto";

/** 32 random bytes as base64url: 43 characters, 256 bits. */
export function newSecret(): string {
  return randomBytes(32).toString("base64url");
}

export function hashSecret(secret: string): string {
  return createHash("sha256").update(secret, "utf8").digest("hex");
}

/** RFC 7636 S256: BASE64URL(SHA256(ASCII(verifier))) equals the challenge. */
export function verifierMatchesChallenge(verifier: string, challenge: string): boolean {
  const computed = Buffer.from(createHash("sha256").update(verifier, "ascii").digest("base64url"));
  const expected = Buffer.from(challenge);
  return computed.length === expected.length && timingSafeEqual(computed, expected);
}
