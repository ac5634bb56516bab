import { act, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { firstNode, mountNote } from "./testing";

// Each case drives the editor through menus: slow on a loaded machine.
vi.setConfig({ testTimeout: 30_000 });

const origin = window.location.origin;

async function frame(): Promise<HTMLIFrameElement> {
  await waitFor(() => expect(document.querySelector(".pennova-video-embed iframe")).not.toBeNull());
  return document.querySelector(".pennova-video-embed iframe") as HTMLIFrameElement;
}

async function openVideoEdit() {
  await userEvent.click(await screen.findByRole("button", { name: "Video actions" }));
  await userEvent.click(await screen.findByRole("menuitem", { name: "Edit URL" }));
  return screen.findByRole("textbox", { name: "Link address" });
}

describe("video paste rule", () => {
  it.each([
    ["a short link alone", "https://youtu.be/abc123", "https://www.youtube-nocookie.com/embed/abc123"],
    [
      "a watch address alone",
      "https://www.youtube.com/watch?v=abc123",
      `https://www.youtube-nocookie.com/embed/abc123?modestbranding=1&origin=${origin}&rel=1`,
    ],
  ])("pasting %s as plain text inserts an embed", async (_name, pasted, player) => {
    const { editor } = await mountNote("Before");
    act(() => {
      editor.commands.setTextSelection(editor.state.doc.content.size - 1);
      editor.view.pasteText(`\n${pasted}`);
    });
    expect(firstNode(editor, "youtube")?.src).toBe(pasted);
    expect((await frame()).getAttribute("src")).toBe(player);
  });

  it.each([
    ["a sentence with a video address", "watch https://youtu.be/abc123 later"],
    ["an ordinary web address", "https://example.com/watch?v=abc123"],
  ])("pasting %s leaves text", async (_name, pasted) => {
    const { editor } = await mountNote("Before");
    act(() => {
      editor.commands.setTextSelection(editor.state.doc.content.size - 1);
      editor.view.pasteText(`\n${pasted}`);
    });
    expect(firstNode(editor, "youtube")).toBeNull();
    expect(editor.getText()).toContain(pasted);
  });
});

describe("video embed view", () => {
  const stored = (src: string) => `<div data-youtube-video="">\n<iframe src="${src}" width="640" height="480"></iframe>\n</div>`;

  it("draws a stored embed's frame and offers its watch page", async () => {
    const player = `https://www.youtube-nocookie.com/embed/abc123?modestbranding=1&amp;origin=${origin}&amp;rel=1`;
    await mountNote(stored(player));
    const iframe = await frame();
    expect(iframe.getAttribute("src")).toBe(player.replaceAll("&amp;", "&"));
    expect(iframe).toHaveAttribute("title", "YouTube video");
    expect(iframe).toHaveAttribute("referrerpolicy", "strict-origin-when-cross-origin");
    expect(await openVideoEdit()).toHaveValue("https://www.youtube.com/watch?v=abc123");
  });

  it("saving another video address stores it normalised", async () => {
    const { editor } = await mountNote(stored("https://www.youtube-nocookie.com/embed/abc123"));
    const address = await openVideoEdit();
    await userEvent.clear(address);
    await userEvent.type(address, "youtu.be/xyz789{Enter}");
    expect(firstNode(editor, "youtube")?.src).toBe("https://youtu.be/xyz789");
    expect((await frame()).getAttribute("src")).toBe("https://www.youtube-nocookie.com/embed/xyz789");
  });

  it("a web address that is no video becomes a link instead of an empty player", async () => {
    const { editor, onChange } = await mountNote(stored("https://www.youtube-nocookie.com/embed/abc123"));
    const address = await openVideoEdit();
    await userEvent.clear(address);
    await userEvent.type(address, "example.com/page{Enter}");
    expect(firstNode(editor, "youtube")).toBeNull();
    await waitFor(() => expect(onChange).toHaveBeenLastCalledWith("<https://example.com/page>", "n1"));
  });

  it("a mail address is refused and the embed stays as it was", async () => {
    const { editor } = await mountNote(stored("https://www.youtube-nocookie.com/embed/abc123"));
    const address = await openVideoEdit();
    await userEvent.clear(address);
    await userEvent.type(address, "mailto:ada@example.com{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent("This address is not a video address.");
    expect(firstNode(editor, "youtube")?.src).toBe("https://www.youtube-nocookie.com/embed/abc123");
  });

  it('Display as Title uses the title typed in the popover, "YouTube" otherwise', async () => {
    const { onChange } = await mountNote(stored("https://youtu.be/abc123"));
    await openVideoEdit();
    const title = screen.getByRole("textbox", { name: "Title" });
    expect(title).toHaveValue("YouTube");
    await userEvent.clear(title);
    await userEvent.type(title, "My clip");
    await userEvent.click(await screen.findByRole("button", { name: "Video actions" }));
    await userEvent.click(await screen.findByRole("menuitem", { name: "Display as" }));
    expect(screen.queryByRole("menuitem", { name: "Video embed" })).toBeNull();
    expect(screen.queryByRole("menuitem", { name: "Refresh metadata" })).toBeNull();
    await userEvent.click(await screen.findByRole("menuitem", { name: "Title" }));
    await waitFor(() => expect(onChange).toHaveBeenLastCalledWith("[My clip](https://www.youtube.com/watch?v=abc123)", "n1"));
  });

  it("Remove video deletes the embed", async () => {
    const { editor } = await mountNote(stored("https://youtu.be/abc123"));
    await userEvent.click(await screen.findByRole("button", { name: "Video actions" }));
    await userEvent.click(await screen.findByRole("menuitem", { name: "Remove video" }));
    expect(firstNode(editor, "youtube")).toBeNull();
  });
});
