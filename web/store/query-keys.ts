// Keys of the window's query cache for store data. A list key is a prefix of its
// organisation's detail and search keys.
export const queryKeys = {
  Settings: {
    Local: ["SETTINGS", "LOCAL"] as const,
    Account: ["SETTINGS", "ACCOUNT"] as const,
    DefaultNote: (orgId: string) => ["SETTINGS", "DEFAULT_NOTE", orgId] as const,
    DefaultNoteNoOrg: ["SETTINGS", "DEFAULT_NOTE", "NO_ORG"] as const,
  },
  Notes: {
    All: (orgId: string) => ["NOTES", orgId] as const,
    Detail: (orgId: string, noteId: string) => ["NOTES", orgId, "DETAIL", noteId] as const,
    Search: (orgId: string, query: string, includeHidden: boolean | undefined, limit: number | undefined) =>
      ["NOTES", orgId, "SEARCH", query, includeHidden, limit] as const,
  },
  Folders: {
    All: (orgId: string) => ["FOLDERS", orgId] as const,
  },
  Mutations: {
    Settings: {
      UpdateLocal: ["MUTATION", "SETTINGS", "UPDATE_LOCAL"] as const,
      UpdateAccount: ["MUTATION", "SETTINGS", "UPDATE_ACCOUNT"] as const,
      UpdateDefaultNote: (orgId: string) => ["MUTATION", "SETTINGS", "UPDATE_DEFAULT_NOTE", orgId] as const,
      UpdateDefaultNoteNoOrg: ["MUTATION", "SETTINGS", "UPDATE_DEFAULT_NOTE", "NO_ORG"] as const,
    },
  },
} as const;
