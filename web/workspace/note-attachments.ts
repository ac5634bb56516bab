// Removal of a deleted note's attachments. Inside the desktop host each file
// under the application data folder goes with its record; outside it there are
// only records.
import { isDesktopShell } from "@/lib/bridge";
import { noteAttachmentService } from "@/store";
import { deleteAllNoteAttachments } from "@/sync/attachment-files";

export async function deleteNoteAttachmentFiles(organizationId: string, noteId: string): Promise<void> {
  if (isDesktopShell()) return deleteAllNoteAttachments(noteId, organizationId);
  const attachments = await noteAttachmentService.list({ organizationId, noteId });
  await Promise.all(attachments.map((attachment) => noteAttachmentService.remove({ organizationId, attachmentId: attachment.id })));
}
