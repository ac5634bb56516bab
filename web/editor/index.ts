// The note editor and what its neighbours use of it.
export { Editor, EditorTitleInput, TableOfContents, type EditorHandle, type EditorNote, type EditorProps } from "./editor";
export {
  EditorFormattingActionProvider,
  useEditorFormattingAction,
  useRegisterAutoFormatNoteHandler,
  useRegisterOpenFindHandler,
  useRegisterOpenReplaceHandler,
} from "./formatting-actions";
export { EditorIconButton, ElementActionsMenu } from "./element-actions-menu";
export { FileAttachmentCard, ImageView, removeWhenUnreferenced } from "./attachments";
export type { AttachmentHandlers } from "./extensions";
export * from "./note-text";
export { extractMarkdownHeadings } from "./heading-sections";
export { buildFallbackLinkMetadata, fetchLinkMetadata } from "./links/fetch-link-metadata";
export {
  LINK_EDIT_REQUEST_EVENT,
  openLink,
  normalizeLinkHref,
  type InternalNoteLinkHandlers,
  type LinkEditRequestDetail,
} from "./links/link-helpers";
