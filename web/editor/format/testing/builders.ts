// Document builders for tests: a case reads like the document it describes.
import type { Mark, Node as PMNode } from "@tiptap/pm/model";
import { noteSchema } from "../schema";

type Child = PMNode | string;

const schema = () => noteSchema();

function inline(children: Child[], marks: Mark[] = []): PMNode[] {
  return children.map((child) => {
    if (typeof child === "string") return schema().text(child, marks);
    return marks.length ? child.mark(marks.reduce((set, mark) => mark.addToSet(set), child.marks)) : child;
  });
}

function node(name: string, attrs: Record<string, unknown> | null, children: Child[]): PMNode {
  const type = schema().nodes[name];
  const content = type.inlineContent ? inline(children) : (children as PMNode[]);
  return type.createChecked(attrs, content);
}

function marked(name: string, attrs: Record<string, unknown> | null, children: Child[]): PMNode[] {
  const mark = schema().marks[name].create(attrs);
  return children.flatMap((child) =>
    typeof child === "string" ? [schema().text(child, [mark])] : [child.mark(mark.addToSet(child.marks))],
  );
}

export const doc = (...children: PMNode[]) => node("doc", null, children);
export const p = (...children: Array<Child | Child[]>) => node("paragraph", null, children.flat());
export const h = (level: number, ...children: Array<Child | Child[]>) => node("heading", { level }, children.flat());
export const quote = (...children: PMNode[]) => node("blockquote", null, children);
export const notice = (...children: PMNode[]) => node("notice", null, children);
export const ul = (...items: PMNode[]) => node("bulletList", { tight: true }, items);
export const looseUl = (...items: PMNode[]) => node("bulletList", { tight: false }, items);
export const ol = (start: number, ...items: PMNode[]) => node("orderedList", { start, tight: true }, items);
export const li = (...children: PMNode[]) => node("listItem", null, children);
export const tasks = (...items: PMNode[]) => node("taskList", null, items);
export const task = (checked: boolean, ...children: PMNode[]) => node("taskItem", { checked }, children);
export const code = (language: string | null, text: string) =>
  schema().nodes.codeBlock.createChecked({ language }, text ? schema().text(text) : null);
export const hr = () => node("horizontalRule", null, []);
export const br = () => schema().nodes.hardBreak.create();
export const img = (attrs: Record<string, unknown>) => node("image", attrs, []);
export const card = (attrs: Record<string, unknown>) => node("linkCard", attrs, []);
export const file = (attrs: Record<string, unknown>) => node("fileAttachment", attrs, []);
export const video = (attrs: Record<string, unknown>) => node("youtube", attrs, []);

export const b = (...children: Array<Child | Child[]>) => marked("bold", null, children.flat());
export const i = (...children: Array<Child | Child[]>) => marked("italic", null, children.flat());
export const s = (...children: Array<Child | Child[]>) => marked("strike", null, children.flat());
export const u = (...children: Array<Child | Child[]>) => marked("underline", null, children.flat());
export const mark = (...children: Array<Child | Child[]>) => marked("highlight", null, children.flat());
export const c = (text: string) => marked("code", null, [text]);
export const a = (href: string, ...children: Array<Child | Child[]>) => marked("link", { href, title: null }, children.flat());
export const at = (href: string, title: string, ...children: Array<Child | Child[]>) => marked("link", { href, title }, children.flat());
