// Turns the note format's `::file` blocks into markdown links to the copied files.
import { parseFileDirectiveAttributes } from "@/editor/format/directives";

export interface ExportedAttachmentRef {
  id: string;
  name: string;
  mimeType: string;
  /** The copy's path from the note file. */
  relativePath: string;
  copied: boolean;
}

export interface RewriteWarning {
  attachmentId: string;
  message: string;
}

const FILE_DIRECTIVE = /^[ \t]*::file\{(.*)\}[ \t]*\r?\n[ \t]*::[ \t]*\r?$/gm;
const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

function escapeLinkText(name: string): string {
  return name.replace(/[\\[\]]/g, (ch) => `\\${ch}`);
}

function encodeLinkPath(path: string): string {
  return encodeURI(path.replace(LONE_SURROGATE, "\ufffd")).replace(/\(/g, "%28").replace(/\)/g, "%29");
}

export function rewriteAttachmentDirectives(
  markdown: string,
  attachments: ReadonlyMap<string, ExportedAttachmentRef>,
): { markdown: string; warnings: RewriteWarning[] } {
  const warnings: RewriteWarning[] = [];
  const rewritten = markdown.replace(FILE_DIRECTIVE, (block, attributes: string) => {
    const id = parseFileDirectiveAttributes(attributes)?.id;
    if (!id) return block;
    const attachment = attachments.get(id);
    if (!attachment) {
      warnings.push({ attachmentId: id, message: `Attachment reference ${id} does not match an exported attachment.` });
      return block;
    }
    const name = attachment.name || "Attachment";
    if (!attachment.copied) {
      warnings.push({
        attachmentId: id,
        message: `Attachment ${name} could not be copied and was left as an internal reference.`,
      });
      return block;
    }
    const link = `[${escapeLinkText(name)}](${encodeLinkPath(attachment.relativePath)})`;
    return attachment.mimeType.startsWith("image/") ? `!${link}` : link;
  });
  return { markdown: rewritten, warnings };
}
