// Attachment records (table note_attachments); the bytes are kept elsewhere.
import { enqueueSyncOperation } from "./sync-queue";
import type { SyncPayload } from "./sync-protocol";
import { getDatabase } from "./database";
import { noteAttachmentSchema, type NoteAttachment } from "./records";
import { readNoteAttachmentRow, readRows } from "./rows";
import { nowIso, resolveOrganizationId } from "./time";

const ATTACHMENT_COLUMNS = `id, organization_id, note_id, file_name, mime_type, size_bytes, relative_path,
  checksum_sha256, deleted_at, created_at, updated_at, sync_revision, last_synced_at`;

function queueAttachment(
  organizationId: string,
  attachmentId: string,
  operationType: "create" | "update" | "delete",
  payload: SyncPayload,
  updatedAt: string,
): Promise<void> {
  return enqueueSyncOperation({
    organizationId,
    entityType: "note_attachment",
    entityId: attachmentId,
    operationType,
    payload,
    updatedAt,
  });
}

export async function insertNoteAttachment(organizationId: string, input: NoteAttachment): Promise<NoteAttachment> {
  const organization = resolveOrganizationId(organizationId);
  const attachment = noteAttachmentSchema.parse(input);
  const db = await getDatabase();
  await db.execute(
    `INSERT INTO note_attachments (id, organization_id, note_id, file_name, mime_type, size_bytes, relative_path,
                                   checksum_sha256, deleted_at, created_at, updated_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)`,
    [
      attachment.id,
      organization,
      attachment.note_id,
      attachment.file_name,
      attachment.mime_type,
      attachment.size_bytes,
      attachment.relative_path,
      attachment.checksum_sha256,
      attachment.deleted_at ?? null,
      attachment.created_at,
      attachment.updated_at,
    ],
  );
  await queueAttachment(organization, attachment.id, "create", { ...attachment }, attachment.updated_at);
  return attachment;
}

export async function listNoteAttachments(organizationId: string, noteId: string): Promise<NoteAttachment[]> {
  const db = await getDatabase();
  const rows = await db.select(
    `SELECT ${ATTACHMENT_COLUMNS} FROM note_attachments
      WHERE note_id = $1 AND organization_id = $2 AND deleted_at IS NULL
      ORDER BY created_at ASC`,
    [noteId, resolveOrganizationId(organizationId)],
  );
  return readRows(rows, readNoteAttachmentRow, "attachment");
}

export async function getNoteAttachmentById(organizationId: string, attachmentId: string): Promise<NoteAttachment | null> {
  const db = await getDatabase();
  const [row] = await db.select(
    `SELECT ${ATTACHMENT_COLUMNS} FROM note_attachments
      WHERE id = $1 AND organization_id = $2 AND deleted_at IS NULL`,
    [attachmentId, resolveOrganizationId(organizationId)],
  );
  return row ? readNoteAttachmentRow(row) : null;
}

export async function updateNoteAttachmentName(
  organizationId: string,
  input: { attachmentId: string; fileName: string },
): Promise<NoteAttachment> {
  const organization = resolveOrganizationId(organizationId);
  if (!(await getNoteAttachmentById(organization, input.attachmentId))) {
    throw new Error(`Attachment ${input.attachmentId} was not found.`);
  }
  const db = await getDatabase();
  await db.execute(`UPDATE note_attachments SET file_name = $1, updated_at = $2 WHERE id = $3 AND organization_id = $4`, [
    input.fileName,
    nowIso(),
    input.attachmentId,
    organization,
  ]);
  const attachment = await getNoteAttachmentById(organization, input.attachmentId);
  if (!attachment) throw new Error(`Attachment ${input.attachmentId} could not be loaded after rename.`);
  await queueAttachment(organization, attachment.id, "update", { ...attachment }, attachment.updated_at);
  return attachment;
}

/**
 * Marks the live records among the given ids deleted, with one time stamp, and queues a
 * delete with that stamp for every id given: one already deleted here may still be live
 * on the service (its earlier delete not sent yet, or lost).
 */
export async function softDeleteNoteAttachments(organizationId: string, attachmentIds: string[]): Promise<void> {
  if (attachmentIds.length === 0) return;
  const organization = resolveOrganizationId(organizationId);
  const now = nowIso();
  const db = await getDatabase();
  for (const id of attachmentIds) {
    await db.execute(
      `UPDATE note_attachments SET deleted_at = $1, updated_at = $1
        WHERE id = $2 AND organization_id = $3 AND deleted_at IS NULL`,
      [now, id, organization],
    );
    await queueAttachment(organization, id, "delete", { id, deleted_at: now, updated_at: now }, now);
  }
}

export function removeNoteAttachment(organizationId: string, attachmentId: string): Promise<void> {
  return softDeleteNoteAttachments(organizationId, [attachmentId]);
}
