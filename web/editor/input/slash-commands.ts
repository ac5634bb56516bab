// The block commands shared by the slash menu and the right-click block menu, and the
// detection of a typed "/command" before the caret.
import type { Editor } from "@tiptap/core";
import { setHeadingCollapsible } from "../heading-sections";

export interface CommandRange {
  from: number;
  to: number;
}

export interface SlashCommand {
  id: string;
  label: string;
  aliases: string[];
  run: (editor: Editor, range: CommandRange) => void;
}

export const LINK_EDIT_REQUEST_EVENT = "markdown-link-edit-requested";

export interface LinkEditRequestDetail {
  x: number;
  anchorTop: number;
  anchorBottom: number;
  range: CommandRange;
  defaultType: "link" | "note";
}

/** Asks the link editor to open at a document position (an empty range at it). */
export function dispatchLinkEditRequest(editor: Editor, range: CommandRange, defaultType: "link" | "note", at = range.to): void {
  let x = 0;
  let anchorTop = 0;
  let anchorBottom = 0;
  try {
    const coords = editor.view.coordsAtPos(at);
    x = coords.left;
    anchorTop = coords.top;
    anchorBottom = coords.bottom;
  } catch {
    // A view without layout (tests) has no coordinates: the popover places itself at the corner.
  }
  const detail: LinkEditRequestDetail = { x, anchorTop, anchorBottom, range, defaultType };
  editor.view.dom.dispatchEvent(new CustomEvent(LINK_EDIT_REQUEST_EVENT, { bubbles: true, detail }));
}

/** Deletes the typed command and asks for the link editor at its start. */
export function requestLinkEditor(editor: Editor, range: CommandRange, defaultType: "link" | "note"): void {
  editor.chain().focus().deleteRange(range).setTextSelection(range.from).run();
  const caret = editor.state.selection.from;
  dispatchLinkEditRequest(editor, { from: caret, to: caret }, defaultType);
}

const start = (editor: Editor, range: CommandRange) => editor.chain().focus().deleteRange(range);

export function getSlashCommands(): SlashCommand[] {
  return [
    { id: "heading-1", label: "Heading 1", aliases: ["h1", "title"], run: (e, r) => start(e, r).toggleHeading({ level: 1 }).run() },
    { id: "heading-2", label: "Heading 2", aliases: ["h2", "subtitle"], run: (e, r) => start(e, r).toggleHeading({ level: 2 }).run() },
    { id: "heading-3", label: "Heading 3", aliases: ["h3"], run: (e, r) => start(e, r).toggleHeading({ level: 3 }).run() },
    {
      id: "collapsible-title",
      label: "Collapsible Title",
      aliases: ["collapsible", "fold", "h2c"],
      run: (e, r) => {
        start(e, r).setNode("heading", { level: 2 }).run();
        setHeadingCollapsible(e, true, false);
      },
    },
    { id: "bullet-list", label: "Bullet List", aliases: ["ul", "list"], run: (e, r) => start(e, r).toggleBulletList().run() },
    {
      id: "ordered-list",
      label: "Numbered List",
      aliases: ["ol", "numbered", "ordered"],
      run: (e, r) => start(e, r).toggleOrderedList().run(),
    },
    { id: "task-list", label: "Checkbox List", aliases: ["todo", "task", "checklist"], run: (e, r) => start(e, r).toggleTaskList().run() },
    { id: "blockquote", label: "Blockquote", aliases: ["quote", "blockquote"], run: (e, r) => start(e, r).toggleBlockquote().run() },
    {
      id: "notice",
      label: "Notice",
      aliases: ["notice", "alert", "callout"],
      run: (e, r) =>
        start(e, r)
          .insertContentAt(r.from, { type: "notice", content: [{ type: "paragraph" }] })
          .setTextSelection(r.from + 2)
          .run(),
    },
    { id: "link", label: "Link", aliases: ["url", "href"], run: (e, r) => requestLinkEditor(e, r, "link") },
    {
      id: "note-link",
      label: "Note link",
      aliases: ["note", "internal link", "wiki link"],
      run: (e, r) => requestLinkEditor(e, r, "note"),
    },
    { id: "highlight", label: "Highlight", aliases: ["hl", "mark"], run: (e, r) => start(e, r).toggleMark("highlight").run() },
    { id: "code-block", label: "Code Block", aliases: ["code", "snippet"], run: (e, r) => start(e, r).toggleCodeBlock().run() },
    {
      id: "horizontal-rule",
      label: "Line Separator",
      aliases: ["divider", "hr", "separator"],
      run: (e, r) => start(e, r).setHorizontalRule().run(),
    },
  ];
}

/** The commands whose label or one of whose aliases contains the query, in list order. */
export function filterSlashCommands(commands: readonly SlashCommand[], query: string): SlashCommand[] {
  const wanted = query.trim().toLowerCase();
  if (!wanted) return [...commands];
  return commands.filter(
    (command) => command.label.toLowerCase().includes(wanted) || command.aliases.some((alias) => alias.toLowerCase().includes(wanted)),
  );
}

export function pickActiveCommand(commands: readonly SlashCommand[], currentId: string | null): string | null {
  if (commands.length === 0) return null;
  if (currentId && commands.some((command) => command.id === currentId)) return currentId;
  return commands[0].id;
}

/** The command after (or before) the active one, wrapping around. */
export function stepActiveCommand(commands: readonly SlashCommand[], currentId: string | null, step: 1 | -1): string | null {
  if (commands.length === 0) return null;
  const index = commands.findIndex((command) => command.id === currentId);
  if (index < 0) return commands[0].id;
  return commands[(index + step + commands.length) % commands.length].id;
}

const WHITE_SPACE = /\s/;

/** The "/query" typed right before the caret, or null. */
export function detectSlashQuery(editor: Editor): { query: string; range: CommandRange } | null {
  const { selection } = editor.state;
  if (!selection.empty || !editor.isFocused) return null;
  const $from = selection.$from;
  if (!$from.parent.isTextblock || $from.parent.type.spec.code) return null;
  const marks = $from.marks();
  if (marks.some((mark) => mark.type.name === "link" || mark.type.name === "code")) return null;
  const before = $from.parent.textBetween(0, $from.parentOffset, "\0", "\0");
  const slash = before.lastIndexOf("/");
  if (slash < 0) return null;
  const query = before.slice(slash + 1);
  if (/[\s/\0]/.test(query)) return null;
  if (slash > 0 && !WHITE_SPACE.test(before[slash - 1])) return null;
  return { query: query.toLowerCase(), range: { from: selection.from - (before.length - slash), to: selection.from } };
}
