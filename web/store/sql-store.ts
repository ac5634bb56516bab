// The store inside the desktop host: the SQL repository bound to one organisation.
import * as attachments from "./attachments-repository";
import type { NoteStore } from "./note-store";
import * as notes from "./notes-repository";
import { searchNotes } from "./search";
import * as settings from "./settings-repository";
import { resolveOrganizationId } from "./time";
import * as windowSessions from "./window-sessions-repository";

export function createNativeLocalSqliteStore(organizationId?: string | null): NoteStore {
  const org = resolveOrganizationId(organizationId);
  return {
    kind: "native-local-sqlite",
    organizationId: org,

    insertNote: (note) => notes.insertNote(org, note),
    listNoteSummaries: () => notes.listNoteSummaries(org),
    getNoteById: (noteId) => notes.getNoteById(org, noteId),
    searchNotes: (input) => searchNotes(org, input),
    updateNoteCore: (input) => notes.updateNoteCore(org, input),
    updateNoteFlags: (input) => notes.updateNoteFlags(org, input),
    updateNoteMetadata: (input) => notes.updateNoteMetadata(org, input),
    updateNoteSettings: (input) => notes.updateNoteSettings(org, input),
    removeNote: (noteId) => notes.removeNote(org, noteId),

    insertNoteAttachment: (attachment) => attachments.insertNoteAttachment(org, attachment),
    listNoteAttachments: (noteId) => attachments.listNoteAttachments(org, noteId),
    getNoteAttachmentById: (attachmentId) => attachments.getNoteAttachmentById(org, attachmentId),
    updateNoteAttachmentName: (input) => attachments.updateNoteAttachmentName(org, input),
    removeNoteAttachment: (attachmentId) => attachments.removeNoteAttachment(org, attachmentId),

    insertWindowSession: (session) => windowSessions.insertWindowSession(org, session),
    getWindowSessionById: (sessionId) => windowSessions.getWindowSessionById(org, sessionId),
    listWindowSessions: () => windowSessions.listWindowSessions(org),
    updateWindowSession: (session) => windowSessions.updateWindowSession(org, session),
    removeWindowSession: (sessionId) => windowSessions.removeWindowSession(org, sessionId),

    insertFolder: (folder) => notes.insertFolder(org, folder),
    listFolders: () => notes.listFolders(org),
    updateFolderTitle: (input) => notes.updateFolderTitle(org, input),
    updateFolderParent: (input) => notes.updateFolderParent(org, input),
    removeFolder: (folderId) => notes.removeFolder(org, folderId),

    getLocalSettingsRecord: () => settings.getLocalSettingsRecord(),
    setLocalSettingsRecord: (record) => settings.setLocalSettingsRecord(record),
    patchLocalSettingsRecord: (patch) => settings.patchLocalSettingsRecord(patch),
    getAccountSettingsRecord: () => settings.getAccountSettingsRecord(),
    setAccountSettingsRecord: (record) => settings.setAccountSettingsRecord(record),
    getDefaultNoteSettingsRecord: () => settings.getDefaultNoteSettingsRecord(org),
    setDefaultNoteSettingsRecord: (record) => settings.setDefaultNoteSettingsRecord(org, record),
  };
}
