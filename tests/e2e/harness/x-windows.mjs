// The X windows on the host's display: the top-level windows in their
// stacking order (xwininfo lists the root's children topmost first), and
// those that float over the others (drag images, menus and other pop-ups are
// override-redirect windows). Read with xwininfo.

/**
 * The top-level windows shown now, topmost first: each one's id (hex), its
 * box on the screen, and whether the window manager leaves its placement alone.
 */
async function shownToplevels(host) {
  const tree = await host.run("xwininfo", ["-root", "-children"]);
  const ids = [...tree.stdout.matchAll(/^\s+(0x[0-9a-f]+) /gm)].map((m) => m[1]);
  const windows = [];
  for (const id of ids) {
    const info = (await host.run("xwininfo", ["-id", id])).stdout;
    const field = (name) => new RegExp(`^\\s*${name}:\\s*(.*)$`, "m").exec(info)?.[1]?.trim();
    if (field("Map State") !== "IsViewable") continue;
    windows.push({
      id,
      x: Number(field("Absolute upper-left X")),
      y: Number(field("Absolute upper-left Y")),
      width: Number(field("Width")),
      height: Number(field("Height")),
      floating: field("Override Redirect State") === "yes",
    });
  }
  return windows;
}

/**
 * The top-level windows shown now whose placement the window manager leaves alone (GTK's
 * own 1×1 helper window off screen left out).
 */
export async function floatingWindows(host) {
  return (await shownToplevels(host))
    .filter((w) => w.floating && (w.width > 1 || w.height > 1))
    .map(({ id, x, y, width, height }) => ({ id, x, y, width, height }));
}

/**
 * The topmost shown top-level window that the window manager places (menus,
 * drag images and other floating windows left out) holding the screen point
 * `at`, as a decimal id like xdotool's; null over the bare screen.
 */
export async function toplevelAt(host, at) {
  const top = (await shownToplevels(host)).find(
    (w) => !w.floating && at.x >= w.x && at.x < w.x + w.width && at.y >= w.y && at.y < w.y + w.height,
  );
  return top ? String(Number(top.id)) : null;
}
