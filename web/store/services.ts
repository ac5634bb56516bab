// The door to the local store for the rest of the application: each function
// validates its input, picks the organisation's store and calls one store operation.
import { z } from "zod";
import { getStore } from "./get-store";
import { newId } from "@/lib/ids";
import {
  accountSettingsSchema,
  boundedText,
  defaultNoteSettingsSchema,
  folderSchema,
  idSchema,
  localSettingsPatchSchema,
  localSettingsSchema,
  MAX_TITLE_LENGTH,
  metadataSchema,
  noteAttachmentSchema,
  noteSchema,
  pageWidths,
  titleSchema,
  truncateOnCodePoint,
  UNTITLED,
  windowSessionKinds,
  windowSessionSchema,
  type AccountSettings,
  type DefaultNoteSettings,
  type Folder,
  type LocalSettings,
  type LocalSettingsPatch,
  type Note,
  type NoteAttachment,
  type NoteSummary,
  type WindowSession,
} from "./records";
import type { NoteSearchResult } from "./search";
import { DEVICE_ORGANIZATION_ID, nextUpdatedAt, nowIso, resolveOrganizationId } from "./time";

const orgField = { organizationId: z.string().nullable().optional() };
const withOrg = <T extends z.ZodRawShape>(shape: T) => z.object({ ...orgField, ...shape });

type OrgInput = { organizationId?: string | null };

function storeOf(input: OrgInput | undefined) {
  return getStore({ organizationId: resolveOrganizationId(input?.organizationId) });
}

function deviceStore() {
  return getStore({ organizationId: DEVICE_ORGANIZATION_ID });
}

const noteSettingsPatchSchema = z.object({
  pageWidth: z.enum(pageWidths).optional(),
  showOutline: z.boolean().optional(),
  showLastEdited: z.boolean().optional(),
  showToc: z.boolean().nullable().optional(),
});

const inputs = {
  noteCreate: withOrg({ title: z.string().optional(), content: z.string().optional(), metadata: metadataSchema.optional() }),
  noteUpdateCore: withOrg({
    noteId: idSchema,
    title: titleSchema.optional(),
    content: z.string(),
    folderId: idSchema.nullable().optional(),
    baseContent: z.string().optional(),
  }),
  noteUpdateFlags: withOrg({
    noteId: idSchema,
    hidden: z.boolean().optional(),
    locked: z.boolean().optional(),
    archived: z.boolean().optional(),
    pinned: z.boolean().optional(),
  }),
  noteUpdateMetadata: withOrg({ noteId: idSchema, metadata: metadataSchema }),
  noteUpdateSettings: withOrg({ noteId: idSchema, settings: noteSettingsPatchSchema }),
  noteId: withOrg({ noteId: idSchema }),
  noteSearch: withOrg({
    query: z.string(),
    limit: z.number().int().min(1).max(200).optional(),
    includeHidden: z.boolean().optional(),
  }),
  orgOnly: withOrg({}),
  attachmentId: withOrg({ attachmentId: idSchema }),
  attachmentRename: withOrg({ attachmentId: idSchema, fileName: boundedText(1, 1024) }),
  folderCreate: withOrg({ title: titleSchema, parentFolderId: idSchema.nullable().optional() }),
  folderRename: withOrg({ folderId: idSchema, title: titleSchema }),
  folderMove: withOrg({ folderId: idSchema, parentFolderId: idSchema.nullable() }),
  folderId: withOrg({ folderId: idSchema }),
  windowCreate: withOrg({
    kind: z.enum(windowSessionKinds),
    sessionId: idSchema.optional(),
    tabs: z.array(idSchema).optional(),
    activeNoteId: idSchema.nullable().optional(),
    metadata: metadataSchema.optional(),
    folderId: idSchema.optional(),
  }),
  windowId: withOrg({ windowId: idSchema }),
  windowUpdate: withOrg({ windowSession: windowSessionSchema }),
  localSave: withOrg({ settings: localSettingsSchema }),
  accountSave: withOrg({ settings: accountSettingsSchema }),
  defaultNoteSave: withOrg({ settings: defaultNoteSettingsSchema }),
};

/** A title as given, trimmed and cut to the record bound; blank becomes "Untitled". */
export function normalizeNewNoteTitle(title: string | undefined): string {
  const trimmed = truncateOnCodePoint((title ?? "").trim(), MAX_TITLE_LENGTH);
  return trimmed === "" ? UNTITLED : trimmed;
}

export const noteService = {
  async create(raw: z.input<typeof inputs.noteCreate> = {}): Promise<Note> {
    const input = inputs.noteCreate.parse(raw);
    const store = await storeOf(input);
    const settings = await settingsService.getDefaultNote({ organizationId: input.organizationId });
    const now = nextUpdatedAt();
    const note = noteSchema.parse({
      id: newId("note"),
      title: normalizeNewNoteTitle(input.title),
      content: input.content ?? "",
      hidden: false,
      locked: false,
      archived: false,
      pinned: false,
      folder_id: null,
      settings,
      metadata: input.metadata ?? {},
      created_at: now,
      updated_at: now,
    });
    return store.insertNote(note);
  },
  async updateCore(raw: z.input<typeof inputs.noteUpdateCore>): Promise<Note> {
    const { organizationId, ...input } = inputs.noteUpdateCore.parse(raw);
    return (await storeOf({ organizationId })).updateNoteCore(input);
  },
  async updateFlags(raw: z.input<typeof inputs.noteUpdateFlags>): Promise<Note> {
    const { organizationId, ...input } = inputs.noteUpdateFlags.parse(raw);
    const given = [input.hidden, input.locked, input.archived, input.pinned].some((flag) => flag !== undefined);
    if (!given) throw new Error("At least one note flag must be provided.");
    return (await storeOf({ organizationId })).updateNoteFlags(input);
  },
  async updateMetadata(raw: z.input<typeof inputs.noteUpdateMetadata>): Promise<Note> {
    const { organizationId, ...input } = inputs.noteUpdateMetadata.parse(raw);
    return (await storeOf({ organizationId })).updateNoteMetadata(input);
  },
  async updateSettings(raw: z.input<typeof inputs.noteUpdateSettings>): Promise<Note> {
    const { organizationId, noteId, settings } = inputs.noteUpdateSettings.parse(raw);
    const given = Object.fromEntries(Object.entries(settings).filter(([, value]) => value !== undefined));
    return (await storeOf({ organizationId })).updateNoteSettings({ noteId, settings: given });
  },
  async remove(raw: z.input<typeof inputs.noteId>): Promise<void> {
    const input = inputs.noteId.parse(raw);
    return (await storeOf(input)).removeNote(input.noteId);
  },
  async listSummaries(raw: z.input<typeof inputs.orgOnly> = {}): Promise<NoteSummary[]> {
    return (await storeOf(inputs.orgOnly.parse(raw))).listNoteSummaries();
  },
  async get(raw: z.input<typeof inputs.noteId>): Promise<Note | null> {
    const input = inputs.noteId.parse(raw);
    return (await storeOf(input)).getNoteById(input.noteId);
  },
  async search(raw: z.input<typeof inputs.noteSearch>): Promise<NoteSearchResult[]> {
    const { organizationId, ...input } = inputs.noteSearch.parse(raw);
    // Both stores answer summaries already read by their validators.
    return (await storeOf({ organizationId })).searchNotes(input);
  },
};

export const noteAttachmentService = {
  newId(): string {
    return newId("attachment");
  },
  async insert(raw: NoteAttachment & OrgInput): Promise<NoteAttachment> {
    const attachment = noteAttachmentSchema.parse(raw);
    return (await storeOf(raw)).insertNoteAttachment(attachment);
  },
  async list(raw: z.input<typeof inputs.noteId>): Promise<NoteAttachment[]> {
    const input = inputs.noteId.parse(raw);
    return (await storeOf(input)).listNoteAttachments(input.noteId);
  },
  async get(raw: z.input<typeof inputs.attachmentId>): Promise<NoteAttachment | null> {
    const input = inputs.attachmentId.parse(raw);
    return (await storeOf(input)).getNoteAttachmentById(input.attachmentId);
  },
  async rename(raw: z.input<typeof inputs.attachmentRename>): Promise<NoteAttachment> {
    const { organizationId, ...input } = inputs.attachmentRename.parse(raw);
    return (await storeOf({ organizationId })).updateNoteAttachmentName(input);
  },
  async remove(raw: z.input<typeof inputs.attachmentId>): Promise<void> {
    const input = inputs.attachmentId.parse(raw);
    return (await storeOf(input)).removeNoteAttachment(input.attachmentId);
  },
};

/** Whether `targetId` lies in the subtree below `folderId` (depth first, each folder once). */
function isInSubtree(folders: Folder[], folderId: string, targetId: string): boolean {
  const visited = new Set<string>();
  const stack = [folderId];
  while (stack.length > 0) {
    const current = stack.pop() as string;
    if (visited.has(current)) continue;
    visited.add(current);
    for (const folder of folders) {
      if (folder.parent_folder_id !== current) continue;
      if (folder.id === targetId) return true;
      stack.push(folder.id);
    }
  }
  return false;
}

export const folderService = {
  async create(raw: z.input<typeof inputs.folderCreate>): Promise<Folder> {
    const input = inputs.folderCreate.parse(raw);
    const now = nextUpdatedAt();
    const folder = folderSchema.parse({
      id: newId("folder"),
      title: input.title,
      parent_folder_id: input.parentFolderId ?? null,
      metadata: {},
      created_at: now,
      updated_at: now,
    });
    return (await storeOf(input)).insertFolder(folder);
  },
  async rename(raw: z.input<typeof inputs.folderRename>): Promise<Folder> {
    const { organizationId, ...input } = inputs.folderRename.parse(raw);
    return (await storeOf({ organizationId })).updateFolderTitle(input);
  },
  async move(raw: z.input<typeof inputs.folderMove>): Promise<Folder> {
    const { organizationId, folderId, parentFolderId } = inputs.folderMove.parse(raw);
    if (parentFolderId === folderId) throw new Error("A folder cannot be parented to itself.");
    const store = await storeOf({ organizationId });
    if (parentFolderId) {
      const folders = await store.listFolders();
      if (!folders.some((folder) => folder.id === folderId)) throw new Error(`Folder ${folderId} was not found.`);
      if (!folders.some((folder) => folder.id === parentFolderId)) {
        throw new Error(`Parent folder ${parentFolderId} was not found.`);
      }
      if (isInSubtree(folders, folderId, parentFolderId)) {
        throw new Error("A folder cannot be moved inside its own subtree.");
      }
    }
    return store.updateFolderParent({ folderId, parentFolderId: parentFolderId ?? null });
  },
  async remove(raw: z.input<typeof inputs.folderId>): Promise<void> {
    const input = inputs.folderId.parse(raw);
    return (await storeOf(input)).removeFolder(input.folderId);
  },
  async list(raw: z.input<typeof inputs.orgOnly> = {}): Promise<Folder[]> {
    return (await storeOf(inputs.orgOnly.parse(raw))).listFolders();
  },
};

export const windowSessionService = {
  async create(raw: z.input<typeof inputs.windowCreate>): Promise<WindowSession> {
    const input = inputs.windowCreate.parse(raw);
    if (input.kind === "folder" && !input.folderId) throw new Error("Folder windows require a folderId.");
    const now = nowIso();
    const base = {
      id: input.sessionId ?? newId("window"),
      organization_id: resolveOrganizationId(input.organizationId),
      kind: input.kind,
      tabs: input.tabs ?? [],
      active_note_id: input.activeNoteId ?? null,
      metadata: input.metadata ?? {},
      x_position: null,
      y_position: null,
      width: null,
      height: null,
      created_at: now,
      updated_at: now,
    };
    const sidebars = {
      left_sidebar_collapsed: false,
      right_sidebar_collapsed: false,
      left_sidebar_width: null,
      right_sidebar_width: null,
    };
    const session = windowSessionSchema.parse(
      input.kind === "focused"
        ? { ...base, always_on_top: false }
        : input.kind === "folder"
          ? { ...base, ...sidebars, folder_id: input.folderId }
          : { ...base, ...sidebars },
    );
    return (await storeOf(input)).insertWindowSession(session);
  },
  async get(raw: z.input<typeof inputs.windowId>): Promise<WindowSession | null> {
    const input = inputs.windowId.parse(raw);
    return (await storeOf(input)).getWindowSessionById(input.windowId);
  },
  async list(raw: z.input<typeof inputs.orgOnly> = {}): Promise<WindowSession[]> {
    return (await storeOf(inputs.orgOnly.parse(raw))).listWindowSessions();
  },
  async update(raw: z.input<typeof inputs.windowUpdate>): Promise<WindowSession> {
    const input = inputs.windowUpdate.parse(raw);
    return (await storeOf(input)).updateWindowSession(input.windowSession);
  },
  async remove(raw: z.input<typeof inputs.windowId>): Promise<void> {
    const input = inputs.windowId.parse(raw);
    return (await storeOf(input)).removeWindowSession(input.windowId);
  },
};

export const settingsService = {
  async getLocal(): Promise<LocalSettings> {
    return (await deviceStore()).getLocalSettingsRecord();
  },
  async saveLocal(raw: z.input<typeof inputs.localSave>): Promise<LocalSettings> {
    const input = inputs.localSave.parse(raw);
    const store = await deviceStore();
    await store.setLocalSettingsRecord(input.settings);
    return store.getLocalSettingsRecord();
  },
  /**
   * Saves only the local settings keys given (within `noteLock`, only its given fields)
   * and answers the stored local settings, so writers of different keys never undo
   * each other's changes.
   */
  async patchLocal(patch: LocalSettingsPatch): Promise<LocalSettings> {
    const given = localSettingsPatchSchema.parse(patch);
    return (await deviceStore()).patchLocalSettingsRecord(given);
  },
  async getAccount(): Promise<AccountSettings> {
    return (await deviceStore()).getAccountSettingsRecord();
  },
  async saveAccount(raw: z.input<typeof inputs.accountSave>): Promise<AccountSettings> {
    const input = inputs.accountSave.parse(raw);
    const store = await deviceStore();
    await store.setAccountSettingsRecord(input.settings);
    return store.getAccountSettingsRecord();
  },
  async getDefaultNote(raw: z.input<typeof inputs.orgOnly> = {}): Promise<DefaultNoteSettings> {
    return (await storeOf(inputs.orgOnly.parse(raw))).getDefaultNoteSettingsRecord();
  },
  async saveDefaultNote(raw: z.input<typeof inputs.defaultNoteSave>): Promise<DefaultNoteSettings> {
    const input = inputs.defaultNoteSave.parse(raw);
    const store = await storeOf(input);
    await store.setDefaultNoteSettingsRecord(input.settings);
    return store.getDefaultNoteSettingsRecord();
  },
};
