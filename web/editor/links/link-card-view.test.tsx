import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { deferred } from "@/lib/testing/deferred";
import type { LinkMetadata } from "../format/attributes";
import { buildFallbackLinkMetadata } from "./fetch-link-metadata";
import { editorOf, firstNode, firstNodePos, flush, mountNote } from "./testing";

// Each case drives the editor through menus: slow on a loaded machine.
vi.setConfig({ testTimeout: 30_000 });

const card = (attrs: string) => `::link-card{${attrs}}\n::`;

const nativeAnswer = (over: Partial<LinkMetadata> = {}): LinkMetadata => ({
  url: "https://example.com/a",
  title: "Fetched title",
  description: null,
  siteName: "Example",
  image: null,
  fetchedAt: "1765000000",
  ...over,
});

async function drawnCard(): Promise<HTMLElement> {
  await waitFor(() => expect(document.querySelector("[data-link-preview-card]")).not.toBeNull());
  return document.querySelector("[data-link-preview-card]") as HTMLElement;
}

async function openCardMenu() {
  await userEvent.click(await screen.findByRole("button", { name: "Link card actions" }));
  return screen.findByRole("menu");
}

async function chooseDisplayAs(item: string) {
  await userEvent.click(await screen.findByRole("menuitem", { name: "Display as" }));
  await userEvent.click(await screen.findByRole("menuitem", { name: item }));
}

describe("link card fetching", () => {
  it("fetches an unfetched card once and writes the whole answer, final address and null fields included", async () => {
    const fetcher = vi.fn(async () => nativeAnswer({ url: "https://example.com/final", description: null }));
    const { editor } = await mountNote(card('url="https://example.com/a" description="Old text" image="https://img.example/x.png"'), {
      fetchLinkMetadata: fetcher,
    });
    await waitFor(() => expect(firstNode(editor, "linkCard")?.fetchedAt).toBe("1765000000"));
    expect(fetcher).toHaveBeenCalledTimes(1);
    expect(fetcher).toHaveBeenCalledWith("https://example.com/a");
    expect(firstNode(editor, "linkCard")).toEqual({
      url: "https://example.com/final",
      title: "Fetched title",
      description: null,
      siteName: "Example",
      image: null,
      fetchedAt: "1765000000",
    });
    await flush();
    expect(fetcher).toHaveBeenCalledTimes(1);
    expect(screen.getByText("Fetched title")).toBeInTheDocument();
  });

  it.each([
    ["Unix seconds", "1765000000"],
    ["an ISO time", "2026-01-02T03:04:05.000Z"],
  ])("does not fetch a card whose fetchedAt holds %s", async (_name, fetchedAt) => {
    const fetcher = vi.fn(async () => nativeAnswer());
    await mountNote(card(`url="https://example.com/a" fetchedAt="${fetchedAt}"`), { fetchLinkMetadata: fetcher });
    await flush();
    expect(fetcher).not.toHaveBeenCalled();
  });

  it("never fetches in a read-only editor", async () => {
    const fetcher = vi.fn(async () => nativeAnswer());
    await mountNote(card('url="https://example.com/a"'), {
      fetchLinkMetadata: fetcher,
      readOnly: true,
    });
    await flush();
    await flush();
    expect(fetcher).not.toHaveBeenCalled();
    expect(screen.queryByRole("button", { name: "Link card actions" })).toBeNull();
  });

  it("shows a failed fetch as a failure, keeps the fields, and stamps the card so it is not retried by itself", async () => {
    const fetcher = vi.fn(async () => {
      throw new Error("Link preview response is too large.");
    });
    const { editor } = await mountNote(card('url="https://example.com/a" title="Kept"'), { fetchLinkMetadata: fetcher });
    expect(await screen.findByRole("status")).toHaveTextContent("Preview failed: Link preview response is too large.");
    const attrs = firstNode(editor, "linkCard");
    expect(attrs).toMatchObject({
      url: "https://example.com/a",
      title: "Kept",
      siteName: "example.com",
    });
    expect(attrs?.fetchedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    await flush();
    expect(fetcher).toHaveBeenCalledTimes(1);
  });

  it("drops an answer when the card's address changed while it was fetched, then fetches the new address", async () => {
    const first = deferred<LinkMetadata>();
    const fetcher = vi.fn((url: string) =>
      url.endsWith("/a") ? first.promise : Promise.resolve(nativeAnswer({ url, title: "New page" })),
    );
    const { editor } = await mountNote(card('url="https://example.com/a"'), {
      fetchLinkMetadata: fetcher,
    });
    await waitFor(() => expect(fetcher).toHaveBeenCalledTimes(1));
    act(() => {
      const pos = firstNodePos(editor, "linkCard");
      editor.view.dispatch(
        editor.state.tr.setNodeMarkup(pos, undefined, {
          url: "https://example.com/b",
        }),
      );
    });
    await act(async () => first.resolve(nativeAnswer({ title: "Stale page" })));
    await waitFor(() => expect(firstNode(editor, "linkCard")?.title).toBe("New page"));
    expect(firstNode(editor, "linkCard")?.url).toBe("https://example.com/b");
    expect(fetcher.mock.calls.map(([url]) => url)).toEqual(["https://example.com/a", "https://example.com/b"]);
  });

  it("writes the fallback record outside the host: title and site from the host, description and image kept", async () => {
    const { editor } = await mountNote(card('url="https://www.example.com/a" description="D" image="https://img.example/i.png"'), {
      fetchLinkMetadata: async (url) => buildFallbackLinkMetadata(url),
    });
    await waitFor(() => expect(firstNode(editor, "linkCard")?.fetchedAt).toBeTruthy());
    expect(firstNode(editor, "linkCard")).toMatchObject({
      title: "example.com",
      siteName: "example.com",
      description: "D",
      image: "https://img.example/i.png",
    });
  });

  it("does nothing on Refresh while a fetch runs, and refetches a fetched card afterwards", async () => {
    const pending = deferred<LinkMetadata>();
    const fetcher = vi
      .fn()
      .mockReturnValueOnce(pending.promise)
      .mockResolvedValue(nativeAnswer({ title: "Refreshed" }));
    const { editor } = await mountNote(card('url="https://example.com/a"'), {
      fetchLinkMetadata: fetcher,
    });
    await openCardMenu();
    await userEvent.click(screen.getByRole("menuitem", { name: "Refresh metadata" }));
    expect(fetcher).toHaveBeenCalledTimes(1);
    await act(async () => pending.resolve(nativeAnswer()));
    await waitFor(() => expect(firstNode(editor, "linkCard")?.title).toBe("Fetched title"));
    await openCardMenu();
    await userEvent.click(screen.getByRole("menuitem", { name: "Refresh metadata" }));
    await waitFor(() => expect(firstNode(editor, "linkCard")?.title).toBe("Refreshed"));
    expect(fetcher).toHaveBeenCalledTimes(2);
  });
});

describe("link card drawing", () => {
  it.each([
    [
      "a web card",
      'url="https://www.example.com/a" image="https://img.example/i.png"',
      "https://www.example.com/a",
      "https://img.example/i.png",
    ],
    ["a script address", 'url="javascript:alert(1)" image="javascript:alert(2)"', null, null],
    ["a file image", 'url="http://example.com" image="file:///etc/passwd"', "http://example.com", null],
  ])("%s: only http and https become the link and the image", async (_name, attrs, href, image) => {
    await mountNote(card(`${attrs} fetchedAt="1"`));
    const drawn = await drawnCard();
    const link = drawn.querySelector("a");
    expect(link?.getAttribute("href") ?? null).toBe(href);
    if (link) expect(link).toHaveAttribute("rel", "noopener noreferrer");
    expect(drawn.querySelector("img")?.getAttribute("src") ?? null).toBe(image);
  });

  it("shows the host as site and title without a site name or title, and never shows the description", async () => {
    await mountNote(card('url="https://www.example.com/a" description="Hidden words" fetchedAt="1"'));
    const drawn = await drawnCard();
    expect(drawn.querySelector("[data-card-title]")).toHaveTextContent("example.com");
    expect(drawn.querySelector("[data-card-site]")).toHaveTextContent("example.com");
    expect(within(drawn).queryByText("Hidden words")).not.toBeVisible();
    expect(drawn.querySelector("img")).toBeNull();
  });
});

describe("link card actions", () => {
  it("Edit URL stores the trimmed, normalised address and the typed title, then fetches it", async () => {
    const answer = deferred<LinkMetadata>();
    const fetcher = vi.fn(() => answer.promise);
    const { editor } = await mountNote(card('url="https://example.com/a" title="Old" description="D" fetchedAt="1"'), {
      fetchLinkMetadata: fetcher,
    });
    await openCardMenu();
    await userEvent.click(screen.getByRole("menuitem", { name: "Edit URL" }));
    const address = await screen.findByRole("textbox", {
      name: "Link address",
    });
    expect(address).toHaveValue("https://example.com/a");
    await userEvent.clear(address);
    await userEvent.type(address, "  example.org/new page  ");
    const title = screen.getByRole("textbox", { name: "Title" });
    await userEvent.clear(title);
    await userEvent.type(title, "Typed{Enter}");
    expect(firstNode(editor, "linkCard")).toEqual({
      url: "https://example.org/new%20page",
      title: "Typed",
      description: null,
      siteName: "example.org",
      image: null,
      fetchedAt: null,
    });
    expect(screen.queryByRole("textbox", { name: "Link address" })).toBeNull();
    await waitFor(() => expect(fetcher).toHaveBeenCalledWith("https://example.org/new%20page"));
    await act(async () =>
      answer.resolve(
        nativeAnswer({
          url: "https://example.org/new%20page",
          title: "Fetched",
        }),
      ),
    );
    await waitFor(() => expect(firstNode(editor, "linkCard")?.title).toBe("Fetched"));
  });

  it("Save with an empty address changes nothing; Escape closes the popover", async () => {
    const { editor } = await mountNote(card('url="https://example.com/a" fetchedAt="1"'));
    await openCardMenu();
    await userEvent.click(screen.getByRole("menuitem", { name: "Edit URL" }));
    const address = await screen.findByRole("textbox", {
      name: "Link address",
    });
    await userEvent.clear(address);
    await userEvent.click(screen.getByRole("button", { name: "Save link" }));
    expect(firstNode(editor, "linkCard")?.url).toBe("https://example.com/a");
    await userEvent.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("textbox", { name: "Link address" })).toBeNull());
  });

  it.each([
    ["URL", 'url="https://youtu.be/abc" title="A video"', "https://youtu.be/abc", "https://www.youtube.com/watch?v=abc"],
    ["Title", 'url="https://youtu.be/abc" title="A video"', "A video", "https://www.youtube.com/watch?v=abc"],
    ["Title", 'url="https://example.com/a" siteName="Example"', "Example", "https://example.com/a"],
  ])("Display as %s turns the card into a linked paragraph", async (item, attrs, text, href) => {
    const { onChange } = await mountNote(card(`${attrs} fetchedAt="1"`));
    await openCardMenu();
    await chooseDisplayAs(item);
    const editor = editorOf();
    expect(firstNode(editor, "linkCard")).toBeNull();
    await waitFor(() => expect(onChange.mock.lastCall?.slice(0, 2)).toEqual([`[${text}](${href})`, "n1"]));
  });

  it("Display as Video embed is offered for a video card only, and makes an embed of its address", async () => {
    const { editor } = await mountNote(card('url="https://youtu.be/abc" fetchedAt="1"'));
    await openCardMenu();
    await chooseDisplayAs("Video embed");
    expect(firstNode(editor, "youtube")?.src).toBe("https://youtu.be/abc");

    editor.commands.setContent('<div data-type="link-card" data-url="https://example.com" data-fetched-at="1"></div>');
    await flush();
    await openCardMenu();
    await userEvent.click(await screen.findByRole("menuitem", { name: "Display as" }));
    expect(await screen.findByRole("menuitem", { name: "Card" })).toBeInTheDocument();
    expect(screen.queryByRole("menuitem", { name: "Video embed" })).toBeNull();
  });

  it("opens the card's address through the editor's opener, and a right click opens the same menu", async () => {
    const openExternalUrl = vi.fn();
    await mountNote(card('url="https://example.com/a" fetchedAt="1"'), {
      openExternalUrl,
    });
    const drawn = (await drawnCard()).querySelector("a") as HTMLElement;
    await userEvent.pointer({ keys: "[MouseRight]", target: drawn });
    await userEvent.click(await screen.findByRole("menuitem", { name: "Open in new tab" }));
    expect(openExternalUrl).toHaveBeenCalledWith("https://example.com/a");
    await userEvent.click(drawn);
    expect(openExternalUrl).toHaveBeenCalledTimes(2);
  });

  it("Remove card deletes the card", async () => {
    const { editor } = await mountNote(card('url="https://example.com/a" fetchedAt="1"'));
    await openCardMenu();
    await userEvent.click(screen.getByRole("menuitem", { name: "Remove card" }));
    expect(firstNode(editor, "linkCard")).toBeNull();
  });
});
