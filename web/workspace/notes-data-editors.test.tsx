// Two windows of one note, each with its real editor bound to its own notes engine, on one
// store: the words each window types reach the store and both editors, whatever the order
// of the windows' reports and saves.
import { QueryClient } from "@tanstack/react-query";
import type { Editor as TiptapEditor } from "@tiptap/core";
import { act, render } from "@testing-library/react";
import { createRef, useSyncExternalStore } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Editor, type EditorHandle } from "@/editor/editor";
import type { NoteNotice } from "@/store/conflict-copies";
import { noteService, queryKeys } from "@/store";
import { resetStores } from "@/store/get-store";
import { resetBrowserLocalState } from "@/store/memory-store";
import { NotesDataEngine, type NotesSyncMessage } from "./notes-data";

const ORG = "org-1";

beforeEach(() => {
  resetStores("browser-local-state");
  resetBrowserLocalState();
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-03-01T10:00:00.000Z"));
});

afterEach(() => {
  vi.useRealTimers();
});

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

/** One window: its engine and its editor showing the note as the engine holds it. */
function WindowEditor({ engine, noteId, handle }: { engine: NotesDataEngine; noteId: string; handle: React.Ref<EditorHandle> }) {
  useSyncExternalStore(engine.subscribe, engine.getVersion);
  const listed = engine.getListed(noteId);
  const content = engine.getLocalText(noteId);
  if (!listed || content === undefined) return null;
  return (
    <Editor
      ref={handle}
      note={{ id: noteId, title: listed.title, content, metadata: {} }}
      onChange={(markdown, id, editedAt, from) => engine.updateNoteContent(id, markdown, editedAt, from)}
    />
  );
}

async function openWindows(content: string) {
  const note = await noteService.create({ organizationId: ORG, title: "Together", content });
  const notices: NoteNotice[] = [];
  // The host's event bus: a window hands over its editor's unreported text before it
  // takes another window's message, as the page does.
  const handlers = new Map<string, (message: NotesSyncMessage) => void>();
  const handles = new Map<string, React.RefObject<EditorHandle | null>>();
  const bus = {
    emit: (message: NotesSyncMessage) => {
      for (const [session, handler] of handlers) {
        if (session === message.sourceSessionId) continue;
        handles.get(session)?.current?.flushPendingChange();
        handler(message);
      }
    },
  };
  const windows: { session: string; engine: NotesDataEngine; view: ReturnType<typeof render> }[] = [];
  for (const session of ["main", "second"]) {
    const queryClient = new QueryClient();
    const engine = new NotesDataEngine({
      queryClient,
      organizationId: ORG,
      sourceSessionId: session,
      bus: {
        emit: bus.emit,
        subscribe: (handler) => {
          handlers.set(session, handler);
          return () => handlers.delete(session);
        },
      },
      services: { announceNotice: (notice) => void notices.push(notice), deleteNoteAttachments: async () => {} },
    });
    engine.start();
    queryClient.setQueryData(queryKeys.Notes.All(ORG), await engine.fetchList());
    await engine.ensureNoteContentLoaded(note.id);
    const handle = createRef<EditorHandle>();
    handles.set(session, handle);
    const view = render(<WindowEditor engine={engine} noteId={note.id} handle={handle} />);
    windows.push({ session, engine, view });
  }
  await settle(20);
  const editorOf = (index: number): TiptapEditor =>
    (windows[index]!.view.container.querySelector('[data-testid="pennova-editor-content"]') as unknown as { editor: TiptapEditor }).editor;
  const shown = (index: number) => {
    const doc = editorOf(index).state.doc;
    return doc.textBetween(0, doc.content.size, "\n\n");
  };
  /** Types `text` key by key at the end of paragraph `paragraph` of window `index`, `gap` ms apart. */
  const typeAtEnd = async (index: number, paragraph: number, text: string, gap: number) => {
    for (const char of text) {
      const editor = editorOf(index);
      let end = 0;
      editor.state.doc.forEach((node, offset, at) => {
        if (at === paragraph) end = offset + 1 + node.content.size;
      });
      act(() => {
        editor.view.dispatch(editor.state.tr.insertText(char, end));
      });
      await settle(gap);
    }
  };
  return { note, notices, windows, editorOf, shown, typeAtEnd };
}

// Real editors: slow on a busy machine, though the clock the windows see is a fake one.
describe("two windows typing into one note", { timeout: 60_000 }, () => {
  // Per round: the main window types at the end of the first paragraph, then, `pause` ms
  // after its last key, the second window at the end of the last one.
  it.each([
    ["neither has reported when the other types", 15, 100],
    ["each has reported but neither saved", 15, 300],
    ["one saves while the other types", 40, 450],
  ])("keeps every word of both windows, with no conflict copy, when %s", async (_case, keyGap, pause) => {
    const { note, notices, windows, shown, typeAtEnd } = await openWindows("Top line.\n\nBottom line.");
    const mainWords: string[] = [];
    const secondWords: string[] = [];
    for (let round = 1; round <= 5; round += 1) {
      mainWords.push(`main${round}`);
      await typeAtEnd(0, 0, ` main${round}`, keyGap);
      await settle(pause);
      secondWords.push(`second${round}`);
      await typeAtEnd(1, 1, ` second${round}`, keyGap);
      await settle(pause);
    }
    await settle(5000);
    for (const { engine } of windows) await act(() => engine.flushAllPendingSaves());
    await settle(5000);

    const expected = `Top line. ${mainWords.join(" ")}\n\nBottom line. ${secondWords.join(" ")}`;
    const stored = await noteService.get({ organizationId: ORG, noteId: note.id });
    expect({ stored: stored?.content, main: shown(0), second: shown(1), notices }).toEqual({
      stored: expected,
      main: expected,
      second: expected,
      notices: [],
    });
  });

  it("keeps both versions when the windows type at the same place, and says so", async () => {
    const { note, notices, shown, typeAtEnd } = await openWindows("Top line.\n\nBottom line.");
    await typeAtEnd(0, 0, " alpha", 15);
    await typeAtEnd(1, 0, " beta", 15);
    await settle(5000);

    const stored = (await noteService.get({ organizationId: ORG, noteId: note.id }))!.content;
    const copies = (await noteService.listSummaries({ organizationId: ORG })).filter((summary) => summary.id !== note.id);
    expect(notices).toEqual([{ kind: "conflict-copy", organizationId: ORG, noteId: copies[0]!.id, title: copies[0]!.title }]);
    expect(copies).toHaveLength(1);
    const copy = (await noteService.get({ organizationId: ORG, noteId: copies[0]!.id }))!.content;
    expect([stored, copy].sort()).toEqual(["Top line. alpha\n\nBottom line.", "Top line. beta\n\nBottom line."]);
    // Both windows show the note as stored.
    expect([shown(0), shown(1)]).toEqual([stored, stored]);
  });
});
