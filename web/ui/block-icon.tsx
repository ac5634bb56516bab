import {
  CodeIcon,
  FileTextIcon,
  HighlighterIcon,
  InfoIcon,
  LinkIcon,
  ListChecksIcon,
  ListIcon,
  ListOrderedIcon,
  MinusIcon,
  QuoteIcon,
  type LucideIcon,
} from "lucide-react";

const headingMarks: Record<string, string> = {
  "heading-1": "H1",
  "heading-2": "H2",
  "collapsible-title": "H2",
  "heading-3": "H3",
};

const blockIcons: Record<string, LucideIcon> = {
  "bullet-list": ListIcon,
  "ordered-list": ListOrderedIcon,
  "task-list": ListChecksIcon,
  blockquote: QuoteIcon,
  notice: InfoIcon,
  link: LinkIcon,
  "note-link": FileTextIcon,
  highlight: HighlighterIcon,
  "code-block": CodeIcon,
  "horizontal-rule": MinusIcon,
};

export type BlockIconProps = { id: string; size?: number; strokeWidth?: number };

/** The editor's mark for a block or command id: a heading label or an icon. */
export function BlockIcon({ id, size, strokeWidth }: BlockIconProps) {
  const mark = Object.hasOwn(headingMarks, id) ? headingMarks[id] : undefined;
  if (mark) return <span className="text-[0.6rem] leading-none font-medium">{mark}</span>;
  const Drawing = Object.hasOwn(blockIcons, id) ? blockIcons[id] : undefined;
  if (!Drawing) return null;
  const sizing = {
    ...(size !== undefined && { size }),
    ...(strokeWidth !== undefined && { strokeWidth }),
  };
  return <Drawing {...sizing} />;
}
