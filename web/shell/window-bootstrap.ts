import { isDesktopShell } from "./environment";

export const LEGACY_ORGANIZATION_ID = "__legacy__";

export type WindowKind = "main" | "focused";
export type WindowSource = "native" | "browser";
export type WindowPresentation = "window" | "bubble";

export interface WindowBootstrap {
  kind: WindowKind;
  sessionId: string;
  scope: { type: "all"; organizationId: string };
  source: WindowSource;
  routePath: string;
  routeError: string | null;
  presentation: WindowPresentation;
}

export const FOLDER_WINDOW_ERROR = "Folder windows are reserved for a follow-up implementation phase.";

export function unsupportedRouteError(path: string): string {
  return `Unsupported route "${path}". Falling back to the main workspace.`;
}

const FIXED_ROUTES = new Set(["/test", "/auth", "/onboarding"]);
const FOCUSED_BUBBLE = /^\/focused\/([^/]+)\/bubble$/;
const FOCUSED_WINDOW = /^\/focused\/([^/]+)$/;
const FOLDER_WINDOW = /^\/folders\/[^/]+$/;

function normalizePath(path: string): string {
  if (path === "" || path === "/") return "/";
  return path.endsWith("/") ? path.slice(0, -1) : path;
}

export function readOrganizationId(query: string): string {
  const value = new URLSearchParams(query.startsWith("?") ? query.slice(1) : query).get("orgId");
  const trimmed = value?.trim() ?? "";
  return trimmed === "" ? LEGACY_ORGANIZATION_ID : trimmed;
}

function decodeSegment(segment: string): string | null {
  try {
    return decodeURIComponent(segment);
  } catch {
    // A malformed escape is not an address this application makes; it is
    // shown as an unsupported route instead of stopping the page.
    return null;
  }
}

export function resolveWindowBootstrap(path: string, source: WindowSource, query: string): WindowBootstrap {
  const routePath = normalizePath(path);
  const organizationId = readOrganizationId(query);
  const scope = { type: "all" as const, organizationId };
  const main = (mainRoutePath: string, routeError: string | null): WindowBootstrap => ({
    kind: "main",
    sessionId: `main-${organizationId}`,
    scope,
    source,
    routePath: mainRoutePath,
    routeError,
    presentation: "window",
  });

  if (routePath === "/") return main("/", null);
  if (FIXED_ROUTES.has(routePath)) return main(routePath, null);

  const bubble = FOCUSED_BUBBLE.exec(routePath);
  const focused = bubble ?? FOCUSED_WINDOW.exec(routePath);
  if (focused) {
    const sessionId = decodeSegment(focused[1]);
    if (sessionId !== null) {
      return {
        kind: "focused",
        sessionId,
        scope,
        source,
        routePath,
        routeError: null,
        presentation: bubble ? "bubble" : "window",
      };
    }
  } else if (FOLDER_WINDOW.test(routePath)) {
    return main("/", FOLDER_WINDOW_ERROR);
  }
  return main("/", unsupportedRouteError(path));
}

export function readWindowBootstrap(path: string, query: string): WindowBootstrap {
  return resolveWindowBootstrap(path, isDesktopShell() ? "native" : "browser", query);
}
