// The signed-in main window's workspace, injected into the real host's page
// for the end-to-end tests and the benchmark: the application's own tree
// from the workspace provider down, on the host's notes.db.
import { QueryClientProvider } from "@tanstack/react-query";
import { createRoot } from "react-dom/client";
import { getQueryClient } from "@/shell/query-client";
import { getNoteSwitchPerfSnapshot, startNoteSwitchAttempt } from "@/shell/note-switch-perf";
import { resolveWindowBootstrap } from "@/shell/window-bootstrap";
import { WindowBootstrapProvider } from "@/shell/window-bootstrap-context";
import { folderService, getDatabase, noteAttachmentService, noteService, settingsService } from "@/store";
import { createExportFileSystem } from "@/workspace/export/export-host";
import { exportNotesToFolder } from "@/workspace/export/export-notes";
import { MainApp } from "@/workspace/main-app";
import { ModalProvider } from "@/workspace/modal";
import { THEME_STORAGE_KEY, ThemeProvider } from "@/ui/theme";
import "./workspace-page.css";

declare global {
  interface Window {
    __WS_QUERY__?: string;
    __wsPage?: {
      seedNotes: (organizationId: string, count: number, bytes: number) => Promise<number>;
      noteSwitchSnapshot: typeof getNoteSwitchPerfSnapshot;
      startNoteSwitchAttempt: typeof startNoteSwitchAttempt;
      noteService: typeof noteService;
      folderService: typeof folderService;
      noteAttachmentService: typeof noteAttachmentService;
      settingsService: typeof settingsService;
      exportNotes: (outputDirectory: string, organizationId: string) => ReturnType<typeof exportNotesToFolder>;
      listLoadedAt: () => number | null;
      /** When the page's script began to mount the workspace (its own evaluation done). */
      mountStartedAt: () => number | null;
    };
  }
}

const params = new URLSearchParams(window.__WS_QUERY__ ?? window.location.search);
const theme = params.get("theme") === "dark" ? "dark" : "light";
const storedTheme = params.get("storedTheme") === "1";
document.documentElement.classList.remove("light", "dark");
document.documentElement.classList.add(theme);
// The theme provider starts from the choice kept in local storage, where the host's own
// start page has left its choice: the page's theme becomes that choice, as picking it in
// Settings would make it. With the stored setting, the device record decides instead.
if (params.has("theme") && !storedTheme) localStorage.setItem(THEME_STORAGE_KEY, theme);
const organizationId = params.get("orgId") ?? "e2e-org";

// Many notes in one statement, for the benchmark (the list and switch timings
// do not depend on how the rows were written).
async function seedNotes(org: string, count: number, bytes: number): Promise<number> {
  const db = await getDatabase();
  const result = await db.execute(
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1)
     INSERT INTO notes (id, organization_id, title, content, hidden, locked, archived, pinned, folder_id,
                        settings_json, metadata_json, created_at, updated_at)
     SELECT printf('%s-%05d', $2, i), $2, printf('Bench note %05d', i),
            substr(replace(hex(zeroblob($3)), '00', 'word '), 1, $3),
            0, 0, 0, 0, NULL,
            '{"pageWidth":"wide","showOutline":false,"showLastEdited":false,"showToc":false}', '{}',
            strftime('%Y-%m-%dT%H:%M:%fZ', 'now', printf('-%d seconds', i)),
            strftime('%Y-%m-%dT%H:%M:%fZ', 'now', printf('-%d seconds', i))
     FROM n`,
    [count, org, bytes],
  );
  return result.rowsAffected;
}

// When the notes list first reached the window's cache (for the benchmark's breakdown).
let listLoadedAt: number | null = null;
let mountStartedAt: number | null = null;
const unsubscribeCache = getQueryClient()
  .getQueryCache()
  .subscribe((event) => {
    if (listLoadedAt === null && event.query.queryKey[0] === "NOTES" && event.query.queryKey.length === 2 && event.query.state.data) {
      listLoadedAt = performance.now();
      unsubscribeCache();
    }
  });

window.__wsPage = {
  seedNotes,
  noteSwitchSnapshot: getNoteSwitchPerfSnapshot,
  startNoteSwitchAttempt,
  noteService,
  folderService,
  noteAttachmentService,
  settingsService,
  // The export with the host's own path and file services (the folder dialog is left out).
  exportNotes: (outputDirectory, org) => exportNotesToFolder({ outputDirectory, organizationId: org }, createExportFileSystem()),
  listLoadedAt: () => listLoadedAt,
  mountStartedAt: () => mountStartedAt,
};

// A second window takes its own session (a focused window's), as the application's would.
const session = params.get("session");
const bootstrap = resolveWindowBootstrap(
  session ? `/focused/${encodeURIComponent(session)}` : "/",
  "native",
  `?orgId=${encodeURIComponent(organizationId)}`,
);
const root = document.getElementById("ws-root") ?? document.getElementById("root")!;
if (params.get("mount") !== "0") {
  mountStartedAt = performance.now();
  createRoot(root).render(
    <ThemeProvider defaultTheme={theme} storageKey={THEME_STORAGE_KEY} settingsStore={storedTheme ? settingsService : undefined}>
      <QueryClientProvider client={getQueryClient()}>
        <WindowBootstrapProvider bootstrap={bootstrap}>
          <ModalProvider>
            <MainApp />
          </ModalProvider>
        </WindowBootstrapProvider>
      </QueryClientProvider>
    </ThemeProvider>,
  );
}
