// A note removal is one transaction: the host killed (SIGKILL) between its
// statements leaves the note, its search row and the queue as they were.
// PENNOVA_TEST_BATCH_PAUSE_MS makes the host pause between a batch's
// statements, so that the kill lands inside the removal.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import Database from "better-sqlite3";

import { sleep, startHost, waitFor } from "./harness/host.mjs";
import { findProcess } from "./harness/processes.mjs";
import { bundleStore } from "./harness/store-bundle.mjs";

const ORG = "org-atomic";
const PAUSE_MS = 400;

describe("note removal and a killed host", () => {
  let host;
  let storeScript;
  before(async () => {
    storeScript = await bundleStore();
    host = await startHost({ env: { PENNOVA_TEST_BATCH_PAUSE_MS: String(PAUSE_MS) } });
  });
  after(async () => {
    await host?.stop();
  });

  test("a kill in the middle of a removal leaves none of it", async () => {
    const created = await host.executeAsync(
      `${storeScript}
       const done = arguments[arguments.length - 1];
       window.PennovaStore = PennovaStore;
       PennovaStore.noteService.create({ organizationId: arguments[0], title: "Keep me", content: "garden words" })
         .then((note) => done(note.id), (error) => done({ error: String(error) }));`,
      ORG,
    );
    assert.equal(typeof created, "string", JSON.stringify(created));
    const dbFile = path.join(host.appData, "notes.db");
    const state = () => {
      const db = new Database(dbFile);
      try {
        return {
          deleted: db.prepare("SELECT deleted_at IS NOT NULL AS d FROM notes WHERE id = ?").get(created).d,
          searchRows: db.prepare("SELECT count(*) AS n FROM notes_search WHERE note_id = ?").get(created).n,
          queued: db
            .prepare("SELECT operation_type AS op FROM sync_operations WHERE entity_id = ?")
            .all(created)
            .map((r) => r.op),
        };
      } finally {
        db.close();
      }
    };
    // The removal's batch has several statements with a pause before each one after
    // the first; the kill comes while the second pause runs.
    await host.execute(
      `window.PennovaStore.noteService.remove({ organizationId: arguments[0], noteId: arguments[1] }).catch(() => undefined);
       return true;`,
      ORG,
      created,
    );
    // The kill's moment, inside the batch's second pause, is the behaviour under test.
    await sleep(PAUSE_MS * 1.5);
    const pid = await findProcess(host.proc.pid);
    process.kill(pid, "SIGKILL");
    // Gone, or a zombie its parent has not reaped yet: either way it writes no more.
    const processState = () => {
      try {
        return readFileSync(`/proc/${pid}/stat`, "utf8").replace(/^.*\) /s, "")[0];
      } catch {
        return "gone";
      }
    };
    await waitFor(() => ["gone", "Z", "X"].includes(processState()), {
      what: "the killed program to end",
      shown: () => `process ${pid} in state ${processState()}`,
    });
    assert.deepEqual(state(), { deleted: 0, searchRows: 1, queued: ["create"] });
  });
});
