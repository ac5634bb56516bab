// The versions of this device that lose under last-writer-wins: an edit the
// service refused as older than its own version, and an unsent edit a pulled
// version replaced. Each is kept as a conflict copy, and the user is told.
import { saveConflictCopyInDatabase, type LosingVersion, type NoteNotice } from "@/store/conflict-copies";
import type { Note, NoteSettings } from "@/store/records";
import type { SyncPayload } from "./protocol";
import { hasOtherQueuedOperation, type PendingSyncOperation } from "./queue";

/** The rejection code of an operation older than the service's version of its record. */
export const STALE_OPERATION_CODE = "stale_operation";

const textOr = (value: unknown, fallback: string) => (typeof value === "string" ? value : fallback);
const nullableText = (value: unknown) => (typeof value === "string" ? value : null);

function fromPayload(organizationId: string, noteId: string, payload: SyncPayload, deviceName: string): LosingVersion {
  return {
    organizationId,
    noteId,
    title: textOr(payload.title, ""),
    content: textOr(payload.content, ""),
    folderId: nullableText(payload.folder_id),
    settings: (payload.settings as NoteSettings | undefined) ?? null,
    contentCiphertext: nullableText(payload.content_ciphertext),
    contentIv: nullableText(payload.content_iv),
    contentAuthTag: nullableText(payload.content_auth_tag),
    contentEncryptionVersion: typeof payload.content_encryption_version === "number" ? payload.content_encryption_version : null,
    locked: payload.locked === true,
    deviceName,
  };
}

function fromNote(organizationId: string, note: Note, deviceName: string): LosingVersion {
  return {
    organizationId,
    noteId: note.id,
    title: note.title,
    content: note.content,
    folderId: note.folder_id,
    settings: note.settings,
    contentCiphertext: note.content_ciphertext ?? null,
    contentIv: note.content_iv ?? null,
    contentAuthTag: note.content_auth_tag ?? null,
    contentEncryptionVersion: note.content_encryption_version ?? null,
    locked: note.locked,
    deviceName,
    dropUnsent: true,
  };
}

/**
 * The refused note edits whose text nothing else on this device carries on: an edit
 * queued after one that was refused holds the refused one's text and goes out in its
 * turn. Read before the pulled versions are written, which may drop such later edits.
 */
export async function losingStaleEdits(operations: PendingSyncOperation[], organizationId: string): Promise<PendingSyncOperation[]> {
  const losing: PendingSyncOperation[] = [];
  for (const operation of operations) {
    if (operation.entityType !== "note" || operation.operationType === "delete") continue;
    const superseded = await hasOtherQueuedOperation({
      organizationId,
      entityType: "note",
      entityId: operation.entityId,
      exceptId: operation.id,
    });
    if (!superseded) losing.push(operation);
  }
  return losing;
}

export interface KeptVersions {
  copies: Note[];
  notices: NoteNotice[];
}

/** Keeps each losing version as a conflict copy (see `saveConflictCopy`); answers the copies made and the notices to show. */
export async function keepLosingVersions(
  organizationId: string,
  deviceName: string,
  losing: { refused?: PendingSyncOperation[]; overwritten?: Note[] },
): Promise<KeptVersions> {
  const versions = [
    ...(losing.overwritten ?? []).map((note) => fromNote(organizationId, note, deviceName)),
    ...(losing.refused ?? []).map((operation) => fromPayload(organizationId, operation.entityId, operation.payload, deviceName)),
  ];
  const kept: KeptVersions = { copies: [], notices: [] };
  for (const version of versions) {
    const copy = await saveConflictCopyInDatabase(version);
    if (!copy) continue;
    kept.copies.push(copy);
    kept.notices.push({ kind: "conflict-copy", organizationId, noteId: copy.id, title: copy.title });
  }
  return kept;
}
