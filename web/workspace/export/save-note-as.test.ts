// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import type { SaveFileHost } from "./export-host";
import { saveNoteAs, type SaveNoteKind } from "./save-note-as";

function fakeHost(chosen: string | null, existing: string[] = []) {
  const written = new Map<string, string>();
  const host: SaveFileHost = {
    saveDialog: vi.fn(async () => chosen),
    exists: vi.fn(async (path: string) => existing.includes(path) || written.has(path)),
    writeTextFile: vi.fn(async (path: string, text: string) => void written.set(path, text)),
  };
  return { host, written };
}

const note = { title: "Trip: plan?", content: "# Trip\n\n- **bags**" };

describe("saveNoteAs", () => {
  it.each<[SaveNoteKind, string, string, string, string]>([
    ["markdown", "/home/u/trip", "/home/u/trip.md", "# Trip\n\n- **bags**", "Save as Markdown"],
    ["markdown", "/home/u/trip.MD", "/home/u/trip.MD", "# Trip\n\n- **bags**", "Save as Markdown"],
    ["plainText", "/home/u/trip.TXT", "/home/u/trip.TXT", "Trip\n\n- bags", "Save as Plain Text"],
    ["plainText", "/home/u/trip.md", "/home/u/trip.md.txt", "Trip\n\n- bags", "Save as Plain Text"],
  ])("%s chosen as %j is written to %j", async (kind, chosen, path, content, title) => {
    const { host, written } = fakeHost(chosen);
    expect(await saveNoteAs(note, kind, { host })).toBe(path);
    expect([...written]).toEqual([[path, content]]);
    const extension = kind === "markdown" ? "md" : "txt";
    expect(host.saveDialog).toHaveBeenCalledWith({
      title,
      defaultPath: `Trip- plan-.${extension}`,
      filters: [{ name: kind === "markdown" ? "Markdown" : "Plain Text", extensions: [extension] }],
    });
  });

  it("a cancelled dialog writes nothing", async () => {
    const { host, written } = fakeHost(null);
    expect(await saveNoteAs(note, "markdown", { host })).toBeNull();
    expect(written.size).toBe(0);
  });

  it.each([
    [false, null, false],
    [true, "/home/u/trip.md", true],
  ])("the added extension names an existing file: answer %s", async (answer, result, replaced) => {
    const { host, written } = fakeHost("/home/u/trip", ["/home/u/trip.md"]);
    const confirmReplace = vi.fn(async () => answer);
    expect(await saveNoteAs(note, "markdown", { host, confirmReplace })).toBe(result);
    expect(confirmReplace).toHaveBeenCalledWith("/home/u/trip.md");
    expect(written.has("/home/u/trip.md")).toBe(replaced);
  });

  it("a name the dialog itself confirmed is not asked about again", async () => {
    const { host } = fakeHost("/home/u/trip.md", ["/home/u/trip.md"]);
    const confirmReplace = vi.fn(async () => false);
    expect(await saveNoteAs(note, "markdown", { host, confirmReplace })).toBe("/home/u/trip.md");
    expect(confirmReplace).not.toHaveBeenCalled();
  });
});
