import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AuthSession } from "@/auth/use-native-auth-session";
import { noteService, type Note } from "@/store";
import { resetStores } from "@/store/get-store";
import { resetBrowserLocalState } from "@/store/memory-store";
import { useNotesWorkspaceController, type NotesWorkspaceControllerOptions } from "./use-notes-workspace-controller";
import { NoteLockVaultContext, unconfiguredVault, type NoteLockVault } from "./vault";
import { KEY_REPEAT_DELAY_MS, SEARCH_DEBOUNCE_MS, workspaceMessages } from "./workspace-rules";

const ORG = "org-1";
const bootstrap = { kind: "main" as const, sessionId: `main-${ORG}`, scope: { type: "all" as const, organizationId: ORG } };

function authSession(orgIds: string[]): AuthSession {
  return {
    expiresAt: "2026-01-01T11:00:00.000Z",
    scope: null,
    activeOrganizationId: orgIds[0] ?? null,
    memberships: orgIds.map((id) => ({ organization: { id, name: id, slug: id, status: "active" }, role: "member" })),
    user: { id: "u1", email: "a@example.test", firstName: null, lastName: null, name: null, image: null },
  };
}

const silentBus = { emit: () => {}, subscribe: () => () => {} };

async function seedNotes(titles: string[]): Promise<Note[]> {
  const notes: Note[] = [];
  for (const [index, title] of titles.entries()) {
    vi.setSystemTime(new Date(Date.UTC(2026, 0, 1, 10, 0, titles.length - index)));
    notes.push(await noteService.create({ organizationId: ORG, title, content: `${title} body` }));
  }
  return notes;
}

function renderController(overrides: Partial<NotesWorkspaceControllerOptions> = {}, vault?: NoteLockVault) {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={queryClient}>
      {vault ? <NoteLockVaultContext.Provider value={() => vault}>{children}</NoteLockVaultContext.Provider> : children}
    </QueryClientProvider>
  );
  return renderHook(
    () =>
      useNotesWorkspaceController({
        bootstrap,
        session: authSession([ORG]),
        online: true,
        notesDataOptions: { bus: silentBus },
        ...overrides,
      }),
    { wrapper },
  );
}

/** Lets fake time pass in small steps until the condition holds (store calls are real promises). */
async function until(condition: () => boolean) {
  for (let step = 0; step < 200 && !condition(); step += 1) {
    await act(() => vi.advanceTimersByTimeAsync(1));
  }
  expect(condition()).toBe(true);
}

async function hydrated(result: { current: ReturnType<typeof useNotesWorkspaceController> }) {
  await until(() => !result.current.isHydrating);
}

beforeEach(() => {
  resetStores("browser-local-state");
  resetBrowserLocalState();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  vi.setSystemTime(new Date("2026-03-01T10:00:00.000Z"));
});

afterEach(() => {
  vi.useRealTimers();
});

describe("access to the organisation", () => {
  it("a session without the window's organisation lists nothing and refuses guarded operations", async () => {
    await seedNotes(["One"]);
    const { result } = renderController({ session: authSession(["org-2"]) });
    await hydrated(result);
    expect(result.current.organizationAccessState).toBe("locked_membership_missing");
    expect([result.current.sidebarNotes, result.current.openNotes, result.current.archivedNotes]).toEqual([[], [], []]);
    await act(async () => {
      expect(await result.current.createNote({ title: "x" })).toBeNull();
    });
    expect(result.current.workspaceError).toBe(workspaceMessages.accessRevoked);
  });

  it("offline, the same session works", async () => {
    await seedNotes(["One"]);
    const { result } = renderController({ session: authSession(["org-2"]), online: false });
    await hydrated(result);
    expect(result.current.organizationAccessState).toBe("offline_unverified");
    expect(result.current.sidebarNotes.map((n) => n.title)).toEqual(["One"]);
  });
});

describe("keyboard navigation", () => {
  it("opens at once on a first press, and only 125 ms after the last auto-repeat", async () => {
    const notes = await seedNotes(["A", "B", "C", "D"]);
    const ids = notes.map((n) => n.id);
    const { result } = renderController();
    await hydrated(result);
    act(() => result.current.navigateToNoteWithKeyboard(ids[1], ids, {}, { isRepeat: false }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(result.current.activeNoteId).toBe(ids[1]);

    act(() => result.current.navigateToNoteWithKeyboard(ids[2], ids, {}, { isRepeat: true }));
    await act(() => vi.advanceTimersByTimeAsync(40));
    act(() => result.current.navigateToNoteWithKeyboard(ids[3], ids, {}, { isRepeat: true }));
    expect(result.current.displayActiveNoteId).toBe(ids[3]);
    await act(() => vi.advanceTimersByTimeAsync(KEY_REPEAT_DELAY_MS - 1));
    expect(result.current.activeNoteId).toBe(ids[1]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(result.current.activeNoteId).toBe(ids[3]);
    expect(result.current.displayActiveNoteId).toBe(ids[3]);
  });
});

describe("search", () => {
  it("shows the unfiltered list until 140 ms after typing, then results with hidden notes", async () => {
    const [plain, hidden] = await seedNotes(["Apple pie", "Apple secret"]);
    await noteService.updateFlags({ organizationId: ORG, noteId: hidden.id, hidden: true });
    await seedNotes(["Banana"]);
    const { result } = renderController();
    await hydrated(result);
    expect(result.current.sidebarNotes.map((n) => n.title)).not.toContain("Apple secret");
    act(() => result.current.setSearchQuery("apple"));
    await act(() => vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS - 1));
    expect(result.current.sidebarNotes.map((n) => n.title)).toContain("Banana");
    await act(() => vi.advanceTimersByTimeAsync(1));
    const expected = [plain.id, hidden.id].sort().join();
    await until(
      () =>
        result.current.sidebarNotes
          .map((n) => n.id)
          .sort()
          .join() === expected,
    );
  });
});

describe("deleting and folders", () => {
  it.each([
    { tabs: [0, 1, 2], active: 1, deleted: 1, next: 2 },
    { tabs: [0, 1, 2], active: 2, deleted: 2, next: 1 },
  ])("deleting tab $deleted of three activates tab $next", async ({ tabs, active, deleted, next }) => {
    const notes = await seedNotes(["A", "B", "C"]);
    const { result } = renderController();
    await hydrated(result);
    await act(() => result.current.openNotesInTabs(tabs.map((i) => notes[i].id)));
    act(() => result.current.selectNote(notes[active].id));
    await act(() => result.current.deleteNote(notes[deleted].id));
    expect(result.current.activeNoteId).toBe(notes[next].id);
    expect(result.current.openNoteIds).toEqual(tabs.filter((i) => i !== deleted).map((i) => notes[i].id));
  });

  it.each([
    { run: "create", title: "", expected: "New folder" },
    { run: "rename", title: "   ", expected: "Untitled folder" },
  ])("$run with title '$title' names the folder $expected", async ({ run, title, expected }) => {
    const { result } = renderController();
    await hydrated(result);
    let folder = await act(() => result.current.createFolder(run === "create" ? title : "Start"));
    if (run === "rename") folder = await act(() => result.current.renameFolder(folder!.id, title));
    expect(folder!.title).toBe(expected);
  });
});

describe("locks", () => {
  it("refuses renaming, deleting and hiding a locked note while the vault is locked", async () => {
    const [note] = await seedNotes(["Secret"]);
    await noteService.updateFlags({ organizationId: ORG, noteId: note.id, locked: true });
    const { result } = renderController();
    await hydrated(result);
    const cases: Array<[() => Promise<unknown>, string]> = [
      [() => result.current.renameNote(note.id, "New"), workspaceMessages.renameLocked],
      [() => result.current.deleteNote(note.id), workspaceMessages.deleteLocked],
      [() => result.current.setHiddenNotes([note.id], true), workspaceMessages.hideLocked],
      [() => result.current.setArchivedNotes([note.id], true), workspaceMessages.archiveLocked],
      [() => result.current.setLockedNotes([note.id], false), workspaceMessages.removeLock],
    ];
    for (const [run, text] of cases) {
      await act(run);
      expect(result.current.workspaceError).toBe(text);
    }
    const stored = await noteService.get({ organizationId: ORG, noteId: note.id });
    expect(stored).toMatchObject({ title: "Secret", hidden: false, archived: false, locked: true });
  });

  it("adding a lock without a vault asks for vault set-up and locks nothing", async () => {
    const [note] = await seedNotes(["Plain"]);
    const onVaultSetupRequired = vi.fn();
    const { result } = renderController({ onVaultSetupRequired });
    await hydrated(result);
    await act(() => result.current.setLockedNotes([note.id], true));
    expect(onVaultSetupRequired).toHaveBeenCalledWith([note.id]);
    expect((await noteService.get({ organizationId: ORG, noteId: note.id }))!.locked).toBe(false);
  });
});

describe("a note locked while its search results are shown", () => {
  // The vault is set up and locked: locking a note needs no set-up.
  const lockedVault: NoteLockVault = { ...unconfiguredVault, isVaultConfigured: true };

  it.each([
    ["a body match", "body", []],
    ["a title match", "diary", [["Diary", undefined]]],
  ])("%s shows none of its text once it is locked", async (_name, query, after) => {
    const [diary] = await seedNotes(["Diary"]);
    const { result } = renderController({}, lockedVault);
    await hydrated(result);
    act(() => result.current.setSearchQuery(query));
    await act(() => vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS));
    await until(() => result.current.searchSnippetByNoteId[diary.id] !== undefined);
    expect(result.current.searchSnippetByNoteId[diary.id]).toContain("Diary");

    await act(() => result.current.setLockedNotes([diary.id], true));
    await until(() => result.current.notes.some((note) => note.id === diary.id && note.locked));
    expect(result.current.sidebarNotes.map((note) => [note.title, result.current.searchSnippetByNoteId[note.id]])).toEqual(after);
  });
});

describe("switchOrganization", () => {
  it.each([
    { id: ORG, navigates: false },
    { id: "  ", navigates: false },
    { id: "org-2", navigates: true },
  ])("to '$id' navigates: $navigates", async ({ id, navigates }) => {
    const navigate = vi.fn();
    const { result } = renderController({ navigate });
    await hydrated(result);
    await act(() => result.current.switchOrganization(id));
    expect(navigate).toHaveBeenCalledTimes(navigates ? 1 : 0);
    if (navigates) expect(navigate.mock.calls[0][0]).toContain("orgId=org-2");
  });
});
