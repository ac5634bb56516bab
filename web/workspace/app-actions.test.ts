// @vitest-environment node
import { describe, expect, it } from "vitest";
import menuActions from "../../config/menu-actions.json";
import {
  actionTargetNotes,
  appActionDefinitions,
  appActionIds,
  buildMenuStatePayload,
  getActionState,
  getSignedOutActionState,
  isAppActionId,
  type ActionStateInputs,
  type AppActionId,
} from "./app-actions";

const note = (id: string, flags: Partial<Record<"pinned" | "hidden" | "locked" | "archived", boolean>> = {}) => ({
  id,
  pinned: false,
  hidden: false,
  locked: false,
  archived: false,
  ...flags,
});

function inputs(overrides: Partial<ActionStateInputs> = {}): ActionStateInputs {
  return {
    windowKind: "main",
    targets: [],
    activeNoteId: null,
    isExporting: false,
    editor: { canOpenFind: false, canOpenReplace: false, canAutoFormatNote: false },
    layout: { leftSidebarOpen: true, noteDetailsOpen: false },
    showHiddenNotes: false,
    isVaultBusy: false,
    vaultUnlocked: false,
    canUseDeviceUnlock: false,
    alwaysOnTop: false,
    ...overrides,
  };
}

const noteActions = appActionDefinitions.filter((d) => d.section === "note").map((d) => d.id);

describe("action definitions", () => {
  it("list twenty distinct ids in the menu's order", () => {
    const ids = appActionDefinitions.map((d) => d.id);
    expect(new Set(ids).size).toBe(20);
    expect(ids.slice(0, 4)).toEqual(["app.show-settings", "app.export-all-notes", "app.check-for-updates", "note.create"]);
    expect(ids.at(-1)).toBe("window.toggle-always-on-top");
  });

  it("name exactly the actions of the table the host builds its menu from", () => {
    const named = Object.values(appActionIds).flatMap((section) => Object.values(section));
    expect([...named].sort()).toEqual(menuActions.actions.map((action) => action.id).sort());
    for (const action of menuActions.actions) {
      expect(["all", "main", "focused"]).toContain(action.scope);
      expect(["plain", "check"]).toContain(action.kind);
    }
  });

  it.each([
    ["note.create", true],
    ["note.nonsense", false],
    [42, false],
  ])("%s is an action id: %s", (value, known) => {
    expect(isAppActionId(value)).toBe(known);
  });
});

describe("action states", () => {
  it("with no target and no active note only note.create of the note actions is enabled, no toggle checked", () => {
    const states = Object.fromEntries(noteActions.map((id) => [id, getActionState(id, inputs())]));
    expect(
      Object.entries(states)
        .filter(([, s]) => s.enabled)
        .map(([id]) => id),
    ).toEqual(["note.create"]);
    expect(Object.values(states).some((s) => s.checked)).toBe(false);
  });

  it.each<{ name: string; targets: ReturnType<typeof note>[]; id: AppActionId; enabled: boolean; checked: boolean }>([
    {
      name: "one pinned, one not",
      targets: [note("a", { pinned: true }), note("b")],
      id: "note.toggle-pinned",
      enabled: true,
      checked: false,
    },
    {
      name: "both pinned",
      targets: [note("a", { pinned: true }), note("b", { pinned: true })],
      id: "note.toggle-pinned",
      enabled: true,
      checked: true,
    },
    { name: "all hidden", targets: [note("a", { hidden: true })], id: "note.toggle-hidden", enabled: true, checked: true },
    { name: "all locked", targets: [note("a", { locked: true })], id: "note.toggle-locked", enabled: true, checked: true },
    {
      name: "one archived of two",
      targets: [note("a", { archived: true }), note("b")],
      id: "note.toggle-archived",
      enabled: true,
      checked: false,
    },
    { name: "targets open in tabs", targets: [note("a")], id: "note.open-in-current-window-tabs", enabled: true, checked: false },
  ])("$id with $name", ({ targets, id, enabled, checked }) => {
    expect(getActionState(id, inputs({ targets }))).toEqual({ enabled, checked });
  });

  it.each<{ kind: "main" | "focused"; id: AppActionId; enabled: boolean; checked: boolean }>([
    { kind: "focused", id: "view.toggle-left-sidebar", enabled: false, checked: false },
    { kind: "focused", id: "view.toggle-right-sidebar", enabled: false, checked: false },
    { kind: "focused", id: "app.export-all-notes", enabled: false, checked: false },
    { kind: "focused", id: "window.toggle-always-on-top", enabled: true, checked: true },
    { kind: "main", id: "window.toggle-always-on-top", enabled: false, checked: false },
    { kind: "main", id: "view.toggle-left-sidebar", enabled: true, checked: true },
  ])("in a $kind window $id is enabled $enabled, checked $checked", ({ kind, id, enabled, checked }) => {
    const layout = kind === "main" ? { leftSidebarOpen: true, noteDetailsOpen: false } : null;
    expect(getActionState(id, inputs({ windowKind: kind, layout, alwaysOnTop: true }))).toEqual({ enabled, checked });
  });

  it("always-on-top is disabled where the desktop cannot keep a window above others", () => {
    const state = getActionState(
      "window.toggle-always-on-top",
      inputs({ windowKind: "focused", alwaysOnTop: false, alwaysOnTopSupported: false }),
    );
    expect(state).toEqual({ enabled: false, checked: false });
  });

  it.each([
    { vault: { vaultUnlocked: true, isVaultBusy: false }, state: { enabled: true, checked: true } },
    { vault: { vaultUnlocked: false, isVaultBusy: false }, state: { enabled: true, checked: false } },
    { vault: { vaultUnlocked: true, isVaultBusy: true }, state: { enabled: false, checked: false } },
  ])("the vault toggle with $vault", ({ vault, state }) => {
    expect(getActionState("security.toggle-vault-lock", inputs(vault))).toEqual(state);
  });

  it("the right sidebar toggle is checked while the details are open", () => {
    const layout = { leftSidebarOpen: true, noteDetailsOpen: true };
    expect(getActionState("view.toggle-right-sidebar", inputs({ layout }))).toEqual({ enabled: true, checked: true });
  });

  it("signed out, only settings and the update check are enabled", () => {
    const payload = buildMenuStatePayload(getSignedOutActionState);
    expect(payload.actions).toHaveLength(20);
    expect(payload.actions.filter((a) => a.enabled).map((a) => a.id)).toEqual(["app.show-settings", "app.check-for-updates"]);
  });
});

describe("actionTargetNotes", () => {
  it.each([
    { selected: [note("a"), note("b")], active: note("c"), ids: ["a", "b"] },
    { selected: [], active: note("c"), ids: ["c"] },
    { selected: [], active: null, ids: [] },
  ])("selected $selected.length with active $active.id gives $ids", ({ selected, active, ids }) => {
    expect(actionTargetNotes(selected, active).map((n) => n.id)).toEqual(ids);
  });
});
