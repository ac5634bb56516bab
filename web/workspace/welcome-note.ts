// The note a new user can create from the first-run state.
import type { CreateNoteInput } from "./notes-data";

export const welcomeNoteTitle = "Welcome to Pennova 👋";
export const productLaunchUrl = "https://www.producthunt.com/products/pennova";

const welcomeNoteLines = [
  "Start anywhere. No toolbars, no setup, no structure you need to follow.",
  "",
  "Just write. `✍️`",
  "",
  "---",
  "",
  "## Try a few things",
  "",
  "- [x] Install Pennova",
  "",
  "- [ ] Press `/` or Right click anywhere to insert blocks",
  "",
  "- [ ] Select text to open the floating toolbar",
  "",
  "- [ ] Right click a note in the sidebar to open it in a new tab or window",
  "",
  "- [ ] Drag tabs to rearrange them or move them between windows",
  "",
  "---",
  "",
  "## **A few more things**",
  "",
  "You can collapse sections to keep notes clean and focused, just like this one.",
  "",
  "**Bullet List**",
  "",
  "- Morning coffee at Nomad",
  "- Finish the reading list",
  "",
  "**Numbered list**",
  "",
  "1. Do laundry",
  "2. Return the library book",
  "",
  "**Notice**",
  "",
  "> [!notice]",
  "> Notices are useful for highlighting important information.",
  "",
  "**Code Blocks**",
  "",
  "Pennova includes beautiful code blocks with syntax highlighting and automatic formatting.",
  "",
  "```typescript",
  "function focus() {",
  '  return "Write first. Organize later.";',
  "}",
  "```",
  "",
  "---",
  "",
  "## Your turn",
  "",
  "Create a new note and make it yours.",
  "",
  "### **Support the launch 🚀**",
  "",
  `If you’re enjoying Pennova, consider supporting us on [Product Hunt](${productLaunchUrl}).`,
];

export const welcomeNoteContent = welcomeNoteLines.join("\n");

/** The section "A few more things" starts collapsed. */
export const welcomeNoteCollapsedSections = { "l2:/a-few-more-things:1": true } as const;

/** Lays a section map into metadata the way the editor stores it (its other keys kept). */
export function withCollapsedSections(
  metadata: Record<string, unknown>,
  sections: Record<string, boolean>,
): Record<string, unknown> {
  const editor = metadata.editor;
  const base = typeof editor === "object" && editor !== null && !Array.isArray(editor) ? editor : {};
  return { ...metadata, editor: { ...base, collapsedSections: { ...sections } } };
}

export function buildWelcomeNoteInput(): CreateNoteInput {
  return {
    title: welcomeNoteTitle,
    content: welcomeNoteContent,
    metadata: withCollapsedSections({}, welcomeNoteCollapsedSections),
  };
}
