// The editor's extensions in their order (the order decides key handling and parsing).
import type { AnyExtension } from "@tiptap/core";
import Blockquote from "@tiptap/extension-blockquote";
import Bold from "@tiptap/extension-bold";
import Document from "@tiptap/extension-document";
import HardBreak from "@tiptap/extension-hard-break";
import Heading from "@tiptap/extension-heading";
import HorizontalRule from "@tiptap/extension-horizontal-rule";
import Italic from "@tiptap/extension-italic";
import { ListItem, ListKeymap } from "@tiptap/extension-list";
import Paragraph from "@tiptap/extension-paragraph";
import Strike from "@tiptap/extension-strike";
import Text from "@tiptap/extension-text";
import Underline from "@tiptap/extension-underline";
import { Dropcursor, Gapcursor, TrailingNode, UndoRedo } from "@tiptap/extensions";
import type { FileAttachment, LinkMetadata } from "../format/attributes";
import { Highlight, NoteBulletList, NoteCode, NoteLink, NoteOrderedList, NoteTaskList } from "../format/schema";
import { HeadingCollapse } from "../heading-sections";
import { LinkCardWithView } from "../links/link-card-view";
import { YoutubeWithView } from "../links/video-view";
import type { CollapsedSectionStateMap } from "../note-text";
import { NoteCodeBlock } from "./code-block";
import { NotePlaceholder } from "./placeholder";
import { FileAttachmentWithView, ImageWithView, NoticeWithView } from "./node-views";
import { TaskItemWithView } from "./task-items";
import { TaskListCompletedVisibility } from "./task-list-visibility";

export const DEFAULT_PLACEHOLDER = "Write something or type / for commands";

export interface AttachmentHandlers {
  addFile?: (file: File) => Promise<FileAttachment | null> | FileAttachment | null;
  resolveFileAttachment?: (id: string, attrs: FileAttachment) => Promise<FileAttachment | null> | FileAttachment | null;
  openFileAttachment?: (id: string) => void;
  downloadFileAttachment?: (id: string) => void;
  renameFileAttachment?: (id: string, name: string) => Promise<FileAttachment | void> | FileAttachment | void;
  removeFileAttachment?: (id: string) => Promise<void> | void;
}

export interface EditorExtensionOptions {
  placeholder?: string;
  attachmentHandlers?: AttachmentHandlers;
  fetchLinkMetadata?: (url: string) => Promise<LinkMetadata>;
  openExternalUrl?: (url: string) => void;
  mobileInputZoom?: boolean;
  hideCompletedChecklistItems?: boolean;
  onCollapsedSectionStateMapChange?: (map: CollapsedSectionStateMap) => void;
  readOnly?: boolean;
}

export interface BuildOptions extends EditorExtensionOptions {
  isApplyingContent: () => boolean;
  /** The editor's current options (handlers change while the editor lives). */
  getOptions: () => EditorExtensionOptions;
}

/** What link cards and video embeds use of the editor's options; read-only editors never fetch. */
function linkNodeOptions(options: BuildOptions) {
  const current = options.getOptions();
  return {
    fetchLinkMetadata: current.readOnly ? undefined : current.fetchLinkMetadata,
    openExternalUrl: current.openExternalUrl,
    mobileInputZoom: current.mobileInputZoom,
  };
}

export function buildEditorExtensions(options: BuildOptions): AnyExtension[] {
  return [
    Document,
    Paragraph,
    Text,
    Heading.configure({ levels: [1, 2, 3, 4, 5, 6] }),
    Blockquote,
    NoteBulletList,
    NoteOrderedList,
    ListItem,
    ListKeymap,
    HorizontalRule,
    HardBreak,
    Bold,
    NoteCode,
    Italic,
    Strike,
    Underline,
    Dropcursor.configure({ width: 1, color: "currentColor" }),
    Gapcursor,
    UndoRedo.configure({ depth: 100, newGroupDelay: 500 }),
    TrailingNode.configure({ node: "paragraph" }),
    HeadingCollapse.configure({
      initialCollapsedSectionStateMap: {},
      onCollapsedSectionStateMapChange: (map) => options.getOptions().onCollapsedSectionStateMapChange?.(map),
      isApplyingContent: options.isApplyingContent,
    }),
    NoteTaskList,
    TaskListCompletedVisibility.configure({ hideCompletedChecklistItems: options.hideCompletedChecklistItems ?? true }),
    TaskItemWithView,
    YoutubeWithView.configure({ getOptions: () => linkNodeOptions(options) }),
    ImageWithView,
    LinkCardWithView.configure({ getOptions: () => linkNodeOptions(options) }),
    FileAttachmentWithView.configure({
      getHandlers: () => options.getOptions().attachmentHandlers ?? {},
      isReadOnly: () => options.getOptions().readOnly === true,
    }),
    NoticeWithView,
    NoteCodeBlock,
    NoteLink,
    Highlight,
    NotePlaceholder.configure({ placeholder: options.placeholder ?? DEFAULT_PLACEHOLDER }),
  ];
}
