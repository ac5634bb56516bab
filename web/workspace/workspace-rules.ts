// The workspace's rules that need no React: access state, selection by
// click, the sidebar lists and the refusal texts.
import type { AuthSession, Membership } from "@/auth/use-native-auth-session";
import type { NoteSearchResult, NoteSummary } from "@/store";

export type OrganizationAccessState = "active" | "offline_unverified" | "locked_membership_missing";

export const SEARCH_DEBOUNCE_MS = 140;
export const SEARCH_LIMIT = 200;
export const KEY_FIRST_PRESS_DELAY_MS = 0;
export const KEY_REPEAT_DELAY_MS = 125;
export const PRELOAD_IDLE_TIMEOUT_MS = 1000;
export const PRELOAD_FALLBACK_DELAY_MS = 250;
export const DEFAULT_FOLDER_TITLE = "New folder";
export const UNTITLED_FOLDER_TITLE = "Untitled folder";

export const workspaceMessages = {
  accessRevoked: "Access to this organization has been revoked. Switch organizations to continue.",
  editLocked: "Unlock the vault to edit this locked note.",
  renameLocked: "Unlock the vault to rename this locked note.",
  copyLocked: "Unlock the vault to copy locked notes.",
  removeLock: "Unlock the vault to remove a note lock.",
  deleteLocked: "Unlock the vault to delete this locked note.",
  deleteLockedMany: "Unlock the vault to delete locked notes.",
  archiveLocked: "Unlock the vault to archive this locked note.",
  archiveLockedMany: "Unlock the vault to archive locked notes.",
  hideLocked: "Unlock the vault to hide this locked note.",
  hideLockedMany: "Unlock the vault to hide locked notes.",
  searchFailed: "Failed to search notes.",
  createFolderFailed: "Failed to create folder.",
  renameFolderFailed: "Failed to rename folder.",
  deleteFolderFailed: "Failed to delete folder.",
  moveSomeToFolder: "Failed to move one or more notes to the folder.",
  moveToFolderFailed: "Failed to move notes to folder.",
  moveSomeToUnfiled: "Failed to move one or more notes to unfiled.",
  moveToUnfiledFailed: "Failed to move notes to unfiled.",
  tabsFailed: "Failed to update window tabs.",
  focusedFailed: "Failed to open note in a new focused window.",
} as const;

export function organizationAccessState(
  session: Pick<AuthSession, "memberships"> | null,
  organizationId: string,
  online: boolean,
): OrganizationAccessState {
  const memberships = session?.memberships ?? [];
  if (memberships.length === 0) return "active";
  if (!online) return "offline_unverified";
  return memberships.some((m) => m.organization.id === organizationId) ? "active" : "locked_membership_missing";
}

export function currentMembership(session: Pick<AuthSession, "memberships"> | null, organizationId: string): Membership | null {
  return session?.memberships.find((m) => m.organization.id === organizationId) ?? null;
}

export interface SelectionState {
  selected: string[];
  anchor: string | null;
}

export interface ClickModifiers {
  shiftKey?: boolean;
  metaKey?: boolean;
  ctrlKey?: boolean;
}

/** The selection after a click on `noteId` in a list ordered as `orderedIds`. */
export function selectByClick(
  state: SelectionState,
  noteId: string,
  orderedIds: readonly string[],
  modifiers: ClickModifiers,
): SelectionState {
  if (modifiers.shiftKey) {
    const anchor = state.anchor ?? noteId;
    const from = orderedIds.indexOf(anchor);
    const to = orderedIds.indexOf(noteId);
    if (from === -1 || to === -1) return { selected: [noteId], anchor };
    const [start, end] = from <= to ? [from, to] : [to, from];
    return { selected: orderedIds.slice(start, end + 1), anchor };
  }
  if (modifiers.metaKey || modifiers.ctrlKey) {
    const selected = state.selected.includes(noteId) ? state.selected.filter((id) => id !== noteId) : [...state.selected, noteId];
    return { selected, anchor: noteId };
  }
  return { selected: [noteId], anchor: noteId };
}

/** Whether a locked note's result may show while the vault is locked: only on a title match. */
function titleMatches(title: string, query: string): boolean {
  const lower = title.toLowerCase();
  return query
    .toLowerCase()
    .split(/\s+/)
    .filter(Boolean)
    .every((term) => lower.includes(term));
}

/**
 * Search results as the sidebar may show them: locked notes' body matches and snippets stay
 * hidden while locked. A note counts as locked when the result says so or when the notes as
 * they are now (`current`) say so: results found before a note was locked are still shown
 * until the search runs again, and must not show its text meanwhile.
 */
export function visibleSearchResults(
  results: readonly NoteSearchResult[],
  query: string,
  vaultUnlocked: boolean,
  current?: ReadonlyMap<string, Pick<NoteSummary, "locked">>,
): NoteSearchResult[] {
  if (vaultUnlocked) return [...results];
  const locked = (result: NoteSearchResult) => result.note.locked || current?.get(result.note.id)?.locked === true;
  return results
    .filter((result) => !locked(result) || titleMatches(result.note.title, query))
    .map((result) => (locked(result) ? { ...result, snippet: "" } : result));
}

export interface SidebarInput {
  notes: readonly NoteSummary[];
  accessState: OrganizationAccessState;
  searchQuery: string;
  debouncedQuery: string;
  showHiddenNotes: boolean;
  results: readonly NoteSearchResult[] | undefined;
}

export function computeSidebarNotes(input: SidebarInput): NoteSummary[] {
  if (input.accessState === "locked_membership_missing") return [];
  const trimmed = input.searchQuery.trim();
  const searchActive = trimmed !== "";
  const candidates = input.notes.filter((note) => !note.archived && (searchActive || input.showHiddenNotes || !note.hidden));
  if (!searchActive || trimmed !== input.debouncedQuery) return candidates;
  if (!input.results) return [];
  const byId = new Map(candidates.map((note) => [note.id, note]));
  const ordered: NoteSummary[] = [];
  for (const result of input.results) {
    const note = byId.get(result.note.id);
    if (note) {
      ordered.push(note);
      byId.delete(note.id);
    }
  }
  return ordered;
}

/** Ids without duplicates (first kept) and, when `listed` is given, only listed ones. */
export function distinctIds(ids: readonly string[], listed?: ReadonlyMap<string, unknown>): string[] {
  return [...new Set(ids)].filter((id) => !listed || listed.has(id));
}

/** The refusal text for a flag change of locked notes while the vault is locked, or null. */
export function lockedFlagRefusal(
  flag: "hidden" | "archived",
  notes: readonly Pick<NoteSummary, "locked">[],
  value: boolean,
  vaultUnlocked: boolean,
): string | null {
  if (vaultUnlocked || !value || !notes.some((note) => note.locked)) return null;
  const many = notes.length > 1;
  if (flag === "hidden") return many ? workspaceMessages.hideLockedMany : workspaceMessages.hideLocked;
  return many ? workspaceMessages.archiveLockedMany : workspaceMessages.archiveLocked;
}

export function trimFolderTitle(title: string | undefined, fallback: string): string {
  const trimmed = (title ?? "").trim().slice(0, 255);
  return trimmed === "" ? fallback : trimmed;
}
