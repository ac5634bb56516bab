// The X windows on the host's display that float over the others: drag images,
// menus and other pop-ups are override-redirect windows. Read with xwininfo.

/**
 * The top-level windows shown now whose placement the window manager leaves alone (GTK's
 * own 1×1 helper window off screen left out).
 */
export async function floatingWindows(host) {
  const tree = await host.run("xwininfo", ["-root", "-children"]);
  const ids = [...tree.stdout.matchAll(/^\s+(0x[0-9a-f]+) /gm)].map((m) => m[1]);
  const windows = [];
  for (const id of ids) {
    const info = (await host.run("xwininfo", ["-id", id])).stdout;
    const field = (name) => new RegExp(`^\\s*${name}:\\s*(.*)$`, "m").exec(info)?.[1]?.trim();
    if (field("Map State") !== "IsViewable" || field("Override Redirect State") !== "yes") continue;
    const box = {
      id,
      x: Number(field("Absolute upper-left X")),
      y: Number(field("Absolute upper-left Y")),
      width: Number(field("Width")),
      height: Number(field("Height")),
    };
    if (box.width > 1 || box.height > 1) windows.push(box);
  }
  return windows;
}
