import { Editor } from "@tiptap/core";
import { afterEach, describe, expect, it, vi } from "vitest";
import { formatExtensions } from "../format/schema";
import { isVideoAddress, videoEmbedUrl } from "../format/video-url";
import type { NoteLinkTarget } from "../note-text";
import {
  canonicalYoutubeUrl,
  findLinkRange,
  guardedOpenExternalUrl,
  isVideoLinkUrl,
  type LinkOpenMode,
  normalizeLinkHref,
  openLink,
  placeFloatingPanel,
} from "./link-helpers";

describe("normalizeLinkHref", () => {
  it.each([
    ["  https://example.com/a  ", "https://example.com/a"],
    ["HTTP://Example.com", "HTTP://Example.com"],
    ["mailto:ada@example.com", "mailto:ada@example.com"],
    ["tel:+441234", "tel:+441234"],
    ["/notes/n1#h-2", "/notes/n1#h-2"],
    ["example.com/path", "https://example.com/path"],
    ["ftp://files.example.com", "https://ftp://files.example.com"],
    ["javascript:alert(1)", "https://javascript:alert(1)"],
    ["https://example.com/a b", "https://example.com/a%20b"],
    ["my page.html", "https://my%20page.html"],
    ["   ", ""],
  ])("%j is stored as %j", (typed, stored) => {
    expect(normalizeLinkHref(typed)).toBe(stored);
  });
});

describe("openLink", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["https://example.com/a", true],
    ["http://example.com", true],
    ["mailto:ada@example.com", true],
    ["tel:+441234", true],
    ["javascript:alert(1)", false],
    [" JavaScript:alert(1)", false],
    ["java\tscript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["data:text/html,<b>x</b>", false],
    ["vbscript:msgbox", false],
    ["pennova://settings", false],
    ["/notes/n1", false],
    ["", false],
  ])("%j goes to the external opener: %s", (href, opened) => {
    const external = vi.fn();
    const windowOpen = vi.fn();
    vi.stubGlobal("open", windowOpen);
    openLink(href, external);
    expect(external).toHaveBeenCalledTimes(opened ? 1 : 0);
    if (opened) expect(external).toHaveBeenCalledWith(href.trim());
    // Without an external opener the same rule applies to the new browsing context.
    openLink(href, undefined);
    expect(windowOpen).toHaveBeenCalledTimes(opened ? 1 : 0);
    if (opened) expect(windowOpen).toHaveBeenCalledWith(href.trim(), "_blank", "noopener,noreferrer");
  });

  it.each<[LinkOpenMode, string, NoteLinkTarget]>([
    ["current", "/notes/n1", { noteId: "n1" }],
    ["new-tab", "/notes/n1#intro", { noteId: "n1", headingId: "intro" }],
  ])("hands a note link to the note handler in mode %s", (mode, href, target) => {
    const openNoteLink = vi.fn();
    const external = vi.fn();
    openLink(href, external, { openNoteLink }, mode);
    expect(openNoteLink).toHaveBeenCalledWith(target, mode);
    expect(external).not.toHaveBeenCalled();
  });

  it("guards an external opener given to the editor the same way", () => {
    const open = vi.fn();
    const guarded = guardedOpenExternalUrl(open);
    guarded("file:///etc/passwd");
    guarded("javascript:alert(1)");
    guarded(" https://example.com ");
    expect(open.mock.calls).toEqual([["https://example.com"]]);
  });
});

describe("video links", () => {
  it.each([
    ["https://youtu.be/abc123", true, "https://www.youtube.com/watch?v=abc123"],
    ["https://www.youtu.be/abc123?t=4", true, "https://www.youtube.com/watch?v=abc123"],
    ["https://www.youtube.com/embed/abc123?rel=1", true, "https://www.youtube.com/watch?v=abc123"],
    ["https://www.youtube-nocookie.com/embed/abc123?modestbranding=1", true, "https://www.youtube.com/watch?v=abc123"],
    ["https://m.youtube.com/Shorts/abc123", true, "https://www.youtube.com/watch?v=abc123"],
    ["https://www.youtube.com/watch?v=abc123", true, "https://www.youtube.com/watch?v=abc123"],
    ["https://youtube.com/live/abc123", true, "https://youtube.com/live/abc123"],
    ["https://music.youtube.com/watch?v=abc123", false, "https://music.youtube.com/watch?v=abc123"],
    ["https://example.com/embed/abc123", false, "https://example.com/embed/abc123"],
    ["not a url", false, "not a url"],
    ["", false, ""],
  ])("%j: video link %s, canonical %j", (address, video, canonical) => {
    expect(isVideoLinkUrl(address)).toBe(video);
    expect(canonicalYoutubeUrl(address)).toBe(canonical);
  });
});

describe("embed address", () => {
  const origin = "app://localhost";
  it.each([
    ["https://youtu.be/abc123", 0, "https://www.youtube-nocookie.com/embed/abc123"],
    ["youtu.be/abc123?t=30", 0, "https://www.youtube-nocookie.com/embed/abc123"],
    ["https://www.youtube.com/watch?v=abc123", 0, `https://www.youtube-nocookie.com/embed/abc123?modestbranding=1&origin=${origin}&rel=1`],
    [
      "https://www.youtube.com/watch?v=abc123",
      30,
      `https://www.youtube-nocookie.com/embed/abc123?modestbranding=1&origin=${origin}&start=30&rel=1`,
    ],
    [
      "https://www.youtube-nocookie.com/embed/abc123?modestbranding=1&rel=1",
      0,
      "https://www.youtube-nocookie.com/embed/abc123?modestbranding=1&rel=1",
    ],
    ["https://example.com/watch?v=abc123", 0, null],
    ["https://www.youtube.com/watch?v=abc123 and more", 0, null],
    ["", 0, null],
  ])("%j (start %d) plays %j", (src, start, player) => {
    expect(videoEmbedUrl(src, origin, start)).toBe(player);
    expect(isVideoAddress(src)).toBe(player !== null);
  });
});

describe("findLinkRange", () => {
  it("covers a whole link run made of differently marked pieces, and nothing beside it", () => {
    const editor = new Editor({
      extensions: formatExtensions(),
      content: '<p>see <a href="https://a.example">one <strong>bold</strong> two</a> <a href="https://b.example">other</a></p>',
    });
    const start = 1 + "see ".length;
    const end = start + "one bold two".length;
    for (const position of [start, start + 5, end]) {
      expect(findLinkRange(editor, position, "https://a.example")).toEqual({
        from: start,
        to: end,
      });
    }
    expect(findLinkRange(editor, 2, "https://a.example")).toBeNull();
    expect(findLinkRange(editor, start + 2, "https://b.example")).toBeNull();
    expect(findLinkRange(editor, 10_000, "https://a.example")).toBeNull();
    editor.destroy();
  });
});

describe("placeFloatingPanel", () => {
  it.each([
    [
      "below the anchor when there is room",
      { x: 100, y: 120 },
      { width: 200, height: 100 },
      { top: 100, bottom: 120 },
      { left: 100, top: 128 },
    ],
    [
      "above the anchor near the bottom edge",
      { x: 100, y: 740 },
      { width: 200, height: 100 },
      { top: 720, bottom: 740 },
      { left: 100, top: 612 },
    ],
    [
      "at the left padding when wider than the viewport",
      { x: 500, y: 120 },
      { width: 2000, height: 40 },
      { top: 100, bottom: 120 },
      { left: 8, top: 128 },
    ],
    ["inside the right edge", { x: 1000, y: 120 }, { width: 300, height: 40 }, { top: 100, bottom: 120 }, { left: 724, top: 128 }],
  ])("%s", (_name, point, size, anchorRect, placed) => {
    vi.stubGlobal("innerWidth", 1024);
    vi.stubGlobal("innerHeight", 768);
    expect(placeFloatingPanel({ point, size, anchorRect, gap: 8 })).toEqual(placed);
    vi.unstubAllGlobals();
  });

  it("answers null without a point", () => {
    expect(placeFloatingPanel({ point: null, size: { width: 1, height: 1 } })).toBeNull();
  });
});
