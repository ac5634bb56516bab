// Comparing router addresses.

function pathOf(address: string): string {
  const path = address.split("?")[0].split("#")[0].replace(/\/+$/, "");
  return path === "" ? "/" : path;
}

export function isCurrentPath(current: string, target: string): boolean {
  return pathOf(current) === pathOf(target);
}

export function isPartOfCurrentPath(current: string, base: string): boolean {
  const c = pathOf(current);
  const b = pathOf(base);
  if (b === "/") return c === "/";
  return c === b || c.startsWith(`${b}/`);
}
