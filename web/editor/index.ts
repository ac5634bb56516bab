// What the editor's neighbours use of it. The editor itself loads when first shown
// (`LazyEditor`); nothing here pulls in its code.
export type { EditorHandle, EditorNote, EditorProps } from "./editor";
export { LazyEditor } from "./lazy-editor";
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
export { buildFallbackLinkMetadata, fetchLinkMetadata } from "./links/fetch-link-metadata";
export {
  LINK_EDIT_REQUEST_EVENT,
  openLink,
  normalizeLinkHref,
  type InternalNoteLinkHandlers,
  type LinkEditRequestDetail,
} from "./links/link-helpers";
