import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import type { Editor as TiptapEditor } from "@tiptap/core";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { LINK_EDIT_REQUEST_EVENT, type LinkEditRequestDetail } from "./link-helpers";
import { firstNode, mountNote } from "./testing";

// Each case drives the editor through menus: slow on a loaded machine.
vi.setConfig({ testTimeout: 30_000 });

/** Right-clicks the first link element whose text is `text`. */
async function rightClickLink(text: string) {
  const link = await waitFor(() => {
    const found = Array.from(document.querySelectorAll(".ProseMirror a[href]")).find((a) => a.textContent === text);
    if (!found) throw new Error(`no link ${text}`);
    return found as HTMLElement;
  });
  fireEvent.contextMenu(link.firstChild ?? link, {
    clientX: 20,
    clientY: 20,
    bubbles: true,
  });
  return screen.findByRole("menu");
}

async function chooseDisplayAs(item: string) {
  await userEvent.click(await screen.findByRole("menuitem", { name: "Display as" }));
  await userEvent.click(await screen.findByRole("menuitem", { name: item }));
}

function requestEdit(editor: TiptapEditor, range: { from: number; to: number }, defaultType?: "link" | "note") {
  const detail: LinkEditRequestDetail = {
    x: 10,
    anchorTop: 10,
    anchorBottom: 20,
    range,
    defaultType,
  };
  act(() => {
    editor.view.dom.dispatchEvent(new CustomEvent(LINK_EDIT_REQUEST_EVENT, { detail, bubbles: true }));
  });
}

describe("link menu", () => {
  it.each([
    ["URL", "[Example page](https://www.example.com/a)", "<https://www.example.com/a>"],
    ["Title", "[Example page](https://www.example.com/a)", "[Example page](https://www.example.com/a)"],
    ["Title", "[https://www.example.com/a](https://www.example.com/a)", "[example.com](https://www.example.com/a)"],
  ])("Display as %s on %j gives %j", async (item, markdown, expected) => {
    const { onChange } = await mountNote(`See ${markdown} now`);
    const text = /^\[([^\]]*)\]/.exec(markdown)![1]!;
    await rightClickLink(text);
    await chooseDisplayAs(item);
    await waitFor(() => expect(onChange.mock.lastCall?.slice(0, 2)).toEqual([`See ${expected} now`, "n1"]));
  });

  it("Display as Card makes a card that fetches, and the card turns back into the same link", async () => {
    const fetcher = vi.fn(async (url: string) => ({
      url,
      title: "Fetched",
      siteName: "Example",
      fetchedAt: "1",
    }));
    const { editor, onChange } = await mountNote("[Example page](https://www.example.com/a)", { fetchLinkMetadata: fetcher });
    await rightClickLink("Example page");
    await chooseDisplayAs("Card");
    await waitFor(() => expect(firstNode(editor, "linkCard")?.title).toBe("Fetched"));
    expect(fetcher).toHaveBeenCalledWith("https://www.example.com/a");
    await waitFor(() =>
      expect(onChange).toHaveBeenLastCalledWith(expect.stringContaining('::link-card{url="https://www.example.com/a"'), "n1"),
    );

    await userEvent.click(await screen.findByRole("button", { name: "Link card actions" }));
    await chooseDisplayAs("URL");
    await waitFor(() => expect(onChange).toHaveBeenLastCalledWith("<https://www.example.com/a>", "n1"));
  });

  it("offers Card and Video embed for a video link, and an embed turns back into a link and a card", async () => {
    const { editor, onChange } = await mountNote("[clip](https://youtu.be/abc123)");
    await rightClickLink("clip");
    await userEvent.click(await screen.findByRole("menuitem", { name: "Display as" }));
    expect(await screen.findByRole("menuitem", { name: "Card" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("menuitem", { name: "Video embed" }));
    expect(firstNode(editor, "youtube")?.src).toBe("https://youtu.be/abc123");

    await userEvent.click(await screen.findByRole("button", { name: "Video actions" }));
    await chooseDisplayAs("Card");
    expect(firstNode(editor, "linkCard")).toMatchObject({
      url: "https://www.youtube.com/watch?v=abc123",
      title: "YouTube",
      siteName: "youtube.com",
    });

    await userEvent.click(await screen.findByRole("button", { name: "Link card actions" }));
    await chooseDisplayAs("Video embed");
    await userEvent.click(await screen.findByRole("button", { name: "Video actions" }));
    await chooseDisplayAs("URL");
    await waitFor(() => expect(onChange).toHaveBeenLastCalledWith("<https://www.youtube.com/watch?v=abc123>", "n1"));
  });

  it("offers no Card for a mail link and no Video embed for a web page", async () => {
    await mountNote("[write](mailto:ada@example.com) and [page](https://example.com)");
    await rightClickLink("write");
    await userEvent.click(await screen.findByRole("menuitem", { name: "Display as" }));
    await screen.findByRole("menuitem", { name: "Title" });
    expect(screen.queryByRole("menuitem", { name: "Card" })).toBeNull();
    expect(screen.queryByRole("menuitem", { name: "Video embed" })).toBeNull();
  });

  it("names note-link items for a note link and opens it through the note handler in each mode", async () => {
    const openNoteLink = vi.fn();
    await mountNote("[Plans](/notes/n2)", {
      internalNoteLinkHandlers: { openNoteLink },
    });
    for (const [item, mode] of [
      ["Open note", "current"],
      ["Open note in new tab", "new-tab"],
      ["Open note in new window", "new-window"],
    ] as const) {
      await rightClickLink("Plans");
      expect(screen.getByRole("menuitem", { name: "Copy note link" })).toBeInTheDocument();
      await userEvent.click(screen.getByRole("menuitem", { name: item }));
      expect(openNoteLink).toHaveBeenLastCalledWith({ noteId: "n2" }, mode);
    }
  });

  it("Remove link keeps the text of the whole run, bold part included", async () => {
    const { onChange } = await mountNote("[one **two** three](https://example.com)");
    await rightClickLink("one two three");
    await userEvent.click(await screen.findByRole("menuitem", { name: "Remove link" }));
    await waitFor(() => expect(onChange.mock.lastCall?.slice(0, 2)).toEqual(["one **two** three", "n1"]));
  });

  it("opens clicked links through the editor's opener by their modifier, and ignores unsafe schemes", async () => {
    const openExternalUrl = vi.fn();
    const openNoteLink = vi.fn();
    await mountNote("[web](https://example.com) [note](/notes/n2) [bad](javascript:alert(1))", {
      openExternalUrl,
      internalNoteLinkHandlers: { openNoteLink },
    });
    const link = (text: string) => Array.from(document.querySelectorAll(".ProseMirror a")).find((a) => a.textContent === text)!;
    await waitFor(() => expect(link("web")).toBeTruthy());
    fireEvent.click(link("web"));
    fireEvent.click(link("note"), { shiftKey: true });
    fireEvent.click(link("note"), { ctrlKey: true });
    expect(openExternalUrl.mock.calls).toEqual([["https://example.com"]]);
    expect(openNoteLink.mock.calls).toEqual([
      [{ noteId: "n2" }, "new-window"],
      [{ noteId: "n2" }, "new-tab"],
    ]);
    // The reader keeps an unsafe destination as text, so there is nothing to click.
    expect(link("bad")).toBeUndefined();
  });
});

describe("link edit popover", () => {
  it('a request with nothing selected edits the text "Link"; saving links it to the normalised address', async () => {
    const { editor, onChange } = await mountNote("Start");
    const end = editor.state.doc.content.size - 1;
    requestEdit(editor, { from: end, to: end });
    expect(await screen.findByRole("textbox", { name: "Title" })).toHaveValue("Link");
    await userEvent.type(screen.getByRole("textbox", { name: "Link address" }), "example.com/a b{Enter}");
    await waitFor(() => expect(onChange).toHaveBeenLastCalledWith("Start[Link](https://example.com/a%20b)", "n1"));
    expect(screen.queryByRole("textbox", { name: "Title" })).toBeNull();
  });

  it("saving with an empty address leaves the text without a link", async () => {
    const { editor, onChange } = await mountNote("[word](https://example.com)");
    act(() => {
      editor.commands.setTextSelection({ from: 1, to: 5 });
    });
    requestEdit(editor, { from: 1, to: 5 });
    const address = await screen.findByRole("textbox", {
      name: "Link address",
    });
    expect(address).toHaveValue("https://example.com");
    await userEvent.clear(address);
    await userEvent.click(screen.getByRole("button", { name: "Save link" }));
    await waitFor(() => expect(onChange.mock.lastCall?.slice(0, 2)).toEqual(["word", "n1"]));
  });

  it("Edit from the menu switches to the popover; Escape closes it without a change", async () => {
    const { editor, onChange } = await mountNote("[word](https://example.com)");
    await rightClickLink("word");
    await userEvent.click(screen.getByRole("menuitem", { name: "Edit" }));
    const title = await screen.findByRole("textbox", { name: "Title" });
    expect(title).toHaveValue("word");
    await userEvent.type(title, "s{Escape}");
    await waitFor(() => expect(screen.queryByRole("textbox", { name: "Title" })).toBeNull());
    expect(editor.getText()).toBe("word");
    for (const [markdown] of onChange.mock.calls) expect(markdown).toBe("[word](https://example.com)");
  });

  it('note mode searches notes, shows its hints, and choosing a note replaces "Link" by its title', async () => {
    const searchNotes = vi.fn(async (query: string) =>
      query === "pla"
        ? [
            { id: "n2", title: "Plans" },
            { id: "n3", title: "" },
          ]
        : [],
    );
    const { editor, onChange } = await mountNote("Start", {
      internalNoteLinkHandlers: { searchNotes },
    });
    const end = editor.state.doc.content.size - 1;
    requestEdit(editor, { from: end, to: end }, "note");
    const search = await screen.findByRole("textbox", { name: "Search notes" });
    expect(screen.getByRole("listbox")).toHaveTextContent("Type to search notes.");
    await userEvent.type(search, "zzz");
    await waitFor(() => expect(screen.getByRole("listbox")).toHaveTextContent("No notes found."));
    await userEvent.clear(search);
    await userEvent.type(search, "pla");
    expect(await screen.findByRole("option", { name: "Untitled note" })).toBeInTheDocument();
    await userEvent.keyboard("{Enter}");
    await waitFor(() => expect(screen.getByRole("textbox", { name: "Title" })).toHaveValue("Plans"));
    await userEvent.click(screen.getByRole("button", { name: "Save link" }));
    await waitFor(() => expect(onChange).toHaveBeenLastCalledWith("Start[Plans](/notes/n2)", "n1"));
    expect(searchNotes).toHaveBeenCalledWith("pla");
  });
});
