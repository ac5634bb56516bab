// Removal of a deleted note's attachments: each record, then its file under
// the application data folder. The files of the attachment module are used
// once it exists; until then this is the workspace's own small removal.
import { isDesktopShell } from "@/lib/bridge";
import { remove } from "@/lib/fs";
import { BaseDirectory } from "@/lib/path";
import { noteAttachmentService } from "@/store";

/** Only plain names inside `attachments/`; anything else is left alone. */
export function isAttachmentPath(relativePath: string): boolean {
  return /^attachments\/[^/\\.][^/\\]*$/.test(relativePath) && !relativePath.includes("..");
}

export async function deleteNoteAttachmentFiles(organizationId: string, noteId: string): Promise<void> {
  const attachments = await noteAttachmentService.list({ organizationId, noteId });
  const failures: unknown[] = [];
  for (const attachment of attachments) {
    try {
      await noteAttachmentService.remove({ organizationId, attachmentId: attachment.id });
      if (isDesktopShell() && isAttachmentPath(attachment.relative_path)) {
        await remove(attachment.relative_path, { baseDir: BaseDirectory.AppData });
      }
    } catch (error) {
      failures.push(error);
    }
  }
  if (failures.length > 0) throw failures[0];
}
