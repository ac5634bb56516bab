import { afterEach, describe, expect, it } from "vitest";
import { isSafeImageSrc, parseMarkdown, parseNoteHtml, sanitizeNoteHtml, serializeMarkdown } from "./index";

declare global {
  interface Window {
    __hostileRan?: boolean;
  }
}

afterEach(() => {
  delete window.__hostileRan;
});

const images = (text: string) => {
  const found: Array<string | null> = [];
  parseMarkdown(text).descendants((node) => {
    if (node.type.name === "image") found.push(node.attrs.src);
    return true;
  });
  return found;
};

describe("hostile note content", () => {
  it.each([
    ["an image with an error handler", '<img src=x onerror="window.__hostileRan=true">'],
    ["a script element", "<script>window.__hostileRan = true</script>"],
    ["an SVG with a script", '<svg><script>window.__hostileRan=true</script><circle onload="window.__hostileRan=true"/></svg>'],
    ["an SVG data image", '<img src="data:image/svg+xml;base64,PHN2ZyBvbmxvYWQ9ImFsZXJ0KDEpIi8+">'],
    ["a javascript link", '<a href="javascript:window.__hostileRan=true">x</a>'],
    ["an iframe with script source", '<div data-youtube-video><iframe src="javascript:window.__hostileRan=true"></iframe></div>'],
    ["an event handler on a paragraph", '<p onmouseover="window.__hostileRan=true">hover</p>'],
  ])("reads %s without running or keeping anything active", async (_name, html) => {
    const body = sanitizeNoteHtml(html);
    // The sanitised tree belongs to an inert document, not to the page.
    expect(body.ownerDocument).not.toBe(document);
    const dangerous = Array.from(body.querySelectorAll("*")).some(
      (element) =>
        ["SCRIPT", "SVG"].includes(element.tagName.toUpperCase()) ||
        Array.from(element.attributes).some((attribute) => attribute.name.startsWith("on") || /^\s*javascript:/i.test(attribute.value)),
    );
    expect(dangerous).toBe(false);
    const doc = parseNoteHtml(html);
    const text = serializeMarkdown(doc);
    expect(text).not.toMatch(/onerror|onload|onmouseover|javascript:|<script/i);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(window.__hostileRan).toBeUndefined();
  });

  it.each([
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["data:image/svg+xml;base64,AAAA", false],
    ["data:text/html,<b>x</b>", false],
    ["relative/path.png", false],
    ["https://e.com/a.png", true],
    ["data:image/webp;base64,AAAA", true],
    ["asset://localhost/%2Fhome%2Fa%2Fattachments%2Fx.png", true],
  ])("image source %s is loadable: %s", (src, safe) => {
    expect(isSafeImageSrc(src)).toBe(safe);
    expect(images(`<img src="${src}" alt="">`)).toEqual(safe ? [src] : []);
  });

  it.each(["javascript:alert(1)", "file:///etc/passwd", "relative.png"])(
    "keeps the text of a markdown image whose source %s may not load",
    (src) => {
      const doc = parseMarkdown(`![alt](${src})`);
      expect(images(`![alt](${src})`)).toEqual([]);
      expect(doc.textContent).toContain("alt");
    },
  );

  it("ignores data-src in pasted attachment HTML", () => {
    const doc = parseNoteHtml('<div data-type="file-attachment" data-id="a" data-src="file:///etc/passwd"></div>');
    expect(doc.firstChild!.attrs.src).toBeNull();
  });

  // The DOM stand-in of the test run is slow; the 5 MB note is read in the real host's
  // web view by the end-to-end test. Here half a megabyte shows the path does not stall.
  it("reads and writes a large note", () => {
    const NOTE_BYTES = Number(process.env.HOSTILE_NOTE_BYTES ?? 512 * 1024);
    const paragraph = "Some **bold** text with a [link](https://e.com) and `code` in it. ".repeat(8);
    const blocks: string[] = [];
    let size = 0;
    for (let n = 0; size < NOTE_BYTES; n++) {
      const block = n % 10 === 0 ? `## Heading ${n}` : n % 7 === 0 ? "- item\n- item two" : paragraph;
      blocks.push(block);
      size += block.length + 2;
    }
    const doc = parseMarkdown(blocks.join("\n\n"));
    expect(doc.childCount).toBe(blocks.length);
    expect(serializeMarkdown(doc).length).toBeGreaterThan(NOTE_BYTES * 0.8);
  }, 120_000);
});
