// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  BackendUnavailableError,
  RequestTimeoutError,
  apiUrl,
  backendFetch,
  fetchOAuthProfile,
  isBackendBlocked,
  resetBackendBreaker,
  transferTimeoutMs,
} from "./backend";
import { jsonReply, networkFailure } from "./testing/service-double";

const fetchMock = vi.fn<typeof fetch>();
const T0 = Date.parse("2026-12-01T10:00:00.000Z");

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
  resetBackendBreaker();
  fetchMock.mockReset();
  vi.stubGlobal("fetch", fetchMock);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

/** One failing request, then the clock moved past its block. */
async function failOnce(): Promise<BackendUnavailableError> {
  fetchMock.mockRejectedValueOnce(new TypeError("Failed to fetch"));
  const error = await backendFetch("https://svc.test/x").catch((e: unknown) => e);
  expect(error).toBeInstanceOf(BackendUnavailableError);
  return error as BackendUnavailableError;
}

it("resolves paths against the origin", () => {
  expect(apiUrl("apiOAuthMe", "http://127.0.0.1:8787")).toBe("http://127.0.0.1:8787/api/oauth/me");
  expect(apiUrl("apiNativeSyncReconcile", "https://notes.example.org")).toBe("https://notes.example.org/api/native/sync/reconcile");
});

describe("breaker", () => {
  it("a first network failure blocks for 5 s without further requests", async () => {
    const first = await failOnce();
    expect(first.retryAfterMs).toBe(5000);
    expect(first.cause).toBeInstanceOf(TypeError);
    vi.advanceTimersByTime(1200);
    const blocked = (await backendFetch("https://svc.test/x").catch((e: unknown) => e)) as BackendUnavailableError;
    expect(blocked).toBeInstanceOf(BackendUnavailableError);
    expect(blocked.retryAfterMs).toBe(3800);
    expect(blocked.message).toBe("Backend is temporarily unreachable. Retry in 4s.");
    expect(fetchMock).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(3799);
    expect(isBackendBlocked()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(isBackendBlocked()).toBe(false);
  });

  it("consecutive failures block for 5, 15, 30, 60, 120 and then 120 s", async () => {
    const blocks: number[] = [];
    for (let n = 0; n < 6; n += 1) {
      blocks.push((await failOnce()).retryAfterMs);
      vi.advanceTimersByTime(blocks[n]);
    }
    expect(blocks).toEqual([5000, 15000, 30000, 60000, 120000, 120000]);
  });

  it("any answer resets the count: after three failures a 500, then a failure blocks 5 s", async () => {
    for (let n = 0; n < 3; n += 1) vi.advanceTimersByTime((await failOnce()).retryAfterMs);
    fetchMock.mockResolvedValueOnce(jsonReply(500, { error: "server_error" }));
    expect((await backendFetch("https://svc.test/x")).status).toBe(500);
    expect((await failOnce()).retryAfterMs).toBe(5000);
  });

  it("two requests failing together block for 15 s", async () => {
    fetchMock.mockRejectedValue(new TypeError("Load failed"));
    const results = await Promise.allSettled([backendFetch("https://svc.test/a"), backendFetch("https://svc.test/b")]);
    expect(results.map((r) => r.status)).toEqual(["rejected", "rejected"]);
    expect(((results[1] as PromiseRejectedResult).reason as BackendUnavailableError).retryAfterMs).toBe(15000);
  });

  it.each([
    ["a NetworkError in any case", new TypeError("A NETWORKERROR occurred"), true],
    ["could not connect", new Error("Could not connect to the server."), true],
    ["an aborted fetch", new DOMException("The operation was aborted.", "AbortError"), false],
    ["another message", new Error("Unexpected token"), false],
    ["a thrown non-error", "boom", false],
  ])("%s counts as a network failure: %s", async (_, thrown, counts) => {
    fetchMock.mockRejectedValueOnce(thrown);
    const error = await backendFetch("https://svc.test/x").catch((e: unknown) => e);
    if (counts) expect(error).toBeInstanceOf(BackendUnavailableError);
    else expect(error).toBe(thrown);
    expect(isBackendBlocked()).toBe(counts);
  });

  it("a request that never answers times out after 30 s and counts as a network failure", async () => {
    fetchMock.mockImplementationOnce(
      (_url, init) => new Promise((_resolve, reject) => init?.signal?.addEventListener("abort", () => reject(init.signal?.reason))),
    );
    const pending = backendFetch("https://svc.test/hang").catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(29999);
    expect(isBackendBlocked()).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const error = (await pending) as BackendUnavailableError;
    expect(error).toBeInstanceOf(BackendUnavailableError);
    expect(error.cause).toBeInstanceOf(RequestTimeoutError);
    expect(error.retryAfterMs).toBe(5000);
  });

  it("a reply whose body stops half-way also times out", async () => {
    // Headers arrive, the body never ends, and the stand-in ignores the abort.
    const stalled = new ReadableStream({ start: (c) => c.enqueue(new TextEncoder().encode("{")) });
    fetchMock.mockResolvedValueOnce(new Response(stalled, { status: 200 }));
    const pending = backendFetch("https://svc.test/slow").catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(30000);
    expect(await pending).toBeInstanceOf(BackendUnavailableError);
  });

  // A large body on a slow link: the answer starts (or its body ends) after far more than 30 s.
  it.each([
    ["a 4 MiB upload whose answer starts after 90 s", 4 * 1024 * 1024, 0, 90_000],
    ["an 8 MiB reply whose body takes 200 s", 0, 8 * 1024 * 1024, 200_000],
  ])("%s goes through; past its allowance it times out", async (_, sent, received, takes) => {
    const answer = () =>
      received
        ? new Response(
            new ReadableStream({ start: (c) => void setTimeout(() => (c.enqueue(new Uint8Array(received)), c.close()), takes) }),
            { status: 200, headers: { "content-length": String(received) } },
          )
        : new Response("{}", { status: 200 });
    const reply = (_url: unknown, init?: RequestInit) =>
      new Promise<Response>((resolve, reject) => {
        const started = setTimeout(() => resolve(answer()), sent ? takes : 0);
        init?.signal?.addEventListener("abort", () => (clearTimeout(started), reject(init.signal?.reason)));
      });
    const allowance = transferTimeoutMs(sent || received);
    expect(allowance).toBeGreaterThan(takes);

    fetchMock.mockImplementationOnce(reply);
    const fine = backendFetch("https://svc.test/up", { method: "PUT", body: new Uint8Array(sent) });
    await vi.advanceTimersByTimeAsync(takes);
    expect((await fine).status).toBe(200);

    // The same exchange slowed beyond its allowance is given up on.
    takes = allowance + 1000;
    fetchMock.mockImplementationOnce(reply);
    const slow = backendFetch("https://svc.test/up", { method: "PUT", body: new Uint8Array(sent) }).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(allowance);
    expect(((await slow) as BackendUnavailableError).cause).toBeInstanceOf(RequestTimeoutError);
  });

  it("the caller's own abort is passed on and counts nothing", async () => {
    fetchMock.mockImplementationOnce(
      (_url, init) => new Promise((_resolve, reject) => init?.signal?.addEventListener("abort", () => reject(init.signal?.reason))),
    );
    const controller = new AbortController();
    const pending = backendFetch("https://svc.test/x", { signal: controller.signal }).catch((e: unknown) => e);
    controller.abort(new DOMException("stopped", "AbortError"));
    expect(((await pending) as DOMException).name).toBe("AbortError");
    expect(isBackendBlocked()).toBe(false);
  });
});

describe("BackendUnavailableError", () => {
  it.each([
    [0, 0, "Backend is temporarily unreachable."],
    [-5, 0, "Backend is temporarily unreachable."],
    [undefined, 0, "Backend is temporarily unreachable."],
    [1001, 1001, "Backend is temporarily unreachable. Retry in 2s."],
  ])("retryAfterMs %s", (given, kept, message) => {
    const error = new BackendUnavailableError(given);
    expect([error.name, error.retryAfterMs, error.message]).toEqual(["BackendUnavailableError", kept, message]);
  });
});

describe("fetchOAuthProfile", () => {
  const user = { id: "u1", email: "a@b.test", firstName: "A", lastName: null, name: "A", image: null };

  it("asks with the bearer token and reads the reply leniently", async () => {
    fetchMock.mockResolvedValueOnce(jsonReply(200, { user, memberships: { not: "a list" } }));
    expect(await fetchOAuthProfile("at-1")).toEqual({ activeOrganizationId: null, memberships: [], user });
    const [url, init] = fetchMock.mock.calls[0];
    expect(String(url)).toMatch(/\/api\/oauth\/me$/);
    expect(new Headers(init?.headers).get("authorization")).toBe("Bearer at-1");
  });

  it.each([
    [{ error: "invalid_token" }, "Unable to load signed-in user."],
    [{ error: "invalid_token", error_description: "" }, "Unable to load signed-in user."],
    [{ error: "invalid_token", error_description: "Token expired." }, "Token expired."],
  ])("a 401 with %j fails with %s", async (body, message) => {
    fetchMock.mockResolvedValueOnce(jsonReply(401, body));
    await expect(fetchOAuthProfile("at-1")).rejects.toThrow(new Error(message));
  });

  it("a body that is not JSON fails with the reader's error", async () => {
    fetchMock.mockResolvedValueOnce(new Response("<html>", { status: 502 }));
    await expect(fetchOAuthProfile("at-1")).rejects.toThrow(SyntaxError);
  });

  it("a network failure reaches the caller as BackendUnavailableError", async () => {
    fetchMock.mockRejectedValueOnce(networkFailure());
    await expect(fetchOAuthProfile("at-1")).rejects.toBeInstanceOf(BackendUnavailableError);
  });
});
