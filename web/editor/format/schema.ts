// The document model of a note: node and mark types with their attributes and HTML
// forms. The editor mounts these same extensions (with its views and behaviour added),
// so the reader, the writer and the editor share one schema.
import { type AnyExtension, getSchema, Mark, mergeAttributes, Node } from "@tiptap/core";
import Blockquote from "@tiptap/extension-blockquote";
import Bold from "@tiptap/extension-bold";
import Code from "@tiptap/extension-code";
import CodeBlock from "@tiptap/extension-code-block";
import Document from "@tiptap/extension-document";
import HardBreak from "@tiptap/extension-hard-break";
import Heading from "@tiptap/extension-heading";
import HorizontalRule from "@tiptap/extension-horizontal-rule";
import Italic from "@tiptap/extension-italic";
import Link from "@tiptap/extension-link";
import { BulletList, ListItem, OrderedList, TaskItem, TaskList } from "@tiptap/extension-list";
import Paragraph from "@tiptap/extension-paragraph";
import Strike from "@tiptap/extension-strike";
import Text from "@tiptap/extension-text";
import Underline from "@tiptap/extension-underline";
import type { Schema } from "@tiptap/pm/model";
import { cleanSize, normalizeFileAttachment, readLinkCardAttrs } from "./attributes";
import { isSafeLinkHref } from "./safety";
import { videoEmbedUrl } from "./video-url";

export const HIGHLIGHT_CLASS = "rounded-sm bg-blue-500/25 px-0.5 text-blue-900 dark:text-blue-200";
export const TASK_LIST_CLASS = "list-none pl-0 my-1.5";
export const TASK_ITEM_CLASS = "list-none";
export const VIDEO_FRAME_CLASS = "border rounded-md";

/** The page origin that video players are told about. */
export function pageOrigin(): string {
  return typeof window !== "undefined" && window.location ? window.location.origin : "";
}

function isTightList(element: HTMLElement): boolean {
  return element.getAttribute("data-tight") === "true" || element.querySelector("p") === null;
}

const tightAttribute = {
  tight: {
    default: true,
    parseHTML: (element: HTMLElement) => isTightList(element),
    renderHTML: (attrs: Record<string, unknown>) => ({ "data-tight": attrs.tight ? "true" : null }),
  },
};

function optionalText(name: string, htmlName = `data-${name}`) {
  return {
    default: null,
    parseHTML: (element: HTMLElement) => element.getAttribute(htmlName)?.trim() || null,
    renderHTML: (attrs: Record<string, unknown>) => (attrs[name] ? { [htmlName]: attrs[name] } : {}),
  };
}

function optionalNumber(name: string, htmlName = `data-${name}`) {
  return {
    default: null,
    parseHTML: (element: HTMLElement) => cleanSize(element.getAttribute(htmlName)) ?? null,
    renderHTML: (attrs: Record<string, unknown>) => (typeof attrs[name] === "number" ? { [htmlName]: String(attrs[name]) } : {}),
  };
}

export const NoteBulletList = BulletList.extend({
  addAttributes() {
    return { ...this.parent?.(), ...tightAttribute };
  },
});

export const NoteOrderedList = OrderedList.extend({
  addAttributes() {
    return {
      start: {
        default: 1,
        parseHTML: (element: HTMLElement) => {
          const value = Number.parseInt(element.getAttribute("start") ?? "", 10);
          return Number.isFinite(value) && value >= 0 ? value : 1;
        },
        renderHTML: (attrs: Record<string, unknown>) => (attrs.start !== 1 ? { start: attrs.start } : {}),
      },
      ...tightAttribute,
    };
  },
});

export const NoteTaskList = TaskList.configure({
  HTMLAttributes: { class: TASK_LIST_CLASS, "data-type": "taskList" },
});

export const NoteTaskItem = TaskItem.extend({
  parseHTML() {
    return [
      {
        tag: 'li[data-type="taskItem"]',
        priority: 51,
        // The item's own content wrapper, never a block inside it.
        contentElement: (element: HTMLElement) =>
          (Array.from(element.children).find((child) => child.tagName === "DIV" && !child.hasAttribute("data-type")) as HTMLElement) ??
          element,
      },
    ];
  },
  addAttributes() {
    return {
      checked: {
        default: false,
        keepOnSplit: false,
        parseHTML: (element: HTMLElement) => {
          const value = element.getAttribute("data-checked");
          return value === "" || value === "true";
        },
        renderHTML: (attrs: Record<string, unknown>) => ({ "data-checked": attrs.checked ? "true" : "false" }),
      },
    };
  },
}).configure({ nested: true, HTMLAttributes: { class: TASK_ITEM_CLASS, "data-type": "taskItem" } });

export const NoteCode = Code.extend({
  // Inline code keeps only a link around it.
  excludes: "bold italic strike underline highlight",
});

export const NoteLink = Link.extend({
  // Only the address and title belong to the note; target, rel and class are added when drawn.
  addAttributes() {
    return {
      href: { default: null, parseHTML: (element: HTMLElement) => element.getAttribute("href") },
      title: { default: null, parseHTML: (element: HTMLElement) => element.getAttribute("title") },
    };
  },
  parseHTML() {
    return [
      {
        tag: "a[href]",
        getAttrs: (element: HTMLElement) => {
          const href = element.getAttribute("href") ?? "";
          return isSafeLinkHref(href) ? null : false;
        },
      },
    ];
  },
}).configure({
  openOnClick: false,
  autolink: false,
  linkOnPaste: false,
  HTMLAttributes: { target: "_blank", rel: "noopener noreferrer", class: "pennova-link" },
});

export const Highlight = Mark.create({
  name: "highlight",
  parseHTML() {
    return [{ tag: "mark" }];
  },
  renderHTML({ HTMLAttributes }) {
    return ["mark", mergeAttributes(HTMLAttributes, { class: HIGHLIGHT_CLASS }), 0];
  },
});

export const ImageNode = Node.create({
  name: "image",
  group: "block",
  atom: true,
  draggable: true,
  addAttributes() {
    const numberAttr = (name: string) => ({
      default: null,
      parseHTML: (element: HTMLElement) => {
        const raw = element.getAttribute(name);
        if (raw === null || raw.trim() === "") return null;
        const value = Number(raw);
        return Number.isFinite(value) ? value : null;
      },
      renderHTML: (attrs: Record<string, unknown>) => (typeof attrs[name] === "number" && attrs[name] !== 0 ? { [name]: attrs[name] } : {}),
    });
    return {
      src: { default: null, parseHTML: (element: HTMLElement) => element.getAttribute("src") },
      alt: { default: null, parseHTML: (element: HTMLElement) => element.getAttribute("alt") },
      title: { default: null, parseHTML: (element: HTMLElement) => element.getAttribute("title") },
      width: numberAttr("width"),
      height: numberAttr("height"),
    };
  },
  parseHTML() {
    return [{ tag: "img[src]" }];
  },
  renderHTML({ HTMLAttributes }) {
    return ["img", HTMLAttributes];
  },
});

export const YoutubeNode = Node.create({
  name: "youtube",
  group: "block",
  atom: true,
  draggable: true,
  addAttributes() {
    return {
      src: { default: null },
      start: {
        default: 0,
        parseHTML: (element: HTMLElement) => cleanSize(element.getAttribute("start")) ?? 0,
      },
      width: { default: 640, parseHTML: (element: HTMLElement) => cleanSize(element.getAttribute("width")) ?? 640 },
      height: { default: 480, parseHTML: (element: HTMLElement) => cleanSize(element.getAttribute("height")) ?? 480 },
    };
  },
  parseHTML() {
    return [{ tag: "div[data-youtube-video] iframe" }];
  },
  renderHTML({ node }) {
    const src = videoEmbedUrl(node.attrs.src as string | null, pageOrigin(), node.attrs.start as number);
    return [
      "div",
      { "data-youtube-video": "" },
      [
        "iframe",
        {
          class: VIDEO_FRAME_CLASS,
          loading: "lazy",
          referrerpolicy: "strict-origin-when-cross-origin",
          width: node.attrs.width,
          height: node.attrs.height,
          allowfullscreen: "true",
          ...(src ? { src } : {}),
        },
      ],
    ];
  },
});

export const LinkCardNode = Node.create({
  name: "linkCard",
  group: "block",
  atom: true,
  selectable: true,
  draggable: true,
  addAttributes() {
    return {
      url: {
        default: "",
        parseHTML: (element: HTMLElement) => element.getAttribute("data-url")?.trim() ?? "",
        renderHTML: (attrs: Record<string, unknown>) => ({ "data-url": attrs.url }),
      },
      title: optionalText("title"),
      description: optionalText("description"),
      siteName: optionalText("siteName", "data-site-name"),
      image: optionalText("image"),
      fetchedAt: optionalText("fetchedAt", "data-fetched-at"),
    };
  },
  parseHTML() {
    return [{ tag: 'div[data-type="link-card"]' }];
  },
  renderHTML({ node, HTMLAttributes }) {
    const card = readLinkCardAttrs(node.attrs);
    return ["div", mergeAttributes({ "data-type": "link-card" }, HTMLAttributes), card.title ?? card.url];
  },
});

export const FileAttachmentNode = Node.create({
  name: "fileAttachment",
  group: "block",
  atom: true,
  selectable: true,
  draggable: true,
  addAttributes() {
    return {
      id: {
        default: "",
        parseHTML: (element: HTMLElement) => element.getAttribute("data-id")?.trim() ?? "",
        renderHTML: (attrs: Record<string, unknown>) => (attrs.id ? { "data-id": attrs.id } : {}),
      },
      name: optionalText("name"),
      type: optionalText("type", "data-mime-type"),
      size: optionalNumber("size"),
      width: optionalNumber("width"),
      height: optionalNumber("height"),
      // The loadable address is filled in by the view; pasted HTML never supplies it.
      src: {
        default: null,
        parseHTML: () => null,
        renderHTML: (attrs: Record<string, unknown>) => (attrs.src ? { "data-src": attrs.src } : {}),
      },
      status: { default: null, parseHTML: () => null, renderHTML: () => ({}) },
      error: { default: null, parseHTML: () => null, renderHTML: () => ({}) },
    };
  },
  parseHTML() {
    return [{ tag: 'div[data-type="file-attachment"]' }];
  },
  renderHTML({ node, HTMLAttributes }) {
    const file = normalizeFileAttachment(node.attrs);
    return ["div", mergeAttributes({ "data-type": "file-attachment" }, HTMLAttributes), file.name ?? "Attachment"];
  },
});

export const NoticeNode = Node.create({
  name: "notice",
  group: "block",
  content: "block+",
  defining: true,
  parseHTML() {
    return [{ tag: 'div[data-type="notice"]' }];
  },
  renderHTML({ HTMLAttributes }) {
    return ["div", mergeAttributes({ "data-type": "notice" }, HTMLAttributes), 0];
  },
});

/**
 * The node and mark extensions of the note format, in the editor's order. Marks keep
 * the fixed order link, bold, code, italic, strike, underline, highlight (outermost first).
 */
export function formatExtensions(): AnyExtension[] {
  return [
    Document,
    Paragraph,
    Text,
    Heading.configure({ levels: [1, 2, 3, 4, 5, 6] }),
    Blockquote,
    NoteBulletList,
    NoteOrderedList,
    ListItem,
    HorizontalRule,
    HardBreak,
    NoteTaskList,
    NoteTaskItem,
    YoutubeNode,
    ImageNode,
    LinkCardNode,
    FileAttachmentNode,
    NoticeNode,
    CodeBlock,
    NoteLink,
    Bold,
    NoteCode,
    Italic,
    Strike,
    Underline,
    Highlight,
  ];
}

let cachedSchema: Schema | null = null;

/** The note schema (built once). */
export function noteSchema(): Schema {
  cachedSchema ??= getSchema(formatExtensions());
  return cachedSchema;
}
