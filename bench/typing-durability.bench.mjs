// Durability lag while typing without a pause, in the real host: letters typed with
// real keys (xdotool, one every 80 ms for 12 s) into a note of the workspace, while
// the editor's text and notes.db are read side by side. For each text the editor
// showed, the lag is the time until notes.db held at least that text; the figures
// are the median, 95th percentile and worst of those lags during the typing, and the
// time from the last key to the whole text in notes.db. Prints the figures; it
// never fails on a slow result. Needs the built host:
//   node bench/typing-durability.bench.mjs      (BENCH_TYPING_SECONDS=6 for a quick run)
import path from "node:path";
import Database from "better-sqlite3";
import { waitFor } from "../tests/e2e/harness/host.mjs";
import { buildWorkspacePage, clickSelector, openWorkspaceWithNote } from "../tests/e2e/harness/workspace-page.mjs";

const ORG = "bench-org";
const CONTENT = '[data-testid="pennova-editor-content"]';
const SECONDS = Number(process.env.BENCH_TYPING_SECONDS ?? 12);
const DELAY_MS = 80;

const quantile = (values, q) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * q))];

async function main() {
  buildWorkspacePage();
  const { host, windowId, noteId } = await openWorkspaceWithNote({ org: ORG, title: "Bench typing", content: "Start", binary: undefined });
  try {
    await clickSelector(host, windowId, `[data-sidebar-note-id="${noteId}"]`);
    await waitFor(() => host.execute(`return document.querySelector('${CONTENT}')?.textContent === "Start"`), { what: "the note" });
    await clickSelector(host, windowId, `${CONTENT} p`);
    await host.run("xdotool", ["key", "ctrl+End"]);
    const db = new Database(path.join(host.appData, "notes.db"), { readonly: true });
    const read = db.prepare("SELECT content FROM notes WHERE id = ?");
    const storedLength = () => (read.get(noteId)?.content ?? "").length;

    const letters = Math.round((SECONDS * 1000) / DELAY_MS);
    const text = " lorem ipsum dolor sit amet consectetur adipiscing elit".repeat(Math.ceil(letters / 50)).slice(0, letters);
    const started = Date.now();
    let typingDone = null;
    const typing = host.run("xdotool", ["type", "--delay", String(DELAY_MS), text], { timeout: SECONDS * 1000 + 30_000 }).then(() => {
      typingDone = Date.now() - started;
    });
    const shown = []; // { at, length }: the editor showed that much text by `at`
    const stored = []; // { at, length }: notes.db held that much text at `at`
    const poller = setInterval(() => stored.push({ at: Date.now() - started, length: storedLength() }), 20);
    while (typingDone === null) {
      const length = await host.execute(`return (document.querySelector('${CONTENT}')?.textContent ?? "").trimEnd().length`);
      shown.push({ at: Date.now() - started, length });
    }
    await typing;
    const finalLength = "Start".length + text.trimEnd().length;
    await waitFor(() => storedLength() >= finalLength, { timeout: 20_000, interval: 20, what: "the whole text in notes.db" });
    const wholeAt = Date.now() - started;
    clearInterval(poller);
    stored.push({ at: wholeAt, length: storedLength() });
    db.close();

    const lags = shown
      .filter((s) => s.length > "Start".length)
      .map((s) => (stored.find((d) => d.at >= s.at && d.length >= s.length)?.at ?? wholeAt) - s.at);
    const writes = new Set(stored.map((d) => d.length)).size - 1;
    console.log(`typing: ${letters} letters, one every ${DELAY_MS} ms, for ${((typingDone ?? 0) / 1000).toFixed(1)} s`);
    console.log(`notes.db changed ${writes} times while typing; ${lags.length} editor samples`);
    console.log(
      `lag from text shown to text in notes.db: median ${quantile(lags, 0.5)} ms, p95 ${quantile(lags, 0.95)} ms, worst ${Math.max(...lags)} ms`,
    );
    console.log(`last key to the whole text in notes.db: ${wholeAt - typingDone} ms (the first read that found it)`);
  } finally {
    await host.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
