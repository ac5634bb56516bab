// The note editor on one note of the host's notes.db, injected into the real host's page
// for the end-to-end test: edits are saved through the note service as the note view
// saves them; never shipped.
import { createRoot } from "react-dom/client";
import { useEffect, useState } from "react";
import { Editor, type EditorNote } from "@/editor/editor";
import { fetchLinkMetadata } from "@/editor/links/fetch-link-metadata";
import { noteService } from "@/store/services";
import "./editor-page.css";

declare global {
  interface Window {
    __ED_QUERY__?: string;
    __edPage?: {
      saved: number;
      search: (query: string) => Promise<string[]>;
      open: (title: string, content: string) => Promise<string>;
    };
  }
}

const params = new URLSearchParams(window.__ED_QUERY__ ?? "");
document.documentElement.classList.remove("light", "dark");
document.documentElement.classList.add(params.get("theme") === "dark" ? "dark" : "light");
const organizationId = params.get("orgId") ?? "e2e-org";
// Link previews only where a test serves the pages on loopback (never the network).
const linkPreviews = params.get("linkPreviews") === "1";

const page = {
  saved: 0,
  search: async (query: string) => (await noteService.search({ organizationId, query })).map((result) => result.note.id),
  /** Stores a note with the given text and opens it in the editor; answers its id. */
  open: async (title: string, content: string) => {
    const note = await noteService.create({ organizationId, title, content });
    createRoot(document.getElementById("ed-root")!).render(<EditorPage noteId={note.id} />);
    return note.id;
  },
};
window.__edPage = page;

function EditorPage({ noteId }: { noteId: string }) {
  const [note, setNote] = useState<EditorNote | null>(null);
  useEffect(() => {
    void noteService.get({ organizationId, noteId }).then((loaded) => loaded && setNote(loaded));
  }, [noteId]);
  return (
    <div className="h-svh bg-background pt-8 text-foreground">
      <Editor
        note={note}
        enableTableOfContents
        fetchLinkMetadata={linkPreviews ? fetchLinkMetadata : undefined}
        onChange={async (markdown, id) => {
          if (!note || id !== note.id) return;
          const saved = await noteService.updateCore({ organizationId, noteId: id, title: note.title, content: markdown });
          page.saved++;
          setNote(saved);
        }}
        onTitleCommit={async (title) => {
          if (!note) return;
          setNote(
            await noteService.updateCore({ organizationId, noteId: note.id, title: title.trim() || "Untitled", content: note.content }),
          );
        }}
      />
    </div>
  );
}
