import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { Editor as TiptapEditor } from "@tiptap/core";
import { Slice } from "@tiptap/pm/model";
import { TextSelection } from "@tiptap/pm/state";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toast } from "@/ui/toast";
import { Editor } from "../editor";
import { readPastedImage, uploadErrorText } from "./paste-files";
import { editorOf, installRangeLayout, settle } from "./test-dom";

installRangeLayout();
window.scrollBy = () => undefined;

// A paste whose event carries no data, as the web view hands over what the
// clipboard offers only in forms it does not pass on; `read` answers the
// clipboard's own read.
function pasteWithNoData(editor: { view: { dom: HTMLElement } }, read: () => Promise<unknown>): Event {
  Object.defineProperty(navigator, "clipboard", { value: { read }, configurable: true });
  const event = new Event("paste", { bubbles: true, cancelable: true }) as Event & { clipboardData: unknown };
  event.clipboardData = { getData: () => "", files: [], types: [], items: [] };
  act(() => {
    editor.view.dom.dispatchEvent(event);
  });
  return event;
}

describe("readPastedImage", () => {
  it.each([
    ["https://cdn.example/a/photo.PNG", false, { kind: "address", src: "https://cdn.example/a/photo.PNG" }],
    ["  https://cdn.example/p.webp?size=2  ", false, { kind: "address", src: "https://cdn.example/p.webp?size=2" }],
    ["photo.png", false, null],
    ["see https://cdn.example/p.png", false, null],
    ["https://cdn.example/p.png", true, null],
    ["javascript:alert(1)//.png", false, null],
    ["blob:https://app.example/0b1c", false, { kind: "upload", src: "blob:https://app.example/0b1c" }],
    ["data:image/png;base64,iVBORw0KGgo=", false, { kind: "upload", src: "data:image/png;base64,iVBORw0KGgo=" }],
    ["data:image/svg+xml;base64,PHN2Zz4=", false, null],
  ])("%j (in code: %s)", (text, inCode, expected) => {
    expect(readPastedImage(text, inCode)).toEqual(expected);
  });
});

describe("uploadErrorText", () => {
  it.each([
    [new Error("  disk full  "), "disk full"],
    [new Error(""), "Upload failed"],
    [undefined, "Upload failed"],
    [new Error("x".repeat(200)), "x".repeat(117) + "..."],
  ])("%#", (error, expected) => {
    expect(uploadErrorText(error)).toBe(expected);
  });
});

function paste(editor: TiptapEditor, data: Record<string, string>, files: File[] = []) {
  const event = new Event("paste", { bubbles: true, cancelable: true }) as Event & { clipboardData: unknown };
  event.clipboardData = { getData: (type: string) => data[type] ?? "", files, types: Object.keys(data), items: [] };
  act(() => {
    editor.view.dom.dispatchEvent(event);
  });
}

const attachments = (editor: TiptapEditor) => {
  const found: Record<string, unknown>[] = [];
  editor.state.doc.descendants((node) => {
    if (node.type.name === "fileAttachment") found.push(node.attrs);
  });
  return found;
};

describe("pasting files and image addresses", { timeout: 20000 }, () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function mount(addFile?: (file: File) => Promise<unknown>) {
    render(
      <Editor note={{ id: "n1", title: "T", content: "" }} attachmentHandlers={addFile ? { addFile: addFile as never } : undefined} />,
    );
    await settle();
    const editor = editorOf();
    act(() => {
      editor.commands.focus("end");
    });
    return editor;
  }

  it("inserts one uploading block per pasted file and settles each by its own result", async () => {
    const results: Record<string, () => Promise<unknown>> = {
      "a.pdf": async () => ({ id: "att-1", name: "a.pdf" }),
      "b.pdf": async () => ({ name: "b.pdf" }),
      "c.pdf": async () => {
        throw new Error("y".repeat(200));
      },
    };
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const editor = await mount(async (file) => {
      await gate;
      return results[file.name]();
    });
    paste(
      editor,
      {},
      ["a.pdf", "b.pdf", "c.pdf"].map((name) => new File(["x"], name, { type: "application/pdf" })),
    );
    expect(attachments(editor).map((attrs) => [attrs.status, String(attrs.id).startsWith("pending:")])).toEqual([
      ["uploading", true],
      ["uploading", true],
      ["uploading", true],
    ]);
    release();
    await settle();
    const byName = Object.fromEntries(attachments(editor).map((attrs) => [attrs.name, attrs]));
    expect(byName["a.pdf"]).toMatchObject({ id: "att-1", status: "ready", error: null });
    expect(byName["b.pdf"]).toMatchObject({ status: "error", error: "Upload failed" });
    expect(byName["c.pdf"]).toMatchObject({ status: "error", error: "y".repeat(117) + "..." });
  });

  it("inserts an image for one pasted image address", async () => {
    const editor = await mount();
    paste(editor, { "text/plain": "https://cdn.example/photo.png" });
    expect(editor.state.doc.child(0).type.name).toBe("image");
    expect(editor.state.doc.child(0).attrs.src).toBe("https://cdn.example/photo.png");
  });

  it("uploads a pasted blob: image as an attachment instead of storing its address", async () => {
    const addFile = vi.fn(async (file: File) => ({ id: "att-7", name: file.name, type: file.type }));
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => ({ blob: async () => new Blob(["png"], { type: "image/png" }) })),
    );
    const editor = await mount(addFile);
    paste(editor, { "text/plain": "blob:https://app.example/123" });
    await settle();
    expect(addFile).toHaveBeenCalledWith(expect.objectContaining({ name: "Pasted image.png", type: "image/png" }));
    expect(attachments(editor)).toEqual([expect.objectContaining({ id: "att-7", status: "ready" })]);
    expect(JSON.stringify(editor.getJSON())).not.toContain("blob:");
    vi.unstubAllGlobals();
  });
});

vi.mock("@/ui/toast", () => ({ toast: { error: vi.fn() } }));

interface DropItem {
  file?: File;
  folder?: boolean;
}

/** A drop's data as the web view hands it: file items (folders among them) and text types. */
function dropData(items: DropItem[], text: Record<string, string> = {}) {
  return {
    items: items.map((item) => ({
      kind: "file",
      getAsFile: () => item.file ?? null,
      webkitGetAsEntry: () => ({ isDirectory: !!item.folder }),
    })),
    files: items.flatMap((item) => (item.file ? [item.file] : [])),
    getData: (type: string) => text[type] ?? "",
  };
}

function drop(editor: TiptapEditor, data: ReturnType<typeof dropData>, moved = false): boolean {
  const event = new Event("drop", { bubbles: true, cancelable: true }) as Event & { dataTransfer: unknown };
  event.dataTransfer = data;
  let handled = false;
  act(() => {
    handled = !!editor.view.someProp("handleDrop", (handle) => handle(editor.view, event as DragEvent, Slice.empty, moved));
  });
  return handled;
}

describe("pasting a bare image the web view hides from the page", { timeout: 20000 }, () => {
  afterEach(() => Reflect.deleteProperty(navigator, "clipboard"));

  it.each([
    [
      "an image is stored as an attachment",
      [{ types: ["image/png"], blob: new Blob(["png"], { type: "image/png" }) }],
      ["Pasted image.png"],
    ],
    ["anything else inserts nothing", [{ types: ["image/svg+xml"], blob: new Blob(["<svg/>"], { type: "image/svg+xml" }) }], []],
  ])("%s", async (_name, items, names) => {
    render(
      <Editor
        note={{ id: "n1", title: "T", content: "" }}
        attachmentHandlers={{ addFile: async (file) => ({ id: "att-1", name: file.name }) }}
      />,
    );
    const editor = await waitFor(() => editorOf());
    const read = vi.fn(async () => items.map((item) => ({ types: item.types, getType: async () => item.blob })));
    const event = pasteWithNoData(editor, read);
    expect(event.defaultPrevented).toBe(true);
    await waitFor(() => expect(read).toHaveBeenCalled());
    await waitFor(() =>
      expect(attachments(editor).map((attrs) => [attrs.name, attrs.status])).toEqual(names.map((name) => [name, "ready"])),
    );
    expect(JSON.stringify(editor.getJSON())).not.toContain('"type":"image"');
  });
});

describe("pasting text the web view hides from the page", { timeout: 20000 }, () => {
  afterEach(() => {
    Reflect.deleteProperty(navigator, "clipboard");
    vi.unstubAllGlobals();
  });

  it("reads the text from the clipboard and pastes it as usual", async () => {
    // The page's own clipboard objects, which the test document lacks.
    class TestDataTransfer {
      private data = new Map<string, string>();
      files = [];
      items = [];
      get types() {
        return [...this.data.keys()];
      }
      setData(type: string, value: string) {
        this.data.set(type, value);
      }
      getData(type: string) {
        return this.data.get(type) ?? "";
      }
    }
    class TestClipboardEvent extends Event {
      clipboardData: TestDataTransfer | null;
      constructor(type: string, init: { clipboardData?: TestDataTransfer } = {}) {
        super(type, { bubbles: true, cancelable: true });
        this.clipboardData = init.clipboardData ?? null;
      }
    }
    vi.stubGlobal("DataTransfer", TestDataTransfer);
    vi.stubGlobal("ClipboardEvent", TestClipboardEvent);
    render(<Editor note={{ id: "n1", title: "T", content: "" }} />);
    const editor = await waitFor(() => editorOf());
    // A clipboard entry's text (the test document's blobs cannot be read as text).
    const text = { type: "text/plain", text: async () => "**Packed** the tent" };
    const read = vi.fn(async () => [{ types: ["text/plain"], getType: async () => text }]);
    const event = pasteWithNoData(editor, read);
    expect(event.defaultPrevented).toBe(true);
    await waitFor(() => expect(editor.getText()).toContain("Packed the tent"));
    expect(JSON.stringify(editor.getJSON())).toContain('"type":"bold"');
  });
});

describe("dropping files, folders and image addresses", { timeout: 20000 }, () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.mocked(toast.error).mockClear();
  });
  afterEach(() => vi.useRealTimers());

  async function mount() {
    const addFile = vi.fn(async (file: File) => ({ id: `att-${file.name}`, name: file.name, type: file.type }));
    render(<Editor note={{ id: "n1", title: "T", content: "Start" }} attachmentHandlers={{ addFile }} />);
    await settle();
    const editor = editorOf();
    act(() => {
      editor.commands.focus("end");
    });
    return { editor, addFile };
  }

  const pdf = (name: string) => new File(["x"], name, { type: "application/pdf" });

  it.each([
    ["two folders and a file", [{ folder: true }, { folder: true }, { file: pdf("a.pdf") }], "Folders are not supported.", ["a.pdf"]],
    ["one folder", [{ folder: true }], "Folder uploads are not supported.", []],
    ["two files", [{ file: pdf("a.pdf") }, { file: pdf("b.pdf") }], null, ["a.pdf", "b.pdf"]],
  ])("%s", async (_name, items, message, inserted) => {
    const { editor, addFile } = await mount();
    expect(drop(editor, dropData(items))).toBe(true);
    await settle();
    expect(vi.mocked(toast.error).mock.calls).toEqual(message ? [[message]] : []);
    expect(addFile).toHaveBeenCalledTimes(inserted.length);
    expect(attachments(editor).map((attrs) => [attrs.name, attrs.status])).toEqual(inserted.map((name) => [name, "ready"]));
  });

  it.each([
    ["an image address in a URI list", { "text/uri-list": "# dragged\r\nhttps://cdn.example/cat.png\r\n" }, "https://cdn.example/cat.png"],
    ["an image address as plain text", { "text/plain": "https://cdn.example/dog.webp" }, "https://cdn.example/dog.webp"],
    ["a page address", { "text/uri-list": "https://example.com/page" }, null],
    ["words", { "text/plain": "just some words" }, null],
  ])("drops %s", async (_name, text, src) => {
    const { editor } = await mount();
    expect(drop(editor, dropData([], text))).toBe(src !== null);
    const images: string[] = [];
    editor.state.doc.descendants((node) => {
      if (node.type.name === "image") images.push(node.attrs.src);
    });
    expect(images).toEqual(src ? [src] : []);
  });

  it("leaves content moved within the note to the editor", async () => {
    const { editor, addFile } = await mount();
    expect(drop(editor, dropData([{ file: pdf("a.pdf") }]), true)).toBe(false);
    expect(addFile).not.toHaveBeenCalled();
  });
});

describe("a failed upload changes nothing but its own block", { timeout: 20000 }, () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const diskFull = () => Object.assign(new Error("ENOSPC: no space left on device, write"), { code: "ENOSPC" });
  const paragraphs = (editor: TiptapEditor) => {
    const found: string[] = [];
    editor.state.doc.forEach((node) => {
      if (node.type.name === "paragraph") found.push(node.textContent);
    });
    return found;
  };

  // Where the person's selection was when the file came in: a caret, a selected
  // paragraph's text, and a selection across two paragraphs.
  it.each([
    ["a caret at the end of a paragraph", 7, 7],
    ["a selected paragraph", 5, 7],
    ["a selection across paragraphs", 2, 7],
  ])("with %s, neighbours stay and Retry sends the file again", async (_name, from, to) => {
    let full = true;
    const addFile = vi.fn(async (file: File) => {
      if (full) throw diskFull();
      return { id: "att-1", name: file.name, type: file.type };
    });
    render(<Editor note={{ id: "n1", title: "T", content: "aa\n\nbb\n\ncc" }} attachmentHandlers={{ addFile }} />);
    await settle();
    const editor = editorOf();
    act(() => {
      editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, from, to)));
    });
    paste(editor, {}, [new File(["x"], "big.bin", { type: "application/octet-stream" })]);
    await settle();
    expect(paragraphs(editor)).toEqual(["aa", "bb", "cc"]);
    expect(attachments(editor)).toEqual([
      expect.objectContaining({ name: "big.bin", status: "error", error: "ENOSPC: no space left on device, write" }),
    ]);
    const retry = screen.getByRole("button", { name: "Retry" });

    full = false;
    fireEvent.click(retry);
    await settle();
    expect(addFile).toHaveBeenCalledTimes(2);
    expect(attachments(editor)).toEqual([expect.objectContaining({ id: "att-1", name: "big.bin", status: "ready", error: null })]);
    expect(paragraphs(editor)).toEqual(["aa", "bb", "cc"]);
    expect(screen.queryByRole("button", { name: "Retry" })).toBeNull();
  });

  it("dropped files go where they were dropped, not in place of the selection", async () => {
    const addFile = vi.fn(async () => {
      throw diskFull();
    });
    render(<Editor note={{ id: "n1", title: "T", content: "aa\n\nbb" }} attachmentHandlers={{ addFile }} />);
    await settle();
    const editor = editorOf();
    act(() => {
      editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 5, 7)));
    });
    vi.spyOn(editor.view, "posAtCoords").mockReturnValue({ pos: 3, inside: -1, affinity: 1 });
    expect(drop(editor, dropData([{ file: new File(["x"], "a.pdf", { type: "application/pdf" }) }]))).toBe(true);
    await settle();
    expect(editor.state.doc.toJSON().content.map((node: { type: string }) => node.type)).toEqual([
      "paragraph",
      "fileAttachment",
      "paragraph",
    ]);
    expect(paragraphs(editor)).toEqual(["aa", "bb"]);
  });
});
