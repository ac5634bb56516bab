// @vitest-environment node
import { describe, expect, it } from "vitest";
import { placeFloatingPanel } from "./floating-panel";
import { filterSlashCommands, getSlashCommands, pickActiveCommand, stepActiveCommand } from "./slash-commands";

const commands = getSlashCommands();
const ids = (list: { id: string }[]) => list.map((command) => command.id);

describe("slash commands", () => {
  it("lists the fourteen commands with their labels and aliases in order", () => {
    expect(commands.map(({ id, label, aliases }) => [id, label, aliases])).toEqual([
      ["heading-1", "Heading 1", ["h1", "title"]],
      ["heading-2", "Heading 2", ["h2", "subtitle"]],
      ["heading-3", "Heading 3", ["h3"]],
      ["collapsible-title", "Collapsible Title", ["collapsible", "fold", "h2c"]],
      ["bullet-list", "Bullet List", ["ul", "list"]],
      ["ordered-list", "Numbered List", ["ol", "numbered", "ordered"]],
      ["task-list", "Checkbox List", ["todo", "task", "checklist"]],
      ["blockquote", "Blockquote", ["quote", "blockquote"]],
      ["notice", "Notice", ["notice", "alert", "callout"]],
      ["link", "Link", ["url", "href"]],
      ["note-link", "Note link", ["note", "internal link", "wiki link"]],
      ["highlight", "Highlight", ["hl", "mark"]],
      ["code-block", "Code Block", ["code", "snippet"]],
      ["horizontal-rule", "Line Separator", ["divider", "hr", "separator"]],
    ]);
  });

  it.each([
    ["", ids(commands)],
    ["   ", ids(commands)],
    ["todo", ["task-list"]],
    ["TODO ", ["task-list"]],
    ["h2c", ["collapsible-title"]],
    ["quo", ["blockquote"]],
    ["head", ["heading-1", "heading-2", "heading-3"]],
    ["note", ["note-link"]],
    ["li", ["bullet-list", "ordered-list", "task-list", "link", "note-link", "highlight", "horizontal-rule"]],
    ["wiki", ["note-link"]],
    ["tmp", []],
  ])("filters %j to %j", (query, expected) => {
    expect(ids(filterSlashCommands(commands, query))).toEqual(expected);
  });

  it.each([
    [[], "heading-1", null],
    [commands, null, "heading-1"],
    [commands, "notice", "notice"],
    [filterSlashCommands(commands, "todo"), "notice", "task-list"],
  ] as const)("picks the active command (%#)", (list, current, expected) => {
    expect(pickActiveCommand([...list], current)).toBe(expected);
  });

  it.each([
    ["heading-1", 1, "heading-2"],
    ["horizontal-rule", 1, "heading-1"],
    ["heading-1", -1, "horizontal-rule"],
    ["gone", 1, "heading-1"],
  ] as const)("steps from %s by %i with wrap-around", (current, step, expected) => {
    expect(stepActiveCommand(commands, current, step)).toBe(expected);
  });
});

describe("placeFloatingPanel", () => {
  it("answers the point itself without a window and null without a point", () => {
    expect(placeFloatingPanel({ point: { x: 5, y: 7 }, size: { width: 10, height: 10 } })).toEqual({ left: 5, top: 7 });
    expect(placeFloatingPanel({ point: null, size: { width: 10, height: 10 } })).toBeNull();
  });
});
