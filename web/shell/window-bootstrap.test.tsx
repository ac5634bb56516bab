import { render, renderHook, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeHost, removeFakeHost } from "@/lib/testing/fake-host";
import { readWindowBootstrap, resolveWindowBootstrap, type WindowBootstrap } from "./window-bootstrap";
import { useWindowBootstrap, WindowBootstrapProvider } from "./window-bootstrap-context";

const FOLDER = "Folder windows are reserved for a follow-up implementation phase.";
const unsupported = (path: string) => `Unsupported route "${path}". Falling back to the main workspace.`;

function main(org: string, routePath: string, routeError: string | null = null): WindowBootstrap {
  return {
    kind: "main",
    sessionId: `main-${org}`,
    scope: { type: "all", organizationId: org },
    source: "browser",
    routePath,
    routeError,
    presentation: "window",
  };
}

function focused(org: string, sessionId: string, routePath: string, presentation: "window" | "bubble"): WindowBootstrap {
  return {
    kind: "focused",
    sessionId,
    scope: { type: "all", organizationId: org },
    source: "browser",
    routePath,
    routeError: null,
    presentation,
  };
}

const L = "__legacy__";

describe("resolveWindowBootstrap", () => {
  it.each<[string, string, WindowBootstrap]>([
    ["", "", main(L, "/")],
    ["/", "", main(L, "/")],
    ["/", "?orgId=%20acme%20", main("acme", "/")],
    ["/", "orgId=+acme+", main("acme", "/")],
    ["/", "?orgId=", main(L, "/")],
    ["/", "?orgId=%20", main(L, "/")],
    ["/", "?orgId=a&orgId=b", main("a", "/")],
    ["/", "?orgId=100%", main("100%", "/")],
    ["/auth", "", main(L, "/auth")],
    ["/auth/", "?orgId=o1", main("o1", "/auth")],
    ["/test", "", main(L, "/test")],
    ["/onboarding", "", main(L, "/onboarding")],
    ["/auth//", "", main(L, "/", unsupported("/auth//"))],
    ["/Auth", "", main(L, "/", unsupported("/Auth"))],
    ["/focused/abc%20def", "?orgId=o1", focused("o1", "abc def", "/focused/abc%20def", "window")],
    ["/focused/abc/", "", focused(L, "abc", "/focused/abc", "window")],
    ["/focused/abc/bubble", "?orgId=o2", focused("o2", "abc", "/focused/abc/bubble", "bubble")],
    ["/focused/abc/bubble/", "", focused(L, "abc", "/focused/abc/bubble", "bubble")],
    ["/focused/a%2Fb+c", "", focused(L, "a/b+c", "/focused/a%2Fb+c", "window")],
    ["/focused/bubble", "", focused(L, "bubble", "/focused/bubble", "window")],
    ["/focused/a/b", "", main(L, "/", unsupported("/focused/a/b"))],
    ["/focused/", "", main(L, "/", unsupported("/focused/"))],
    ["/focused//bubble", "", main(L, "/", unsupported("/focused//bubble"))],
    ["/focused", "?orgId=o3", main("o3", "/", unsupported("/focused"))],
    ["/folders/x", "?orgId=o4", main("o4", "/", FOLDER)],
    ["/folders/x/", "", main(L, "/", FOLDER)],
    ["/folders", "", main(L, "/", unsupported("/folders"))],
    ["/index.html", "", main(L, "/", unsupported("/index.html"))],
    // A malformed escape in the session id is shown as an unsupported route.
    ["/focused/%E0%A4%A", "?orgId=o5", main("o5", "/", unsupported("/focused/%E0%A4%A"))],
    ["/focused/abc%/bubble", "", main(L, "/", unsupported("/focused/abc%/bubble"))],
  ])("path %j with query %j", (path, query, expected) => {
    expect(resolveWindowBootstrap(path, "browser", query)).toEqual(expected);
  });

  it("carries the given source", () => {
    expect(resolveWindowBootstrap("/", "native", "").source).toBe("native");
  });
});

describe("readWindowBootstrap", () => {
  afterEach(removeFakeHost);

  it("reads the source from the desktop-host test", () => {
    expect(readWindowBootstrap("/", "").source).toBe("browser");
    installFakeHost();
    expect(readWindowBootstrap("/", "").source).toBe("native");
  });
});

describe("WindowBootstrapProvider", () => {
  it("gives every reader the same record", () => {
    const bootstrap = resolveWindowBootstrap("/focused/x", "browser", "?orgId=o");
    function Reader() {
      return <span>{useWindowBootstrap().sessionId}</span>;
    }
    render(
      <WindowBootstrapProvider bootstrap={bootstrap}>
        <Reader />
      </WindowBootstrapProvider>,
    );
    expect(screen.getByText("x")).toBeInTheDocument();
  });

  it("fails outside a provider", () => {
    expect(() => renderHook(() => useWindowBootstrap())).toThrow("useWindowBootstrap must be used within WindowBootstrapProvider.");
  });
});
