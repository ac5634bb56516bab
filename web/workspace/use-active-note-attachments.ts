// The attachments of the window's active note for the details sidebar's Files tab: the
// files its text refers to, each looked up in the store, read again whenever the note, its
// text or its lock changes while the sidebar is open.
import { useCallback, useEffect, useState } from "react";
import { fileDirectiveRefs, type FileDirectiveRef } from "@/editor";
import type { FileAttachment } from "@/editor/format/attributes";
import { DEFAULT_ATTACHMENT_MIME_TYPE, renameNoteAttachment, resolveNoteAttachment } from "@/sync/attachment-files";

export const attachmentPanelTexts = {
  missing: "Missing attachment",
  loadFailed: "Failed to load attachments.",
} as const;

export interface ActiveNoteAttachmentsInput {
  /** Whether the details sidebar is open: nothing is read while it is closed. */
  open: boolean;
  noteId: string | null;
  /** The active note's loaded text (undefined while it is not loaded). */
  content: string | undefined;
  /** The note is locked and the vault is locked: its files are not shown. */
  locked: boolean;
  organizationId: string;
}

/** How the panel reads and renames attachments; tests pass their own. */
export interface AttachmentLookup {
  resolve(attachmentId: string, organizationId: string): Promise<FileAttachment | null>;
  rename(attachmentId: string, name: string, organizationId: string): Promise<FileAttachment>;
}

const storeLookup: AttachmentLookup = {
  resolve: (attachmentId, organizationId) => resolveNoteAttachment(attachmentId, organizationId),
  rename: (attachmentId, name, organizationId) => renameNoteAttachment(attachmentId, name, organizationId),
};

export interface ActiveNoteAttachments {
  files: FileAttachment[];
  loading: boolean;
  error: string | null;
  renameFile(attachmentId: string, name: string): Promise<void>;
}

/** The entry of a reference whose attachment the store does not hold. */
export function missingAttachment(ref: FileDirectiveRef): FileAttachment {
  return {
    id: ref.id,
    name: ref.name ?? attachmentPanelTexts.missing,
    type: ref.type ?? DEFAULT_ATTACHMENT_MIME_TYPE,
    size: ref.size ?? 0,
    status: "error",
    error: attachmentPanelTexts.missing,
  };
}

/** The attachments a note's text refers to (first reference of each id), looked up in the store. */
export async function loadNoteAttachmentFiles(
  content: string,
  organizationId: string,
  lookup: AttachmentLookup = storeLookup,
): Promise<FileAttachment[]> {
  const refs = fileDirectiveRefs(content);
  return Promise.all(refs.map(async (ref) => (await lookup.resolve(ref.id, organizationId)) ?? missingAttachment(ref)));
}

/** What a run read: a note's text in an organisation. */
interface RunInputs {
  noteId: string;
  organizationId: string;
  content: string;
}

interface LoadState {
  /** The inputs the state belongs to; a state of other inputs is not shown. */
  inputs: RunInputs | null;
  files: FileAttachment[];
  loading: boolean;
  error: string | null;
}

const sameInputs = (a: RunInputs | null, b: RunInputs | null) =>
  a !== null && b !== null && a.noteId === b.noteId && a.organizationId === b.organizationId && a.content === b.content;

const failureText = (error: unknown) =>
  error instanceof Error && error.message.trim() !== "" ? error.message : attachmentPanelTexts.loadFailed;

export function useActiveNoteAttachments(
  { open, noteId, content, locked, organizationId }: ActiveNoteAttachmentsInput,
  lookup: AttachmentLookup = storeLookup,
): ActiveNoteAttachments {
  const active = open && noteId !== null && content !== undefined && !locked;
  const [state, setState] = useState<LoadState>({ inputs: null, files: [], loading: false, error: null });

  useEffect(() => {
    if (!active || noteId === null || content === undefined) return;
    const inputs: RunInputs = { noteId, organizationId, content };
    let current = true;
    setState({ inputs, files: [], loading: true, error: null });
    loadNoteAttachmentFiles(content, organizationId, lookup).then(
      (files) => current && setState({ inputs, files, loading: false, error: null }),
      (error: unknown) => current && setState({ inputs, files: [], loading: false, error: failureText(error) }),
    );
    // A run whose inputs changed meanwhile is dropped.
    return () => {
      current = false;
    };
  }, [active, content, lookup, noteId, organizationId]);

  const renameFile = useCallback(
    async (attachmentId: string, name: string) => {
      const renamed = await lookup.rename(attachmentId, name, organizationId);
      setState((previous) => ({ ...previous, files: previous.files.map((file) => (file.id === attachmentId ? renamed : file)) }));
    },
    [lookup, organizationId],
  );

  // Closed, without an active note or while it is locked: no files. Until the effect has
  // started the run of new inputs, they read as loading.
  if (!active) return { files: [], loading: false, error: null, renameFile };
  if (!sameInputs(state.inputs, { noteId, organizationId, content })) return { files: [], loading: true, error: null, renameFile };
  return { files: state.files, loading: state.loading, error: state.error, renameFile };
}
