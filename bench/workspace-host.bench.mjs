// Workspace benchmark in the real host: 10,000 notes in notes.db, then
//  - list render: from injecting the workspace to the first painted sidebar row, and
//    from the workspace's mount (the test page's own script evaluation left out),
//  - first note open: a click on the first row to the editor's first paint
//    (the note-switch probe's selectedAt -> firstPaint),
//  - note switch between two notes of 50 KB (median and worst of 20 switches).
// Prints the figures; it never fails on a slow result. Needs the built host:
//   node bench/workspace-host.bench.mjs      (BENCH_NOTES=2000 for a quick run)
import { buildWorkspacePage, injectWorkspace, showMain } from "../tests/e2e/harness/workspace-page.mjs";
import { sleep, startHost, waitFor } from "../tests/e2e/harness/host.mjs";

const NOTES = Number(process.env.BENCH_NOTES ?? 10_000);
const ORG = "bench-org";
const SWITCHES = 20;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function firstPaintOfRows(host) {
  await host.execute("window.__benchStart = performance.now()");
  await injectWorkspace(host, `orgId=${ORG}`);
  return host.executeAsync(
    `const done = arguments[0];
     const check = () => {
       if (document.querySelector("[data-sidebar-note-id]")) {
         requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - window.__benchStart)));
       } else requestAnimationFrame(check);
     };
     check();`,
  );
}

async function lastSwitch(host, noteId) {
  return waitFor(
    () =>
      host.execute(
        `const s = window.__wsPage.noteSwitchSnapshot().latestSummary;
         return s && s.targetNoteId === arguments[0] && s.status === "completed" ? s : null;`,
        noteId,
      ),
    { timeout: 20000, what: `the switch to ${noteId}` },
  );
}

async function main() {
  buildWorkspacePage();
  const host = await startHost();
  try {
    const home = await host.driver.currentUrl();
    await showMain(host);
    await injectWorkspace(host, `orgId=${ORG}&mount=0`);
    const seeded = await host.executeAsync(
      `const [org, count, done] = arguments;
       window.__wsPage.seedNotes(org, count, 2048).then(done, (e) => done(String(e)));`,
      ORG,
      NOTES,
    );
    const big = await host.executeAsync(
      `const [org, done] = arguments;
       window.__wsPage.seedNotes(org + "-big", 2, 50 * 1024).then(done, (e) => done(String(e)));`,
      ORG,
    );
    console.log(`seeded ${seeded} notes of 2 KB (and ${big} of 50 KB in a second organisation)`);
    const readMs = await host.executeAsync(
      `const [org, done] = arguments;
       const start = performance.now();
       window.__wsPage.noteService.listSummaries({ organizationId: org }).then(
         (list) => done({ ms: performance.now() - start, count: list.length }),
         (e) => done(String(e)));`,
      ORG,
    );
    console.log(`the store's list read alone (noteService.listSummaries, ${readMs.count} summaries): ${readMs.ms.toFixed(1)} ms`);

    await host.driver.navigate(home);
    await waitFor(() => host.execute("return document.readyState === 'complete'"), { what: "the start page" });
    const listMs = await firstPaintOfRows(host);
    const rows = await host.execute('return document.querySelectorAll("[data-sidebar-note-id]").length');
    const loadedMs = await host.execute("return window.__wsPage.listLoadedAt() - window.__benchStart");
    const mountMs = await host.execute("return window.__wsPage.mountStartedAt() - window.__benchStart");
    console.log(`list render (injection to first painted row, ${NOTES} notes, ${rows} rows drawn): ${listMs.toFixed(1)} ms`);
    // The test page's script is handed over and evaluated first: a cost of the benchmark, not of the application.
    console.log(`  the test page's script handed over and evaluated after ${mountMs.toFixed(1)} ms`);
    console.log(
      `  from mounting: the list in the cache after ${(loadedMs - mountMs).toFixed(1)} ms, the first row painted after ${(listMs - mountMs).toFixed(1)} ms`,
    );

    const first = await host.execute('return document.querySelector("[data-sidebar-note-id]").dataset.sidebarNoteId');
    await host.execute('document.querySelector("[data-sidebar-note-id]").click()');
    const open = await lastSwitch(host, first);
    console.log(`first note open (selectedAt -> firstPaint): ${open.selectionToFirstPaintMs.toFixed(1)} ms`);

    // Scrolling the long list: frames over 20 ms while scrolling to the end.
    const frames = await host.executeAsync(
      `const done = arguments[0];
       let list = document.querySelector("[data-sidebar-note-id]");
       while (list && list.scrollHeight <= list.clientHeight + 1) list = list.parentElement;
       if (!list) return done([]);
       const times = []; let last = performance.now(); let steps = 0;
       const step = () => {
         const now = performance.now(); times.push(now - last); last = now;
         list.scrollTop += 400;
         if (++steps < 40) requestAnimationFrame(step); else done(times.slice(1));
       };
       requestAnimationFrame(step);`,
    );
    if (frames.length > 0) {
      console.log(
        `list scrolling: ${frames.length} frames, median ${median(frames).toFixed(1)} ms, over 20 ms: ${frames.filter((t) => t > 20).length}`,
      );
    } else console.log("list scrolling: no scrolling element found");

    // Switching between two 50 KB notes.
    await host.driver.navigate(home);
    await waitFor(() => host.execute("return document.readyState === 'complete'"), { what: "the start page" });
    await injectWorkspace(host, `orgId=${ORG}-big`);
    await waitFor(() => host.execute('return document.querySelectorAll("[data-sidebar-note-id]").length === 2'), { what: "two rows" });
    const ids = await host.execute('return [...document.querySelectorAll("[data-sidebar-note-id]")].map((e) => e.dataset.sidebarNoteId)');
    const times = [];
    const stages = [];
    for (let i = 0; i < SWITCHES + 2; i += 1) {
      const target = ids[i % 2];
      await host.execute(`document.querySelector('[data-sidebar-note-id="${target}"]').click()`);
      const summary = await lastSwitch(host, target);
      if (i >= 2) {
        times.push(summary.selectionToFirstPaintMs);
        stages.push(summary);
      }
      await sleep(50);
    }
    console.log(
      `note switch, 50 KB notes: median ${median(times).toFixed(1)} ms, worst ${Math.max(...times).toFixed(1)} ms over ${times.length} switches`,
    );
    const stage = (key) => median(stages.map((s) => s[key] ?? 0)).toFixed(1);
    console.log(
      `  medians: click to the editor's new note ${stage("selectionToEditorNoteReceivedMs")} ms, putting it in ${stage("setContentDurationMs")} ms, then to the first paint ${stage("setContentToFirstPaintMs")} ms`,
    );
  } finally {
    await host.stop();
  }
}

await main();
