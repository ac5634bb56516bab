// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import {
  base64ToBytes,
  bytesToBase64,
  createVaultDek,
  createVaultSalt,
  defaultVaultKdfParams,
  deriveVaultKek,
  unwrapVaultDek,
  wrapVaultDek,
} from "./vault-crypto";
import {
  organizationVaultConfigSchema,
  parseVaultConfig,
  VAULT_SETTINGS_REFUSED_TEXT,
  vaultConfigSchema,
  VaultSettingsRefused,
} from "./vault-protocol";

const hex = (bytes: Uint8Array) => Buffer.from(bytes).toString("hex");
const range = (from: number, count: number) => Uint8Array.from({ length: count }, (_, i) => from + i);
// Cheap parameters for the cases that are not about the parameters themselves.
const light = { memoryKiB: 1024, iterations: 1, parallelism: 1 };

async function setUp(passphrase: string) {
  const salt = createVaultSalt();
  const kek = await deriveVaultKek({ passphrase, salt, kdfParams: light });
  const dek = createVaultDek();
  const { wrappedDek, iv } = await wrapVaultDek({ kek, dek });
  return { salt, dek, wrappedDek, iv };
}

describe("known answer", { timeout: 30_000 }, () => {
  it("derives the KEK and wraps the data key to the published vector", async () => {
    const kek = await deriveVaultKek({
      passphrase: "correct horse battery staple",
      salt: "AAECAwQFBgcICQoLDA0ODw==",
      kdfParams: defaultVaultKdfParams(),
    });
    expect(hex(kek)).toBe("54df24b3f2c75a912777c27b390aa6afdbc24f3319c528d4bba40e1012f81e45");

    // The IV is the only random draw of a wrap: make it the vector's.
    const fixedIv = ((array: Uint8Array) => {
      array.set(range(0xa0, 12));
      return array;
    }) as unknown as typeof crypto.getRandomValues;
    vi.spyOn(crypto, "getRandomValues").mockImplementationOnce(fixedIv);
    const wrapped = await wrapVaultDek({ kek, dek: range(0x20, 32) });
    expect(wrapped).toEqual({
      iv: "oKGio6Slpqeoqaqr",
      wrappedDek: "55tqygyeGY0xOzEmZ2utP7F8O5a5d0MwlpqGWMktt+IhU4SGXxk13t8z3HnB2svB",
    });
    expect(await unwrapVaultDek({ kek, wrappedDek: wrapped.wrappedDek, iv: wrapped.iv })).toEqual(range(0x20, 32));
  });
});

describe("derivation", () => {
  it("trims the password and refuses one that is only white space", async () => {
    const salt = createVaultSalt();
    const plain = await deriveVaultKek({ passphrase: "pässword", salt, kdfParams: light });
    const padded = await deriveVaultKek({ passphrase: " \n\tpässword \r\n", salt, kdfParams: light });
    expect(hex(padded)).toBe(hex(plain));
    await expect(deriveVaultKek({ passphrase: " \n\t ", salt, kdfParams: light })).rejects.toThrow("Password is required.");
  });

  it("uses the salt as its text: the decoded bytes give another key", async () => {
    const salt = "AAECAwQFBgcICQoLDA0ODw==";
    const asText = await deriveVaultKek({ passphrase: "pw", salt, kdfParams: light });
    const decoded = Buffer.from(base64ToBytes(salt)).toString("latin1");
    const asBytes = await deriveVaultKek({ passphrase: "pw", salt: decoded, kdfParams: light });
    expect(hex(asText)).not.toBe(hex(asBytes));
  });

  it("fresh salts are 16 random bytes in Base64", () => {
    const salt = createVaultSalt();
    expect(salt).toHaveLength(24);
    expect(base64ToBytes(salt)).toHaveLength(16);
    expect(createVaultSalt()).not.toBe(salt);
  });
});

describe("wrapping", () => {
  it("two set-ups with one password differ in salt, IV, data key and wrapped key", async () => {
    const [a, b] = await Promise.all([setUp("same password"), setUp("same password")]);
    expect(a.salt).not.toBe(b.salt);
    expect(a.iv).not.toBe(b.iv);
    expect(hex(a.dek)).not.toBe(hex(b.dek));
    expect(a.wrappedDek).not.toBe(b.wrappedDek);
    expect(a.wrappedDek).toHaveLength(64);
    expect(a.iv).toHaveLength(16);
  });

  it("unwraps only with the right password and unaltered data", async () => {
    const vault = await setUp("right password");
    const right = await deriveVaultKek({ passphrase: "right password", salt: vault.salt, kdfParams: light });
    const wrong = await deriveVaultKek({ passphrase: "wrong password", salt: vault.salt, kdfParams: light });
    expect(hex(await unwrapVaultDek({ kek: right, wrappedDek: vault.wrappedDek, iv: vault.iv }))).toBe(hex(vault.dek));
    await expect(unwrapVaultDek({ kek: wrong, wrappedDek: vault.wrappedDek, iv: vault.iv })).rejects.toThrow();
    const first = vault.wrappedDek[0] === "A" ? "B" : "A";
    const altered = first + vault.wrappedDek.slice(1);
    await expect(unwrapVaultDek({ kek: right, wrappedDek: altered, iv: vault.iv })).rejects.toThrow();
    await expect(unwrapVaultDek({ kek: right, wrappedDek: "not base64!", iv: vault.iv })).rejects.toThrow("Invalid Base64 text.");
  });

  it("Base64 helpers round-trip every byte value", () => {
    const all = range(0, 256);
    expect(base64ToBytes(bytesToBase64(all))).toEqual(all);
  });
});

describe("configuration records", () => {
  const good = {
    kdfAlgorithm: "argon2id",
    kdfParams: { memoryKiB: 65536, iterations: 3, parallelism: 1 },
    salt: "AAECAwQFBgcICQoLDA0ODw==",
    wrappedDek: "55tqygyeGY0xOzEmZ2utP7F8O5a5d0MwlpqGWMktt+IhU4SGXxk13t8z3HnB2svB",
    wrappedDekIv: "oKGio6Slpqeoqaqr",
    dekVersion: 1,
    vaultVersion: 1,
  };

  it("reads a good configuration and drops keys it does not define", () => {
    expect(vaultConfigSchema.parse({ ...good, extra: "x" })).toEqual(good);
    expect(organizationVaultConfigSchema.parse({ ...good, organizationId: "org", rotatedAt: null })).toMatchObject({
      organizationId: "org",
      rotatedAt: null,
    });
    expect(organizationVaultConfigSchema.safeParse({ ...good, organizationId: "org" }).success).toBe(false);
  });

  it.each([
    ["another algorithm", { kdfAlgorithm: "argon2i" }],
    ["memory below 1024 KiB", { kdfParams: { ...good.kdfParams, memoryKiB: 1023 } }],
    ["memory above 256 MiB", { kdfParams: { ...good.kdfParams, memoryKiB: 256 * 1024 + 1 } }],
    ["memory of 1 GiB", { kdfParams: { ...good.kdfParams, memoryKiB: 1024 * 1024 } }],
    ["more than 8 passes", { kdfParams: { ...good.kdfParams, iterations: 9 } }],
    ["no passes", { kdfParams: { ...good.kdfParams, iterations: 0 } }],
    ["more than 4 lanes", { kdfParams: { ...good.kdfParams, parallelism: 5 } }],
    ["data-key version 0", { dekVersion: 0 }],
    ["an empty salt", { salt: "" }],
    ["an empty wrapped key", { wrappedDek: "" }],
  ])("refuses %s", (_, change) => {
    expect(vaultConfigSchema.safeParse({ ...good, ...change }).success).toBe(false);
  });

  // What a service or a sync peer may ask this device to derive with.
  it.each([
    ["the default", { memoryKiB: 65536, iterations: 3, parallelism: 1 }, true],
    ["every limit at once", { memoryKiB: 256 * 1024, iterations: 8, parallelism: 4 }, true],
    ["1 KiB over the memory limit", { memoryKiB: 256 * 1024 + 1, iterations: 3, parallelism: 1 }, false],
    ["1 GiB, 10 passes, 16 lanes", { memoryKiB: 1024 * 1024, iterations: 10, parallelism: 16 }, false],
    ["9 passes", { memoryKiB: 65536, iterations: 9, parallelism: 1 }, false],
    ["5 lanes", { memoryKiB: 65536, iterations: 3, parallelism: 5 }, false],
  ])("a configuration with %s (accepted: %s)", (_, kdfParams, accepted) => {
    const read = () => parseVaultConfig(vaultConfigSchema, { ...good, kdfParams });
    if (accepted) expect(read().kdfParams).toEqual(kdfParams);
    else expect(read).toThrow(new VaultSettingsRefused());
    expect(new VaultSettingsRefused().message).toBe("This vault's settings are outside what this device accepts.");
  });

  it("keeps other faults of a configuration as they are", () => {
    expect(() => parseVaultConfig(vaultConfigSchema, { ...good, salt: "" })).toThrow(/salt|too_small|>=1/i);
  });
});

describe("derivation limits", () => {
  // Cheap in memory and passes but over the lane limit: without the check it would derive at once.
  it.each([
    ["5 lanes", { memoryKiB: 1024, iterations: 1, parallelism: 5 }],
    ["9 passes", { memoryKiB: 1024, iterations: 9, parallelism: 1 }],
    ["no memory", { memoryKiB: 0, iterations: 1, parallelism: 1 }],
  ])("refuses to derive with %s", async (_, kdfParams) => {
    await expect(deriveVaultKek({ passphrase: "pw", salt: createVaultSalt(), kdfParams })).rejects.toThrow(VAULT_SETTINGS_REFUSED_TEXT);
  });
});
