// The note format: reading and writing a note's markdown, the directive codecs and the
// attribute normal forms. No React here: the editor, clipboard, text helpers, export and
// tests all use these same functions.
export * from "./attributes";
export * from "./directives";
export * from "./safety";
export * from "./video-url";
export { formatExtensions, noteSchema, pageOrigin, HIGHLIGHT_CLASS, TASK_ITEM_CLASS, TASK_LIST_CLASS, VIDEO_FRAME_CLASS } from "./schema";
export {
  loadMarkdown,
  markdownToHtml,
  normalizeLineEnds,
  noteMarkdownIt,
  parseMarkdown,
  parseNoteHtml,
  plainTextDocument,
  sanitizeNoteHtml,
  type LoadedDocument,
} from "./reader";
export { serializeMarkdown, writesNothing, type WriteOptions } from "./writer";
