import "@/ui/testing/dom";
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { Editor as TiptapEditor } from "@tiptap/core";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installRangeLayout } from "@/editor/input/test-dom";
import { noteAttachmentService, type Note } from "@/store";
import { resetStores } from "@/store/get-store";
import { resetBrowserLocalState } from "@/store/memory-store";
import { makeAttachment, makeNote } from "@/store/testing/fixtures";
import type { AttachmentFileDeps } from "@/sync/attachment-files";
import { toast } from "@/ui/toast";
import { NoteEditor } from "./note-view";

installRangeLayout();
window.scrollBy = () => undefined;

const ORG = "org-a";

/** The data folder as a map of relative paths to bytes. */
function memoryFiles() {
  const files = new Map<string, Uint8Array>();
  const deps: AttachmentFileDeps = {
    writeFile: async (path, bytes) => void files.set(path, bytes),
    removeFile: async (path) => void files.delete(path),
    absolutePath: async (path) => `/data/${path}`,
    openPath: async () => {},
    toAssetUrl: (path) => `asset://localhost${path}`,
    getAccessToken: async () => "token",
    renewAccessToken: async () => "token",
    fetch: async () => {
      throw new Error("no network in this test");
    },
    resolveUrl: "http://127.0.0.1:9/resolve",
    allowLoopback: true,
  };
  return { files, deps };
}

function mount(note: Note, organizationId: string | null, deps: AttachmentFileDeps) {
  const changes: string[] = [];
  render(
    <NoteEditor
      note={note}
      autoFocus={false}
      onAutoFocusHandled={() => {}}
      onChange={(markdown) => changes.push(markdown)}
      onTitleCommit={() => {}}
      emptyState={null}
      organizationId={organizationId}
      attachmentFileDeps={deps}
    />,
  );
  return changes;
}

const editorOf = () => (screen.getByTestId("pennova-editor-content") as unknown as { editor: TiptapEditor }).editor;

/** The editor once the note's text is shown in it (it is set just after mounting). */
async function shownEditor(text: string) {
  await waitFor(() => expect(editorOf()?.getText()).toContain(text));
  return editorOf();
}

/** A pasted file as the web view hands it over (jsdom's File cannot read its bytes). */
const pastedFile = (text: string, name: string, type: string) =>
  Object.assign(new File([text], name, { type }), { arrayBuffer: async () => new TextEncoder().encode(text).buffer });

function pasteFiles(editor: TiptapEditor, files: File[]) {
  const event = new Event("paste", { bubbles: true, cancelable: true }) as Event & { clipboardData: unknown };
  event.clipboardData = { getData: () => "", files, types: ["Files"], items: [] };
  act(() => {
    editor.commands.focus("end");
    editor.view.dom.dispatchEvent(event);
  });
}

const attachmentAttrs = (editor: TiptapEditor) => {
  const found: Record<string, unknown>[] = [];
  editor.state.doc.descendants((node) => {
    if (node.type.name === "fileAttachment") found.push(node.attrs);
  });
  return found;
};

// The editor's code loads the first time a note is shown; loading it here keeps
// that load (which can take seconds on a busy machine) out of each case's waits.
beforeAll(async () => {
  await import("@/editor/editor");
}, 60_000);

beforeEach(() => {
  resetStores("browser-local-state");
  resetBrowserLocalState();
});
afterEach(() => vi.restoreAllMocks());

describe("attachments in the note view", { timeout: 20_000 }, () => {
  it("stores a pasted file under attachments/ for the note's organisation and writes its directive", async () => {
    const { files, deps } = memoryFiles();
    const insert = vi.spyOn(noteAttachmentService, "insert");
    const changes = mount(makeNote({ id: "n1", content: "Plans" }), ORG, deps);
    pasteFiles(await shownEditor("Plans"), [pastedFile("%PDF-1", "plan: v2.pdf", "application/pdf")]);

    await waitFor(() => expect(attachmentAttrs(editorOf())).toEqual([expect.objectContaining({ status: "ready" })]));
    const [stored] = await noteAttachmentService.list({ organizationId: ORG, noteId: "n1" });
    expect(stored).toMatchObject({ note_id: "n1", file_name: "plan- v2.pdf", mime_type: "application/pdf", size_bytes: 6 });
    expect(stored.relative_path).toBe(`attachments/${stored.id}.pdf`);
    expect(new TextDecoder().decode(files.get(stored.relative_path))).toBe("%PDF-1");
    expect(insert).toHaveBeenCalledExactlyOnceWith(expect.objectContaining({ organizationId: ORG, note_id: "n1" }));
    await waitFor(() => expect(changes.at(-1)).toMatch(new RegExp(`::file\\{[^}]*id="?${stored.id}`)));
  });

  it("resolves an attachment card of the stored text through its organisation's record", async () => {
    const { deps } = memoryFiles();
    const get = vi.spyOn(noteAttachmentService, "get");
    await noteAttachmentService.insert({
      organizationId: ORG,
      ...makeAttachment({ id: "att-1", note_id: "n1", file_name: "report.pdf", relative_path: "attachments/att-1.pdf" }),
    });
    mount(makeNote({ id: "n1", content: '::file{id="att-1" name="old.pdf"}\n::\n' }), ORG, deps);
    // The card shows the record's name; the note's text keeps what it holds.
    expect(await screen.findByText("report.pdf")).toBeInTheDocument();
    expect(screen.queryByText("old.pdf")).toBeNull();
    expect(get).toHaveBeenCalledWith({ organizationId: ORG, attachmentId: "att-1" });
    expect(attachmentAttrs(editorOf())).toEqual([expect.objectContaining({ id: "att-1", name: "old.pdf" })]);
  });

  it("offers no file upload without an organisation", async () => {
    const { files, deps } = memoryFiles();
    mount(makeNote({ id: "n1", content: "Plans" }), null, deps);
    pasteFiles(await shownEditor("Plans"), [pastedFile("x", "a.pdf", "application/pdf")]);
    await act(async () => {});
    expect(attachmentAttrs(editorOf())).toEqual([]);
    expect(files.size).toBe(0);
  });

  const json = (status: number, body: unknown) =>
    new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
  it.each<[string, Partial<AttachmentFileDeps>, string]>([
    [
      "the service's reason when the file is neither here nor downloadable",
      { fetch: async () => json(404, { error: "not_found", error_description: "Attachment not found." }) },
      "Attachment not found.",
    ],
    [
      "that the file is not ready when the service has no address yet",
      { fetch: async () => json(200, { src: "" }) },
      "Attachment is not ready for download.",
    ],
    [
      "the opener's own reason when a downloaded file still cannot be opened",
      {
        fetch: async (url: string) =>
          url.startsWith("https://files.example/") ? new Response("bytes") : json(200, { src: "https://files.example/att-1.pdf" }),
        openPath: async () => {
          throw new Error("No application is set up for PDF files.");
        },
      },
      "No application is set up for PDF files.",
    ],
  ])("tells the person who opened an attachment %s", async (_name, overrides, message) => {
    const { deps } = memoryFiles();
    const shown = vi.spyOn(toast, "error").mockImplementation(() => "toast");
    await noteAttachmentService.insert({
      organizationId: ORG,
      ...makeAttachment({
        id: "att-1",
        note_id: "n1",
        file_name: "report.pdf",
        mime_type: "application/pdf",
        relative_path: "attachments/att-1.pdf",
      }),
    });
    const failingOpen = async () => {
      throw new Error("");
    };
    mount(makeNote({ id: "n1", content: '::file{id="att-1" name="report.pdf"}\n::\n' }), ORG, {
      ...deps,
      openPath: failingOpen,
      ...overrides,
    });
    await screen.findByText("report.pdf");
    await userEvent.click(screen.getByRole("button", { name: "Attachment actions" }));
    await userEvent.click(await screen.findByRole("menuitem", { name: "Open" }));
    await waitFor(() => expect(shown).toHaveBeenCalledExactlyOnceWith(message));
  });
});
