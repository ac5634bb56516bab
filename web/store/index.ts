// The local note store: the services every other part of the application goes through.
export * from "./records";
export type { NoteStore, StoreKind } from "./note-store";
export type { NoteSearchResult, SearchNotesInput } from "./search";
export { searchBodyText, buildFtsQuery, reindexNoteSearch, removeNoteSearchEntry, ensureNoteSearchIndex } from "./search";
export { readNoteRow, readNoteSummaryRow, readFolderRow, readNoteAttachmentRow, readWindowSessionRow, parseJsonColumn } from "./rows";
export type { SqlDatabase, SqlValue } from "./database";
export { DatabaseReadOnlyError, getDatabase, READ_ONLY_DATABASE_MESSAGE, useDatabaseReadOnly } from "./database";
export { insertNoteStatements, NoteContentChangedError } from "./notes-repository";
export { getStore, getStoreKind } from "./get-store";
export { createNativeLocalSqliteStore } from "./sql-store";
export { createBrowserLocalStateStore } from "./memory-store";
export { noteService, noteAttachmentService, folderService, windowSessionService, settingsService } from "./services";
export { queryKeys } from "./query-keys";
export { newId } from "@/lib/ids";
export { migrateLegacyOrganizationData, type LegacyMoveCounts } from "./legacy-migration";
export { useLocalSettings, type UseLocalSettingsResult } from "./use-local-settings";
export { settingsTypes, settingsKeys, readSettingsGroup, writeSettingsGroup } from "./settings-repository";
export {
  loadAuthSessionRow,
  saveAuthSessionRow,
  deleteAuthSessionRow,
  type AuthSessionRow,
  type AuthSessionRowInput,
} from "./auth-session-row";
export { LEGACY_ORGANIZATION_ID, DEVICE_ORGANIZATION_ID, nextUpdatedAt, nowIso, resolveOrganizationId, toStoredTimestamp } from "./time";
